// Mapping of curl's failures to the client's error numbers. Failures that need
// the outside world to happen (a name that does not resolve) are checked here,
// so that no test sends a query off this machine.
#include "transfer/curl/transfer_error.h"

#include <cerrno>

#include <gmock/gmock.h>

#include "transfer/transfer_client.h"

namespace dovetail {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(TransferError, CurlCodesGiveTheNumbersTheComponentKnows) {
  struct Case {
    CURLcode code;
    long osErrno;
    std::int32_t number;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, kTransferErrorNameNotResolved},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, kTransferErrorCannotConnect},
      {CURLE_OPERATION_TIMEDOUT, 0, kTransferErrorTimeout},
      {CURLE_PEER_FAILED_VERIFICATION, 0, kTransferErrorCertificate},
      {CURLE_RECV_ERROR, ECONNRESET, kTransferErrorConnectionReset},
  };
  for (const Case& c : cases) {
    TransferError e =
        ErrorFromCurl(c.code, c.osErrno, "", "http://u:hunter2@vault.example/x.asp");
    EXPECT_EQ(e.number, c.number) << curl_easy_strerror(c.code);
    EXPECT_THAT(e.description, HasSubstr("http://vault.example/x.asp"));
    EXPECT_THAT(e.description, Not(HasSubstr("hunter2")));
  }
}

}  // namespace
}  // namespace dovetail
