#include "platform/registry/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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

// Line breaks inside a key name cannot be written into a section line.
bool IsStorableKeyPath(const std::vector<std::string_view>& names) {
  for (std::string_view name : names) {
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
  }
  return true;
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

// Reads the tree of `root` from `file`. A missing file is an empty tree; a
// file that cannot be read or parsed stores its reason in *error.
bool LoadTree(const std::string& file, HKEY root, RegKey* tree, std::string* error) {
  std::string text;
  if (!ReadWholeFile(file, &text)) {
    int readError = errno;
    *tree = RegKey{RootName(root), {}, {}};
    if (readError == ENOENT) return true;
    *error = file + ": " + std::strerror(readError);
    return false;
  }
  std::string reason;
  if (ParseRegFile(text, RootName(root), tree, &reason)) return true;
  *tree = RegKey{RootName(root), {}, {}};
  *error = file + ": " + reason;
  return false;
}

// Tells once per file and process that a root file is unusable.
void ReportUnreadable(const std::string& file, const std::string& error) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> guard(mutex);
  if (!reported.insert(file).second) return;
  std::fprintf(stderr,
               "dovetail: registry file %s: it is read as empty and will not be "
               "changed until repaired\n",
               error.c_str());
}

RegKey ReadTree(const std::string& file, HKEY root) {
  RegKey tree;
  std::string error;
  if (!LoadTree(file, root, &tree, &error)) ReportUnreadable(file, error);
  return tree;
}

// Under the store's lock: rereads the tree, lets `change` apply itself and
// writes the tree back when `change` reports that it changed something.
// Returns false when the file could not be read, locked or written.
bool UpdateTree(const std::string& file, HKEY root, const std::function<bool(RegKey*)>& change) {
  if (!CreateFolders(ParentFolder(file))) return false;
  FileLock lock;
  if (!lock.Lock(file + ".lock", kLockWaitMicros, Clock::Real())) return false;
  RegKey tree;
  std::string error;
  if (!LoadTree(file, root, &tree, &error)) {
    ReportUnreadable(file, error);
    return false;
  }
  if (!change(&tree)) return true;
  return WriteFileAtomically(file, FormatRegFile(tree, RootName(root)));
}

bool WriteValue(const std::string& file, HKEY root, std::string_view key, const RegValue& value) {
  std::vector<std::string_view> names = SplitKeyPath(key);
  if (!IsStorableKeyPath(names)) return false;
  return UpdateTree(file, root, [&](RegKey* tree) {
    RegKey* target = tree;
    for (std::string_view name : names) target = target->FindOrAddSubkey(name);
    return target->SetValue(value);
  });
}

// A copy of `key` as reads of `registry` see it; nullopt when it does not exist.
std::optional<RegKey> ReadKey(const Registry& registry, HKEY root, std::string_view key) {
  std::vector<std::string_view> names = SplitKeyPath(key);
  const RegKey tree = ReadTree(registry.RootFile(root), root);
  if (const RegKey* found = FindKey(tree, names)) return *found;
  if (root != HKEY_CLASSES_ROOT) return std::nullopt;
  names.insert(names.begin(), {"Software", "Classes"});
  const RegKey machine = ReadTree(registry.RootFile(HKEY_LOCAL_MACHINE), HKEY_LOCAL_MACHINE);
  if (const RegKey* found = FindKey(machine, names)) return *found;
  return std::nullopt;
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

const std::string& Registry::RootFile(HKEY root) const { return files_[root]; }

std::string Registry::RootFileError(HKEY root) const {
  RegKey tree;
  std::string error;
  LoadTree(RootFile(root), root, &tree, &error);
  return error;
}

bool Registry::KeyExists(HKEY root, std::string_view key) const {
  return ReadKey(*this, root, key).has_value();
}

bool Registry::CreateKey(HKEY root, std::string_view key) const {
  std::vector<std::string_view> names = SplitKeyPath(key);
  if (!IsStorableKeyPath(names)) return false;
  return UpdateTree(RootFile(root), root, [&](RegKey* tree) {
    bool created = false;
    RegKey* target = tree;
    for (std::string_view name : names) {
      created = created || target->FindSubkey(name) == nullptr;
      target = target->FindOrAddSubkey(name);
    }
    return created;
  });
}

std::optional<std::string> Registry::ReadText(HKEY root, std::string_view key,
                                              std::string_view name) const {
  std::optional<RegKey> found = ReadKey(*this, root, key);
  const RegValue* value = found ? found->FindValue(name) : nullptr;
  if (value == nullptr || value->isDword) return std::nullopt;
  return value->text;
}

std::optional<std::uint32_t> Registry::ReadDword(HKEY root, std::string_view key,
                                                 std::string_view name) const {
  std::optional<RegKey> found = ReadKey(*this, root, key);
  const RegValue* value = found ? found->FindValue(name) : nullptr;
  if (value == nullptr || !value->isDword) return std::nullopt;
  return value->dword;
}

bool Registry::WriteText(HKEY root, std::string_view key, std::string_view name,
                         std::string_view value) const {
  return WriteValue(RootFile(root), root, key,
                    RegValue{std::string(name), false, std::string(value), 0});
}

bool Registry::WriteDword(HKEY root, std::string_view key, std::string_view name,
                          std::uint32_t value) const {
  return WriteValue(RootFile(root), root, key, RegValue{std::string(name), true, {}, value});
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
  std::vector<std::string> result;
  if (std::optional<RegKey> found = ReadKey(*this, root, key)) {
    for (const RegKey& subkey : found->subkeys) result.push_back(subkey.name);
  }
  return result;
}

}  // namespace dovetail
