// Browsing the vault: the root list of the configuration, one folder's
// listing page, and any page under a server's code directory. The component
// does not read the pages' answers; the calling page does.
#ifndef DOVETAIL_QUERIES_BROWSING_H_
#define DOVETAIL_QUERIES_BROWSING_H_

#include <string>

#include "core/session_state.h"

namespace dovetail {

// networkName + "??network|", then "<key>?<host>?server|" per entry of serverMap.
std::string RootList(const SessionState& s);

// The answer of "/ui/getLevel.asp" for the server folder `path`, as the
// transfer client gave it, for the caller. S_OK with *answer (an empty text
// when the page answered nothing); E_FAIL when the request
// fails (only the client's errors recorded) or the answer is an error text
// (recorded with kErrorUnnumbered).
HRESULT ListFolder(SessionState& s, const std::string& path, UniqueBstr* answer);

// The answer of `pageUrl` (relative to the code directory of the server of
// `path`, which it is given as "path" unless it names "path" itself).
// Results as for ListFolder.
HRESULT FetchPage(SessionState& s, const std::string& pageUrl, const std::string& path,
                  UniqueBstr* answer);

}  // namespace dovetail

#endif  // DOVETAIL_QUERIES_BROWSING_H_
