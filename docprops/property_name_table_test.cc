/*
 * Checks name resolution for matches in each set, near misses and the end marker, then the table's
 * size and last entry.
 */
#include "docprops/property_name_table.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(PropertySpec, SetNameResolvesAgainstTheTable) {
  struct Case {
    const char* given;
    bool found;
    const char* name;
    std::uint32_t id;
    int set;
  } cases[] = {
      {"title", true, "Title", 2, kSummaryInformationSet},
      {"LINKS DIRTY", true, "Links Dirty", 16, kDocumentSummaryInformationSet},
      {"Revision", true, "Revision", 3, kUserDefinedSet},
      {"Rev", false, "Rev", 0, kUserDefinedSet},
      {"xyzzy_yzzyx", false, "xyzzy_yzzyx", 0, kUserDefinedSet},  // the end marker
      {"Title2", false, "Title2", 0, kUserDefinedSet},
  };
  for (const Case& c : cases) {
    // A new spec for each case, so the 0 expected for an unmatched name is the member's default.
    PropertySpec key;
    EXPECT_EQ(key.SetName(c.given), c.found) << c.given;
    EXPECT_EQ(key.name, c.name);
    EXPECT_EQ(key.id, c.id) << c.given;
    EXPECT_EQ(key.set, c.set) << c.given;
  }
  // The count includes the end marker, so adding a property means changing it.
  EXPECT_EQ(PropertyNameTable().size(), 36u);
  EXPECT_EQ(PropertyNameTable().back().set, 4);
}

}  // namespace
}  // namespace dovetail
