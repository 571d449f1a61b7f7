// What a host application needs to create the Dovetail component by its
// ProgID and call it: the interfaces with their identifiers and enumerations,
// the automation runtime (BSTR, VARIANT, IDispatch calls by name, type
// information) and class creation through the registry store. Link with
// Dovetail::Dovetail (CMake) or `pkg-config --libs dovetail`.
#ifndef DOVETAIL_DOVETAIL_H_
#define DOVETAIL_DOVETAIL_H_

#include "core/interfaces.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/standard_interfaces.h"
#include "platform/automation/type_info.h"
#include "platform/registry/registry.h"

#endif  // DOVETAIL_DOVETAIL_H_
