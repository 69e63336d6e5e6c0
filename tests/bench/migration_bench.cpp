// The whole Halvard LAN Workstation migration of large generated sites. For each size the
// site is made on a copy of the migration station, then hoist's run from options migrates it
// in a process of its own, kept on one processor, and is timed. Its source records per
// second are set against the bare SQLite insert rate of the library benchmark, and its peak
// resident memory against the size of the site (it should not grow with it).
//
//   migration_bench [--stations N[,N...]] [--records N]     (defaults 1250,5000 and 1000000)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "migrate/wizard.h"
#include "platform/datalane/datalane.h"
#include "platform/station.h"
#include "platform/ui.h"
#include "tests/bench/bare_sqlite.h"
#include "tests/tools/site_generator.h"

namespace fs = std::filesystem;
using namespace platform::datalane;

namespace {

std::unique_ptr<platform::Station> Load(const fs::path& dir) {
  std::string error;
  auto station = platform::LoadStation(dir.string(), error);
  if (!station) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return station;
}

// The migration itself, in the process the benchmark starts for it.
int Migrate(const fs::path& dir) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  auto station = Load(dir);
  platform::RecordingUi ui;
  station->SetUi(&ui);
  return kvx::RunHoist(*station, {"--server", "CORV1", "--source", "F:\\NORVALLE\\DATABASE"});
}

uint64_t TargetRecords(const fs::path& dir) {
  auto station = Load(dir);
  Datalane lib(station->files(), station->profile());
  uint32_t session = 0;
  lib.DBInitSessionEx(&session);
  uint64_t total = 0;
  for (const char* config : {"HRV0000.CFG", "HRV0000G.CFG"}) {
    uint32_t conn = 0;
    if (lib.DBConnectEx(session, "CORV1", "", config, "HRV610", 0, &conn) != DL_OK) continue;
    Database* db = lib.DatabaseOf(conn);
    for (const Table& t : db->schema().tables) total += static_cast<uint64_t>(db->Count(t.number));
  }
  lib.DBTerminateSessionEx(session);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--migrate") == 0) return Migrate(argv[2]);
  std::vector<uint32_t> sizes = {1250, 5000};
  uint32_t records = 1000000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0)
      records = static_cast<uint32_t>(std::atol(argv[++i]));
    if (std::strcmp(argv[i], "--stations") == 0) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');)
        sizes.push_back(static_cast<uint32_t>(std::atol(n.c_str())));
    }
  }
  const fs::path root = fs::temp_directory_path() / ("migration-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);

  const bench::Rates bare = bench::Bare(root / "bare.db", records);
  std::printf("bare SQLite: %u inserts of %u bytes, %.0f/s\n", records, bench::kLength,
              bare.insert);

  for (uint32_t stations : sizes) {
    const fs::path dir = root / ("site-" + std::to_string(stations));
    fs::copy(fs::path(KVX_SOURCE_DIR) / "stations" / "migration", dir, fs::copy_options::recursive);
    kvx_test::SiteCounts counts;
    auto start = std::chrono::steady_clock::now();
    {
      auto station = Load(dir);
      std::string error;
      if (!kvx_test::GenerateSite(*station, stations, counts, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
    }
    std::printf("%u stations: %llu source records (%llu inventory), made in %.1f s\n", stations,
                static_cast<unsigned long long>(counts.Sources()),
                static_cast<unsigned long long>(counts.inventory), bench::Seconds(start));

    start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], "--migrate", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = bench::Seconds(start);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double rate = static_cast<double>(counts.Sources()) / wall;
    std::printf(
        "  migration: exit %d, %.1f s (%.1f s of processor), %.0f source records/s, "
        "%.2f of bare SQLite, peak resident %ld KiB, %llu records in the targets\n",
        WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall, cpu, rate, rate / bare.insert,
        usage.ru_maxrss, static_cast<unsigned long long>(TargetRecords(dir)));
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  return 0;
}
