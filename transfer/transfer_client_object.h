// The automation-facing shell both transfer clients share: QueryInterface for
// their CredentialShare and HeldFileDownload faces, PopError and the reserved
// slots. Each client derives as `class C : public TransferClientObject<C>` and
// keeps only its own transfer work; it provides, publicly:
//   HRESULT CredentialsFor(BSTR url, BSTR* userName, BSTR* password);
//   HRESULT BeginDownloadInto(BSTR url, BSTR heldFile);
//   std::optional<E> TakeOldestError();  // E has `number` and `description`
#ifndef DOVETAIL_TRANSFER_TRANSFER_CLIENT_OBJECT_H_
#define DOVETAIL_TRANSFER_TRANSFER_CLIENT_OBJECT_H_

#include <cstdint>
#include <optional>

#include "platform/automation/com_object.h"
#include "transfer/transfer_client.h"

namespace dovetail {

template <class Client>
class TransferClientObject : public RefCounted<TransferClient, IID_TransferClient> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object != nullptr && riid == IID_CredentialShare) {
      *object = static_cast<CredentialShare*>(&shareFace_);
    } else if (object != nullptr && riid == IID_HeldFileDownload) {
      *object = static_cast<HeldFileDownload*>(&heldFace_);
    } else {
      return RefCounted::QueryInterface(riid, object);
    }
    AddRef();
    return S_OK;
  }

  // The oldest waiting error; E_FAIL when none is left.
  HRESULT PopError(std::int32_t* number, BSTR* description) override {
    if (number == nullptr || description == nullptr) return E_POINTER;
    *number = 0;
    *description = nullptr;
    return CatchAtBoundary([&] {
      auto error = Self()->TakeOldestError();
      if (!error) return E_FAIL;
      *number = error->number;
      *description = BstrFromUtf8(error->description);
      return S_OK;
    });
  }

  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }

 protected:
  TransferClientObject() = default;
  ~TransferClientObject() override = default;

 private:
  Client* Self() { return static_cast<Client*>(this); }

  class ShareFace final : public ForwardingFace<CredentialShare, TransferClientObject> {
   public:
    explicit ShareFace(TransferClientObject* owner)
        : ForwardingFace<CredentialShare, TransferClientObject>(owner) {}
    HRESULT CredentialsFor(BSTR url, BSTR* userName, BSTR* password) override {
      return this->owner_->Self()->CredentialsFor(url, userName, password);
    }
  };
  class HeldFace final : public ForwardingFace<HeldFileDownload, TransferClientObject> {
   public:
    explicit HeldFace(TransferClientObject* owner)
        : ForwardingFace<HeldFileDownload, TransferClientObject>(owner) {}
    HRESULT BeginDownloadInto(BSTR url, BSTR heldFile) override {
      return this->owner_->Self()->BeginDownloadInto(url, heldFile);
    }
  };

  ShareFace shareFace_{this};
  HeldFace heldFace_{this};
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_TRANSFER_CLIENT_OBJECT_H_
