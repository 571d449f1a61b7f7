// The local file cache: for each local file the component has checked in or
// downloaded, the vault identity (guid), revision string and host it belongs
// to, kept in the XML file "smcache.xml" that every process of the machine
// using the component shares.
//
// File format (other tools and processes read it): the root element `cache`
// holds `file` elements, least recently used first; each `file` has exactly
// the children `host` (text), `physpath` (one CDATA section: the local path as
// passed), `revstring` (text), `guid` (text), in this order. No XML
// declaration. Entries are identified by `physpath` compared without regard
// to case.
//
// Where it lives: beside the registered component. Under HKEY_CLASSES_ROOT,
// "Dovetail.SourceControl\CLSID" names the class identifier and
// "CLSID\<identifier>\InprocServer32" the component's file; the cache is
// "smcache.xml" in that file's folder. With a per-user install that folder
// is in the user's own data folder, so the cache is per user there; with a
// machine-wide install all users share it.
//
// Settings: the DWORD "cache" of HKEY_CURRENT_USER
// "Software\Brenlow\SILTMARSH\Prefs" (0 disables the cache) and the DWORD
// "cacheEntries" of HKEY_LOCAL_MACHINE "SOFTWARE\Brenlow\SILTMARSH\Params"
// (the maximum number of entries; missing or 0 means 1000).
//
// Writers serialise on the lock file "mutexSILTMARSHcache.lock" beside the
// cache (waiting at most 10 seconds, then going on without it); readers take
// no lock. Every save replaces the file atomically, so a crash or a full disk
// leaves the previous cache in place. The object keeps the parsed file and an
// index of its entries by path while the process holds it; before every read
// and write the file is loaded (and indexed) again only when it changed under
// it, judged by its modification time at full precision, its size and its
// identity (device and inode).
#ifndef DOVETAIL_WORKSPACE_LOCAL_CACHE_H_
#define DOVETAIL_WORKSPACE_LOCAL_CACHE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/hresult.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry/registry.h"
#include "platform/xml/xml_document.h"

namespace dovetail {

struct LocalCacheEntry {
  std::string physPath;
  std::string guid;
  std::string revString;
  std::string host;
};

class LocalCache {
 public:
  LocalCache();
  ~LocalCache();
  LocalCache(const LocalCache&) = delete;
  LocalCache& operator=(const LocalCache&) = delete;

  // Reads the settings from `registry` and waits on `clock` from now on (until
  // the first call, the standard store and the real clock are used). Loads the
  // cache once per object: S_OK when loaded or disabled, S_FALSE when the file
  // exists but is not a well-formed XML document, E_FAIL when the location
  // cannot be found; later calls return S_OK at once.
  HRESULT Open(const Registry& registry, Clock* clock);

  // Sets *text to the child `name` ("guid", "revstring" or "host") of the
  // entry for `physPath` and makes that entry the most recent (in memory
  // only). S_OK when found; S_FALSE with *text empty when not; S_OK with
  // *text untouched when the cache is disabled; a failure of Open.
  HRESULT GetAttribute(std::string_view physPath, std::string_view name, std::string* text);

  // Creates or replaces the entry for `physPath` as the most recent one,
  // evicting the least recently used entries beyond the maximum, and saves
  // the cache. S_OK when saved; S_FALSE when the cache is disabled;
  // E_INVALIDARG when a value cannot be stored in the file (not UTF-8, a
  // control character, a carriage return in the path); E_UNEXPECTED when the
  // loaded document has no `cache` root (nothing is written); E_FAIL when
  // the save fails.
  HRESULT SetEntry(std::string_view physPath, std::string_view guid, std::string_view revString,
                   std::string_view host);

  // SetEntry for each of `entries` in order (the last becomes the most
  // recent), saving the cache once. Entries that cannot be stored are left
  // out and make the result E_INVALIDARG; otherwise as SetEntry.
  HRESULT SetEntries(std::span<const LocalCacheEntry> entries);

 private:
  class EntryIndex;
  // Puts one storable entry into the loaded document, as the most recent.
  HRESULT PutEntry(XmlNode& cache, EntryIndex& index, const LocalCacheEntry& entry);
  HRESULT Open();
  void ReloadWhenChanged();
  // The index of the loaded document, built on first use after a load; null
  // when the document cannot be searched.
  EntryIndex* Index();

  std::optional<Registry> registry_;
  Clock* clock_ = nullptr;
  bool enabled_ = false;
  bool loaded_ = false;
  std::optional<FileStamp> loadedStamp_;
  XmlDocument document_;
  std::unique_ptr<EntryIndex> index_;  // of document_; null until built
  std::uint32_t maxEntries_ = 1000;
  std::string path_;
};

}  // namespace dovetail

#endif  // DOVETAIL_WORKSPACE_LOCAL_CACHE_H_
