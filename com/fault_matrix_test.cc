// Every kind of call that talks to the vault, against every way a server or
// the network can fail it, in one table: each cell ends with its result and
// the error list the call leaves; none hangs (the client's request and
// download idle timeouts are one second here, the upload stall watch runs on
// the session's fake clock); no local file is left half-written or changed.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/automation/com_object.h"
#include "testing/refusing_port.h"
#include "testing/vault_session.h"
#include "workspace/local_cache.h"
#include "workspace/working_folders.h"

namespace dovetail {
namespace {

using ::testing::HasSubstr;

enum class Fault {
  kDrop, kStall, kSlow, kChallenge, kRefused, kLargeAnswer, kHtmlPage, kStatus500, kBadCertificate,
  kTrustedCertificate  // no fault: shows that every row works over https
};

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kDrop: return "dropped connection";
    case Fault::kStall: return "stall";
    case Fault::kSlow: return "slow answer";
    case Fault::kChallenge: return "401 challenge";
    case Fault::kRefused: return "refusing port";
    case Fault::kLargeAnswer: return "several-MB answer";
    case Fault::kHtmlPage: return "HTML error page";
    case Fault::kStatus500: return "500";
    case Fault::kBadCertificate: return "bad certificate";
    case Fault::kTrustedCertificate: return "trusted certificate";
  }
  return "?";
}

enum class Row { kPageQuestion, kDownload, kUpload, kXmlPost, kLinkQuery };

const char* RowName(Row r) {
  switch (r) {
    case Row::kPageQuestion: return "page question (GetChildren)";
    case Row::kDownload: return "download (GetFile)";
    case Row::kUpload: return "upload (CHECKIN)";
    case Row::kXmlPost: return "XML post (Submit)";
    case Row::kLinkQuery: return "link query (GetLinks)";
  }
  return "?";
}

// The local copy the download row finds and the upload row checks in.
constexpr char kOldCopy[] = "the good older copy\n";
constexpr char kNewVersion[] = "the new version\n";

struct Cell {
  Row row;
  Fault fault;
  HRESULT result;
  // The error list afterwards: its first entry's number ("" when unnumbered)
  // and a part of its text; a null number for an empty list.
  const char* number;
  const char* text;
  // Download: the local copy is the new version (else the old one, as it
  // was). Upload: the cache learnt the registration (else nothing).
  bool fileReplacedOrRegistered = false;
  // Where the error log is the only explanation: a part of its text.
  const char* logged = nullptr;
};

constexpr const char* kNone = nullptr;

