/*
 * Maps the page names a client asks for to the functions that answer them, and gives those
 * functions their shared helpers. FindPage picks the function from a fixed table; the page then
 * reads its parameters through Param and HasParam and words its errors with Refusal.
 */
#include "vault/pages/pages.h"

#include "platform/ascii.h"

namespace dovetail::vault {
namespace {

struct PageEntry {
  std::string_view name;
  Page page;
};

// Rename is a move that may keep the folder: one page serves both.
constexpr PageEntry kPages[] = {
    {"rorUvaradud/getconfig.asp", ConfigPage},
    {"ui/checkin.asp", CheckInPage},
    {"ui/filestatus.asp", FileStatusPage},
    {"ui/checkout.asp", CheckOutPage},
    {"ui/getprops.asp", PropertiesPage},
    {"ui/setprop.asp", SetPropertyPage},
    {"brenlowsearch/guidexist.asp", IdentityExistsPage},
    {"brenlowsearch/getfilename.asp", NameFromIdentityPage},
    {"ui/newitem.asp", NewItemPage},
    {"ui/delete.asp", DeletePage},
    {"ui/rollback.asp", RollbackPage},
    {"ui/move.asp", MovePage},
    {"ui/rename.asp", MovePage},
    {"ui/getlevel.asp", LevelPage},
    {"ui/addlinks.asp", AddLinksPage},
    {"utilities/getlinks.asp", LinksPage},
    {"ui/relatedinfo.asp", RelatedNamePage},
    {"ui/list.asp", ListPage},
    {"ui/security.asp", SecurityPage},
    {"custom/posthook.asp", PostHookPage},
};

}  // namespace

// The first match wins. A missing parameter and an empty one both read as ""; HasParam tells them
// apart.
std::string PageRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return "";
}

bool PageRequest::HasParam(std::string_view name) const {
  for (const auto& param : params) {
    if (EqualsIgnoringAsciiCase(param.first, name)) return true;
  }
  return false;
}

// Names carry no leading slash. An unknown one gives nullptr, so check before calling.
Page FindPage(std::string_view name) {
  for (const PageEntry& entry : kPages) {
    if (EqualsIgnoringAsciiCase(entry.name, name)) return entry.page;
  }
  return nullptr;
}

std::string Refusal(std::string_view text) { return "ERROR: " + std::string(text); }

}  // namespace dovetail::vault
