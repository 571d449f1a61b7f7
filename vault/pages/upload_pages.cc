/*
 * Carries an upload from the space check to the finished revision. An incoming folder is a random
 * token recorded for one user; uploaded contents are recorded under it and stay out of the file
 * tree until registration turns them into revisions. The target check, the registration and the
 * clean-up accept a token only from its own user. RecordUpload tests only that the token exists,
 * so CheckUploadTarget has to come before it.
 */
#include "vault/pages/upload_pages.h"

#include <charconv>
#include <cstdio>

#include "platform/ascii.h"
#include "vault/store/hex.h"
#include "vault/pages/tree.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

// A token is written as two hexadecimal digits per byte, so 32 characters, the exact length
// TokenIn demands.
constexpr std::size_t kTokenBytes = 16;
// Room kept free beside an upload, for the database and its journal.
constexpr std::uint64_t kSpareBytes = std::uint64_t{64} << 20;

// Random hexadecimal digits; a failure of the random source fails the request.
std::string RandomDigits(std::size_t bytes) {
  std::string hex = RandomHex(bytes);
  if (hex.empty()) throw StoreError("no random bytes");
  return hex;
}

// Groups 32 random digits as 8-4-4-4-12 in braces. Letters are raised to upper case, 'b' becoming
// 'B', while the digits 0 to 9 lie below 'a' and pass unchanged.
std::string NewGuid() {
  std::string hex = RandomDigits(16);
  for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20) + "}";
}

// The token in a text that names an incoming folder: "/<hex>/", or that
// with its last character replaced by a space.
std::string TokenIn(std::string_view text) {
  std::size_t start = text.find_first_not_of("/ ");
  std::size_t end = text.find_last_not_of("/ ");
  if (start == std::string_view::npos) return "";
  std::string_view token = text.substr(start, end - start + 1);
  // Anything but the exact length and lower-case digits gives "", so malformed text is never
  // looked up in the store.
  if (token.size() != 2 * kTokenBytes) return "";
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  }
  return std::string(token);
}

// Gives the same nullopt for a malformed token, an unknown one and one of another user, so callers
// treat the three alike.
std::optional<Incoming> OwnIncoming(Store& store, std::string_view text, std::string_view user) {
  std::string token = TokenIn(text);
  std::optional<Incoming> incoming = token.empty() ? std::nullopt : store.FindIncoming(token);
  if (!incoming || !EqualsIgnoringAsciiCase(incoming->user, user)) return std::nullopt;
  return incoming;
}

// The contents are listed by token, so their addresses must be collected before the token is
// deleted.
void ReleaseIncoming(VaultContext& vault, const std::string& token) {
  for (const IncomingFile& file : vault.store.IncomingFiles(token)) {
    vault.releasedContents.push_back(file.content);
  }
  vault.store.DeleteIncoming(token);
}

// Adds `file` as the next revision of `entry`; the user's check-out of it ends.
int AddRevision(VaultContext& vault, const PageRequest& request, const Entry& entry,
                const IncomingFile& file) {
  std::vector<Revision> revisions = vault.store.Revisions(entry.id);
  Revision r;
  r.entryId = entry.id;
  // Counts on from the last revision, not from how many there are: after revisions 1, 2 and 5
  // comes 6.
  r.number = revisions.empty() ? 1 : revisions.back().number + 1;
  r.content = file.content;
  r.size = file.size;
  r.crc32 = file.crc32;
  r.created = vault.now();
  r.user = request.user;
  r.version = request.Param("revision");
  r.comment = request.Param("comment");
  r.location = request.Param("location");
  r.machine = request.Param("machineName");
  vault.store.AddRevision(r);
  // Check-outs belong to base files, so a new preview or markup leaves the base file's check-out
  // as it is.
  if (entry.kind != EntryKind::kRelated) vault.store.PutCheckOut(entry.id, std::nullopt);
  return r.number;
}

// The outcome of registering one file: its new revision, or a refusal.
struct Registered {
  // Real revisions start at 1, so 0 means that nothing was registered.
  int revision = 0;
  std::string refusal;
};

