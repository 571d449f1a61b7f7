// Helpers shared by the files that work on libxml2's structures.
#ifndef DOVETAIL_PLATFORM_XML_INTERNAL_LIBXML_H_
#define DOVETAIL_PLATFORM_XML_INTERNAL_LIBXML_H_

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlstring.h>

#include <string>

namespace dovetail::xml_internal {

inline const xmlChar* Chars(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}

// Returns the text of a string libxml2 allocated, and frees it ("" for null).
inline std::string TakeString(xmlChar* s) {
  if (s == nullptr) return {};
  std::string result(reinterpret_cast<const char*>(s));
  xmlFree(s);
  return result;
}

// The DOM name of `node`: the qualified name of an element or attribute,
// else "#text", "#cdata-section", "#comment", "#document" or its own name.
std::string DomNodeName(const xmlNode* node);

}  // namespace dovetail::xml_internal

#endif  // DOVETAIL_PLATFORM_XML_INTERNAL_LIBXML_H_
