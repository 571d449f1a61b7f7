// The text layout of one registry root file: sections "[ROOT\Key\Path]" each
// followed by its values, "@=" for the default value, "\"name\"=\"text\"" and
// "\"name\"=dword:0000002a". Inside quotes, "\\", "\"", "\n" and "\r" stand for
// a backslash, a quote, a line feed and a carriage return; every other byte is
// kept as it is. Blank lines and lines starting with ";" are ignored, and so
// is an editor's header line ("REGEDIT4", "Windows Registry Editor Version
// 5.00") before the first key. A key without values of its own is written only
// when it has no subkeys: the sections of its subkeys create it.
#ifndef DOVETAIL_PLATFORM_REGISTRY_REG_FILE_H_
#define DOVETAIL_PLATFORM_REGISTRY_REG_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dovetail {

// The limits of a key path, as on the desktop registry: names per path below
// the root, and characters per name.
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyNameLength = 255;

// Why `names` (a key path below the root, without empty names) cannot be
// stored, or "" when it can: too deep, a name too long, or a line break.
std::string KeyPathProblem(const std::vector<std::string_view>& names);

struct RegValue {
  std::string name;  // "" for the default value
  bool isDword = false;
  std::string text;
  std::uint32_t dword = 0;
};

// One key with its values and subkeys, in the order they were first stored.
// Names are compared with ASCII letters taken without regard to case; both
// are indexed, so that a lookup costs the same for one subkey as for many.
class RegKey {
 public:
  explicit RegKey(std::string name) : name_(std::move(name)) {}
  RegKey(RegKey&&) = default;
  RegKey& operator=(RegKey&&) = default;

  const std::string& name() const { return name_; }
  const std::vector<RegValue>& values() const { return values_; }
  const std::vector<std::unique_ptr<RegKey>>& subkeys() const { return subkeys_; }

  // The direct subkey `name`; null when missing.
  RegKey* FindSubkey(std::string_view name);
  const RegKey* FindSubkey(std::string_view name) const;
  // The direct subkey `name`, appended when missing.
  RegKey* FindOrAddSubkey(std::string_view name);
  // The value `name`; null when missing.
  const RegValue* FindValue(std::string_view name) const;
  // Stores `value` (an existing name keeps its case). Returns true iff anything changed.
  bool SetValue(const RegValue& value);
  // Returns true iff the value `name` existed and was removed.
  bool RemoveValue(std::string_view name);
  // Returns true iff the direct subkey `name` existed and was removed with its subkeys.
  bool RemoveSubkey(std::string_view name);

 private:
  std::string name_;
  std::vector<RegValue> values_;
  std::unordered_map<std::string, std::size_t> valueIndex_;  // lower-cased name -> position
  std::vector<std::unique_ptr<RegKey>> subkeys_;
  std::unordered_map<std::string, RegKey*> subkeyIndex_;  // lower-cased name -> subkey
};

// Parses `text`, the file of the root named `rootName`, into *root (which it
// empties first), in one pass. A key path beyond the limits above is refused.
// On failure stores "line N: reason" in *error and returns false.
bool ParseRegFile(std::string_view text, std::string_view rootName, RegKey* root,
                  std::string* error);
// The file text of the tree `root` of the root named `rootName`.
std::string FormatRegFile(const RegKey& root, std::string_view rootName);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_REGISTRY_REG_FILE_H_
