// The class factory of SourceControl and the process-wide counts that decide
// whether the component may be unloaded.
#ifndef DOVETAIL_COM_CLASS_FACTORY_H_
#define DOVETAIL_COM_CLASS_FACTORY_H_

#include "platform/automation/unknown.h"

namespace dovetail {

// The one factory object (static; reference counting does not free it).
IClassFactory* SourceControlFactory();
// Server locks currently held through LockServer.
long ServerLocks();

}  // namespace dovetail

#endif  // DOVETAIL_COM_CLASS_FACTORY_H_
