// The station's service layer, spoken to with command blocks as bytes.
#include <array>

#include "dmi_fixture.h"

namespace dmi_test {
namespace {

// Registration needs the address of a callback; nothing in these tests depends on its being
// called.
void Callback(uint32_t) {}

// Sends raw blocks to the library and reads the answers out of a mapped confirm buffer. Two
// results have to be told apart: DmiInvoke's return value says whether the block was accepted, and
// the status at offset 44 of the block says how an accepted command went.
class ServiceLayerTest : public DmiTest {
 protected:
  void SetUp() override {
    DmiTest::SetUp();
    // A group with ID 50 and three rows of different text lengths, added to the machine's MIF for
    // the test of rows that do not fit.
    const std::string rows =
        " Start Group Class = \"X|Rows|001\" Key = 1\n"
        "  Start Attribute ID = 1 Type = Integer End Attribute\n"
        "  Start Attribute ID = 2 Type = String(64) End Attribute\n"
        " End Group\n"
        " Start Table Class = \"X|Rows|001\" ID = 50\n"
        "  {1, \"first row\"} {2, \"second row\"} {3, \"third row\"}\n"
        " End Table\n";
    Load("[libraries]\nDMIAPI32=yes\n", PcMif(rows));
    // The loader returns a general library, and the cast gives null if it is of another kind; the
    // ASSERT below then stops the test before the pointer is used.
    layer_ = std::dynamic_pointer_cast<platform::DmiLibrary>(
        station_->libraries().LoadLibrary("dmiapi32"));
    ASSERT_TRUE(layer_);
    // The pattern marks bytes that the service layer has not written.
    confirm_.fill(0xEE);
    // The command block has room for 32-bit addresses only, so buffer and callback are mapped and
    // the blocks carry the mapped addresses.
    confirmAt_ = platform::AddressSpace::Map(confirm_.data(), confirm_.size());
    callbackAt_ = platform::AddressSpace::MapCallback(Callback);
  }
  void TearDown() override {
    platform::AddressSpace::Unmap(confirmAt_);
    platform::AddressSpace::Unmap(callbackAt_);
    layer_.reset();
    DmiTest::TearDown();
  }

  // A block for `command` with the confirm buffer's first `length` bytes; `handle` from
  // Register.
  std::array<uint8_t, 512> Block(uint32_t command, uint32_t length = 8192) {
    std::array<uint8_t, 512> b{};
    Put32(&b[0], 0x444D3131);
    Put32(&b[4], command);
    Put32(&b[8], command == 0x100 ? 72 : 512);
    // The handle is copied in when the block is made, so a block built before Register carries 0.
    Put32(&b[12], handle_);
    Put32(&b[16], 1);
    Put32(&b[28], length);
    Put32(&b[32], confirmAt_);
    Put32(&b[36], 1);
    // Arguments start at offset 64. Registration takes the callback there, while the other
    // commands have their own arguments put in by the tests.
    if (command == 0x100) Put32(&b[64], callbackAt_);
    return b;
  }
  uint32_t Invoke(std::array<uint8_t, 512>& b) { return layer_->DmiInvoke(b); }
  // Has to run before a command that needs a handle. The new handle stands at offset 8 of the
  // confirm buffer and is kept for the blocks built later.
  void Register() {
    auto b = Block(0x100);
    ASSERT_EQ(0u, Invoke(b));
    ASSERT_EQ(0u, Get(b, 44));
    handle_ = Get(confirm_, 8);
  }

