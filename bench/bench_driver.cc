// dovetail_bench_driver: one piece of the component's work per run, for the
// bench suite to time and weigh as a process of its own.
//   download-list LIST      each line "URL PATH": downloaded in turn through the transfer client
//   upload FILE URL         sent with the client's PUT
//   store-property DOC      one text property stored into DOC (rewritten in place)
//   plain-copy DOC          DOC copied in 1 MiB pieces, fsynced and renamed over itself
//   cache-set REGDIR COUNT  COUNT entries written to the local cache located through REGDIR
//   make-document DOC MB    a compound document with one stream of MB MiB
//   checksum FILE           the checksum HasChanged compares, of FILE
// Exits 0 when every step worked.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "checkout/change_detection.h"
#include "core/interfaces.h"
#include "docprops/document_properties.h"
#include "docprops/property_conversion.h"
#include "docprops/testing/gsf_reader.h"
#include "platform/clock.h"
#include "platform/registry/registry.h"
#include "testing/component_registry.h"
#include "transfer/curl/curl_transfer_client.h"
#include "workspace/local_cache.h"

namespace dovetail {
namespace {

ComPtr<TransferClient> NewClient() {
  ComPtr<TransferClient> client;
  CreateCurlTransferClient(IID_TransferClient, client.OutVoid());
  return client;
}

// Waits for the running transfer the way a caller without a window does:
// asking its status until it is no longer running.
bool WaitForTransfer(TransferClient* client) {
  for (;;) {
    std::int32_t status = 0;
    if (client->GetStatus(&status) != S_OK) return false;
    if (status == kTransferStatusFinished) return true;
    if (status != kTransferStatusRunning) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

int DownloadList(const char* listPath) {
  ComPtr<TransferClient> client = NewClient();
  std::ifstream list(listPath);
  std::string url, path;
  while (list >> url >> path) {
    UniqueBstr wideUrl(url), widePath(path);
    // EndDownload waits for the end itself: the client's cost alone.
    if (client->BeginDownload(wideUrl.get(), widePath.get()) != S_OK ||
        client->EndDownload() != S_OK) {
      std::cerr << "download failed: " << url << "\n";
      return 1;
    }
  }
  return 0;
}

int Upload(const char* file, const char* url) {
  ComPtr<TransferClient> client = NewClient();
  UniqueBstr wideFile(file), wideUrl(url);
  bool ok = client->SendFile(wideFile.get(), wideUrl.get()) == S_OK &&
            WaitForTransfer(client.get()) && client->EndUpload() == S_OK;
  return ok ? 0 : 1;
}

int StoreProperty(const char* path) {
  UniqueVariant text(MakeBstrVariant("C.7"));
  UniquePropVariant value;
  ToPropVariant(value.get(), text.operator->());
  PropertySpec rev;
  rev.SetName("Rev");
  DocumentProperties doc;
  bool ok = doc.Open(path, true) == S_OK && doc.Queue(rev, *value) == S_OK && doc.Close() == S_OK;
  return ok ? 0 : 1;
}

int PlainCopy(const std::string& path) {
  std::string temporary = path + ".copy";
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::string buffer(1 << 20, '\0');
  for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
    ok = ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
  }
  ok = ok && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok && ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : 1;
}

// The cache lives beside the registered component: REGDIR gets a
// registration naming a library in REGDIR itself.
int CacheSet(const std::string& folder, int count) {
  Registry registry = RegistryWithComponentIn(folder);
  LocalCache cache;
  if (FAILED(cache.Open(registry, Clock::Real()))) return 1;
  for (int i = 0; i < count; ++i) {
    std::string path = "/home/u/parts/part" + std::to_string(i) + ".prt";
    if (cache.SetEntry(path, "{GUID-" + std::to_string(i) + "}", "A." + std::to_string(i),
                       "vault") != S_OK) {
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace dovetail

int main(int argc, char** argv) {
  using namespace dovetail;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download-list" && argc == 3) return DownloadList(argv[2]);
  if (mode == "upload" && argc == 4) return Upload(argv[2], argv[3]);
  if (mode == "store-property" && argc == 3) return StoreProperty(argv[2]);
  if (mode == "plain-copy" && argc == 3) return PlainCopy(argv[2]);
  if (mode == "make-document" && argc == 4) {
    std::string contents(static_cast<std::size_t>(std::atoi(argv[3])) << 20, 'd');
    return testing::WriteCompoundFile(argv[2], {{"Contents", contents}}) ? 0 : 1;
  }
  if (mode == "checksum" && argc == 3) {
    int error = 0;
    std::printf("%s\n", ChecksumText(FileChecksum(argv[2], &error)).c_str());
    return error == 0 ? 0 : 1;
  }
  if (mode == "cache-set" && argc == 4) return CacheSet(argv[2], std::atoi(argv[3]));
  std::cerr << "usage: see the comment at the top of bench/bench_driver.cc\n";
  return 2;
}
