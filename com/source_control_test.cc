/*
 * Drives one object through the pointers and calls a host would use, covering interface identity,
 * reference counts, groups, the busy guard, safety options, event sinks and what the call frame
 * returns when an exception escapes. The fixture supplies the object, its session, its error list
 * and `ui`, whose wait cursor count must be back at zero after a call. The last two tests walk the
 * dispatch tables instead of naming methods, so a method added to a walked table is picked up
 * without a new test, though the expected total must then be raised.
 */
#include "com/source_control.h"

#include <gmock/gmock.h>

#include <stdexcept>

#include "core/call_frame.h"
#include "core/interface_tables.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

class SourceControlTest : public SessionFixture {
 protected:
  // Gives the reference back at once, so the pointer is good for comparing addresses while the
  // fixture still holds the object, and must not be released again. Null means the interface was
  // refused.
  void* Query(const IID& iid) {
    void* p = nullptr;
    if (SUCCEEDED(object->QueryInterface(iid, &p))) object->Release();
    return p;
  }
};

TEST_F(SourceControlTest, OnePointerForTheDefaultInterfacesOwnPointersForTheRest) {
  void* main = Query(IID_ISourceControl3);
  ASSERT_NE(main, nullptr);
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_ISourceControl, &IID_ILinkManagement}) {
    EXPECT_EQ(Query(*iid), main);
  }
  std::set<void*> own;
  for (const IID* iid : {&IID_IServerAction, &IID_ISourceControl2, &IID_IObjectSafety,
                         &IID_IConnectionPointContainer, &IID_ISupportErrorInfo}) {
    void* p = Query(*iid);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, main);
    own.insert(p);
  }
  // A set keeps one copy of equal pointers, so five entries prove that no two of these interfaces
  // share a pointer.
  EXPECT_EQ(own.size(), 5u);
  // Starts out non-null so that the check below can tell that a refusal really writes null.
  void* none = &own;
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// The fixture holds one reference and `action` a second, so AddRef through the action pointer
// gives 3. Releasing through the object brings it to 2, which shows that both pointers work on one
// count and also balances the extra AddRef.
TEST_F(SourceControlTest, ReferencesCountOnTheObject) {
  EXPECT_EQ(SourceControl::LiveObjects(), 1);
  ComPtr<IServerAction> action;
  ASSERT_EQ(object->QueryInterface(IID_IServerAction, action.OutVoid()), S_OK);
  EXPECT_EQ(action->AddRef(), 3u);
  EXPECT_EQ(object->Release(), 2u);
}

TEST_F(SourceControlTest, GroupsOpenOnlyInTransactionMode) {
  // Leftover text is planted first: outside transaction mode BeginGroup still succeeds and clears
  // it, but opens no group.
  object->transactions().groupText = "up1/";
  EXPECT_EQ(object->BeginGroup(), S_OK);
  EXPECT_FALSE(object->transactions().groupOpen);
  EXPECT_EQ(object->transactions().groupText, "");

  session().modeFlags = TRANSACTION_MODE;
  EXPECT_EQ(object->BeginGroup(), S_OK);
  EXPECT_TRUE(object->transactions().groupOpen);
  object->transactions().groupText = "up2/";
  EXPECT_EQ(object->EndGroup(), S_OK);
  EXPECT_FALSE(object->transactions().groupOpen);
  EXPECT_EQ(object->transactions().groupText, "");
  // Nothing was pending, so closing the group queues nothing, even though it had collected text.
  EXPECT_TRUE(object->transactions().transactionQueue.empty());

  // With a record pending, EndGroup moves it to the queue and marks it as a group registration. No
  // group is open at this point, so the move does not depend on groupOpen.
  object->transactions().pendingGroupRecord = std::make_unique<QueuedUpload>();
  object->transactions().pendingGroupRecord->localPath = "/w/a.prt";
  EXPECT_EQ(object->EndGroup(), S_OK);
  ASSERT_EQ(object->transactions().transactionQueue.size(), 1u);
  EXPECT_EQ(object->transactions().transactionQueue.front()->kind, QueuedKind::kGroupRegistration);
  EXPECT_EQ(object->transactions().transactionQueue.front()->localPath, "/w/a.prt");
  EXPECT_EQ(object->transactions().pendingGroupRecord, nullptr);
}

