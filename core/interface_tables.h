// The dispatch tables of SourceControl's interfaces: the one description of
// each method's dispatch identifier, name and parameters, which serves
// GetIDsOfNames, Invoke and the type information.
#ifndef DOVETAIL_CORE_INTERFACE_TABLES_H_
#define DOVETAIL_CORE_INTERFACE_TABLES_H_

#include "platform/automation/dispatch.h"

namespace dovetail {

const DispatchTable& ISourceControlTable();
const DispatchTable& ILinkManagementTable();  // base: ISourceControl
const DispatchTable& ISourceControl3Table();  // base: ILinkManagement
const DispatchTable& ISourceControl2Table();
const DispatchTable& IServerActionTable();

}  // namespace dovetail

#endif  // DOVETAIL_CORE_INTERFACE_TABLES_H_
