/*
 * Runs the agent as a command: it checks the options, puts an Agent behind an HTTP server on a
 * loopback address and serves until it is stopped. A request is converted to the agent's own form,
 * handled there and converted back, while an event stream is fed from its session for as long as
 * it lasts. A second thread ends idle sessions meanwhile. The port must be bound before the agent
 * is told it, and told before serving starts. A separate entry point lists and edits the saved
 * origins.
 */
#include "tools/agent/agent_command.h"

#include <arpa/inet.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <iostream>
#include <thread>

#include "platform/stop_signals.h"
#include "tools/agent/agent.h"
#include "tools/agent/agent_settings.h"

namespace dovetail {

namespace {

AgentRequest FromHttp(const httplib::Request& req) {
  AgentRequest request;
  request.method = req.method;
  request.path = req.path;
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A header given twice keeps both values, so that no exact check passes.
    auto [it, added] = request.headers.emplace(lower, value);
    if (!added) it->second += ", " + value;
  }
  request.body = req.body;
  return request;
}

void ToHttp(AgentAnswer answer, httplib::Response& res) {
  res.status = answer.status;
  std::string type = "application/json";
  for (const auto& [name, value] : answer.headers) {
    // The library takes the content type along with the content, so it is kept out of the plain
    // headers.
    if (name == "Content-Type") {
      type = value;
    } else {
      res.set_header(name, value);
    }
  }
  if (!answer.events) {
    if (!answer.body.empty()) res.set_content(answer.body, type);
    return;
  }
  std::shared_ptr<AgentSession> session = answer.events;
  // The library calls this repeatedly until the stream ends, and a call waits up to 15 seconds for
  // an event. The captured pointer keeps the session object alive meanwhile. A failed write, as
  // after the page has gone, ends the stream.
  res.set_chunked_content_provider(type, [session](std::size_t, httplib::DataSink& sink) {
    std::string text;
    switch (session->NextEvent(std::chrono::seconds(15), &text)) {
      case AgentSession::Next::kEvent:
        return sink.write(text.data(), text.size());
      case AgentSession::Next::kNothing: {
        // A comment keeps the stream open through idle stretches.
        static const std::string kPing = ": ping\n\n";
        return sink.write(kPing.data(), kPing.size());
      }
      case AgentSession::Next::kEnded:
        sink.done();
        return true;
    }
    return false;
  });
}

}  // namespace

bool ParseLoopbackAddress(const std::string& listen, std::string* host, int* port) {
  std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon + 1 == listen.size() || colon + 6 < listen.size()) return false;
  std::string name = listen.substr(0, colon), digits = listen.substr(colon + 1);
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *port = std::stoi(digits);
  if (*port > 65535) return false;
  // Becomes a literal address without a name lookup, so the result does not depend on how the
  // machine resolves the name.
  if (name == "localhost") {
    *host = "127.0.0.1";
    return true;
  }
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    in6_addr six;
    std::string inside = name.substr(1, name.size() - 2);
    if (inet_pton(AF_INET6, inside.c_str(), &six) != 1 || !IN6_IS_ADDR_LOOPBACK(&six)) return false;
    *host = inside;
    return true;
  }
  in_addr four;
  if (inet_pton(AF_INET, name.c_str(), &four) != 1) return false;
  if ((ntohl(four.s_addr) >> 24) != 127) return false;
  *host = name;
  return true;
}

