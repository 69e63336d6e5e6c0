// The software scan's drive walk against two references over the same host folder:
// `find DIR -type f`, and a minimal single-threaded readdir walk that stats only the names
// that match (the practical floor). Builds a station whose drive C: holds 200,000 files in
// 20,000 directories, about 3% of them matching, warms the cache, and prints the best of a
// few rounds of each with both ratios.
//
//   softscan_bench [--files N] [--rounds R] [--keep DIR] [--only find|walk|scan]
// With --keep the station is built in DIR (or reused when it is already there) and kept;
// --only runs one of the three, for a profiler.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "framework/report.h"
#include "platform/station.h"
#include "softscan/software_scan.h"

namespace fs = std::filesystem;

namespace {

// With kDirsPerTop this shapes the tree: 200,000 files make 20,000 directories under 200 top
// folders.
constexpr int kFilesPerDir = 10;
constexpr int kDirsPerTop = 100;

// The mixed case checks that extensions are compared without regard to case.
const char* const kMatching[] = {"EXE", "com", "Bat"};
// FileName picks from these by kind % 7, so the count must stay seven. The empty entry gives a
// name without a dot. "A.B.EXE" ends in EXE but must not match, because the extension is taken
// from the first dot.
const char* const kOther[] = {"TXT", "dll", "DAT", "hlp", "INI", "", "A.B.EXE"};

// 3 names in 100 match the default extensions.
std::string FileName(int index) {
  // Index 0 gives F0.EXE, 1 gives F1.com, 102 gives F102.Bat, 3 gives F3.hlp, 5 gives F5 and 6
  // gives F6.A.B.EXE.
  const int kind = index % 100;
  std::string base = "F" + std::to_string(index);
  if (kind < 3) return base + "." + kMatching[kind];
  const char* other = kOther[kind % 7];
  if (!*other) return base;
  return base + "." + other;
}

// The program and the scan's output folder are on D:, so drive C: holds nothing but the generated
// files and its counts can be compared.
void BuildStation(const fs::path& station, int files) {
  fs::create_directories(station / "drives" / "C");
  fs::create_directories(station / "drives" / "D" / "INBOX");
  std::ofstream(station / "station.ini") << "[station]\n"
                                            "platform=win95\n"
                                            "program=D:\\KESTA32.EXE\n"
                                            "windows=C:\\WINDOWS\n"
                                            "[clock]\n"
                                            "now=1998-03-15 10:30:00\n"
                                            "[drives]\n"
                                            "A=removable\n"
                                            "C=fixed\n"
                                            "D=remote\n";
  std::ofstream(station / "registry.reg") << "REGEDIT4\n\n";
  std::ofstream(station / "drives" / "D" / "KESTA32.EXE") << "MZ";
  const fs::path root = station / "drives" / "C";
  // Rounds up, so 25 files get 3 directories and the last one holds 5.
  const int dirs = (files + kFilesPerDir - 1) / kFilesPerDir;
  int written = 0;
  std::string payload(64, 'x');
  for (int d = 0; d < dirs; ++d) {
    fs::path dir = root / ("TOP" + std::to_string(d / kDirsPerTop)) / ("Sub" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < kFilesPerDir && written < files; ++f, ++written) {
      std::string path = (dir / FileName(written)).string();
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
      }
      // Sizes run from 1 to 64 bytes, which is why the payload has 64.
      if (::write(fd, payload.data(), 1 + written % 64) < 0) std::perror("write");
      ::close(fd);
    }
  }
}

// The extension is everything after the first dot, so F6.A.B.EXE is compared as "A.B.EXE" and
// fails, while F1.com passes.
bool Matches(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (!dot) return false;
  for (const char* ext : {"EXE", "COM", "BAT"})
    if (strcasecmp(dot + 1, ext) == 0) return true;
  return false;
}

struct WalkCounts {
  uint64_t files = 0, found = 0, bytes = 0;
};

// The floor: names and types from readdir, a stat only for the names that match.
void MinimalWalk(int dirFd, WalkCounts& counts) {
  // On success the stream owns dirFd and closedir closes it. On failure it is still open and is
  // closed here, so callers must never close it themselves.
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // The type comes with the directory entry, which saves a stat per name. Symbolic links fit
    // neither branch, so they are neither followed nor counted.
    if (entry->d_type == DT_DIR) {
      // Without this the walk would re-enter the same folder and climb out of the drive.
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // Opening relative to the parent's descriptor avoids building paths. Each level keeps its
      // descriptor open until its subfolders are done.
      int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY);
      if (sub >= 0) MinimalWalk(sub, counts);
    } else if (entry->d_type == DT_REG) {
      ++counts.files;
      if (Matches(name)) {
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, 0) == 0) {
          ++counts.found;
          counts.bytes += static_cast<uint64_t>(st.st_size) + st.st_mtime % 2;
        }
      }
    }
  }
  ::closedir(dir);
}

