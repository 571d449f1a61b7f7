// Storing one property into a large document: time, and the peak memory of
// the process (which stays flat: streams are copied in pieces).
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "docprops/document_properties.h"
#include "docprops/property_conversion.h"
#include "docprops/testing/gsf_reader.h"

namespace dovetail {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// A compound file with one stream of `megabytes` MiB, written in pieces.
bool WriteLargeDocument(const std::string& path, int megabytes) {
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), nullptr);
  if (sink == nullptr) return false;
  GsfOutfile* root = gsf_outfile_msole_new(sink);
  GsfOutput* stream = gsf_outfile_new_child(root, "Contents", FALSE);
  std::string chunk(kChunk, 'd');
  for (int i = 0; i < megabytes; ++i) {
    gsf_output_write(stream, chunk.size(), reinterpret_cast<const guint8*>(chunk.data()));
  }
  gsf_output_close(stream);
  g_object_unref(stream);
  bool ok = gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  g_object_unref(sink);
  return ok;
}

void BM_CloseStoresIntoLargeDocument(benchmark::State& state) {
  std::string folder = testing::NewTempFolder();
  std::string path = folder + "/large.doc";
  if (!WriteLargeDocument(path, static_cast<int>(state.range(0)))) {
    state.SkipWithError("cannot write the document");
    return;
  }
  UniqueVariant text(MakeBstrVariant("C.7"));
  UniquePropVariant value;
  ToPropVariant(value.get(), text.operator->());
  PropertySpec rev;
  rev.SetName("Rev");
  for (auto _ : state) {
    DocumentProperties doc;
    if (doc.Open(path, true) != S_OK || doc.Queue(rev, *value) != S_OK || doc.Close() != S_OK) {
      state.SkipWithError("store failed");
      break;
    }
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(kChunk));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CloseStoresIntoLargeDocument)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dovetail

BENCHMARK_MAIN();
