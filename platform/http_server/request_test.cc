/*
 * Checks SplitTarget() against a table of targets, comparing the whole parameter list so that
 * order and empty names or values count.
 */
#include "platform/http_server/request.h"

#include <gmock/gmock.h>

namespace dovetail::http_server {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

TEST(SplitTargetTest, DecodesPathAndParametersAsSent) {
  // In the third target "&&" adds no parameter while "&=v" adds one with an empty name; in the
  // fourth, "%zz%" stays as it is.
  struct Case {
    std::string target, path;
    Params params;
  } cases[] = {
      {"/", "/", {}},
      {"/a%20b/c+d.prt", "/a b/c+d.prt", {}},
      {"/p?x=1&y=a+b%26c&&flag&=v", "/p", {{"x", "1"}, {"y", "a b&c"}, {"flag", ""}, {"", "v"}}},
      {"/bad%2/%zz%", "/bad%2/%zz%", {}},
      {"/q?path=%2Fvault%2F", "/q", {{"path", "/vault/"}}},
  };
  for (const Case& c : cases) {
    std::string path;
    Params params;
    SplitTarget(c.target, &path, &params);
    EXPECT_EQ(path, c.path) << c.target;
    EXPECT_EQ(params, c.params) << c.target;
  }
}

}  // namespace
}  // namespace dovetail::http_server
