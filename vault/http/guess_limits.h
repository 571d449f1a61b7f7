// Limits on password guessing: failed attempts are counted per user name and
// per client address. The first few failures are free; after them each
// failure makes that name (or address) wait before its next attempt, twice as
// long each time up to a ceiling, and an attempt made during the wait is
// refused without its password being looked at. A success forgets the
// failures of its name and address; a name or address without failures for
// a while starts afresh.
#ifndef DOVETAIL_VAULT_HTTP_GUESS_LIMITS_H_
#define DOVETAIL_VAULT_HTTP_GUESS_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dovetail::vault {

struct GuessRules {
  // Failures before the waits begin: more for an address, which a whole
  // office may share, than for a name.
  int freeUserFailures = 10;
  int freeAddressFailures = 30;
  std::int64_t firstWaitSeconds = 1;
  std::int64_t longestWaitSeconds = 900;
  std::int64_t forgetAfterSeconds = 3600;
  // Names and addresses tracked at most (each); beyond, the quiet ones go.
  std::size_t maxTracked = 100'000;
};

class GuessLimits {
 public:
  explicit GuessLimits(GuessRules rules = {}) : rules_(rules) {}

  // Seconds `user` (any case) or `address` must still wait at `now`; 0 when
  // both may try. An empty address is not limited.
  std::int64_t WaitFor(std::string_view user, std::string_view address, std::int64_t now);
  void Failed(std::string_view user, std::string_view address, std::int64_t now);
  void Succeeded(std::string_view user, std::string_view address);

 private:
  struct Failures {
    int count = 0;
    std::int64_t last = 0;       // time of the last failure
    std::int64_t waitUntil = 0;  // no attempt before this time
  };
  using Book = std::unordered_map<std::string, Failures>;

  std::int64_t WaitIn(Book& book, const std::string& key, std::int64_t now) const;
  void FailIn(Book& book, const std::string& key, int freeFailures, std::int64_t now);

  GuessRules rules_;
  std::mutex mutex_;
  Book users_, addresses_;
};

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_HTTP_GUESS_LIMITS_H_