TEST_F(SourceControlTest, GuardedMethodRefusesWhileBusyWithAnEmptyList) {
  // An error is recorded beforehand so that the empty list afterwards shows the frame clears it
  // even when it then refuses the call.
  RecordIfError(session(), "ERROR: earlier", 1);
  session().busy = true;
  UniqueVariant name(MakeBstrVariant("me"));
  EXPECT_EQ(object->SetUserName(*name), E_FAIL);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(ui.waitCursorShown, 0);
}

TEST_F(SourceControlTest, SafetyOptions) {
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(object->QueryInterface(IID_IObjectSafety, safety.OutVoid()), S_OK);
  // 9 is a value the object cannot report, so the checks below prove that both outputs were
  // written.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  // The options the object holds, as it reports them.
  auto held = [&] {
    DWORD all = 0, on = 9;
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &all, &on);
    return on;
  };
  // Bit 4 is not supported, so the whole call is refused and the held options remain 0.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
  EXPECT_EQ(held(), 0u);
  // The enabled value 3 also carries bit 2, but mask 1 does not cover it, so it is dropped without
  // an error and 1 is held.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 3), S_OK);
  EXPECT_EQ(held(), 1u);
  // Mask 3 covers both bits: bit 1 is switched off and bit 2 on, leaving 2.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 2), S_OK);
  EXPECT_EQ(held(), 2u);
  // `supported` still holds 3 from the first call, so reading 0 afterwards shows that the refusal
  // overwrites it.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
            E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IClassFactory, 1, 1), E_NOINTERFACE);
}

// A sink as a script host connects it: it answers IDispatch only.
class EventSink final : public RefCounted<IDispatch, IID_IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, std::uint32_t, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    return E_NOTIMPL;
  }
};

// Neither a dispatch interface nor the events interface.
class PlainUnknown final : public RefCounted<IClassFactory, IID_IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
};

TEST_F(SourceControlTest, TheEventsConnectionPointTakesAndDropsSinks) {
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()), S_OK);
  // A marker address that is never dereferenced; it lets the test see that a failed lookup nulls
  // the output.
  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(container->FindConnectionPoint(IID_ISourceControl, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ISourceControlEvents, point.Out()), S_OK);
  IID iid = GUID_NULL;
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID__ISourceControlEvents);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.Out()), S_OK);
  // The point must lead back to the very pointer it was found through, so a client can go either
  // way between the two.
  EXPECT_EQ(back.get(), container.get());

  // Held as a raw pointer because the test reads the counts that AddRef and Release return. It
  // starts with one reference, which the last Release below gives up.
  auto* sink = new EventSink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(sink->AddRef(), 3u);  // ours, the point's, this one
  sink->Release();
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  // A cookie is good for one Unadvise; using it again reports that no such connection exists.
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink->Release(), 0u);  // the point let it go

  auto* plain = new PlainUnknown;
  // The object answers neither interface a sink may have, so it is turned away. The cookie still
  // held the earlier sink's value and must come back as 0.
  EXPECT_EQ(point->Advise(plain, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  plain->Release();
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);

  // The enumerator lists the one point, then ends.
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
  IConnectionPoint* listed[2] = {nullptr, nullptr};
  ULONG fetched = 7;
  // Two were asked for and one exists, so the call reports S_FALSE with fetched at 1, and the
  // entry it did fill carries a reference that the test has to release.
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point.get());
  listed[0]->Release();
  // At the end nothing is fetched, so there is no reference to release this time. The count is
  // what tells, as S_FALSE came back in both cases.
  EXPECT_EQ(points->Next(1, listed, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(points->Reset(), S_OK);
  // After the reset the first skip passes the single point and succeeds; the second has nothing
  // left to pass.
  EXPECT_EQ(points->Skip(1), S_OK);
  EXPECT_EQ(points->Skip(1), S_FALSE);
}

TEST_F(SourceControlTest, EveryInterfaceOfTheObjectLeavesErrorInformation) {
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, support.OutVoid()), S_OK);
  for (const IID* iid : {&IID_ISourceControl, &IID_ISourceControl2, &IID_ISourceControl3,
                         &IID_ILinkManagement, &IID_IServerAction}) {
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK) << FormatGuid(*iid);
  }
  // The object does answer this interface, but its calls are not among those that promise error
  // information.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IObjectSafety), S_FALSE);
}

