/*
 * Runs a browser as a child process and talks to it in blocking exchanges: Send writes one
 * numbered JSON command, and ReadUntil reads the pipe until the matching answer arrives. Start
 * must succeed first; Open then stores the page's session in session_, which Evaluate and
 * Screenshot rely on to reach that page. Messages that ReadUntil's predicate rejects are dropped,
 * not kept for a later call.
 */
#include "testing/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

extern char** environ;

namespace dovetail {

using Json = nlohmann::json;

std::string Chromium::Find() {
  // An empty variable counts as unset; a set one is returned without checking that it can be
  // executed.
  if (const char* set = std::getenv("DOVETAIL_CHROMIUM"); set != nullptr && *set != '\0') return set;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // The first name is tried in every folder before the second is tried at all.
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::size_t start = 0;
    // The <= keeps the empty entry after a trailing colon: "/a:" has size 3 and start becomes 3,
    // so "." is searched after "/a".
    while (start <= folders.size()) {
      std::size_t colon = folders.find(':', start);
      std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  return "";
}

Chromium::~Chromium() {
  // Only a successful spawn leaves pid_ positive. The answer to the close command is ignored, and
  // waitpid blocks until the child has exited and reaps it.
  if (pid_ > 0) {
    Json ignored;
    std::string error;
    Send("Browser.close", Json::object(), &ignored, &error, true);
    close(toBrowser_);
    close(fromBrowser_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool Chromium::Start(const std::string& executable, const std::string& profileFolder,
                     std::string* error) {
  std::filesystem::create_directories(profileFolder);
  int commands[2], answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    *error = "no pipes";
    return false;
  }
  std::vector<std::string> argv = {executable,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profileFolder,
                                   "--remote-debugging-pipe"};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back("about:blank");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The browser's own chatter stays out of the test's output.
  posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, so argv must stay unchanged until the spawn
  // returns.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int spawned = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(devNull);
  // The browser's ends are closed here; if this process kept the write end of answers, read would
  // never report the end of the pipe after the browser exits.
  close(commands[0]);
  close(answers[1]);
  toBrowser_ = commands[1];
  fromBrowser_ = answers[0];
  // posix_spawn returns its error number. Resetting pid_ makes Send refuse to work and the
  // destructor do nothing.
  if (spawned != 0) {
    pid_ = -1;
    *error = "cannot start " + executable;
    return false;
  }
  Json version;
  // A first exchange shows that the started program really speaks the protocol.
  return Send("Browser.getVersion", Json::object(), &version, error, true);
}

bool Chromium::ReadUntil(const std::function<bool(const Json&)>& done, std::string* error) {
  // The deadline covers the whole call, so a stream of unrelated messages cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + bound_;
  for (;;) {
    std::size_t end;
    // One read can bring several messages or part of one. Whole messages are consumed before
    // polling, since poll knows nothing of bytes already buffered; an unfinished tail stays in
    // pending_ for the next read or call.
    while ((end = pending_.find('\0')) != std::string::npos) {
      // With exceptions off, malformed JSON yields a discarded value, which is skipped.
      Json message = Json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      if (!message.is_discarded() && done(message)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *error = "the browser did not answer in time";
      return false;
    }
    pollfd p{fromBrowser_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or poll error goes round again, and the deadline check above ends the loop.
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "the browser closed its pipe";
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool Chromium::Send(const std::string& method, const Json& params, Json* result,
                    std::string* error, bool browser) {
  if (pid_ <= 0) {
    *error = "no browser";
    return false;
  }
  // Each command takes a fresh id, so a late answer to one that timed out is not mistaken for this
  // one's.
  int id = nextId_++;
  Json command = {{"id", id}, {"method", method}, {"params", params}};
  // Before Open has set session_, a page command carries no session and goes to the browser
  // itself.
  if (!browser && !session_.empty()) command["sessionId"] = session_;
  std::string text = command.dump();
  text.push_back('\0');
  // A pipe may accept only part of a long message, so writing resumes at the first unsent byte.
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(toBrowser_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "cannot write to the browser";
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  Json answer;
  if (!ReadUntil([&](const Json& m) {
        // Events carry no id and are passed over here.
        if (!m.contains("id") || m["id"] != id) return false;
        answer = m;
        return true;
      }, error)) {
    return false;
  }
  if (answer.contains("error")) {
    *error = method + ": " + answer["error"].dump();
    return false;
  }
  *result = answer.value("result", Json::object());
  return true;
}

bool Chromium::Open(const std::string& url, std::string* error) {
  Json target, attached, ignored;
  // The page starts blank so that its events can be enabled before the real navigation begins.
  if (!Send("Target.createTarget", {{"url", "about:blank"}}, &target, error, true)) return false;
  // With flatten, the page's messages share this pipe and are told apart by their sessionId.
  if (!Send("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}},
            &attached, error, true)) {
    return false;
  }
  session_ = attached["sessionId"];
  if (!Send("Page.enable", Json::object(), &ignored, error)) return false;
  if (!Send("Page.navigate", {{"url", url}}, &ignored, error)) return false;
  // A failed navigation comes back as errorText inside a successful answer, so Send alone does not
  // catch it.
  if (ignored.contains("errorText")) {
    *error = "cannot open " + url + ": " + ignored["errorText"].get<std::string>();
    return false;
  }
  return ReadUntil([&](const Json& m) {
    return m.value("method", "") == "Page.loadEventFired" && m.value("sessionId", "") == session_;
  }, error);
}

// A result without a value, such as undefined, is stored as JSON null.
bool Chromium::Evaluate(const std::string& expression, Json* value, std::string* error) {
  Json answer;
  if (!Send("Runtime.evaluate",
            {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
            &answer, error)) {
    return false;
  }
  // A thrown exception also arrives in a successful answer; its description is preferred over the
  // general text.
  if (answer.contains("exceptionDetails")) {
    const Json& details = answer["exceptionDetails"];
    *error = details.contains("exception") && details["exception"].contains("description")
                 ? details["exception"]["description"].get<std::string>()
                 : details.value("text", "an exception");
    return false;
  }
  *value = answer["result"].value("value", Json());
  return true;
}

bool Chromium::Screenshot(const std::string& path, int width, int height, std::string* error) {
  Json ignored, shot;
  // The size must be set before the capture. A scale factor of 1 makes one image pixel per CSS
  // pixel, and the override is not undone afterwards.
  if (!Send("Emulation.setDeviceMetricsOverride",
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
            &ignored, error) ||
      !Send("Page.captureScreenshot", {{"format", "png"}}, &shot, error)) {
    return false;
  }
  std::string base64 = shot["data"];
  // Four digits decode to three bytes; the extra 3 leave spare room.
  std::string png(base64.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                          reinterpret_cast<const unsigned char*>(base64.data()),
                          static_cast<int>(base64.size()));
  if (n < 0) {
    *error = "the screenshot is not base64";
    return false;
  }
  // EVP_DecodeBlock counts the padding as bytes.
  std::size_t padding = base64.size() >= 2 && base64.substr(base64.size() - 2) == "==" ? 2
                        : !base64.empty() && base64.back() == '=' ? 1 : 0;
  // For "Zg==" the decoder returns n = 3 and padding is 2, which leaves the single byte "f".
  png.resize(static_cast<std::size_t>(n) - padding);
  std::ofstream(path, std::ios::binary) << png;
  return true;
}

}  // namespace dovetail
