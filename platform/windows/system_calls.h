// What the Windows backends share: UTF-16 at the system calls, the
// separator the system writes, errno values for its error codes, and removing
// a file as POSIX does.
#ifndef DOVETAIL_PLATFORM_WINDOWS_SYSTEM_CALLS_H_
#define DOVETAIL_PLATFORM_WINDOWS_SYSTEM_CALLS_H_

#include <string>
#include <string_view>

namespace dovetail {

// UTF-8 `text` as UTF-16 (invalid bytes become U+FFFD).
std::wstring WideFromUtf8(std::string_view text);
// UTF-16 `text` as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Utf8FromWide(std::wstring_view text);
// The UTF-16 form of a path for the system calls, with "\" for every "/".
std::wstring SystemPath(std::string_view path);
// The errno value nearest to the calling thread's last system error; also
// stores it in errno.
int ErrnoFromLastError();
// Removes the file `path`, a read-only one too (as unlink does; the
// attribute comes back when the removal fails). GetLastError tells why not.
bool DeleteEvenReadOnly(const std::wstring& path);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_WINDOWS_SYSTEM_CALLS_H_
