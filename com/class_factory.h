// The class factory of SourceControl.
#ifndef DOVETAIL_COM_CLASS_FACTORY_H_
#define DOVETAIL_COM_CLASS_FACTORY_H_

#include "platform/automation/com_object.h"

namespace dovetail {

// The one factory object (static; reference counting does not free it).
StaticClassFactory& SourceControlFactory();

}  // namespace dovetail

#endif  // DOVETAIL_COM_CLASS_FACTORY_H_
