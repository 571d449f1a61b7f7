// The component's message texts by identifier (100 to 153), and the seam
// through which a satellite resource file can replace them.
#ifndef DOVETAIL_CORE_STRING_TABLE_H_
#define DOVETAIL_CORE_STRING_TABLE_H_

#include <map>
#include <string>
#include <string_view>

namespace dovetail {

// Identifiers of the texts. Some texts are equal under two identifiers; each
// place uses the one that belongs to it (the comment names the pair).
constexpr int kTextProductName = 100;
constexpr int kTextBrowserLibraryMissing = 101;  // asks whether to install it
constexpr int kTextBrowserLibraryLoadFailed = 102;
constexpr int kTextNoConfiguration = 104;
constexpr int kTextNoGroupConfirmation = 105;  // group registration; = 126
constexpr int kTextNoGroupResponse = 106;      // group registration; = 127
constexpr int kTextGroupUploadFailed = 107;    // group registration; = 123
constexpr int kTextVendorErrorCaption = 108;
constexpr int kTextCannotUploadPages = 109;   // ".asp" and ".asa" files
constexpr int kTextNameExistsOnServer = 110;  // formatted with the file name
constexpr int kTextFailedToConnect = 111;
constexpr int kTextIdentityNoValidResponse = 112;  // identity question; = 119
constexpr int kTextDuplicateIdentityCad = 113;     // documents of the CAD application
constexpr int kTextDuplicateIdentity = 114;
constexpr int kTextNoFileAttributes = 115;
constexpr int kTextDownloadFileOpen = 116;          // formatted with the file name
constexpr int kTextLinkedDownloadNoResponse = 117;  // linked files; = 131
constexpr int kTextUndoCheckOutFailed = 118;
constexpr int kTextNoValidResponse = 119;  // information queries; = 112
constexpr int kTextNameExistsInFolder = 120;
constexpr int kTextLocalFileNotFound = 121;  // followed by the path
constexpr int kTextLocalFileSizeUnreadable = 122;
constexpr int kTextUploadFailed = 123;            // upload engine; = 107
constexpr int kTextFailedToConnectService = 124;  // connection refused outright
constexpr int kTextLocalFileUnreadable = 125;
constexpr int kTextNoUploadConfirmation = 126;  // upload engine; = 105
constexpr int kTextNoUploadResponse = 127;      // upload engine; = 106
constexpr int kTextLocalFileNotDeleted = 128;
constexpr int kTextMarkCheckedOutFailed = 129;
constexpr int kTextMarkCheckedInFailed = 130;
constexpr int kTextDownloadNoResponse = 131;  // download engine; = 117
constexpr int kTextServerFileSizeUnreadable = 132;
constexpr int kTextMessageCaption = 133;  // caption of every message box
constexpr int kTextInvalidResponse = 134;
constexpr int kTextXmlNodeNotFound = 135;
constexpr int kTextInvalidServerParameter = 136;
constexpr int kTextAddToXmlFailed = 137;
constexpr int kTextXmlHttpUnavailable = 138;  // = 144
constexpr int kTextNothingToPost = 139;
constexpr int kTextNoPostServer = 140;
constexpr int kTextPostOpenFailed = 141;
constexpr int kTextPostSendFailed = 142;
constexpr int kTextPostNoResponse = 143;
constexpr int kTextXmlHttpInitFailed = 144;  // = 138
constexpr int kTextLocalPathMissing = 145;
constexpr int kTextOverwriteWritable = 146;  // formatted with the file name
constexpr int kTextLanguage = 147;           // language sent with link requests
constexpr int kTextOldRevisionCheckOut = 148;
constexpr int kTextServerTempSpaceFull = 149;
constexpr int kTextWorkingFolderNotSet = 150;
constexpr int kTextWorkingFolderRequired = 151;
constexpr int kTextSelectWorkingFolder = 152;  // folder browser title
constexpr int kTextWorkingFolderCaption = 153;

// The component's own text with that identifier; empty when there is none.
std::string BuiltInText(int id);

// Replaces the texts for the rest of the process (the satellite file's
// texts); identifiers it lacks come out empty, as from any resource file.
// Passing null restores the component's own texts.
void UseTextResources(const std::map<int, std::string>* texts);

// The current text with that identifier; empty when there is none.
std::string LoadText(int id);

// LoadText(id) with its first "%s" replaced by `insert`, as plain text: any
// other "%" sequence, in the text or in `insert`, stays as it is.
std::string FormatText(int id, std::string_view insert);

}  // namespace dovetail

#endif  // DOVETAIL_CORE_STRING_TABLE_H_
