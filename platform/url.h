// URL text as it goes on the wire and as it may be shown to a person.
#ifndef DOVETAIL_PLATFORM_URL_H_
#define DOVETAIL_PLATFORM_URL_H_

#include <string>
#include <string_view>

namespace dovetail {

// Returns `text` with every byte for which `escaped` is true written as "%XX"
// (upper-case hex); every other byte unchanged.
std::string PercentEscape(std::string_view text, bool (*escaped)(unsigned char byte));

// Returns `url` with every space escaped as "%20" and every byte above 0x7F as
// "%XX" (upper-case hex); existing escapes and all other bytes are unchanged.
// Control bytes (a NUL, a line break) are escaped the same way: as they are,
// a NUL would cut the URL short and a line break would be refused.
std::string EscapeUrlForWire(std::string_view url);

// Returns `url` without a "user:password@" (or "user@") part in its authority.
std::string UrlWithoutCredentials(std::string_view url);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_URL_H_
