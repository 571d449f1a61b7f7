// What the component remembers about the vault identity of a local copy
// after it was checked in or downloaded: its entry in the local cache.
#ifndef DOVETAIL_CHECKOUT_LOCAL_COPY_IDENTITY_H_
#define DOVETAIL_CHECKOUT_LOCAL_COPY_IDENTITY_H_

#include <string>
#include <vector>

#include "core/session_state.h"
#include "workspace/local_cache.h"
#include "workspace/workspace_state.h"

namespace dovetail {

// Writes the vault's "GUID" and "Rev" of `serverPath` and the host of the
// server root into the local cache entry of `localPath`. S_FALSE, writing
// nothing, when the vault reports no GUID; the property query's failure, or
// the cache's result, otherwise. Leaves earlier entries of the error list.
HRESULT RememberLocalCopy(SessionState& s, WorkspaceState& w, const std::string& serverPath,
                          const std::string& localPath);

// The cache entry RememberLocalCopy would write, in *entry: S_OK when the
// vault reports a GUID, S_FALSE when not, the property query's failure.
HRESULT LocalCopyIdentity(SessionState& s, const std::string& serverPath,
                          const std::string& localPath, LocalCacheEntry* entry);

// The local cache entries of the copies one call brings up to date, written
// with one save when the call is done with them or, at the latest, when the
// batch is destroyed (so also when the call fails or throws half-way): the
// cache then holds what one RememberLocalCopy per copy would have left, in
// the same order.
class LocalCopyBatch {
 public:
  LocalCopyBatch(SessionState& s, WorkspaceState& w) : s_(s), w_(w) {}
  ~LocalCopyBatch();
  LocalCopyBatch(const LocalCopyBatch&) = delete;
  LocalCopyBatch& operator=(const LocalCopyBatch&) = delete;

  // As RememberLocalCopy, the entry kept for the next Save.
  HRESULT Remember(const std::string& serverPath, const std::string& localPath);
  // Writes the kept entries with one save and forgets them: the cache's
  // result; S_OK with none kept (the cache is not even opened).
  HRESULT Save();

 private:
  SessionState& s_;
  WorkspaceState& w_;
  std::vector<LocalCacheEntry> entries_;
};

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_LOCAL_COPY_IDENTITY_H_
