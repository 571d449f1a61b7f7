/*
 * Tests the scripted vault server by sending it real HTTP requests over the loopback address. Each
 * test first scripts answers with On or Otherwise, then calls Start, and only then connects a
 * client. It checks the responses the client received and, in some tests, the requests the server
 * recorded. Large bodies are included to cover answers served from disk and uploads stored there.
 */
#include "vault/scripted_vault.h"

#include <httplib.h>

#include <fstream>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string RandomBytes(std::size_t size) {
  std::mt19937 random(42);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// GoogleTest builds a new fixture for every test, so scripts and recorded requests do not carry
// over from one to the next.
class ScriptedVaultTest : public ::testing::Test {
 protected:
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", vault_.Port());
    // Targets go out exactly as written. With encoding on, the client could alter them, and the
    // comparison with the recorded targets would no longer hold.
    client.set_url_encode(false);
    return client;
  }
  // Writes `data` into a file of the test's own and returns its path.
  std::string WriteFile(const std::string& name, const std::string& data) {
    std::string path = vault_.Folder() + "/" + name;
    // The temporary stream closes at the end of this statement, so the data is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  ScriptedVault vault_;
};

TEST_F(ScriptedVaultTest, AnswersByPageAnyCaseAndQueryAndRecordsTargets) {
  // Two rules share one page: the request with action "check" meets the first, and the one with
  // "delete" falls to the second. Script and request differ in case for both the page and the
  // parameter name.
  vault_.On("/SILTMARSH/ui/delete.asp").WithQuery("action", "check").Answer("S_OK");
  vault_.On("/SILTMARSH/ui/delete.asp").Answer("ERROR: no action");
  vault_.Start();

  auto client = Client();
  auto checked = client.Get("/siltmarsh/UI/delete.asp?path=/projects&filename=a%20b.prt&ACTION=check");
  auto other = client.Get("/SILTMARSH/ui/delete.asp?path=/projects&action=delete");
  auto unscripted = client.Get("/SILTMARSH/ui/checkin.asp");

  // A failed connection leaves a result empty, so this must stop the test before any of them is
  // dereferenced.
  ASSERT_TRUE(checked && other && unscripted);
  EXPECT_EQ(checked->status, 200);
  EXPECT_EQ(checked->body, "S_OK");
  EXPECT_EQ(other->body, "ERROR: no action");
  EXPECT_EQ(unscripted->status, 404);
  // Targets are recorded in order of arrival with case, query and "%20" untouched, including the
  // one answered 404. The path checked below leaves out the query.
  EXPECT_THAT(vault_.Targets(),
              ElementsAre("/siltmarsh/UI/delete.asp?path=/projects&filename=a%20b.prt&ACTION=check",
                          "/SILTMARSH/ui/delete.asp?path=/projects&action=delete",
                          "/SILTMARSH/ui/checkin.asp"));
  EXPECT_EQ(vault_.Requests()[0].path, "/siltmarsh/UI/delete.asp");
  EXPECT_EQ(vault_.Requests()[0].method, "GET");
}

TEST_F(ScriptedVaultTest, QueuedAnswersThenTheLastRepeats) {
  // Times(2) applies to the "busy" answer, so requests one and two get 503 and the third gets
  // "S_OK". The fourth shows that the last answer repeats once the queue has run out.
  vault_.On("/ui/checkin.asp").Answer("busy").WithStatus(503).Times(2).Answer("S_OK");
  vault_.Otherwise().Answer("default");
  vault_.Start();

  auto client = Client();
  std::vector<std::pair<int, std::string>> answers;
  for (int i = 0; i < 4; ++i) {
    auto res = client.Get("/ui/checkin.asp");
    ASSERT_TRUE(res);
    answers.emplace_back(res->status, res->body);
  }
  auto other = client.Get("/elsewhere");

  EXPECT_THAT(answers, ElementsAre(Pair(503, "busy"), Pair(503, "busy"), Pair(200, "S_OK"),
                                   Pair(200, "S_OK")));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "default");
}

TEST_F(ScriptedVaultTest, AbsentAnswerHasZeroBytes) {
  vault_.On("/ui/getProps.asp").Answer("");
  vault_.Start();

  auto res = Client().Get("/ui/getProps.asp?path=/x");

  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  EXPECT_EQ(res->get_header_value("Content-Length"), "0");
}

TEST_F(ScriptedVaultTest, StreamsADownloadFromDisk) {
  // The size, 5,242,897 bytes, is no round multiple of a usual buffer, so a lost or repeated final
  // piece would show.
  std::string content = RandomBytes(5 * 1024 * 1024 + 17);
  vault_.On("/vault/projects/big.prt").AnswerFile(WriteFile("served.bin", content));
  vault_.Start();

  auto res = Client().Get("/vault/projects/big.prt");

  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(content.size()));
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(res->body == content);
}

TEST_F(ScriptedVaultTest, StoresUploadsOnDiskAndSmallBodiesInMemory) {
  std::string content = RandomBytes(3 * 1024 * 1024 + 5);
  vault_.On("/ASUserInfo/g1/big.prt").WithMethod("PUT").Answer("").WithStatus(201);
  vault_.On("/SILTMARSH/ui/addlinks.asp").Answer("S_OK");
  vault_.Start();

  auto client = Client();
  auto put = client.Put("/ASUserInfo/g1/big.prt", content, "application/octet-stream");
  auto post = client.Post("/SILTMARSH/ui/addlinks.asp", "<links/>", "text/xml");

  ASSERT_TRUE(put && post);
  EXPECT_EQ(put->status, 201);
  EXPECT_EQ(post->body, "S_OK");
  auto requests = vault_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].bodySize, content.size());
  // A large upload leaves `body` empty and is read back from `bodyFile`, while the small post
  // below is held in `body`.
  EXPECT_EQ(requests[0].body, "");
  std::string stored;
  ASSERT_TRUE(ReadWholeFile(requests[0].bodyFile, &stored));
  EXPECT_TRUE(stored == content);
  EXPECT_EQ(requests[1].body, "<links/>");
  // The lower-case name also checks that the header lookup ignores case.
  EXPECT_EQ(requests[1].Header("content-type"), "text/xml");
}

}  // namespace
}  // namespace dovetail
