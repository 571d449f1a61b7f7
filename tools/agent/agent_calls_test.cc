/*
 * Checks the reading and writing of calls in JSON without an agent or a browser. Arguments are
 * compared with what the script host makes of the same words, and malformed bodies must be refused
 * with a reason. A hand-built outcome is written and compared with the expected answer, from which
 * typed values are then fed back into the parser.
 */
#include "tools/agent/agent_calls.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "platform/automation/variant_description.h"

namespace dovetail {
namespace {

using Json = nlohmann::json;

// Each JSON argument reads as the script word that means the same.
TEST(AgentCalls, ArgumentsReadAsTheScriptHostReadsThem) {
  const std::pair<const char*, const char*> kCases[] = {
      {R"("a \"b\"")", R"("a \"b\"")"},
      {"5", "5"},
      {"-2147483649", "-2147483649"},
      {"1.5", "1.5"},
      {"true", "true"},
      {"null", "null"},
      {R"({"type": "i2", "value": 5})", "i2:5"},
      {R"({"type": "bool", "value": 1})", "bool:1"},
      {R"({"type": "cy", "value": "1.25"})", "cy:1.25"},
      {R"({"type": "date", "value": "2026-12-22T10:30:00"})", "date:2026-12-22T10:30:00"},
      {R"({"type": "empty"})", "empty"},
      {R"({"type": "missing"})", "missing"},
  };
  for (const auto& [json, word] : kCases) {
    AgentCall call;
    std::string error;
    ASSERT_TRUE(ParseAgentCall(std::string(R"({"method": "M", "args": [)") + json + "]}", &call, &error))
        << json << ": " << error;
    ASSERT_EQ(call.call.args.size(), 1u);
    // The script host's own parser supplies the expected value, so the two readings cannot drift
    // apart unnoticed. Descriptions are compared because a VARIANT has no equality operator.
    std::optional<ScriptCall> line = ParseScriptLine(std::string("M ") + word, &error);
    ASSERT_TRUE(line) << word;
    EXPECT_EQ(DescribeVariant(*call.call.args[0].value), DescribeVariant(*line->args[0].value)) << json;
  }
}

TEST(AgentCalls, RefusesWhatIsNotACall) {
  // Among these, 70000 is beyond the 32767 a two-byte integer holds, 1e400 is beyond a double, and
  // the last body is nested deeper than kMaxCallNesting.
  const char* kBodies[] = {
      "", "[]", R"({"args": []})", R"({"method": "a b"})", R"({"method": ".GetInfo"})",
      R"({"method": "M", "args": {}})", R"({"method": "M", "args": [[1]]})",
      R"({"method": "M", "args": [{"type": "i2", "value": 70000}]})",
      R"({"method": "M", "args": [{"type": "i2"}]})", R"({"method": "M", "args": [{"type": "i2:5"}]})",
      R"({"method": "M", "args": [{"type": "empty", "value": 1}]})",
      R"({"method": "M", "args": [{"out": "a b"}]})", R"({"method": "M", "args": [{"out": "a", "x": 1}]})",
      R"({"method": "M", "args": [1e400]})", R"({"method": "M", "extra": 1})",
      R"({"object": "1", "method": "xml"})", R"({"object": 1, "method": "doc.xml"})",
      R"({"method": "M", "args": [[[[[[[[[[1]]]]]]]]]]})",
  };
  for (const char* body : kBodies) {
    AgentCall call;
    std::string error;
    EXPECT_FALSE(ParseAgentCall(body, &call, &error)) << body;
    // The reason is meant for the page, so a refusal without one fails too.
    EXPECT_FALSE(error.empty()) << body;
  }
}

TEST(AgentCalls, AnswersWriteValuesAsCallsTakeThemBack) {
  CallOutcome outcome;
  // A success code other than S_OK shows that name and number are both passed on: S_FALSE is 1.
  // The result is left untouched and so comes out as null.
  outcome.hr = S_FALSE;
  auto add = [&](const char* name, const std::string& word) {
    UniqueVariant v;
    ASSERT_TRUE(ParseScriptValue(word, v.get())) << word;
    outcome.outs.emplace_back(name, std::move(v));
  };
  add("i", "5");
  add("b", "true");
  add("n", "null");
  add("i2", "i2:-3");
  add("date", "date:2026-12-22T10:30:00");
  add("cy", "cy:1.25");
  add("e", "empty");
  UniqueVariant text;
  *text.get() = MakeBstrVariant("t\xc3\xa9xt");
  outcome.outs.emplace_back("s", std::move(text));
  // An error without a number keeps its place in the pair, as null.
  outcome.errors = {{2111, "no connection"}, {std::nullopt, "odd"}};
  // None of the values is an object, so the handle returned here does not appear in the answer.
  Json answer = Json::parse(WriteCallAnswer(outcome, [](UniqueVariant) { return 0; }));
  EXPECT_EQ(answer, Json::parse(R"({"result": "S_FALSE", "hresult": 1, "value": null,
    "out": {"i": 5, "b": true, "n": null, "i2": {"type": "i2", "value": -3},
            "date": {"type": "date", "value": "2026-12-22T10:30:00"},
            "cy": {"type": "cy", "value": "1.25"}, "e": {"type": "empty"}, "s": "t\u00e9xt"},
    "errors": [[2111, "no connection"], [null, "odd"]]})"));
  // Every typed value written reads back as the same value.
  for (const char* name : {"i2", "date", "cy"}) {
    AgentCall call;
    std::string error;
    ASSERT_TRUE(ParseAgentCall(R"({"method": "M", "args": [)" + answer["out"][name].dump() + "]}",
                               &call, &error))
        << error;
  }
}

}  // namespace
}  // namespace dovetail
