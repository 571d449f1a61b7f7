#include "vault/store/hex.h"

#include <openssl/rand.h>

#include <vector>

namespace dovetail::vault {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return "";
  return HexOf(raw.data(), raw.size());
}

}  // namespace dovetail::vault
