// The automation-facing shell both transfer clients share: QueryInterface for
// their CredentialShare and HeldFileDownload faces, GetStatus, GetBytesDone,
// PopError and the reserved slots. Each client derives as
// `class C : public TransferClientObject<C>` and keeps only its own transfer
// work; it provides, publicly:
//   HRESULT CredentialsFor(BSTR url, BSTR* userName, BSTR* password);
//   HRESULT BeginDownloadInto(BSTR url, BSTR heldFile);
//   std::optional<E> TakeOldestError();  // E has `number` and `description`
//   TransferOutcome CurrentOutcome();    // of the open transfer, else the last
//   std::int64_t CurrentBytesDone();     // of the open transfer, else the last
#ifndef DOVETAIL_TRANSFER_TRANSFER_CLIENT_OBJECT_H_
#define DOVETAIL_TRANSFER_TRANSFER_CLIENT_OBJECT_H_

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/automation/com_object.h"
#include "transfer/transfer_client.h"

namespace dovetail {

constexpr std::int64_t kLargestCount = std::numeric_limits<std::uint32_t>::max();

// The interface's counts are unsigned 32-bit values in a signed slot.
inline std::int32_t AsUnsignedCount(std::int64_t value) {
  value = std::clamp<std::int64_t>(value, 0, kLargestCount);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// What GetStatus reports.
struct TransferOutcome {
  enum class Kind { kNothing, kRunning, kFinished, kFailed };
  Kind kind = Kind::kNothing;
  std::int32_t errorNumber = 0;

  // Of a transfer whose State has kRunning, kSucceeded and kFailed.
  template <class Transfer>
  static TransferOutcome Of(Transfer& transfer) {
    switch (transfer.state()) {
      case Transfer::State::kRunning:
        return {Kind::kRunning, 0};
      case Transfer::State::kSucceeded:
        return {Kind::kFinished, 0};
      case Transfer::State::kFailed:
        break;
    }
    return {Kind::kFailed, transfer.errorNumber()};
  }
};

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

  HRESULT GetStatus(std::int32_t* code) override {
    if (code == nullptr) return E_POINTER;
    TransferOutcome outcome = Self()->CurrentOutcome();
    switch (outcome.kind) {
      case TransferOutcome::Kind::kRunning:
        *code = kTransferStatusRunning;
        return S_OK;
      case TransferOutcome::Kind::kFinished:
        *code = kTransferStatusFinished;
        return S_OK;
      case TransferOutcome::Kind::kFailed:
        *code = outcome.errorNumber;
        return E_FAIL;
      case TransferOutcome::Kind::kNothing:
        break;
    }
    *code = kTransferStatusFailedFinished;
    return E_FAIL;
  }
  HRESULT GetBytesDone(std::int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = AsUnsignedCount(Self()->CurrentBytesDone());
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
