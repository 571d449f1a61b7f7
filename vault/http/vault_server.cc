#include "vault/http/vault_server.h"

#include <algorithm>
#include <iostream>

#include "platform/ascii.h"
#include "platform/files.h"
#include "vault/http/credentials.h"
#include "vault/pages/pages.h"
#include "vault/pages/tree.h"
#include "vault/pages/upload_pages.h"

namespace dovetail::vault {
namespace {

constexpr std::string_view kIncomingRoot = "/ASUserInfo/";
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// Serving threads, and password hashes computed at once: guessers can hold
// at most half the threads, the rest answer verified users.
constexpr int kServingThreads = 4;
constexpr int kHashesAtOnce = kServingThreads / 2;

bool StartsWithAnyCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && EqualsIgnoringAsciiCase(text.substr(0, head.size()), head);
}

bool IsRefusal(std::string_view answer) {
  std::size_t colon = answer.find(':');
  return colon != std::string_view::npos && answer.substr(0, colon) == "ERROR";
}

http_server::Response Answer(int status, std::string text) {
  bool xml = !text.empty() && text.front() == '<';
  return http_server::Response::Text(
      status, std::move(text), xml ? "text/xml; charset=utf-8" : "text/plain; charset=utf-8");
}

}  // namespace

// One request to the vault: authenticated and sized from its headers, then
// a page (its body collected first), an upload (its body streamed into the
// contents) or a download.
class VaultServer::Exchange : public http_server::Exchange {
 public:
  explicit Exchange(VaultServer& server) : server_(server) {}

  std::optional<http_server::Response> Begin(const http_server::Request& request) override {
    const VaultSettings& settings = server_.settings_;
    bool withBody = request.method == "POST" || request.method == "PUT";
    if (!withBody && request.method != "GET" && request.method != "HEAD") {
      return Answer(405, "ERROR: the vault takes GET, HEAD, POST and PUT");
    }
    if (!server_.webFolder_.empty() && request.method == "GET" &&
        request.path.rfind(kWebPrefix, 0) == 0) {
      return server_.SendWebFile(request.path.substr(std::string_view(kWebPrefix).size()));
    }
    CredentialVerdict verdict;
    try {
      verdict = server_.credentials_->Check(request.Header("Authorization"), request.remoteAddress);
    } catch (const StoreError& e) {
      std::cerr << "dovetail serve: " << e.what() << "\n";
      return Answer(503, "ERROR: the vault cannot check credentials now");
    }
    switch (verdict.kind) {
      case CredentialVerdict::Kind::kAccepted:
        break;
      case CredentialVerdict::Kind::kRefused: {
        http_server::Response refusal =
            Answer(401, "ERROR: a user name and password of this vault are needed");
        refusal.headers.push_back(
            {"WWW-Authenticate", "Basic realm=\"Dovetail vault\", charset=\"UTF-8\""});
        return refusal;
      }
      case CredentialVerdict::Kind::kLimited:
      case CredentialVerdict::Kind::kBusy: {
        bool limited = verdict.kind == CredentialVerdict::Kind::kLimited;
        http_server::Response wait =
            Answer(limited ? 429 : 503, limited ? "ERROR: too many failed logins; try again later"
                                                : "ERROR: the vault is busy; try again shortly");
        wait.headers.push_back({"Retry-After", std::to_string(verdict.retryAfterSeconds)});
        return wait;
      }
    }
    const std::string& user = verdict.user;
    std::string_view path = request.path;
    if (withBody && StartsWithAnyCase(path, kIncomingRoot)) {
      return BeginUpload(user, path.substr(kIncomingRoot.size()), request);
    }
    // Pages answer below the root and below the code directory alike.
    std::string page(path.substr(std::min<std::size_t>(1, path.size())));
    std::string codeDirectory = "/" + settings.codeDirectory + "/";
    if (StartsWithAnyCase(path, codeDirectory) && FindPage(path.substr(codeDirectory.size()))) {
      page = std::string(path.substr(codeDirectory.size()));
    }
    page_ = FindPage(page);
    if (page_ == nullptr) {
      if (withBody) return Answer(404, "ERROR: nothing here takes a body");
      return server_.SendFile(request.path);
    }
    pageRequest_.user = user;
    pageRequest_.host = server_.HostOf(request);
    pageRequest_.params = request.params;
    if (!withBody) return AnswerPage();
    if (request.contentLength.value_or(0) > settings.maxXmlBytes) return PageBodyTooLarge();
    return std::nullopt;
  }

