/*
 * Describes the component's enumerations, dispatch interfaces, event interface and class in one
 * static table, from which the platform code makes the type library. Both public functions end at
 * the same library pointer, so whichever is called first causes the table and the library to be
 * built. Interface entries take their names and IIDs from the dispatch tables, while help strings
 * and enumeration member names are spelled out here. The class entry refers to its interfaces by
 * name, so a name changed in a dispatch table must be changed there too.
 */
#include "com/type_library.h"

#include "com/class_factory.h"
#include "core/interface_tables.h"
#include "core/interfaces.h"

namespace dovetail {

namespace {

// The GUID is GUID_NULL for every enumeration, so only the name tells one from another. The help
// string and the dispatch table stay empty as well. The names passed in below are string literals,
// which last as long as the static table.
TypeDescription Enumeration(std::string_view name, std::vector<EnumMemberDescription> members) {
  return {TKIND_ENUM, name, GUID_NULL, {}, nullptr, std::move(members), {}};
}

// Name and IID come from `table`, so they cannot drift from what the dispatch code uses; only the
// help string is given separately. The description keeps the address of `table`, which must
// therefore outlive it: passing a temporary would leave a dangling pointer.
TypeDescription Interface(const DispatchTable& table, std::string_view docString) {
  return {TKIND_DISPATCH, table.interfaceName(), table.iid(), docString, &table, {}, {}};
}

// Returns a reference to a function-local static, which is built on the first call and stays valid
// until the process exits, as the library made from it needs.
const TypeLibraryDescription& Description() {
  // The numbers 1, 0 and 1033 are the major version, the minor version and the locale, listed as
  // version(1.0), lcid(1033). The order of the types shows in search results: EUploadOptions
  // stands before ISourceControl, so a search for "checkin" limited to one result gives the
  // enumeration member, not the method. The event interface has no dispatch table, so its name and
  // IID are written out. In the class entry, _ISourceControlEvents is the default source interface
  // and ISourceControl3 the default among the others.
  static const TypeLibraryDescription library{
      "DovetailLib",
      LIBID_DovetailLib,
      1,
      0,
      1033,
      "Brenlow Dovetail -- Type Library",
      {
          Enumeration("EModes", {{"DIRECT_MODE", DIRECT_MODE},
                                 {"TRANSACTION_MODE", TRANSACTION_MODE},
                                 {"HEADLESS", HEADLESS},
                                 {"NO_PROGRESS_BARS", NO_PROGRESS_BARS}}),
          Enumeration("EUploadOptions", {{"KEEPCHECKEDOUT", KEEPCHECKEDOUT},
                                         {"CHECKIN", CHECKIN},
                                         {"ADDFILE", ADDFILE},
                                         {"CHECKINADD", CHECKINADD},
                                         {"DELETE_ON_UPLOAD", DELETE_ON_UPLOAD},
                                         {"DIRECTORY", DIRECTORY},
                                         {"SUB_DIRECTORIES", SUB_DIRECTORIES},
                                         {"NO_UPLOAD_PROGRESS", NO_UPLOAD_PROGRESS}}),
          Enumeration("EDownloadOptions", {{"MARKONLY", MARKONLY},
                                           {"FILEONLY", FILEONLY},
                                           {"CHECKOUT", CHECKOUT},
                                           {"UNDOCHECKOUT", UNDOCHECKOUT},
                                           {"READONLY", READONLY},
                                           {"LINKEDFILES", LINKEDFILES},
                                           {"CHECKOUT_LINKEDFILES", CHECKOUT_LINKEDFILES},
                                           {"PROMPT_LINKEDFILES", PROMPT_LINKEDFILES},
                                           {"GET_DIR", GET_DIR},
                                           {"GET_SUB_DIRS", GET_SUB_DIRS},
                                           {"NO_DOWNLOAD_PROGRESS", NO_DOWNLOAD_PROGRESS}}),
          Enumeration("ERelation", {{"PREVIEW_SMALL", PREVIEW_SMALL},
                                    {"THUMBNAIL", THUMBNAIL},
                                    {"PREVIEW_LARGE", PREVIEW_LARGE},
                                    {"PREVIEW_AGIF", PREVIEW_AGIF},
                                    {"DELETE_PREVIEW_ONUPLOAD", DELETE_PREVIEW_ONUPLOAD},
                                    {"DERIVED", DERIVED},
                                    {"ASSOCIATED", ASSOCIATED},
                                    {"OVERWRITE", OVERWRITE},
                                    {"NO_PREVIEW_PROGRESS", NO_PREVIEW_PROGRESS},
                                    {"BOM", BOM},
                                    {"MULTI_DERIVED", MULTI_DERIVED},
                                    {"MARKUP", MARKUP}}),
          Enumeration("EInfoFlag", {{"CHECKEDOUT_TO_USER", CHECKEDOUT_TO_USER},
                                    {"CHECKEDOUT_TO", CHECKEDOUT_TO},
                                    {"GUID_EXIST", GUID_EXIST},
                                    {"FILE_EXIST_BY_NAME", FILE_EXIST_BY_NAME},
                                    {"FOLDER_EXIST", FOLDER_EXIST},
                                    {"NAME_FROM_GUID", NAME_FROM_GUID},
                                    {"CHECKOUT_LOCATION", CHECKOUT_LOCATION},
                                    {"LATEST_VERSION_NUMBER", LATEST_VERSION_NUMBER},
                                    {"HAS_RELATED", HAS_RELATED},
                                    {"HAS_ASSOCIATED", HAS_ASSOCIATED},
                                    {"GUID_FROM_FILENAME", GUID_FROM_FILENAME},
                                    {"GUID_FROM_LOCAL", GUID_FROM_LOCAL},
                                    {"REVSTRING_FROM_LOCAL", REVSTRING_FROM_LOCAL},
                                    {"HOSTNAME_FROM_LOCAL", HOSTNAME_FROM_LOCAL}}),
          Enumeration("ENewItem", {{"FOLDER", FOLDER}}),
          Enumeration("EPropertyFile", {{"BASEFILE", BASEFILE}, {"CONTROLFILE", CONTROLFILE}}),
          Enumeration("ERelatedFileInfo", {{"PROPERTIES", PROPERTIES},
                                           {"LIST_DERIVEDFILES", LIST_DERIVEDFILES},
                                           {"LIST_ASSOCIATEDFILES", LIST_ASSOCIATEDFILES}}),
          Interface(ISourceControlTable(), "ISourceControl Interface"),
          Interface(IServerActionTable(), "IServerAction Interface"),
          Interface(ISourceControl2Table(), "ISourceControl2 Interface"),
          Interface(ILinkManagementTable(), "ILinkManagement"),
          Interface(ISourceControl3Table(), "ISourceControl3 Interface"),
          {TKIND_DISPATCH, "_ISourceControlEvents", DIID__ISourceControlEvents,
           "_ISourceControlEvents Interface", nullptr, {}, {}},
          {TKIND_COCLASS,
           "SourceControl",
           CLSID_SourceControl,
           "SourceControl Class",
           nullptr,
           {},
           {{"ISourceControl", 0},
            {"_ISourceControlEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
            {"IServerAction", 0},
            {"ISourceControl2", 0},
            {"ILinkManagement", 0},
            {"ISourceControl3", IMPLTYPEFLAG_FDEFAULT}},
           &SourceControlFactory()},
      },
  };
  return library;
}

}  // namespace

ITypeLib* DovetailTypeLibrary() {
  // The initializer runs once even when several threads make the first call, because C++ guards
  // function-local statics. Later calls return the same pointer.
  static ITypeLib* library = NewPermanentTypeLibrary(Description());
  return library;
}

// Asks DovetailTypeLibrary() for the library, so this also works as the first call of the process.
// It cannot single out an enumeration, since those share GUID_NULL; FindName on the library finds
// them by name.
ITypeInfo* DovetailTypeInfo(const GUID& guid) { return PermanentTypeInfo(DovetailTypeLibrary(), guid); }

}  // namespace dovetail
