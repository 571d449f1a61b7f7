/*
 * Gives the component its COM identity: it hands out interface pointers, counts references and
 * passes calls on to the method bodies. The main pointer is the object itself, while interfaces
 * that need their own pointer are served by small face objects that the SourceControl owns and
 * that forward to it. QueryInterface picks the pointer, and a reference taken through any of them
 * counts on the one object, which deletes itself and its faces when the count reaches zero. Host
 * services are collected once per object, at construction.
 */
#include "com/source_control.h"

#include "com/type_library.h"
#include "core/call_frame.h"
#include "core/interface_tables.h"
#include "core/session_errors.h"
#include "platform/automation/com_object.h"

namespace dovetail {

namespace {

// Atomic, unlike the object's own reference count, because all objects of the process share it,
// whichever thread created them.
std::atomic<long> liveObjects{0};
// Borrowed: nothing here deletes it, so whoever installs an interface must keep it alive for as
// long as objects use it.
UserInterface* installedUi = nullptr;

}  // namespace

// The headless interface is built on the first call and kept until the process ends, even when
// another one is installed. The choice is made anew on each call, so InstallUserInterface affects
// objects created after it.
HostServices ProcessHostServices() {
  static std::unique_ptr<UserInterface> headless = NewHeadlessUserInterface();
  return {installedUi != nullptr ? installedUi : headless.get(), Registry::Default(),
          Clock::Real()};
}

void InstallUserInterface(UserInterface* ui) { installedUi = ui; }

// Needs its own pointer because its GetFile and GetInfo take an extra search scope, so they are
// other methods than the ones of the same name in the main interface. The owner's overloads are
// told apart by that last argument.
class SourceControl::SourceControl2Face final
    : public DispatchFace<ISourceControl2, SourceControl> {
 public:
  explicit SourceControl2Face(SourceControl* owner)
      : DispatchFace(owner, ISourceControl2Table(), DovetailTypeInfo(IID_ISourceControl2)) {}
  HRESULT GetFile(VARIANT bstrServerFile, VARIANT* bstrLocalFile, EDownloadOptions eOptions,
                  VARIANT bstrRevision, VARIANT bstrSearchScope) override {
    return owner_->GetFile(bstrServerFile, bstrLocalFile, eOptions, bstrRevision,
                           bstrSearchScope);
  }
  HRESULT GetInfo(VARIANT bstrKey, VARIANT* vValue, EInfoFlag EInfoFlag, VARIANT bstrDelimiter,
                  VARIANT bstrSearchScope) override {
    return owner_->GetInfo(bstrKey, vValue, EInfoFlag, bstrDelimiter, bstrSearchScope);
  }
};

// GetLastError goes to the same owner method as on the main interface, so a script sees one error
// list whichever pointer it holds.
class SourceControl::ServerActionFace final : public DispatchFace<IServerAction, SourceControl> {
 public:
  explicit ServerActionFace(SourceControl* owner)
      : DispatchFace(owner, IServerActionTable(), DovetailTypeInfo(IID_IServerAction)) {}
  HRESULT ADDFILE(VARIANT bstrFilename, VARIANT bstrServerPath, VARIANT bstrGUID,
                  VARIANT bstrVersion) override {
    return owner_->ADDFILE(bstrFilename, bstrServerPath, bstrGUID, bstrVersion);
  }
  HRESULT ClearActions() override { return owner_->ClearActions(); }
  HRESULT PostHook() override { return owner_->PostHook(); }
  HRESULT GetLastError(VARIANT* lErrNumber, VARIANT* bstrErrDescription) override {
    return owner_->GetLastError(lErrNumber, bstrErrDescription);
  }
};

// Built on ForwardingFace and not DispatchFace because IObjectSafety derives straight from
// IUnknown and has no names to dispatch.
class SourceControl::ObjectSafetyFace final : public ForwardingFace<IObjectSafety, SourceControl> {
 public:
  explicit ObjectSafetyFace(SourceControl* owner) : ForwardingFace(owner) {}
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
    return owner_->GetInterfaceSafetyOptions(riid, supported, enabled);
  }
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override {
    return owner_->SetInterfaceSafetyOptions(riid, mask, enabled);
  }
};

class SourceControl::ConnectionPointsFace final
    : public ForwardingFace<IConnectionPointContainer, SourceControl> {
 public:
  explicit ConnectionPointsFace(SourceControl* owner) : ForwardingFace(owner) {}
  // The one point: that of the events interface.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    return NewConnectionPointEnumerator(owner_->events_.get(), points);
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    // The output is already null at this point, so a refused identifier leaves no stale pointer
    // behind. On a match the reference added below belongs to the caller.
    if (!(riid == owner_->events_->events())) return CONNECT_E_NOCONNECTION;
    *point = owner_->events_.get();
    (*point)->AddRef();
    return S_OK;
  }
};

