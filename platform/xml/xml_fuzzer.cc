// Fuzz target: the input's first line is a value, the rest a document. Any
// document either fails to load or loads, is searched with the value bound
// as a variable, and saves to text that loads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovetail;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string value(input.substr(0, newline));
  std::string_view text = newline == std::string_view::npos ? "" : input.substr(newline + 1);

  XmlDocument document;
  if (!document.LoadXml(text)) return 0;
  XmlNode root = document.DocumentNode();
  for (const char* pattern : {"//*[ieq(name(), $v)]", "//*[ieq(@name, $v)]", "/*/*[. = $v]",
                              "//text()", "//@*"}) {
    std::vector<XmlNode> found;
    root.SelectNodes(pattern, {{"v", value}}, &found);
    for (const XmlNode& node : found) node.Text();
  }
  XmlDocument again;
  if (!again.LoadXml(document.Xml())) std::abort();
  return 0;
}
