/*
 * Copies a whole vault from a folder-based store into another store and proves the copy by reading
 * it back. Records travel as one in-memory image: ReadVault fills it, WriteVault replays it into
 * the target, and Describe turns it into text lines that can be compared across stores. Contents
 * are streamed separately, named by the hash of their bytes. RunMigrate fixes the order: refuse a
 * destination that has records, copy contents, write records, compare records, then rehash the
 * stored contents.
 */
#include "vault/migrate_command.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "platform/files.h"
#include "vault/store/content_store.h"
#include "vault/store/hex.h"
#include "vault/store/open_store.h"

namespace dovetail::vault {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::int64_t kAllTime = std::numeric_limits<std::int64_t>::max();

// Puts a tab before a field only when the line already has text, so an empty first field would
// leave no separator. Callers here begin with a literal tag such as "user", which keeps later
// empty fields visible as adjacent tabs.
std::string Join(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    line += field;
  }
  return line;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

// Every record of the vault in a store, read in one transaction.
struct VaultImage {
  struct Node {
    Entry entry;
    std::string path;  // "/A/b.prt", a related file "/A/b.prt/<suffix>"
    std::vector<Revision> revisions;
    std::optional<CheckOut> checkOut;
    Properties properties;
  };
  std::vector<User> users;
  std::vector<Node> nodes;  // parents before their children
  std::vector<Link> links;
  std::vector<Incoming> incoming;
  std::map<std::string, std::vector<IncomingFile>> incomingFiles;
  std::vector<HookPost> hookPosts;

