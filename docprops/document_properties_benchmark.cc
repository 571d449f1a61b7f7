// Storing one property into a large document: time, and the peak memory of
// the process (which stays flat: streams are copied in pieces).
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The peer: a plain copy of the same document with 1 MiB buffers, fsync and
// rename over the original, the least any atomic rewrite has to do.
void BM_PlainCopyFsyncRename(benchmark::State& state) {
  std::string folder = testing::NewTempFolder();
  std::string path = folder + "/large.doc";
  std::string temporary = folder + "/large.tmp";
  if (!WriteLargeDocument(path, static_cast<int>(state.range(0)))) {
    state.SkipWithError("cannot write the document");
    return;
  }
  std::string buffer(kChunk, '\0');
  for (auto _ : state) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
      ok = ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
    }
    ok = ok && ::fsync(out) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(kChunk));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlainCopyFsyncRename)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dovetail

BENCHMARK_MAIN();
