// Every kind of call that asks the vault a question synchronously, against
// every way a server or the network can fail it, in one table: each cell ends
// with its result and, where the call explains itself, an entry in the error
// list; none hangs (the client's request timeout is one second here).
#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testing/refusing_port.h"
#include "testing/vault_session.h"

namespace dovetail {
namespace {

enum class Fault { kDrop, kStall, kSlow, kChallenge, kRefused, kLargeAnswer, kHtmlPage, kStatus500 };

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kDrop: return "dropped connection";
    case Fault::kStall: return "stall";
    case Fault::kSlow: return "slow answer";
    case Fault::kChallenge: return "401 challenge";
    case Fault::kRefused: return "refusing port";
    case Fault::kLargeAnswer: return "several-MB answer";
    case Fault::kHtmlPage: return "HTML error page";
    case Fault::kStatus500: return "500";
  }
  return "?";
}

struct Call {
  const char* name;
  const char* page;
  const char* goodAnswer;
  std::function<HRESULT(SourceControl*)> run;
};

const Call kCalls[] = {
    {"page question (GetChildren)", "/vault/ui/getLevel.asp", "S_OK",
     [](SourceControl* o) {
       UniqueVariant path(MakeBstrVariant("/Main/docs")), result;
       return o->GetChildren(*path, result.get());
     }},
    {"XML post (Submit)", "/x/ui/addlinks.asp", "S_OK",
     [](SourceControl* o) {
       o->CreateParent(UniqueBstr("a.asm").get(), UniqueBstr("/main/p/").get(),
                       UniqueBstr("2").get(), UniqueBstr("{G}").get(), VARIANT_TRUE, 1);
       return o->Submit();
     }},
    {"link query (GetLinks)", "/x/utilities/getlinks.asp", "<links/>",
     [](SourceControl* o) {
       UniqueVariant links;
       return o->GetLinks(UniqueBstr("/main/a.asm").get(), 1, 0, links.get());
     }},
};

struct Cell {
  int call;  // into kCalls
  Fault fault;
  HRESULT result;
  bool explained;  // the error list says why
};

// Page questions explain every failure. The XML posts and the link query
// record only a page's error text: a send that fails is E_FAIL with nothing
// recorded, and the link query examines neither status nor content (its
// caller gets the answer's document, empty when the answer is not XML). Both
// go to the server root that answered the configuration, so a refusing
// server record does not concern them.
const Cell kCells[] = {
    {0, Fault::kDrop, E_FAIL, true},      {0, Fault::kStall, E_FAIL, true},
    {0, Fault::kSlow, S_OK, false},       {0, Fault::kChallenge, E_FAIL, true},
    {0, Fault::kRefused, E_FAIL, true},   {0, Fault::kLargeAnswer, S_OK, false},
    {0, Fault::kHtmlPage, S_OK, false},   {0, Fault::kStatus500, E_FAIL, true},
    {1, Fault::kDrop, E_FAIL, false},     {1, Fault::kStall, E_FAIL, false},
    {1, Fault::kSlow, S_OK, false},       {1, Fault::kChallenge, E_FAIL, false},
    {1, Fault::kLargeAnswer, E_FAIL, false}, {1, Fault::kHtmlPage, E_FAIL, false},
    {1, Fault::kStatus500, E_FAIL, true},
    {2, Fault::kDrop, E_FAIL, false},     {2, Fault::kStall, E_FAIL, false},
    {2, Fault::kSlow, S_OK, false},       {2, Fault::kChallenge, S_OK, false},
    {2, Fault::kLargeAnswer, S_OK, false}, {2, Fault::kHtmlPage, S_OK, false},
    {2, Fault::kStatus500, S_OK, false},
};

class FaultMatrix : public VaultSession, public ::testing::WithParamInterface<Cell> {
 protected:
  static void SetUpTestSuite() { setenv("DOVETAIL_REQUEST_TIMEOUT", "1", 1); }
  static void TearDownTestSuite() { unsetenv("DOVETAIL_REQUEST_TIMEOUT"); }

  // Connects with the vault at `host`: the vault itself, or a refusing port.
  void ConnectTo(const std::string& host) {
    vault.On("/x/RorUvaradud/GetConfig.asp").Answer("net?a?|Main?" + host + "?vault?server|");
    ASSERT_EQ(Connect("/x"), S_OK);
  }

  // Scripts `page` to fail the next request as `fault` does.
  void Script(const std::string& page, Fault fault, const std::string& goodAnswer) {
    VaultRule& rule = vault.On(page);
    switch (fault) {
      case Fault::kDrop: rule.Drop(); break;
      case Fault::kStall: rule.Answer(std::string(64 << 10, ' ')).StallAfter(100); break;
      case Fault::kSlow: rule.Answer(goodAnswer).Delayed(std::chrono::milliseconds(50)); break;
      case Fault::kChallenge:
        rule.Answer("").WithStatus(401).WithHeader("WWW-Authenticate", "Basic realm=\"vault\"");
        break;
      case Fault::kRefused: break;
      case Fault::kLargeAnswer: rule.Answer(goodAnswer + std::string(4 << 20, '\n')); break;
      case Fault::kHtmlPage:
        rule.Answer("<html><body><h1>Service Unavailable</h1></body></html>");
        break;
      case Fault::kStatus500: rule.Answer("ERROR: broken").WithStatus(500); break;
    }
  }

  RefusingPort refusing;
};

TEST_P(FaultMatrix, EndsWithItsResultAndExplanation) {
  const Cell& cell = GetParam();
  const Call& call = kCalls[cell.call];
  ConnectTo(cell.fault == Fault::kRefused ? "127.0.0.1:" + std::to_string(refusing.Port())
                                          : HostAndPort());
  Script(call.page, cell.fault, call.goodAnswer);
  EXPECT_EQ(call.run(object), cell.result) << call.name << " / " << FaultName(cell.fault);
  EXPECT_EQ(!Errors().empty(), cell.explained) << call.name << " / " << FaultName(cell.fault);
}

INSTANTIATE_TEST_SUITE_P(EveryQuestionUnderEveryFault, FaultMatrix, ::testing::ValuesIn(kCells));

}  // namespace
}  // namespace dovetail
