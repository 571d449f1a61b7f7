// The standard places of the file store on POSIX.
#include "platform/files.h"
#include "platform/registry/registry_store.h"

namespace dovetail {

Registry Registry::Default() {
  // When set, this variable overrides the standard places below, the one in /etc included.
  std::string folder = EnvironmentValue("DOVETAIL_REGISTRY_DIR");
  if (!folder.empty()) return InFolder(folder);
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an empty one: with HOME=/home/u the user's file is
  // then /home/u/.config/dovetail/user.reg.
  if (config.empty() || config.front() != '/') config = EnvironmentValue("HOME") + "/.config";
  std::string user = config + "/dovetail/";
  return Registry(MakeFileStore(user + "user.reg", "/etc/dovetail/machine.reg",
                                user + "classes.reg"));
}

}  // namespace dovetail
