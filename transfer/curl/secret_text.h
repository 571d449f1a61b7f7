// Text that must not outlive its use, such as a password: its bytes are
// overwritten with zeros whenever it is replaced or destroyed.
#ifndef DOVETAIL_TRANSFER_CURL_SECRET_TEXT_H_
#define DOVETAIL_TRANSFER_CURL_SECRET_TEXT_H_

#include <string>
#include <string_view>

namespace dovetail {

// Overwrites every byte of `text` with zero, then empties it.
void WipeText(std::string* text);

class SecretText {
 public:
  SecretText() = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { WipeText(&text_); }

  // Takes the UTF-8 form of `units` without leaving a copy in freed memory.
  void AssignUtf16(std::u16string_view units);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_SECRET_TEXT_H_
