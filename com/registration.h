// The registry entries that make SourceControl creatable by its class
// identifier and its ProgIDs "Dovetail.SourceControl" and
// "Dovetail.SourceControl.1", with its type library, and the entries of the
// class libraries the component creates (the transfer client, the progress
// object), per user or per machine.
#ifndef DOVETAIL_COM_REGISTRATION_H_
#define DOVETAIL_COM_REGISTRATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"
#include "platform/registry/registry.h"

namespace dovetail {

// kUser writes the user's classes (HKEY_CLASSES_ROOT of the store); kMachine
// writes HKEY_LOCAL_MACHINE\Software\Classes, which every user's
// HKEY_CLASSES_ROOT reads fall back to.
enum class RegistrationScope { kUser, kMachine };

// Writes the registration with `libraryPath` as the in-process server and
// `libraryPath` as the type library's file, in one change of the store: on
// failure the store is left as it was.
HRESULT RegisterSourceControl(const Registry& registry, RegistrationScope scope,
                              const std::string& libraryPath);
// Removes every key RegisterSourceControl writes; "CLSID", "TypeLib" and
// "Interface" themselves stay, in one change of the store. S_OK iff none of
// ours is left in that scope.
HRESULT UnregisterSourceControl(const Registry& registry, RegistrationScope scope);

// One class of a library the component creates by class identifier (and
// ProgID, when `progId` is not empty).
struct CompanionClass {
  CLSID clsid;
  std::string_view progId;
  std::string_view description;
};

// Registers `companion` with `libraryPath` as its in-process server, in one change of the store.
HRESULT RegisterCompanionClass(const Registry& registry, RegistrationScope scope,
                               const CompanionClass& companion, const std::string& libraryPath);
// Removes what RegisterCompanionClass writes.
HRESULT UnregisterCompanionClass(const Registry& registry, RegistrationScope scope,
                                 const CompanionClass& companion);

// The values and keys RegisterSourceControl and RegisterCompanionClass write,
// with key paths below the scope's classes key.
std::vector<RegistryChange> SourceControlRegistration(const std::string& libraryPath);
std::vector<RegistryChange> CompanionRegistration(const CompanionClass& companion,
                                                  const std::string& libraryPath);

}  // namespace dovetail

#endif  // DOVETAIL_COM_REGISTRATION_H_
