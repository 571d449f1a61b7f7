#include "checkout/download_engine.h"

#include "checkout/cad_document.h"
#include "checkout/change_detection.h"
#include "checkout/file_status_answer.h"
#include "checkout/server_properties.h"
#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/timed_transfer.h"
#include "core/transfer_component.h"
#include "core/vault_path.h"
#include "docprops/document_properties.h"
#include "docprops/property_conversion.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/local_file.h"
#include "platform/ui/user_interface.h"
#include "platform/url.h"
#include "workspace/local_files.h"
#include "workspace/local_path.h"

namespace dovetail {

namespace {

constexpr std::int32_t kSizeWaitMillis = 1000;

// The temporary file a download goes into: locked while this process
// lives, and removed on every way out unless it replaced the local copy.
class DownloadTarget {
 public:
  explicit DownloadTarget(LockedTemporary temporary) : temporary_(std::move(temporary)) {}
  ~DownloadTarget() {
    if (!temporary_.path.empty()) RemoveLocalFile(temporary_.path);
  }
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  const std::string& path() const { return temporary_.path; }
  // Renames the finished file over `localPath`, still locked, and then lets
  // the lock go, as the local copy is nobody's temporary; false (and still
  // removed later) when that fails.
  bool Commit(const std::string& localPath) {
    if (!ReplaceLocalFile(temporary_.path, localPath)) return false;
    temporary_.path.clear();
    temporary_.lock.Reset();
    return true;
  }

 private:
  LockedTemporary temporary_;
};

// Starts the download into `target`: written into it directly when the
// client can do so (no second file, and none unlocked before the commit), else
// into a copy of the client's own that it renames over `target` when done.
HRESULT BeginDownloadTo(TransferClient& client, const std::string& url,
                        const std::string& target) {
  UniqueBstr wideUrl(url);
  UniqueBstr widePath(target);
  ComPtr<HeldFileDownload> held;
  if (SUCCEEDED(client.QueryInterface(IID_HeldFileDownload, held.OutVoid())) && held) {
    return held->BeginDownloadInto(wideUrl.get(), widePath.get());
  }
  return client.BeginDownload(wideUrl.get(), widePath.get());
}

// Cancels the started download on every way out that did not end it.
class RunningDownload {
 public:
  explicit RunningDownload(SessionState& s)
      : client_(ComPtr<TransferClient>::Retain(s.transferClient.get())) {}
  ~RunningDownload() {
    if (client_) client_->AbortTransfer();
  }
  RunningDownload(const RunningDownload&) = delete;
  RunningDownload& operator=(const RunningDownload&) = delete;

  void End() {
    client_->EndDownload();
    client_.Reset();
  }

