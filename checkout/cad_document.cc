/*
 * Recognises CAD documents by the extension of the last path element, and records the moment of a
 * check-out inside one as a document property. The stamp opens the file, queues a single property
 * and leaves the writing to Close.
 */
#include "checkout/cad_document.h"

#include "docprops/document_properties.h"
#include "docprops/property_conversion.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/local_file.h"

namespace dovetail {

bool IsCadDocument(std::string_view path) {
  std::size_t dot = path.rfind('.');
  // A separator after the last dot puts that dot in a folder name: "/work.bws/a" has no extension.
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) {
    return false;
  }
  std::string extension = AsciiLower(path.substr(dot + 1));
  return extension == "bws" || extension == "bwd" || extension == "bwc";
}

HRESULT StampCheckOutTime(const std::string& localPath) {
  DocumentProperties document;
  if (FAILED(document.Open(localPath, true))) return S_OK;
  if (!ReadLocalFileStatus(localPath)) {
    document.Close();
    return E_FAIL;
  }
  std::string now = std::to_string(WallClockSeconds());
  PropertySpec key;
  key.SetName("Client check-out time");
  UniqueVariant text(MakeBstrVariant(now));
  UniquePropVariant value;
  if (SUCCEEDED(ToPropVariant(value.get(), text.get()))) document.Queue(key, *value.get());
  // Close writes the document through a new file renamed over the old one.
  document.Close();
  // Must follow Close, whose renamed new file would replace a time set earlier.
  TouchLocalFile(localPath);
  return S_OK;
}

}  // namespace dovetail
