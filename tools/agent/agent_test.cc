/*
 * Drives the agent by passing requests straight to Handle, without a socket, and checks the
 * status, headers and JSON that come back. Behind it stand real SourceControl objects, a scripted
 * vault that records the requests it gets, and a fake clock the test moves by hand. Most tests
 * open a session first and use its id and token for the calls that follow. A last test covers the
 * user interface that turns transfer progress into session events.
 */
#include "tools/agent/agent.h"
#include "tools/agent/agent_user_interface.h"

#include <gmock/gmock.h>

#include <atomic>
#include <list>
#include <thread>
#include <sstream>

#include <nlohmann/json.hpp>

#include "com/source_control.h"
#include "platform/ui/user_interface.h"
#include "testing/fake_transfer_client.h"
#include "testing/scratch.h"
#include "testing/scripted_vault.h"

namespace dovetail {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Pair;
using Json = nlohmann::json;

constexpr const char* kPage = "http://127.0.0.1:8080";
// Shares port and scheme with kPage and differs in host name alone, so a token refused for it
// shows that the whole origin is compared.
constexpr const char* kOtherPage = "http://localhost:8080";  // allowed too: another origin
constexpr int kPort = 47999;

// An agent whose sessions hold real SourceControl objects talking to a
// scripted vault; it counts the objects it created.
class AgentTest : public ::testing::Test {
 protected:
  AgentTest() {
    vault.Start();
    AgentOptions options;
    options.allowedOrigins = {kPage, kOtherPage};
    options.idleMicros = 60'000'000;
    options.clock = &clock;
    options.log = &log;
    // Called on the new session's thread, which is why the counter is atomic.
    options.createObject = [this](ComPtr<IDispatch>* object) {
      ++created;
      auto* source = new SourceControl(HostServices{&ui, Registry::InFolder(scratch.path()), &clock});
      // Init finds its transfer client in place, as it would have created it.
      FakeTransferClient& client = clients.emplace_back();
      // The client lives in the list and its address is stored directly in the session's pointer,
      // so this adds the reference which that pointer stands for.
      client.AddRef();
      client.replies = {FakeTransferClient::Answer("net?a?|Main?127.0.0.1?vault?server|")};
      *source->session().transferClient.Out() = &client;
      // The query gives the caller a reference of its own; the Release after it drops the one from
      // new. If the query fails, that Release frees the object.
      HRESULT hr = source->QueryInterface(IID_IDispatch, object->OutVoid());
      source->Release();
      return hr;
    };
    agent = std::make_unique<Agent>(std::move(options));
    agent->SetPort(kPort);
  }

  // Builds a request that passes the checks on Host, Origin and content type, so a test spoils one
  // header at a time. Header names are lower case because lookups here use them that way. An empty
  // origin leaves the header out.
  static AgentRequest Request(std::string method, std::string path, std::string body = "",
                              std::string origin = kPage) {
    AgentRequest r{std::move(method), std::move(path), {}, std::move(body)};
    r.headers["host"] = "127.0.0.1:" + std::to_string(kPort);
    if (!origin.empty()) r.headers["origin"] = origin;
    if (r.method == "POST") r.headers["content-type"] = "application/json";
    return r;
  }

  // Opens a session and returns its id and token.
  std::pair<std::string, std::string> Open(std::string origin = kPage) {
    AgentAnswer answer = agent->Handle(Request("POST", "/v1/sessions", "{}", origin));
    EXPECT_EQ(answer.status, 201) << answer.body;
    Json json = Json::parse(answer.body);
    return {json["session"], json["token"]};
  }

  // Takes the origin apart from the session, so a test can present a valid token from another
  // page.
  AgentAnswer Call(const std::pair<std::string, std::string>& session, const std::string& body,
                   std::string origin = kPage) {
    AgentRequest r = Request("POST", "/v1/sessions/" + session.first + "/calls", body, origin);
    r.headers["authorization"] = "Bearer " + session.second;
    return agent->Handle(r);
  }

  // The vault's address is known only at run time, so the JSON is put together around it; /x is
  // the root the scripted answers are set under.
  std::string InitCall() const {
    return R"({"method": "Init", "args": [4, ")" + vault.Url() + R"(/x"]})";
  }

