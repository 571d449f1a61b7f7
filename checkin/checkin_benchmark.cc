// Check-ins on loopback against the in-process vault, beside bare uploads of
// the same files, in one run: a folder of many small files (a folder
// check-in, and a libcurl PUT loop over the same files on one connection),
// and one large file (a check-in, and the curl command's -T). The folder
// check-in runs with the local cache on and, to show its share, off. Every check-in
// is checked to arrive byte-identical. Not run by ctest:
//   checkin_benchmark [--benchmark_filter=...]
//   (DOVETAIL_BENCH_FILES sets the number of small files, DOVETAIL_BENCH_MB
//   the size of the large one)
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "com/source_control.h"
#include "platform/files.h"
#include "platform/ui/user_interface.h"
#include "testing/benchmark_helpers.h"
#include "testing/scripted_vault.h"
#include "transfer/transfer_client.h"

namespace dovetail {
namespace {

// An empty value takes the fallback. Text that does not start with a number becomes 0, as atoll
// returns that.
std::int64_t Setting(const char* name, std::int64_t fallback) {
  std::string text = EnvironmentValue(name);
  return text.empty() ? fallback : std::atoll(text.c_str());
}

// The state that all benchmarks share: the input files on disk, the scripted vault and the
// component's registry. It is costly to build, so it is made once, through Bench().
struct BenchSetting {
  BenchSetting() {
    // mkdtemp overwrites the X characters in place, so it needs a writable string. The result is
    // copied into `folder`.
    std::string pattern = TempFolder() + "/checkin-bench-XXXXXX";
    folder = mkdtemp(pattern.data());
    parts = folder + "/parts";
    std::filesystem::create_directories(parts);
    // The fixed seed gives the same sizes and bytes in every run, so that runs can be compared.
    std::mt19937 random(7);
    for (std::int64_t i = 0; i < Setting("DOVETAIL_BENCH_FILES", 1000); ++i) {
      // Sizes range from 512 to 1535 bytes.
      std::string bytes(512 + random() % 1024, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      std::string name = "part" + std::to_string(i) + ".prt";
      WriteFileAtomically(parts + "/" + name, bytes);
      names.push_back(name);
    }
    large = folder + "/large.bin";
    largeSize = Setting("DOVETAIL_BENCH_MB", 1024) * 1024 * 1024;
    std::string block(1024 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(random());
    FILE* file = std::fopen(large.c_str(), "wb");
    for (std::int64_t written = 0; written < largeSize; written += 1024 * 1024) {
      // The first byte carries the number of the MiB, so neighbouring blocks differ although the
      // rest repeats. It wraps at 256: block 3 starts with 3, block 256 with 0 again. largeSize is
      // a whole number of MiB, so full blocks add up to it exactly.
      block[0] = static_cast<char>(written >> 20);
      std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);

    vault.Otherwise().Answer("");
    // "S_FALSE" is the answer that marks a name as free. With any other text an ADDFILE check-in
    // would be refused before its upload.
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "exist").Answer("S_FALSE");
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "checkSpace").Answer("S_OK");
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "makeDir").Answer("in/");
    vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "addFile").Answer("1");
    vault.On("/SILTMARSH/ui/getProps.asp").Answer("GUID={G}!?!Rev=1");
    vault.On("/SILTMARSH/ui/newItem.asp").Answer("S_OK");
    vault.Start();

    // The component's registry: the real transfer client, and the local
    // cache beside a component file in the run's folder.
    registry.emplace(Registry::InFolder(folder + "/registry"));
    registry->WriteText(HKEY_CLASSES_ROOT,
                        "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32", "",
                        DOVETAIL_TRANSFER_LIBRARY);
    const std::string clsid = "{C5B20374-4B03-4989-B9A4-5D81CECFE088}";
    registry->WriteText(HKEY_CLASSES_ROOT, "Dovetail.SourceControl\\CLSID", "", clsid);
    registry->WriteText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "",
                        folder + "/libdovetail.so");
  }
  ~BenchSetting() {
    vault.Stop();
    std::filesystem::remove_all(folder);
  }

  // A connected object; the caller releases it.
  SourceControl* Connect() {
    // The answer contains the vault's port, so it is set here, after Start(), and not with the
    // other answers.
    vault.On("/RorUvaradud/GetConfig.asp")
        .Answer("net?x?|srv?127.0.0.1:" + std::to_string(vault.Port()) + "?SILTMARSH?server|");
    // The object receives `ui` as a plain pointer, so it must be released before this BenchSetting
    // is destroyed.
    auto* object = new SourceControl(HostServices{ui.get(), *registry, Clock::Real()});
    VARIANT url = MakeBstrVariant(vault.Url());
    object->Init(HEADLESS, url);
    VariantClear(&url);
    return object;
  }

  // Removes what the vault kept of earlier requests' bodies.
  void ForgetUploads() {
    // Only the files are removed; this loop leaves the records that name them. Call Arrived first,
    // since it compares against those files.
    for (const RecordedRequest& request : vault.Requests()) {
      if (!request.bodyFile.empty()) std::filesystem::remove(request.bodyFile);
    }
  }

  std::string folder, parts, large;
  std::vector<std::string> names;
  std::int64_t largeSize = 0;
  ScriptedVault vault;
  std::unique_ptr<UserInterface> ui = NewHeadlessUserInterface();
  std::optional<Registry> registry;
};

// Built on the first call and destroyed at exit. The benchmarks call it before their timed loop,
// which keeps the set-up out of the figures.
BenchSetting& Bench() {
  static BenchSetting setting;
  return setting;
}

