/*
 * Runs the vault's commands over one data folder. RunServe checks the listen address, loads the
 * settings, opens both stores, builds a server on them and stays in Serve until it is stopped;
 * RunUserAdd and RunHookList open only the metadata store and use it in a single Transact call.
 * All three go through OpenStores, which loads the settings, so even a listing may write the
 * default settings file. Messages go to the error stream; arguments refused before a store is
 * opened give exit code 2, other failures 1.
 */
#include "vault/serve_command.h"

#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/files.h"
#include "platform/hex.h"
#include "platform/stop_signals.h"
#include "vault/store/content_store.h"
#include "vault/pages/pages.h"
#include "vault/store/passwords.h"
#include "vault/store/open_store.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

constexpr const char* kSettingsFile = "/settings.conf";

std::int64_t WallClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Carriage returns count as blanks because std::getline removes only the line feed, so a settings
// file with CRLF line ends reads the same.
std::string Trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(start, end - start + 1));
}

// LoadSettings reads this text back right after writing it, so each key written here must be one
// it knows, with a value it accepts. The values come from a default VaultSettings, which keeps the
// file and the built-in defaults equal. The `server` and `store` examples stay comments and set
// nothing.
std::string DefaultSettingsText(const VaultSettings& d) {
  return "# Settings of this vault; read when `dovetail serve` starts.\n"
         "network_name = " + d.networkName + "\n"
         "# The first element of vault paths: /" + d.serverName + "/folder/file\n"
         "server_name = " + d.serverName + "\n"
         "code_directory = " + d.codeDirectory + "\n"
         "# POST or PUT\n"
         "upload_method = " + d.uploadMethod + "\n"
         "max_upload_bytes = " + std::to_string(d.maxUploadBytes) + "\n"
         "# Seconds a request's headers may take, seconds a kept-alive connection\n"
         "# may wait for its next request, connections one client address may hold\n"
         "header_timeout_seconds = " + std::to_string(d.headerTimeoutSeconds) + "\n"
         "keep_alive_seconds = " + std::to_string(d.keepAliveSeconds) + "\n"
         "max_connections_per_address = " + std::to_string(d.maxConnectionsPerAddress) + "\n"
         "# Further servers for the configuration answer, one a line:\n"
         "# server = name?host?code directory?upload method\n"
         "# The metadata in PostgreSQL instead of vault.db (password in a password file\n"
         "# or PGPASSWORD, never here):\n"
         "# store = postgresql://user@host/database\n";
}

// True iff all of `text` is a number, stored in *value.
template <class Number>
bool ParseWhole(const std::string& text, Number* value) {
  // from_chars stops at the first character it cannot use: "30s" stores 30 but leaves end at the
  // "s", so the result is false. After false, *value may therefore have changed and must not be
  // used.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A field of the configuration answer may hold neither of its separators.
bool IsFieldText(std::string_view text) {
  return !text.empty() && IsPlainText(text) && text.find_first_of("?|") == std::string_view::npos;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Opens the metadata store `store` names (else the settings' one) and, when
// `contents` is given, the content store of the data folder.
std::optional<std::string> OpenStores(const std::string& folder, const std::string& store,
                                      std::unique_ptr<Store>* metadata,
                                      std::unique_ptr<ContentStore>* contents) {
  std::string error;
  if (!CreateFolders(folder)) return "cannot create the data folder " + folder;
  std::optional<VaultSettings> settings = LoadSettings(folder, &error);
  if (!settings) return error;
  *metadata = OpenStore(store.empty() ? settings->store : store, folder, &error);
  if (!*metadata) return error;
  // Opening the content store also clears abandoned temporaries and takes a locked folder for new
  // ones. Callers that need only metadata pass nullptr and skip that.
  if (contents != nullptr) {
    *contents = OpenFileContentStore(folder, &error);
    if (!*contents) return error;
  }
  return std::nullopt;
}

std::string ReadPasswordFromTerminal(const char* prompt, std::istream& in) {
  termios saved{};
  // Fails when standard input is not a terminal; `saved` then holds no real state, so nothing is
  // changed or restored.
  bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH throws away input typed but not yet read, so keys pressed before the prompt do not
    // become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::cerr << prompt << std::flush;
  std::string line;
  std::getline(in, line);
  if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // With echo off the user's Enter does not show, so the line is ended here.
  std::cerr << "\n";
  return line;
}

}  // namespace

std::string DefaultDataFolder() {
  std::string base = EnvironmentValue("XDG_DATA_HOME");
  if (base.empty()) base = EnvironmentValue("HOME") + "/.local/share";
  return base + "/dovetail/vault";
}

bool ParseListenAddress(const std::string& text, ListenOptions* options) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080", and the brackets then come off to leave "::1".
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = -1;
  const char* digits = text.data() + colon + 1;
  auto [end, ec] = std::from_chars(digits, text.data() + text.size(), port);
  // from_chars accepts a minus sign, hence the test for negative ports; port 0 passes. An empty
  // port sets ec. *options is written only after all checks, so a refused text leaves it as it
  // was.
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return false;
  }
  options->host = host;
  options->port = port;
  return true;
}

