/*
 * Runs selections with bound variables on small in-memory documents and checks that a bound value
 * is only compared and never read as part of the pattern. HostileCache gives several tests the
 * same document, a cache with one file element per entry of kHostile, which they query by physpath
 * or by the name attribute. The other tests load short literal documents for the registered
 * functions and for number variables. The last test fixes how results are told apart: an error
 * gives false, a search without a match gives true, and both leave a null node.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml/xml_document.h"

namespace dovetail {
namespace {

// Values that would change a pattern if they were spliced into its text.
const std::vector<std::string> kHostile = {
    "plain",
    "a\"b",
    "a'b",
    "it's \"both\"",
    "[x]",
    "]",
    "\"]/..",
    "']/..|//*['",
    "\") or (\"1\"=\"1",
    "back\\slash\\\\double",
    "$path",
    "C:\\Dir [1]\\file's \"name\".txt",
    "/home/u/\xc3\x84rger/f.txt",
};

// A cache-like document with one entry per hostile value.
XmlDocument HostileCache() {
  XmlDocument doc;
  XmlNode cache = doc.DocumentNode().AppendElement("cache");
  for (const std::string& value : kHostile) {
    XmlNode file = cache.AppendElement("file");
    // physpath must stay the first child, because a test reads the matched value back through
    // FirstChild().
    file.AppendElement("physpath").AppendCData(value);
    file.AppendElement("guid").AppendText("guid of " + value);
    file.SetAttribute("name", value);
  }
  return doc;
}

// Changes ASCII letters only, so "plain" becomes "PLAIN" while the two bytes of a non-ASCII letter
// pass through unaltered.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

TEST(XmlSelectTest, HostileValuesSelectExactlyTheirOwnEntry) {
  XmlDocument doc = HostileCache();
  XmlNode docNode = doc.DocumentNode();
  for (const std::string& value : kHostile) {
    for (const std::string& asked : {value, Upper(value)}) {
      std::vector<XmlNode> found;
      ASSERT_TRUE(docNode.SelectNodes("/cache/file[ieq(physpath, $path)]", {{"path", asked}}, &found))
          << asked;
      // Exactly one hit requires that no two entries of kHostile differ only in case.
      ASSERT_EQ(found.size(), 1u) << asked;
      EXPECT_EQ(found[0].FirstChild().Text(), value);
    }
    XmlNode guid;
    ASSERT_TRUE(docNode.SelectSingleNode("/cache/file[ieq(physpath, $path)]/*[name() = $name]",
                                         {{"path", value}, {"name", "guid"}}, &guid));
    EXPECT_EQ(guid.Text(), "guid of " + value);

    std::vector<XmlNode> exact;
    // The plain "=" respects case, so this asks for the exact value and not its upper-case form.
    ASSERT_TRUE(docNode.SelectNodes("/cache/file[@name = $n]", {{"n", value}}, &exact));
    EXPECT_EQ(exact.size(), 1u) << value;
  }
}

TEST(XmlSelectTest, AnElementNameFromOutsideIsOnlyCompared) {
  XmlDocument doc = HostileCache();
  for (const char* name : {"guid\"]|//*|x[\"", "*", "physpath/..", "guid | /cache"}) {
    XmlNode found;
    // Finding nothing is a success, so the call returns true and only the null node shows that the
    // name matched no element. Spliced into the pattern, "*" would have selected every child.
    ASSERT_TRUE(doc.DocumentNode().SelectSingleNode(
        "/cache/file[ieq(physpath, $path)]/*[name() = $name]", {{"path", "plain"}, {"name", name}},
        &found));
    EXPECT_FALSE(found) << name;
  }
}

TEST(XmlSelectTest, RegisteredFunctionsAndRelativePatterns) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(
      "<links><file><name>top</name></file>"
      "<group><file><name>a</name><DownloadVPath>/s/a</DownloadVPath></file>"
      "<sub><file><name>b</name></file></sub></group></links>"));
  XmlNode root = doc.DocumentElement();
  std::vector<XmlNode> files;
  // The "*" step takes the root's children, and "//file" then looks below each of them. The file
  // named "top" is such a child and holds no file itself, while group yields "a" directly and "b"
  // through sub.
  ASSERT_TRUE(root.SelectNodes("*//file", {}, &files));
  ASSERT_EQ(files.size(), 2u) << "a direct child of the root is not selected";
  EXPECT_EQ(files[0].FirstChild().Text(), "a");
  EXPECT_EQ(files[1].FirstChild().Text(), "b");

  XmlNode vpath;
  ASSERT_TRUE(files[0].SelectSingleNode("*[ieq(nodeName(), 'downloadvpath')]", {}, &vpath));
  EXPECT_EQ(vpath.Text(), "/s/a");
  // vpath still holds the hit from files[0], so this also checks that a search without a match
  // resets it.
  ASSERT_TRUE(files[1].SelectSingleNode("*[ieq(nodeName(), 'downloadvpath')]", {}, &vpath));
  EXPECT_FALSE(vpath);
}

TEST(XmlSelectTest, NumberVariablesCompareAsNumbers) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<p><child category='5'/><child category='05'/><child category='6'/></p>"));
  std::vector<XmlNode> found;
  // A number variable makes XPath convert each attribute to a number, so "5" and "05" both equal
  // 5. As a string, "5" would match only the first child.
  ASSERT_TRUE(doc.DocumentElement().SelectNodes("child[@category = $c]", {{"c", 5.0}}, &found));
  EXPECT_EQ(found.size(), 2u);
}

TEST(XmlSelectTest, FailuresAreReportedNotFound) {
  XmlDocument doc = HostileCache();
  XmlNode docNode = doc.DocumentNode();
  // Starts as a real node, so the first failing case has to reset it to null.
  XmlNode found = doc.DocumentElement();
  struct Case {
    const char* pattern;
    XPathVariables variables;
  };
  const Case failing[] = {
      {"/cache/[", {}},
      {"/cache/file[ieq(physpath, $unbound)]", {}},
      {"count(/cache/file)", {}},
      {"/cache/file[ieq(physpath)]", {}},
      {"/cache/file[unknown(physpath)]", {}},
      {"/cache/file[ieq(physpath, $p)]", {{"p", std::string("plain\0tail", 10)}}},
  };
  // The NUL case carries all ten bytes of its value. Cut at the NUL it would read "plain" and
  // wrongly select that entry.
  for (const Case& c : failing) {
    EXPECT_FALSE(docNode.SelectSingleNode(c.pattern, c.variables, &found)) << c.pattern;
    EXPECT_FALSE(found) << c.pattern;
  }
  EXPECT_FALSE(XmlNode().SelectSingleNode("/", {}, &found));
  ASSERT_TRUE(docNode.SelectSingleNode("/cache/file[ieq(physpath, $p)]", {{"p", "absent"}}, &found));
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace dovetail