  // Every content a revision or an incoming file names, with its size.
  std::map<std::string, std::uint64_t> Contents() const {
    std::map<std::string, std::uint64_t> out;
    // Keyed by address, so revisions that share a content give one entry, and that content is
    // copied and checked once.
    for (const Node& node : nodes) {
      for (const Revision& r : node.revisions) out[r.content] = r.size;
    }
    for (const auto& [token, files] : incomingFiles) {
      for (const IncomingFile& f : files) out[f.content] = f.size;
    }
    return out;
  }
};

// Walks depth first and adds an entry before descending into it, which gives the parent-first
// order that WriteVault needs to translate parent ids.
void ReadTree(Store& s, std::int64_t parentId, const std::string& parentPath,
              std::vector<VaultImage::Node>* nodes) {
  for (const Entry& entry : s.Children(parentId)) {
    VaultImage::Node node{entry, parentPath + "/" + entry.name, s.Revisions(entry.id),
                          s.FindCheckOut(entry.id), s.PropertiesOf(entry.id)};
    nodes->push_back(node);
    // The path comes from the local node, not from the vector's last element, because the
    // recursion appends to the same vector and may reallocate it.
    ReadTree(s, entry.id, node.path, nodes);
  }
}

VaultImage ReadVault(Store& store) {
  VaultImage image;
  store.Transact([&](Store& s) {
    // Starts from an empty image inside the callback, so running the callback again could not
    // append the same records twice.
    image = VaultImage();
    image.users = s.Users();
    ReadTree(s, Store::kRootId, "", &image.nodes);
    image.links = s.AllLinks();
    std::vector<std::string> tokens = s.IncomingBefore(kAllTime);
    // Sorting fixes the order of the incoming records, since the final comparison goes line by
    // line and would see a different order as a difference.
    std::sort(tokens.begin(), tokens.end());
    for (const std::string& token : tokens) {
      // A token gets its file list only together with its Incoming record, so the later
      // incomingFiles.at(i.token) calls find their key.
      if (std::optional<Incoming> incoming = s.FindIncoming(token)) {
        image.incoming.push_back(*incoming);
        image.incomingFiles[token] = s.IncomingFiles(token);
      }
    }
    image.hookPosts = s.HookPosts();
    return true;
  });
  return image;
}

// Gives one line per record, in image order. Entry ids and parent ids are left out because the
// target assigns its own; the path identifies an entry instead, so equal vaults give equal lines
// despite different ids.
std::vector<std::string> Describe(const VaultImage& image) {
  std::vector<std::string> lines;
  for (const User& u : image.users) lines.push_back(Join({"user", u.name, u.passwordHash}));
  for (const VaultImage::Node& n : image.nodes) {
    lines.push_back(Join({"entry", n.path, Number(static_cast<int>(n.entry.kind)), n.entry.guid}));
    for (const Revision& r : n.revisions) {
      lines.push_back(Join({"revision", n.path, Number(r.number), r.content,
                            Number(static_cast<std::int64_t>(r.size)), Number(r.crc32),
                            Number(r.created), r.user, r.version, r.comment, r.location,
                            r.machine}));
    }
    if (n.checkOut) {
      lines.push_back(Join({"checkout", n.path, n.checkOut->user, n.checkOut->location,
                            n.checkOut->machine, Number(n.checkOut->since)}));
    }
    for (const auto& [name, value] : n.properties) {
      lines.push_back(Join({"property", n.path, name, value}));
    }
  }
  for (const Link& l : image.links) {
    lines.push_back(Join({"link", l.parentFolder, l.parentName, l.parentRev, l.parentGuid,
                          l.childFolder, l.childName, l.childRev, l.childGuid, l.key,
                          Number(l.type), Number(l.category)}));
  }
  for (const Incoming& i : image.incoming) {
    lines.push_back(Join({"incoming", i.token, i.user, Number(i.created)}));
    for (const IncomingFile& f : image.incomingFiles.at(i.token)) {
      lines.push_back(Join({"incoming-file", i.token, f.name, f.content,
                            Number(static_cast<std::int64_t>(f.size)), Number(f.crc32)}));
    }
  }
  for (const HookPost& h : image.hookPosts) {
    lines.push_back(Join({"hook", h.user, Number(h.received), h.body}));
  }
  return lines;
}

// Writes the image into an empty store, in one transaction.
void WriteVault(Store& store, const VaultImage& image) {
  store.Transact([&](Store& s) {
    for (const User& u : image.users) s.PutUser(u);
    // Maps source ids to target ids. The root is not among the nodes, so it is seeded as itself.
    // If source entry 7 under the root becomes 3 in the target, a child with parentId 7 is written
    // with parentId 3.
    std::map<std::int64_t, std::int64_t> ids = {{Store::kRootId, Store::kRootId}};
    for (const VaultImage::Node& n : image.nodes) {
      Entry copy = n.entry;
      copy.parentId = ids.at(n.entry.parentId);
      std::int64_t id = s.AddEntry(copy);
      ids[n.entry.id] = id;
      // Taken by value because entryId must be changed to the new id while the image stays as it
      // was read, ready for the comparison.
      for (Revision r : n.revisions) {
        r.entryId = id;
        s.AddRevision(r);
      }
      if (n.checkOut) s.PutCheckOut(id, n.checkOut);
      for (const auto& [name, value] : n.properties) s.PutProperty(id, name, value);
    }
    for (const Link& l : image.links) s.AddLink(l);
    for (const Incoming& i : image.incoming) {
      s.PutIncoming(i);
      for (const IncomingFile& f : image.incomingFiles.at(i.token)) s.PutIncomingFile(i.token, f);
    }
    for (const HookPost& h : image.hookPosts) s.AddHookPost(h.user, h.received, h.body);
    return true;
  });
}

// Copies one content; the copy's own address must be the one it is named by.
std::optional<std::string> CopyContent(ContentStore& from, ContentStore& to,
                                       const std::string& address) {
  std::unique_ptr<ContentReader> reader = from.Open(address);
  if (!reader) return "the content " + address + " is missing from the source";
  std::unique_ptr<ContentWriter> writer = to.NewContent();
  std::string chunk;
  for (std::uint64_t offset = 0; offset < reader->Size(); offset += chunk.size()) {
    // The minimum is taken in 64 bits before the cast, so a large remainder is never truncated. A
    // content of 2,621,440 bytes goes in chunks of 1,048,576, 1,048,576 and 524,288; an empty one
    // skips the loop and is still sealed.
    std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(kChunkBytes, reader->Size() - offset));
    if (!reader->Read(offset, length, &chunk) || !writer->Write(chunk.data(), chunk.size())) {
      return "cannot copy the content " + address;
    }
  }
  std::optional<ContentInfo> info = writer->Seal();
  // The address is compared before Place, so bytes that do not match their name are not placed in
  // the target under another one.
  if (!info || info->address != address) return "the content " + address + " is damaged in the source";
  if (!writer->Place()) return "cannot store the content " + address;
  return std::nullopt;
}

