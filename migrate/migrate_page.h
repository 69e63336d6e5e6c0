// Page 3 of the wizard and the migration engine it owns: the connections, the status lines
// and step marks, the run of the Halvard LAN Workstation migration, and the Norvalle
// Enterprise 1.5 file copy with the package build.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "migrate/settings.h"
#include "platform/datalane/datalane.h"

namespace platform {
class Station;
class Ui;
}  // namespace platform

namespace kvx {

// The controls of page 3, shown on the console: status lines and marks as they change.
class MigrateView {
 public:
  explicit MigrateView(platform::Ui& ui) : ui_(ui) {}
  // The page itself: its texts, the step labels (a greyed one in brackets) and their marks.
  void Render();
  void SetText(int control, std::string_view text);  // 1027, 1005, marks 1010 to 1015
  void EnableLabel(int control, bool enabled);       // 1019 to 1024
  bool LabelEnabled(int control) const;
  const std::string& Text(int control) const;
  // Invalidate and update the whole sheet: the message pump runs once.
  void Repaint();
  int repaints = 0;

 private:
  platform::Ui& ui_;
  std::map<int, std::string> texts_;
  std::map<int, bool> disabled_;
};

enum class StatusKind {
  Connecting,
  CommonData,
  ConfigurationFiles,
  Emptying,
  Migrating,
  Disconnecting,
  Complete,
  EnterpriseData,
};
enum class StatusProduct { Target, Inventory, Metering, Distribution };

class CUpdateWiz4Page {
 public:
  CUpdateWiz4Page(platform::Station& station, platform::datalane::Datalane& db,
                  MigrationSettings& settings, MigrateView& view);

  void OnSetActive();
  // "Begin Migrate": the run of the chosen product, whatever its outcome.
  void OnBeginMigrate();

  // The engine.
  void RunMigration();
  bool ConnectDatabases();
  void DisconnectDatabases();
  void ShowStatus(StatusKind kind, StatusProduct product, int32_t total = 0, int32_t index = 0);
  void KeepSheetPainted();
  void EmptyTable(uint32_t connection, uint32_t table, int32_t recordLength);

  // The file side.
  void MigrateEnterprise();
  void PackageBuild();

  // True when the run showed a message (a connection or the engine failed).
  bool reportedFailure = false;

  // Engine state.
  uint32_t session = 0;
  uint32_t targetConnection = 0, inventoryConnection = 0, meteringConnection = 0,
           globalMeteringConnection = 0, globalTargetConnection = 0, distributionConnection = 0;
  bool inventoryConnected = false, meteringConnected = false, distributionConnected = false;
  bool globalMeteringConnected = false;
  uint32_t progressCount = 0;
  uint32_t repaintCount = 0;

 private:
  void Message(const char* text);
  void Mark(int control) { view_.SetText(control, "X"); }
  bool StartEngine();
  void MigrateCommonData();
  void MigrateInventory();
  void MigrateDistribution();
  void MigrateMetering();
  void MigrateGlobalMetering();

  platform::Station& station_;
  platform::datalane::Datalane& db_;
  MigrationSettings& settings_;
  MigrateView& view_;
};

}  // namespace kvx
