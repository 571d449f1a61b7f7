// One session of the agent: the SourceControl object a page opened, living
// on a thread of its own that creates it, runs its calls one at a time in
// the order they came and releases it (with every object it handed back)
// when the session ends.
#ifndef DOVETAIL_TOOLS_AGENT_AGENT_SESSION_H_
#define DOVETAIL_TOOLS_AGENT_AGENT_SESSION_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/automation/unknown.h"
#include "tools/agent/agent_calls.h"

namespace dovetail {

// Creates the object of a session, on the session's thread.
using CreateSessionObject = std::function<HRESULT(ComPtr<IDispatch>* object)>;

class AgentSession {
 public:
  // Starts the session's thread, which creates its object.
  AgentSession(std::string id, std::string token, std::string origin, CreateSessionObject create);
  // Ends the session (see End).
  ~AgentSession();
  AgentSession(const AgentSession&) = delete;
  AgentSession& operator=(const AgentSession&) = delete;

  const std::string& id() const { return id_; }
  const std::string& origin() const { return origin_; }
  // True iff `token` is the session's; compared in constant time.
  bool TokenMatches(std::string_view token) const;

  // Waits for the object's creation and returns its result.
  HRESULT Created();
  // Runs `call` after the calls before it and returns its JSON answer; ""
  // when the session ended first.
  std::string Call(AgentCall call);

  // The session whose thread is running: progress of its transfers becomes
  // its events. Null on other threads.
  static AgentSession* Current();
  // Queues one server-sent event (its "event:" name and JSON data). The
  // oldest are dropped once many wait unread.
  void PushEvent(std::string_view name, std::string_view data);
  enum class Next { kEvent, kNothing, kEnded };
  // The next event as server-sent text, waiting at most `wait` for one.
  Next NextEvent(std::chrono::milliseconds wait, std::string* text);

  // True while a call is queued or running: such a session is not idle.
  bool Busy() const { return pendingCalls_.load() > 0; }

  // Ends the session: the running call finishes, later ones are not run,
  // the objects are released on the session's thread. Idempotent.
  void End();

  std::int64_t lastUsedMicros = 0;  // guarded by the agent's lock

 private:
  void Run(CreateSessionObject create);

  const std::string id_, token_, origin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool created_ = false, ending_ = false;
  HRESULT createResult_ = E_FAIL;
  std::deque<std::function<void()>> calls_;
  std::atomic<int> pendingCalls_{0};
  std::deque<std::string> events_;
  // Touched only on the session's thread.
  ComPtr<IDispatch> object_;
  ScriptObjects handles_;
  std::int64_t nextHandle_ = 1;
  std::thread thread_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TOOLS_AGENT_AGENT_SESSION_H_
