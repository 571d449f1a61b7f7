#include "checkout/file_status_answer.h"

#include <algorithm>
#include <limits>

namespace dovetail {

namespace {

// The leading decimal digits of `text` as a number that saturates; 0 when
// there are none.
std::int64_t LeadingNumber(std::string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

// The text of `field` up to `separator` (all of it when there is none); the
// rest stays in `field`.
std::string_view TakeUntil(std::string_view& field, char separator) {
  std::size_t at = field.find(separator);
  std::string_view part = field.substr(0, at);
  field = at == std::string_view::npos ? std::string_view() : field.substr(at + 1);
  return part;
}

}  // namespace

ServerFileState ParseServerFileState(std::string_view answer) {
  ServerFileState state;
  std::string_view date = answer;
  state.size = LeadingNumber(TakeUntil(date, ','));
  // A date field past any real date is held at a bound, so that the hour
  // arithmetic below cannot overflow; mktime gives such a date no meaning anyway.
  auto field = [&date](char separator) {
    return std::min<std::int64_t>(LeadingNumber(TakeUntil(date, separator)), 100000);
  };
  std::tm when{};
  when.tm_mon = static_cast<int>(field('/')) - 1;
  when.tm_mday = static_cast<int>(field('/'));
  std::int64_t year = field(' ');
  std::int64_t hour = field(':');
  when.tm_min = static_cast<int>(field(':'));
  when.tm_sec = static_cast<int>(field(' '));
  // 12 AM is midnight and 12 PM noon.
  if (hour == 12) hour = 0;
  if (date == "PM") hour += 12;
  if (year < 100) year += year > 38 ? 1900 : 2000;
  when.tm_hour = static_cast<int>(hour);
  when.tm_year = static_cast<int>(year - 1900);
  when.tm_isdst = -1;
  state.modified = std::mktime(&when);
  return state;
}

}  // namespace dovetail
