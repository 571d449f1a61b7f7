/*
 * Replaces the component's built-in texts with translated ones from a data file. UseSatelliteTexts
 * walks the candidate paths in order and stops at the first file that is not missing, even when
 * that file is then refused. Its bytes go through the parser, which takes the whole file or none
 * of it, then through the merge, which fills the gaps. Only the merged result is installed, so
 * nothing changes until a file has passed each step.
 */
#include "com/satellite_texts.h"

#include <charconv>
#include <cstdio>

#include "core/error_list.h"
#include "core/string_table.h"
#include "platform/files.h"

namespace dovetail {

namespace {

constexpr const char* kRelativePath = "/dovetail/DovetailLg";

// The identifiers of the component's string table.
constexpr int kFirstText = kTextProductName;
constexpr int kLastText = kTextWorkingFolderCaption;

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A backslash that ends the text or precedes any other character is kept. Skipping the second
    // character of a pair makes an escaped backslash followed by n come out as a backslash and an
    // n, not as a line feed.
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> SatelliteTextPaths() {
  std::vector<std::string> paths;
  std::string home = EnvironmentValue("XDG_DATA_HOME");
  if (home.empty() || home.front() != '/') home = EnvironmentValue("HOME") + "/.local/share";
  paths.push_back(home + kRelativePath);
  std::string dirs = EnvironmentValue("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  std::size_t start = 0;
  // A trailing colon leaves start equal to the size; find and substr accept that and give an empty
  // folder, which is dropped.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string folder = dirs.substr(start, end - start);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Relative entries would depend on the working folder: skipped.
    if (!folder.empty() && folder.front() == '/') paths.push_back(folder + kRelativePath);
    start = end + 1;
  }
  return paths;
}

std::optional<TextTable> ParseSatelliteTexts(std::string_view data, std::string* error) {
  TextTable texts;
  int lineNumber = 0;
  while (!data.empty()) {
    std::size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    int id = 0;
    auto [rest, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    bool separated = rest < line.data() + line.size() && (*rest == ' ' || *rest == '\t');
    // from_chars accepts a minus sign, so a negative number gets this far. The range is tested
    // before the lookup, which then refuses the gaps between the identifiers.
    if (ec != std::errc() || !separated || id < kFirstText || id > kLastText ||
        BuiltInText(id).empty()) {
      *error = "line " + std::to_string(lineNumber) + " is not an identifier of a text and its text";
      return std::nullopt;
    }
    // Exactly one separator is dropped: in "133 Sumpf" rest is at offset 3 and the text starts at
    // 4. A repeated identifier overwrites the earlier text.
    texts[id] = Unescape(line.substr(static_cast<std::size_t>(rest + 1 - line.data())));
  }
  return texts;
}

TextTable MergeSatelliteTexts(const TextTable& satellite) {
  TextTable merged;
  for (int id = kFirstText; id <= kLastText; ++id) {
    std::string own = BuiltInText(id);
    if (own.empty()) continue;
    auto it = satellite.find(id);
    // A text that is not an error text may be replaced by anything, even by an empty text.
    bool usable = it != satellite.end() && (!IsErrorText(own) || IsErrorText(it->second));
    merged[id] = usable ? it->second : own;
  }
  return merged;
}

bool UseSatelliteTexts() {
  for (const std::string& path : SatelliteTextPaths()) {
    std::string data, reason;
    ProtectedRead read = ReadProtectedFile(path, &data, &reason);
    if (read == ProtectedRead::kMissing) continue;
    std::optional<TextTable> texts;
    // Any result other than kRead leaves texts empty, so a file that was not read and a malformed
    // one share the way out below.
    if (read == ProtectedRead::kRead) texts = ParseSatelliteTexts(data, &reason);
    if (!texts) {
      std::fprintf(stderr, "dovetail: not using the texts of %s: %s\n", path.c_str(),
                   reason.c_str());
      return false;
    }
    // Lives as long as the process: the string table points at it.
    static TextTable table;
    table = MergeSatelliteTexts(*texts);
    UseTextResources(&table);
    return true;
  }
  return false;
}

}  // namespace dovetail
