/*
 * Runs a plain HTTP and TLS server on a thread of its own and plays scripted answers and faults to
 * its clients. Handle takes a request through recording, the credential check, the choice of
 * answer, receipt of the body and the held and delayed waits, then Respond sends the answer, whole
 * or in pieces. Server threads and the test share requests_, releases_, stalls_ and stopping_
 * under mutex_, and changed_ is notified after they change so that either side can wait. A request
 * keeps the release count it arrived with, so a later Release frees it whether or not it is
 * waiting yet.
 */
#include "testing/scripted_vault.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "testing/base64.h"
#include "testing/test_certificates.h"
#include "testing/vault_connection.h"

namespace dovetail {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

bool SameTextAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string SchemeOf(const VaultConnection& connection) {
  return connection.secure() ? "https" : "http";
}

RequestFacts FactsOf(const httplib::Request& req, const VaultConnection& connection) {
  RequestFacts facts;
  facts.method = req.method;
  facts.path = req.path;
  facts.scheme = SchemeOf(connection);
  facts.query.assign(req.params.begin(), req.params.end());
  return facts;
}

// Where the bytes of an answer body come from: a text or an open file.
struct BodySource {
  std::string text;
  // Stays -1 for a text body; Read and the destructor tell the two sources apart by it.
  int fd = -1;
  std::size_t size = 0;

  ~BodySource() {
    if (fd >= 0) close(fd);
  }
  // Takes the answer's text, or opens its file; false when the file cannot be read.
  bool Open(const ScriptedAnswer& answer) {
    if (answer.kind != ScriptedAnswer::Kind::FILE) {
      text = answer.body;
      size = text.size();
      return true;
    }
    fd = open(answer.filePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // When fstat fails the descriptor stays in fd, and the destructor closes it.
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    size = static_cast<std::size_t>(st.st_size);
    return true;
  }
  // Reads [offset, offset + length) into *out; false on a read error.
  bool Read(std::size_t offset, std::size_t length, std::string* out) const {
    if (fd < 0) {
      out->assign(text, offset, length);
      return true;
    }
    out->resize(length);
    std::size_t done = 0;
    while (done < length) {
      // pread may return fewer bytes than asked, hence the loop. End of file before `length` bytes
      // counts as an error, as when the file shrank after Open took its size.
      ssize_t n = pread(fd, out->data() + done, length - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
};

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameTextAnyCase(key, name)) return value;
  }
  return "";
}

ScriptedVault::ScriptedVault() {
  // mkdtemp overwrites the X's in place, so the string then holds the folder's real name.
  std::string pattern = TempFolder() + "/dovetail-vault-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create the vault's folder under " + TempFolder());
  }
  folder_ = pattern;
}

ScriptedVault::~ScriptedVault() {
  // The server must have ended before the folder goes, since its handlers write body files there.
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void ScriptedVault::RequireBasicAuth(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept in the form the client sends, so Handle only compares strings: user "a" with password "b"
  // gives "Basic YTpi". While it is empty, no credentials are asked for.
  expectedAuthorization_ = "Basic " + EncodeBase64(user + ":" + password);
}

void ScriptedVault::Start() {
  certificates_ = std::make_unique<TestCertificates>();
  caFile_ = folder_ + "/ca.pem";
  if (!WriteFileAtomically(caFile_, certificates_->CaPem())) {
    throw std::runtime_error("cannot write " + caFile_);
  }
  // The server uses a context that certificates_ owns. certificates_ is declared before server_
  // and so is destroyed after it.
  server_ = std::make_unique<VaultHttpServer>(certificates_->ServerContext());
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res, nullptr);
  };
  // With a content reader, httplib leaves the body unread until Handle asks for it, which lets an
  // upload stall midway or be dropped unread.
  auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { Handle(req, res, &reader); };
  server_->Get(".*", plain);
  server_->Options(".*", plain);
  server_->Post(".*", withBody);
  server_->Put(".*", withBody);
  server_->Patch(".*", withBody);
  server_->Delete(".*", withBody);

  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("the vault cannot listen on 127.0.0.1");
  // Ends the wait below if listen_after_bind returns before is_running() was ever seen true;
  // otherwise Start would spin forever.
  auto listenerEnded = std::make_shared<std::atomic<bool>>(false);
  listener_ = std::thread([this, listenerEnded] {
    server_->listen_after_bind();
    *listenerEnded = true;
  });
  // stop() only takes effect once the accept loop runs.
  while (!server_->is_running() && !*listenerEnded) std::this_thread::yield();
}

