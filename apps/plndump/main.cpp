// plndump: prints inventory data files as text, JSON, a readable view or a summary.
//   plndump [--json | --readable | --summary] [--contents] [--software | --sysfiles] FILE...
//   plndump --host-path STATION_DIR 'C:\WIN\PATH'
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framework/data_file_render.h"
#include "platform/host_files.h"
#include "platform/station.h"

namespace {

constexpr const char* kVersion = "plndump (KVX Inventory Agent) 6.10";

constexpr const char* kUsage =
    "usage: plndump [--json | --readable | --summary] [--contents] [--software | --sysfiles]\n"
    "               FILE|FOLDER...\n"
    "       plndump --host-path STATION_DIR WINDOWS_PATH\n"
    "Prints inventory data files: the header line, then one line per value record\n"
    "(PART.INSTANCE.ATTRIBUTE=VALUE) or per software or system file entry. A folder stands\n"
    "for the data files in it (.NHW, .NSW, .NSF, .NDH and their M and S forms), in name\n"
    "order; with several files each begins with a line '==> FILE <=='. '-' reads standard\n"
    "input.\n"
    "  --json       the same content as JSON, with the names of parts and attributes; several\n"
    "               files give an array of objects\n"
    "  --readable   records grouped by part and instance with the names of parts and\n"
    "               attributes, software grouped by folder, system files with their places\n"
    "  --summary    one line per file: its kind, station and how much it holds\n"
    "  --contents   also print the contents of each system file\n"
    "  --software, --sysfiles   read a file with mask 0 as that kind (by default the\n"
    "               file name's extension, then the records decide)\n"
    "  --host-path  print the host path of a path on a station (status 1, quietly,\n"
    "               when it does not map)\n"
    "  --help, --version\n"
    "Exit status: 0 decoded, 1 a file unreadable or damaged (the records before the\n"
    "fault are printed, then the offset of the fault on standard error), 2 usage error.\n";

int Usage(const std::string& problem) {
  std::cerr << "plndump: " << problem << "\n" << kUsage;
  return 2;
}

// Text is the default and also means that no form option has been seen yet, which the check for
// conflicting options relies on.
enum class Form { Text, Json, Readable, Summary };

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Recognised only as the first argument. Further along, it would meet the option loop below and
  // be refused as unknown.
  if (!args.empty() && args[0] == "--host-path") {
    if (args.size() != 3) return Usage("--host-path takes a station directory and a path");
    // Quiet when the path does not map, so scripts can test the status alone.
    std::string host = platform::StationHostPath(args[1], args[2]);
    if (host.empty()) return 1;
    std::cout << host << "\n";
    return 0;
  }

  Form form = Form::Text;
  bool contents = false;
  kvx::DataFileKind forced = kvx::DataFileKind::Unknown;
  std::vector<std::string> named;
  for (const std::string& arg : args) {
    const kvx::ToolOption shared = kvx::SharedToolOption(arg, forced, kUsage, kVersion, std::cout);
    if (shared == kvx::kOptionDone) return 0;
    if (shared == kvx::kOptionConflict) return Usage("--software and --sysfiles exclude each other");
    if (shared == kvx::kOptionTaken) continue;
    if (arg == "--json" || arg == "--readable" || arg == "-r" || arg == "--summary") {
      Form chosen = arg == "--json" ? Form::Json : arg == "--summary" ? Form::Summary : Form::Readable;
      // Repeating one form is allowed, and -r counts as --readable. With "--json --summary", form
      // is already Json when Summary is chosen, so the two conflict.
      if (form != Form::Text && form != chosen)
        return Usage("--json, --readable and --summary exclude each other");
      form = chosen;
    } else if (arg == "--contents") {
      contents = true;
    } else if (arg.starts_with("-") && arg != "-") {
      return Usage("unknown option " + arg);
    } else {
      named.push_back(arg);
    }
  }
  if (named.empty()) return Usage("no file given");

