/*
 * Tests the script host at three levels: single lines given to ParseScriptLine, whole scripts run
 * by RunScript on a session object, and the command line started as a process of its own. The
 * parser tests compare values through DescribeVariant and errors by their exact text. The script
 * tests compare the printed transcript, with a fake transfer client and, where documents are
 * needed, a scripted vault. The process tests give each run a private folder as its registry
 * through the environment, then judge it by exit status and captured output.
 */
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

// DescribeVariant prints some types by number: 5 is VT_R8, 2 is VT_I2, 6 is VT_CY and 7 is
// VT_DATE. A bare true gives -1, while bool:1 keeps the 1 as written.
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
    // M stands for a method here: parsing does not check that a method of that name exists.
    std::optional<ScriptCall> call = ParseScriptLine(std::string("M ") + c.word, &error);
    ASSERT_TRUE(call) << c.word << ": " << error;
    ASSERT_EQ(call->args.size(), 1u);
    EXPECT_EQ(DescribeVariant(*call->args[0].value), c.described) << c.word;
  }
}

TEST(ScriptLine, NamesOutArgumentsAndErrors) {
  std::string error;
  // Leading blanks and the trailing comment must not count, so exactly three arguments remain: the
  // text, the out argument and the 3.
  std::optional<ScriptCall> call =
      ParseScriptLine("  ISourceControl2.GetInfo \"k\" &v 3 # note", &error);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->interfaceName, "ISourceControl2");
  EXPECT_EQ(call->method, "GetInfo");
  ASSERT_EQ(call->args.size(), 3u);
  EXPECT_EQ(call->args[1].kind, ScriptArgument::kOut);
  EXPECT_EQ(call->args[1].outName, "v");

  EXPECT_FALSE(ParseScriptLine("   # only a comment", &error));
  // Both a comment and an unreadable line return nullopt; only the empty error text tells them
  // apart.
  EXPECT_EQ(error, "");
  // Each value has a known type but lies outside its range: month 13, 300 where ui1 ends at 255,
  // one below the lowest i4, one above the highest i8, and a currency far beyond what 64 bits
  // scaled by 10000 can hold.
  for (const char* outOfRange : {"M date:2026-13-01", "M ui1:300", "M i4:-2147483649",
                                 "M i8:9223372036854775808", "M cy:1e300"}) {
    EXPECT_FALSE(ParseScriptLine(outOfRange, &error)) << outOfRange;
  }
}

