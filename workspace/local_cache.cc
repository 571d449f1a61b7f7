#include "workspace/local_cache.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/xml/xml_text.h"

namespace dovetail {

namespace {

constexpr char kPrefsKey[] = "Software\\Brenlow\\SILTMARSH\\Prefs";
constexpr char kParamsKey[] = "SOFTWARE\\Brenlow\\SILTMARSH\\Params";
constexpr char kProgIdClassKey[] = "Dovetail.SourceControl\\CLSID";
constexpr char kCacheFileName[] = "smcache.xml";
constexpr char kLockFileName[] = "mutexSILTMARSHcache.lock";
constexpr std::uint32_t kDefaultMaxEntries = 1000;
constexpr std::int64_t kLockWaitMicros = 10'000'000;

constexpr char kEntryPattern[] = "/cache/file[ieq(physpath, $path)]";

// The cache file beside the registered component's file, or "" when the
// registration cannot be read.
std::string FindCachePath(const Registry& registry) {
  std::optional<std::string> clsid = registry.ReadText(HKEY_CLASSES_ROOT, kProgIdClassKey);
  if (!clsid || clsid->empty()) return {};
  std::optional<std::string> file =
      registry.ReadText(HKEY_CLASSES_ROOT, "CLSID\\" + *clsid + "\\InprocServer32");
  if (!file) return {};
  std::size_t slash = file->find_last_of('/');
  if (slash == std::string::npos) return {};
  return file->substr(0, slash + 1) + kCacheFileName;
}

}  // namespace

// The entries of the loaded cache that a path finds, kept as long as the
// document is: the `file` elements of the root with their `physpath` texts,
// keyed as EqualsIgnoringCase compares. Find gives what kEntryPattern selects
// (the first such element in document order) without comparing the path
// with every entry, as a selection would once per lookup.
class LocalCache::EntryIndex {
 public:
  // False when the document cannot be searched.
  bool Load(const XmlDocument& document) {
    std::vector<XmlNode> paths;
    if (!document.DocumentNode().SelectNodes("/cache/file/physpath", {}, &paths)) return false;
    // In document order, so the paths of one entry come together.
    for (const XmlNode& path : paths) {
      XmlNode entry = path.Parent();
      if (byOrder_.empty() || byOrder_.rbegin()->second.node != entry) {
        byOrder_[next_++].node = entry;
      }
      byOrder_.rbegin()->second.keys.push_back(CaseBlindKey(path.Text()));
    }
    for (const auto& [order, entry] : byOrder_) {
      for (const std::u32string& key : entry.keys) byKey_[key].insert(order);
    }
    return true;
  }

  // The first entry holding `path`; null when there is none.
  XmlNode Find(std::string_view path) const {
    auto it = byKey_.find(CaseBlindKey(path));
    return it == byKey_.end() ? XmlNode() : byOrder_.at(*it->second.begin()).node;
  }

  // The entries holding `path`, in document order.
  std::vector<XmlNode> FindAll(std::string_view path) const {
    std::vector<XmlNode> found;
    auto it = byKey_.find(CaseBlindKey(path));
    if (it == byKey_.end()) return found;
    for (std::uint64_t order : it->second) found.push_back(byOrder_.at(order).node);
    return found;
  }

  // `entry`, with the paths it holds, is now the last child of the root.
  void MovedToEnd(const XmlNode& entry) {
    for (auto it = byOrder_.begin(); it != byOrder_.end(); ++it) {
      if (it->second.node != entry) continue;
      std::vector<std::u32string> keys = it->second.keys;
      Removed(entry);
      std::uint64_t order = next_++;
      for (const std::u32string& key : keys) byKey_[key].insert(order);
      byOrder_[order] = {entry, std::move(keys)};
      return;
    }
  }

  // `entry` now holds `path` alone and is the last child of the root.
  void Put(const XmlNode& entry, std::string_view path) {
    Removed(entry);
    std::uint64_t order = next_++;
    std::u32string key = CaseBlindKey(path);
    byOrder_[order] = {entry, {key}};
    byKey_[key].insert(order);
  }

  // `node` leaves the root (evicted ones are the oldest, so they are found first).
  void Removed(const XmlNode& node) {
    for (auto it = byOrder_.begin(); it != byOrder_.end(); ++it) {
      if (it->second.node != node) continue;
      for (const std::u32string& key : it->second.keys) {
        auto orders = byKey_.find(key);
        orders->second.erase(it->first);
        if (orders->second.empty()) byKey_.erase(orders);
      }
      byOrder_.erase(it);
      return;
    }
  }

