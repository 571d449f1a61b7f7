// The component against the vault of our own, both as the user runs them:
// `dovetail serve` started by the test on an ephemeral port, and sessions of
// `dovetail run` driving the registered component through its script host.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "platform/files.h"
#include "testing/scratch.h"
#include "testing/served_vault.h"
#include "testing/test_certificates.h"

namespace dovetail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Runs the command line tool as real processes against a served vault and checks three things:
// what the script host prints, what lands on disk, and what the vault answers over HTTP. The
// fixture starts the server and registers the component before each test. A test then seeds files
// with Upload, plays a script of component calls through RunSession and looks for fragments of the
// printed transcript. Server, registry and working folders share one scratch folder, so a later
// session of a test sees what an earlier one left. ServeOverTls reuses it all, changing only the
// two virtual hooks. The last test restarts the server after a kill.
class ServeEndToEnd : public ::testing::Test {
 protected:
  // The accounts are added before the server starts, and the component is registered before any
  // session runs. ServeOptions and Environment are called from here and not from a constructor, so
  // the overrides of a derived fixture apply and its members already exist. A failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    vault_.AddUser("anna", "anna-pw");
    vault_.AddUser("bob", "bob-pw");
    vault_.Start(ServeOptions());
    std::string output;
    int status = RunProgram({DOVETAIL_CLI, "register"}, "", &output, Environment());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  }

  // What the vault's command line adds to its data folder and address.
  virtual std::vector<std::string> ServeOptions() { return {}; }
  // Both the registration in SetUp and each later run get these values. They have to match, or a
  // session would look for the component in another registry than the one it was registered in.
  virtual std::vector<std::string> Environment() const {
    return {"DOVETAIL_REGISTRY_DIR=" + scratch_.path() + "/registry", "TMP=" + scratch_.path()};
  }

  // Runs the script through `dovetail run --keep-going` as `user` and returns
  // what it printed; `exitStatus` 1 for a session with calls that fail on purpose.
  std::string RunSession(const std::string& user, const std::string& calls, int exitStatus = 1) {
    // Each script logs in first, with the password derived from the name: for "anna" it begins
    // with SetUserName "anna", SetPassword "anna-pw" and Init with the vault's current URL. The
    // calls passed in follow and must end their own lines.
    std::string script = "SetUserName \"" + user + "\"\nSetPassword \"" + user + "-pw\"\nInit 4 \"" +
                         vault_.Url() + "\"\n" + calls;
    std::string path = scratch_.path() + "/calls.txt";
    // The stream is a temporary, closed at the end of this statement, so the script is completely
    // on disk before the program below reads it. Each session overwrites the script of the one
    // before.
    std::ofstream(path) << script;
    std::string output;
    int status = RunProgram({DOVETAIL_CLI, "run", "--keep-going", "--ui", "headless", path}, "",
                            &output, Environment());
    // The default of 1 demands that a call failed: a script whose calls all succeed has to pass 0,
    // or this check fails. It is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exitStatus) << output;
    return output;
  }

  // Puts a file into the vault the way an upload does, over HTTP.
  void Upload(const std::string& user, const std::string& folder, const std::string& name,
              const std::string& bytes) {
    httplib::Client client("127.0.0.1", vault_.Port());
    client.set_basic_auth(user.c_str(), (user + "-pw").c_str());
    // Three requests make one upload: makeDir answers with an incoming folder, the bytes are
    // posted below that folder, and addFile registers them by naming the same folder again. The
    // name is appended directly to the folder the server answered. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    std::string page = "/SILTMARSH/ui/checkin.asp?path=" + folder + "&filename=" + name;
    auto token = client.Get((page + "&action=makeDir").c_str());
    ASSERT_TRUE(token && token->status == 200);
    auto sent = client.Post(("/ASUserInfo" + token->body + name).c_str(), bytes,
                            "application/octet-stream");
    ASSERT_TRUE(sent && sent->status == 200);
    auto registered =
        client.Get((page + "&incoming=" + token->body + "&action=addFile").c_str());
    ASSERT_TRUE(registered && registered->body == "S_OK") << (registered ? registered->body : "");
  }

  // Declared before vault_, whose initializer needs the path. Members are destroyed in reverse
  // order, so vault_ goes before the folder that holds its data.
  ScratchFolder scratch_;
  ServedVault vault_{DOVETAIL_CLI, scratch_.path() + "/vault"};
};