std::optional<VaultSettings> LoadSettings(const std::string& dataFolder, std::string* error) {
  VaultSettings settings;
  std::string path = dataFolder + kSettingsFile;
  // A missing file is written and then read through the same loop as an edited one, so there is a
  // single path to the result.
  if (!FileExists(path) && !WriteFileAtomically(path, DefaultSettingsText(settings))) {
    *error = "cannot write " + path;
    return std::nullopt;
  }
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    // Only the first "=" splits the line; later ones stay in the value, as in a store address with
    // "passfile=" in it.
    std::size_t equals = text.find('=');
    std::string key = equals == std::string::npos ? text : Trim(text.substr(0, equals));
    std::string value = equals == std::string::npos ? "" : Trim(text.substr(equals + 1));
    // The default test for a value. Branches with other rules overwrite `good`; those that narrow
    // it combine with it. `server` has to replace it, because its value contains the "?" that
    // IsFieldText refuses.
    bool good = IsFieldText(value);
    if (key == "network_name") {
      settings.networkName = value;
    } else if (key == "server_name") {
      settings.serverName = value;
      good = good && IsNewName(value);
    } else if (key == "code_directory") {
      settings.codeDirectory = value;
      good = good && IsNewName(value);
    } else if (key == "upload_method") {
      settings.uploadMethod = value;
      good = value == "POST" || value == "PUT";
    } else if (key == "max_upload_bytes") {
      good = ParseWhole(value, &settings.maxUploadBytes);
    } else if (key == "store") {
      settings.store = value;
      good = IsStoreLocation(value);
    } else if (key == "header_timeout_seconds") {
      good = ParseWhole(value, &settings.headerTimeoutSeconds) && settings.headerTimeoutSeconds > 0;
    } else if (key == "keep_alive_seconds") {
      good = ParseWhole(value, &settings.keepAliveSeconds) && settings.keepAliveSeconds > 0;
    } else if (key == "max_connections_per_address") {
      good = ParseWhole(value, &settings.maxConnectionsPerAddress) &&
             settings.maxConnectionsPerAddress > 0;
    } else if (key == "server") {
      // Four fields need exactly three separators: "a?h?c?POST" counts 3 and passes, "a?h?c"
      // counts 2 and does not.
      int separators = 0;
      for (char c : value) separators += c == '?';
      settings.otherServers.push_back(value);
      good = !value.empty() && IsPlainText(value) && value.find('|') == std::string::npos &&
             separators == 3;
    } else {
      // An unknown key stops the load, so a misspelt setting is reported instead of silently
      // leaving the default in force.
      good = false;
    }
    // `number` counts blank and comment lines too, so it matches what an editor shows. One bad
    // line discards all settings read so far.
    if (!good) {
      *error = path + ":" + std::to_string(number) + ": cannot use \"" + text + "\"";
      return std::nullopt;
    }
  }
  return settings;
}

