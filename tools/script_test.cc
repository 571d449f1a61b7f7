#include "tools/script.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/automation/variant_description.h"
#include "platform/files.h"
#include "testing/scratch.h"
#include "testing/scripted_vault.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ScriptLine, Literals) {
  struct Case {
    const char* word;
    const char* described;
  } cases[] = {
      {"\"a \\\"b\\\" c\"", "VT_BSTR \"a \\\"b\\\" c\""},
      {"12", "VT_I4 12"},
      {"-3", "VT_I4 -3"},
      {"true", "VT_BOOL -1"},
      {"bool:1", "VT_BOOL 1"},
      {"empty", "VT_EMPTY"},
      {"null", "VT_NULL"},
      {"missing", "VT_ERROR DISP_E_PARAMNOTFOUND"},
      {"1.5", "VT 5 \"1.5\""},
      {"i2:7", "VT 2 \"7\""},
      {"cy:1.25", "VT 6 \"1.25\""},
      {"date:2026-12-22T10:30:00", "VT 7 \"12/22/2026 10:30:00 AM\""},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<ScriptCall> call = ParseScriptLine(std::string("M ") + c.word, &error);
    ASSERT_TRUE(call) << c.word << ": " << error;
    ASSERT_EQ(call->args.size(), 1u);
    EXPECT_EQ(DescribeVariant(*call->args[0].value), c.described) << c.word;
  }
}

TEST(ScriptLine, NamesOutArgumentsAndErrors) {
  std::string error;
  std::optional<ScriptCall> call =
      ParseScriptLine("  ISourceControl2.GetInfo \"k\" &v 3 # note", &error);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->interfaceName, "ISourceControl2");
  EXPECT_EQ(call->method, "GetInfo");
  ASSERT_EQ(call->args.size(), 3u);
  EXPECT_EQ(call->args[1].kind, ScriptArgument::kOut);
  EXPECT_EQ(call->args[1].outName, "v");

  EXPECT_FALSE(ParseScriptLine("   # only a comment", &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(ParseScriptLine("M \"open", &error));
  EXPECT_EQ(error, "unterminated text");
  EXPECT_FALSE(ParseScriptLine("M bogus", &error));
  EXPECT_EQ(error, "cannot read the value bogus");
  for (const char* outOfRange : {"M date:2026-13-01", "M ui1:300", "M i4:-2147483649",
                                 "M i8:9223372036854775808", "M cy:1e300"}) {
    EXPECT_FALSE(ParseScriptLine(outOfRange, &error)) << outOfRange;
  }
}

class ScriptRun : public SessionFixture {};

TEST_F(ScriptRun, PrintsResultsOutValuesAndErrors) {
  UseFakeClient();
  client.replies = {FakeTransferClient::Answer("ERROR: no config")};
  std::istringstream script(
      "Init 4 \"http://vault/x\"\n"
      "GetConnectionURL &s &c &p=\"\"\n"
      "ISourceControl2.Nothing\n"
      "Nonsense \"\n");
  std::ostringstream out;
  EXPECT_EQ(RunScript(object, script, out), 2);
  EXPECT_EQ(out.str(),
            "> Init 4 \"http://vault/x\"\n"
            "= E_FAIL\n"
            "  error 5114: ERROR: no config\n"
            "> GetConnectionURL &s &c &p=\"\"\n"
            "= S_OK\n"
            "  s = VT_BSTR \"http://vault/x/\"\n"
            "  c = VT_EMPTY\n"
            "  p = VT_EMPTY\n"
            "> ISourceControl2.Nothing\n"
            "= DISP_E_UNKNOWNNAME\n"
            "line 4: unterminated text\n");
}

// The command line from outside the process: registered into a private
// store, talking HTTP to the scripted vault through the real transfer client.
TEST(CommandLine, RunsAScriptAgainstAVault) {
  ScriptedVault vault;
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?127.0.0.1?vault?server|");
  vault.Start();
  std::filesystem::path folder = vault.Folder() + "/cli";
  std::filesystem::create_directories(folder);
  std::filesystem::path script = folder / "calls.txt";
  std::ofstream(script) << "Init 4 \"" << vault.Url() << "/x\"\n"
                        << "GetConnectionURL &server &dir &path=\"/main/docs/a b.prt\"\n";
  std::string env = "DOVETAIL_REGISTRY_DIR=" + folder.string() + " TMP=" + folder.string();
  std::string cli = DOVETAIL_CLI;
  ASSERT_EQ(std::system((env + " " + cli + " register").c_str()), 0);
  std::string command = env + " " + cli + " run --ui headless " + script.string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_THAT(output, HasSubstr("= S_OK\n  server = VT_BSTR \"http://127.0.0.1\"\n"
                                "  dir = VT_BSTR \"/vault\"\n"
                                "  path = VT_BSTR \"/docs/a b.prt\"\n"));
  EXPECT_THAT(vault.Targets(), ElementsAre("/x/RorUvaradud/GetConfig.asp"));
}

// The satellite file as the loaded component meets it in a process of its
// own: a usable one changes the recorded description, a hostile one nothing.
TEST(CommandLine, SatelliteTextsReachTheErrorList) {
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  ASSERT_TRUE(CreateFolders(folder + "/dovetail"));
  const std::string satellite = folder + "/dovetail/DovetailLg";
  const std::string script = folder + "/calls.txt";
  ASSERT_TRUE(WriteFileAtomically(script, "GetInfo \"/a/b\" &v 0 \"\"\n"));
  struct Case {
    const char* text;
    unsigned mode;
    const char* recorded;
  } cases[] = {
      {"111 ERROR: Keine Verbindung %s%n.\n", 0644, "ERROR: Keine Verbindung %s%n."},
      {"111 ERROR: Keine Verbindung.\n", 0664, "ERROR: Failed to connect to server."},
      {"111 Keine Verbindung.\n", 0644, "ERROR: Failed to connect to server."},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileAtomically(satellite, c.text));
    ASSERT_EQ(chmod(satellite.c_str(), c.mode), 0);
    std::string command = "DOVETAIL_REGISTRY_DIR=" + folder + " XDG_DATA_HOME=" + folder +
                          " XDG_DATA_DIRS=/nonexistent " + DOVETAIL_CLI +
                          " run --ui headless " + script + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    pclose(pipe);
    EXPECT_THAT(output, HasSubstr(std::string("error 2116: ") + c.recorded + "\n")) << c.text;
  }
}

}  // namespace
}  // namespace dovetail
