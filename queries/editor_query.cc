#include "queries/editor_query.h"

#include <optional>

#include "core/error_numbers.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/vault_path.h"

namespace dovetail {

namespace {

// The editor question `action` about `file`; the vault path keeps the
// folder's final "/".
HRESULT AskEditorPage(SessionState& s, const VaultFile& file, std::string_view action,
                      std::int32_t number, std::optional<std::string>* answer) {
  std::string url = FilePageUrl(file.at, "/ui/checkin.asp", file.name);
  url += "&action=";
  url += action;
  return AskPage(s, url, number, answer);
}

// The editor's name, or the server's error text recorded.
HRESULT AskEditor(SessionState& s, const VaultFile& file, std::string* editor) {
  std::optional<std::string> answer;
  if (FAILED(AskEditorPage(s, file, "editor", kErrorInfoCannotConnect, &answer)))
    return E_FAIL;
  if (!answer) return E_FAIL;
  if (FAILED(RecordIfError(s, *answer, kErrorUnnumbered))) return E_FAIL;
  *editor = std::move(*answer);
  return S_OK;
}

// Whether the session's user is the editor, or the server's error text recorded.
HRESULT AskIsEditor(SessionState& s, const VaultFile& file, bool* isEditor) {
  std::optional<std::string> answer;
  if (FAILED(AskEditorPage(s, file, "AmiTheEditor", kErrorEditorCheckCannotConnect, &answer)))
    return E_FAIL;
  std::string text = answer.value_or("");
  if (FAILED(RecordIfError(s, text, kErrorUnnumbered))) return E_FAIL;
  *isEditor = text == "S_OK";
  return S_OK;
}

// `serverFile` as the editor questions read it: "\" as "/", then located.
VaultFile LocateAsText(const SessionState& s, std::string_view serverFile) {
  return LocateFile(s, ForwardSlashes(std::string(serverFile)));
}

}  // namespace

HRESULT QueryEditor(SessionState& s, std::string_view serverFile, std::string* editor) {
  return AskEditor(s, LocateAsText(s, serverFile), editor);
}

HRESULT QueryEditor(SessionState& s, const VaultFile& file, std::string* editor) {
  if (!file.LocatesAsText()) return QueryEditor(s, file.ServerFile(), editor);
  return AskEditor(s, file, editor);
}

HRESULT QueryIsEditor(SessionState& s, std::string_view serverFile, bool* isEditor) {
  return AskIsEditor(s, LocateAsText(s, serverFile), isEditor);
}

HRESULT QueryIsEditor(SessionState& s, const VaultFile& file, bool* isEditor) {
  if (!file.LocatesAsText()) return QueryIsEditor(s, file.ServerFile(), isEditor);
  return AskIsEditor(s, file, isEditor);
}

}  // namespace dovetail
