/*
 * Checks the XML DOM by building, parsing, changing and writing small documents and comparing the
 * exact text that comes out. Many tests go full circle, writing a document and loading the result
 * into a second one, because some faults show only when the written text is read back. The others
 * cover refused input: broken markup, entity declarations, characters XML cannot hold, and moves
 * that would break the tree. The fixture supplies a scratch folder for the tests that need real
 * files.
 */
#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

class XmlDocumentTest : public ::testing::Test {
 protected:
  // Must be declared before dir_, which is initialized from it.
  ScratchFolder scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(XmlDocumentTest, BuildSaveLoadRoundTrip) {
  XmlDocument doc;
  EXPECT_FALSE(doc.DocumentElement());
  XmlNode root = doc.DocumentNode().AppendElement("cache");
  ASSERT_TRUE(root);
  EXPECT_FALSE(doc.DocumentNode().AppendElement("second")) << "one document element only";
  XmlNode file = root.AppendElement("file");
  // Holds every character that needs care in an attribute. Tab and line feed are expected as
  // "&#9;" and "&#10;", because a parser turns the bare characters in an attribute value into
  // spaces.
  ASSERT_TRUE(file.SetAttribute("note", "a \"quoted\" & <tagged> 'value'\ttab\nline"));
  ASSERT_TRUE(file.AppendElement("host").AppendText("srv & <co>"));
  ASSERT_TRUE(file.AppendElement("physpath").AppendCData("C:\\dir\\<a & b>.txt"));
  ASSERT_TRUE(file.AppendElement("guid").SetText("{G}"));

  const std::string expected =
      "<cache><file note=\"a &quot;quoted&quot; &amp; &lt;tagged&gt; 'value'&#9;tab&#10;line\">"
      "<host>srv &amp; &lt;co&gt;</host><physpath><![CDATA[C:\\dir\\<a & b>.txt]]></physpath>"
      "<guid>{G}</guid></file></cache>\n";
  // The document text ends in a line feed, while the single element in the next check does not.
  EXPECT_EQ(doc.Xml(), expected);
  EXPECT_EQ(file.FirstChild().Xml(), "<host>srv &amp; &lt;co&gt;</host>");

  std::string path = dir_ + "/doc.xml";
  ASSERT_TRUE(doc.Save(path));
  std::string onDisk;
  ASSERT_TRUE(ReadWholeFile(path, &onDisk));
  EXPECT_EQ(onDisk, expected) << "saved without XML declaration";

  XmlDocument again;
  ASSERT_TRUE(again.Load(path)) << again.parseError();
  EXPECT_TRUE(again.parseError().empty());
  EXPECT_EQ(again.Xml(), expected);
  XmlNode loaded = again.DocumentElement().FirstChild();
  EXPECT_EQ(loaded.Name(), "file");
  EXPECT_EQ(loaded.Attribute("note"), "a \"quoted\" & <tagged> 'value'\ttab\nline");
  EXPECT_EQ(loaded.Attribute("absent"), std::nullopt);
  std::vector<XmlNode> children = loaded.Children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0].Text(), "srv & <co>");
  // CDATA stays a node type of its own after loading and is not folded into plain text.
  EXPECT_EQ(children[1].FirstChild().type(), XmlNodeType::kCData);
  EXPECT_EQ(children[1].FirstChild().Name(), "#cdata-section");
  EXPECT_EQ(children[1].Text(), "C:\\dir\\<a & b>.txt");
  EXPECT_EQ(children[2].Text(), "{G}");
  EXPECT_EQ(children[2].Parent(), loaded);
}

