// A registry store for tests and benchmarks of the local file cache, which
// lives beside the registered component.
#ifndef DOVETAIL_TESTING_COMPONENT_REGISTRY_H_
#define DOVETAIL_TESTING_COMPONENT_REGISTRY_H_

#include <string>

#include "core/interfaces.h"
#include "platform/automation/guid.h"
#include "platform/registry/registry.h"

namespace dovetail {

// The registry store in `folder`, registering Dovetail.SourceControl as `folder`/libdovetail.so.
inline Registry RegistryWithComponentIn(const std::string& folder) {
  Registry registry = Registry::InFolder(folder);
  std::string clsid = FormatGuid(CLSID_SourceControl);
  registry.WriteText(HKEY_CLASSES_ROOT, "Dovetail.SourceControl\\CLSID", "", clsid);
  registry.WriteText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "",
                     folder + "/libdovetail.so");
  return registry;
}

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_COMPONENT_REGISTRY_H_