TEST_F(SourceControlTest, SetRelatedFileInfoIsNotImplemented) {
  UniqueVariant text(MakeBstrVariant("x"));
  RecordIfError(session(), "ERROR: kept", 1);
  // One text serves all seven arguments, as the method answers without looking at them.
  EXPECT_EQ(object->SetRelatedFileInfo(*text, *text, *text, *text, *text, *text, *text),
            E_NOTIMPL);
  EXPECT_EQ(Errors().size(), 1u);  // no frame: the list is left alone
}

// What the frame returns when a failure escapes a body, for each escape rule.
TEST_F(SourceControlTest, CallFrameEscapes) {
  // kSuccess tells running out of memory apart from other exceptions, while kFail turns both into
  // E_FAIL. For kResultSoFar the expected S_FALSE is the value the body stored just before it
  // threw.
  struct Case {
    Escape escape;
    bool outOfMemory;
    HRESULT want;
  } cases[] = {
      {Escape::kSuccess, true, E_OUTOFMEMORY},   {Escape::kSuccess, false, E_UNEXPECTED},
      {Escape::kFail, true, E_FAIL},             {Escape::kFail, false, E_FAIL},
      {Escape::kUnexpected, false, E_UNEXPECTED}, {Escape::kResultSoFar, false, S_FALSE},
  };
  for (const Case& c : cases) {
    const CallFrame frame{.emptiesErrors = true, .busyGuard = false, .escape = c.escape};
    // The return type is written out because the body ends in a throw on both paths and has no
    // return statement to deduce it from.
    HRESULT hr = RunCallFrame(session(), frame, [&](HRESULT& result) -> HRESULT {
      result = S_FALSE;
      if (c.outOfMemory) throw std::bad_alloc();
      throw std::runtime_error("string support failed");
    });
    EXPECT_EQ(hr, c.want);
    EXPECT_EQ(ui.waitCursorShown, 0);
  }
  RecordIfError(session(), "ERROR: x", 1);
  // The guard is on but the session is not busy, so the body runs and its S_OK comes back.
  const CallFrame frame{.emptiesErrors = false, .busyGuard = true, .escape = Escape::kFail};
  EXPECT_EQ(RunCallFrame(session(), frame, [](HRESULT&) { return S_OK; }), S_OK);
  EXPECT_EQ(Errors().size(), 1u);  // a frame that does not empty the list keeps it
}