  ScratchFolder scratch;
  ScriptedVault vault;
  ScriptedUserInterface ui;
  std::list<FakeTransferClient> clients;  // one a session, as each object creates its own
  FakeClock clock;
  std::ostringstream log;
  std::atomic<int> created{0};
  // Declared last and so destroyed first: the agent goes while the vault, clients, clock and log
  // its sessions use still exist.
  std::unique_ptr<Agent> agent;
};

TEST_F(AgentTest, RefusesBeforeAnythingElseAndChangesNothing) {
  struct Case {
    const char* what;
    AgentRequest request;
    int status;
    bool readable;  // by the page: only pages of allowed origins learn why
  };
  // Works on a copy of the request, so each case differs from the valid one in a single header; a
  // null value removes it.
  auto with = [](AgentRequest r, const char* name, const char* value) {
    if (value == nullptr) {
      r.headers.erase(name);
    } else {
      r.headers[name] = value;
    }
    return r;
  };
  AgentRequest open = Request("POST", "/v1/sessions", "{}");
  AgentRequest preflight = with(Request("OPTIONS", "/v1/sessions"), "access-control-request-method", "POST");
  // The cases fall in two groups. A wrong Host or Origin gives 403 without an allow header, so the
  // page cannot read why. Requests from an allowed page that fail later get 415, 405, 413, 403 or
  // 401 with it.
  std::vector<Case> cases = {
      {"rebinding Host", with(open, "host", "evil.example:47999"), 403, false},
      {"Host of another port", with(open, "host", "127.0.0.1:1"), 403, false},
      {"no Origin", with(open, "origin", nullptr), 403, false},
      {"origin of another port", with(open, "origin", "http://127.0.0.1:8081"), 403, false},
      {"origin of another scheme", with(open, "origin", "https://127.0.0.1:8080"), 403, false},
      {"null origin", with(open, "origin", "null"), 403, false},
      {"form post", with(open, "content-type", "application/x-www-form-urlencoded"), 415, true},
      {"text/plain", with(open, "content-type", "text/plain;charset=UTF-8"), 415, true},
      {"no content type", with(open, "content-type", nullptr), 415, true},
      {"PUT", Request("PUT", "/v1/sessions", "{}"), 405, true},
      {"oversized body", Request("POST", "/v1/sessions", std::string((1 << 20) + 1, ' ')), 413, true},
      {"preflight of another origin", with(preflight, "origin", "http://127.0.0.1:8081"), 403, false},
      {"preflight for PUT", with(preflight, "access-control-request-method", "PUT"), 403, true},
      {"session of a made-up id", with(Request("POST", "/v1/sessions/abc/calls", InitCall()),
                                       "authorization", "Bearer 00"), 401, true},
  };
  for (const Case& c : cases) {
    AgentAnswer answer = agent->Handle(c.request);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_THAT(answer.headers, Contains(Pair("Cache-Control", "no-store"))) << c.what;
    bool readable = false;
    for (const auto& [name, value] : answer.headers) {
      // Demands the exact origin as value, so a "*" would not count as readable.
      readable = readable || (name == "Access-Control-Allow-Origin" && value == kPage);
    }
    EXPECT_EQ(readable, c.readable) << c.what;
  }
  // The counters cover the whole loop: no refused request may have created an object, left a
  // session or reached the vault.
  EXPECT_EQ(created, 0);
  EXPECT_EQ(agent->SessionCount(), 0u);
  EXPECT_TRUE(vault.Requests().empty());
}

TEST_F(AgentTest, AnswersPreflightsOfAllowedOriginsExactly) {
  AgentRequest r = Request("OPTIONS", "/v1/sessions/x/calls");
  // The session "x" does not exist, yet 204 is expected: a preflight carries no token and is
  // answered without looking the session up.
  r.headers["access-control-request-method"] = "POST";
  r.headers["access-control-request-headers"] = "authorization,content-type";
  r.headers["access-control-request-private-network"] = "true";
  AgentAnswer answer = agent->Handle(r);
  EXPECT_EQ(answer.status, 204);
  EXPECT_THAT(answer.headers, Contains(Pair("Access-Control-Allow-Origin", kPage)));
  EXPECT_THAT(answer.headers, Contains(Pair("Vary", "Origin")));
  EXPECT_THAT(answer.headers, Contains(Pair("Access-Control-Allow-Methods", "POST, GET, DELETE")));
  EXPECT_THAT(answer.headers,
              Contains(Pair("Access-Control-Allow-Headers", "Authorization, Content-Type")));
  EXPECT_THAT(answer.headers, Contains(Pair("Access-Control-Allow-Private-Network", "true")));
  // The same request without the private network header must not get the matching answer header,
  // so that grant is given only when asked for.
  r.headers.erase("access-control-request-private-network");
  for (const auto& [name, value] : agent->Handle(r).headers) {
    EXPECT_NE(name, "Access-Control-Allow-Private-Network");
  }
  EXPECT_EQ(created, 0);
}

TEST_F(AgentTest, RunsCallsOfASessionWithOutValuesAndObjects) {
  vault.On("/x/utilities/getlinks.asp").Answer("<links><link name=\"a.prt\" vpath=\"/P/\"/></links>");
  EXPECT_EQ(agent->Handle(Request("GET", "/v1")).status, 200);
  // Later steps build on this session: Init connects it, GetLinks returns a document handle, and
  // that handle leads to a node and then to its attribute.
  auto session = Open();
  EXPECT_EQ(created, 1);
  AgentAnswer init = Call(session, InitCall());
  EXPECT_EQ(init.status, 200);
  EXPECT_THAT(init.headers, Contains(Pair("Access-Control-Allow-Origin", kPage)));
  EXPECT_EQ(Json::parse(init.body)["result"], "S_OK");

  // Each "out" name in the arguments becomes a key under "out" in the answer; the third also
  // carries a value in, as an in-out argument.
  Json url = Json::parse(
      Call(session, R"({"method": "GetConnectionURL", "args": [{"out": "server"}, {"out": "dir"},
                      {"out": "path", "value": "/Main/a.prt"}]})").body);
  EXPECT_EQ(url["out"]["server"], "http://127.0.0.1");
  EXPECT_EQ(url["errors"], Json::array());