// Page questions explain every failure. The XML posts and the link query
// record only a page's error text: a send that fails is E_FAIL with nothing
// recorded, and the link query examines no status (its caller gets the
// answer's document, empty, with an entry saying so, when the answer is not
// XML). Both
// go to the server root that answered the configuration, so a refusing
// server record does not concern them. A download or a check-in asks the
// server about the file before its transfer: against a refusing port or an
// untrusted certificate that question is what fails (GetFile keeps the copy
// it could not compare and succeeds, as a read-only get does). A stalled
// upload is restarted once and then given up with log entries only. A
// transfer cannot tell an HTML page with status 200 from the file's bytes.
const Cell kCells[] = {
    {Row::kPageQuestion, Fault::kDrop, E_FAIL, "12152", "Empty reply"},
    {Row::kPageQuestion, Fault::kStall, E_FAIL, "12002", "Timed out"},
    {Row::kPageQuestion, Fault::kSlow, S_OK, kNone, ""},
    {Row::kPageQuestion, Fault::kChallenge, E_FAIL, "401", "HTTP status 401"},
    {Row::kPageQuestion, Fault::kRefused, E_FAIL, "12029", "Cannot connect"},
    {Row::kPageQuestion, Fault::kLargeAnswer, S_OK, kNone, ""},
    {Row::kPageQuestion, Fault::kHtmlPage, S_OK, kNone, ""},
    {Row::kPageQuestion, Fault::kStatus500, E_FAIL, "500", "HTTP status 500"},
    {Row::kPageQuestion, Fault::kBadCertificate, E_FAIL, "12175", "certificate of the server not trusted"},
    {Row::kPageQuestion, Fault::kTrustedCertificate, S_OK, kNone, ""},

    {Row::kDownload, Fault::kDrop, E_FAIL, "12152", "Empty reply"},
    {Row::kDownload, Fault::kStall, E_FAIL, "12002", "Timed out"},
    {Row::kDownload, Fault::kSlow, S_OK, kNone, "", true},
    {Row::kDownload, Fault::kChallenge, E_FAIL, "401", "HTTP status 401"},
    {Row::kDownload, Fault::kRefused, S_OK, "12029", "Cannot connect"},
    {Row::kDownload, Fault::kLargeAnswer, S_OK, kNone, "", true},
    {Row::kDownload, Fault::kHtmlPage, S_OK, kNone, "", true},
    {Row::kDownload, Fault::kStatus500, E_FAIL, "500", "HTTP status 500"},
    {Row::kDownload, Fault::kBadCertificate, S_OK, "12175", "certificate of the server not trusted"},
    {Row::kDownload, Fault::kTrustedCertificate, S_OK, kNone, "", true},

    {Row::kUpload, Fault::kDrop, E_FAIL, "12152", "Empty reply"},
    {Row::kUpload, Fault::kStall, E_FAIL, kNone, "", false,
     "This Upload has Timed out: /docs/part.prt"},
    {Row::kUpload, Fault::kSlow, S_OK, kNone, "", true},
    {Row::kUpload, Fault::kChallenge, E_FAIL, "401", "HTTP status 401"},
    {Row::kUpload, Fault::kRefused, E_FAIL, "12029", "Cannot connect"},
    {Row::kUpload, Fault::kLargeAnswer, S_OK, kNone, "", true},
    {Row::kUpload, Fault::kHtmlPage, S_OK, kNone, "", true},
    {Row::kUpload, Fault::kStatus500, E_FAIL, "500", "HTTP status 500"},
    {Row::kUpload, Fault::kBadCertificate, E_FAIL, "12175", "certificate of the server not trusted"},
    {Row::kUpload, Fault::kTrustedCertificate, S_OK, kNone, "", true},

    {Row::kXmlPost, Fault::kDrop, E_FAIL, kNone, ""},
    {Row::kXmlPost, Fault::kStall, E_FAIL, kNone, ""},
    {Row::kXmlPost, Fault::kSlow, S_OK, kNone, ""},
    {Row::kXmlPost, Fault::kChallenge, E_FAIL, kNone, ""},
    {Row::kXmlPost, Fault::kLargeAnswer, E_FAIL, kNone, ""},
    {Row::kXmlPost, Fault::kHtmlPage, E_FAIL, kNone, ""},
    {Row::kXmlPost, Fault::kStatus500, E_FAIL, "", "ERROR: broken"},
    {Row::kXmlPost, Fault::kBadCertificate, E_FAIL, kNone, ""},
    {Row::kXmlPost, Fault::kTrustedCertificate, S_OK, kNone, ""},

    {Row::kLinkQuery, Fault::kDrop, E_FAIL, kNone, ""},
    {Row::kLinkQuery, Fault::kStall, E_FAIL, kNone, ""},
    {Row::kLinkQuery, Fault::kSlow, S_OK, kNone, ""},
    {Row::kLinkQuery, Fault::kChallenge, S_OK, "5118", "is not XML"},
    {Row::kLinkQuery, Fault::kLargeAnswer, S_OK, kNone, ""},
    {Row::kLinkQuery, Fault::kHtmlPage, S_OK, kNone, ""},
    {Row::kLinkQuery, Fault::kStatus500, S_OK, "5118", "is not XML"},
    {Row::kLinkQuery, Fault::kBadCertificate, E_FAIL, kNone, ""},
    {Row::kLinkQuery, Fault::kTrustedCertificate, S_OK, kNone, ""},
};

std::string CellName(const Cell& cell) {
  return std::string(RowName(cell.row)) + " / " + FaultName(cell.fault);
}

// GoogleTest prints a cell by this (also into the test list CTest names its
// tests from) instead of its raw bytes, which hold pointers.
void PrintTo(const Cell& cell, std::ostream* out) { *out << CellName(cell); }

// The session's transfer client, passed through, except that while every
// upload it started is held at the vault's stall point its waits return at
// once: nothing can move any more, and the stall watch counts on the
// session's fake clock, so waiting for real would only make the cell slow.
class StallShortcut final : public RefCounted<TransferClient, IID_TransferClient> {
 public:
  StallShortcut(ComPtr<TransferClient> real, const ScriptedVault& vault)
      : real_(std::move(real)), vault_(vault) {}

