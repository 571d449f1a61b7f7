#include "platform/automation/bstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dovetail {

namespace {

// A BSTR points just after a 32-bit byte count and is followed by a zero
// (posix/bstr_alloc.cc); the builder keeps its growing text in that layout.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

}  // namespace

std::u16string_view BstrUnits(const OLECHAR* s) {
  if (s == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(s), SysStringLen(const_cast<BSTR>(s))};
}

std::u16string_view StringUnits(const OLECHAR* s) {
  if (s == nullptr) return {};
  return std::u16string_view(reinterpret_cast<const char16_t*>(s));
}

namespace {

// Converts `in` into `out`, which has room for in.size() code units (no UTF-8
// sequence yields more units than bytes). Returns the number of units
// written. Runs of ASCII are widened eight bytes at a time.
std::size_t ConvertUtf8ToUtf16(std::string_view in, char16_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t size = in.size();
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < size) {
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ull) != 0) break;
      for (int k = 0; k < 8; ++k) out[o + k] = bytes[i + k];
      i += 8;
      o += 8;
    }
    if (i >= size) break;
    unsigned char b0 = bytes[i];
    if (b0 < 0x80) {
      out[o++] = b0;
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t n = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1F;
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0F;
      n = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07;
      n = 4;
    }
    bool valid = n > 0 && i + n <= size;
    for (std::size_t k = 1; valid && k < n; ++k) {
      unsigned char b = bytes[i + k];
      if ((b & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (valid && ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out[o++] = static_cast<char16_t>(0xDC00 + b0);  // a raw byte, kept escaped
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(cp);
    }
    i += n;
  }
  return o;
}

// How many bytes at the end of `text` start a sequence that runs past it
// (0 to 3): those wait for the next piece.
std::size_t CutSequenceBytes(std::string_view text) {
  std::size_t look = std::min<std::size_t>(3, text.size());
  for (std::size_t back = 1; back <= look; ++back) {
    auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// The most code units a BSTR holds (its byte count is 32 bits).
constexpr std::size_t kMaxUnits = 0x7FFFFFFF / sizeof(OLECHAR);

}  // namespace

std::u16string Utf16FromUtf8(std::string_view in) {
  std::u16string out(in.size(), u'\0');
  out.resize(ConvertUtf8ToUtf16(in, out.data()));
  return out;
}

std::string Utf8FromUtf16(std::u16string_view in) {
  // ASCII text needs one byte a unit; the buffer grows when other text needs more.
  std::string out(in.size(), '\0');
  std::size_t o = 0;
  const std::size_t size = in.size();
  for (std::size_t i = 0; i < size; ++i) {
    while (i + 4 <= size) {
      std::uint64_t word;
      std::memcpy(&word, in.data() + i, sizeof word);
      if ((word & 0xFF80FF80FF80FF80ull) != 0) break;
      if (out.size() - o < 4) break;
      for (int k = 0; k < 4; ++k) out[o + k] = static_cast<char>(in[i + k]);
      i += 4;
      o += 4;
    }
    if (i >= size) break;
    if (out.size() - o < 4) out.resize(out.size() + out.size() / 2 + 8);
    std::uint32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
      out[o++] = static_cast<char>(cp - 0xDC00);  // an escaped raw byte
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // any other lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out[o++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      out[o++] = static_cast<char>(0xC0 | (cp >> 6));
      out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[o++] = static_cast<char>(0xE0 | (cp >> 12));
      out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out[o++] = static_cast<char>(0xF0 | (cp >> 18));
      out[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(o);
  return out;
}

BSTR BstrFromUtf8(std::string_view utf8) {
  BstrBuilder builder;
  if (!builder.Reserve(utf8.size()) || !builder.Append(utf8)) return nullptr;
  return builder.Finish();
}

BstrBuilder::~BstrBuilder() { std::free(block_); }

void BstrBuilder::Clear() {
  units_ = 0;
  pendingBytes_ = 0;
  failed_ = false;
}

bool BstrBuilder::Reserve(std::size_t bytes) {
  // Every byte yields at most one code unit; the cut sequence waits too.
  std::size_t needed = units_ + pendingBytes_ + bytes;
  if (needed <= capacity_ && block_ != nullptr) return true;
  if (needed > kMaxUnits) return false;
  std::size_t grown = std::max(needed, std::min(kMaxUnits, capacity_ + capacity_ / 2));
  auto* larger = static_cast<char*>(std::realloc(block_, kPrefix + (grown + 1) * sizeof(OLECHAR)));
  if (larger == nullptr) return false;
  block_ = larger;
  capacity_ = grown;
  return true;
}

bool BstrBuilder::Append(std::string_view utf8) {
  if (failed_ || !Reserve(utf8.size())) {
    failed_ = true;
    return false;
  }
  auto* text = reinterpret_cast<char16_t*>(block_ + kPrefix);
  // Completes a sequence cut at the end of the last piece.
  while (pendingBytes_ > 0 && !utf8.empty()) {
    pending_[pendingBytes_++] = utf8.front();
    utf8.remove_prefix(1);
    std::size_t cut = CutSequenceBytes(std::string_view(pending_, pendingBytes_));
    if (cut == pendingBytes_ && pendingBytes_ < 4) continue;
    std::size_t done = pendingBytes_ - cut;
    units_ += ConvertUtf8ToUtf16(std::string_view(pending_, done), text + units_);
    std::memmove(pending_, pending_ + done, cut);
    pendingBytes_ = cut;
    if (cut == 0) break;
  }
  if (pendingBytes_ > 0) return true;
  std::size_t cut = CutSequenceBytes(utf8);
  units_ += ConvertUtf8ToUtf16(utf8.substr(0, utf8.size() - cut), text + units_);
  if (cut > 0) std::memcpy(pending_, utf8.data() + utf8.size() - cut, cut);  // data() may be null
  pendingBytes_ = cut;
  return true;
}

BSTR BstrBuilder::Finish() {
  if (failed_ || !Reserve(0)) {
    Clear();
    return nullptr;
  }
  auto* text = reinterpret_cast<char16_t*>(block_ + kPrefix);
  // A sequence still cut at the end is not UTF-8: its bytes go as they are.
  units_ += ConvertUtf8ToUtf16(std::string_view(pending_, pendingBytes_), text + units_);
  pendingBytes_ = 0;
  text[units_] = 0;
#ifdef _WIN32
  // A BSTR the caller may free must come from oleaut32's allocator.
  BSTR result = SysAllocStringLen(OleText(text), static_cast<UINT>(units_));
  Clear();
  return result;
#else
  auto byteCount = static_cast<std::uint32_t>(units_ * sizeof(OLECHAR));
  std::memcpy(block_, &byteCount, kPrefix);
  char* block = block_;
  if (units_ < capacity_) {
    if (void* smaller = std::realloc(block, kPrefix + (units_ + 1) * sizeof(OLECHAR))) {
      block = static_cast<char*>(smaller);
    }
  }
  block_ = nullptr;
  units_ = capacity_ = 0;
  return reinterpret_cast<OLECHAR*>(block + kPrefix);
#endif
}

std::string Utf8FromBstr(const OLECHAR* s) { return Utf8FromUtf16(BstrUnits(s)); }

}  // namespace dovetail