  bool Body(std::string_view piece) override {
    if (writer_ == nullptr) {
      tooLarge_ = pageRequest_.body.size() + piece.size() > server_.settings_.maxXmlBytes;
      if (!tooLarge_) pageRequest_.body.append(piece);
      return !tooLarge_;
    }
    received_ += piece.size();
    tooLarge_ = received_ > server_.settings_.maxUploadBytes;
    stored_ = !tooLarge_ && writer_->Write(piece.data(), piece.size());
    return stored_;
  }

  http_server::Response End() override {
    if (writer_ == nullptr) return tooLarge_ ? PageBodyTooLarge() : AnswerPage();
    if (!stored_) return Answer(tooLarge_ ? 413 : 500, "ERROR: the upload was not stored");
    std::optional<ContentInfo> info = writer_->Seal();
    VaultContext vault{server_.store_, server_.contents_, server_.settings_, server_.now_, {}};
    bool recorded = false;
    try {
      recorded = info && RecordUpload(vault, token_, name_, *writer_, *info);
    } catch (const StoreError& e) {
      std::cerr << "dovetail serve: " << e.what() << "\n";
    }
    return Answer(recorded ? 200 : 500, recorded ? "" : "ERROR: the upload was not stored");
  }

 private:
  std::optional<http_server::Response> BeginUpload(const std::string& user, std::string_view target,
                                                   const http_server::Request& request) {
    if (request.contentLength.value_or(0) > server_.settings_.maxUploadBytes) {
      return Answer(413, "ERROR: the upload was not stored");
    }
    VaultContext vault{server_.store_, server_.contents_, server_.settings_, server_.now_, {}};
    std::string refusal;
    try {
      refusal = CheckUploadTarget(vault, user, target, &token_, &name_);
    } catch (const StoreError& e) {
      refusal = "ERROR: the vault could not complete the request";
    }
    if (!refusal.empty()) return Answer(403, refusal);
    writer_ = server_.contents_.NewContent();
    return std::nullopt;
  }

  http_server::Response AnswerPage() {
    Page page = page_;
    bool lazily = page == &CheckInPage && OnlyMakesAnIncomingFolder(pageRequest_);
    return Answer(200, server_.RunPage([&](VaultContext& vault) { return page(vault, pageRequest_); },
                                       lazily));
  }

  static http_server::Response PageBodyTooLarge() {
    return Answer(413, "ERROR: the request body is larger than this page takes");
  }

  VaultServer& server_;
  Page page_ = nullptr;
  PageRequest pageRequest_;
  std::unique_ptr<ContentWriter> writer_;
  std::string token_, name_;
  std::uint64_t received_ = 0;
  bool tooLarge_ = false;
  bool stored_ = true;
};

VaultServer::VaultServer(Store& store, ContentStore& contents, VaultSettings settings,
                         std::function<std::int64_t()> now)
    : store_(store),
      contents_(contents),
      settings_(std::move(settings)),
      now_(std::move(now)),
      credentials_(std::make_unique<CredentialCheck>(store, now_, kHashesAtOnce)) {}

VaultServer::~VaultServer() = default;

void VaultServer::CollectGarbage() {
  RunPage([&](VaultContext& vault) {
    for (const std::string& token :
         vault.store.IncomingBefore(now_() - settings_.incomingLifetimeSeconds)) {
      for (const IncomingFile& file : vault.store.IncomingFiles(token)) {
        vault.releasedContents.push_back(file.content);
      }
      vault.store.DeleteIncoming(token);
    }
    return std::string("S_OK");
  });
  RemoveUnused(contents_.Addresses());
}

bool VaultServer::Listen(const ListenOptions& options, std::string* error) {
  http_server::ServerOptions serverOptions;
  serverOptions.host = options.host;
  serverOptions.port = options.port;
  serverOptions.certificateFile = options.certificateFile;
  serverOptions.keyFile = options.keyFile;
  serverOptions.clock = options.clock;
  // The store takes one transaction at a time: threads beyond a few only
  // queue on it (measured: 4 threads serve a quarter more than 15). Fewer
  // processors than threads cost nothing: no thread waits on a client.
  serverOptions.threads = kServingThreads;
  serverOptions.limits.headerTimeoutMicros = settings_.headerTimeoutSeconds * kMicrosPerSecond;
  serverOptions.limits.keepAliveTimeoutMicros = settings_.keepAliveSeconds * kMicrosPerSecond;
  serverOptions.limits.maxConnectionsPerAddress =
      static_cast<std::size_t>(std::max<std::int64_t>(1, settings_.maxConnectionsPerAddress));
  server_ = std::make_unique<http_server::Server>(
      std::move(serverOptions), [this] { return std::make_unique<Exchange>(*this); });
  if (!server_->Listen(error)) return false;
  host_ = options.host;
  port_ = server_->Port();
  return true;
}