int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  bool secure = !options.listen.certificateFile.empty();
  // Decided before anything is loaded, so a refused start leaves the data folder untouched.
  if (!secure && !IsLoopback(options.listen.host) && !options.insecurePlainHttp) {
    err << "dovetail serve: passwords would cross the network in the clear; give --cert and "
           "--key, or --insecure-plain-http\n";
    return 2;
  }
  std::string error;
  std::optional<VaultSettings> settings = LoadSettings(options.dataFolder, &error);
  std::unique_ptr<Store> store;
  std::unique_ptr<ContentStore> contents;
  // OpenStores reads the settings again for their `store`, which options.store overrides when not
  // empty. If the first load failed, its message becomes the failure and no store is opened.
  std::optional<std::string> failure =
      settings ? OpenStores(options.dataFolder, options.store, &store, &contents) : error;
  if (failure) {
    err << "dovetail serve: " << *failure << "\n";
    return 1;
  }

  StopSignals stopSignals;

  // Declared after the stores it refers to, so it is destroyed before them on every return below.
  VaultServer server(*store, *contents, *settings, WallClock);
  server.SetWebFolder(options.webFolder);
  // Runs before Listen, so the collection is over before this server takes its first request.
  server.CollectGarbage();
  if (!server.Listen(options.listen, &error)) {
    err << "dovetail serve: " << error << "\n";
    return 1;
  }
  stopSignals.OnStop([&server] { server.Stop(); });
  // std::endl flushes, so a program reading this line through a pipe gets it before Serve blocks.
  out << "listening on " << server.Url() << std::endl;
  server.Serve();
  return 0;
}

int RunUserAdd(const std::string& dataFolder, const std::string& storeLocation,
               const std::string& name, std::istream& in, bool inIsTerminal, std::ostream& err) {
  // HTTP Basic credentials are "user:password" split at the first colon, so a name with a colon
  // could never log in.
  if (!IsFieldText(name) || name.find(':') != std::string::npos) {
    err << "dovetail serve user add: a user cannot be called \"" << name << "\"\n";
    return 2;
  }
  std::string password;
  if (inIsTerminal) {
    password = ReadPasswordFromTerminal("Password: ", in);
    if (ReadPasswordFromTerminal("Password again: ", in) != password) {
      err << "dovetail serve user add: the passwords differ\n";
      return 1;
    }
  } else {
    std::getline(in, password);
    // getline leaves the carriage return of a CRLF line, which would otherwise become part of the
    // password: "secret\r" is stored as "secret".
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  if (password.empty()) {
    err << "dovetail serve user add: the password is empty\n";
    return 1;
  }
  // Opened only once there is a usable password, so a mistyped one creates no data folder.
  std::unique_ptr<Store> store;
  if (std::optional<std::string> failure = OpenStores(dataFolder, storeLocation, &store, nullptr)) {
    err << "dovetail serve user add: " << *failure << "\n";
    return 1;
  }
  // Hashed outside the transaction, which keeps the slow work out of it and gives the same hash
  // should the body run again.
  std::string hash = HashPassword(password);
  if (hash.empty()) {
    err << "dovetail serve user add: cannot hash the password\n";
    return 1;
  }
  try {
    store->Transact([&](Store& s) {
      s.PutUser(User{name, hash});
      return true;
    });
  } catch (const StoreError& e) {
    err << "dovetail serve user add: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int RunHookList(const std::string& dataFolder, const std::string& storeLocation,
                std::ostream& out, std::ostream& err) {
  std::unique_ptr<Store> store;
  if (std::optional<std::string> failure = OpenStores(dataFolder, storeLocation, &store, nullptr)) {
    err << "dovetail serve hooks: " << *failure << "\n";
    return 1;
  }
  std::vector<HookPost> posts;
  try {
    store->Transact([&](Store& s) {
      // Assigned, not appended, so a repeated run of the body cannot double the list. Printing
      // waits until the transaction is over.
      posts = s.HookPosts();
      return true;
    });
  } catch (const StoreError& e) {
    err << "dovetail serve hooks: " << e.what() << "\n";
    return 1;
  }
  for (const HookPost& post : posts) {
    out << UtcTime(post.received) << " " << post.user << " ";
    // A posted body is a user's text: nothing in it may steer the terminal.
    for (unsigned char c : post.body) {
      // The byte is unsigned, so UTF-8 bytes from 0x80 up are not taken for values below 0x20 and
      // pass through unchanged.
      if (c < 0x20 || c == 0x7F) {
        // High half first: 0x1B gives 1 and 11, written \x1B.
        out << "\\x" << HexDigit(c >> 4, HexCase::kUpper) << HexDigit(c & 15, HexCase::kUpper);
      } else {
        out << c;
      }
    }
    out << "\n";
  }
  return 0;
}

}  // namespace dovetail::vault
