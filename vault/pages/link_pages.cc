// Links between files: posted as a link set, answered as XML.
//
// A link set (ui/addlinks.asp) is
//   <listgroup><parent name vpath rev guid [replace]><child name vpath rev guid key type
//   category/>...</parent>...</listgroup>
// where `replace` drops the parent's earlier links of that category first. The
// links of a file (utilities/getlinks.asp, also asked as /Utilities/GetLinks.asp)
// answer
//   <links file="/server/folder/name"><children><file><name/><vpath/><guid/><rev/>
//   <key/><type/><category/>[<children>...</children>]</file>...</children></links>
// with vpath "/server/folder/", nested children only when recursive=True.
#include <set>

#include "platform/ascii.h"
#include "platform/xml/xml_document.h"
#include "vault/pages/pages.h"
#include "vault/pages/tree.h"
#include "vault/pages/vault_names.h"

namespace dovetail::vault {
namespace {

// A folder path as the vault keeps it ("/A/B/"), from a client's vault path
// that may begin with the server's name.
std::optional<std::string> OwnFolderPath(const VaultSettings& settings, std::string_view path) {
  // With a server called "vault", "/vault/Projects/" and "/Projects/" both become "/Projects/".
  // Only the first name is dropped, and only when it is the server's, in any case. A path that
  // cannot be split gives nullopt, which the callers turn into a refusal.
  std::optional<std::vector<std::string>> names = SplitFolderPath(path);
  if (!names) return std::nullopt;
  if (!names->empty() && EqualsIgnoringAsciiCase(names->front(), settings.serverName)) {
    names->erase(names->begin());
  }
  return JoinFolderPath(*names);
}

void AppendText(XmlNode parent, std::string_view name, std::string_view text) {
  parent.AppendElement(name).AppendText(text);
}

// Appends the links of the file `folder` + `name` below `children`, of one
// category (all for a negative one); with `recursive`, the links of each
// child below it, each file once.
void AppendLinks(VaultContext& vault, XmlNode children, const std::string& folder,
                 const std::string& name, int category, bool recursive,
                 std::set<std::string>* seen) {
  // The file is marked before its links are walked, which ends circles: if A links to B and B to
  // A, A is listed below B but not opened again. The key is in lower case so that two spellings of
  // one path count as one file.
  seen->insert(AsciiLower(folder + name));
  for (const Link& link : vault.store.LinksFrom(folder, name)) {
    if (category >= 0 && link.category != category) continue;
    // What the link recorded wins. Only an empty guid or revision is filled from the vault, the
    // revision with the latest number, so such a link follows the file as it gains revisions. A
    // child that is not in the vault is still listed, with what the link holds.
    std::string guid = link.childGuid, rev = link.childRev;
    Lookup child = FindItem(vault.store, link.childFolder, link.childName);
    if (child.item) {
      if (guid.empty()) guid = child.item->entry.guid;
      std::optional<Revision> latest = RevisionOf(vault.store, *child.item);
      if (rev.empty() && latest) rev = std::to_string(latest->number);
    }
    XmlNode file = children.AppendElement("file");
    AppendText(file, "name", link.childName);
    // Puts back the server name that OwnFolderPath took off: "/Projects/" is answered as
    // "/vault/Projects/".
    AppendText(file, "vpath", "/" + vault.settings.serverName + link.childFolder);
    AppendText(file, "guid", guid);
    AppendText(file, "rev", rev);
    AppendText(file, "key", link.key);
    AppendText(file, "type", std::to_string(link.type));
    AppendText(file, "category", std::to_string(link.category));
    // A file linked from several places is listed at each of them, but only its first listing
    // carries nested children.
    if (recursive && !seen->count(AsciiLower(link.childFolder + link.childName))) {
      AppendLinks(vault, file.AppendElement("children"), link.childFolder, link.childName,
                  category, recursive, seen);
    }
  }
}

// A missing attribute reads as an empty string. Where absence matters, as for `replace`, the node
// is asked directly.
std::string Attribute(XmlNode node, std::string_view name) {
  return node.Attribute(name).value_or("");
}

}  // namespace

std::string AddLinksPage(VaultContext& vault, const PageRequest& request) {
  XmlDocument set;
  if (!set.LoadXml(request.body) || set.DocumentElement().Name() != "listgroup") {
    return Refusal("the link set is no <listgroup> document");
  }
  for (XmlNode parent : set.DocumentElement().Children()) {
    if (parent.Name() != "parent") continue;
    std::optional<std::string> folder = OwnFolderPath(vault.settings, Attribute(parent, "vpath"));
    std::string name = Attribute(parent, "name");
    if (!folder || !IsAllowedName(name)) return Refusal("a parent of the link set names no file");
    if (std::optional<std::string> replace = parent.Attribute("replace")) {
      std::optional<int> category = ParseInteger(*replace);
      if (!category) return Refusal("replace takes a category number, not " + *replace);
      // Drops links of the one category only; the parent's other links stay and take part in the
      // comparison below.
      vault.store.DeleteLinks(*folder, name, category);
    }
    // Must be read after the deletion. Otherwise a link just dropped would count as known and,
    // when posted again, would not be stored.
    std::vector<Link> existing = vault.store.LinksFrom(*folder, name);
    for (XmlNode child : parent.Children()) {
      if (child.Name() != "child") continue;
      Link link{*folder, name, Attribute(parent, "rev"), Attribute(parent, "guid"), "", "", "", "",
                "", 0, 0};
      std::optional<std::string> childFolder =
          OwnFolderPath(vault.settings, Attribute(child, "vpath"));
      link.childName = Attribute(child, "name");
      if (!childFolder || !IsAllowedName(link.childName)) {
        return Refusal("a child of the link set names no file");
      }
      link.childFolder = *childFolder;
      link.childRev = Attribute(child, "rev");
      link.childGuid = Attribute(child, "guid");
      link.key = Attribute(child, "key");
      std::optional<int> type = ParseInteger(Attribute(child, "type"));
      std::optional<int> category = ParseInteger(Attribute(child, "category"));
      if (!type || !category) return Refusal("a child's type and category are numbers");
      link.type = *type;
      link.category = *category;
      bool known = false;
      // Two links are the same when child path, revision, guid and category agree; the path
      // ignores case. Key and type are not compared, so posting a link again with only another key
      // leaves the stored one as it was.
      for (const Link& l : existing) {
        known = known || (EqualsIgnoringAsciiCase(l.childFolder + l.childName,
                                                  link.childFolder + link.childName) &&
                          l.childRev == link.childRev && l.childGuid == link.childGuid &&
                          l.category == link.category);
      }
      if (!known) {
        vault.store.AddLink(link);
        // Keeps the list in step with the store, so a child given twice below one parent is added
        // once.
        existing.push_back(link);
      }
    }
  }
  return "S_OK";
}

std::string LinksPage(VaultContext& vault, const PageRequest& request) {
  std::string file = request.Param("file");
  // The slash stays with the folder: "/vault/Projects/asm.asm" splits into "/vault/Projects/" and
  // "asm.asm". A name without a slash has no folder and is refused.
  std::size_t slash = file.rfind('/');
  std::optional<std::string> folder =
      slash == std::string::npos ? std::nullopt
                                 : OwnFolderPath(vault.settings, file.substr(0, slash + 1));
  std::string name = slash == std::string::npos ? "" : file.substr(slash + 1);
  if (!folder || !IsAllowedName(name)) return Refusal("the file " + file + " is not allowed");
  // A category that is missing or no number becomes -1, which AppendLinks takes as all categories.
  int category = ParseInteger(request.Param("linkcategory")).value_or(-1);
  XmlDocument answer;
  XmlNode links = answer.DocumentNode().AppendElement("links");
  links.SetAttribute("file", "/" + vault.settings.serverName + *folder + name);
  std::set<std::string> seen;
  // The file itself is not looked up in the tree; one without links gets an empty children
  // element.
  AppendLinks(vault, links.AppendElement("children"), *folder, name, category,
              EqualsIgnoringAsciiCase(request.Param("recursive"), "true"), &seen);
  return answer.Xml();
}

}  // namespace dovetail::vault
