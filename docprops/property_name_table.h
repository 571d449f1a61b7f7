// The names of the standard document properties, and the resolution of a
// property name to the set and identifier it belongs to.
#ifndef DOVETAIL_DOCPROPS_PROPERTY_NAME_TABLE_H_
#define DOVETAIL_DOCPROPS_PROPERTY_NAME_TABLE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dovetail {

// The sets a property can belong to.
constexpr int kSummaryInformationSet = 1;
constexpr int kDocumentSummaryInformationSet = 2;
constexpr int kUserDefinedSet = 3;

struct PropertyNameEntry {
  const char* name;
  std::uint32_t id;
  int set;  // the end marker has set 4
};

// The table in its fixed order, the end marker last.
std::span<const PropertyNameEntry> PropertyNameTable();

struct PropertySpec {
  std::string name;
  std::uint32_t id = 0;
  int set = 0;  // 0 until a name has been resolved

  // Resolves `newName` against the table without regard to case: a match
  // takes the table's spelling, identifier and set and returns true; any
  // other name is kept as given for the user-defined set and returns false.
  bool SetName(std::string_view newName);
};

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_PROPERTY_NAME_TABLE_H_
