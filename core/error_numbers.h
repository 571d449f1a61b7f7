// The numbers recorded with errors in the error list, named for the failure
// they report. A number belongs to its failure site: some sites share one.
#ifndef DOVETAIL_CORE_ERROR_NUMBERS_H_
#define DOVETAIL_CORE_ERROR_NUMBERS_H_

#include <cstdint>

namespace dovetail {

// A page's own error text, or a local failure the component reports unnumbered.
constexpr std::int32_t kErrorUnnumbered = 0;

// Action groups and the post hook.
constexpr std::int32_t kErrorGroupNodeNotFound = 1821;
constexpr std::int32_t kErrorInvalidServerParameter = 1822;
constexpr std::int32_t kErrorAddToActionDocument = 1823;
constexpr std::int32_t kErrorNothingToPost = 1833;
constexpr std::int32_t kErrorNoPostServer = 1834;
constexpr std::int32_t kErrorPostOpen = 1835;
constexpr std::int32_t kErrorPostSend = 1836;
constexpr std::int32_t kErrorPostResponse = 1837;

// Uploads and transfers.
constexpr std::int32_t kErrorUploadFailed = 2110;        // also anything unexpected in the engine
constexpr std::int32_t kErrorCannotConnect = 2111;       // a transfer that cannot be started
constexpr std::int32_t kErrorLocalFileAccess = 2112;     // the local file's size cannot be read
constexpr std::int32_t kErrorRegistrationFailed = 2114;  // the server refused the registration
constexpr std::int32_t kErrorNoUploadConfirmation = 2116;
constexpr std::int32_t kErrorLocalFileMissing = 2117;
constexpr std::int32_t kErrorDownloadNoResponse = 2121;

// Page questions that cannot be sent.
constexpr std::int32_t kErrorInfoCannotConnect = 2113;         // information queries
constexpr std::int32_t kErrorEditorCheckCannotConnect = 2116;  // "is it checked out to me"
constexpr std::int32_t kErrorPropertiesCannotConnect = 2613;   // server-side properties
constexpr std::int32_t kErrorIdentityCannotConnect = 8113;     // check-in identity question

// Answers the component cannot use.
constexpr std::int32_t kErrorNoValidResponse = 2118;  // an empty answer where one was needed
constexpr std::int32_t kErrorInvalidTransferStatus = 3101;
constexpr std::int32_t kErrorServerAnswer = 5114;  // configuration or attribute list
constexpr std::int32_t kErrorNoServerData = 5116;  // configuration or attributes unreachable
constexpr std::int32_t kErrorAnswerOverLimit = 5117;  // an XML answer above the answer limit
constexpr std::int32_t kErrorAnswerNotXml = 5118;     // a links answer that does not parse

// Check-in refusals.
constexpr std::int32_t kErrorDuplicateIdentityCad = 8110;
constexpr std::int32_t kErrorDuplicateIdentity = 8111;
constexpr std::int32_t kErrorFileRefused = 8112;  // page files, or a name already taken

// Failures of the component's own platform layer.
// The registry store: a file that cannot be used, a lock not had in time, a
// write that failed, a key path beyond its limits.
constexpr std::int32_t kErrorRegistryStore = 6101;

}  // namespace dovetail

#endif  // DOVETAIL_CORE_ERROR_NUMBERS_H_