// Registers `file` as `name` in `folder`. `strict` makes "addFile" refuse an
// existing name and "checkIn" a missing one; otherwise a missing file is
// added and an existing one revised.
Registered RegisterFile(VaultContext& vault, const PageRequest& request, const Entry& folder,
                        const std::string& name, const IncomingFile& file, bool strict) {
  std::string action = request.Param("action");
  std::optional<Entry> existing = vault.store.FindEntry(folder.id, name);
  std::string where = FolderPath(vault.store, folder) + name;
  if (existing && existing->kind != EntryKind::kFile) return {0, Refusal(where + " is a folder")};
  if (strict && action == "addFile" && existing) {
    return {0, Refusal("a file by the name of '" + name + "' already exists at " + where)};
  }
  if (strict && action == "checkIn" && !existing) return {0, Refusal(where + " is not in the vault")};
  // An existing file is revised only when nobody or the same user has it checked out. It keeps its
  // name and GUID, so the tests below concern new files only.
  if (existing) {
    std::string held = RefuseIfHeldByOther(vault.store, *existing, request.user);
    if (!held.empty()) return {0, held};
    return {AddRevision(vault, request, *existing, file), ""};
  }
  if (!IsNewName(name)) return {0, Refusal("a file cannot be called " + name)};
  std::string guid = request.Param("guid");
  // A GUID sent by the client becomes the new file's identity, so it is refused when another entry
  // already has it.
  if (!guid.empty() && vault.store.FindEntryByGuid(guid)) {
    return {0, Refusal("a file with the identity " + guid + " is already in the vault")};
  }
  Entry created{0, folder.id, EntryKind::kFile, name, guid.empty() ? NewGuid() : guid};
  created.id = vault.store.AddEntry(created);
  return {AddRevision(vault, request, created, file), ""};
}

// Registers a related file of the base file in `folder`: a preview named
// "<base>.!!<suffix>", or a markup file kept under the uploaded name.
Registered RegisterRelated(VaultContext& vault, const PageRequest& request, const Entry& folder,
                           const IncomingFile& file) {
  std::string name = request.Param("filename");
  NameParts parts = SplitSuffix(name);
  // For a markup, "filename" is the base file itself and the suffix is built from the upload's
  // name: an upload "note.xml" gives the mark followed by "^markup^!!.note.xml".
  if (request.Param("action") == "markup") {
    parts = {name, std::string(kSuffixMark) + "^markup^!!." + file.name};
  }
  std::optional<Entry> base = vault.store.FindEntry(folder.id, parts.base);
  // A suffix that reads as a revision number is turned away because FindItem would take it for a
  // stored copy and never reach the related file.
  if (!base || base->kind != EntryKind::kFile || parts.suffix.empty() ||
      StoredCopyRevision(parts.suffix)) {
    return {0, Refusal(name + " names no related file of a file in the vault")};
  }
  // ListPage separates fields with "?" and records with "|", so a name holding either would break
  // up its answer.
  if (!IsAllowedName(parts.suffix) || parts.suffix.find_first_of("?|") != std::string::npos) {
    return {0, Refusal("a related file cannot be called " + name)};
  }
  std::string held = RefuseIfHeldByOther(vault.store, *base, request.user);
  if (!held.empty()) return {0, held};
  std::optional<Entry> related = vault.store.FindEntry(base->id, parts.suffix);
  if (!related) {
    // The suffix alone is the entry's name and the base file its parent, which is how FindItem and
    // ClientName expect it. Later uploads of the same suffix add revisions to this entry.
    Entry created{0, base->id, EntryKind::kRelated, parts.suffix, ""};
    created.id = vault.store.AddEntry(created);
    related = created;
  }
  return {AddRevision(vault, request, *related, file), ""};
}

}  // namespace

std::string CheckSpace(VaultContext& vault, const PageRequest& request) {
  std::string text = request.Param("filesize");
  std::uint64_t size = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  // The whole text must be one number: "", "-1", "12x" and values beyond 64 bits are refused.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Refusal("the file size " + text + " is not a number");
  }
  // The limit is tested first, so with the default of 16 GiB a huge size never reaches the sum,
  // where it could wrap around. A file of 1 GiB needs 1 GiB plus 64 MiB free.
  bool fits = size <= vault.settings.maxUploadBytes &&
              size + kSpareBytes <= vault.contents.FreeSpace();
  return fits ? "S_OK" : "S_FALSE";
}

std::string MakeIncomingFolder(VaultContext& vault, const PageRequest& request) {
  Lookup found = FindItem(vault.store, request.Param("path"), request.Param("filename"));
  if (!found.error.empty()) return found.error;
  // Finding nothing is fine, since the upload may be for a new file. Registration tests the
  // check-out again, as it can change while the bytes arrive.
  if (found.item) {
    std::string held = RefuseIfHeldByOther(vault.store, found.item->entry, request.user);
    if (!held.empty()) return held;
  }
  std::string token = RandomDigits(kTokenBytes);
  vault.store.PutIncoming(Incoming{token, request.user, vault.now()});
  return "/" + token + "/";
}

// Answers "S_OK" for an unknown folder too, so cleaning the same one twice gives the same answer.
std::string CleanIncomingFolder(VaultContext& vault, const PageRequest& request) {
  if (std::optional<Incoming> incoming =
          OwnIncoming(vault.store, request.Param("filename"), request.user)) {
    ReleaseIncoming(vault, incoming->token);
  }
  return "S_OK";
}

