// GetInfo: the component's one query method. The caller names an item with a
// key and picks the question with an EInfoFlag; page questions go to the
// vault as one GET, the local questions to the session's local cache.
#ifndef DOVETAIL_QUERIES_INFO_QUERY_H_
#define DOVETAIL_QUERIES_INFO_QUERY_H_

#include <cstdint>

#include "core/session_state.h"
#include "workspace/workspace_state.h"

namespace dovetail {

// The body of ISourceControl2::GetInfo. REQUIRES: *value is empty. Answers
// question `flag` about `key` into *value; values outside 0 to 13 are
// answered like GUID_FROM_FILENAME (S_OK, nothing). `searchScope` is read
// only by GUID_EXIST and NAME_FROM_GUID. On failure *value stays empty.
HRESULT QueryInfo(SessionState& s, WorkspaceState& w, const VARIANT& key, std::int32_t flag,
                  const VARIANT& searchScope, VARIANT* value);

// QueryInfo's NAME_FROM_GUID question, which needs no local cache.
HRESULT QueryNameFromGuid(SessionState& s, const VARIANT& key, const VARIANT& searchScope,
                          VARIANT* value);

}  // namespace dovetail

#endif  // DOVETAIL_QUERIES_INFO_QUERY_H_
