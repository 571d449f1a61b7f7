// The SourceControl methods of the server queries: GetInfo, namespace
// operations and browsing.
#include "core/arguments.h"
#include "core/call_frame.h"
#include "com/source_control.h"
#include "queries/browsing.h"
#include "queries/info_query.h"
#include "queries/namespace_operations.h"
#include "queries/value_converter.h"

namespace dovetail {

namespace {

// Hands `text` over to *out as a VT_BSTR (cleared first), without a copy.
void TakeText(VARIANT* out, UniqueBstr* text) {
  VariantClear(out);
  out->vt = VT_BSTR;
  out->bstrVal = text->Release();
}

// An [in] argument copied before an out-value is cleared: a script may pass
// the same variable for both, and clearing it would free the argument's text.
// Left empty only when memory runs out.
void CopyArgument(const VARIANT& argument, UniqueVariant* copy) {
  VariantCopy(copy->get(), &argument);
}

}  // namespace

HRESULT SourceControl::GetInfo(VARIANT bstrKey, VARIANT* vValue, EInfoFlag EInfoFlag,
                               VARIANT bstrDelimiter) {
  UniqueVariant key;
  CopyArgument(bstrKey, &key);
  HRESULT cleared = VariantClear(vValue);
  if (FAILED(cleared)) return cleared;
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kResultSoFar};
  return RunCallFrame(s_, frame, [&](HRESULT& result) {
    UniqueVariant noScope(MakeBstrVariant(""));
    return result = GetInfo(*key, vValue, EInfoFlag, bstrDelimiter, *noScope);
  });
}

HRESULT SourceControl::GetInfo(VARIANT bstrKey, VARIANT* vValue, EInfoFlag EInfoFlag, VARIANT,
                               VARIANT bstrSearchScope) {
  UniqueVariant key, scope;
  CopyArgument(bstrKey, &key);
  CopyArgument(bstrSearchScope, &scope);
  HRESULT cleared = VariantClear(vValue);
  if (FAILED(cleared)) return cleared;
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame,
                      [&](HRESULT&) { return QueryInfo(s_, workspace_, *key, EInfoFlag, *scope, vValue); });
}

HRESULT SourceControl::NewItem(VARIANT bstrServerPath, VARIANT* bstrServerName, ENewItem ENewItem) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    if (ENewItem != FOLDER) return S_OK;
    if (bstrServerName == nullptr) return E_POINTER;
    const BSTR* parent = StringVariant(bstrServerPath);
    const BSTR* name = StringVariant(*bstrServerName);
    if (parent == nullptr || name == nullptr) return E_FAIL;
    std::string answer;
    if (FAILED(CreateVaultFolder(s_, Utf8FromBstr(*parent), Utf8FromBstr(*name), &answer))) {
      return E_FAIL;
    }
    SetTextResult(bstrServerName, answer);
    return S_OK;
  });
}

HRESULT SourceControl::Delete(VARIANT vbstrServerFilePath, VARIANT vbstrServerFileName) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return DeleteOrRollback(s_, StringArgument(vbstrServerFilePath),
                            StringArgument(vbstrServerFileName), false);
  });
}

HRESULT SourceControl::Rollback(VARIANT vbstrSourceFilePath, VARIANT vbstrSourceFileName) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return DeleteOrRollback(s_, StringArgument(vbstrSourceFilePath),
                            StringArgument(vbstrSourceFileName), true);
  });
}

HRESULT SourceControl::Rename(VARIANT bstrServerFilePath, VARIANT bstrServerFileName,
                              VARIANT bstrNewFilePath, VARIANT bstrNewFileName) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return RenameVaultFile(s_, StringArgument(bstrServerFilePath),
                           StringArgument(bstrServerFileName), StringArgument(bstrNewFilePath),
                           StringArgument(bstrNewFileName));
  });
}

HRESULT SourceControl::Move(VARIANT bstrServerFilePath, VARIANT bstrServerFileName,
                            VARIANT bstrNewFilePath, VARIANT bstrNewFileName) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return MoveVaultFile(s_, StringArgument(bstrServerFilePath), StringArgument(bstrServerFileName),
                         StringArgument(bstrNewFilePath), StringArgument(bstrNewFileName));
  });
}

HRESULT SourceControl::GetChildren(VARIANT bstrPath, VARIANT* bstrResult) {
  UniqueVariant path;
  CopyArgument(bstrPath, &path);
  if (bstrResult != nullptr) VariantClear(bstrResult);
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    if (bstrResult == nullptr) return E_POINTER;
    UniqueBstr answer;
    if (FAILED(ListFolder(s_, StringArgument(*path), &answer))) return E_FAIL;
    TakeText(bstrResult, &answer);
    return S_OK;
  });
}

HRESULT SourceControl::GetRoot(VARIANT, VARIANT* bstrResult) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    if (bstrResult == nullptr) return E_POINTER;
    SetTextResult(bstrResult, RootList(s_));
    return S_OK;
  });
}

HRESULT SourceControl::GetURL(VARIANT bstrURL, VARIANT bstrPath, VARIANT* bstrResult) {
  UniqueVariant page, path;
  CopyArgument(bstrURL, &page);
  CopyArgument(bstrPath, &path);
  if (bstrResult != nullptr) VariantClear(bstrResult);
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    if (bstrResult == nullptr) return E_POINTER;
    UniqueBstr answer;
    if (FAILED(FetchPage(s_, StringArgument(*page), StringArgument(*path), &answer))) {
      return E_FAIL;
    }
    TakeText(bstrResult, &answer);
    return S_OK;
  });
}

}  // namespace dovetail
