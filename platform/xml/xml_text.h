// Checks and comparisons on the UTF-8 text that goes into and out of XML.
#ifndef DOVETAIL_PLATFORM_XML_XML_TEXT_H_
#define DOVETAIL_PLATFORM_XML_XML_TEXT_H_

#include <string>
#include <string_view>

namespace dovetail {

// Returns true iff `text` is valid UTF-8 made only of characters an XML 1.0
// document can hold (no NUL, no other control characters but tab, line feed
// and carriage return, no surrogates, no U+FFFE or U+FFFF).
bool IsXmlText(std::string_view text);

// Returns true iff `a` and `b` are equal when letters are compared without
// regard to case (Unicode simple case mapping). Bytes that are not valid
// UTF-8 compare as themselves.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The text as EqualsIgnoringCase sees it, for lookups: CaseBlindKey(a) ==
// CaseBlindKey(b) iff EqualsIgnoringCase(a, b).
std::u32string CaseBlindKey(std::string_view text);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_XML_XML_TEXT_H_