  // Downloads into the engine's own file go to the real client unchanged.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object != nullptr && riid == IID_HeldFileDownload) {
      return real_->QueryInterface(riid, object);
    }
    return RefCounted::QueryInterface(riid, object);
  }

  HRESULT GetUserName(BSTR* userName) override { return real_->GetUserName(userName); }
  HRESULT SetUserName(BSTR userName) override { return real_->SetUserName(userName); }
  HRESULT Reserved2() override { return real_->Reserved2(); }
  HRESULT SetPassword(BSTR password) override { return real_->SetPassword(password); }
  HRESULT GetStatus(std::int32_t* code) override { return real_->GetStatus(code); }
  HRESULT Reserved5() override { return real_->Reserved5(); }
  HRESULT GetBytesDone(std::int32_t* count) override { return real_->GetBytesDone(count); }
  HRESULT Reserved7() override { return real_->Reserved7(); }
  HRESULT Request(BSTR url, BSTR* answer) override { return real_->Request(url, answer); }
  HRESULT BeginDownload(BSTR url, BSTR localPath) override {
    return real_->BeginDownload(url, localPath);
  }
  HRESULT EndDownload() override { return real_->EndDownload(); }
  HRESULT SendFile(BSTR localPath, BSTR targetUrl) override {
    return Started(real_->SendFile(localPath, targetUrl));
  }
  HRESULT Reserved12() override { return real_->Reserved12(); }
  HRESULT Reserved13() override { return real_->Reserved13(); }
  HRESULT Reserved14() override { return real_->Reserved14(); }
  HRESULT Reserved15() override { return real_->Reserved15(); }
  HRESULT Reserved16() override { return real_->Reserved16(); }
  HRESULT GetUploadSize(BSTR localPath, std::int32_t* size) override {
    return real_->GetUploadSize(localPath, size);
  }
  HRESULT GetDownloadSize(std::int32_t* size) override { return real_->GetDownloadSize(size); }
  HRESULT WaitForChange(std::int32_t milliseconds) override {
    bool held = uploads_ > 0 && vault_.WaitForStalls(uploads_, std::chrono::milliseconds(0));
    return real_->WaitForChange(held ? 0 : milliseconds);
  }
  HRESULT AbortTransfer() override { return real_->AbortTransfer(); }
  HRESULT PopError(std::int32_t* number, BSTR* description) override {
    return real_->PopError(number, description);
  }
  HRESULT EndUpload() override { return real_->EndUpload(); }
  HRESULT PostFile(BSTR localPath, BSTR targetUrl) override {
    return Started(real_->PostFile(localPath, targetUrl));
  }

 private:
  HRESULT Started(HRESULT hr) {
    if (SUCCEEDED(hr)) ++uploads_;
    return hr;
  }

  ComPtr<TransferClient> real_;
  const ScriptedVault& vault_;
  std::size_t uploads_ = 0;
};

class FaultMatrix : public VaultSession, public ::testing::WithParamInterface<Cell> {
 protected:
  static void SetUpTestSuite() {
    setenv("DOVETAIL_REQUEST_TIMEOUT", "1", 1);
  }
  static void TearDownTestSuite() {
    unsetenv("DOVETAIL_REQUEST_TIMEOUT");
  }

  void SetUp() override {
    RegisterComponentIn(folder + "/lib");
    ASSERT_TRUE(std::filesystem::create_directories(work));
    ASSERT_EQ(SetWorkingFolder(session().host.registry, "/Main/docs/", work), S_OK);
  }

  // Connects over `scheme` with the vault, whose configuration names `host`
  // as the server "Main" (code directory "vault"), and puts the stall
  // shortcut around the client Init created.
  void ConnectTo(const std::string& scheme, const std::string& host) {
    vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?" + host + "?vault?server|");
    UniqueVariant url(MakeBstrVariant((scheme == "https" ? vault.HttpsUrl() : vault.Url()) + "/x"));
    ASSERT_EQ(object->Init(HEADLESS, *url), S_OK);
    ASSERT_TRUE(session().transferClient);
    ComPtr<TransferClient> real = std::move(session().transferClient);
    *session().transferClient.Out() = new StallShortcut(std::move(real), vault);
  }

  // Answers every other request of the row's call, and writes its local copy.
  void Prepare(Row row) {
    vault.Otherwise().Answer("");
    if (row == Row::kDownload) {
      local = WriteLocal(kOldCopy, 0444);
      vault.On("/vault/ui/fileStatus.asp").Answer("0x00000000");  // differs from the copy
      vault.On("/vault/ui/getProps.asp").Answer("GUID={77}!?!Rev=3");
      vault.On("/vault/ui/checkin.asp").WithQuery("action", "AmiTheEditor").Answer("S_FALSE");
    } else if (row == Row::kUpload) {
      local = WriteLocal(kNewVersion, 0640);
      vault.On("/vault/ui/fileStatus.asp").Answer("1,2003-01-01");  // differs from the copy
      vault.On("/vault/ui/checkin.asp").WithQuery("action", "checkSpace").Answer("S_OK");
      vault.On("/vault/ui/checkin.asp").WithQuery("action", "makeDir").Answer("up0815/");
      vault.On("/vault/ui/checkin.asp").WithQuery("action", "checkIn").Answer("S_OK");
      vault.On("/vault/ui/getProps.asp").Answer("GUID={G1}!?!Rev=7");
      vault.On("/vault/ui/checkout.asp").Answer("S_OK");
    }
  }

