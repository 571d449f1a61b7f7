/*
 * Opens the local document, asks the vault for the file's properties and queues each name and text
 * value on the document; a document that cannot be opened ends it before the vault is asked.
 */
#include "checkin/server_property_copy.h"

#include "checkout/server_properties.h"
#include "docprops/document_properties.h"
#include "docprops/property_conversion.h"

namespace dovetail {

void CopyServerProperties(SessionState& s, const std::string& serverFolder,
                          const std::string& fileName, const std::string& localPath) {
  DocumentProperties document;
  // Opened for reading: Close then discards the queue instead of storing it.
  if (FAILED(document.Open(localPath, false))) return;
  QueryProperties(s, serverFolder + fileName);
  // Moves the session's own map position, which is left at the end afterwards.
  for (; !s.mapPosition.AtEnd(); ++s.mapPosition.it) {
    PropertySpec property;
    property.SetName(s.mapPosition.it->first);
    UniqueVariant text(MakeBstrVariant(s.mapPosition.it->second));
    UniquePropVariant value;
    ToPropVariant(value.get(), text.get());
    document.Queue(property, *value);
  }
  document.Close();
}

}  // namespace dovetail
