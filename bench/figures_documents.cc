// Local documents and the local cache: storing a property into a large
// compound document beside a plain durable copy, and cache entries written.
#include <filesystem>
#include <string>

#include "bench/suite.h"

namespace dovetail::bench {

DOVETAIL_BENCH_FIGURES(50, "documents") {
  const std::string doc = suite.dir() + "/large.doc";
  suite.Add({"property store into a 200 MiB document",
             {"component", {suite.driver(), "store-property", doc}, suite.componentEnv()},
             Side{"copy+fsync+rename", {suite.driver(), "plain-copy", doc}, {}},
             [&suite, doc](Figure&) {
               // Made by a child: a large parent would lend its peak memory to
               // every process it starts.
               return RunProcess({suite.driver(), "make-document", doc, "200"}, {}).status == 0;
             }});
  const std::string cache = suite.dir() + "/cache";
  suite.Add({"local cache, 1000 SetEntry",
             {"component", {suite.driver(), "cache-set", cache, "1000"}, suite.componentEnv()},
             std::nullopt,
             [cache](Figure&) {
               std::filesystem::create_directories(cache);
               return true;
             }});
}

}  // namespace dovetail::bench
