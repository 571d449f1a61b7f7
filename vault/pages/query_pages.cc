// The pages that answer questions and change nothing: configuration,
// existence, editor and location, revision numbers, checksums, identities and
// folder listings.
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "platform/ascii.h"
#include "vault/pages/pages.h"
#include "vault/pages/tree.h"
#include "vault/pages/upload_pages.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

// The answer when an item or its revision is missing; a path that cannot be looked up gives the
// lookup's error instead.
constexpr const char* kNotFound = "E_NOTFOUND";

std::string Exists(VaultContext& vault, const PageRequest& request) {
  Lookup found = FindItem(vault.store, request.Param("path"), request.Param("filename"));
  if (!found.error.empty()) return found.error;
  // Any item counts, folders included.
  return found.item ? "S_OK" : "S_FALSE";
}

// The answer about the check-out of the named file: `answer` receives the
// file's check-out (absent when free) and gives the page's text.
template <typename Answer>
std::string AboutCheckOut(VaultContext& vault, const PageRequest& request, Answer answer) {
  Lookup found = FindItem(vault.store, request.Param("path"), request.Param("filename"));
  if (!found.error.empty()) return found.error;
  if (!found.item || found.item->entry.kind == EntryKind::kFolder) {
    return Refusal(request.Param("path") + request.Param("filename") + " is not a file in the vault");
  }
  // The check-out belongs to the entry, so a stored copy answers with that of its file.
  return answer(CheckOutOf(vault.store, found.item->entry));
}

std::string LatestRevisionNumber(VaultContext& vault, const PageRequest& request) {
  Lookup found = FindItem(vault.store, request.Param("path"), request.Param("filename"));
  if (!found.error.empty()) return found.error;
  std::optional<Revision> revision =
      found.item ? RevisionOf(vault.store, *found.item) : std::nullopt;
  return revision ? std::to_string(revision->number) : kNotFound;
}

// The scope must end in a slash, as JoinFolderPath leaves it; otherwise "/Pro" would also take in
// "/Projects/".
bool Below(std::string_view path, std::string_view scope) {
  return path.size() >= scope.size() && EqualsIgnoringAsciiCase(path.substr(0, scope.size()), scope);
}

}  // namespace

std::string UtcTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r fills the caller's own struct, where gmtime would share one between threads. Second 0
  // gives "1970-01-01T00:00:00Z", 20 characters, well within the buffer.
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string ConfigPage(VaultContext& vault, const PageRequest& request) {
  const VaultSettings& s = vault.settings;
  // Fields are parted by "?" and each record ends in "|". The network comes first, then this
  // server with its details, then one short record for each other server.
  std::string answer = s.networkName + "?1?|";
  answer += s.serverName + "?" + request.host + "?" + s.codeDirectory + "?" + s.uploadMethod +
            "?server|";
  for (const std::string& other : s.otherServers) answer += other + "?server|";
  return answer;
}

std::string CheckInPage(VaultContext& vault, const PageRequest& request) {
  // The presence of "incoming" decides, even with an empty value, and any "action" sent along is
  // then ignored.
  if (request.HasParam("incoming")) return RegisterUpload(vault, request);
  std::string action = request.Param("action");
  auto is = [&](std::string_view name) { return EqualsIgnoringAsciiCase(action, name); };
  if (is("exist")) return Exists(vault, request);
  if (is("latestRevNum")) return LatestRevisionNumber(vault, request);
  if (is("editor")) {
    return AboutCheckOut(vault, request, [](const std::optional<CheckOut>& c) {
      // A free file gives an empty text, which is an answer and not an error.
      return c ? c->user : std::string();
    });
  }
  if (is("AmiTheEditor")) {
    return AboutCheckOut(vault, request, [&](const std::optional<CheckOut>& c) {
      // A free file and one held by somebody else both answer S_FALSE.
      return c && EqualsIgnoringAsciiCase(c->user, request.user) ? "S_OK" : "S_FALSE";
    });
  }
  if (is("location")) {
    return AboutCheckOut(vault, request, [](const std::optional<CheckOut>& c) {
      return c ? c->location : std::string();
    });
  }
  if (is("checkSpace")) return CheckSpace(vault, request);
  if (is("makeDir")) return MakeIncomingFolder(vault, request);
  if (is("cleanDir")) return CleanIncomingFolder(vault, request);
  return Refusal("unknown action " + action);
}

