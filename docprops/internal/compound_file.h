// A compound file opened for reading through the container library, and its
// rewriting into a new file with some root-level streams replaced.
#ifndef DOVETAIL_DOCPROPS_INTERNAL_COMPOUND_FILE_H_
#define DOVETAIL_DOCPROPS_INTERNAL_COMPOUND_FILE_H_

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/automation/hresult.h"

namespace dovetail {

class CompoundFile {
 public:
  // Checks the compound file `fd` and opens it for reading; `fd` stays the
  // caller's and must stay open while the result lives. On failure returns
  // the check's code or STG_E_DOCFILECORRUPT and stores null in *out.
  static HRESULT Open(int fd, std::unique_ptr<CompoundFile>* out);
  ~CompoundFile();

  // Reads the root-level stream `name` whole into *data. S_FALSE when there
  // is none; STG_E_INVALIDHEADER when `name` is a storage; STG_E_INSUFFICIENTMEMORY
  // when it is larger than `maxBytes`.
  HRESULT ReadStream(const std::string& name, std::size_t maxBytes, std::string* data) const;

  // Writes the whole compound file to `sink` (left open): every storage with
  // its class identifier and every stream byte for byte, except that the
  // root-level streams named in `replacements` hold the given bytes (added
  // when missing).
  HRESULT WriteCopy(std::FILE* sink, const std::map<std::string, std::string>& replacements) const;

 private:
  struct Handles;
  explicit CompoundFile(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_INTERNAL_COMPOUND_FILE_H_
