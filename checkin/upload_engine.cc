#include "checkin/upload_engine.h"

#include <optional>

#include "checkin/server_property_copy.h"
#include "checkin/upload_names.h"
#include "checkout/change_detection.h"
#include "checkout/checkout_state.h"
#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/timed_transfer.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "workspace/local_files.h"
#include "workspace/local_path.h"

namespace dovetail {

namespace {

constexpr unsigned kWarningBox = MB_OK | MB_ICONEXCLAMATION;
// The client answers this size for a file it cannot measure.
constexpr std::int32_t kSizeUnknown = E_INVALIDARG;

// One upload in direct mode, its names and URLs worked out step by step.
class Upload {
 public:
  Upload(SessionState& s, const CheckinScope& c, QueuedUpload& file, std::int32_t modeFlags,
         UploadReceipt* receipt)
      : s_(s), c_(c), file_(file), modeFlags_(modeFlags), receipt_(receipt) {}

  HRESULT Run();

 private:
  HRESULT DeriveNames();
  HRESULT CheckUnchanged(bool* unchanged);
  HRESULT FinishUnchanged();
  HRESULT MeasureFile(int refusalText, std::uint64_t* size);
  HRESULT AskForSpace(std::uint64_t size);
  HRESULT CreateIncomingFolder();
  HRESULT Transfer();
  HRESULT Register();
  void LeaveLocalCopy();
  // Sends `url` twice at most (logging `logText` after the first failure).
  // When both fail, the client's errors or else text `fallbackText` with
  // `number` are recorded.
  bool SendTwice(const std::string& url, std::optional<std::string>* answer,
                 const std::string& logText, int fallbackText, std::int32_t number);
  HRESULT RecordRefusal();
  std::string NameInUrl() const;
  std::string TargetUrl() const;
  bool IsMarkup() const { return file_.action == UploadAction::kMarkup; }

  SessionState& s_;
  CheckinScope c_;
  QueuedUpload& file_;
  std::int32_t modeFlags_;
  UploadReceipt* receipt_;
  VaultLocation at_;    // server, code directory and vault folder path
  std::string method_;  // the server's upload method
  std::string name_;    // the file's name in the vault folder
  std::string page_;    // the check-in page of this file, before its action
};

HRESULT QueueUpload(const CheckinScope& c, const QueuedUpload& file) {
  auto queued = std::make_unique<QueuedUpload>(file);
  queued->kind = QueuedKind::kFileUpload;
  c.transactions.transactionQueue.push_back(std::move(queued));
  bool describesGroup =
      file.action == UploadAction::kAddFile || file.action == UploadAction::kCheckIn;
  if (file.groupOpen && (describesGroup || !c.transactions.pendingGroupRecord)) {
    std::unique_ptr<QueuedUpload>& pending = c.transactions.pendingGroupRecord;
    if (!pending) pending = std::make_unique<QueuedUpload>();
    QueuedUpload& group = *pending;
    group.serverFolder = file.serverFolder;
    group.fileName = file.fileName;
    group.localPath = file.localPath;
    group.action = file.action;
    group.version = file.version;
    group.comment = file.comment;
    group.guid = file.guid;
    group.groupOpen = file.groupOpen;
    group.keep = file.keep;
  }
  return S_OK;
}

// Deletes the local file after making it writable; a failure is recorded
// and does not change the result.
void DeleteLocalFile(SessionState& s, const std::string& localPath) {
  SetWritable(localPath, true);
  if (!RemoveFile(localPath))
    RecordIfError(s, LoadText(kTextLocalFileNotDeleted), kErrorUnnumbered);
}

HRESULT Upload::Run() {
  HRESULT hr = DeriveNames();
  if (FAILED(hr)) return hr;
  if (!FileExists(file_.localPath)) {
    RecordIfError(s_, LoadText(kTextLocalFileNotFound) + "'" + file_.localPath + "'.",
                  kErrorLocalFileMissing);
    return E_FAIL;
  }
  if (file_.action == UploadAction::kCheckIn) {
    bool unchanged = false;
    if (FAILED(CheckUnchanged(&unchanged))) return E_FAIL;
    if (unchanged) return FinishUnchanged();
  }
  std::uint64_t size = 0;
  if (FAILED(MeasureFile(kTextLocalFileSizeUnreadable, &size)) || FAILED(AskForSpace(size)))
    return E_FAIL;
  page_ = FilePageUrl(at_, "/ui/checkin.asp", name_);
  if (!(file_.groupOpen && !c_.transactions.groupText.empty())) {
    hr = CreateIncomingFolder();
    if (FAILED(hr)) return hr;
  }
  hr = Transfer();
  if (FAILED(hr)) return hr;
  if (!file_.groupOpen) {
    hr = Register();
    if (hr != S_OK) return hr;
    if (!file_.deleteAfterUpload)
      CopyServerProperties(s_, file_.serverFolder, name_, file_.localPath);
    if (file_.keep) MarkCheckedOut(s_, LocateFile(s_, file_.serverFolder, name_), &file_.localPath);
  }
  LeaveLocalCopy();
  return hr;
}

HRESULT Upload::DeriveNames() {
  at_ = Locate(s_, file_.serverFolder);
  LookupUploadMethod(s_, file_.serverFolder, method_);
  if (file_.fileName.empty() && file_.localPath.empty()) {
    ShowMessage(s_, LoadText(kTextLocalPathMissing), kWarningBox);
    return E_FAIL;
  }
  HRESULT hr = UploadNames(s_, file_, &name_);
  if (FAILED(hr)) return hr;
  // What the server stores must never be a page it would run.
  if (IsServerScriptName(name_) || IsServerScriptUrl(NameInUrl())) return RecordRefusal();
  return S_OK;
}

HRESULT Upload::RecordRefusal() {
  RecordIfError(s_, LoadText(kTextCannotUploadPages), kErrorFileRefused);
  return E_FAIL;
}

HRESULT Upload::CheckUnchanged(bool* unchanged) {
  std::string url = PageUrl(at_, "/ui/fileStatus.asp", "filename", file_.fileName) + "&path=" +
                    EncodeQueryValue(at_.vaultPath) + "&action=CRC";
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s_, url, &answer))) return E_FAIL;
  // An answer with a "," is the server's size and date: the file is uploaded
  // without computing its checksum.
  if (answer.value_or("").find(',') != std::string::npos) return S_OK;
  // A file whose checksum cannot be read counts as changed.
  int error = 0;
  std::uint32_t checksum = FileChecksum(file_.localPath, &error);
  *unchanged = error == 0 && AnswerMatchesChecksum(answer.value_or(""), checksum);
  return S_OK;
}

