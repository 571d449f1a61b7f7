/*
 * Makes one parsed script call through IDispatch and collects what came of it. RunCall first
 * resolves the call's name to a dispatch pointer and identifier, then invokes it with out
 * arguments passed by reference, moves the out values into the outcome and finally empties the
 * error list of the main object. The caller keeps the named objects, which are only read here.
 */
#include "tools/script_call.h"

#include "core/interface_tables.h"
#include "core/interfaces.h"
#include "platform/automation/dispatch.h"

namespace dovetail {

namespace {

// The dispatch pointer a call goes through, and its dispatch identifier. A
// qualifier that names no interface names an object of `objects`.
HRESULT Resolve(IDispatch* object, const ScriptObjects& objects, const ScriptCall& call,
                ComPtr<IDispatch>* target, DISPID* id) {
  struct Face {
    const char* name;
    const IID* iid;
    const DispatchTable* (*table)();
  };
  // Three of the names ask for the same IID: the table decides which methods answer to the name,
  // the IID which pointer is called.
  static const Face kFaces[] = {
      {"ISourceControl", &IID_ISourceControl3, [] { return &ISourceControlTable(); }},
      {"ILinkManagement", &IID_ISourceControl3, [] { return &ILinkManagementTable(); }},
      {"ISourceControl3", &IID_ISourceControl3, [] { return &ISourceControl3Table(); }},
      {"ISourceControl2", &IID_ISourceControl2, [] { return &ISourceControl2Table(); }},
      {"IServerAction", &IID_IServerAction, [] { return &IServerActionTable(); }},
  };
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
  IDispatch* on = object;
  if (!call.interfaceName.empty()) {
    auto found = objects.find(call.interfaceName);
    if (found == objects.end()) return DISP_E_UNKNOWNINTERFACE;
    if ((*found->second).vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    on = (*found->second).pdispVal;
    if (on == nullptr) return E_POINTER;
  }
  HRESULT hr = on->QueryInterface(IID_IDispatch, target->OutVoid());
  if (FAILED(hr)) return hr;
  // GetIDsOfNames takes pointers to writable characters, so the name needs a buffer of its own
  // that outlives the call.
  std::u16string name = Utf16FromUtf8(call.method);
  OLECHAR* names[] = {name.data()};
  return (*target)->GetIDsOfNames(GUID_NULL, names, 1, 0, id);
}

std::vector<CallError> DrainErrors(IDispatch* object) {
  std::vector<CallError> errors;
  // The bound ends the loop even if GetLastError went on returning S_OK.
  for (int guard = 0; guard < 10000; ++guard) {
    UniqueVariant number, text;
    if (InvokeByName(object, "GetLastError",
                     {VariantReference(number.get()), VariantReference(text.get())},
                     nullptr) != S_OK) {
      break;
    }
    CallError error;
    if (number->vt == VT_I4) error.number = number->lVal;
    error.text = Utf8FromBstr(text->vt == VT_BSTR ? text->bstrVal : nullptr);
    errors.push_back(std::move(error));
  }
  return errors;
}

}  // namespace

bool HoldsObject(const VARIANT& v) {
  return (v.vt == VT_DISPATCH && v.pdispVal != nullptr) || (v.vt == VT_UNKNOWN && v.punkVal != nullptr);
}

CallOutcome RunCall(IDispatch* object, const ScriptObjects& objects, ScriptCall& call) {
  CallOutcome outcome;
  ComPtr<IDispatch> target;
  DISPID id = DISPID_UNKNOWN;
  outcome.hr = Resolve(object, objects, call, &target, &id);
  // A call that did not resolve keeps its arguments, and the error list stays undrained for the
  // next call that resolves.
  if (FAILED(outcome.hr)) return outcome;
  outcome.resolved = true;
  std::vector<VARIANT> args;
  for (ScriptArgument& a : call.args) {
    // These are plain VARIANT copies or references into call.args, which still owns the values, so
    // call.args must not change until the last invocation is over.
    args.push_back(a.kind == ScriptArgument::kOut ? VariantReference(a.value.get()) : *a.value);
  }
  outcome.hr = InvokeById(target.get(), id, args, outcome.result.get());
  // A last out argument the method has no place for receives its result.
  if (outcome.hr == DISP_E_BADPARAMCOUNT && !call.args.empty() &&
      call.args.back().kind == ScriptArgument::kOut) {
    args.pop_back();
    // With `doc.selectSingleNode "..." &link`, two arguments are refused for their count, one is
    // then passed, and the result becomes the value of link.
    outcome.hr = InvokeById(target.get(), id, args, outcome.result.get());
    call.args.back().value = std::move(outcome.result);
  }
  for (ScriptArgument& a : call.args) {
    if (a.kind == ScriptArgument::kOut) outcome.outs.emplace_back(a.outName, std::move(a.value));
  }
  call.args.clear();
  // Errors are read from the main object even when the call went to another one.
  outcome.errors = DrainErrors(object);
  return outcome;
}

}  // namespace dovetail
