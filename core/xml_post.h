// Opening the XML posts of a session (link set, link queries, post hook):
// they carry the session's credentials to its own server, which the
// transfer client lends for the servers it has already authenticated with.
#ifndef DOVETAIL_CORE_XML_POST_H_
#define DOVETAIL_CORE_XML_POST_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/session_state.h"
#include "platform/http/xml_http_request.h"

namespace dovetail {

// Opens `request` as a POST to `url`, with the user name and password the
// transfer client lends for `url` (none when it lends none), sent only in
// answer to an authentication challenge; the copies made here are wiped
// before it returns. Open's result.
HRESULT OpenXmlPost(SessionState& s, const std::string& url, bool asynchronous,
                    XmlHttpRequest& request);

// Sends `request` with `body` (none when nullopt); an answer larger than the
// answer limit is recorded (kErrorAnswerOverLimit, naming the URL). Send's
// result.
HRESULT SendXmlPost(SessionState& s, XmlHttpRequest& request,
                    std::optional<std::string_view> body);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_XML_POST_H_
