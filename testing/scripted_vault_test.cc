/*
 * Exercises ScriptedVault through real HTTP and TLS connections, using both httplib and raw
 * libcurl as clients, plus one check of RefusingPort. A typical test scripts its rules, calls
 * Start(), sends requests and then compares what the client got with what the vault recorded.
 * Fetch and Send open a new libcurl handle per call and report transport result, status and body
 * separately, which the fault tests need. Tests that block a transfer run the client in a thread,
 * wait until the vault has seen it, and only then call Release() or Stop(); results are read after
 * the thread is joined.
 */
#include "testing/scripted_vault.h"

#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "testing/refusing_port.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// The seed is fixed, so a given size yields the same bytes in each run and a failure can be
// repeated.
std::string RandomBytes(std::size_t size) {
  std::mt19937 random(42);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// `code` is the transport result and `status` the HTTP one, and they vary independently: a 401
// arrives with CURLE_OK, while a dropped connection leaves `status` at 0. `body` keeps whatever
// came before a failure.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// libcurl's write callback. It has to return the full byte count, because libcurl takes any other
// number as a failure and aborts the transfer. The explicit length keeps zero bytes in binary
// bodies.
std::size_t AppendTo(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One GET through libcurl; `setup` adds options to the handle.
Fetched Fetch(const std::string& url, const std::function<void(CURL*)>& setup = {}) {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
  // Keeps libcurl from using signals for timeouts, since several tests call Fetch from a second
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Runs after the defaults, so a test can override any of them.
  if (setup) setup(curl);
  fetched.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  curl_easy_cleanup(curl);
  return fetched;
}

// Read position in a borrowed string; `data` must outlive the transfer.
struct Upload {
  const std::string* data;
  std::size_t sent = 0;
};

// libcurl's read callback, handing out the next piece on each call. With 10 bytes of data and a
// 4-byte buffer it returns 4, 4, 2 and then 0, and 0 tells libcurl that the body is complete.
std::size_t ReadFrom(char* buffer, std::size_t size, std::size_t count, void* upload) {
  auto* u = static_cast<Upload*>(upload);
  std::size_t n = std::min(size * count, u->data->size() - u->sent);
  std::copy_n(u->data->data() + u->sent, n, buffer);
  u->sent += n;
  return n;
}

// One request with `data` as its body; `setup` chooses the method.
Fetched Send(const std::string& url, const std::string& data,
             const std::function<void(CURL*)>& setup) {
  // May live on the stack because Fetch returns only when the transfer is over.
  Upload upload{&data};
  return Fetch(url, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFrom);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    setup(curl);
  });
}

class ScriptedVaultTest : public ::testing::Test {
 protected:
  // Call only after vault_.Start(), which is what gives Port() its value.
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", vault_.Port());
    // Sends the target exactly as the test wrote it. With encoding on, a literal blank would
    // become %20 and the raw-target checks would lose their point.
    client.set_url_encode(false);
    return client;
  }
  // Writes `data` into a file of the test's own and returns its path.
  std::string WriteFile(const std::string& name, const std::string& data) {
    // Placed in the vault's folder so that it is removed together with the vault.
    std::string path = vault_.Folder() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  ScriptedVault vault_;
};

TEST_F(ScriptedVaultTest, AnswersByPageAnyCaseAndQueryAndRecordsTargets) {
  // Has one condition more than the next rule and therefore wins when action=check, although the
  // later rule matches too.
  vault_.On("/SILTMARSH/ui/delete.asp").WithQuery("action", "check").Answer("S_OK");
  vault_.On("/SILTMARSH/ui/delete.asp").Answer("ERROR: no action");
  vault_.Start();

  auto client = Client();
  // Both the path and the query name ACTION differ in case from the rule and must still match,
  // while the recorded target keeps the client's spelling.
  auto checked = client.Get("/siltmarsh/UI/delete.asp?path=/projects&filename=a%20b.prt&ACTION=check");
  auto other = client.Get("/SILTMARSH/ui/delete.asp?path=/projects&action=delete");
  auto unscripted = client.Get("/SILTMARSH/ui/checkin.asp");

  ASSERT_TRUE(checked && other && unscripted);
  EXPECT_EQ(checked->status, 200);
  EXPECT_EQ(checked->body, "S_OK");
  EXPECT_EQ(other->body, "ERROR: no action");
  EXPECT_EQ(unscripted->status, 404);
  EXPECT_THAT(vault_.Targets(),
              ElementsAre("/siltmarsh/UI/delete.asp?path=/projects&filename=a%20b.prt&ACTION=check",
                          "/SILTMARSH/ui/delete.asp?path=/projects&action=delete",
                          "/SILTMARSH/ui/checkin.asp"));
  EXPECT_EQ(vault_.Requests()[0].path, "/siltmarsh/UI/delete.asp");
  EXPECT_EQ(vault_.Requests()[0].method, "GET");
}

