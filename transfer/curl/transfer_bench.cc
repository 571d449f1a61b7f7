// Throughput and memory of downloads and uploads of a large file on loopback,
// through the transfer client and through the curl command on the same file
// and the same in-process vault, in one run. Not run by ctest:
//   transfer_bench [--benchmark_filter=...]   (DOVETAIL_BENCH_MB sets the size)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/files.h"
#include "transfer/curl/curl_transfer_client.h"
#include "vault/scripted_vault.h"

namespace dovetail {
namespace {

std::int64_t FileMegabytes() {
  std::string text = EnvironmentValue("DOVETAIL_BENCH_MB");
  return text.empty() ? 400 : std::atoll(text.c_str());
}

// One vault and one large file for the whole run.
struct BenchSetting {
  BenchSetting() {
    std::string pattern = TempFolder() + "/transfer-bench-XXXXXX";
    folder = mkdtemp(pattern.data());
    source = folder + "/large file.bin";
    size = FileMegabytes() * 1024 * 1024;
    std::string block(1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : block) c = static_cast<char>(random());
    FILE* file = std::fopen(source.c_str(), "wb");
    for (std::int64_t written = 0; written < size;
         written += static_cast<std::int64_t>(block.size())) {
      // Stamps each block with its megabyte index so that neighbours differ: at written = 5242880
      // the shift gives 5. The cast keeps the low eight bits, so stamps repeat after 256 blocks.
      block[0] = static_cast<char>(written >> 20);
      std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);
    vault.On("/vault/large file.bin").AnswerFile(source);
    vault.On("/ASUserInfo/in/large file.bin").Answer("");
    vault.Start();
  }
  ~BenchSetting() {
    // The vault answers downloads from a file in this folder, so it stops before the folder is
    // removed.
    vault.Stop();
    std::filesystem::remove_all(folder);
  }

  std::string folder;
  std::string source;
  std::int64_t size = 0;
  ScriptedVault vault;
};

// Built at the first call and destroyed at program exit. The benchmarks call it before their
// loops, which keeps writing the file and starting the vault out of the measured time.
BenchSetting& Setting() {
  static BenchSetting setting;
  return setting;
}

// Removes the bodies the vault kept of earlier uploads.
void ForgetUploads() {
  for (const RecordedRequest& request : Setting().vault.Requests()) {
    // Requests without a stored body have an empty path and are passed over. A path already
    // removed by an earlier call does no harm, since remove then just returns false.
    if (!request.bodyFile.empty()) std::filesystem::remove(request.bodyFile);
  }
}

// `who` picks whose peak is read: RUSAGE_SELF for this process, which also hosts the vault, or
// RUSAGE_CHILDREN for the largest finished child. Both are high-water marks that never fall, so a
// later benchmark's figure includes earlier peaks.
void ReportMemory(benchmark::State& state, int who) {
  rusage usage{};
  getrusage(who, &usage);
  // Linux gives ru_maxrss in kilobytes, so 51200 becomes 50 MB.
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(Setting().size) / (1024.0 * 1024.0);
  state.SetBytesProcessed(state.iterations() * Setting().size);
}

ComPtr<TransferClient> NewClient() {
  ComPtr<TransferClient> client;
  CreateCurlTransferClient(IID_TransferClient, client.OutVoid());
  return client;
}

void BM_ClientDownload(benchmark::State& state) {
  BenchSetting& setting = Setting();
  ComPtr<TransferClient> client = NewClient();
  UniqueBstr url(setting.vault.Url() + "/vault/large file.bin");
  UniqueBstr target(setting.folder + "/client copy.bin");
  for (auto _ : state) {
    // EndDownload runs only after a successful start. SkipWithError does not leave the loop by
    // itself, hence the break.
    if (client->BeginDownload(url.get(), target.get()) != S_OK || client->EndDownload() != S_OK) {
      state.SkipWithError("download failed");
      break;
    }
  }
  ReportMemory(state, RUSAGE_SELF);
}

void BM_CurlCommandDownload(benchmark::State& state) {
  BenchSetting& setting = Setting();
  // Single quotes keep the spaces in the paths from splitting shell arguments, and -f turns an
  // HTTP status of 400 or more into a non-zero exit code that the loop can see.
  std::string command = "curl -sSf -o '" + setting.folder + "/command copy.bin' '" +
                        setting.vault.Url() + "/vault/large%20file.bin'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl command failed");
      break;
    }
  }
  ReportMemory(state, RUSAGE_CHILDREN);
}

void BM_ClientUpload(benchmark::State& state) {
  BenchSetting& setting = Setting();
  ComPtr<TransferClient> client = NewClient();
  UniqueBstr source(setting.source);
  UniqueBstr url(setting.vault.Url() + "/ASUserInfo/in/large%20file.bin");
  for (auto _ : state) {
    if (client->SendFile(source.get(), url.get()) != S_OK || client->EndUpload() != S_OK) {
      state.SkipWithError("upload failed");
      break;
    }
    state.PauseTiming();
    ForgetUploads();
    state.ResumeTiming();
  }
  ReportMemory(state, RUSAGE_SELF);
}

void BM_CurlCommandUpload(benchmark::State& state) {
  BenchSetting& setting = Setting();
  // The empty Expect header stops curl from asking for a 100-continue answer, whose wait could
  // distort the time.
  std::string command = "curl -sSf -H 'Expect:' -T '" + setting.source + "' '" +
                        setting.vault.Url() + "/ASUserInfo/in/large%20file.bin' -o /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl command failed");
      break;
    }
    state.PauseTiming();
    ForgetUploads();
    state.ResumeTiming();
  }
  ReportMemory(state, RUSAGE_CHILDREN);
}

// Real time is measured because the curl command works in another process, which the CPU time of
// this one would miss.
BENCHMARK(BM_ClientDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dovetail

BENCHMARK_MAIN();
