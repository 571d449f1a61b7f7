// The registry entries that make SourceControl creatable by its class
// identifier and its ProgIDs "Dovetail.SourceControl" and
// "Dovetail.SourceControl.1".
#ifndef DOVETAIL_COM_REGISTRATION_H_
#define DOVETAIL_COM_REGISTRATION_H_

#include <string>

#include "platform/automation/hresult.h"
#include "platform/registry/registry.h"

namespace dovetail {

// Writes the registration with `libraryPath` as the in-process server.
HRESULT RegisterSourceControl(const Registry& registry, const std::string& libraryPath);
// Removes it; the "CLSID" key itself stays.
HRESULT UnregisterSourceControl(const Registry& registry);

}  // namespace dovetail

#endif  // DOVETAIL_COM_REGISTRATION_H_