  // Folders stand for their data files.
  std::vector<std::string> files;
  // Decides the shape of the output from the names given, not from the number of files found. A
  // folder sets it even if it holds a single data file or none, so a script reading JSON from a
  // folder gets an array in each case.
  bool several = named.size() > 1;
  for (const std::string& name : named) {
    if (name != "-" && platform::IsHostFolder(name)) {
      several = true;
      // Trailing slashes are cut so that "data//" yields "data/NAME"; the size test keeps the root
      // "/" from becoming empty.
      std::string folder = name;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      for (const std::string& file : platform::HostFolderFiles(folder)) {
        // Other files in a folder are passed over silently, while a file named on the command line
        // is read whatever its name is.
        if (kvx::IsDataFileName(file)) files.push_back(folder + "/" + file);
      }
    } else {
      files.push_back(name);
    }
  }

  int status = 0;
  if (form == Form::Json && several) std::cout << "[\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    // The comma goes before every element but the first and is written before the file is opened.
    // An unreadable file must therefore still produce an element, or the array would have a gap.
    if (several && form == Form::Json && i > 0) std::cout << ",\n";
    if (several && form != Form::Json && form != Form::Summary) {
      std::cout << (i > 0 ? "\n" : "") << "==> " << path << " <==\n";
    }
    if (form == Form::Summary) std::cout << path << ": ";
    kvx::HostFileSource source;
    if (!source.Open(path)) {
      if (form == Form::Summary) std::cout << "cannot be read\n";
      if (form == Form::Json && several) {  // the list stays whole
        // A sink that is ended at once with a failed status writes an object for the file without
        // any records.
        kvx::DecodeStatus unread;
        unread.ok = false;
        unread.error = "cannot be read";
        kvx::JsonSink(std::cout, contents, path).End(unread);
      }
      // Standard output is buffered apart from standard error; flushing first keeps the message
      // after this file's output when both go to one terminal.
      std::cout.flush();
      std::cerr << "plndump: cannot read '" << path << "'\n";
      status = 1;
      // A bad file does not stop the run: the rest are still printed, and status keeps the 1.
      continue;
    }
    // The form decides only which sink is built; decoding below is the same for all four. A new
    // form needs a case here, as DecodeStream is given *sink and a missing case would leave it
    // null.
    std::unique_ptr<kvx::DecodeSink> sink;
    switch (form) {
      case Form::Text:
        sink = std::make_unique<kvx::TextSink>(std::cout, contents);
        break;
      case Form::Json:
        // The path goes into the object only when there are several files and the reader has to
        // tell the elements apart.
        sink = std::make_unique<kvx::JsonSink>(std::cout, contents,
                                               several ? std::optional<std::string>(path)
                                                       : std::nullopt);
        break;
      case Form::Readable:
        sink = std::make_unique<kvx::ReadableSink>(std::cout, contents);
        break;
      case Form::Summary:
        sink = std::make_unique<kvx::SummarySink>(std::cout);
        break;
    }
    const kvx::DataFileKind hint =
        forced != kvx::DataFileKind::Unknown ? forced : kvx::KindFromName(path);
    const kvx::DecodeStatus decoded = kvx::DecodeStream(source, hint, *sink);
    std::cout.flush();
    if (!decoded.ok) {
      // In summary form the fault is not written to standard error; the exit status still becomes
      // 1.
      if (form != Form::Summary) {
        std::cerr << "plndump: " << (several ? path + ": " : "") << kvx::ErrorText(decoded)
                  << "\n";
      }
      status = 1;
    }
  }
  // Closes the array opened before the loop. The last element has no line end of its own, so one
  // is added; with no files the opening "[" already ended its line and the result is "[" and "]"
  // on two lines.
  if (form == Form::Json && several) std::cout << (files.empty() ? "]\n" : "\n]\n");
  std::cout.flush();
  return status;
}
