#include "core/error_list.h"

namespace dovetail {

bool IsErrorText(std::string_view text) {
  std::size_t colon = text.find(':');
  return colon != std::string_view::npos && text.substr(0, colon) == "ERROR";
}

}  // namespace dovetail
