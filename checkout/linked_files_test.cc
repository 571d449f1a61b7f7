// Linked files against the scripted vault.
#include "checkout/linked_files.h"

#include <gmock/gmock.h>

#include "platform/automation/variant_description.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Scripts the answer of the links page, then asks for the links of one fixed linking file. Its
// name contains "#" so that the request URL also shows how the name is escaped.
class LinksVault : public ConnectedVaultSession {
 protected:
  HRESULT Fetch(const std::string& answer, LinkMap* links) {
    vault.On("/SILTMARSH/Utilities/GetLinks.asp").Answer(answer);
    return FetchLinkedFiles(session(), LocateFile(session(), "/srv/P/", "asm#1.asm"), links);
  }
};

// One "file" element as the links page sends it. `extra` lands inside the element after its other
// children, which is where the cases put a "downloadvpath".
std::string File(const std::string& guid, const std::string& name, const std::string& extra = "") {
  return "<file><name>" + name + "</name><vpath>/srv/P/</vpath><guid>" + guid +
         "</guid><rev>3</rev>" + extra + "</file>";
}

TEST_F(LinksVault, AnswerBecomesTheLinkMap) {
  // The selection needs at least one element between the root and "file", at whatever depth: {1}
  // inside "set" and {2} inside "set/deep" both count. An empty "downloadvpath" falls back to
  // vpath + name, and a "file" with only a GUID is still listed, with an empty path.
  struct Case {
    std::string answer;
    LinkMap links;
  } cases[] = {
      {"S_FALSE", {}},
      {"", {}},
      {"not <xml", {}},
      {"<links>" + File("{1}", "a.prt") + "</links>", {}},  // directly below the root: not a link
      {"<links><set>" + File("{1}", "a.prt") + "<deep>" + File("{2}", "b.prt") +
           "</deep></set></links>",
       {{"{1}", "/srv/P/a.prt"}, {"{2}", "/srv/P/b.prt"}}},
      {"<links><set>" + File("{1}", "a.prt", "<DownLoadVPath>/srv/Q/a2.prt</DownLoadVPath>") +
           File("{2}", "b.prt", "<downloadvpath></downloadvpath>") + "</set></links>",
       {{"{1}", "/srv/Q/a2.prt"}, {"{2}", "/srv/P/b.prt"}}},
      {"<links><set>" + File("{1}", "old.prt") + File("{1}", "new.prt") + "</set></links>",
       {{"{1}", "/srv/P/new.prt"}}},
      {"<links><set><file><guid>{9}</guid></file></set></links>", {{"{9}", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new map for each case, because FetchLinkedFiles adds to the map it is given and does not
    // clear it.
    LinkMap links;
    EXPECT_EQ(Fetch(c.answer, &links), S_OK);
    EXPECT_EQ(links, c.links);
  }
  // An unescaped "#" would begin the URL's fragment and cut the file name short, so it has to
  // travel as "%23"; the slashes stay as they are.
  EXPECT_THAT(Targets().front(), "/SILTMARSH/Utilities/GetLinks.asp?file=/srv/P/asm%231.asm");
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(LinksVault, ErrorTextAndFailedRequestFail) {
  LinkMap links;
  // The answer is recorded as an error without a number, hence the empty first half of the
  // expected pair.
  EXPECT_EQ(Fetch("ERROR: no links page", &links), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(std::make_pair("", "ERROR: no links page")));
  EXPECT_EQ(FetchLinkedFiles(session(), LocateFile(session(), "/down/P/", "a.asm"), &links), E_FAIL);
  EXPECT_THAT(Errors(), ::testing::Not(IsEmpty()));
  // Both failures return before the first write to the map.
  EXPECT_THAT(links, IsEmpty());
}

TEST_F(LinksVault, HookActionsSurviveTheLinksAnswer) {
  // `actionRoot` is a node of `actionDocument`, so loading the links answer into that same
  // document would replace the tree it belongs to. FetchLinkedFiles parses into a local document
  // instead.
  object->actions().actionDocument = std::make_unique<XmlDocument>();
  ASSERT_TRUE(object->actions().actionDocument->LoadXml("<actions><default><a/></default></actions>"));
  object->actions().actionRoot = object->actions().actionDocument->DocumentElement().FirstChild();
  LinkMap links;
  ASSERT_EQ(Fetch("<links><set>" + File("{1}", "a.prt") + "</set></links>", &links), S_OK);
  EXPECT_EQ(object->actions().actionDocument->Xml(), "<actions><default><a/></default></actions>\n");
  EXPECT_EQ(object->actions().actionRoot.Name(), "default");
}

// What GetNextFile and GetNextProperty hand out, one call each.
std::string NextFile(SourceControl* object) {
  // The "stale" values show that the call empties its out-values even when it has nothing to
  // return. The result begins with the decimal HRESULT: 0 is S_OK, 1 is S_FALSE.
  UniqueVariant path(MakeBstrVariant("stale")), guid(MakeBstrVariant("stale"));
  HRESULT hr = object->GetNextFile(path.get(), guid.get());
  return std::to_string(hr) + " " + DescribeVariant(*path) + " " + DescribeVariant(*guid);
}
std::string NextProperty(SourceControl* object) {
  UniqueVariant name(MakeBstrVariant("stale")), value(MakeBstrVariant("stale"));
  HRESULT hr = object->GetNextProperty(name.get(), value.get());
  return std::to_string(hr) + " " + DescribeVariant(*name) + " " + DescribeVariant(*value);
}

TEST_F(LinksVault, EachIterationReadsOnlyItsOwnMap) {
  EXPECT_EQ(NextFile(object), "1 VT_EMPTY VT_EMPTY");
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("Rev=2");
  UniqueVariant file(MakeBstrVariant("/srv/P/a.prt")), answered;
  ASSERT_EQ(object->GetProperties(*file, answered.get()), S_OK);
  // The session has one `mapPosition` for both iterations, and GetProperties has just started it
  // on the property map. NextFile must report the end without moving it, or the NextProperty call
  // below would miss "Rev".
  EXPECT_EQ(NextFile(object), "1 VT_EMPTY VT_EMPTY");
  EXPECT_EQ(NextProperty(object), "0 VT_BSTR \"Rev\" VT_BSTR \"2\"");

  object->retrieval().linkedFileMap = {{"/w/a.prt", "{1}"}};
  // Start comes after the assignment, since replacing the map's content invalidates iterators into
  // it.
  session().mapPosition.Start(object->retrieval().linkedFileMap);
  EXPECT_EQ(NextProperty(object), "1 VT_EMPTY VT_EMPTY");
  EXPECT_EQ(NextFile(object), "0 VT_BSTR \"/w/a.prt\" VT_BSTR \"{1}\"");
  EXPECT_EQ(NextFile(object), "1 VT_EMPTY VT_EMPTY");
  UniqueVariant one;
  EXPECT_EQ(object->GetNextFile(one.get(), nullptr), E_POINTER);
}

}  // namespace
}  // namespace dovetail
