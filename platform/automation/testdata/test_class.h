// The class that test_class_library serves, shared by the library and its tests.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_TESTDATA_TEST_CLASS_H_
#define DOVETAIL_PLATFORM_AUTOMATION_TESTDATA_TEST_CLASS_H_

#include "platform/automation/unknown.h"

namespace dovetail {

constexpr CLSID CLSID_TestClass = {
    0x6B1F2C3D, 0x4E5A, 0x4B6C, {0x8D, 0x7E, 0x9F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E}};
constexpr IID IID_ITestObject = {
    0x0C9D8E7F, 0x6A5B, 0x4C3D, {0xAE, 0x1F, 0x20, 0x31, 0x42, 0x53, 0x64, 0x75}};

struct ITestObject : IUnknown {
  // Always 42.
  virtual int Answer() = 0;

 protected:
  ~ITestObject() = default;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_TESTDATA_TEST_CLASS_H_
