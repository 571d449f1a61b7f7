#include "vault/http/vault_server.h"

#include <httplib.h>

#include <iostream>

#include "platform/ascii.h"
#include "vault/http/credentials.h"
#include "vault/pages/tree.h"
#include "vault/pages/upload_pages.h"

namespace dovetail::vault {
namespace {

constexpr std::string_view kIncomingRoot = "/ASUserInfo/";
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr const char* kTextType = "text/plain; charset=utf-8";

bool StartsWithAnyCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && EqualsIgnoringAsciiCase(text.substr(0, head.size()), head);
}

bool IsRefusal(std::string_view answer) {
  std::size_t colon = answer.find(':');
  return colon != std::string_view::npos && answer.substr(0, colon) == "ERROR";
}

// Reads and drops a request body, so that the connection stays usable after
// an answer that did not need it.
void Drain(const httplib::ContentReader* reader) {
  if (reader != nullptr) (*reader)([](const char*, std::size_t) { return true; });
}

void Answer(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, text.empty() || text.front() != '<' ? kTextType : "text/xml; charset=utf-8");
}

}  // namespace

VaultServer::VaultServer(Store& store, ContentStore& contents, VaultSettings settings,
                         std::function<std::int64_t()> now)
    : store_(store),
      contents_(contents),
      settings_(std::move(settings)),
      now_(std::move(now)),
      credentials_(std::make_unique<CredentialCheck>(store, now_)) {}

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
  if (!options.certificateFile.empty() || !options.keyFile.empty()) {
    auto secure = std::make_unique<httplib::SSLServer>(options.certificateFile.c_str(),
                                                       options.keyFile.c_str());
    if (!secure->is_valid()) {
      *error = "cannot use the certificate " + options.certificateFile + " with the key " +
               options.keyFile;
      return false;
    }
    server_ = std::move(secure);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->set_payload_max_length(std::max(settings_.maxUploadBytes, settings_.maxXmlBytes));
  // A client keeps one connection for a run of small files, and may pause
  // while its progress window or a question holds it up.
  server_->set_keep_alive_max_count(1000);
  // Answers go out at once, not after the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_timeout(30);
  server_->set_read_timeout(120);
  server_->set_write_timeout(120);
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res, nullptr);
  };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { Handle(req, res, &reader); };
  server_->Get(".*", plain);
  server_->Post(".*", withBody);
  server_->Put(".*", withBody);

  host_ = options.host;
  port_ = options.port == 0 ? server_->bind_to_any_port(options.host)
                            : (server_->bind_to_port(options.host, options.port) ? options.port : -1);
  if (port_ < 0) {
    *error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
    return false;
  }
  return true;
}

std::string VaultServer::Url() const {
  std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + "/";
}

void VaultServer::Serve() { server_->listen_after_bind(); }

void VaultServer::Stop() {
  if (server_) server_->stop();
}

std::string VaultServer::HostOf(const httplib::Request& req) const {
  std::string host = req.get_header_value("Host");
  bool plain = !host.empty() && host.size() < 256;
  for (char c : host) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    plain = plain && allowed;
  }
  return plain ? host : host_ + ":" + std::to_string(port_);
}

void VaultServer::Handle(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader* reader) {
  std::optional<std::string> user;
  try {
    user = credentials_->UserOf(req.get_header_value("Authorization"));
  } catch (const StoreError& e) {
    std::cerr << "dovetail serve: " << e.what() << "\n";
    Drain(reader);
    Answer(res, 503, "ERROR: the vault cannot check credentials now");
    return;
  }
  if (!user) {
    Drain(reader);
    res.set_header("WWW-Authenticate", "Basic realm=\"Dovetail vault\", charset=\"UTF-8\"");
    Answer(res, 401, "ERROR: a user name and password of this vault are needed");
    return;
  }
  std::string_view path = req.path;
  if (reader != nullptr && StartsWithAnyCase(path, kIncomingRoot)) {
    ReceiveUpload(*user, std::string(path.substr(kIncomingRoot.size())), res, *reader);
    return;
  }
  // Pages answer below the root and below the code directory alike.
  std::string page(path.substr(1));
  std::string codeDirectory = "/" + settings_.codeDirectory + "/";
  if (StartsWithAnyCase(path, codeDirectory) && FindPage(path.substr(codeDirectory.size()))) {
    page = std::string(path.substr(codeDirectory.size()));
  }
  if (FindPage(page)) {
    AnswerPage(*user, page, req, res, reader);
  } else if (reader == nullptr) {
    SendFile(req.path, res);
  } else {
    Drain(reader);
    Answer(res, 404, "ERROR: nothing here takes a body");
  }
}