TEST_F(ScriptedVaultTest, QueuedAnswersThenTheLastRepeats) {
  // WithStatus and Times belong to the answer just before them: requests 1 and 2 get 503 "busy",
  // request 3 gets 200 "S_OK", and request 4 shows that the last answer repeats.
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

// An answer without text is still a complete response: a 200 with an explicit Content-Length of 0,
// not the 404 of an unmatched path.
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
  // 5242897 bytes, an odd number, so whatever even block size the file is streamed in, the last
  // block is a short one.
  std::string content = RandomBytes(5 * 1024 * 1024 + 17);
  vault_.On("/vault/projects/big.prt").AnswerFile(WriteFile("served.bin", content));
  vault_.Start();

  auto res = Client().Get("/vault/projects/big.prt");

  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(content.size()));
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(res->body == content);
}

TEST_F(ScriptedVaultTest, StoresUploadsOnDiskAndSmallBodiesInMemory) {
  std::string content = RandomBytes(3 * 1024 * 1024 + 5);
  vault_.On("/ASUserInfo/g1/big.prt").WithMethod("PUT").Answer("").WithStatus(201);
  vault_.On("/ASUserInfo/g1/big.prt").WithMethod("POST").Answer("S_OK");
  vault_.On("/SILTMARSH/ui/addlinks.asp").Answer("S_OK");
  vault_.Start();
  std::string url = vault_.Url() + "/ASUserInfo/g1/big.prt";

  Fetched put = Send(url, content, [&](CURL* curl) {
    // UPLOAD turns the request into a PUT, and the known size lets libcurl send a Content-Length.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content.size()));
  });
  // No size is set here, so libcurl has to send the body chunked; the end is known only when
  // ReadFrom returns 0.
  Fetched chunkedPost = Send(url, content, [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_POST, 1L); });
  auto post = Client().Post("/SILTMARSH/ui/addlinks.asp", "<links/>", "text/xml");

  EXPECT_EQ(put.status, 201);
  EXPECT_EQ(chunkedPost.body, "S_OK");
  ASSERT_TRUE(post);
  auto requests = vault_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Nobody sets this header in the test: libcurl adds it for a large body and waits for the
  // go-ahead, so the vault must cope with that exchange.
  EXPECT_EQ(requests[0].Header("Expect"), "100-continue");
  EXPECT_EQ(requests[1].Header("Transfer-Encoding"), "chunked");
  for (int i : {0, 1}) {
    EXPECT_EQ(requests[i].bodySize, content.size());
    // 3145733 bytes exceed kBodyInMemoryLimit (65536), so the content is found only in bodyFile.
    // The 8-byte "<links/>" below stays in memory.
    EXPECT_EQ(requests[i].body, "");
    std::string stored;
    ASSERT_TRUE(ReadWholeFile(requests[i].bodyFile, &stored));
    EXPECT_TRUE(stored == content) << requests[i].method;
  }
  EXPECT_EQ(requests[2].body, "<links/>");
  EXPECT_EQ(requests[2].Header("content-type"), "text/xml");
}