int RunAgent(const AgentCommandOptions& command, CreateSessionObject create, std::ostream& out,
             std::ostream& err) {
  std::string host;
  int port = 0;
  if (!ParseLoopbackAddress(command.listen, &host, &port)) {
    err << "dovetail agent: --listen takes a loopback address (127.0.0.1, [::1] or localhost) "
           "and a port, not "
        << command.listen << "\n";
    return 2;
  }
  AgentSettings settings;
  std::string error;
  if (!LoadAgentSettings(command.settingsPath, &settings, &error)) {
    err << "dovetail agent: " << error << "\n";
    return 2;
  }
  AgentOptions options;
  options.allowedOrigins = settings.allowedOrigins;
  for (const std::string& origin : command.allowOrigins) {
    std::optional<std::string> normal = NormalizeOrigin(origin);
    if (!normal) {
      err << "dovetail agent: not an origin (scheme://host[:port]): " << origin << "\n";
      return 2;
    }
    options.allowedOrigins.push_back(*normal);
  }
  options.idleMicros = settings.idleSeconds * 1'000'000;
  // Objects are created one at a time: creating one installs the agent's
  // interface into the component, a process-wide setting.
  auto creating = std::make_shared<std::mutex>();
  // The mutex is held by a shared pointer because a std::function needs a copyable target and a
  // mutex is not one; copies then use the same lock.
  options.createObject = [creating, create = std::move(create)](ComPtr<IDispatch>* object) {
    std::lock_guard<std::mutex> lock(*creating);
    return create(object);
  };
  options.log = &err;
  if (options.allowedOrigins.empty()) {
    err << "dovetail agent: no origin is allowed yet: pages can open no session "
           "(dovetail agent allow ORIGIN)\n";
  }

  StopSignals stopSignals;

  Agent agent(std::move(options));
  httplib::Server server;
  server.set_payload_max_length(1 << 20);
  auto handle = [&agent](const httplib::Request& req, httplib::Response& res) {
    ToHttp(agent.Handle(FromHttp(req)), res);
  };
  // Every method reaches the agent's checks, which answer the unknown ones.
  server.Get(".*", handle);
  server.Post(".*", handle);
  server.Put(".*", handle);
  server.Patch(".*", handle);
  server.Delete(".*", handle);
  server.Options(".*", handle);
  // Answers the server itself gives (a body above the bound, a request it
  // cannot read) pass the same header checks first.
  server.set_error_handler([&agent](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;  // the agent's own answer
    AgentRequest request = FromHttp(req);
    // Headers are judged before size, so a page that is not allowed gets its refusal and not the
    // answer about the body.
    std::optional<AgentAnswer> refused = agent.CheckHeaders(request);
    if (refused) {
      ToHttp(std::move(*refused), res);
    } else if (res.status == 413) {
      ToHttp(agent.TooLarge(request), res);
    }
  });
  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    err << "dovetail agent: cannot listen on " << command.listen << "\n";
    return 1;
  }
  // With port 0 the real port is known only from here on, and the agent needs it before the first
  // request is handled.
  agent.SetPort(bound);
  // Sessions of pages that went away end after their idle time even when no
  // other request comes.
  std::mutex sweepMutex;
  std::condition_variable sweepStop;
  bool stopping = false;
  std::thread sweeper([&] {
    std::unique_lock<std::mutex> lock(sweepMutex);
    // Wakes at once for a stop and otherwise sweeps every 30 seconds, so a session may outlast its
    // idle time by about that long.
    while (!sweepStop.wait_for(lock, std::chrono::seconds(30), [&] { return stopping; })) {
      agent.EndIdleSessions();
    }
  });
  stopSignals.OnStop([&server, &agent] {
    // Sessions end first, so that event streams and calls let their threads go.
    agent.EndAllSessions();
    server.stop();
  });
  std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // The port is bound already, so a program that reads this line can connect. std::endl flushes
  // it, which matters when out is a pipe.
  out << "agent listening on http://" << shown << ":" << bound << "/" << std::endl;
  server.listen_after_bind();
  {
    // Set under the lock; otherwise the sweeper could test the flag, miss the notification and
    // wait out its 30 seconds.
    std::lock_guard<std::mutex> lock(sweepMutex);
    stopping = true;
  }
  sweepStop.notify_all();
  sweeper.join();
  // Also covers a server that returned without a stop signal.
  agent.EndAllSessions();
  return 0;
}

int RunAgentOrigins(const std::string& settingsPath, const std::string& action,
                    const std::string& origin, std::ostream& out, std::ostream& err) {
  std::string error;
  if (action == "origins") {
    AgentSettings settings;
    if (!LoadAgentSettings(settingsPath, &settings, &error)) {
      err << "dovetail agent: " << error << "\n";
      return 1;
    }
    for (const std::string& o : settings.allowedOrigins) out << o << "\n";
    return 0;
  }
  bool changed = false;
  // An action other than origins and allow removes the origin.
  if (!ChangeAllowedOrigin(settingsPath, origin, action == "allow", &changed, &error)) {
    err << "dovetail agent: " << error << "\n";
    return 1;
  }
  // Asking for what is already so is not an error: a message is printed and the status stays 0.
  if (!changed) {
    out << NormalizeOrigin(origin).value_or(origin)
        << (action == "allow" ? " was allowed already\n" : " was not allowed\n");
  }
  return 0;
}

}  // namespace dovetail
