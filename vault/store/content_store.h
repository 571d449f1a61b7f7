// File contents, kept under content-addressed names: the address of a content
// is the SHA-256 of its bytes in hexadecimal, so equal contents are stored
// once and a stored content never changes. New content is written to a
// temporary file and flushed to disk when sealed, then placed under its
// address; MakeDurable makes the placed names durable, once for a group,
// before anything that must survive a crash refers to them.
#ifndef DOVETAIL_VAULT_STORE_CONTENT_STORE_H_
#define DOVETAIL_VAULT_STORE_CONTENT_STORE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovetail::vault {

struct ContentInfo {
  std::string address;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;  // zlib's CRC-32, as the client computes it
};

// Receives one new content piece by piece. Destroyed before Place(), it
// leaves nothing behind.
class ContentWriter {
 public:
  virtual ~ContentWriter() = default;
  // Returns false when the bytes cannot be stored (the writer is then spent).
  virtual bool Write(const char* data, std::size_t length) = 0;
  // Flushes the bytes to disk and names them; nullopt on failure.
  virtual std::optional<ContentInfo> Seal() = 0;
  // Puts the sealed content under its address; calling it again puts it
  // back if it went meanwhile. Call it inside the store transaction that
  // records the address, after claiming the address there
  // (Store::ClaimContent), so that no removal of unused contents can come
  // between. REQUIRES: Seal() succeeded.
  virtual bool Place() = 0;
};

// Reads one stored content.
class ContentReader {
 public:
  virtual ~ContentReader() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to `length` bytes at `offset` into `out`; false on failure.
  virtual bool Read(std::uint64_t offset, std::size_t length, std::string* out) = 0;
};

class ContentStore {
 public:
  virtual ~ContentStore() = default;
  virtual std::unique_ptr<ContentWriter> NewContent() = 0;
  // Null when there is no content at `address`.
  virtual std::unique_ptr<ContentReader> Open(std::string_view address) = 0;
  virtual void Remove(std::string_view address) = 0;
  // Makes the names of the placed contents `addresses` durable (each folder
  // synced once). False when one of them is not stored (a crash took it):
  // nothing may then refer to it.
  virtual bool MakeDurable(const std::vector<std::string>& addresses) = 0;
  // Every stored address.
  virtual std::vector<std::string> Addresses() = 0;
  // Bytes still free for new content.
  virtual std::uint64_t FreeSpace() = 0;
};

// Contents as files under `folder`/contents/ab/<address>, temporaries in a
// folder of this store's own below `folder`/tmp, which several servers may
// share (a shared file system whose locks reach every server). Returns null
// (and sets *error) when the folders cannot be made. Temporaries left by a
// process that died are removed here; those of a running one are not.
std::unique_ptr<ContentStore> OpenFileContentStore(const std::string& folder, std::string* error);

// Returns true iff `address` has the form of a content address.
bool IsContentAddress(std::string_view address);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_STORE_CONTENT_STORE_H_
