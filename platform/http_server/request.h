// Decoding a request target into its path and query parameters.
#ifndef DOVETAIL_PLATFORM_HTTP_SERVER_REQUEST_H_
#define DOVETAIL_PLATFORM_HTTP_SERVER_REQUEST_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovetail::http_server {

// `text` with each "%XX" decoded (a "%" without two hex digits stays), and
// "+" as a space when `plusIsSpace`.
std::string DecodePercent(std::string_view text, bool plusIsSpace);
// The decoded path of `target` and its query's parameters in order
// ("a=1&b" gives {a, 1}, {b, ""}).
void SplitTarget(std::string_view target, std::string* path,
                 std::vector<std::pair<std::string, std::string>>* params);

}  // namespace dovetail::http_server

#endif  // DOVETAIL_PLATFORM_HTTP_SERVER_REQUEST_H_
