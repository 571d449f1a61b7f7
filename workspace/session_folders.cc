/*
 * Connects the working-folder registry functions to a session, turning a failed store into an
 * error list entry and giving the folder question the session's user interface, texts and store
 * callback.
 */
#include "workspace/session_folders.h"

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "workspace/working_folders.h"

namespace dovetail {

HRESULT StoreWorkingFolder(SessionState& s, std::string_view serverFolder,
                           std::string_view localFolder) {
  std::string failure;
  HRESULT hr = SetWorkingFolder(s.host.registry, serverFolder, localFolder, &failure);
  if (FAILED(hr)) {
    s.errorList.Insert(kErrorRegistryStore, "ERROR: The working folder was not stored: " + failure);
  }
  return hr;
}

HRESULT ResolveSessionFolder(SessionState& s, std::string_view serverFolder,
                             std::string* localFolder, bool prompt) {
  // A null prompt makes ResolveLocalFolder fall back to the temporary folder with S_FALSE instead
  // of asking.
  if (!prompt || s.Headless()) {
    return ResolveLocalFolder(s.host.registry, serverFolder, localFolder, nullptr);
  }
  WorkingFolderPrompt question;
  question.ui = s.host.ui;
  question.texts = {LoadText(kTextWorkingFolderCaption), LoadText(kTextWorkingFolderRequired),
                    LoadText(kTextSelectWorkingFolder)};
  question.notSetText = LoadText(kTextWorkingFolderNotSet);
  question.store = [&s](const std::string& server, const std::string& chosen) {
    // What calling the object's SetWorkingFolder does: it empties the list first.
    s.errorList.Clear();
    // The result is dropped: a failed store shows only as an entry in errorList, and
    // ResolveLocalFolder still returns S_OK with the chosen folder.
    StoreWorkingFolder(s, server, chosen);
  };
  return ResolveLocalFolder(s.host.registry, serverFolder, localFolder, &question);
}

}  // namespace dovetail
