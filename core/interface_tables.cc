/*
 * Builds the dispatch tables through which automation callers reach the component's methods by
 * name or number. Each function constructs its table on the first call and returns the same object
 * from then on. A row ties an identifier, a name and a parameter list to a member function. Three
 * tables form a chain, ISourceControl3 over ILinkManagement over ISourceControl, so asking for an
 * upper one first builds those below it. ISourceControl2 and IServerAction stand apart and number
 * their methods from 1 again, which means that an identifier has a meaning only together with its
 * table.
 */
#include "core/interface_tables.h"

#include "core/interfaces.h"

namespace dovetail {

namespace {

// The revision argument is read but not used: a get concerns the file the
// vault holds now under that path.
constexpr const char* kGetFileHelp =
    "Gets a vault file into its working folder. The revision is not used: a get always "
    "concerns the file the vault holds now. An earlier revision is got from its stored copy, "
    "folder/_qxsDocCtrl/name.!!revision, into a local path of its own";

}  // namespace

// The table is a function-local static: it lives until the process ends, so the reference may be
// kept, and the language runs its construction once even when several threads make the first call
// together. Its null base makes it the bottom of the chain.
const DispatchTable& ISourceControlTable() {
  using I = ISourceControl;
  // Identifiers are written out, not counted from the row's position, because callers may hold the
  // numbers. The gaps at 0x0e, 0x11, 0x14 and 0x15 must stay: closing them would, for example,
  // move Rename from 0x12 to 0x10. Spellings such as CHECKIN matter as well, since scripts look
  // methods up by name. Parameters stand left to right, although IDispatch::Invoke receives its
  // arguments last first. CHECKIN's comment is optional and so has to stay last; CheckInEx
  // requires it and takes the version as in-out.
  static const DispatchTable table(
      "ISourceControl", IID_ISourceControl, nullptr,
      {
          Method(0x01, "Init", &I::Init, {In("ETransactionMode"), In("bstrServerURL")}),
          Method(0x02, "CHECKIN", &I::CHECKIN,
                 {In("bstrLocalFile"), In("bstrServerFile"), In("bstrGUID"), In("eOptions"),
                  In("bstrVersion"), OptionalIn("bstrComment")}),
          Method(0x03, "GetFile", &I::GetFile,
                 {In("bstrServerFile"), InOut("bstrLocalFile"), In("eOptions"),
                  In("bstrRevision")})
              .Help(kGetFileHelp),
          Method(0x04, "UploadRelatedFile", &I::UploadRelatedFile,
                 {In("bstrLocalFile"), In("bstrServerFile"), In("ERelation"), In("bstrVersion"),
                  In("bstrDescription")}),
          Method(0x05, "Commit", &I::Commit, {}),
          Method(0x06, "Revert", &I::Revert, {}),
          Method(0x07, "GetLastError", &I::GetLastError,
                 {Out("lErrNumber"), Out("bstrErrDescription")}),
          Method(0x08, "SetUserName", &I::SetUserName, {In("bstrUserName")}),
          Method(0x09, "SetPassword", &I::SetPassword, {In("bstrPassword")}),
          Method(0x0a, "SetWorkingFolder", &I::SetWorkingFolder,
                 {In("bstrServerFolder"), In("bstrLocalFolder")}),
          Method(0x0b, "GetWorkingFolder", &I::GetWorkingFolder,
                 {In("bstrServerFolder"), Out("bstrLocalFolder")}),
          Method(0x0c, "GetInfo", &I::GetInfo,
                 {In("bstrKey"), Out("vValue"), In("EInfoFlag"), In("bstrDelimiter")}),
          Method(0x0d, "NewItem", &I::NewItem,
                 {In("bstrServerPath"), InOut("bstrServerName"), In("ENewItem")}),
          Method(0x0f, "GetNextFile", &I::GetNextFile,
                 {Out("bstrLocalFile"), Out("bstrFileGUID")}),
          Method(0x10, "Delete", &I::Delete,
                 {In("vbstrServerFilePath"), In("vbstrServerFileName")}),
          Method(0x12, "Rename", &I::Rename,
                 {In("bstrServerFilePath"), In("bstrServerFileName"), In("bstrNewFilePath"),
                  In("bstrNewFileName")}),
          Method(0x13, "Move", &I::Move,
                 {In("bstrServerFilePath"), In("bstrServerFileName"), In("bstrNewFilePath"),
                  In("bstrNewFileName")}),
          Method(0x16, "GetChildren", &I::GetChildren, {In("bstrPath"), Out("bstrResult")}),
          Method(0x17, "BeginGroup", &I::BeginGroup, {}),
          Method(0x18, "EndGroup", &I::EndGroup, {}),
          Method(0x19, "GetRoot", &I::GetRoot, {In("bstrServer"), Out("bstrResult")}),
          Method(0x1a, "GetProperties", &I::GetProperties,
                 {In("bstrServerFile"), Out("boolResult")}),
          Method(0x1b, "GetNextProperty", &I::GetNextProperty,
                 {Out("bstrPropName"), Out("bstrPropValue")}),
          Method(0x1c, "GetPropertyByName", &I::GetPropertyByName,
                 {In("bstrPropName"), Out("bstrPropValue")}),
          Method(0x1d, "GetConnectionURL", &I::GetConnectionURL,
                 {Out("bstrServer"), Out("bstrCodeDir"), InOut("bstrFilePath")}),
          Method(0x1e, "SetProperty", &I::SetProperty,
                 {In("bstrServerFile"), In("bstrPropName"), In("vPropValue"), In("ePropFile"),
                  In("bstrRev")}),
          Method(0x1f, "GetRelatedFile", &I::GetRelatedFile,
                 {In("bstrServerFile"), In("bstrVersion"), In("bstrExt"), In("bstrID"),
                  In("ERelation"), In("bstrDescription"), InOut("bstrLocalFile")}),
          Method(0x20, "GetRelatedFileInfo", &I::GetRelatedFileInfo,
                 {In("bstrServerFile"), In("bstrVersion"), In("bstrExt"), In("bstrID"),
                  In("ERelatedFileInfo"), In("bstrDescription")}),
          Method(0x21, "GetNextRelatedFileInfo", &I::GetNextRelatedFileInfo,
                 {Out("bstrKey"), Out("bstrValue"), Out("bstrDescription")}),
          Method(0x22, "SetRelatedFileInfo", &I::SetRelatedFileInfo,
                 {In("bstrServerFile"), In("bstrVersion"), In("bstrExt"), In("bstrID"),
                  In("bstrDescription"), In("bstrKey"), In("bstrValue")}),
          Method(0x23, "CheckInEx", &I::CheckInEx,
                 {In("bstrLocalFile"), In("bstrServerFile"), In("bstrGUID"), In("eOptions"),
                  InOut("bstrVersion"), In("bstrComment")}),
          Method(0x24, "BeginHook", &I::BeginHook, {}),
          Method(0x25, "EndHook", &I::EndHook, {}),
          Method(0x26, "GetURL", &I::GetURL, {In("bstrURL"), In("bstrPath"), Out("bstrResult")}),
          Method(0x27, "Rollback", &I::Rollback,
                 {In("vbstrSourceFilePath"), In("vbstrSourceFileName")}),
          Method(0x28, "GetServerPathFromPlaypenPath", &I::GetServerPathFromPlaypenPath,
                 {In("bstrLocalFolder"), Out("bstrServerFolder")}),
      });
  // Handed out by reference, not as a copy, because ILinkManagementTable takes the address of this
  // one object as its base.
  return table;
}

// The base table is complete before this one's constructor runs, because its function is called to
// supply an argument. Having been finished first, it is also destroyed later, so the base pointer
// stays valid for this table's whole life. A base's function must not call back into a derived
// one: re-entering the initialization of a static is undefined behavior.
const DispatchTable& ILinkManagementTable() {
  using I = ILinkManagement;
  // Identifiers start at 0x65 (101), clear of the base's highest, 0x28 (40), so one number names
  // one method across the chain. AddLinkExWithKey is AddLinkEx with bstrKey inserted before iType,
  // which moves iType from ninth place to tenth; callers passing by position cannot exchange the
  // two. GetLinks and GetLinks2 mark their last parameter RetVal, so a script reads the links as
  // the value of the call.
  static const DispatchTable table(
      "ILinkManagement", IID_ILinkManagement, &ISourceControlTable(),
      {
          Method(0x65, "AddLink", &I::AddLink,
                 {In("bstrParentFilename"), In("bstrParentDGVPath"), In("bstrChildFilename"),
                  In("bstrChildDGVpath"), In("bstrChildRev"), In("iType"), In("iCategory")}),
          Method(0x66, "AddLinkEx", &I::AddLinkEx,
                 {In("bstrParentFilename"), In("bstrParentDGVPath"), In("bstrParentRev"),
                  In("bstrParentCFGUID"), In("bstrChildFilename"), In("bstrChildDGVpath"),
                  In("bstrChildRev"), In("bstrChildCFGUID"), In("iType"), In("iCategory")}),
          Method(0x67, "Clear", &I::Clear, {}),
          Method(0x68, "CreateParent", &I::CreateParent,
                 {In("bstrFilename"), In("bstrDGVpath"), In("bstrRev"), In("bstrCFGUID"),
                  In("vbReplaceOld"), In("iCategory")}),
          Method(0x69, "Submit", &I::Submit, {}),
          Method(0x6a, "DeleteParent", &I::DeleteParent,
                 {In("bstrName"), In("bstrVPath"), In("bstrRev"), In("bstrCFGUID")}),
          Method(0x6b, "GetLinks", &I::GetLinks,
                 {In("bstrFullPath"), In("iLinkCategory"), In("vbRecursive"),
                  RetVal("pvarXMLLinks")})
              .Help("Retrieves the link for a file"),
          Method(0x6c, "GetLinks2", &I::GetLinks2,
                 {In("bstrFullVPath"), In("bstrRevString"), In("iLinkCategory"),
                  In("vbRecursive"), RetVal("pvarXMLLinks")})
              .Help("Retrieves the link for a file using a revString"),
          Method(0x6d, "AddLinkExWithKey", &I::AddLinkExWithKey,
                 {In("bstrParentFilename"), In("bstrParentDGVPath"), In("bstrParentRev"),
                  In("bstrParentCFGUID"), In("bstrChildFilename"), In("bstrChildDGVpath"),
                  In("bstrChildRev"), In("bstrChildCFGUID"), In("bstrKey"), In("iType"),
                  In("iCategory")}),
      });
  return table;
}

// Top of the chain: when nothing has been built yet, the first call here constructs
// ISourceControl's table, then ILinkManagement's, then this one.
const DispatchTable& ISourceControl3Table() {
  using I = ISourceControl3;
  // Identifiers run from 0xc9 to 0xcb (201 to 203), above ILinkManagement's last, 0x6d (109).
  // GetWorkingFolder occurs twice in the chain: 0x0b gives the folder through an out parameter,
  // while 0xcb also takes pvarbPrompt and gives the folder as the value of the call. The number
  // tells them apart; the name alone does not.
  static const DispatchTable table(
      "ISourceControl3", IID_ISourceControl3, &ILinkManagementTable(),
      {
          Method(0xc9, "GetGuid", &I::GetGuid, {RetVal("pbstrGuid")}),
          Method(0xca, "HasChanged", &I::HasChanged,
                 {In("bstrLocalFile"), In("bstrServerFile"), RetVal("pvarbResult")}),
          Method(0xcb, "GetWorkingFolder", &I::GetWorkingFolder,
                 {In("bstrServerFolder"), In("pvarbPrompt"), RetVal("bstrLocalFolder")}),
      });
  return table;
}

// Despite its name, this interface does not extend ISourceControl: the base is null, so the table
// offers its own two methods and nothing such as Init or Commit.
const DispatchTable& ISourceControl2Table() {
  using I = ISourceControl2;
  // Here 2 means GetInfo, while in ISourceControl's table it means CHECKIN. Both methods repeat
  // one from that table with bstrSearchScope added at the end, which keeps the earlier positions:
  // bstrRevision is fourth in either GetFile. The two GetFile rows share kGetFileHelp, so an edit
  // to that text shows in both interfaces.
  static const DispatchTable table(
      "ISourceControl2", IID_ISourceControl2, nullptr,
      {
          Method(1, "GetFile", &I::GetFile,
                 {In("bstrServerFile"), InOut("bstrLocalFile"), In("eOptions"),
                  In("bstrRevision"), In("bstrSearchScope")})
              .Help(kGetFileHelp),
          Method(2, "GetInfo", &I::GetInfo,
                 {In("bstrKey"), Out("vValue"), In("EInfoFlag"), In("bstrDelimiter"),
                  In("bstrSearchScope")}),
      });
  return table;
}

const DispatchTable& IServerActionTable() {
  using I = IServerAction;
  // GetLastError has the same name and out parameters as in ISourceControl, but is 4 here and 7
  // there. A number looked up through one interface must not be used on the other: 3 is PostHook
  // here and GetFile there.
  static const DispatchTable table(
      "IServerAction", IID_IServerAction, nullptr,
      {
          Method(1, "ADDFILE", &I::ADDFILE,
                 {In("bstrFilename"), In("bstrServerPath"), In("bstrGUID"), In("bstrVersion")}),
          Method(2, "ClearActions", &I::ClearActions, {}),
          Method(3, "PostHook", &I::PostHook, {}),
          Method(4, "GetLastError", &I::GetLastError,
                 {Out("lErrNumber"), Out("bstrErrDescription")}),
      });
  return table;
}

}  // namespace dovetail