TEST_F(XmlDocumentTest, ParseFailureLeavesAnEmptyDocument) {
  // Covers missing content, unclosed and mismatched tags, a second root, a repeated attribute, an
  // undeclared entity and bytes that are no XML text.
  const char* broken[] = {"", "   ", "not xml", "<a>", "<a></b>", "<a/><b/>", "<a x='1' x='2'/>",
                          "<a>&undefined;</a>", "<a>\x01</a>", "<a>\xff</a>"};
  for (const char* text : broken) {
    XmlDocument doc;
    // Loaded first so that the checks below can tell an emptied document from one that kept its
    // earlier content.
    ASSERT_TRUE(doc.LoadXml("<old/>"));
    EXPECT_FALSE(doc.LoadXml(text)) << text;
    EXPECT_FALSE(doc.parseError().empty()) << text;
    EXPECT_FALSE(doc.DocumentElement()) << text;
    EXPECT_TRUE(doc.LoadXml("<new/>")) << "usable after a failure";
    EXPECT_TRUE(doc.parseError().empty());
  }
  // Input the parser cannot convert from its declared encoding fails
  // without a word on standard error, which belongs to the host.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(XmlDocument().LoadXml("<?xml version='1.0' encoding='ISO-2022-JP'?><a>\x1b$B\xff\xf6</a>"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  XmlDocument doc;
  EXPECT_FALSE(doc.Load(dir_ + "/missing.xml"));
  EXPECT_NE(doc.parseError().find("missing.xml"), std::string::npos);
}

TEST_F(XmlDocumentTest, RiskyEntityDeclarationsMakeADocumentNotWellFormed) {
  std::string secret = dir_ + "/secret.txt";
  // The file really exists, so a refusal cannot be mistaken for a failure to open it.
  ASSERT_TRUE(WriteFileAtomically(secret, "SECRET"));
  // Each level repeats the one below ten times, so l12 would expand to 10^12 copies of "lol",
  // about 3 * 10^12 characters, from a very short document. The parse stops at l1, the first
  // entity that refers to another.
  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 12; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" ;
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><a>&l12;</a>";
  // External entities by URL, plain path and public identifier, an external parameter entity, an
  // unparsed one, a parameter entity whose text hides its percent sign as "&#37;", and the nested
  // expansion. The hidden sign is already decoded when the entity callback sees the text.
  const std::string refused[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>[&x;]</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret + "\">]><a>[&x;]</a>",
      "<!DOCTYPE a [<!ENTITY x PUBLIC \"-//x\" \"http://127.0.0.1:9/y\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret + "\" NDATA n>]><a/>",
      "<!DOCTYPE a [<!ENTITY % p \"<!ENTITY y '&#37;p;'>\"> %p;]><a/>",
      laughs,
  };
  for (const std::string& text : refused) {
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadXml(text)) << text;
    // "entit" occurs in both kinds of refusal message, so this separates a refusal from a plain
    // syntax error.
    EXPECT_NE(doc.parseError().find("entit"), std::string::npos) << doc.parseError();
    EXPECT_FALSE(doc.DocumentElement());
  }
  XmlDocument plain;
  ASSERT_TRUE(plain.LoadXml("<!DOCTYPE a [<!ENTITY x \"one &amp; two\">]><a>[&x;]</a>"))
      << "an entity of plain text (with predefined entities) is kept";
  // The reference is followed when the text is read, and the "&amp;" inside the entity becomes a
  // plain ampersand.
  EXPECT_EQ(plain.DocumentElement().Text(), "[one & two]");
}

TEST_F(XmlDocumentTest, WhitespaceBetweenElementsIsDropped) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<cache>\n  <file> <host> keep </host></file>\n</cache>"));
  // Without the dropping, the line breaks around file would count as two more children.
  ASSERT_EQ(doc.DocumentElement().Children().size(), 1u);
  // Spaces beside real text are kept; dropping applies to text that is nothing but whitespace.
  EXPECT_EQ(doc.DocumentElement().FirstChild().FirstChild().Text(), " keep ");
}

TEST_F(XmlDocumentTest, CDataKeepsItsTextAcrossASave) {
  // Chosen around the "]]>" terminator: inside, alone, overlapping, and cut short right before the
  // real end. For instance "a]]>b" is written as two sections holding "a]]" and ">b".
  const std::string texts[] = {"", "a]]>b", "]]>", "]]]]>>", "x]]", "<![CDATA[", "tab\tnl\n"};
  for (const std::string& text : texts) {
    XmlDocument doc;
    XmlNode root = doc.DocumentNode().AppendElement("p");
    ASSERT_TRUE(root.AppendCData(text)) << text;
    XmlDocument again;
    ASSERT_TRUE(again.LoadXml(doc.Xml())) << doc.Xml();
    // Compares the joined text rather than the nodes, since one section may come back as several.
    EXPECT_EQ(again.DocumentElement().Text(), text);
  }
}

