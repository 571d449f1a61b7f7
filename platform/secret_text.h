// Text that must not outlive its use, such as a password: its bytes are
// overwritten with zeros whenever it is replaced or destroyed.
#ifndef DOVETAIL_PLATFORM_SECRET_TEXT_H_
#define DOVETAIL_PLATFORM_SECRET_TEXT_H_

#include <string>
#include <string_view>

#include "platform/automation/bstr.h"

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
  // Takes a copy of `text`, likewise.
  void Assign(std::string_view text);
  // Wipes and empties the text.
  void Clear() { WipeText(&text_); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Owns one BSTR holding a secret; its code units are overwritten with zeros
// before it is freed.
class SecretBstr {
 public:
  SecretBstr() = default;
  SecretBstr(const SecretBstr&) = delete;
  SecretBstr& operator=(const SecretBstr&) = delete;
  ~SecretBstr() { Wipe(); }

  BSTR get() const { return text_; }
  // Wipes and frees the held text and returns the slot for an out parameter.
  BSTR* Out() {
    Wipe();
    return &text_;
  }

 private:
  void Wipe();

  BSTR text_ = nullptr;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_SECRET_TEXT_H_
