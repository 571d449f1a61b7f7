// Test helpers that read and make compound files with the container
// library directly, independently of the code under test.
#ifndef DOVETAIL_DOCPROPS_TESTING_GSF_READER_H_
#define DOVETAIL_DOCPROPS_TESTING_GSF_READER_H_

#include <map>
#include <string>

namespace dovetail::testing {

// Every storage and stream of the compound file at `path`, by path from the
// root ("Storage/Stream"): a stream's bytes, or "storage ", its class
// identifier in hex and its modification time. Empty when the file cannot be read.
std::map<std::string, std::string> CompoundFileContents(const std::string& path);

// The document properties the library's own property-set reader finds in
// the file at `path`, by its names: text as it is, other values as the
// library prints them.
std::map<std::string, std::string> LibraryProperties(const std::string& path);

// Writes a compound file holding `streams`; a name "Storage/Stream" puts
// the stream into a storage with a class identifier and a modification time.
bool WriteCompoundFile(const std::string& path, const std::map<std::string, std::string>& streams);

// Copies the compound file `from` to `to` with the library's own stream copy
// (small pieces), replacing root-level streams named in `replacements`: the
// reference the component's rewriting must match byte for byte.
bool CopyCompoundFile(const std::string& from, const std::string& to,
                      const std::map<std::string, std::string>& replacements);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// A new empty folder under the temporary folder.
std::string NewTempFolder();
// The path of a file in docprops/testdata.
std::string TestData(const std::string& name);

}  // namespace dovetail::testing

#endif  // DOVETAIL_DOCPROPS_TESTING_GSF_READER_H_
