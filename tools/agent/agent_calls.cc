/*
 * Turns the JSON body of a page's call into the script host's call model, and the outcome of a
 * call back into JSON. On the way in, the body passes a nesting check on its raw text, the parser
 * and a check of its members; then arguments other than plain strings are rebuilt as script words,
 * so that the host's own value parser decides what they mean. On the way out, objects go to the
 * caller's keep function and are replaced by the handle it returns. A refused body gives false and
 * a reason in *error.
 */
#include "tools/agent/agent_calls.h"

#include <nlohmann/json.hpp>

namespace dovetail {

namespace {

using Json = nlohmann::json;

// The nesting of `body`'s arrays and objects, counted on the text before the
// parser builds anything, so a deep body is refused without recursion.
int Nesting(std::string_view body) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (inString) {
      // Skips the escaped character, so that the inner quote of "\"[" does not end the string and
      // the bracket after it is not counted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      // May go below zero on a surplus closing bracket, but the parser gives up at that same
      // bracket, so nothing after it is built.
      --depth;
    }
  }
  return deepest;
}

// A JSON scalar as the script word that means the same value.
bool ReadScalar(const Json& value, VARIANT* v) {
  // Strings bypass the word parser, so "5" and "true" stay strings instead of becoming a number
  // and a boolean.
  if (value.is_string()) {
    *v = MakeBstrVariant(value.get_ref<const std::string&>());
    return true;
  }
  if (value.is_number() || value.is_boolean() || value.is_null()) {
    return ParseScriptValue(value.dump(), v);
  }
  return false;
}

bool ReadValue(const Json& value, VARIANT* v, std::string* error) {
  if (value.is_object()) {
    auto type = value.find("type");
    if (type == value.end() || !type->is_string() || value.size() > 2) {
      *error = "an argument object is {\"type\": ..., \"value\": ...} or {\"out\": ...}";
      return false;
    }
    const std::string& name = type->get_ref<const std::string&>();
    auto inner = value.find("value");
    bool bare = name == "empty" || name == "missing" || name == "null";
    // The bare types stand alone and the others need a scalar value, so {"type": "i2"} is refused
    // as well as {"type": "empty", "value": 1}.
    if (bare != (inner == value.end()) || (inner != value.end() && !inner->is_primitive())) {
      *error = "cannot read the typed value of type " + name;
      return false;
    }
    // Builds the word the script host would read: type i2 with 5 gives i2:5, and a string value
    // goes in without its quotes, as in cy:1.25.
    std::string word = bare ? name
                            : name + ":" + (inner->is_string() ? inner->get<std::string>()
                                                               : inner->dump());
    if (name.find(':') == std::string::npos && ParseScriptValue(word, v)) return true;
    *error = "cannot read the typed value of type " + name;
    return false;
  }
  if (ReadScalar(value, v)) return true;
  *error = value.is_array() ? "an argument cannot be an array" : "cannot read the value " + value.dump();
  return false;
}

bool ReadArgument(const Json& value, ScriptArgument* arg, std::string* error) {
  if (value.is_object() && value.contains("out")) {
    const Json& name = value["out"];
    // With a value two members are allowed, without one just the name, so {"out": "a", "x": 1}
    // fails.
    if (!name.is_string() || !IsOutArgumentName(name.get_ref<const std::string&>()) ||
        value.size() > (value.contains("value") ? 2u : 1u)) {
      *error = "an out argument is {\"out\": \"name\"} with an optional \"value\"";
      return false;
    }
    arg->kind = ScriptArgument::kOut;
    arg->outName = name.get<std::string>();
    return !value.contains("value") || ReadValue(value["value"], arg->value.get(), error);
  }
  return ReadValue(value, arg->value.get(), error);
}

