/*
 * Checks that the sectors and directory of a compound file hang together. The header gives the
 * sector size and the starting points, the allocation table is loaded from them, and the directory
 * and mini stream are then reached through that table, so the steps must run in this order. A last
 * walk over the directory tree checks the chain of each stream it reaches. Sectors are marked as
 * they are claimed, and one claimed twice or lying outside the file fails the check, which rules
 * out loops and shared sectors.
 */
#include "docprops/internal/compound_file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "docprops/internal/byte_reader.h"
#include "docprops/storage_errors.h"

namespace dovetail {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDirectoryEntryBytes = 128;
constexpr std::uint32_t kMiniSectorBytes = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
// Values from here up are not sector numbers. Sector counts are capped at this value, so an end or
// "none" marker cannot pass a range check.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint8_t kTypeStorage = 1;
constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;

// Reads exactly n bytes or fails. pread may return fewer, so the loop goes on from done; a return
// of 0 means the file ended early.
bool ReadAt(int fd, std::uint64_t offset, std::size_t n, std::string* out) {
  out->resize(n);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, out->data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// left, right and child are indexes into entries_, or kNoStream. start is a sector number, or a
// mini sector number for a stream below the cutoff.
struct DirectoryEntry {
  std::uint8_t type;
  std::uint32_t left, right, child, start;
  std::uint64_t size;
};

class Checker {
 public:
  Checker(int fd, std::uint64_t fileBytes) : fd_(fd), fileBytes_(fileBytes) {}

  HRESULT Run() {
    std::string header;
    if (!ReadAt(fd_, 0, kHeaderBytes, &header)) return STG_E_INVALIDHEADER;
    HRESULT hr = ReadHeader(header);
    if (FAILED(hr)) return hr;
    if (!ReadFat(header)) return STG_E_DOCFILECORRUPT;
    if (!ReadDirectory() || !ReadMiniStream()) return STG_E_DOCFILECORRUPT;
    return CheckTree() ? S_OK : STG_E_DOCFILECORRUPT;
  }

 private:
  HRESULT ReadHeader(std::string_view header) {
    if (std::memcmp(header.data(), kSignature, sizeof kSignature) != 0) {
      return STG_E_INVALIDHEADER;
    }
    ByteReader r(header.substr(24));
    std::uint16_t minor = 0, major = 0, byteOrder = 0, sectorShift = 0, miniShift = 0;
    r.U16(&minor);
    r.U16(&major);
    r.U16(&byteOrder);
    r.U16(&sectorShift);
    r.U16(&miniShift);
    bool shiftOk = (major == 3 && sectorShift == 9) || (major == 4 && sectorShift == 12);
    if (byteOrder != 0xFFFE || !shiftOk || miniShift != 6) return STG_E_INVALIDHEADER;
    sectorBytes_ = 1u << sectorShift;
    if (fileBytes_ < sectorBytes_) return STG_E_DOCFILECORRUPT;
    // The header fills a whole sector, and a partial last sector is not counted: 2000 bytes in
    // 512-byte sectors give (2000 - 512) / 512 = 2.
    std::uint64_t sectors = (fileBytes_ - sectorBytes_) / sectorBytes_;
    sectorCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, kMaxRegularSector));
    ByteReader fields(header.substr(44));
    std::uint32_t transaction = 0, cutoff = 0;
    fields.U32(&fatSectors_);
    fields.U32(&directoryStart_);
    fields.U32(&transaction);
    fields.U32(&cutoff);
    fields.U32(&miniFatStart_);
    fields.U32(&miniFatSectors_);
    fields.U32(&difatStart_);
    fields.U32(&difatSectors_);
    if (cutoff != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
    owned_.assign(sectorCount_, false);
    major_ = major;
    return S_OK;
  }

  bool Own(std::uint32_t sector) {
    if (sector >= sectorCount_ || owned_[sector]) return false;
    owned_[sector] = true;
    return true;
  }

  bool ReadSector(std::uint32_t sector, std::string* out) {
    // Sector 0 follows the header, so sector 2 of 512 bytes starts at 3 * 512 = 1536. Widening
    // first keeps the product from wrapping at 32 bits.
    return ReadAt(fd_, (static_cast<std::uint64_t>(sector) + 1) * sectorBytes_, sectorBytes_, out);
  }

  bool ReadFat(std::string_view header) {
    std::uint32_t perSector = sectorBytes_ / 4;
    // Bounding the count by the file's size also bounds the memory reserved for fat_ below.
    if (fatSectors_ > sectorCount_) return false;
    std::vector<std::uint32_t> fatList;
    ByteReader inHeader(header.substr(76));
    // The header lists the first 109 table sectors, from offset 76 to its end: 76 + 109 * 4 = 512.
    for (std::size_t i = 0; i < kHeaderDifatEntries && fatList.size() < fatSectors_; ++i) {
      std::uint32_t s = 0;
      inHeader.U32(&s);
      fatList.push_back(s);
    }
    std::uint32_t next = difatStart_;
    std::string sector;
    for (std::uint32_t n = 0; n < difatSectors_ && fatList.size() < fatSectors_; ++n) {
      if (!Own(next) || !ReadSector(next, &sector)) return false;
      ByteReader r(sector);
      // The last slot links to the next list sector, so a 512-byte sector holds 127 numbers, not
      // 128.
      for (std::uint32_t i = 0; i + 1 < perSector && fatList.size() < fatSectors_; ++i) {
        std::uint32_t s = 0;
        r.U32(&s);
        fatList.push_back(s);
      }
      ByteReader last(std::string_view(sector).substr(sectorBytes_ - 4));
      last.U32(&next);
    }
    if (fatList.size() < fatSectors_) return false;
    fat_.reserve(static_cast<std::size_t>(fatSectors_) * perSector);
    for (std::uint32_t s : fatList) {
      if (!Own(s) || !ReadSector(s, &sector)) return false;
      ByteReader r(sector);
      for (std::uint32_t i = 0; i < perSector; ++i) {
        std::uint32_t entry = 0;
        r.U32(&entry);
        fat_.push_back(entry);
      }
    }
    return true;
  }

  // Follows the chain from `start` in `table`, each link owned once in `owned`.
  static bool Chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                    std::uint32_t limit, std::vector<bool>* owned,
                    std::vector<std::uint32_t>* out) {
    out->clear();
    if (start == kNoStream) return true;  // some writers mark "none" so
    for (std::uint32_t s = start; s != kEndOfChain; s = table[s]) {
      // The range tests come first because they guard the indexing of owned and table. Refusing an
      // owned sector also ends a chain that loops.
      if (s >= limit || s >= table.size() || (*owned)[s]) return false;
      (*owned)[s] = true;
      out->push_back(s);
    }
    return true;
  }

