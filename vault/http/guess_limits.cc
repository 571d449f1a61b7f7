#include "vault/http/guess_limits.h"

#include <algorithm>

#include "platform/ascii.h"

namespace dovetail::vault {

std::int64_t GuessLimits::WaitIn(Book& book, const std::string& key, std::int64_t now) const {
  auto it = book.find(key);
  if (it == book.end()) return 0;
  if (now - it->second.last >= rules_.forgetAfterSeconds) {
    book.erase(it);
    return 0;
  }
  return std::max<std::int64_t>(0, it->second.waitUntil - now);
}

void GuessLimits::FailIn(Book& book, const std::string& key, int freeFailures,
                         std::int64_t now) {
  if (book.size() >= rules_.maxTracked && book.find(key) == book.end()) {
    std::erase_if(book, [&](const auto& entry) { return entry.second.waitUntil <= now; });
    if (book.size() >= rules_.maxTracked) book.clear();
  }
  Failures& failures = book[key];
  if (now - failures.last >= rules_.forgetAfterSeconds) failures = Failures();
  ++failures.count;
  failures.last = now;
  int beyond = failures.count - freeFailures;
  if (beyond > 0) {
    std::int64_t wait = rules_.firstWaitSeconds;
    for (int i = 1; i < beyond && wait < rules_.longestWaitSeconds; ++i) wait *= 2;
    failures.waitUntil = now + std::min(wait, rules_.longestWaitSeconds);
  }
}

std::int64_t GuessLimits::WaitFor(std::string_view user, std::string_view address,
                                  std::int64_t now) {
  std::lock_guard lock(mutex_);
  std::int64_t wait = WaitIn(users_, AsciiLower(user), now);
  if (!address.empty()) wait = std::max(wait, WaitIn(addresses_, std::string(address), now));
  return wait;
}

void GuessLimits::Failed(std::string_view user, std::string_view address, std::int64_t now) {
  std::lock_guard lock(mutex_);
  FailIn(users_, AsciiLower(user), rules_.freeUserFailures, now);
  if (!address.empty()) FailIn(addresses_, std::string(address), rules_.freeAddressFailures, now);
}

void GuessLimits::Succeeded(std::string_view user, std::string_view address) {
  std::lock_guard lock(mutex_);
  users_.erase(AsciiLower(user));
  addresses_.erase(std::string(address));
}

}  // namespace dovetail::vault
