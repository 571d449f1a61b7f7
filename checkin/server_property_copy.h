// Handing the vault's properties of a checked-in file on to its local
// document.
#ifndef DOVETAIL_CHECKIN_SERVER_PROPERTY_COPY_H_
#define DOVETAIL_CHECKIN_SERVER_PROPERTY_COPY_H_

#include <string>

#include "core/session_state.h"

namespace dovetail {

// Fetches the vault's properties of serverFolder + fileName and queues them
// for the local document's property sets, when the document can be opened.
// They are not stored: that would change the document's bytes, and the local
// copy of a checked-in file must stay the vault's copy.
void CopyServerProperties(SessionState& s, const std::string& serverFolder,
                          const std::string& fileName, const std::string& localPath);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_SERVER_PROPERTY_COPY_H_
