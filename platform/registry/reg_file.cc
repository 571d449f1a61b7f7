#include "platform/registry/reg_file.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/ascii.h"

namespace dovetail {

namespace {

std::string_view TrimSpaces(std::string_view s) {
  std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  for (char c : text) {
    switch (c) {
      case '\\':
        out->append("\\\\");
        break;
      case '"':
        out->append("\\\"");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      default:
        out->push_back(c);
    }
  }
  out->push_back('"');
}

// Reads a quoted text starting at (*s)[0] == '"' and removes it from *s.
bool ReadQuoted(std::string_view* s, std::string* text, std::string* reason) {
  text->clear();
  std::size_t i = 1;
  for (; i < s->size(); ++i) {
    char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    if (++i == s->size()) break;
    switch ((*s)[i]) {
      case '\\':
        text->push_back('\\');
        break;
      case '"':
        text->push_back('"');
        break;
      case 'n':
        text->push_back('\n');
        break;
      case 'r':
        text->push_back('\r');
        break;
      default:
        *reason = "unknown escape in quoted text";
        return false;
    }
  }
  *reason = "unterminated quoted text";
  return false;
}

bool ReadDwordData(std::string_view s, std::uint32_t* value) {
  if (s.empty() || s.size() > 8) return false;
  *value = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : AsciiLower(c) - 'a' + 10;
    *value = *value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

// Parses `@=data` or `"name"=data`.
bool ParseValueLine(std::string_view line, RegValue* value, std::string* reason) {
  if (line.front() == '@') {
    value->name.clear();
    line.remove_prefix(1);
  } else if (!ReadQuoted(&line, &value->name, reason)) {
    return false;
  }
  line = TrimSpaces(line);
  if (line.empty() || line.front() != '=') {
    *reason = "expected '=' after the value name";
    return false;
  }
  line = TrimSpaces(line.substr(1));
  constexpr std::string_view kDwordPrefix = "dword:";
  if (!line.empty() && line.front() == '"') {
    value->isDword = false;
    if (!ReadQuoted(&line, &value->text, reason)) return false;
    if (!TrimSpaces(line).empty()) {
      *reason = "text after the closing quote";
      return false;
    }
    return true;
  }
  if (line.size() > kDwordPrefix.size() &&
      EqualsIgnoringAsciiCase(line.substr(0, kDwordPrefix.size()), kDwordPrefix)) {
    value->isDword = true;
    if (ReadDwordData(line.substr(kDwordPrefix.size()), &value->dword)) return true;
  }
  *reason = "value data is neither quoted text nor dword:XXXXXXXX";
  return false;
}

bool IsHeaderLine(std::string_view line) {
  return line == "REGEDIT4" || line.starts_with("Windows Registry Editor Version ");
}

// Finds or creates the key named by a section "ROOT\a\b" (brackets removed).
bool OpenSection(std::string_view path, std::string_view rootName, RegKey* root, RegKey** key,
                 std::string* reason) {
  std::size_t slash = path.find('\\');
  if (!EqualsIgnoringAsciiCase(path.substr(0, slash), rootName)) {
    *reason = "key outside " + std::string(rootName);
    return false;
  }
  *key = root;
  while (slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
    slash = path.find('\\');
    std::string_view name = path.substr(0, slash);
    if (!name.empty()) *key = (*key)->FindOrAddSubkey(name);
  }
  return true;
}

void FormatKey(const RegKey& key, const std::string& path, bool isRoot, std::string* out) {
  if (!isRoot || !key.values.empty()) {
    out->append("[").append(path).append("]\n");
    for (const RegValue& value : key.values) {
      if (value.name.empty()) {
        out->push_back('@');
      } else {
        AppendQuoted(value.name, out);
      }
      out->push_back('=');
      if (value.isDword) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", value.dword);
        out->append(digits);
      } else {
        AppendQuoted(value.text, out);
      }
      out->push_back('\n');
    }
    out->push_back('\n');
  }
  for (const RegKey& subkey : key.subkeys) FormatKey(subkey, path + "\\" + subkey.name, false, out);
}

}  // namespace

RegKey* RegKey::FindSubkey(std::string_view subkeyName) {
  for (RegKey& subkey : subkeys) {
    if (EqualsIgnoringAsciiCase(subkey.name, subkeyName)) return &subkey;
  }
  return nullptr;
}

const RegKey* RegKey::FindSubkey(std::string_view subkeyName) const {
  return const_cast<RegKey*>(this)->FindSubkey(subkeyName);
}

RegKey* RegKey::FindOrAddSubkey(std::string_view subkeyName) {
  if (RegKey* existing = FindSubkey(subkeyName)) return existing;
  subkeys.push_back(RegKey{std::string(subkeyName), {}, {}});
  return &subkeys.back();
}

const RegValue* RegKey::FindValue(std::string_view valueName) const {
  for (const RegValue& value : values) {
    if (EqualsIgnoringAsciiCase(value.name, valueName)) return &value;
  }
  return nullptr;
}

bool RegKey::SetValue(const RegValue& value) {
  for (RegValue& existing : values) {
    if (!EqualsIgnoringAsciiCase(existing.name, value.name)) continue;
    if (existing.isDword == value.isDword && existing.text == value.text &&
        existing.dword == value.dword) {
      return false;
    }
    existing.isDword = value.isDword;
    existing.text = value.text;
    existing.dword = value.dword;
    return true;
  }
  values.push_back(value);
  return true;
}

bool RegKey::RemoveValue(std::string_view valueName) {
  return std::erase_if(values, [&](const RegValue& v) { return EqualsIgnoringAsciiCase(v.name, valueName); }) > 0;
}

bool RegKey::RemoveSubkey(std::string_view subkeyName) {
  return std::erase_if(subkeys, [&](const RegKey& k) { return EqualsIgnoringAsciiCase(k.name, subkeyName); }) > 0;
}

bool ParseRegFile(std::string_view text, std::string_view rootName, RegKey* root,
                  std::string* error) {
  *root = RegKey{std::string(rootName), {}, {}};
  RegKey* key = nullptr;
  bool headerAllowed = true;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimSpaces(line);
    if (line.empty() || line.front() == ';') continue;
    // Exported files open with the editor's header line.
    if (std::exchange(headerAllowed, false) && IsHeaderLine(line)) continue;

    std::string reason;
    if (line.front() == '[') {
      if (line.back() != ']') {
        reason = "key line without closing ']'";
      } else {
        OpenSection(line.substr(1, line.size() - 2), rootName, root, &key, &reason);
      }
    } else if (line.front() != '@' && line.front() != '"') {
      reason = "neither a key nor a value";
    } else if (key == nullptr) {
      reason = "value before the first key";
    } else {
      RegValue value;
      if (ParseValueLine(line, &value, &reason)) key->SetValue(value);
    }
    if (!reason.empty()) {
      *error = "line " + std::to_string(lineNumber) + ": " + reason;
      return false;
    }
  }
  return true;
}

std::string FormatRegFile(const RegKey& root, std::string_view rootName) {
  std::string out;
  FormatKey(root, std::string(rootName), true, &out);
  return out;
}

}  // namespace dovetail
