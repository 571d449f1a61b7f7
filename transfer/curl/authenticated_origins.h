// The origins (scheme, host and port) whose authentication challenge a
// transfer client answered with its credentials and was let in by.
#ifndef DOVETAIL_TRANSFER_CURL_AUTHENTICATED_ORIGINS_H_
#define DOVETAIL_TRANSFER_CURL_AUTHENTICATED_ORIGINS_H_

#include <optional>
#include <set>
#include <string>

namespace dovetail {

// "scheme://host:port" of `url`, scheme and host in lower case, the port
// always written; nullopt when `url` is no absolute http or https URL or
// carries a user name of its own.
std::optional<std::string> OriginOf(const std::string& url);

class AuthenticatedOrigins {
 public:
  // Remembers the origin of `url`; nothing when OriginOf has none.
  void Add(const std::string& url);
  // True iff the origin of `url` was added since the last Clear.
  bool Contains(const std::string& url) const;
  void Clear() { origins_.clear(); }

 private:
  std::set<std::string> origins_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_AUTHENTICATED_ORIGINS_H_
