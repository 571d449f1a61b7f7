// The transfer client: the outside in-process component through which every
// page request, download and upload goes. Its operations keep their places in
// the interface; the unused places are held by Reserved methods so that every
// operation sits at its position after the three IUnknown methods.
#ifndef DOVETAIL_TRANSFER_TRANSFER_CLIENT_H_
#define DOVETAIL_TRANSFER_TRANSFER_CLIENT_H_

#include <cstdint>

#include "platform/automation/unknown.h"

namespace dovetail {

// {32960DC9-392D-11D2-92BE-00A024767217}
constexpr CLSID CLSID_TransferClient = {
    0x32960DC9, 0x392D, 0x11D2, {0x92, 0xBE, 0x00, 0xA0, 0x24, 0x76, 0x72, 0x17}};
// {32960DC8-392D-11D2-92BE-00A024767217}
constexpr IID IID_TransferClient = {
    0x32960DC8, 0x392D, 0x11D2, {0x92, 0xBE, 0x00, 0xA0, 0x24, 0x76, 0x72, 0x17}};

// Status codes of GetStatus and its failure.
constexpr std::int32_t kTransferStatusRunning = 40;
constexpr std::int32_t kTransferStatusFinished = 70;
constexpr std::int32_t kTransferStatusFailedFinished = 12274;

// Error numbers PopError hands out, in the style the component knows.
constexpr std::int32_t kTransferErrorTimeout = 12002;
constexpr std::int32_t kTransferErrorNameNotResolved = 12007;
constexpr std::int32_t kTransferErrorCannotConnect = 12029;
constexpr std::int32_t kTransferErrorConnectionAborted = 12030;
constexpr std::int32_t kTransferErrorConnectionReset = 12031;

struct TransferClient : IUnknown {
  virtual HRESULT GetUserName(BSTR* userName) = 0;                          // 0
  virtual HRESULT SetUserName(BSTR userName) = 0;                           // 1
  virtual HRESULT Reserved2() = 0;                                          // 2
  virtual HRESULT SetPassword(BSTR password) = 0;                           // 3
  virtual HRESULT GetStatus(std::int32_t* code) = 0;                        // 4
  virtual HRESULT Reserved5() = 0;                                          // 5
  virtual HRESULT GetBytesDone(std::int32_t* count) = 0;                    // 6
  virtual HRESULT Reserved7() = 0;                                          // 7
  // The whole answer of a GET; a body of zero bytes gives a null answer.
  virtual HRESULT Request(BSTR url, BSTR* answer) = 0;                      // 8
  virtual HRESULT BeginDownload(BSTR url, BSTR localPath) = 0;              // 9
  virtual HRESULT EndDownload() = 0;                                        // 10
  virtual HRESULT SendFile(BSTR localPath, BSTR targetUrl) = 0;             // 11
  virtual HRESULT Reserved12() = 0;                                         // 12
  virtual HRESULT Reserved13() = 0;                                         // 13
  virtual HRESULT Reserved14() = 0;                                         // 14
  virtual HRESULT Reserved15() = 0;                                         // 15
  virtual HRESULT Reserved16() = 0;                                         // 16
  virtual HRESULT GetUploadSize(BSTR localPath, std::int32_t* size) = 0;    // 17
  virtual HRESULT GetDownloadSize(std::int32_t* size) = 0;                  // 18
  // Waits until the running transfer's size becomes known or it ends, or
  // `milliseconds` pass: S_OK when it moved (new bytes, size, end) since the
  // last call, else S_FALSE. A client that cannot tell answers E_NOTIMPL.
  virtual HRESULT WaitForChange(std::int32_t milliseconds) = 0;             // 19
  // Cancels the running transfer without reporting an error; a download's
  // partial file is removed. S_FALSE when none runs.
  virtual HRESULT AbortTransfer() = 0;                                      // 20
  virtual HRESULT PopError(std::int32_t* number, BSTR* description) = 0;    // 21
  virtual HRESULT EndUpload() = 0;                                          // 22
  virtual HRESULT PostFile(BSTR localPath, BSTR targetUrl) = 0;             // 23

 protected:
  ~TransferClient() = default;
};

// {61141E50-DD7B-43E6-A21F-0E920E30594B}
constexpr IID IID_CredentialShare = {
    0x61141E50, 0xDD7B, 0x43E6, {0xA2, 0x1F, 0x0E, 0x92, 0x0E, 0x30, 0x59, 0x4B}};

// A second interface of a transfer client that holds the session's user name
// and password: it lends them to the component's other requests to a server
// the session has already authenticated with, so they need not be kept twice.
struct CredentialShare : IUnknown {
  // S_OK with the user name and password when this client has answered an
  // authentication challenge of `url`'s origin (scheme, host and port) with
  // them and was let in; else S_FALSE with both null. Changing either
  // forgets every origin. The caller wipes *password before freeing it.
  virtual HRESULT CredentialsFor(BSTR url, BSTR* userName, BSTR* password) = 0;

 protected:
  ~CredentialShare() = default;
};

// {417D1B49-52C6-406A-B7E0-9A84A7197243}
constexpr IID IID_HeldFileDownload = {
    0x417D1B49, 0x52C6, 0x406A, {0xB7, 0xE0, 0x9A, 0x84, 0xA7, 0x19, 0x72, 0x43}};

// A further interface of a transfer client that can download straight into a
// temporary file its caller made and keeps locked until it puts that file in
// place, so that a download creates no file of its own.
struct HeldFileDownload : IUnknown {
  // As BeginDownload, but the body is written into `heldFile`, an existing
  // empty regular file, and synced once complete; the client never creates,
  // renames or removes it (after a failure or AbortTransfer it may hold part
  // of a body: the caller removes it). The download ends with EndDownload.
  virtual HRESULT BeginDownloadInto(BSTR url, BSTR heldFile) = 0;

 protected:
  ~HeldFileDownload() = default;
};

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_TRANSFER_CLIENT_H_