TEST_F(ScriptedVaultTest, RecordsRawTargetsAndHeadersInArrivalOrder) {
  // The value is compared after decoding: the literal blank and the %20 sent below both match "a
  // b.prt", while Targets() keeps them apart.
  vault_.On("/SILTMARSH/ui/delete.asp").WithQuery("filename", "a b.prt").Answer("S_OK");
  vault_.Start();

  auto client = Client();
  // The blanks around 1 are there to show that the recorded value is trimmed.
  httplib::Headers headers = {{"X-Second", "2"}, {"A-First", " 1 "}};
  auto raw = client.Get("/SILTMARSH/ui/delete.asp?path=/projects&filename=a b.prt&action=check",
                        headers);
  auto escaped = client.Get("/SILTMARSH/ui/delete.asp?path=/projects&filename=a%20b.prt");

  ASSERT_TRUE(raw && escaped);
  EXPECT_EQ(raw->body, "S_OK");
  EXPECT_EQ(escaped->body, "S_OK");
  EXPECT_THAT(vault_.Targets(),
              ElementsAre("/SILTMARSH/ui/delete.asp?path=/projects&filename=a b.prt&action=check",
                          "/SILTMARSH/ui/delete.asp?path=/projects&filename=a%20b.prt"));
  auto first = vault_.Requests()[0];
  EXPECT_EQ(first.path, "/SILTMARSH/ui/delete.asp");
  EXPECT_EQ(first.Header("a-first"), "1");
  std::vector<std::string> names;
  for (const auto& header : first.headers) names.push_back(header.first);
  // Compares positions rather than the whole list, because the client adds headers of its own. The
  // order checked is that of arrival, which need not be the order in the list above.
  EXPECT_LT(std::find(names.begin(), names.end(), "A-First") - names.begin(),
            std::find(names.begin(), names.end(), "X-Second") - names.begin());
}

// A multipart body must be stored as it came, not split into its parts. The client picks the
// boundary, so only fragments are compared; the blank line before "part data" ends the part's own
// headers.
TEST_F(ScriptedVaultTest, RecordsMultipartBodiesAsRawBytes) {
  vault_.On("/SILTMARSH/ui/upload.asp").Answer("S_OK");
  vault_.Start();

  httplib::MultipartFormDataItems items = {{"file", "part data", "a.prt", "application/octet-stream"}};
  auto res = Client().Post("/SILTMARSH/ui/upload.asp", items);

  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "S_OK");
  auto request = vault_.Requests()[0];
  EXPECT_THAT(request.Header("Content-Type"), HasSubstr("multipart/form-data; boundary="));
  EXPECT_THAT(request.body, HasSubstr("filename=\"a.prt\""));
  EXPECT_THAT(request.body, HasSubstr("\r\n\r\npart data\r\n"));
}

TEST_F(ScriptedVaultTest, ChallengesUntilTheRightCredentialsArrive) {
  vault_.RequireBasicAuth("anna", "s3cret");
  vault_.On("/SILTMARSH/RorUvaradud/GetConfig.asp").Answer("net?x?|");
  vault_.Start();
  std::string url = vault_.Url() + "/SILTMARSH/RorUvaradud/GetConfig.asp";

  Fetched anonymous = Fetch(url);
  // With only a user and password given, libcurl sends Basic credentials at once, so this costs
  // one request.
  Fetched wrong = Fetch(url, [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_USERPWD, "anna:guess"); });
  Fetched negotiated = Fetch(url, [](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_USERPWD, "anna:s3cret");
    // Makes libcurl ask first without credentials, read the 401 challenge and then repeat the
    // request. That gives 1 + 1 + 2 = 4 recorded requests, the last two at indexes 2 and 3.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  });

  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(negotiated.status, 200);
  EXPECT_EQ(negotiated.body, "net?x?|");
  auto requests = vault_.Requests();
  ASSERT_EQ(requests.size(), 4u);  // the negotiating client asks without credentials first
  EXPECT_EQ(requests[2].Header("Authorization"), "");
  EXPECT_EQ(requests[3].Header("Authorization"), "Basic YW5uYTpzM2NyZXQ=");
}

