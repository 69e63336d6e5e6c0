// Page 3 of the wizard and the migration engine it owns: the connections, the status lines
// and step marks, the run of the Halvard LAN Workstation migration, and the Norvalle
// Enterprise 1.5 file copy with the package build.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
  // The page itself: its texts, the step labels (a greyed one in brackets) and their marks,
  // then the group of the status lines.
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

// One field-mapped table: each source record becomes one target record built from these
// moves (ranges copied unchanged are moves to the same offset) and an optional mapped field.
struct FieldMove {
  uint16_t to, from, width;
};
enum class MappedField { None, NameId, TypeId };
struct FieldMap {
  uint32_t source, target;
  int32_t sourceLength, targetLength;
  int32_t store;  // 101 or 102
  std::vector<FieldMove> moves;
  MappedField mapped = MappedField::None;
  uint16_t mappedAt = 0;  // the same offset in the source and in the target
  uint32_t nameTable = 0, typeTable = 0;  // the source's tables behind the mapped field
};

// The field-mapped tables of each product, in the order they are converted.
const std::vector<FieldMap>& InventoryFieldMaps();
const std::vector<FieldMap>& DistributionFieldMaps();
const std::vector<FieldMap>& MeteringFieldMaps();
const FieldMap& GlobalMeteringFieldMap();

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

  // The table helpers. Connections are handles of `db_`; the target of the name and type
  // lookups is always the Corvessa database (targetConnection).
  void EmptyTable(uint32_t connection, uint32_t table, int32_t recordLength);
  void CopyTable(uint32_t source, uint32_t sourceTable, uint32_t target, uint32_t targetTable,
                 int32_t recordLength);
  void MergeCodeTable(uint32_t source, uint32_t sourceTable, StatusProduct product);
  uint32_t MapNameId(uint32_t source, uint32_t sourceNameTable, uint32_t targetNameTable,
                     uint32_t identifier);
  std::optional<uint32_t> MapTypeId(uint32_t source, uint32_t sourceTypeTable,
                                    uint32_t sourceNameTable, uint32_t identifier);

  // The record conversions.
  void ConvertTable(const FieldMap& map, uint32_t source, uint32_t target);
  void TransferCategory27();
  void ProgramMerge();
  // The program merge's steps for one source program record (table 338), and the lookup of
  // a usage record's program (table 309) in the target.
  bool FindExistingProgram(std::span<uint8_t> program);
  uint32_t MapCategoryNumber(std::span<const uint8_t> program);
  bool MapManufacturerId(std::span<const uint8_t> program, uint32_t& manufacturerId);
  void CopyProgramFiles(std::span<const uint8_t> program, uint32_t programId);
  std::optional<uint32_t> FindProgramId(std::span<uint8_t> program);
  void ConvertProgramUsage();
  void FlagPass402();

  // The product sequences.
  void MigrateInventory();
  void MigrateDistribution();
  void MigrateMetering();
  void MigrateGlobalMetering();

  // The file side.
  void MigrateEnterprise();
  void PackageBuild();
  void SiteNameUpdate();
  void CopyPackageDirectories();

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
  // The program merge's lists from the source: (id, name) of categories and manufacturers.
  std::vector<std::pair<uint32_t, std::string>> categoryList, manufacturerList;

 private:
  // Lookups made already in this run, by source connection, table and identifier. The target
  // tables they read only grow while the run lasts, so an answer once found stays right; a
  // store that failed is not remembered.
  struct Lookup {
    uint32_t connection, table, identifier;
    bool operator==(const Lookup&) const = default;
  };
  struct LookupHash {
    size_t operator()(const Lookup& k) const {
      return std::hash<uint64_t>()((uint64_t{k.connection} << 48) ^ (uint64_t{k.table} << 32) ^
                                   k.identifier);
    }
  };
  std::unordered_map<Lookup, uint32_t, LookupHash> nameIds_;
  std::unordered_map<Lookup, std::optional<uint32_t>, LookupHash> typeIds_;
  std::unordered_map<uint32_t, std::optional<uint32_t>> programIds_;  // by source program id

  void Message(const char* text);
  void Mark(int control) { view_.SetText(control, "X"); }
  bool StartEngine();
  void MigrateCommonData();
  void ProgressStep(StatusProduct product, int32_t total);
  void EmptyTables(uint32_t connection, std::span<const std::pair<uint32_t, int32_t>> tables,
                   std::optional<StatusProduct> product);
  int32_t Op(uint32_t connection, uint32_t table, int32_t operation, int32_t mode, int32_t index,
             std::span<const uint8_t> key, std::span<uint8_t> record);
  // Reads `table` by `index` from `key` (mode 201) and on (204) while `each` returns true;
  // when the key itself is absent the walk goes on from the first record not below it.
  template <typename Each>
  void WalkFrom(uint32_t connection, uint32_t table, int32_t index, std::span<const uint8_t> key,
                std::span<uint8_t> record, Each each);

  platform::Station& station_;
  platform::datalane::Datalane& db_;
  MigrationSettings& settings_;
  MigrateView& view_;
};

template <typename Each>
void CUpdateWiz4Page::WalkFrom(uint32_t connection, uint32_t table, int32_t index,
                               std::span<const uint8_t> key, std::span<uint8_t> record,
                               Each each) {
  using namespace platform::datalane;
  int32_t rc = Op(connection, table, DL_READ, DL_EQUAL, index, key, record);
  if (rc == DL_KEY_NOT_FOUND) {
    rc = Op(connection, table, DL_READ, DL_NEXT, index, key, record);
  }
  while (rc == DL_OK && each()) {
    rc = Op(connection, table, DL_READ, DL_NEXT, index, key, record);
  }
}

}  // namespace kvx
