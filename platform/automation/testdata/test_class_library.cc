// A class library for the tests of class creation: serves CLSID_TestClass,
// whose objects implement ITestObject.
#include <atomic>

#include "platform/automation/testdata/test_class.h"

namespace dovetail {
namespace {

// Counts references and deletes itself at zero; Interface is what it exposes besides IUnknown.
template <class Interface>
class RefCounted : public Interface {
 public:
  virtual ~RefCounted() = default;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == interfaceId_) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit RefCounted(const IID& interfaceId) : interfaceId_(interfaceId) {}

 private:
  const IID interfaceId_;
  std::atomic<ULONG> references_{1};
};

class TestObject final : public RefCounted<ITestObject> {
 public:
  TestObject() : RefCounted(IID_ITestObject) {}
  int Answer() override { return 42; }
};

class TestFactory final : public RefCounted<IClassFactory> {
 public:
  TestFactory() : RefCounted(IID_IClassFactory) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    TestObject* created = new TestObject;
    HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace
}  // namespace dovetail

extern "C" __attribute__((visibility("default"))) dovetail::HRESULT DllGetClassObject(
    dovetail::REFCLSID clsid, dovetail::REFIID riid, void** object) {
  using namespace dovetail;
  *object = nullptr;
  if (!(clsid == CLSID_TestClass)) return CLASS_E_CLASSNOTAVAILABLE;
  TestFactory* factory = new TestFactory;
  HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}
