// The steps of an upload: room for it, an incoming folder, the bytes, and the
// registration that turns them into files and revisions.
#ifndef DOVETAIL_VAULT_PAGES_UPLOAD_PAGES_H_
#define DOVETAIL_VAULT_PAGES_UPLOAD_PAGES_H_

#include <string>
#include <string_view>

#include "vault/pages/vault.h"

namespace dovetail::vault {

// "S_OK" when a file of "filesize" bytes fits, "S_FALSE" when it does not.
std::string CheckSpace(VaultContext& vault, const PageRequest& request);
// A new incoming folder of the user: its token, "/<32 hex digits>/".
std::string MakeIncomingFolder(VaultContext& vault, const PageRequest& request);
// True iff `request` of the check-in page only makes an incoming folder,
// whose loss in a crash does no harm (the upload into it then fails), so its
// transaction need not wait for the disk.
bool OnlyMakesAnIncomingFolder(const PageRequest& request);
// Removes the user's incoming folder named (loosely) by "filename".
std::string CleanIncomingFolder(VaultContext& vault, const PageRequest& request);
// Registers every file of the incoming folder "incoming" in the folder "path",
// as the action says; answers "S_OK" or the new revision number of "filename".
std::string RegisterUpload(VaultContext& vault, const PageRequest& request);

// The upload target below the incoming root: "<token>/<name>". A refusal when
// `user` may not upload there; "" otherwise, with *token and *name set.
std::string CheckUploadTarget(VaultContext& vault, std::string_view user, std::string_view target,
                              std::string* token, std::string* name);
// Records sealed content as `name` in the incoming folder `token` and places
// it. Returns false when the content cannot be placed. The record is
// committed without waiting for the disk: the registration's commit makes it
// durable, and content whose record a crash lost is removed as unused.
bool RecordUpload(VaultContext& vault, std::string_view token, std::string_view name,
                  ContentWriter& sealed, const ContentInfo& info);

}  // namespace dovetail::vault

#endif  // DOVETAIL_VAULT_PAGES_UPLOAD_PAGES_H_
