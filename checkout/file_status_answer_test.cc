/*
 * Runs a table of file-status answers through ParseServerFileState and compares size and time with
 * values written out by hand. The wanted time goes through mktime as the parser's does, so both
 * agree in whatever time zone the test runs.
 */
#include "checkout/file_status_answer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dovetail {
namespace {

TEST(ServerFileStateTest, ReadsSizeDateAndTheTwelveOClockHours) {
  // Hour 12 first becomes 0 and PM then adds 12, so 12:05:09 PM is hour 12. A two-digit year above
  // 38 falls in the 1900s: 39 gives 1939, 17 gives 2017.
  struct Case {
    const char* answer;
    std::int64_t size;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"1024,4/21/2017 3:42:16 PM", 1024, 2017, 4, 21, 15, 42, 16},
      {"1024,4/21/17 3:42:16 AM", 1024, 2017, 4, 21, 3, 42, 16},
      {"5,1/2/39 1:00:00 AM", 5, 1939, 1, 2, 1, 0, 0},
      {"5,1/2/2020 12:05:09 AM", 5, 2020, 1, 2, 0, 5, 9},
      {"5,1/2/2020 12:05:09 PM", 5, 2020, 1, 2, 12, 5, 9},
      {"99999999999999999999999,1/2/2020 1:00:00 AM", INT64_MAX, 2020, 1, 2, 1, 0, 0},
      {",1/2/2020 1:00:00 AM", 0, 2020, 1, 2, 1, 0, 0},
      // Fields past any real date are held at 100000 (an hour near the
      // largest number once overflowed when PM added twelve).
      {"4,12/24/2 99999999999999999999999:5: PM", 4, 2002, 12, 24, 100012, 5, 0},
      {"4,1/1/99999999999999999999999 1:00:00 AM", 4, 100000, 1, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ServerFileState state = ParseServerFileState(c.answer);
    EXPECT_EQ(state.size, c.size);
    std::tm want{};
    want.tm_year = c.year - 1900;
    want.tm_mon = c.month - 1;
    want.tm_mday = c.day;
    want.tm_hour = c.hour;
    want.tm_min = c.minute;
    want.tm_sec = c.second;
    want.tm_isdst = -1;
    EXPECT_EQ(state.modified, std::mktime(&want));
  }
}

}  // namespace
}  // namespace dovetail
