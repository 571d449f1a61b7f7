// The entry points of the transfer client library: the class factory of
// CLSID_TransferClient and the unload question. They are the library's only
// exported symbols (exports.map).
#include <atomic>

#include "transfer/curl/curl_transfer_client.h"

namespace dovetail {

namespace {

std::atomic<long> serverLocks{0};

class TransferClientFactory final : public IClassFactory {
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
  // The factory is a static object that lives as long as the library.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateCurlTransferClient(riid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    serverLocks += lock ? 1 : -1;
    return S_OK;
  }
};

TransferClientFactory factory;

}  // namespace

}  // namespace dovetail

extern "C" __attribute__((visibility("default"))) dovetail::HRESULT DllGetClassObject(
    dovetail::REFCLSID clsid, dovetail::REFIID riid, void** object) {
  using namespace dovetail;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(clsid == CLSID_TransferClient)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, object);
}

extern "C" __attribute__((visibility("default"))) dovetail::HRESULT DllCanUnloadNow() {
  bool inUse = dovetail::CurlTransferClientsAlive() > 0 || dovetail::serverLocks.load() > 0;
  return inUse ? dovetail::S_FALSE : dovetail::S_OK;
}
