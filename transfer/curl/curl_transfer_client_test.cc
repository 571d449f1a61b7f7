// The transfer client as the component meets it: the shared library loaded
// with dlopen and asked through its exported class factory, talking to the
// scripted vault (and to a TLS server of the test's own) on 127.0.0.1.
#include "transfer/curl/curl_transfer_client.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/automation/class_registry.h"
#include "testing/memory_scan.h"
#include "platform/files.h"
#include "platform/registry/registry.h"
#include "platform/secret_text.h"
#include "testing/scratch.h"
#include "transfer/curl/transfer_error.h"
#include "testing/scripted_vault.h"

namespace dovetail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kMegabyte = 1024 * 1024;

// The same seed gives the same bytes, so a failing run can be repeated. Each char keeps the low
// eight bits of a random number, which puts zero bytes and bytes above 0x7F into the data.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// An unreadable file gives a text of its own, so that it cannot pass for an empty one where a test
// expects "".
std::string ReadFile(const std::string& path) {
  std::string data;
  return ReadWholeFile(path, &data) ? data : "<missing>";
}

// The order of the names is whatever the file system gives, so tests that expect several compare
// them with UnorderedElementsAre. The iterator leaves out "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Spins until `done` holds, for a bounded number of turns.
bool SpinUntil(const std::function<bool()>& done) {
  for (long turn = 0; turn < 200'000'000; ++turn) {
    if (done()) return true;
    std::this_thread::yield();
  }
  // One last look after the final yield; a false result lets the caller's assertion fail where the
  // test would otherwise hang.
  return done();
}

// The library loaded directly, for what only its own handle shows.
class TransferLibrary {
 public:
  // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a test;
  // RTLD_LOCAL keeps its symbols from serving other libraries loaded later.
  TransferLibrary() : handle_(dlopen(DOVETAIL_TRANSFER_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
    // With no handle both function pointers stay null. SetUp asserts on handle() before a test can
    // call through them.
    if (handle_ == nullptr) return;
    getClassObject_ =
        reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<HRESULT (*)()>(dlsym(handle_, "DllCanUnloadNow"));
  }
  ~TransferLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }

  void* handle() const { return handle_; }
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object) const {
    return getClassObject_(clsid, riid, object);
  }

 private:
  void* handle_;
  DllGetClassObjectFunction getClassObject_ = nullptr;
  HRESULT (*canUnloadNow_)() = nullptr;
};

struct Popped {
  std::int32_t number;
  std::string description;
};

// Takes the errors oldest first until PopError fails, which it does on an empty queue. The queue
// is empty afterwards, so a later call sees only errors that came in between.
std::vector<Popped> PopErrors(TransferClient* client) {
  std::vector<Popped> errors;
  std::int32_t number = 0;
  UniqueBstr description;
  while (SUCCEEDED(client->PopError(&number, description.Out()))) {
    errors.push_back({number, description.Utf8()});
  }
  return errors;
}

// Gives each test its own server, scratch folder, registry and client, so nothing carries over
// between tests. The vault is not started here: a test first scripts its answers and then calls
// Start itself.
class TransferClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library_.handle(), nullptr) << dlerror();
    ASSERT_TRUE(CreateFolders(folder_));
    // Registers the library under the class id in a registry kept in the scratch folder. NewClient
    // finds it there, so the machine's own registration plays no part.
    ASSERT_TRUE(registry_.WriteText(
        HKEY_CLASSES_ROOT, "CLSID\\" + FormatGuid(CLSID_TransferClient) + "\\InprocServer32", "",
        DOVETAIL_TRANSFER_LIBRARY));
    client_ = NewClient();
    ASSERT_TRUE(client_);
  }
  void TearDown() override {
    // The client goes first, so a transfer that a test left open is cancelled while its server is
    // still there.
    client_.Reset();
    vault_.Stop();
  }

  // A client created as the component creates it: through the classes root.
  ComPtr<TransferClient> NewClient() {
    // The result of CoCreateInstance is not looked at; a failure shows as an empty pointer, which
    // SetUp asserts on.
    ComPtr<TransferClient> client;
    CoCreateInstance(registry_, CLSID_TransferClient, nullptr, IID_TransferClient,
                     client.OutVoid());
    return client;
  }
  std::string WriteFile(const std::string& name, const std::string& data) {
    std::string path = folder_ + "/" + name;
    // Replaces the content of an existing file in place. The temporary stream is closed at the end
    // of this statement, so the data can be read as soon as the path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  std::string Url(const std::string& target) const { return vault_.Url() + target; }

  HRESULT Request(const std::string& url, UniqueBstr* answer) {
    return client_->Request(UniqueBstr(url).get(), answer->Out());
  }
  // Without an argument it asks the fixture's client_; tests that make a second client pass it.
  // Result and number come back as a pair so that one comparison checks both.
  std::pair<HRESULT, std::int32_t> Status(TransferClient* client = nullptr) {
    std::int32_t code = 0;
    HRESULT hr = (client != nullptr ? client : client_.get())->GetStatus(&code);
    return {hr, code};
  }
  std::int32_t BytesDone() {
    // Starts at -1 so that a call which leaves the slot alone cannot pass for a count of 0.
    std::int32_t count = -1;
    EXPECT_EQ(client_->GetBytesDone(&count), S_OK);
    return count;
  }

  // Declared first and so destroyed last: the library is closed only after client_ and the other
  // members are gone.
  TransferLibrary library_;
  ScriptedVault vault_;
  ScratchFolder root_;
  // Built from root_, which must therefore be declared before it. The registry lies beside this
  // folder and not in it, so FolderEntries shows only what tests and transfers put there.
  const std::string folder_ = root_.path() + "/files";  // the test's files
  Registry registry_ = Registry::InFolder(root_.path() + "/registry");
  ComPtr<TransferClient> client_;
};

