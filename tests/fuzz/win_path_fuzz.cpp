// Windows paths and name patterns on any text (the input's pieces, split at NUL bytes: a
// path, a current directory, a pattern): a parsed path has no empty, "." or ".." part and
// reads back the same from its text; on a station with links and names leading outside it,
// no path reaches past the station folder or opens the canary beside it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/station/sim_paths.h"
#include "fuzz_station.h"

namespace {

struct Stage {
  fuzz::FuzzStation folder{"win_path_fuzz"};
  std::unique_ptr<platform::Station> station;
  Stage() {
    folder.Write("station.ini",
                 "[station]\nplatform=win95\ncurrent=C:\\WINDOWS\n[drives]\nC=fixed\nD=cdrom\n");
    folder.Write("drives/C/WINDOWS/WIN.INI", "[windows]\r\n");
    folder.Write("drives/C/a\\../x.txt", "hidden");
    folder.Write("servers/FS1/SYS/PUBLIC/LOGIN.EXE", "MZ");
    folder.Write("../kvx_win_path_fuzz_canary.txt", "CANARY");
    const std::filesystem::path& dir = folder.dir();
    std::filesystem::create_directory_symlink(dir.parent_path(), dir / "drives/C/up");
    std::filesystem::create_directory_symlink(dir.parent_path(), dir / "servers/OUT");
    station = folder.Load();
    if (!station) __builtin_trap();
  }
  ~Stage() {
    std::error_code ec;
    std::filesystem::remove(folder.dir().parent_path() / "kvx_win_path_fuzz_canary.txt", ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Stage stage;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string path(fuzz::Piece(input, 0)), current(fuzz::Piece(input, 1));
  const std::string pattern(fuzz::Piece(input, 2));

  platform::WinPath parsed;
  if (platform::ParseWinPath(path, current, parsed)) {
    for (const std::string& part : parsed.parts) {
      if (part.empty() || part == "." || part == ".." ||
          part.find_first_of("\\/") != std::string::npos) {
        __builtin_trap();
      }
    }
    platform::WinPath again;
    if (!platform::ParseWinPath(parsed.Text(), "", again) || again.parts != parsed.parts ||
        again.drive != parsed.drive) {
      __builtin_trap();
    }
    platform::StationPath found;
    platform::UniqueFd root = platform::OpenStationFolder(stage.folder.dir().string());
    if (platform::FindStationPath(root.get(), parsed, found)) {
      const std::string relative = found.Relative();
      if (relative.rfind("drives/", 0) != 0 && relative.rfind("servers/", 0) != 0) __builtin_trap();
      for (const std::string& part : found.stored) {
        if (part == ".." || part == "." || part.find('/') != std::string::npos) __builtin_trap();
      }
    }
  }
  platform::Files& files = stage.station->files();
  if (auto in = files.Open(path, "rb")) {
    char buf[8] = {};
    if (in->Read(buf, 1, 6) == 6 && std::string_view(buf, 6) == "CANARY") __builtin_trap();
  }
  files.GetFileAttributes(path);
  if (auto find = files.FindFirstFile(path)) {
    int n = 0;
    do {
      if (!platform::IsStationName(find->Name()) && find->Name() != "." && find->Name() != "..")
        __builtin_trap();
    } while (find->Next() && ++n < 64);
  }
  const bool all = platform::MatchPattern("*", pattern);
  if (!all) __builtin_trap();
  platform::MatchPattern(pattern, current);
  return 0;
}
