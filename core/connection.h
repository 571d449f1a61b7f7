// Connecting a session to a vault server: Init with the configuration page,
// the credentials, and GetConnectionURL.
#ifndef DOVETAIL_CORE_CONNECTION_H_
#define DOVETAIL_CORE_CONNECTION_H_

#include <string>
#include <string_view>

#include "core/session_state.h"

namespace dovetail {

// The body of Init. `result` is the method's running result.
HRESULT InitSession(SessionState& s, EModes mode, const VARIANT& url, HRESULT& result);
// Fetches the configuration page for `url` (with the http/https retry) and
// fills networkName and serverMap.
HRESULT GetConfig(SessionState& s, const std::string& url);
// Reads a configuration answer into networkName and serverMap.
void ReadConfiguration(SessionState& s, std::string_view answer);
// The bodies of SetUserName (isPassword false) and SetPassword.
HRESULT PassCredential(SessionState& s, const VARIANT& value, bool isPassword);
// The body of GetConnectionURL.
HRESULT GetConnectionUrl(SessionState& s, VARIANT* bstrServer, VARIANT* bstrCodeDir,
                         VARIANT* bstrFilePath);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_CONNECTION_H_