HRESULT Upload::FinishUnchanged() {
  HRESULT r = S_OK;
  if (!file_.keep) r = UndoCheckOut(s_, LocateFile(s_, file_.serverFolder, file_.fileName));
  if (file_.deleteAfterUpload) DeleteLocalFile(s_, file_.localPath);
  return r;
}

HRESULT Upload::MeasureFile(int refusalText, std::uint64_t* size) {
  std::int32_t reported = 0;
  if (!s_.transferClient ||
      FAILED(s_.transferClient->GetUploadSize(UniqueBstr(file_.localPath).get(), &reported))) {
    PullTransferErrors(s_);
    return E_FAIL;
  }
  // The client's sizes are unsigned 32-bit values; one it cannot carry
  // (4 GiB or more) comes back as the marker, like an unreadable file.
  if (reported != kSizeUnknown) {
    *size = static_cast<std::uint32_t>(reported);
    return S_OK;
  }
  RecordIfError(s_, LoadText(refusalText), kErrorLocalFileAccess);
  return E_FAIL;
}

HRESULT Upload::AskForSpace(std::uint64_t size) {
  static const char kNoSpace[] = "No space avialable on the temporary directory on the server";
  std::string url = PageUrl(at_, "/ui/checkin.asp", "path", at_.vaultPath) +
                    "&action=checkSpace&filesize=" + std::to_string(size);
  UniqueBstr answer;
  if (FAILED(s_.transferClient->Request(UniqueBstr(url).get(), answer.Out()))) {
    // Nothing is recorded; the client's errors must not surface in a later call.
    DiscardTransferErrors(s_);
    LogError(1, kNoSpace);
    return E_FAIL;
  }
  if (!answer.IsNull() && answer.Utf8() == "S_FALSE") {
    LogError(S_OK, kNoSpace);
    RecordIfError(s_, LoadText(kTextServerTempSpaceFull), kErrorUnnumbered);
    return E_FAIL;
  }
  return S_OK;
}

bool Upload::SendTwice(const std::string& url, std::optional<std::string>* answer,
                       const std::string& logText, int fallbackText, std::int32_t number) {
  std::size_t before = s_.errorList.size();
  if (SUCCEEDED(AskPageTwice(s_, url, logText, answer))) return true;
  if (s_.errorList.size() == before) RecordIfError(s_, LoadText(fallbackText), number);
  return false;
}

HRESULT Upload::CreateIncomingFolder() {
  std::string url = page_ + "&action=makeDir";
  std::optional<std::string> answer;
  if (!SendTwice(url, &answer, "Failed to connect to " + url + ".  Trying again.",
                 kTextFailedToConnect, kErrorCannotConnect)) {
    return E_FAIL;
  }
  std::string token = answer.value_or("");
  if (token != "S_FALSE" && FAILED(RecordIfError(s_, token, kErrorUnnumbered))) return E_FAIL;
  // The token becomes part of the target URL's path.
  if (token == "S_FALSE" || !IsUsableIncomingToken(token)) {
    RecordIfError(s_, LoadText(kTextUploadFailed), kErrorUploadFailed);
    return E_FAIL;
  }
  c_.transactions.groupText = token;
  return S_OK;
}

