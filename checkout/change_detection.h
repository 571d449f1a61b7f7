// Whether a local file differs from the vault's copy: the CRC-32 of zlib over
// the local file, compared with the checksum the vault's file-status page
// computes for its own copy.
#ifndef DOVETAIL_CHECKOUT_CHANGE_DETECTION_H_
#define DOVETAIL_CHECKOUT_CHANGE_DETECTION_H_

#include <cstdint>
#include <string>

#include "core/session_state.h"

namespace dovetail {

// The CRC-32 of zlib (reflected 0xEDB88320, initial and final complement)
// over every byte of the file at `localPath`. *error is 0 when the whole file
// was read, else the platform's error code; the checksum is then 0 and
// counts as no checksum at all.
std::uint32_t FileChecksum(const std::string& localPath, int* error);

// The checksum of the bytes of `first` followed by those of `second`
// (`secondBytes` long), from the checksums of the two.
std::uint32_t CombineChecksums(std::uint32_t first, std::uint32_t second,
                               std::int64_t secondBytes);

// The checksum as the status page writes it: "0x" and 8 small hex digits.
std::string ChecksumText(std::uint32_t checksum);

// True iff `answer` of the file-status page is a checksum text equal to
// `checksum` (hex digits of either case). An answer with a "," (size and
// date) never is.
bool AnswerMatchesChecksum(const std::string& answer, std::uint32_t checksum);

// The body of HasChanged for `localFile` and the vault file `serverFile`
// ("/" or "\" separators). S_OK with *changed; S_FALSE with *changed true
// when the local file does not exist (nothing sent); E_FAIL with *changed
// true when the status page cannot be asked (the client's errors recorded).
// A local file that cannot be read is changed. Leaves earlier entries of the
// error list alone.
HRESULT FileHasChanged(SessionState& s, const std::string& localFile,
                       const std::string& serverFile, bool* changed);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_CHANGE_DETECTION_H_
