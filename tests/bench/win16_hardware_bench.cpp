// The 16-bit agent's hardware detection on the win31 sample: the best of a few rounds of
// every hardware part's Detect but the CPU's (whose speed measurement takes its own time),
// the sum, and each ROM search alone: the 22 manufacturer names and the 4 version patterns
// over the 64 KB of segment F000h, and the 31 maker names over their 14 ranges. The goal: the
// whole detection under 20 ms, each ROM search well under a millisecond.
//
//   win16_hardware_bench [--rounds N] [--station DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "detect/bios_system.h"
#include "platform/station.h"
#include "win16/bios_system.h"
#include "win16/run_control.h"

namespace fs = std::filesystem;

namespace {

double BestMs(int rounds, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  std::string source = std::string(KVX_SOURCE_DIR) + "/stations/win31";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--station") == 0) source = argv[i + 1];
  }
  // A copy: loading a station makes its empty folders.
  const fs::path dir = fs::temp_directory_path() / ("kvx_win16_bench_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::copy(source, dir, fs::copy_options::recursive);
  std::string error;
  std::unique_ptr<platform::Station> station = platform::LoadStation(dir.string(), error);
  if (!station || !station->win16()) {
    std::fprintf(stderr, "win16_hardware_bench: %s\n", error.empty() ? "not a win31 station" : error.c_str());
    return 1;
  }

  std::printf("%-22s %10s\n", "part", "best ms");
  double total = 0;
  for (int id : {2, 3, 4, 5, 6, 7, 10, 13, 15, 17, 18, 19, 20, 21, 22, 23}) {
    std::unique_ptr<kvx::Part> probe = kvx::win16::MakePart(id, *station);
    if (!probe) continue;
    const double ms = BestMs(rounds, [&] { kvx::win16::MakePart(id, *station)->Detect(); });
    std::printf("%-22s %10.3f\n", probe->Name(), ms);
    total += ms;
  }
  std::printf("%-22s %10.3f   (goal: under 20 ms)\n", "all but the CPU", total);

  // The ROM as the BIOS part reads it.
  std::vector<uint8_t> rom(kvx::win16::kRomSize, 0);
  {
    platform::Win16& w = *station->win16();
    const uint16_t selector = w.MapRealMode(0xF0000, static_cast<uint32_t>(rom.size()));
    w.Read({0, selector}, rom.data(), rom.size());
    w.FreeSelector(selector);
  }
  const std::span<const uint8_t, kvx::win16::kRomSize> image(rom.data(), rom.size());
  std::string sink;
  std::printf("\n%-34s %10s\n", "ROM search", "best ms");
  std::printf("%-34s %10.4f\n", "22 manufacturer names, 64 KB",
              BestMs(rounds, [&] { sink = kvx::win16::FindRomManufacturer(image); }));
  std::printf("%-34s %10.4f\n", "4 version patterns, 64 KB", BestMs(rounds, [&] {
                sink = kvx::FindBiosVersion(std::string_view(reinterpret_cast<const char*>(rom.data()), rom.size()));
              }));
  std::printf("%-34s %10.4f   (goal: each well under 1 ms)\n", "31 maker names, 14 ranges",
              BestMs(rounds, [&] { sink = kvx::win16::FindMakerName(image); }));
  station.reset();
  fs::remove_all(dir);
  return 0;
}