// True iff the last request to `target` carried `path`'s bytes.
bool Arrived(const std::string& target, const std::string& path) {
  std::vector<RecordedRequest> requests = Bench().vault.Requests();
  // Searches from the newest request, because every iteration uploads to the same targets. The
  // first match decides, and an older upload is not consulted.
  for (auto r = requests.rbegin(); r != requests.rend(); ++r) {
    if (r->target != target) continue;
    // The vault holds a body either in a file or in memory, so both forms are compared.
    if (!r->bodyFile.empty()) return SameBytes(r->bodyFile, path);
    std::string expected;
    return ReadWholeFile(path, &expected) && r->body == expected;
  }
  return false;
}

HRESULT CheckIn(SourceControl* object, const std::string& local, int options) {
  // `e` is zeroed, which makes it VT_EMPTY: it stands for the arguments left out and owns nothing
  // to clear. The server path ends in a slash, so it names a folder and no file.
  VARIANT l = MakeBstrVariant(local), s = MakeBstrVariant("/srv/docs/"), e{};
  HRESULT hr = object->CHECKIN(l, s, e, static_cast<EUploadOptions>(options), e, e);
  VariantClear(&l);
  VariantClear(&s);
  return hr;
}

// state.range(0) is 1 with the local cache on, 0 with it switched off.
void BM_FolderCheckIn(benchmark::State& state) {
  BenchSetting& bench = Bench();
  // Written before Connect(), so that the new object finds the value whenever it reads it.
  bench.registry->WriteDword(HKEY_CURRENT_USER, "Software\\Brenlow\\SILTMARSH\\Prefs", "cache",
                             static_cast<std::uint32_t>(state.range(0)));
  SourceControl* object = bench.Connect();
  for (auto _ : state) {
    // S_FALSE counts as a failure here too.
    if (CheckIn(object, bench.parts, ADDFILE | DIRECTORY) != S_OK) {
      state.SkipWithError("folder check-in failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench.names.size()));
  // A sample taken after the timing: only the last file, as sent by the last iteration, is
  // compared.
  state.counters["identical"] =
      Arrived("/ASUserInfoin/" + bench.names.back(), bench.parts + "/" + bench.names.back());
  // RUSAGE_SELF covers the whole process, so the peak includes the in-process vault and any
  // benchmark that ran earlier.
  ReportPeakMemory(state, RUSAGE_SELF);
  object->Release();
}

// The read callback of libcurl, which expects the number of bytes delivered and takes 0 as the end
// of the body. fread counts items, which equals bytes while `size` is 1.
std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

void BM_CurlUploadLoop(benchmark::State& state) {
  BenchSetting& bench = Bench();
  // One handle serves all files, since libcurl keeps its connection open in the handle for the
  // next transfer.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
  for (auto _ : state) {
    for (const std::string& name : bench.names) {
      std::string path = bench.parts + "/" + name;
      FILE* file = std::fopen(path.c_str(), "rb");
      // Options stay set on the handle between transfers, so stream, size and URL are all renewed
      // for each file.
      curl_easy_setopt(curl, CURLOPT_READDATA, file);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                       static_cast<curl_off_t>(std::filesystem::file_size(path)));
      // libcurl copies the URL, so the temporary string may end with this statement.
      curl_easy_setopt(curl, CURLOPT_URL, (bench.vault.Url() + "/ASUserInfo/loop/" + name).c_str());
      CURLcode code = curl_easy_perform(curl);
      std::fclose(file);
      if (code != CURLE_OK) {
        state.SkipWithError("curl upload failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench.names.size()));
  curl_easy_cleanup(curl);
  ReportPeakMemory(state, RUSAGE_SELF);
}

void BM_LargeCheckIn(benchmark::State& state) {
  BenchSetting& bench = Bench();
  SourceControl* object = bench.Connect();
  bool identical = true;
  for (auto _ : state) {
    if (CheckIn(object, bench.large, ADDFILE) != S_OK) {
      state.SkipWithError("check-in failed");
      break;
    }
    // Comparing and deleting the upload are kept out of the time. Deleting in each round also
    // keeps the uploaded copies from piling up on disk.
    state.PauseTiming();
    // One mismatch keeps the result false for good and spares the later comparisons.
    identical = identical && Arrived("/ASUserInfoin/large.bin", bench.large);
    bench.ForgetUploads();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bench.largeSize);
  state.counters["identical"] = identical;
  ReportPeakMemory(state, RUSAGE_SELF);
  object->Release();
}

void BM_CurlCommandUpload(benchmark::State& state) {
  BenchSetting& bench = Bench();
  // The empty Expect header stops curl from waiting for a "100 Continue" before it sends the body.
  // With -f an HTTP error becomes a non-zero exit, which the loop tests.
  std::string command = "curl -sSf -H 'Expect:' -T '" + bench.large + "' '" + bench.vault.Url() +
                        "/ASUserInfo/command/large.bin' -o /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl command failed");
      break;
    }
    state.PauseTiming();
    bench.ForgetUploads();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bench.largeSize);
  // The upload runs in a child process, so its memory shows under RUSAGE_CHILDREN and not in this
  // process.
  ReportPeakMemory(state, RUSAGE_CHILDREN);
}

// The iteration count is fixed, so each cache setting gets three check-ins of the folder. Real
// time is used because the CPU time of the benchmark thread would miss work done and waited for
// elsewhere.
BENCHMARK(BM_FolderCheckIn)
    ->ArgName("cache")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CurlUploadLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two iterations move 2 GiB at the default size.
BENCHMARK(BM_LargeCheckIn)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandUpload)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dovetail

BENCHMARK_MAIN();
