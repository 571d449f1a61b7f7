// One call of the script host's call model, made by name through IDispatch:
// the command line's script host and the agent both run their calls here and
// only write the outcome differently (as text lines, as JSON).
#ifndef DOVETAIL_TOOLS_SCRIPT_CALL_H_
#define DOVETAIL_TOOLS_SCRIPT_CALL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"
#include "tools/script.h"

namespace dovetail {

// Objects that earlier calls handed back, by name: a call qualified by a name
// that is no interface's goes to the object of that name.
using ScriptObjects = std::map<std::string, UniqueVariant, std::less<>>;

struct CallError {
  std::optional<std::int32_t> number;  // absent when the entry's number is not an integer
  std::string text;
};

struct CallOutcome {
  HRESULT hr = S_OK;
  bool resolved = false;  // false: no interface or object knows the call's name
  // The method's result, unless a last out argument took it (then it is in outs).
  UniqueVariant result;
  std::vector<std::pair<std::string, UniqueVariant>> outs;  // in argument order
  std::vector<CallError> errors;                            // the drained error list, newest first
};

// Runs `call` on `object` (or on the object `objects` holds under its
// qualifier) and drains `object`'s error list. The call's out values are
// moved into the outcome: the call keeps none of them.
CallOutcome RunCall(IDispatch* object, const ScriptObjects& objects, ScriptCall& call);

// True when `v` holds an object, which later calls can reach by name.
bool HoldsObject(const VARIANT& v);

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_SCRIPT_CALL_H_
