// The registry store: per-user, per-machine and classes roots of keys with
// text and DWORD values, kept in `.reg`-style text files.
//
// Key paths use "\" between names; empty names (a doubled, leading or trailing
// "\") are ignored. Key and value names compare without regard to ASCII case and
// keep the case they were created with. An empty value name is the key's
// default value. Every change rereads the file, applies itself and writes the
// file back atomically under a cross-process lock (a ".lock" file beside it),
// so that several processes may share one store. Values are kept byte for byte.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovetail {

enum HKEY { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

class Registry {
 public:
  // The store at the standard places (or DOVETAIL_REGISTRY_DIR), read anew
  // from the environment at each call.
  static Registry Default();
  // A store whose three root files live in `folder`.
  static Registry InFolder(std::string folder);

  // The file that holds `root`.
  const std::string& RootFile(HKEY root) const;

  // Why the file of `root` cannot be used, or "" when it can (a missing file is an empty root).
  std::string RootFileError(HKEY root) const;

  bool KeyExists(HKEY root, std::string_view key) const;
  // Creates the key and its missing parents. Returns true iff it exists afterwards.
  // Key names holding a line break cannot be stored: writes naming one fail.
  bool CreateKey(HKEY root, std::string_view key) const;
  // Returns the text value `name` ("" for the default value) of `key`, or
  // nullopt when the key or value is missing or not text.
  std::optional<std::string> ReadText(HKEY root, std::string_view key,
                                      std::string_view name = {}) const;
  std::optional<std::uint32_t> ReadDword(HKEY root, std::string_view key,
                                         std::string_view name) const;
  // Creates the key when missing and sets the value. Returns false on failure.
  bool WriteText(HKEY root, std::string_view key, std::string_view name,
                 std::string_view value) const;
  bool WriteDword(HKEY root, std::string_view key, std::string_view name,
                  std::uint32_t value) const;
  // Returns true iff the value existed and was removed.
  bool DeleteValue(HKEY root, std::string_view key, std::string_view name) const;
  // Removes the key with all its subkeys. Returns true iff it existed and was removed.
  bool DeleteKeyTree(HKEY root, std::string_view key) const;
  // Names of the direct subkeys, in their stored case.
  std::vector<std::string> SubkeyNames(HKEY root, std::string_view key) const;

 private:
  explicit Registry(std::string user, std::string machine, std::string classes);
  std::string files_[3];
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_REGISTRY_REGISTRY_H_
