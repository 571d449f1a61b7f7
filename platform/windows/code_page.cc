// Code pages converted by the system's tables, through UTF-16.
#include "platform/internal/code_page_conversion.h"

#include <windows.h>

#include "platform/windows/system_calls.h"

namespace dovetail {

namespace {

// A code page of its own number: not one of the stand-ins for the machine's
// current code pages (0 to 3), which a document written elsewhere never means.
bool IsFixedCodePage(std::uint16_t codePage) {
  return codePage > CP_THREAD_ACP && IsValidCodePage(codePage);
}

}  // namespace

bool SystemCodePageToUtf8(std::uint16_t codePage, std::string_view bytes, std::string* utf8) {
  utf8->clear();
  if (!IsFixedCodePage(codePage)) return false;
  if (bytes.empty()) return true;
  int size = static_cast<int>(bytes.size());
  // Invalid bytes fail the conversion; the few code pages that cannot check
  // them refuse the flag and are converted without it.
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  }
  if (n == 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), n);
  *utf8 = Utf8FromWide(wide);
  return true;
}

bool SystemUtf8ToCodePage(std::uint16_t codePage, std::string_view utf8, std::string* bytes) {
  bytes->clear();
  if (!IsFixedCodePage(codePage)) return false;
  if (utf8.empty()) return true;
  std::wstring wide = WideFromUtf8(utf8);
  int size = static_cast<int>(wide.size());
  // No best fit ("a" for "a with a ring"): a character without its own form
  // fails, as it does with iconv. UTF-7 takes neither flag nor default.
  bool checks = codePage != CP_UTF7;
  DWORD flags = checks ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr,
                              checks ? &usedDefault : nullptr);
  if (n == 0 || usedDefault) return false;
  bytes->resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(codePage, flags, wide.data(), size, bytes->data(), n, nullptr, nullptr);
  return true;
}

}  // namespace dovetail
