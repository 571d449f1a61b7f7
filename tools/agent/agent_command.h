// `dovetail agent`: serves the agent's pages on a loopback address until
// SIGTERM or SIGINT, and manages the allowed origins of the settings file.
#ifndef DOVETAIL_TOOLS_AGENT_AGENT_COMMAND_H_
#define DOVETAIL_TOOLS_AGENT_AGENT_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

#include "tools/agent/agent_session.h"

namespace dovetail {

struct AgentCommandOptions {
  std::string listen;                      // HOST:PORT; HOST a loopback address
  std::vector<std::string> allowOrigins;   // beside those of the settings file
  std::string settingsPath;
};

// True iff `listen` is HOST:PORT with HOST 127.x.x.x, [::1] or localhost;
// sets *host and *port.
bool ParseLoopbackAddress(const std::string& listen, std::string* host, int* port);

// Runs the agent; `create` makes each session's object. Prints
// "agent listening on http://HOST:PORT/" to `out` once accepting.
int RunAgent(const AgentCommandOptions& options, CreateSessionObject create, std::ostream& out,
             std::ostream& err);

// `dovetail agent allow|deny ORIGIN` and `dovetail agent origins`.
int RunAgentOrigins(const std::string& settingsPath, const std::string& action,
                    const std::string& origin, std::ostream& out, std::ostream& err);

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_AGENT_AGENT_COMMAND_H_
