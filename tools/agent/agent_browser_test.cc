// A real browser, a real `dovetail agent` and a real `dovetail serve`: the
// demo page of an allowed origin checks files in and out through the agent,
// and the requests a page must not be able to make are refused with nothing
// done on the agent's side. Skipped where no Chromium is installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "testing/chromium.h"
#include "testing/refusing_port.h"
#include "testing/scratch.h"
#include "testing/served_vault.h"

namespace dovetail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

std::string ReadFile(const std::string& path) {
  std::string data;
  ReadWholeFile(path, &data);
  return data;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// One agent, two vaults (the second's pages are of an origin the agent does
// not allow) and one browser for the whole suite.
class AgentInBrowser : public ::testing::Test {
 protected:
  // The order matters: the vaults must be listening before the agent starts, because the origins
  // it is told to allow contain the first vault's port, and the agent must have printed its
  // address before a page can be opened with it. A failed assertion returns from here and leaves
  // the later pointers null, which the teardown copes with.
  static void SetUpTestSuite() {
    browserPath = Chromium::Find();
    if (browserPath.empty()) return;
    scratch = new ScratchFolder();
    const std::string root = scratch->path();
    // Passed to the programs run here and in the tests, so that they share one registration and
    // one settings folder inside the scratch folder and leave the user's own alone.
    environment = {"DOVETAIL_REGISTRY_DIR=" + root + "/registry", "TMP=" + root,
                   "XDG_CONFIG_HOME=" + root + "/config"};
    std::string output;
    int status = RunProgram({DOVETAIL_CLI, "register"}, "", &output, environment);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    vault = new ServedVault(DOVETAIL_CLI, root + "/vault");
    vault->AddUser("anna", "anna-pw");
    vault->Start();
    other = new ServedVault(DOVETAIL_CLI, root + "/other");
    other->Start();
    page = "http://127.0.0.1:" + std::to_string(vault->Port());
    sameVaultOtherName = "http://localhost:" + std::to_string(vault->Port());

    logPath = root + "/agent.log";
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in = -1, out = -1;
    // Port 0 asks the system for a free port, which is then read back from the agent's first
    // output line.
    agentPid = SpawnProgram({DOVETAIL_CLI, "agent", "--listen", "127.0.0.1:0", "--allow-origin",
                             page, "--allow-origin", sameVaultOtherName, "--ui", "headless"},
                            environment, &in, &out, false, log);
    close(log);
    close(in);
    std::string line = ReadFirstLine(out);
    // Reading this line also waits for the agent, which prints it after its port is bound. rfind
    // with position 0 is a prefix test.
    ASSERT_EQ(line.rfind("agent listening on http://127.0.0.1:", 0), 0u) << line;
    agentUrl = line.substr(19, line.size() - 20);  // without the final "/"
    agentPort = std::stoi(agentUrl.substr(agentUrl.rfind(':') + 1));

    browser = new Chromium();
    std::string error;
    ASSERT_TRUE(browser->Start(browserPath, root + "/profile", &error)) << error;
  }

  static void TearDownTestSuite() {
    delete browser;
    // The guard matters: kill with the initial -1 would signal every process the user may signal.
    if (agentPid > 0) {
      kill(agentPid, SIGTERM);
      int status = 0;
      waitpid(agentPid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the agent did not stop cleanly";
    }
    delete other;
    delete vault;
    delete scratch;
  }

  void SetUp() override {
    if (browserPath.empty()) GTEST_SKIP() << "no chromium installed";
  }

  // Opens the demo page as served by `server` at `origin`.
  static void OpenDemo(const std::string& origin) {
    std::string error;
    ASSERT_TRUE(browser->Open(origin + "/_dovetail/web/demo/?agent=" + agentUrl, &error)) << error;
  }

  static Json Eval(const std::string& expression) {
    Json value;
    std::string error;
    EXPECT_TRUE(browser->Evaluate(expression, &value, &error)) << expression << ": " << error;
    return value;
  }

  // A step of the demo page with `fields`; returns the call's answer.
  static Json Step(const std::string& step, const Json& fields) {
    return Eval("demo." + step + "(" + fields.dump() + ")");
  }

  static std::string AgentLog() { return ReadFile(logPath); }

  // The vault's folders below /vault/, as a session of the script host lists them.
  static std::string VaultListing() {
    std::string script = scratch->path() + "/listing.txt";
    std::ofstream(script) << "SetUserName \"anna\"\nSetPassword \"anna-pw\"\nInit 4 \"" << vault->Url()
                          << "\"\nGetChildren \"/vault/\" &listing\n";
    std::string output;
    RunProgram({DOVETAIL_CLI, "run", "--ui", "headless", script}, "", &output, environment);
    return output;
  }

  static inline std::string browserPath, page, sameVaultOtherName, agentUrl, logPath;
  static inline std::vector<std::string> environment;
  static inline int agentPort = 0;
  static inline pid_t agentPid = -1;
  static inline ScratchFolder* scratch = nullptr;
  static inline ServedVault* vault = nullptr;
  static inline ServedVault* other = nullptr;
  static inline Chromium* browser = nullptr;
};

TEST_F(AgentInBrowser, DemoPageChecksFilesInAndOut) {
  namespace fs = std::filesystem;
  const std::string root = scratch->path();
  const std::string work1 = root + "/work1/assembly", work2 = root + "/work2";
  fs::create_directories(work1 + "/parts");
  fs::create_directories(work2);
  std::ofstream(work1 + "/gear.prt") << "gear, revision 1\n";
  std::ofstream(work1 + "/parts/bolt.prt") << "bolt\n";
  const std::size_t modelBytes = 8 << 20;
  {
    std::ofstream model(work1 + "/model.bin", std::ios::binary);
    std::string block(4096, '\0');
    for (std::size_t i = 0; i < modelBytes / block.size(); ++i) {
      // The pattern starts 31 higher in each new block, modulo 256, so neighbouring blocks differ:
      // block 0 begins 0, 7, 14 and block 1 begins 31, 38, 45.
      for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
      model << block;
    }
  }
  OpenDemo(page);
  Json fields = {{"agent", agentUrl},        {"vault", vault->Url()},
                 {"user", "anna"},           {"password", "anna-pw"},
                 {"localFolder", work1},     {"vaultFolder", "/vault/Demo/assembly/"},
                 {"workFolder", work2},      {"fileName", "gear.prt"},
                 {"partName", "parts/bolt.prt"}};
  EXPECT_EQ(Step("connect", fields)["result"], "S_OK");
  // The target is the parent folder here, since the local folder arrives under its own name: work1
  // ends in assembly, and the later steps find the files in /vault/Demo/assembly/.
  Json folderCheckIn = Step("checkIn", {{"localFolder", work1}, {"vaultFolder", "/vault/Demo/"}});
  EXPECT_EQ(folderCheckIn["result"], "S_OK") << folderCheckIn;
  Json listing = Step("list", fields);
  EXPECT_THAT(listing["out"]["listing"].get<std::string>(), HasSubstr("gear.prt"));

  EXPECT_EQ(Step("getReadOnly", fields)["result"], "S_OK");
  EXPECT_EQ(ReadFile(work2 + "/gear.prt"), "gear, revision 1\n");
  // A copy fetched without a check-out must not be writable by its owner. The check-out below
  // turns that bit on, and the edit after it needs it.
  EXPECT_EQ(fs::status(work2 + "/gear.prt").permissions() & fs::perms::owner_write, fs::perms::none);

  EXPECT_EQ(Step("checkOut", fields)["result"], "S_OK");
  EXPECT_NE(fs::status(work2 + "/gear.prt").permissions() & fs::perms::owner_write, fs::perms::none);
  std::ofstream(work2 + "/gear.prt") << "gear, revision 2\n";
  Json revision = Step("checkInRevision", fields);
  EXPECT_EQ(revision["result"], "S_OK") << revision;
  // Reads the stored file straight from the vault over HTTP, past the agent and the browser. The
  // path has no /vault prefix here.
  httplib::Client client("127.0.0.1", vault->Port());
  client.set_basic_auth("anna", "anna-pw");
  auto stored = client.Get("/Demo/assembly/gear.prt");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, "gear, revision 2\n");

  EXPECT_EQ(Step("linkParts", fields)["result"], "S_OK");
  Json links = Step("showLinks", fields);
  EXPECT_EQ(links["links"], Json::array({"/vault/Demo/assembly/parts/bolt.prt"})) << links;

  // The large file's upload reached the page as progress events.
  Json progress = Eval("demo.waitForProgress((p) => p.totalBytes === " + std::to_string(modelBytes) +
                       " && p.bytes === p.totalBytes)");
  // The filter waits for the last event of the 8 MiB file, told from the others by its size; bytes
  // equals totalBytes there, hence 100.
  EXPECT_EQ(progress["percent"], 100);

  std::string error;
  ASSERT_TRUE(browser->Screenshot(DOVETAIL_SCREENSHOT, 1000, 900, &error)) << error;
}

// Checks refusals from both ends where it can: what the page or client sees, and what the agent
// logged. The count of opened sessions then shows whether something got through all the same.
TEST_F(AgentInBrowser, RefusesWhatPagesMustNotDo) {
  const std::string opened = "session opened";
  const std::string agentSessions = agentUrl + "/v1/sessions";
  auto refused = [](const std::string& what) { return Count(AgentLog(), what); };

  // A page of another origin (another port): the browser blocks it after the
  // agent refuses its preflight, and the client says what to do.
  const std::string otherOrigin = "http://127.0.0.1:" + std::to_string(other->Port());
  OpenDemo(otherOrigin);
  // The other test may have opened sessions already, so later counts are compared with this
  // number.
  int before = Count(AgentLog(), opened);
  Json message = Eval("demo.connect({agent: '" + agentUrl +
                      "', vault: '', user: '', password: ''}).then(() => 'connected', (e) => e.message)");
  EXPECT_THAT(message.get<std::string>(),
              HasSubstr("refuses pages of " + otherOrigin + "; allow them with: dovetail agent allow " +
                        otherOrigin));
  EXPECT_THAT(AgentLog(), HasSubstr("refused GET /v1 from " + otherOrigin + ": origin not allowed"));
  // A JSON content type makes the browser ask with OPTIONS first. That request is refused, so the
  // POST itself is not sent and the log names OPTIONS.
  EXPECT_EQ(Eval("fetch('" + agentSessions + "', {method: 'POST', headers: {'Content-Type': "
                 "'application/json'}, body: '{}'}).then(() => 'answered', () => 'blocked')"),
            "blocked");
  EXPECT_THAT(AgentLog(), HasSubstr("refused OPTIONS /v1/sessions from " + otherOrigin +
                                    ": origin not allowed"));

  // From an allowed page: no agent at the address, then a form post, a
  // text/plain fetch, an oversized body.
  OpenDemo(page);
  RefusingPort nobody;
  EXPECT_THAT(Eval("Dovetail.connect({agent: '" + nobody.Url() +
                   "'}).then(() => 'connected', (e) => e.message)").get<std::string>(),
              HasSubstr("start it with: dovetail agent"));
  int plain = refused("calls are application/json");
  // A form is posted without a preflight, so the agent itself has to turn it away by its content
  // type. The frame takes the answer so that the demo page stays loaded, and its load event holds
  // the evaluation until the agent has answered. The listener is added after the frame is in the
  // document, past the load of its blank page.
  Eval(R"((() => new Promise((done) => {
    const frame = document.createElement("iframe");
    frame.name = "target";
    document.body.append(frame);
    const form = document.createElement("form");
    form.method = "POST";
    form.action = ")" + agentSessions + R"(";
    form.target = "target";
    const field = document.createElement("input");
    field.name = "progId";
    field.value = "Dovetail.SourceControl";
    form.append(field);
    document.body.append(form);
    frame.addEventListener("load", () => done(true), { once: true });
    form.submit();
  }))())");
  // In no-cors mode this too goes out without a preflight, and the page cannot read the answer, so
  // the promise resolves even for a refusal. The body is JSON, which leaves the declared type as
  // the reason.
  Eval("fetch('" + agentSessions +
       "', {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'}, "
       "body: '{\"progId\": \"Dovetail.SourceControl\"}'}).then(() => true)");
  EXPECT_EQ(refused("calls are application/json"), plain + 2);
  // 2 << 20 is 2,097,152 characters, twice the 1,048,576 bytes the agent's server accepts.
  Eval("fetch('" + agentSessions + "', {method: 'POST', headers: {'Content-Type': 'application/json'}, "
       "body: JSON.stringify({progId: 'x'.repeat(2 << 20)})}).then(() => 'answered', (e) => 'blocked')");
  EXPECT_THAT(AgentLog(), HasSubstr("refused POST /v1/sessions from " + page +
                                    ": the body is larger than"));
  EXPECT_EQ(Count(AgentLog(), opened), before);

  // A token opened by one allowed origin, used from another; a token whose
  // session ended. The call they carry would create a folder in the vault.
  auto openSession = [&] {
    // The session id and token are kept in the test, so they outlive the page that got them and
    // can be used from another.
    return Eval("fetch('" + agentSessions +
                "', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'})"
                ".then((r) => r.json())");
  };
  auto callWith = [&](const Json& session) {
    // Yields the HTTP status. The folder name Refused is what the vault's listing is searched for
    // at the end.
    return Eval("fetch('" + agentSessions + "/" + session["session"].get<std::string>() +
                "/calls', {method: 'POST', headers: {'Content-Type': 'application/json', "
                "Authorization: 'Bearer " + session["token"].get<std::string>() +
                "'}, body: JSON.stringify({method: 'NewItem', args: ['/vault/', {out: 'n', value: "
                "'Refused'}, 1]})}).then((r) => r.status, (e) => 'blocked')");
  };
  Json ofPage = openSession();
  OpenDemo(sameVaultOtherName);
  // 403 and not 401: the token's session is still open, but it is bound to the origin that opened
  // it.
  EXPECT_EQ(callWith(ofPage), 403);
  EXPECT_THAT(AgentLog(), HasSubstr("from " + sameVaultOtherName + ": the token belongs to another origin"));
  Json ended = openSession();
  EXPECT_EQ(Eval("fetch('" + agentSessions + "/" + ended["session"].get<std::string>() +
                 "', {method: 'DELETE', headers: {Authorization: 'Bearer " +
                 ended["token"].get<std::string>() + "'}}).then((r) => r.status)"),
            204);
  // With its session deleted the token is worth nothing, even to the origin that opened it.
  EXPECT_EQ(callWith(ended), 401);

  // What a browser never sends but a rebinding page or another program may.
  httplib::Client raw("127.0.0.1", agentPort);
  // The Origin is an allowed one, so the foreign Host is what gets this refused.
  auto rebinding = raw.Post("/v1/sessions", {{"Host", "rebind.example:" + std::to_string(agentPort)},
                                             {"Origin", page}},
                            "{}", "application/json");
  ASSERT_TRUE(rebinding);
  EXPECT_EQ(rebinding->status, 403);
  auto noOrigin = raw.Post("/v1/sessions", "{}", "application/json");
  ASSERT_TRUE(noOrigin);
  EXPECT_EQ(noOrigin->status, 403);
  EXPECT_EQ(noOrigin->get_header_value("Cache-Control"), "no-store");
  EXPECT_THAT(AgentLog(), HasSubstr("Host is not the agent's own address"));
  EXPECT_THAT(AgentLog(), HasSubstr("a request without Origin"));

  EXPECT_EQ(Count(AgentLog(), opened), before + 2);  // the two sessions opened on purpose
  EXPECT_THAT(VaultListing(), Not(HasSubstr("Refused")));

  // Wildcards, an address that is not loopback and a host name must stop the command before it
  // listens, or RunProgram would not return. Status 2 is RunAgent's answer to bad options; 1 would
  // be a failed bind.
  for (const char* address : {"0.0.0.0:0", "192.0.2.1:0", "[::]:0", "example.org:47113"}) {
    std::string output;
    int status = RunProgram({DOVETAIL_CLI, "agent", "--listen", address}, "", &output, environment);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << address << ": " << output;
    EXPECT_THAT(output, HasSubstr("loopback")) << address;
  }
}

}  // namespace
}  // namespace dovetail