 private:
  ComPtr<TransferClient> client_;
};

// The size of the download the client runs: S_OK with *size once known, a
// failure with the reason recorded. Waits at most kSizeWaitMillis for it.
HRESULT LearnDownloadSize(SessionState& s, std::int64_t* size, bool* finished) {
  std::int32_t reported = 0;
  HRESULT hr = s.transferClient->GetDownloadSize(&reported);
  if (FAILED(hr)) {
    // The client cannot say: only a transfer it reports finished goes on.
    HRESULT status = CheckTransferStatus(s);
    if (status == 1) {
      *finished = true;
      return S_OK;
    }
    if (status == 0) RecordIfError(s, LoadText(kTextServerFileSizeUnreadable), kErrorUnnumbered);
    return E_FAIL;
  }
  if (hr == S_FALSE) {
    WaitForTransferChange(s, kSizeWaitMillis);
    hr = s.transferClient->GetDownloadSize(&reported);
    if (FAILED(hr)) {
      PullTransferErrors(s);
      return E_FAIL;
    }
    if (hr == S_FALSE) {
      RecordIfError(s, LoadText(kTextServerFileSizeUnreadable), kErrorUnnumbered);
      return E_FAIL;
    }
  }
  *size = static_cast<std::uint32_t>(reported);
  return S_OK;
}

// Compares a read-only copy with the size and date form of the status answer.
bool ReadOnlyCopyIsCurrent(const std::string& answer, const LocalFileStatus& local,
                           bool hasLocalRevision, const std::string& localRevision,
                           const std::string& serverRevision) {
  ServerFileState server = ParseServerFileState(answer);
  if (server.size != local.size) return false;
  if (local.modifiedSeconds > server.modified) return false;
  return !hasLocalRevision || localRevision == serverRevision;
}

}  // namespace

HRESULT DownloadFile(SessionState& s, const VaultFile& file, std::string* localPath,
                     bool showProgress) {
  if (s.busy) return E_FAIL;
  std::string local;
  if (FAILED(UsableLocalPath(s, file.serverFolder, file.name, localPath, &local))) return E_FAIL;
  std::string url =
      file.at.server + EncodeDownloadPath(file.at.vaultPath) + EncodeDownloadPath(file.name);
  std::string folder = ParentFolder(local);
  if (!IsDirectory(folder)) CreateLocalFolders(folder);
  PullTransferErrors(s);

  // A copy a killed download left is taken over (not the whole folder
  // searched); this one is locked from its creation until it replaces the
  // local copy or is removed.
  std::optional<LockedTemporary> temporary = ClaimTemporaryBeside(local);
  if (!temporary) {
    s.errorList.Insert(kErrorUnnumbered, "ERROR: Cannot create a file in the folder " + folder +
                                             ".");
    return E_FAIL;
  }
  DownloadTarget target(std::move(*temporary));
  if (!s.transferClient || FAILED(BeginDownloadTo(*s.transferClient.get(), url, target.path()))) {
    if (FAILED(PullTransferErrors(s))) {
      RecordIfError(s, LoadText(kTextDownloadNoResponse), kErrorDownloadNoResponse);
    }
    return E_FAIL;
  }
  RunningDownload running(s);
  std::int64_t size = 0;
  bool finished = false;
  if (FAILED(LearnDownloadSize(s, &size, &finished))) return E_FAIL;
  if (!finished) {
    bool shown = showProgress && (s.modeFlags & (HEADLESS | NO_PROGRESS_BARS)) == 0;
    HRESULT hr = RunTimedTransfer(s, TransferDirection::kDownload, shown, size, {}, "", file.name);
    if (FAILED(hr)) return hr;
  }
  running.End();
  if (!target.Commit(local)) {
    s.errorList.Insert(kErrorUnnumbered, "ERROR: Cannot replace the local file " + local + ".");
    return E_FAIL;
  }
  TouchLocalFile(local);
  if (IsCadDocument(local)) StampCheckOutTime(local);
  return S_OK;
}

HRESULT CompareWithServer(SessionState& s, const VaultFile& file, std::string* localPath,
                          bool* upToDate) {
  std::string local;
  if (FAILED(UsableLocalPath(s, file.serverFolder, file.name, localPath, &local))) return E_FAIL;
  const VaultLocation& at = file.at;
  if (!FileExists(local)) {
    *upToDate = false;
    return S_OK;
  }
  std::string url = at.server + at.codeDir + "/ui/fileStatus.asp?filename=" +
                    EncodeQueryValue(file.name) + "&path=" + EncodeQueryValue(at.vaultPath) +
                    "&action=CRC";
  std::optional<std::string> reply;
  if (FAILED(IssueRequest(s, url, &reply))) {
    *upToDate = true;
    return E_FAIL;
  }
  std::string answer = reply.value_or("");
  if (answer.find(',') == std::string::npos) {
    int error = 0;
    std::uint32_t checksum = FileChecksum(local, &error);
    if (error == 0 && AnswerMatchesChecksum(answer, checksum)) {
      *upToDate = true;
      return S_OK;
    }
  }
  std::optional<LocalFileStatus> status = ReadLocalFileStatus(local);
  if (!status) return E_FAIL;
  QueryProperties(s, file);
  std::string serverRevision;
  if (!s.mapPosition.AtEnd()) {
    auto rev = s.propertyMap.find("Rev");
    if (rev != s.propertyMap.end()) serverRevision = rev->second;
  }
  DocumentProperties document;
  bool hasLocalRevision = SUCCEEDED(document.Open(local, false));
  std::string localRevision = hasLocalRevision ? document.ReadText("Rev") : std::string();
  document.Close();

  if (!status->readOnly) {
    *upToDate = true;
    if (s.Headless()) {
      *upToDate = false;  // overwritten without a question
      return S_OK;
    }
    int button = ShowMessage(s, FormatText(kTextOverwriteWritable, OwnerFileName(file.name)),
                             MB_YESNOCANCEL);
    // Only an explicit yes gives the copy up; a box that could not be shown keeps it.
    if (button == IDYES) *upToDate = false;
    return button == IDCANCEL ? S_FALSE : S_OK;
  }
  *upToDate = ReadOnlyCopyIsCurrent(answer, *status, hasLocalRevision, localRevision,
                                    serverRevision);
  return S_OK;
}

bool LocalCopyExists(SessionState& s, const VaultFile& file, std::string* localPath) {
  if (localPath->empty()) {
    // A stored copy lies in the working folder of the file it belongs to.
    std::string derived;
    if (FAILED(DeriveLocalPath(s, OwnerFolder(file.serverFolder), OwnerFileName(file.name), false,
                               &derived))) {
      return false;
    }
    *localPath = derived;
    return FileExists(derived);
  }
  return FileExists(CallerLocalPath(*localPath));
}

}  // namespace dovetail
