/*
 * Runs queued closures on a worker thread that owns the automation object: a caller adds a closure
 * and waits on a future, and the worker takes closures from the front and runs them with the lock
 * released. One mutex and one condition variable serve the creation result, the call queue, the
 * event queue and the end flag. A change therefore wakes all waiters, and each rechecks its own
 * condition.
 */
#include "tools/agent/agent_session.h"

#include <future>

namespace dovetail {

namespace {

// Set while Run is active, so code deep inside a call can find its session without being handed a
// pointer.
thread_local AgentSession* current = nullptr;

// Events a page has not read yet, at most.
constexpr std::size_t kMaxQueuedEvents = 256;

}  // namespace

AgentSession::AgentSession(std::string id, std::string token, std::string origin,
                           CreateSessionObject create)
    : id_(std::move(id)), token_(std::move(token)), origin_(std::move(origin)) {
  // Started in the constructor body, after the members are built, because Run uses the mutex and
  // the queues at once.
  thread_ = std::thread([this, create = std::move(create)]() mutable { Run(std::move(create)); });
}

AgentSession::~AgentSession() {
  End();
  if (thread_.joinable()) thread_.join();
}

// Differences are gathered over the whole length instead of stopping at the first, so timing does
// not tell how many leading characters fit.
bool AgentSession::TokenMatches(std::string_view token) const {
  if (token.size() != token_.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(token[i] ^ token_[i]);
  }
  return diff == 0;
}

AgentSession* AgentSession::Current() { return current; }

void AgentSession::Run(CreateSessionObject create) {
  current = this;
  // Runs unlocked and after current is set, so events raised during creation can already be queued
  // on this session.
  HRESULT hr = create(&object_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    createResult_ = hr;
    created_ = true;
  }
  changed_.notify_all();
  for (;;) {
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return ending_ || !calls_.empty(); });
      if (ending_) break;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
  // Calls queued behind the end are answered as not run.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(calls_);
  }
  left.clear();
  handles_.clear();
  object_ = ComPtr<IDispatch>();
  current = nullptr;
}

HRESULT AgentSession::Created() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return created_; });
  return createResult_;
}

std::string AgentSession::Call(AgentCall call) {
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> done = answer->get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) return "";
    ++pendingCalls_;
    // A dropped call (the session ended first) breaks the promise: "" below.
    auto held = std::make_shared<AgentCall>(std::move(call));
    calls_.push_back([this, answer, held] {
      AgentCall& queued = *held;
      IDispatch* on = object_.get();
      CallOutcome outcome;
      if (on == nullptr) {
        outcome.hr = createResult_;
      } else if (queued.object && !handles_.contains(std::to_string(*queued.object))) {
        outcome.hr = DISP_E_UNKNOWNINTERFACE;
      } else {
        // handles_ is keyed by decimal text, so handle 2 is passed on as "2" in place of an
        // interface name.
        if (queued.object) queued.call.interfaceName = std::to_string(*queued.object);
        outcome = RunCall(on, handles_, queued.call);
      }
      answer->set_value(WriteCallAnswer(outcome, [this](UniqueVariant object) {
        std::int64_t handle = nextHandle_++;
        handles_.emplace(std::to_string(handle), std::move(object));
        return handle;
      }));
    });
  }
  changed_.notify_all();
  struct Pending {
    std::atomic<int>& count;
    ~Pending() { --count; }
  } pending{pendingCalls_};
  try {
    return done.get();
  } catch (const std::future_error&) {
    return "";
  }
}

void AgentSession::PushEvent(std::string_view name, std::string_view data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 256 events waiting, the oldest goes before the new one is added, so the queue stays at
    // 256.
    if (events_.size() >= kMaxQueuedEvents) events_.pop_front();
    events_.push_back("event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n");
  }
  changed_.notify_all();
}

AgentSession::Next AgentSession::NextEvent(std::chrono::milliseconds wait, std::string* text) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return ending_ || !events_.empty(); });
  // Checked before ending_, so events queued before the end are still delivered and kEnded comes
  // once the queue is empty.
  if (!events_.empty()) {
    *text = std::move(events_.front());
    events_.pop_front();
    return Next::kEvent;
  }
  return ending_ ? Next::kEnded : Next::kNothing;
}

void AgentSession::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
}

}  // namespace dovetail
