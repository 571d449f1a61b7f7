/*
 * Takes one check-in from the caller's options to the finished upload. It refuses server script
 * names, chooses between adding and checking in, and tests a new file's identity, all before the
 * upload starts. A folder then goes to DirectoryCheckIn; a single file goes through UploadEngine
 * and on to AfterCheckIn. `localPath` and `version` are both input and output for a single file,
 * as the engine may change them.
 */
#include "checkin/checkin_core.h"

#include <optional>

#include "checkin/after_checkin.h"
#include "checkin/directory_checkin.h"
#include "checkin/upload_engine.h"
#include "checkin/upload_names.h"
#include "checkout/cad_document.h"
#include "core/error_numbers.h"
#include "core/interfaces.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"

namespace dovetail {

namespace {

// Asks whether `name` is taken in the folder of `at`: true iff the answer
// is exactly "S_FALSE". E_FAIL when the question cannot be sent.
HRESULT AskNameFree(SessionState& s, const VaultLocation& at, const std::string& name,
                    std::string* answer, bool* free) {
  std::optional<std::string> text;
  // A request that succeeds without a text leaves an empty answer, which counts as taken.
  if (FAILED(IssueRequest(s, FilePageUrl(at, "/ui/checkin.asp", name) + "&action=exist", &text))) {
    return E_FAIL;
  }
  *answer = text.value_or("");
  *free = *answer == "S_FALSE";
  return S_OK;
}

// Chooses "checkIn" or "addFile" from the options, asking the server when
// they leave it open. E_FAIL (with the reason, or nothing when the options
// name no action) when there is none to take.
HRESULT ChooseAction(SessionState& s, const VaultLocation& at, const std::string& localPath,
                     const std::string& fileName, std::int32_t options, UploadAction* action) {
  // When several action bits are set, CHECKIN wins over ADDFILE, and ADDFILE over CHECKINADD.
  // CHECKIN alone needs no question to the server.
  if ((options & CHECKIN) != 0) {
    *action = UploadAction::kCheckIn;
    return S_OK;
  }
  std::string answer;
  bool free = false;
  if ((options & ADDFILE) != 0) {
    // ADDFILE asks about the name derived from the local file, while CHECKINADD below asks about
    // the name in the server path.
    std::string localName = VersionedName(LastSegment(localPath));
    if (FAILED(AskNameFree(s, at, localName, &answer, &free))) return E_FAIL;
    if (!free)
      return ReportError(s, answer, FormatText(kTextNameExistsOnServer, localName),
                         kErrorFileRefused);
    *action = UploadAction::kAddFile;
    return S_OK;
  }
  if ((options & CHECKINADD) != 0) {
    // Here a taken name is no error: "S_FALSE" leads to addFile, and any other answer to checkIn.
    if (FAILED(AskNameFree(s, at, fileName, &answer, &free))) return E_FAIL;
    *action = free ? UploadAction::kAddFile : UploadAction::kCheckIn;
    return S_OK;
  }
  return E_FAIL;
}

// Refuses a new file whose identity the vault already holds.
HRESULT CheckIdentity(SessionState& s, const VaultLocation& at, const std::string& localPath,
                      const std::string& guid) {
  std::string url = PageUrl(at, "/brenlowsearch/GUIDexist.asp", "GUID", guid);
  std::optional<std::string> answer;
  if (FAILED(AskPage(s, url, kErrorIdentityCannotConnect, &answer))) return E_FAIL;
  std::string text = answer.value_or("");
  if (text.empty()) {
    RecordIfError(s, LoadText(kTextIdentityNoValidResponse), kErrorNoValidResponse);
    return E_FAIL;
  }
  // An error text tells nothing about the identity: the check fails closed.
  if (FAILED(RecordIfError(s, text, kErrorIdentityCannotConnect))) return E_FAIL;
  // Only the exact text "S_TRUE" says that the vault holds the identity. The document type then
  // selects the message and its number; the check-in is refused either way.
  if (text != "S_TRUE") return S_OK;
  bool cadDocument = IsCadDocument(localPath);
  RecordIfError(s, LoadText(cadDocument ? kTextDuplicateIdentityCad : kTextDuplicateIdentity),
                cadDocument ? kErrorDuplicateIdentityCad : kErrorDuplicateIdentity);
  return E_FAIL;
}

}  // namespace

HRESULT CheckInCore(SessionState& s, const CheckinScope& c, std::string& localPath, const std::string& serverPath,
                    const std::string& guid, std::int32_t options, std::string& version,
                    const std::string& comment) {
  FolderAndName target = SplitAtLastSlash(serverPath);
  // Comes first, so that a refused name costs no request to the server.
  if (IsServerScriptName(LastSegment(localPath))) {
    RecordIfError(s, LoadText(kTextCannotUploadPages), kErrorFileRefused);
    return E_FAIL;
  }
  bool keep = (options & KEEPCHECKEDOUT) != 0;
  bool deleteAfterUpload = (options & DELETE_ON_UPLOAD) != 0;
  VaultLocation at = Locate(s, target.folder);
  UploadAction action = UploadAction::kCheckIn;
  if (FAILED(ChooseAction(s, at, localPath, target.name, options, &action))) return E_FAIL;
  // A check-in of an existing file skips this test, as does a file without an identity. The test
  // precedes the folder branch, so it applies to folders as well.
  if (action == UploadAction::kAddFile && !guid.empty() &&
      FAILED(CheckIdentity(s, at, localPath, guid))) {
    return E_FAIL;
  }

  // Either flag selects the folder path, so SUB_DIRECTORIES works without DIRECTORY. `guid` is not
  // handed on.
  if ((options & (DIRECTORY | SUB_DIRECTORIES)) != 0) {
    FolderCheckIn folder{target.name,
                         action,
                         keep,
                         version,
                         comment,
                         deleteAfterUpload,
                         (options & SUB_DIRECTORIES) != 0};
    return DirectoryCheckIn(s, c, target.folder, localPath, folder);
  }

  QueuedUpload file;
  file.serverFolder = target.folder;
  file.fileName = target.name;
  file.localPath = localPath;
  file.action = action;
  file.version = version;
  file.comment = comment;
  file.guid = guid;
  file.groupOpen = c.transactions.groupOpen;
  file.keep = keep;
  file.deleteAfterUpload = deleteAfterUpload;
  UploadReceipt receipt;
  HRESULT r = UploadEngine(s, c, file, s.modeFlags, &receipt);
  // Copied back before the result is tested, so the caller sees the engine's changes even when the
  // upload failed.
  localPath = file.localPath;
  version = file.version;
  // AfterCheckIn requires a result that is not a failure; S_FALSE passes on to it.
  if (FAILED(r)) return r;
  // When the server path gives no file name, the action is reported under the versioned local
  // name, taken from the path as the engine left it.
  std::string actionName =
      target.name.empty() ? VersionedName(LastSegment(localPath)) : target.name;
  return AfterCheckIn(s, c, target.folder, receipt, localPath, actionName, version, r);
}

}  // namespace dovetail
