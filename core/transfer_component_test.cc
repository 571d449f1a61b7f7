#include "core/transfer_component.h"

#include <gmock/gmock.h>

#include "platform/files.h"
#include "testing/session_fixture.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class TransferStatus : public SessionFixture {
 protected:
  TransferStatus() { UseFakeClient(); }
};

TEST_F(TransferStatus, CodesTheComponentReads) {
  struct Case {
    HRESULT statusResult;
    std::int32_t code;
    HRESULT want;
  } cases[] = {
      {S_OK, kTransferStatusFinished, 1},
      {S_OK, 0, 0},
      {S_OK, 12274, 0},
      {E_FAIL, kTransferStatusFailedFinished, 1},
  };
  for (const Case& c : cases) {
    client.statusResult = c.statusResult;
    client.status = c.code;
    EXPECT_EQ(CheckTransferStatus(session()), c.want) << c.code;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(TransferStatus, FailureRecordsTheClientsErrorsOrText134) {
  client.statusResult = E_FAIL;
  client.status = 5;
  client.pendingErrors = {{12031, "reset"}};
  EXPECT_EQ(CheckTransferStatus(session()), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("12031", "reset")));
  EXPECT_EQ(CheckTransferStatus(session()), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("3101", "ERROR: Invalid response from server.")));

  session().transferClient.Reset();  // a session that never got a client
  EXPECT_EQ(CheckTransferStatus(session()), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("3101", "ERROR: Invalid response from server.")));
}

class TransferCreation : public SessionFixture {};

// With a corrupt classes file every call that needs the client would fail with
// an empty error list; the entry says which file and why.
TEST_F(TransferCreation, AnUnusableClassesFileIsRecorded) {
  ASSERT_TRUE(WriteFileAtomically(folder + "/classes.reg", "garbage\n"));
  session().modeFlags = HEADLESS;
  EXPECT_EQ(CreateTransferClient(session()), E_FAIL);
  EXPECT_THAT(Errors(), ElementsAre(Pair("6101", "ERROR: The registry file cannot be used: " +
                                                     folder + "/classes.reg: line 1: neither a "
                                                              "key nor a value")));
  // A class that is merely not registered records nothing.
  ASSERT_TRUE(WriteFileAtomically(folder + "/classes.reg", ""));
  EXPECT_EQ(CreateTransferClient(session()), E_FAIL);
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace dovetail
