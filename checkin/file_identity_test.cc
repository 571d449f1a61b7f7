// GetGuid, and what a check-in remembers and hands on about a file's vault
// identity.
#include "checkin/server_property_copy.h"
#include "checkout/local_copy_identity.h"

#include <gmock/gmock.h>

#include "checkin/testing/checkin_vault_fixture.h"
#include "platform/files.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Checks GetGuid and the two helpers that read a file's vault properties after a check-in.
// RememberLocalCopy asks the server for the properties and stores identity, revision and host in
// the local cache, which the tests read back through Cached. CopyServerProperties works on the
// local document instead, and its test compares the file's bytes before and after.
class FileIdentity : public CheckInVault {};

TEST_F(FileIdentity, GetGuidMakesNewVersionFourIdentities) {
  // An entry from before must survive: GetGuid neither empties the error list nor adds to it, not
  // even for the null pointer below.
  session().errorList.Insert(7, "ERROR: earlier");
  UniqueBstr first, second;
  ASSERT_EQ(object->GetGuid(first.Out()), S_OK);
  ASSERT_EQ(object->GetGuid(second.Out()), S_OK);
  for (const std::string& text : {first.Utf8(), second.Utf8()}) {
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters. With the brace at 0 and groups of
    // 8, 4, 4, 4 and 12 digits, the hyphens fall at 9, 14, 19 and 24.
    ASSERT_EQ(text.size(), 38u) << text;
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
    for (std::size_t hyphen : {9u, 14u, 19u, 24u}) EXPECT_EQ(text[hyphen], '-') << text;
    EXPECT_EQ(text[15], '4') << text;  // version 4
    // The fourth group starts with the variant bits 10, which leaves only 8, 9, A or B as its
    // first digit.
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
  }
  EXPECT_NE(first.Utf8(), second.Utf8());
  EXPECT_EQ(object->GetGuid(nullptr), E_POINTER);
  EXPECT_THAT(Targets(), IsEmpty());
  EXPECT_THAT(Errors(), ElementsAre(Pair("7", "ERROR: earlier")));
}

TEST_F(FileIdentity, RememberLocalCopyWritesTheServersIdentity) {
  // Fields are separated by "!?!" and found by name, so GUID need not come first.
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("Rev=B.3!?!GUID={AB-12}!?!Author=x");
  std::string local = WriteLocal("part.prt", "x");
  EXPECT_EQ(RememberLocalCopy(session(), object->workspace(), "/srv/docs/part.prt", local), S_OK);
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/getProps.asp?path=/docs/&filename=part.prt"));
  EXPECT_EQ(Cached(local, "guid"), "{AB-12}");
  EXPECT_EQ(Cached(local, "revstring"), "B.3");
  EXPECT_EQ(Cached(local, "host"), HostAndPort());
}

TEST_F(FileIdentity, RememberLocalCopyLearnsNothingUntrue) {
  std::string local = WriteLocal("part.prt", "x");
  // Fills the cache with a known identity and revision, so that the replies below have something
  // they could wrongly overwrite.
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("GUID={OLD}!?!Rev=1");
  ASSERT_EQ(RememberLocalCopy(session(), object->workspace(), "/srv/docs/part.prt", local), S_OK);

  // A reply without a usable GUID gives S_FALSE and changes nothing: even its Rev=2 is not stored,
  // because a new revision beside the old identity would be a false pair.
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("Rev=2");
  EXPECT_EQ(RememberLocalCopy(session(), object->workspace(), "/srv/docs/part.prt", local), S_FALSE);
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("GUID=!?!Rev=2");
  EXPECT_EQ(RememberLocalCopy(session(), object->workspace(), "/srv/docs/part.prt", local), S_FALSE);
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("ERROR: no such file");
  session().errorList.Insert(2114, "ERROR: the caller's");
  EXPECT_EQ(RememberLocalCopy(session(), object->workspace(), "/srv/docs/part.prt", local), E_FAIL);
  EXPECT_EQ(Cached(local, "guid"), "{OLD}");
  EXPECT_EQ(Cached(local, "revstring"), "1");
  // The server's error stands in front of the caller's earlier entry and does not replace it.
  EXPECT_THAT(Errors(),
              ElementsAre(Pair("", "ERROR: no such file"), Pair("2114", "ERROR: the caller's")));
}

TEST_F(FileIdentity, CopyServerPropertiesLeavesTheDocumentAsItWas) {
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("Rev=B.9!?!Title=New title!?!Client=x");
  // A plain text file is passed over without even a property request.
  std::string text = WriteLocal("notes.txt", "plain text");
  CopyServerProperties(session(), "/srv/docs/", "notes.txt", text);
  EXPECT_THAT(Targets(), IsEmpty());

  std::string original;
  // The document is copied into the work folder, so the test data itself is not the file being
  // worked on.
  ASSERT_TRUE(ReadWholeFile(std::string(DOCPROPS_TESTDATA) + "/custom.doc", &original));
  std::string document = WriteLocal("custom.doc", original);
  CopyServerProperties(session(), "/srv/docs/", "custom.doc", document);
  EXPECT_THAT(Targets(), ElementsAre("/SILTMARSH/ui/getProps.asp?path=/docs/&filename=custom.doc"));
  std::string after;
  ASSERT_TRUE(ReadWholeFile(document, &after));
  // Compared as a bool so that a mismatch prints the message and not the binary contents.
  EXPECT_TRUE(after == original) << "the checked-in document must stay the vault's copy";
}

}  // namespace
}  // namespace dovetail
