// GetFile with the linked files of a 200-part assembly on loopback, beside
// the curl command issuing exactly the requests the component sent, against
// the same in-process vault in one run. The scratch folder (the working
// folder and the local cache) is under TMP; DOVETAIL_BENCH_CACHE_ENTRIES
// fills the cache with that many entries of other files first (the cache
// keeps at most 1000). Not run by ctest:
//   get_file_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "com/source_control.h"
#include "platform/automation/guid.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui/user_interface.h"
#include "testing/component_registry.h"
#include "testing/scratch.h"
#include "testing/scripted_vault.h"
#include "transfer/transfer_client.h"
#include "workspace/working_folders.h"

namespace dovetail {
namespace {

constexpr int kParts = 200;
constexpr std::size_t kPartBytes = 4096;

std::string PartName(int i) { return "part" + std::to_string(1000 + i) + ".prt"; }

// One vault, one assembly and one connected object for the whole run.
struct Assembly {
  Assembly() {
    std::filesystem::create_directories(work);
    std::string links = "<links><parts>";
    for (int i = 0; i < kParts; ++i) {
      std::string source = scratch.path() + "/" + PartName(i);
      std::ofstream(source) << std::string(kPartBytes, static_cast<char>('a' + i % 26));
      vault.On("/P/" + PartName(i)).AnswerFile(source);
      links += "<file><name>" + PartName(i) + "</name><vpath>/srv/P/</vpath><guid>{" +
               std::to_string(i) + "}</guid></file>";
    }
    links += "</parts></links>";
    std::string assembly = scratch.path() + "/asm.asm";
    std::ofstream(assembly) << std::string(kPartBytes, 'z');
    vault.On("/P/asm.asm").AnswerFile(assembly);
    vault.On("/SILTMARSH/Utilities/GetLinks.asp").Answer(links);
    vault.On("/SILTMARSH/ui/getProps.asp").Answer("GUID={77}!?!Rev=3");
    vault.On("/SILTMARSH/ui/checkin.asp").Answer("S_FALSE");
    vault.On("/SILTMARSH/ui/fileStatus.asp").Answer("0x00000000");
    vault.Start();
    vault.On("/RorUvaradud/GetConfig.asp")
        .Answer("net?x?|srv?127.0.0.1:" + std::to_string(vault.Port()) + "?SILTMARSH?server|");

    // Registered as an installed component is, so every get also writes the
    // local cache beside it.
    Registry registry = RegistryWithComponentIn(scratch.path() + "/registry");
    registry.WriteText(HKEY_CLASSES_ROOT,
                       "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32", "",
                       DOVETAIL_TRANSFER_LIBRARY);
    SetWorkingFolder(registry, "/srv/P/", work);
    if (const char* entries = std::getenv("DOVETAIL_BENCH_CACHE_ENTRIES")) {
      std::string cache = "<cache>";
      for (int i = 0; i < std::atoi(entries); ++i) {
        cache += "<file><host>h</host><physpath><![CDATA[/home/u/other/file" + std::to_string(i) +
                 ".prt]]></physpath><revstring>1</revstring><guid>{o" + std::to_string(i) +
                 "}</guid></file>";
      }
      WriteFileAtomically(scratch.path() + "/registry/smcache.xml", cache + "</cache>");
    }
    object = new SourceControl(HostServices{ui.get(), registry, Clock::Real()});
    VARIANT url = MakeBstrVariant(vault.Url());
    if (object->Init(HEADLESS, url) != S_OK) std::abort();
    VariantClear(&url);
  }
  ~Assembly() {
    object->Release();
    vault.Stop();
  }

  // Removes every local copy, so that the next get downloads them all.
  void EmptyWorkingFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(work)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove(entry.path());
    }
  }

  HRESULT GetWithLinkedFiles() {
    VARIANT server = MakeBstrVariant("/srv/P/asm.asm"), local = MakeBstrVariant(""), rev{};
    HRESULT hr = object->GetFile(server, &local, static_cast<EDownloadOptions>(READONLY | LINKEDFILES),
                                 rev);
    VariantClear(&server);
    VariantClear(&local);
    return hr;
  }

  ScratchFolder scratch;
  std::string work = scratch.path() + "/work";
  std::unique_ptr<UserInterface> ui = NewHeadlessUserInterface();
  ScriptedVault vault;
  SourceControl* object;
};

Assembly& Setting() {
  static Assembly assembly;  // destroyed at exit, which removes its scratch folder
  return assembly;
}

void BM_GetFileWithLinkedFiles(benchmark::State& state) {
  Assembly& a = Setting();
  std::size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    a.EmptyWorkingFolder();
    std::size_t before = a.vault.Requests().size();
    state.ResumeTiming();
    if (a.GetWithLinkedFiles() != S_OK) {
      state.SkipWithError("GetFile failed");
      break;
    }
    state.PauseTiming();
    requests = a.vault.Requests().size() - before;
    state.ResumeTiming();
  }
  state.counters["requests"] = static_cast<double>(requests);
}

// The same requests as one GetFile sent, given to curl -K on one connection.
void BM_CurlSameRequests(benchmark::State& state) {
  Assembly& a = Setting();
  a.EmptyWorkingFolder();
  std::size_t before = a.vault.Requests().size();
  if (a.GetWithLinkedFiles() != S_OK) {
    state.SkipWithError("GetFile failed");
    return;
  }
  std::vector<RecordedRequest> all = a.vault.Requests();
  std::string config = a.scratch.path() + "/curl.cfg";
  std::string downloads = a.scratch.path() + "/curl";
  std::filesystem::create_directories(downloads);
  {
    std::ofstream out(config);
    for (std::size_t i = before; i < all.size(); ++i) {
      out << "url = \"" << a.vault.Url() << all[i].target << "\"\n"
          << "output = \"" << downloads << "/" << i << "\"\n";
    }
  }
  std::string command = "curl -s -K '" + config + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.counters["requests"] = static_cast<double>(all.size() - before);
}

BENCHMARK(BM_GetFileWithLinkedFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSameRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dovetail

BENCHMARK_MAIN();
