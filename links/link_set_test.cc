/*
 * Checks the link set through the object's own methods, mostly by comparing the whole XML of the
 * set after a series of calls. The helpers turn plain strings into BSTRs and fill in fixed paths,
 * so that each test shows just the values it is about. The tests cover duplicates and replace
 * marks, the order of refusals, values with quotes and XPath syntax, and the life of a set from
 * its first parent to Clear. Steps within a test build on each other, since they share one object
 * and its set.
 */
#include "links/link_set.h"

#include <gmock/gmock.h>

#include "testing/session_fixture.h"

namespace dovetail {
namespace {

// The object, its session and the error list come from SessionFixture.
class LinkSetTest : public SessionFixture {
 protected:
  HRESULT CreateParent(const std::string& name, const std::string& vpath, const std::string& rev,
                       const std::string& guid, BOOL replace = 0, INT category = 0) {
    // The BSTR owners are named locals, so the strings outlive the call that borrows them.
    UniqueBstr n(name), v(vpath), r(rev), g(guid);
    return object->CreateParent(n.get(), v.get(), r.get(), g.get(), replace, category);
  }
  HRESULT AddChild(const std::string& parent, const std::string& child, const std::string& key,
                   INT type, INT category, const std::string& parentRev = "") {
    // The parent is looked up with vpath "/p/" and an empty guid, so a test must have created it
    // with just these; only its rev can be chosen.
    UniqueBstr pn(parent), pv("/p/"), pr(parentRev), pg(""), cn(child), cv("/c/"), cr("1"),
        cg("{C}"), k(key);
    return object->AddLinkExWithKey(pn.get(), pv.get(), pr.get(), pg.get(), cn.get(), cv.get(),
                                    cr.get(), cg.get(), k.get(), type, category);
  }
  // The placeholder text lets a comparison fail readably when there is no root.
  std::string Set() { return object->links().linkRoot ? object->links().linkRoot.Xml() : "(no set)"; }
};

TEST_F(LinkSetTest, ParentsAreKeptOnceAndTheirReplaceMarkFollowsTheFlag) {
  EXPECT_EQ(CreateParent("asm1.asm", "/p/", "2", "{G}"), S_OK);
  // The repeated call must find the first element, so the XML below holds one parent and not two.
  EXPECT_EQ(CreateParent("asm1.asm", "/p/", "2", "{G}"), S_OK);
  EXPECT_EQ(Set(), "<listgroup><parent name=\"asm1.asm\" vpath=\"/p/\" rev=\"2\" guid=\"{G}\"/>"
                   "</listgroup>");
  // The same four values again, now with a mark: the existing element gains replace="7" and keeps
  // its place before new.asm.
  EXPECT_EQ(CreateParent("asm1.asm", "/p/", "2", "{G}", VARIANT_TRUE, 7), S_OK);
  EXPECT_EQ(CreateParent("new.asm", "/p/", "", "", VARIANT_TRUE, -3), S_OK);
  EXPECT_EQ(Set(),
            "<listgroup><parent name=\"asm1.asm\" vpath=\"/p/\" rev=\"2\" guid=\"{G}\" "
            "replace=\"7\"/><parent name=\"new.asm\" vpath=\"/p/\" rev=\"\" guid=\"\" "
            "replace=\"-3\"/></listgroup>");
  // Category 9 must not be written, since 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0).
  EXPECT_EQ(CreateParent("asm1.asm", "/p/", "2", "{G}", 1, 9), S_OK) << "1 is neither";
  EXPECT_NE(Set().find("replace=\"7\""), std::string::npos);
  // Only asm1.asm loses its mark; new.asm keeps replace="-3" in the XML below.
  EXPECT_EQ(CreateParent("asm1.asm", "/p/", "2", "{G}", VARIANT_FALSE), S_OK);
  EXPECT_EQ(Set(),
            "<listgroup><parent name=\"asm1.asm\" vpath=\"/p/\" rev=\"2\" guid=\"{G}\"/>"
            "<parent name=\"new.asm\" vpath=\"/p/\" rev=\"\" guid=\"\" replace=\"-3\"/>"
            "</listgroup>");

  // The default UniqueBstr stands for the empty rev and guid that new.asm was created with.
  UniqueBstr n("new.asm"), v("/p/"), none;
  EXPECT_EQ(object->DeleteParent(n.get(), v.get(), none.get(), none.get()), S_OK);
  // The second removal finds nothing, which is S_FALSE and not an error.
  EXPECT_EQ(object->DeleteParent(n.get(), v.get(), none.get(), none.get()), S_FALSE);
  EXPECT_EQ(Set(), "<listgroup><parent name=\"asm1.asm\" vpath=\"/p/\" rev=\"2\" guid=\"{G}\"/>"
                   "</listgroup>");
}

TEST_F(LinkSetTest, ChildrenAreKeptOncePerCategoryUnderAnExistingParent) {
  UniqueBstr pn("asm1.asm"), pv("/p/"), cn("a.prt"), cv("/c/"), cr("4"), empty;
  EXPECT_EQ(object->AddLink(pn.get(), pv.get(), cn.get(), cv.get(), cr.get(), 1, 2), E_FAIL)
      << "no parent yet";
  ASSERT_EQ(CreateParent("asm1.asm", "/p/", "", ""), S_OK);
  // Differs from the parent above only in rev, so it must become a second element.
  ASSERT_EQ(CreateParent("asm1.asm", "/p/", "3", ""), S_OK);
  EXPECT_EQ(AddChild("asm1.asm", "b.prt", "k1", 5, 1), S_OK);
  // Name, vpath, rev, guid and category equal the child above, so the new key and type 6 are
  // dropped and k1 with type 5 stays.
  EXPECT_EQ(AddChild("asm1.asm", "b.prt", "other key", 6, 1), S_FALSE) << "key and type aside";
  EXPECT_EQ(AddChild("asm1.asm", "b.prt", "k2", 5, 2), S_OK) << "another category";
  EXPECT_EQ(AddChild("asm1.asm", "b.prt", "k3", 5, 1, "3"), S_OK) << "the other parent";
  EXPECT_EQ(object->AddLink(pn.get(), pv.get(), cn.get(), cv.get(), cr.get(), 1, 2), S_OK)
      << "AddLink finds the parent with empty rev and guid";
  // The same child as AddLink has just added: the empty texts match its empty guid, and type 9
  // instead of 1 makes no difference.
  EXPECT_EQ(object->AddLinkEx(pn.get(), pv.get(), empty.get(), empty.get(), cn.get(), cv.get(),
                              cr.get(), empty.get(), 9, 2),
            S_FALSE);
  // Children stand in the order they were added, and k3 sits under the parent with rev 3 alone.
  EXPECT_EQ(Set(),
            "<listgroup><parent name=\"asm1.asm\" vpath=\"/p/\" rev=\"\" guid=\"\">"
            "<child name=\"b.prt\" vpath=\"/c/\" rev=\"1\" guid=\"{C}\" key=\"k1\" type=\"5\" "
            "category=\"1\"/>"
            "<child name=\"b.prt\" vpath=\"/c/\" rev=\"1\" guid=\"{C}\" key=\"k2\" type=\"5\" "
            "category=\"2\"/>"
            "<child name=\"a.prt\" vpath=\"/c/\" rev=\"4\" guid=\"\" key=\"\" type=\"1\" "
            "category=\"2\"/></parent>"
            "<parent name=\"asm1.asm\" vpath=\"/p/\" rev=\"3\" guid=\"\">"
            "<child name=\"b.prt\" vpath=\"/c/\" rev=\"1\" guid=\"{C}\" key=\"k3\" type=\"5\" "
            "category=\"1\"/></parent></listgroup>");
}

TEST_F(LinkSetTest, RefusalsComeInTheirOrderAndChangeNothing) {
  ASSERT_EQ(CreateParent("a.asm", "/p/", "", ""), S_OK);
  const std::string before = Set();
  // The create value also serves for DeleteParent, which refuses the same names and paths.
  struct Case {
    std::string name, vpath;
    HRESULT create, add;
  } cases[] = {
      {"", "/p/", E_INVALIDARG, E_INVALIDARG},
      {"a.asm", "", E_INVALIDARG, E_INVALIDARG},
      {"a.asm", "C:\\work\\", E_INVALIDARG, E_INVALIDARG},
      {"a\\b.asm", "/p/", E_INVALIDARG, E_INVALIDARG},
      {std::string("a\x01.asm"), "/p/", E_INVALIDARG, E_INVALIDARG},
      {"\xff", "/p/", E_INVALIDARG, E_INVALIDARG},
  };
  // Each case is tried as a parent to create, a parent to delete, a link's parent and a link's
  // child. The last two rows hold a control character and a byte that is not valid UTF-8, neither
  // of which XML text can carry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.vpath);
    EXPECT_EQ(CreateParent(c.name, c.vpath, "", ""), c.create);
    UniqueBstr n(c.name), v(c.vpath), none, child("x.prt"), childPath("/c/");
    EXPECT_EQ(object->DeleteParent(n.get(), v.get(), none.get(), none.get()), c.create);
    EXPECT_EQ(object->AddLink(n.get(), v.get(), child.get(), childPath.get(), none.get(), 0, 0),
              c.add);
    // The parent a.asm exists here, so the refusal can only come from the child's values.
    EXPECT_EQ(object->AddLink(UniqueBstr("a.asm").get(), UniqueBstr("/p/").get(), n.get(),
                              v.get(), none.get(), 0, 0),
              c.add)
        << "the same for the child";
  }
  // Rev goes into the selection like name and vpath, so a backslash is refused there too.
  EXPECT_EQ(CreateParent("a.asm", "/p/", "C:\\rev", ""), E_INVALIDARG);
  EXPECT_EQ(AddChild("a.asm", "c.prt", std::string("bad\x02key"), 0, 0), E_INVALIDARG);
  // From here to the reset each call would be refused for being busy, which shows what is checked
  // before the flag.
  session().busy = true;
  EXPECT_EQ(CreateParent("", "/p/", "", ""), E_INVALIDARG) << "empty texts come first";
  EXPECT_EQ(CreateParent("a.asm", "/p/", "", ""), E_FAIL);
  EXPECT_EQ(object->DeleteParent(UniqueBstr("a.asm").get(), UniqueBstr("/p/").get(), nullptr,
                                 nullptr),
            E_FAIL);
  // Adding a child while busy has its own answer, E_UNEXPECTED, unlike the two parent calls above.
  EXPECT_EQ(AddChild("a.asm", "d.prt", "", 0, 0), E_UNEXPECTED);
  session().busy = false;
  // Compared with the set as it was before the first refusal, so a leftover element from any of
  // them would show.
  EXPECT_EQ(Set(), before);

