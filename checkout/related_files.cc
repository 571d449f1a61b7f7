/*
 * Finds, downloads and lists the files the server relates to a base file. FetchRelatedFile gets a
 * name from ResolveRelatedFile, checks it with IsPlainVaultPath, asks the server whether the file
 * exists and only then downloads it. Separately, QueryRelatedFileInfo reads the list page into
 * `relatedInfoMap`, and NextRelatedFileInfo hands out one record per call. That map and its
 * position live in RetrievalState between calls, so the position has to be started again whenever
 * the map is refilled.
 */
#include "checkout/related_files.h"

#include <optional>

#include "checkout/download_engine.h"
#include "core/arguments.h"
#include "core/error_list.h"
#include "core/error_numbers.h"
#include "core/interfaces.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "platform/ascii.h"
#include "platform/url.h"

namespace dovetail {

namespace {

// "&ext=", "&ID=", "&key=" and "&enum=" of both related-file pages; every
// value escaped, so that a description such as 'Front & Back #2' stays one value.
std::string DescribingValues(const std::string& extension, const RelatedFileQuery& query,
                             std::int32_t code) {
  return "&ext=" + EncodeQueryValue(extension) + "&ID=" + EncodeQueryValue(query.id) +
         "&key=" + EncodeQueryValue(query.description) + "&enum=" + std::to_string(code);
}

// The page URL up to its first value: `page` + "?" + `parameter` + "=" +
// the escaped vault path of the base file.
std::string BaseFileUrl(const SessionState& s, const std::string& serverPath,
                        std::string_view page, std::string_view parameter) {
  FolderAndName base = SplitAtLastSlash(serverPath);
  VaultLocation at = Locate(s, base.folder);
  return PageUrl(at, page, parameter, at.vaultPath + base.name);
}

// Splits `text` at its first "?"; without one, `after` is empty.
std::pair<std::string_view, std::string_view> SplitAtQuestionMark(std::string_view text) {
  std::size_t mark = text.find('?');
  if (mark == std::string_view::npos) return {text, {}};
  return {text.substr(0, mark), text.substr(mark + 1)};
}

// A record without any "?" is kept under the empty key as a description
// without value text ("?" + record), so that it reads back as a description.
void ReadRecords(std::string_view answer, TextMap* records) {
  // "a?1?x|b|c" gives "a" the text "1?x" and the empty key the text "?b"; "c" is dropped because
  // no "|" ends it. A later record with the same key replaces the earlier one, so of several
  // records without "?" the last remains.
  for (std::size_t end = answer.find('|'); end != std::string_view::npos;
       end = answer.find('|')) {
    std::string_view record = answer.substr(0, end);
    if (record.find('?') == std::string_view::npos) {
      (*records)[""] = "?" + std::string(record);
    } else {
      auto [key, value] = SplitAtQuestionMark(record);
      (*records)[std::string(key)] = std::string(value);
    }
    answer.remove_prefix(end + 1);
  }
}

}  // namespace

std::int32_t RelatedKind(std::int32_t relation) {
  // The order of this list decides when several bits are set: the first match wins, whatever the
  // numeric values.
  for (std::int32_t kind :
       {PREVIEW_SMALL, PREVIEW_LARGE, PREVIEW_AGIF, DERIVED, BOM, ASSOCIATED, MARKUP}) {
    if ((relation & kind) != 0) return kind;
  }
  return 0;
}

std::int32_t RelationCode(std::int32_t relation) {
  // The large preview's flag value (2) is the derived file's code, so it has
  // a code of its own.
  constexpr std::int32_t kLargePreviewCode = 5;
  // Kinds without a case of their own are sent as their bare flag, without the other bits: 1280
  // (256 + 1024) has the kind BOM and becomes 256.
  switch (std::int32_t kind = RelatedKind(relation)) {
    case 0: return relation;
    case PREVIEW_SMALL: return 1;
    case DERIVED: return 2;
    case ASSOCIATED: return 3;
    case PREVIEW_LARGE: return kLargePreviewCode;
    default: return kind;
  }
}

HRESULT ResolveRelatedFile(SessionState& s, const RelatedFileQuery& query, std::int32_t relation,
                           std::string* relatedPath) {
  FolderAndName base = SplitAtLastSlash(query.serverPath);
  // The search starts at 1 to pass over the leading "/": in "/srv/P/" it finds the slash at 4, so
  // the prefix is "/srv". The page's answer lacks this server name, and it is put back in front
  // below.
  std::size_t prefixEnd = base.folder.find('/', 1);
  std::string prefix = prefixEnd == std::string::npos ? "" : base.folder.substr(0, prefixEnd);
  std::int32_t code = RelationCode(relation);
  std::string extension = query.extension.empty() && code == 1 ? "jpg" : query.extension;
  std::string url = BaseFileUrl(s, query.serverPath, "/ui/RelatedInfo.asp", "basefile") +
                    "&version=" + EncodeQueryValue(query.version) +
                    DescribingValues(extension, query, code) + "&action=name";
  std::optional<std::string> answer;
  std::string logText = "Failed to connect to " + UrlWithoutCredentials(url) + ".  Trying again.";
  if (FAILED(AskPageTwice(s, url, logText, &answer))) return E_FAIL;
  std::string name = answer.value_or("");
  *relatedPath = prefix + name;
  return name.empty() || IsErrorText(name) ? S_FALSE : S_OK;
}

HRESULT FetchRelatedFile(SessionState& s, const RelatedFileQuery& query, std::int32_t relation,
                         VARIANT* localFile) {
  if (localFile == nullptr) return E_POINTER;
  // *localFile is both input and output, so its path is copied out before any branch clears it.
  std::string localPath = StringArgument(*localFile);
  std::string related;
  if (FAILED(ResolveRelatedFile(s, query, relation, &related))) {
    VariantClear(localFile);
    return E_FAIL;
  }
  // The name comes from the server and goes on to choose both the file requested and, when the
  // caller gave no path, the local path. It is therefore checked before either use.
  if (!IsPlainVaultPath(related)) {
    RecordIfError(s, "ERROR: The server named the related file '" + related +
                         "', which is not a file inside the vault.", kErrorUnnumbered);
    VariantClear(localFile);
    return E_FAIL;
  }
  VaultFile file = LocateFile(s, related);
  std::string url = FilePageUrl(file.at, "/ui/checkin.asp", file.name) + "&action=exist";
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s, url, &answer))) return E_FAIL;
  // Only the text "S_FALSE", in any letter case, means the file is missing; an empty answer counts
  // as present. This return and the one above leave the caller's path in *localFile.
  if (EqualsIgnoringAsciiCase(answer.value_or(""), "S_FALSE")) return S_FALSE;
  // `localPath` goes in by pointer because an empty one is filled in with the path derived from
  // the working folder, which is then returned to the caller.
  if (FAILED(DownloadFile(s, file, &localPath, !s.Headless()))) {
    VariantClear(localFile);
    return E_FAIL;
  }
  SetTextResult(localFile, localPath);
  return S_OK;
}

