/*
 * Drives the action group through the scriptable object and checks the XML it leaves in the
 * session's action document. Files go in through ADDFILE, and the serialized document is then
 * compared with exact text, so element order, escaping and the final newline all count. A fake
 * transfer client plays the server for the name lookup, and its recorded requests show whether a
 * question was asked. Failures are checked by both the return value and the recorded error number.
 */
#include "actions/action_group.h"

#include <gmock/gmock.h>

#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

VARIANT Text(const std::string& text) { return MakeBstrVariant(text); }
// A VT_EMPTY variant, which is not the same as Text(""). As a file name beside a GUID it makes
// ADDFILE ask the server, while an empty string is taken as the name itself.
VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

class ActionGroupTest : public SessionFixture {
 protected:
  // ADDFILE through the object, with the arguments a script passes.
  HRESULT AddFile(VARIANT name, VARIANT path, VARIANT guid, VARIANT version) {
    // The wrappers own the variants from here on, so a caller must pass a fresh Text() for each
    // argument and not reuse one.
    UniqueVariant n(name), p(path), g(guid), v(version);
    return object->ADDFILE(*n, *p, *g, *v);
  }
  // Gives "" when there is no document at all, which differs from the "<DocGroup/>" of a started
  // but empty group.
  std::string Group() { return object->actions().actionDocument ? object->actions().actionDocument->Xml() : ""; }
};

TEST_F(ActionGroupTest, EntriesAreAddedOnceInTheirDocumentLayout) {
  ASSERT_EQ(object->ClearActions(), S_OK);
  // The "default" element is still missing here because the first ADDFILE creates it, not the
  // reset.
  EXPECT_EQ(Group(), "<DocGroup/>\n");
  EXPECT_EQ(AddFile(Text("a.prt"), Text("/main/p"), Text("{G}"), Text("2")), S_OK);
  // The version is no part of the match on name, folder and GUID, so version 9 finds the entry
  // holding 2 and nothing is appended.
  EXPECT_EQ(AddFile(Text("a.prt"), Text("/main/p"), Text("{G}"), Text("9")), S_OK)
      << "the same file again keeps its first version";
  EXPECT_EQ(AddFile(Text("b.prt"), Text("/main/p"), Empty(), Empty()), S_OK);
  // An absent and an empty GUID both end as <guid/>, but the version differs: absent leaves out
  // "rev", while an empty string writes <rev/>.
  EXPECT_EQ(AddFile(Text("c.prt"), Text("/main/p"), Text(""), Text("")), S_OK);
  // Other types count as absent: an empty name, and no question to the server.
  EXPECT_EQ(AddFile(MakeI4Variant(7), Text("/main/q"), Text("{H}"), MakeI4Variant(3)), S_OK);
  EXPECT_EQ(Group(),
            "<DocGroup><default ID=\"0\">"
            "<ci type=\"file\"><name>a.prt</name><vpath>/main/p</vpath><guid>{G}</guid>"
            "<rev>2</rev></ci>"
            "<ci type=\"file\"><name>b.prt</name><vpath>/main/p</vpath><guid/></ci>"
            "<ci type=\"file\"><name>c.prt</name><vpath>/main/p</vpath><guid/><rev/></ci>"
            "<ci type=\"file\"><name/><vpath>/main/q</vpath><guid>{H}</guid></ci>"
            "</default></DocGroup>\n");
  EXPECT_TRUE(client.requests.empty());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ActionGroupTest, ValuesMatchOnlyTheirOwnEntryWhateverTheyHold) {
  // Quotes, brackets and XPath fragments would break or widen a query built by pasting text. "Bob"
  // and the name ending in "prt2" overlap the first name, so they would expose a match on part of
  // the text.
  const std::string names[] = {"Bob's part.prt", "say \"hi\".prt", "a']|//ci['.prt",
                               "x\" or \"1\"=\"1",  "<&>]]>.prt",     "C:\\w\\part.prt",
                               "Bob",             "Bob's part.prt2"};
  // The second round adds every name again, and each must find its own entry, so the count stays
  // at eight.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& name : names) {
      ASSERT_EQ(AddFile(Text(name), Text("/main/p\\q"), Text("{G}"), Empty()), S_OK) << name;
    }
  }
  std::vector<XmlNode> entries = object->actions().actionRoot.Children();
  ASSERT_EQ(entries.size(), std::size(names));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The name is the first child because AppendEntry writes it first, and entries keep the order
    // in which they were added.
    EXPECT_EQ(entries[i].FirstChild().Text(), names[i]);
  }
  EXPECT_NE(Group().find("<name>&lt;&amp;&gt;]]&gt;.prt</name>"), std::string::npos) << Group();
  XmlDocument reread;
  ASSERT_TRUE(reread.LoadXml(Group()));
  EXPECT_EQ(reread.Xml(), Group()) << "stored escaped, read back the same";
}

