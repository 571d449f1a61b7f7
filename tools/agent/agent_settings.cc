/*
 * Keeps a small key = value text file of allowed origins and an idle time. Origins pass through
 * one normalizer both when the file is read and when the list is changed, so comparing them is
 * plain string equality. A change loads the file, edits the list in memory and writes the whole
 * file again, all while holding a lock on a neighbouring file.
 */
#include "tools/agent/agent_settings.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace dovetail {

namespace {

std::string Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// Writes just the fixed heading, the origins and the idle time, so comments a user added by hand
// are lost at the next change.
std::string Render(const AgentSettings& settings) {
  std::string text = "# Origins whose pages may open sessions with `dovetail agent`\n";
  for (const std::string& origin : settings.allowedOrigins) text += "allow = " + origin + "\n";
  text += "idle_seconds = " + std::to_string(settings.idleSeconds) + "\n";
  return text;
}

}  // namespace

std::optional<std::string> NormalizeOrigin(std::string_view text) {
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string scheme = Lower(text.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  // Takes off one slash only; a second slash or a path stays in rest and fails the host or port
  // check.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string host;
  std::string_view port;
  // An IPv6 host contains colons itself, so its end is found by the closing bracket and not by the
  // first colon.
  if (!rest.empty() && rest.front() == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = rest.substr(1, close - 1);
    if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
    host = "[" + Lower(inside) + "]";
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    std::size_t colon = rest.find(':');
    // Without a colon the count is npos, and substr then takes all of rest as the name.
    std::string_view name = rest.substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsHostCharacter)) return std::nullopt;
    host = Lower(name);
    rest.remove_prefix(name.size());
  }
  if (!rest.empty()) {
    port = rest.substr(1);
    // At most five digits reach stoul, so it cannot throw; the largest value, 99999, is caught by
    // the range check below.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    unsigned number = static_cast<unsigned>(std::stoul(std::string(port)));
    if (number == 0 || number > 65535) return std::nullopt;
    bool defaultPort = (scheme == "http" && number == 80) || (scheme == "https" && number == 443);
    if (defaultPort) return scheme + "://" + host;
    // Printing the parsed number drops leading zeros: port "08080" comes out as 8080.
    return scheme + "://" + host + ":" + std::to_string(number);
  }
  return scheme + "://" + host;
}

std::string DefaultAgentSettingsPath() {
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an unset one, since it would make the file depend
  // on the working directory.
  if (config.empty() || config.front() != '/') config = EnvironmentValue("HOME") + "/.config";
  return config + "/dovetail/agent.conf";
}

bool LoadAgentSettings(const std::string& path, AgentSettings* settings, std::string* error) {
  *settings = AgentSettings();
  std::string data;
  if (!FileExists(path)) return true;
  if (!ReadWholeFile(path, &data)) {
    *error = "cannot read " + path;
    return false;
  }
  std::istringstream lines(data);
  std::string line;
  // Lines are counted from 1, blank and comment lines included, so the number in the error matches
  // what an editor shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    std::string text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    std::size_t eq = text.find('=');
    std::string key = eq == std::string::npos ? text : Trim(std::string_view(text).substr(0, eq));
    std::string value = eq == std::string::npos ? "" : Trim(std::string_view(text).substr(eq + 1));
    std::optional<std::string> origin = NormalizeOrigin(value);
    // An allow line whose value is not an origin fails this test and falls through to the error,
    // as an unknown key does.
    if (key == "allow" && origin) {
      // Two spellings of one origin are equal once normalized, so the list holds each origin once
      // and a later erase removes it fully.
      if (std::find(settings->allowedOrigins.begin(), settings->allowedOrigins.end(), *origin) ==
          settings->allowedOrigins.end()) {
        settings->allowedOrigins.push_back(*origin);
      }
    } else if (key == "idle_seconds" && !value.empty() && value.size() < 10 &&
               std::all_of(value.begin(), value.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
               std::stoll(value) > 0) {
      // The limit of nine digits keeps the value at 999999999 or less, well within 64 bits.
      settings->idleSeconds = std::stoll(value);
    } else {
      *error = path + ":" + std::to_string(number) + ": cannot read " + text;
      return false;
    }
  }
  return true;
}

bool ChangeAllowedOrigin(const std::string& path, const std::string& origin, bool allow,
                         bool* changed, std::string* error) {
  *changed = false;
  std::optional<std::string> normal = NormalizeOrigin(origin);
  if (!normal) {
    *error = "not an origin (scheme://host[:port]): " + origin;
    return false;
  }
  if (!CreateFolders(ParentFolder(path))) {
    *error = "cannot create the folder of " + path;
    return false;
  }
  // Taken before the load and held until the return, so two processes changing the list cannot
  // overwrite each other's entry.
  FileLock lock;
  if (!lock.Lock(path + ".lock", 10'000'000, Clock::Real())) {
    *error = "cannot lock " + path;
    return false;
  }
  AgentSettings settings;
  // A file with an unreadable line stops the change here, so it is not replaced by a shortened
  // one.
  if (!LoadAgentSettings(path, &settings, error)) return false;
  auto& list = settings.allowedOrigins;
  auto found = std::find(list.begin(), list.end(), *normal);
  if (allow && found == list.end()) {
    list.push_back(*normal);
    *changed = true;
  } else if (!allow && found != list.end()) {
    list.erase(found);
    *changed = true;
  }
  // An unchanged list is not written, so denying an unknown origin leaves a missing file missing.
  // Mode 0600 limits access to the owner.
  if (*changed && !WriteFileAtomically(path, Render(settings), 0600)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace dovetail
