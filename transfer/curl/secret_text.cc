#include "transfer/curl/secret_text.h"

#include <string.h>

namespace dovetail {

void WipeText(std::string* text) {
  // The whole capacity: a shorter text may have left older bytes behind it.
  text->resize(text->capacity());
  explicit_bzero(text->data(), text->size());
  text->clear();
}

}  // namespace dovetail
