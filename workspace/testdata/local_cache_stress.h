// The entries the cache stress tests write from several processes at once.
#ifndef DOVETAIL_WORKSPACE_TESTDATA_LOCAL_CACHE_STRESS_H_
#define DOVETAIL_WORKSPACE_TESTDATA_LOCAL_CACHE_STRESS_H_

#include <string>

namespace dovetail {

// The path of entry `i` of writer `writer`: characters that must never change
// what a selection means, and enough length to make each save take a while.
inline std::string StressPath(int writer, int i) {
  return "/work/writer " + std::to_string(writer) + "/it's \"quoted\" [" + std::to_string(i) +
         "]\\back]]>/" + std::string(120, 'x') + ".txt";
}

inline std::string StressGuid(int writer, int i) {
  return "{" + std::to_string(writer) + "-" + std::to_string(i) + "}";
}

inline std::string StressHost(int writer) { return "host" + std::to_string(writer); }

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_TESTDATA_LOCAL_CACHE_STRESS_H_
