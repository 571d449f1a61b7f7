#include "platform/registry/registry.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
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

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
  }
  return "";
}

// The names of a key path; empty names (doubled or trailing "\") are dropped.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    std::size_t slash = path.find('\\');
    std::string_view name = path.substr(0, slash);
    if (!name.empty()) names.push_back(name);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return names;
}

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

// Calls `read` with the key at `key` as reads of `registry` see it, or null.
template <class Read>
auto ReadKey(const Registry& registry, HKEY root, std::string_view key, Read read) {
  std::vector<std::string_view> names = SplitKeyPath(key);
  TreeCache& cache = TreeCache::Instance();
  return cache.With(registry.RootFile(root), root, [&](LoadedRoot& loaded) {
    const RegKey* found = FindKey(loaded.tree, names);
    if (found == nullptr && root == HKEY_CLASSES_ROOT) {
      names.insert(names.begin(), {"Software", "Classes"});
      LoadedRoot& machine = cache.Current(registry.RootFile(HKEY_LOCAL_MACHINE), HKEY_LOCAL_MACHINE);
      found = FindKey(machine.tree, names);
    }
    return read(found);
  });
}

}  // namespace

Registry::Registry(std::string user, std::string machine, std::string classes) {
  files_[HKEY_CLASSES_ROOT] = std::move(classes);
  files_[HKEY_CURRENT_USER] = std::move(user);
  files_[HKEY_LOCAL_MACHINE] = std::move(machine);
}

Registry Registry::Default() {
  std::string folder = EnvironmentValue("DOVETAIL_REGISTRY_DIR");
  if (!folder.empty()) return InFolder(folder);
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = EnvironmentValue("HOME") + "/.config";
  std::string user = config + "/dovetail/";
  return Registry(user + "user.reg", "/etc/dovetail/machine.reg", user + "classes.reg");
}

Registry Registry::InFolder(std::string folder) {
  return Registry(folder + "/user.reg", folder + "/machine.reg", folder + "/classes.reg");
}

void Registry::ReportUnusableFiles(bool report) { reportUnusable = report; }

const std::string& Registry::RootFile(HKEY root) const { return files_[root]; }

std::string Registry::RootFileError(HKEY root) const {
  return TreeCache::Instance().With(RootFile(root), root,
                                    [](LoadedRoot& loaded) { return loaded.error; });
}

bool Registry::KeyExists(HKEY root, std::string_view key) const {
  return ReadKey(*this, root, key, [](const RegKey* found) { return found != nullptr; });
}

RegistryStatus Registry::CreateKey(HKEY root, std::string_view key) const {
  return Apply(root, {{RegistryChange::kCreateKey, std::string(key), {}, {}}});
}

std::optional<std::string> Registry::ReadText(HKEY root, std::string_view key,
                                              std::string_view name) const {
  return ReadKey(*this, root, key, [&](const RegKey* found) -> std::optional<std::string> {
    const RegValue* value = found != nullptr ? found->FindValue(name) : nullptr;
    if (value == nullptr || value->isDword) return std::nullopt;
    return value->text;
  });
}

std::optional<std::uint32_t> Registry::ReadDword(HKEY root, std::string_view key,
                                                 std::string_view name) const {
  return ReadKey(*this, root, key,
                 [&](const RegKey* found) -> std::optional<std::uint32_t> {
                   const RegValue* value = found != nullptr ? found->FindValue(name) : nullptr;
                   if (value == nullptr || !value->isDword) return std::nullopt;
                   return value->dword;
                 });
}

RegistryStatus Registry::WriteText(HKEY root, std::string_view key, std::string_view name,
                                   std::string_view value) const {
  return WriteValue(RootFile(root), root, key,
                    RegValue{std::string(name), false, std::string(value), 0});
}

RegistryStatus Registry::WriteDword(HKEY root, std::string_view key, std::string_view name,
                                    std::uint32_t value) const {
  return WriteValue(RootFile(root), root, key, RegValue{std::string(name), true, {}, value});
}

RegistryStatus Registry::WriteTexts(HKEY root, const std::vector<RegistryText>& texts) const {
  std::vector<RegistryChange> changes;
  changes.reserve(texts.size());
  for (const RegistryText& text : texts) {
    changes.push_back({RegistryChange::kSetText, text.key, text.name, text.value});
  }
  return Apply(root, changes);
}

RegistryStatus Registry::Apply(HKEY root, const std::vector<RegistryChange>& changes) const {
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

bool Registry::DeleteValue(HKEY root, std::string_view key, std::string_view name) const {
  std::vector<std::string_view> names = SplitKeyPath(key);
  bool removed = false;
  bool ok = UpdateTree(RootFile(root), root, [&](RegKey* tree) {
    RegKey* target = FindKey(*tree, names);
    removed = target != nullptr && target->RemoveValue(name);
    return removed;
  });
  return ok && removed;
}

bool Registry::DeleteKeyTree(HKEY root, std::string_view key) const {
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

std::vector<std::string> Registry::SubkeyNames(HKEY root, std::string_view key) const {
  return ReadKey(*this, root, key, [](const RegKey* found) {
    std::vector<std::string> result;
    if (found != nullptr) {
      for (const auto& subkey : found->subkeys()) result.push_back(subkey->name());
    }
    return result;
  });
}

}  // namespace dovetail
