// CheckInCore: the common body of CHECKIN and CheckInEx.
#ifndef DOVETAIL_CHECKIN_CHECKIN_CORE_H_
#define DOVETAIL_CHECKIN_CHECKIN_CORE_H_

#include <cstdint>
#include <string>

#include "checkin/transaction_state.h"
#include "core/session_state.h"

namespace dovetail {

// Checks in the file or folder `localPath` as the vault path `serverPath`
// ("/"-separated; ending with "/" for a folder's or a file's own name) with
// the EUploadOptions bits `options`: refuses pages the server would run,
// chooses between adding and checking in (asking the server when the
// options leave it open), refuses an identity the vault already holds, and
// uploads. Writes back the local path the engine derived and the revision
// the server answered. The engine's result, or a failure with its reason in
// the error list (none when the options name no action).
HRESULT CheckInCore(SessionState& s, const CheckinScope& c, std::string& localPath, const std::string& serverPath,
                    const std::string& guid, std::int32_t options, std::string& version,
                    const std::string& comment);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_CHECKIN_CORE_H_