// A memory dump after SetPassword shows the password in the client's one copy
// only, and nowhere once the client is released. The password is long enough
// to need the heap; the part looked for lies past the bytes a freed block
// loses to the allocator's own bookkeeping.
TEST_F(TransferClientTest, PasswordIsHeldOnceAndWipedOnRelease) {
  if (!kMemoryScanWorks) GTEST_SKIP() << "no memory scan under AddressSanitizer";
  const std::u16string password = u"0123456789abcdef-Middle-Part-Xq7-0123456789";
  // The sixteen characters from index 16 on, "-Middle-Part-Xq7". They are kept here as UTF-16
  // while the scan counts UTF-8 copies, so the test's own strings do not add to the count.
  const std::u16string_view middle = std::u16string_view(password).substr(16, 16);
  // Must exist before SetPassword, so that blocks freed during that call are watched as well as
  // those freed by the release.
  FreedCopyWatch freed(middle);
  BSTR text = SysAllocStringLen(password.data(), static_cast<std::uint32_t>(password.size()));
  ASSERT_EQ(client_->SetPassword(text), S_OK);
  SysFreeString(text);
  EXPECT_EQ(CountUtf8CopiesInMemory(middle), 1);
  client_.Reset();
  // The first count looks at all memory after the release, the second at blocks given back on the
  // way; a copy that was freed without being wiped and later overwritten would show only in the
  // second.
  EXPECT_EQ(CountUtf8CopiesInMemory(middle), 0);
  EXPECT_EQ(freed.count(), 0);
}

TEST_F(TransferClientTest, RequestGivesTheWholeBodyOrAnAbsentAnswer) {
  std::string large = RandomBytes(6 * kMegabyte, 1);
  vault_.On("/ui/page.asp").Answer("S_OK");
  vault_.On("/ui/empty.asp").Answer("");
  vault_.On("/ui/large.asp").Answer(large);
  vault_.Start();
  // Before any request the status is a failure with a number of its own, so a caller can tell it
  // from a finished request.
  EXPECT_EQ(Status(), std::make_pair(E_FAIL, kTransferStatusFailedFinished));

  UniqueBstr answer;
  EXPECT_EQ(Request(Url("/ui/page.asp"), &answer), S_OK);
  EXPECT_EQ(answer.Utf8(), "S_OK");
  EXPECT_EQ(Status(), std::make_pair(S_OK, kTransferStatusFinished));

  // The answer still holds the text of the page before, so a null here shows that the call cleared
  // it. An empty page is a success, not an error.
  EXPECT_EQ(Request(Url("/ui/empty.asp"), &answer), S_OK);
  EXPECT_TRUE(answer.IsNull());

  // The body is twelve times the 512 KiB receive buffer, so it has to be put together from many
  // pieces. Its random bytes are not valid UTF-8 and must still survive the way into the BSTR and
  // back.
  EXPECT_EQ(Request(Url("/ui/large.asp"), &answer), S_OK);
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of random
  // bytes.
  EXPECT_TRUE(answer.Utf8() == large) << "answer of " << answer.Utf8().size() << " bytes differs";
  EXPECT_TRUE(PopErrors(client_.get()).empty());
}

TEST_F(TransferClientTest, UrlGoesOnTheWireWithSpacesAndHighBytesEscaped) {
  // Any target gets an answer, so a wrongly escaped one shows up in the comparison below and not
  // as a 404.
  vault_.Otherwise().Answer("S_OK");
  vault_.Start();

  UniqueBstr answer;
  // The URL mixes the cases: spaces become %20, the two bytes of a UTF-8 letter become %C3%A9, and
  // a lone 0xE9, which is not valid UTF-8, becomes %E9. The escapes %25 and %23 stay as they are,
  // not escaped twice, and so do the quote and the plus sign.
  ASSERT_EQ(
      Request(Url("/SILTMARSH/ui/a b.asp?path=/x y/caf\xC3\xA9&name=50%25%23\xE9'+"), &answer),
      S_OK);
  ASSERT_EQ(vault_.Targets().size(), 1u);
  EXPECT_EQ(vault_.Targets()[0],
            "/SILTMARSH/ui/a%20b.asp?path=/x%20y/caf%C3%A9&name=50%25%23%E9'+");
}

struct FailureCase {
  const char* name;
  std::string url;
  std::string shownUrl;  // the URL as the description must name it
  // The HTTP status itself for an answer of 400 or more, else one of the kTransferError numbers,
  // which lie above 600.
  std::int32_t number;
};

TEST_F(TransferClientTest, FailedRequestsGiveTheirErrorWithoutCredentials) {
  // A bound socket that never listens: connecting to its port is refused.
  int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one and getsockname reads it back. The socket is held
  // open to the end of the test, which keeps another process from taking the port and listening on
  // it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string refused = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  vault_.On("/missing.asp").Answer("not here").WithStatus(404);
  vault_.On("/broken.asp").Answer("").WithStatus(500);
  // Announces 100000 bytes and closes after 1000. The status line and headers are good, so only
  // the missing rest of the body can make this request fail.
  vault_.On("/cut.asp").Answer(std::string(100000, 'x')).CloseAfter(1000);
  vault_.On("/dropped.asp").Drop();
  vault_.Start();
  std::string host = "127.0.0.1:" + std::to_string(vault_.Port());

  // Two of the URLs carry a user name and password. Their shownUrl lacks that part, since the
  // description has to name the URL without it.
  const FailureCase cases[] = {
      {"status 404", "http://u:hunter2@" + host + "/missing.asp", "http://" + host + "/missing.asp",
       404},
      {"status 500", "http://" + host + "/broken.asp", "http://" + host + "/broken.asp", 500},
      {"closed mid-answer", "http://" + host + "/cut.asp", "http://" + host + "/cut.asp",
       kTransferErrorConnectionAborted},
      {"no answer", "http://" + host + "/dropped.asp", "http://" + host + "/dropped.asp",
       kTransferErrorInvalidServerResponse},
      {"port not listening", "http://u:hunter2@" + refused + "/x.asp",
       "http://" + refused + "/x.asp", kTransferErrorCannotConnect},
  };
  // The client holds the same password as the URLs, so the check for it in the descriptions covers
  // both ways it could get there.
  client_->SetUserName(UniqueBstr("u").get());
  client_->SetPassword(UniqueBstr("hunter2").get());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a text in it, so that a failed request has to set the answer to null and cannot
    // merely leave it untouched.
    UniqueBstr answer(BstrFromUtf8("stale"));
    EXPECT_EQ(Request(c.url, &answer), E_FAIL);
    EXPECT_TRUE(answer.IsNull());
    EXPECT_EQ(Status(), std::make_pair(E_FAIL, c.number));
    std::vector<Popped> errors = PopErrors(client_.get());
    // An assertion and not an expectation: the lines below index the first element, which must
    // exist.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, c.number);
    EXPECT_THAT(errors[0].description, HasSubstr(c.shownUrl));
    EXPECT_THAT(errors[0].description, Not(HasSubstr("hunter2")));
    // Only HTTP failures have a status to name; for the 404 case the description must contain
    // "status 404".
    if (c.number < 600) {
      EXPECT_THAT(errors[0].description, HasSubstr("status " + std::to_string(c.number)));
    }
  }
  ::close(closed);
}

