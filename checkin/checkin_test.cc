// One check-in on the wire, branch by branch, against the scripted vault
// through the real transfer client.
#include <gmock/gmock.h>

#include "checkin/testing/checkin_vault_fixture.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Eleven bytes with the line feed, which is the filesize=11 in kSpace. A change here must be
// carried into kSpace and kBytesChecksum.
constexpr char kBytes[] = "part bytes\n";
constexpr char kBytesChecksum[] =
    "0x6D0A1030";  // upper-case digits: compared without regard to case

// The targets of a plain check-in of /srv/docs/part.prt. The leading "/srv" picks the server and
// does not appear in path=, which starts at /docs/.
const char kCrc[] = "/SILTMARSH/ui/fileStatus.asp?filename=part.prt&path=/docs/&action=CRC";
const char kSpace[] = "/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=11";
const char kMakeDir[] = "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt&action=makeDir";
// The folder part of this target, up0815/, returns as incoming= in the registration request, which
// ties the uploaded bytes to the vault file.
const char kUpload[] = "/ASUserInfoup0815/part.prt";
const char kProps[] = "/SILTMARSH/ui/getProps.asp?path=/docs/&filename=part.prt";

class CheckInWire : public CheckInVault {};

// Covers the full path of a check-in whose content differs from the vault's. The caller's "A" goes
// out as revision=A, and the answer "7\r\n" comes back as "7", without its line end.
TEST_F(CheckInWire, CheckInOfNewContentUploadsRegistersAndRemembers) {
  ScriptVault();
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "checkIn").Answer("7\r\n");
  std::string local = WriteLocal("part.prt", kBytes);
  std::string version = "A";
  EXPECT_EQ(CheckInEx(local, "/srv/docs/part.prt", CHECKIN, &version), S_OK);
  EXPECT_EQ(version, "7");
  // ElementsAre fixes both order and number: compare checksums, ask for space, make the upload
  // folder, send the bytes, register, then read the properties. One extra or swapped request fails
  // the test.
  EXPECT_THAT(Targets(),
              ElementsAre(kCrc, kSpace, kMakeDir, kUpload,
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt"
                          "&incoming=up0815/&action=checkIn&revision=A&return=latestRevNum",
                          kProps));
  EXPECT_EQ(BodyOf(kUpload), std::string("PUT ") + kBytes);
  // Without KEEPCHECKEDOUT the local copy ends up read-only; the tests that pass that flag expect
  // it to stay writable.
  EXPECT_TRUE(IsReadOnly(local));
  EXPECT_EQ(Cached(local, "guid"), "{G1}");
  EXPECT_EQ(Cached(local, "revstring"), "7");
  EXPECT_THAT(Errors(), IsEmpty());
}

// The scripted CRC answer equals the checksum of the local bytes, so both check-ins stop short of
// space check, upload and registration.
TEST_F(CheckInWire, UnchangedContentIsNotUploaded) {
  ScriptVault(kBytesChecksum);
  std::string local = WriteLocal("part.prt", kBytes);
  // Kept checked out: nothing more is said to the server.
  EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt", CHECKIN | KEEPCHECKEDOUT), S_OK);
  EXPECT_THAT(Targets(), ElementsAre(kCrc));
  EXPECT_FALSE(IsReadOnly(local));
  // Otherwise the check-out is released.
  EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt", CHECKIN), S_OK);
  // Targets() keeps growing over the whole test: the first kCrc belongs to the earlier check-in,
  // and the other three requests to this one.
  EXPECT_THAT(
      Targets(),
      ElementsAre(kCrc, kCrc,
                  "/SILTMARSH/ui/checkout.asp?path=/docs/&filename=part.prt&action=undo", kProps));
  EXPECT_EQ(Cached(local, "guid"), "");  // nothing was registered
}

// An add asks whether the name and then the GUID exist, in place of the checksum request. The name
// holds "&" and a space to show two escapings: the query has a%26b%20c.prt, while the PUT target
// keeps the "&" and escapes just the space.
TEST_F(CheckInWire, AddFileAsksNameAndIdentityAndSendsWhereFrom) {
  ScriptVault();
  std::string local = WriteLocal("a&b c.prt", kBytes);
  // The texts after the flags are version, comment and GUID. The empty version leaves revision=
  // out of the registration altogether.
  EXPECT_EQ(CheckIn(local, "/srv/docs/a&b c.prt", ADDFILE, "", "first try", "{N1}"), S_OK);
  EXPECT_THAT(
      Targets(),
      ElementsAre("/SILTMARSH/ui/checkin.asp?path=/docs/&filename=a%26b%20c.prt&action=exist",
                  "/SILTMARSH/brenlowsearch/GUIDexist.asp?GUID={N1}",
                  "/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=11",
                  "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=a%26b%20c.prt&action=makeDir",
                  "/ASUserInfoup0815/a&b%20c.prt",
                  "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=a%26b%20c.prt&incoming=up0815/"
                  "&action=addFile&location=" +
                      OnWire(local) + "&machineName=" + MachineName() +
                      "&comment=first%20try&guid={N1}&return=latestRevNum",
                  "/SILTMARSH/ui/getProps.asp?path=/docs/&filename=a%26b%20c.prt"));
  EXPECT_EQ(BodyOf("/ASUserInfoup0815/a&b%20c.prt"), std::string("PUT ") + kBytes);
}

