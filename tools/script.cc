/*
 * Turns a text script into calls on one automation object, in two passes: all lines are parsed
 * first, and if each could be read, the calls run in order. Tokenize splits a line into words; the
 * first names the method, and the others become strings when quoted or go through
 * ParseScriptValue. Objects that come back in out arguments are kept by name in a map that RunCall
 * receives with each later call. ScriptTypedValue goes the other way, from a variant to the type
 * name and text of a `name:number` word.
 */
#include "tools/script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>

#include "platform/ascii.h"
#include "platform/automation/variant_description.h"
#include "tools/script_call.h"

namespace dovetail {

namespace {

// One word of a line: a bare word, or a quoted text with what stands before
// its opening quote (nothing, or "&name=" for an in/out argument).
struct Word {
  std::string bare;
  std::optional<std::string> text;
};

// The carriage return counts as space, so the one getline leaves at the end of a CRLF line does
// not stick to the last word.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads the quoted text that starts at line[*i] == '"' and moves *i past it.
bool ReadQuoted(const std::string& line, std::size_t* i, std::string* text, std::string* error) {
  for (++*i; *i < line.size(); ++*i) {
    char c = line[*i];
    if (c == '"') {
      ++*i;
      return true;
    }
    if (c != '\\') {
      *text += c;
      continue;
    }
    // A backslash takes the next character with it, so \\\" does not close the text. At the end of
    // the line there is nothing to take, and the text counts as unterminated.
    if (++*i == line.size()) break;
    switch (line[*i]) {
      case '"': *text += '"'; break;
      case '\\': *text += '\\'; break;
      case 'n': *text += '\n'; break;
      case 't': *text += '\t'; break;
      default:
        *error = std::string("unknown escape \\") + line[*i];
        return false;
    }
  }
  *error = "unterminated text";
  return false;
}

// Splits a line into words. A quote may open a word or follow "&name=", and
// a closing quote must end its word.
bool Tokenize(const std::string& line, std::vector<Word>* words, std::string* error) {
  if (line.find('\0') != std::string::npos) {
    *error = "a NUL byte in the line";
    return false;
  }
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsSpace(line[i])) {
      ++i;
      continue;
    }
    // Tested where a word would begin, so a#b stays one word and a # inside quotes is text.
    if (line[i] == '#') break;
    Word word;
    while (i < line.size() && !IsSpace(line[i]) && line[i] != '"') word.bare += line[i++];
    if (i < line.size() && line[i] == '"') {
      // &path=\"/a\" passes, since what precedes the quote starts with & and ends with =; ab\"c\"
      // does not.
      if (!word.bare.empty() && !(word.bare.front() == '&' && word.bare.back() == '=')) {
        *error = "a quote inside the word " + word.bare;
        return false;
      }
      // Makes the text present even if nothing stands between the quotes, so \"\" becomes an empty
      // string and not a word without a value.
      word.text.emplace();
      if (!ReadQuoted(line, &i, &*word.text, error)) return false;
      if (i < line.size() && !IsSpace(line[i])) {
        *error = "text after the closing quote";
        return false;
      }
    }
    words->push_back(std::move(word));
  }
  return true;
}

bool IsName(std::string_view name) {
  // The cast matters here and below: the ctype functions are undefined for negative values, which
  // a plain char above 127 can be.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}


// Decimal digits with an optional sign: what an integer literal may hold.
bool IsDecimalInteger(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

bool ParseInteger(const std::string& text, long long* value) {
  // Checked first because strtoll alone would skip leading blanks and stop quietly at the first
  // character that is not a digit.
  if (!IsDecimalInteger(text)) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return errno != ERANGE;
}

// A decimal number: digits, an optional fraction and exponent; no hexadecimal
// forms, infinities or NaNs.
bool ParseDouble(const std::string& text, double* value) {
  bool digit = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (std::string_view("+-.eE").find(c) == std::string_view::npos) {
      return false;
    }
  }
  if (!digit) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The loop above checks characters, not their order: 1-2 gets through it, but strtod stops at
  // the minus and `end` is not at the terminator. 1e999 is read whole and refused as infinite.
  return *end == '\0' && std::isfinite(*value);
}

// `count` decimal digits at text[*at], then `separator` unless it is '\0'.
bool ReadDigits(std::string_view text, std::size_t* at, int count, char separator,
                unsigned* value) {
  *value = 0;
  for (int k = 0; k < count; ++k, ++*at) {
    if (*at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[*at]))) return false;
    *value = *value * 10 + static_cast<unsigned>(text[*at] - '0');
  }
  if (separator == '\0') return true;
  if (*at >= text.size() || text[*at] != separator) return false;
  ++*at;
  return true;
}

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS", nothing more.
bool ParseDate(std::string_view text, DATE* date) {
  unsigned y, mo, d, h = 0, mi = 0, s = 0;
  std::size_t at = 0;
  if (!ReadDigits(text, &at, 4, '-', &y) || !ReadDigits(text, &at, 2, '-', &mo) ||
      !ReadDigits(text, &at, 2, '\0', &d)) {
    return false;
  }
  // After a date such as 2024-02-03 `at` is 10. If more follows it must be a T, and ++at steps
  // over it before the hours are read; otherwise the time stays at midnight.
  if (at < text.size() && (text[at] != 'T' || !ReadDigits(text, &++at, 2, ':', &h) ||
                           !ReadDigits(text, &at, 2, ':', &mi) ||
                           !ReadDigits(text, &at, 2, '\0', &s))) {
    return false;
  }
  if (at != text.size()) return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  st.wSecond = static_cast<std::uint16_t>(s);
  // ReadDigits checks digits, not ranges, so a month of 13 gets this far and is left for the
  // conversion to refuse.
  return SystemTimeToVariantTime(st, date);
}

