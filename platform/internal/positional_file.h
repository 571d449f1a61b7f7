// A file opened for reads at given offsets, from several threads at once: what
// ReadFileInParts asks of the file backends (posix/, windows/).
#ifndef DOVETAIL_PLATFORM_INTERNAL_POSITIONAL_FILE_H_
#define DOVETAIL_PLATFORM_INTERNAL_POSITIONAL_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace dovetail {

class PositionalFile {
 public:
  PositionalFile() = default;
  PositionalFile(const PositionalFile&) = delete;
  PositionalFile& operator=(const PositionalFile&) = delete;
  ~PositionalFile();

  // Opens `path` for reading, sequentially as a hint. Returns 0, or the errno
  // of the failure.
  int Open(const std::string& path);
  // The size of the opened file when it is a regular file, else -1.
  std::int64_t RegularSize() const;
  // Reads up to `size` bytes at `offset`. Returns the count read (0 at the
  // end of the file), or minus the errno of a failure.
  std::int64_t ReadAt(unsigned char* data, std::size_t size, std::int64_t offset) const;

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_INTERNAL_POSITIONAL_FILE_H_