bool IsPlainVaultPath(std::string_view path) {
  if (IsErrorText(path) || path.empty() || path.front() != '/') return false;
  // Takes one segment per round. "/srv/a.prt" passes with "srv" and "a.prt"; "/srv/../a.prt" fails
  // at ".."; "/srv/" fails because the text after its last slash is an empty segment.
  for (path.remove_prefix(1);; ) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

HRESULT QueryRelatedFileInfo(SessionState& s, RetrievalState& r, const RelatedFileQuery& query,
                             std::int32_t infoKind) {
  // Cleared before the request, so that a failure leaves an empty list and not the records of the
  // previous query. The position is restarted with it, as clearing invalidates iterators to the
  // old records.
  r.relatedInfoMap.clear();
  r.relatedInfoPosition.Start(r.relatedInfoMap);
  std::string url = BaseFileUrl(s, query.serverPath, "/ui/list.asp", "fullpath") +
                    "&rev=" + EncodeQueryValue(query.version) +
                    DescribingValues(query.extension, query, infoKind) + "&action=list";
  std::size_t before = s.errorList.size();
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s, url, &answer))) {
    // The general text is recorded only when the request added no error of its own, which the
    // list's unchanged size shows.
    if (s.errorList.size() == before) RecordIfError(s, LoadText(kTextNoFileAttributes), kErrorNoServerData);
    return E_FAIL;
  }
  std::string text = answer.value_or("");
  if (FAILED(RecordIfError(s, text, kErrorServerAnswer))) return E_FAIL;
  if (text.empty()) return S_FALSE;
  ReadRecords(text, &r.relatedInfoMap);
  // The first Start saw an empty map; without this one the position would not be at the first new
  // record.
  r.relatedInfoPosition.Start(r.relatedInfoMap);
  return S_OK;
}

HRESULT NextRelatedFileInfo(RetrievalState& r, VARIANT* key, VARIANT* value, VARIANT* description) {
  // All three pointers are checked before anything is cleared, so a null one leaves the other
  // values untouched.
  if (key == nullptr || value == nullptr || description == nullptr) return E_POINTER;
  VariantClear(key);
  VariantClear(value);
  VariantClear(description);
  MapPosition& at = r.relatedInfoPosition;
  if (at.AtEndOf(r.relatedInfoMap)) return S_FALSE;
  // Moves the position on while the names stay bound to the current record, which remains in the
  // map.
  const auto& [name, stored] = *at.it++;
  // Undoes what ReadRecords stored: "1?x" splits into value "1" and description "x", and "?b" into
  // an empty value and description "b".
  auto [before, after] = SplitAtQuestionMark(stored);
  SetTextResult(key, name);
  SetTextResult(value, before);
  SetTextResult(description, after);
  return S_OK;
}

}  // namespace dovetail
