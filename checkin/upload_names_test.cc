/*
 * Table-driven checks of the name and text helpers, with accepted, refused and boundary inputs
 * side by side. The helpers are pure, so the tests need no fixture and may run in any order. In
 * the loops the input is streamed into the failure message, which tells the failing row.
 */
#include "checkin/upload_names.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

// In "a.prt.3.4" the last dot is at index 7, so the marker read is "rt.3." and the name stays
// whole. ".prt." has its last dot at index 4, the smallest that is looked at; "prt.3" has it at 3
// and is left alone.
TEST(VersionedNameTest, CutsOnlyTheNumberOfACadCopy) {
  const std::pair<const char*, const char*> cases[] = {
      {"part.prt.3", "part.prt"},
      {"ASSY.ASM.12", "ASSY.ASM"},
      {"sheet.drw.old", "sheet.drw"},
      {"f.Frm.1", "f.Frm"},
      {"part.prt", "part.prt"},
      {"notes.txt.2", "notes.txt.2"},
      {"a.prt.3.4", "a.prt.3.4"},
      {"a.3", "a.3"},
      {".prt.", ".prt"},
      {"prt.3", "prt.3"},
      {"", ""},
      {"x.prt.", "x.prt"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(VersionedName(name), expected) << name;
}

TEST(LastSegmentTest, TakesTheTextAfterTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/parts", "parts"},
      {"/home/u/parts/", "parts"},
      {"/home/u/parts//", "parts"},
      {"part.prt", "part.prt"},
      {"/", ""},
      {"", ""},
      {"C:\\w\\a.prt", "C:\\w\\a.prt"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(LastSegment(path), expected) << path;
}

TEST(ServerScriptTest, KnowsWhatTheServerWouldRun) {
  for (const char* name :
       {"default.ASP", "x.asa", "shell.asp.", "shell.asp . .", ".asp", "/srv/site/Global.AsA"}) {
    EXPECT_TRUE(IsServerScriptName(name)) << name;
  }
  for (const char* name : {"x.aspx", "asp", "x.asp.txt", "x.sp", "", "...", "x.as p"}) {
    EXPECT_FALSE(IsServerScriptName(name)) << name;
  }
  EXPECT_TRUE(IsServerScriptUrl("http://h/ASUserInfoup1/shell%2Easp"));
  EXPECT_TRUE(IsServerScriptUrl("http://h/ASUserInfoup1/shell.asp%20"));
  EXPECT_FALSE(IsServerScriptUrl("http://h/x.asp/part.prt"));
  // "%252E" decodes once to "%2E", so the suffix seen is "Easp" and not ".asp"; a second round
  // would turn this into a match.
  EXPECT_FALSE(IsServerScriptUrl("http://h/ASUserInfoup1/shell%252Easp"));
}

TEST(MachineNameTest, KeepsNameCharactersUpToFifteen) {
  EXPECT_EQ(MachineNameForUrl("WORK-PC_1"), "WORK-PC_1");
  EXPECT_EQ(MachineNameForUrl("A&B C?D/E%F#G"), "ABCDEFG");
  EXPECT_EQ(MachineNameForUrl("ABCDEFGHIJKLMNOPQRS"), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(MachineNameForUrl(""), "");
}

// ".." counts only as a whole segment: "a..b/" and "..x" pass, "a/.." does not.
TEST(IncomingTokenTest, RefusesWhatWouldLeaveTheIncomingFolder) {
  for (const char* token : {"up0815/", "u/p 1/", "", "a..b/", "..x"}) {
    EXPECT_TRUE(IsUsableIncomingToken(token)) << token;
  }
  for (const char* token :
       {"../x/", "a/../b", "a/..", "..", "a?b", "a#b", "a\\b", "a\nb", "a\x7f"}) {
    EXPECT_FALSE(IsUsableIncomingToken(token)) << token;
  }
  EXPECT_TRUE(IsUsableIncomingToken(std::string(255, 'a')));
  EXPECT_FALSE(IsUsableIncomingToken(std::string(256, 'a')));
}

TEST(RevisionAnswerTest, AcceptsOnlyWhatLooksLikeARevision) {
  EXPECT_EQ(RevisionFromAnswer("7"), "7");
  EXPECT_EQ(RevisionFromAnswer("7\r\n"), "7");
  EXPECT_EQ(RevisionFromAnswer("A.2_b-3\n"), "A.2_b-3");
  EXPECT_EQ(RevisionFromAnswer(std::string(32, '9')), std::string(32, '9'));
  // Only trailing line ends are dropped: "S_FALSE\r\n" is trimmed and then met as a status word,
  // while "\n7" keeps its newline and fails the character test.
  for (std::string answer :
       {std::string(33, '9'), std::string("<html>error</html>"), std::string("Error: disk full"),
        std::string("\r\n"), std::string(""), std::string("S_OK"), std::string("S_FALSE\r\n"),
        std::string("S_TRUE"), std::string("E_NOTFOUND"), std::string("7 8"), std::string("\n7")}) {
    EXPECT_EQ(RevisionFromAnswer(answer), std::nullopt) << answer;
  }
}

}  // namespace
}  // namespace dovetail
