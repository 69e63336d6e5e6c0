/*
 * Runs the agent's whole start-to-finish sequence through StartProcess and checks what it leaves
 * behind: inventory files in the inbox, collection times in kesta.id, message boxes, window lines
 * and the request to close. A part factory that yields a single fake processor part replaces real
 * hardware detection, and a static switch makes that part fail on demand. For a configuration file
 * that cannot be opened, a forwarding station is wrapped around the loaded one and swaps in its
 * own file layer. The last test skips the sequence and calls the on-demand status writer directly
 * on a drive with a write fault.
 */
#include <gtest/gtest.h>

#include "agent/cfg_coord.h"
#include "framework/inventory_file.h"
#include "framework/part.h"
#include "run_fixture.h"

namespace agent_run_test {
namespace {

// A processor part that fails where the test says.
struct FaultyPart : kvx::Part {
  // Static because the part is created inside the run, where the test has no instance to reach.
  // The fixture does not reset it, so a test that sets it must clear it again after the run.
  static inline bool failDetect = false;
  FaultyPart() : kvx::Part(1, "CPU") {}
  int Detect() override { return failDetect ? 0 : 1; }
  int Display(kvx::ReportSink&) override { return 1; }
  int Write(kvx::InventoryFile& file) override { return file.PutValue(1, 1, 1, "Pentium"); }
};
// Every id but 1 gets a null part, which leaves the fake processor as the sole source of hardware
// data.
std::unique_ptr<kvx::Part> OnlyFaultyPart(int partId, platform::Station&) {
  if (partId == 1) return std::make_unique<FaultyPart>();
  return nullptr;
}

// The station's files, except that the configuration file exists but cannot be opened.
class UnreadableConfigFiles : public platform::Files {
 public:
  // Keeps a reference only, so the real file layer, and the station that owns it, must outlive
  // this wrapper.
  explicit UnreadableConfigFiles(platform::Files& real) : real_(real) {}
  std::vector<std::string> GetLogicalDriveStrings() override {
    return real_.GetLogicalDriveStrings();
  }
  uint32_t GetDriveType(std::string_view root) override { return real_.GetDriveType(root); }
  std::optional<platform::DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view root) override {
    return real_.GetDiskFreeSpaceEx(root);
  }
  std::optional<platform::DiskFreeSpace> GetDiskFreeSpace(std::string_view root) override {
    return real_.GetDiskFreeSpace(root);
  }
  std::unique_ptr<platform::FindHandle> FindFirstFile(std::string_view pattern,
                                                      long* error) override {
    return real_.FindFirstFile(pattern, error);
  }
  // Forwarded even for the configuration file, so a lookup of its attributes still finds it. Only
  // opening it fails, which sets this case apart from a file that is absent.
  std::optional<uint32_t> GetFileAttributes(std::string_view path) override {
    return real_.GetFileAttributes(path);
  }
  bool SetFileAttributes(std::string_view path, uint32_t attributes) override {
    return real_.SetFileAttributes(path, attributes);
  }
  std::unique_ptr<platform::Stream> Open(std::string_view path, std::string_view mode,
                                         long* error) override {
    // The comparison is case-sensitive and covers the end of the path, so C:\KVX\CONFIG\INVWS.CFG
    // is refused in any mode while other names reach the real files.
    if (path.ends_with("\\INVWS.CFG")) {
      // The reason travels through the out parameter alone. GetLastError still answers from the
      // real layer, which never saw this attempt.
      if (error) *error = platform::ERROR_ACCESS_DENIED;
      return nullptr;
    }
    return real_.Open(path, mode, error);
  }
  bool DeleteFile(std::string_view path) override { return real_.DeleteFile(path); }
  bool MoveFile(std::string_view from, std::string_view to) override {
    return real_.MoveFile(from, to);
  }
  bool CreateDirectory(std::string_view path) override { return real_.CreateDirectory(path); }
  bool RemoveDirectory(std::string_view path) override { return real_.RemoveDirectory(path); }
  std::string GetCurrentDirectory() override { return real_.GetCurrentDirectory(); }
  bool SetCurrentDirectory(std::string_view path) override {
    return real_.SetCurrentDirectory(path);
  }
  long GetLastError() override { return real_.GetLastError(); }

 private:
  platform::Files& real_;
};

// Passes each service through to the loaded station except files(), so that one layer can be
// replaced without building a second station. Both references must stay valid for as long as this
// object is in use.
class StationWithFiles : public platform::Station {
 public:
  StationWithFiles(platform::Station& real, platform::Files& files) : real_(real), files_(files) {}
  platform::Registry& registry() override { return real_.registry(); }
  platform::Files& files() override { return files_; }
  platform::Profile& profile() override { return real_.profile(); }
  platform::System& system() override { return real_.system(); }
  platform::Clock& clock() override { return real_.clock(); }
  platform::Processor& processor() override { return real_.processor(); }
  platform::Ports& ports() override { return real_.ports(); }
  platform::DeviceIo& devices() override { return real_.devices(); }
  platform::Network& network() override { return real_.network(); }
  platform::Libraries& libraries() override { return real_.libraries(); }
  platform::Ui& ui() override { return real_.ui(); }
  void SetUi(platform::Ui* ui) override { real_.SetUi(ui); }