TEST_F(TransferClientTest, RequestGivesUpAfterTheRequestTimeout) {
  // libcurl keeps real time; the shortest limit the setting allows is waited.
  setenv("DOVETAIL_REQUEST_TIMEOUT", "1", 1);
  // Settings are read when a client is created, so the variable is needed only around this call.
  // The fixture's client_ already exists and keeps the default of 300 seconds.
  ComPtr<TransferClient> impatient = NewClient();
  unsetenv("DOVETAIL_REQUEST_TIMEOUT");
  vault_.On("/ui/slow.asp").Answer("S_OK").Held();
  vault_.Start();

  UniqueBstr answer;
  EXPECT_EQ(impatient->Request(UniqueBstr(Url("/ui/slow.asp")).get(), answer.Out()), E_FAIL);
  // The answer is let go only after the client has given up, so the failure above cannot come from
  // a slow answer that did arrive.
  vault_.Release();
  std::vector<Popped> errors = PopErrors(impatient.get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number, kTransferErrorTimeout);
}

TEST_F(TransferClientTest, DownloadStreamsIntoPlaceWithBytesDoneRising) {
  std::string data = RandomBytes(4 * kMegabyte, 2);
  std::string source = WriteFile("source.bin", data);
  std::string target = folder_ + "/copy of.bin";
  // The server stops after one of four megabytes, which holds the download at a known point for as
  // long as the checks below need.
  vault_.On("/vault/docs/copy of.bin").AnswerFile(source).StallAfter(kMegabyte);
  vault_.Start();

  ASSERT_EQ(client_->BeginDownload(UniqueBstr(Url("/vault/docs/copy of.bin")).get(),
                                   UniqueBstr(target).get()),
            S_OK);
  ASSERT_TRUE(vault_.WaitForStalls(1));
  // The stall says that the server has sent the first megabyte, not that the client has read it,
  // so the count may need a moment to catch up.
  EXPECT_TRUE(SpinUntil([&] { return BytesDone() == kMegabyte; })) << BytesDone();
  std::int32_t size = 0;
  EXPECT_EQ(client_->GetDownloadSize(&size), S_OK);
  // The whole length is known from the headers although only a quarter of the body is there.
  EXPECT_EQ(size, 4 * kMegabyte);
  EXPECT_EQ(Status(), std::make_pair(S_OK, kTransferStatusRunning));
  EXPECT_FALSE(FileExists(target)) << "the file is in place before it is complete";

  vault_.Release();
  EXPECT_EQ(client_->EndDownload(), S_OK);
  EXPECT_EQ(Status(), std::make_pair(S_OK, kTransferStatusFinished));
  EXPECT_EQ(BytesDone(), 4 * kMegabyte);
  EXPECT_TRUE(ReadFile(target) == data) << "downloaded file differs";
  // The exact list shows that no temporary file stays behind once the download is in its place.
  EXPECT_THAT(FolderEntries(folder_), ::testing::UnorderedElementsAre("source.bin", "copy of.bin"));
  EXPECT_EQ(vault_.Targets()[0], "/vault/docs/copy%20of.bin");
}

TEST_F(TransferClientTest, FailedDownloadLeavesTheOldFileAlone) {
  std::string source = WriteFile("source.bin", RandomBytes(200000, 3));
  // The target exists before the download, so both failures have something to damage.
  std::string target = WriteFile("local.bin", "the good copy");
  vault_.On("/cut.bin").AnswerFile(source).CloseAfter(50000);
  vault_.On("/gone.bin").Answer("no such file").WithStatus(404);
  vault_.Start();

  // The first answer breaks off inside the body; the second is a complete 404 whose text must not
  // end up in the file.
  for (const char* page : {"/cut.bin", "/gone.bin"}) {
    SCOPED_TRACE(page);
    // Starting succeeds, since the connection is made and the failure comes later; only
    // EndDownload returns it.
    ASSERT_EQ(client_->BeginDownload(UniqueBstr(Url(page)).get(), UniqueBstr(target).get()), S_OK);
    EXPECT_EQ(client_->EndDownload(), E_FAIL);
    EXPECT_EQ(ReadFile(target), "the good copy");
    EXPECT_THAT(FolderEntries(folder_), ::testing::UnorderedElementsAre("source.bin", "local.bin"));
  }
  std::vector<Popped> errors = PopErrors(client_.get());
  ASSERT_EQ(errors.size(), 2u);
  // The errors come out in the order of the downloads, while the status below tells only of the
  // last one ended.
  EXPECT_EQ(errors[0].number, kTransferErrorConnectionAborted);
  EXPECT_EQ(errors[1].number, 404);
  EXPECT_EQ(Status(), std::make_pair(E_FAIL, 404));
}

TEST_F(TransferClientTest, DownloadSizeIsKnownOnceTheHeadersAreInAndChangesWakeTheWaiter) {
  std::string source = WriteFile("source.bin", RandomBytes(300000, 4));
  vault_.On("/held.bin").AnswerFile(source).Held();
  vault_.On("/empty.bin").Answer("");
  vault_.Start();

  ASSERT_EQ(client_->BeginDownload(UniqueBstr(Url("/held.bin")).get(),
                                   UniqueBstr(folder_ + "/held.bin").get()),
            S_OK);
  // Set to -1 so that the 0 expected below must have been written by the call.
  std::int32_t size = -1;
  EXPECT_EQ(client_->GetDownloadSize(&size), S_FALSE);
  EXPECT_EQ(size, 0);
  // Uses up the changes that starting the download may have caused. With a time of 0 each call
  // returns at once, and the answer is held, so the loop runs dry.
  while (client_->WaitForChange(0) == S_OK) {
  }
  EXPECT_EQ(client_->WaitForChange(0), S_FALSE) << "nothing moved, yet the wait says so";
  // The request has to be at the server before Release, so that the release lets go of this very
  // answer.
  ASSERT_TRUE(vault_.WaitForRequests(1));
  vault_.Release();
  // The ten seconds are only an upper bound; the change that follows the release ends the wait.
  EXPECT_EQ(client_->WaitForChange(10000), S_OK);
  // What woke the waiter need not have been the size, so the test asks until it is known.
  ASSERT_TRUE(SpinUntil([&] { return client_->GetDownloadSize(&size) == S_OK; }));
  EXPECT_EQ(size, 300000);
  EXPECT_EQ(client_->EndDownload(), S_OK);

  // An empty vault file has a known size of 0, not an unknown one.
  ASSERT_EQ(client_->BeginDownload(UniqueBstr(Url("/empty.bin")).get(),
                                   UniqueBstr(folder_ + "/got-empty.bin").get()),
            S_OK);
  // Waits for anything but S_FALSE, so a failed download ends the spin as well and is caught by
  // the check that follows.
  ASSERT_TRUE(SpinUntil([&] { return client_->GetDownloadSize(&size) != S_FALSE; }));
  EXPECT_EQ(client_->GetDownloadSize(&size), S_OK);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(client_->EndDownload(), S_OK);
  EXPECT_EQ(ReadFile(folder_ + "/got-empty.bin"), "");
}

