/*
 * Drives the third page of the wizard, from the Begin button to the closing status. A run for the
 * workstation product opens a database session, connects the target and the chosen sources,
 * empties the common table, migrates inventory, distribution and metering in that order, and
 * disconnects; the other product takes a separate file-copying path. The connection flags set
 * while connecting decide later which products are migrated and which connections are closed.
 * Progress reaches the user through the view, which remembers each control's text and prints
 * changes as lines, while long loops call KeepSheetPainted to let pending messages through.
 */
#include "migrate/migrate_page.h"

#include <vector>

#include "framework/debug_log.h"
#include "framework/format.h"
#include "migrate/strings.h"
#include "platform/station.h"

namespace kvx {

using namespace platform::datalane;

// ---- the view ----

void MigrateView::Render() {
  ui_.AddLine("Step 3 - Migrate Data");
  ui_.AddLine("Click Begin Migrate to perform the database migration.");
  for (int label = 1019; label <= 1024; ++label) {
    // Marks and labels are numbered nine apart: label 1019 takes its mark from control 1010, label
    // 1024 from 1015. An unset mark shows as a blank, and a disabled step's text is put in
    // parentheses.
    const std::string mark = Text(label - 9).empty() ? " " : Text(label - 9);
    const std::string text = StepLabel(label);
    ui_.AddLine("  [" + mark + "] " + (LabelEnabled(label) ? text : "(" + text + ")"));
  }
  ui_.AddLine("Current Status");
}

void MigrateView::SetText(int control, std::string_view text) {
  std::string& now = texts_[control];
  // Setting the same text again prints nothing, so callers may repeat a status freely. An unseen
  // control starts out empty, so clearing it prints nothing either.
  if (now == text) return;
  now = std::string(text);
  if (control == 1027) {
    ui_.AddLine("  Status: " + now);
  } else if (control == 1005) {
    ui_.AddLine("  Detail: " + now);
  } else if (control >= 1010 && control <= 1015) {
    // The way back from mark to label: 1012 prints the step of label 1021. Controls outside the
    // handled numbers are remembered without a line.
    ui_.AddLine("  [" + now + "] " + StepLabel(control + 9));
  }
}

void MigrateView::EnableLabel(int control, bool enabled) { disabled_[control] = !enabled; }

bool MigrateView::LabelEnabled(int control) const {
  auto it = disabled_.find(control);
  // A control that was not touched by EnableLabel counts as enabled.
  return it == disabled_.end() || !it->second;
}

const std::string& MigrateView::Text(int control) const {
  // Returned for unknown controls, so that the reference stays valid and a lookup adds no entry to
  // the map.
  static const std::string kEmpty;
  auto it = texts_.find(control);
  return it == texts_.end() ? kEmpty : it->second;
}

void MigrateView::Repaint() {
  ++repaints;
  ui_.DispatchPending();
}

// ---- page 3 ----

CUpdateWiz4Page::CUpdateWiz4Page(platform::Station& station, Datalane& db,
                                 MigrationSettings& settings, MigrateView& view)
    : station_(station), db_(db), settings_(settings), view_(view) {}

void CUpdateWiz4Page::OnSetActive() {
  // The three product steps follow the user's choices; the labels for the other steps are not
  // touched. The numbers do not run in the order of these lines: 1022 is distribution and 1023
  // metering.
  view_.EnableLabel(1021, settings_.migrateInventory);
  view_.EnableLabel(1023, settings_.migrateMetering);
  view_.EnableLabel(1022, settings_.migrateDistribution);
}

void CUpdateWiz4Page::Message(const char* text) {
  reportedFailure = true;
  station_.ui().MessageBox(text, LoadString(102), platform::MB_OK);
}

bool CUpdateWiz4Page::StartEngine() {
  DBLibraryVersion version;
  // The structure's size is filled in before the call that receives it.
  version.size = sizeof version;
  // Major version 3 is the minimum, and the other two numbers just have to be non-negative: 3.0.0
  // passes and 2.9.0 does not.
  if (db_.DBGetLibraryVersionEx(&version) != DL_OK || version.major < 3 || version.minor < 0 ||
      version.build < 0) {
    return false;
  }
  return db_.DBInitSessionEx(&session) == DL_OK;
}

void CUpdateWiz4Page::OnBeginMigrate() {
  repaintCount = 0;
  LogMessage("Begin Migrate: server %s, source %s", settings_.serverName,
             settings_.sourceDirectory);
  if (settings_.product == Product::HalvardLanWorkstation) {
    // The session is ended here if and only if StartEngine opened it, however early RunMigration
    // returns.
    if (StartEngine()) {
      RunMigration();
      db_.DBTerminateSessionEx(session);
    } else {
      Message(kNoEngine);
    }
  } else {
    MigrateEnterprise();
  }
}

void CUpdateWiz4Page::ShowStatus(StatusKind kind, StatusProduct product, int32_t total,
                                 int32_t index) {
  static const char* const kConnecting[] = {
      "Connecting to Corvessa 6.0.6 Database...", "Connecting to Inventory Database...",
      "Connecting to Metering Database...", "Connecting to Distribution Database..."};
  static const char* const kDisconnecting[] = {
      "Disonnecting from Corvessa 6.0.6 Database...", "Disconnecting from Inventory Database...",
      "Disonnecting from Metering Database...", "Disonnecting from Distribution Database..."};
  static const char* const kEmptying[] = {
      "", "Initializing KVX 6.0.6 Inventory database...",
      "Initializing KVX 6.0.6  Metering database...",
      "Initializing KVX 6.0.6  Distribution database..."};
  static const char* const kMigrating[] = {"", "Migrating Inventory data...",
                                           "Migrating Metering data...",
                                           "Migrating Distribution data..."};
  // The product's numeric value indexes the text tables, so their order must match the
  // enumeration: target, inventory, metering, distribution. The emptying and migrating tables hold
  // an empty text for the target.
  const size_t p = static_cast<size_t>(product);
  std::string line1, line2;
  switch (kind) {
    case StatusKind::Connecting:
      line1 = "Establishing database connectivity.";
      line2 = kConnecting[p];
      break;
    case StatusKind::CommonData:
      line1 = "Migrating common product data.";
      line2 = "Initializing KVX 6.0.6 database...";
      break;
    case StatusKind::ConfigurationFiles:
      line1 = "Migrating common product data.";
      line2 = "Updating KVX 6.0.6 configuration files...";
      break;
    case StatusKind::Emptying:
      line1 = kEmptying[p];
      line2 = Format("Initializing data file %ld of %ld", index, total);
      break;
    case StatusKind::Migrating:
      line1 = kMigrating[p];
      // The parameters come as total, then index, but are printed the other way round: a total of
      // 20 and an index of 5 give "Migrating data file 5 of 20".
      line2 = Format("Migrating data file %ld of %ld", index, total);
      break;
    case StatusKind::Disconnecting:
      line1 = "Closing database connections.";
      line2 = kDisconnecting[p];
      break;
    case StatusKind::Complete:
      // The second line stays empty, which clears the last detail text when it is set below.
      line1 = "Migrate Complete.";
      break;
    case StatusKind::EnterpriseData:
      line1 = "Migrating Norvalle Enterprise Data.";
      line2 = "Copying data files...";
      break;
  }
  view_.SetText(1027, line1);
  view_.SetText(1005, line2);
}

void CUpdateWiz4Page::KeepSheetPainted() {
  // The repaint comes on the 101st call, after which the count starts again from zero; doing it
  // for each record would slow the loops down.
  if (++repaintCount > 100) {
    view_.Repaint();
    repaintCount = 0;
  }
}

void CUpdateWiz4Page::RunMigration() {
  // Identifiers found in one run may not hold for the next, whose source or target can differ, so
  // both maps start empty.
  nameIds_.clear();
  typeIds_.clear();
  const bool connected = ConnectDatabases();
  // This comes before the result is tested, so the connecting step is marked even when the run
  // ends here.
  Mark(1010);
  if (!connected) return;
  MigrateCommonData();
  Mark(1011);
  // Both tests are needed: the user must have chosen the product and its source must have been
  // connected. A product that fails either one gets no mark.
  if (settings_.migrateInventory && inventoryConnected) {
    MigrateInventory();
    Mark(1012);
  }
  if (settings_.migrateDistribution && distributionConnected) {
    MigrateDistribution();
    PackageBuild();
    Mark(1013);
  }
  if (settings_.migrateMetering && meteringConnected) {
    progressCount = 0;
    MigrateMetering();
    // The local and global parts count against different totals, so the count starts over between
    // them.
    progressCount = 0;
    if (globalMeteringConnected) MigrateGlobalMetering();
    Mark(1014);
  }
  DisconnectDatabases();
  Mark(1015);
  ShowStatus(StatusKind::Complete, StatusProduct::Target);
}

// A source that cannot be connected is passed over and its product skipped; the target and
// the other sources stay open, so nothing already migrated is lost.
bool CUpdateWiz4Page::ConnectDatabases() {
  const std::string& server = settings_.serverName;
  const std::string& source = settings_.sourceDirectory;
  // Logs a failure with the library's own error text and returns whether the connection was made;
  // telling the user is left to the caller.
  auto connect = [&](const std::string& srv, const std::string& path, const char* config,
                     const char* application, uint32_t& handle) {
    const int32_t rc = db_.DBConnectEx(session, srv, path, config, application, 0, &handle);
    if (rc != DL_OK) {
      LogMessage("DBConnectEx(%s, %s, %s) failed with %ld: %s", srv, path, config, rc,
                 db_.LastError());
    }
    return rc == DL_OK;
  };
  ShowStatus(StatusKind::Connecting, StatusProduct::Target);
  // The target is named by server and application, with no path or configuration file, while the
  // sources below use a local path and an empty server name. Without the target there is nowhere
  // to write, so the run stops.
  if (!connect(server, "", "", "HRV610", targetConnection)) {
    Message("Could not connect to Corvessa database.");
    return false;
  }
  if (settings_.migrateInventory) {
    ShowStatus(StatusKind::Connecting, StatusProduct::Inventory);
    inventoryConnected =
        connect("", source + "\\PELLORN\\", "PL400.CFG", "PL602", inventoryConnection);
    if (!inventoryConnected) Message("Could not connect to Inventory Database.");
  }
  if (settings_.migrateMetering) {
    ShowStatus(StatusKind::Connecting, StatusProduct::Metering);
    meteringConnected =
        connect("", source + "\\QUANMARK\\LOCAL\\", "QMK600.CFG", "QMK602", meteringConnection);
    if (!meteringConnected) Message("Could not connect to Metering Database.");
    // A missing global database is logged without a message box, and the local metering data is
    // still migrated.
    globalMeteringConnected = connect("", source + "\\QUANMARK\\GLOBAL\\", "QMK600.CFG",
                                      "QMK602", globalMeteringConnection);
    if (globalMeteringConnected) {
      std::string installed, text;
      db_.DBGetPathAppInstalledEx(server, "HRV610", installed, text);
      connect(server, installed, "HRV0000G.CFG", "HRV610", globalTargetConnection);
    }
  }
  if (settings_.migrateDistribution) {
    ShowStatus(StatusKind::Connecting, StatusProduct::Distribution);
    distributionConnected = connect("", source + "\\TORBELLE\\LOCAL\\", "TRB400.CFG", "TRB602",
                                    distributionConnection);
    if (!distributionConnected) Message("Could not connect to Distribution Database.");
  }
  // The global metering connection does not count here, because its data is migrated only as part
  // of a connected local metering.
  if (!inventoryConnected && !meteringConnected && !distributionConnected) {
    Message("No source databases could be connected to.");
    return false;
  }
  view_.SetText(1005, "");
  return true;
}

void CUpdateWiz4Page::DisconnectDatabases() {
  ShowStatus(StatusKind::Disconnecting, StatusProduct::Target);
  // Replaces the detail text that ShowStatus has just set for the target.
  view_.SetText(1005, "Disconnecting from KVX 6.0.6 database");
  db_.DBDisconnectEx(targetConnection);
  // The conditions repeat those used for connecting, so a source that was passed over is not
  // disconnected.
  if (settings_.migrateInventory && inventoryConnected) {
    ShowStatus(StatusKind::Disconnecting, StatusProduct::Inventory);
    db_.DBDisconnectEx(inventoryConnection);
  }
  if (settings_.migrateMetering && meteringConnected) {
    ShowStatus(StatusKind::Disconnecting, StatusProduct::Metering);
    db_.DBDisconnectEx(meteringConnection);
    if (globalMeteringConnected) {
      db_.DBDisconnectEx(globalMeteringConnection);
      db_.DBDisconnectEx(globalTargetConnection);
    }
  }
  if (settings_.migrateDistribution && distributionConnected) {
    ShowStatus(StatusKind::Disconnecting, StatusProduct::Distribution);
    db_.DBDisconnectEx(distributionConnection);
  }
  view_.SetText(1005, "");
}

void CUpdateWiz4Page::MigrateCommonData() {
  ShowStatus(StatusKind::CommonData, StatusProduct::Target);
  // Runs whatever products were chosen, before any of them is migrated.
  EmptyTable(targetConnection, 101, 28);
}

}  // namespace kvx
