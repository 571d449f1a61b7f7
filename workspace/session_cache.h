// The session's local file cache, created on first use.
#ifndef DOVETAIL_WORKSPACE_SESSION_CACHE_H_
#define DOVETAIL_WORKSPACE_SESSION_CACHE_H_

#include <memory>

#include "core/session_state.h"
#include "workspace/local_cache.h"

namespace dovetail {

// The cache of `s`, opened on `s`'s registry store and clock (see
// LocalCache::Open for the results). *cache is valid whatever the result.
inline HRESULT OpenSessionCache(SessionState& s, LocalCache** cache) {
  if (!s.localCache) s.localCache = std::make_shared<LocalCache>();
  *cache = s.localCache.get();
  return s.localCache->Open(s.host.registry, s.host.clock);
}

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_SESSION_CACHE_H_
