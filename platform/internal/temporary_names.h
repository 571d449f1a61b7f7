// How the temporary copies written beside a file are named, for the file
// backends (posix/, windows/): the file's name, a full stop and six letters
// or digits.
#ifndef DOVETAIL_PLATFORM_INTERNAL_TEMPORARY_NAMES_H_
#define DOVETAIL_PLATFORM_INTERNAL_TEMPORARY_NAMES_H_

#include <string>
#include <string_view>

namespace dovetail {

// The pattern mkstemp fills in.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

// True iff `name` is a temporary of `base`, or a temporary of one of its
// temporaries (what a writer given a temporary as its target makes beside it).
bool IsTemporaryOf(std::string_view name, std::string_view base);

// `path` with a temporary suffix of random letters and digits.
std::string RandomTemporaryName(const std::string& path);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_INTERNAL_TEMPORARY_NAMES_H_
