// Checking the HTTP Basic credentials of a request against the users of the
// store. A password hash is slow by design, so a credential that matched is
// remembered for a few minutes, as a keyed digest (never the password). The
// store may be shared by several servers: a remembered credential is checked
// against the user's stored hash again once it is kRecheckSeconds old, so a
// new password or a removed user takes effect on every server within that
// bound; the password itself is verified again after kRememberSeconds.
#ifndef DOVETAIL_VAULT_HTTP_CREDENTIALS_H_
#define DOVETAIL_VAULT_HTTP_CREDENTIALS_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vault/store/store.h"

namespace dovetail::vault {

class CredentialCheck {
 public:
  static constexpr std::int64_t kRecheckSeconds = 5;
  static constexpr std::int64_t kRememberSeconds = 300;

  CredentialCheck(Store& store, std::function<std::int64_t()> now);

  // The name of the user the Authorization header value proves, as the store
  // spells it; nullopt for a missing, malformed or wrong credential. Throws
  // StoreError when the store cannot be read.
  std::optional<std::string> UserOf(std::string_view authorization);

 private:
  std::string DigestOf(std::string_view user, std::string_view password) const;

  Store& store_;
  std::function<std::int64_t()> now_;
  std::string key_;
  std::mutex mutex_;
  struct Verified {
    std::string user, passwordHash;
    std::int64_t verified = 0, checked = 0;  // password verified; stored hash read
  };
  // keyed by the digest of the credential
  std::unordered_map<std::string, Verified> verified_;
};

// Decodes standard base64; nullopt for text that is not.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_HTTP_CREDENTIALS_H_