TEST_F(ScriptedVaultTest, SpeaksTlsOnTheSamePortWithTheThrowAwayCa) {
  std::string content = RandomBytes(3 * 1024 * 1024 + 1);
  vault_.On("/SILTMARSH/RorUvaradud/GetConfig.asp").WithScheme("http").Answer("ERROR: https required.");
  vault_.On("/SILTMARSH/RorUvaradud/GetConfig.asp").WithScheme("https").Answer("net?x?|");
  vault_.On("/vault/big.prt").AnswerFile(WriteFile("served.bin", content));
  vault_.Start();
  // CaFile() is valid only after Start(), so this is used below that call.
  auto trusting = [this](CURL* curl) { curl_easy_setopt(curl, CURLOPT_CAINFO, vault_.CaFile().c_str()); };

  Fetched plain = Fetch(vault_.Url() + "/SILTMARSH/RorUvaradud/GetConfig.asp");
  Fetched secure = Fetch(vault_.HttpsUrl() + "/SILTMARSH/RorUvaradud/GetConfig.asp", trusting);
  Fetched download = Fetch(vault_.HttpsUrl() + "/vault/big.prt", trusting);
  // Without CAINFO libcurl checks against its default authorities, which do not include the test
  // CA, and gives up during the handshake.
  Fetched untrusting = Fetch(vault_.HttpsUrl() + "/SILTMARSH/RorUvaradud/GetConfig.asp");

  EXPECT_EQ(plain.body, "ERROR: https required.");
  EXPECT_EQ(secure.code, CURLE_OK);
  EXPECT_EQ(secure.body, "net?x?|");
  EXPECT_EQ(download.code, CURLE_OK);
  EXPECT_TRUE(download.body == content);
  EXPECT_EQ(untrusting.code, CURLE_PEER_FAILED_VERIFICATION);
  auto requests = vault_.Requests();
  ASSERT_EQ(requests.size(), 3u);  // the untrusting client never sent its request
  EXPECT_EQ(requests[0].scheme, "http");
  EXPECT_EQ(requests[1].scheme, "https");
}

TEST_F(ScriptedVaultTest, DropsTheConnectionWithoutAnswerThenAnswers) {
  vault_.On("/SILTMARSH/ui/checkin.asp").Drop().Times(1).Answer("S_OK");
  vault_.Start();
  std::string url = vault_.Url() + "/SILTMARSH/ui/checkin.asp?path=/p&action=exist";

  // Each Fetch has a fresh connection. On a reused one libcurl may retry by itself after a drop,
  // which would use up the second answer unseen.
  Fetched dropped = Fetch(url);
  Fetched answered = Fetch(url);

  EXPECT_EQ(dropped.code, CURLE_GOT_NOTHING);
  EXPECT_EQ(answered.body, "S_OK");
  // Two entries, as a request is recorded even when its connection is then dropped.
  EXPECT_THAT(vault_.Targets(), ElementsAre("/SILTMARSH/ui/checkin.asp?path=/p&action=exist",
                                            "/SILTMARSH/ui/checkin.asp?path=/p&action=exist"));
}