// The value is not const because an object is moved out of it into keep; it must not be written a
// second time.
Json WriteValue(UniqueVariant& value, const KeepObject& keep) {
  const VARIANT& v = *value;
  switch (v.vt) {
    case VT_EMPTY:
      return {{"type", "empty"}};
    case VT_NULL:
      return nullptr;
    case VT_BSTR:
      return Utf8FromBstr(v.bstrVal);
    case VT_I4:
      return v.lVal;
    case VT_R8:
      return v.dblVal;
    case VT_BOOL:
      // VARIANT_TRUE is -1. Another non-zero value, such as 1, would lose its number as JSON true,
      // so it goes on to the forms below.
      if (v.boolVal == VARIANT_TRUE || v.boolVal == VARIANT_FALSE) return v.boolVal != 0;
      break;
    case VT_ERROR:
      if (v.scode == DISP_E_PARAMNOTFOUND) return {{"type", "missing"}};
      return {{"type", "error"}, {"value", HresultName(v.scode)}};
    default:
      break;
  }
  if (HoldsObject(v)) return {{"object", keep(std::move(value))}};
  if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return nullptr;
  if (auto typed = ScriptTypedValue(v)) {
    Json text = typed->second;
    // Integers go as JSON numbers; currency and dates as the text a call takes back.
    if (typed->first != "cy" && typed->first != "date") text = Json::parse(typed->second, nullptr, false);
    return {{"type", typed->first}, {"value", text.is_discarded() ? Json(typed->second) : text}};
  }
  std::optional<std::string> text = VariantText(v);
  return {{"type", "vt " + std::to_string(v.vt)}, {"value", text ? Json(*text) : Json()}};
}

}  // namespace

bool ParseAgentCall(std::string_view body, AgentCall* call, std::string* error) {
  *call = AgentCall();
  // Has to come before the parser. A typed in/out argument takes four levels: the call, args, the
  // argument and its value.
  if (Nesting(body) > kMaxCallNesting) {
    *error = "the call is nested too deeply";
    return false;
  }
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    *error = "the body is not a JSON object";
    return false;
  }
  for (const auto& [key, value] : json.items()) {
    if (key != "method" && key != "args" && key != "object") {
      *error = "unknown member " + key;
      return false;
    }
  }
  auto method = json.find("method");
  if (method == json.end() || !method->is_string() ||
      !ParseCallName(method->get<std::string>(), &call->call, error)) {
    // A reason given by ParseCallName is kept; the general text covers a missing or non-string
    // method. For this *error has to be empty on entry.
    if (error->empty()) *error = "a call needs a \"method\" name";
    return false;
  }
  auto object = json.find("object");
  if (object != json.end()) {
    // A handle already picks the object, so a qualified name such as doc.xml is refused with it.
    if (!object->is_number_integer() || !call->call.interfaceName.empty()) {
      *error = "\"object\" is a handle number, with an unqualified method";
      return false;
    }
    call->object = object->get<std::int64_t>();
  }
  auto args = json.find("args");
  if (args != json.end()) {
    if (!args->is_array()) {
      *error = "\"args\" is an array";
      return false;
    }
    for (const Json& value : *args) {
      ScriptArgument arg;
      if (!ReadArgument(value, &arg, error)) return false;
      call->call.args.push_back(std::move(arg));
    }
  }
  call->call.echo = call->call.method;
  return true;
}

std::string WriteCallAnswer(CallOutcome& outcome, const KeepObject& keep) {
  // As a signed number a failure is negative: E_FAIL, 0x80004005, is written as -2147467259.
  Json answer = {{"result", HresultName(outcome.hr)}, {"hresult", static_cast<std::int32_t>(outcome.hr)}};
  // An empty result is plain null here, while an empty out value is written as {"type": "empty"}.
  answer["value"] = outcome.result->vt == VT_EMPTY ? Json() : WriteValue(outcome.result, keep);
  Json out = Json::object();
  for (auto& [name, value] : outcome.outs) out[name] = WriteValue(value, keep);
  answer["out"] = std::move(out);
  Json errors = Json::array();
  for (const CallError& e : outcome.errors) {
    errors.push_back({e.number ? Json(*e.number) : Json(), e.text});
  }
  answer["errors"] = std::move(errors);
  // Texts that are not UTF-8 are written with replacement characters, not refused.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace dovetail
