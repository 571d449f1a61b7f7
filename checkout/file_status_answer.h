// The size and date form of the file-status page's answer.
#ifndef DOVETAIL_CHECKOUT_FILE_STATUS_ANSWER_H_
#define DOVETAIL_CHECKOUT_FILE_STATUS_ANSWER_H_

#include <cstdint>
#include <ctime>
#include <string_view>

namespace dovetail {

// The size and date form of the file-status answer: "size,M/D/Y h:m:s AM|PM".
struct ServerFileState {
  std::int64_t size = 0;  // saturates; 0 when empty or not a number
  std::time_t modified = 0;  // read as local time
};
ServerFileState ParseServerFileState(std::string_view answer);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_FILE_STATUS_ANSWER_H_