  // The request the fault falls on, and its answer when nothing fails.
  struct Target {
    const char* page;
    std::string goodAnswer;
  };
  static Target TargetOf(Row row) {
    switch (row) {
      case Row::kPageQuestion: return {"/vault/ui/getLevel.asp", "S_OK"};
      case Row::kDownload: return {"/docs/part.prt", kNewVersion};
      case Row::kUpload: return {"/ASUserInfoup0815/part.prt", ""};
      case Row::kXmlPost: return {"/x/ui/addlinks.asp", "S_OK"};
      case Row::kLinkQuery: return {"/x/utilities/getlinks.asp", "<links/>"};
    }
    return {"", ""};
  }

  // Scripts the row's request to fail as `fault` does; returns the body a
  // transfer that succeeds delivers.
  std::string Script(Row row, Fault fault) {
    Target target = TargetOf(row);
    VaultRule& rule = vault.On(target.page);
    std::string body = target.goodAnswer;
    switch (fault) {
      case Fault::kDrop: rule.Drop(); break;
      case Fault::kStall:
        // An answer stalls after its first bytes, an upload in the middle of its body.
        if (row == Row::kUpload) {
          rule.Answer("").StallUploadAfter(4);
        } else {
          rule.Answer(std::string(64 << 10, ' ')).StallAfter(100);
        }
        break;
      case Fault::kSlow: rule.Answer(body).Delayed(std::chrono::milliseconds(50)); break;
      case Fault::kChallenge:
        rule.Answer("").WithStatus(401).WithHeader("WWW-Authenticate", "Basic realm=\"vault\"");
        break;
      case Fault::kRefused: break;
      case Fault::kLargeAnswer:
        body += std::string(4 << 20, '\n');
        rule.Answer(body);
        break;
      case Fault::kHtmlPage:
        body = "<html><body><h1>Service Unavailable</h1></body></html>";
        rule.Answer(body);
        break;
      case Fault::kStatus500: rule.Answer("ERROR: broken").WithStatus(500); break;
      case Fault::kBadCertificate:
      case Fault::kTrustedCertificate: rule.Answer(body); break;
    }
    return body;
  }

  HRESULT Run(Row row) {
    switch (row) {
      case Row::kPageQuestion: {
        UniqueVariant path(MakeBstrVariant("/Main/docs")), result;
        return object->GetChildren(*path, result.get());
      }
      case Row::kDownload: {
        UniqueVariant server(MakeBstrVariant("/Main/docs/part.prt")),
            localFile(MakeBstrVariant(local)), revision(MakeBstrVariant(""));
        return object->GetFile(*server, localFile.get(), READONLY, *revision);
      }
      case Row::kUpload: {
        UniqueVariant l(MakeBstrVariant(local)), s(MakeBstrVariant("/Main/docs/part.prt")),
            empty(MakeBstrVariant(""));
        return object->CHECKIN(*l, *s, *empty, static_cast<EUploadOptions>(CHECKIN | KEEPCHECKEDOUT),
                               *empty, *empty);
      }
      case Row::kXmlPost:
        object->CreateParent(UniqueBstr("a.asm").get(), UniqueBstr("/main/p/").get(),
                             UniqueBstr("2").get(), UniqueBstr("{G}").get(), VARIANT_TRUE, 1);
        return object->Submit();
      case Row::kLinkQuery: {
        UniqueVariant links;
        return object->GetLinks(UniqueBstr("/main/a.asm").get(), 1, 0, links.get());
      }
    }
    return E_UNEXPECTED;
  }

