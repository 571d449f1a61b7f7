/*
 * Answers the agent's HTTP requests and keeps the table of open sessions. Handle() checks the
 * headers, then the body size, answers preflights and the /v1 page, and then turns to session
 * paths, where it sweeps idle sessions before it looks one up by id and token. mutex_ guards
 * sessions_ and the sessions' last-use times; calls and End() run outside it on a shared_ptr, so a
 * slow session does not hold up the others. SetPort() must come before the first request, because
 * Host is compared with port_.
 */
#include "tools/agent/agent.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <nlohmann/json.hpp>

namespace dovetail {

namespace {

using Json = nlohmann::json;

constexpr const char* kSessionsPath = "/v1/sessions";
constexpr const char* kAllowedMethods = "POST, GET, DELETE";
constexpr const char* kAllowedHeaders = "Authorization, Content-Type";

// `bytes` random bytes as lower-case hex digits.
std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `got`. Any other error gives "", which OpenSession() answers with 500.
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    got += static_cast<std::size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// `name` must be in lower case, as the keys are. An absent header and an empty one both give "".
std::string Header(const AgentRequest& request, const char* name) {
  auto found = request.headers.find(name);
  return found == request.headers.end() ? "" : found->second;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The media type of a Content-Type value, without parameters, in lower case.
std::string MediaType(const std::string& value) {
  // Without a semicolon, find gives npos and the whole value is kept. "Application/JSON ;
  // charset=utf-8" becomes "application/json".
  std::string type = Lower(value.substr(0, value.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
}

// The parts of a path below /v1/sessions: {} for the collection, {id} for a
// session, {id, page} below it; nullopt for any other path.
std::optional<std::vector<std::string>> SessionPath(const std::string& path) {
  std::string_view rest(path);
  // The prefix is 12 characters long; both 12s must change with kSessionsPath. "/v1/sessionsX"
  // passes this test but fails the slash test in the loop.
  if (rest.substr(0, 12) != kSessionsPath) return std::nullopt;
  rest.remove_prefix(12);
  std::vector<std::string> parts;
  while (!rest.empty()) {
    if (rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
    std::size_t slash = rest.find('/');
    parts.emplace_back(rest.substr(0, slash));
    // Refuses doubled and trailing slashes: "/v1/sessions/ab/calls" gives {ab, calls}, but
    // "/v1/sessions/" and "/v1/sessions/ab/" give nullopt.
    if (parts.back().empty()) return std::nullopt;
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  }
  if (parts.size() > 2) return std::nullopt;
  return parts;
}

}  // namespace

Agent::Agent(AgentOptions options) : options_(std::move(options)) {}

Agent::~Agent() { EndAllSessions(); }

void Agent::Log(const std::string& line) const {
  if (options_.log != nullptr) *options_.log << "agent: " << line << std::endl;
}

// Takes no lock, so Handle() can call it while holding mutex_.
AgentAnswer Agent::Refuse(const AgentRequest& request, int status,
                          const std::string& reason) const {
  std::string origin = Header(request, "origin");
  Log("refused " + request.method + " " + request.path + " from " +
      (origin.empty() ? std::string("no origin") : origin) + ": " + reason);
  AgentAnswer answer;
  answer.status = status;
  answer.headers = {{"Cache-Control", "no-store"}, {"Vary", "Origin"},
                    {"Content-Type", "application/json"}};
  // Only a page of an allowed origin may read why it was refused; the
  // browser keeps the answer from any other.
  if (OriginAllowed(request)) answer.headers.emplace_back("Access-Control-Allow-Origin", origin);
  answer.body = Json{{"error", reason}}.dump();
  return answer;
}

// REQUIRES: CheckHeaders() passed, since the request's Origin is echoed here without a check. An
// empty body sets no Content-Type, which lets the events answer add its own.
AgentAnswer Agent::Answer(const AgentRequest& request, int status, std::string body) const {
  AgentAnswer answer;
  answer.status = status;
  answer.headers = {{"Cache-Control", "no-store"},
                    {"Vary", "Origin"},
                    {"Access-Control-Allow-Origin", Header(request, "origin")}};
  if (!body.empty()) answer.headers.emplace_back("Content-Type", "application/json");
  answer.body = std::move(body);
  return answer;
}

bool Agent::OwnHost(const AgentRequest& request) const {
  std::string host = Lower(Header(request, "host"));
  std::string port = ":" + std::to_string(port_);
  // The port must be there: with port 47113, "localhost:47113" passes and "localhost" does not.
  return host == "127.0.0.1" + port || host == "localhost" + port || host == "[::1]" + port;
}

bool Agent::OriginAllowed(const AgentRequest& request) const {
  const auto& allowed = options_.allowedOrigins;
  // Origins compare as exact text, so the list must hold them in the form browsers send. Host is
  // part of the test because Refuse() relies on it to decide whether the page may read the reason.
  return OwnHost(request) &&
         std::find(allowed.begin(), allowed.end(), Header(request, "origin")) != allowed.end();
}

std::optional<AgentAnswer> Agent::CheckHeaders(const AgentRequest& request) const {
  // DNS rebinding: a page of another name resolved to this address sends its own name.
  if (!OwnHost(request)) return Refuse(request, 403, "Host is not the agent's own address");
  // Comes before the list is searched, so a missing Origin is refused even if the list held an
  // empty entry.
  if (Header(request, "origin").empty()) return Refuse(request, 403, "a request without Origin");
  if (!OriginAllowed(request)) return Refuse(request, 403, "origin not allowed");
  if (request.method == "OPTIONS") {
    // A preflight is judged by the method it announces, not by its own.
    std::string asked = Header(request, "access-control-request-method");
    if (asked != "POST" && asked != "GET" && asked != "DELETE") {
      return Refuse(request, 403, "a preflight for another method");
    }
    return std::nullopt;
  }
  if (request.method == "POST") {
    // Parameters don't matter: "application/json; charset=utf-8" passes, while "text/plain" gets
    // 415.
    if (MediaType(Header(request, "content-type")) != "application/json") {
      return Refuse(request, 415, "calls are application/json");
    }
  } else if (request.method != "GET" && request.method != "DELETE") {
    return Refuse(request, 405, "method not allowed");
  }
  return std::nullopt;
}

AgentAnswer Agent::TooLarge(const AgentRequest& request) const {
  return Refuse(request, 413, "the body is larger than " +
                                  std::to_string(options_.maxBodyBytes) + " bytes");
}

AgentAnswer Agent::Handle(const AgentRequest& request) {
  if (std::optional<AgentAnswer> refused = CheckHeaders(request)) return std::move(*refused);
  // A body of exactly maxBodyBytes passes: by default 1048576 bytes are accepted and one more
  // gives 413.
  if (request.body.size() > options_.maxBodyBytes) return TooLarge(request);
  // Answered for any path and before the token check, because browsers send no Authorization
  // header with a preflight.
  if (request.method == "OPTIONS") {
    AgentAnswer answer = Answer(request, 204, "");
    answer.headers.emplace_back("Access-Control-Allow-Methods", kAllowedMethods);
    answer.headers.emplace_back("Access-Control-Allow-Headers", kAllowedHeaders);
    // In seconds: the browser may reuse this answer for ten minutes.
    answer.headers.emplace_back("Access-Control-Max-Age", "600");
    if (Lower(Header(request, "access-control-request-private-network")) == "true") {
      answer.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
    }
    return answer;
  }
  if (request.path == "/v1" && request.method == "GET") {
    // Lets a page find out that the agent runs and takes its origin.
    return Answer(request, 200, Json{{"agent", "dovetail"}, {"api", 1}}.dump());
  }
  std::optional<std::vector<std::string>> parts = SessionPath(request.path);
  if (!parts) return Refuse(request, 404, "no such page");
  // Sweeping before the lookup keeps a late request from reviving a session whose idle time is
  // over; it gets 401 like an unknown one.
  EndIdleSessions();
  if (parts->empty()) {
    if (request.method != "POST") return Refuse(request, 405, "sessions are opened by POST");
    return OpenSession(request);
  }
  std::string authorization = Header(request, "authorization");
  // rfind from position 0 tests for the 7-character prefix, in exactly this case. Any other scheme
  // leaves the token empty.
  std::string token = authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : "";
  std::shared_ptr<AgentSession> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sessions_.find((*parts)[0]);
    // An unknown id and a wrong token get the same answer, so a caller can't learn from it which
    // ids exist.
    if (found == sessions_.end() || !found->second->TokenMatches(token)) {
      return Refuse(request, 401, "no session of this token");
    }
    if (found->second->origin() != Header(request, "origin")) {
      return Refuse(request, 403, "the token belongs to another origin");
    }
    // This copy keeps the session alive after the lock is released, even if another request erases
    // it from the table. Setting the time under the same lock keeps a sweep from slipping in
    // between.
    session = found->second;
    session->lastUsedMicros = options_.clock->NowMicros();
  }
  std::string page = parts->size() == 2 ? (*parts)[1] : "";
  if (page.empty() && request.method == "DELETE") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Out of the table first, so that no new request finds the session while it ends. A second
      // DELETE that got this far erases nothing.
      sessions_.erase(session->id());
    }
    session->End();
    Log("session ended for " + session->origin());
    return Answer(request, 204, "");
  }
  if (page == "events" && request.method == "GET") {
    AgentAnswer answer = Answer(request, 200, "");
    answer.headers.emplace_back("Content-Type", "text/event-stream");
    // The answer shares ownership, so the session object outlives its table entry while events are
    // streamed.
    answer.events = session;
    return answer;
  }
  if (page == "calls" && request.method == "POST") {
    AgentCall call;
    std::string error;
    // A malformed call is refused before the session sees it.
    if (!ParseAgentCall(request.body, &call, &error)) {
      return Refuse(request, 400, error);
    }
    // Runs without mutex_, since a call may take long and other requests need the table.
    std::string answer = session->Call(std::move(call));
    {
      // A long call counts as use until it ends.
      std::lock_guard<std::mutex> lock(mutex_);
      session->lastUsedMicros = options_.clock->NowMicros();
    }
    // An empty result stands for a session that ended, perhaps by a DELETE while the call was
    // under way.
    if (answer.empty()) return Refuse(request, 410, "the session ended");
    return Answer(request, 200, std::move(answer));
  }
  // The session is known here, but the page or method is not: GET on the session itself or on its
  // calls, for example.
  return Refuse(request, 405, "method not allowed here");
}

AgentAnswer Agent::OpenSession(const AgentRequest& request) {
  // With exceptions off, malformed JSON gives a discarded value, which is no object and so ends in
  // 400. An empty body counts as {}.
  Json body = request.body.empty() ? Json::object() : Json::parse(request.body, nullptr, false);
  auto progId = body.is_object() ? body.find("progId") : body.end();
  if (!body.is_object() ||
      (progId != body.end() && *progId != "Dovetail.SourceControl")) {
    return Refuse(request, 400, "sessions hold a Dovetail.SourceControl");
  }
  // Twice as many digits as bytes: 16 for the id, which appears in paths, and 32 for the token,
  // which goes in the Authorization header.
  std::string id = RandomHex(8), token = RandomHex(16);
  if (id.empty() || token.empty()) return Refuse(request, 500, "no random numbers");
  std::string origin = Header(request, "origin");
  auto session = std::make_shared<AgentSession>(id, token, origin, options_.createObject);
  // Checked before the session enters the table, so one whose object could not be created can't be
  // reached by any request.
  HRESULT hr = session->Created();
  if (FAILED(hr)) {
    Log("cannot create Dovetail.SourceControl: " + HresultName(hr));
    return Answer(request, 503,
                  Json{{"error", "the agent cannot create Dovetail.SourceControl: " +
                                     HresultName(hr)}}.dump());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stamped under the lock that also adds the session, so a sweep on another thread can't see it
    // without its opening time.
    session->lastUsedMicros = options_.clock->NowMicros();
    sessions_.emplace(id, session);
  }
  Log("session opened for " + origin);
  return Answer(request, 201, Json{{"session", id}, {"token", token}}.dump());
}

void Agent::EndIdleSessions() {
  std::vector<std::shared_ptr<AgentSession>> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int64_t now = options_.clock->NowMicros();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // A busy session stays however long its call takes. The default limit of 1800000000
      // microseconds is 30 minutes, and a session idle for exactly that long is ended.
      if (!it->second->Busy() && now - it->second->lastUsedMicros >= options_.idleMicros) {
        idle.push_back(it->second);
        // erase returns the next entry, so the iterator advances in just one of the two branches.
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Ended after the lock is released, so other requests don't wait for End().
  for (const auto& session : idle) {
    session->End();
    Log("session ended for " + session->origin() + " after its idle time");
  }
}

void Agent::EndAllSessions() {
  std::map<std::string, std::shared_ptr<AgentSession>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empties the table in one step, so a second call finds nothing to end. A session opened after
    // the swap is not touched.
    all.swap(sessions_);
  }
  for (auto& [id, session] : all) session->End();
}

std::size_t Agent::SessionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts sessions past their idle time too, until a sweep removes them.
  return sessions_.size();
}

}  // namespace dovetail
