/*
 * Remembers the origins (scheme, host and port) of the URLs given to Add and tells through
 * Contains whether another URL shares one; both go through OriginOf, so equal origins are equal
 * strings.
 */
#include "transfer/curl/authenticated_origins.h"

#include <curl/curl.h>

#include <memory>

#include "platform/ascii.h"
#include "platform/url.h"

namespace dovetail {

namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of `url`, as curl's own parser reads it; nullopt when it has none.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  // Copied before curl_free releases curl's buffer.
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

std::optional<std::string> OriginOf(const std::string& url) {
  std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
  // The parser that sends the request reads the URL: both see one origin.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, EscapeUrlForWire(url).c_str(), 0) !=
                     CURLUE_OK) {
    return std::nullopt;
  }
  // A URL with a user name in it has no origin here: Add ignores it and Contains answers false.
  if (Part(parsed.get(), CURLUPART_USER, 0)) return std::nullopt;
  std::optional<std::string> scheme = Part(parsed.get(), CURLUPART_SCHEME, 0);
  std::optional<std::string> host = Part(parsed.get(), CURLUPART_HOST, 0);
  std::optional<std::string> port = Part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  std::string lowerScheme = AsciiLower(*scheme);
  if (lowerScheme != "http" && lowerScheme != "https") return std::nullopt;
  return lowerScheme + "://" + AsciiLower(*host) + ":" + *port;
}

void AuthenticatedOrigins::Add(const std::string& url) {
  // URLs without an origin are dropped silently.
  if (std::optional<std::string> origin = OriginOf(url)) origins_.insert(std::move(*origin));
}

bool AuthenticatedOrigins::Contains(const std::string& url) const {
  std::optional<std::string> origin = OriginOf(url);
  return origin && origins_.count(*origin) != 0;
}

}  // namespace dovetail
