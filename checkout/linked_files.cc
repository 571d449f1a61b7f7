#include "checkout/linked_files.h"

#include <optional>

#include "checkout/checkout_state.h"
#include "checkout/download_engine.h"
#include "checkout/local_copy_identity.h"
#include "core/arguments.h"
#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "platform/ui/user_interface.h"
#include "platform/xml/xml_document.h"
#include "queries/editor_query.h"
#include "workspace/local_files.h"

namespace dovetail {

namespace {

// The text of the first child element of `file` whose name is `name`
// (compared without regard to case when `anyCase`); empty when there is none.
std::string ChildText(const XmlNode& file, std::string_view name, bool anyCase = false) {
  for (XmlNode child = file.FirstChild(); child; child = child.NextSibling()) {
    if (child.type() != XmlNodeType::kElement) continue;
    std::string childName = child.Name();
    if (anyCase ? EqualsIgnoringAsciiCase(childName, name) : childName == name) {
      return child.Text();
    }
  }
  return {};
}

// The platform's code of a file another program holds open.
constexpr std::int32_t kSharingViolation = 32;

// Records why a linked file could not be downloaded, from the newest entry of
// the error list: a file held open by another program (number 32) is shown
// to the user instead; an error text goes back without its number, any other
// entry as it was.
void ExplainFailedDownload(SessionState& s, const std::string& localPath) {
  if (s.errorList.empty()) {
    RecordIfError(s, LoadText(kTextLinkedDownloadNoResponse), kErrorDownloadNoResponse);
    return;
  }
  ErrorEntry newest = s.errorList.PopFront();
  if (newest.number == kSharingViolation) {
    ShowMessage(s, FormatText(kTextDownloadFileOpen, localPath), MB_ICONEXCLAMATION);
    return;
  }
  if (IsErrorText(newest.description)) {
    RecordIfError(s, newest.description, kErrorUnnumbered);
  } else {
    s.errorList.Insert(newest.number, std::move(newest.description));  // keep what is known
  }
}

// Brings one linked file into its working folder. Returns true iff the local
// copy is now the server's (or the user's own check-out) and is to be listed.
bool GetLinkedFile(SessionState& s, const std::string& serverPath, bool checkOut,
                   std::string* localPath, LocalCopyBatch* copies) {
  VaultFile file = LocateFile(s, serverPath);
  bool exists = LocalCopyExists(s, file, localPath);
  if (localPath->empty()) return false;  // a name leading outside the working folder (recorded)
  // A failed download is explained and leaves the file out.
  auto download = [&] {
    if (SUCCEEDED(DownloadFile(s, file, localPath, true))) return true;
    ExplainFailedDownload(s, *localPath);
    return false;
  };
  if (exists) {
    bool isEditor = false;
    QueryIsEditor(s, file, &isEditor);
    if (isEditor) {
      SetWritable(*localPath, true);
      return true;
    }
    if (checkOut) MarkCheckedOut(s, file, localPath);
    bool upToDate = false;
    // A cancelled or failed comparison leaves the file out (marked, when it was).
    if (CompareWithServer(s, file, localPath, &upToDate) != S_OK) return false;
    if (upToDate) {
      if (checkOut) SetWritable(*localPath, true);
      return true;
    }
    if (!download()) return false;
    copies->Remember(serverPath, *localPath);
    if (checkOut) UpdateCheckOutLocation(s, file, *localPath);
    SetWritable(*localPath, checkOut);
    return true;
  }
  if (!download()) return false;
  copies->Remember(serverPath, *localPath);
  if (checkOut) MarkCheckedOut(s, file, localPath);
  bool isEditor = false;
  QueryIsEditor(s, file, &isEditor);
  SetWritable(*localPath, checkOut || isEditor);
  return true;
}

}  // namespace

HRESULT FetchLinkedFiles(SessionState& s, const VaultFile& linking, LinkMap* links) {
  std::string url = PageUrl(linking.at, "/Utilities/GetLinks.asp", "file", linking.ServerFile());
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s, url, &answer))) return E_FAIL;
  if (!answer || answer->empty() || *answer == "S_FALSE") return S_OK;
  if (FAILED(RecordIfError(s, *answer, kErrorUnnumbered))) return E_FAIL;

  XmlDocument document;
  if (!document.LoadXml(*answer)) return S_OK;  // no XML: no linked files
  XmlNode root = document.DocumentElement();
  std::vector<XmlNode> files;
  if (!root) return S_OK;
  if (!root.SelectNodes("*//file", {}, &files)) return E_FAIL;
  for (const XmlNode& file : files) {
    std::string path = ChildText(file, "downloadvpath", true);
    if (path.empty()) path = ChildText(file, "vpath") + ChildText(file, "name");
    (*links)[ChildText(file, "guid")] = std::move(path);
  }
  return S_OK;
}

void GetLinkedFiles(SessionState& s, RetrievalState& r, const LinkMap& links, bool checkOut,
                    LocalCopyBatch* copies) {
  r.linkedFileMap.clear();
  s.mapPosition.Start(r.linkedFileMap);
  for (const auto& [guid, serverPath] : links) {
    std::string localPath;
    if (GetLinkedFile(s, serverPath, checkOut, &localPath, copies)) {
      r.linkedFileMap[localPath] = guid;
    }
  }
  s.mapPosition.Start(r.linkedFileMap);
}

HRESULT NextLinkedFile(SessionState& s, RetrievalState& r, VARIANT* localFile, VARIANT* guid) {
  return NextMapEntry(s.mapPosition, r.linkedFileMap, localFile, guid);
}

}  // namespace dovetail
