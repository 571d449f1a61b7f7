// What the get and related-file operations leave in a session for the
// caller to walk through: the linked files of the last GetFile (walked by
// the session's mapPosition, as GetNextFile and GetNextProperty share it)
// and the related-file records of the last GetRelatedFileInfo.
#ifndef DOVETAIL_CHECKOUT_RETRIEVAL_STATE_H_
#define DOVETAIL_CHECKOUT_RETRIEVAL_STATE_H_

#include "core/session_state.h"

namespace dovetail {

struct RetrievalState {
  TextMap linkedFileMap;  // local path to GUID
  TextMap relatedInfoMap;
  MapPosition relatedInfoPosition;
};

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_RETRIEVAL_STATE_H_
