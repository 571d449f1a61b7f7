// Helpers the benchmarks share: the peak memory counter and a byte-for-byte
// comparison of what a transfer produced with its source.
#ifndef DOVETAIL_TESTING_BENCHMARK_HELPERS_H_
#define DOVETAIL_TESTING_BENCHMARK_HELPERS_H_

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace dovetail {

// Sets the "max_rss_MB" counter to the peak resident size of `who` (RUSAGE_SELF or RUSAGE_CHILDREN).
inline void ReportPeakMemory(benchmark::State& state, int who) {
  rusage usage{};
  getrusage(who, &usage);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// True iff the two files hold the same bytes (read a block at a time).
inline bool SameBytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::string ba(1 << 20, '\0'), bb(1 << 20, '\0');
  while (same) {
    std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_BENCHMARK_HELPERS_H_
