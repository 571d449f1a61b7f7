#include "com/registration.h"

#include <vector>

#include "core/interface_tables.h"
#include "core/interfaces.h"
#include "platform/files.h"

namespace dovetail {

namespace {

constexpr std::string_view kDescription = "SourceControl Class";
constexpr std::string_view kProgId = "Dovetail.SourceControl.1";
constexpr std::string_view kIndependentProgId = "Dovetail.SourceControl";
constexpr std::string_view kTypeLibraryHelp = "Brenlow Dovetail -- Type Library";
constexpr std::string_view kTypeLibraryVersion = "1.0";

// The classes keys of one scope: the root they live in and the path in it.
struct ClassesRoot {
  HKEY root;
  std::string prefix;
  std::string Key(std::string_view key) const { return prefix + std::string(key); }
};

ClassesRoot RootOf(RegistrationScope scope) {
  if (scope == RegistrationScope::kMachine) return {HKEY_LOCAL_MACHINE, "Software\\Classes\\"};
  return {HKEY_CLASSES_ROOT, ""};
}

// One value to write (`keyOnly`: the key alone, without a value).
struct Entry {
  std::string key;
  std::string name;
  std::string value;
  bool keyOnly = false;
};

struct Interface {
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
  result.push_back({"_ISourceControlEvents", DIID__ISourceControlEvents});
  return result;
}

std::vector<Entry> SourceControlEntries(const std::string& libraryPath) {
  const std::string clsid = FormatGuid(CLSID_SourceControl);
  const std::string libid = FormatGuid(LIBID_DovetailLib);
  const std::string classKey = "CLSID\\" + clsid;
  const std::string progId(kProgId), independent(kIndependentProgId);
  const std::string typeLibKey = "TypeLib\\" + libid + "\\" + std::string(kTypeLibraryVersion);
  std::vector<Entry> entries = {
      {progId, "", std::string(kDescription)},
      {progId + "\\CLSID", "", clsid},
      {independent, "", std::string(kDescription)},
      {independent + "\\CLSID", "", clsid},
      {independent + "\\CurVer", "", progId},
      {classKey, "", std::string(kDescription)},
      {classKey + "\\ProgID", "", progId},
      {classKey + "\\VersionIndependentProgID", "", independent},
      {classKey + "\\Programmable", "", "", true},
      {classKey + "\\InprocServer32", "", libraryPath},
      {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {classKey + "\\TypeLib", "", libid},
      {typeLibKey, "", std::string(kTypeLibraryHelp)},
      {typeLibKey + "\\FLAGS", "", "0"},
      {typeLibKey + "\\HELPDIR", "", ParentFolder(libraryPath)},
      {typeLibKey + "\\1033\\posix", "", libraryPath},
  };
  for (const Interface& face : DescribedInterfaces()) {
    const std::string key = "Interface\\" + FormatGuid(face.iid);
    entries.push_back({key, "", std::string(face.name)});
    entries.push_back({key + "\\TypeLib", "", libid});
    entries.push_back({key + "\\TypeLib", "Version", std::string(kTypeLibraryVersion)});
  }
  return entries;
}

// The keys that hold SourceControl's registration, each removed as a whole.
std::vector<std::string> SourceControlTops() {
  std::vector<std::string> tops = {std::string(kProgId), std::string(kIndependentProgId),
                                   "CLSID\\" + FormatGuid(CLSID_SourceControl),
                                   "TypeLib\\" + FormatGuid(LIBID_DovetailLib)};
  for (const Interface& face : DescribedInterfaces()) {
    tops.push_back("Interface\\" + FormatGuid(face.iid));
  }
  return tops;
}

bool WriteEntries(const Registry& registry, const ClassesRoot& classes,
                  const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    bool ok = e.keyOnly ? registry.CreateKey(classes.root, classes.Key(e.key))
                        : registry.WriteText(classes.root, classes.Key(e.key), e.name, e.value);
    if (!ok) return false;
  }
  return true;
}

// Removes the trees; S_OK iff none of them is left.
HRESULT RemoveTrees(const Registry& registry, const ClassesRoot& classes,
                    const std::vector<std::string>& tops) {
  bool gone = true;
  for (const std::string& top : tops) {
    registry.DeleteKeyTree(classes.root, classes.Key(top));
    // The user's classes show the machine's through them: a key still seen
    // there after the removal is the machine's registration, not a failure.
    bool left = registry.KeyExists(classes.root, classes.Key(top)) &&
                !(classes.root == HKEY_CLASSES_ROOT &&
                  registry.KeyExists(HKEY_LOCAL_MACHINE, RootOf(RegistrationScope::kMachine).Key(top)));
    gone = gone && !left;
  }
  return gone ? S_OK : E_FAIL;
}

std::vector<std::string> CompanionTops(const CompanionClass& companion) {
  std::vector<std::string> tops = {"CLSID\\" + FormatGuid(companion.clsid)};
  if (!companion.progId.empty()) tops.emplace_back(companion.progId);
  return tops;
}

}  // namespace

HRESULT RegisterSourceControl(const Registry& registry, RegistrationScope scope,
                              const std::string& libraryPath) {
  ClassesRoot classes = RootOf(scope);
  if (WriteEntries(registry, classes, SourceControlEntries(libraryPath))) return S_OK;
  RemoveTrees(registry, classes, SourceControlTops());
  return E_FAIL;
}

HRESULT UnregisterSourceControl(const Registry& registry, RegistrationScope scope) {
  return RemoveTrees(registry, RootOf(scope), SourceControlTops());
}

HRESULT RegisterCompanionClass(const Registry& registry, RegistrationScope scope,
                               const CompanionClass& companion, const std::string& libraryPath) {
  const std::string clsid = FormatGuid(companion.clsid);
  const std::string classKey = "CLSID\\" + clsid;
  std::vector<Entry> entries = {
      {classKey, "", std::string(companion.description)},
      {classKey + "\\InprocServer32", "", libraryPath},
      {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
  };
  if (!companion.progId.empty()) {
    const std::string progId(companion.progId);
    entries.push_back({progId, "", std::string(companion.description)});
    entries.push_back({progId + "\\CLSID", "", clsid});
    entries.push_back({classKey + "\\ProgID", "", progId});
  }
  ClassesRoot classes = RootOf(scope);
  if (WriteEntries(registry, classes, entries)) return S_OK;
  RemoveTrees(registry, classes, CompanionTops(companion));
  return E_FAIL;
}

HRESULT UnregisterCompanionClass(const Registry& registry, RegistrationScope scope,
                                 const CompanionClass& companion) {
  return RemoveTrees(registry, RootOf(scope), CompanionTops(companion));
}

}  // namespace dovetail
