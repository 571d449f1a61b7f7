// The text layout of one registry root file: sections "[ROOT\Key\Path]" each
// followed by its values, "@=" for the default value, "\"name\"=\"text\"" and
// "\"name\"=dword:0000002a". Inside quotes, "\\", "\"", "\n" and "\r" stand for
// a backslash, a quote, a line feed and a carriage return; every other byte is
// kept as it is. Blank lines and lines starting with ";" are ignored, and so
// is an editor's header line ("REGEDIT4", "Windows Registry Editor Version
// 5.00") before the first key.
#ifndef DOVETAIL_PLATFORM_REGISTRY_REG_FILE_H_
#define DOVETAIL_PLATFORM_REGISTRY_REG_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dovetail {

struct RegValue {
  std::string name;  // "" for the default value
  bool isDword = false;
  std::string text;
  std::uint32_t dword = 0;
};

// One key with its values and subkeys, in the order they were first stored.
struct RegKey {
  std::string name;
  std::vector<RegValue> values;
  std::vector<RegKey> subkeys;

  // Names are compared with ASCII letters taken without regard to case.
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
};

// Parses `text`, the file of the root named `rootName`, into *root (which it
// empties first). On failure stores "line N: reason" in *error and returns false.
bool ParseRegFile(std::string_view text, std::string_view rootName, RegKey* root,
                  std::string* error);
// The file text of the tree `root` of the root named `rootName`.
std::string FormatRegFile(const RegKey& root, std::string_view rootName);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_REGISTRY_REG_FILE_H_
