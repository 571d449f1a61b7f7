// `dovetail serve`, `dovetail serve user add` and `dovetail serve hooks`: the
// vault's data folder, its settings file, its users, running it until a
// signal ends it, and what was posted to its hook page.
//
// The data folder holds vault.db (the metadata), contents/ (file contents by
// address), tmp/ (uploads being received) and settings.conf, written with the
// defaults on first start:
//   network_name = Dovetail
//   server_name = vault            # first element of vault paths
//   code_directory = SILTMARSH
//   upload_method = POST           # or PUT
//   max_upload_bytes = 17179869184
//   header_timeout_seconds = 10    # the time a request's headers may take
//   keep_alive_seconds = 30        # a kept-alive connection's wait for a request
//   max_connections_per_address = 512
//   server = name?host?code directory?upload method   # further records, repeatable
//   store = postgresql://user@host/db   # metadata in PostgreSQL instead of vault.db
// A PostgreSQL store's password comes from a password file (passfile= in the
// address, PGPASSFILE, ~/.pgpass) or from PGPASSWORD, never from the address.
// Several servers may share one PostgreSQL store and one data folder on a
// shared file system.
#ifndef DOVETAIL_VAULT_SERVE_COMMAND_H_
#define DOVETAIL_VAULT_SERVE_COMMAND_H_

#include <iosfwd>
#include <optional>
#include <string>

#include "vault/pages/vault.h"
#include "vault/http/vault_server.h"

namespace dovetail::vault {

struct ServeOptions {
  std::string dataFolder;
  // The metadata store (open_store.h); empty: the settings' `store`.
  std::string store;
  ListenOptions listen;
  // Allows Basic passwords over plain HTTP on an address beyond this machine.
  bool insecurePlainHttp = false;
  // The web client and its demo page, served without credentials under
  // /_dovetail/web/ (nothing is served there when empty).
  std::string webFolder;
};

// $XDG_DATA_HOME/dovetail/vault, else ~/.local/share/dovetail/vault.
std::string DefaultDataFolder();
// Splits "HOST:PORT" ("[::1]:8080" for IPv6); false when it is not one.
bool ParseListenAddress(const std::string& text, ListenOptions* options);

// Reads the settings file of `dataFolder`, writing the defaults when it is
// missing. Returns nullopt (with *error) for a file that cannot be read.
std::optional<VaultSettings> LoadSettings(const std::string& dataFolder, std::string* error);

// Serves the vault until SIGTERM or SIGINT; prints "listening on URL" to `out`
// once it accepts requests. Returns the process's exit code.
int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err);

// `store` names the metadata store as ServeOptions::store does.
// Adds the user `name` (or gives it a new password). The password comes from
// the terminal, asked twice without echo, when `in` is one; otherwise it is
// the first line of `in`. Returns the process's exit code.
int RunUserAdd(const std::string& dataFolder, const std::string& store, const std::string& name,
               std::istream& in, bool inIsTerminal, std::ostream& err);

// Prints the groups posted to the hook page, one a line in the order received:
// "TIME USER BODY", control characters of the body written as \xNN. Returns
// the process's exit code.
int RunHookList(const std::string& dataFolder, const std::string& store, std::ostream& out,
                std::ostream& err);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_SERVE_COMMAND_H_
