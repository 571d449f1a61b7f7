// SourceControl: the component's one automation object. It answers
// ISourceControl, ILinkManagement and ISourceControl3 (one pointer, also the
// default IDispatch), and ISourceControl2, IServerAction, IObjectSafety and
// IConnectionPointContainer, each through its own pointer. It owns the core
// session and each subsystem's state; every method (com/methods/, one file
// per subsystem) runs the call frame around a body of its subsystem, handing
// it the states it works on.
#ifndef DOVETAIL_COM_SOURCE_CONTROL_H_
#define DOVETAIL_COM_SOURCE_CONTROL_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "actions/action_group.h"
#include "checkin/transaction_state.h"
#include "checkout/retrieval_state.h"
#include "com/event_connections.h"
#include "core/interfaces.h"
#include "core/session_state.h"
#include "links/link_set.h"
#include "workspace/workspace_state.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/standard_interfaces.h"

namespace dovetail {

class SourceControl final : public TableDispatch<ISourceControl3> {
 public:
  // A new object with one reference, using the process's host services.
  SourceControl();
  explicit SourceControl(HostServices host);
  SourceControl(const SourceControl&) = delete;
  SourceControl& operator=(const SourceControl&) = delete;

  // Objects alive in this process.
  static long LiveObjects();

  SessionState& session() { return s_; }
  WorkspaceState& workspace() { return workspace_; }
  RetrievalState& retrieval() { return retrieval_; }
  TransactionState& transactions() { return transactions_; }
  LinkSet& links() { return links_; }
  ActionGroup& actions() { return actions_; }
  // What a check-in touches beside the core session.
  CheckinScope Checkin() { return {transactions_, workspace_, actions_}; }

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ISourceControl
  HRESULT Init(EModes ETransactionMode, VARIANT bstrServerURL) override;
  HRESULT CHECKIN(VARIANT bstrLocalFile, VARIANT bstrServerFile, VARIANT bstrGUID,
                  EUploadOptions eOptions, VARIANT bstrVersion, VARIANT bstrComment) override;
  HRESULT GetFile(VARIANT bstrServerFile, VARIANT* bstrLocalFile, EDownloadOptions eOptions,
                  VARIANT bstrRevision) override;
  HRESULT UploadRelatedFile(VARIANT bstrLocalFile, VARIANT bstrServerFile, ERelation ERelation,
                            VARIANT bstrVersion, VARIANT bstrDescription) override;
  HRESULT Commit() override;
  HRESULT Revert() override;
  HRESULT GetLastError(VARIANT* lErrNumber, VARIANT* bstrErrDescription) override;
  HRESULT SetUserName(VARIANT bstrUserName) override;
  HRESULT SetPassword(VARIANT bstrPassword) override;
  HRESULT SetWorkingFolder(VARIANT bstrServerFolder, VARIANT bstrLocalFolder) override;
  HRESULT GetWorkingFolder(VARIANT bstrServerFolder, VARIANT* bstrLocalFolder) override;
  HRESULT GetInfo(VARIANT bstrKey, VARIANT* vValue, EInfoFlag EInfoFlag,
                  VARIANT bstrDelimiter) override;
  HRESULT NewItem(VARIANT bstrServerPath, VARIANT* bstrServerName, ENewItem ENewItem) override;
  HRESULT GetNextFile(VARIANT* bstrLocalFile, VARIANT* bstrFileGUID) override;
  HRESULT Delete(VARIANT vbstrServerFilePath, VARIANT vbstrServerFileName) override;
  HRESULT Rename(VARIANT bstrServerFilePath, VARIANT bstrServerFileName,
                 VARIANT bstrNewFilePath, VARIANT bstrNewFileName) override;
  HRESULT Move(VARIANT bstrServerFilePath, VARIANT bstrServerFileName, VARIANT bstrNewFilePath,
               VARIANT bstrNewFileName) override;
  HRESULT GetChildren(VARIANT bstrPath, VARIANT* bstrResult) override;
  HRESULT BeginGroup() override;
  HRESULT EndGroup() override;
  HRESULT GetRoot(VARIANT bstrServer, VARIANT* bstrResult) override;
  HRESULT GetProperties(VARIANT bstrServerFile, VARIANT* boolResult) override;
  HRESULT GetNextProperty(VARIANT* bstrPropName, VARIANT* bstrPropValue) override;
  HRESULT GetPropertyByName(VARIANT bstrPropName, VARIANT* bstrPropValue) override;
  HRESULT GetConnectionURL(VARIANT* bstrServer, VARIANT* bstrCodeDir,
                           VARIANT* bstrFilePath) override;
  HRESULT SetProperty(BSTR bstrServerFile, BSTR bstrPropName, VARIANT vPropValue,
                      EPropertyFile ePropFile, BSTR bstrRev) override;
  HRESULT GetRelatedFile(VARIANT bstrServerFile, VARIANT bstrVersion, VARIANT bstrExt,
                         VARIANT bstrID, ERelation ERelation, VARIANT bstrDescription,
                         VARIANT* bstrLocalFile) override;
  HRESULT GetRelatedFileInfo(VARIANT bstrServerFile, VARIANT bstrVersion, VARIANT bstrExt,
                             VARIANT bstrID, ERelatedFileInfo ERelatedFileInfo,
                             VARIANT bstrDescription) override;
  HRESULT GetNextRelatedFileInfo(VARIANT* bstrKey, VARIANT* bstrValue,
                                 VARIANT* bstrDescription) override;
  HRESULT SetRelatedFileInfo(VARIANT bstrServerFile, VARIANT bstrVersion, VARIANT bstrExt,
                             VARIANT bstrID, VARIANT bstrDescription, VARIANT bstrKey,
                             VARIANT bstrValue) override;
  HRESULT CheckInEx(VARIANT bstrLocalFile, VARIANT bstrServerFile, VARIANT bstrGUID,
                    EUploadOptions eOptions, VARIANT* bstrVersion, VARIANT bstrComment) override;
  HRESULT BeginHook() override;
  HRESULT EndHook() override;
  HRESULT GetURL(VARIANT bstrURL, VARIANT bstrPath, VARIANT* bstrResult) override;
  HRESULT Rollback(VARIANT vbstrSourceFilePath, VARIANT vbstrSourceFileName) override;
  HRESULT GetServerPathFromPlaypenPath(VARIANT bstrLocalFolder,
                                       VARIANT* bstrServerFolder) override;

