// GUID: the 128-bit identifier of classes, interfaces and files.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_GUID_H_
#define DOVETAIL_PLATFORM_AUTOMATION_GUID_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/hresult.h"

namespace dovetail {

#ifdef _WIN32
// The platform's GUID, with its own operator== (REFIID and REFCLSID are
// macros there).
using ::GUID;
using ::IID;
using ::CLSID;
#else
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend bool operator==(const GUID& a, const GUID& b) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#endif  // _WIN32

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, any case).
std::optional<GUID> ParseGuid(std::string_view text);
// Formats as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string FormatGuid(const GUID& guid);
#ifdef _WIN32
using ::CoCreateGuid;
#else
// A new random (version 4) GUID from the system's strong random source.
HRESULT CoCreateGuid(GUID* guid);
#endif

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_GUID_H_