TEST_F(TransferClientTest, AbortedDownloadLeavesNothingAndQueuesNoError) {
  std::string source = WriteFile("source.bin", RandomBytes(400000, 5));
  vault_.On("/stall.bin").AnswerFile(source).StallAfter(100000);
  vault_.Start();

  ASSERT_EQ(client_->BeginDownload(UniqueBstr(Url("/stall.bin")).get(),
                                   UniqueBstr(folder_ + "/stall.bin").get()),
            S_OK);
  ASSERT_TRUE(vault_.WaitForStalls(1));
  EXPECT_EQ(client_->AbortTransfer(), S_OK);
  // Nothing is open after the first abort, so the second has nothing to do and says so with
  // S_FALSE.
  EXPECT_EQ(client_->AbortTransfer(), S_FALSE);
  EXPECT_EQ(Status().first, E_FAIL);
  EXPECT_TRUE(PopErrors(client_.get()).empty());
  // The 100000 bytes that had come before the stall are gone with the partial file.
  EXPECT_THAT(FolderEntries(folder_), ::testing::ElementsAre("source.bin"));
}

// A download into the caller's held file writes that very file, creates no
// other, and leaves it to the caller on every way out.
TEST_F(TransferClientTest, DownloadIntoAHeldFileWritesItAndCreatesNoOther) {
  std::string data = RandomBytes(300000, 7);
  std::string source = WriteFile("source.bin", data);
  vault_.On("/whole.bin").AnswerFile(source);
  vault_.On("/cut.bin").AnswerFile(source).CloseAfter(100000);
  vault_.On("/stall.bin").AnswerFile(source).StallAfter(100000);
  vault_.Start();
  ComPtr<HeldFileDownload> into;
  // The second interface belongs to the same object: downloads begin through it and are ended or
  // aborted through client_.
  ASSERT_EQ(client_->QueryInterface(IID_HeldFileDownload, into.OutVoid()), S_OK);

  // One case for each way out: complete, failed by a cut connection, and aborted during a stall.
  struct Case {
    const char* page;
    HRESULT ended;  // of EndDownload; S_FALSE: aborted while stalled
    bool whole;
  };
  const Case cases[] = {
      {"/whole.bin", S_OK, true}, {"/cut.bin", E_FAIL, false}, {"/stall.bin", S_FALSE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Each case begins with a new file holding five stale bytes; its inode and permissions are
    // recorded next to compare them after the transfer.
    std::string held = WriteFile("local.bin.Ab12Cd", "stale");
    auto mode = std::filesystem::status(held).permissions();
    struct stat before;
    ASSERT_EQ(::stat(held.c_str(), &before), 0);
    ASSERT_EQ(into->BeginDownloadInto(UniqueBstr(Url(c.page)).get(), UniqueBstr(held).get()),
              S_OK);
    if (c.ended == S_FALSE) {
      ASSERT_TRUE(vault_.WaitForStalls(1));
      // Looked at during the transfer: a temporary file beside the held one would show here even
      // if it were removed at the end.
      EXPECT_THAT(FolderEntries(folder_),
                  ::testing::UnorderedElementsAre("source.bin", "local.bin.Ab12Cd"));
      EXPECT_EQ(client_->AbortTransfer(), S_OK);
      vault_.Release();
    } else {
      EXPECT_EQ(client_->EndDownload(), c.ended);
    }
    struct stat after;
    ASSERT_EQ(::stat(held.c_str(), &after), 0) << "the held file is the caller's to remove";
    // The same inode means that the file was written in place. A download that was renamed over it
    // would bring a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::filesystem::status(held).permissions(), mode);
    if (c.whole) {
      EXPECT_TRUE(ReadFile(held) == data) << "downloaded file differs";
    } else {
      // What a broken download leaves in the file is open, only not the full 300000 bytes; the
      // caller has to discard it.
      EXPECT_LT(after.st_size, 300000);
    }
    EXPECT_THAT(FolderEntries(folder_),
                ::testing::UnorderedElementsAre("source.bin", "local.bin.Ab12Cd"));
    // Removes the file so that the next case creates it anew and the last check finds only the
    // source.
    ASSERT_TRUE(std::filesystem::remove(held));
  }
  // Throws away the error of the cut download, so that the single error expected at the end is the
  // one for the absent file.
  PopErrors(client_.get());

  // A held file that is not there is never created.
  EXPECT_EQ(into->BeginDownloadInto(UniqueBstr(Url("/whole.bin")).get(),
                                    UniqueBstr(folder_ + "/gone.Ab12Cd").get()),
            E_FAIL);
  EXPECT_THAT(FolderEntries(folder_), ::testing::ElementsAre("source.bin"));
  std::vector<Popped> errors = PopErrors(client_.get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].description, HasSubstr("gone.Ab12Cd"));
}

