/*
 * Turns a class's registration into a list of registry changes and applies the whole list to the
 * store in a single call. The lists use key paths relative to a classes key; the scope's root and
 * prefix are added only just before the change is applied. Removal does not replay those lists but
 * deletes whole trees, whose top keys are computed from the same constants, interface list and
 * companion data. A new key outside those trees therefore has to be added to the matching list of
 * tops as well, or unregistering leaves it behind.
 */
#include "com/registration.h"

#include <vector>

#include "core/interface_tables.h"
#include "core/interfaces.h"
#include "platform/files.h"

namespace dovetail {

namespace {

constexpr std::string_view kDescription = "SourceControl Class";
// Both ProgIDs are key names for registering and for removing alike: once either is changed,
// unregistering no longer finds the keys written under the old name.
constexpr std::string_view kProgId = "Dovetail.SourceControl.1";
constexpr std::string_view kIndependentProgId = "Dovetail.SourceControl";
constexpr std::string_view kTypeLibraryHelp = "Brenlow Dovetail -- Type Library";
// Part of the type library's key path and also the "Version" value of each interface, which has to
// name a version registered there.
constexpr std::string_view kTypeLibraryVersion = "1.0";

// The classes keys of one scope: the root they live in and the path in it.
struct ClassesRoot {
  HKEY root;
  std::string prefix;
  // Joins without a separator, so a prefix that is not empty must end in a backslash.
  std::string Key(std::string_view key) const { return prefix + std::string(key); }
};

// For example, "CLSID\\{X}" becomes "Software\\Classes\\CLSID\\{X}" below HKEY_LOCAL_MACHINE for
// the machine, and stays as it is below HKEY_CLASSES_ROOT for the user.
ClassesRoot RootOf(RegistrationScope scope) {
  if (scope == RegistrationScope::kMachine) return {HKEY_LOCAL_MACHINE, "Software\\Classes\\"};
  return {HKEY_CLASSES_ROOT, ""};
}

// An empty `name` stands for the key's default value.
RegistryChange Set(std::string key, std::string name, std::string value) {
  return {RegistryChange::kSetText, std::move(key), std::move(name), std::move(value)};
}

RegistryChange Create(std::string key) { return {RegistryChange::kCreateKey, std::move(key), {}, {}}; }

struct Interface {
  // A view only: the text behind it must outlive the list.
  std::string_view name;
  IID iid;
};

// The interfaces the type library describes, the event interface included.
std::vector<Interface> DescribedInterfaces() {
  std::vector<Interface> result;
  for (const DispatchTable* table : {&ISourceControlTable(), &ILinkManagementTable(),
                                     &ISourceControl3Table(), &ISourceControl2Table(),
                                     &IServerActionTable()}) {
    result.push_back({table->interfaceName(), table->iid()});
  }
  // Added by hand because it does not come from one of the dispatch tables above; with their five
  // entries it makes six.
  result.push_back({"_ISourceControlEvents", DIID__ISourceControlEvents});
  return result;
}

}  // namespace

std::vector<RegistryChange> SourceControlRegistration(const std::string& libraryPath) {
  const std::string clsid = FormatGuid(CLSID_SourceControl);
  const std::string libid = FormatGuid(LIBID_DovetailLib);
  const std::string classKey = "CLSID\\" + clsid;
  const std::string progId(kProgId), independent(kIndependentProgId);
  const std::string typeLibKey = "TypeLib\\" + libid + "\\" + std::string(kTypeLibraryVersion);
  std::vector<RegistryChange> changes = {
      Set(progId, "", std::string(kDescription)),
      Set(progId + "\\CLSID", "", clsid),
      Set(independent, "", std::string(kDescription)),
      Set(independent + "\\CLSID", "", clsid),
      Set(independent + "\\CurVer", "", progId),
      Set(classKey, "", std::string(kDescription)),
      Set(classKey + "\\ProgID", "", progId),
      Set(classKey + "\\VersionIndependentProgID", "", independent),
      Create(classKey + "\\Programmable"),
      Set(classKey + "\\InprocServer32", "", libraryPath),
      Set(classKey + "\\InprocServer32", "ThreadingModel", "Apartment"),
      Set(classKey + "\\TypeLib", "", libid),
      Set(typeLibKey, "", std::string(kTypeLibraryHelp)),
      Set(typeLibKey + "\\FLAGS", "", "0"),
      Set(typeLibKey + "\\HELPDIR", "", ParentFolder(libraryPath)),
      Set(typeLibKey + "\\1033\\posix", "", libraryPath),
  };
  // Three values for each of the six interfaces, which with the 16 entries above gives 34 changes.
  for (const Interface& face : DescribedInterfaces()) {
    const std::string key = "Interface\\" + FormatGuid(face.iid);
    changes.push_back(Set(key, "", std::string(face.name)));
    changes.push_back(Set(key + "\\TypeLib", "", libid));
    changes.push_back(Set(key + "\\TypeLib", "Version", std::string(kTypeLibraryVersion)));
  }
  return changes;
}

std::vector<RegistryChange> CompanionRegistration(const CompanionClass& companion,
                                                  const std::string& libraryPath) {
  const std::string clsid = FormatGuid(companion.clsid);
  const std::string classKey = "CLSID\\" + clsid;
  std::vector<RegistryChange> changes = {
      Set(classKey, "", std::string(companion.description)),
      Set(classKey + "\\InprocServer32", "", libraryPath),
      Set(classKey + "\\InprocServer32", "ThreadingModel", "Apartment"),
  };
  // Without this check an empty ProgID would put the description on the scope's classes key
  // itself.
  if (!companion.progId.empty()) {
    const std::string progId(companion.progId);
    changes.push_back(Set(progId, "", std::string(companion.description)));
    changes.push_back(Set(progId + "\\CLSID", "", clsid));
    changes.push_back(Set(classKey + "\\ProgID", "", progId));
  }
  return changes;
}

namespace {

// The keys that hold SourceControl's registration, each removed as a whole.
std::vector<std::string> SourceControlTops() {
  // The type library's key is named without its version, so its removal takes every version
  // registered below it.
  std::vector<std::string> tops = {std::string(kProgId), std::string(kIndependentProgId),
                                   "CLSID\\" + FormatGuid(CLSID_SourceControl),
                                   "TypeLib\\" + FormatGuid(LIBID_DovetailLib)};
  for (const Interface& face : DescribedInterfaces()) {
    tops.push_back("Interface\\" + FormatGuid(face.iid));
  }
  return tops;
}

// Writes the registration in one change of the store, so that no reader (a
// host creating the class) and no crash sees part of it.
HRESULT WriteRegistration(const Registry& registry, const ClassesRoot& classes,
                          std::vector<RegistryChange> changes) {
  // Works on this function's own copy of the list; the keys must arrive without the prefix, or it
  // would be added twice.
  for (RegistryChange& change : changes) change.key = classes.Key(change.key);
  return registry.Apply(classes.root, changes) ? S_OK : E_FAIL;
}

// Removes the trees in one change of the store; S_OK iff none of them is left.
HRESULT RemoveTrees(const Registry& registry, const ClassesRoot& classes,
                    const std::vector<std::string>& tops) {
  std::vector<RegistryChange> removals;
  for (const std::string& top : tops) {
    removals.push_back({RegistryChange::kDeleteKeyTree, classes.Key(top), {}, {}});
  }
  // Once removed in one change, none is left as of that change, whatever
  // another process registers right after it.
  if (registry.Apply(classes.root, removals)) return S_OK;
  // Reached only when the store did not take the change. The trees are then looked up one by one,
  // and those already absent count as removed.
  bool gone = true;
  for (const std::string& top : tops) {
    // The user's classes show the machine's through them: a key still seen
    // there is the machine's registration, not a failure.
    bool left = registry.KeyExists(classes.root, classes.Key(top)) &&
                !(classes.root == HKEY_CLASSES_ROOT &&
                  registry.KeyExists(HKEY_LOCAL_MACHINE, RootOf(RegistrationScope::kMachine).Key(top)));
    // In machine scope the exception above cannot apply, since the root is HKEY_LOCAL_MACHINE, so
    // one tree still present there is enough for E_FAIL.
    gone = gone && !left;
  }
  return gone ? S_OK : E_FAIL;
}

std::vector<std::string> CompanionTops(const CompanionClass& companion) {
  std::vector<std::string> tops = {"CLSID\\" + FormatGuid(companion.clsid)};
  // An empty entry would name the scope's classes key itself, and its whole tree would be removed.
  if (!companion.progId.empty()) tops.emplace_back(companion.progId);
  return tops;
}

}  // namespace

HRESULT RegisterSourceControl(const Registry& registry, RegistrationScope scope,
                              const std::string& libraryPath) {
  return WriteRegistration(registry, RootOf(scope), SourceControlRegistration(libraryPath));
}

HRESULT UnregisterSourceControl(const Registry& registry, RegistrationScope scope) {
  return RemoveTrees(registry, RootOf(scope), SourceControlTops());
}

HRESULT RegisterCompanionClass(const Registry& registry, RegistrationScope scope,
                               const CompanionClass& companion, const std::string& libraryPath) {
  return WriteRegistration(registry, RootOf(scope), CompanionRegistration(companion, libraryPath));
}

HRESULT UnregisterCompanionClass(const Registry& registry, RegistrationScope scope,
                                 const CompanionClass& companion) {
  // The keys are computed from `companion`, so it must carry the class identifier and ProgID it
  // was registered with.
  return RemoveTrees(registry, RootOf(scope), CompanionTops(companion));
}

}  // namespace dovetail
