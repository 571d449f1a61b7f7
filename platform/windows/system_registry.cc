// The system's registry (advapi32): text values as REG_SZ, numbers as
// REG_DWORD, UTF-16 names and texts at the calls. The system keeps key and
// value names without regard to case and merges the classes roots itself.
#include "platform/registry/registry_store.h"

#include <windows.h>

#include <utility>

#include "platform/files.h"
#include "platform/registry/reg_file.h"
#include "platform/windows/system_calls.h"

namespace dovetail {

namespace {

// One open key, closed on destruction.
class OpenKey {
 public:
  OpenKey() = default;
  // A copy would close the same key twice.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // For the open and create calls to write into. Use it once per object: a key already held would
  // be overwritten without being closed.
  HKEY* Out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The system's form of a key path: names joined by "\", empty ones dropped.
std::wstring SystemKeyPath(std::string_view key) {
  std::string joined;
  for (std::string_view name : SplitKeyPath(key)) {
    if (!joined.empty()) joined += '\\';
    joined += name;
  }
  return WideFromUtf8(joined);
}

bool Open(HKEY root, std::string_view key, REGSAM access, OpenKey* opened) {
  return RegOpenKeyExW(root, SystemKeyPath(key).c_str(), 0, access, opened->Out()) ==
         ERROR_SUCCESS;
}

// Registry functions return their error code instead of setting the last error, so the caller
// passes `status` in.
RegistryStatus Failure(RegistryStatus::Failure failure, HKEY root, std::string_view key,
                       LSTATUS status) {
  std::string message = std::string(RootName(root)) + "\\" + std::string(key) + ": ";
  wchar_t* text = nullptr;
  // The system allocates the text, hence the pointer to a pointer and the LocalFree below. Inserts
  // are ignored because no arguments are supplied for placeholders in the message.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0,
                 nullptr);
  if (text != nullptr) {
    std::string reason = Utf8FromWide(text);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    message += reason;
  } else {
    message += "error " + std::to_string(status);
  }
  return RegistryStatus{failure, std::move(message)};
}

// Why `key` cannot be stored, or "".
std::string Problem(std::string_view key) { return KeyPathProblem(SplitKeyPath(key)); }

// The value `name` of `key` as raw data and type; false when missing.
bool QueryValue(HKEY root, std::string_view key, std::string_view name, DWORD* type,
                std::wstring* data) {
  // Starts with whatever size `data` has and asks again until the value fits. With empty `data`, a
  // stored "ab" (6 bytes with its terminator) first yields only the size, `data` grows to 3
  // characters, and the second call reads it. It is a loop because the value may grow between two
  // calls.
  OpenKey opened;
  if (!Open(root, key, KEY_QUERY_VALUE, &opened)) return false;
  std::wstring valueName = WideFromUtf8(name);
  for (;;) {
    DWORD bytes = static_cast<DWORD>(data->size() * sizeof(wchar_t));
    LSTATUS status = RegQueryValueExW(opened.get(), valueName.c_str(), nullptr, type,
                                      reinterpret_cast<BYTE*>(data->data()), &bytes);
    // A call with no room may report the size either as an error or as a success, so both lead to
    // another round.
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data->empty() && bytes > 0)) {
      // Rounds up, as a value may hold an odd number of bytes: 5 bytes need 3 characters.
      data->resize((bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t));
      continue;
    }
    if (status != ERROR_SUCCESS) return false;
    // Trims the buffer when the value turned out shorter than the room offered.
    data->resize((bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t));
    return true;
  }
}

// Holds no state of its own: each operation opens the key it needs, and OpenKey closes it on
// return, so one instance can serve every Registry.
class SystemStore : public RegistryStore {
 public:
  const std::string& RootFile(HKEY) const override {
    // Static because a reference to it is returned.
    static const std::string none;
    return none;
  }

  std::string RootFileError(HKEY) const override { return {}; }

  bool KeyExists(HKEY root, std::string_view key) const override {
    OpenKey opened;
    // A key that exists but may not be read also counts as missing here.
    return Open(root, key, KEY_READ, &opened);
  }

