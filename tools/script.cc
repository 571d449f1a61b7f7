#include "tools/script.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "core/interface_tables.h"
#include "core/interfaces.h"
#include "platform/automation/variant_description.h"

namespace dovetail {

namespace {

// Splits a line into words; quoted text keeps its spaces and escapes.
bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    bool inQuotes = false;
    while (i < line.size() && (inQuotes || !std::isspace(static_cast<unsigned char>(line[i])))) {
      char c = line[i++];
      if (c == '"') {
        inQuotes = !inQuotes;
        word += '"';
      } else if (c == '\\' && inQuotes && i < line.size()) {
        char e = line[i++];
        word += '\\';
        word += e;
      } else {
        word += c;
      }
    }
    if (inQuotes) {
      *error = "unterminated text";
      return false;
    }
    words->push_back(word);
  }
  return true;
}

bool Unquote(const std::string& word, std::string* text) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') return false;
  text->clear();
  for (std::size_t i = 1; i + 1 < word.size(); ++i) {
    char c = word[i];
    if (c == '\\' && i + 2 < word.size()) {
      char e = word[++i];
      *text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      *text += c;
    }
  }
  return true;
}

bool ParseInteger(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno != ERANGE;
}

bool ParseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

bool ParseDate(const std::string& text, DATE* date) {
  SYSTEMTIME st{};
  unsigned y, mo, d, h = 0, mi = 0, s = 0;
  int n = std::sscanf(text.c_str(), "%u-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &s);
  if (n != 3 && n != 6) return false;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  st.wSecond = static_cast<std::uint16_t>(s);
  return SystemTimeToVariantTime(st, date);
}

// Reads one literal into an owned VARIANT.
bool ParseLiteral(const std::string& word, VARIANT* v, std::string* error) {
  VariantInit(v);
  std::string text;
  long long number;
  double real;
  if (Unquote(word, &text)) {
    *v = MakeBstrVariant(text);
    return true;
  }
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
      v->cyVal.int64 = static_cast<std::int64_t>(real * 10000.0 + (real < 0 ? -0.5 : 0.5));
      return true;
    } else if (type == "r4" && ParseDouble(value, &real)) {
      v->vt = VT_R4;
      v->fltVal = static_cast<float>(real);
      return true;
    } else if (ParseInteger(value, &number)) {
      static const struct {
        const char* name;
        VARTYPE vt;
      } kTypes[] = {{"bool", VT_BOOL}, {"i1", VT_I1}, {"i2", VT_I2},   {"i4", VT_I4},
                    {"i8", VT_I8},     {"ui1", VT_UI1}, {"ui2", VT_UI2}, {"ui4", VT_UI4},
                    {"ui8", VT_UI8},   {"int", VT_INT}, {"uint", VT_UINT}};
      for (const auto& t : kTypes) {
        if (type != t.name) continue;
        v->vt = VT_I8;
        v->llVal = number;
        // bool takes the number as it is; the others must fit their type.
        if (t.vt == VT_BOOL) {
          v->vt = VT_BOOL;
          v->boolVal = static_cast<VARIANT_BOOL>(number);
          return true;
        }
        if (SUCCEEDED(VariantChangeType(v, v, 0, t.vt))) return true;
        break;
      }
    }
  }
  *error = "cannot read the value " + word;
  VariantInit(v);
  return false;
}

