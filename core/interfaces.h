// The automation interfaces of SourceControl, their identifiers and the
// enumerations of the type library. The dispatch identifiers and parameter
// names live in one place, the interface tables (core/interface_tables.h).
#ifndef DOVETAIL_CORE_INTERFACES_H_
#define DOVETAIL_CORE_INTERFACES_H_

#include "platform/automation/unknown.h"

namespace dovetail {

// An automation class or interface is found by the exact value of its identifier, so these are
// fixed contracts: change one digit and existing callers no longer find it.
constexpr CLSID CLSID_SourceControl = {
    0xC5B20374, 0x4B03, 0x4989, {0xB9, 0xA4, 0x5D, 0x81, 0xCE, 0xCF, 0xE0, 0x88}};
constexpr GUID LIBID_DovetailLib = {
    0x244BD2B5, 0xF8F1, 0x4D44, {0xBD, 0x72, 0xC7, 0x97, 0xF4, 0xF3, 0xB0, 0xDC}};
constexpr IID IID_ISourceControl = {
    0x44DE9805, 0x2922, 0x4B1B, {0xAF, 0x24, 0x26, 0xFB, 0xDA, 0xE8, 0x08, 0x6C}};
constexpr IID IID_ISourceControl2 = {
    0x639472FD, 0x4CCF, 0x4D5C, {0xA1, 0x14, 0x50, 0xEF, 0xAE, 0x51, 0xAB, 0x9B}};
constexpr IID IID_ISourceControl3 = {
    0x7DBEEE47, 0x6D95, 0x4461, {0x9F, 0x0C, 0xF0, 0xC0, 0x5D, 0x9D, 0xFC, 0x7B}};
constexpr IID IID_ILinkManagement = {
    0x6EF27540, 0xABAA, 0x4F35, {0xA3, 0x5E, 0xD2, 0xBA, 0xEC, 0xBF, 0x30, 0x41}};
constexpr IID IID_IServerAction = {
    0x477D9C6E, 0xB3CB, 0x42AD, {0x93, 0x7F, 0xEE, 0x6B, 0x9A, 0x92, 0xC9, 0x24}};
constexpr IID DIID__ISourceControlEvents = {
    0x0E5DAFFA, 0xA6E7, 0x434C, {0xB7, 0xB5, 0x7F, 0xEE, 0xCE, 0x48, 0xD9, 0x61}};

// Each value is a separate bit, so modes combine: TRANSACTION_MODE | NO_PROGRESS_BARS is 2 | 8 =
// 10. The result of | is an integer and needs a cast back to EModes.
enum EModes : std::int32_t {
  DIRECT_MODE = 1,
  TRANSACTION_MODE = 2,
  HEADLESS = 4,
  NO_PROGRESS_BARS = 8,
};

// CHECKINADD is a bit of its own, 8, not CHECKIN | ADDFILE, which is 6, so a mask test for either
// of those two does not see it.
enum EUploadOptions : std::int32_t {
  KEEPCHECKEDOUT = 1,
  CHECKIN = 2,
  ADDFILE = 4,
  CHECKINADD = 8,
  DELETE_ON_UPLOAD = 16,
  DIRECTORY = 32,
  SUB_DIRECTORIES = 64,
  NO_UPLOAD_PROGRESS = 128,
};

// The bits differ from those of EUploadOptions: 128 is PROMPT_LINKEDFILES here and
// NO_UPLOAD_PROGRESS there, so a raw number must not pass from one to the other.
enum EDownloadOptions : std::int32_t {
  MARKONLY = 1,
  FILEONLY = 2,
  CHECKOUT = 4,
  UNDOCHECKOUT = 8,
  READONLY = 16,
  LINKEDFILES = 32,
  CHECKOUT_LINKEDFILES = 64,
  PROMPT_LINKEDFILES = 128,
  GET_DIR = 256,
  GET_SUB_DIRS = 512,
  NO_DOWNLOAD_PROGRESS = 1024,
};

// PREVIEW_SMALL and THUMBNAIL are both 1, so no code can tell them apart and a switch cannot have
// a case for each. DERIVED (16) and MULTI_DERIVED (512) are separate bits: a mask test for one
// misses the other.
enum ERelation : std::int32_t {
  PREVIEW_SMALL = 1,
  THUMBNAIL = 1,
  PREVIEW_LARGE = 2,
  PREVIEW_AGIF = 4,
  DELETE_PREVIEW_ONUPLOAD = 8,
  DERIVED = 16,
  ASSOCIATED = 32,
  OVERWRITE = 64,
  NO_PREVIEW_PROGRESS = 128,
  BOM = 256,
  MULTI_DERIVED = 512,
  MARKUP = 1024,
};

// These are consecutive selectors, not bits: FILE_EXIST_BY_NAME is 3, which is also CHECKEDOUT_TO
// | GUID_EXIST, so compare with == and do not mask. Zero is a real choice, CHECKEDOUT_TO_USER, and
// cannot stand for no flag given.
enum EInfoFlag : std::int32_t {
  CHECKEDOUT_TO_USER = 0,
  CHECKEDOUT_TO = 1,
  GUID_EXIST = 2,
  FILE_EXIST_BY_NAME = 3,
  FOLDER_EXIST = 4,
  NAME_FROM_GUID = 5,
  CHECKOUT_LOCATION = 6,
  LATEST_VERSION_NUMBER = 7,
  HAS_RELATED = 8,
  HAS_ASSOCIATED = 9,
  GUID_FROM_FILENAME = 10,
  GUID_FROM_LOCAL = 11,
  REVSTRING_FROM_LOCAL = 12,
  HOSTNAME_FROM_LOCAL = 13,
};

enum ENewItem : std::int32_t { FOLDER = 1 };

enum EPropertyFile : std::int32_t { BASEFILE = 1, CONTROLFILE = 2 };

// LIST_ASSOCIATEDFILES, 3, equals PROPERTIES | LIST_DERIVEDFILES, so these values cannot be
// combined as bits.
enum ERelatedFileInfo : std::int32_t {
  PROPERTIES = 1,
  LIST_DERIVEDFILES = 2,
  LIST_ASSOCIATEDFILES = 3,
};

// The order of the virtual methods is the binary layout callers compile against: inserting,
// removing or reordering one sends their calls to the wrong slot. VARIANT arguments passed by
// value stay the caller's; what comes back through a VARIANT* is the caller's to free with
// VariantClear.
struct ISourceControl : IDispatch {
  virtual HRESULT Init(EModes ETransactionMode, VARIANT bstrServerURL) = 0;
  // Inside this class and its derived ones the method's name hides the enumerator CHECKIN; write
  // dovetail::CHECKIN for the flag.
  virtual HRESULT CHECKIN(VARIANT bstrLocalFile, VARIANT bstrServerFile, VARIANT bstrGUID,
                          EUploadOptions eOptions, VARIANT bstrVersion, VARIANT bstrComment) = 0;
  virtual HRESULT GetFile(VARIANT bstrServerFile, VARIANT* bstrLocalFile,
                          EDownloadOptions eOptions, VARIANT bstrRevision) = 0;
  virtual HRESULT UploadRelatedFile(VARIANT bstrLocalFile, VARIANT bstrServerFile,
                                    ERelation ERelation, VARIANT bstrVersion,
                                    VARIANT bstrDescription) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT GetLastError(VARIANT* lErrNumber, VARIANT* bstrErrDescription) = 0;
  virtual HRESULT SetUserName(VARIANT bstrUserName) = 0;
  virtual HRESULT SetPassword(VARIANT bstrPassword) = 0;
  virtual HRESULT SetWorkingFolder(VARIANT bstrServerFolder, VARIANT bstrLocalFolder) = 0;
  virtual HRESULT GetWorkingFolder(VARIANT bstrServerFolder, VARIANT* bstrLocalFolder) = 0;
  virtual HRESULT GetInfo(VARIANT bstrKey, VARIANT* vValue, EInfoFlag EInfoFlag,
                          VARIANT bstrDelimiter) = 0;
  virtual HRESULT NewItem(VARIANT bstrServerPath, VARIANT* bstrServerName,
                          ENewItem ENewItem) = 0;
  // No argument carries a position, so what counts as next can only come from state outside the
  // call; two loops over one object cannot be told apart by their arguments.
  virtual HRESULT GetNextFile(VARIANT* bstrLocalFile, VARIANT* bstrFileGUID) = 0;
  virtual HRESULT Delete(VARIANT vbstrServerFilePath, VARIANT vbstrServerFileName) = 0;
  virtual HRESULT Rename(VARIANT bstrServerFilePath, VARIANT bstrServerFileName,
                         VARIANT bstrNewFilePath, VARIANT bstrNewFileName) = 0;
  virtual HRESULT Move(VARIANT bstrServerFilePath, VARIANT bstrServerFileName,
                       VARIANT bstrNewFilePath, VARIANT bstrNewFileName) = 0;
  virtual HRESULT GetChildren(VARIANT bstrPath, VARIANT* bstrResult) = 0;
  virtual HRESULT BeginGroup() = 0;
  virtual HRESULT EndGroup() = 0;
  virtual HRESULT GetRoot(VARIANT bstrServer, VARIANT* bstrResult) = 0;
  virtual HRESULT GetProperties(VARIANT bstrServerFile, VARIANT* boolResult) = 0;
  virtual HRESULT GetNextProperty(VARIANT* bstrPropName, VARIANT* bstrPropValue) = 0;
  virtual HRESULT GetPropertyByName(VARIANT bstrPropName, VARIANT* bstrPropValue) = 0;
  virtual HRESULT GetConnectionURL(VARIANT* bstrServer, VARIANT* bstrCodeDir,
                                   VARIANT* bstrFilePath) = 0;
  virtual HRESULT SetProperty(BSTR bstrServerFile, BSTR bstrPropName, VARIANT vPropValue,
                              EPropertyFile ePropFile, BSTR bstrRev) = 0;
  virtual HRESULT GetRelatedFile(VARIANT bstrServerFile, VARIANT bstrVersion, VARIANT bstrExt,
                                 VARIANT bstrID, ERelation ERelation, VARIANT bstrDescription,
                                 VARIANT* bstrLocalFile) = 0;
  virtual HRESULT GetRelatedFileInfo(VARIANT bstrServerFile, VARIANT bstrVersion,
                                     VARIANT bstrExt, VARIANT bstrID,
                                     ERelatedFileInfo ERelatedFileInfo,
                                     VARIANT bstrDescription) = 0;
  virtual HRESULT GetNextRelatedFileInfo(VARIANT* bstrKey, VARIANT* bstrValue,
                                         VARIANT* bstrDescription) = 0;
  virtual HRESULT SetRelatedFileInfo(VARIANT bstrServerFile, VARIANT bstrVersion,
                                     VARIANT bstrExt, VARIANT bstrID, VARIANT bstrDescription,
                                     VARIANT bstrKey, VARIANT bstrValue) = 0;
  // Takes the arguments of CHECKIN, except that the version is a pointer, so the method can write
  // a version back.
  virtual HRESULT CheckInEx(VARIANT bstrLocalFile, VARIANT bstrServerFile, VARIANT bstrGUID,
                            EUploadOptions eOptions, VARIANT* bstrVersion,
                            VARIANT bstrComment) = 0;
  virtual HRESULT BeginHook() = 0;
  virtual HRESULT EndHook() = 0;
  virtual HRESULT GetURL(VARIANT bstrURL, VARIANT bstrPath, VARIANT* bstrResult) = 0;
  virtual HRESULT Rollback(VARIANT vbstrSourceFilePath, VARIANT vbstrSourceFileName) = 0;
  virtual HRESULT GetServerPathFromPlaypenPath(VARIANT bstrLocalFolder,
                                               VARIANT* bstrServerFolder) = 0;

