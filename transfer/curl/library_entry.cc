// The entry points of the transfer client library: the class factory of
// CLSID_TransferClient and the unload question. They are the library's only
// exported symbols (exports.map).
#include "platform/automation/com_object.h"
#include "transfer/curl/curl_transfer_client.h"

namespace dovetail {

namespace {

StaticClassFactory factory(&CreateCurlTransferClient);

}  // namespace

}  // namespace dovetail

DOVETAIL_EXPORT_CLASS_OBJECT(factory, CLSID_TransferClient)

extern "C" __attribute__((visibility("default"))) dovetail::HRESULT DllCanUnloadNow() {
  bool inUse = dovetail::CurlTransferClientsAlive() > 0 || dovetail::factory.locks() > 0;
  return inUse ? dovetail::S_FALSE : dovetail::S_OK;
}
