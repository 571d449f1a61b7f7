/*
 * Resolves property names to a set and identifier by a linear search of one constant table.
 * SetName walks the entries in order, compares without case and stops at the end marker. A name
 * that gets that far is treated as user-defined.
 */
#include "docprops/property_name_table.h"

#include <algorithm>

namespace dovetail {

namespace {

// The end marker must stay last, since SetName looks at nothing beyond it.
constexpr PropertyNameEntry kTable[] = {
    {"Description", 1, 3},   {"Project", 2, 3},          {"Revision", 3, 3},
    {"Status", 4, 3},        {"Version", 5, 3},          {"Title", 2, 1},
    {"Subject", 3, 1},       {"Author", 4, 1},           {"Manager", 14, 2},
    {"Company", 15, 2},      {"Keywords", 5, 1},         {"Comments", 6, 1},
    {"Template", 7, 1},      {"Last Saved By", 8, 1},    {"Revision Number", 9, 1},
    {"Total Editing Time", 10, 1}, {"Printed", 11, 1},   {"Created", 12, 1},
    {"Modified", 13, 1},     {"Pages", 14, 1},           {"Words", 15, 1},
    {"Application", 18, 1},  {"Document Security", 19, 1}, {"Category", 2, 2},
    {"Bytes", 4, 2},         {"Lines", 5, 2},            {"Paragraphs", 6, 2},
    {"Slides", 7, 2},        {"Notes", 8, 2},            {"Hidden", 9, 2},
    {"MMClipCount", 10, 2},  {"Scale", 11, 2},           {"Heading", 12, 2},
    {"Document Contents", 13, 2}, {"Links Dirty", 16, 2}, {"xyzzy_yzzyx", 7, 4},
};

constexpr int kEndMarkerSet = 4;

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 "Ü", must
// match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

}  // namespace

std::span<const PropertyNameEntry> PropertyNameTable() { return kTable; }

bool PropertySpec::SetName(std::string_view newName) {
  for (const PropertyNameEntry& entry : kTable) {
    // Stopping before the comparison keeps the marker's own name from matching, so it resolves
    // like any unknown name.
    if (entry.set == kEndMarkerSet) break;
    if (SameWithoutCase(entry.name, newName)) {
      name = entry.name;
      id = entry.id;
      set = entry.set;
      return true;
    }
  }
  name = std::string(newName);
  set = kUserDefinedSet;
  return false;
}

}  // namespace dovetail
