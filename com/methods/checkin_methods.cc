// The SourceControl methods of check-in: CHECKIN and CheckInEx, related-file
// upload, transactions and groups, and GetGuid.
#include "checkin/checkin_core.h"
#include "checkin/related_upload.h"
#include "checkin/transactions.h"
#include "core/arguments.h"
#include "core/call_frame.h"
#include "com/source_control.h"
#include "core/vault_path.h"
#include "workspace/local_path.h"
#include "workspace/session_folders.h"

namespace dovetail {

namespace {

// The arguments CHECKIN and CheckInEx share, read as text; false when the
// server file is no text.
struct CheckInArguments {
  std::string localPath;
  std::string serverPath;
  std::string guid;
  std::string comment;
};

bool ReadCheckInArguments(SessionState& s, const VARIANT& bstrLocalFile,
                          const VARIANT& bstrServerFile, const VARIANT& bstrGUID,
                          const VARIANT& bstrComment, CheckInArguments* out) {
  if (StringVariant(bstrServerFile) == nullptr) return false;
  out->serverPath = ForwardSlashes(StringArgument(bstrServerFile));
  out->localPath = CallerLocalPath(StringArgument(bstrLocalFile));
  if (out->localPath.empty()) {
    // An unmapped folder gives the temporary folder.
    FolderAndName target = SplitAtLastSlash(out->serverPath);
    std::string folder;
    ResolveSessionFolder(s, target.folder, &folder, false);
    if (folder.empty() || folder.back() != '/') folder += "/";
    out->localPath = folder + target.name;
  }
  out->guid = StringArgument(bstrGUID);
  out->comment = StringArgument(bstrComment);
  return true;
}

}  // namespace

HRESULT SourceControl::CHECKIN(VARIANT bstrLocalFile, VARIANT bstrServerFile, VARIANT bstrGUID,
                               EUploadOptions eOptions, VARIANT bstrVersion, VARIANT bstrComment) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kFail};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    CheckInArguments a;
    if (!ReadCheckInArguments(s_, bstrLocalFile, bstrServerFile, bstrGUID, bstrComment, &a)) {
      return E_FAIL;
    }
    std::string version = StringArgument(bstrVersion);
    return CheckInCore(s_, Checkin(), a.localPath, a.serverPath, a.guid, eOptions, version, a.comment);
  });
}

HRESULT SourceControl::UploadRelatedFile(VARIANT bstrLocalFile, VARIANT bstrServerFile,
                                         ERelation ERelation, VARIANT bstrVersion,
                                         VARIANT bstrDescription) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    return SendRelatedFile(s_, Checkin(), StringArgument(bstrLocalFile),
                           ForwardSlashes(StringArgument(bstrServerFile)), ERelation,
                           StringArgument(bstrVersion), StringArgument(bstrDescription));
  });
}

// Refused while a transfer runs: a Commit from a message handler pumped
// during one of its own uploads would otherwise send or discard the queue
// under the running Commit.
HRESULT SourceControl::Commit() {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = true, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) { return CommitQueue(s_, Checkin()); });
}
HRESULT SourceControl::Revert() {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    transactions_.transactionQueue.clear();
    return S_OK;
  });
}

HRESULT SourceControl::CheckInEx(VARIANT bstrLocalFile, VARIANT bstrServerFile, VARIANT bstrGUID,
                                 EUploadOptions eOptions, VARIANT* bstrVersion,
                                 VARIANT bstrComment) {
  const CallFrame frame{.emptiesErrors = true, .busyGuard = true, .escape = Escape::kResultSoFar};
  return RunCallFrame(s_, frame, [&](HRESULT& result) -> HRESULT {
    if (bstrVersion == nullptr) return E_POINTER;
    CheckInArguments a;
    if (!ReadCheckInArguments(s_, bstrLocalFile, bstrServerFile, bstrGUID, bstrComment, &a)) {
      return E_FAIL;
    }
    std::string version = StringArgument(*bstrVersion);
    result = CheckInCore(s_, Checkin(), a.localPath, a.serverPath, a.guid, eOptions, version, a.comment);
    VariantClear(bstrVersion);
    *bstrVersion = MakeBstrVariant(version);
    return result;
  });
}

HRESULT SourceControl::GetGuid(BSTR* pbstrGuid) {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kUnexpected};
  return RunCallFrame(s_, frame, [&](HRESULT&) -> HRESULT {
    if (pbstrGuid == nullptr) return E_POINTER;
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return E_UNEXPECTED;
    *pbstrGuid = BstrFromUtf8(FormatGuid(guid));
    return S_OK;
  });
}

HRESULT SourceControl::BeginGroup() {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    if ((s_.modeFlags & TRANSACTION_MODE) != 0) transactions_.groupOpen = true;
    transactions_.groupText.clear();
    return S_OK;
  });
}

HRESULT SourceControl::EndGroup() {
  const CallFrame frame{.emptiesErrors = false, .busyGuard = false, .escape = Escape::kSuccess};
  return RunCallFrame(s_, frame, [&](HRESULT&) {
    transactions_.groupOpen = false;
    transactions_.groupText.clear();
    if (transactions_.pendingGroupRecord) {
      transactions_.pendingGroupRecord->kind = QueuedKind::kGroupRegistration;
      transactions_.transactionQueue.push_back(std::move(transactions_.pendingGroupRecord));
    }
    return S_OK;
  });
}

}  // namespace dovetail
