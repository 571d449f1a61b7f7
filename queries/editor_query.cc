/*
 * Builds one GET to the check-in page for each question and turns its optional answer into a
 * result. Both public functions share the URL helper and differ in what a missing answer means:
 * the first fails, the second goes on with empty text. The caller's result is written last, after
 * the answer has passed the error-text check.
 */
#include "queries/editor_query.h"

#include <optional>

#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/vault_path.h"

namespace dovetail {

namespace {

// The editor question `action` about `serverFile`; the vault path keeps the
// folder's final "/".
HRESULT AskEditorPage(SessionState& s, std::string_view serverFile, std::string_view action,
                      std::int32_t number, std::optional<std::string>* answer) {
  // Backslashes are turned before the split, so "srv\Projects\A\part.prt" gives the folder
  // "srv/Projects/A/" and the name "part.prt".
  FolderAndName file = SplitAtLastSlash(ForwardSlashes(std::string(serverFile)));
  std::string url = FilePageUrl(Locate(s, file.folder), "/ui/checkin.asp", file.name);
  url += "&action=";
  url += action;
  return AskPage(s, url, number, answer);
}

}  // namespace

HRESULT QueryEditor(SessionState& s, std::string_view serverFile, std::string* editor) {
  std::optional<std::string> answer;
  if (FAILED(AskEditorPage(s, serverFile, "editor", kErrorInfoCannotConnect, &answer)))
    return E_FAIL;
  // Only a missing answer stops here; a present but empty text is handed on as the editor.
  if (!answer) return E_FAIL;
  if (FAILED(RecordIfError(s, *answer, kErrorUnnumbered))) return E_FAIL;
  *editor = std::move(*answer);
  return S_OK;
}

HRESULT QueryIsEditor(SessionState& s, std::string_view serverFile, bool* isEditor) {
  std::optional<std::string> answer;
  if (FAILED(AskEditorPage(s, serverFile, "AmiTheEditor", kErrorEditorCheckCannotConnect, &answer)))
    return E_FAIL;
  std::string text = answer.value_or("");
  if (FAILED(RecordIfError(s, text, kErrorUnnumbered))) return E_FAIL;
  *isEditor = text == "S_OK";
  return S_OK;
}

}  // namespace dovetail
