// The session's error list: newest entry first.
#ifndef DOVETAIL_CORE_ERROR_LIST_H_
#define DOVETAIL_CORE_ERROR_LIST_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace dovetail {

struct ErrorEntry {
  std::int32_t number = 0;  // 0: the entry has no number
  std::string description;
};

class ErrorList {
 public:
  // Records an entry; it becomes the front (read first).
  void Insert(std::int32_t number, std::string description) {
    entries_.push_front({number, std::move(description)});
  }
  // Removes and returns the front entry. REQUIRES: !empty().
  ErrorEntry PopFront() {
    ErrorEntry e = std::move(entries_.front());
    entries_.pop_front();
    return e;
  }
  const ErrorEntry& front() const { return entries_.front(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

 private:
  std::deque<ErrorEntry> entries_;
};

// True iff the text before the first colon is exactly "ERROR". A text without
// a colon is never an error text.
bool IsErrorText(std::string_view text);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_ERROR_LIST_H_
