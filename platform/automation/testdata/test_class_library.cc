// A class library for the tests of class creation: serves CLSID_TestClass,
// whose objects implement ITestObject.
#include "platform/automation/com_object.h"
#include "platform/automation/testdata/test_class.h"

namespace dovetail {
namespace {

class TestObject final : public RefCounted<ITestObject, IID_ITestObject> {
 public:
  int Answer() override { return 42; }
};

StaticClassFactory factory(&CreateAndQuery<TestObject>);

}  // namespace
}  // namespace dovetail

DOVETAIL_EXPORT_CLASS_OBJECT(factory, CLSID_TestClass)
