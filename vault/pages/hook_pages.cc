// The hook: a site's page run after a batch of check-ins. The vault answers
// the security question before it and keeps every posted group of files
// (a <DocGroup> document) with the user and time it came from.
#include "platform/xml/xml_document.h"
#include "vault/pages/pages.h"

namespace dovetail::vault {

std::string SecurityPage(VaultContext&, const PageRequest&) { return "S_OK"; }

std::string PostHookPage(VaultContext& vault, const PageRequest& request) {
  XmlDocument group;
  if (!group.LoadXml(request.body) || group.DocumentElement().Name() != "DocGroup") {
    return Refusal("the hook takes a <DocGroup> document");
  }
  vault.store.AddHookPost(request.user, vault.now(), request.body);
  return "S_OK";
}

}  // namespace dovetail::vault
