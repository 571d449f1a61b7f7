/*
 * Converts between the text of a registry root file and a tree of RegKey objects, and implements
 * that tree. ParseRegFile goes line by line: OpenSection turns a section line into the current
 * key, and ParseValueLine fills a value that is then stored in that key. FormatRegFile walks the
 * tree the other way, with AppendQuoted writing the escapes that ReadQuoted undoes. The parsing
 * helpers explain a failure in `reason`, and the parse loop takes an empty one as success. Each
 * RegKey keeps vectors for order and maps for lookup, which have to change together.
 */
#include "platform/registry/reg_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/ascii.h"

namespace dovetail {

namespace {

// Returns a view into `s`, not a copy, so it lives only as long as the text behind it.
std::string_view TrimSpaces(std::string_view s) {
  std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// Line breaks must be escaped because ParseRegFile splits the text at every '\n' before it looks
// at quotes.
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
      // Leaves what follows the closing quote to the caller: `"a"=dword:1` becomes `=dword:1`.
      s->remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    // A backslash as the last character has nothing to escape, so the text counts as unterminated.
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
  // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow. "2a" gives 2, then 2
  // * 16 + 10 = 42.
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
  // `line` must not be empty here; ParseRegFile passes only lines that start with '@' or a quote.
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
  // The strict comparison demands at least one character after the prefix; bad digits fall through
  // to the shared message below.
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

// Finds or creates the key named by a section "ROOT\\a\\b" (brackets removed).
bool OpenSection(std::string_view path, std::string_view rootName, RegKey* root, RegKey** key,
                 std::string* reason) {
  // Without a backslash, `slash` is npos and substr takes the whole path, so "[ROOT]" opens the
  // root itself.
  std::size_t slash = path.find('\\');
  if (!EqualsIgnoringAsciiCase(path.substr(0, slash), rootName)) {
    *reason = "key outside " + std::string(rootName);
    return false;
  }
  std::vector<std::string_view> names;
  while (slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
    slash = path.find('\\');
    std::string_view name = path.substr(0, slash);
    // Empty names are dropped: `ROOT\a\\b` gives a and b.
    if (!name.empty()) names.push_back(name);
    // One name over the limit is enough for KeyPathProblem to refuse the path, so the rest need
    // not be collected.
    if (names.size() > kMaxKeyDepth) break;
  }
  *reason = KeyPathProblem(names);
  // The whole path is checked before any key is created, so a refused section leaves the tree as
  // it was.
  if (!reason->empty()) return false;
  *key = root;
  for (std::string_view name : names) *key = (*key)->FindOrAddSubkey(name);
  return true;
}

void FormatValues(const RegKey& key, const std::string& path, std::string* out) {
  // The path is written without escapes; a line break in a key name would split this line, which
  // is why KeyPathProblem refuses one.
  out->append("[").append(path).append("]\n");
  for (const RegValue& value : key.values()) {
    if (value.name.empty()) {
      out->push_back('@');
    } else {
      AppendQuoted(value.name, out);
    }
    out->push_back('=');
    if (value.isDword) {
      // "dword:", eight digits and the terminating null take 15 bytes. The value 42 is written as
      // dword:0000002a.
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

std::size_t NameCharacters(std::string_view name) {
  // UTF-8 continuation bytes do not begin a character.
  return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx: a letter stored as C3 A9 counts once, for its C3.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string KeyPathProblem(const std::vector<std::string_view>& names) {
  if (names.size() > kMaxKeyDepth) {
    return "key path deeper than " + std::to_string(kMaxKeyDepth) + " levels";
  }
  for (std::string_view name : names) {
    if (NameCharacters(name) > kMaxKeyNameLength) {
      return "key name longer than " + std::to_string(kMaxKeyNameLength) + " characters";
    }
    if (name.find_first_of("\r\n") != std::string_view::npos) {
      return "key name holding a line break";
    }
  }
  return {};
}

// The pointer stays valid while other subkeys are added, because subkeys_ owns each key through a
// unique_ptr; removing the subkey ends it.
RegKey* RegKey::FindSubkey(std::string_view subkeyName) {
  auto found = subkeyIndex_.find(AsciiLower(subkeyName));
  return found == subkeyIndex_.end() ? nullptr : found->second;
}

const RegKey* RegKey::FindSubkey(std::string_view subkeyName) const {
  return const_cast<RegKey*>(this)->FindSubkey(subkeyName);
}

RegKey* RegKey::FindOrAddSubkey(std::string_view subkeyName) {
  // A single lookup both searches and reserves the slot; the null placeholder is filled at once
  // when the name is new. An existing key keeps its first spelling.
  auto [slot, added] = subkeyIndex_.try_emplace(AsciiLower(subkeyName), nullptr);
  if (added) {
    subkeys_.push_back(std::make_unique<RegKey>(std::string(subkeyName)));
    slot->second = subkeys_.back().get();
  }
  return slot->second;
}

// The result points into values_, so adding or removing a value of this key may invalidate it.
const RegValue* RegKey::FindValue(std::string_view valueName) const {
  auto found = valueIndex_.find(AsciiLower(valueName));
  return found == valueIndex_.end() ? nullptr : &values_[found->second];
}

bool RegKey::SetValue(const RegValue& value) {
  // The current size is the position that push_back gives the new value.
  auto [slot, added] = valueIndex_.try_emplace(AsciiLower(value.name), values_.size());
  if (added) {
    values_.push_back(value);
    return true;
  }
  RegValue& existing = values_[slot->second];
  // An identical value reports no change, which lets a caller skip rewriting the file.
  if (existing.isDword == value.isDword && existing.text == value.text &&
      existing.dword == value.dword) {
    return false;
  }
  existing.isDword = value.isDword;
  existing.text = value.text;
  existing.dword = value.dword;
  return true;
}

bool RegKey::RemoveValue(std::string_view valueName) {
  auto found = valueIndex_.find(AsciiLower(valueName));
  if (found == valueIndex_.end()) return false;
  std::size_t position = found->second;
  valueIndex_.erase(found);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
  // Positions after the gap move down by one: with a, b, c at 0, 1, 2, removing b turns c's index
  // from 2 into 1.
  for (auto& [name, index] : valueIndex_) {
    if (index > position) --index;
  }
  return true;
}

bool RegKey::RemoveSubkey(std::string_view subkeyName) {
  auto found = subkeyIndex_.find(AsciiLower(subkeyName));
  if (found == subkeyIndex_.end()) return false;
  // The pointer is copied out before its index entry goes; erasing the owning unique_ptr then
  // destroys the whole subtree.
  RegKey* removed = found->second;
  subkeyIndex_.erase(found);
  std::erase_if(subkeys_, [&](const std::unique_ptr<RegKey>& k) { return k.get() == removed; });
  return true;
}

// On failure *root keeps what was parsed before the bad line, so a caller that wants an empty tree
// must reset it.
bool ParseRegFile(std::string_view text, std::string_view rootName, RegKey* root,
                  std::string* error) {
  *root = RegKey(std::string(rootName));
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
      // This also catches a lone "[", so the substr below always has two brackets to strip.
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
  std::string path(rootName);
  // A root without values gets no section of its own, so an empty tree formats as empty text.
  if (!root.values().empty()) FormatValues(root, path, &out);
  // Depth first without recursion: each frame is a key, the next subkey to
  // visit and the length of the path before the key's own name.
  struct Frame {
    const RegKey* key;
    std::size_t next;
    std::size_t pathLength;
  };
  std::vector<Frame> stack{{&root, 0, path.size()}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.key->subkeys().size()) {
      // Cuts the finished key's name off again: leaving b shortens `ROOT\a\b` to `ROOT\a`.
      path.resize(top.pathLength);
      stack.pop_back();
      continue;
    }
    // `next` advances before the push below, which may reallocate the stack and leave `top`
    // dangling; `subkey` refers into the tree and stays valid.
    const RegKey& subkey = *top.key->subkeys()[top.next++];
    std::size_t before = path.size();
    path.append("\\").append(subkey.name());
    // A key with neither values nor subkeys still needs its section, or parsing the text again
    // would lose it.
    if (!subkey.values().empty() || subkey.subkeys().empty()) FormatValues(subkey, path, &out);
    stack.push_back({&subkey, 0, before});
  }
  return out;
}

}  // namespace dovetail
