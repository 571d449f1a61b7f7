// The script host of the command line: one automation call per line, made by
// name through IDispatch on one object.
//
//   # a comment
//   Init 4 "http://vault.example/x"
//   ISourceControl2.GetInfo "/main/a.prt" &value 3 "" missing
//   SetProperty "/main/a.prt" "Rev" bool:1 1 "A"
//
// A line is a method name, qualified by its interface where names repeat
// (ISourceControl, ILinkManagement, ISourceControl3, ISourceControl2,
// IServerAction), then its arguments in order:
//   "text"        text (escapes \" \\ \n \t)
//   12  -3        32-bit integer        1.5  double
//   true false    boolean (-1 / 0)      bool:1  boolean with that exact value
//   empty null    VT_EMPTY / VT_NULL    missing  an omitted optional argument
//   i2:5 i8:5 ui4:5 r4:1.5 cy:1.25 date:2026-12-22T10:30:00   typed values
//   &name         an out argument, printed after the call; as a last argument
//                 the method has no place for, the method's result
//   &name=VALUE   an in/out argument that starts as VALUE
// Out values stay known by name; `name.member arguments` calls the method or
// reads the property `member` of the object `name` holds:
//   GetLinks "/main/asm1.asm" 1 true &doc
//   doc.selectSingleNode "//link[@name='a.prt']" &link
//   link.getAttribute "vpath"
#ifndef DOVETAIL_TOOLS_SCRIPT_H_
#define DOVETAIL_TOOLS_SCRIPT_H_

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"

namespace dovetail {

struct ScriptArgument {
  enum Kind { kValue, kOut } kind = kValue;
  std::string outName;  // for kOut
  UniqueVariant value;  // the literal, or the in/out start value
};

struct ScriptCall {
  std::string interfaceName;  // empty when not qualified
  std::string method;
  std::vector<ScriptArgument> args;
  std::string echo;  // the line as printed: SetPassword's arguments show as "***"
};

// Parses one line. Returns nullopt for a blank or comment line; sets *error
// and returns nullopt for a line that cannot be read (a NUL byte, text after
// a closing quote, an unknown escape, a name that is not one, a value that
// is not one of the forms above).
std::optional<ScriptCall> ParseScriptLine(const std::string& line, std::string* error);

// Reads one value as a script writes it (the forms above, without quotes):
// the one reading of values that the script host and the agent share.
// REQUIRES: *v is empty. Leaves it empty and returns false for anything else.
bool ParseScriptValue(const std::string& word, VARIANT* v);

// The type and text of a typed value as a script writes it after "type:"
// ("i2" and "5", "date" and "2026-12-22T10:30:00"), for the types that are
// written so; nullopt for others.
std::optional<std::pair<std::string, std::string>> ScriptTypedValue(const VARIANT& v);

// Splits `name` ("Method" or "Qualifier.Method") into `call`; false with
// *error set when either part is not a name.
bool ParseCallName(const std::string& name, ScriptCall* call, std::string* error);

// Out arguments are named by letters, digits and "_".
bool IsOutArgumentName(std::string_view name);

struct ScriptOptions {
  bool keepGoing = false;  // run every call; by default the script stops at the first failure
  // Where the lines that cannot be read are reported (the command line: its
  // standard error); null: with the transcript.
  std::ostream* diagnostics = nullptr;
};

struct ScriptOutcome {
  int unreadableLines = 0;  // lines that could not be read: then no call was made
  int failedCalls = 0;      // calls that returned a failure HRESULT
  int unresolvedCalls = 0;  // ... of them, calls whose name no interface knows

  // The command line's exit status: 2 when a line could not be read, 1 when
  // a call failed, 0 when every call succeeded.
  int ExitStatus() const { return unreadableLines > 0 ? 2 : failedCalls > 0 ? 1 : 0; }
};

// Reads every line of `in`, then (when all could be read) runs them on
// `object` (its default IDispatch), printing each call's echo, result, out
// values and drained error list to `out`.
ScriptOutcome RunScript(IDispatch* object, std::istream& in, std::ostream& out,
                        const ScriptOptions& options = {});

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_SCRIPT_H_