std::string FileStatusPage(VaultContext& vault, const PageRequest& request) {
  Lookup found = FindItem(vault.store, request.Param("path"), request.Param("filename"));
  if (!found.error.empty()) return found.error;
  std::optional<Revision> revision =
      found.item ? RevisionOf(vault.store, *found.item) : std::nullopt;
  if (!revision) return kNotFound;
  char text[16];
  // Always eight digits, padded with zeros, in lower case: 0x1A2B becomes "0x00001a2b". With the
  // prefix and the final zero that takes 11 of the 16 bytes.
  std::snprintf(text, sizeof text, "0x%08" PRIx32, revision->crc32);
  return text;
}

std::string IdentityExistsPage(VaultContext& vault, const PageRequest& request) {
  std::string guid = request.Param("GUID");
  // An empty GUID is never looked up: folders are stored with an empty one, so it identifies
  // nothing.
  std::optional<Entry> file = guid.empty() ? std::nullopt : vault.store.FindEntryByGuid(guid);
  if (!file) return "S_FALSE";
  std::string scope = request.Param("Scope");
  if (scope.empty()) return "S_TRUE";
  std::optional<std::vector<std::string>> names = SplitFolderPath(scope);
  if (!names) return "S_FALSE";
  // Success is "S_TRUE" here, not the "S_OK" of other pages. The file's folder, at any depth below
  // the scope, is what counts.
  return Below(FolderPathOf(vault.store, *file), JoinFolderPath(*names)) ? "S_TRUE" : "S_FALSE";
}

std::string NameFromIdentityPage(VaultContext& vault, const PageRequest& request) {
  std::string guid = request.Param("GUID");
  std::optional<Entry> file = guid.empty() ? std::nullopt : vault.store.FindEntryByGuid(guid);
  if (!file) return "";
  std::string path = FolderPathOf(vault.store, *file) + file->name;
  std::string scope = request.Param("Scope");
  std::optional<std::vector<std::string>> names = SplitFolderPath(scope);
  // Without a scope the whole vault is searched. A scope that cannot be split, or that does not
  // hold the file, gives the same empty answer as an unknown GUID.
  if (!scope.empty() && (!names || !Below(path, JoinFolderPath(*names)))) return "";
  return path;
}

std::string LevelPage(VaultContext& vault, const PageRequest& request) {
  Lookup folder = FindFolder(vault.store, request.Param("path"));
  if (!folder.error.empty()) return folder.error;
  if (!folder.item) return Refusal(request.Param("path") + " is not a folder in the vault");
  // Two strings are filled in one pass so that all folders come ahead of all files, whatever order
  // the store gives the children in.
  std::string folders, files;
  for (const Entry& child : vault.store.Children(folder.item->entry.id)) {
    if (child.kind == EntryKind::kFolder) {
      folders += child.name + "?folder|";
      continue;
    }
    std::optional<Revision> latest = RevisionOf(vault.store, Item{child, std::nullopt});
    std::optional<CheckOut> checkOut = vault.store.FindCheckOut(child.id);
    files += child.name + "?" + (latest ? std::to_string(latest->number) : "0") + "?" +
             (latest ? std::to_string(latest->size) : "0") + "?" +
             (latest ? UtcTime(latest->created) : "") + "?" + (checkOut ? checkOut->user : "") +
             "?" + child.guid + "?file|";
  }
  return folders + files;
}

}  // namespace dovetail::vault