// The dispatch pointer a call goes through, and its dispatch identifier.
HRESULT Resolve(IDispatch* object, const ScriptCall& call, ComPtr<IDispatch>* target, DISPID* id) {
  struct Face {
    const char* name;
    const IID* iid;
    const DispatchTable* (*table)();
  };
  static const Face kFaces[] = {
      {"ISourceControl", &IID_ISourceControl3, [] { return &ISourceControlTable(); }},
      {"ILinkManagement", &IID_ISourceControl3, [] { return &ILinkManagementTable(); }},
      {"ISourceControl3", &IID_ISourceControl3, [] { return &ISourceControl3Table(); }},
      {"ISourceControl2", &IID_ISourceControl2, [] { return &ISourceControl2Table(); }},
      {"IServerAction", &IID_IServerAction, [] { return &IServerActionTable(); }},
  };
  if (call.interfaceName.empty()) {
    HRESULT hr = object->QueryInterface(IID_IDispatch, target->OutVoid());
    if (FAILED(hr)) return hr;
    std::u16string name = Utf16FromUtf8(call.method);
    OLECHAR* names[] = {name.data()};
    return (*target)->GetIDsOfNames(GUID_NULL, names, 1, 0, id);
  }
  for (const Face& face : kFaces) {
    if (call.interfaceName != face.name) continue;
    const DispatchMethod* method = face.table()->Find(call.method);
    // Only the interface's own methods, not those it inherits, answer to its name.
    bool own = false;
    for (const DispatchMethod& m : face.table()->methods()) own = own || &m == method;
    if (method == nullptr || !own) return DISP_E_UNKNOWNNAME;
    *id = method->id;
    return object->QueryInterface(*face.iid, target->OutVoid());
  }
  return DISP_E_UNKNOWNINTERFACE;
}

void PrintErrors(IDispatch* object, std::ostream& out) {
  for (int guard = 0; guard < 10000; ++guard) {
    UniqueVariant number, text;
    if (InvokeByName(object, "GetLastError",
                     {VariantReference(number.get()), VariantReference(text.get())},
                     nullptr) != S_OK) {
      break;
    }
    out << "  error";
    if (number->vt == VT_I4) out << " " << number->lVal;
    out << ": " << Utf8FromBstr(text->vt == VT_BSTR ? text->bstrVal : nullptr) << "\n";
  }
}

}  // namespace

std::optional<ScriptCall> ParseScriptLine(const std::string& line, std::string* error) {
  std::vector<std::string> words;
  if (!Tokenize(line, &words, error)) return std::nullopt;
  if (words.empty()) {
    error->clear();
    return std::nullopt;
  }
  ScriptCall call;
  std::size_t dot = words[0].find('.');
  if (dot != std::string::npos) {
    call.interfaceName = words[0].substr(0, dot);
    call.method = words[0].substr(dot + 1);
  } else {
    call.method = words[0];
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    ScriptArgument arg;
    const std::string& w = words[i];
    bool ok = true;
    if (w.size() > 1 && w[0] == '&') {
      arg.kind = ScriptArgument::kOut;
      std::size_t eq = w.find('=');
      arg.outName = w.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
      if (eq != std::string::npos) ok = ParseLiteral(w.substr(eq + 1), arg.value.get(), error);
    } else {
      ok = ParseLiteral(w, arg.value.get(), error);
    }
    if (!ok) return std::nullopt;
    call.args.push_back(std::move(arg));
  }
  return call;
}

int RunScript(IDispatch* object, std::istream& in, std::ostream& out) {
  int failures = 0;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string error;
    std::optional<ScriptCall> call = ParseScriptLine(line, &error);
    if (!call) {
      if (!error.empty()) {
        out << "line " << lineNumber << ": " << error << "\n";
        ++failures;
      }
      continue;
    }
    out << "> " << line << "\n";
    ComPtr<IDispatch> target;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = Resolve(object, *call, &target, &id);
    if (SUCCEEDED(hr)) {
      std::vector<VARIANT> args;
      for (ScriptArgument& a : call->args) {
        args.push_back(a.kind == ScriptArgument::kOut ? VariantReference(a.value.get()) : *a.value);
      }
      UniqueVariant result;
      hr = InvokeById(target.get(), id, args, result.get());
      out << "= " << HresultName(hr) << "\n";
      for (const ScriptArgument& a : call->args) {
        if (a.kind == ScriptArgument::kOut) {
          out << "  " << a.outName << " = " << DescribeVariant(*a.value) << "\n";
        }
      }
      if (result->vt != VT_EMPTY) out << "  result = " << DescribeVariant(*result) << "\n";
      PrintErrors(object, out);
    } else {
      out << "= " << HresultName(hr) << "\n";
      ++failures;
    }
  }
  return failures;
}

}  // namespace dovetail
