/*
 * Drives the WinHTTP client against a small HTTP server in the same process. A test gives
 * LoopbackServer a function that picks each answer, calls a client from NewClient, and compares
 * the results, the popped errors and the requests the server recorded. The server runs on threads
 * of its own and shares its record under a mutex, while the client is called on the test's thread.
 * Where a server lives for the whole test, the client is released before the server is destroyed.
 */
#include "transfer/winhttp/winhttp_transfer_client.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/bstr.h"

namespace dovetail {
namespace {

// A request as the loopback server received it.
struct Received {
  std::string method;
  // Path and query exactly as sent, still percent-encoded, so a test can check the client's
  // escaping.
  std::string target;
  std::string authorization;  // the Authorization header, if any
  // The declared Content-Length, set only once that many bytes have arrived.
  std::size_t bodyBytes = 0;
};

// A default Answer is a 200 with an empty body; Content-Length is added by Serve and must not be
// put in `headers`.
struct Answer {
  int status = 200;
  std::string headers;  // extra header lines, each ending in "\r\n"
  std::string body;
};

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, in this process:
// records every request and answers each from `answer`.
class LoopbackServer {
 public:
  // The listener is bound and its port known before the thread starts, so Url works as soon as the
  // constructor returns.
  explicit LoopbackServer(std::function<Answer(const Received&)> answer)
      : answer_(std::move(answer)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed address leaves the port 0, which lets the system choose a free one; getsockname
    // reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    int length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  // The order matters: closing the listener makes accept fail and ends the acceptor, and only
  // after that join can connections_ no longer grow while it is walked.
  ~LoopbackServer() {
    closesocket(listener_);
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    WSACleanup();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy, so a test can index it while connection threads may still add to the original.
  std::vector<Received> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void Accept() {
    for (;;) {
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      connections_.emplace_back([this, s] { Serve(s); });
    }
  }
  // Answers one request and closes the connection (a blocked receive on a
  // connection kept for reuse would not wake when the server ends).
  void Serve(SOCKET s) {
    std::string buffer;
    char chunk[65536];
    {
      std::size_t end;
      // A receive can end anywhere in the head or run on into the body, so bytes are gathered
      // until the blank line is found.
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        int got = recv(s, chunk, sizeof chunk, 0);
        // A client that leaves before its head is complete gets no answer and is not recorded.
        if (got <= 0) return closesocket(s), void();
        buffer.append(chunk, static_cast<std::size_t>(got));
      }
      std::istringstream head(buffer.substr(0, end));
      Received r;
      std::string line;
      std::getline(head, line);
      std::istringstream first(line);
      // Of "PUT /in/u.bin HTTP/1.1" only the first two words are kept.
      first >> r.method >> r.target;
      std::size_t length = 0;
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Skips the colon and the one space after it: in "Content-Length: 5" the colon is at 14
        // and the value starts at 16.
        std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        // Header names are case-insensitive in HTTP, so they are lowered before the comparison.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") length = std::stoul(value);
        if (name == "authorization") r.authorization = value;
      }
      // Drops the head and its four closing bytes; what stays is the part of the body that came
      // along with it.
      buffer.erase(0, end + 4);
      while (buffer.size() < length) {
        int got = recv(s, chunk, sizeof chunk, 0);
        if (got <= 0) return closesocket(s), void();
        buffer.append(chunk, static_cast<std::size_t>(got));
      }
      r.bodyBytes = length;
      buffer.erase(0, length);
      Answer a = answer_(r);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the reply is sent, so a test that has its answer also finds the request
        // in Requests.
        received_.push_back(r);
      }
      // Each extra header ends its own line, so the single "\r\n" after them makes the blank line
      // before the body.
      std::string reply = "HTTP/1.1 " + std::to_string(a.status) +
                          " X\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(a.body.size()) + "\r\n" + a.headers + "\r\n" + a.body;
      send(s, reply.data(), static_cast<int>(reply.size()), 0);
    }
    shutdown(s, SD_SEND);
    closesocket(s);
  }

