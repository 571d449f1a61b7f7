// Password hashes of the vault's users: PBKDF2 with HMAC-SHA-256 and a random
// salt, written as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" so that
// a later release can raise the cost and still read old hashes.
#ifndef DOVETAIL_VAULT_STORE_PASSWORDS_H_
#define DOVETAIL_VAULT_STORE_PASSWORDS_H_

#include <string>
#include <string_view>

namespace dovetail::vault {

constexpr int kPasswordIterations = 600000;

// A new hash of `password` with a fresh salt; empty when no random salt could be made.
std::string HashPassword(std::string_view password, int iterations = kPasswordIterations);
// Returns true iff `password` matches `hash` (compared in constant time).
bool VerifyPassword(std::string_view password, std::string_view hash);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_PASSWORDS_H_
