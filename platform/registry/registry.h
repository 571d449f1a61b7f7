// The registry store: per-user, per-machine and classes roots of keys with
// text and DWORD values, kept in `.reg`-style text files.
//
// Key paths use "\" between names; empty names (a doubled, leading or trailing
// "\") are ignored. Key and value names compare without regard to ASCII case and
// keep the case they were created with. An empty value name is the key's
// default value. Every change applies itself to the file's current tree and
// writes the file back atomically under a cross-process lock (a ".lock" file
// beside it, taken in turn and waited for at most 5 seconds), so that several
// processes may share one store. A file is parsed again only when its stamp
// changed. Values are kept byte for byte. Key paths are limited to 512 names
// of at most 255 characters each; a change naming a longer one fails.
//
// A root file that cannot be read or parsed reads as an empty root (reported
// once on stderr and by RootFileError), and every change to that root fails
// so that the file is never replaced by less than it holds.
//
// Reads of HKEY_CLASSES_ROOT see the user's classes over the machine's: a key
// the classes file lacks is read from HKEY_LOCAL_MACHINE\Software\Classes.
// Writes to HKEY_CLASSES_ROOT go to the user's classes file.
//
// Where the roots live: DOVETAIL_REGISTRY_DIR, when set, holds all three
// (user.reg, machine.reg, classes.reg). Otherwise the user and classes roots
// live in $XDG_CONFIG_HOME/dovetail/ (~/.config/dovetail/) and the machine
// root in /etc/dovetail/.
#ifndef DOVETAIL_PLATFORM_REGISTRY_REGISTRY_H_
#define DOVETAIL_PLATFORM_REGISTRY_REGISTRY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovetail {

#ifdef _WIN32
}  // namespace dovetail
// The roots are the system's own keys there.
#include "platform/automation/windows_sdk.h"
namespace dovetail {
#else
enum HKEY { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
#endif

class RegistryStore;

// The outcome of a change to the store: success, or what failed.
struct RegistryStatus {
  enum Failure { kNone, kInvalidKey, kUnusableFile, kLockTimeout, kWriteFailed };
  Failure failure = kNone;
  std::string message;  // what failed, naming the file or the key's problem; "" on success

  // Callers test a change like the bool it used to be.
  operator bool() const { return failure == kNone; }  // NOLINT(google-explicit-constructor)
};

// One text value of a batch written by Registry::WriteTexts.
struct RegistryText {
  std::string key;
  std::string name;  // "" for the default value
  std::string value;
};

// One step of a batch applied by Registry::Apply.
struct RegistryChange {
  enum Kind { kSetText, kCreateKey, kDeleteKeyTree };
  Kind kind = kSetText;
  std::string key;
  std::string name;   // kSetText: the value's name, "" for the default value
  std::string value;  // kSetText: the text
};

class Registry {
 public:
  // The store at the standard places (or DOVETAIL_REGISTRY_DIR), read anew
  // from the environment at each call. On Windows the standard place is the
  // system's registry (DOVETAIL_REGISTRY_DIR still names a file store).
  static Registry Default();
  // A store whose three root files live in `folder`.
  static Registry InFolder(std::string folder);

  // Whether an unusable root file is reported on stderr (on by default). A
  // program that also loads the component, whose own copy of this layer
  // reports, turns its copy's reports off so that each is told once.
  static void ReportUnusableFiles(bool report);

  // The file that holds `root` ("" for the system's registry).
  const std::string& RootFile(HKEY root) const;

  // Why the file of `root` cannot be used, or "" when it can (a missing file is an empty root).
  std::string RootFileError(HKEY root) const;

  bool KeyExists(HKEY root, std::string_view key) const;
  // Creates the key and its missing parents. Returns true iff it exists afterwards.
  // A key path beyond the limits, or a name holding a line break, cannot be
  // stored: changes naming one fail with kInvalidKey.
  RegistryStatus CreateKey(HKEY root, std::string_view key) const;
  // Returns the text value `name` ("" for the default value) of `key`, or
  // nullopt when the key or value is missing or not text.
  std::optional<std::string> ReadText(HKEY root, std::string_view key,
                                      std::string_view name = {}) const;
  std::optional<std::uint32_t> ReadDword(HKEY root, std::string_view key,
                                         std::string_view name) const;
  // Creates the key when missing and sets the value. Returns false on failure.
  RegistryStatus WriteText(HKEY root, std::string_view key, std::string_view name,
                           std::string_view value) const;
  RegistryStatus WriteDword(HKEY root, std::string_view key, std::string_view name,
                            std::uint32_t value) const;
  // Sets every value of `texts` (creating missing keys) in one change of the
  // file: either all of them are written or none.
  RegistryStatus WriteTexts(HKEY root, const std::vector<RegistryText>& texts) const;
  // Applies `changes` in order (set a text value creating missing keys, create
  // a key, remove a key with its subkeys) in one change of the file: a reader
  // or a crash sees all of them or none. Fails, writing nothing, on a key to
  // set or create that cannot be stored; a key to remove that is missing is no change.
  RegistryStatus Apply(HKEY root, const std::vector<RegistryChange>& changes) const;
  // Returns true iff the value existed and was removed.
  bool DeleteValue(HKEY root, std::string_view key, std::string_view name) const;
  // Removes the key with all its subkeys. Returns true iff it existed and was removed.
  bool DeleteKeyTree(HKEY root, std::string_view key) const;
  // Names of the direct subkeys, in their stored case.
  std::vector<std::string> SubkeyNames(HKEY root, std::string_view key) const;

 private:
  explicit Registry(std::shared_ptr<const RegistryStore> store);
  std::shared_ptr<const RegistryStore> store_;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_REGISTRY_REGISTRY_H_
