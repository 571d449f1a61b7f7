// A scripted TransferClient for tests of the component: page answers from a
// queue, every call recorded, errors handed out like the real client's.
#ifndef DOVETAIL_TESTING_FAKE_TRANSFER_CLIENT_H_
#define DOVETAIL_TESTING_FAKE_TRANSFER_CLIENT_H_

#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/com_object.h"
#include "transfer/transfer_client.h"

namespace dovetail {

class FakeTransferClient final : public TransferClient {
 public:
  // One scripted Request outcome: a failure (with errors queued for PopError),
  // an answer text, or an absent answer (nullopt text).
  struct Reply {
    HRESULT hr = S_OK;
    std::optional<std::string> text;
    std::vector<std::pair<std::int32_t, std::string>> errors;
  };

  static Reply Answer(std::string text) { return {S_OK, std::move(text), {}}; }
  static Reply Absent() { return {S_OK, std::nullopt, {}}; }
  static Reply Failure(std::vector<std::pair<std::int32_t, std::string>> errors = {}) {
    return {E_FAIL, std::string(), std::move(errors)};
  }

  std::deque<Reply> replies;  // for Request; an empty queue answers absent
  std::deque<HRESULT> uploadResults;  // for SendFile/PostFile; empty queue: S_OK
  std::deque<std::pair<std::int32_t, std::string>> pendingErrors;
  std::vector<std::string> requests;  // URLs of Request, in order
  std::vector<std::string> uploads;   // "PUT local url" / "POST local url"
  // For GetUploadSize, one per call; an empty queue answers E_NOTIMPL.
  std::deque<std::pair<HRESULT, std::int32_t>> uploadSizes;
  HRESULT endUploadResult = S_OK;
  std::string userName;
  std::string password;
  HRESULT credentialResult = S_OK;
  std::int32_t status = kTransferStatusFinished;
  HRESULT statusResult = S_OK;
  // Scripted transfer state, one entry per call; the last entry repeats, an
  // empty queue gives the fixed values (status, statusResult; 0 bytes; size E_NOTIMPL).
  std::deque<std::pair<HRESULT, std::int32_t>> statuses;
  std::deque<std::int32_t> bytesDone;
  HRESULT bytesDoneResult = S_OK;
  std::deque<std::pair<HRESULT, std::int32_t>> downloadSizes;
  std::deque<HRESULT> downloadResults;       // for BeginDownload; empty queue: S_OK
  std::optional<std::string> downloadBody;   // written to the local path by BeginDownload
  std::vector<std::string> downloads;        // "url local" of BeginDownload
  // Whether QueryInterface offers HeldFileDownload, whose BeginDownloadInto
  // does what BeginDownload does and is recorded as "into url local".
  bool offersHeldFileDownload = false;
  int endDownloads = 0;
  int aborts = 0;
  int waits = 0;  // WaitForChange calls
  ULONG refs = 1;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_TransferClient) {
      *object = this;
      AddRef();
      return S_OK;
    }
    if (riid == IID_HeldFileDownload && offersHeldFileDownload) {
      *object = static_cast<HeldFileDownload*>(&heldFace_);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // owned by the test

  HRESULT GetUserName(BSTR* name) override {
    *name = BstrFromUtf8(userName);
    return S_OK;
  }
  HRESULT SetUserName(BSTR name) override {
    userName = Utf8FromBstr(name);
    return credentialResult;
  }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT SetPassword(BSTR value) override {
    password = Utf8FromBstr(value);
    return credentialResult;
  }
  HRESULT GetStatus(std::int32_t* code) override {
    if (statuses.empty()) {
      *code = status;
      return statusResult;
    }
    auto [hr, value] = Next(statuses);
    *code = value;
    return hr;
  }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT GetBytesDone(std::int32_t* count) override {
    *count = bytesDone.empty() ? 0 : Next(bytesDone);
    lastBytesDone_ = *count;
    return bytesDoneResult;
  }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Request(BSTR url, BSTR* answer) override {
    requests.push_back(Utf8FromBstr(url));
    *answer = nullptr;
    if (replies.empty()) return S_OK;
    Reply reply = std::move(replies.front());
    replies.pop_front();
    for (auto& e : reply.errors) pendingErrors.push_back(e);
    if (SUCCEEDED(reply.hr) && reply.text) *answer = BstrFromUtf8(*reply.text);
    return reply.hr;
  }
  HRESULT BeginDownload(BSTR url, BSTR local) override {
    return Download(Utf8FromBstr(url) + " " + Utf8FromBstr(local), local);
  }
  HRESULT EndDownload() override {
    ++endDownloads;
    return S_OK;
  }
  HRESULT SendFile(BSTR local, BSTR url) override { return Upload("PUT", local, url); }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT GetUploadSize(BSTR, std::int32_t* size) override {
    *size = 0;
    if (uploadSizes.empty()) return E_NOTIMPL;
    auto [hr, value] = uploadSizes.front();
    uploadSizes.pop_front();
    *size = value;
    return hr;
  }
  HRESULT GetDownloadSize(std::int32_t* size) override {
    if (downloadSizes.empty()) {
      *size = 0;
      return E_NOTIMPL;
    }
    auto [hr, value] = Next(downloadSizes);
    *size = value;
    return hr;
  }
  // Moved when the next scripted byte count differs from the one last read;
  // never waits, so a cycle without change costs only clock time.
  HRESULT WaitForChange(std::int32_t) override {
    ++waits;
    bool moved = !bytesDone.empty() && bytesDone.front() != lastBytesDone_;
    return moved ? S_OK : S_FALSE;
  }
  HRESULT AbortTransfer() override {
    ++aborts;
    return S_OK;
  }
  HRESULT PopError(std::int32_t* number, BSTR* description) override {
    if (pendingErrors.empty()) return E_FAIL;
    *number = pendingErrors.front().first;
    *description = BstrFromUtf8(pendingErrors.front().second);
    pendingErrors.pop_front();
    return S_OK;
  }
  HRESULT EndUpload() override { return endUploadResult; }
  HRESULT PostFile(BSTR local, BSTR url) override { return Upload("POST", local, url); }

 private:
  template <class T>
  static T Next(std::deque<T>& queue) {
    T value = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return value;
  }
  HRESULT Download(std::string record, BSTR local) {
    downloads.push_back(std::move(record));
    HRESULT hr = S_OK;
    if (!downloadResults.empty()) {
      hr = downloadResults.front();
      downloadResults.pop_front();
    }
    if (SUCCEEDED(hr) && downloadBody) {
      std::ofstream(Utf8FromBstr(local), std::ios::binary) << *downloadBody;
    }
    return hr;
  }
  HRESULT Upload(const char* verb, BSTR local, BSTR url) {
    uploads.push_back(std::string(verb) + " " + Utf8FromBstr(local) + " " + Utf8FromBstr(url));
    if (uploadResults.empty()) return S_OK;
    HRESULT hr = uploadResults.front();
    uploadResults.pop_front();
    return hr;
  }

  class HeldFace final : public ForwardingFace<HeldFileDownload, FakeTransferClient> {
   public:
    explicit HeldFace(FakeTransferClient* owner) : ForwardingFace(owner) {}
    HRESULT BeginDownloadInto(BSTR url, BSTR local) override {
      return owner_->Download("into " + Utf8FromBstr(url) + " " + Utf8FromBstr(local), local);
    }
  };

  std::int32_t lastBytesDone_ = 0;
  HeldFace heldFace_{this};
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_FAKE_TRANSFER_CLIENT_H_
