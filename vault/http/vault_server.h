// The vault's HTTP server: every request is authenticated with HTTP Basic
// against the users of the store, then answered by a page, an upload into an
// incoming folder, or a download of a file. Each page runs in one store
// transaction that commits only when the page did not refuse. Credentials and
// declared body sizes are judged from the headers, before any body is read
// (see platform/http_server for the limits on slow and idle clients).
#ifndef DOVETAIL_VAULT_HTTP_VAULT_SERVER_H_
#define DOVETAIL_VAULT_HTTP_VAULT_SERVER_H_

#include <functional>
#include <memory>
#include <string>

#include "vault/pages/vault.h"

#include "platform/clock.h"
#include "platform/http_server/http_server.h"

namespace dovetail::vault {

class CredentialCheck;

struct ListenOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free one
  // TLS when both are given (PEM files).
  std::string certificateFile, keyFile;
  // The clock of the connections' deadlines (tests move a fake one).
  Clock* clock = Clock::Real();
};

// Where the web client's files are served.
constexpr const char* kWebPrefix = "/_dovetail/web/";

class VaultServer {
 public:
  // REQUIRES: the stores outlive the server.
  VaultServer(Store& store, ContentStore& contents, VaultSettings settings,
              std::function<std::int64_t()> now);
  ~VaultServer();
  VaultServer(const VaultServer&) = delete;
  VaultServer& operator=(const VaultServer&) = delete;

  // Removes incoming folders older than their lifetime and contents nothing
  // names (left by a process that died or by a removal that did not finish).
  void CollectGarbage();
  // Serves the files of `folder` (the web client and its demo page) under
  // kWebPrefix to anyone: they hold no vault data.
  void SetWebFolder(std::string folder) { webFolder_ = std::move(folder); }
  // Listens on the address; returns false (with *error) when it cannot.
  bool Listen(const ListenOptions& options, std::string* error);
  // "http://HOST:PORT/" (https with TLS). REQUIRES: Listen() succeeded.
  std::string Url() const;
  // Answers requests until Stop(). REQUIRES: Listen() succeeded.
  void Serve();
  // Ends Serve(); safe from any thread.
  void Stop();
  // Closes the connections whose deadline passed on the clock.
  void CheckDeadlines();
  http_server::ServerCounters Counters() const;

 private:
  class Exchange;

  http_server::Response SendFile(const std::string& path);
  // Answers a GET below kWebPrefix from the web folder.
  http_server::Response SendWebFile(const std::string& path) const;
  // Runs `page` in one transaction (committed without waiting for the disk
  // when `lazily`: see Store::TransactLazily), then removes the contents it
  // released.
  std::string RunPage(const std::function<std::string(VaultContext&)>& page, bool lazily = false);
  void RemoveUnused(const std::vector<std::string>& contents);
  std::string HostOf(const http_server::Request& request) const;

  Store& store_;
  ContentStore& contents_;
  VaultSettings settings_;
  std::function<std::int64_t()> now_;
  std::unique_ptr<CredentialCheck> credentials_;
  std::unique_ptr<http_server::Server> server_;
  std::string host_;
  int port_ = -1;
  std::string webFolder_;
};

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_HTTP_VAULT_SERVER_H_