 protected:
  // Protected so that nobody deletes through an interface pointer, since lifetime belongs to
  // Release, and not virtual because a destructor's slots would shift the methods of derived
  // interfaces.
  ~ISourceControl() = default;
};

// Its table begins with ISourceControl's slots, so a method added to that base would move each
// method here and in ISourceControl3.
struct ILinkManagement : ISourceControl {
  virtual HRESULT AddLink(BSTR bstrParentFilename, BSTR bstrParentDGVPath,
                          BSTR bstrChildFilename, BSTR bstrChildDGVpath, BSTR bstrChildRev,
                          INT iType, INT iCategory) = 0;
  // Compared with AddLink, the parent's revision and both CFGUIDs are added, so the third string
  // is the parent's revision here and the child's filename there. The strings stand in a row with
  // one type, so a swap still compiles.
  virtual HRESULT AddLinkEx(BSTR bstrParentFilename, BSTR bstrParentDGVPath,
                            BSTR bstrParentRev, BSTR bstrParentCFGUID, BSTR bstrChildFilename,
                            BSTR bstrChildDGVpath, BSTR bstrChildRev, BSTR bstrChildCFGUID,
                            INT iType, INT iCategory) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT CreateParent(BSTR bstrFilename, BSTR bstrDGVpath, BSTR bstrRev,
                               BSTR bstrCFGUID, BOOL vbReplaceOld, INT iCategory) = 0;
  virtual HRESULT Submit() = 0;
  virtual HRESULT DeleteParent(BSTR bstrName, BSTR bstrVPath, BSTR bstrRev,
                               BSTR bstrCFGUID) = 0;
  virtual HRESULT GetLinks(BSTR bstrFullPath, INT iLinkCategory, BOOL vbRecursive,
                           VARIANT* pvarXMLLinks) = 0;
  virtual HRESULT GetLinks2(BSTR bstrFullVPath, BSTR bstrRevString, INT iLinkCategory,
                            BOOL vbRecursive, VARIANT* pvarXMLLinks) = 0;
  virtual HRESULT AddLinkExWithKey(BSTR bstrParentFilename, BSTR bstrParentDGVPath,
                                   BSTR bstrParentRev, BSTR bstrParentCFGUID,
                                   BSTR bstrChildFilename, BSTR bstrChildDGVpath,
                                   BSTR bstrChildRev, BSTR bstrChildCFGUID, BSTR bstrKey,
                                   INT iType, INT iCategory) = 0;