  bool ReadDirectory() {
    std::vector<std::uint32_t> chain;
    if (!Chain(directoryStart_, fat_, sectorCount_, &owned_, &chain) || chain.empty()) {
      return false;
    }
    std::string sector;
    for (std::uint32_t s : chain) {
      if (!ReadSector(s, &sector)) return false;
      for (std::size_t at = 0; at + kDirectoryEntryBytes <= sector.size();
           at += kDirectoryEntryBytes) {
        ByteReader r(std::string_view(sector).substr(at + 64));
        DirectoryEntry e = {};
        std::uint16_t nameBytes = 0;
        std::uint8_t color = 0;
        std::uint32_t sizeLow = 0, sizeHigh = 0;
        r.U16(&nameBytes);
        r.U8(&e.type);
        r.U8(&color);
        r.U32(&e.left);
        r.U32(&e.right);
        r.U32(&e.child);
        r.Skip(16 + 4 + 16);  // class identifier, state bits, times
        r.U32(&e.start);
        r.U32(&sizeLow);
        r.U32(&sizeHigh);
        // In version 3 only the low 32 bits count as the size; the high half is ignored.
        e.size = major_ == 3 ? sizeLow : (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
        if (e.type != 0 && (nameBytes > 64 || nameBytes % 2 != 0)) return false;
        entries_.push_back(e);
      }
    }
    return entries_[0].type == kTypeRoot;
  }

  bool ReadMiniStream() {
    std::vector<std::uint32_t> chain;
    if (!Chain(miniFatStart_, fat_, sectorCount_, &owned_, &chain)) return false;
    std::string sector;
    for (std::uint32_t s : chain) {
      if (!ReadSector(s, &sector)) return false;
      ByteReader r(sector);
      for (std::uint32_t i = 0; i < sectorBytes_ / 4; ++i) {
        std::uint32_t entry = 0;
        r.U32(&entry);
        miniFat_.push_back(entry);
      }
    }
    const DirectoryEntry& root = entries_[0];
    // miniSectorCount_ stays 0 here, so a stream that needs mini sectors then fails its check.
    if (root.size == 0) return true;
    // The root entry's own data holds the mini sectors and is itself kept in regular sectors,
    // whatever its size.
    if (!Chain(root.start, fat_, sectorCount_, &owned_, &chain) ||
        static_cast<std::uint64_t>(chain.size()) * sectorBytes_ < root.size) {
      return false;
    }
    miniSectorCount_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(root.size / kMiniSectorBytes, kMaxRegularSector));
    miniOwned_.assign(miniSectorCount_, false);
    return true;
  }

