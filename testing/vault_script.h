// The script of the scripted vault: rules that say which requests they answer
// and the answers they give, in order.
#ifndef DOVETAIL_TESTING_VAULT_SCRIPT_H_
#define DOVETAIL_TESTING_VAULT_SCRIPT_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dovetail {

// What the vault does with one request.
struct ScriptedAnswer {
  enum class Kind { TEXT, FILE, DROP };
  Kind kind = Kind::TEXT;
  int status = 200;
  std::string body;      // TEXT: the whole body; "" gives an absent answer
  std::string filePath;  // FILE: streamed from disk with its Content-Length
  std::vector<std::pair<std::string, std::string>> headers;
  int times = 0;         // given this many times before the next answer; 0 = for ever
  bool held = false;     // waits for ScriptedVault::Release() before answering
  std::chrono::milliseconds delay{0};  // a real wait before answering
  std::int64_t stallAfter = -1;        // body bytes sent before the transfer stalls
  std::int64_t closeAfter = -1;        // body bytes sent before the connection closes
  std::int64_t stallUploadAfter = -1;  // request body bytes read before reading stalls
};

// What a rule looks at in a request.
struct RequestFacts {
  std::string method;
  std::string path;    // percent-decoded
  std::string scheme;  // "http" or "https"
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
};

// One rule: conditions on the request and the answers it gives. Conditions and
// answers are added while building the script; every call is thread-safe.
class VaultRule {
 public:
  // `fallbackStatus` is the status given, without body, while no answer is added.
  VaultRule(std::mutex* scriptMutex, std::string path, int fallbackStatus);

  // Conditions; a rule answers a request only when all of them hold.
  // The request has a parameter `name` (any case) that decodes to exactly `value`.
  VaultRule& WithQuery(std::string name, std::string value);
  // The request's method is `method` (upper case, e.g. "PUT").
  VaultRule& WithMethod(std::string method);
  // The request came over `scheme`: "http" or "https".
  VaultRule& WithScheme(std::string scheme);

  // Answers, given in the order added; the last one repeats for ever.
  // Status 200 with `body` as the whole answer; "" gives an absent answer.
  VaultRule& Answer(std::string body);
  // Status 200 with the file at `path` streamed from disk, Content-Length set.
  VaultRule& AnswerFile(std::string path);
  // Closes the connection without sending a byte.
  VaultRule& Drop();

  // Modifiers of the answer added last (a 200 without body when there is none).
  VaultRule& WithStatus(int status);
  // Adds a header to the answer; a Content-Type given here replaces the default.
  VaultRule& WithHeader(std::string name, std::string value);
  // The answer is given `n` times, then the next one takes over.
  VaultRule& Times(int n);
  // The answer waits until ScriptedVault::Release() (or the client leaves).
  VaultRule& Held();
  // The answer waits `delay` of real time; only for exercising a real timeout.
  VaultRule& Delayed(std::chrono::milliseconds delay);
  // The body stops after `bytes` until ScriptedVault::Release() or the client leaves.
  VaultRule& StallAfter(std::int64_t bytes);
  // The connection closes after `bytes` of the body have been sent.
  VaultRule& CloseAfter(std::int64_t bytes);
  // Reading the request body stops after `bytes` until Release() or the client leaves.
  VaultRule& StallUploadAfter(std::int64_t bytes);

  // REQUIRES: the script mutex is held. Returns true iff every condition holds.
  bool Matches(const RequestFacts& facts) const;
  // REQUIRES: the script mutex is held. The number of conditions (for precedence).
  int ConditionCount() const;
  // REQUIRES: the script mutex is held. The next answer; moves the queue on.
  ScriptedAnswer TakeAnswer();

 private:
  ScriptedAnswer& Last();

  std::mutex* scriptMutex_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> query_;
  std::string method_;
  std::string scheme_;
  int fallbackStatus_;
  std::vector<ScriptedAnswer> answers_;
  std::size_t current_ = 0;
  int givenOfCurrent_ = 0;
};

// The whole script: the rules, and the answer when none matches.
class VaultScript {
 public:
  VaultScript();

  // Adds a rule for `path`, compared without regard to case with the decoded path.
  VaultRule& On(std::string path);
  // The rule used when no other matches (initially: status 404, no body).
  VaultRule& Otherwise() { return otherwise_; }

  // The answer for a request: of the matching rule with the most conditions,
  // the one added last on a tie, else of Otherwise(). Moves that rule's queue on.
  ScriptedAnswer AnswerFor(const RequestFacts& facts);

 private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<VaultRule>> rules_;
  VaultRule otherwise_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_VAULT_SCRIPT_H_