 protected:
  ~ILinkManagement() = default;
};

struct ISourceControl3 : ILinkManagement {
  virtual HRESULT GetGuid(BSTR* pbstrGuid) = 0;
  virtual HRESULT HasChanged(BSTR bstrLocalFile, BSTR bstrServerFile, BOOL* pvarbResult) = 0;
  // Hides the two-argument GetWorkingFolder of ISourceControl: through an ISourceControl3 pointer
  // only this form is found, and the other needs a conversion to ISourceControl*. It has a slot of
  // its own, so an implementation must define both.
  virtual HRESULT GetWorkingFolder(BSTR bstrServerFolder, BOOL pvarbPrompt,
                                   BSTR* bstrLocalFolder) = 0;

 protected:
  ~ISourceControl3() = default;
};

// Derives straight from IDispatch, so it does not extend ISourceControl and is reached by
// QueryInterface, not by a cast. A class that implements both has two IDispatch bases and must
// choose one when converting to IDispatch*.
struct ISourceControl2 : IDispatch {
  virtual HRESULT GetFile(VARIANT bstrServerFile, VARIANT* bstrLocalFile,
                          EDownloadOptions eOptions, VARIANT bstrRevision,
                          VARIANT bstrSearchScope) = 0;
  virtual HRESULT GetInfo(VARIANT bstrKey, VARIANT* vValue, EInfoFlag EInfoFlag,
                          VARIANT bstrDelimiter, VARIANT bstrSearchScope) = 0;

 protected:
  ~ISourceControl2() = default;
};

struct IServerAction : IDispatch {
  virtual HRESULT ADDFILE(VARIANT bstrFilename, VARIANT bstrServerPath, VARIANT bstrGUID,
                          VARIANT bstrVersion) = 0;
  virtual HRESULT ClearActions() = 0;
  virtual HRESULT PostHook() = 0;
  // Has the signature of ISourceControl::GetLastError, so a class deriving from both interfaces
  // overrides the two with a single function.
  virtual HRESULT GetLastError(VARIANT* lErrNumber, VARIANT* bstrErrDescription) = 0;

 protected:
  ~IServerAction() = default;
};

}  // namespace dovetail

#endif  // DOVETAIL_CORE_INTERFACES_H_
