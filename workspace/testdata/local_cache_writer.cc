// A process that writes cache entries for the stress tests:
//   local_cache_writer REGISTRY_FOLDER WRITER COUNT
// writes StressPath(WRITER, i) for i in [0, COUNT), reading each one back.
// Exits 0 when every write and read-back succeeded, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/registry/registry.h"
#include "workspace/local_cache.h"
#include "workspace/testdata/local_cache_stress.h"

int main(int argc, char** argv) {
  using namespace dovetail;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s REGISTRY_FOLDER WRITER COUNT\n", argv[0]);
    return 1;
  }
  Registry registry = Registry::InFolder(argv[1]);
  int writer = std::atoi(argv[2]);
  int count = std::atoi(argv[3]);
  LocalCache cache;
  if (FAILED(cache.Open(registry, Clock::Real()))) return 1;
  for (int i = 0; i < count; ++i) {
    std::string path = StressPath(writer, i);
    HRESULT hr = cache.SetEntry(path, StressGuid(writer, i), std::to_string(i), StressHost(writer));
    if (hr != S_OK) {
      std::fprintf(stderr, "writer %d: SetEntry %d returned %s\n", writer, i,
                   HresultName(hr).c_str());
      return 1;
    }
    std::string guid;
    hr = cache.GetAttribute(path, "guid", &guid);
    if (hr != S_OK || guid != StressGuid(writer, i)) {
      std::fprintf(stderr, "writer %d: entry %d read back as %s (%s)\n", writer, i, guid.c_str(),
                   HresultName(hr).c_str());
      return 1;
    }
  }
  return 0;
}
