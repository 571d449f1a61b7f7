// The agent's per-user settings file, `agent.conf` in the user's dovetail
// configuration folder ($XDG_CONFIG_HOME/dovetail/, else ~/.config/dovetail/):
//
//   # Origins whose pages may open sessions with `dovetail agent`
//   allow = https://vault.example
//   allow = http://127.0.0.1:8080
//   idle_seconds = 1800
//
// Written whole to a temporary file and renamed into place under a lock, as
// the registry store is, so a reader never sees half of it.
#ifndef DOVETAIL_TOOLS_AGENT_AGENT_SETTINGS_H_
#define DOVETAIL_TOOLS_AGENT_AGENT_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovetail {

struct AgentSettings {
  std::vector<std::string> allowedOrigins;  // in the order they were allowed
  std::int64_t idleSeconds = 1800;          // a session unused this long ends
};

// The origin a browser sends for `text` ("scheme://host[:port]"): scheme and
// host in lower case, the scheme's default port dropped, nothing after the
// port. nullopt for anything else (a path, "*", "null", credentials, another
// scheme than http or https).
std::optional<std::string> NormalizeOrigin(std::string_view text);

// The settings file of this user.
std::string DefaultAgentSettingsPath();

// Reads `path`; a missing file gives the defaults. False with *error set when
// a line cannot be read.
bool LoadAgentSettings(const std::string& path, AgentSettings* settings, std::string* error);

// Adds (allow) or removes (deny) `origin` in the file at `path`, creating it
// when missing. False with *error set when the origin is not one or the file
// cannot be read or written; *changed tells whether the list changed.
bool ChangeAllowedOrigin(const std::string& path, const std::string& origin, bool allow,
                         bool* changed, std::string* error);

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_AGENT_AGENT_SETTINGS_H_
