// Test helpers for what a test borrows from the machine: a private folder
// that is removed afterwards, environment variables that are put back, and
// whole files written and read back.
#ifndef DOVETAIL_TESTING_SCRATCH_H_
#define DOVETAIL_TESTING_SCRATCH_H_

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/files.h"

namespace dovetail {

// A new empty folder in the temporary folder, removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string path = TempFolder() + "/dovetail-test-" + std::to_string(random());
      if (std::filesystem::create_directory(path)) path_ = path;
    }
    if (path_.empty()) throw std::runtime_error("no scratch folder");
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);  // as mkdtemp makes it
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) one environment variable until destroyed.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    Set(value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { Set(saved_); }

 private:
  void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
    // UTF-8 in, UTF-16 to the system; an empty value removes the variable there.
    auto wide = [](const std::string& text) {
      return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
    };
    _wputenv_s(wide(name_).c_str(), wide(value.value_or("")).c_str());
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> saved_;
};

// Writes `data` as the whole file at `path`; returns `path`.
inline std::string WriteTestFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

// The whole file at `path`, or "<missing>" when it cannot be read.
inline std::string ReadTestFile(const std::string& path) {
  std::string data;
  return ReadWholeFile(path, &data) ? data : "<missing>";
}

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_SCRATCH_H_
