// Runs a fuzz target without libFuzzer: every file of the corpus folder given as the first
// argument, then a bounded number of inputs mutated from them with a fixed seed, so the run
// is the same each time. KVX_FUZZ_RUNS sets how many mutated inputs (default 20000).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> corpus;
  if (argc > 1 && std::filesystem::is_directory(argv[1])) {
    // In name order: the mutated inputs pick from the corpus by index.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());

  long runs = 20000;
  if (const char* env = std::getenv("KVX_FUZZ_RUNS")) runs = std::atol(env);
  std::mt19937 rng(12345);
  for (long n = 0; n < runs; ++n) {
    std::vector<uint8_t> data = corpus[rng() % corpus.size()];
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 5) {
        case 0:  // flip a byte
          if (!data.empty()) data[rng() % data.size()] = static_cast<uint8_t>(rng());
          break;
        case 1:  // insert a byte
          data.insert(data.begin() + (data.empty() ? 0 : rng() % (data.size() + 1)),
                      static_cast<uint8_t>(rng()));
          break;
        case 2:  // drop a byte
          if (!data.empty()) data.erase(data.begin() + rng() % data.size());
          break;
        case 3:  // cut the tail
          if (!data.empty()) data.resize(rng() % data.size());
          break;
        case 4: {  // duplicate a run
          if (data.size() > 1) {
            size_t at = rng() % data.size(), len = 1 + rng() % (data.size() - at);
            std::vector<uint8_t> run(data.begin() + at, data.begin() + at + len);
            data.insert(data.begin() + rng() % (data.size() + 1), run.begin(), run.end());
          }
          break;
        }
      }
    }
    if (data.size() > (1 << 16)) data.resize(1 << 16);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("%zu corpus inputs and %ld mutated inputs ran\n", corpus.size(), runs);
  return 0;
}
