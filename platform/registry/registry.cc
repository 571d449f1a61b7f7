// Registry forwards to its store; what both stores share.
#include "platform/registry/registry.h"

#include <utility>

#include "platform/registry/registry_store.h"

namespace dovetail {

// Compares one by one instead of using a switch, since the Windows roots are handles and not
// integer constants. A root that is neither the user's nor the machine's gives 0, as
// HKEY_CLASSES_ROOT does.
int RootIndex(HKEY root) {
  if (root == HKEY_CURRENT_USER) return 1;
  if (root == HKEY_LOCAL_MACHINE) return 2;
  return 0;
}

const char* RootName(HKEY root) {
  // The order must match RootIndex: HKEY_CURRENT_USER gives 1, the second name.
  static constexpr const char* kNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                           "HKEY_LOCAL_MACHINE"};
  return kNames[RootIndex(root)];
}

// The returned names are views into `path` and are valid only while its characters live. "A\\B\"
// is cut into "A", "" and "B", and the empty piece is dropped.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    std::size_t slash = path.find('\\');
    std::string_view name = path.substr(0, slash);
    if (!name.empty()) names.push_back(name);
    // The last name has no "\" after it, so the rest is consumed whole: npos + 1 would wrap to 0,
    // remove nothing and loop forever.
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return names;
}

// Copies of a Registry share this one store.
Registry::Registry(std::shared_ptr<const RegistryStore> store) : store_(std::move(store)) {}

Registry Registry::InFolder(std::string folder) { return Registry(MakeFileStoreIn(folder)); }

void Registry::ReportUnusableFiles(bool report) { ReportUnusableRegistryFiles(report); }

const std::string& Registry::RootFile(HKEY root) const { return store_->RootFile(root); }

std::string Registry::RootFileError(HKEY root) const { return store_->RootFileError(root); }

bool Registry::KeyExists(HKEY root, std::string_view key) const {
  return store_->KeyExists(root, key);
}

RegistryStatus Registry::CreateKey(HKEY root, std::string_view key) const {
  return Apply(root, {{RegistryChange::kCreateKey, std::string(key), {}, {}}});
}

std::optional<std::string> Registry::ReadText(HKEY root, std::string_view key,
                                              std::string_view name) const {
  return store_->ReadText(root, key, name);
}

std::optional<std::uint32_t> Registry::ReadDword(HKEY root, std::string_view key,
                                                 std::string_view name) const {
  return store_->ReadDword(root, key, name);
}

RegistryStatus Registry::WriteText(HKEY root, std::string_view key, std::string_view name,
                                   std::string_view value) const {
  return Apply(root, {{RegistryChange::kSetText, std::string(key), std::string(name),
                       std::string(value)}});
}

// RegistryChange carries only text, so a DWORD cannot join a batch and goes to the store by its
// own method.
RegistryStatus Registry::WriteDword(HKEY root, std::string_view key, std::string_view name,
                                    std::uint32_t value) const {
  return store_->WriteDword(root, key, name, value);
}

// The order of `texts` is kept, so when a key and name occur twice the later value stands.
RegistryStatus Registry::WriteTexts(HKEY root, const std::vector<RegistryText>& texts) const {
  std::vector<RegistryChange> changes;
  changes.reserve(texts.size());
  for (const RegistryText& text : texts) {
    changes.push_back({RegistryChange::kSetText, text.key, text.name, text.value});
  }
  return Apply(root, changes);
}

RegistryStatus Registry::Apply(HKEY root, const std::vector<RegistryChange>& changes) const {
  return store_->Apply(root, changes);
}

bool Registry::DeleteValue(HKEY root, std::string_view key, std::string_view name) const {
  return store_->DeleteValue(root, key, name);
}

bool Registry::DeleteKeyTree(HKEY root, std::string_view key) const {
  return store_->DeleteKeyTree(root, key);
}

std::vector<std::string> Registry::SubkeyNames(HKEY root, std::string_view key) const {
  return store_->SubkeyNames(root, key);
}

}  // namespace dovetail