  // The backslash rule covers only values that take part in the search; a key need only be text
  // XML can hold.
  EXPECT_EQ(AddChild("a.asm", "c.prt", "C:\\keys\\k", 0, 0), S_OK) << "a key is not selected on";
  EXPECT_NE(Set().find("key=\"C:\\keys\\k\""), std::string::npos);
}

TEST_F(LinkSetTest, ValuesSelectOnlyTheirOwnElementWhateverTheyHold) {
  // Quotes of both kinds, a closing bracket with a union, and an always-true condition would each
  // change a pattern they were pasted into. "Bob" and the name with a trailing space check that
  // neither prefixes nor trimmed texts match.
  const std::string names[] = {"Bob's part.prt", "say \"hi\".asm", "x\"] | //parent[\"",
                               "x' or '1'='1",   "<&>.asm",        "Bob", "Bob's part.prt "};
  // The second round must find every parent again, so the count stays at seven and not fourteen.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& name : names) ASSERT_EQ(CreateParent(name, "/p/", "", ""), S_OK);
  }
  std::vector<XmlNode> parents = object->links().linkRoot.Children();
  ASSERT_EQ(parents.size(), std::size(names));
  for (std::size_t i = 0; i < parents.size(); ++i) {
    EXPECT_EQ(parents[i].Attribute("name"), names[i]);
  }
  // The set keeps the raw text; escaping appears only when it is written out as XML.
  EXPECT_NE(Set().find("name=\"say &quot;hi&quot;.asm\""), std::string::npos);
  EXPECT_NE(Set().find("name=\"&lt;&amp;&gt;.asm\""), std::string::npos);
  // This name is third in the list, so its child must appear under index 2.
  EXPECT_EQ(AddChild("x\"] | //parent[\"", "c.prt", "", 0, 0), S_OK);
  EXPECT_EQ(object->links().linkRoot.Children()[2].Children().size(), 1u);
  // Must remove "Bob" alone and leave both names that begin with it, hence six parents and an
  // unchanged first one.
  EXPECT_EQ(object->DeleteParent(UniqueBstr("Bob").get(), UniqueBstr("/p/").get(), nullptr,
                                 nullptr),
            S_OK);
  EXPECT_EQ(object->links().linkRoot.Children().size(), std::size(names) - 1);
  EXPECT_EQ(object->links().linkRoot.Children()[0].Attribute("name"), "Bob's part.prt");
}