double Seconds(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The minimum leaves out rounds that other load slowed down. With no rounds the result stays 1e30,
// so main keeps the count at 1 or more.
double Best(int rounds, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) best = std::min(best, Seconds(run));
  return best;
}

// Linux reports this peak in KiB and it never falls, so a higher figure at the end than after the
// warm-up means that memory use went on growing.
long MaxRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 200000;
  int rounds = 5;
  std::string keep, only;
  // An option that is unknown or lacks its value prints the usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc)
      files = std::atoi(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else {
      std::cerr << "usage: softscan_bench [--files N] [--rounds R] [--keep DIR] "
                   "[--only find|walk|scan]\n";
      return 2;
    }
  }

  fs::path station;
  if (!keep.empty()) {
    station = keep;
  } else {
    // Must be a writable array, as mkdtemp puts the chosen name in place of the X characters.
    char templ[] = "/tmp/softscan_bench.XXXXXX";
    if (!::mkdtemp(templ)) {
      std::perror("mkdtemp");
      return 1;
    }
    station = templ;
  }
  // A station that is already there is used as it stands, and --files then has no effect.
  if (!fs::exists(station / "station.ini")) {
    std::cout << "building " << files << " files in " << (files + kFilesPerDir - 1) / kFilesPerDir
              << " directories under " << station << " ..." << std::endl;
    double built = Seconds([&] { BuildStation(station, files); });
    std::cout << "built in " << built << " s" << std::endl;
  }
  const std::string drive = (station / "drives" / "C").string();

  std::string error;
  std::unique_ptr<platform::Station> st = platform::LoadStation(station.string(), error);
  if (!st) {
    std::cerr << "cannot load the station: " << error << "\n";
    return 1;
  }
  platform::RecordingUi ui;
  st->SetUi(&ui);
  kvx::ReportSink sink(&ui);

  // The quotes keep a path with blanks in one piece. The time measured for find includes starting
  // the shell and the process.
  const std::string findCommand = "find '" + drive + "' -type f >/dev/null";
  WalkCounts walk;
  uint32_t scanned = 0, found = 0;
  auto runFind = [&] {
    if (std::system(findCommand.c_str()) != 0) std::cerr << "find failed\n";
  };
  auto runWalk = [&] {
    // MinimalWalk only adds to the counts, so they must start from zero each round or the final
    // comparison with the scan would fail.
    walk = {};
    int fd = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) MinimalWalk(fd, walk);
  };
  auto runScan = [&] {
    const std::string out = "D:\\INBOX\\BENCH.SW";
    // Removing the last output and the recorded lines gives each round the same start and keeps
    // the record from growing with the rounds.
    st->files().DeleteFile(out);
    ui.lines.clear();
    kvx::SoftwareScan scan(*st, sink);
    if (!scan.StartScan(&scanned, &found, "BENCHSTATION", out, {}, 2))
      std::cerr << "StartScan failed\n";
  };

  if (!only.empty()) {
    // Any word other than find or walk runs the scan. There is no warm-up in this mode, but the
    // best of several rounds hides a cold first one.
    std::function<void()> run = runScan;
    if (only == "find") run = runFind;
    if (only == "walk") run = runWalk;
    std::printf("%s %8.3f s\n", only.c_str(), Best(rounds, run));
    return 0;
  }

  // Warm the cache with one round of each.
  runFind();
  runWalk();
  runScan();
  const long rssAfterWarmup = MaxRssKb();

  // Rounds interleave the three, so a change of load on the machine hits all of them alike.
  double tFind = 1e30, tWalk = 1e30, tScan = 1e30;
  for (int i = 0; i < rounds; ++i) {
    tFind = std::min(tFind, Seconds(runFind));
    tWalk = std::min(tWalk, Seconds(runWalk));
    tScan = std::min(tScan, Seconds(runScan));
  }

  std::printf("files: walk %llu found %llu; scan %u found %u\n",
              static_cast<unsigned long long>(walk.files),
              static_cast<unsigned long long>(walk.found), scanned, found);
  std::printf("find -type f       %8.3f s\n", tFind);
  std::printf("minimal walk       %8.3f s\n", tWalk);
  std::printf("software scan      %8.3f s\n", tScan);
  // A ratio of 1.20 means the scan took a fifth longer than the floor. The targets are only
  // printed and don't change the exit code.
  std::printf("scan / minimal walk  %.2f (target <= 1.20)\n", tScan / tWalk);
  std::printf("scan / find          %.2f (target < 1.00)\n", tScan / tFind);
  std::printf("max RSS %ld KiB after warm-up, %ld KiB at the end\n", rssAfterWarmup, MaxRssKb());

  // The station goes first, while the ui it points to still exists and before its folder is
  // deleted.
  st.reset();
  if (keep.empty()) fs::remove_all(station);
  // Success means that the walk and the scan agree on both counts, whatever the times were.
  return (walk.files == scanned && walk.found == found) ? 0 : 1;
}
