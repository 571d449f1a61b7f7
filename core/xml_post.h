// Opening the XML posts of a session (link set, link queries, post hook):
// they carry the session's credentials to its own server, which the
// transfer client lends for the servers it has already authenticated with.
#ifndef DOVETAIL_CORE_XML_POST_H_
#define DOVETAIL_CORE_XML_POST_H_

#include <string>

#include "core/session_state.h"
#include "platform/http/xml_http_request.h"

namespace dovetail {

// Opens `request` as a POST to `url`, with the user name and password the
// transfer client lends for `url` (none when it lends none), sent only in
// answer to an authentication challenge; the copies made here are wiped
// before it returns. Open's result.
HRESULT OpenXmlPost(SessionState& s, const std::string& url, bool asynchronous,
                    XmlHttpRequest& request);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_XML_POST_H_