TEST_F(ScriptedVaultTest, ClosesMidAnswer) {
  // The client is promised 100000 bytes and gets 1000, which libcurl reports as a partial file.
  // The limit counts body bytes only, not headers.
  vault_.On("/vault/part.prt").AnswerFile(WriteFile("served.bin", RandomBytes(100000))).CloseAfter(1000);
  vault_.Start();

  Fetched fetched = Fetch(vault_.Url() + "/vault/part.prt");

  EXPECT_EQ(fetched.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(fetched.body.size(), 1000u);
}

TEST_F(ScriptedVaultTest, HeldAnswerWaitsForRelease) {
  vault_.On("/SILTMARSH/ui/fileStatus.asp").Answer("S_TRUE").Held();
  vault_.Start();

  // Atomic because this thread reads it while the client may be writing; `fetched` is read only
  // after the join.
  std::atomic<bool> answered{false};
  Fetched fetched;
  std::thread client([&] {
    fetched = Fetch(vault_.Url() + "/SILTMARSH/ui/fileStatus.asp");
    answered = true;
  });
  // Must precede Release(), which affects only requests that have already arrived; released too
  // early, the answer would stay held and the join would hang.
  ASSERT_TRUE(vault_.WaitForRequests(1));
  EXPECT_FALSE(answered);
  vault_.Release();
  client.join();

  EXPECT_EQ(fetched.body, "S_TRUE");
}

TEST_F(ScriptedVaultTest, StalledDownloadGoesOnWhenReleased) {
  std::string content = RandomBytes(2 * 1024 * 1024);
  vault_.On("/vault/big.prt").AnswerFile(WriteFile("served.bin", content)).StallAfter(100000);
  vault_.Start();

  Fetched fetched;
  std::thread client([&] { fetched = Fetch(vault_.Url() + "/vault/big.prt"); });
  // The stall point lies at byte 100000 of 2097152, so the release demonstrably happens in
  // mid-transfer.
  ASSERT_TRUE(vault_.WaitForStalls(1));
  vault_.Release();
  client.join();

  EXPECT_EQ(fetched.code, CURLE_OK);
  EXPECT_TRUE(fetched.body == content);
}

TEST_F(ScriptedVaultTest, StalledUploadKeepsWhatCameAndGoesOnWhenReleased) {
  std::string content = RandomBytes(2 * 1024 * 1024 + 3);
  vault_.On("/ASUserInfo/g1/big.prt").Answer("").WithStatus(201).StallUploadAfter(65536);
  vault_.Start();

  int status = -1;
  std::thread client([&] {
    auto put = Client().Put("/ASUserInfo/g1/big.prt", content, "application/octet-stream");
    status = put ? put->status : -1;
  });
  ASSERT_TRUE(vault_.WaitForStalls(1));
  // Exactly the stall limit is counted, however much more the client has already pushed into the
  // socket.
  EXPECT_EQ(vault_.Requests()[0].bodySize, 65536u);
  vault_.Release();
  client.join();

  EXPECT_EQ(status, 201);
  std::string stored;
  ASSERT_TRUE(ReadWholeFile(vault_.Requests()[0].bodyFile, &stored));
  EXPECT_TRUE(stored == content);
}

// The client's own timeout is real, so this one waits a little for real.
TEST_F(ScriptedVaultTest, StallEndsWhenTheClientGivesUp) {
  vault_.On("/vault/big.prt").AnswerFile(WriteFile("served.bin", RandomBytes(1000000))).StallAfter(1000);
  vault_.On("/SILTMARSH/ui/list.asp").Answer("S_OK");
  vault_.Start();

  // Nobody calls Release() here. The client's 300 ms timeout ends the transfer, and the next
  // request shows that the vault still answers.
  Fetched gaveUp = Fetch(vault_.Url() + "/vault/big.prt",
                         [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300L); });
  Fetched next = Fetch(vault_.Url() + "/SILTMARSH/ui/list.asp");

  EXPECT_EQ(gaveUp.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(gaveUp.body.size(), 1000u);
  EXPECT_EQ(next.body, "S_OK");
}

TEST_F(ScriptedVaultTest, StopEndsStalledAndHeldTransfers) {
  vault_.On("/vault/big.prt").AnswerFile(WriteFile("served.bin", RandomBytes(1000000))).StallAfter(1000);
  vault_.On("/ASUserInfo/g1/up.prt").StallUploadAfter(10);
  vault_.On("/SILTMARSH/ui/checkout.asp").Answer("S_OK").Held();
  vault_.Start();

  Fetched download;
  // Start as true so that the checks below can pass only if the clients really failed.
  bool uploaded = true, answered = true;
  std::thread downloader([&] { download = Fetch(vault_.Url() + "/vault/big.prt"); });
  std::thread uploader([&] {
    uploaded = static_cast<bool>(
        Client().Put("/ASUserInfo/g1/up.prt", RandomBytes(1000000), "application/octet-stream"));
  });
  std::thread waiter([&] { answered = static_cast<bool>(Client().Get("/SILTMARSH/ui/checkout.asp")); });
  ASSERT_TRUE(vault_.WaitForStalls(2));
  // The two stalls cover the download and the upload; this makes sure that the held checkout
  // request has arrived as well before Stop().
  ASSERT_TRUE(vault_.WaitForRequests(3));
  // Has to come before the joins, since nothing else lets these three clients go.
  vault_.Stop();
  downloader.join();
  uploader.join();
  waiter.join();

  EXPECT_NE(download.code, CURLE_OK);
  EXPECT_FALSE(uploaded);
  EXPECT_FALSE(answered);
}

// A real wait, because it is libcurl's own timeout being exercised.
TEST_F(ScriptedVaultTest, DelayedAnswerRunsIntoTheClientTimeout) {
  // Five seconds against a client limit of 200 ms leaves a wide margin on a slow machine.
  vault_.On("/SILTMARSH/ui/checkin.asp").Answer("S_OK").Delayed(std::chrono::seconds(5));
  vault_.Start();

  Fetched fetched = Fetch(vault_.Url() + "/SILTMARSH/ui/checkin.asp",
                          [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 200L); });

  EXPECT_EQ(fetched.code, CURLE_OPERATION_TIMEDOUT);
}

TEST(RefusingPortTest, RefusesConnections) {
  RefusingPort port;

  Fetched fetched = Fetch(port.Url() + "/SILTMARSH/RorUvaradud/GetConfig.asp");

  // A refused connection differs from Drop(), where the connection is accepted and then closed,
  // giving CURLE_GOT_NOTHING.
  EXPECT_EQ(fetched.code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace dovetail
