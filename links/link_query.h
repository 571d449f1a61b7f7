// Link queries: the links of one vault file as the vault's XML answer, handed
// to the caller as a DOM document object it walks itself.
#ifndef DOVETAIL_LINKS_LINK_QUERY_H_
#define DOVETAIL_LINKS_LINK_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/session_state.h"

namespace dovetail {

// The body of GetLinks (no `revision`) and GetLinks2: posts to
// "utilities/getlinks.asp" below the server root and stores the answer
// document in *links as a VT_DISPATCH, whatever the answer (not XML: an empty
// document). E_INVALIDARG when `links` is null or cannot be cleared; E_FAIL
// when no answer came. Records nothing.
HRESULT QueryLinks(SessionState& s, const std::string& path,
                   const std::optional<std::string>& revision, std::int32_t category,
                   std::int32_t recursive, VARIANT* links);

}  // namespace dovetail

#endif  // DOVETAIL_LINKS_LINK_QUERY_H_
