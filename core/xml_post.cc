/*
 * Opens a session's POST with whatever credentials the transfer client lends, and records an
 * answer that exceeds the limit.
 */
#include "core/xml_post.h"

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "platform/secret_text.h"

namespace dovetail {

HRESULT OpenXmlPost(SessionState& s, const std::string& url, bool asynchronous,
                    XmlHttpRequest& request) {
  ComPtr<CredentialShare> share;
  UniqueBstr userName;
  SecretBstr lent;
  SecretText password;
  // If any of these steps fails, the request still opens, just without a password.
  if (s.transferClient &&
      SUCCEEDED(s.transferClient->QueryInterface(IID_CredentialShare, share.OutVoid())) &&
      share->CredentialsFor(UniqueBstr(url).get(), userName.Out(), lent.Out()) == S_OK) {
    password.AssignUtf16(std::u16string_view(lent.get(), SysStringLen(lent.get())));
  }
  return request.Open("POST", url, asynchronous, userName.Utf8(), password.text());
}

HRESULT SendXmlPost(SessionState& s, XmlHttpRequest& request,
                    std::optional<std::string_view> body) {
  HRESULT hr = request.Send(body);
  // Other failures are returned without being recorded here.
  if (FAILED(hr) && request.AnswerOverLimit()) {
    ReportError(s, "", request.Error(), kErrorAnswerOverLimit);
  }
  return hr;
}

}  // namespace dovetail