// Every failed call of the object's interfaces leaves error information
// (the call frame publishes it).
class SourceControl::SupportErrorInfoFace final
    : public ForwardingFace<ISupportErrorInfo, SourceControl> {
 public:
  explicit SupportErrorInfoFace(SourceControl* owner) : ForwardingFace(owner) {}
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    // Interfaces left out of this list, such as IObjectSafety, get S_FALSE even though the object
    // answers them.
    for (const IID* iid : {&IID_ISourceControl, &IID_ISourceControl2, &IID_ISourceControl3,
                           &IID_ILinkManagement, &IID_IServerAction}) {
      if (riid == *iid) return S_OK;
    }
    return S_FALSE;
  }
};

SourceControl::SourceControl() : SourceControl(ProcessHostServices()) {}

// Members are initialized in the order the class declares them, not the order written here.
// events_ takes connectionPoints_.get(), so it must stay declared after connectionPoints_; moved
// above it, it would read a pointer not yet set. The count starts at 1, and that reference belongs
// to the creator.
SourceControl::SourceControl(HostServices host)
    : TableDispatch(ISourceControl3Table(), DovetailTypeInfo(IID_ISourceControl3)),
      s_(std::move(host)),
      sourceControl2_(std::make_unique<SourceControl2Face>(this)),
      serverAction_(std::make_unique<ServerActionFace>(this)),
      objectSafety_(std::make_unique<ObjectSafetyFace>(this)),
      connectionPoints_(std::make_unique<ConnectionPointsFace>(this)),
      supportErrorInfo_(std::make_unique<SupportErrorInfoFace>(this)),
      events_(std::make_unique<EventConnectionPoint>(static_cast<ISourceControl3*>(this),
                                                     connectionPoints_.get(),
                                                     DIID__ISourceControlEvents)) {
  // Counted last: if an initializer throws, the destructor does not run, and the count has not
  // been raised either.
  ++liveObjects;
}

SourceControl::~SourceControl() { --liveObjects; }

long SourceControl::LiveObjects() { return liveObjects.load(); }

// Asks QueryInterface itself, so the list of interfaces lives in one place. The probe's reference
// is dropped on return, leaving the count unchanged.
bool SourceControl::Answers(REFIID riid) {
  ComPtr<IUnknown> probe;
  return SUCCEEDED(QueryInterface(riid, probe.OutVoid()));
}

HRESULT SourceControl::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  IUnknown* answer = nullptr;
  // These identifiers must share one pointer. COM clients decide whether two interfaces belong to
  // the same object by comparing their IUnknown pointers, so the answer for IID_IUnknown may not
  // vary.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISourceControl ||
      riid == IID_ILinkManagement || riid == IID_ISourceControl3) {
    answer = static_cast<ISourceControl3*>(this);
  } else if (riid == IID_IServerAction) {
    answer = serverAction_.get();
  } else if (riid == IID_ISourceControl2) {
    answer = sourceControl2_.get();
  } else if (riid == IID_IObjectSafety) {
    answer = objectSafety_.get();
  } else if (riid == IID_IConnectionPointContainer) {
    answer = connectionPoints_.get();
  } else if (riid == IID_ISupportErrorInfo) {
    answer = supportErrorInfo_.get();
  }
  *object = answer;
  if (answer == nullptr) return E_NOINTERFACE;
  // The reference goes to the object even when a face was handed out, since the faces live exactly
  // as long as it does.
  AddRef();
  return S_OK;
}

// A plain counter: the object is only ever entered on its creator's thread.
ULONG SourceControl::AddRef() { return ++refs_; }

// The count is copied to a local because refs_ no longer exists once the object has deleted
// itself.
ULONG SourceControl::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// `riid` only decides whether the question is accepted; the options belong to the object as a
// whole and are the same for each interface it answers.
HRESULT SourceControl::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported,
                                                 DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  if (!Answers(riid)) {
    *supported = 0;
    *enabled = 0;
    return E_NOINTERFACE;
  }
  *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = safetyOptions_;
  return S_OK;
}

HRESULT SourceControl::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  if (!Answers(riid)) return E_NOINTERFACE;
  constexpr DWORD kSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  // The supported bits are 1 and 2, together 3. A mask of 4 leaves 4 & ~3 = 4, so the call fails
  // and the held options stay as they were.
  if ((mask & ~kSupported) != 0) return E_FAIL;
  // Changes just the bits named in the mask. From 0, mask 1 with enabled 3 gives 0 | (3 & 1) = 1;
  // then mask 3 with enabled 2 gives (1 & ~3) | (2 & 3) = 2.
  safetyOptions_ = (safetyOptions_ & ~mask) | (enabled & mask);
  return S_OK;
}

}  // namespace dovetail
