// The file store: one `.reg` text file per root, each change written
// atomically under the file's lock.
#include "platform/registry/registry_store.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/registry/reg_file.h"

namespace dovetail {

namespace {

// How long a change waits for another process that holds the store's lock.
constexpr std::int64_t kLockWaitMicros = 5'000'000;

// The key at `names` below `tree`, or null; Key is RegKey or const RegKey.
template <class Key>
Key* FindKey(Key& tree, const std::vector<std::string_view>& names) {
  Key* key = &tree;
  for (std::string_view name : names) {
    key = key->FindSubkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

std::atomic<bool> reportUnusable{true};

// Tells once per file and process that a root file is unusable.
void ReportUnreadable(const std::string& file, const std::string& error) {
  if (!reportUnusable) return;
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> guard(mutex);
  if (!reported.insert(file).second) return;
  std::fprintf(stderr,
               "dovetail: registry file %s: it is read as empty and will not be "
               "changed until repaired\n",
               error.c_str());
}

// The parsed tree of one root file as of its stamp; `error` says why the file
// cannot be used ("" when it can).
struct LoadedRoot {
  std::optional<FileStamp> stamp;
  RegKey tree{""};
  std::string error;
};

// The trees this process has read, by file, shared by every Registry value.
class TreeCache {
 public:
  static TreeCache& Instance() {
    static TreeCache* cache = new TreeCache;  // never destroyed: used until exit
    return *cache;
  }

  // Calls `use` with the current tree of `file` under the cache's lock,
  // parsing the file again only when its stamp changed.
  template <class Use>
  auto With(const std::string& file, HKEY root, Use use) {
    std::lock_guard<std::mutex> guard(mutex_);
    return use(Current(file, root));
  }

  // The current tree of another file. REQUIRES: called inside With.
  LoadedRoot& Current(const std::string& file, HKEY root) {
    // The stamp is taken before reading: should the file be replaced
    // meanwhile, the next look at it loads it again.
    std::optional<FileStamp> stamp = StampOf(file);
    auto found = roots_.find(file);
    if (found != roots_.end() && found->second.stamp == stamp) return found->second;
    LoadedRoot& loaded = roots_[file];
    loaded.stamp = stamp;
    loaded.tree = RegKey(RootName(root));
    loaded.error.clear();
    std::string text;
    if (!ReadWholeFile(file, &text)) {
      if (errno != ENOENT) loaded.error = file + ": " + std::strerror(errno);
    } else if (std::string reason; !ParseRegFile(text, RootName(root), &loaded.tree, &reason)) {
      loaded.tree = RegKey(RootName(root));
      loaded.error = file + ": " + reason;
    }
    if (!loaded.error.empty()) ReportUnreadable(file, loaded.error);
    return loaded;
  }

  // Forgets `file`, whose cached tree no longer matches it.
  void Forget(const std::string& file) { roots_.erase(file); }

  // Notes that `file` now holds the cached tree. REQUIRES: called inside With.
  void Remember(const std::string& file) { roots_[file].stamp = StampOf(file); }

 private:
  std::mutex mutex_;
  std::map<std::string, LoadedRoot> roots_;
};

RegistryStatus Failed(RegistryStatus::Failure failure, std::string message) {
  return RegistryStatus{failure, std::move(message)};
}

// Under the store's lock: lets `change` apply itself to the current tree and
// writes the tree back when `change` reports that it changed something.
RegistryStatus UpdateTree(const std::string& file, HKEY root,
                          const std::function<bool(RegKey*)>& change) {
  if (!CreateFolders(ParentFolder(file))) {
    return Failed(RegistryStatus::kWriteFailed,
                  "cannot create the folder of " + file + ": " + std::strerror(errno));
  }
  FileLock lock;
  if (!lock.Lock(file + ".lock", kLockWaitMicros, Clock::Real())) {
    return Failed(RegistryStatus::kLockTimeout,
                  file + " is locked by another process: gave up waiting after " +
                      std::to_string(kLockWaitMicros / 1'000'000) + " seconds");
  }
  // No other writer can be mid-write while the lock is held.
  RemoveStaleTemporaries(file);
  TreeCache& cache = TreeCache::Instance();
  return cache.With(file, root, [&](LoadedRoot& loaded) {
    if (!loaded.error.empty()) {
      return Failed(RegistryStatus::kUnusableFile,
                    loaded.error + " (the file is left as it is until repaired)");
    }
    if (!change(&loaded.tree)) return RegistryStatus{};
    if (!WriteFileAtomically(file, FormatRegFile(loaded.tree, RootName(root)))) {
      int writeError = errno;
      cache.Forget(file);
      return Failed(RegistryStatus::kWriteFailed,
                    "cannot write " + file + ": " + std::strerror(writeError));
    }
    cache.Remember(file);
    return RegistryStatus{};
  });
}

// The names of `key`, or the reason they cannot be stored in *problem.
std::vector<std::string_view> StorableNames(std::string_view key, std::string* problem) {
  std::vector<std::string_view> names = SplitKeyPath(key);
  *problem = KeyPathProblem(names);
  return names;
}

RegistryStatus InvalidKey(const std::string& problem) {
  return Failed(RegistryStatus::kInvalidKey, problem);
}

RegistryStatus WriteValue(const std::string& file, HKEY root, std::string_view key,
                          const RegValue& value) {
  std::string problem;
  std::vector<std::string_view> names = StorableNames(key, &problem);
  if (!problem.empty()) return InvalidKey(problem);
  return UpdateTree(file, root, [&](RegKey* tree) {
    RegKey* target = tree;
    for (std::string_view name : names) target = target->FindOrAddSubkey(name);
    return target->SetValue(value);
  });
}

// Calls `read` with the key at `key` as reads of the store of `files` see it, or null.
template <class Read>
auto ReadKey(const std::string* files, HKEY root, std::string_view key, Read read) {
  std::vector<std::string_view> names = SplitKeyPath(key);
  TreeCache& cache = TreeCache::Instance();
  return cache.With(files[RootIndex(root)], root, [&](LoadedRoot& loaded) {
    const RegKey* found = FindKey(loaded.tree, names);
    if (found == nullptr && root == HKEY_CLASSES_ROOT) {
      names.insert(names.begin(), {"Software", "Classes"});
      LoadedRoot& machine = cache.Current(files[RootIndex(HKEY_LOCAL_MACHINE)], HKEY_LOCAL_MACHINE);
      found = FindKey(machine.tree, names);
    }
    return read(found);
  });
}

class FileStore : public RegistryStore {
 public:
  FileStore(std::string user, std::string machine, std::string classes) {
    files_[RootIndex(HKEY_CLASSES_ROOT)] = std::move(classes);
    files_[RootIndex(HKEY_CURRENT_USER)] = std::move(user);
    files_[RootIndex(HKEY_LOCAL_MACHINE)] = std::move(machine);
  }

  const std::string& RootFile(HKEY root) const override;
  std::string RootFileError(HKEY root) const override;
  bool KeyExists(HKEY root, std::string_view key) const override;
  std::optional<std::string> ReadText(HKEY root, std::string_view key,
                                      std::string_view name) const override;
  std::optional<std::uint32_t> ReadDword(HKEY root, std::string_view key,
                                         std::string_view name) const override;
  RegistryStatus WriteDword(HKEY root, std::string_view key, std::string_view name,
                            std::uint32_t value) const override;
  RegistryStatus Apply(HKEY root, const std::vector<RegistryChange>& changes) const override;
  bool DeleteValue(HKEY root, std::string_view key, std::string_view name) const override;
  bool DeleteKeyTree(HKEY root, std::string_view key) const override;
  std::vector<std::string> SubkeyNames(HKEY root, std::string_view key) const override;

 private:
  std::string files_[3];
};

}  // namespace

const std::string& FileStore::RootFile(HKEY root) const { return files_[RootIndex(root)]; }

std::string FileStore::RootFileError(HKEY root) const {
  return TreeCache::Instance().With(RootFile(root), root,
                                    [](LoadedRoot& loaded) { return loaded.error; });
}

bool FileStore::KeyExists(HKEY root, std::string_view key) const {
  return ReadKey(files_, root, key, [](const RegKey* found) { return found != nullptr; });
}

std::optional<std::string> FileStore::ReadText(HKEY root, std::string_view key,
                                              std::string_view name) const {
  return ReadKey(files_, root, key, [&](const RegKey* found) -> std::optional<std::string> {
    const RegValue* value = found != nullptr ? found->FindValue(name) : nullptr;
    if (value == nullptr || value->isDword) return std::nullopt;
    return value->text;
  });
}

std::optional<std::uint32_t> FileStore::ReadDword(HKEY root, std::string_view key,
                                                 std::string_view name) const {
  return ReadKey(files_, root, key,
                 [&](const RegKey* found) -> std::optional<std::uint32_t> {
                   const RegValue* value = found != nullptr ? found->FindValue(name) : nullptr;
                   if (value == nullptr || !value->isDword) return std::nullopt;
                   return value->dword;
                 });
}

RegistryStatus FileStore::WriteDword(HKEY root, std::string_view key, std::string_view name,
                                    std::uint32_t value) const {
  return WriteValue(RootFile(root), root, key, RegValue{std::string(name), true, {}, value});
}

RegistryStatus FileStore::Apply(HKEY root, const std::vector<RegistryChange>& changes) const {
  std::vector<std::vector<std::string_view>> paths;
  paths.reserve(changes.size());
  for (const RegistryChange& change : changes) {
    std::string problem;
    paths.push_back(StorableNames(change.key, &problem));
    // A key that cannot be stored cannot exist either: removing it finds nothing.
    if (!problem.empty() && change.kind != RegistryChange::kDeleteKeyTree) {
      return InvalidKey(problem);
    }
  }
  return UpdateTree(RootFile(root), root, [&](RegKey* tree) {
    bool changed = false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const RegistryChange& change = changes[i];
      std::vector<std::string_view>& names = paths[i];
      if (change.kind == RegistryChange::kDeleteKeyTree) {
        if (names.empty()) continue;
        std::string_view last = names.back();
        names.pop_back();
        RegKey* parent = FindKey(*tree, names);
        changed = (parent != nullptr && parent->RemoveSubkey(last)) || changed;
        continue;
      }
      RegKey* target = tree;
      for (std::string_view name : names) {
        changed = changed || target->FindSubkey(name) == nullptr;
        target = target->FindOrAddSubkey(name);
      }
      if (change.kind == RegistryChange::kSetText) {
        changed = target->SetValue(RegValue{change.name, false, change.value, 0}) || changed;
      }
    }
    return changed;
  });
}

bool FileStore::DeleteValue(HKEY root, std::string_view key, std::string_view name) const {
  std::vector<std::string_view> names = SplitKeyPath(key);
  bool removed = false;
  bool ok = UpdateTree(RootFile(root), root, [&](RegKey* tree) {
    RegKey* target = FindKey(*tree, names);
    removed = target != nullptr && target->RemoveValue(name);
    return removed;
  });
  return ok && removed;
}

bool FileStore::DeleteKeyTree(HKEY root, std::string_view key) const {
  std::vector<std::string_view> names = SplitKeyPath(key);
  if (names.empty()) return false;
  std::string_view last = names.back();
  names.pop_back();
  bool removed = false;
  bool ok = UpdateTree(RootFile(root), root, [&](RegKey* tree) {
    RegKey* parent = FindKey(*tree, names);
    removed = parent != nullptr && parent->RemoveSubkey(last);
    return removed;
  });
  return ok && removed;
}

std::vector<std::string> FileStore::SubkeyNames(HKEY root, std::string_view key) const {
  return ReadKey(files_, root, key, [](const RegKey* found) {
    std::vector<std::string> result;
    if (found != nullptr) {
      for (const auto& subkey : found->subkeys()) result.push_back(subkey->name());
    }
    return result;
  });
}


std::shared_ptr<const RegistryStore> MakeFileStore(std::string user, std::string machine,
                                                   std::string classes) {
  return std::make_shared<FileStore>(std::move(user), std::move(machine), std::move(classes));
}

std::shared_ptr<const RegistryStore> MakeFileStoreIn(const std::string& folder) {
  return MakeFileStore(folder + "/user.reg", folder + "/machine.reg", folder + "/classes.reg");
}

void ReportUnusableRegistryFiles(bool report) { reportUnusable = report; }

}  // namespace dovetail
