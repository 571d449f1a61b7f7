/*
 * Builds the local cache entry that ties a local copy to its vault file, and saves such entries
 * singly or in batches. LocalCopyIdentity gets GUID and revision through the session's property
 * map; LocalCopyBatch collects the entries until Save, and RememberLocalCopy is a batch of one.
 */
#include "checkout/local_copy_identity.h"

#include "checkout/server_properties.h"

namespace dovetail {

namespace {

std::string PropertyValue(const SessionState& s, const std::string& name) {
  auto it = s.propertyMap.find(name);
  return it != s.propertyMap.end() ? it->second : std::string();
}

// The host of the server root URL: the text between its second and third "/".
std::string ServerRootHost(const std::string& serverRoot) {
  std::size_t first = serverRoot.find('/');
  std::size_t second = first == std::string::npos ? first : serverRoot.find('/', first + 1);
  if (second == std::string::npos) return {};
  std::size_t third = serverRoot.find('/', second + 1);
  return serverRoot.substr(second + 1, third == std::string::npos ? third : third - second - 1);
}

}  // namespace

HRESULT LocalCopyIdentity(SessionState& s, const std::string& serverPath,
                          const std::string& localPath, LocalCacheEntry* entry) {
  // The query must come first: PropertyValue reads what it leaves in `propertyMap`.
  HRESULT hr = QueryProperties(s, serverPath);
  if (FAILED(hr)) return hr;
  std::string guid = PropertyValue(s, "GUID");
  if (guid.empty()) return S_FALSE;
  *entry = {localPath, guid, PropertyValue(s, "Rev"), ServerRootHost(s.serverRoot)};
  return S_OK;
}

LocalCopyBatch::~LocalCopyBatch() {
  try {
    Save();  // a failed save is ignored, as RememberLocalCopy's callers ignore it
  } catch (...) {
  }
}

HRESULT LocalCopyBatch::Remember(const std::string& serverPath, const std::string& localPath) {
  LocalCacheEntry entry;
  HRESULT hr = LocalCopyIdentity(s_, serverPath, localPath, &entry);
  if (hr == S_OK) entries_.push_back(std::move(entry));
  return hr;
}

HRESULT LocalCopyBatch::Save() {
  if (entries_.empty()) return S_OK;
  // The entries leave the batch before the cache is opened, so after a failure the destructor's
  // Save finds nothing and does not try again.
  std::vector<LocalCacheEntry> entries = std::move(entries_);
  entries_.clear();
  LocalCache* cache = nullptr;
  HRESULT hr = OpenSessionCache(s_, w_, &cache);
  if (FAILED(hr)) return hr;
  return cache->SetEntries(entries);
}

HRESULT RememberLocalCopy(SessionState& s, WorkspaceState& w, const std::string& serverPath,
                          const std::string& localPath) {
  try {
    LocalCopyBatch batch(s, w);
    HRESULT hr = batch.Remember(serverPath, localPath);
    // S_FALSE, no GUID, also ends here and reaches the caller.
    if (hr != S_OK) return hr;
    return batch.Save();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace dovetail