  // ILinkManagement
  HRESULT AddLink(BSTR bstrParentFilename, BSTR bstrParentDGVPath, BSTR bstrChildFilename,
                  BSTR bstrChildDGVpath, BSTR bstrChildRev, INT iType, INT iCategory) override;
  HRESULT AddLinkEx(BSTR bstrParentFilename, BSTR bstrParentDGVPath, BSTR bstrParentRev,
                    BSTR bstrParentCFGUID, BSTR bstrChildFilename, BSTR bstrChildDGVpath,
                    BSTR bstrChildRev, BSTR bstrChildCFGUID, INT iType, INT iCategory) override;
  HRESULT Clear() override;
  HRESULT CreateParent(BSTR bstrFilename, BSTR bstrDGVpath, BSTR bstrRev, BSTR bstrCFGUID,
                       BOOL vbReplaceOld, INT iCategory) override;
  HRESULT Submit() override;
  HRESULT DeleteParent(BSTR bstrName, BSTR bstrVPath, BSTR bstrRev, BSTR bstrCFGUID) override;
  HRESULT GetLinks(BSTR bstrFullPath, INT iLinkCategory, BOOL vbRecursive,
                   VARIANT* pvarXMLLinks) override;
  HRESULT GetLinks2(BSTR bstrFullVPath, BSTR bstrRevString, INT iLinkCategory,
                    BOOL vbRecursive, VARIANT* pvarXMLLinks) override;
  HRESULT AddLinkExWithKey(BSTR bstrParentFilename, BSTR bstrParentDGVPath, BSTR bstrParentRev,
                           BSTR bstrParentCFGUID, BSTR bstrChildFilename, BSTR bstrChildDGVpath,
                           BSTR bstrChildRev, BSTR bstrChildCFGUID, BSTR bstrKey, INT iType,
                           INT iCategory) override;

  // ISourceControl3
  HRESULT GetGuid(BSTR* pbstrGuid) override;
  HRESULT HasChanged(BSTR bstrLocalFile, BSTR bstrServerFile, BOOL* pvarbResult) override;
  HRESULT GetWorkingFolder(BSTR bstrServerFolder, BOOL pvarbPrompt,
                           BSTR* bstrLocalFolder) override;

  // ISourceControl2 (answered through its own pointer)
  HRESULT GetFile(VARIANT bstrServerFile, VARIANT* bstrLocalFile, EDownloadOptions eOptions,
                  VARIANT bstrRevision, VARIANT bstrSearchScope);
  HRESULT GetInfo(VARIANT bstrKey, VARIANT* vValue, EInfoFlag EInfoFlag, VARIANT bstrDelimiter,
                  VARIANT bstrSearchScope);

  // IServerAction (answered through its own pointer)
  HRESULT ADDFILE(VARIANT bstrFilename, VARIANT bstrServerPath, VARIANT bstrGUID,
                  VARIANT bstrVersion);
  HRESULT ClearActions();
  HRESULT PostHook();

  // IObjectSafety (answered through its own pointer)
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled);
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled);

 private:
  class SourceControl2Face;
  class ServerActionFace;
  class ObjectSafetyFace;
  class ConnectionPointsFace;
  class SupportErrorInfoFace;

  ~SourceControl();

  // True iff QueryInterface would answer `riid`.
  bool Answers(REFIID riid);

  // The core session is declared first, so it (and the transfer client in
  // it) is released after every subsystem's state.
  SessionState s_;
  WorkspaceState workspace_;
  RetrievalState retrieval_;
  TransactionState transactions_;
  LinkSet links_;
  ActionGroup actions_;
  std::uint32_t safetyOptions_ = 0;  // IObjectSafety's enabled options
  ULONG refs_ = 1;
  std::unique_ptr<SourceControl2Face> sourceControl2_;
  std::unique_ptr<ServerActionFace> serverAction_;
  std::unique_ptr<ObjectSafetyFace> objectSafety_;
  std::unique_ptr<ConnectionPointsFace> connectionPoints_;
  std::unique_ptr<SupportErrorInfoFace> supportErrorInfo_;
  std::unique_ptr<EventConnectionPoint> events_;
};

// The host services of this process: the installed user interface (headless
// until a host installs one), the registry store and the real clock.
HostServices ProcessHostServices();
// Installs the user interface new objects use; null restores headless.
void InstallUserInterface(UserInterface* ui);

}  // namespace dovetail

#endif  // DOVETAIL_COM_SOURCE_CONTROL_H_
