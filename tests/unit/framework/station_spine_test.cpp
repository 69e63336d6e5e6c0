// The spine on a copy of the Windows 95 sample station: header, parts and log on its disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/backbone.h"
#include "framework/data_file_decoder.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the carriage returns that the log comparison expects. A file that cannot be
// opened reads as an empty string.
std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the station's Windows directory, as a detector would write a fact of the platform.
class WindowsPart : public Part {
 public:
  // Holds a reference to the station, so the station must outlive the part.
  WindowsPart(platform::Station& station) : Part(6, PartName(6)), station_(station) {}
  // Must run before Display and Write, which use the directory stored here. Without it the value
  // would be empty, and an empty value adds no record.
  int Detect() override {
    windows_ = station_.system().GetWindowsDirectory();
    return 1;
  }
  int Display(ReportSink& sink) override {
    sink.AddLine(" ");
    sink.AddLine("Windows Directory....................%s", windows_);
    return 1;
  }
  int Write(InventoryFile& file) override {
    return file.IsOpen() && file.PutValue(6, 1, 3, windows_);
  }

 private:
  platform::Station& station_;
  std::string windows_;
};

// Real behaviour is supplied for id 6 and placeholders for 2 and 22; other ids yield null, which
// the caller has to accept.
std::unique_ptr<Part> Factory(int id, platform::Station& station) {
  if (id == 6) return std::make_unique<WindowsPart>(station);
  if (id == 2 || id == 22) return std::make_unique<PlaceholderPart>(static_cast<uint16_t>(id));
  return nullptr;
}

class StationSpine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/framework_spine.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(templ));
    // The copy sits one level below the temporary directory, which is why TearDown removes the
    // parent. Working on a copy leaves the sample station in the source tree unchanged.
    dir_ = fs::path(templ) / "win95";
    fs::copy(fs::path(KVX_SOURCE_DIR) / "stations" / "win95", dir_, fs::copy_options::recursive);
    // Logging to KESTA.DBG, through the station's own environment.
    std::string ini = ReadHost(dir_ / "station.ini");
    size_t at = ini.find("[environment]\n");
    ASSERT_NE(std::string::npos, at);
    // The section heading with its newline is 14 characters long, so the setting lands on the
    // first line of that section.
    ini.insert(at + 14, "KESTADBG=2\n");
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before a test loads the station.
    std::ofstream(dir_ / "station.ini", std::ios::binary) << ini;
  }
  void TearDown() override {
    DebugLog::Reset();
    // With an error code the removal reports failure instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_.parent_path(), ec);
  }
  fs::path dir_;
};

TEST_F(StationSpine, WritesTheDataFileAndTheLogOnTheStationDisk) {
  std::string error;
  std::unique_ptr<platform::Station> station = platform::LoadStation(dir_.string(), error);
  ASSERT_TRUE(station) << error;
  platform::RecordingUi ui;
  station->SetUi(&ui);
  DebugLog::Start(*station, "KESTA32");

  CategorySelection selection;
  selection.configured[kCatDmi] = false;
  for (int c : {kCatSystem, kCatBios, kCatVideo, kCatMemory, kCatCpu, kCatScsi, kCatPort})
    selection.disabled[c] = true;
  DetectList list;
  // The mask is passed by reference. Its starting bit is still present in the 0x65A04D decoded
  // below, so detection adds to the value it is given.
  uint64_t mask = 1;
  ProcessDetectList(selection, list, mask);

  const std::string path = "F:\\PUBLIC\\AGENT\\INBOX\\PLSPINE1.NHW";
  // Comes after ProcessDetectList, which settles the mask, and before the parts are written,
  // because their records are appended behind the header.
  ASSERT_TRUE(WriteFileHeader(station->files(), path, "WKS042AB", mask));
  BackBone bb(*station, Factory);
  ASSERT_TRUE(bb.BuildPartList(list));
  ASSERT_TRUE(bb.DetectAll());
  ReportSink sink(&ui);
  // This overload displays the parts in the sink; the one taking a path writes their records to
  // the data file.
  ASSERT_TRUE(bb.WriteAll(sink));
  ASSERT_TRUE(bb.WriteAll(path));

  // The placeholders contribute no lines, so what is left comes from WindowsPart.
  EXPECT_EQ((std::vector<std::string>{" ", "Windows Directory....................C:\\WINDOWS"}),
            ui.lines);
  std::string host = platform::StationHostPath(dir_.string(), path);
  ASSERT_FALSE(host.empty());
  std::string bytes = ReadHost(host);
  // The span only views the bytes, so the string must stay alive while they are decoded.
  DecodedFile decoded = DecodeDataFile(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // The 8-character identifier is shown with the four zeros that pad it to 12, and the backslash
  // of the path as \x5C.
  EXPECT_EQ(
      "PLN version=1 station=WKS042AB\\x00\\x00\\x00\\x00 mask=0x000000000065A04D\n"
      "6.1.3=C:\\x5CWINDOWS\n",
      RenderText(decoded, false));

  std::string log =
      ReadHost(platform::StationHostPath(dir_.string(), "F:\\PUBLIC\\AGENT\\WIN32\\KESTA.DBG"));
  // Position 0 requires the log to begin with this text, so nothing may be logged before Start.
  // The fixed time can match on repeated runs because it is the station's and not the host's.
  EXPECT_EQ(0u, log.find("\r\n-----------------------------------------------------------------\r\n"
                         "**** KESTA32 starting on 03/15/98 : 10:30:00\r\n"
                         "Entering DetectAll\r\n"
                         "calling detect for 'Lan Card'\r\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("finished BackBone::WriteAll (to file)\r\n"));
}

}  // namespace
}  // namespace kvx
