// A SourceControl for tests: an isolated registry store in a temporary
// folder (which is also TMP, so the error log stays there), a scripted user
// interface, a fake clock and a fake transfer client.
#ifndef DOVETAIL_TESTING_SESSION_FIXTURE_H_
#define DOVETAIL_TESTING_SESSION_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/session_errors.h"
#include "com/source_control.h"
#include "testing/fake_transfer_client.h"
#include "testing/scratch.h"

namespace dovetail {

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    object = new SourceControl(HostServices{&ui, Registry::InFolder(folder), &clock});
  }
  ~SessionFixture() override { object->Release(); }

  SessionState& session() { return object->session(); }
  // Puts the fake client in place, as Init would have created it.
  void UseFakeClient() {
    client.AddRef();
    *session().transferClient.Out() = &client;
  }
  // Registers the component as the file "libdovetail.so" in the new folder
  // `libFolder`, so the session's local cache is libFolder + "/smcache.xml".
  void RegisterComponentIn(const std::string& libFolder) {
    std::filesystem::create_directories(libFolder);
    const std::string clsid = "{C5B20374-4B03-4989-B9A4-5D81CECFE088}";
    Registry& registry = session().host.registry;
    ASSERT_TRUE(registry.WriteText(HKEY_CLASSES_ROOT, "Dovetail.SourceControl\\CLSID", "", clsid));
    ASSERT_TRUE(registry.WriteText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "",
                                   libFolder + "/libdovetail.so"));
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

  ScratchFolder scratch;
  const std::string folder = scratch.path();
  ScopedEnvironment tmpFolder{"TMP", folder};
  ScriptedUserInterface ui;
  FakeClock clock;
  FakeTransferClient client;
  SourceControl* object;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_SESSION_FIXTURE_H_
