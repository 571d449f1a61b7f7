// Documents of the CAD application ("bws", "bwd" and "bwc" files): which
// files are, and the check-out time a download stamps into them.
#ifndef DOVETAIL_CHECKOUT_CAD_DOCUMENT_H_
#define DOVETAIL_CHECKOUT_CAD_DOCUMENT_H_

#include <string>
#include <string_view>

#include "platform/automation/hresult.h"

namespace dovetail {

// True iff the last element of `path` ("/" or "\\" separated) has the
// extension "bws", "bwd" or "bwc", in any case.
bool IsCadDocument(std::string_view path);

// Writes the time of now into the user-defined document property "Client
// check-out time" (decimal seconds since 1970) and sets the modification time
// to now. S_OK also when the file is no document that can be opened for
// writing (nothing changed); E_FAIL when its status cannot be read.
HRESULT StampCheckOutTime(const std::string& localPath);

}  // namespace dovetail

#endif  // DOVETAIL_CHECKOUT_CAD_DOCUMENT_H_
