// The component's message texts by identifier (100 to 153), and the seam
// through which a satellite resource file can replace them.
#ifndef DOVETAIL_CORE_STRING_TABLE_H_
#define DOVETAIL_CORE_STRING_TABLE_H_

#include <map>
#include <string>

namespace dovetail {

// The component's own text with that identifier; empty when there is none.
std::string BuiltInText(int id);

// Replaces the texts for the rest of the process (the satellite file's
// texts); identifiers it lacks come out empty, as from any resource file.
// Passing null restores the component's own texts.
void UseTextResources(const std::map<int, std::string>* texts);

// The current text with that identifier; empty when there is none.
std::string LoadText(int id);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_STRING_TABLE_H_
