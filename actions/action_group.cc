#include "actions/action_group.h"

#include <optional>
#include <string>

#include "core/connection.h"
#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "core/xml_post.h"
#include "platform/ascii.h"
#include "platform/http/xml_http_request.h"
#include "platform/xml/xml_text.h"
#include "queries/info_query.h"

namespace dovetail {

namespace {

// The text of a VT_BSTR argument; nullopt for any other type.
std::optional<std::string> TextOf(const VARIANT& v) {
  if (v.vt != VT_BSTR) return std::nullopt;
  return Utf8FromBstr(v.bstrVal);
}

// Makes actionRoot the group's "default" element, creating it under the
// document element when there is none.
bool FindGroupElement(ActionGroup& group) {
  group.actionRoot = XmlNode();
  XmlNode top = group.actionDocument ? group.actionDocument->DocumentElement() : XmlNode();
  if (!top) return false;
  XmlNode element;
  if (!top.SelectSingleNode(".//default[@ID='0']", {}, &element)) return false;
  if (!element) {
    element = top.AppendElement("default");
    if (!element || !element.SetAttribute("ID", "0")) return false;
  }
  group.actionRoot = element;
  return true;
}

// The server's name for `guid`, split into folder and name at its last "/"
// (the name keeps the "/"). False when the server gave no text.
bool NameFromIdentity(SessionState& s, const VARIANT& guid, std::string* folder,
                      std::string* name) {
  s.errorList.Clear();
  UniqueVariant answer, noScope(MakeBstrVariant(""));
  if (!s.busy) QueryNameFromGuid(s, guid, *noScope, answer.get());
  if (answer->vt != VT_BSTR) return false;
  std::string path = Utf8FromBstr(answer->bstrVal);
  std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash);
  return true;
}

// Appends a "ci" entry to actionRoot; on failure nothing is left behind.
bool AppendEntry(ActionGroup& group, const std::string& name, const std::string& folder,
                 const std::string& guid, const std::optional<std::string>& version) {
  XmlNode entry = group.actionRoot.AppendElement("ci");
  bool built = entry && entry.AppendElement("name").SetText(name) &&
               entry.AppendElement("vpath").SetText(folder) &&
               entry.AppendElement("guid").SetText(guid) && entry.SetAttribute("type", "file") &&
               (!version || entry.AppendElement("rev").SetText(*version));
  if (!built && entry) group.actionRoot.RemoveChild(entry);
  return built;
}

HRESULT EntryNotAdded(SessionState& s) {
  return RecordIfError(s, LoadText(kTextAddToXmlFailed), kErrorAddToActionDocument);
}

}  // namespace

HRESULT StartActionGroup(ActionGroup& group) {
  if (!group.actionDocument) group.actionDocument = std::make_unique<XmlDocument>();
  return group.actionDocument->LoadXml("<DocGroup></DocGroup>") ? S_OK : E_FAIL;
}

HRESULT ResetActionGroup(ActionGroup& group) {
  group.actionRoot = XmlNode();
  group.actionDocument.reset();
  return StartActionGroup(group);
}

HRESULT AddFileToActionGroup(SessionState& s, ActionGroup& group, const VARIANT& bstrFilename,
                             const VARIANT& bstrServerPath, const VARIANT& bstrGUID,
                             const VARIANT& bstrVersion) {
  if (!group.actionDocument) StartActionGroup(group);
  if (!FindGroupElement(group)) {
    return RecordIfError(s, LoadText(kTextXmlNodeNotFound), kErrorGroupNodeNotFound);
  }

  std::string name = TextOf(bstrFilename).value_or("");
  std::string folder = TextOf(bstrServerPath).value_or("");
  std::string guid = TextOf(bstrGUID).value_or("");
  std::optional<std::string> version = TextOf(bstrVersion);
  if (bstrFilename.vt == VT_EMPTY && bstrGUID.vt == VT_BSTR &&
      !NameFromIdentity(s, bstrGUID, &folder, &name)) {
    return RecordIfError(s, LoadText(kTextInvalidServerParameter),
                         kErrorInvalidServerParameter);
  }
  // Text no XML document can hold could never be stored (nor found again).
  if (!IsXmlText(name) || !IsXmlText(folder) || !IsXmlText(guid) ||
      (version && !IsXmlText(*version))) {
    return EntryNotAdded(s);
  }

  // The values are bound as variables, so they match as whole literal texts
  // whatever characters they hold.
  XmlNode equal;
  XPathVariables values = {{"name", name}, {"vpath", folder}, {"guid", guid}};
  if (!group.actionRoot.SelectSingleNode(".//ci[name = $name and vpath = $vpath and guid = $guid]",
                                     values, &equal)) {
    return EntryNotAdded(s);
  }
  if (equal) return S_OK;
  if (!AppendEntry(group, name, folder, guid, version)) {
    return EntryNotAdded(s);
  }
  return S_OK;
}

HRESULT PostActionGroup(SessionState& s, const ActionGroup& group) {
  XmlHttpRequest request;
  if (!group.actionDocument) return E_FAIL;
  XmlNode top = group.actionDocument->DocumentElement();
  if (!top) return RecordIfError(s, LoadText(kTextNothingToPost), kErrorNothingToPost);
  std::string body = top.Xml();

  // The server root, as GetConnectionURL gives it for an empty path.
  s.errorList.Clear();
  UniqueVariant server, codeDir, noPath(MakeBstrVariant(""));
  GetConnectionUrl(s, server.get(), codeDir.get(), noPath.get());
  if (server->vt != VT_BSTR) {
    return RecordIfError(s, LoadText(kTextNoPostServer), kErrorNoPostServer);
  }

  if (s.transferClient) {
    UniqueBstr answer;
    s.transferClient->Request(UniqueBstr(ServerRootPageUrl(s, "ui/security.asp")).get(),
                              answer.Out());
    // Whatever went wrong there is not this post's failure, nor a later call's.
    DiscardTransferErrors(s);
  }
  if (FAILED(OpenXmlPost(s, ServerRootPageUrl(s, "custom/posthook.asp"), true, request))) {
    return RecordIfError(s, LoadText(kTextPostOpenFailed), kErrorPostOpen);
  }
  if (FAILED(SendXmlPost(s, request, body))) {
    return RecordIfError(s, LoadText(kTextPostSendFailed), kErrorPostSend);
  }
  return EqualsIgnoringAsciiCase(request.ResponseText(), "S_OK") ? S_OK : E_FAIL;
}

}  // namespace dovetail
