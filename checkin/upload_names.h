// The names and short texts a check-in derives and checks before they reach
// the server: vault names of numbered copies, the last segment of a local
// path, server-script names, the machine name, the incoming token and the
// revision a registration answers.
#ifndef DOVETAIL_CHECKIN_UPLOAD_NAMES_H_
#define DOVETAIL_CHECKIN_UPLOAD_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

namespace dovetail {

// The name a numbered copy of a CAD file is checked in under: 'part.prt.3'
// gives 'part.prt' (also for ".asm.", ".drw." and ".frm.", any case); any
// other name comes back unchanged.
std::string VersionedName(std::string_view name);

// The text after the last "/" of a local path, trailing "/" ignored
// ('/home/u/parts/' gives 'parts'); the whole text when it has no "/".
std::string LastSegment(std::string_view localPath);

// True iff the server would run `name` as a page: it ends with ".asp" or
// ".asa" in any case once trailing dots and spaces are dropped.
bool IsServerScriptName(std::string_view name);

// The same test for the last "/"-segment of a URL, read after one round of
// percent-decoding, as the server reads it.
bool IsServerScriptUrl(std::string_view url);

// The computer name as it may stand in a query: letters, digits, "_" and "-"
// only, at most 15 characters.
std::string MachineNameForUrl(std::string_view computerName);

// True iff the incoming token the server named may stand in a URL path: at
// most 255 bytes, no control byte, "?", "#" or "\", and no ".." segment.
bool IsUsableIncomingToken(std::string_view token);

// The revision number a registration answered: the answer without trailing
// CR/LF when that is 1 to 32 letters, digits, ".", "_" or "-" and not a
// status token; nullopt otherwise.
std::optional<std::string> RevisionFromAnswer(std::string_view answer);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_UPLOAD_NAMES_H_
