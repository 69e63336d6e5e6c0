// plndiff: what changed between two data files of a station.
//   plndiff [--json] [--software | --sysfiles] OLD NEW
#include <iostream>
#include <string>
#include <vector>

#include "framework/data_file_diff.h"
#include "framework/data_file_render.h"

namespace {

constexpr const char* kVersion = "plndiff (KVX Inventory Agent) 6.10";

constexpr const char* kUsage =
    "usage: plndiff [--json] [--software | --sysfiles] OLD NEW\n"
    "Compares two data files of one kind from the same station, two hardware files (or DMI\n"
    "hardware, software or system files files), and prints what appeared (+), disappeared\n"
    "(-) or changed (~): records part by part and instance by instance with the names of\n"
    "parts and attributes, software entries folder by folder, system files with the lines\n"
    "of their contents that left and came. The last line counts the changes.\n"
    "  --json       the same as JSON\n"
    "  --software, --sysfiles   read files with mask 0 as that kind (by default the file\n"
    "               names' extensions, then the records decide)\n"
    "  --help, --version\n"
    "Exit status: 0 no changes, 1 changes, 2 a file unreadable, damaged or of another kind,\n"
    "or a usage error.\n";

int Usage(const std::string& problem) {
  std::cerr << "plndiff: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the first output: the standard leaves the effect of a later call to the
  // implementation.
  std::ios::sync_with_stdio(false);
  bool json = false;
  // Unknown stands for "no kind option given". The same variable goes into every SharedToolOption
  // call, so a second, different kind option can be recognised as a conflict.
  kvx::DataFileKind forced = kvx::DataFileKind::Unknown;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const kvx::ToolOption shared = kvx::SharedToolOption(arg, forced, kUsage, kVersion, std::cout);
    if (shared == kvx::kOptionDone) return 0;
    if (shared == kvx::kOptionConflict) return Usage("--software and --sysfiles exclude each other");
    if (shared == kvx::kOptionTaken) continue;
    if (arg == "--json") {
      json = true;
    } else if (arg.starts_with("-") && arg != "-") {
      // A lone "-" is not an option; it goes on as a file name.
      return Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return Usage("two files are compared: OLD and NEW");

  kvx::ComparedFile sides[2];
  for (int i = 0; i < 2; ++i) {
    kvx::HostFileSource source;
    if (!source.Open(files[i])) {
      std::cerr << "plndiff: cannot read '" << files[i] << "'\n";
      return 2;
    }
    // A kind option outranks the file name's extension. Either is only a hint to the reader; the
    // checks below use the kind found in head.kind.
    const kvx::DataFileKind hint =
        forced != kvx::DataFileKind::Unknown ? forced : kvx::KindFromName(files[i]);
    sides[i] = kvx::ReadComparedFile(source, files[i], hint);
    // Both files must be read without a fault before anything is compared, so a damaged file
    // leaves standard output empty.
    if (!sides[i].status.ok) {
      std::cerr << "plndiff: " << files[i] << ": " << kvx::ErrorText(sides[i].status) << "\n";
      return 2;
    }
  }
  // A file without entries may stand for either kind that carries none.
  auto kind = [](const kvx::ComparedFile& f) { return f.head.kind; };
  const bool empty0 = kind(sides[0]) == kvx::DataFileKind::NoEntries;
  const bool empty1 = kind(sides[1]) == kvx::DataFileKind::NoEntries;
  const bool entries0 = kind(sides[0]) == kvx::DataFileKind::Software ||
                        kind(sides[0]) == kvx::DataFileKind::SystemFiles;
  const bool entries1 = kind(sides[1]) == kvx::DataFileKind::Software ||
                        kind(sides[1]) == kvx::DataFileKind::SystemFiles;
  // Equal kinds pass at once. Software against NoEntries passes because empty1 and entries0 hold,
  // and so does the reverse order. Software against SystemFiles is refused, as neither side is
  // empty, and a hardware file against NoEntries is refused because hardware is not one of the
  // entry kinds.
  if (kind(sides[0]) != kind(sides[1]) && !(empty0 && (entries1 || empty1)) &&
      !(empty1 && entries0)) {
    std::cerr << "plndiff: the files are of different kinds ("
              << kvx::DataFileKindName(kind(sides[0])) << ", "
              << kvx::DataFileKindName(kind(sides[1])) << ")\n";
    return 2;
  }
  // Only a note on standard error: the comparison goes on and the exit status does not change.
  if (sides[0].head.station != sides[1].head.station) {
    std::cerr << "plndiff: note: the files come from different stations ("
              << kvx::StationText(sides[0].head) << ", " << kvx::StationText(sides[1].head)
              << ")\n";
  }
  const kvx::FileDiff diff = kvx::CompareFiles(sides[0], sides[1]);
  if (json)
    kvx::WriteDiffJson(std::cout, sides[0], sides[1], diff);
  else
    kvx::WriteDiffText(std::cout, sides[0], sides[1], diff);
  std::cout.flush();
  // The list of changes alone decides between 0 and 1, in both output forms, so a script can
  // ignore the text.
  return diff.changes.empty() ? 0 : 1;
}