  // Called on connection threads without the lock held.
  std::function<Answer(const Received&)> answer_;
  SOCKET listener_;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// The default limit is 64 << 20, or 67108864 bytes, far above the bodies used here. The caller
// owns the reference and must call Release.
TransferClient* NewClient(std::int64_t maxAnswerBytes = std::int64_t{64} << 20) {
  HttpSettings settings;
  settings.maxAnswerBytes = maxAnswerBytes;
  settings.connectTimeoutSeconds = 5;
  settings.requestTimeoutSeconds = 5;
  void* object = nullptr;
  EXPECT_EQ(CreateWinHttpTransferClient(settings, IID_TransferClient, &object), S_OK);
  return static_cast<TransferClient*>(object);
}

// Gives "none" when the client has no error to hand over, so that a comparison with an expected
// text fails readably.
std::string PopError(TransferClient* client, std::int32_t* number) {
  UniqueBstr description;
  if (FAILED(client->PopError(number, description.Out()))) return "none";
  return description.Utf8();
}

// GetTempPathA ends the folder with a backslash, so the name is simply appended.
std::string Scratch(const std::string& name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + name;
}

TEST(WinHttpTransferClient, PageAnswersEmptyAnswersAndFailures) {
  LoopbackServer server([](const Received& r) {
    if (r.target == "/ui/empty.asp") return Answer{200, "", ""};
    if (r.target.rfind("/ui/missing.asp", 0) == 0) return Answer{404, "", "gone"};
    return Answer{200, "", "S_OK"};
  });
  TransferClient* client = NewClient();
  UniqueBstr answer;
  // The space must leave as %20 and the two UTF-8 bytes C3 A9 as %C3%A9, while the '?' and '='
  // stay as they are.
  EXPECT_EQ(client->Request(UniqueBstr(server.Url("/ui/a b.asp?x=\xC3\xA9")).get(), answer.Out()),
            S_OK);
  EXPECT_EQ(answer.Utf8(), "S_OK");
  EXPECT_EQ(client->Request(UniqueBstr(server.Url("/ui/empty.asp")).get(), answer.Out()), S_OK);
  EXPECT_TRUE(answer.IsNull());  // a body of zero bytes is no answer at all
  EXPECT_EQ(client->Request(UniqueBstr(server.Url("/ui/missing.asp")).get(), answer.Out()), E_FAIL);
  std::int32_t number = 0;
  EXPECT_EQ(PopError(client, &number), "HTTP status 404 from " + server.Url("/ui/missing.asp"));
  EXPECT_EQ(number, 404);
  std::int32_t status = 0;
  // The status is still written when the call returns E_FAIL, and popping the error has not
  // cleared it.
  EXPECT_EQ(client->GetStatus(&status), E_FAIL);
  EXPECT_EQ(status, 404);
  std::vector<Received> seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/ui/a%20b.asp?x=%C3%A9");
  client->Release();
}

TEST(WinHttpTransferClient, AnAnswerOverTheLimitFailsAndIsNotKept) {
  // Twenty bytes against a limit of ten: the HTTP status is 200, yet the request must fail.
  LoopbackServer server([](const Received&) { return Answer{200, "", std::string(20, 'x')}; });
  TransferClient* client = NewClient(10);
  UniqueBstr answer;
  EXPECT_EQ(client->Request(UniqueBstr(server.Url("/big")).get(), answer.Out()), E_FAIL);
  EXPECT_TRUE(answer.IsNull());
  std::int32_t number = 0;
  EXPECT_EQ(PopError(client, &number), DescribeAnswerOverLimit(server.Url("/big"), 10));
  EXPECT_EQ(number, 12152);
  client->Release();
}

TEST(WinHttpTransferClient, CredentialsAnswerAChallengeThenGoWithTheFirstTry) {
  const std::string wanted = "Basic YW5uYTpzZWNyZXQ=";  // anna:secret
  LoopbackServer server([&](const Received& r) {
    if (r.authorization != wanted) return Answer{401, "WWW-Authenticate: Basic realm=\"v\"\r\n", ""};
    return Answer{200, "", "S_OK"};
  });
  TransferClient* client = NewClient();
  client->SetUserName(UniqueBstr("anna").get());
  client->SetPassword(UniqueBstr("secret").get());
  UniqueBstr answer;
  ASSERT_EQ(client->Request(UniqueBstr(server.Url("/cfg")).get(), answer.Out()), S_OK);
  ASSERT_EQ(client->Request(UniqueBstr(server.Url("/again")).get(), answer.Out()), S_OK);
  std::string upload = Scratch("winhttp_upload.bin");
  // The temporary stream is destroyed at the end of this statement, so the file is complete on
  // disk before SendFile reads it.
  std::ofstream(upload, std::ios::binary) << std::string(100000, 'u');
  ASSERT_EQ(client->SendFile(UniqueBstr(upload).get(), UniqueBstr(server.Url("/in/u.bin")).get()),
            S_OK);
  EXPECT_EQ(client->EndUpload(), S_OK);
  std::vector<Received> seen = server.Requests();
  // Three calls make four requests: /cfg twice, first refused and then with credentials, /again
  // once and the upload once.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].authorization, "");  // nothing before the challenge
  EXPECT_EQ(seen[1].authorization, wanted);
  EXPECT_EQ(seen[2].authorization, wanted);  // the origin took them: first try
  EXPECT_EQ(seen[3].method, "PUT");  // the body went once
  EXPECT_EQ(seen[3].authorization, wanted);
  EXPECT_EQ(seen[3].bodyBytes, 100000u);

  CredentialShare* share = nullptr;
  ASSERT_EQ(client->QueryInterface(IID_CredentialShare, reinterpret_cast<void**>(&share)), S_OK);
  UniqueBstr user, password;
  EXPECT_EQ(share->CredentialsFor(UniqueBstr(server.Url("/x")).get(), user.Out(), password.Out()),
            S_OK);
  EXPECT_EQ(user.Utf8(), "anna");
  // Port 1 is another origin, which never took the credentials, so they are not lent although the
  // host is the same.
  EXPECT_EQ(share->CredentialsFor(UniqueBstr("http://127.0.0.1:1/").get(), user.Out(),
                                  password.Out()),
            S_FALSE);
  share->Release();
  client->Release();
  DeleteFileA(upload.c_str());
}

TEST(WinHttpTransferClient, DownloadsReplaceTheLocalFileOnlyWhenComplete) {
  const std::string body(300000, 'd');
  LoopbackServer server([&](const Received& r) {
    if (r.target == "/broken.prt") return Answer{500, "", "oops"};
    return Answer{200, "", body};
  });
  std::string local = Scratch("winhttp_download.prt");
  // The earlier content stands for a copy that a failed download must leave untouched.
  std::ofstream(local, std::ios::binary) << "good copy";
  TransferClient* client = NewClient();

  // Starting succeeds even though the server will answer 500; the failure shows in EndDownload.
  ASSERT_EQ(client->BeginDownload(UniqueBstr(server.Url("/broken.prt")).get(),
                                  UniqueBstr(local).get()),
            S_OK);
  EXPECT_EQ(client->EndDownload(), E_FAIL);
  std::stringstream kept;
  kept << std::ifstream(local, std::ios::binary).rdbuf();
  EXPECT_EQ(kept.str(), "good copy");
  std::int32_t number = 0;
  EXPECT_EQ(PopError(client, &number), "HTTP status 500 from " + server.Url("/broken.prt"));

  ASSERT_EQ(client->BeginDownload(UniqueBstr(server.Url("/a.prt")).get(), UniqueBstr(local).get()),
            S_OK);
  // Ends when the transfer reports it is finished, or when a wait returns anything but S_OK, so a
  // stalled download cannot loop here for ever.
  while (client->WaitForChange(1000) == S_OK) {
    std::int32_t status = 0;
    if (client->GetStatus(&status) == S_OK && status == kTransferStatusFinished) break;
  }
  // The size is asked for before EndDownload, the byte count after it; both must equal the 300000
  // bytes of the body.
  std::int32_t size = 0;
  EXPECT_EQ(client->GetDownloadSize(&size), S_OK);
  EXPECT_EQ(size, 300000);
  EXPECT_EQ(client->EndDownload(), S_OK);
  std::int32_t done = 0;
  client->GetBytesDone(&done);
  EXPECT_EQ(done, 300000);
  // Read only after EndDownload, since the local file is replaced when the download is complete.
  std::stringstream got;
  got << std::ifstream(local, std::ios::binary).rdbuf();
  EXPECT_EQ(got.str(), body);
  client->Release();
  DeleteFileA(local.c_str());
  // No temporary of the client's is left beside the file.
  WIN32_FIND_DATAA found;
  // Searches the scratch folder, where the download's target was, after the client is released.
  HANDLE search = FindFirstFileA(Scratch("dvt*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST(WinHttpTransferClient, ARefusedConnectionIsError12029) {
  // A port that was just free: nothing listens there.
  int port;
  {
    // The probe is destroyed at the closing brace, which closes its listener and frees the port.
    LoopbackServer probe([](const Received&) { return Answer{}; });
    // Url("") is the prefix followed by the port, so cutting the prefix leaves just the digits.
    port = std::stoi(probe.Url("").substr(std::string("http://127.0.0.1:").size()));
  }
  TransferClient* client = NewClient();
  UniqueBstr answer;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ui/x.asp";
  EXPECT_EQ(client->Request(UniqueBstr(url).get(), answer.Out()), E_FAIL);
  std::int32_t number = 0;
  EXPECT_EQ(PopError(client, &number), "cannot connect to " + url);
  EXPECT_EQ(number, 12029);
  client->Release();
}

}  // namespace
}  // namespace dovetail
