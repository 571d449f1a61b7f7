// The SourceControl methods of get and check-out: GetFile, change detection,
// related files and server properties.
#include <cstring>

#include "checkout/change_detection.h"
#include "checkout/get_file.h"
#include "checkout/linked_files.h"
#include "checkout/related_files.h"
#include "checkout/server_properties.h"
#include "core/arguments.h"
#include "core/call_frame.h"
#include "com/source_control.h"
#include "core/vault_path.h"
#include "queries/value_converter.h"

namespace dovetail {

HRESULT SourceControl::GetFile(VARIANT bstrServerFile, VARIANT* bstrLocalFile,
                               EDownloadOptions eOptions, VARIANT bstrRevision) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    UniqueVariant noScope(MakeBstrVariant(""));
    return GetFile(bstrServerFile, bstrLocalFile, eOptions, bstrRevision, *noScope);
  });
}

// The revision and the search scope are not read: a get always concerns the
// file the server holds under that path now.
HRESULT SourceControl::GetFile(VARIANT bstrServerFile, VARIANT* bstrLocalFile,
                               EDownloadOptions eOptions, VARIANT, VARIANT) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return GetFileMethod(s_, workspace_, retrieval_, bstrServerFile, bstrLocalFile, eOptions);
  });
}
HRESULT SourceControl::GetNextFile(VARIANT* bstrLocalFile, VARIANT* bstrFileGUID) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame,
                      [&](HRESULT&) { return NextLinkedFile(s_, retrieval_, bstrLocalFile, bstrFileGUID); });
}

HRESULT SourceControl::GetProperties(VARIANT bstrServerFile, VARIANT* boolResult) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    if (boolResult == nullptr) return E_POINTER;
    // Read before boolResult is cleared: a script may pass one variable for both.
    const BSTR* path = StringVariant(bstrServerFile);
    std::string serverFile = path != nullptr ? Utf8FromBstr(*path) : std::string();
    VariantClear(boolResult);
    if (path == nullptr) return E_FAIL;
    bool answered = false;
    if (FAILED(QueryProperties(s_, serverFile, &answered))) return E_FAIL;
    *boolResult = MakeBoolVariant(answered ? 1 : 0);
    return S_OK;
  });
}

HRESULT SourceControl::GetNextProperty(VARIANT* bstrPropName, VARIANT* bstrPropValue) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame,
                      [&](HRESULT&) { return NextProperty(s_, bstrPropName, bstrPropValue); });
}

HRESULT SourceControl::GetPropertyByName(VARIANT bstrPropName, VARIANT* bstrPropValue) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return PropertyByName(s_, StringArgument(bstrPropName), bstrPropValue);
  });
}

HRESULT SourceControl::SetProperty(BSTR bstrServerFile, BSTR bstrPropName, VARIANT vPropValue,
                                   EPropertyFile ePropFile, BSTR bstrRev) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return SetServerProperty(s_, Utf8FromBstr(bstrServerFile), Utf8FromBstr(bstrPropName),
                             StringArgument(vPropValue), ePropFile, Utf8FromBstr(bstrRev));
  });
}

HRESULT SourceControl::GetRelatedFile(VARIANT bstrServerFile, VARIANT bstrVersion,
                                      VARIANT bstrExt, VARIANT bstrID, ERelation ERelation,
                                      VARIANT bstrDescription, VARIANT* bstrLocalFile) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    std::string id;
    ToText(bstrID, &id);  // a number is sent as its decimal text; a failed conversion as nothing
    RelatedFileQuery query{ForwardSlashes(StringArgument(bstrServerFile)),
                           StringArgument(bstrVersion), StringArgument(bstrExt), id,
                           StringArgument(bstrDescription)};
    return FetchRelatedFile(s_, query, ERelation, bstrLocalFile);
  });
}
HRESULT SourceControl::GetRelatedFileInfo(VARIANT bstrServerFile, VARIANT bstrVersion,
                                          VARIANT bstrExt, VARIANT bstrID,
                                          ERelatedFileInfo ERelatedFileInfo,
                                          VARIANT bstrDescription) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    RelatedFileQuery query{ForwardSlashes(StringArgument(bstrServerFile)),
                           StringArgument(bstrVersion), StringArgument(bstrExt),
                           StringArgument(bstrID), StringArgument(bstrDescription)};
    return QueryRelatedFileInfo(s_, retrieval_, query, ERelatedFileInfo);
  });
}

HRESULT SourceControl::GetNextRelatedFileInfo(VARIANT* bstrKey, VARIANT* bstrValue,
                                              VARIANT* bstrDescription) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return NextRelatedFileInfo(retrieval_, bstrKey, bstrValue, bstrDescription);
  });
}
HRESULT SourceControl::SetRelatedFileInfo(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT,
                                          VARIANT) {
  return E_NOTIMPL;
}
HRESULT SourceControl::HasChanged(BSTR bstrLocalFile, BSTR bstrServerFile, BOOL* pvarbResult) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    if (pvarbResult == nullptr) return E_POINTER;
    bool changed = true;
    HRESULT hr = FileHasChanged(s_, Utf8FromBstr(bstrLocalFile), Utf8FromBstr(bstrServerFile),
                                &changed);
    // The answer is a 16-bit boolean in the first two bytes of the caller's
    // BOOL; the other two stay as the caller left them.
    VARIANT_BOOL answer = changed ? VARIANT_TRUE : VARIANT_FALSE;
    std::memcpy(pvarbResult, &answer, sizeof answer);
    return hr;
  });
}

}  // namespace dovetail
