/*
 * String checks and rewrites for names, paths, URLs and short server answers; none of them keeps
 * state, so they can be called in any order. A URL is tested by cutting its last segment, decoding
 * that once and handing it to the plain name test. One small ASCII alphabet serves both the
 * machine name and the revision check, so widening it changes what both let through.
 */
#include "checkin/upload_names.h"

#include "platform/ascii.h"

namespace dovetail {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%", so one in the last two positions is copied as
    // it stands. The second digit is read only once the first is valid, which keeps i + 2 in
    // range.
    int hi = i + 2 < text.size() && text[i] == '%' ? HexDigit(text[i + 1]) : -1;
    int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string VersionedName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // The marker runs from dot to dot, so four characters must precede the last dot: "part.prt.3"
  // has it at index 8 and the marker starts at 4. A smaller index would wrap in the unsigned
  // subtraction.
  if (dot == std::string_view::npos || dot < 4) return std::string(name);
  std::string marker = AsciiLower(name.substr(dot - 4, 5));
  if (marker == ".prt." || marker == ".asm." || marker == ".drw." || marker == ".frm.") {
    return std::string(name.substr(0, dot));
  }
  return std::string(name);
}

std::string LastSegment(std::string_view localPath) {
  std::size_t end = localPath.find_last_not_of('/');
  if (end == std::string_view::npos) return {};
  localPath = localPath.substr(0, end + 1);
  std::size_t slash = localPath.rfind('/');
  return std::string(slash == std::string_view::npos ? localPath : localPath.substr(slash + 1));
}

bool IsServerScriptName(std::string_view name) {
  std::size_t end = name.find_last_not_of(". ");
  if (end == std::string_view::npos || end < 3) return false;
  std::string suffix = AsciiLower(name.substr(end - 3, 4));
  return suffix == ".asp" || suffix == ".asa";
}

bool IsServerScriptUrl(std::string_view url) {
  std::size_t slash = url.rfind('/');
  return IsServerScriptName(
      PercentDecoded(slash == std::string_view::npos ? url : url.substr(slash + 1)));
}

std::string MachineNameForUrl(std::string_view computerName) {
  std::string out;
  for (char c : computerName) {
    if (IsNameCharacter(c) && out.size() < 15) out += c;
  }
  return out;
}

bool IsUsableIncomingToken(std::string_view token) {
  if (token.size() > 255) return false;
  for (char c : token) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '?' || c == '#' || c == '\\') return false;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = token.find('/', start);
    // For the last segment slash is npos; substr cuts the huge count that results to the rest of
    // the token.
    if (token.substr(start, slash - start) == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::string> RevisionFromAnswer(std::string_view answer) {
  std::size_t end = answer.find_last_not_of("\r\n");
  std::string_view revision = end == std::string_view::npos ? "" : answer.substr(0, end + 1);
  if (revision.empty() || revision.size() > 32) return std::nullopt;
  for (char c : revision) {
    if (!IsNameCharacter(c) && c != '.') return std::nullopt;
  }
  // These words pass the character test, so they are refused by name, in this exact case only.
  for (std::string_view token : {"S_OK", "S_FALSE", "S_TRUE", "E_NOTFOUND"}) {
    if (revision == token) return std::nullopt;
  }
  return std::string(revision);
}

}  // namespace dovetail