// Every method of every interface is reachable by name through IDispatch with
// the arguments a script passes; unbuilt ones answer E_NOTIMPL.
TEST_F(SourceControlTest, EveryMethodIsReachableByName) {
  session().modeFlags = HEADLESS;
  struct Face {
    const DispatchTable& table;
    const IID& iid;
  } faces[] = {{ISourceControl3Table(), IID_ISourceControl3},
               {ISourceControl2Table(), IID_ISourceControl2},
               {IServerActionTable(), IID_IServerAction}};
  int methods = 0;
  for (const Face& face : faces) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object->QueryInterface(face.iid, dispatch.OutVoid()), S_OK);
    // Each table links to the one of the interface it derives from, so starting at ISourceControl3
    // also covers the interfaces below it.
    for (const DispatchTable* t = &face.table; t != nullptr; t = t->base()) {
      for (const DispatchMethod& m : t->methods()) {
        std::u16string name = Utf16FromUtf8(m.name);
        OLECHAR* names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << m.name;
        // GetWorkingFolder exists in both ISourceControl and ISourceControl3, and a lookup by name
        // finds the derived one. The hidden one is skipped here and accounts for the -1 in the
        // total.
        if (id != m.id) continue;  // a same-named method of the derived interface wins
        // Sized once, before references to its elements go into `args`; growing it later would
        // move the elements and leave those references dangling.
        std::vector<UniqueVariant> values(m.params.size());
        std::vector<VARIANT> args;
        for (std::size_t k = 0; k < m.params.size(); ++k) {
          const ParamInfo& p = m.params[k];
          // A return value is not passed as an argument; it comes back through `result`.
          if (p.declared.dir == ParamDir::kRetVal) continue;
          VARIANT arg;
          // Tested before the direction, so an integer parameter gets a plain 0 whichever way it
          // is declared.
          if (p.vt == VT_I4) {
            arg = MakeI4Variant(0);
          } else if (p.declared.dir == ParamDir::kIn) {
            arg = MakeBstrVariant("");
          } else {
            arg = VariantReference(values[k].get());
          }
          args.push_back(arg);
        }
        UniqueVariant result;
        HRESULT hr = InvokeById(dispatch.get(), id, args, result.get());
        // Only the two errors that mean the arguments did not fit count as failures. Any other
        // result, E_FAIL and E_NOTIMPL included, shows that the call got through to the method.
        EXPECT_NE(hr, DISP_E_TYPEMISMATCH) << m.name;
        EXPECT_NE(hr, DISP_E_BADPARAMCOUNT) << m.name;
        // The input strings sit in plain VARIANTs and must be freed by hand. References carry the
        // VT_BYREF bit, so they do not match VT_BSTR, and what they point to is freed by `values`.
        for (VARIANT& a : args) {
          if (a.vt == VT_BSTR) VariantClear(&a);
        }
        ++methods;
      }
    }
  }
  // 36 for ISourceControl, 9 for ILinkManagement, 3 for ISourceControl3 less the hidden one, 2 for
  // ISourceControl2 and 4 for IServerAction: 53 in all.
  EXPECT_EQ(methods, 36 + 9 + 3 - 1 + 2 + 4);
}

// Arguments of every odd type, in every slot of every method: a result and a
// balanced wait cursor, never a crash.
TEST_F(SourceControlTest, OddArgumentsGetAClearResult) {
  session().modeFlags = HEADLESS;
  std::int32_t number = 7;
  // None of these owns memory, so the same seven values can be passed again and again and need no
  // clearing.
  VARIANT odd[7];
  for (VARIANT& v : odd) VariantInit(&v);
  odd[0].vt = VT_NULL;
  odd[1] = MissingArgument();
  odd[2].vt = VT_DISPATCH;  // a null object
  odd[3].vt = VT_BSTR | VT_BYREF;  // a reference to nowhere
  odd[4].vt = VT_I4 | VT_BYREF;
  odd[4].plVal = &number;
  odd[5].vt = VT_R8;
  // Far beyond what a 32-bit integer can hold, so converting it to one cannot succeed.
  odd[5].dblVal = 1e300;
  odd[6].vt = VT_ARRAY | VT_I4;  // a type the component never meets
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  for (const DispatchTable* t = &ISourceControl3Table(); t != nullptr; t = t->base()) {
    for (const DispatchMethod& m : t->methods()) {
      if (m.name == "Init") continue;  // would try to reach a server
      for (const VARIANT& v : odd) {
        std::vector<UniqueVariant> outs(m.params.size());
        std::vector<VARIANT> args;
        for (std::size_t k = 0; k < m.params.size(); ++k) {
          if (m.params[k].declared.dir == ParamDir::kRetVal) continue;
          // Output slots get a proper variant to write to, so the odd value lands in the inputs.
          // Integer parameters receive it even when they are declared as outputs.
          bool out = m.params[k].declared.dir != ParamDir::kIn && m.params[k].vt != VT_I4;
          args.push_back(out ? VariantReference(outs[k].get()) : v);
        }
        UniqueVariant result;
        // The returned code is ignored on purpose, since which error an odd value earns differs by
        // method; surviving the call and a cursor count of zero are what is tested.
        InvokeById(dispatch.get(), m.id, args, result.get());
        EXPECT_EQ(ui.waitCursorShown, 0) << m.name;  // every way out removes the cursor
      }
    }
  }
}

}  // namespace
}  // namespace dovetail
