/*
 * Turns an Authorization header into a verdict in stages, the cheapest first. Check decodes the
 * header, looks its digest up among the remembered credentials, asks the guess limits about an
 * unknown one, reads the user from the store, and computes a password hash only when the stored
 * hash is not the remembered one. mutex_ guards the remembered credentials and the decoy hash, and
 * is not held during the store read or the verification of a password.
 */
#include "vault/http/credentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/ascii.h"
#include "vault/store/passwords.h"

namespace dovetail::vault {
namespace {

constexpr std::size_t kMaxRemembered = 4096;

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) ++padding;
  // EVP_DecodeBlock counts padding as bytes: "YW5uYTpzZWNyZXQ=" has 16 characters and gives 12,
  // less one for the '=', leaving the 11 of anna:secret.
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

CredentialCheck::CredentialCheck(Store& store, std::function<std::int64_t()> now,
                                 int maxHashesAtOnce, GuessRules rules)
    : store_(store),
      now_(std::move(now)),
      maxHashesAtOnce_(maxHashesAtOnce),
      limits_(rules),
      key_(32, '\0') {
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), static_cast<int>(key_.size())) != 1) {
    throw StoreError("no random bytes for the credential key");
  }
}

std::string CredentialCheck::DecoyHash() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Before any user was read, a hash of the default cost stands in.
  if (decoyHash_.empty()) decoyHash_ = HashPassword("decoy");
  return decoyHash_;
}

std::string CredentialCheck::DigestOf(std::string_view user, std::string_view password) const {
  // The zero byte keeps "ab" with "c" apart from "a" with "bc"; lowering the name gives its ASCII
  // spellings one digest.
  std::string message = AsciiLower(user) + '\0' + std::string(password);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

CredentialVerdict CredentialCheck::Check(std::string_view authorization, std::string_view address) {
  using Kind = CredentialVerdict::Kind;
  constexpr std::string_view kBasic = "Basic ";
  if (authorization.size() <= kBasic.size() ||
      !EqualsIgnoringAsciiCase(authorization.substr(0, kBasic.size()), kBasic)) {
    return {};
  }
  std::optional<std::string> decoded = DecodeBase64(authorization.substr(kBasic.size()));
  std::size_t colon = decoded ? decoded->find(':') : std::string::npos;
  // The first colon splits, so a password may contain colons; an empty name is refused.
  if (colon == std::string::npos || colon == 0) return {};
  std::string_view user = std::string_view(*decoded).substr(0, colon);
  std::string_view password = std::string_view(*decoded).substr(colon + 1);

  std::string digest = DigestOf(user, password);
  std::int64_t now = now_();
  std::optional<Verified> known;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = verified_.find(digest);
    if (it != verified_.end() && now - it->second.verified < kRememberSeconds) known = it->second;
  }
  // Verified and checked at 100: at 104 this returns without the store, at 106 the stored hash is
  // read, at 400 the password is verified again.
  if (known && now - known->checked < kRecheckSeconds) return {Kind::kAccepted, known->user, 0};
  // A credential this server has not verified lately: the limits apply, the
  // same for a name that exists and one that does not.
  if (!known) {
    if (std::int64_t wait = limits_.WaitFor(user, address, now); wait > 0) {
      return {Kind::kLimited, "", wait};
    }
  }
  std::optional<User> stored;
  store_.TransactReading([&](Store& store) {
    stored = store.FindUser(user);
    return true;
  });
  if (stored) {
    // The lock must end with this block, because DecoyHash takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    decoyHash_ = stored->passwordHash;
  }
  // A remembered credential stays good while the stored hash is the one it
  // was verified against: that read is cheap, the verification is not.
  bool matches = known && stored && stored->passwordHash == known->passwordHash;
  if (!matches) {
    // fetch_add returns the count before it: with a limit of 2, a third caller sees 2, takes its
    // own count back and leaves the guess limits untouched.
    if (hashesRunning_.fetch_add(1) >= maxHashesAtOnce_) {
      hashesRunning_.fetch_sub(1);
      return {Kind::kBusy, "", 1};
    }
    // VerifyPassword stands before the test of `stored`, so an unknown name costs a hash too.
    matches = VerifyPassword(password, stored ? stored->passwordHash : DecoyHash()) && stored;
    hashesRunning_.fetch_sub(1);
    known = Verified{stored ? stored->name : "", stored ? stored->passwordHash : "", now, now};
    if (matches) {
      limits_.Succeeded(user, address);
    } else {
      limits_.Failed(user, address, now);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!matches) {
    verified_.erase(digest);
    return {};
  }
  // A full map is emptied whole, and each credential dropped costs one more hash; `known` is a
  // copy and survives.
  if (verified_.size() >= kMaxRemembered) verified_.clear();
  // Only `checked` moves here, so steady use does not stretch the 300 seconds counted from
  // `verified`.
  known->checked = now;
  verified_[digest] = *known;
  return {Kind::kAccepted, known->user, 0};
}

}  // namespace dovetail::vault
