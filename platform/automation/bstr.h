// BSTR: a length-prefixed UTF-16 string, and its conversion to and from the
// UTF-8 text the component works with inside.
//
// Text inside the component is bytes. Bytes that are not valid UTF-8 survive
// a round trip: each one becomes the lone surrogate U+DC80 + byte in the BSTR
// and turns back into the same byte on the way out.
#ifndef DOVETAIL_PLATFORM_AUTOMATION_BSTR_H_
#define DOVETAIL_PLATFORM_AUTOMATION_BSTR_H_

#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/automation/windows_sdk.h"
#endif

namespace dovetail {

#ifdef _WIN32
// The platform's BSTR (its OLECHAR is wchar_t there), allocated by oleaut32,
// so that a caller frees what the component hands out with SysFreeString.
using ::OLECHAR;
using ::BSTR;
using ::SysAllocStringLen;
using ::SysAllocString;
using ::SysFreeString;
using ::SysStringLen;
#else
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// Returns a new BSTR holding `len` characters of `s` (which may be null for an
// uninitialised string of that length), or null when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len);
// Returns a new BSTR copy of the zero-terminated `s`; null for null.
BSTR SysAllocString(const OLECHAR* s);
void SysFreeString(BSTR s);
// Number of characters; 0 for null.
std::uint32_t SysStringLen(BSTR s);
#endif  // _WIN32
static_assert(sizeof(OLECHAR) == sizeof(char16_t), "automation text is UTF-16");

// The code units of BSTR `s` (its length from the prefix); empty for null.
std::u16string_view BstrUnits(const OLECHAR* s);
// The code units of the zero-terminated `s` (a name, a command line); empty for null.
std::u16string_view StringUnits(const OLECHAR* s);
// `units` as the automation character type, for a call that takes OLECHAR text.
inline const OLECHAR* OleText(const char16_t* units) {
  return reinterpret_cast<const OLECHAR*>(units);
}

// Returns a new BSTR holding `utf8` (never null unless memory runs out).
BSTR BstrFromUtf8(std::string_view utf8);
// Returns the text of `s`; the empty text for null.
std::string Utf8FromBstr(const OLECHAR* s);
std::string Utf8FromUtf16(std::u16string_view s);
std::u16string Utf16FromUtf8(std::string_view utf8);

// Builds a BSTR from UTF-8 text that arrives in pieces (a page answer as it
// comes off the network), converting each piece at once, so the whole text
// is never held twice. A sequence cut between two pieces is joined; the
// result is the one BstrFromUtf8 gives for the pieces put together.
class BstrBuilder {
 public:
  BstrBuilder() = default;
  BstrBuilder(const BstrBuilder&) = delete;
  BstrBuilder& operator=(const BstrBuilder&) = delete;
  ~BstrBuilder();

  // Makes room for `bytes` more bytes of text. False when memory runs out.
  bool Reserve(std::size_t bytes);
  // False when memory runs out or the text would pass the largest BSTR.
  bool Append(std::string_view utf8);
  // The text so far as a new BSTR, the builder left empty; null when memory
  // runs out.
  BSTR Finish();
  // Drops the text so far.
  void Clear();

 private:
  char* block_ = nullptr;     // the length prefix, then the code units
  std::size_t units_ = 0;     // code units written
  std::size_t capacity_ = 0;  // code units that fit, the terminator aside
  char pending_[4] = {};      // the start of a sequence cut at a piece's end
  std::size_t pendingBytes_ = 0;
  bool failed_ = false;
};

// Owns one BSTR; frees it on destruction.
class UniqueBstr {
 public:
  UniqueBstr() = default;
  explicit UniqueBstr(BSTR s) : s_(s) {}
  explicit UniqueBstr(std::string_view utf8) : s_(BstrFromUtf8(utf8)) {}
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  UniqueBstr(UniqueBstr&& o) noexcept : s_(o.Release()) {}
  UniqueBstr& operator=(UniqueBstr&& o) noexcept {
    Reset(o.Release());
    return *this;
  }
  ~UniqueBstr() { SysFreeString(s_); }

  BSTR get() const { return s_; }
  // Frees the held string and returns the slot for an out parameter.
  BSTR* Out() {
    Reset(nullptr);
    return &s_;
  }
  BSTR Release() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }
  void Reset(BSTR s) {
    SysFreeString(s_);
    s_ = s;
  }
  bool IsNull() const { return s_ == nullptr; }
  std::string Utf8() const { return Utf8FromBstr(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_AUTOMATION_BSTR_H_
