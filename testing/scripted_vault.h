// An in-process vault server for tests. It listens on 127.0.0.1 with an
// ephemeral port, records every request exactly as it arrived and answers from
// a script of canned answers and faults:
//
//   ScriptedVault vault;
//   vault.On("/SILTMARSH/ui/delete.asp").WithQuery("action", "check").Answer("S_OK");
//   vault.Start();
//   ... run a client against vault.Url() ...
//   EXPECT_THAT(vault.Targets(), ElementsAre("/SILTMARSH/ui/delete.asp?path=..."));
#ifndef DOVETAIL_TESTING_SCRIPTED_VAULT_H_
#define DOVETAIL_TESTING_SCRIPTED_VAULT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/vault_script.h"

namespace httplib {
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace dovetail {

class TestCertificates;
class VaultConnection;
class VaultHttpServer;

// Request bodies up to this size are also kept in RecordedRequest::body.
constexpr std::uint64_t kBodyInMemoryLimit = 64 * 1024;

// One request as it reached the vault.
struct RecordedRequest {
  std::string method;
  std::string scheme;  // "http" or "https"
  std::string target;  // the request target exactly as it arrived
  std::string path;    // the target's path, percent-decoded
  int clientPort = 0;  // the client's port: requests over one connection share it
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;            // the whole body when bodySize <= kBodyInMemoryLimit
  std::string bodyFile;        // file in Folder() holding the whole body; "" when none came
  std::uint64_t bodySize = 0;  // body bytes received so far

  // The value of the first header named `name` (any case); "" when there is none.
  std::string Header(std::string_view name) const;
};

class ScriptedVault {
 public:
  // Creates the vault's private folder; nothing listens before Start().
  ScriptedVault();
  // Stops the server and removes the private folder with every body in it.
  ~ScriptedVault();
  ScriptedVault(const ScriptedVault&) = delete;
  ScriptedVault& operator=(const ScriptedVault&) = delete;

  // A rule for `path`, compared without regard to case with the decoded path
  // of each request (see VaultRule for its conditions, answers and faults).
  // Of several matching rules the one with most conditions answers; on a tie, the later.
  VaultRule& On(std::string path) { return script_.On(std::move(path)); }
  // The answer when no rule matches; initially status 404 without body.
  VaultRule& Otherwise() { return script_.Otherwise(); }
  // Every request without these Basic credentials is recorded and answered 401
  // with a Basic challenge, without consulting the script.
  void RequireBasicAuth(const std::string& user, const std::string& password);

  // Listens on 127.0.0.1 with an ephemeral port for plain HTTP and TLS, told
  // apart by the client's first byte. Call once. Throws std::runtime_error on failure.
  void Start();
  // Cuts every connection (idle, held or stalled) without further answer, ends
  // the server and joins it. Idempotent.
  void Stop();

  // REQUIRES: Start() has run.
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>". REQUIRES: Start() has run.
  std::string Url() const;
  // "https://127.0.0.1:<port>", the same port spoken over TLS. REQUIRES: Start() has run.
  std::string HttpsUrl() const;
  // PEM file of the throw-away CA that signed the server's certificate for
  // 127.0.0.1 and localhost. REQUIRES: Start() has run.
  const std::string& CaFile() const { return caFile_; }
  // The private folder; request bodies are written into it.
  const std::string& Folder() const { return folder_; }

  // Copies of the requests recorded so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // The raw targets recorded so far, in arrival order.
  std::vector<std::string> Targets() const;
  // Returns true iff at least `count` requests were recorded within `timeout`.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Lets the waits (Held, StallAfter, StallUploadAfter) of every request that
  // arrived before this call go on, now or when they are reached.
  void Release();
  // Returns true iff at least `count` transfers reached their stall point within `timeout`.
  bool WaitForStalls(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void Handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader);
  std::size_t Record(const httplib::Request& req, const VaultConnection& connection);
  bool ReceiveBody(std::size_t index, const ScriptedAnswer& answer, std::uint64_t generation,
                   const VaultConnection& connection, const httplib::ContentReader& reader);
  // Waits until Release() is called after `generation`; false when the vault
  // stops or the client of `connection` leaves first.
  bool WaitForRelease(std::uint64_t generation, const VaultConnection& connection);
  void Respond(const ScriptedAnswer& answer, std::uint64_t generation,
               const VaultConnection& connection, httplib::Response& res);
  void NoteStall();

  std::string folder_;
  VaultScript script_;
  std::string expectedAuthorization_;
  std::unique_ptr<TestCertificates> certificates_;
  std::string caFile_;
  std::unique_ptr<VaultHttpServer> server_;
  std::thread listener_;
  int port_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::uint64_t releases_ = 0;
  std::size_t stalls_ = 0;
  bool stopping_ = false;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_SCRIPTED_VAULT_H_