TEST_F(TransferClientTest, DownloadThatStallsFailsAfterTheRequestTimeout) {
  // libcurl keeps real time; the shortest limit the setting allows is waited.
  // The one request timeout bounds a download's wait for its next byte too.
  setenv("DOVETAIL_REQUEST_TIMEOUT", "1", 1);
  ComPtr<TransferClient> impatient = NewClient();
  unsetenv("DOVETAIL_REQUEST_TIMEOUT");
  std::string source = WriteFile("source.bin", RandomBytes(400000, 6));
  std::string target = WriteFile("local.bin", "the good copy");
  // A stall before the first body byte and one after 100000 bytes take the same limit; the time
  // has to start again with each byte received.
  struct Case {
    const char* page;
    std::int64_t stallAfter;
  };
  // A stall after some bytes once failed seconds late: the limit was a speed
  // averaged over several seconds, not the time since the last byte.
  const Case cases[] = {{"/dead.bin", 0}, {"/stalled.bin", 100000}};
  for (const Case& c : cases) vault_.On(c.page).AnswerFile(source).StallAfter(c.stallAfter);
  vault_.Start();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Taken before the start, so the measured time includes the connection and the first bytes as
    // well as the one second of silence.
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(impatient->BeginDownload(UniqueBstr(Url(c.page)).get(), UniqueBstr(target).get()),
              S_OK);
    EXPECT_EQ(impatient->EndDownload(), E_FAIL);
    auto waited = std::chrono::steady_clock::now() - begun;
    // Ends the stall at the server, so that the next case meets a vault that is not still holding
    // this one.
    vault_.Release();
    // Loose, for a loaded machine: the averaged limit took over seven seconds.
    EXPECT_LT(waited, std::chrono::seconds(4));
    std::vector<Popped> errors = PopErrors(impatient.get());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, kTransferErrorTimeout);
    // The description names the URL, by which a reader of the log can tell which of the two
    // downloads timed out.
    EXPECT_THAT(errors[0].description, HasSubstr("Timed out waiting for " + Url(c.page)));
    EXPECT_EQ(Status(impatient.get()), std::make_pair(E_FAIL, kTransferErrorTimeout));
    EXPECT_EQ(ReadFile(target), "the good copy");
    EXPECT_THAT(FolderEntries(folder_), ::testing::UnorderedElementsAre("source.bin", "local.bin"));
  }
}

TEST_F(TransferClientTest, TransfersThatCannotStartFailAtOnce) {
  // Bound but never told to listen, so the kernel refuses connections to its port while no other
  // program can take it.
  int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/f.bin";
  std::string existing = WriteFile("up.bin", "data");

  EXPECT_EQ(
      client_->BeginDownload(UniqueBstr(refused).get(), UniqueBstr(folder_ + "/down.bin").get()),
      E_FAIL);
  EXPECT_EQ(Status(), std::make_pair(E_FAIL, kTransferErrorCannotConnect));
  EXPECT_EQ(client_->SendFile(UniqueBstr(existing).get(), UniqueBstr(refused).get()), E_FAIL);
  // Both the file and the server are missing here. The status below is the one for the file, so
  // the file is opened before a connection is tried.
  EXPECT_EQ(client_->PostFile(UniqueBstr(folder_ + "/none.bin").get(), UniqueBstr(refused).get()),
            E_FAIL);
  EXPECT_EQ(Status(), std::make_pair(E_FAIL, kTransferErrorFileNotFound));
  // A transfer that failed to start still counts as open, so the first call ends it with its
  // failure and only the second finds nothing. The two earlier ones were dropped when the next one
  // started.
  EXPECT_EQ(client_->EndUpload(), E_FAIL);
  EXPECT_EQ(client_->EndUpload(), S_FALSE);

  std::vector<Popped> errors = PopErrors(client_.get());
  // Dropping a failed transfer does not take back its error: all three wait in the queue, in the
  // order of the calls.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].number, kTransferErrorCannotConnect);
  EXPECT_EQ(errors[1].number, kTransferErrorCannotConnect);
  EXPECT_EQ(errors[2].number, kTransferErrorFileNotFound);
  EXPECT_THAT(errors[2].description, HasSubstr(folder_ + "/none.bin"));
  // The download that found no server leaves no down.bin and no temporary file.
  EXPECT_THAT(FolderEntries(folder_), ::testing::ElementsAre("up.bin"));

  std::int32_t size = 0;
  EXPECT_EQ(client_->GetUploadSize(UniqueBstr(existing).get(), &size), S_OK);
  EXPECT_EQ(size, 4);
  // A file that is not there gives S_OK with the marker value in the slot, and so does a folder
  // below, which has a size but is not a regular file.
  EXPECT_EQ(client_->GetUploadSize(UniqueBstr(folder_ + "/none.bin").get(), &size), S_OK);
  EXPECT_EQ(size, E_INVALIDARG);
  EXPECT_EQ(client_->GetUploadSize(UniqueBstr(folder_).get(), &size), S_OK);
  EXPECT_EQ(size, E_INVALIDARG);
  ::close(listening);
}

struct UploadCase {
  const char* method;
  // Points to the method under test, so that PUT and POST run through the same steps. Both take
  // the local path first and the URL second, the reverse of BeginDownload.
  HRESULT (TransferClient::*start)(BSTR, BSTR);
};