TEST_F(XmlDocumentTest, RefusesWhatXmlCannotHold) {
  XmlDocument doc;
  XmlNode root = doc.DocumentNode().AppendElement("r");
  XmlNode text = root.AppendText("t");
  // The explicit length keeps the NUL and what follows it; built from the bare literal, the string
  // would end after "a".
  const std::string badText[] = {std::string("a\0b", 3), "\x01", "\x1f", "\xff", "\xc0\xaf",
                                 "\xed\xa0\x80", "\xef\xbf\xbe"};
  for (const std::string& bad : badText) {
    EXPECT_FALSE(root.AppendText(bad));
    EXPECT_FALSE(root.AppendCData(bad));
    EXPECT_FALSE(root.SetAttribute("a", bad));
    EXPECT_FALSE(text.SetText(bad));
  }
  EXPECT_FALSE(root.AppendCData("a\rb")) << "CDATA would turn CR into LF";
  EXPECT_TRUE(root.AppendText("a\rb"));
  for (const char* badName : {"", "1x", "a b", "a\"", "<a>", "a/b"}) {
    EXPECT_FALSE(root.AppendElement(badName)) << badName;
    EXPECT_FALSE(root.SetAttribute(badName, "v")) << badName;
  }
  EXPECT_FALSE(text.AppendElement("x")) << "text holds no children";
  EXPECT_FALSE(XmlNode().AppendElement("x"));
  // The two accepted texts stand side by side and the refused calls left no trace. The carriage
  // return is written as "&#13;", which is why it survives the reload below.
  EXPECT_EQ(doc.Xml(), "<r>ta&#13;b</r>\n");
  XmlDocument again;
  ASSERT_TRUE(again.LoadXml(doc.Xml()));
  EXPECT_EQ(again.DocumentElement().Text(), "ta\rb");
}

TEST_F(XmlDocumentTest, RemoveAndMove) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<r a='1' b='2'><x/><y><z/></y><w/></r>"));
  XmlNode root = doc.DocumentElement();
  EXPECT_TRUE(root.RemoveAttribute("a"));
  EXPECT_FALSE(root.RemoveAttribute("a"));
  EXPECT_FALSE(root.RemoveAttribute("never"));

  // The handles are x, y and w, and they keep meaning those nodes while the order in the tree
  // changes.
  std::vector<XmlNode> kids = root.Children();
  XmlNode z = kids[1].FirstChild();
  EXPECT_FALSE(root.RemoveChild(z)) << "not a direct child";
  // Moves x from the front to the end, which gives y, w, x.
  EXPECT_TRUE(root.AppendChild(kids[0]));
  EXPECT_EQ(root.Xml(), "<r b=\"2\"><y><z/></y><w/><x/></r>");
  EXPECT_FALSE(z.AppendChild(kids[1])) << "a node cannot go below itself";
  EXPECT_FALSE(kids[1].AppendChild(root));
  // Puts w below z, which is itself below y, so removing y next destroys all three. From then on
  // kids[1], kids[2] and z must not be used.
  EXPECT_TRUE(z.AppendChild(kids[2]));
  EXPECT_TRUE(root.RemoveChild(kids[1]));
  EXPECT_EQ(root.Xml(), "<r b=\"2\"><x/></r>");

  XmlDocument other;
  XmlNode foreign = other.DocumentNode().AppendElement("f");
  EXPECT_FALSE(root.AppendChild(foreign)) << "nodes stay in their document";
  EXPECT_FALSE(root.RemoveChild(foreign));

  // Destroys x as well, so no handle in kids is valid after this.
  EXPECT_TRUE(root.SetText("plain"));
  EXPECT_EQ(root.Xml(), "<r b=\"2\">plain</r>");
  EXPECT_TRUE(root.SetText(""));
  EXPECT_FALSE(root.FirstChild());
}

TEST_F(XmlDocumentTest, MovedDocumentKeepsItsNodes) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<a><b/></a>"));
  // Taken before the move, to show that the node stays where it is in memory and only its owner
  // changes.
  XmlNode b = doc.DocumentElement().FirstChild();
  XmlDocument moved = std::move(doc);
  EXPECT_EQ(b.Parent(), moved.DocumentElement());
  EXPECT_FALSE(doc.DocumentElement());  // NOLINT(bugprone-use-after-move)
  // Loading gives the moved-from object a new tree.
  EXPECT_TRUE(doc.LoadXml("<c/>"));
}

}  // namespace
}  // namespace dovetail
