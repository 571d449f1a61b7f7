/*
 * Checks the satellite texts first one step at a time, as search paths, parsing and merging, and
 * then as a whole with real files. The first three tests touch no file and compare returned
 * values. The fixture's tests write a file into a scratch folder that stands in for the user's
 * data folder, call UseSatelliteTexts and look at what LoadText and FormatText then return.
 */
#include "com/satellite_texts.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "core/string_table.h"
#include "platform/files.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

using ::testing::ElementsAre;

TEST(SatelliteTexts, LookedForInTheDataFolders) {
  ScopedEnvironment home("XDG_DATA_HOME", "/h/data");
  ScopedEnvironment dirs("XDG_DATA_DIRS", "/opt/share/:relative:/usr/share");
  EXPECT_THAT(SatelliteTextPaths(),
              ElementsAre("/h/data/dovetail/DovetailLg", "/opt/share/dovetail/DovetailLg",
                          "/usr/share/dovetail/DovetailLg"));
  // Laid over the two settings above, these show the defaults: the folder under HOME comes first,
  // and the trailing slashes of the default list are gone from the paths.
  ScopedEnvironment noHome("XDG_DATA_HOME", std::nullopt);
  ScopedEnvironment noDirs("XDG_DATA_DIRS", std::nullopt);
  ScopedEnvironment user("HOME", "/home/u");
  EXPECT_THAT(SatelliteTextPaths(),
              ElementsAre("/home/u/.local/share/dovetail/DovetailLg",
                          "/usr/local/share/dovetail/DovetailLg", "/usr/share/dovetail/DovetailLg"));
}

TEST(SatelliteTexts, ParsesIdentifiersAndEscapedTexts) {
  std::string error;
  // Covers both separators, a carriage return before the line feed, and backslashes before
  // characters that are not escapes, which have to survive.
  std::optional<TextTable> texts = ParseSatelliteTexts(
      "# translated\n\n133 Sumpf\r\n111\tFEHLER: keine Verbindung\n"
      "150 a\\nb\\tc\\\\d \\' \\\"e\\\" %d\n",
      &error);
  ASSERT_TRUE(texts) << error;
  EXPECT_EQ(*texts, (TextTable{{111, "FEHLER: keine Verbindung"},
                               {133, "Sumpf"},
                               {150, "a\nb\tc\\d \\' \\\"e\\\" %d"}}));
  // The first and last lack a separator, the second has no number, and 103, 99 and -133 are
  // numbers without a text of the component.
  for (const char* bad : {"133Sumpf\n", "x Sumpf\n", "103 the dialog is no text\n",
                          "99 Sumpf\n", "-133 Sumpf\n", "133\n"}) {
    EXPECT_FALSE(ParseSatelliteTexts(bad, &error)) << bad;
  }
  EXPECT_EQ(error, "line 1 is not an identifier of a text and its text");
}

TEST(SatelliteTexts, ErrorTextsStayErrorTexts) {
  TextTable merged = MergeSatelliteTexts({
      {kTextMessageCaption, "Sumpf"},
      {kTextFailedToConnect, "ERROR: Keine Verbindung."},
      {kTextNoConfiguration, "Keine Konfiguration."},  // would not read as an error
      {kTextNoValidResponse, ""},
  });
  EXPECT_EQ(merged[kTextMessageCaption], "Sumpf");
  EXPECT_EQ(merged[kTextFailedToConnect], "ERROR: Keine Verbindung.");
  EXPECT_EQ(merged[kTextNoConfiguration], BuiltInText(kTextNoConfiguration));
  // An empty replacement does not read as an error text, so it loses to the built-in one.
  EXPECT_EQ(merged[kTextNoValidResponse], BuiltInText(kTextNoValidResponse));
  EXPECT_EQ(merged[kTextSelectWorkingFolder], BuiltInText(kTextSelectWorkingFolder));
  // The merge leaves out identifiers that have no built-in text instead of giving them an empty
  // one.
  EXPECT_EQ(merged.count(103), 0u);
}

// The file as the component meets it: found in the user's data folder,
// checked, read, and its texts used, or refused and the component's own kept.
class SatelliteFile : public ::testing::Test {
 protected:
  // The installed table is shared by the whole process and would otherwise carry over into the
  // next test.
  ~SatelliteFile() override { UseTextResources(nullptr); }
  void Write(const std::string& text, unsigned mode) {
    ASSERT_TRUE(CreateFolders(folder + "/dovetail"));
    ASSERT_TRUE(WriteFileAtomically(path, text));
    // chmod sets the exact bits, which the process's umask could otherwise reduce.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  ScratchFolder scratch;
  // The members below are initialized in this order, each from the ones before it, so the order
  // must stay.
  const std::string folder = scratch.path();
  const std::string path = folder + "/dovetail/DovetailLg";
  ScopedEnvironment home{"XDG_DATA_HOME", folder};
  ScopedEnvironment dirs{"XDG_DATA_DIRS", folder + "/none"};
};

TEST_F(SatelliteFile, ReplacesTextsAndKeepsFormatDirectivesAsText) {
  Write("110 ERROR: '%s' gibt es schon %n%x%s.\n152 Arbeitsordner:\n", 0644);
  ASSERT_TRUE(UseSatelliteTexts());
  EXPECT_EQ(LoadText(kTextSelectWorkingFolder), "Arbeitsordner:");
  // The "%s" inside the file name is not expanded again, and the "%n", "%x" and second "%s" of the
  // translated text come out unchanged.
  EXPECT_EQ(FormatText(kTextNameExistsOnServer, "a%s%n.prt"),
            "ERROR: 'a%s%n.prt' gibt es schon %n%x%s.");
  EXPECT_EQ(LoadText(kTextFailedToConnect), BuiltInText(kTextFailedToConnect));
}

TEST_F(SatelliteFile, HostileOrBrokenFilesChangeNothing) {
  // The first file is writable by its group and the second by others. The third has good
  // permissions, but its second line makes the parser refuse the valid first line too.
  for (auto [text, mode] : {std::pair<const char*, unsigned>{"111 ERROR: other\n", 0664},
                            {"111 ERROR: other\n", 0646},
                            {"111 ERROR: other\nnot a text line\n", 0644}}) {
    Write(text, mode);
    EXPECT_FALSE(UseSatelliteTexts()) << text << std::oct << mode;
    EXPECT_EQ(LoadText(kTextFailedToConnect), "ERROR: Failed to connect to server.");
  }
}

TEST_F(SatelliteFile, WithoutOneTheComponentsOwnTextsStay) {
  EXPECT_FALSE(UseSatelliteTexts());
  EXPECT_EQ(LoadText(kTextMessageCaption), "SiltMarsh");
}

}  // namespace
}  // namespace dovetail
