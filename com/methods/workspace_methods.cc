// The SourceControl methods of the working folders.
#include "core/arguments.h"
#include "core/call_frame.h"
#include "com/source_control.h"
#include "workspace/session_folders.h"
#include "workspace/working_folders.h"

namespace dovetail {

HRESULT SourceControl::SetWorkingFolder(VARIANT bstrServerFolder, VARIANT bstrLocalFolder) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    const BSTR* server = StringVariant(bstrServerFolder);
    const BSTR* local = StringVariant(bstrLocalFolder);
    // Both arguments are checked before anything is stored, so a null from StringVariant for
    // either one refuses the pair with E_FAIL and no half-given mapping reaches
    // StoreWorkingFolder.
    if (server == nullptr || local == nullptr) return E_FAIL;
    return StoreWorkingFolder(s_, Utf8FromBstr(*server), Utf8FromBstr(*local));
  });
}

HRESULT SourceControl::GetWorkingFolder(VARIANT bstrServerFolder, VARIANT* bstrLocalFolder) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kResultSoFar};
  return RunCallFrame(s_, frame, [&](HRESULT& result) {
    // Assigned as well as returned: under kResultSoFar the frame reports `result` when an
    // exception cuts the body short, so it is kept current at each exit.
    if (bstrLocalFolder == nullptr) return result = E_POINTER;
    // Taken before the clear: the caller may pass one variable as both.
    std::string server = StringArgument(bstrServerFolder);
    // Frees what the variant held and leaves it VT_EMPTY, so a failed lookup hands back an empty
    // value and not the old one. The caller's variant must therefore be initialized.
    VariantClear(bstrLocalFolder);
    std::string local;
    result = ResolveSessionFolder(s_, server, &local, false);
    // Any failure code is folded into E_FAIL here, whereas the BSTR overload passes the code
    // through.
    if (FAILED(result)) return result = E_FAIL;
    *bstrLocalFolder = MakeBstrVariant(local);
    return result;
  });
}

// Differs from the VARIANT overload in that the caller chooses whether to prompt; any nonzero
// value counts as yes, so 1 and -1 act alike. The output is written only on success, and the
// string is then the caller's to free.
HRESULT SourceControl::GetWorkingFolder(BSTR bstrServerFolder, BOOL pvarbPrompt,
                                        BSTR* bstrLocalFolder) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kResultSoFar};
  return RunCallFrame(s_, frame, [&](HRESULT& result) {
    if (bstrLocalFolder == nullptr) return result = E_POINTER;
    std::string local;
    result = ResolveSessionFolder(s_, Utf8FromBstr(bstrServerFolder), &local, pvarbPrompt != 0);
    if (SUCCEEDED(result)) *bstrLocalFolder = BstrFromUtf8(local);
    return result;
  });
}

HRESULT SourceControl::GetServerPathFromPlaypenPath(VARIANT bstrLocalFolder,
                                                    VARIANT* bstrServerFolder) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    if (bstrServerFolder == nullptr) return E_POINTER;
    // Taken before the clear: the caller may pass one variable as both.
    std::string local = StringArgument(bstrLocalFolder);
    // The lookup yields text and no status, so the call ends in S_OK whatever was found.
    SetTextResult(bstrServerFolder, ServerPathFromLocal(s_.host.registry, local));
    return S_OK;
  });
}

}  // namespace dovetail
