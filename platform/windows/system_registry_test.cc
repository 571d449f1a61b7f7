// The system registry store, against the registry of the Wine prefix (or of
// the Windows user running the tests), below a key of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/registry/registry.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

using ::testing::UnorderedElementsAre;

// Each test works below a randomly numbered key of the current user, which the destructor removes
// with everything in it, also after a failed assertion.
class SystemRegistry : public ::testing::Test {
 protected:
  SystemRegistry() : unset_("DOVETAIL_REGISTRY_DIR", std::nullopt) {}
  ~SystemRegistry() override { registry.DeleteKeyTree(HKEY_CURRENT_USER, base); }

  // Must stay declared before `registry`: members are initialized in this order, and
  // Registry::Default() reads the variable.
  ScopedEnvironment unset_;
  Registry registry = Registry::Default();
  const std::string base = "Software\\DovetailTest\\" + std::to_string(std::random_device()());
};

TEST_F(SystemRegistry, ValuesKeysAndTreesRoundTrip) {
  EXPECT_TRUE(registry.RootFile(HKEY_CURRENT_USER).empty());  // no file: the system's own
  // The doubled and the trailing separator are deliberate, and the non-ASCII letter (u with
  // diaeresis) exercises the UTF-8 conversion.
  std::string key = base + "\\Working Folders\\\\C:\\Zeichnungen \xC3\xBC\\";
  ASSERT_TRUE(registry.WriteText(HKEY_CURRENT_USER, key, "", "default \xE2\x82\xAC"));
  ASSERT_TRUE(registry.WriteText(HKEY_CURRENT_USER, key, "Path", "/main/docs/"));
  ASSERT_TRUE(registry.WriteDword(HKEY_CURRENT_USER, key, "Mode", 0x2A));
  // Names are found without regard to case; doubled separators name the same key.
  std::string other = base + "\\working folders\\C:\\ZEICHNUNGEN \xC3\x9C";
  // Without a value name, the key's default value is read, the one written above under "".
  EXPECT_EQ(registry.ReadText(HKEY_CURRENT_USER, other), "default \xE2\x82\xAC");
  EXPECT_EQ(registry.ReadText(HKEY_CURRENT_USER, other, "PATH"), "/main/docs/");
  EXPECT_EQ(registry.ReadDword(HKEY_CURRENT_USER, other, "mode"), 0x2Au);
  // A value of the other type, or none, reads as missing.
  EXPECT_FALSE(registry.ReadDword(HKEY_CURRENT_USER, key, "Path"));
  // The four bytes of the number are read successfully; it is the type that makes ReadText refuse
  // them.
  EXPECT_FALSE(registry.ReadText(HKEY_CURRENT_USER, key, "Mode"));
  EXPECT_FALSE(registry.ReadText(HKEY_CURRENT_USER, key, "None"));
  EXPECT_FALSE(registry.ReadText(HKEY_CURRENT_USER, base + "\\None", "Path"));
  // Only direct children are listed, and the doubled separator has left no empty name among them.
  EXPECT_THAT(registry.SubkeyNames(HKEY_CURRENT_USER, base + "\\Working Folders"),
              UnorderedElementsAre("C:"));
  EXPECT_TRUE(registry.DeleteValue(HKEY_CURRENT_USER, key, "Path"));
  // The value is already gone, so a second removal reports false.
  EXPECT_FALSE(registry.DeleteValue(HKEY_CURRENT_USER, key, "Path"));
  EXPECT_TRUE(registry.DeleteKeyTree(HKEY_CURRENT_USER, base + "\\Working Folders"));
  EXPECT_FALSE(registry.KeyExists(HKEY_CURRENT_USER, key));
  EXPECT_FALSE(registry.DeleteKeyTree(HKEY_CURRENT_USER, base + "\\Working Folders"));
}

// The valid change comes first on purpose: had changes been made while checking, "A" would exist
// by the time the overlong name was refused.
TEST_F(SystemRegistry, BatchesCheckEveryKeyBeforeChangingAny) {
  // A single key name of 300 characters is over the system's limit of 255.
  std::string tooLong = base + "\\" + std::string(300, 'k');
  RegistryStatus status = registry.Apply(
      HKEY_CURRENT_USER, {{RegistryChange::kSetText, base + "\\A", "x", "1"},
                          {RegistryChange::kCreateKey, tooLong, {}, {}}});
  EXPECT_EQ(status.failure, RegistryStatus::kInvalidKey);
  EXPECT_FALSE(registry.KeyExists(HKEY_CURRENT_USER, base + "\\A"));
  // Changes take effect in order, so "A" is created and then removed again, while deleting the
  // absent "Missing" does not fail the batch.
  ASSERT_TRUE(registry.Apply(HKEY_CURRENT_USER,
                             {{RegistryChange::kSetText, base + "\\A", "x", "1"},
                              {RegistryChange::kCreateKey, base + "\\B\\C", {}, {}},
                              {RegistryChange::kDeleteKeyTree, base + "\\Missing", {}, {}},
                              {RegistryChange::kDeleteKeyTree, base + "\\A", {}, {}}}));
  EXPECT_FALSE(registry.KeyExists(HKEY_CURRENT_USER, base + "\\A"));
  EXPECT_TRUE(registry.KeyExists(HKEY_CURRENT_USER, base + "\\B\\C"));
}

TEST_F(SystemRegistry, ClassesAreReadThroughTheClassesRoot) {
  // What registration writes for the machine is what class creation reads.
  std::string progId = "DovetailTest.Probe" + base.substr(base.rfind('\\') + 1);
  std::string machineKey = "Software\\Classes\\" + progId;
  // Writing below the machine root needs rights the user may lack, so a refusal skips the test
  // instead of failing it.
  if (!registry.WriteText(HKEY_LOCAL_MACHINE, machineKey + "\\CLSID", "", "{X}")) {
    GTEST_SKIP() << "the machine root is not writable here";
  }
  EXPECT_EQ(registry.ReadText(HKEY_CLASSES_ROOT, progId + "\\CLSID"), "{X}");
  // Removed here because the fixture's destructor only cleans up below the current user's root.
  EXPECT_TRUE(registry.DeleteKeyTree(HKEY_LOCAL_MACHINE, machineKey));
  EXPECT_FALSE(registry.KeyExists(HKEY_CLASSES_ROOT, progId));
}

// Does without the fixture, which unsets the very variable this test has to set.
TEST(RegistryDefault, TheFolderVariableStillChoosesTheFileStore) {
  ScratchFolder scratch;
  ScopedEnvironment folder("DOVETAIL_REGISTRY_DIR", scratch.path());
  Registry registry = Registry::Default();
  ASSERT_TRUE(registry.WriteText(HKEY_CURRENT_USER, "Software\\Dovetail", "a", "b"));
  EXPECT_EQ(registry.RootFile(HKEY_CURRENT_USER), scratch.path() + "/user.reg");
  EXPECT_TRUE(FileExists(registry.RootFile(HKEY_CURRENT_USER)));
  // The file store, too, finds keys and value names without regard to case.
  EXPECT_EQ(registry.ReadText(HKEY_CURRENT_USER, "software\\dovetail", "A"), "b");
}

}  // namespace
}  // namespace dovetail
