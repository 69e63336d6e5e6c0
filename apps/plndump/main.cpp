// plndump: prints an inventory data file as text or JSON.
//   plndump [--json] [--contents] [--software | --sysfiles] FILE
//   plndump --host-path STATION_DIR 'C:\WIN\PATH'
#include <cctype>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/data_file_decoder.h"
#include "platform/station.h"

namespace {

constexpr const char* kUsage =
    "usage: plndump [--json] [--contents] [--software | --sysfiles] FILE\n"
    "       plndump --host-path STATION_DIR WINDOWS_PATH\n"
    "Prints an inventory data file: the header line, then one line per value record\n"
    "(PART.INSTANCE.ATTRIBUTE=VALUE) or per software or system file entry.\n"
    "  --json       the same content as JSON\n"
    "  --contents   also print the contents of each system file\n"
    "  --software, --sysfiles   read a file with mask 0 as that kind (by default the\n"
    "               file name's extension, then the records decide)\n"
    "  --host-path  print the host path of a path on a station (status 1, quietly,\n"
    "               when it does not map)\n"
    "Exit status: 0 decoded, 1 unreadable or corrupt file (the records before the\n"
    "fault are printed, then the offset of the fault), 2 usage error.\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "plndump: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

// The kind a data file's extension names: .?SW software, .?SF system files.
kvx::DataFileKind KindFromName(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  if (ext.size() != 3) return {};
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext.ends_with("SW")) return kvx::DataFileKind::Software;
  if (ext.ends_with("SF")) return kvx::DataFileKind::SystemFiles;
  return {};
}

// The whole file, or standard input for "-"; false when it cannot be read (a directory,
// no permission).
bool ReadInput(const std::string& path, std::vector<uint8_t>& data) {
  try {
    if (path == "-") {
      data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      return !std::cin.bad();
    }
    std::ifstream in;
    in.exceptions(std::ios::badbit);
    in.open(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--host-path") {
    if (args.size() != 3) return Usage("--host-path takes a station directory and a path");
    // Quiet when the path does not map, so scripts can test the status alone.
    std::string host = platform::StationHostPath(args[1], args[2]);
    if (host.empty()) return 1;
    std::cout << host << "\n";
    return 0;
  }

  bool json = false, contents = false;
  kvx::DataFileKind forced = kvx::DataFileKind::Unknown;
  std::string path;
  bool haveFile = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      json = true;
    } else if (arg == "--contents") {
      contents = true;
    } else if (arg == "--software" || arg == "--sysfiles") {
      kvx::DataFileKind kind =
          arg == "--software" ? kvx::DataFileKind::Software : kvx::DataFileKind::SystemFiles;
      if (forced != kvx::DataFileKind::Unknown && forced != kind)
        return Usage("--software and --sysfiles exclude each other");
      forced = kind;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg.starts_with("-") && arg != "-") {
      return Usage("unknown option " + arg);
    } else if (!haveFile) {
      path = arg;
      haveFile = true;
    } else {
      return Usage("only one file at a time");
    }
  }
  if (!haveFile) return Usage("no file given");

  std::vector<uint8_t> data;
  if (!ReadInput(path, data)) {
    std::cerr << "plndump: cannot read '" << path << "'\n";
    return 1;
  }

  kvx::DataFileKind hint = forced != kvx::DataFileKind::Unknown ? forced : KindFromName(path);
  kvx::DecodedFile file = kvx::DecodeDataFile(data, hint);
  std::cout << (json ? kvx::RenderJson(file, contents) : kvx::RenderText(file, contents));
  std::cout.flush();
  if (!file.ok) {
    std::cerr << "plndump: " << kvx::ErrorText(file) << "\n";
    return 1;
  }
  return 0;
}
