// Loading and saving the registry file: cost per value stays flat from 12,500 to 100,000
// values (ten values a key, keys four levels deep), so the cost grows linearly.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/station/regedit4.h"
#include "platform/station/sim_core.h"

namespace {

// Each key is named after the index of its first value, and a group takes 10,000 values, that is
// 1,000 keys. For 12,500 values this gives Group000 with 1,000 keys and Group001 with 250.
std::string MakeRegistryText(int values) {
  std::string text = "REGEDIT4\n\n";
  char line[160];
  for (int i = 0; i < values; ++i) {
    if (i % 10 == 0) {
      std::snprintf(line, sizeof line,
                    "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Group%03d\\Key%06d]\n", i / 10000, i);
      text += "\n";
      text += line;
    }
    // Strings, dwords and binary values take turns, so the parser and the writer meet all three in
    // equal shares. Value 4 becomes "Name4"=dword:00000004.
    switch (i % 3) {
      case 0:
        // The file format doubles each backslash inside a string, and the C literal doubles it
        // again, hence four here for one in the value.
        std::snprintf(line, sizeof line, "\"Name%d\"=\"C:\\\\Program Files\\\\App%d\\\\app.exe\"\n",
                      i, i);
        break;
      case 1:
        std::snprintf(line, sizeof line, "\"Name%d\"=dword:%08x\n", i, i);
        break;
      default:
        // Twelve bytes, of which only the fifth varies. The mask keeps it to two hex digits: value
        // 260 writes 04.
        std::snprintf(line, sizeof line, "\"Name%d\"=hex:00,04,00,00,%02x,00,00,00,14,00,00,00\n",
                      i, i & 0xFF);
    }
    text += line;
  }
  return text;
}

// The text is generated here, so a parse error leaves nothing worth measuring and aborts the
// program.
platform::RegistryModel Load(const std::string& text) {
  platform::RegistryModel model;
  std::string error;
  if (!platform::ParseRegedit4(text, "registry.reg", model, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return model;
}

}  // namespace

#ifdef KVX_HAVE_BENCHMARK
#include <benchmark/benchmark.h>

// The text is made before the loop, so only parsing is timed. DoNotOptimize keeps the compiler
// from dropping the unused model.
static void BM_LoadRegistry(benchmark::State& state) {
  std::string text = MakeRegistryText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Load(text));
  state.SetComplexityN(state.range(0));
}
// Range adds the powers of two that lie between its ends, so the sizes are 12500, 16384, 32768,
// 65536 and 100000.
BENCHMARK(BM_LoadRegistry)->RangeMultiplier(2)->Range(12500, 100000)->Complexity(benchmark::oN);

static void BM_SaveRegistry(benchmark::State& state) {
  platform::RegistryModel model = Load(MakeRegistryText(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(platform::WriteRegedit4(model));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveRegistry)->RangeMultiplier(2)->Range(12500, 100000)->Complexity(benchmark::oN);

// A change the programs make: one value set, the whole file written aside and renamed.
static void BM_SetValueSavesTheFile(benchmark::State& state) {
  // The process id keeps two benchmarks running at once from sharing a file.
  std::string name = "kvx-registry-bench-" + std::to_string(getpid()) + ".reg";
  std::string file = "/tmp/" + name;
  auto reg = platform::MakeSimRegistry(Load(MakeRegistryText(static_cast<int>(state.range(0)))),
                                       "/tmp", name);
  platform::RegKey key;
  // The key is created before the loop, so the iterations time only the setting of its value. They
  // reuse one value name, so the registry doesn't grow.
  reg->CreateKey(platform::Hive::LocalMachine, "Software\\Norvalle\\Corvessa\\6.1\\Inventory",
                 key);
  for (auto _ : state) {
    if (platform::SetString(*reg, key, "Hardware", "F:\\PUBLIC\\AGENT\\INBOX\\PLa00001.NHW") !=
        platform::ERROR_SUCCESS) {
      state.SkipWithError("save failed");
    }
  }
  std::remove(file.c_str());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SetValueSavesTheFile)
    ->RangeMultiplier(2)
    ->Range(12500, 100000)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
#else
// Used when the benchmark library is absent: a single pass for each of 12500, 25000, 50000 and
// 100000 values.
int main() {
  std::printf("%10s %12s %12s %14s %14s\n", "values", "load ms", "save ms", "load ns/value",
              "save ns/value");
  for (int n = 12500; n <= 100000; n *= 2) {
    std::string text = MakeRegistryText(n);
    auto t0 = std::chrono::steady_clock::now();
    platform::RegistryModel model = Load(text);
    auto t1 = std::chrono::steady_clock::now();
    std::string saved = platform::WriteRegedit4(model);
    auto t2 = std::chrono::steady_clock::now();
    double load = std::chrono::duration<double, std::milli>(t1 - t0).count();
    double save = std::chrono::duration<double, std::milli>(t2 - t1).count();
    // Milliseconds times 1e6 are nanoseconds: 12.5 ms for 12,500 values is 1000 ns a value. Linear
    // cost shows as a flat column.
    std::printf("%10d %12.2f %12.2f %14.1f %14.1f\n", n, load, save, load * 1e6 / n,
                save * 1e6 / n);
  }
  return 0;
}
#endif
