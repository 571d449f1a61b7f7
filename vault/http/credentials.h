// Checking the HTTP Basic credentials of a request against the users of the
// store. A password hash is slow by design, so a credential that matched is
// remembered for a few minutes, as a keyed digest (never the password). The
// store may be shared by several servers: a remembered credential is checked
// against the user's stored hash again once it is kRecheckSeconds old, so a
// new password or a removed user takes effect on every server within that
// bound; the password itself is verified again after kRememberSeconds.
// Guessing is limited (guess_limits.h) per user name and client address, and
// at most a few password hashes are computed at once, so that guessers
// cannot take the threads that answer verified users; a remembered
// credential is never held up by either.
#ifndef DOVETAIL_VAULT_HTTP_CREDENTIALS_H_
#define DOVETAIL_VAULT_HTTP_CREDENTIALS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vault/http/guess_limits.h"
#include "vault/store/store.h"

namespace dovetail::vault {

struct CredentialVerdict {
  enum class Kind {
    kAccepted,  // `user` is the user, as the store spells the name
    kRefused,   // missing, malformed or wrong
    kLimited,   // too many failures of this name or address: wait retryAfterSeconds
    kBusy,      // as many hashes as allowed are being computed: try again shortly
  };
  Kind kind = Kind::kRefused;
  std::string user;
  std::int64_t retryAfterSeconds = 0;
};

class CredentialCheck {
 public:
  static constexpr std::int64_t kRecheckSeconds = 5;
  static constexpr std::int64_t kRememberSeconds = 300;

  // `maxHashesAtOnce` password hashes are computed at the same time at most.
  CredentialCheck(Store& store, std::function<std::int64_t()> now, int maxHashesAtOnce = 2,
                  GuessRules rules = {});

  // What the Authorization header value proves, sent from `address` (the
  // client's; "" is not limited). Throws StoreError when the store cannot be
  // read.
  CredentialVerdict Check(std::string_view authorization, std::string_view address);

 private:
  std::string DigestOf(std::string_view user, std::string_view password) const;
  // The hash a password is compared against when its user does not exist.
  std::string DecoyHash();

  Store& store_;
  std::function<std::int64_t()> now_;
  const int maxHashesAtOnce_;
  std::atomic<int> hashesRunning_{0};
  GuessLimits limits_;
  std::string key_;
  std::mutex mutex_;
  struct Verified {
    std::string user, passwordHash;
    std::int64_t verified = 0, checked = 0;  // password verified; stored hash read
  };
  // keyed by the digest of the credential
  std::unordered_map<std::string, Verified> verified_;
  // The stored hash of the user read last: a wrong name then costs what a
  // wrong password of the vault's own users costs, whatever their cost.
  std::string decoyHash_;
};

// Decodes standard base64; nullopt for text that is not.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_HTTP_CREDENTIALS_H_
