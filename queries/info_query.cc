/*
 * Answers the GetInfo questions by turning the key into text once and choosing a helper by flag:
 * the editor queries, a GUID search page, the check-in page or the local cache. The page helpers
 * build one URL, send it with AskPage and turn the answer into a BSTR or a boolean. They keep a
 * failed request apart from a page that answered nothing, and the questions differ in how they
 * treat the latter. *value is written only after the needed answer is there, so it stays empty on
 * failure.
 */
#include "queries/info_query.h"

#include <optional>
#include <string>

#include "core/arguments.h"
#include "core/error_numbers.h"
#include "core/interfaces.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "queries/editor_query.h"
#include "queries/value_converter.h"

namespace dovetail {

namespace {

VARIANT BoolValue(bool value) { return MakeBoolVariant(value ? 1 : 0); }

// GUID_EXIST and NAME_FROM_GUID: a search below the server root.
HRESULT AskGuidPage(SessionState& s, std::int32_t flag, const std::string& key,
                    const VARIANT& searchScope, VARIANT* value) {
  std::string url = QueryUrl(s.serverRoot,
                             flag == GUID_EXIST ? "brenlowsearch/GUIDexist.asp"
                                                : "brenlowsearch/GetFileName.asp",
                             "GUID", key) +
                    "&Scope=" + EncodeQueryValue(StringArgument(searchScope));
  std::optional<std::string> answer;
  if (FAILED(AskPage(s, url, kErrorInfoCannotConnect, &answer))) return E_FAIL;
  // A missing answer matters only for GUID_EXIST. For NAME_FROM_GUID it leaves *value empty and
  // still returns S_OK.
  if (flag == GUID_EXIST) {
    if (!answer) return RecordIfError(s, LoadText(kTextNoValidResponse), kErrorNoValidResponse);
    *value = BoolValue(*answer == "S_TRUE");
  } else if (answer) {
    *value = MakeBstrVariant(*answer);
  }
  return S_OK;
}

// The file questions of "/ui/checkin.asp". The key's folder loses its final
// "/"; a key without "/" is all file name. None of these answers is read as
// an error text.
HRESULT AskFilePage(SessionState& s, std::int32_t flag, const std::string& key, VARIANT* value) {
  FolderAndName file = SplitAtLastSlash(key);
  // "srv/docs/a.prt" splits into "srv/docs/" and "a.prt", and the folder becomes "srv/docs". The
  // test for empty is needed because pop_back on an empty string is undefined.
  if (!file.folder.empty()) file.folder.pop_back();
  // FILE_EXIST_BY_NAME and FOLDER_EXIST share the last action; for a folder key the last segment
  // is sent as the name.
  const char* action = flag == CHECKOUT_LOCATION       ? "&action=location"
                       : flag == LATEST_VERSION_NUMBER ? "&action=latestRevNum"
                                                       : "&action=exist";
  std::string url = FilePageUrl(Locate(s, file.folder), "/ui/checkin.asp", file.name) + action;
  std::optional<std::string> answer;
  if (FAILED(AskPage(s, url, kErrorInfoCannotConnect, &answer))) return E_FAIL;
  // Unlike GUID_EXIST, no answer fails here without recording a text.
  if (!answer) return E_FAIL;
  switch (flag) {
    // "C:\work\a.prt" gives "C:\work", without the final backslash; an answer with no backslash
    // gives an empty string, not a failure.
    case CHECKOUT_LOCATION: {
      // The folder of the recorded check-out location.
      std::size_t backslash = answer->rfind('\\');
      *value = MakeBstrVariant(backslash == std::string::npos
                                   ? std::string_view()
                                   : std::string_view(*answer).substr(0, backslash));
      break;
    }
    case LATEST_VERSION_NUMBER: *value = MakeBstrVariant(*answer); break;
    // Only the exact text "S_OK" counts as true, so an error text from the page reads as "does not
    // exist".
    default: *value = BoolValue(*answer == "S_OK"); break;
  }
  return S_OK;
}

HRESULT AskLocalCache(SessionState& s, WorkspaceState& w, std::int32_t flag, const std::string& key, VARIANT* value) {
  const char* name = flag == GUID_FROM_LOCAL        ? "guid"
                     : flag == REVSTRING_FROM_LOCAL ? "revstring"
                                                    : "host";
  std::string text;
  LocalCache* cache = nullptr;
  HRESULT hr = OpenSessionCache(s, w, &cache);
  // The attribute is read only if the cache opened. Either failure code goes back to the caller
  // unchanged, not as E_FAIL.
  if (SUCCEEDED(hr)) hr = cache->GetAttribute(key, name, &text);
  if (FAILED(hr)) return hr;
  *value = MakeBstrVariant(text);
  return S_OK;
}

}  // namespace

HRESULT QueryNameFromGuid(SessionState& s, const VARIANT& key, const VARIANT& searchScope,
                          VARIANT* value) {
  std::string keyText;
  // The result is ignored because ToText leaves the text empty on failure, and the page is then
  // asked with an empty GUID.
  ToText(key, &keyText);
  return AskGuidPage(s, NAME_FROM_GUID, keyText, searchScope, value);
}

HRESULT QueryInfo(SessionState& s, WorkspaceState& w, const VARIANT& key, std::int32_t flag,
                  const VARIANT& searchScope, VARIANT* value) {
  // A key that cannot be turned into text is asked about as empty text.
  std::string keyText;
  ToText(key, &keyText);
  switch (flag) {
    case CHECKEDOUT_TO_USER: {
      bool isEditor = false;
      if (FAILED(QueryIsEditor(s, keyText, &isEditor))) return E_FAIL;
      *value = BoolValue(isEditor);
      return S_OK;
    }
    case CHECKEDOUT_TO: {
      std::string editor;
      if (FAILED(QueryEditor(s, keyText, &editor))) return E_FAIL;
      *value = MakeBstrVariant(editor);
      return S_OK;
    }
    case GUID_EXIST:
    case NAME_FROM_GUID: return AskGuidPage(s, flag, keyText, searchScope, value);
    case FILE_EXIST_BY_NAME:
    case FOLDER_EXIST:
    case CHECKOUT_LOCATION:
    case LATEST_VERSION_NUMBER: return AskFilePage(s, flag, keyText, value);
    // These two fail at once, with no request and no error entry.
    case HAS_RELATED:
    case HAS_ASSOCIATED: return E_FAIL;
    case GUID_FROM_LOCAL:
    case REVSTRING_FROM_LOCAL:
    case HOSTNAME_FROM_LOCAL: return AskLocalCache(s, w, flag, keyText, value);
    // S_OK with an empty *value, so a caller cannot tell an unknown flag from a NAME_FROM_GUID
    // question the page left unanswered.
    default:  // GUID_FROM_FILENAME and values outside the enumeration
      return S_OK;
  }
}

}  // namespace dovetail