  std::shared_ptr<platform::DmiLibrary> layer_;
  // Larger than the 8192 bytes a block offers by default, so there is a tail in which writing too
  // far would show.
  std::array<uint8_t, 9000> confirm_{};
  uint32_t confirmAt_ = 0, callbackAt_ = 0, handle_ = 0;
};

TEST_F(ServiceLayerTest, RowsThatDoNotFitAreLeftOutWhole) {
  Register();
  // Each row: two 16-byte records, 4 bytes of integer and a counted string.
  const uint32_t twoRows = 16 + 2 * 32 + (4 + 13) + (4 + 14);
  // Two rows need 16 + 64 + 17 + 18 = 115 bytes. At 115 both fit; at 114 the second row is one
  // byte short and is left out with both its records, which leaves one row and not a cut string.
  for (uint32_t length : {8192u, twoRows, twoRows - 1}) {
    SCOPED_TRACE(length);
    confirm_.fill(0xEE);
    auto b = Block(0x305, length);
    Put32(&b[64], 2);
    Put32(&b[68], 50);
    ASSERT_EQ(0u, Invoke(b));
    const uint32_t rows = length == 8192 ? 3 : length == twoRows ? 2 : 1;
    EXPECT_EQ(rows, Get(confirm_, 8));
    EXPECT_EQ(2 * rows, Get(confirm_, 12));
    EXPECT_EQ(2 * rows, Get(b, 40));
    // Nothing may be written past the length the block gave, even though the mapping itself is
    // longer.
    EXPECT_TRUE(std::all_of(confirm_.begin() + length, confirm_.end(), [](uint8_t x) { return x == 0xEE; }));
    // The last record: attribute 2 of the last row.
    EXPECT_EQ(rows, Get(confirm_, 16 + 16 * (2 * rows - 1)));
    // With three rows the last of six records starts at 16 + 16 * 5 = 96 and its attribute id
    // stands at 100.
    EXPECT_EQ(2u, Get(confirm_, 16 + 16 * (2 * rows - 1) + 4));
  }
}

TEST_F(ServiceLayerTest, RefusedCommands) {
  Register();
  // Each case spoils one field of a block that is otherwise in order. Two lie just past a limit:
  // the arguments of command 0x204 end at byte 72, so a length of 70 is too short, and 9001 is one
  // byte more than the mapping has.
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
    uint32_t refused;
  } kCases[] = {
      {"level check of the 16-bit agent", 0, 0x444D4931, 0x208},
      {"unknown command", 4, 0x777, 0x200},
      {"block too short for its arguments", 8, 70, 0x201},
      {"block longer than 512 bytes", 8, 513, 0x201},
      {"handle that was never given", 12, 99, 0x202},
      {"confirm buffer nobody mapped", 32, 0x7FFF0000, 0x203},
      {"confirm buffer longer than the mapping", 28, 9001, 0x203},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    confirm_.fill(0xEE);
    auto b = Block(0x204);
    Put32(&b[64], 2);
    Put32(&b[68], 4);
    // Written last, so that the spoiled value is not overwritten by the fields set before it.
    Put32(&b[c.at], c.value);
    EXPECT_EQ(c.refused, Invoke(b));
    // A refusal is told by the return value alone: the status stays 0 and the confirm buffer keeps
    // its pattern.
    EXPECT_EQ(0u, Get(b, 44));
    EXPECT_EQ(0xEEu, confirm_[0]);
  }
}

TEST_F(ServiceLayerTest, StatusOfAMissingComponentOrGroup) {
  Register();
  // The first case exists and shows that the others fail for their numbers only. A wrong component
  // gives 0x100 and a wrong group in a good component 0x101; component 0 is not a wildcard.
  const struct {
    uint32_t component, group, status;
  } kCases[] = {{2, 4, 0}, {9, 4, 0x100}, {0, 4, 0x100}, {2, 77, 0x101}};
  for (const auto& c : kCases) {
    auto b = Block(0x204);
    Put32(&b[64], c.component);
    Put32(&b[68], c.group);
    EXPECT_EQ(0u, Invoke(b));
    EXPECT_EQ(c.status, Get(b, 44)) << c.component << " " << c.group;
  }
  // The group's class, as DoesGroupExist reads it.
  auto b = Block(0x204);
  Put32(&b[64], 2);
  Put32(&b[68], 4);
  Invoke(b);
  // The confirm buffer holds an offset from its own start, where a 4-byte count is followed by the
  // text. The string is built from that count and not up to a zero byte.
  const uint32_t classAt = Get(confirm_, 8);
  EXPECT_EQ(std::string("DMTF|System BIOS|001"),
            std::string(confirm_.begin() + classAt + 4, confirm_.begin() + classAt + 4 + Get(confirm_, classAt)));
}

TEST_F(ServiceLayerTest, UnregisteredHandleIsRefused) {
  Register();
  // Command 0x101 gives the handle back. handle_ keeps the old number, so the next block carries a
  // handle that is no longer valid.
  auto b = Block(0x101);
  EXPECT_EQ(0u, Invoke(b));
  auto after = Block(0x201);
  EXPECT_EQ(0x202u, Invoke(after));
}

// The station's own dmi.mif is read where it lies: a link in its place is refused, never
// followed, and a file too large to be a database is refused before it is read.
TEST_F(DmiTest, StationMifOnlyAsARegularFileOfItsOwn) {
  fs::create_directories(dir_ / "drives" / "C");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the station is loaded.
  std::ofstream(dir_ / "station.ini") << kStation << "[libraries]\nDMIAPI32=yes\n";
  std::ofstream(dir_ / "outside.mif") << PcMif("");
  // The link leads to a valid database, the same one that is copied into place and accepted below,
  // so the refusal can only be due to the link.
  fs::create_symlink(dir_ / "outside.mif", dir_ / "dmi.mif");
  std::string error;
  EXPECT_FALSE(platform::LoadStation(dir_.string(), error));
  EXPECT_NE(error.find("dmi.mif: "), std::string::npos) << error;

  fs::remove(dir_ / "dmi.mif");
  fs::copy_file(dir_ / "outside.mif", dir_ / "dmi.mif");
  EXPECT_TRUE(platform::LoadStation(dir_.string(), error)) << error;

  // One byte over 16 MB, 16,777,217 bytes.
  fs::resize_file(dir_ / "dmi.mif", (16 << 20) + 1);
  EXPECT_FALSE(platform::LoadStation(dir_.string(), error));
  EXPECT_NE(error.find("dmi.mif: cannot be read (a file of at most 16 MB)"), std::string::npos)
      << error;
}

}  // namespace
}  // namespace dmi_test
