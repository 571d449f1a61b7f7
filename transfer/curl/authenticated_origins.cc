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

void AuthenticatedOrigins::Note(const std::string& url, const AuthenticationOutcome& outcome) {
  std::optional<std::string> origin = OriginOf(url);
  if (!origin) return;
  if (outcome.taken != AuthenticationOutcome::Scheme::kNone) {
    origins_[*origin] = outcome.taken;
  } else if (outcome.refused) {
    origins_.erase(*origin);
  }
}

bool AuthenticatedOrigins::Contains(const std::string& url) const {
  std::optional<std::string> origin = OriginOf(url);
  return origin && origins_.count(*origin) != 0;
}

bool AuthenticatedOrigins::TakesBasic(const std::string& url) const {
  std::optional<std::string> origin = OriginOf(url);
  if (!origin) return false;
  auto found = origins_.find(*origin);
  return found != origins_.end() && found->second == AuthenticationOutcome::Scheme::kBasic;
}

}  // namespace dovetail