// The integer types a script writes as "name:number".
struct IntegerType {
  const char* name;
  VARTYPE vt;
};
constexpr IntegerType kIntegerTypes[] = {
    {"bool", VT_BOOL}, {"i1", VT_I1},   {"i2", VT_I2},   {"i4", VT_I4},   {"i8", VT_I8},
    {"ui1", VT_UI1},   {"ui2", VT_UI2}, {"ui4", VT_UI4}, {"ui8", VT_UI8}, {"int", VT_INT},
    {"uint", VT_UINT}};

}  // namespace

std::optional<std::pair<std::string, std::string>> ScriptTypedValue(const VARIANT& v) {
  if (v.vt == VT_DATE) {
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(v.date, &st)) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth,
                  st.wDay, st.wHour, st.wMinute, st.wSecond);
    return std::make_pair(std::string("date"), std::string(text));
  }
  // These two are read through ParseDouble and so are not in kIntegerTypes; the loop below finds
  // the others. A type in neither place, such as a string or VT_R8, gives no result.
  const char* name = v.vt == VT_CY ? "cy" : v.vt == VT_R4 ? "r4" : nullptr;
  for (const IntegerType& t : kIntegerTypes) {
    if (t.vt == v.vt) name = t.name;
  }
  std::optional<std::string> text = VariantText(v);
  if (name == nullptr || !text) return std::nullopt;
  // The raw number is written, -1 for VARIANT_TRUE, and ParseScriptValue takes it back
  // unconverted, so an unusual value such as 1 survives the round trip.
  if (v.vt == VT_BOOL) text = std::to_string(v.boolVal);
  return std::make_pair(std::string(name), *text);
}

// `v` must come in empty: the word `empty` returns without touching it. Plain words are tried
// before numbers, and numbers before the `type:value` forms.
bool ParseScriptValue(const std::string& word, VARIANT* v) {
  long long number;
  double real;
  if (word == "true" || word == "false") {
    *v = MakeBoolVariant(word == "true" ? VARIANT_TRUE : VARIANT_FALSE);
    return true;
  }
  if (word == "empty") return true;
  if (word == "null") {
    v->vt = VT_NULL;
    return true;
  }
  if (word == "missing") {
    *v = MissingArgument();
    return true;
  }
  // A whole number beyond 32 bits is not an error but falls through to ParseDouble: 2147483647
  // becomes VT_I4, 2147483648 a VT_R8.
  if (ParseInteger(word, &number) && number >= INT32_MIN && number <= INT32_MAX) {
    *v = MakeI4Variant(static_cast<std::int32_t>(number));
    return true;
  }
  if (ParseDouble(word, &real)) {
    v->vt = VT_R8;
    v->dblVal = real;
    return true;
  }
  std::size_t colon = word.find(':');
  if (colon != std::string::npos) {
    std::string type = word.substr(0, colon), value = word.substr(colon + 1);
    if (type == "date") {
      v->vt = VT_DATE;
      if (ParseDate(value, &v->date)) return true;
    } else if (type == "cy" && ParseDouble(value, &real) && std::fabs(real) < 9.2e14) {
      v->vt = VT_CY;
      // Currency counts ten-thousandths, and the half added away from zero turns the truncating
      // cast into rounding: -1.5 gives -15000.5 and then -15000. The 9.2e14 limit keeps the
      // product inside 64 bits.
      v->cyVal.int64 = static_cast<std::int64_t>(real * 10000.0 + (real < 0 ? -0.5 : 0.5));
      return true;
    } else if (type == "r4" && ParseDouble(value, &real)) {
      v->vt = VT_R4;
      v->fltVal = static_cast<float>(real);
      return true;
    } else if (ParseInteger(value, &number)) {
      for (const IntegerType& t : kIntegerTypes) {
        if (type != t.name) continue;
        v->vt = VT_I8;
        v->llVal = number;
        // bool takes the number as it is; the others must fit their type.
        if (t.vt == VT_BOOL) {
          v->vt = VT_BOOL;
          v->boolVal = static_cast<VARIANT_BOOL>(number);
          return true;
        }
        // Converts in place from the 64-bit value set above and fails when the number does not
        // fit, so i1:200 is refused, as i1 ends at 127.
        if (SUCCEEDED(VariantChangeType(v, v, 0, t.vt))) return true;
        break;
      }
    }
  }
  // A failed branch may already have set the type, so the variant is made empty again.
  VariantInit(v);
  return false;
}

