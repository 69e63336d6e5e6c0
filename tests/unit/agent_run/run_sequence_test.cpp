#include <gtest/gtest.h>

#include "agent/cfg_coord.h"
#include "framework/inventory_file.h"
#include "framework/part.h"
#include "run_fixture.h"

namespace agent_run_test {
namespace {

// A processor part that fails where the test says.
struct FaultyPart : kvx::Part {
  static inline bool failDetect = false;
  FaultyPart() : kvx::Part(1, "CPU") {}
  int Detect() override { return failDetect ? 0 : 1; }
  int Display(kvx::ReportSink&) override { return 1; }
  int Write(kvx::InventoryFile& file) override { return file.PutValue(1, 1, 1, "Pentium"); }
};
std::unique_ptr<kvx::Part> OnlyFaultyPart(int partId, platform::Station&) {
  if (partId == 1) return std::make_unique<FaultyPart>();
  return nullptr;
}

class RunSequenceTest : public RunFixture {
 protected:
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "C:\\KVX\\KESTA32.EXE");
    return kvx::StartProcess(*station_, ui_, args, &result_, OnlyFaultyPart);
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : ui_.boxes) texts.push_back(b.text);
    return texts;
  }
  uint32_t Time(size_t field) {
    std::string id = Read(Host("kesta.id"));
    if (id.size() < 28) return 0xFFFFFFFF;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(id[12 + 4 * field + i]);
    return v;
  }
  kvx::RunResult result_;
};

constexpr uint32_t kNow = 889975800;  // 1998-03-15 10:30:00 at UTC-5

TEST_F(RunSequenceTest, FailingHardwareCollectionLetsTheSoftwareInventoryRun) {
  File("APPS/EDIT.EXE", "MZ");
  Load();
  FaultyPart::failDetect = true;
  EXPECT_EQ(Run({"/H", "/S", "/NOSHOW"}), 1);
  FaultyPart::failDetect = false;
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error detecting parts"});
  auto inbox = Names("INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].substr(8), ".NSW");
  EXPECT_EQ(Time(0), kNow) << "the hardware time is recorded although its collection failed";
  EXPECT_EQ(Time(1), kNow);
  EXPECT_EQ(Time(2), 0u);
  EXPECT_EQ(result_.closePosted, 1);
}

TEST_F(RunSequenceTest, ShowModesDecideWhatIsShownAndWhetherTheWindowCloses) {
  File("APPS/EDIT.EXE", "MZ");
  Load();
  EXPECT_EQ(Run({"/H", "/S"}), 1);
  EXPECT_TRUE(ui_.shown);
  // No show option: only the drive-scanning line reaches the window.
  EXPECT_EQ(ui_.lines, std::vector<std::string>{"Scanning Drive: C:\\"});
  EXPECT_EQ(result_.closePosted, 1);

  ui_.lines.clear();
  result_ = {};
  EXPECT_EQ(Run({"/H", "/SHOW", "/INC"}), 1);
  ASSERT_FALSE(ui_.lines.empty());
  EXPECT_EQ(ui_.lines.front(), "Collecting Hardware Information...");
  EXPECT_EQ(ui_.lines.back(), "done!");
  EXPECT_EQ(result_.closePosted, 0);
}

TEST_F(RunSequenceTest, SilentRunShowsNoMessageBoxes) {
  Load();
  FaultyPart::failDetect = true;
  EXPECT_EQ(Run({"/H", "/SILENT"}), 1);
  FaultyPart::failDetect = false;
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_FALSE(ui_.shown);
}

}  // namespace
}  // namespace agent_run_test
