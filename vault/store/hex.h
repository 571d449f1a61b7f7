// Random bytes as lower-case hexadecimal text (HexOf is platform/hex.h's).
#ifndef DOVETAIL_VAULT_STORE_HEX_H_
#define DOVETAIL_VAULT_STORE_HEX_H_

#include <cstddef>
#include <string>

#include "platform/hex.h"

namespace dovetail::vault {

using dovetail::HexOf;

// `bytes` random bytes as hexadecimal; empty when no random bytes can be had.
std::string RandomHex(std::size_t bytes);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_HEX_H_
