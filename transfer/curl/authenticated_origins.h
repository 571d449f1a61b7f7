// The origins (scheme, host and port) whose authentication challenge a
// transfer client answered with its credentials and was let in by.
#ifndef DOVETAIL_TRANSFER_CURL_AUTHENTICATED_ORIGINS_H_
#define DOVETAIL_TRANSFER_CURL_AUTHENTICATED_ORIGINS_H_

#include <optional>
#include <map>
#include <string>

namespace dovetail {

// "scheme://host:port" of `url`, scheme and host in lower case, the port
// always written; nullopt when `url` is no absolute http or https URL or
// carries a user name of its own.
std::optional<std::string> OriginOf(const std::string& url);

// What one finished exchange showed about the credentials it carried.
struct AuthenticationOutcome {
  enum class Scheme { kNone, kBasic, kDigest };
  // The scheme of a challenge the credentials answered and were let in by.
  Scheme taken = Scheme::kNone;
  // The final answer was 401: the credentials (if any went) were refused.
  bool refused = false;
};

class AuthenticatedOrigins {
 public:
  // Remembers the origin of `url` with the scheme that took the credentials,
  // or forgets it when they were refused; nothing when OriginOf has none.
  void Note(const std::string& url, const AuthenticationOutcome& outcome);
  // True iff the origin of `url` took the credentials since the last Clear.
  bool Contains(const std::string& url) const;
  // True iff the origin of `url` took them by Basic, so that they may go with
  // the first try of a later request there (a Digest answer needs the
  // server's fresh challenge).
  bool TakesBasic(const std::string& url) const;
  void Clear() { origins_.clear(); }

 private:
  std::map<std::string, AuthenticationOutcome::Scheme> origins_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_AUTHENTICATED_ORIGINS_H_
