// The migration sample station with its six databases made empty from their configuration
// files, and page 3 connected to all of them, for tests of the engine's table work.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "migrate/migrate_page.h"
#include "platform/datalane/datalane.h"
#include "platform/station.h"
#include "platform/ui.h"
#include "tests/unit/datalane/datalane_fixture.h"
#include "tests/unit/platform/station_fixture.h"

namespace kvx {

using datalane_test::Record;
using namespace platform::datalane;

class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // The tests work on a copy in the temporary folder, so their writes stay out of the source
    // tree. Files of the same name already in that folder are replaced.
    fs::copy(fs::path(KVX_SOURCE_DIR) / "stations" / "migration", station_.dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    loaded_ = station_.Load();
    // A failed ASSERT returns from SetUp at once and leaves the pointers set further down null,
    // which is why TearDown tests page_.
    ASSERT_TRUE(loaded_) << station_.last_error;
    loaded_->SetUi(&ui_);
    db_ = std::make_unique<Datalane>(loaded_->files(), loaded_->profile());
    // QMK600.CFG stands here twice, from LOCAL and from GLOBAL: two databases told apart only by
    // their folder.
    for (const char* config : {"\\\\CORV1\\SYS\\CORVESSA\\DATA\\HRV0000.CFG",
                               "\\\\CORV1\\SYS\\CORVESSA\\DATA\\HRV0000G.CFG",
                               "F:\\NORVALLE\\DATABASE\\PELLORN\\PL400.CFG",
                               "F:\\NORVALLE\\DATABASE\\TORBELLE\\LOCAL\\TRB400.CFG",
                               "F:\\NORVALLE\\DATABASE\\QUANMARK\\LOCAL\\QMK600.CFG",
                               "F:\\NORVALLE\\DATABASE\\QUANMARK\\GLOBAL\\QMK600.CFG"}) {
      ASSERT_EQ(db_->CreateDatabase(config), DL_OK) << db_->LastError();
    }
    settings_.serverName = "CORV1";
    settings_.sourceDirectory = "F:\\NORVALLE\\DATABASE";
    view_ = std::make_unique<MigrateView>(ui_);
    page_ = std::make_unique<CUpdateWiz4Page>(*loaded_, *db_, settings_, *view_);
    // The session has to be open before ConnectDatabases. It is a member of the page, so TearDown
    // closes it while page_ still exists.
    ASSERT_EQ(db_->DBInitSessionEx(&page_->session), DL_OK);
    ASSERT_TRUE(page_->ConnectDatabases()) << db_->LastError();
  }

  void TearDown() override {
    if (page_) db_->DBTerminateSessionEx(page_->session);
  }

  uint32_t Target() const { return page_->targetConnection; }
  uint32_t Inventory() const { return page_->inventoryConnection; }

  // Stores a record as it is (operation 102); false when the library refuses it.
  bool Add(uint32_t connection, uint32_t table, Record& r) {
    return db_->DBOperationEx(connection, table, DL_ADD, DL_CURRENT, 0, 0,
                              static_cast<int32_t>(r.bytes.size()), {}, r.bytes) == DL_OK;
  }

  // Every record of a table in stored order.
  std::vector<Record> All(uint32_t connection, uint32_t table) {
    std::vector<Record> out;
    const size_t length = Length(connection, table);
    // One record and one 4-byte key serve the whole scan: DL_FIRST starts it, DL_NEXT goes on from
    // there, and push_back keeps a copy before the next read overwrites r. Any result but DL_OK
    // ends the loop, so an empty table gives an empty vector.
    Record r(length);
    std::vector<uint8_t> key(4, 0);
    for (int32_t rc = db_->DBOperationEx(connection, table, DL_READ, DL_FIRST, 0, 4,
                                         static_cast<int32_t>(length), key, r.bytes);
         rc == DL_OK; rc = db_->DBOperationEx(connection, table, DL_READ, DL_NEXT, 0, 4,
                                              static_cast<int32_t>(length), key, r.bytes)) {
      out.push_back(r);
    }
    return out;
  }

  size_t Length(uint32_t connection, uint32_t table) {
    // The result of DatabaseOf is used at once, so the connection must be a live one. A table
    // number that the schema lacks gives 0.
    const Table* t = db_->DatabaseOf(connection)->schema().Find(table);
    return t ? t->length : 0;
  }

  void Empty(uint32_t connection, uint32_t table) { db_->DBPurgeTableEx(connection, table); }

  // Members are destroyed from last to first, so page_ goes before view_, db_, settings_ and
  // loaded_, from which it was built.
  platform_test::TempStation station_;
  std::unique_ptr<platform::Station> loaded_;
  platform::RecordingUi ui_;
  MigrationSettings settings_;
  std::unique_ptr<Datalane> db_;
  std::unique_ptr<MigrateView> view_;
  std::unique_ptr<CUpdateWiz4Page> page_;
};

}  // namespace kvx