TEST_F(ActionGroupTest, NameFromIdentityAsksTheServer) {
  UseFakeClient();
  session().serverRoot = "http://vault/x/";
  // The replies serve the three calls in order. The first is split at its last slash into
  // "/Projects/A" and "/part.prt", the second has no slash and so gets an empty folder, and the
  // third holds no text, which makes the call fail.
  client.replies = {FakeTransferClient::Answer("/Projects/A/part.prt"),
                    FakeTransferClient::Answer("nofolder.prt"), FakeTransferClient::Absent()};
  EXPECT_EQ(AddFile(Empty(), Text("/ignored"), Text("{G1}"), Empty()), S_OK);
  EXPECT_EQ(AddFile(Empty(), Text("/ignored"), Text("{G2}"), Empty()), S_OK);
  session().errorList.Insert(1, "older");
  EXPECT_EQ(AddFile(Empty(), Text("/ignored"), Text("{unknown}"), Empty()), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("1822", "ERROR: Invalid server parameter.")))
      << "the question empties the list first";
  EXPECT_THAT(client.requests,
              ElementsAre("http://vault/x/brenlowsearch/GetFileName.asp?GUID={G1}&Scope=",
                          "http://vault/x/brenlowsearch/GetFileName.asp?GUID={G2}&Scope=",
                          "http://vault/x/brenlowsearch/GetFileName.asp?GUID={unknown}&Scope="));
  EXPECT_EQ(Group(),
            "<DocGroup><default ID=\"0\">"
            "<ci type=\"file\"><name>/part.prt</name><vpath>/Projects/A</vpath>"
            "<guid>{G1}</guid></ci>"
            "<ci type=\"file\"><name>nofolder.prt</name><vpath/><guid>{G2}</guid></ci>"
            "</default></DocGroup>\n");
}

TEST_F(ActionGroupTest, TextXmlCannotHoldIsRefusedAndLeavesNothing) {
  // A control character, an embedded NUL and a byte that never occurs in UTF-8. The explicit
  // length 3 keeps the string from ending at the NUL.
  for (const std::string& bad : {std::string("a\x01.prt"), std::string("a\0b", 3),
                                 std::string("\xff")}) {
    EXPECT_EQ(AddFile(Text("ok.prt"), Text("/p"), Text(bad), Empty()), E_FAIL);
    EXPECT_THAT(Errors(), ElementsAre(Pair("1823", "ERROR: Failed to add file to XML DOM.")));
  }
  // The empty "default" element remains because it is found or created before the texts are
  // checked.
  EXPECT_EQ(Group(), "<DocGroup><default ID=\"0\"/></DocGroup>\n");
}

TEST_F(ActionGroupTest, GroupLivesInWhateverDocumentTheSessionHolds) {
  // The linked-file step leaves its page answer in the action document.
  object->actions().actionDocument = std::make_unique<XmlDocument>();
  // The "default" element is searched for at any depth, so the entry lands inside <x> and not
  // under the document element.
  ASSERT_TRUE(object->actions().actionDocument->LoadXml("<links><x><default ID='0'/></x></links>"));
  EXPECT_EQ(AddFile(Text("a"), Text("/p"), Empty(), Empty()), S_OK);
  EXPECT_EQ(Group(),
            "<links><x><default ID=\"0\"><ci type=\"file\"><name>a</name><vpath>/p</vpath>"
            "<guid/></ci></default></x></links>\n");
  // The document object still exists, so ADDFILE does not start a new group. It finds no document
  // element and reports 1821.
  ASSERT_FALSE(object->actions().actionDocument->LoadXml("<bad")) << "a failed load leaves no element";
  EXPECT_EQ(AddFile(Text("a"), Text("/p"), Empty(), Empty()), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("1821", "ERROR: Failed to Get the XML Node.")));

  EXPECT_EQ(object->BeginHook(), S_OK);
  EXPECT_TRUE(object->actions().hookActive);
  EXPECT_EQ(Group(), "<DocGroup/>\n") << "a hook starts a clean group";
}

TEST_F(ActionGroupTest, PostFailuresAreRecorded) {
  ASSERT_EQ(object->ClearActions(), S_OK);
  // ClearActions left a document element to send, so the failure comes from opening the request
  // and not from an empty group.
  EXPECT_EQ(object->PostHook(), E_FAIL) << "before Init there is no server to post to";
  EXPECT_THAT(Errors(),
              ElementsAre(Pair("1835", "ERROR: Failed to open HTTP request for XML post.")));
  // Without a document element the post stops before it looks up the server, hence 1833 and not
  // 1835.
  ASSERT_FALSE(object->actions().actionDocument->LoadXml("not xml"));
  EXPECT_EQ(object->PostHook(), E_FAIL);
  EXPECT_THAT(Errors(),
              ElementsAre(Pair("1833", "ERROR: Failed to find any elements to send to server.")));
}

}  // namespace
}  // namespace dovetail
