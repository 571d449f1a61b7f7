#include "platform/url.h"

#include "platform/hex.h"

namespace dovetail {

std::string PercentEscape(std::string_view text, bool (*escaped)(unsigned char byte)) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) {
      out += '%';
      out += HexDigit(byte >> 4, HexCase::kUpper);
      out += HexDigit(byte & 0x0F, HexCase::kUpper);
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeUrlForWire(std::string_view url) {
  return PercentEscape(url, [](unsigned char byte) { return byte <= ' ' || byte >= 0x7F; });
}

std::string UrlWithoutCredentials(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += url.substr(start + at + 1);
  return out;
}

}  // namespace dovetail
