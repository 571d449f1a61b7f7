#include "checkout/linked_files.h"

#include <optional>

#include "core/arguments.h"
#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "platform/xml/xml_document.h"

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

}  // namespace

HRESULT FetchLinkedFiles(SessionState& s, const std::string& serverFolder,
                         const std::string& fileName, LinkMap* links) {
  std::string url =
      PageUrl(Locate(s, serverFolder), "/Utilities/GetLinks.asp", "file", serverFolder + fileName);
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

HRESULT NextLinkedFile(SessionState& s, VARIANT* localFile, VARIANT* guid) {
  return NextMapEntry(s.mapPosition, s.linkedFileMap, localFile, guid);
}

}  // namespace dovetail
