/*
 * Runs the extension test over a table of paths that mix letter case, both separators, longer
 * extensions, bare names and dots in folder names.
 */
#include "checkout/cad_document.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

TEST(CadDocumentTest, TellsDocumentsByTheExtensionOfTheLastElementInAnyCase) {
  struct Case {
    const char* path;
    bool cad;
  } cases[] = {
      {"/work/part.bws", true},     {"/work/PART.BWS", true},    {"/work/a.Bwd", true},
      {"/work/a.bwc", true},        {"a.bws", true},             {"C:\\work\\A.BWD", true},
      {"/work/a.prt", false},       {"/work/a.bwsx", false},     {"/work/a.bws.txt", false},
      {"/work/bws", false},         {"/work/a", false},          {"/work.bws/a", false},
      {"C:\\work.bws\\a", false},   {"/work/a.", false},         {"", false},
  };
  // Prints the path on failure, since every case fails at this same line.
  for (const Case& c : cases) EXPECT_EQ(IsCadDocument(c.path), c.cad) << c.path;
}

}  // namespace
}  // namespace dovetail
