// The relaunch on any KESTALDR.INI and WIN.INI run entry (the input's two pieces, split at
// the first NUL): the arguments read back stay within their count, the cleaned entry no
// longer names the agent and keeps every other program, and arranging a relaunch names the
// agent in the entry.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_options.h"
#include "agent/relaunch.h"
#include "platform/crt.h"
#include "platform/ui.h"
#include "fuzz_station.h"

namespace {

fuzz::FuzzStation& Folder() {
  static fuzz::FuzzStation folder("relaunch_fuzz");
  static bool made = [] {
    folder.Write("station.ini",
                 "[station]\nplatform=win95\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=C:\\WINDOWS\n"
                 "[clock]\nnow=1998-03-15 10:30:00\n[drives]\nC=fixed\n");
    folder.Write("drives/C/KVX/KESTA32.EXE", "MZ");
    return true;
  }();
  (void)made;
  return folder;
}

// The entry without its blanks: what the clean-up keeps, whatever the profile trims around it.
std::string Bare(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

std::vector<std::string> Pieces(const std::string& entry) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  while (pos < entry.size()) {
    size_t end = entry.find(' ', pos);
    if (end == std::string::npos) end = entry.size();
    if (end > pos) pieces.push_back(entry.substr(pos, end - pos));
    pos = end + 1;
  }
  return pieces;
}

bool NamesAgent(const std::string& text) {
  return platform::crt::ToUpper(text).find("KESTA32") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string entry(fuzz::Piece(input, 1));
  for (char& c : entry) {
    if (c == '\n' || c == '\r' || c == 0x1A) c = ' ';  // one line of WIN.INI
  }
  fuzz::FuzzStation& folder = Folder();
  folder.Write("drives/C/WINDOWS/KESTALDR.INI", fuzz::Piece(input, 0));
  folder.Write("drives/C/WINDOWS/WIN.INI", "[windows]\r\nrun=" + entry + "\r\n");
  auto station = folder.Load();
  if (!station) __builtin_trap();
  platform::Profile& profile = station->profile();
  std::string before;
  profile.GetProfileString("windows", "run", "", before, 1 << 20);

  std::vector<std::string> args = {"C:\\KVX\\KESTA32.EXE"};
  kvx::RelaunchedStart(*station, args);
  if (args.size() > 129) __builtin_trap();  // the program and at most 128 saved arguments
  std::string after;
  profile.GetProfileString("windows", "run", "", after, 1 << 20);
  std::string kept;
  for (const std::string& piece : Pieces(before)) {
    if (!NamesAgent(piece)) kept += piece;
  }
  if (Bare(after) != Bare(kept)) __builtin_trap();

  platform::RecordingUi ui;
  kvx::CommandOptions options;
  kvx::ParseCommandLine(ui, args, options);
  kvx::SetSilentFlag(0);
  kvx::ArrangeRelaunch(*station, args);
  profile.GetProfileString("windows", "run", "", after, 1 << 20);
  if (!NamesAgent(after)) __builtin_trap();
  kvx::Relaunched() = 0;
  return 0;
}
