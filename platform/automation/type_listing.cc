/*
 * Walks a type library and writes it out as IDL text. ListTypeLibrary prints the library header,
 * then hands each type to the routine for its kind, and all of them append to the same stream.
 * Names and help strings come through Documentation, and parameter types through TypeName, which
 * follows references to other types. Strings, descriptions and type infos obtained on the way are
 * given back by the code that asked for them.
 */
#include "platform/automation/type_listing.h"

#include <cstdio>
#include <sstream>

namespace dovetail {

namespace {

// Takes over the string and frees it, so the argument must not be used afterwards. Null gives an
// empty string, and SysFreeString accepts null.
std::string Take(BSTR text) {
  std::string utf8 = text != nullptr ? Utf8FromBstr(text) : std::string();
  SysFreeString(text);
  return utf8;
}

std::string Hex(std::int32_t value) {
  char text[16];
  // The cast makes negative identifiers print as their 32-bit pattern: -1 becomes 0xffffffff. At
  // ten characters and a terminator the text fits the buffer.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

// The name and help string of `memid` (MEMBERID_NIL: the type itself).
void Documentation(ITypeInfo* info, MEMBERID memid, std::string* name, std::string* help) {
  // On failure the outputs keep what the caller put there, which is how the defaults "?" in
  // TypeName and "IDispatch" in ListInterface survive.
  BSTR nameText = nullptr, helpText = nullptr;
  if (SUCCEEDED(info->GetDocumentation(memid, &nameText, &helpText, nullptr, nullptr))) {
    *name = Take(nameText);
    *help = Take(helpText);
  }
}

// Pointers recurse into the type they point to, so VT_PTR to VT_VARIANT gives "VARIANT*". `info`
// must be the type info that `type` came from, because reference handles are resolved through it.
std::string TypeName(ITypeInfo* info, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_PTR:
      return TypeName(info, *type.lptdesc) + "*";
    case VT_USERDEFINED: {
      ITypeInfo* referred = nullptr;
      std::string name = "?", help;
      if (SUCCEEDED(info->GetRefTypeInfo(type.hreftype, &referred))) {
        Documentation(referred, MEMBERID_NIL, &name, &help);
        referred->Release();
      }
      return name;
    }
    case VT_VARIANT:
      return "VARIANT";
    case VT_BSTR:
      return "BSTR";
    case VT_I4:
      return "long";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_HRESULT:
      return "HRESULT";
    // A type without an IDL name here stays visible by its number, for example "VARTYPE(5)".
    default:
      return "VARTYPE(" + std::to_string(type.vt) + ")";
  }
}

std::string ParamAttributes(std::uint16_t flags) {
  std::string text;
  // Adds a separator before every word but the first, so out and retval together give "[out,
  // retval] ".
  auto add = [&](const char* word) { text += (text.empty() ? "" : ", ") + std::string(word); };
  if (flags & PARAMFLAG_FIN) add("in");
  if (flags & PARAMFLAG_FOUT) add("out");
  if (flags & PARAMFLAG_FRETVAL) add("retval");
  if (flags & PARAMFLAG_FOPT) add("optional");
  return "[" + text + "] ";
}

std::string Attributes(const TYPEATTR& attr, const std::string& help, const char* extra) {
  // FormatGuid puts braces around the identifier; skipping one character and taking 36 (32 digits
  // and 4 hyphens) leaves the bare form that uuid() takes.
  std::string text = "[uuid(" + FormatGuid(attr.guid).substr(1, 36) + ")";
  if (!help.empty()) text += ", helpstring(\"" + help + "\")";
  // `extra` must bring its own leading comma, as ", dual" does.
  text += extra;
  return text + "]";
}

void ListEnum(ITypeInfo* info, const TYPEATTR& attr, const std::string& name,
              std::ostream& out) {
  out << "    typedef enum " << name << " {\n";
  for (std::uint16_t i = 0; i < attr.cVars; ++i) {
    VARDESC* var = nullptr;
    if (FAILED(info->GetVarDesc(i, &var))) continue;
    std::string member, help;
    Documentation(info, var->memid, &member, &help);
    // Every constant but the last is followed by a comma: of two, index 0 gets one and index 1
    // does not.
    out << "        " << member << " = " << var->lpvarValue->lVal
        << (i + 1 < attr.cVars ? ",\n" : "\n");
    info->ReleaseVarDesc(var);
  }
  out << "    } " << name << ";\n\n";
}

void ListInterface(ITypeInfo* info, const TYPEATTR& attr, const std::string& name,
                   const std::string& help, std::ostream& out) {
  std::string base = "IDispatch";
  HREFTYPE ref;
  ITypeInfo* baseInfo = nullptr;
  // Implemented type 0 of an interface is its base. If there is none, or it cannot be resolved,
  // the base stays IDispatch.
  if (attr.cImplTypes > 0 && SUCCEEDED(info->GetRefTypeOfImplType(0, &ref)) &&
      SUCCEEDED(info->GetRefTypeInfo(ref, &baseInfo))) {
    std::string ignored;
    Documentation(baseInfo, MEMBERID_NIL, &base, &ignored);
    baseInfo->Release();
  }
  // An interface without methods is written as a dispinterface even if it is flagged dual.
  bool dual = (attr.wTypeFlags & TYPEFLAG_FDUAL) != 0 && attr.cFuncs > 0;
  out << "    " << Attributes(attr, help, dual ? ", dual" : "") << "\n";
  // A dispinterface names no base; its members go in the methods section.
  if (dual) {
    out << "    interface " << name << " : " << base << " {\n";
  } else {
    out << "    dispinterface " << name << " {\n        properties:\n        methods:\n";
  }
  for (std::uint16_t i = 0; i < attr.cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    // Slot 0 receives the method name and slot p + 1 the name of parameter p. All start null, so
    // slots that are not filled can still be freed.
    std::vector<BSTR> names(static_cast<std::size_t>(func->cParams) + 1, nullptr);
    std::uint32_t count = 0;
    info->GetNames(func->memid, names.data(), static_cast<std::uint32_t>(names.size()), &count);
    std::string method, methodHelp;
    Documentation(info, func->memid, &method, &methodHelp);
    out << "        [id(" << Hex(func->memid) << ")"
        << (methodHelp.empty() ? "" : ", helpstring(\"" + methodHelp + "\")") << "]\n"
        << "        " << TypeName(info, func->elemdescFunc.tdesc) << " " << method << "(";
    for (std::int16_t p = 0; p < func->cParams; ++p) {
      const ELEMDESC& param = func->lprgelemdescParam[p];
      // For two parameters and a count of 3, p = 1 reads names[2]. If fewer names came back, the
      // parameter is printed without one. Take frees each name used.
      std::string paramName = static_cast<std::uint32_t>(p) + 1 < count ? Take(names[p + 1]) : "";
      out << (p > 0 ? ", " : "") << ParamAttributes(param.paramdesc.wParamFlags)
          << TypeName(info, param.tdesc) << " " << paramName;
    }
    out << ");\n";
    // The method name was printed from Documentation, so this copy is unused but still has to be
    // freed.
    SysFreeString(names[0]);
    info->ReleaseFuncDesc(func);
  }
  out << "    };\n\n";
}

void ListClass(ITypeInfo* info, const TYPEATTR& attr, const std::string& name,
               const std::string& help, std::ostream& out) {
  out << "    " << Attributes(attr, help, "") << "\n    coclass " << name << " {\n";
  for (std::uint16_t i = 0; i < attr.cImplTypes; ++i) {
    HREFTYPE ref;
    ITypeInfo* face = nullptr;
    std::int32_t flags = 0;
    // The handle is used only if the first call succeeded, as || stops at the first failure.
    if (FAILED(info->GetRefTypeOfImplType(i, &ref)) || FAILED(info->GetRefTypeInfo(ref, &face))) {
      continue;
    }
    info->GetImplTypeFlags(i, &flags);
    std::string faceName, faceHelp;
    Documentation(face, MEMBERID_NIL, &faceName, &faceHelp);
    TYPEATTR* faceAttr = nullptr;
    // Applies the same test for methods as ListInterface, so that an interface without any is
    // called a dispinterface in both places.
    bool methods = SUCCEEDED(face->GetTypeAttr(&faceAttr)) && faceAttr->cFuncs > 0;
    // Checked apart from `methods`, because attributes can have been obtained from an interface
    // that has no methods.
    if (faceAttr != nullptr) face->ReleaseTypeAttr(faceAttr);
    face->Release();
    std::string marks;
    if (flags & IMPLTYPEFLAG_FDEFAULT) marks += "default";
    if (flags & IMPLTYPEFLAG_FSOURCE) marks += marks.empty() ? "source" : ", source";
    out << "        " << (marks.empty() ? "" : "[" + marks + "] ")
        << (methods ? "interface " : "dispinterface ") << faceName << ";\n";
  }
  out << "    };\n\n";
}

}  // namespace

std::string ListTypeLibrary(ITypeLib* library) {
  std::ostringstream out;
  TLIBATTR* lib = nullptr;
  if (FAILED(library->GetLibAttr(&lib))) return {};
  BSTR nameText = nullptr, helpText = nullptr;
  // Index -1 asks for the documentation of the library itself, not of one of its types.
  library->GetDocumentation(-1, &nameText, &helpText, nullptr, nullptr);
  std::string name = Take(nameText), help = Take(helpText);
  // The standard types come from the platform's IDL and its standard library,
  // so that the IDL compiler can build the listing into a binary type library.
  out << "import \"oaidl.idl\";\n\n"
      << "[uuid(" << FormatGuid(lib->guid).substr(1, 36) << "), version(" << lib->wMajorVerNum
      << "." << lib->wMinorVerNum << "), lcid(" << lib->lcid << "), helpstring(\"" << help
      << "\")]\nlibrary " << name << " {\n"
      << "    importlib(\"stdole2.tlb\");\n\n";
  // Released only after the header is written, since the identifier, version and locale are read
  // from it.
  library->ReleaseTLibAttr(lib);
  for (std::uint32_t i = 0; i < library->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    TYPEATTR* attr = nullptr;
    if (FAILED(library->GetTypeInfo(i, &info))) continue;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      std::string typeName, typeHelp;
      Documentation(info, MEMBERID_NIL, &typeName, &typeHelp);
      // Types of any other kind print nothing.
      if (attr->typekind == TKIND_ENUM) ListEnum(info, *attr, typeName, out);
      if (attr->typekind == TKIND_DISPATCH) ListInterface(info, *attr, typeName, typeHelp, out);
      if (attr->typekind == TKIND_COCLASS) ListClass(info, *attr, typeName, typeHelp, out);
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
  out << "};\n";
  return out.str();
}

}  // namespace dovetail
