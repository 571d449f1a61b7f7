/*
 * Checks that exceptions become result codes at the component boundary, and that an interface face
 * shares its owner's reference count and identity. The throwing cases run through CatchAtBoundary
 * directly and through CreateAndQuery.
 */
#include "platform/automation/com_object.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/automation/standard_interfaces.h"

namespace dovetail {
namespace {

TEST(CatchAtBoundary, TurnsWhatIsThrownIntoAResult) {
  EXPECT_EQ(CatchAtBoundary([] { return S_FALSE; }), S_FALSE);
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  EXPECT_EQ(CatchAtBoundary([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(CatchAtBoundary([]() -> HRESULT { throw std::runtime_error("x"); }), E_UNEXPECTED);
  EXPECT_EQ(CatchAtBoundary([]() -> HRESULT { throw 1; }), E_UNEXPECTED);
}

// An object whose constructor fails the way its test case says.
struct Failing {
  // Static because CreateAndQuery constructs its T without arguments.
  static inline int mode = 0;
  Failing() {
    if (mode == 1) throw std::bad_alloc();
    throw std::runtime_error("constructor failed");
  }
  // Needed only for the template to compile: the constructor always throws, so neither method
  // runs.
  HRESULT QueryInterface(REFIID, void**) { return S_OK; }
  void Release() {}
};

TEST(CreateAndQuery, AConstructorThatThrowsGivesAResultAndNoObject) {
  for (int mode : {1, 2}) {
    Failing::mode = mode;
    void* object = &mode;
    EXPECT_EQ(CreateAndQuery<Failing>(IID_IUnknown, &object),
              mode == 1 ? E_OUTOFMEMORY : E_UNEXPECTED);
    EXPECT_EQ(object, nullptr);
  }
}

// An owner that answers IObjectSafety through a face of its own.
class Owner final : public RefCounted<IUnknown, IID_IUnknown> {
 public:
  class Safety final : public ForwardingFace<IObjectSafety, Owner> {
   public:
    explicit Safety(Owner* owner) : ForwardingFace(owner) {}
    HRESULT GetInterfaceSafetyOptions(REFIID, DWORD*, DWORD*) override { return S_OK; }
    HRESULT SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) override { return S_OK; }
  };

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IObjectSafety) {
      *object = static_cast<IObjectSafety*>(&safety);
      // Counted on the owner, where the face's Release will drop it.
      AddRef();
      return S_OK;
    }
    return RefCounted::QueryInterface(riid, object);
  }

  Safety safety{this};
};

TEST(ForwardingFace, CountsAndAnswersOnItsOwner) {
  auto* owner = new Owner;
  IObjectSafety* face = &owner->safety;
  // The new owner starts at one, so this makes two and the query below three; the releases then
  // count 2, 1, 0.
  EXPECT_EQ(face->AddRef(), 2u);
  void* unknown = nullptr;
  ASSERT_EQ(face->QueryInterface(IID_IUnknown, &unknown), S_OK);
  // Asking any face for IUnknown must give the same pointer, since callers compare it to identify
  // an object.
  EXPECT_EQ(unknown, static_cast<IUnknown*>(owner));
  EXPECT_EQ(owner->Release(), 2u);
  EXPECT_EQ(face->Release(), 1u);
  EXPECT_EQ(face->Release(), 0u);  // the owner is gone with its last reference
}

}  // namespace
}  // namespace dovetail