  std::optional<std::string> ReadText(HKEY root, std::string_view key,
                                      std::string_view name) const override {
    DWORD type = 0;
    std::wstring data;
    // Expandable text is accepted too, and returned with its %NAME% parts unexpanded.
    if (!QueryValue(root, key, name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return std::nullopt;
    }
    // The stored terminator (or several) is no part of the text.
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return Utf8FromWide(data);
  }

  std::optional<std::uint32_t> ReadDword(HKEY root, std::string_view key,
                                         std::string_view name) const override {
    OpenKey opened;
    if (!Open(root, key, KEY_QUERY_VALUE, &opened)) return std::nullopt;
    DWORD type = 0, value = 0, bytes = sizeof value;
    // A value longer than four bytes already fails the call; the type and size tests refuse the
    // shorter ones that are not a DWORD.
    if (RegQueryValueExW(opened.get(), WideFromUtf8(name).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value) {
      return std::nullopt;
    }
    return value;
  }

  RegistryStatus WriteDword(HKEY root, std::string_view key, std::string_view name,
                            std::uint32_t value) const override {
    // Checked before Create, so that a refused path leaves no key behind.
    if (std::string problem = Problem(key); !problem.empty()) {
      return RegistryStatus{RegistryStatus::kInvalidKey, problem};
    }
    OpenKey opened;
    LSTATUS status = Create(root, key, &opened);
    if (status == ERROR_SUCCESS) {
      DWORD data = value;
      status = RegSetValueExW(opened.get(), WideFromUtf8(name).c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&data), sizeof data);
    }
    if (status != ERROR_SUCCESS) return Failure(RegistryStatus::kWriteFailed, root, key, status);
    return {};
  }

  // The system registry has no change of several keys at once: the changes
  // are checked first and then made one by one, so a failing system call
  // leaves those before it made.
  RegistryStatus Apply(HKEY root, const std::vector<RegistryChange>& changes) const override {
    for (const RegistryChange& change : changes) {
      std::string problem = Problem(change.key);
      // Removals are exempt: the second loop skips an empty path and takes a missing key as
      // already removed.
      if (!problem.empty() && change.kind != RegistryChange::kDeleteKeyTree) {
        return RegistryStatus{RegistryStatus::kInvalidKey, problem};
      }
    }
    for (const RegistryChange& change : changes) {
      if (change.kind == RegistryChange::kDeleteKeyTree) {
        // An empty path would name the root itself, and the call would then delete everything
        // below it.
        if (SplitKeyPath(change.key).empty()) continue;
        LSTATUS status = RegDeleteTreeW(root, SystemKeyPath(change.key).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
          return Failure(RegistryStatus::kWriteFailed, root, change.key, status);
        }
        continue;
      }
      OpenKey opened;
      LSTATUS status = Create(root, change.key, &opened);
      // A change that only creates a key is complete once Create has succeeded.
      if (status == ERROR_SUCCESS && change.kind == RegistryChange::kSetText) {
        std::wstring text = WideFromUtf8(change.value);
        // The size is in bytes and includes the terminator: "ab" is stored as (2 + 1) * 2 = 6
        // bytes.
        status = RegSetValueExW(opened.get(), WideFromUtf8(change.name).c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      }
      if (status != ERROR_SUCCESS) {
        return Failure(RegistryStatus::kWriteFailed, root, change.key, status);
      }
    }
    return {};
  }

  // False also when the key or the value does not exist.
  bool DeleteValue(HKEY root, std::string_view key, std::string_view name) const override {
    OpenKey opened;
    return Open(root, key, KEY_SET_VALUE, &opened) &&
           RegDeleteValueW(opened.get(), WideFromUtf8(name).c_str()) == ERROR_SUCCESS;
  }

  bool DeleteKeyTree(HKEY root, std::string_view key) const override {
    // Guards the root's whole content, as in Apply. Unlike there, a missing key is reported as
    // false.
    if (SplitKeyPath(key).empty()) return false;
    return RegDeleteTreeW(root, SystemKeyPath(key).c_str()) == ERROR_SUCCESS &&
           !KeyExists(root, key);
  }

  std::vector<std::string> SubkeyNames(HKEY root, std::string_view key) const override {
    std::vector<std::string> names;
    OpenKey opened;
    if (!Open(root, key, KEY_ENUMERATE_SUB_KEYS, &opened)) return names;
    wchar_t name[kMaxKeyNameLength + 1];
    for (DWORD i = 0;; ++i) {
      // Set anew for each call, which takes the buffer's room here and replaces it with the name's
      // length without the terminator.
      DWORD length = kMaxKeyNameLength + 1;
      // Any error ends the list, not just running out of subkeys, so the caller gets the names
      // read up to then.
      if (RegEnumKeyExW(opened.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.push_back(Utf8FromWide({name, length}));
    }
    return names;
  }

 private:
  // Opens the key if it exists and otherwise creates it along with missing parents. Non-volatile
  // keys outlast a restart.
  static LSTATUS Create(HKEY root, std::string_view key, OpenKey* opened) {
    return RegCreateKeyExW(root, SystemKeyPath(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, opened->Out(), nullptr);
  }
};

}  // namespace

// The variable is read on every call, so a later change affects the registries made after it. The
// system store is created on first need and then shared.
Registry Registry::Default() {
  // Tests (and anyone who asks for it) keep the file store in a folder.
  std::string folder = EnvironmentValue("DOVETAIL_REGISTRY_DIR");
  if (!folder.empty()) return InFolder(folder);
  static const std::shared_ptr<const RegistryStore> system = std::make_shared<SystemStore>();
  return Registry(system);
}

}  // namespace dovetail