  std::string WriteLocal(const std::string& bytes, unsigned mode) {
    std::string path = work + "/part.prt";
    WriteTestFile(path, bytes);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  std::vector<std::string> WorkEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // True iff the client still runs a transfer: the call gave up on it
  // without ending it.
  bool TransferLeftRunning() {
    std::int32_t code = 0;
    return session().transferClient->GetStatus(&code) == S_OK && code != kTransferStatusFinished;
  }
  // The guid the cache, read afresh from its file, holds for the local copy.
  std::string CachedGuid() {
    LocalCache cache;
    EXPECT_EQ(cache.Open(session().host.registry, &clock), S_OK) << "the cache parses";
    std::string guid;
    cache.GetAttribute(local, "guid", &guid);
    return guid;
  }

  const std::string work = folder + "/work";
  std::string local;
  RefusingPort refusing;
  std::optional<ScriptedVault> impostor;  // a vault whose CA the session does not trust
};

TEST_P(FaultMatrix, EndsWithItsResultErrorsAndLocalFiles) {
  const Cell& cell = GetParam();
  const std::string name = CellName(cell);
  std::string host = HostAndPort();
  if (cell.fault == Fault::kRefused) host = "127.0.0.1:" + std::to_string(refusing.Port());
  if (cell.fault == Fault::kBadCertificate) {
    impostor.emplace();
    impostor->Start();
    host = "127.0.0.1:" + std::to_string(impostor->Port());
  }
  bool overTls = cell.fault == Fault::kBadCertificate || cell.fault == Fault::kTrustedCertificate;
  ConnectTo(overTls ? "https" : "http", host);
  if (cell.fault == Fault::kBadCertificate) {
    // From here on the session trusts no CA but the system's: neither the
    // vault's (the posts go to it) nor the impostor's (the server record).
    unsetenv("DOVETAIL_CA_FILE");
  }
  std::size_t connected = vault.Requests().size();
  Prepare(cell.row);
  std::string delivered = Script(cell.row, cell.fault);

  EXPECT_EQ(Run(cell.row), cell.result) << name;
  std::vector<std::pair<std::string, std::string>> errors = Errors();
  if (cell.number == kNone) {
    EXPECT_THAT(errors, ::testing::IsEmpty()) << name;
  } else {
    ASSERT_FALSE(errors.empty()) << name;
    EXPECT_EQ(errors[0].first, cell.number) << name << ": " << errors[0].second;
    EXPECT_THAT(errors[0].second, HasSubstr(cell.text)) << name;
  }

  if (cell.logged != nullptr) {
    std::string log;
    ReadWholeFile(folder + "/SiltMarshBrowserErrors.txt", &log);
    EXPECT_THAT(log, HasSubstr(cell.logged)) << name;
  }
  if (cell.fault == Fault::kBadCertificate) {
    // Refused at the handshake, and never asked again over plain http.
    EXPECT_EQ(vault.Requests().size(), connected) << name;
    EXPECT_TRUE(impostor->Requests().empty()) << name;
  }
  if (cell.fault == Fault::kTrustedCertificate) {
    std::vector<RecordedRequest> requests = vault.Requests();
    EXPECT_GT(requests.size(), connected) << name;
    for (const RecordedRequest& r : requests) EXPECT_EQ(r.scheme, "https") << name << r.target;
  }
  if (cell.row == Row::kDownload) {
    EXPECT_EQ(ReadTestFile(local), cell.fileReplacedOrRegistered ? delivered : kOldCopy) << name;
    if (!cell.fileReplacedOrRegistered) {
      EXPECT_EQ(ModeOf(local), 0444u) << name;
    }
    EXPECT_EQ(CachedGuid(), cell.fileReplacedOrRegistered ? "{77}" : "") << name;
  }
  if (cell.row == Row::kUpload) {
    EXPECT_EQ(ReadTestFile(local), kNewVersion) << name;
    EXPECT_EQ(ModeOf(local), 0640u) << name;
    EXPECT_EQ(CachedGuid(), cell.fileReplacedOrRegistered ? "{G1}" : "") << name;
  }
  if (cell.row == Row::kDownload || cell.row == Row::kUpload) {
    EXPECT_FALSE(TransferLeftRunning()) << name;
    // Nothing beside the local copy: no temporary, no partial download.
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"part.prt"}) << name;
  }
}

// "Download_Stall" and the like: the first word of the row and of the fault.
std::string CellIdentifier(const ::testing::TestParamInfo<Cell>& info) {
  auto word = [](std::string text) {
    std::string out;
    for (char c : text.substr(0, text.find(' '))) {
      if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    }
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
  };
  return word(RowName(info.param.row)) + "_" + word(FaultName(info.param.fault));
}

INSTANTIATE_TEST_SUITE_P(EveryCallUnderEveryFault, FaultMatrix, ::testing::ValuesIn(kCells),
                         CellIdentifier);

}  // namespace
}  // namespace dovetail