// The SHA-256 of a stored content, as its address; empty when it cannot be read.
std::string AddressOfStored(ContentStore& contents, const std::string& address,
                            std::uint64_t* size) {
  std::unique_ptr<ContentReader> reader = contents.Open(address);
  if (!reader) return "";
  *size = reader->Size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return "";
  std::string chunk;
  for (std::uint64_t offset = 0; offset < reader->Size(); offset += chunk.size()) {
    std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(kChunkBytes, reader->Size() - offset));
    if (!reader->Read(offset, length, &chunk) ||
        EVP_DigestUpdate(digest.get(), chunk.data(), chunk.size()) != 1) {
      return "";
    }
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  if (EVP_DigestFinal_ex(digest.get(), out, &outLength) != 1) return "";
  return HexOf(out, outLength);
}

}  // namespace

// The root itself yields no line, so a store without records gives an empty list; RunMigrate
// relies on this to recognise an unused destination.
std::vector<std::string> DescribeVault(Store& store) { return Describe(ReadVault(store)); }

int RunMigrate(const std::string& fromFolder, const std::string& to, const std::string& toFolder,
               std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& message) {
    err << "dovetail serve migrate: " << message << "\n";
    return 1;
  };
  std::string error;
  if (!FileExists(fromFolder + "/vault.db")) return fail("no vault in " + fromFolder);
  std::unique_ptr<Store> source = OpenStore("sqlite:" + fromFolder, fromFolder, &error);
  if (!source) return fail(error);
  std::unique_ptr<ContentStore> sourceContents = OpenFileContentStore(fromFolder, &error);
  if (!sourceContents) return fail(error);
  std::unique_ptr<Store> target = OpenStore(to, toFolder, &error);
  if (!target) return fail(error);
  std::unique_ptr<ContentStore> targetContents = OpenFileContentStore(toFolder, &error);
  if (!targetContents) return fail(error);

  try {
    // Only records are examined here; contents already lying in the target folder do not count.
    if (!DescribeVault(*target).empty()) return fail("the destination holds a vault already");
    VaultImage image = ReadVault(*source);
    std::map<std::string, std::uint64_t> contents = image.Contents();
    // Contents go before records, so no record is written that names a content not yet placed. A
    // failure here leaves the target without records.
    for (const auto& [address, size] : contents) {
      if (std::optional<std::string> failure = CopyContent(*sourceContents, *targetContents, address)) {
        return fail(*failure);
      }
    }
    WriteVault(*target, image);

    // The original side is described from the image already in memory, so the copy is measured
    // against what was read, not against a second reading of the source.
    std::vector<std::string> original = Describe(image), copy = DescribeVault(*target);
    if (copy != original) {
      std::size_t differs = 0;
      // Finds the first differing line, stopping at the shorter list. With 5 original records and
      // a copy that matches only the first 2, it reports record 3 of 5; a copy that merely lacks
      // the last one reports 5 of 5.
      while (differs < std::min(copy.size(), original.size()) && copy[differs] == original[differs]) {
        ++differs;
      }
      return fail("the copy differs from the original at record " + std::to_string(differs + 1) +
                  " of " + std::to_string(original.size()));
    }
    // Reads the bytes back through the target store and checks both the hash and the size that the
    // records state.
    for (const auto& [address, size] : contents) {
      std::uint64_t stored = 0;
      if (AddressOfStored(*targetContents, address, &stored) != address || stored != size) {
        return fail("the copied content " + address + " does not read back as itself");
      }
    }
    out << "copied and checked " << original.size() << " records (" << image.users.size()
        << " users, " << image.nodes.size() << " folders and files, " << image.links.size()
        << " links, " << image.hookPosts.size() << " hook posts) and " << contents.size()
        << " contents\n";
  } catch (const StoreError& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace dovetail::vault
