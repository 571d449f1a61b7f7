// Standard base64 of bytes, as the test clients send credentials.
#ifndef DOVETAIL_TESTING_BASE64_H_
#define DOVETAIL_TESTING_BASE64_H_

#include <string>
#include <string_view>

namespace dovetail {

// `data` in standard base64, padded with '='.
std::string EncodeBase64(std::string_view data);

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_BASE64_H_
