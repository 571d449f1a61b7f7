// A session for fuzz targets: the fake transfer client in place and one
// server configured, so that page requests reach the client, which answers
// each with the text the target gives.
//
//   static FuzzSession fuzz;
//   fuzz.AnswerEveryRequestWith(text);
//   QueryInfo(fuzz.session(), ...);
#ifndef DOVETAIL_TESTING_FUZZ_SESSION_H_
#define DOVETAIL_TESTING_FUZZ_SESSION_H_

#include <string>
#include <string_view>

#include "core/connection.h"
#include "com/source_control.h"
#include "testing/fake_transfer_client.h"
#include "testing/scratch.h"

namespace dovetail {

class FuzzSession {
 public:
  FuzzSession()
      : object_(new SourceControl(HostServices{&ui_, Registry::InFolder(scratch_.path()), &clock_})) {
    client_.AddRef();
    *session().transferClient.Out() = &client_;
    session().modeFlags = HEADLESS;
    ReadConfiguration(session(), "net?x?|srv?127.0.0.1?SILTMARSH?server|");
  }
  FuzzSession(const FuzzSession&) = delete;
  FuzzSession& operator=(const FuzzSession&) = delete;
  ~FuzzSession() { object_->Release(); }

  SessionState& session() { return object_->session(); }
  SourceControl& object() { return *object_; }

  // From now on every request answers `answer`; errors and requests of the
  // last input are forgotten.
  void AnswerEveryRequestWith(std::string_view answer) {
    client_.replies.assign(32, FakeTransferClient::Answer(std::string(answer)));
    client_.requests.clear();
    client_.pendingErrors.clear();
    session().errorList.Clear();
  }

 private:
  ScratchFolder scratch_;
  ScriptedUserInterface ui_;
  FakeClock clock_;
  FakeTransferClient client_;
  SourceControl* object_;
};

}  // namespace dovetail

#endif  // DOVETAIL_TESTING_FUZZ_SESSION_H_
