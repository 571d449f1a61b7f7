// Building blocks of the component objects: an object that counts its
// references and deletes itself at its last Release, the face through
// which an object answers one more interface with a pointer of its own, and
// the class factory a library hands out from DllGetClassObject.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_COM_OBJECT_H_
#define DOVETAIL_PLATFORM_AUTOMATION_COM_OBJECT_H_

#include <atomic>
#include <utility>

#include "platform/automation/unknown.h"

namespace dovetail {

// An object that counts its references, starting at one, and deletes itself
// at its last Release. QueryInterface answers IID_IUnknown and every
// identifier Answers accepts with its `Base` pointer. Arguments go to Base's
// constructor.
template <class Base>
class CountedObject : public Base {
 public:
  template <class... Args>
  explicit CountedObject(Args&&... args) : Base(std::forward<Args>(args)...) {}
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || Answers(riid)) {
      *object = static_cast<Base*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~CountedObject() = default;
  // True iff QueryInterface answers `riid` (IID_IUnknown aside).
  virtual bool Answers(REFIID riid) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

// A counted object with one interface besides IUnknown: `Iid`.
template <class Interface, const IID& Iid>
class RefCounted : public CountedObject<Interface> {
 protected:
  bool Answers(REFIID riid) const override { return riid == Iid; }
};

// Interface `Interface` of `Owner`, answered through a pointer of its own: its
// IUnknown part forwards to the owner, which counts the references of all its
// faces and answers QueryInterface for them. Arguments after the owner go to
// `Interface`'s constructor.
template <class Interface, class Owner>
class ForwardingFace : public Interface {
 public:
  template <class... Args>
  explicit ForwardingFace(Owner* owner, Args&&... args)
      : Interface(std::forward<Args>(args)...), owner_(owner) {}
  ForwardingFace(const ForwardingFace&) = delete;
  ForwardingFace& operator=(const ForwardingFace&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return owner_->QueryInterface(riid, object);
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

 protected:
  Owner* owner_;
};

// Answers IID_IUnknown and `Iid` with itself; an object that lives as long
// as its library, so references never free it.
template <class Interface>
class Permanent : public Interface {
 public:
  explicit Permanent(const IID& iid) : iid_(iid) {}
  Permanent(const Permanent&) = delete;
  Permanent& operator=(const Permanent&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid_) {
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

 private:
  IID iid_;
};

// The class factory of one class, permanent. `Create(riid, object)` makes a
// new instance; the factory counts the server locks DllCanUnloadNow asks about.
class StaticClassFactory final : public Permanent<IClassFactory> {
 public:
  using CreateFunction = HRESULT (*)(REFIID riid, void** object);
  explicit StaticClassFactory(CreateFunction create)
      : Permanent(IID_IClassFactory), create_(create) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(riid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    locks_ += lock != 0 ? 1 : -1;
    return S_OK;
  }
  long locks() const { return locks_.load(); }

  // DllGetClassObject's answer for `clsid`, when this factory serves `served`.
  HRESULT GetClassObject(REFCLSID clsid, REFCLSID served, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(clsid == served)) return CLASS_E_CLASSNOTAVAILABLE;
    return QueryInterface(riid, object);
  }

 private:
  CreateFunction create_;
  std::atomic<long> locks_{0};
};

// Defines a class library's exported DllGetClassObject: `factory`, a
// StaticClassFactory in namespace dovetail, serves `served` (a CLSID there).
#define DOVETAIL_EXPORT_CLASS_OBJECT(factory, served)                                      \
  extern "C" __attribute__((visibility("default"))) dovetail::HRESULT DllGetClassObject( \
      dovetail::REFCLSID clsid, dovetail::REFIID riid, void** object) {                  \
    using namespace dovetail;                                                            \
    return factory.GetClassObject(clsid, served, riid, object);                          \
  }

// Creates a T (one reference), asks it for `riid` and drops the creation
// reference. A constructor that throws gives E_OUTOFMEMORY or E_UNEXPECTED.
template <class T>
HRESULT CreateAndQuery(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return CatchAtBoundary([&] {
    T* created = new T();
    HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  });
}

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_COM_OBJECT_H_
