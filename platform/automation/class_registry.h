// Creating classes by identifier or ProgID through the classes root of the
// registry store: ProgID -> CLSID -> InprocServer32 (a shared library), loaded
// with dlopen and asked through its exported DllGetClassObject.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_CLASS_REGISTRY_H_
#define DOVETAIL_PLATFORM_AUTOMATION_CLASS_REGISTRY_H_

#include <string_view>

#include "platform/automation/unknown.h"

namespace dovetail {

class Registry;

// The signature of the exported entry point of a class library.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);

// Reads "<progId>\CLSID" (following "CurVer" when the ProgID has one).
// Returns REGDB_E_CLASSNOTREG when it is not registered.
HRESULT CLSIDFromProgID(const Registry& registry, std::string_view progId, CLSID* clsid);
// Loads "CLSID\{...}\InprocServer32" and asks it for its class object.
// Returns REGDB_E_CLASSNOTREG when the class is not registered and
// CLASS_E_CLASSNOTAVAILABLE when its library cannot be loaded or has no entry point.
HRESULT CoGetClassObject(const Registry& registry, REFCLSID clsid, REFIID riid, void** object);
// CoGetClassObject for IClassFactory, then CreateInstance(outer, riid).
HRESULT CoCreateInstance(const Registry& registry, REFCLSID clsid, IUnknown* outer, REFIID riid,
                         void** object);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_CLASS_REGISTRY_H_