// One session in which later calls build on earlier ones: the new folder becomes the target of the
// rename, and the renamed file is then deleted. The lookup of none.prt fails on purpose, which is
// why the default exit status of 1 is right here.
TEST_F(ServeEndToEnd, SessionFindsTheServerAndWorksItsFoldersFilesAndProperties) {
  Upload("anna", "/Projects/", "gear.prt", "gear bytes");
  std::string host = "127.0.0.1:" + std::to_string(vault_.Port());
  std::string work = scratch_.path() + "/work";
  std::string same = scratch_.path() + "/same.prt", changed = scratch_.path() + "/changed.prt";
  // The first local file holds exactly the uploaded bytes and the second differs, so that
  // HasChanged has one case of each answer.
  std::ofstream(same) << "gear bytes";
  std::ofstream(changed) << "gear bytes, changed";
  std::string out = RunSession(
      "anna",
      "GetRoot \"\" &root\n"
      "NewItem \"/vault/Projects\" &name=\"Drawings\" 1\n"
      "GetInfo \"/vault/Projects/Drawings\" &exists 4 \"\"\n"
      "GetInfo \"/vault/Projects/gear.prt\" &revision 7 \"\"\n"
      "HasChanged \"" + same + "\" \"/vault/Projects/gear.prt\"\n"
      "HasChanged \"" + changed + "\" \"/vault/Projects/gear.prt\"\n"
      "GetChildren \"/vault/Projects\" &children\n"
      "SetProperty \"/vault/Projects/gear.prt\" \"Material\" \"steel\" 1 \"1\"\n"
      "GetProperties \"/vault/Projects/gear.prt\" &has\n"
      "GetPropertyByName \"Material\" &material\n"
      "GetProperties \"/vault/Projects/none.prt\" &has\n"
      "SetWorkingFolder \"/vault/Projects\" \"" + work + "\"\n"
      "ISourceControl.GetWorkingFolder \"/vault/Projects/Drawings\" &local\n"
      "Rename \"/vault/Projects\" \"gear.prt\" \"/vault/Projects/Drawings\" \"cog.prt\"\n"
      "GetInfo \"/vault/Projects/Drawings/cog.prt\" &moved 3 \"\"\n"
      "Delete \"/vault/Projects/Drawings\" \"cog.prt\"\n"
      "GetChildren \"/vault/Projects/Drawings\" &children\n");
  EXPECT_THAT(out, HasSubstr("root = VT_BSTR \"Dovetail??network|vault?" + host + "?server|\""));
  EXPECT_THAT(out, HasSubstr("name = VT_BSTR \"Drawings\""));
  EXPECT_THAT(out, HasSubstr("exists = VT_BOOL 1"));
  EXPECT_THAT(out, HasSubstr("revision = VT_BSTR \"1\""));
  // The echoed call is part of the expected text because both HasChanged calls print a line named
  // result; this ties 0 to the equal file and 65535 to the changed one.
  EXPECT_THAT(out, HasSubstr("same.prt\" \"/vault/Projects/gear.prt\"\n= S_OK\n  result = VT_I4 0\n"));
  EXPECT_THAT(out, HasSubstr("changed.prt\" \"/vault/Projects/gear.prt\"\n= S_OK\n"
                             "  result = VT_I4 65535\n"));
  // The folder made two calls earlier is listed ahead of the file. The file's entry carries
  // revision 1 and size 10, the length of "gear bytes".
  EXPECT_THAT(out, HasSubstr("children = VT_BSTR \"Drawings?folder|gear.prt?1?10?"));
  EXPECT_THAT(out, HasSubstr("has = VT_BOOL 1"));
  EXPECT_THAT(out, HasSubstr("material = VT_BSTR \"steel\""));
  EXPECT_THAT(out, HasSubstr("error: ERROR: /Projects/none.prt is not a file in the vault"));
  // Only /vault/Projects was given a working folder; the one for Drawings is derived from it by
  // appending the subfolder.
  EXPECT_THAT(out, HasSubstr("local = VT_BSTR \"" + work + "/Drawings/\""));
  EXPECT_THAT(out, HasSubstr("moved = VT_BOOL 1"));
  // GetChildren runs twice, so the echoed path picks out the second call, made after the delete,
  // when the folder must be empty.
  EXPECT_THAT(out, HasSubstr("> GetChildren \"/vault/Projects/Drawings\" &children\n"
                             "= S_OK\n  children = VT_BSTR \"\""));
  EXPECT_THAT(out, Not(HasSubstr("line ")));  // every line was understood

  // The server has to end by itself with status 0 on SIGTERM; being ended by the signal would fail
  // WIFEXITED.
  int status = vault_.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The life of a project: checked in with its subfolders, got into a second
// working folder, a file checked out, changed, checked in again, another file
// checked out and released.
TEST_F(ServeEndToEnd, RoundTripOfAFolderThroughCheckInGetAndCheckOut) {
  std::string work1 = scratch_.path() + "/work1", work2 = scratch_.path() + "/work2";
  fs::create_directories(work1 + "/asm/parts");
  std::ofstream(work1 + "/asm/gear.prt") << "gear 1";
  std::ofstream(work1 + "/asm/parts/bolt.prt") << "bolt";
  std::string p = "/vault/P/asm";
  // The folder asm goes in below /vault/P/, so its files are found under /vault/P/asm. gear.prt is
  // got twice, the second time with 4, which leaves it held by anna; bolt.prt is only got with 16.
  std::string out = RunSession(
      "anna",
      "CHECKIN \"" + work1 + "/asm\" \"/vault/P/\" \"\" 68 \"1\" \"first\"\n"
      "SetWorkingFolder \"/vault/P\" \"" + work2 + "\"\n"
      "GetFile \"" + p + "/gear.prt\" &local=\"\" 16 \"\"\n"
      "GetFile \"" + p + "/parts/bolt.prt\" &local=\"\" 16 \"\"\n"
      "GetFile \"" + p + "/gear.prt\" &local=\"\" 4 \"\"\n",
      0);
  EXPECT_THAT(out, HasSubstr("local = VT_BSTR \"" + work2 + "/asm/parts/bolt.prt\""));
  // The owner's write bit shows the state of a local copy: bolt.prt was merely got and is
  // read-only, while gear.prt is checked out and can be edited.
  EXPECT_EQ(fs::status(work2 + "/asm/parts/bolt.prt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_NE(fs::status(work2 + "/asm/gear.prt").permissions() & fs::perms::owner_write,
            fs::perms::none);

  std::ofstream(work2 + "/asm/gear.prt") << "gear 2, changed";
  // Bob may ask who holds the file, but his check-in is refused while anna has it, so this session
  // ends with status 1.
  out = RunSession("bob", "GetInfo \"" + p + "/gear.prt\" &holder 1 \"\"\n"
                   "CHECKIN \"" + work2 + "/asm/gear.prt\" \"" + p + "/gear.prt\" \"\" 2 \"\" \"\"\n");
  EXPECT_THAT(out, HasSubstr("holder = VT_BSTR \"anna\""));
  EXPECT_THAT(out, HasSubstr("error: ERROR: /P/asm/gear.prt is checked out by anna"));

  // The same HasChanged call stands before and after the check-in: first the edited copy differs
  // from revision 1 (65535), then it equals the new revision 2 (0). bolt.prt is taken with 4 and
  // released with 8, so the two "mine" answers are 1 and 0.
  out = RunSession(
      "anna",
      "HasChanged \"" + work2 + "/asm/gear.prt\" \"" + p + "/gear.prt\"\n"
      "CHECKIN \"" + work2 + "/asm/gear.prt\" \"" + p + "/gear.prt\" \"\" 2 \"2\" \"changed\"\n"
      "GetInfo \"" + p + "/gear.prt\" &revision 7 \"\"\n"
      "HasChanged \"" + work2 + "/asm/gear.prt\" \"" + p + "/gear.prt\"\n"
      "GetFile \"" + p + "/parts/bolt.prt\" &local=\"\" 4 \"\"\n"
      "GetInfo \"" + p + "/parts/bolt.prt\" &mine 0 \"\"\n"
      "GetFile \"" + p + "/parts/bolt.prt\" &local=\"\" 8 \"\"\n"
      "GetInfo \"" + p + "/parts/bolt.prt\" &mine 0 \"\"\n",
      0);
  EXPECT_THAT(out, HasSubstr("gear.prt\"\n= S_OK\n  result = VT_I4 65535\n"));
  EXPECT_THAT(out, HasSubstr("revision = VT_BSTR \"2\""));
  EXPECT_THAT(out, HasSubstr("gear.prt\"\n= S_OK\n  result = VT_I4 0\n"));
  EXPECT_THAT(out, HasSubstr("mine = VT_BOOL 1"));
  EXPECT_THAT(out, HasSubstr("mine = VT_BOOL 0"));
  // Releasing the check-out has to make the local copy read-only again.
  EXPECT_EQ(fs::status(work2 + "/asm/parts/bolt.prt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  httplib::Client client("127.0.0.1", vault_.Port());
  client.set_basic_auth("bob", "bob-pw");
  // Revision 1 stays readable under its own stored name, with its first content, after revision 2
  // was checked in.
  auto first = client.Get("/P/asm/_qxsDocCtrl/gear.prt.!!1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "gear 1");
}

// Links posted to the vault (here by HTTP with credentials) bring the linked
// file along when the assembly is got with its linked files.
TEST_F(ServeEndToEnd, GetWithLinkedFilesFollowsTheVaultsLinks) {
  Upload("anna", "/P/", "asm.asm", "assembly");
  Upload("anna", "/P/parts/", "part.prt", "part");
  httplib::Client client("127.0.0.1", vault_.Port());
  client.set_basic_auth("anna", "anna-pw");
  auto posted = client.Post("/ui/addlinks.asp",
                            "<listgroup><parent name=\"asm.asm\" vpath=\"/vault/P/\" rev=\"\" "
                            "guid=\"\"><child name=\"part.prt\" vpath=\"/vault/P/parts/\" rev=\"\" "
                            "guid=\"\" key=\"\" type=\"1\" category=\"0\"/></parent></listgroup>",
                            "text/xml");
  ASSERT_TRUE(posted && posted->body == "S_OK");
  std::string work = scratch_.path() + "/work";
  // The script names only asm.asm. The part can come only through the posted link, and GetNextFile
  // reports where it was put: /vault/P/parts/ maps to parts below the working folder of /vault/P.
  std::string out = RunSession("anna",
                               "SetWorkingFolder \"/vault/P\" \"" + work + "\"\n"
                               "GetFile \"/vault/P/asm.asm\" &local=\"\" 48 \"\"\n"
                               "GetNextFile &linked &guid\n",
                               0);
  EXPECT_THAT(out, HasSubstr("linked = VT_BSTR \"" + work + "/parts/part.prt\""));
  std::string part;
  // Reading the copy proves that the linked file was fetched and not just named in the answer.
  EXPECT_TRUE(ReadWholeFile(work + "/parts/part.prt", &part));
  EXPECT_EQ(part, "part");
}

// The XML posts of a session go with its credentials: links registered and
// read back through the script host, and the group of a hook's check-in kept
// by the vault.
TEST_F(ServeEndToEnd, LinksAndTheHookArePostedWithTheSessionsCredentials) {
  Upload("anna", "/P/", "asm.asm", "assembly");
  Upload("anna", "/P/parts/", "part.prt", "part");
  std::string local = scratch_.path() + "/notes.txt";
  std::ofstream(local) << "notes";
  // The hook's check-in stands between BeginHook and EndHook so that it becomes part of the group
  // that is posted. Status 0 requires that each call succeeds, the posts included.
  std::string out = RunSession(
      "anna",
      "CreateParent \"asm.asm\" \"/vault/P/\" \"\" \"\" true 1\n"
      "AddLink \"asm.asm\" \"/vault/P/\" \"part.prt\" \"/vault/P/parts/\" \"\" 3 1\n"
      "Submit\n"
      "GetLinks \"/vault/P/asm.asm\" 1 false &links\n"
      "links.xml &linksXml\n"
      "BeginHook\n"
      "CHECKIN \"" + local + "\" \"/vault/P/\" \"\" 4 \"1\" \"notes\"\n"
      "EndHook\n",
      0);
  EXPECT_THAT(out, HasSubstr("> Submit\n= S_OK\n"));
  EXPECT_THAT(out, HasSubstr("linksXml = VT_BSTR \"<links file=\\\"/vault/P/asm.asm\\\">"
                             "<children><file><name>part.prt</name><vpath>/vault/P/parts/</vpath>"));
  // The link was added with an empty revision and comes back with 1, the part's only revision. The
  // 3 and 1 given to AddLink return as type and category.
  EXPECT_THAT(out, HasSubstr("<rev>1</rev><key/><type>3</type><category>1</category></file>"));
  EXPECT_THAT(out, HasSubstr("> EndHook\n= S_OK\n"));

  std::string hooks;
  // A separate process reads the kept groups from the data folder, so the check does not depend on
  // what the session itself printed.
  int status = RunProgram({DOVETAIL_CLI, "serve", "hooks", "--data", vault_.DataFolder()}, "",
                          &hooks);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hooks;
  EXPECT_THAT(hooks, HasSubstr("Z anna <DocGroup><default ID=\"0\"><ci type=\"file\">"
                               "<name>notes.txt</name><vpath>/vault/P/</vpath>"));
}

// Related files of each kind go up beside their base file and come back as
// the same kind: the large preview and the derived file are not taken for
// one another.
TEST_F(ServeEndToEnd, RelatedFilesComeBackAsTheKindTheyWentUpAs) {
  // Two of the kinds share the extension jpg and differ only in the relation number, and each has
  // its own bytes, so a mix-up shows in the content.
  Upload("anna", "/P/", "gear.prt", "gear");
  struct Kind {
    int relation;
    const char* localName;
    const char* bytes;
  } kinds[] = {{1, "small.jpg", "small preview"}, {2, "large.jpg", "large preview"},
               {16, "gear.pdf", "derived drawing"}, {256, "gear.xls", "bill of materials"}};
  std::string calls;
  for (const Kind& kind : kinds) {
    std::string local = scratch_.path() + "/" + kind.localName;
    std::ofstream(local) << kind.bytes;
    calls += "UploadRelatedFile \"" + local + "\" \"/vault/P/gear.prt\" " +
             std::to_string(kind.relation) + " \"1\" \"\"\n";
  }
  // A second loop, so that all four uploads come before the first get. Each get passes the bare
  // extension, "pdf" for gear.pdf, and its own local target, which keeps the copies apart from the
  // sources.
  for (const Kind& kind : kinds) {
    std::string name = kind.localName;
    std::string extension = name.substr(name.rfind('.') + 1);
    calls += "GetRelatedFile \"/vault/P/gear.prt\" \"\" \"" + extension + "\" \"\" " +
             std::to_string(kind.relation) + " \"\" &local=\"" + scratch_.path() + "/back-" +
             kind.localName + "\"\n";
  }
  std::string out = RunSession("anna", calls, 0);
  for (const Kind& kind : kinds) {
    std::string back;
    EXPECT_TRUE(ReadWholeFile(scratch_.path() + "/back-" + kind.localName, &back)) << out;
    EXPECT_EQ(back, kind.bytes) << kind.localName;
  }
}

// SetUp adds no account for carol, so her login is refused. Init already fails, yet --keep-going
// lets GetRoot run, and its answer then has neither the vault's name nor a server entry.
TEST_F(ServeEndToEnd, WrongPasswordFailsTheSessionAtItsFirstRequest) {
  std::string out = RunSession("carol", "GetRoot \"\" &root\n");
  EXPECT_THAT(out, HasSubstr("> Init 4 \"" + vault_.Url() + "\"\n= E_FAIL\n"));
  EXPECT_THAT(out, HasSubstr("root = VT_BSTR \"??network|\""));
}

// The vault over TLS, its throw-away CA trusted by the component.
class ServeOverTls : public ServeEndToEnd {
 protected:
  // SetUp calls this for the argument of Start, so the certificate and key are on disk before the
  // server is told to read them. The CA file is written here too, ahead of the first program that
  // is pointed to it by Environment.
  std::vector<std::string> ServeOptions() override {
    std::string cert = scratch_.path() + "/server.pem", key = scratch_.path() + "/server.key";
    std::ofstream(cert) << certificates_.ServerCertificatePem();
    std::ofstream(key) << certificates_.ServerKeyPem();
    std::ofstream(scratch_.path() + "/ca.pem") << certificates_.CaPem();
    return {"--cert", cert, "--key", key};
  }
  // Extends the base list instead of replacing it; without the registry folder the sessions would
  // not find the registered component.
  std::vector<std::string> Environment() const override {
    std::vector<std::string> env = ServeEndToEnd::Environment();
    env.push_back("DOVETAIL_CA_FILE=" + scratch_.path() + "/ca.pem");
    return env;
  }

  TestCertificates certificates_;
};

// The https prefix shows that the session really went over TLS. The server entry in the root holds
// only host and port, as it does without TLS.
TEST_F(ServeOverTls, SessionSpeaksTlsAndFindsTheServer) {
  ASSERT_EQ(vault_.Url().rfind("https://127.0.0.1:", 0), 0u) << vault_.Url();
  std::string out = RunSession("anna", "GetRoot \"\" &root\nNewItem \"/vault/\" &name=\"A\" 1\n", 0);
  EXPECT_THAT(out, HasSubstr("> Init 4 \"" + vault_.Url() + "\"\n= S_OK\n"));
  EXPECT_THAT(out, HasSubstr("root = VT_BSTR \"Dovetail??network|vault?127.0.0.1:" +
                             std::to_string(vault_.Port()) + "?server|\""));
  EXPECT_THAT(out, HasSubstr("name = VT_BSTR \"A\""));
}

// Connects to 127.0.0.1:port; returns the socket, or -1.
int Connect(int port) {
  // A bare socket lets the test send part of a request and then stop. SOCK_CLOEXEC keeps it out of
  // programs the test starts. The caller closes the returned descriptor.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ServeEndToEnd, KillDuringAnUploadLosesNoCommittedRevision) {
  Upload("anna", "/d/", "kept.prt", "committed");
  httplib::Client client("127.0.0.1", vault_.Port());
  client.set_basic_auth("anna", "anna-pw");
  auto token = client.Get("/SILTMARSH/ui/checkin.asp?path=/d/&filename=big.bin&action=makeDir");
  ASSERT_TRUE(token && token->status == 200);

  // Half of a large body, then the server dies while it is receiving the rest.
  int fd = Connect(vault_.Port());
  ASSERT_GE(fd, 0);
  // The header announces 100,000,000 bytes and only 1,048,576 follow, so the server is still
  // waiting for the body when it is killed.
  std::string head = "POST /ASUserInfo" + token->body +
                     "big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: Basic YW5uYTphbm5hLXB3\r\n"  // anna:anna-pw
                     "Content-Type: application/octet-stream\r\n"
                     "Content-Length: 100000000\r\n\r\n";
  std::string half(1 << 20, 'x');
  // With MSG_NOSIGNAL a connection closed by the server makes send return an error, where SIGPIPE
  // would end the test program.
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
  std::string tmp = vault_.DataFolder() + "/tmp";
  // Waits for the bytes to reach the server's temporary file (a real process: no clock to replace).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The uploads being received: the files below tmp/, but for the servers' lock files.
  auto temporaryBytes = [&] {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tmp)) {
      if (entry.is_regular_file() && entry.path().extension() != ".lock") bytes += entry.file_size();
    }
    return bytes;
  };
  auto receiving = [&] { return temporaryBytes() > 0; };
  while (!receiving() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The loop also ends when the ten seconds are over, so the condition is checked again: the kill
  // only tests something if upload bytes had reached the disk.
  ASSERT_TRUE(receiving());
  int status = vault_.Stop(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  close(fd);

  // Started on the same data folder. The checks that follow do not wait, so the leftovers must be
  // gone by the time Start returns.
  vault_.Start();
  EXPECT_EQ(temporaryBytes(), 0u);
  int files = 0;
  // Counting files as well as bytes also catches an empty leftover, which the sum above would
  // miss.
  for (const auto& entry : fs::recursive_directory_iterator(tmp)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);  // the lock of the running server's own folder
  // The port is asked for again, because the restarted server need not have the former one.
  httplib::Client again("127.0.0.1", vault_.Port());
  again.set_basic_auth("anna", "anna-pw");
  auto kept = again.Get("/d/kept.prt");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->body, "committed");
  auto listing = again.Get("/SILTMARSH/ui/getLevel.asp?path=/d/");
  ASSERT_TRUE(listing);
  // Revision 1 with 9 bytes, the length of "committed"; the interrupted upload must not appear in
  // the listing.
  EXPECT_THAT(listing->body, HasSubstr("kept.prt?1?9?"));
  EXPECT_THAT(listing->body, Not(HasSubstr("big.bin")));
  // Registers with the incoming folder handed out before the kill. The upload never finished, so
  // the server must refuse it and not turn the partial bytes into a revision.
  auto registered = again.Get(("/SILTMARSH/ui/checkin.asp?path=/d/&filename=big.bin&incoming=" +
                               token->body + "&action=addFile")
                                  .c_str());
  ASSERT_TRUE(registered);
  EXPECT_THAT(registered->body, HasSubstr("nothing was uploaded"));
}

}  // namespace
}  // namespace dovetail
