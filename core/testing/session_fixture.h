// A SourceControl for tests: an isolated registry store in a temporary
// folder (which is also TMP, so the error log stays there), a scripted user
// interface, a fake clock and a fake transfer client.
#ifndef DOVETAIL_CORE_TESTING_SESSION_FIXTURE_H_
#define DOVETAIL_CORE_TESTING_SESSION_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/session_errors.h"
#include "core/source_control.h"
#include "core/testing/fake_transfer_client.h"

namespace dovetail {

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    char pattern[] = "/tmp/dovetail-test-XXXXXX";
    folder = mkdtemp(pattern);
    if (const char* tmp = std::getenv("TMP")) savedTmp = tmp;
    setenv("TMP", folder.c_str(), 1);
    object = new SourceControl(HostServices{&ui, Registry::InFolder(folder), &clock});
  }
  ~SessionFixture() override {
    object->Release();
    if (savedTmp) {
      setenv("TMP", savedTmp->c_str(), 1);
    } else {
      unsetenv("TMP");
    }
    std::filesystem::remove_all(folder);
  }

  SessionState& session() { return object->session(); }
  // Puts the fake client in place, as Init would have created it.
  void UseFakeClient() {
    client.AddRef();
    *session().transferClient.Out() = &client;
  }
  // Drains the error list as a caller would.
  std::vector<std::pair<std::string, std::string>> Errors() {
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
      UniqueVariant number, text;
      if (object->GetLastError(number.get(), text.get()) != S_OK) break;
      out.push_back({number->vt == VT_I4 ? std::to_string(number->lVal) : "",
                     Utf8FromBstr(text->bstrVal)});
    }
    return out;
  }

  std::string folder;
  std::optional<std::string> savedTmp;
  ScriptedUserInterface ui;
  FakeClock clock;
  FakeTransferClient client;
  SourceControl* object;
};

}  // namespace dovetail

#endif  // DOVETAIL_CORE_TESTING_SESSION_FIXTURE_H_
