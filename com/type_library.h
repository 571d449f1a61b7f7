// The component's type library "DovetailLib" 1.0: the class SourceControl,
// its interfaces (from the same dispatch tables that drive IDispatch) and the
// enumerations of the interfaces.
#ifndef DOVETAIL_COM_TYPE_LIBRARY_H_
#define DOVETAIL_COM_TYPE_LIBRARY_H_

#include "platform/automation/type_info.h"

namespace dovetail {

// The one type library of the process (permanent; references never free it).
ITypeLib* DovetailTypeLibrary();

// The type information of interface or class `guid` in it; null when none.
ITypeInfo* DovetailTypeInfo(const GUID& guid);

}  // namespace dovetail

#endif  // DOVETAIL_COM_TYPE_LIBRARY_H_
