// The vault's named text properties of a file ("Rev", "GUID",
// "CheckOutLocation" and whatever users set): fetching them into the
// session's propertyMap, reading that map, and setting one property.
//
// Properties answer of "/ui/getProps.asp": segments separated by "!?!", each
// name "=" value split at the first "="; segments without "=" are skipped and
// a later name replaces an earlier one. An empty answer means no properties.
#ifndef DOVETAIL_CHECKOUT_SERVER_PROPERTIES_H_
#define DOVETAIL_CHECKOUT_SERVER_PROPERTIES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/session_state.h"
#include "core/vault_path.h"

namespace dovetail {

// The property query, which the get, the check-out and the identity of local
// copies run before they read propertyMap: fetches the properties of `serverFile` (server name,
// vault folders and file name; "\" or "/") into propertyMap and starts
// mapPosition on it. S_OK, with *answered (when not null) true iff the page
// answered a non-empty text. E_FAIL when the request fails (the client's
// errors recorded, or kTextFailedToConnect with kErrorPropertiesCannotConnect) or the page answers
// an error text (recorded without a number); propertyMap is then empty and mapPosition at its end,
// so no caller takes an earlier file's properties for this one's. Leaves what the caller recorded
// before in the error list.
HRESULT QueryProperties(SessionState& s, std::string_view serverFile, bool* answered = nullptr);
// The same for a file already located: the same request and results as for
// file.ServerFile().
HRESULT QueryProperties(SessionState& s, const VaultFile& file, bool* answered = nullptr);

// The body of GetNextProperty: the entry at mapPosition, which moves on.
// S_FALSE with both values empty at the end.
HRESULT NextProperty(SessionState& s, VARIANT* name, VARIANT* value);

// The body of GetPropertyByName: the value stored under exactly `name` (empty
// text when there is none). S_FALSE with *value empty when mapPosition is at
// its end.
HRESULT PropertyByName(SessionState& s, const std::string& name, VARIANT* value);

// The body of SetProperty: sets one property of `serverFile` on the server;
// `propFile` holds the EPropertyFile bits. S_OK iff the page answered exactly
// "S_OK"; a failed request records the client's errors, any other answer
// nothing. propertyMap is not changed.
HRESULT SetServerProperty(SessionState& s, const std::string& serverFile, const std::string& name,
                          const std::string& value, std::int32_t propFile, const std::string& rev);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_SERVER_PROPERTIES_H_