void ScriptedVault::Stop() {
  if (!listener_.joinable()) return;
  // Cut first, so that no waiting answer goes out once it is woken.
  server_->CutAll();
  {
    // Set under the lock, so that a waiter between its check and its sleep cannot miss the
    // notification. The join below needs those waiters to return.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  listener_.join();
}

std::string ScriptedVault::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ScriptedVault::HttpsUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> ScriptedVault::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedVault::Targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> targets;
  for (const auto& request : requests_) targets.push_back(request.target);
  return targets;
}

bool ScriptedVault::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void ScriptedVault::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A count rather than a flag: a request that arrived at 2 goes on once this is 3, while one
    // arriving at 3 waits for 4.
    ++releases_;
  }
  changed_.notify_all();
}

bool ScriptedVault::WaitForStalls(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stalls_ >= count; });
}

bool ScriptedVault::WaitForRelease(std::uint64_t generation, const VaultConnection& connection) {
  // A client that leaves sends nothing to wake on, so it is looked for now and then.
  constexpr auto kLookForLeavingClient = std::chrono::milliseconds(20);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!changed_.wait_for(lock, kLookForLeavingClient,
                            [&] { return stopping_ || releases_ > generation; })) {
    if (connection.PeerGone()) return false;
  }
  return !stopping_;
}

void ScriptedVault::NoteStall() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stalls_;
  }
  changed_.notify_all();
}

// Method, target and headers come from the connection's own head, and only the decoded path from
// httplib. The returned index stays valid because requests_ only grows, whereas a reference could
// dangle after a later push_back.
std::size_t ScriptedVault::Record(const httplib::Request& req, const VaultConnection& connection) {
  RecordedRequest record;
  record.method = connection.head().method;
  record.scheme = SchemeOf(connection);
  record.target = connection.head().target;
  record.path = req.path;
  record.headers = connection.head().headers;
  std::string clientAddress;
  connection.get_remote_ip_and_port(clientAddress, record.clientPort);
  std::size_t index;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    index = requests_.size();
    requests_.push_back(std::move(record));
  }
  changed_.notify_all();
  return index;
}

void ScriptedVault::Handle(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader* reader) {
  std::uint64_t generation;
  std::string expectedAuthorization;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must be read before Record makes the request visible. A test may call Release as soon as
    // WaitForRequests returns; a count taken after that would already include the release, and the
    // request would wait for another one.
    generation = releases_;
    expectedAuthorization = expectedAuthorization_;
  }
  VaultConnection& connection = *VaultConnection::Current();
  // Comes before the credential check and the script, so refused and dropped requests are recorded
  // too.
  std::size_t index = Record(req, connection);

  ScriptedAnswer answer;
  if (expectedAuthorization.empty() ||
      req.get_header_value("Authorization") == expectedAuthorization) {
    answer = script_.AnswerFor(FactsOf(req, connection));
  } else {
    answer.status = 401;
    answer.headers.emplace_back("WWW-Authenticate", "Basic realm=\"SiltMarsh\"");
  }
  if (answer.kind == ScriptedAnswer::Kind::DROP) {
    connection.Cut();
    return;
  }

  // A wait that ends without its release (stop, or the client left) gives no answer.
  bool goOn = reader == nullptr || ReceiveBody(index, answer, generation, connection, *reader);
  goOn = goOn && (!answer.held || WaitForRelease(generation, connection));
  if (goOn && answer.delay.count() > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Running out the delay yields false, which means go on. Only stopping cuts it short; Release
    // does not.
    goOn = !changed_.wait_for(lock, answer.delay, [&] { return stopping_; });
  }
  if (!goOn) {
    connection.Cut();
    return;
  }
  Respond(answer, generation, connection, res);
}

