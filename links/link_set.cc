/*
 * Builds the link set as an XML tree in memory and posts it as one body. Each editing function
 * checks its arguments and the busy flag, starts a set if there is no document, and then looks for
 * an equal element before it adds or removes one. Values from callers reach the XPath selections
 * as bound variables and are never pasted into the pattern. An element that could not be completed
 * is taken out again, so the tree holds no half-built entries.
 */
#include "links/link_set.h"

#include <optional>

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "core/xml_post.h"
#include "platform/http/xml_http_request.h"
#include "platform/xml/xml_text.h"

namespace dovetail {

namespace {

// The names after $ must match those Bind pushes with an empty prefix.
constexpr std::string_view kFileConditions =
    "@name = $name and @vpath = $vpath and @rev = $rev and @guid = $guid";

// A value that goes into a selection may not hold a "\"; callers rely on the
// refusal. Every value must be text an XML document can hold.
bool Acceptable(const LinkedFile& file) {
  for (const std::string* value : {&file.name, &file.vpath, &file.rev, &file.guid}) {
    // One bad value refuses the whole file; empty values pass here, and callers check name and
    // vpath for themselves.
    if (value->find('\\') != std::string::npos || !IsXmlText(*value)) return false;
  }
  return true;
}

// The values of `file` bound as the selection's variables, with `prefix`
// before their names ("" gives $name, $vpath, ...).
void Bind(const LinkedFile& file, const std::string& prefix, XPathVariables* variables) {
  variables->push_back({prefix + "name", file.name});
  variables->push_back({prefix + "vpath", file.vpath});
  variables->push_back({prefix + "rev", file.rev});
  variables->push_back({prefix + "guid", file.guid});
}

// The parent element of the set equal to `parent`, searched with `path`
// ("parent" or "//parent") from linkRoot. False when the selection fails.
bool FindParent(const LinkSet& set, const LinkedFile& parent, std::string_view path,
                XmlNode* found) {
  XPathVariables variables;
  Bind(parent, "", &variables);
  // With path "parent" this gives "parent[@name = $name and ...]", which looks only at direct
  // children of linkRoot.
  std::string pattern = std::string(path) + "[" + std::string(kFileConditions) + "]";
  // True with an empty node means that nothing matched, so callers must test the node as well as
  // the result.
  return set.linkRoot.SelectSingleNode(pattern, variables, found);
}

// Stops at the first attribute that fails, so on false the earlier ones are already set and the
// caller has to undo them.
bool SetFileAttributes(XmlNode element, const LinkedFile& file) {
  return element.SetAttribute("name", file.name) && element.SetAttribute("vpath", file.vpath) &&
         element.SetAttribute("rev", file.rev) && element.SetAttribute("guid", file.guid);
}

}  // namespace

HRESULT StartLinkSet(SessionState& s, LinkSet& set) {
  s.errorList.Clear();
  if (!set.linkDocument) set.linkDocument = std::make_unique<XmlDocument>();
  // The old root is let go before the document is loaded anew, and linkRoot stays null if loading
  // fails.
  set.linkRoot = XmlNode();
  if (!set.linkDocument->LoadXml("<listgroup></listgroup>")) return E_FAIL;
  set.linkRoot = set.linkDocument->DocumentElement();
  return set.linkRoot ? S_OK : E_FAIL;
}

HRESULT CreateLinkParent(SessionState& s, LinkSet& set, const LinkedFile& parent, std::int32_t replaceOld,
                         std::int32_t category) {
  if (parent.name.empty() || parent.vpath.empty()) return E_INVALIDARG;
  if (s.busy) return E_FAIL;
  // Runs before the values are checked, so a refused parent can still leave a new empty set and a
  // cleared error list.
  if ((!set.linkDocument || !set.linkRoot) && FAILED(StartLinkSet(s, set))) return E_UNEXPECTED;
  if (!Acceptable(parent)) return E_INVALIDARG;

  XmlNode element;
  if (!FindParent(set, parent, "parent", &element)) return E_UNEXPECTED;
  // Remembered now because element is filled in either case below, and both the mark and the undo
  // depend on whether it was there before.
  bool found = static_cast<bool>(element);
  if (!found) element = set.linkRoot.AppendElement("parent");
  if (!element) return E_FAIL;
  bool marked = SetFileAttributes(element, parent);
  // With replaceOld -1 and category 7 the parent gets replace="7"; with 0 an existing mark goes;
  // with 1 neither branch runs and the mark stays.
  if (replaceOld == VARIANT_TRUE) {
    marked = marked && element.SetAttribute("replace", std::to_string(category));
  } else if (replaceOld == VARIANT_FALSE && found) {
    element.RemoveAttribute("replace");
  }
  if (!marked) {
    // Only an element added by this call is removed; one that was there before keeps its place and
    // its children.
    if (!found) set.linkRoot.RemoveChild(element);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT DeleteLinkParent(SessionState& s, LinkSet& set, const LinkedFile& parent) {
  if (parent.name.empty() || parent.vpath.empty()) return E_INVALIDARG;
  if (s.busy) return E_FAIL;
  // With no document yet an empty set is started, in which the search finds nothing, so the answer
  // is S_FALSE.
  if (!set.linkDocument && FAILED(StartLinkSet(s, set))) return E_UNEXPECTED;
  if (!Acceptable(parent)) return E_INVALIDARG;
  XmlNode element;
  if (!FindParent(set, parent, "parent", &element)) return E_UNEXPECTED;
  if (!element) return S_FALSE;
  return set.linkRoot.RemoveChild(element) ? S_OK : E_UNEXPECTED;
}

HRESULT AddLinkChild(SessionState& s, LinkSet& set, const LinkedFile& parent, const LinkedFile& child,
                     const std::string& key, std::int32_t type, std::int32_t category) {
  if (parent.name.empty() || parent.vpath.empty() || child.name.empty() ||
      child.vpath.empty()) {
    return E_INVALIDARG;
  }
  // Busy answers E_UNEXPECTED here, where the parent functions answer E_FAIL.
  if (s.busy) return E_UNEXPECTED;
  if (!set.linkDocument && FAILED(StartLinkSet(s, set))) return E_UNEXPECTED;
  if (!Acceptable(parent)) return E_INVALIDARG;
  XmlNode parentElement;
  if (!FindParent(set, parent, "//parent", &parentElement)) return E_UNEXPECTED;
  if (!parentElement) return E_FAIL;

  // The child's values are checked only once the parent is found, so a missing parent gives E_FAIL
  // even when the child is unacceptable too.
  if (!Acceptable(child) || !IsXmlText(key)) return E_INVALIDARG;
  XPathVariables variables;
  Bind(parent, "", &variables);
  // The prefix keeps both files apart in one variable list: $name is the parent's name, $childname
  // the child's.
  Bind(child, "child", &variables);
  // Bound as a number, so XPath converts the attribute text before comparing: category="2" equals
  // 2.
  variables.push_back({"category", static_cast<double>(category)});
  std::string pattern = "parent[" + std::string(kFileConditions) +
                        "]/child[@name = $childname and @vpath = $childvpath and "
                        "@rev = $childrev and @guid = $childguid and @category = $category]";
  XmlNode equal;
  if (!set.linkRoot.SelectSingleNode(pattern, variables, &equal)) return E_UNEXPECTED;
  // Key and type are not part of the comparison, so an equal child keeps its old key and type.
  if (equal) return S_FALSE;

  XmlNode element = parentElement.AppendElement("child");
  bool built = element && SetFileAttributes(element, child) && element.SetAttribute("key", key) &&
               element.SetAttribute("type", std::to_string(type)) &&
               element.SetAttribute("category", std::to_string(category));
  if (!built) {
    if (element) parentElement.RemoveChild(element);
    return E_UNEXPECTED;
  }
  return S_OK;
}

void ClearLinkSet(LinkSet& set) {
  // The node is let go before the document it came from is destroyed.
  set.linkRoot = XmlNode();
  set.linkDocument.reset();
}

HRESULT SubmitLinkSet(SessionState& s, LinkSet& set) {
  // Without a root, a document that exists means a start that failed (E_FAIL); no document means
  // no set (S_FALSE).
  if (!set.linkRoot) return set.linkDocument ? E_FAIL : S_FALSE;
  XmlHttpRequest request;
  if (FAILED(OpenXmlPost(s, ServerRootPageUrl(s, "ui/addlinks.asp"), false, request)) ||
      FAILED(request.SetRequestHeader("Accept-Language", LoadText(kTextLanguage))) ||
      FAILED(SendXmlPost(s, request, set.linkRoot.Xml()))) {
    return E_FAIL;
  }
  // The comparison is exact, so even a trailing line break in the answer counts as failure. Either
  // way the set is left as it was.
  if (request.ResponseText() == "S_OK") return S_OK;
  RecordIfError(s, request.ResponseText(), kErrorUnnumbered);
  return E_FAIL;
}

}  // namespace dovetail
