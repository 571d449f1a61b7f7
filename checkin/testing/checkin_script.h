// The scripted vault's answers to every step of a check-in, for tests and
// programs that check files in.
#ifndef DOVETAIL_CHECKIN_TESTING_CHECKIN_SCRIPT_H_
#define DOVETAIL_CHECKIN_TESTING_CHECKIN_SCRIPT_H_

#include <string>

#include "testing/scripted_vault.h"

namespace dovetail {

// Answers every step of a check-in through code directory "SILTMARSH": the
// checksum question with `crcAnswer`, names free, identities new, room, the
// incoming folder "up0815/", registrations "S_OK", properties GUID {G1} and
// Rev 7, and 200 with no body for everything else (the uploads).
inline void ScriptCheckIns(ScriptedVault& vault, const std::string& crcAnswer = "1,2003-01-01") {
  vault.Otherwise().Answer("");
  vault.On("/SILTMARSH/ui/fileStatus.asp").Answer(crcAnswer);
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "exist").Answer("S_FALSE");
  vault.On("/SILTMARSH/brenlowsearch/GUIDexist.asp").Answer("S_FALSE");
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "checkSpace").Answer("S_OK");
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "makeDir").Answer("up0815/");
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "checkIn").Answer("S_OK");
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "addFile").Answer("S_OK");
  vault.On("/SILTMARSH/ui/checkin.asp").WithQuery("action", "cleanDir").Answer("S_OK");
  vault.On("/SILTMARSH/ui/getProps.asp").Answer("GUID={G1}!?!Rev=7");
  vault.On("/SILTMARSH/ui/newItem.asp").Answer("S_OK");
  vault.On("/SILTMARSH/ui/checkout.asp").Answer("S_OK");
}

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_TESTING_CHECKIN_SCRIPT_H_