// With POST the "&" in the upload target is escaped as %26 too, where PUT leaves it plain.
TEST_F(CheckInWire, PostUploadsCarryTheEscapedName) {
  ScriptVault();
  // The map's key is the first segment of the server path, so this setting applies to paths below
  // /srv.
  session().serverMap["srv"].uploadMethod = "POST";
  std::string local = WriteLocal("a&b c.prt", kBytes);
  EXPECT_EQ(CheckIn(local, "/srv/docs/a&b c.prt", CHECKIN | KEEPCHECKEDOUT), S_OK);
  EXPECT_EQ(BodyOf("/ASUserInfoup0815/a%26b%20c.prt"), std::string("POST ") + kBytes);
  // Kept checked out under the plain name, and left writable.
  EXPECT_THAT(Targets(),
              ::testing::Contains("/SILTMARSH/ui/checkout.asp?path=/docs/&filename=a%26b%20c.prt"
                                  "&action=checkout&location=" +
                                  OnWire(local) + "&machineName=" + MachineName()));
  EXPECT_FALSE(IsReadOnly(local));
}

// The same flag takes both branches, steered by the answer to action=exist: S_OK leads to a
// checkIn registration, S_FALSE to addFile. The checksum request still names part.prt.3, but
// upload and registration use part.prt, without the copy number.
TEST_F(CheckInWire, CheckInAddChoosesByTheExistenceAnswer) {
  ScriptVault();
  std::string local = WriteLocal("part.prt.3", kBytes);
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "exist").Answer("S_OK");
  ASSERT_EQ(CheckIn(local, "/srv/docs/part.prt.3", CHECKINADD, "", "", "{N1}"), S_OK);
  EXPECT_THAT(Targets(),
              ElementsAre("/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt.3&action=exist",
                          "/SILTMARSH/ui/fileStatus.asp?filename=part.prt.3&path=/docs/&action=CRC",
                          kSpace, kMakeDir, kUpload,
                          "/SILTMARSH/ui/checkin.asp?path=/docs/&filename=part.prt&incoming=up0815/"
                          "&action=checkIn&guid={N1}&return=latestRevNum",
                          kProps));

  // Seven requests have been recorded by now. They are cut off below so that the indexes count
  // from the start of the second check-in.
  std::size_t before = Targets().size();
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "exist").Answer("S_FALSE");
  ASSERT_EQ(
      CheckIn(WriteLocal("part.prt.3", kBytes), "/srv/docs/part.prt.3", CHECKINADD, "", "", "{N1}"),
      S_OK);
  std::vector<std::string> second = Targets();
  second.erase(second.begin(), second.begin() + before);
  // Asserted rather than expected, since the indexing below would run past the end of a shorter
  // list. Index 1 is the GUID question and index 5 the registration, just before the closing
  // getProps.
  ASSERT_EQ(second.size(), 7u);
  EXPECT_EQ(second[1], "/SILTMARSH/brenlowsearch/GUIDexist.asp?GUID={N1}");
  EXPECT_THAT(second[5], ::testing::HasSubstr("&action=addFile&location="));
}

// The registration is the last request here: with the local copy gone, no properties are fetched
// and no cache entry is made.
TEST_F(CheckInWire, DeleteOnUploadRemovesTheLocalCopyAfterTheRegistration) {
  ScriptVault();
  std::string local = WriteLocal("part.prt", kBytes);
  EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt", CHECKIN | DELETE_ON_UPLOAD), S_OK);
  EXPECT_FALSE(FileExists(local));
  EXPECT_EQ(BodyOf(kUpload), std::string("PUT ") + kBytes);
  EXPECT_THAT(Targets().back(), ::testing::HasSubstr("&action=checkIn&"));
  EXPECT_EQ(Cached(local, "guid"), "");
  EXPECT_THAT(Errors(), IsEmpty());
}

// Zero bytes take the same route as other content: filesize=0 is asked for, and a PUT with an
// empty body is sent, hence "PUT " with nothing after the space.
TEST_F(CheckInWire, AnEmptyFileIsUploadedAndRegistered) {
  ScriptVault();
  std::string local = WriteLocal("part.prt", "");
  EXPECT_EQ(CheckIn(local, "/srv/docs/part.prt", ADDFILE), S_OK);
  EXPECT_THAT(Targets(), ::testing::Contains(
                             "/SILTMARSH/ui/checkin.asp?path=/docs/&action=checkSpace&filesize=0"));
  EXPECT_EQ(BodyOf(kUpload), "PUT ");
  EXPECT_EQ(Targets().back(), kProps);
  EXPECT_EQ(Cached(local, "guid"), "{G1}");
}

}  // namespace
}  // namespace dovetail
