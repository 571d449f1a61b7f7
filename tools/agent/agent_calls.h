// Calls of the agent's pages in JSON, read into and written from the script
// host's call model (tools/script.h, tools/script_call.h):
//
//   {"method": "GetFile", "args": ["/v/a.prt", {"out": "local", "value": ""}, 16, ""]}
//   {"object": 3, "method": "selectSingleNode", "args": ["//file"]}
//
// Arguments are JSON strings, numbers, booleans and null, read as the script
// host reads the same words; typed values {"type": "i2", "value": 5},
// {"type": "date", "value": "2026-12-22T10:30:00"}, {"type": "cy", "value": "1.25"},
// {"type": "empty"}, {"type": "missing"}; out arguments {"out": "name"} and
// in/out ones {"out": "name", "value": ...}. The answer:
//
//   {"result": "S_OK", "hresult": 0, "value": ..., "out": {"local": ...},
//    "errors": [[2111, "text"], ...]}
//
// with objects written as {"object": id}, handles the page calls later.
#ifndef DOVETAIL_TOOLS_AGENT_AGENT_CALLS_H_
#define DOVETAIL_TOOLS_AGENT_AGENT_CALLS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/script.h"
#include "tools/script_call.h"

namespace dovetail {

// Deepest nesting of arrays and objects a call body may have.
constexpr int kMaxCallNesting = 8;

struct AgentCall {
  std::optional<std::int64_t> object;  // the handle the call goes to; absent: the session's object
  ScriptCall call;
};

// Reads a call body. False with *error set (a short reason for the page)
// when it is not one.
bool ParseAgentCall(std::string_view body, AgentCall* call, std::string* error);

// Keeps an object a call handed back and returns its handle.
using KeepObject = std::function<std::int64_t(UniqueVariant object)>;

// The JSON answer of `outcome`; objects are handed to `keep`.
std::string WriteCallAnswer(CallOutcome& outcome, const KeepObject& keep);

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_AGENT_AGENT_CALLS_H_
