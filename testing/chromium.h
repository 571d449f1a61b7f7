// Headless Chromium for browser tests, driven through the DevTools protocol
// over a pipe (--remote-debugging-pipe: JSON messages ended by a NUL byte on
// descriptors 3 and 4), so no port is opened and no library is needed.
// A new empty profile each time; --no-sandbox only when running as root,
// where the browser refuses its sandbox.
#ifndef DOVETAIL_TESTING_CHROMIUM_H_
#define DOVETAIL_TESTING_CHROMIUM_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dovetail {

class Chromium {
 public:
  // The browser: DOVETAIL_CHROMIUM when set, else chromium or chromium-browser
  // on PATH; "" when there is none.
  static std::string Find();

  Chromium() = default;
  // Closes the browser and waits for it.
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Starts `executable` with its profile in the new folder `profileFolder`.
  // False with *error set when it cannot be driven.
  bool Start(const std::string& executable, const std::string& profileFolder, std::string* error);

  // Opens `url` in a new page and waits for its load event; later calls go
  // to that page. False with *error set.
  bool Open(const std::string& url, std::string* error);
  // Evaluates `expression` in the page, awaiting it when it is a promise,
  // and stores its value as JSON. False with *error set (a thrown error's text).
  bool Evaluate(const std::string& expression, nlohmann::json* value, std::string* error);
  // Writes a PNG of the page at `width` x `height` CSS pixels to `path`.
  bool Screenshot(const std::string& path, int width, int height, std::string* error);

 private:
  // Sends a command (to the page's session unless `browser`) and waits for
  // its answer; false with *error on a protocol error or a closed pipe.
  bool Send(const std::string& method, const nlohmann::json& params, nlohmann::json* result,
            std::string* error, bool browser = false);
  // Reads messages until one satisfies `done`; false when the pipe closes or
  // the time bound passes.
  bool ReadUntil(const std::function<bool(const nlohmann::json&)>& done, std::string* error);

  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  std::string pending_;  // read but not yet a whole message
  int nextId_ = 1;
  std::string session_;  // the page's session
  std::chrono::seconds bound_{60};
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_CHROMIUM_H_
