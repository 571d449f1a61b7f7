/*
 * Picks and plays out the scripted answers. Setters on a rule add conditions, append answers or
 * alter the answer added last, and return the rule for chaining. AnswerFor then finds the best
 * matching rule and takes its next answer, which advances that rule's position. One mutex, owned
 * by the script and lent to its rules, covers both sides, so a script can still be extended while
 * requests are served; the helpers that run under it must not lock it again.
 */
#include "testing/vault_script.h"

#include <strings.h>

namespace dovetail {

namespace {

bool SameTextAnyCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

VaultRule::VaultRule(std::mutex* scriptMutex, std::string path, int fallbackStatus)
    : scriptMutex_(scriptMutex), path_(std::move(path)), fallbackStatus_(fallbackStatus) {}

VaultRule& VaultRule::WithQuery(std::string name, std::string value) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  query_.emplace_back(std::move(name), std::move(value));
  return *this;
}

VaultRule& VaultRule::WithMethod(std::string method) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  method_ = std::move(method);
  return *this;
}

VaultRule& VaultRule::WithScheme(std::string scheme) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  scheme_ = std::move(scheme);
  return *this;
}

VaultRule& VaultRule::Answer(std::string body) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  ScriptedAnswer answer;
  answer.body = std::move(body);
  answers_.push_back(std::move(answer));
  return *this;
}

VaultRule& VaultRule::AnswerFile(std::string path) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  ScriptedAnswer answer;
  answer.kind = ScriptedAnswer::Kind::FILE;
  answer.filePath = std::move(path);
  answers_.push_back(std::move(answer));
  return *this;
}

VaultRule& VaultRule::Drop() {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  ScriptedAnswer answer;
  answer.kind = ScriptedAnswer::Kind::DROP;
  answers_.push_back(std::move(answer));
  return *this;
}

// Callers hold the script mutex. An empty rule gets a default answer here, which replaces its
// fallback status: after Otherwise().WithHeader(...) alone, the status is 200 and no longer 404.
ScriptedAnswer& VaultRule::Last() {
  if (answers_.empty()) answers_.emplace_back();
  return answers_.back();
}

VaultRule& VaultRule::WithStatus(int status) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().status = status;
  return *this;
}

VaultRule& VaultRule::WithHeader(std::string name, std::string value) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

VaultRule& VaultRule::Times(int n) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().times = n;
  return *this;
}

VaultRule& VaultRule::Held() {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().held = true;
  return *this;
}

VaultRule& VaultRule::Delayed(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().delay = delay;
  return *this;
}

VaultRule& VaultRule::StallAfter(std::int64_t bytes) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().stallAfter = bytes;
  return *this;
}

VaultRule& VaultRule::CloseAfter(std::int64_t bytes) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().closeAfter = bytes;
  return *this;
}

VaultRule& VaultRule::StallUploadAfter(std::int64_t bytes) {
  std::lock_guard<std::mutex> lock(*scriptMutex_);
  Last().stallUploadAfter = bytes;
  return *this;
}

bool VaultRule::Matches(const RequestFacts& facts) const {
  if (!SameTextAnyCase(path_, facts.path)) return false;
  if (!method_.empty() && method_ != facts.method) return false;
  if (!scheme_.empty() && !SameTextAnyCase(scheme_, facts.scheme)) return false;
  // A condition is met by any parameter that fits; extra parameters in the request do not matter.
  for (const auto& [name, value] : query_) {
    bool found = false;
    for (const auto& [givenName, givenValue] : facts.query) {
      if (SameTextAnyCase(name, givenName) && value == givenValue) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

int VaultRule::ConditionCount() const {
  // The path is not counted, as each rule has one. A method with two query conditions gives 3.
  return static_cast<int>(query_.size()) + (method_.empty() ? 0 : 1) + (scheme_.empty() ? 0 : 1);
}

ScriptedAnswer VaultRule::TakeAnswer() {
  if (answers_.empty()) {
    ScriptedAnswer fallback;
    fallback.status = fallbackStatus_;
    return fallback;
  }
  ScriptedAnswer answer = answers_[current_];
  ++givenOfCurrent_;
  // With Answer("a").Times(2).Answer("b"), the second call raises the count to 2 and moves on, so
  // the third returns "b". The last answer stays in place whatever its count, and times 0 does not
  // advance.
  if (answer.times > 0 && givenOfCurrent_ >= answer.times && current_ + 1 < answers_.size()) {
    ++current_;
    givenOfCurrent_ = 0;
  }
  return answer;
}

VaultScript::VaultScript() : otherwise_(&mutex_, "", 404) {}

VaultRule& VaultScript::On(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Held through a pointer, so the reference returned here stays valid when later rules are added.
  rules_.push_back(std::make_unique<VaultRule>(&mutex_, std::move(path), 200));
  return *rules_.back();
}

ScriptedAnswer VaultScript::AnswerFor(const RequestFacts& facts) {
  std::lock_guard<std::mutex> lock(mutex_);
  VaultRule* best = nullptr;
  for (auto& rule : rules_) {
    // On equal counts >= lets the later rule win. Choosing and taking happen under one lock, so
    // two requests at once cannot both be counted as the same use.
    if (rule->Matches(facts) && (best == nullptr || rule->ConditionCount() >= best->ConditionCount())) {
      best = rule.get();
    }
  }
  return (best != nullptr ? best : &otherwise_)->TakeAnswer();
}

}  // namespace dovetail
