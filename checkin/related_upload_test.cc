// Related-file upload: the names of each kind, and the requests of each kind
// against the scripted vault.
#include "checkin/related_upload.h"
#include "checkout/related_files.h"

#include <gmock/gmock.h>

#include "checkin/testing/checkin_vault_fixture.h"
#include "core/interfaces.h"
#include "testing/connected_vault_session.h"

namespace dovetail {
namespace {

// In the first case the last "!" ends the closing "!!", the head is "part.prt.!!^preview-lg^" and
// its last "!" sets the cut, so the description stands just before "^preview-lg^". Names without
// such a head, like "plain.pdf", get a cut of 0.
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
  // Kind bits can be combined, but one kind wins: the small preview over the large one, derived
  // over bill of materials.
  EXPECT_EQ(RelatedKind(PREVIEW_SMALL | PREVIEW_LARGE), PREVIEW_SMALL);
  EXPECT_EQ(RelatedKind(BOM | DERIVED), DERIVED);
  EXPECT_EQ(RelatedKind(MARKUP | MULTI_DERIVED), MARKUP);
  // Flags alone give 0, the value on which SendRelatedFile returns S_OK without sending.
  EXPECT_EQ(RelatedKind(OVERWRITE | DELETE_PREVIEW_ONUPLOAD), 0);
  EXPECT_EQ(LocalExtension("/out/gear.xls"), "xls");
  EXPECT_EQ(LocalExtension("/out/a.tar.gz"), "gz");
  // The dot belongs to a folder, which is cut off before the extension is looked for.
  EXPECT_EQ(LocalExtension("/home/u/my.dir/bom"), "");
  EXPECT_EQ(LocalExtension("C:\\my.dir\\bom"), "");
  EXPECT_EQ(LocalExtension("bom"), "");
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Needs only a connected session: these tests stop at the name and start no upload.
class RelatedUploadVault : public ConnectedVaultSession {};

// Kinds named locally have a null serverAnswer and expect no request. DERIVED | BOM shows that the
// winning kind alone decides: it asks the server with enum=2 and ignores the bill-of-materials
// name.
TEST_F(RelatedUploadVault, EachKindHasItsName) {
  constexpr UploadAction kPreview = UploadAction::kPreview, kMarkup = UploadAction::kMarkup;
  struct Case {
    std::int32_t relation;
    const char* local;
    const char* serverAnswer;  // of the name request, for derived and associated files
    RelatedTarget target;
    std::vector<std::string> requests;
  } cases[] = {
      {THUMBNAIL, "/out/gear.png", nullptr, {"gear.prt.!!^preview-sm^!!.jpg", kPreview}, {}},
      {PREVIEW_LARGE | MULTI_DERIVED | DELETE_PREVIEW_ONUPLOAD, "/out/g.png", nullptr,
       {"gear.prt.!!~Front & Back 2~^preview-lg^!!.jpg", kPreview}, {}},
      {PREVIEW_AGIF, "/out/g", nullptr, {"gear.prt.!!^preview-agif^!!.gif", kPreview}, {}},
      {BOM, "/out/gear.xls", nullptr, {"gear.prt.!!^bom^!!.xls", kPreview}, {}},
      {BOM, "/home/u/my.dir/bom", nullptr, {"gear.prt.!!^bom^!!", kPreview}, {}},
      {MARKUP | MULTI_DERIVED, "/out/m.xml", nullptr, {"gear.prt", kMarkup}, {}},
      {DERIVED | BOM, "/out/gear.pdf", "/P/gear.prt.!!#3^derived^!!.pdf",
       {"gear.prt.!!#3^derived^!!.pdf", kPreview},
       {"/SILTMARSH/ui/RelatedInfo.asp?basefile=/P/gear.prt&version=B%231&ext=pdf&ID=-1"
        "&key=Front%20%26%20Back%20%232&enum=2&action=name"}},
      {ASSOCIATED, "/out/gear.dwg", "/P/gear.dwg",
       {"gear.dwg", kPreview},
       {"/SILTMARSH/ui/RelatedInfo.asp?basefile=/P/gear.prt&version=B%231&ext=.dwg&ID=-1"
        "&key=Front%20%26%20Back%20%232&enum=3&action=name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.name);
    if (c.serverAnswer != nullptr) vault.On("/SILTMARSH/ui/RelatedInfo.asp").Answer(c.serverAnswer);
    // Targets() keeps growing over the cases, so this count marks where the case's own requests
    // begin.
    std::size_t before = Targets().size();
    // The "#" in the description is dropped from the stored name, giving "~Front & Back 2~", but
    // reaches the server in the key parameter as "%23". The key is sent even without
    // MULTI_DERIVED, which governs only the name.
    RelatedTarget target = RelatedUploadTarget(session(), "/srv/P/", "gear.prt", c.local,
                                               c.relation, "B#1", "Front & Back #2");
    EXPECT_EQ(target.name, c.target.name);
    EXPECT_EQ(target.action, c.target.action);
    std::vector<std::string> targets = Targets();
    EXPECT_EQ(std::vector<std::string>(targets.begin() + before, targets.end()), c.requests);
  }
}

// NameFromServer must turn each of these answers into an empty name: no text, an error text, a
// parent segment and a folder without a file.
TEST_F(RelatedUploadVault, AnAnswerThatNamesNothingLeavesTheNameToTheLocalFile) {
  for (const char* answer : {"", "ERROR: no derived files here", "/P/..", "/P/"}) {
    SCOPED_TRACE(answer);
    vault.On("/SILTMARSH/ui/RelatedInfo.asp").Answer(answer);
    EXPECT_EQ(RelatedUploadTarget(session(), "/srv/P/", "gear.prt", "/o/g.pdf", DERIVED, "", "")
                  .name,
              "");
    // MULTI_DERIVED still puts the description into the empty name, "a/b" losing its slash, so the
    // result is no longer empty.
    EXPECT_EQ(RelatedUploadTarget(session(), "/srv/P/", "gear.prt", "/o/g.pdf",
                                  ASSOCIATED | MULTI_DERIVED, "", "a/b")
                  .name,
              "~ab~");
  }
  // An unusable name answer, even one starting with "ERROR:", leaves no entry in the session's
  // errors.
  EXPECT_THAT(Errors(), IsEmpty());
}

class RelatedSendVault : public CheckInVault {
 protected:
  void SetUp() override {
    CheckInVault::SetUp();
    ScriptVault();
    vault.On("/SILTMARSH/ui/RelatedInfo.asp").Answer("/docs/gear.prt.!!#4^derived^!!.pdf");
    // ScriptVault covers only the checkIn and addFile registrations; without these answers preview
    // and markup would get the default empty body and count as unanswered.
    for (const char* action : {"preview", "markup"}) {
      vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", action).Answer("S_OK");
    }
  }
  // Goes through the object's own method, so the variants and the backslashes of the server path
  // are converted on the way; the requests expect "/docs/".
  HRESULT Send(const std::string& local, std::int32_t relation, const std::string& version) {
    UniqueVariant l(MakeBstrVariant(local)), server(MakeBstrVariant("\\srv\\docs\\gear.prt")),
        v(MakeBstrVariant(version)), d(MakeBstrVariant("Front & Back"));
    return object->UploadRelatedFile(*l, *server, static_cast<ERelation>(relation), *v, *d);
  }
};

// Each file sent asks for space, gets the incoming folder, uploads and registers, in that order; a
// derived file asks for its name first. The answer's "#4" becomes "#~Front & Back~4", and the
// version "B#1" travels as "B%231".
TEST_F(RelatedSendVault, EachKindIsSentUnderItsName) {
  struct Case {
    std::int32_t relation;
    const char* local;
    std::vector<std::string> requests;
    bool deleted;
  } cases[] = {
      {PREVIEW_LARGE | DELETE_PREVIEW_ONUPLOAD, "big.png",
       {"/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3",
        "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=gear.prt.!!^preview-lg^!!.jpg&action=makeDir",
        "/ASUserInfoup0815/gear.prt.!!^preview-lg^!!.jpg",
        "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=gear.prt.!!^preview-lg^!!.jpg"
        "&incoming=up0815/&action=preview&revision=B%231&return=latestRevNum"},
       true},
      {MARKUP | MULTI_DERIVED, "notes.xml",
       {"/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3",
        "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=gear.prt&action=makeDir",
        "/ASUserInfoup0815//notes.xml",  // the local file's name with its separator
        "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=gear.prt&incoming=up0815/"
        "&action=markup&revision=B%231&return=latestRevNum"},
       false},
      {DERIVED | MULTI_DERIVED, "gear.pdf",
       {"/SILTMARSH/ui/RelatedInfo.asp?basefile=/docs/gear.prt&version=B%231&ext=pdf&ID=-1"
        "&key=Front%20%26%20Back&enum=2&action=name",
        "/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=3",
        "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=gear.prt.!!%23~Front%20%26%20Back~4"
        "^derived^!!.pdf&action=makeDir",
        "/ASUserInfoup0815/gear.prt.!!%23~Front%20&%20Back~4^derived^!!.pdf",
        "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=gear.prt.!!%23~Front%20%26%20Back~4"
        "^derived^!!.pdf&incoming=up0815/&action=preview&revision=B%231&return=latestRevNum"},
       false},
      {OVERWRITE | NO_PREVIEW_PROGRESS, "x.png", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    std::string local = WriteLocal(c.local, "abc");
    std::size_t before = Targets().size();
    EXPECT_EQ(Send(local, c.relation, "B#1"), S_OK);
    std::vector<std::string> targets = Targets();
    targets.erase(targets.begin(), targets.begin() + before);
    // What follows the registration (the property query of a kept copy) is the engine's.
    if (targets.size() > c.requests.size()) targets.resize(c.requests.size());
    EXPECT_EQ(targets, c.requests);
    EXPECT_EQ(FileExists(local), !c.deleted);
    // A copy that is kept turns read-only after its upload; the last case sends nothing, so its
    // file may stay writable.
    if (!c.deleted) {
      EXPECT_TRUE(IsReadOnly(local) || c.requests.empty());
    }
    EXPECT_THAT(Errors(), IsEmpty());
  }
}

TEST_F(RelatedSendVault, TransactionModeQueuesAndAnUnansweredRegistrationIsSuccess) {
  session().modeFlags = TRANSACTION_MODE | HEADLESS;
  EXPECT_EQ(Send(WriteLocal("s.png", "abc"), THUMBNAIL, ""), S_OK);
  ASSERT_EQ(object->transactions().transactionQueue.size(), 1u);
  // The stored name is already worked out when the entry is queued, though nothing has been sent.
  EXPECT_EQ(object->transactions().transactionQueue[0]->fileName, "gear.prt.!!^preview-sm^!!.jpg");
  EXPECT_EQ(object->transactions().transactionQueue[0]->action, UploadAction::kPreview);
  EXPECT_THAT(Targets(), IsEmpty());

  // Leaving transaction mode sends the next file at once, while the first entry stays queued.
  session().modeFlags = HEADLESS;
  // The empty body stands for a registration without an answer, which SendRelatedFile reports as
  // S_OK.
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "preview").Answer("");
  EXPECT_EQ(Send(WriteLocal("s.png", "abc"), THUMBNAIL, ""), S_OK);
}

}  // namespace
}  // namespace dovetail