  bool CheckStream(const DirectoryEntry& e) {
    if (e.size == 0) return true;
    std::vector<std::uint32_t> chain;
    // A 100-byte stream needs two mini sectors (128 bytes), while one of exactly 4096 bytes uses
    // regular sectors. A chain longer than needed passes.
    bool mini = e.size < kMiniStreamCutoff;
    std::uint32_t unit = mini ? kMiniSectorBytes : sectorBytes_;
    bool ok = mini ? Chain(e.start, miniFat_, miniSectorCount_, &miniOwned_, &chain)
                   : Chain(e.start, fat_, sectorCount_, &owned_, &chain);
    return ok && static_cast<std::uint64_t>(chain.size()) * unit >= e.size;
  }

  bool CheckTree() {
    // The root has no siblings; the library would follow them as well.
    if (entries_[0].left != kNoStream || entries_[0].right != kNoStream) return false;
    std::vector<bool> visited(entries_.size(), false);
    visited[0] = true;
    // An explicit stack keeps a deep or one-sided tree from exhausting the call stack.
    std::vector<std::uint32_t> pending = {entries_[0].child};
    while (!pending.empty()) {
      std::uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoStream) continue;
      // An entry reached twice means a loop or two parents. The range test must come first, as it
      // guards visited.
      if (id >= entries_.size() || visited[id]) return false;
      visited[id] = true;
      const DirectoryEntry& e = entries_[id];
      if (e.type == kTypeStream) {
        if (e.child != kNoStream || !CheckStream(e)) return false;
      } else if (e.type == kTypeStorage) {
        pending.push_back(e.child);
      } else {
        // Unused entries and a second root must not be linked into the tree.
        return false;
      }
      pending.push_back(e.left);
      pending.push_back(e.right);
    }
    return true;
  }

  int fd_;
  std::uint64_t fileBytes_;
  std::uint32_t sectorBytes_ = 512;
  std::uint32_t sectorCount_ = 0;
  std::uint16_t major_ = 3;
  std::uint32_t fatSectors_ = 0, directoryStart_ = 0, miniFatStart_ = 0, miniFatSectors_ = 0;
  std::uint32_t difatStart_ = 0, difatSectors_ = 0;
  // Shared by the tables, the directory, the mini stream and regular streams, so no two of them
  // can claim one sector.
  std::vector<bool> owned_;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> miniFat_;
  std::uint32_t miniSectorCount_ = 0;
  std::vector<bool> miniOwned_;
  std::vector<DirectoryEntry> entries_;
};

}  // namespace

// A file shorter than the signature, or one that cannot be read, gives false.
bool HasCompoundFileSignature(int fd) {
  std::string start;
  return ReadAt(fd, 0, sizeof kSignature, &start) &&
         std::memcmp(start.data(), kSignature, sizeof kSignature) == 0;
}

HRESULT CheckCompoundFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return STG_E_READFAULT;
  // The size is taken once and the sector limits rest on it; if the file shrinks during the check,
  // a read past its new end fails.
  return Checker(fd, static_cast<std::uint64_t>(st.st_size)).Run();
}

}  // namespace dovetail
