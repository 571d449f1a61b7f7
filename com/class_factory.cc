#include "com/class_factory.h"

#include <atomic>
#include <new>

#include "core/source_control.h"

namespace dovetail {

namespace {

std::atomic<long> serverLocks{0};

class SourceControlClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) SourceControl();
    if (created == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    serverLocks += lock != 0 ? 1 : -1;
    return S_OK;
  }
};

}  // namespace

IClassFactory* SourceControlFactory() {
  static SourceControlClassFactory factory;
  return &factory;
}

long ServerLocks() { return serverLocks.load(); }

}  // namespace dovetail