  Json links = Json::parse(
      Call(session, R"({"method": "GetLinks", "args": ["/P/asm1.asm", 1, true, {"out": "doc"}]})").body);
  ASSERT_EQ(links["result"], "S_OK") << links;
  ASSERT_TRUE(links["out"]["doc"].contains("object"));
  // The document's handle is sent back as "object", so the method runs on the document instead of
  // the session's main object.
  Json node = Json::parse(Call(session, R"({"object": )" + links["out"]["doc"]["object"].dump() +
                                            R"(, "method": "selectSingleNode", "args": ["//link"]})")
                              .body);
  Json attribute = Json::parse(Call(session, R"({"object": )" + node["value"]["object"].dump() +
                                                 R"(, "method": "getAttribute", "args": ["vpath"]})")
                                   .body);
  EXPECT_EQ(attribute["value"], "/P/");
  // Only a few handles have been given out, counting from 1, so 99 is unknown. The answer is still
  // JSON with a result name.
  EXPECT_EQ(Json::parse(Call(session, R"({"object": 99, "method": "xml"})").body)["result"],
            "DISP_E_UNKNOWNINTERFACE");
  EXPECT_EQ(Json::parse(Call(session, R"({"method": "NoSuchMethod"})").body)["result"],
            "DISP_E_UNKNOWNNAME");
  // An argument that is itself an array is refused with status 400, unlike the failing calls
  // above, which name their error in the body.
  EXPECT_EQ(Call(session, R"({"method": "Init", "args": [[1]]})").status, 400);
}

// Sessions of two pages run at once, each on its own object and thread,
// and every answer is its own session's.
TEST_F(AgentTest, SessionsRunSideBySide) {
  vault.On("/x/utilities/getlinks.asp").Answer("<links><link name=\"x.prt\"/></links>");
  vault.On("/y/utilities/getlinks.asp").Answer("<links><link name=\"y.prt\"/></links>");
  std::vector<std::pair<std::string, std::string>> sessions = {Open(), Open()};
  std::atomic<int> good{0};
  std::vector<std::thread> pages;
  for (std::size_t k = 0; k < sessions.size(); ++k) {
    pages.emplace_back([&, k] {
      const auto& session = sessions[k];
      std::string root = k == 0 ? "x" : "y";
      // Each session connects to its own root, so x.prt or y.prt in an answer shows which session
      // it belongs to.
      Call(session, R"({"method": "Init", "args": [4, ")" + vault.Url() + "/" + root + R"("]})");
      for (int i = 0; i < 20; ++i) {
        Json links = Json::parse(
            Call(session, R"({"method": "GetLinks", "args": ["/P/a.asm", 1, true, {"out": "d"}]})").body);
        // A round without a document is skipped, not asserted; it shows up as a count below 40.
        if (!links["out"]["d"].contains("object")) continue;
        Json xml = Json::parse(Call(session, R"({"object": )" + links["out"]["d"]["object"].dump() +
                                                 R"(, "method": "xml"})")
                                   .body);
        if (xml["value"].get<std::string>().find(root + ".prt") != std::string::npos) ++good;
      }
    });
  }
  for (std::thread& page : pages) page.join();
  // Two sessions with 20 rounds each make 40, so a single failed or mixed-up answer fails the
  // test.
  EXPECT_EQ(good, 40);
}

TEST_F(AgentTest, TokensAreBoundToTheirOriginAndEndWithTheirSession) {
  auto session = Open();
  // Compared again after the refusals, to show that no refused call got as far as the vault.
  std::size_t before = vault.Requests().size();
  AgentAnswer other = Call(session, InitCall(), kOtherPage);
  EXPECT_EQ(other.status, 403);
  // The id is real and the token is 32 zeros, so only the token can be the cause of the 401.
  AgentAnswer wrong = Call({session.first, std::string(32, '0')}, InitCall());
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(vault.Requests().size(), before);

  AgentRequest end = Request("DELETE", "/v1/sessions/" + session.first);
  end.headers["authorization"] = "Bearer " + session.second;
  EXPECT_EQ(agent->Handle(end).status, 204);
  // The token was valid until the DELETE; afterwards it gets 401, the same status as a made-up
  // session.
  EXPECT_EQ(Call(session, InitCall()).status, 401);
  EXPECT_EQ(vault.Requests().size(), before);

  auto idle = Open();
  // Moves the fake clock 61 seconds on, one past the fixture's 60 second idle limit, so the next
  // call finds the session expired.
  clock.SleepForMicros(61'000'000);
  EXPECT_EQ(Call(idle, InitCall()).status, 401);
  EXPECT_EQ(agent->SessionCount(), 0u);
  EXPECT_THAT(log.str(), HasSubstr("after its idle time"));
}

TEST_F(AgentTest, ProgressOfASessionBecomesItsEvents) {
  auto session = Open();
  AgentRequest events = Request("GET", "/v1/sessions/" + session.first + "/events");
  events.headers["authorization"] = "Bearer " + session.second;
  AgentAnswer answer = agent->Handle(events);
  ASSERT_EQ(answer.status, 200);
  ASSERT_TRUE(answer.events);
  // Pushed from the test's own thread; the queue is locked, so an event need not come from the
  // session's thread.
  answer.events->PushEvent("progress", R"({"percent":50})");
  std::string text;
  // The event is already queued, so a wait of zero is enough to get it.
  EXPECT_EQ(answer.events->NextEvent(std::chrono::milliseconds(0), &text), AgentSession::Next::kEvent);
  EXPECT_EQ(text, "event: progress\ndata: {\"percent\":50}\n\n");
  // The queue is empty by now, so the end shows as kEnded at once and not as kNothing.
  agent->EndAllSessions();
  EXPECT_EQ(answer.events->NextEvent(std::chrono::milliseconds(0), &text), AgentSession::Next::kEnded);
}

}  // namespace
}  // namespace dovetail

