// The post hook over real HTTP.
#include <gmock/gmock.h>

#include "testing/vault_session.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Each test starts with a session connected to the test's HTTP server. Connecting costs one
// configuration request, which Later() leaves out.
class PostHookVaultTest : public VaultSession {
 protected:
  void SetUp() override {
    vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?127.0.0.1?vault?server|");
    ASSERT_EQ(Connect("/x"), S_OK);
  }
  // A null version becomes a zeroed variant, which is VT_EMPTY, so the entry gets no "rev". The
  // name is always a string, so the server is never asked for it.
  HRESULT AddFile(const char* name, const char* path, const char* version) {
    UniqueVariant n(MakeBstrVariant(name)), p(MakeBstrVariant(path)), g(MakeBstrVariant("")),
        v(version != nullptr ? MakeBstrVariant(version) : VARIANT{});
    return object->ADDFILE(*n, *p, *g, *v);
  }
  // The requests after the configuration request.
  std::vector<RecordedRequest> Later() {
    // Erasing the first element relies on SetUp having made its request, otherwise the list would
    // be empty.
    std::vector<RecordedRequest> all = vault.Requests();
    all.erase(all.begin());
    return all;
  }
};

TEST_F(PostHookVaultTest, AHookPostsTheFilesOfItsCheckInsAfterTheSecurityPage) {
  vault.On("/x/ui/security.asp").Answer("whatever");
  vault.On("/x/custom/posthook.asp").Answer("s_ok");
  ASSERT_EQ(object->BeginHook(), S_OK);
  ASSERT_EQ(AddFile("Bob's part.prt", "/main/p", "2"), S_OK);
  // Same name, folder and empty GUID as the line before, so version 3 is dropped and the body
  // below shows 2.
  ASSERT_EQ(AddFile("Bob's part.prt", "/main/p", "3"), S_OK);
  ASSERT_EQ(AddFile("<a&b>.prt", "/main/p", nullptr), S_OK);
  RecordIfError(session(), "ERROR: older", 1);
  EXPECT_EQ(object->EndHook(), S_OK) << "S_OK in any case";
  EXPECT_FALSE(object->actions().hookActive);
  EXPECT_TRUE(Errors().empty()) << "the post empties the error list";

  std::vector<RecordedRequest> later = Later();
  // Just the security page and the post: adding files sends nothing.
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].method, "GET");
  EXPECT_EQ(later[0].target, "/x/ui/security.asp");
  EXPECT_EQ(later[1].method, "POST");
  EXPECT_EQ(later[1].target, "/x/custom/posthook.asp");
  EXPECT_EQ(later[1].Header("Authorization"), "");
  // No final newline here, unlike the whole document's text, because the post serializes only the
  // document element.
  EXPECT_EQ(later[1].body,
            "<DocGroup><default ID=\"0\">"
            "<ci type=\"file\"><name>Bob's part.prt</name><vpath>/main/p</vpath><guid/>"
            "<rev>2</rev></ci>"
            "<ci type=\"file\"><name>&lt;a&amp;b&gt;.prt</name><vpath>/main/p</vpath><guid/></ci>"
            "</default></DocGroup>");
  EXPECT_EQ(object->PostHook(), S_OK) << "the group stays after a post";
  EXPECT_EQ(Later().back().body, later[1].body);
}

TEST_F(PostHookVaultTest, WhatThePageAnswersAndWhatCannotBePosted) {
  vault.On("/x/ui/security.asp").Drop();
  // Used up in order by the posts below: an empty body, then "S_OK" with status 500, then dropped
  // connections.
  vault.On("/x/custom/posthook.asp")
      .Answer("")
      .Times(1)
      .Answer("S_OK")
      .WithStatus(500)
      .Times(1)
      .Drop();
  // Connecting creates no action document, so the post returns before it touches the error list or
  // the network.
  EXPECT_EQ(object->PostHook(), E_FAIL) << "no action document";
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(Later().empty()) << "nothing sent";

  ASSERT_EQ(object->ClearActions(), S_OK);
  EXPECT_EQ(object->PostHook(), E_FAIL) << "an empty answer";
  EXPECT_TRUE(Errors().empty()) << "a failed security page is nobody's error";
  EXPECT_EQ(Later().back().body, "<DocGroup/>");
  EXPECT_EQ(object->PostHook(), S_OK) << "the status is not read";
  // The connection is dropped this time, so the send itself fails and 1836 is recorded, whereas
  // the empty answer above recorded nothing.
  EXPECT_EQ(object->PostHook(), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("1836", "ERROR: Failed to send XML post.")));

  // The page address is built anew for each post, so changing the scheme takes effect without
  // connecting again.
  session().scheme = "https";
  vault.On("/x/custom/posthook.asp").WithScheme("https").Answer("S_OK");
  EXPECT_EQ(object->PostHook(), S_OK) << "the post follows the connection's scheme";
  EXPECT_EQ(Later().back().scheme, "https");
}

}  // namespace
}  // namespace dovetail