std::string Upload::NameInUrl() const {
  if (IsMarkup()) return "/" + LastSegment(file_.localPath);
  if (method_ == "POST") return EncodeQueryValue(name_);
  // "%", "#" and "?" escaped as in every download path: a server-made name
  // such as 'x.!!#12^derived^!!.pdf' must not be cut at its "#".
  std::string out;
  for (char c : EncodeDownloadPath(name_)) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

std::string Upload::TargetUrl() const {
  std::size_t hostEnd = page_.find('/', 8);
  return page_.substr(0, hostEnd) + "/ASUserInfo" + c_.transactions.groupText + NameInUrl();
}

HRESULT Upload::Transfer() {
  ServerRequest request{file_.localPath, TargetUrl(),   at_.server, c_.transactions.groupText,
                        at_.codeDir,     at_.vaultPath, name_};
  if (IsServerScriptUrl(request.targetUrl)) {
    CleanUpUpload(s_, at_.server, c_.transactions.groupText, at_.codeDir, at_.vaultPath);
    return RecordRefusal();
  }
  if (FAILED(StartTransfer(s_, request, method_))) return E_FAIL;
  std::uint64_t total = 0;
  HRESULT hr = MeasureFile(kTextLocalFileUnreadable, &total);
  bool showProgress = (modeFlags_ & (HEADLESS | NO_PROGRESS_BARS)) == 0;
  if (SUCCEEDED(hr)) {
    hr = RunTimedTransfer(s_, TransferDirection::kUpload, showProgress,
                          static_cast<std::int64_t>(total), request, method_, name_);
  }
  if (FAILED(hr)) {
    // The upload is cancelled: one given up as stalled would otherwise go on
    // holding its connection, and could still deliver the file afterwards.
    if (s_.transferClient) s_.transferClient->AbortTransfer();
    return hr;
  }
  return s_.transferClient->EndUpload();
}

HRESULT Upload::Register() {
  std::string call = page_ + "&incoming=" + c_.transactions.groupText +
                     "&action=" + std::string(UploadActionName(file_.action));
  if (file_.action == UploadAction::kAddFile) {
    call += "&location=" + EncodeQueryValue(file_.localPath) +
            "&machineName=" + MachineNameForUrl(ComputerName());
  }
  if (!file_.version.empty()) call += "&revision=" + EncodeQueryValue(file_.version);
  if (!file_.comment.empty()) call += "&comment=" + EncodeQueryValue(file_.comment);
  if (!file_.guid.empty()) call += "&guid=" + EncodeQueryValue(file_.guid);
  call += "&return=latestRevNum";
  std::optional<std::string> answer;
  if (!SendTwice(call, &answer, "Here is the call that was made: " + call,
                 kTextNoUploadConfirmation, kErrorNoUploadConfirmation)) {
    return E_FAIL;
  }
  std::string text = answer.value_or("");
  if (text != "S_OK") {
    if (text.empty()) {
      ShowMessage(s_, LoadText(kTextNoUploadResponse), kWarningBox);
      CleanUpUpload(s_, at_.server, c_.transactions.groupText, at_.codeDir, at_.vaultPath);
      return S_FALSE;
    }
    std::optional<std::string> revision = RevisionFromAnswer(text);
    if (!revision) {
      // An error page or any other text is no registration.
      if (SUCCEEDED(RecordIfError(s_, text, kErrorRegistrationFailed)))
        RecordIfError(s_, LoadText(kTextUploadFailed), kErrorRegistrationFailed);
      CleanUpUpload(s_, at_.server, c_.transactions.groupText, at_.codeDir, at_.vaultPath);
      return E_FAIL;
    }
    file_.version = *revision;
  }
  if (receipt_ != nullptr) *receipt_ = {true, name_};
  return S_OK;
}

void Upload::LeaveLocalCopy() {
  if (file_.deleteAfterUpload) {
    DeleteLocalFile(s_, file_.localPath);
  } else if (!file_.keep) {
    SetWritable(file_.localPath, false);
  }
}

}  // namespace

HRESULT UploadNames(SessionState& s, QueuedUpload& upload, std::string* name) {
  if (upload.fileName.empty()) {
    if (upload.localPath.empty()) return E_FAIL;
    *name = VersionedName(LastSegment(upload.localPath));
    return S_OK;
  }
  *name = VersionedName(upload.fileName);
  if (!upload.localPath.empty()) return S_OK;
  return DeriveLocalPath(s, upload.serverFolder, *name, false, &upload.localPath);
}

HRESULT UploadEngine(SessionState& s, const CheckinScope& c, QueuedUpload& upload, std::int32_t modeFlags,
                     UploadReceipt* receipt) {
  if (receipt != nullptr) *receipt = {};
  // The wait cursor is shown while the engine runs, and taken back on every way out.
  struct WaitCursor {
    UserInterface* ui;
    explicit WaitCursor(UserInterface* shown) : ui(shown) { ui->ShowWaitCursor(true); }
    ~WaitCursor() { ui->ShowWaitCursor(false); }
  } cursor(s.host.ui);
  if ((modeFlags & TRANSACTION_MODE) != 0) return QueueUpload(c, upload);
  try {
    return Upload(s, c, upload, modeFlags, receipt).Run();
  } catch (...) {
    RecordIfError(s, "ERROR:2119\nUnrecoverable error during upload.", kErrorUploadFailed);
    return E_FAIL;
  }
}

}  // namespace dovetail
