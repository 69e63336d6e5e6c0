// A station with one database folder, and helpers to build and read records.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/datalane/datalane.h"
#include "platform/station.h"
#include "tests/unit/platform/station_fixture.h"

namespace datalane_test {

using namespace platform::datalane;

// A record buffer, zeroed at first, with writers that can be chained. Offsets are not checked, so
// at plus the size written must stay within the length given.
struct Record {
  std::vector<uint8_t> bytes;
  explicit Record(size_t length) : bytes(length, 0) {}
  Record& U32(size_t at, uint32_t v) {
    // Lowest byte first whatever the host's order: 256 is stored as 00 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Record& Text(size_t at, const std::string& s) {
    // No terminator is written. The zeros already in the buffer end the text, so a shorter text
    // over a longer one keeps the old tail.
    std::memcpy(bytes.data() + at, s.data(), s.size());
    return *this;
  }
  uint32_t U32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{bytes[at + i]} << (8 * i);
    return v;
  }
};

// Categories as the migration's target keeps them, and a small table without fields.
inline const char* kSchema = R"(; test database
TABLE 413 140 Categories
FIELD 4 U32 Id
FIELD 8 U32 Level
FIELD 12 U32 Value
FIELD 16 U32 Number
FIELD 24 TEXT 48 Name
INDEX 1 4:U32
INDEX 3 8:U32 12:U32
INDEX 4 8:U32 12:U32 16:U32
INDEX 5 24:TEXT:48
TABLE 437 16
INDEX 1 8:I32
)";

class DatalaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.Ini();
    station_.Write("drives/C/DB/TEST.CFG", kSchema);
    Reload();
    ASSERT_EQ(lib_->CreateDatabase("C:\\DB\\TEST.CFG"), DL_OK) << lib_->LastError();
    Connect();
  }

  void Reload() {
    // The library is built on the station's files and profile, so it must go before the station is
    // replaced. Handles from the old library mean nothing afterwards, and Connect must follow.
    lib_.reset();
    loaded_ = station_.Load();
    ASSERT_TRUE(loaded_) << station_.last_error;
    lib_ = std::make_unique<Datalane>(loaded_->files(), loaded_->profile());
  }

  void Connect() {
    ASSERT_EQ(lib_->DBInitSessionEx(&session_), DL_OK);
    ASSERT_EQ(lib_->DBConnectEx(session_, "", "C:\\DB\\", "TEST.CFG", "TEST", 0, &conn_), DL_OK)
        << lib_->LastError();
  }

  int32_t Op(uint32_t table, int32_t op, int32_t mode, int32_t index, std::vector<uint8_t> key,
             Record& rec) {
    // Both lengths are taken from the buffers themselves, so tests of lengths that disagree call
    // the library directly.
    return lib_->DBOperationEx(conn_, table, op, mode, index, static_cast<int32_t>(key.size()),
                               static_cast<int32_t>(rec.bytes.size()), key, rec.bytes);
  }

  // Stores a category with operation 101; its identifier.
  uint32_t Category(uint32_t level, uint32_t value, uint32_t number, const std::string& name) {
    Record r(140);
    r.U32(8, level).U32(12, value).U32(16, number).Text(24, name);
    EXPECT_EQ(Op(413, DL_INSERT, DL_CURRENT, 1, {}, r), DL_OK);
    // The insert writes the new identifier into the buffer at offset 4, where it is picked up
    // here.
    return r.U32(4);
  }

  // The identifiers of a walk with 202 then 204 on `index`.
  std::vector<uint32_t> Walk(uint32_t table, int32_t index, size_t length = 140) {
    std::vector<uint32_t> ids;
    Record r(length);
    // Any code but DL_OK ends the walk, so a fault shows as a list that is too short. The four
    // zero bytes only fill the key, which these modes do not search by.
    for (int32_t rc = Op(table, DL_READ, DL_FIRST, index, {0, 0, 0, 0}, r); rc == DL_OK;
         rc = Op(table, DL_READ, DL_NEXT, index, {0, 0, 0, 0}, r)) {
      ids.push_back(r.U32(4));
    }
    return ids;
  }

  // Builds a key of integer segments: Key({0, 27}) gives 00 00 00 00 1B 00 00 00.
  static std::vector<uint8_t> Key(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> key;
    for (uint32_t v : values)
      for (int i = 0; i < 4; ++i) key.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return key;
  }

  platform_test::TempStation station_;
  // Members are destroyed in reverse order, so the library goes before the station it uses.
  std::unique_ptr<platform::Station> loaded_;
  std::unique_ptr<Datalane> lib_;
  uint32_t session_ = 0, conn_ = 0;
};

}  // namespace datalane_test
