// Fuzz target: every page answer of the information questions, the namespace
// operations and browsing is read without a crash, and so is every value the
// value converter turns into text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "queries/browsing.h"
#include "queries/info_query.h"
#include "queries/namespace_operations.h"
#include "queries/value_converter.h"
#include "testing/fuzz_session.h"

// Uses the input as the page answer for each operation in turn: the information questions with
// flags 0 to 13, then folder creation, delete, rollback, move, rename and the two browsing calls.
// Results are ignored, since only a crash counts. The session is static and shared by all inputs
// of a run, so state left by one input can reach the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  static FuzzSession fuzz;
  // Built with an explicit size because the input has no terminator and may hold NUL bytes.
  const std::string answer(reinterpret_cast<const char*>(data), size);
  SessionState& s = fuzz.session();

  UniqueVariant key(MakeBstrVariant("/srv/docs/a.prt")), scope;
  for (std::int32_t flag = 0; flag <= 13; ++flag) {
    fuzz.AnswerEveryRequestWith(answer);
    UniqueVariant value;
    QueryInfo(s, fuzz.object().workspace(), *key, flag, *scope, value.get());
  }
  std::string text;
  fuzz.AnswerEveryRequestWith(answer);
  CreateVaultFolder(s, "/srv/docs", "new", &text);
  fuzz.AnswerEveryRequestWith(answer);
  DeleteOrRollback(s, "/srv/docs", "a.prt", false);
  fuzz.AnswerEveryRequestWith(answer);
  DeleteOrRollback(s, "/srv/docs", "a.prt", true);
  fuzz.AnswerEveryRequestWith(answer);
  MoveVaultFile(s, "/srv/docs", "a.prt", "/srv/other", "b.prt");
  fuzz.AnswerEveryRequestWith(answer);
  RenameVaultFile(s, "/srv/docs", "a.prt", "/srv/docs", "b.prt");
  UniqueBstr page;
  fuzz.AnswerEveryRequestWith(answer);
  ListFolder(s, "/srv/docs", &page);
  fuzz.AnswerEveryRequestWith(answer);
  FetchPage(s, "/ui/list.asp", "/srv/docs", &page);

  UniqueVariant asText(MakeBstrVariant(answer));
  ToText(*asText, &text);
  return 0;
}
