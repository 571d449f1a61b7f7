// The transfer client on WinHTTP, for the Windows build: the same operations
// and answers as the libcurl client (transfer/curl/curl_transfer_client.h),
// with these differences:
// - Error numbers are WinHTTP's own (12029 cannot connect, 12002 timed out,
//   12007 name not resolved, 12175 certificate not trusted, 12030 connection
//   lost) and the system's for local files (2, 5, 112, 29, 30): the numbers
//   the libcurl client imitates.
// - TLS peers are verified against the system's certificate store; an extra
//   CA file (DOVETAIL_CA_FILE) is not read: install the CA into the store.
// - DOVETAIL_REQUEST_TIMEOUT bounds each wait on the server of a page request,
//   not the whole request; a download fails when nothing arrives for as long.
// Credentials go only in answer to a challenge, and with the first try to an
// origin (scheme, host, port) that took them by Basic before, so that an
// upload's body is not sent twice there; CredentialShare lends them for such
// origins. Transfers run on a thread of their own; the methods are called on
// one thread.
#ifndef DOVETAIL_TRANSFER_WINHTTP_WINHTTP_TRANSFER_CLIENT_H_
#define DOVETAIL_TRANSFER_WINHTTP_WINHTTP_TRANSFER_CLIENT_H_

#include "platform/http/http_settings.h"
#include "transfer/transfer_client.h"

namespace dovetail {

// Creates a client with `settings` and asks it for `riid` (IID_TransferClient,
// IID_CredentialShare, IID_HeldFileDownload or IID_IUnknown).
HRESULT CreateWinHttpTransferClient(const HttpSettings& settings, REFIID riid, void** object);

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_WINHTTP_WINHTTP_TRANSFER_CLIENT_H_