std::string VaultServer::Url() const {
  std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return std::string(server_->Tls() ? "https" : "http") + "://" + host + ":" +
         std::to_string(port_) + "/";
}

void VaultServer::Serve() { server_->Run(); }

void VaultServer::Stop() {
  if (server_) server_->Stop();
}

void VaultServer::CheckDeadlines() { server_->CheckDeadlines(); }

http_server::ServerCounters VaultServer::Counters() const { return server_->Counters(); }

std::string VaultServer::HostOf(const http_server::Request& request) const {
  std::string host(request.Header("Host"));
  bool plain = !host.empty() && host.size() < 256;
  for (char c : host) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    plain = plain && allowed;
  }
  return plain ? host : host_ + ":" + std::to_string(port_);
}

std::string VaultServer::RunPage(const std::function<std::string(VaultContext&)>& page,
                                 bool lazily) {
  VaultContext vault{store_, contents_, settings_, now_, {}};
  std::string answer;
  bool committed = false;
  auto work = [&](Store&) {
    // A transaction run again after a conflict starts afresh.
    vault.releasedContents.clear();
    answer = page(vault);
    return !IsRefusal(answer);
  };
  try {
    committed = lazily ? store_.TransactLazily(work) : store_.Transact(work);
  } catch (const StoreError& e) {
    std::cerr << "dovetail serve: " << e.what() << "\n";
    return "ERROR: the vault could not complete the request";
  }
  if (committed) RemoveUnused(vault.releasedContents);
  return answer;
}

void VaultServer::RemoveUnused(const std::vector<std::string>& contents) {
  if (contents.empty()) return;
  try {
    // Each in a transaction that claims it, so that no upload (of this
    // server or another) can place the same content meanwhile; a batch at a
    // time, so that a long list holds up no upload for long.
    constexpr std::size_t kBatch = 256;
    for (std::size_t start = 0; start < contents.size(); start += kBatch) {
      std::size_t end = std::min(contents.size(), start + kBatch);
      store_.Transact([&](Store& store) {
        for (std::size_t i = start; i < end; ++i) store.ClaimContent(contents[i]);
        for (std::size_t i = start; i < end; ++i) {
          if (!store.ContentInUse(contents[i])) contents_.Remove(contents[i]);
        }
        return true;
      });
    }
  } catch (const StoreError& e) {
    std::cerr << "dovetail serve: " << e.what() << "\n";
  }
}

http_server::Response VaultServer::SendWebFile(const std::string& path) const {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".png", "image/png"}};
  std::string name = path.empty() || path.back() == '/' ? path + "index.html" : path;
  const char* type = nullptr;
  for (const auto& [suffix, mediaType] : kTypes) {
    std::string_view end(suffix);
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) {
      type = mediaType;
    }
  }
  // Plain names only: no way out of the folder, no hidden files.
  bool plain = type != nullptr;
  for (std::size_t start = 0; plain && start <= name.size();) {
    std::size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    plain = !part.empty() && part.front() != '.' && part.find('\\') == std::string::npos;
    start = slash == std::string::npos ? name.size() + 1 : slash + 1;
  }
  std::string data;
  if (!plain || !ReadWholeFile(webFolder_ + "/" + name, &data)) return Answer(404, "ERROR: no such page");
  http_server::Response answer = http_server::Response::Text(200, std::move(data), type);
  answer.headers.push_back({"Cache-Control", "no-cache"});
  return answer;
}

http_server::Response VaultServer::SendFile(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::unique_ptr<ContentReader> content;
  try {
    store_.TransactReading([&](Store& store) {
      Lookup found = FindItem(store, path.substr(0, slash + 1), path.substr(slash + 1));
      std::optional<Revision> revision =
          found.item && found.item->entry.kind != EntryKind::kFolder
              ? RevisionOf(store, *found.item)
              : std::nullopt;
      if (revision) content = contents_.Open(revision->content);
      return true;
    });
  } catch (const StoreError& e) {
    std::cerr << "dovetail serve: " << e.what() << "\n";
    return Answer(503, "ERROR: the vault could not complete the request");
  }
  if (!content) return Answer(404, "ERROR: " + path + " is not a file in the vault");
  std::shared_ptr<ContentReader> source = std::move(content);
  http_server::Response response;
  response.headers.push_back({"Content-Type", "application/octet-stream"});
  response.sourceSize = source->Size();
  response.source = [source](std::uint64_t offset, std::size_t wanted, std::string* piece) {
    return source->Read(offset, wanted, piece);
  };
  return response;
}

}  // namespace dovetail::vault