std::string RegisterUpload(VaultContext& vault, const PageRequest& request) {
  std::optional<Incoming> incoming =
      OwnIncoming(vault.store, request.Param("incoming"), request.user);
  if (!incoming) return Refusal("the incoming folder " + request.Param("incoming") + " is unknown");
  std::vector<IncomingFile> files = vault.store.IncomingFiles(incoming->token);
  if (files.empty()) return Refusal("nothing was uploaded to " + request.Param("incoming"));
  // The uploads' names become durable with the registration, in one go.
  std::vector<std::string> addresses;
  for (const IncomingFile& file : files) addresses.push_back(file.content);
  // Comes before the first change to the store, so a lost upload is reported while the tree and
  // the incoming folder are still as they were.
  if (!vault.contents.MakeDurable(addresses)) {
    return Refusal("an upload into " + request.Param("incoming") + " was lost; upload it again");
  }

  std::string action = request.Param("action");
  bool adds = action == "addFile";
  // Only "addFile" creates missing folders; the other actions need the folder to exist.
  Lookup folder = adds ? MakeFolders(vault.store, request.Param("path"))
                       : FindFolder(vault.store, request.Param("path"));
  if (!folder.error.empty()) return folder.error;
  if (!folder.item) return Refusal(request.Param("path") + " is not a folder in the vault");

  std::string name = request.Param("filename");
  Registered named;
  if (action == "preview" || action == "markup") {
    // Takes the upload whose name matches "filename", or the first one when none does, as with a
    // markup whose "filename" is its base file.
    const IncomingFile* file = &files.front();
    for (const IncomingFile& f : files) {
      if (EqualsIgnoringAsciiCase(f.name, name)) file = &f;
    }
    named = RegisterRelated(vault, request, folder.item->entry, *file);
  } else if (adds || action == "checkIn") {
    // A group's registration names its last file; every file uploaded into
    // the folder is registered with it.
    for (const IncomingFile& file : files) {
      // The named file takes the spelling of the request and the strict rules of the action. The
      // others keep their upload names and are added or revised as needed.
      bool isNamed = EqualsIgnoringAsciiCase(file.name, name);
      Registered r = RegisterFile(vault, request, folder.item->entry, isNamed ? name : file.name,
                                  file, isNamed);
      if (!r.refusal.empty()) return r.refusal;
      // A single upload supplies the answer even when its name differs from "filename". In a
      // larger group without a match, `named` keeps revision 0.
      if (isNamed || files.size() == 1) named = r;
    }
  } else {
    return Refusal("unknown action " + action);
  }
  // Only a preview or markup can be refused here; the loop above returns its own refusals.
  if (!named.refusal.empty()) return named.refusal;
  // Deletes the record without releasing the contents, because the new revisions now use them.
  vault.store.DeleteIncoming(incoming->token);
  // With revision 0 there is no number to report, and the answer falls back to "S_OK".
  if (request.Param("return") == "latestRevNum" && named.revision > 0) {
    return std::to_string(named.revision);
  }
  return "S_OK";
}

// Splits at the first "/", so the token must come first without a leading slash. *token and *name
// may be written even when the answer is a refusal; use them only after "".
std::string CheckUploadTarget(VaultContext& vault, std::string_view user, std::string_view target,
                              std::string* token, std::string* name) {
  std::size_t slash = target.find('/');
  if (slash == std::string_view::npos) return Refusal("an upload names its incoming folder");
  *token = TokenIn(target.substr(0, slash));
  // A markup file arrives under its local name, which may keep a leading "\".
  std::string_view rest = target.substr(slash + 1);
  while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  *name = std::string(rest);
  if (!IsAllowedName(*name)) return Refusal("the upload name " + std::string(rest) + " is not allowed");
  bool own = false;
  vault.store.TransactReading([&](Store& store) {
    own = OwnIncoming(store, *token, user).has_value();
    return true;
  });
  return own ? "" : Refusal("the incoming folder " + *token + " is not yours");
}

bool OnlyMakesAnIncomingFolder(const PageRequest& request) {
  return !request.HasParam("incoming") && EqualsIgnoringAsciiCase(request.Param("action"), "makeDir");
}

bool RecordUpload(VaultContext& vault, std::string_view token, std::string_view name,
                  ContentWriter& sealed, const ContentInfo& info) {
  return vault.store.TransactLazily([&](Store& store) {
    // Looked up again inside this transaction, because the folder may have been registered or
    // cleaned since the target was checked.
    if (!store.FindIncoming(token)) return false;
    store.ClaimContent(info.address);
    // The content is placed before its file record is written, so a failure here leaves no record
    // naming content that is not there.
    if (!sealed.Place()) return false;
    store.PutIncomingFile(token, IncomingFile{std::string(name), info.address, info.size, info.crc32});
    return true;
  });
}

}  // namespace dovetail::vault
