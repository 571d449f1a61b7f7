// The satellite resource file "DovetailLg": translated texts that replace the
// component's own string table (message boxes, error descriptions, the
// working-folder dialog). It is a data file, never code that is loaded.
//
// Where it is looked for, first found wins:
//   $XDG_DATA_HOME/dovetail/DovetailLg  (~/.local/share/dovetail/DovetailLg)
//   <each folder of $XDG_DATA_DIRS>/dovetail/DovetailLg
//                                       (/usr/local/share, then /usr/share)
// It is used only when owned by root or the user and writable by neither its
// group nor others; otherwise the component keeps its own texts.
//
// Its lines, in UTF-8: "<identifier> <text>" (one space or tab between),
// blank lines and lines starting with "#" ignored. In a text, "\n" stands for
// a line feed, "\t" for a tab and "\\" for a backslash; any other character
// stands for itself. A "%s" in a text marks where a file name goes.
#ifndef DOVETAIL_COM_SATELLITE_TEXTS_H_
#define DOVETAIL_COM_SATELLITE_TEXTS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovetail {

using TextTable = std::map<int, std::string>;

// The places above, in order.
std::vector<std::string> SatelliteTextPaths();

// The texts of a satellite file; nullopt (with *error) when a line is not of
// the form above or names an identifier the component has no text for.
std::optional<TextTable> ParseSatelliteTexts(std::string_view data, std::string* error);

// The component's whole string table with the satellite's texts put in. A
// text it lacks stays the component's own, and so does an error text whose
// replacement does not start as an error text, so that a recorded failure is
// never without its description.
TextTable MergeSatelliteTexts(const TextTable& satellite);

// Finds, checks and reads the satellite file and makes its texts the
// component's for the rest of the process. Returns true iff one was used; a
// file that is refused is reported on stderr.
bool UseSatelliteTexts();

}  // namespace dovetail

#endif  // DOVETAIL_COM_SATELLITE_TEXTS_H_
