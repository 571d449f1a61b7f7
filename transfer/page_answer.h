// A page's answer as a transfer client takes it in: converted to the caller's
// text as it arrives, so that the body is never held twice, and bounded, so
// that an answer larger than the limit is dropped rather than kept.
#ifndef DOVETAIL_TRANSFER_PAGE_ANSWER_H_
#define DOVETAIL_TRANSFER_PAGE_ANSWER_H_

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/automation/bstr.h"

namespace dovetail {

class PageAnswer {
 public:
  explicit PageAnswer(std::int64_t limit) : limit_(limit) {}

  // The body starts again (after an answered challenge or a redirect).
  void Restart() {
    text_.Clear();
    bytes_ = 0;
  }
  // The announced length is room reserved, not trusted: a body may be
  // shorter or longer, and a huge announcement reserves no more than a cap.
  // False when it announces more than the limit.
  bool Announce(std::int64_t length) {
    constexpr std::int64_t kMaxReserve = std::int64_t{256} << 20;
    if (length > limit_) {
      overLimit_ = true;
      return false;
    }
    if (length > 0) text_.Reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)));
    return true;
  }
  // False when the text passes the limit (it is then dropped) or memory runs out.
  bool Append(std::string_view data) {
    if (overLimit_ || static_cast<std::int64_t>(bytes_ + data.size()) > limit_) {
      overLimit_ = true;
      text_.Clear();
      return false;
    }
    bytes_ += data.size();
    return text_.Append(data);
  }

  bool overLimit() const { return overLimit_; }
  // The answer as a BSTR: null for a body of zero bytes (no answer at all);
  // *failed is set when memory ran out.
  BSTR Finish(bool* failed) {
    if (bytes_ == 0) return nullptr;
    BSTR text = text_.Finish();
    *failed = text == nullptr;
    return text;
  }

 private:
  std::int64_t limit_;
  BstrBuilder text_;
  std::size_t bytes_ = 0;
  bool overLimit_ = false;
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_PAGE_ANSWER_H_
