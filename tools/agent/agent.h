// The agent's pages: the checks every request passes before anything else,
// the CORS preflights, and the sessions of pages of allowed origins.
//
//   GET    /v1                       {"agent": "dovetail", "api": 1}: the agent runs and takes the origin
//   POST   /v1/sessions              {"progId": "Dovetail.SourceControl"} -> 201 {"session", "token"}
//   POST   /v1/sessions/{id}/calls   a call (tools/agent/agent_calls.h) -> its answer
//   GET    /v1/sessions/{id}/events  server-sent events: progress of the session's transfers
//   DELETE /v1/sessions/{id}         ends the session
//
// Every request must name the agent's own loopback address and port in Host
// (no DNS rebinding) and an allowed origin in Origin; calls are POSTs of
// application/json only, so a browser always asks first with a preflight;
// requests after the opening one carry the session's token
// (Authorization: Bearer), bound to the origin that opened it. A refused
// request changes nothing: no object is created, no call is run.
#ifndef DOVETAIL_TOOLS_AGENT_AGENT_H_
#define DOVETAIL_TOOLS_AGENT_AGENT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "tools/agent/agent_session.h"

namespace dovetail {

constexpr int kDefaultAgentPort = 47113;

struct AgentRequest {
  std::string method;
  std::string path;                            // without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct AgentAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // For an events request: the session whose events the answer streams.
  std::shared_ptr<AgentSession> events;
};

struct AgentOptions {
  std::vector<std::string> allowedOrigins;  // as NormalizeOrigin writes them
  std::int64_t idleMicros = 1800'000'000;
  std::size_t maxBodyBytes = 1 << 20;
  Clock* clock = Clock::Real();
  CreateSessionObject createObject;
  std::ostream* log = nullptr;  // one line per session opened or ended and per refusal
};

class Agent {
 public:
  explicit Agent(AgentOptions options);
  // Ends every session.
  ~Agent();

  // The port the agent listens on, which Host must name.
  void SetPort(int port) { port_ = port; }

  // The refusal of a request by its method and headers alone, before its
  // body is read; nullopt when they pass.
  std::optional<AgentAnswer> CheckHeaders(const AgentRequest& request) const;
  // Checks and answers a whole request.
  AgentAnswer Handle(const AgentRequest& request);
  // The answer to a body above the bound.
  AgentAnswer TooLarge(const AgentRequest& request) const;

  // Ends the sessions unused for their idle time (also done at each request).
  void EndIdleSessions();
  void EndAllSessions();
  std::size_t SessionCount() const;

 private:
  // True iff Host names the agent's own address and port.
  bool OwnHost(const AgentRequest& request) const;
  // True iff Host names the agent and Origin is allowed.
  bool OriginAllowed(const AgentRequest& request) const;
  AgentAnswer Refuse(const AgentRequest& request, int status, const std::string& reason) const;
  AgentAnswer Answer(const AgentRequest& request, int status, std::string body) const;
  AgentAnswer OpenSession(const AgentRequest& request);
  void Log(const std::string& line) const;

  AgentOptions options_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<AgentSession>> sessions_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_AGENT_AGENT_H_
