// What every page of the vault works with: the stores, the settings, the
// clock, and the request it answers.
#ifndef DOVETAIL_VAULT_PAGES_VAULT_H_
#define DOVETAIL_VAULT_PAGES_VAULT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/store/content_store.h"
#include "vault/store/store.h"

namespace dovetail::vault {

struct VaultSettings {
  std::string networkName = "Dovetail";
  // The name clients use as the first element of vault paths.
  std::string serverName = "vault";
  std::string codeDirectory = "SILTMARSH";
  // "POST", or "PUT" for uploads sent with PUT.
  std::string uploadMethod = "POST";
  // Further server records of the configuration answer, each
  // "name?host?code directory?upload method".
  std::vector<std::string> otherServers;
  std::uint64_t maxUploadBytes = std::uint64_t{16} << 30;
  // Bodies of XML posts (links, hook).
  std::uint64_t maxXmlBytes = std::uint64_t{8} << 20;
  // Incoming folders not registered within this time are removed.
  std::int64_t incomingLifetimeSeconds = 24 * 3600;
  // Where the metadata lives (vault/store/open_store.h); empty: SQLite in
  // the data folder.
  std::string store;
  // The connections: the time a request's headers may take, the time a
  // kept-alive connection may wait for its next request, and how many
  // connections one client address may hold open.
  std::int64_t headerTimeoutSeconds = 10;
  std::int64_t keepAliveSeconds = 30;
  std::int64_t maxConnectionsPerAddress = 512;
};

struct VaultContext {
  Store& store;
  ContentStore& contents;
  const VaultSettings& settings;
  // Seconds since 1970 UTC.
  std::function<std::int64_t()> now;
  // Contents a page stopped using; removed after its transaction committed
  // unless something else still names them.
  std::vector<std::string> releasedContents;
};

// One page request, after the user was authenticated.
struct PageRequest {
  std::string user;
  // host[:port] as the client reached the vault.
  std::string host;
  // Query parameters, decoded, in order.
  std::vector<std::pair<std::string, std::string>> params;
  std::string body;

  // The value of the first parameter named `name` (any case); "" when absent.
  std::string Param(std::string_view name) const;
  bool HasParam(std::string_view name) const;
};

// A page answers with text; an empty text is an answer without body.
using Page = std::string (*)(VaultContext& vault, const PageRequest& request);

// The page at `name` below the vault's root or code directory
// ("ui/checkin.asp", any case); null when there is none.
Page FindPage(std::string_view name);

// "ERROR: " + text: how pages report a refusal.
std::string Refusal(std::string_view text);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_PAGES_VAULT_H_
