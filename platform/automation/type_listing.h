// A type library as IDL, read through ITypeLib and ITypeInfo alone: what a
// caller of the library can find out about it, in the form the IDL compiler
// (widl) builds into the binary type library the Windows build embeds.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_TYPE_LISTING_H_
#define DOVETAIL_PLATFORM_AUTOMATION_TYPE_LISTING_H_

#include <string>

#include "platform/automation/type_info.h"

namespace dovetail {

// The library's attributes, enumerations, interfaces with each method's
// dispatch identifier, help string and parameters, and classes.
std::string ListTypeLibrary(ITypeLib* library);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_TYPE_LISTING_H_