TEST_F(TransferClientTest, UploadsStreamTheFileWithBytesDoneRising) {
  const UploadCase cases[] = {{"PUT", &TransferClient::SendFile},
                              {"POST", &TransferClient::PostFile}};
  std::string data = RandomBytes(6 * kMegabyte, 4);
  std::string source = WriteFile("up load.bin", data);
  // The stall applies to each request for this path, so both methods are held after their first
  // megabyte.
  vault_.On("/ASUserInfo/in/up load.bin").Answer("").StallUploadAfter(kMegabyte);
  vault_.Start();

  // The vault counts stalls and records requests over both turns, so the index says which belong
  // to this one: the second turn waits for the second stall and reads the second request.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const UploadCase& c = cases[i];
    SCOPED_TRACE(c.method);
    // The URL is already escaped here while the vault is scripted with a plain space; the %20 must
    // arrive once, not as %2520.
    ASSERT_EQ((client_.get()->*c.start)(UniqueBstr(source).get(),
                                        UniqueBstr(Url("/ASUserInfo/in/up%20load.bin")).get()),
              S_OK);
    ASSERT_TRUE(vault_.WaitForStalls(i + 1));
    // At least and not exactly a megabyte, unlike in the download: the client may have handed more
    // to the socket than the server has read.
    EXPECT_TRUE(SpinUntil([&] { return BytesDone() >= kMegabyte; })) << BytesDone();
    EXPECT_EQ(Status(), std::make_pair(S_OK, kTransferStatusRunning));
    vault_.Release();
    EXPECT_EQ(client_->EndUpload(), S_OK);
    EXPECT_EQ(Status(), std::make_pair(S_OK, kTransferStatusFinished));
    EXPECT_EQ(BytesDone(), 6 * kMegabyte);

    RecordedRequest request = vault_.Requests().at(i);
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, "/ASUserInfo/in/up%20load.bin");
    // For larger bodies libcurl would by default ask with "Expect: 100-continue" and wait for the
    // reply; no such header may be sent.
    EXPECT_EQ(request.Header("Expect"), "");
    // The length is announced up front, so the body does not go out in chunked encoding.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(6 * kMegabyte));
    EXPECT_TRUE(ReadFile(request.bodyFile) == data) << "uploaded body differs";
  }
  // The request at index 1 is the POST, for which curl's own default would be the type of an HTML
  // form.
  EXPECT_EQ(vault_.Requests().at(1).Header("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(PopErrors(client_.get()).empty());
}

TEST_F(TransferClientTest, StartingAgainCancelsTheStalledUploadQuietly) {
  std::string data = RandomBytes(3 * kMegabyte, 5);
  std::string source = WriteFile("part.bin", data);
  // The first upload stalls, once; each later one is read to its end and answered.
  vault_.On("/in/part.bin").Answer("").StallUploadAfter(100000).Times(1).Answer("");
  vault_.Start();
  UniqueBstr url(Url("/in/part.bin"));

  ASSERT_EQ(client_->SendFile(UniqueBstr(source).get(), url.get()), S_OK);
  ASSERT_TRUE(vault_.WaitForStalls(1));
  // The first upload is still open. Starting the second has to cancel it and not wait for it,
  // since the server would never let it finish.
  ASSERT_EQ(client_->SendFile(UniqueBstr(source).get(), url.get()), S_OK);
  EXPECT_EQ(client_->EndUpload(), S_OK);
  // Only the last request has the whole file; the cancelled one stopped on its way.
  EXPECT_TRUE(ReadFile(vault_.Requests().back().bodyFile) == data);
  // The cancelled upload leaves no error, since the caller asked for its end by starting again.
  EXPECT_TRUE(PopErrors(client_.get()).empty());
}

TEST_F(TransferClientTest, CredentialsAnswerTheChallengeAndNeverShow) {
  const std::string password = "s3cret pw";
  std::string data = RandomBytes(2 * kMegabyte, 6);
  std::string source = WriteFile("doc.bin", data);
  vault_.RequireBasicAuth("alice", password);
  vault_.On("/ui/page.asp").Answer("S_OK");
  vault_.On("/in/doc.bin").Answer("");
  vault_.Start();

  UniqueBstr answer;
  // Without a user name the client has nothing to answer the challenge with, so the 401 is final
  // after one request.
  EXPECT_EQ(Request(Url("/ui/page.asp"), &answer), E_FAIL);
  ASSERT_EQ(client_->SetUserName(UniqueBstr("alice").get()), S_OK);
  // The wrong password contains the right one, so one search of the descriptions finds either of
  // them.
  ASSERT_EQ(client_->SetPassword(UniqueBstr("wrong " + password).get()), S_OK);
  EXPECT_EQ(Request(Url("/ui/page.asp"), &answer), E_FAIL);
  std::vector<Popped> errors = PopErrors(client_.get());
  ASSERT_EQ(errors.size(), 2u);
  for (const Popped& error : errors) {
    EXPECT_EQ(error.number, 401);
    EXPECT_THAT(error.description, Not(HasSubstr(password)));
  }

  ASSERT_EQ(client_->SetPassword(UniqueBstr(password).get()), S_OK);
  EXPECT_EQ(Request(Url("/ui/page.asp"), &answer), S_OK);
  EXPECT_EQ(answer.Utf8(), "S_OK");
  ASSERT_EQ(client_->SendFile(UniqueBstr(source).get(), UniqueBstr(Url("/in/doc.bin")).get()),
            S_OK);
  EXPECT_EQ(client_->EndUpload(), S_OK);
  UniqueBstr name;
  EXPECT_EQ(client_->GetUserName(name.Out()), S_OK);
  EXPECT_EQ(name.Utf8(), "alice");

  // Credentials go out only after the server asked for them; once they were
  // taken, the upload carries them with its first try and sends its body once.
  std::vector<RecordedRequest> requests = vault_.Requests();
  // The count adds up as one request without credentials, two for the wrong password, two for the
  // right one (each time challenge and answer) and one for the upload. The indexes below rely on
  // it.
  ASSERT_EQ(requests.size(), 6u);
  const std::string expected = "Basic YWxpY2U6czNjcmV0IHB3";
  // A refusal does not make the client remember the origin: the request after the wrong password
  // goes out without credentials again.
  EXPECT_EQ(requests[3].Header("Authorization"), "");
  EXPECT_EQ(requests[4].Header("Authorization"), expected);
  EXPECT_EQ(requests[5].method, "PUT");
  EXPECT_EQ(requests[5].Header("Authorization"), expected);
  // The recorded body belongs to the only upload request, so its two megabytes were not sent once
  // in vain before a challenge.
  EXPECT_TRUE(ReadFile(requests[5].bodyFile) == data);
}

// Once an origin (scheme, host, port) took the credentials after a Basic
// challenge, every later request there carries them with its first try:
// pages, downloads and uploads alike; never another origin, also not the
// same port spoken over TLS or the target of a redirect; new credentials or
// a refusal send the next request without them again.
TEST_F(TransferClientTest, TakenCredentialsGoWithTheFirstTryToThatOriginOnly) {
  std::string source = WriteFile("doc.bin", "body");
  vault_.RequireBasicAuth("alice", "pw");
  vault_.On("/ui/page.asp").Answer("S_OK");
  vault_.On("/in/doc.bin").Answer("");
  vault_.On("/files/a.bin").Answer("content");
  ScriptedVault open;  // asks for no credentials
  open.On("/ui/page.asp").Answer("S_OK");
  // Started before the page that redirects is scripted, since that page's header needs this
  // server's URL.
  open.Start();
  vault_.On("/ui/away.asp").WithStatus(302).WithHeader("Location", open.Url() + "/ui/page.asp");
  vault_.Start();
  // Must be set before the client is created, which reads it then; without it the HTTPS request
  // below would fail on the certificate.
  ScopedEnvironment trust("DOVETAIL_CA_FILE", vault_.CaFile());
  ComPtr<TransferClient> client = NewClient();
  ASSERT_EQ(client->SetUserName(UniqueBstr("alice").get()), S_OK);
  ASSERT_EQ(client->SetPassword(UniqueBstr("pw").get()), S_OK);
  auto request = [&](const std::string& url) {
    UniqueBstr answer;
    return client->Request(UniqueBstr(url).get(), answer.Out());
  };
  // "METHOD scheme target" of each request, "+" when it carried credentials.
  auto seen = [](const ScriptedVault& vault) {
    std::vector<std::string> lines;
    for (const RecordedRequest& r : vault.Requests()) {
      // Gives for example "GET http /ui/page.asp +". The scheme is part of the line because the
      // vault answers on HTTP and HTTPS alike.
      lines.push_back(r.method + " " + r.scheme + " " + r.target +
                      (r.Header("Authorization").empty() ? "" : " +"));
    }
    return lines;
  };
  const std::string http = vault_.Url(), https = vault_.HttpsUrl();

  EXPECT_EQ(request(http + "/ui/page.asp"), S_OK);
  EXPECT_EQ(request(http + "/ui/page.asp"), S_OK);
  ASSERT_EQ(client->BeginDownload(UniqueBstr(http + "/files/a.bin").get(),
                                  UniqueBstr(folder_ + "/a.bin").get()),
            S_OK);
  EXPECT_EQ(client->EndDownload(), S_OK);
  ASSERT_EQ(client->SendFile(UniqueBstr(source).get(), UniqueBstr(http + "/in/doc.bin").get()),
            S_OK);
  EXPECT_EQ(client->EndUpload(), S_OK);
  EXPECT_EQ(request(https + "/ui/page.asp"), S_OK);
  // The first server gets the credentials up front; the one it sends the client on to must see the
  // request without them.
  EXPECT_EQ(request(http + "/ui/away.asp"), S_OK);
  // The same password once more: setting it is enough to forget the origins, whether or not it
  // differs.
  ASSERT_EQ(client->SetPassword(UniqueBstr("pw").get()), S_OK);
  EXPECT_EQ(request(http + "/ui/page.asp"), S_OK);
  // From here on the remembered credentials are wrong. The next request sends them up front, is
  // refused and is not repeated; the one after it starts without them and answers the challenge,
  // hence one line and then two in the list below.
  vault_.RequireBasicAuth("alice", "changed on the server");
  EXPECT_EQ(request(http + "/ui/page.asp"), E_FAIL);
  EXPECT_EQ(request(http + "/ui/page.asp"), E_FAIL);

  EXPECT_THAT(seen(vault_), ::testing::ElementsAre(
      "GET http /ui/page.asp", "GET http /ui/page.asp +",    // challenged, then taken
      "GET http /ui/page.asp +",                             // up front from now on
      "GET http /files/a.bin +",
      "PUT http /in/doc.bin +",
      "GET https /ui/page.asp", "GET https /ui/page.asp +",  // TLS: an origin of its own
      "GET http /ui/away.asp +",
      "GET http /ui/page.asp", "GET http /ui/page.asp +",    // a new password: asked again
      "GET http /ui/page.asp +",                             // refused: forgotten
      "GET http /ui/page.asp", "GET http /ui/page.asp +"));
  EXPECT_THAT(seen(open), ::testing::ElementsAre("GET http /ui/page.asp")) << "the redirect's target";
  EXPECT_EQ(ReadFile(folder_ + "/a.bin"), "content");
}

// What the client lends through its second interface: only for the origin
// (scheme, host, port) that challenged it and took its credentials.
TEST_F(TransferClientTest, CredentialsAreLentOnlyToAnOriginThatTookThem) {
  std::string source = WriteFile("doc.bin", "body");
  vault_.RequireBasicAuth("alice", "pw");
  vault_.On("/ui/page.asp").Answer("S_OK");
  vault_.On("/in/doc.bin").Answer("");
  vault_.Start();
  ScriptedVault open;  // asks for no credentials
  open.On("/ui/page.asp").Answer("S_OK");
  open.Start();
  ScopedEnvironment trust("DOVETAIL_CA_FILE", vault_.CaFile());
  ComPtr<TransferClient> client = NewClient();
  ComPtr<CredentialShare> share;
  ASSERT_EQ(client->QueryInterface(IID_CredentialShare, share.OutVoid()), S_OK);
  ComPtr<TransferClient> back;
  // Asking the second interface for the first must give back the same pointer, since both belong
  // to one object.
  EXPECT_EQ(share->QueryInterface(IID_TransferClient, back.OutVoid()), S_OK);
  EXPECT_EQ(back.get(), client.get());
  // Gives "user:password" when the client lends them and "none" when it does not. In the second
  // case both slots must be null, so a caller never holds only one of them.
  auto lent = [&](const std::string& url) {
    UniqueBstr user;
    SecretBstr password;
    HRESULT hr = share->CredentialsFor(UniqueBstr(url).get(), user.Out(), password.Out());
    if (hr == S_OK) return user.Utf8() + ":" + Utf8FromBstr(password.get());
    EXPECT_EQ(hr, S_FALSE) << url;
    EXPECT_EQ(user.get(), nullptr);
    EXPECT_EQ(password.get(), nullptr);
    return std::string("none");
  };
  auto set = [&](HRESULT (TransferClient::*setter)(BSTR), const char* text) {
    // A failed assertion in here leaves only the lambda, not the test, but it still marks the test
    // as failed.
    ASSERT_EQ((client.get()->*setter)(UniqueBstr(text).get()), S_OK);
  };
  const std::string https = vault_.HttpsUrl(), http = vault_.Url();
  UniqueBstr answer;

  set(&TransferClient::SetUserName, "alice");
  set(&TransferClient::SetPassword, "guess");
  EXPECT_EQ(lent(https + "/ui/page.asp"), "none") << "before any request";
  EXPECT_EQ(client->Request(UniqueBstr(https + "/ui/page.asp").get(), answer.Out()), E_FAIL);
  EXPECT_EQ(lent(https + "/ui/page.asp"), "none") << "credentials refused";
  // The request succeeds although the password is still the wrong one: this server never asks, so
  // its success shows nothing about the credentials.
  EXPECT_EQ(client->Request(UniqueBstr(open.Url() + "/ui/page.asp").get(), answer.Out()), S_OK);
  EXPECT_EQ(lent(open.Url() + "/ui/page.asp"), "none") << "a server that never asked";

  set(&TransferClient::SetPassword, "pw");
  ASSERT_EQ(client->Request(UniqueBstr(https + "/ui/page.asp").get(), answer.Out()), S_OK);
  // The scheme in capitals and another path still name the same origin; path and case do not
  // count.
  EXPECT_EQ(lent("HTTPS://127.0.0.1:" + std::to_string(vault_.Port()) + "/x/ui/addlinks.asp"),
            "alice:pw");
  EXPECT_EQ(lent(http + "/ui/page.asp"), "none") << "the same server without TLS";
  // The name is compared and not looked up: localhost leads to the same server but is another host
  // than 127.0.0.1.
  EXPECT_EQ(lent("https://localhost:" + std::to_string(vault_.Port()) + "/"), "none");
  EXPECT_EQ(lent(open.HttpsUrl() + "/"), "none") << "another port";
  // Host and port are right, but a URL that brings a user name of its own gets nothing lent.
  EXPECT_EQ(lent("https://eve@127.0.0.1:" + std::to_string(vault_.Port()) + "/"), "none");

  set(&TransferClient::SetUserName, "alice");
  // Even the unchanged name clears the list, so credentials have to be taken anew before they are
  // lent.
  EXPECT_EQ(lent(https + "/"), "none") << "new credentials forget every origin";
  // This goes over plain HTTP, so afterwards only that origin is known and the HTTPS one, which
  // was forgotten, stays without.
  ASSERT_EQ(client->SendFile(UniqueBstr(source).get(), UniqueBstr(http + "/in/doc.bin").get()),
            S_OK);
  // What the upload showed about the credentials is noted only when it is ended, so this must come
  // before the next question.
  ASSERT_EQ(client->EndUpload(), S_OK);
  EXPECT_EQ(lent(http + "/ui/page.asp"), "alice:pw") << "an ended upload counts too";
  EXPECT_EQ(lent(https + "/"), "none");
  EXPECT_TRUE(PopErrors(client.get()).size() == 1u) << "the refused request's error only";
}

TEST_F(TransferClientTest, LibraryExportsOnlyItsEntryPoints) {
  EXPECT_NE(dlsym(library_.handle(), "DllCanUnloadNow"), nullptr);
  // The mangled name of a function that the library uses inside. Finding it would mean that
  // internal symbols are visible from outside.
  EXPECT_EQ(dlsym(library_.handle(),
                  "_ZN8dovetail12BstrFromUtf8ESt17basic_string_viewIcSt11char_traitsIcEE"),
            nullptr);
  // The fixture's client_ is alive, so the library has to stay loaded.
  EXPECT_EQ(library_.CanUnloadNow(), S_FALSE);

  void* object = nullptr;
  // Passes an interface id where a class id belongs, which stands for a class the library does not
  // have.
  EXPECT_EQ(library_.GetClassObject(IID_TransferClient, IID_IClassFactory, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(client_->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
  // The object is asked for an interface it does not offer. No client comes of this or of the
  // failed class request above, so neither adds to the count checked at the end.
  EXPECT_EQ(client_->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
  // Both pointers hold a reference to the one client, and only when the second is gone may the
  // library be unloaded.
  unknown.Reset();
  client_.Reset();
  EXPECT_EQ(library_.CanUnloadNow(), S_OK);
}

// A TLS server of the test's own, with a certificate from a CA made for the
// test run.
class TlsPeerTest : public TransferClientTest {
 protected:
  void SetUp() override {
    // Has to run first, since it creates folder_, in which the script works.
    TransferClientTest::SetUp();
    // Makes a CA, then a key and a request for the server, and signs the request with the CA. The
    // subjectAltName is needed because the URL names the server by its address, and that is what
    // the certificate is checked against. The steps are joined with &&, so one that fails stops
    // the rest.
    std::string script =
        "cd '" + folder_ + "' && " +
        "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj '/CN=Throw-away test CA' -keyout ca.key -out ca.pem && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-subj '/CN=127.0.0.1' -keyout server.key -out server.csr && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
        "-extfile san.ext -out server.pem";
    // The parentheses put the whole chain in a subshell, so the redirection silences each step and
    // not just the last.
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
    server_ = std::make_unique<httplib::SSLServer>((folder_ + "/server.pem").c_str(),
                                                   (folder_ + "/server.key").c_str());
    server_->Get("/ui/page.asp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("S_OK", "text/plain");
    });
    // Lets the system choose the port, so parallel test runs do not collide; the port is known
    // before the server begins to listen.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind returns only when the server is stopped, so it needs a thread of its own.
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until the server runs, so that neither the first request nor the stop in TearDown
    // comes too early.
    ASSERT_TRUE(SpinUntil([this] { return server_->is_running(); }));
  }
  void TearDown() override {
    // The stop makes the listener's call return; joining first would wait forever.
    server_->stop();
    listener_.join();
    // Undoes what a test may have set, so that clients of later tests do not trust this CA.
    unsetenv("DOVETAIL_CA_FILE");
    TransferClientTest::TearDown();
  }

  // A pointer, because the server can be built only after the script has written its certificate
  // and key.
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread listener_;
  int port_ = 0;
};

TEST_F(TlsPeerTest, UnknownCertificateIsRefusedAndTheCaSettingTrustsIt) {
  std::string url = "https://127.0.0.1:" + std::to_string(port_) + "/ui/page.asp";
  UniqueBstr answer;
  // The client made in SetUp knows nothing of the new CA, so the connection must fail before any
  // page is read.
  EXPECT_EQ(Request(url, &answer), E_FAIL);
  std::vector<Popped> errors = PopErrors(client_.get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number, kTransferErrorCertificate);
  EXPECT_THAT(errors[0].description, HasSubstr(url));

  setenv("DOVETAIL_CA_FILE", (folder_ + "/ca.pem").c_str(), 1);
  // A new client, since client_ took its settings from the environment when it was created and
  // would go on refusing.
  ComPtr<TransferClient> trusting = NewClient();
  ASSERT_TRUE(trusting);
  EXPECT_EQ(trusting->Request(UniqueBstr(url).get(), answer.Out()), S_OK);
  EXPECT_EQ(answer.Utf8(), "S_OK");
}

}  // namespace
}  // namespace dovetail
