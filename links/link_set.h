// LinkSet: the links from parent files to the child files they use, built in
// the session's LinkSet (linkDocument, linkRoot) and posted whole to the vault by
// SubmitLinkSet. It stays until ClearLinkSet, whatever a submission gives.
//
//   <listgroup>
//     <parent name="asm1.asm" vpath="/main/p/" rev="2" guid="{G}" replace="1">
//       <child name="a.prt" vpath="/main/p/" rev="" guid="" key="" type="0" category="1"/>
//     </parent>
//   </listgroup>
//
// Elements are found by exact equality of their attribute values, each value
// matched as a whole literal text.
#ifndef DOVETAIL_LINKS_LINK_SET_H_
#define DOVETAIL_LINKS_LINK_SET_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/session_state.h"
#include "platform/xml/xml_document.h"

namespace dovetail {

// The link set of a session: the document and its element (null until used).
struct LinkSet {
  std::unique_ptr<XmlDocument> linkDocument;
  XmlNode linkRoot;
};

// One file of a link, as its attributes hold it (rev and guid may be empty).
struct LinkedFile {
  std::string name;
  std::string vpath;
  std::string rev;
  std::string guid;
};

// Empties the error list and loads an empty set (creating the document when
// there is none). S_OK, or E_FAIL.
HRESULT StartLinkSet(SessionState& s, LinkSet& set);

// Makes sure the set has `parent`; `replaceOld` -1 marks it with `category`
// ("replace"), 0 takes an existing mark away, other values leave it. S_OK;
// E_INVALIDARG (empty name or vpath, a "\" or text XML cannot hold); E_FAIL
// (busy, or the parent could not be added); E_UNEXPECTED.
HRESULT CreateLinkParent(SessionState& s, LinkSet& set, const LinkedFile& parent, std::int32_t replaceOld,
                         std::int32_t category);

// Removes `parent` with its children. S_OK; S_FALSE when it is not there;
// E_INVALIDARG and E_FAIL as CreateLinkParent; E_UNEXPECTED.
HRESULT DeleteLinkParent(SessionState& s, LinkSet& set, const LinkedFile& parent);

// Adds `child` under `parent`, which CreateLinkParent must have made. S_OK;
// S_FALSE when an equal child (same four values and category) is there;
// E_INVALIDARG as CreateLinkParent; E_FAIL when the parent is not in the set;
// E_UNEXPECTED (also while busy).
HRESULT AddLinkChild(SessionState& s, LinkSet& set, const LinkedFile& parent, const LinkedFile& child,
                     const std::string& key, std::int32_t type, std::int32_t category);

// Discards the set.
void ClearLinkSet(LinkSet& set);

// Posts the set to "ui/addlinks.asp" below the server root. S_OK when the
// page answered exactly "S_OK"; S_FALSE when there is no set; E_FAIL
// otherwise (an error text of the page is recorded with number 0).
HRESULT SubmitLinkSet(SessionState& s, LinkSet& set);

}  // namespace dovetail

#endif  // DOVETAIL_LINKS_LINK_SET_H_
