// ActionGroup: the files of a batch of check-ins, gathered in the session's
// action document for the site's hook page.
//
//   <DocGroup><default ID="0">
//     <ci type="file"><name>a.prt</name><vpath>/main/p</vpath><guid/><rev>2</rev></ci>
//   </default></DocGroup>
#ifndef DOVETAIL_ACTIONS_ACTION_GROUP_H_
#define DOVETAIL_ACTIONS_ACTION_GROUP_H_

#include <memory>

#include "core/session_state.h"
#include "platform/xml/xml_document.h"

namespace dovetail {

// The action group of a session: the queued server actions and their
// "default" group element (null until used), and whether a hook is open
// (BeginHook ... EndHook), so check-ins add their files to the group.
struct ActionGroup {
  std::unique_ptr<XmlDocument> actionDocument;
  XmlNode actionRoot;
  bool hookActive = false;
};

// Creates the action document when there is none and loads an empty group
// into it. S_OK, or E_FAIL when the group cannot be loaded.
HRESULT StartActionGroup(ActionGroup& group);

// Discards the group and starts an empty one (the body of ClearActions).
HRESULT ResetActionGroup(ActionGroup& group);

// Adds one file to the action group, creating the group when there is none;
// the body of ADDFILE, and what the check-in core calls while hookActive.
// Each argument counts only as a VT_BSTR (anything else is absent); an absent
// (VT_EMPTY) file name with a GUID takes folder and name from the server. A
// file already there (same name, folder and GUID) stays as it was. S_OK, or
// E_FAIL with the reason recorded.
HRESULT AddFileToActionGroup(SessionState& s, ActionGroup& group, const VARIANT& bstrFilename,
                             const VARIANT& bstrServerPath, const VARIANT& bstrGUID,
                             const VARIANT& bstrVersion);

// Posts the whole action document to "custom/posthook.asp" below the server
// root, after a request for "ui/security.asp" whose answer is not read (the
// body of PostHook). Empties the error list. S_OK when the page answered
// "S_OK" in any case; E_FAIL otherwise, with the reason recorded when the
// post could not be made.
HRESULT PostActionGroup(SessionState& s, const ActionGroup& group);

}  // namespace dovetail

#endif  // DOVETAIL_ACTIONS_ACTION_GROUP_H_
