// Downloads and change detection of a large file, side by side with the
// command-line tools doing the same against the same server and file:
//   DownloadFile of 1 GiB            against  curl -o
//   HasChanged of a warm 1 GiB file  against  dd bs=1M reading it
// Run: build/checkout/download_benchmark  (needs about 3 GiB in the temporary folder)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "checkout/change_detection.h"
#include "checkout/download_engine.h"
#include "com/source_control.h"
#include "platform/files.h"
#include "testing/scratch.h"
#include "testing/scripted_vault.h"
#include "transfer/transfer_client.h"

namespace dovetail {
namespace {

// 64 bits wide because totals pass the 32-bit range: five passes make 5,368,709,120 bytes.
constexpr std::int64_t kFileBytes = std::int64_t{1} << 30;

// One vault serving a 1 GiB file, and one connected session, for the whole run.
struct Bench {
  // The order matters: the file is written before it is served, the vault starts before its port
  // is put into the configuration answer, and Init comes last because it connects with all of that
  // in place.
  Bench() {
    std::string block(1 << 20, '\0');
    // The fixed seed gives the same bytes on every run. The 1 MiB block is written 1024 times to
    // reach 1 GiB.
    std::mt19937 random(1);
    for (char& c : block) c = static_cast<char>(random());
    {
      // The inner scope closes the stream, so the whole file is flushed before the vault serves
      // it.
      std::ofstream out(served, std::ios::binary);
      for (std::int64_t i = 0; i < kFileBytes / std::int64_t(block.size()); ++i) out << block;
    }
    vault.On("/Docs/big.bin").AnswerFile(served);
    vault.Start();
    vault.On("/RorUvaradud/GetConfig.asp")
        .Answer("net?x?|srv?127.0.0.1:" + std::to_string(vault.Port()) + "?SILTMARSH?server|");
    // Has no comma on purpose: FileHasChanged returns on an answer with one before it reads the
    // local file.
    vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x00000000");
    ui = NewHeadlessUserInterface();
    Registry registry = Registry::InFolder(scratch.path() + "/registry");
    registry.WriteText(HKEY_CLASSES_ROOT,
                       "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32", "",
                       DOVETAIL_TRANSFER_LIBRARY);
    object = new SourceControl(HostServices{ui.get(), registry, Clock::Real()});
    UniqueVariant url(MakeBstrVariant(vault.Url()));
    object->Init(HEADLESS, *url);
  }
  // Runs before the members are destroyed, so the object goes while the user interface it was
  // given by raw pointer still exists.
  ~Bench() { object->Release(); }

  // Declared first because both paths below are built from it; it is also destroyed last.
  ScratchFolder scratch;
  std::string served = scratch.path() + "/served.bin";
  std::string local = scratch.path() + "/local.bin";
  ScriptedVault vault;
  std::unique_ptr<UserInterface> ui;
  SourceControl* object = nullptr;
};

// Built on the first call. The benchmarks call it ahead of their timed loops, which keeps the
// setup out of the figures.
Bench& Shared() {
  static Bench bench;
  return bench;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_DownloadFile(benchmark::State& state) {
  Bench& b = Shared();
  for (auto _ : state) {
    // A fresh copy for each pass, since DownloadFile takes a pointer through which it can write
    // the path back.
    std::string local = b.local;
    if (DownloadFile(b.object->session(), LocateFile(b.object->session(), "/srv/Docs/", "big.bin"), &local, false) != S_OK) {
      state.SkipWithError("download failed");
    }
  }
  Report(state);
}

void BM_CurlOutput(benchmark::State& state) {
  Bench& b = Shared();
  // Writes to the same local path as BM_DownloadFile, so both replace the same file.
  std::string command = "curl -s -o '" + b.local + "' '" + b.vault.Url() + "/Docs/big.bin'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  Report(state);
}

void BM_HasChangedWarm(benchmark::State& state) {
  Bench& b = Shared();
  // The served file doubles as the local copy, so this reads the same file as BM_DdRead.
  UniqueBstr local(b.served), server(std::string("/srv/Docs/big.bin"));
  for (auto _ : state) {
    BOOL changed = 0;
    if (b.object->HasChanged(local.get(), server.get(), &changed) != S_OK) {
      state.SkipWithError("HasChanged failed");
    }
  }
  Report(state);
}

void BM_DdRead(benchmark::State& state) {
  Bench& b = Shared();
  // Discards the output, leaving only the cost of reading.
  std::string command = "dd if='" + b.served + "' of=/dev/null bs=1M status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  }
  Report(state);
}

// Real time is needed because curl and dd work in child processes, whose processor time is not
// counted for this one. Fixed iteration counts bound the amount of data moved.
BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlOutput)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HasChangedWarm)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_DdRead)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace dovetail

BENCHMARK_MAIN();
