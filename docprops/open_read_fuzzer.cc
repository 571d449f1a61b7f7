// Opens any bytes as a document and reads named properties from it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "docprops/document_properties.h"
#include "platform/files.h"

namespace {

// The folder is made on the first call and the same path serves every later input in the process.
// mkdtemp replaces the X's in place, so it needs the string's writable buffer.
const std::string& DocumentPath() {
  static const std::string path = [] {
    std::string folder = dovetail::TempFolder() + "/docprops-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    return folder + "/document.doc";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = DocumentPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // Mode "wb" has already emptied the file, so an input of size 0 leaves an empty document.
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  dovetail::DocumentProperties doc;
  if (doc.Open(path, false) == dovetail::S_OK) {
    doc.ReadText("Rev");
    doc.ReadText("client CHECK-OUT time");
    doc.ReadText("");
  }
  doc.Close();
  return 0;
}
