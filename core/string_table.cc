#include "core/string_table.h"

#include <utility>

namespace dovetail {

namespace {

struct Text {
  int id;
  const char* text;
};

// The texts are the system's own, spelling included.
constexpr Text kTexts[] = {
    {100, "Dovetail"},
    {101, "3inet31.dll has not been installed correctly.\nThe system browser can not be loaded "
          "without the proper libraries installed.\nWould you like to download and install "
          "3inet31.dll?"},
    {102, "ERROR: Failed to load 3inet31.dll."},
    {104, "ERROR: Unable to get configuration from server."},
    {105, "ERROR: Did not receive upload confirmation from server."},
    {106, "Warning: 2115\nDid not receive a response from server."},
    {107, "ERROR: An error occurred while uploading file. \nThe File was not checked in."},
    {108, "SiltMarsh Error"},
    {109, "ERROR: Cann't upload .asp Files"},
    {110, "ERROR: A file by the name of '%s' already exist on the server at this location."},
    {111, "ERROR: Failed to connect to server."},
    {112, "ERROR: Did not get a valid response back from the server."},
    {113, "ERROR: The Brenlow file \\'\" + csLocalFile + \"\\' \ncontains the same ID of a file "
          "which is already checked into Application Server.  \nTo generate a new ID for this "
          "file, open it in Brenlow and select \\\"Save As\\\".  \nThis will generate a new ID "
          "for the file you are working on."},
    {114, "ERROR: This file contains the same ID of a file which is already on the server.  "
          "\nPlease generate a new ID for this file before checking it in."},
    {115, "ERROR: Unable to get file attributes from server."},
    {116, "ERROR: Download failed for the file:\n\n%s\n\nThe file is currently open and could "
          "not be updated with a new version from the server."},
    {117, "ERROR: Server did not respond to the request to download the file."},
    {118, "ERROR: Failed to Undo Checkout."},
    {119, "ERROR: Did not get a valid response back from the server."},
    {120, "ERROR: A file by this name already exist in this folder."},
    {121, "ERROR: Could not find the local file: "},
    {122, "ERROR: Could not access the local file for deremining the size."},
    {123, "ERROR: An error occurred while uploading file. \nThe File was not checked in."},
    {124, "ERROR: Failed to connect to server.\nContact your System Administrator, \nthe FTP "
          "service may be turned off."},
    {125, "ERROR: Could not access the local file for uploading."},
    {126, "ERROR: Did not receive upload confirmation from server."},
    {127, "Warning: 2115\nDid not receive a response from server."},
    {128, "ERROR: Local file could not be deleted."},
    {129, "ERROR: An error occurred while marking the file checked out."},
    {130, "ERROR: An error occurred while marking the file checked in. "},
    {131, "ERROR: Server did not respond to the request to download the file."},
    {132, "ERROR: Could not access the file size on the server."},
    {133, "SiltMarsh"},
    {134, "ERROR: Invalid response from server."},
    {135, "ERROR: Failed to Get the XML Node."},
    {136, "ERROR: Invalid server parameter."},
    {137, "ERROR: Failed to add file to XML DOM."},
    {138, "ERROR: Failed to initialize XMLHTTP object."},
    {139, "ERROR: Failed to find any elements to send to server."},
    {140, "ERROR: Could not determine which server to connect to."},
    {141, "ERROR: Failed to open HTTP request for XML post."},
    {142, "ERROR: Failed to send XML post."},
    {143, "ERROR: Unable to get response after post XML."},
    {144, "ERROR: Failed to initialize XMLHTTP object."},
    {145, "Location of the local file was not specified."},
    {146, "The local file '%s' is writable.\nDo you want to overwrite?"},
    {147, "en-us"},
    {148, "Unable to Check Out old revision. If you would like to edit this file please try "
          "again with the most recent revision."},
    {149, "ERROR: There is not enough space in the temporary directory on the server to upload "
          "the file."},
    {150, "Working Folder not set"},
    {151, "This command cannot be completed without a specified working folder.  Please select "
          "a working folder."},
    {152, "Select the working folder:"},
    {153, "Select the Working Folder"},
};

const std::map<int, std::string>* replacement = nullptr;

}  // namespace

std::string BuiltInText(int id) {
  for (const Text& t : kTexts) {
    if (t.id == id) return t.text;
  }
  return {};
}

void UseTextResources(const std::map<int, std::string>* texts) { replacement = texts; }

std::string LoadText(int id) {
  if (replacement == nullptr) return BuiltInText(id);
  auto it = replacement->find(id);
  return it != replacement->end() ? it->second : std::string();
}

}  // namespace dovetail