// Nothing that is not one of the forms is read as something else.
TEST(ScriptLine, StrictForms) {
  // The line is a std::string with an explicit length in the NUL cases, because a plain C string
  // would end at the embedded NUL and the parser would not see it.
  const struct {
    std::string line;
    const char* error;
  } kCases[] = {
      {"M \"open", "unterminated text"},
      {"M \"a\"b", "text after the closing quote"},
      {"M \"a\"\"b\"", "text after the closing quote"},
      {"M x\"a\"", "a quote inside the word x"},
      {"M \"a\\qb\"", "unknown escape \\q"},
      {std::string("M \"a\0b\"", 8), "a NUL byte in the line"},
      {std::string("Init\0x 1", 9), "a NUL byte in the line"},
      {".GetInfo 1", "cannot read the method name .GetInfo"},
      {"ISourceControl2. 1", "cannot read the method name ISourceControl2."},
      {"GetInfo\x01 1", "cannot read the method name GetInfo\x01"},
      {"Init; 1", "cannot read the method name Init;"},
      {"\"Init\" 1", "a method name cannot be quoted"},
      {"M bogus", "cannot read the value bogus"},
      {"M 0x10", "cannot read the value 0x10"},
      {"M nan", "cannot read the value nan"},
      {"M 1e999", "cannot read the value 1e999"},
      {"M date:2026-12-22junk", "cannot read the value date:2026-12-22junk"},
      {"M date:2026-12-22T10:30", "cannot read the value date:2026-12-22T10:30"},
      {"M i4:+-1", "cannot read the value i4:+-1"},
      {"M &", "cannot read the out argument &"},
      {"M &=5", "cannot read the out argument &=5"},
      {"M &a-b", "cannot read the out argument &a-b"},
      {"M &a=bogus", "cannot read the value bogus"},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_FALSE(ParseScriptLine(c.line, &error)) << c.line;
    // The exact text matters: it shows that the line was refused for the intended reason and not
    // for another one further on.
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST(ScriptLine, ThePasswordIsNeverShown) {
  std::string error;
  std::optional<ScriptCall> call = ParseScriptLine("SetPassword \"pa55word\" # mine", &error);
  ASSERT_TRUE(call) << error;
  // Only the echo is masked, and it also drops the trailing comment. The argument itself keeps the
  // real text, which the call needs.
  EXPECT_EQ(call->echo, "SetPassword \"***\"");
  EXPECT_EQ(DescribeVariant(*call->args[0].value), "VT_BSTR \"pa55word\"");
  // The masking must hold for a qualified name, for other letter case and for an in/out argument,
  // whose name and start value are replaced together.
  call = ParseScriptLine("ISourceControl.setpassword &p=\"pa55word\"", &error);
  ASSERT_TRUE(call) << error;
  EXPECT_EQ(call->echo, "ISourceControl.setpassword \"***\"");
  EXPECT_FALSE(ParseScriptLine("SetPassword pa55word", &error));
  // An unreadable argument is normally quoted in the error, so for SetPassword the error text has
  // to be masked as well.
  EXPECT_EQ(error, "cannot read the value ***");
  EXPECT_EQ(ParseScriptLine("SetUserName \"anna\"", &error)->echo, "SetUserName \"anna\"");
}

// Runs scripts in this process on the fixture's object, with no diagnostics stream set, so
// complaints about unreadable lines land in the same text as the transcript.
class ScriptRun : public SessionFixture {
 protected:
  // Runs `script`; the printed text goes to *printed.
  ScriptOutcome Run(const std::string& script, std::string* printed, bool keepGoing = false) {
    std::istringstream in(script);
    std::ostringstream out;
    ScriptOutcome outcome = RunScript(object, in, out, ScriptOptions{.keepGoing = keepGoing});
    *printed = out.str();
    return outcome;
  }
};

TEST_F(ScriptRun, PrintsResultsOutValuesAndErrors) {
  UseFakeClient();
  // The only reply is an error, so Init fails, and its text must come back through the drained
  // error list.
  client.replies = {FakeTransferClient::Answer("ERROR: no config")};
  std::string printed;
  // The script goes on after failures here, since the later calls are part of what is checked.
  ScriptOutcome outcome = Run(
      "Init 4 \"http://vault/x\"\n"
      "GetConnectionURL &s &c &p=\"\"\n"
      "ISourceControl2.Nothing\n"
      "SetPassword \"pa55word\"\n",
      &printed, true);
  // Init and the unknown method both count as failed; only the unknown method also counts as
  // unresolved.
  EXPECT_EQ(outcome.failedCalls, 2);
  EXPECT_EQ(outcome.unresolvedCalls, 1);
  EXPECT_EQ(outcome.ExitStatus(), 1);
  // The whole transcript is compared, so extra lines would fail too. It also shows that the
  // connection address is kept after the failed Init, and that an in/out argument that started as
  // empty text comes back as VT_EMPTY.
  EXPECT_EQ(printed,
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
            "> SetPassword \"***\"\n"
            "= S_OK\n");
  // The echo shows stars, yet the client must receive the real password.
  EXPECT_EQ(client.password, "pa55word");
}

TEST_F(ScriptRun, CallsMethodsAndReadsPropertiesOfReturnedObjects) {
  ScriptedVault vault;
  // Two links with different names and paths, so that a lookup that picks the wrong node shows in
  // the result.
  vault.On("/x/utilities/getlinks.asp")
      .Answer("<links><link name=\"a.prt\" vpath=\"/P/\"/>"
              "<link name=\"b.prt\" vpath=\"/Q/\"/></links>");
  vault.Start();
  UseFakeClient();
  client.replies = {FakeTransferClient::Answer("net?a?|Main?127.0.0.1?vault?server|")};
  std::string printed;
  // Each out value becomes the qualifier of later lines: doc leads to link and root, root to
  // nodes, and nodes to first. The order of the lines therefore matters.
  ScriptOutcome outcome = Run(
      "Init 4 \"" + vault.Url() + "/x\"\n"
      "GetLinks \"/P/asm1.asm\" 1 true &doc\n"
      "doc.selectSingleNode \"//link[@name='b.prt']\" &link\n"
      "link.getAttribute \"vpath\"\n"
      "doc.documentElement &root\n"
      "root.childNodes &nodes\n"
      "nodes.LENGTH\n"
      "nodes.item 0 &first\n"
      "first.xml\n"
      "link.nothing\n"
      "nobody.xml\n"
      "GetConnectionURL &notAnObject &c &p\n"
      "notAnObject.xml\n",
      &printed, true);
  // The three failures are link.nothing, nobody.xml and notAnObject.xml, each with a different
  // HRESULT checked below.
  EXPECT_EQ(outcome.failedCalls, 3);
  EXPECT_THAT(printed, HasSubstr("> GetLinks \"/P/asm1.asm\" 1 true &doc\n= S_OK\n"
                                 "  doc = VT_DISPATCH object\n"));
  EXPECT_THAT(printed, HasSubstr("> link.getAttribute \"vpath\"\n= S_OK\n"
                                 "  result = VT_BSTR \"/Q/\"\n"));
  // Written in capitals to show that member names of returned objects are found whatever their
  // case; 2 is the number of links in the answer.
  EXPECT_THAT(printed, HasSubstr("> nodes.LENGTH\n= S_OK\n  result = VT_I4 2\n"));
  EXPECT_THAT(printed,
              HasSubstr("> first.xml\n= S_OK\n"
                        "  result = VT_BSTR \"<link name=\\\"a.prt\\\" vpath=\\\"/P/\\\"/>\"\n"));
  // The object exists but does not know the member.
  EXPECT_THAT(printed, HasSubstr("> link.nothing\n= DISP_E_UNKNOWNNAME\n"));
  // The qualifier is neither an interface name nor a value from an earlier call.
  EXPECT_THAT(printed, HasSubstr("> nobody.xml\n= DISP_E_UNKNOWNINTERFACE\n"));
  // The name is known, but it holds the text that GetConnectionURL returned and not an object.
  EXPECT_THAT(printed, HasSubstr("> notAnObject.xml\n= DISP_E_TYPEMISMATCH\n"));
}

TEST_F(ScriptRun, StopsAtTheFirstFailureUnlessToldToGoOn) {
  std::string printed;
  // Init fails because its second argument is a number where the address belongs. The calls around
  // it work without a connection, as the second run below shows, so the stop is due to Init alone.
  ScriptOutcome outcome = Run("GetConnectionURL &s &c &p\nInit 4 12\nBeginGroup\n", &printed);
  EXPECT_EQ(outcome.ExitStatus(), 1);
  EXPECT_THAT(printed, HasSubstr("> Init 4 12\n= E_FAIL\nstopped at the failed call on line 2\n"));
  // A call after the stop is not even echoed.
  EXPECT_THAT(printed, ::testing::Not(HasSubstr("BeginGroup")));

  EXPECT_EQ(Run("GetConnectionURL &s &c &p\nBeginGroup\n", &printed).ExitStatus(), 0);
}

TEST_F(ScriptRun, AScriptWithAnUnreadableLineRunsNothing) {
  std::string printed;
  ScriptOutcome outcome = Run("BeginGroup\nNonsense \"\n\nM 0x1\n", &printed, true);
  EXPECT_EQ(outcome.ExitStatus(), 2);
  EXPECT_EQ(printed, "line 2: unterminated text\nline 4: cannot read the value 0x1\n");
}

// The command line from outside the process: registered into a private
// store, talking HTTP to the scripted vault through the real transfer client.
TEST(CommandLine, RunsAScriptAgainstAVault) {
  ScriptedVault vault;
  vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?127.0.0.1?vault?server|");
  vault.On("/x/utilities/getlinks.asp").Answer("<links><link name=\"a.prt\"/></links>");
  vault.Start();
  std::filesystem::path folder = vault.Folder() + "/cli";
  std::filesystem::create_directories(folder);
  std::filesystem::path script = folder / "calls.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command reads it.
  std::ofstream(script) << "Init 4 \"" << vault.Url() << "/x\"\n"
                        << "GetConnectionURL &server &dir &path=\"/main/docs/a b.prt\"\n"
                        << "GetLinks \"/main/docs/asm.asm\" 1 true &doc\n"
                        << "doc.documentElement &root\n"
                        << "root.childNodes &nodes\n"
                        << "nodes.item 0 &link\n"
                        << "link.getAttribute \"name\"\n";
  // Both commands below need the same registry folder: the first registers the component there and
  // the second looks it up.
  std::string env = "DOVETAIL_REGISTRY_DIR=" + folder.string() + " TMP=" + folder.string();
  std::string cli = DOVETAIL_CLI;
  ASSERT_EQ(std::system((env + " " + cli + " register").c_str()), 0);
  std::string command = env + " " + cli + " run --ui headless " + script.string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  // Reads to the end of the output before pclose, since a child that still has output to write
  // could otherwise block on a full pipe or be cut off.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // Server and directory come from the Main entry of the configuration answer. The path went in as
  // /main/docs/a b.prt and comes back without its /main part.
  EXPECT_THAT(output, HasSubstr("= S_OK\n  server = VT_BSTR \"http://127.0.0.1\"\n"
                                "  dir = VT_BSTR \"/vault\"\n"
                                "  path = VT_BSTR \"/docs/a b.prt\"\n"));
  EXPECT_THAT(output, HasSubstr("> link.getAttribute \"name\"\n= S_OK\n"
                                "  result = VT_BSTR \"a.prt\"\n"))
      << "objects of the component are walked from the command line";
  // Exactly two requests, in this order: reading nodes and attributes of the returned document
  // must not contact the vault again.
  EXPECT_THAT(vault.Targets(),
              ElementsAre("/x/RorUvaradud/GetConfig.asp",
                          "/x/utilities/getlinks.asp?file=/main/docs/asm.asm&linkcategory=1"
                          "&recursive=True"));
}

// Runs `command` in a shell; returns its exit status and what it printed on
// stdout and stderr.
std::pair<int, std::string> RunCommand(const std::string& command) {
  // The added redirection covers the last command of the line. A caller that wraps its command in
  // parentheses can still send the streams elsewhere inside them, as those inner redirections take
  // effect later.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  int status = pclose(pipe);
  // A process that did not exit normally gives -1, which no expected exit status equals.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(CommandLine, ExitStatusTellsHowTheScriptWent) {
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  const std::string run = "DOVETAIL_REGISTRY_DIR=" + folder + " TMP=" + folder + " " +
                          DOVETAIL_CLI + " run --ui headless ";
  // The second and third cases expect the same outcome, as --bail names the default. With
  // --keep-going the later call runs, but the status stays 1. A line that cannot be read gives 2
  // whatever the options say.
  const struct {
    const char* script;
    const char* options;
    int status;
    const char* printed;
  } kCases[] = {
      {"BeginGroup\n", "", 0, "> BeginGroup\n= S_OK\n"},
      {"Init 4 12\nBeginGroup\n", "", 1, "stopped at the failed call on line 1\n"},
      {"Init 4 12\nBeginGroup\n", "--bail", 1, "stopped at the failed call on line 1\n"},
      {"Init 4 12\nBeginGroup\n", "--keep-going", 1, "> BeginGroup\n= S_OK\n"},
      {"BeginGroup\nM \"a\"b\n", "--keep-going", 2, "line 2: text after the closing quote\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(WriteFileAtomically(folder + "/calls.txt", c.script));
    auto [status, output] = RunCommand(run + c.options + " " + folder + "/calls.txt");
    EXPECT_EQ(status, c.status) << output;
    EXPECT_THAT(output, HasSubstr(c.printed));
  }
  // A script file that does not exist ends with the same status as a script with unreadable lines.
  EXPECT_EQ(RunCommand(run + folder + "/missing.txt").first, 2);
  EXPECT_NE(RunCommand(run + "--bail --keep-going " + folder + "/calls.txt").first, 0);

  auto [status, help] = RunCommand(std::string(DOVETAIL_CLI) + " run --help");
  EXPECT_EQ(status, 0);
  EXPECT_THAT(help, HasSubstr("--keep-going"));
  EXPECT_THAT(help, HasSubstr("--bail"));
  EXPECT_THAT(help, HasSubstr("Exit status: 0 when every call succeeded"));
}

// What the script host says of a script it cannot read goes to standard
// error; standard output holds the calls' transcript only.
TEST(CommandLine, UnreadableLinesGoToStandardError) {
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  const std::string run = "DOVETAIL_REGISTRY_DIR=" + folder + " TMP=" + folder + " " +
                          DOVETAIL_CLI + " run --ui headless " + folder + "/calls.txt";
  ASSERT_TRUE(WriteFileAtomically(folder + "/calls.txt", "BeginGroup\nM \"a\"b\n"));
  // With standard error discarded nothing is left, which also shows that the readable BeginGroup
  // was not run.
  EXPECT_EQ(RunCommand("(" + run + " 2>/dev/null)"), std::make_pair(2, std::string()));
  // The order of the redirections matters: standard error is first pointed at the pipe, then
  // standard output is discarded. The other way round both would be discarded.
  EXPECT_EQ(RunCommand("(" + run + " 2>&1 >/dev/null)"),
            std::make_pair(2, std::string("line 2: text after the closing quote\n")));
  ASSERT_TRUE(WriteFileAtomically(folder + "/calls.txt", "BeginGroup\n"));
  EXPECT_EQ(RunCommand("(" + run + " 2>/dev/null)"),
            std::make_pair(0, std::string("> BeginGroup\n= S_OK\n")));
}

// The command line and the component it loads both read the registry: an
// unusable file is still reported once.
TEST(CommandLine, AnUnusableRegistryFileIsReportedOnce) {
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  // Written in place of a registration, so both readers of the registry meet content they cannot
  // use.
  ASSERT_TRUE(WriteFileAtomically(folder + "/classes.reg", "garbage\n"));
  ASSERT_TRUE(WriteFileAtomically(folder + "/calls.txt", "Init 4 \"http://127.0.0.1:1/x\"\n"));
  auto [status, output] = RunCommand("DOVETAIL_REGISTRY_DIR=" + folder + " TMP=" + folder + " " +
                                     DOVETAIL_CLI + " run --ui headless " + folder + "/calls.txt");
  // The script still runs; the status 1 comes from the failed Init.
  EXPECT_EQ(status, 1);
  const std::string report = "dovetail: registry file " + folder + "/classes.reg";
  // Must hold before the next check: if the report were absent, find and rfind would both return
  // npos and compare equal.
  ASSERT_NE(output.find(report), std::string::npos) << output;
  // The first and the last occurrence are the same, so the report was printed once.
  EXPECT_EQ(output.find(report), output.rfind(report)) << output;
  EXPECT_THAT(output, HasSubstr("error 6101: ERROR: The registry file cannot be used: "));
}

// The satellite file as the loaded component meets it in a process of its
// own: a usable one changes the recorded description, a hostile one nothing.
TEST(CommandLine, SatelliteTextsReachTheErrorList) {
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  ASSERT_TRUE(CreateFolders(folder + "/dovetail"));
  const std::string satellite = folder + "/dovetail/DovetailLg";
  const std::string script = folder + "/calls.txt";
  // GetInfo is called without an Init before it, which records the connection error whose text the
  // satellite file can replace.
  ASSERT_TRUE(WriteFileAtomically(script, "GetInfo \"/a/b\" &v 0 \"\"\n"));
  // The first case is accepted, and its %s%n must come out as written, not be taken as a format.
  // The second differs in its mode, which lets the group write, and the third lacks the ERROR:
  // prefix; both leave the built-in text in place.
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
    // The mode is set explicitly because the one given at creation depends on the umask and on how
    // the file is written.
    ASSERT_EQ(chmod(satellite.c_str(), c.mode), 0);
    // The data home points at the scratch folder and the data directories at nothing, so a
    // satellite file installed on the machine cannot affect the result.
    std::string command = "DOVETAIL_REGISTRY_DIR=" + folder + " XDG_DATA_HOME=" + folder +
                          " XDG_DATA_DIRS=/nonexistent " + DOVETAIL_CLI +
                          " run --ui headless " + script + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    pclose(pipe);
    // The closing newline is part of the match, so text left over after the description would fail
    // the check.
    EXPECT_THAT(output, HasSubstr(std::string("error 2116: ") + c.recorded + "\n")) << c.text;
  }
}

}  // namespace
}  // namespace dovetail
