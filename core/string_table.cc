/*
 * Finds the component's message texts by number and fills the placeholder that some of them carry.
 * LoadText reads the built-in table until UseTextResources installs a replacement map, and from
 * then on reads that map alone. FormatText goes through LoadText and so follows the same switch,
 * while BuiltInText ignores it. The switch is a single pointer shared by the whole process.
 */
#include "core/string_table.h"

#include <utility>

namespace dovetail {

namespace {

// One row of the built-in table. Rows are found by their id, not by their position, so their order
// is free and numbers may be left out.
struct Text {
  int id;
  // Points at a string literal, which lasts as long as the process, so nothing has to be freed.
  const char* text;
};

// The texts exactly as callers and their users already read them: scripts
// compare them, so their wording and spelling stay as they are.
constexpr Text kTexts[] = {
    {kTextProductName, "Dovetail"},
    {kTextBrowserLibraryMissing,
     "3inet31.dll has not been installed correctly.\nThe system browser can not be loaded "
     "without the proper libraries installed.\nWould you like to download and install "
     "3inet31.dll?"},
    {kTextBrowserLibraryLoadFailed, "ERROR: Failed to load 3inet31.dll."},
    {kTextNoConfiguration, "ERROR: Unable to get configuration from server."},
    {kTextNoGroupConfirmation, "ERROR: Did not receive upload confirmation from server."},
    {kTextNoGroupResponse, "Warning: 2115\nDid not receive a response from server."},
    {kTextGroupUploadFailed,
     "ERROR: An error occurred while uploading file. \nThe File was not checked in."},
    {kTextVendorErrorCaption, "SiltMarsh Error"},
    {kTextCannotUploadPages, "ERROR: Cann't upload .asp Files"},
    {kTextNameExistsOnServer,
     "ERROR: A file by the name of '%s' already exist on the server at this location."},
    {kTextFailedToConnect, "ERROR: Failed to connect to server."},
    {kTextIdentityNoValidResponse, "ERROR: Did not get a valid response back from the server."},
    {kTextDuplicateIdentityCad,
     "ERROR: The Brenlow file \\'\" + csLocalFile + \"\\' \ncontains the same ID of a file "
     "which is already checked into Application Server.  \nTo generate a new ID for this "
     "file, open it in Brenlow and select \\\"Save As\\\".  \nThis will generate a new ID "
     "for the file you are working on."},
    {kTextDuplicateIdentity,
     "ERROR: This file contains the same ID of a file which is already on the server.  "
     "\nPlease generate a new ID for this file before checking it in."},
    {kTextNoFileAttributes, "ERROR: Unable to get file attributes from server."},
    {kTextDownloadFileOpen,
     "ERROR: Download failed for the file:\n\n%s\n\nThe file is currently open and could "
     "not be updated with a new version from the server."},
    {kTextLinkedDownloadNoResponse,
     "ERROR: Server did not respond to the request to download the file."},
    {kTextUndoCheckOutFailed, "ERROR: Failed to Undo Checkout."},
    {kTextNoValidResponse, "ERROR: Did not get a valid response back from the server."},
    {kTextNameExistsInFolder, "ERROR: A file by this name already exist in this folder."},
    {kTextLocalFileNotFound, "ERROR: Could not find the local file: "},
    {kTextLocalFileSizeUnreadable,
     "ERROR: Could not access the local file for deremining the size."},
    {kTextUploadFailed,
     "ERROR: An error occurred while uploading file. \nThe File was not checked in."},
    {kTextFailedToConnectService,
     "ERROR: Failed to connect to server.\nContact your System Administrator, \nthe FTP "
     "service may be turned off."},
    {kTextLocalFileUnreadable, "ERROR: Could not access the local file for uploading."},
    {kTextNoUploadConfirmation, "ERROR: Did not receive upload confirmation from server."},
    {kTextNoUploadResponse, "Warning: 2115\nDid not receive a response from server."},
    {kTextLocalFileNotDeleted, "ERROR: Local file could not be deleted."},
    {kTextMarkCheckedOutFailed, "ERROR: An error occurred while marking the file checked out."},
    {kTextMarkCheckedInFailed, "ERROR: An error occurred while marking the file checked in. "},
    {kTextDownloadNoResponse, "ERROR: Server did not respond to the request to download the file."},
    {kTextServerFileSizeUnreadable, "ERROR: Could not access the file size on the server."},
    {kTextMessageCaption, "SiltMarsh"},
    {kTextInvalidResponse, "ERROR: Invalid response from server."},
    {kTextXmlNodeNotFound, "ERROR: Failed to Get the XML Node."},
    {kTextInvalidServerParameter, "ERROR: Invalid server parameter."},
    {kTextAddToXmlFailed, "ERROR: Failed to add file to XML DOM."},
    {kTextXmlHttpUnavailable, "ERROR: Failed to initialize XMLHTTP object."},
    {kTextNothingToPost, "ERROR: Failed to find any elements to send to server."},
    {kTextNoPostServer, "ERROR: Could not determine which server to connect to."},
    {kTextPostOpenFailed, "ERROR: Failed to open HTTP request for XML post."},
    {kTextPostSendFailed, "ERROR: Failed to send XML post."},
    {kTextPostNoResponse, "ERROR: Unable to get response after post XML."},
    {kTextXmlHttpInitFailed, "ERROR: Failed to initialize XMLHTTP object."},
    {kTextLocalPathMissing, "Location of the local file was not specified."},
    {kTextOverwriteWritable, "The local file '%s' is writable.\nDo you want to overwrite?"},
    {kTextLanguage, "en-us"},
    {kTextOldRevisionCheckOut,
     "Unable to Check Out old revision. If you would like to edit this file please try "
     "again with the most recent revision."},
    {kTextServerTempSpaceFull,
     "ERROR: There is not enough space in the temporary directory on the server to upload "
     "the file."},
    {kTextWorkingFolderNotSet, "Working Folder not set"},
    {kTextWorkingFolderRequired,
     "This command cannot be completed without a specified working folder.  Please select "
     "a working folder."},
    {kTextSelectWorkingFolder, "Select the working folder:"},
    {kTextWorkingFolderCaption, "Select the Working Folder"},
};

// Null means that the built-in texts are in force. The map is borrowed, not owned, and the pointer
// is read without a lock, so a switch must not run at the same time as a LoadText on another
// thread.
const std::map<int, std::string>* replacement = nullptr;

}  // namespace

// Returns a copy, which the caller may change without touching the table.
std::string BuiltInText(int id) {
  // A plain scan from the top is enough for a few dozen rows.
  for (const Text& t : kTexts) {
    if (t.id == id) return t.text;
  }
  // An unknown number gives empty text and no error; 103, for instance, has no row.
  return {};
}

// Stores the address and does not copy the map, so the caller must keep the map alive until
// another call replaces it or passes null. A later call simply overrides the earlier one.
void UseTextResources(const std::map<int, std::string>* texts) { replacement = texts; }

// The source is chosen anew on each call, so a switch affects the next lookup, while strings
// already returned keep their old wording.
std::string LoadText(int id) {
  if (replacement == nullptr) return BuiltInText(id);
  auto it = replacement->find(id);
  // There is no fallback to the built-in text. With a map that holds only 100, LoadText(100) gives
  // the map's text and LoadText(111) gives an empty string, although the component has its own
  // text for 111.
  return it != replacement->end() ? it->second : std::string();
}

// For kTextOverwriteWritable and the insert "a.txt", the built-in text becomes "The local file
// 'a.txt' is writable." followed by its question.
std::string FormatText(int id, std::string_view insert) {
  std::string text = LoadText(id);
  // Only the first placeholder is sought. A text without one, including the empty text of an
  // unknown number, is returned unchanged and the insert is dropped.
  std::size_t at = text.find("%s");
  // The 2 is the length of "%s". The insert is not scanned again, so a file named "50%s.txt"
  // appears under exactly that name, which a printf-style call with the finished text as its
  // format would not ensure.
  if (at != std::string::npos) text.replace(at, 2, insert);
  return text;
}

}  // namespace dovetail
