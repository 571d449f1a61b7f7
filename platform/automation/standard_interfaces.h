// Standard interfaces an automation object hosted by pages answers besides
// IDispatch: script safety, connection points and error-information support.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_STANDARD_INTERFACES_H_
#define DOVETAIL_PLATFORM_AUTOMATION_STANDARD_INTERFACES_H_

#include "platform/automation/unknown.h"

namespace dovetail {

#ifdef _WIN32
// The platform's own (INTERFACESAFE_ constants are macros there).
using ::DWORD;
using ::CONNECTDATA;
using ::IConnectionPoint;
using ::IConnectionPointContainer;
using ::IEnumConnectionPoints;
using ::IEnumConnections;
using ::IObjectSafety;
using ::ISupportErrorInfo;
#else
using DWORD = std::uint32_t;

// Bit flags, so an object that offers both reports 0x1 | 0x2 = 0x3.
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) = 0;
  // `mask` selects the options to change and `enabled` gives their new state: mask 0x3 with
  // enabled 0x1 turns the first on and the second off.
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) = 0;

 protected:
  // Protected, so that code holding an interface pointer cannot delete through it and has to call
  // Release; the other interfaces here do the same.
  ~IObjectSafety() = default;
};

struct IConnectionPoint;
// IConnectionPoint names the container in a signature before the container is defined.
struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
  // Fewer than `count` items gives S_FALSE, which is a success code, so callers rely on `fetched`.
  // Each pUnk handed out carries a reference that the caller releases.
  virtual HRESULT Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** copy) = 0;

 protected:
  ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The cookie identifies this connection and is what Unadvise takes to end it.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

// Tells a caller whether a failed call of an interface leaves error
// information (error_info.h).
struct ISupportErrorInfo : IUnknown {
  // The answer is S_OK for yes and S_FALSE for no; SUCCEEDED accepts both and cannot tell them
  // apart.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

struct IEnumConnectionPoints : IUnknown {
  // Callers release each returned point.
  virtual HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  // `riid` names the outgoing interface that a sink implements, not an interface of the container.
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

constexpr IID IID_IObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
// This ID and the next three differ only in the last digit of their first field, 4 to 7.
constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IEnumConnections = {
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xF1, 0xD0}};
#endif  // _WIN32

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_STANDARD_INTERFACES_H_
