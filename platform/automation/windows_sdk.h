// The Windows build's automation types are the platform's own: this header
// brings in the system headers that declare them (BSTR, VARIANT, DISPPARAMS,
// EXCEPINFO, IUnknown, IDispatch, IErrorInfo, the connection points), once
// and with the same settings everywhere. Included by the automation headers
// on Windows only.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_WINDOWS_SDK_H_
#define DOVETAIL_PLATFORM_AUTOMATION_WINDOWS_SDK_H_

#ifndef _WIN32
#error "the system's automation headers exist on Windows only"
#endif

// Only the kernel, COM and automation parts; no min/max macros.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <ocidl.h>
#include <oleauto.h>
#include <objsafe.h>
#include <olectl.h>

// Names the component's interfaces use for methods of their own, which the
// system headers turn into their A/W forms. Code of ours that calls these
// system functions names the W form itself.
#undef GetUserName
#undef GetObject
#undef MessageBox

#endif  // DOVETAIL_PLATFORM_AUTOMATION_WINDOWS_SDK_H_
