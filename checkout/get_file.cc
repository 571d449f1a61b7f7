#include "checkout/get_file.h"

#include "checkout/checkout_state.h"
#include "checkout/download_engine.h"
#include "checkout/linked_files.h"
#include "checkout/local_copy_identity.h"
#include "core/arguments.h"
#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/interfaces.h"
#include "core/vault_path.h"
#include "queries/editor_query.h"
#include "workspace/local_files.h"
#include "workspace/local_path.h"

namespace dovetail {

namespace {

// The outcome of the operation the options chose: its result, and whether
// the call ends with it (READONLY ends it without linked files after a failed comparison
// or a cancelled overwrite question).
struct OperationResult {
  HRESULT hr;
  bool final = false;
};

// READONLY: a fresh copy unless the local one is up to date; after a download
// it is writable only when the user holds the file checked out. The cache
// learns the server's identity only for a copy that is now the server's.
OperationResult GetReadOnly(SessionState& s, const std::string& serverFile, const VaultFile& file,
                       std::string* localPath, LocalCopyBatch* copies) {
  bool upToDate = false;
  if (LocalCopyExists(s, file, localPath)) {
    HRESULT compared = CompareWithServer(s, file, localPath, &upToDate);
    if (compared == S_FALSE) return {S_OK, true};  // the user cancelled the overwrite question
    if (FAILED(compared)) return {S_FALSE, true};
    if (upToDate) copies->Remember(serverFile, *localPath);
  }
  if (upToDate) return {S_OK};  // an up-to-date copy keeps its attributes
  if (FAILED(DownloadFile(s, file, localPath, true))) return {E_FAIL};
  copies->Remember(serverFile, *localPath);
  bool isEditor = false;
  QueryIsEditor(s, file, &isEditor);
  SetWritable(*localPath, isEditor);
  return {S_OK};
}

OperationResult RunChosenOperation(SessionState& s, const std::string& serverFile, const VaultFile& file,
                       std::string* localPath, std::int32_t options, LocalCopyBatch* copies) {
  if ((options & MARKONLY) != 0) {
    return {MarkCheckedOut(s, file, localPath)};
  }
  if ((options & CHECKOUT) != 0) {
    HRESULT result = CheckOutAndGet(s, file, localPath);
    if (FAILED(result)) return {E_FAIL};
    copies->Remember(serverFile, *localPath);
    SetWritable(*localPath, true);
    return {result};
  }
  if ((options & READONLY) != 0) return GetReadOnly(s, serverFile, file, localPath, copies);
  if ((options & UNDOCHECKOUT) != 0) {
    UndoCheckOut(s, file);  // a refused undo is recorded; the call goes on
    // Only a location inside a working folder is the server's to name.
    std::string location;
    GetCheckOutLocation(s, file, &location);
    if (IsAcceptableCheckOutLocation(s, location)) *localPath = location;
    SetWritable(*localPath, false);
    return {S_OK};
  }
  // FILEONLY alone, say: nothing to do, but the caller learns why it failed.
  ReportError(s, "",
              "GetFile: the options " + std::to_string(options) +
                  " select no step (MARKONLY, CHECKOUT, READONLY or UNDOCHECKOUT)",
              kErrorUnnumbered);
  return {E_FAIL};
}

}  // namespace

HRESULT GetFileCore(SessionState& s, WorkspaceState& w, RetrievalState& r,
                    const std::string& serverFile, std::string* localPath, std::int32_t options) {
  // The file is located once here; every step below takes the location.
  VaultFile file = LocateFile(s, serverFile);
  // Every copy this call brings up to date goes into the local cache with one
  // save, on every way out.
  LocalCopyBatch copies(s, w);
  OperationResult chosen = RunChosenOperation(s, serverFile, file, localPath, options, &copies);
  if (FAILED(chosen.hr)) return E_FAIL;
  if (chosen.final) return chosen.hr;
  if ((options & CHECKOUT_LINKEDFILES) != 0) {
    LinkMap links;
    if (FAILED(FetchLinkedFiles(s, file, &links))) return E_FAIL;
    GetLinkedFiles(s, r, links, true, &copies);
  } else if ((options & LINKEDFILES) != 0) {
    LinkMap links;
    FetchLinkedFiles(s, file, &links);  // what was collected is still got
    GetLinkedFiles(s, r, links, false, &copies);
  }
  return S_OK;
}

HRESULT GetFileMethod(SessionState& s, WorkspaceState& w, RetrievalState& r,
                      const VARIANT& serverFile, VARIANT* localFile, std::int32_t options) {
  if (localFile == nullptr) return E_POINTER;
  std::string path = ForwardSlashes(StringArgument(serverFile));
  std::string local = StringArgument(*localFile);
  if ((options & (GET_DIR | GET_SUB_DIRS)) != 0) {
    VariantClear(localFile);
    return E_NOTIMPL;
  }
  if (FAILED(GetFileCore(s, w, r, path, &local, options))) {
    VariantClear(localFile);
    return E_FAIL;
  }
  SetTextResult(localFile, local);
  return S_OK;
}

}  // namespace dovetail