bool ParseCallName(const std::string& name, ScriptCall* call, std::string* error) {
  std::size_t dot = name.find('.');
  // Splits at the first dot. A second one stays in the method, where IsName refuses it, and .Name
  // fails because a dot requires an interface name.
  if (dot != std::string::npos) {
    call->interfaceName = name.substr(0, dot);
    call->method = name.substr(dot + 1);
  } else {
    call->interfaceName.clear();
    call->method = name;
  }
  if (!IsName(call->method) || (dot != std::string::npos && !IsName(call->interfaceName))) {
    *error = "cannot read the method name " + name;
    return false;
  }
  return true;
}

bool IsOutArgumentName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// No result with an empty `error` means a blank or comment line; RunScript relies on that to skip
// such lines without counting them as unreadable.
std::optional<ScriptCall> ParseScriptLine(const std::string& line, std::string* error) {
  error->clear();
  std::vector<Word> words;
  if (!Tokenize(line, &words, error)) return std::nullopt;
  if (words.empty()) return std::nullopt;
  if (words[0].text) {
    *error = "a method name cannot be quoted";
    return std::nullopt;
  }
  ScriptCall call;
  const std::string& name = words[0].bare;
  if (!ParseCallName(name, &call, error)) return std::nullopt;
  // The password is never shown: not in the echo, not in an error.
  bool secret = EqualsIgnoringAsciiCase(call.method, "SetPassword");
  call.echo = secret ? name : line;
  for (std::size_t i = 1; i < words.size(); ++i) {
    ScriptArgument arg;
    const Word& w = words[i];
    std::string literal = w.bare;
    bool hasValue = true;
    if (!w.bare.empty() && w.bare.front() == '&') {
      arg.kind = ScriptArgument::kOut;
      std::size_t eq = w.bare.find('=');
      // For &n=5 the = is at 2, so the name is the one character after the & and the literal is 5.
      // Without an = the argument is out alone and its value is left as created.
      arg.outName = w.bare.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
      if (!IsOutArgumentName(arg.outName)) {
        *error = "cannot read the out argument " + (secret ? std::string("***") : w.bare);
        return std::nullopt;
      }
      hasValue = eq != std::string::npos;
      if (hasValue) literal = w.bare.substr(eq + 1);
    }
    if (w.text) {
      *arg.value.get() = MakeBstrVariant(*w.text);
    } else if (hasValue && !ParseScriptValue(literal, arg.value.get())) {
      *error = "cannot read the value " + (secret ? std::string("***") : literal);
      return std::nullopt;
    }
    if (secret) call.echo += " \"***\"";
    call.args.push_back(std::move(arg));
  }
  return call;
}

ScriptOutcome RunScript(IDispatch* object, std::istream& in, std::ostream& out,
                        const ScriptOptions& options) {
  ScriptOutcome outcome;
  // Every line is read before the first call: a script that cannot be read runs nothing.
  std::vector<std::pair<int, ScriptCall>> calls;
  std::ostream& diagnostics = options.diagnostics != nullptr ? *options.diagnostics : out;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string error;
    std::optional<ScriptCall> call = ParseScriptLine(line, &error);
    if (call) {
      calls.emplace_back(lineNumber, std::move(*call));
    } else if (!error.empty()) {
      diagnostics << "line " << lineNumber << ": " << error << "\n";
      ++outcome.unreadableLines;
    }
  }
  if (in.bad()) {
    // The failed line was not counted by the loop, hence the + 1.
    diagnostics << "line " << lineNumber + 1 << ": cannot be read\n";
    ++outcome.unreadableLines;
  }
  if (outcome.unreadableLines > 0) return outcome;

  ScriptObjects objects;
  for (auto& [number, call] : calls) {
    out << "> " << call.echo << "\n";
    CallOutcome done = RunCall(object, objects, call);
    out << "= " << HresultName(done.hr) << "\n";
    if (done.resolved) {
      for (auto& [name, value] : done.outs) {
        out << "  " << name << " = ";
        WriteVariantDescription(out, *value);
        out << "\n";
        // Only objects are reached by name later: other values go once
        // printed, their name left holding nothing.
        if (!HoldsObject(*value)) value = UniqueVariant();
        // A name used again replaces its earlier entry, so a later call sees the newest value.
        objects.insert_or_assign(name, std::move(value));
      }
      if (done.result->vt != VT_EMPTY) {
        out << "  result = ";
        WriteVariantDescription(out, *done.result);
        out << "\n";
      }
      for (const CallError& e : done.errors) {
        out << "  error";
        if (e.number) out << " " << *e.number;
        out << ": " << e.text << "\n";
      }
    } else {
      ++outcome.unresolvedCalls;
    }
    // Separate from the count above: an unresolved call whose result is a failure adds to both.
    // Without keepGoing the first failure ends the script, after its output has been written.
    if (FAILED(done.hr)) {
      ++outcome.failedCalls;
      if (!options.keepGoing) {
        out << "stopped at the failed call on line " << number << "\n";
        break;
      }
    }
  }
  return outcome;
}

}  // namespace dovetail