void VaultServer::AnswerPage(const std::string& user, const std::string& page,
                             const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader* reader) {
  PageRequest request;
  request.user = user;
  request.host = HostOf(req);
  request.params.assign(req.params.begin(), req.params.end());
  if (reader != nullptr) {
    bool fits = true;
    (*reader)([&](const char* data, std::size_t length) {
      fits = fits && request.body.size() + length <= settings_.maxXmlBytes;
      if (fits) request.body.append(data, length);
      return true;
    });
    if (!fits) {
      Answer(res, 413, "ERROR: the request body is larger than this page takes");
      return;
    }
  }
  Page answerPage = FindPage(page);
  Answer(res, 200, RunPage([&](VaultContext& vault) { return answerPage(vault, request); }));
}

std::string VaultServer::RunPage(const std::function<std::string(VaultContext&)>& page) {
  VaultContext vault{store_, contents_, settings_, now_, {}};
  std::string answer;
  bool committed = false;
  try {
    committed = store_.Transact([&](Store&) {
      // A transaction run again after a conflict starts afresh.
      vault.releasedContents.clear();
      answer = page(vault);
      return !IsRefusal(answer);
    });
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
    // server or another) can place the same content meanwhile; one at a
    // time, so that a long list holds up no upload for long.
    for (const std::string& address : contents) {
      store_.Transact([&](Store& store) {
        store.ClaimContent(address);
        if (!store.ContentInUse(address)) contents_.Remove(address);
        return true;
      });
    }
  } catch (const StoreError& e) {
    std::cerr << "dovetail serve: " << e.what() << "\n";
  }
}

void VaultServer::ReceiveUpload(const std::string& user, const std::string& target,
                                httplib::Response& res, const httplib::ContentReader& reader) {
  VaultContext vault{store_, contents_, settings_, now_, {}};
  std::string token, name;
  std::string refusal;
  try {
    refusal = CheckUploadTarget(vault, user, target, &token, &name);
  } catch (const StoreError& e) {
    refusal = "ERROR: the vault could not complete the request";
  }
  if (!refusal.empty()) {
    Drain(&reader);
    Answer(res, 403, refusal);
    return;
  }
  std::unique_ptr<ContentWriter> writer = contents_.NewContent();
  std::uint64_t received = 0;
  bool stored = reader([&](const char* data, std::size_t length) {
    received += length;
    return received <= settings_.maxUploadBytes && writer->Write(data, length);
  });
  if (!stored) {
    // The HTTP library has set 413 already for a declared length above the limit.
    bool tooLarge = received > settings_.maxUploadBytes || res.status == 413;
    Answer(res, tooLarge ? 413 : 500, "ERROR: the upload was not stored");
    return;
  }
  std::optional<ContentInfo> info = writer->Seal();
  bool recorded = false;
  try {
    recorded = info && RecordUpload(vault, token, name, *writer, *info);
  } catch (const StoreError& e) {
    std::cerr << "dovetail serve: " << e.what() << "\n";
  }
  Answer(res, recorded ? 200 : 500, recorded ? "" : "ERROR: the upload was not stored");
}

void VaultServer::SendFile(const std::string& path, httplib::Response& res) {
  std::size_t slash = path.rfind('/');
  std::unique_ptr<ContentReader> content;
  RunPage([&](VaultContext& vault) {
    Lookup found = FindItem(vault.store, path.substr(0, slash + 1), path.substr(slash + 1));
    std::optional<Revision> revision =
        found.item && found.item->entry.kind != EntryKind::kFolder
            ? RevisionOf(vault.store, *found.item)
            : std::nullopt;
    if (revision) content = contents_.Open(revision->content);
    return std::string("S_OK");
  });
  if (!content) {
    Answer(res, 404, "ERROR: " + path + " is not a file in the vault");
    return;
  }
  std::shared_ptr<ContentReader> source = std::move(content);
  res.set_content_provider(
      source->Size(), "application/octet-stream",
      [source](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
        std::string chunk;
        if (!source->Read(offset, std::min(wanted, kChunkBytes), &chunk)) return false;
        return sink.write(chunk.data(), chunk.size());
      });
}

}  // namespace dovetail::vault
