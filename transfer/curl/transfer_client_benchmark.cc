// Throughput and memory of downloads and uploads of a large file on loopback,
// through the transfer client and through the curl command on the same file
// and the same in-process vault, in one run, checking that the bytes done rise
// while the client works and that every copy arrives byte-identical. Not run
// by ctest:
//   transfer_bench [--benchmark_filter=...]   (DOVETAIL_BENCH_MB sets the size)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "transfer/curl/curl_transfer_client.h"
#include "testing/benchmark_helpers.h"
#include "testing/scripted_vault.h"

namespace dovetail {
namespace {

// An empty value means 400. Text that does not start with a number counts as 0, which leaves an
// empty source file.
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
      block[0] = static_cast<char>(written >> 20);
      std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);
    vault.On("/vault/large file.bin").AnswerFile(source);
    vault.On("/ASUserInfo/in/large file.bin").Answer("");
    vault.Start();
  }
  ~BenchSetting() {
    vault.Stop();
    std::filesystem::remove_all(folder);
  }

  std::string folder;
  std::string source;
  std::int64_t size = 0;
  ScriptedVault vault;
};

BenchSetting& Setting() {
  static BenchSetting setting;
  return setting;
}

// Removes the bodies the vault kept of earlier uploads.
void ForgetUploads() {
  for (const RecordedRequest& request : Setting().vault.Requests()) {
    if (!request.bodyFile.empty()) std::filesystem::remove(request.bodyFile);
  }
}

// Meant for the end of a benchmark, when the iterations are done: 3 iterations on 400 MB report
// 1200 MB processed, from which the library derives the rate.
void ReportMemory(benchmark::State& state, int who) {
  ReportPeakMemory(state, who);
  state.counters["file_MB"] = static_cast<double>(Setting().size) / (1024.0 * 1024.0);
  state.SetBytesProcessed(state.iterations() * Setting().size);
}

// Polls the running transfer from this thread, as the component does, until
// it ends; returns how many times the bytes done were seen to rise.
int WatchProgress(TransferClient* client) {
  int rises = 0;
  std::int32_t last = 0;
  // The bytes are read before the status, so a transfer that has already ended still gets one look
  // at its count. A failed GetStatus ends the loop like a finished transfer; the caller learns the
  // outcome from EndDownload or EndUpload.
  for (;;) {
    std::int32_t done = 0, status = 0;
    client->GetBytesDone(&done);
    // Counts polls that saw an increase, not bytes: readings of 0, 5, 5, 9 make two rises.
    if (done > last) ++rises;
    last = done;
    if (client->GetStatus(&status) != S_OK || status != kTransferStatusRunning) return rises;
    // The pause keeps polling from taking a whole core, and it can add about a millisecond to the
    // measured time of a transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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
  int rises = 0;
  for (auto _ : state) {
    bool started = client->BeginDownload(url.get(), target.get()) == S_OK;
    // Summed over the iterations. The watch says nothing about success, so EndDownload is still
    // needed after it.
    if (started) rises += WatchProgress(client.get());
    if (!started || client->EndDownload() != S_OK) {
      state.SkipWithError("download failed");
      break;
    }
  }
  ReportMemory(state, RUSAGE_SELF);
  state.counters["progress_rises"] = rises;
  // Compared after the loop, outside the measured time. Each iteration writes the same target, so
  // this looks at the copy left by the last one; the counter shows 1 or 0.
  state.counters["identical"] = SameBytes(setting.source, setting.folder + "/client copy.bin");
}

void BM_CurlCommandDownload(benchmark::State& state) {
  BenchSetting& setting = Setting();
  // The measured time includes starting a shell and the curl process, because std::system launches
  // them anew in each iteration.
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
  int rises = 0;
  bool identical = true;
  for (auto _ : state) {
    bool started = client->SendFile(source.get(), url.get()) == S_OK;
    if (started) rises += WatchProgress(client.get());
    if (!started || client->EndUpload() != S_OK) {
      state.SkipWithError("upload failed");
      break;
    }
    state.PauseTiming();
    std::vector<RecordedRequest> requests = setting.vault.Requests();
    // Must come before ForgetUploads, which deletes the body compared here. The newest request is
    // taken as this upload's, and one mismatch keeps the flag false for the remaining iterations,
    // skipping their comparisons.
    identical = identical && !requests.empty() &&
                SameBytes(setting.source, requests.back().bodyFile);
    ForgetUploads();
    state.ResumeTiming();
  }
  ReportMemory(state, RUSAGE_SELF);
  state.counters["progress_rises"] = rises;
  state.counters["identical"] = identical;
}

void BM_CurlCommandUpload(benchmark::State& state) {
  BenchSetting& setting = Setting();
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

// Three fixed iterations keep the amount of data known. Peak memory never falls within a process,
// so when both client benchmarks run, the upload's figure is at least that of the download before
// it.
BENCHMARK(BM_ClientDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dovetail

BENCHMARK_MAIN();
