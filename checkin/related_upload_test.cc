// Related-file upload: the names of each kind, and the requests of each kind
// against the scripted vault.
#include "checkin/related_upload.h"

#include <gmock/gmock.h>

#include "core/interfaces.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

TEST(RelatedNames, MultiDerivedNamePutsTheDescriptionBeforeTheMarker) {
  struct Case {
    const char* name;
    const char* description;
    const char* expected;
  } cases[] = {
      {"part.prt.!!^preview-lg^!!.jpg", "Front View", "part.prt.!!~Front View~^preview-lg^!!.jpg"},
      {"gear.asm.!!^bom^!!.xls", "Rev A.", "gear.asm.!!~Rev A~^bom^!!.xls"},
      {"x.!!#12^derived^!!.pdf", "a/b", "x.!!#~ab~12^derived^!!.pdf"},
      {"plain.pdf", "d", "~d~plain.pdf"},
      {"plain.pdf", "", "plain.pdf"},
      {"!x", "d", "~d~!x"},        // the only "!" first: nothing before the marker
      {"a!", "d", "~d~a!"},        // one "!": no head
      {"#1!!x", "d", "~d~#1!!x"},  // a leading "#" is no server-made number
      {"a.!!^k^!!", "!.#^?/\\~%ok", "a.!!~ok~^k^!!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiDerivedName(c.name, c.description), c.expected) << c.name;
  }
}

TEST(RelatedNames, KindAndExtension) {
  EXPECT_EQ(RelatedKind(PREVIEW_SMALL | PREVIEW_LARGE), PREVIEW_SMALL);
  EXPECT_EQ(RelatedKind(BOM | DERIVED), DERIVED);
  EXPECT_EQ(RelatedKind(MARKUP | MULTI_DERIVED), MARKUP);
  EXPECT_EQ(RelatedKind(OVERWRITE | DELETE_PREVIEW_ONUPLOAD), 0);
  EXPECT_EQ(LocalExtension("/out/gear.xls"), "xls");
  EXPECT_EQ(LocalExtension("/out/a.tar.gz"), "gz");
  EXPECT_EQ(LocalExtension("/home/u/my.dir/bom"), "");
  EXPECT_EQ(LocalExtension("C:\\my.dir\\bom"), "");
  EXPECT_EQ(LocalExtension("bom"), "");
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RelatedUploadVault : public ConnectedVaultSession {};

TEST_F(RelatedUploadVault, EachKindHasItsName) {
  struct Case {
    std::int32_t relation;
    const char* local;
    const char* serverAnswer;  // of the name request, for derived and associated files
    RelatedTarget target;
    std::vector<std::string> requests;
  } cases[] = {
      {THUMBNAIL, "/out/gear.png", nullptr, {"gear.prt.!!^preview-sm^!!.jpg", "preview"}, {}},
      {PREVIEW_LARGE | MULTI_DERIVED | DELETE_PREVIEW_ONUPLOAD, "/out/g.png", nullptr,
       {"gear.prt.!!~Front & Back 2~^preview-lg^!!.jpg", "preview"}, {}},
      {PREVIEW_AGIF, "/out/g", nullptr, {"gear.prt.!!^preview-agif^!!.gif", "preview"}, {}},
      {BOM, "/out/gear.xls", nullptr, {"gear.prt.!!^bom^!!.xls", "preview"}, {}},
      {BOM, "/home/u/my.dir/bom", nullptr, {"gear.prt.!!^bom^!!", "preview"}, {}},
      {MARKUP | MULTI_DERIVED, "/out/m.xml", nullptr, {"gear.prt", "markup"}, {}},
      {DERIVED | BOM, "/out/gear.pdf", "/P/gear.prt.!!#3^derived^!!.pdf",
       {"gear.prt.!!#3^derived^!!.pdf", "preview"},
       {"/SILTMARSH/ui/RelatedInfo.asp?basefile=/P/gear.prt&version=B%231&ext=pdf&ID=-1"
        "&key=Front%20%26%20Back%20%232&enum=2&action=name"}},
      {ASSOCIATED, "/out/gear.dwg", "/P/gear.dwg",
       {"gear.dwg", "preview"},
       {"/SILTMARSH/ui/RelatedInfo.asp?basefile=/P/gear.prt&version=B%231&ext=.dwg&ID=-1"
        "&key=Front%20%26%20Back%20%232&enum=3&action=name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.name);
    if (c.serverAnswer != nullptr) vault.On("/SILTMARSH/ui/RelatedInfo.asp").Answer(c.serverAnswer);
    std::size_t before = Targets().size();
    RelatedTarget target = RelatedUploadTarget(session(), "/srv/P/", "gear.prt", c.local,
                                               c.relation, "B#1", "Front & Back #2");
    EXPECT_EQ(target.name, c.target.name);
    EXPECT_EQ(target.action, c.target.action);
    std::vector<std::string> targets = Targets();
    EXPECT_EQ(std::vector<std::string>(targets.begin() + before, targets.end()), c.requests);
  }
}

TEST_F(RelatedUploadVault, AnAnswerThatNamesNothingLeavesTheNameToTheLocalFile) {
  for (const char* answer : {"", "ERROR: no derived files here", "/P/..", "/P/"}) {
    SCOPED_TRACE(answer);
    vault.On("/SILTMARSH/ui/RelatedInfo.asp").Answer(answer);
    EXPECT_EQ(RelatedUploadTarget(session(), "/srv/P/", "gear.prt", "/o/g.pdf", DERIVED, "", "")
                  .name,
              "");
    EXPECT_EQ(RelatedUploadTarget(session(), "/srv/P/", "gear.prt", "/o/g.pdf",
                                  ASSOCIATED | MULTI_DERIVED, "", "a/b")
                  .name,
              "~ab~");
  }
  EXPECT_THAT(Errors(), IsEmpty());
}

}  // namespace
}  // namespace dovetail