namespace dovetail {
namespace {

// What the component asks goes to the agent's own interface; progress goes
// to the events of the session whose thread is transferring, and nowhere
// when no session is.
TEST(AgentUserInterfaceTest, QuestionsStayWithTheAgentAndProgressGoesToItsSession) {
  auto own = std::make_unique<ScriptedUserInterface>();
  // Kept because ownership moves into ui below; it stays usable for as long as ui lives.
  ScriptedUserInterface* shown = own.get();
  shown->buttonAnswers = {IDYES};
  AgentUserInterface ui(std::move(own));
  ui.ShowTransferProgress({1, 2, 50, 1, 1});  // no session: dropped
  // The callback stands in for object creation and runs on the session's thread, where Current()
  // is already set. It may return S_OK without filling in an object, as no call follows.
  AgentSession session("s", "t", "http://page", [&](ComPtr<IDispatch>*) {
    EXPECT_EQ(ui.MessageBox("SiltMarsh", "Overwrite?", MB_YESNO), IDYES);
    ui.ShowTransferProgress({512, 1024, 50, 256, 2});
    return S_OK;
  });
  // Waits until the callback has returned, so the box and the event are both there before the
  // checks read them.
  ASSERT_EQ(session.Created(), S_OK);
  ASSERT_EQ(shown->boxes.size(), 1u);
  EXPECT_EQ(shown->boxes[0].text, "Overwrite?");
  std::string text;
  ASSERT_EQ(session.NextEvent(std::chrono::milliseconds(0), &text), AgentSession::Next::kEvent);
  // Skips the six characters of "data: "; the line breaks left at the end are whitespace to the
  // JSON parser.
  EXPECT_EQ(Json::parse(text.substr(text.find("data: ") + 6)),
            Json::parse(R"({"percent": 50, "bytes": 512, "totalBytes": 1024,
                            "bytesPerSecond": 256, "secondsLeft": 2})"));
  // Just one event was queued, so the progress shown before the session existed did not turn up
  // here.
  EXPECT_EQ(session.NextEvent(std::chrono::milliseconds(0), &text), AgentSession::Next::kNothing);
}

}  // namespace
}  // namespace dovetail
