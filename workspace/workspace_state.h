// The workspace's state in a session: the local file cache, created on first
// use.
#ifndef DOVETAIL_WORKSPACE_WORKSPACE_STATE_H_
#define DOVETAIL_WORKSPACE_WORKSPACE_STATE_H_

#include <memory>

#include "core/session_state.h"
#include "workspace/local_cache.h"

namespace dovetail {

struct WorkspaceState {
  std::unique_ptr<LocalCache> localCache;
};

// The cache of `w`, opened on `s`'s registry store and clock (see
// LocalCache::Open for the results). *cache is valid whatever the result.
inline HRESULT OpenSessionCache(SessionState& s, WorkspaceState& w, LocalCache** cache) {
  if (!w.localCache) w.localCache = std::make_unique<LocalCache>();
  *cache = w.localCache.get();
  return w.localCache->Open(s.host.registry, s.host.clock);
}

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_WORKSPACE_STATE_H_