bool ScriptedVault::ReceiveBody(std::size_t index, const ScriptedAnswer& answer,
                                std::uint64_t generation, const VaultConnection& connection,
                                const httplib::ContentReader& reader) {
  std::string path = folder_ + "/body-" + std::to_string(index);
  std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, fclose);
  std::uint64_t received = 0;
  auto store = [&](const char* data, std::size_t length) {
    if (!file) {
      file.reset(fopen(path.c_str(), "wb"));
      if (!file) return false;
    }
    // Flushed with each piece, so that a test can read from bodyFile the bytes that bodySize
    // already counts, even during a stall.
    if (fwrite(data, 1, length, file.get()) != length || fflush(file.get()) != 0) return false;
    received += length;
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up anew for each piece, because another request's push_back may have moved the
    // records.
    RecordedRequest& record = requests_[index];
    record.bodyFile = path;
    record.bodySize = received;
    // A body of 65536 bytes is kept whole; one more byte empties the text for good, as received
    // never falls. The file still has everything.
    if (received <= kBodyInMemoryLimit) {
      record.body.append(data, length);
    } else {
      record.body.clear();
    }
    return true;
  };
  bool stallDone = answer.stallUploadAfter < 0;  // true when there is no stall to come
  auto stallAt = static_cast<std::uint64_t>(answer.stallUploadAfter);
  return reader([&](const char* data, std::size_t length) {
    // With stallAt 10 and a first piece of 16 bytes, 10 are stored, the stall is noted, and the
    // other 6 follow after the release. A body of exactly 10 bytes does not stall. With stallAt 0
    // the empty first store still creates the body file.
    if (!stallDone && received + length > stallAt) {
      std::size_t before = static_cast<std::size_t>(stallAt - received);
      if (!store(data, before)) return false;
      stallDone = true;
      NoteStall();
      if (!WaitForRelease(generation, connection)) return false;
      data += before;
      length -= before;
    }
    return store(data, length);
  });
}

void ScriptedVault::Respond(const ScriptedAnswer& answer, std::uint64_t generation,
                            const VaultConnection& connection, httplib::Response& res) {
  res.status = answer.status;
  std::string contentType =
      answer.kind == ScriptedAnswer::Kind::FILE ? "application/octet-stream" : "text/plain";
  for (const auto& [name, value] : answer.headers) {
    // httplib takes the content type together with the body, so it is held back here rather than
    // added as a second header. The last one scripted wins.
    if (SameTextAnyCase(name, "Content-Type")) {
      contentType = value;
    } else {
      res.set_header(name, value);
    }
  }

  if (answer.kind == ScriptedAnswer::Kind::TEXT && answer.stallAfter < 0 && answer.closeAfter < 0) {
    res.set_content(answer.body, contentType);
    return;
  }
  // httplib calls the provider after Respond has returned, so the source and the stall mark are
  // shared and the answer is copied. The connection is held by reference and must outlive the
  // sending.
  auto source = std::make_shared<BodySource>();
  if (!source->Open(answer)) {
    res.status = 500;
    res.set_content("the vault cannot open " + answer.filePath, "text/plain");
    return;
  }

  auto stalled = std::make_shared<bool>(false);
  // The full size is announced even when closeAfter is smaller, so the client sees the body break
  // off short of its stated length.
  res.set_content_provider(
      source->size, contentType,
      [this, source, stalled, answer, generation, &connection](
          std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
        // Each piece ends at the next limit, so faults fall on the exact byte. For 100000 bytes
        // with stallAfter 70000, the pieces asked for in full are 0 to 65536, then 65536 to 70000,
        // then after the release 70000 to 100000. When closeAfter is not above stallAfter, the
        // close comes first and no stall is noted.
        std::size_t end = offset + std::min(wanted, kChunkSize);
        if (answer.closeAfter >= 0) {
          std::size_t closeAt = static_cast<std::size_t>(answer.closeAfter);
          if (offset >= closeAt) return false;
          end = std::min(end, closeAt);
        }
        if (answer.stallAfter >= 0 && !*stalled) {
          std::size_t stallAt = static_cast<std::size_t>(answer.stallAfter);
          if (offset >= stallAt) {
            *stalled = true;
            NoteStall();
            if (!WaitForRelease(generation, connection)) return false;
          } else {
            end = std::min(end, stallAt);
          }
        }
        std::string chunk;
        if (!source->Read(offset, end - offset, &chunk)) return false;
        return sink.write(chunk.data(), chunk.size());
      });
}

}  // namespace dovetail
