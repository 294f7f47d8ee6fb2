// Replays captured derive inputs (the shim's byte format, as written by
// `fuzz/extract_seeds --bridge`) through the C entry the shim calls, so the
// core can be timed and counted alone, built with the flags a user's cargo
// build gives it (bench/replay does the builds).
//
//   replay [--rounds K] [--all] DIR_OR_FILE...
//
// Every `*.bin` of a directory is one derive; `NAME-macro.bin` (the same
// item as a macro would hand it over) is left out unless `--all` is given.
// Each input runs once unrecorded, then K rounds (default 5) time every call
// on its own; the median over all calls is the figure. The output's FNV-1a
// hash over every status and output byte, in input order, tells whether two
// builds of the core emit the same thing.
//
// For instruction counts, run it under callgrind with
// `--toggle-collect=mishapkit_derive_error`, so that only the C entry (and
// what it calls) is counted, not the reading of the inputs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib.h"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wanted(const std::filesystem::path& path, bool all) {
  const std::string name = path.filename().string();
  if (path.extension() != ".bin") return false;
  return all || !std::string_view(name).ends_with("-macro.bin");
}

std::uint64_t fnv(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool all = false;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--all") {
      all = true;
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (wanted(entry.path(), all)) files.push_back(entry.path());
      }
    } else if (std::filesystem::exists(arg)) {
      files.emplace_back(arg);
    } else {
      std::fprintf(stderr, "usage: %s [--rounds K] [--all] DIR_OR_FILE...\n", argv[0]);
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> inputs;
  inputs.reserve(files.size());
  for (const auto& file : files) inputs.push_back(read_file(file));

  // The unrecorded run: also the one whose output is hashed and checked.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::size_t failed = 0;
  std::size_t out_bytes = 0;
  for (const auto& input : inputs) {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    const int status = mishapkit_derive_error(input.data(), input.size(), &out, &out_len);
    const auto status_byte = static_cast<std::uint8_t>(status);
    hash = fnv(hash, &status_byte, 1);
    if (out != nullptr) hash = fnv(hash, out, out_len);
    out_bytes += out_len;
    if (status != 0) ++failed;
    mishapkit_free(out, out_len);
  }

  std::vector<double> micros;
  micros.reserve(inputs.size() * static_cast<std::size_t>(rounds > 0 ? rounds : 0));
  for (int round = 0; round < rounds; ++round) {
    for (const auto& input : inputs) {
      std::uint8_t* out = nullptr;
      std::size_t out_len = 0;
      const auto start = std::chrono::steady_clock::now();
      mishapkit_derive_error(input.data(), input.size(), &out, &out_len);
      mishapkit_free(out, out_len);
      const auto stop = std::chrono::steady_clock::now();
      micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
  }

  std::printf("inputs %zu\nfailed %zu\noutput_bytes %zu\nhash %016llx\n", inputs.size(), failed,
              out_bytes, static_cast<unsigned long long>(hash));
  if (!micros.empty()) {
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (const double m : micros) total += m;
    std::printf("median_us %.1f\np10_us %.1f\np90_us %.1f\nmean_us %.1f\n",
                sorted[sorted.size() / 2], sorted[sorted.size() / 10],
                sorted[sorted.size() * 9 / 10], total / static_cast<double>(micros.size()));
  }
  return failed == 0 ? 0 : 1;
}
