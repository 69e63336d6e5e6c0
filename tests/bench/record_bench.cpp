// Record writing: PutValue on a station's disk against the floor that the flush-per-piece
// rule leaves, a bare fwrite and fflush of the same two pieces into a host file. Prints the
// best of a few rounds of each and their ratio.
//
//   record_bench [--records N] [--rounds R]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "framework/inventory_file.h"
#include "platform/station.h"

namespace fs = std::filesystem;

namespace {

double Best(int rounds, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// A value as the detectors write them: a few words, some with trailing blanks.
std::string Value(int i) { return "Value " + std::to_string(i) + (i % 3 ? "" : "   "); }

}  // namespace

int main(int argc, char** argv) {
  int records = 200000, rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--records")) records = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  fs::path dir = fs::temp_directory_path() / ("record_bench." + std::to_string(::getpid()));
  fs::create_directories(dir / "drives" / "C" / "INBOX");
  std::ofstream(dir / "station.ini") << "[station]\nplatform=win95\nprogram=C:\\KESTA32.EXE\n"
                                        "windows=C:\\WINDOWS\n[drives]\nC=fixed\n";
  std::ofstream(dir / "registry.reg") << "REGEDIT4\n\n";
  std::ofstream(dir / "drives" / "C" / "KESTA32.EXE") << "MZ";
  std::string error;
  std::unique_ptr<platform::Station> station = platform::LoadStation(dir.string(), error);
  if (!station) {
    std::fprintf(stderr, "record_bench: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> values;
  for (int i = 0; i < records; ++i) values.push_back(Value(i));

  const std::string path = "C:\\INBOX\\PLBENCH.NHW";
  double put = Best(rounds, [&] {
    station->files().DeleteFile(path);
    kvx::InventoryFile file(station->files(), path);
    if (!file.Open()) std::abort();
    for (int i = 0; i < records; ++i)
      if (!file.PutValue(3, 1, static_cast<uint8_t>(i), values[i])) std::abort();
    file.Close();
  });

  const std::string host = (dir / "floor.bin").string();
  double floor = Best(rounds, [&] {
    std::FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) std::abort();
    for (int i = 0; i < records; ++i) {
      const std::string& v = values[i];
      size_t n = v.size();
      while (n > 1 && v[n - 1] == ' ') --n;
      unsigned char header[13] = {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(i),
                                  static_cast<unsigned char>(n), 0};
      std::fwrite(header, sizeof header, 1, f);
      std::fflush(f);
      std::fwrite(v.data(), n, 1, f);
      std::fflush(f);
    }
    std::fclose(f);
  });

  std::printf("%d records: PutValue %.3f s, fwrite+fflush floor %.3f s, ratio %.2f\n", records,
              put, floor, put / floor);
  fs::remove_all(dir);
  return 0;
}