TEST_F(LinkSetTest, ASetStartsEmptyingTheErrorListAndEndsWithClear) {
  // An older error is planted so that the emptying of the list can be seen.
  RecordIfError(session(), "ERROR: older", 1);
  ASSERT_EQ(CreateParent("a.asm", "/p/", "", ""), S_OK);
  EXPECT_TRUE(Errors().empty()) << "starting the set empties the list";
  RecordIfError(session(), "ERROR: kept", 1);
  // The set already exists, so a second parent must not clear the list again.
  ASSERT_EQ(CreateParent("b.asm", "/p/", "", ""), S_OK);
  EXPECT_EQ(Errors().size(), 1u);

  EXPECT_EQ(object->Clear(), S_OK);
  // Clear drops the document itself and does not just empty it, which is what lets Submit tell
  // that there is no set.
  EXPECT_FALSE(object->links().linkDocument);
  EXPECT_EQ(object->Submit(), S_FALSE) << "no set, nothing sent";
  // A new set starts by itself after Clear and holds nothing of a.asm or b.asm.
  ASSERT_EQ(CreateParent("c.asm", "/p/", "", ""), S_OK);
  EXPECT_EQ(Set(), "<listgroup><parent name=\"c.asm\" vpath=\"/p/\" rev=\"\" guid=\"\"/>"
                   "</listgroup>");
}

}  // namespace
}  // namespace dovetail
