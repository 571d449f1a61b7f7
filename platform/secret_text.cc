#include "platform/secret_text.h"

#include "platform/system_random.h"

namespace dovetail {

void WipeText(std::string* text) {
  // The whole capacity: a shorter text may have left older bytes behind it.
  text->resize(text->capacity());
  WipeBytes(text->data(), text->size());
  text->clear();
}

void SecretText::AssignUtf16(std::u16string_view units) {
  WipeText(&text_);
  // Three bytes a unit is the longest UTF-8 form: the text is never moved.
  text_.reserve(units.size() * 3);
  for (std::size_t i = 0; i < units.size();) {
    bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
                units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    std::size_t count = pair ? 2 : 1;
    // One character at a time: the converted piece fits the string's own small buffer.
    text_ += Utf8FromUtf16(units.substr(i, count));
    i += count;
  }
}

void SecretText::Assign(std::string_view text) {
  WipeText(&text_);
  // Room for all of it first, so the copy is never moved.
  text_.reserve(text.size());
  text_.append(text);
}

void SecretBstr::Wipe() {
  if (text_ != nullptr) WipeBytes(text_, SysStringLen(text_) * sizeof(OLECHAR));
  SysFreeString(text_);
  text_ = nullptr;
}

}  // namespace dovetail