 private:
  platform::Station& real_;
  platform::Files& files_;
};

class RunSequenceTest : public RunFixture {
 protected:
  // Puts the program path in front, as args[0], so tests list just their options. Results go to
  // result_, which a test with several runs has to clear itself.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "C:\\KVX\\KESTA32.EXE");
    return kvx::StartProcess(*station_, ui_, args, &result_, OnlyFaultyPart);
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : ui_.boxes) texts.push_back(b.text);
    return texts;
  }
  // Reads one of the four 32-bit times that follow a 12-byte header in kesta.id; field 1 sits at
  // bytes 16 to 19. The file must hold at least 12 + 4 * 4 = 28 bytes. A missing or short file
  // gives 0xFFFFFFFF, which cannot be mistaken for 0, the value of a collection that has not been
  // done.
  uint32_t Time(size_t field) {
    std::string id = Read(Host("kesta.id"));
    if (id.size() < 28) return 0xFFFFFFFF;
    uint32_t v = 0;
    // The low byte is stored first, so the loop starts at the highest: F8 F3 0B 35 becomes
    // 0x350BF3F8, which is kNow. The cast to uint8_t stops bytes above 0x7F from being
    // sign-extended into the upper bits.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(id[12 + 4 * field + i]);
    return v;
  }
  kvx::RunResult result_;
};

// Follows from the fixture's clock: 10:30 with an offset of -300 minutes is 15:30 UTC, so 10300
// days * 86400 + 55800 seconds. It must change together with the [clock] section.
constexpr uint32_t kNow = 889975800;  // 1998-03-15 10:30:00 at UTC-5

// A detection failure is reported in a box but does not fail the run: StartProcess still returns
// 1, the software file is written, and only the software time is stamped.
TEST_F(RunSequenceTest, FailingHardwareCollectionLetsTheSoftwareInventoryRun) {
  File("APPS/EDIT.EXE", "MZ");
  Load();
  FaultyPart::failDetect = true;
  EXPECT_EQ(Run({"/H", "/S", "/NOSHOW"}), 1);
  FaultyPart::failDetect = false;
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error detecting parts"});
  auto inbox = Names("INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  // Skips the eight characters of the base name, which the test leaves open, and compares the
  // extension.
  EXPECT_EQ(inbox[0].substr(8), ".NSW");
  EXPECT_EQ(Time(0), 0u) << "a failed collection is due again in the next run";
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

  // The recording window and result_ both keep what the first run left, so they are emptied before
  // the second run on the same station is judged.
  ui_.lines.clear();
  result_ = {};
  EXPECT_EQ(Run({"/H", "/SHOW", "/INC"}), 1);
  ASSERT_FALSE(ui_.lines.empty());
  EXPECT_EQ(ui_.lines.front(), "Collecting Hardware Information...");
  EXPECT_EQ(ui_.lines.back(), "done!");
  EXPECT_EQ(result_.closePosted, 0);
}

// Uses the same failing part that raises a box in the hardware failure test, so the empty box list
// here is the effect of /SILENT and not of a run without errors.
TEST_F(RunSequenceTest, SilentRunShowsNoMessageBoxes) {
  Load();
  FaultyPart::failDetect = true;
  EXPECT_EQ(Run({"/H", "/SILENT"}), 1);
  FaultyPart::failDetect = false;
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_FALSE(ui_.shown);
}

TEST_F(RunSequenceTest, UnreadableConfigurationFileStopsTheRun) {
  File("KVX/CONFIG/INVWS.CFG", "COLLECTHARDWARE=YES\n");
  Load();
  // Both wrappers are locals built on station_, which stays loaded underneath. StartProcess is
  // called directly below because Run would pass the unwrapped station.
  UnreadableConfigFiles files(station_->files());
  StationWithFiles station(*station_, files);
  EXPECT_EQ(kvx::StartProcess(station, ui_, {"C:\\KVX\\KESTA32.EXE", "/H"}, &result_,
                              OnlyFaultyPart),
            0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error reading config file"});
  // The run ends before any collection: neither an inventory file nor a time record may exist, so
  // nothing is marked as done.
  EXPECT_TRUE(Names("INBOX").empty());
  EXPECT_FALSE(fs::exists(Host("kesta.id")));
}

// The started status leaves its file empty, so the limit of 10 on drive C does not affect it and
// the call returns 0. The progress text alone has 29 characters, runs into the limit, and must
// come back as a nonzero result.
TEST_F(RunSequenceTest, OnDemandStatusFilesReportAFailedWrite) {
  rest_ += "[faults]\nwrite_limit.C=10\n";
  Load();
  kvx::CfgCoord coord(*station_);
  coord.programPath = "C:\\KVX\\KESTA32.EXE";
  coord.outputDirectory = "C:\\INBOX";
  coord.options.onDemandName = "JOB17";
  EXPECT_EQ(kvx::OnDemandStatus(coord, kvx::kOnDemandStarted), 0);
  EXPECT_EQ(Read(Host("INBOX/JOB17.OD1")), "");
  EXPECT_NE(kvx::OnDemandStatus(coord, kvx::kOnDemandProgress, "Collecting Hardware inventory"), 0);
}

}  // namespace
}  // namespace agent_run_test
