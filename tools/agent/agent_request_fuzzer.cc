// Fuzz target: a request to the agent, written as
//   METHOD PATH
//   name: value
//   ...
//   (blank line)
//   body
// is answered without crashing; only a request whose Host names the agent
// and whose Origin is allowed gets a success or a readable answer, and only
// such a request may reach the object factory. The body is also read as a
// call on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/agent/agent.h"
#include "tools/agent/agent_calls.h"

namespace {

constexpr const char* kAllowed = "http://127.0.0.1:8080";

dovetail::AgentRequest ReadRequest(const std::string& text) {
  dovetail::AgentRequest request;
  std::size_t blank = text.find("\n\n");
  std::string head = text.substr(0, blank);
  request.body = blank == std::string::npos ? "" : text.substr(blank + 2);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::size_t space = line.find(' ');
  request.method = line.substr(0, space);
  request.path = space == std::string::npos ? "" : line.substr(space + 1);
  while (std::getline(lines, line)) {
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request.headers[name] = line.substr(colon + 2);
  }
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  dovetail::AgentCall call;
  std::string error;
  if (!dovetail::ParseAgentCall(text, &call, &error) && error.empty()) std::abort();

  dovetail::AgentRequest request = ReadRequest(text);
  static int created = 0;
  dovetail::AgentOptions options;
  options.allowedOrigins = {kAllowed};
  options.maxBodyBytes = 4096;
  options.createObject = [](dovetail::ComPtr<dovetail::IDispatch>*) {
    ++created;
    return dovetail::E_FAIL;
  };
  dovetail::Agent agent(std::move(options));
  agent.SetPort(47113);
  int before = created;
  dovetail::AgentAnswer answer = agent.Handle(request);
  auto header = [&](const char* name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
  };
  std::string host = header("host");
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool passes = (host == "127.0.0.1:47113" || host == "localhost:47113" || host == "[::1]:47113") &&
                header("origin") == kAllowed;
  for (const auto& [name, value] : answer.headers) {
    if (name == "Access-Control-Allow-Origin" && (!passes || value != kAllowed)) std::abort();
  }
  if (!passes && (answer.status < 400 || created != before)) std::abort();
  return 0;
}