 private:
  struct Entry {
    XmlNode node;
    std::vector<std::u32string> keys;
  };
  std::map<std::uint64_t, Entry> byOrder_;  // document order
  std::map<std::u32string, std::set<std::uint64_t>> byKey_;
  std::uint64_t next_ = 0;
};

LocalCache::LocalCache() = default;
LocalCache::~LocalCache() = default;

HRESULT LocalCache::Open(const Registry& registry, Clock* clock) {
  registry_ = registry;
  clock_ = clock;
  return Open();
}

HRESULT LocalCache::Open() {
  if (loaded_) return S_OK;
  if (!registry_) registry_ = Registry::Default();
  if (clock_ == nullptr) clock_ = Clock::Real();

  enabled_ = registry_->ReadDword(HKEY_CURRENT_USER, kPrefsKey, "cache") != 0u;
  if (!enabled_) return S_OK;
  std::optional<std::uint32_t> maxEntries =
      registry_->ReadDword(HKEY_LOCAL_MACHINE, kParamsKey, "cacheEntries");
  maxEntries_ = (maxEntries && *maxEntries != 0) ? *maxEntries : kDefaultMaxEntries;

  path_ = FindCachePath(*registry_);
  if (path_.empty()) return E_FAIL;

  // The stamp is taken before reading: should the file be replaced meanwhile,
  // the next look at it loads it again.
  loadedStamp_ = StampOf(path_);
  bool parsed = loadedStamp_ ? document_.Load(path_) : document_.LoadXml("<cache/>");
  index_.reset();
  loaded_ = true;
  return parsed ? S_OK : S_FALSE;
}

void LocalCache::ReloadWhenChanged() {
  std::optional<FileStamp> stamp = StampOf(path_);
  if (!stamp || stamp == loadedStamp_) return;
  loadedStamp_ = stamp;
  document_.Load(path_);
  index_.reset();
}

LocalCache::EntryIndex* LocalCache::Index() {
  if (!index_) {
    auto index = std::make_unique<EntryIndex>();
    if (!index->Load(document_)) return nullptr;
    index_ = std::move(index);
  }
  return index_.get();
}

HRESULT LocalCache::GetAttribute(std::string_view physPath, std::string_view name,
                                 std::string* text) {
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  if (!enabled_) return S_OK;
  ReloadWhenChanged();

  // A path the file cannot hold (SetEntry refuses it) has no entry.
  if (!IsXmlText(physPath)) {
    text->clear();
    return S_FALSE;
  }
  // What kEntryPattern + "/*[name() = $name]" selects: the first such child
  // of the entries holding the path, in document order.
  EntryIndex* index = Index();
  if (index == nullptr) return E_UNEXPECTED;
  for (XmlNode& entry : index->FindAll(physPath)) {
    for (const XmlNode& value : entry.Children()) {
      if (value.Name() != name) continue;
      *text = value.Text();
      entry.Parent().AppendChild(entry);
      index->MovedToEnd(entry);
      return S_OK;
    }
  }
  text->clear();
  return S_FALSE;
}

HRESULT LocalCache::SetEntry(std::string_view physPath, std::string_view guid,
                             std::string_view revString, std::string_view host) {
  LocalCacheEntry entry{std::string(physPath), std::string(guid), std::string(revString),
                        std::string(host)};
  return SetEntries({&entry, 1});
}

HRESULT LocalCache::SetEntries(std::span<const LocalCacheEntry> entries) {
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  if (!enabled_) return S_FALSE;
  // A value the file cannot hold would make the saved cache unreadable, or
  // (a carriage return inside CDATA) come back as another path.
  std::vector<const LocalCacheEntry*> storable;
  for (const LocalCacheEntry& e : entries) {
    if (IsXmlText(e.guid) && IsXmlText(e.revString) && IsXmlText(e.host) && IsXmlText(e.physPath) &&
        e.physPath.find('\r') == std::string::npos) {
      storable.push_back(&e);
    }
  }
  HRESULT refused = storable.size() < entries.size() ? E_INVALIDARG : S_OK;
  if (storable.empty()) return refused;

  // After the bounded wait the entries are written without the lock.
  FileLock lock;
  if (lock.Lock(ParentFolder(path_) + "/" + kLockFileName, kLockWaitMicros, clock_)) {
    // Saves that a crash cut short: no other writer can be mid-save now.
    RemoveStaleTemporaries(path_);
  }
  ReloadWhenChanged();

  XmlNode cache;
  EntryIndex* index = Index();
  if (!document_.DocumentNode().SelectSingleNode("/cache", {}, &cache) || !cache ||
      index == nullptr) {
    return E_UNEXPECTED;
  }
  for (const LocalCacheEntry* e : storable) {
    hr = PutEntry(cache, *index, *e);
    if (FAILED(hr)) {
      // The entry may be half written: the index is built again from the document.
      index_.reset();
      return hr;
    }
  }

  if (!document_.Save(path_)) return E_FAIL;
  loadedStamp_ = StampOf(path_);
  if (!loadedStamp_) return E_FAIL;
  return refused;
}

HRESULT LocalCache::PutEntry(XmlNode& cache, EntryIndex& index, const LocalCacheEntry& e) {
  XmlNode entry = index.Find(e.physPath);
  if (!entry) {
    std::vector<XmlNode> children = cache.Children();
    if (children.size() >= maxEntries_) {
      std::size_t evict = children.size() - maxEntries_ + 1;
      for (std::size_t i = 0; i < evict; ++i) {
        index.Removed(children[i]);
        cache.RemoveChild(children[i]);
      }
    }
    entry = cache.AppendElement("file");
    if (!entry) return E_FAIL;
  }
  // The entry is written anew with exactly its four children, in order.
  while (entry.FirstChild()) entry.RemoveChild(entry.FirstChild());
  if (!entry.AppendElement("host").SetText(e.host) ||
      !entry.AppendElement("physpath").AppendCData(e.physPath) ||
      !entry.AppendElement("revstring").SetText(e.revString) ||
      !entry.AppendElement("guid").SetText(e.guid)) {
    return E_FAIL;
  }
  cache.AppendChild(entry);
  index.Put(entry, e.physPath);
  return S_OK;
}

}  // namespace dovetail
