/*
 * Carries errors from server texts and the transfer client into the session's errorList, and hands
 * them out again. ReportError, RecordIfError and PullTransferErrors fill the list, and
 * GetLastError removes one entry per call from its front. ShowMessage and LogError leave the list
 * alone and write to the user interface and to a text file.
 */
#include "core/session_errors.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/string_table.h"
#include "platform/files.h"

namespace dovetail {

HRESULT ReportError(SessionState& s, std::string_view serverText, std::string_view fallbackText,
                    std::int32_t number) {
  s.errorList.Insert(number, std::string(IsErrorText(serverText) ? serverText : fallbackText));
  return E_FAIL;
}

HRESULT RecordIfError(SessionState& s, std::string_view text, std::int32_t number) {
  if (!IsErrorText(text)) return S_OK;
  s.errorList.Insert(number, std::string(text));
  return E_FAIL;
}

HRESULT PullTransferErrors(SessionState& s) {
  if (!s.transferClient) return E_FAIL;
  // Collected first and inserted in reverse, because Insert puts an entry at the front: popping A
  // then B inserts B then A, which reads back as A, B.
  std::vector<ErrorEntry> pulled;
  for (;;) {
    std::int32_t number = 0;
    UniqueBstr description;
    if (FAILED(s.transferClient->PopError(&number, description.Out()))) break;
    pulled.push_back({number, description.Utf8()});
  }
  // The client's first error must end up at the front.
  for (auto it = pulled.rbegin(); it != pulled.rend(); ++it) {
    s.errorList.Insert(it->number, std::move(it->description));
  }
  return pulled.empty() ? E_FAIL : S_OK;
}

void DiscardTransferErrors(SessionState& s) {
  if (!s.transferClient) return;
  std::int32_t number = 0;
  UniqueBstr description;
  // The first failed PopError ends the loop, so the client must fail once it is empty.
  while (SUCCEEDED(s.transferClient->PopError(&number, description.Out()))) {
  }
}

int ShowMessage(SessionState& s, const std::string& text, unsigned boxStyle) {
  if (s.Headless()) return 0;
  s.host.ui->ErrorBeep();
  return s.host.ui->MessageBox(LoadText(kTextMessageCaption), text, boxStyle);
}

int LogError(std::int32_t hresult, const std::string& text) {
  const char* folder = std::getenv("TMP");
  if (folder == nullptr) return 1;
  std::string path = std::string(folder) + "/SiltMarshBrowserErrors.txt";
  std::time_t now = std::time(nullptr);
  std::tm local;
  char when[128] = {};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(when, sizeof when, "%X %A, %B %d, %Y", &local);
  }
  // One write per entry: appends from several processes never split an entry.
  AppendToOwnFile(path, "\n" + std::string(when) + "\nhresult: " + std::to_string(hresult) +
                            "\nDescription: " + text + "\n");
  return 0;
}

HRESULT GetLastError(SessionState& s, VARIANT* lErrNumber, VARIANT* bstrErrDescription) {
  if (lErrNumber == nullptr || bstrErrDescription == nullptr) return E_POINTER;
  // Releases what the caller's variants held, so both must be initialised beforehand; with an
  // empty error list they go back empty.
  VariantClear(lErrNumber);
  VariantClear(bstrErrDescription);
  if (s.errorList.empty()) return S_FALSE;
  ErrorEntry entry = s.errorList.PopFront();
  *bstrErrDescription = MakeBstrVariant(entry.description);
  // Number 0 leaves lErrNumber empty instead of holding a zero integer.
  if (entry.number != 0) *lErrNumber = MakeI4Variant(entry.number);
  return S_OK;
}

}  // namespace dovetail
