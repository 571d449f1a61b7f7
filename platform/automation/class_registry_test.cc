/*
 * Runs ProgID lookup and class creation against a registry kept in a scratch folder, with real
 * shared libraries behind the entries. Each test writes the keys it needs through the fixture's
 * helpers or directly, then calls the lookup or creation functions and checks both the result code
 * and the out parameter. Refusals are told apart by where they arise: in the registry, while
 * loading the library, or in the library's own factory.
 */
#include "platform/automation/class_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/automation/testdata/test_class.h"
#include "platform/files.h"
#include "platform/registry/registry.h"
#include "testing/scratch.h"

namespace dovetail {
namespace {

// A second identifier, used where a test needs a class other than CLSID_TestClass.
constexpr CLSID kOtherClass = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class ClassRegistryTest : public testing::Test {
 protected:

  // A failed ASSERT in this helper or the next leaves only the helper; the calling test runs on,
  // though it is marked as failed.
  void RegisterLibrary(const CLSID& clsid, const std::string& path) {
    ASSERT_TRUE(registry_.WriteText(HKEY_CLASSES_ROOT,
                                    "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32", "", path));
  }
  // An empty `clsid` or `curVer` leaves that key out altogether, which is how a ProgID with only a
  // CurVer is made.
  void RegisterProgId(const std::string& progId, const std::string& clsid,
                      const std::string& curVer = {}) {
    if (!clsid.empty()) {
      ASSERT_TRUE(registry_.WriteText(HKEY_CLASSES_ROOT, progId + "\\CLSID", "", clsid));
    }
    if (!curVer.empty()) {
      ASSERT_TRUE(registry_.WriteText(HKEY_CLASSES_ROOT, progId + "\\CurVer", "", curVer));
    }
  }

  // Declaration order matters: the folder path is taken from the scratch folder and the registry
  // is opened on that path, so each member needs the one before it.
  ScratchFolder scratch_;
  const std::string folder_ = scratch_.path();
  Registry registry_ = Registry::InFolder(folder_);
};

TEST_F(ClassRegistryTest, ProgIdLeadsToItsClass) {
  const std::string test = FormatGuid(CLSID_TestClass);
  const std::string other = FormatGuid(kOtherClass);
  // Stored in lower case to show that the text of a CLSID parses in either case.
  RegisterProgId("Test.Class.1", Lowercase(test));
  RegisterProgId("Test.Class", other, "Test.Class.1");
  RegisterProgId("Own.Only", other);
  // The walk moves on to Not.There, finds no CLSID under it, and falls back to the one registered
  // for Dangling itself.
  RegisterProgId("Dangling", other, "Not.There");
  // Neither name has a CLSID. The walk stops after eight hops, back at Loop.A, and the lookup
  // fails instead of running forever.
  RegisterProgId("Loop.A", "", "Loop.B");
  RegisterProgId("Loop.B", "", "Loop.A");
  RegisterProgId("Bad.Clsid", "not a guid");
  const struct {
    const char* progId;
    HRESULT result;
    CLSID clsid;
  } kCases[] = {
      {"Test.Class.1", S_OK, CLSID_TestClass},
      {"test.class", S_OK, CLSID_TestClass},  // CurVer wins over the ProgID's own CLSID
      {"Own.Only", S_OK, kOtherClass},
      {"Dangling", S_OK, kOtherClass},
      {"Loop.A", REGDB_E_CLASSNOTREG, GUID_NULL},
      {"Bad.Clsid", REGDB_E_CLASSNOTREG, GUID_NULL},
      {"Never.Registered", REGDB_E_CLASSNOTREG, GUID_NULL},
      {"", REGDB_E_CLASSNOTREG, GUID_NULL},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.progId);
    // Starts as a real identifier, so the refused cases prove that the function resets it to
    // GUID_NULL.
    CLSID clsid = kOtherClass;
    EXPECT_EQ(CLSIDFromProgID(registry_, c.progId, &clsid), c.result);
    EXPECT_EQ(clsid, c.clsid);
  }
}

TEST_F(ClassRegistryTest, CreatesAnObjectFromItsLibrary) {
  // Key names are matched without regard to case, whoever wrote them.
  ASSERT_TRUE(registry_.WriteText(
      HKEY_CLASSES_ROOT, "clsid\\" + Lowercase(FormatGuid(CLSID_TestClass)) + "\\inprocserver32",
      "", TEST_CLASS_LIBRARY));
  ITestObject* object = nullptr;
  ASSERT_EQ(CoCreateInstance(registry_, CLSID_TestClass, nullptr, IID_ITestObject,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Answer(), 42);
  // Zero means the caller held the only reference: creation through the factory left none behind.
  EXPECT_EQ(object->Release(), 0u);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(registry_, CLSID_TestClass, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_NE(factory, nullptr);
  factory->Release();
}

TEST_F(ClassRegistryTest, PassesOnTheFactoryRefusals) {
  RegisterLibrary(CLSID_TestClass, TEST_CLASS_LIBRARY);
  ComPtr<ITestObject> outer;
  ASSERT_EQ(CoCreateInstance(registry_, CLSID_TestClass, nullptr, IID_ITestObject, outer.OutVoid()),
            S_OK);
  // Any non-null value will do; it lets the check below show that a refused call clears the out
  // parameter.
  void* object = &outer;
  // Any non-null outer object asks for aggregation, which the factory turns down; CoCreateInstance
  // hands back that code unchanged.
  EXPECT_EQ(CoCreateInstance(registry_, CLSID_TestClass, outer.get(), IID_ITestObject, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(registry_, CLSID_TestClass, nullptr, IID_IDispatch, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ClassRegistryTest, MissingClassesAndLibraries) {
  const std::string notALibrary = folder_ + "/not_a_library.so";
  ASSERT_TRUE(WriteFileAtomically(notALibrary, "just text\n"));
  // The key exists but holds no path, which counts as not registered rather than as a library that
  // fails to load.
  ASSERT_TRUE(registry_.CreateKey(HKEY_CLASSES_ROOT,
                                  "CLSID\\" + FormatGuid(kOtherClass) + "\\InprocServer32"));
  const struct {
    const char* name;
    std::string library;  // registered for CLSID_TestClass unless empty
    CLSID clsid;
    HRESULT result;
  } kCases[] = {
      {"not registered", "", CLSID_TestClass, REGDB_E_CLASSNOTREG},
      {"InprocServer32 without a path", "", kOtherClass, REGDB_E_CLASSNOTREG},
      {"library file missing", folder_ + "/missing.so", CLSID_TestClass, CLASS_E_CLASSNOTAVAILABLE},
      {"not a shared library", notALibrary, CLSID_TestClass, CLASS_E_CLASSNOTAVAILABLE},
      {"relative path", std::filesystem::path(TEST_CLASS_LIBRARY).filename().string(),
       CLSID_TestClass, CLASS_E_CLASSNOTAVAILABLE},
      {"no entry point", TEST_LIBRARY_WITHOUT_ENTRY, CLSID_TestClass, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous row registered, so an empty `library` really means no registration.
    // The key of kOtherClass lies outside this tree and stays.
    registry_.DeleteKeyTree(HKEY_CLASSES_ROOT, "CLSID\\" + FormatGuid(CLSID_TestClass));
    if (!c.library.empty()) RegisterLibrary(CLSID_TestClass, c.library);
    void* object = &object;
    EXPECT_EQ(CoGetClassObject(registry_, c.clsid, IID_IClassFactory, &object), c.result);
    EXPECT_EQ(object, nullptr);
    object = &object;
    // Creation fetches the factory through CoGetClassObject first, so the same code must come back
    // from both calls.
    EXPECT_EQ(CoCreateInstance(registry_, c.clsid, nullptr, IID_ITestObject, &object), c.result);
    EXPECT_EQ(object, nullptr);
  }
}

TEST_F(ClassRegistryTest, LibraryRefusesClassesItDoesNotServe) {
  // The library loads and has its entry point, so the refusal comes from DllGetClassObject itself,
  // which compares the identifier it is asked for.
  RegisterLibrary(kOtherClass, TEST_CLASS_LIBRARY);
  void* object = &object;
  EXPECT_EQ(CoCreateInstance(registry_, kOtherClass, nullptr, IID_ITestObject, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace dovetail
