// Bytes as lower-case hexadecimal text, and random bytes in that form.
#ifndef DOVETAIL_VAULT_STORE_HEX_H_
#define DOVETAIL_VAULT_STORE_HEX_H_

#include <cstddef>
#include <string>

namespace dovetail::vault {

std::string HexOf(const void* data, std::size_t length);
// `bytes` random bytes as hexadecimal; empty when no random bytes can be had.
std::string RandomHex(std::size_t bytes);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_HEX_H_
