// The transfer client on libcurl: page requests, downloads and uploads for
// the component, created through the exported class factory of this library.
//
// Request: a blocking GET (limited by DOVETAIL_REQUEST_TIMEOUT); the answer is
//   the whole body, a null BSTR when the body has zero bytes. An HTTP status of
//   400 or more fails with E_FAIL and an error numbered with that status whose
//   description names the status and the URL; an answer larger than
//   DOVETAIL_MAX_ANSWER_BYTES (64 MiB) fails with E_FAIL and error 12152,
//   and none of it is kept.
// BeginDownload, SendFile (PUT), PostFile (POST): start a transfer in the
//   background and return once its connection is made. They fail (E_FAIL, with
//   an error) when the local file cannot be opened or created or no
//   connection could be made; later failures show in GetStatus. Starting a
//   transfer cancels one that has not been ended.
// GetStatus, of the transfer between its start and its end, else of the last
//   Request or ended transfer:
//   running            S_OK, kTransferStatusRunning (40)
//   finished           S_OK, kTransferStatusFinished (70)
//   failed             E_FAIL, the number of its error (waiting in PopError)
//   nothing done yet   E_FAIL, kTransferStatusFailedFinished (12274)
// Counts and sizes are unsigned 32-bit values carried in the signed slots.
// GetBytesDone: body bytes moved so far by the current or last transfer.
// GetDownloadSize: S_OK with the length of the body being downloaded as soon
//   as the answer's headers announce it (0 for an empty file; the bytes
//   received once finished when no length was announced); S_FALSE with 0
//   while it is not known or when it is 4 GiB or more; E_FAIL when no download
//   is between its start and its end or it failed.
// GetUploadSize: the size of a regular file; the value 0x80070057 when the
//   file cannot be read, is 4 GiB or more, or has that very size.
// WaitForChange: waits for the running transfer's size to become known or
//   for its end, or for the time to run out: S_OK when it moved (new bytes,
//   size, end) since the last call, else S_FALSE.
// AbortTransfer: cancels the running transfer (a download's partial file is
//   removed); GetStatus then reports it failed, no error is queued.
// A download fails when its body is shorter than its announced length or
// when nothing arrives for DOVETAIL_REQUEST_TIMEOUT seconds (300).
// EndDownload, EndUpload: wait for the transfer to end and close it; S_OK when
//   it finished, E_FAIL when it failed, S_FALSE when there was none, and
//   E_UNEXPECTED when the open transfer goes the other way.
// PopError: the oldest waiting error (numbers in transfer_error.h); E_FAIL
//   when none is left. No description holds a password or URL credentials.
// SetUserName, SetPassword: HTTP authentication (Basic or Digest, on the
//   server's challenge) for every later request. Once an origin (scheme,
//   host, port) has taken them after a Basic challenge, every later request
//   to it carries them with its first try, until they are set again or that
//   origin refuses them (401); a Digest origin challenges every request. The
//   password stays inside the client and is wiped when replaced or released.
// CredentialShare (through QueryInterface): CredentialsFor lends the user name
//   and password for a URL whose origin (scheme, host, port) answered a
//   challenge of a Request or an ended transfer with them and let it in;
//   setting either forgets every such origin.
// HeldFileDownload (through QueryInterface): BeginDownloadInto downloads as
//   BeginDownload does, but into the caller's held temporary file itself.
// URLs go on the wire with spaces and bytes above 0x7F escaped (wire_url.h).
// Settings come from the environment when a client is created
//   (platform/http/http_settings.h): DOVETAIL_CA_FILE (an extra trusted CA file),
//   DOVETAIL_CONNECT_TIMEOUT (30 s), DOVETAIL_REQUEST_TIMEOUT (300 s: a whole
//   page request, a download's wait for its next byte).
//
// The methods are called on one thread; only a transfer's worker touches the
// curl handle of a running transfer.
#ifndef DOVETAIL_TRANSFER_CURL_CURL_TRANSFER_CLIENT_H_
#define DOVETAIL_TRANSFER_CURL_CURL_TRANSFER_CLIENT_H_

#include <cstdint>

#include "transfer/transfer_client.h"

namespace dovetail {

// Creates a client with the settings of the environment and asks it for
// `riid` (IID_TransferClient, IID_CredentialShare, IID_HeldFileDownload or
// IID_IUnknown).
HRESULT CreateCurlTransferClient(REFIID riid, void** object);
// The number of clients not yet released.
long CurlTransferClientsAlive();

}  // namespace dovetail

#endif  // DOVETAIL_TRANSFER_CURL_CURL_TRANSFER_CLIENT_H_
