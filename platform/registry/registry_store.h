// The stores behind Registry: the file store (registry/file_store.cc, every
// system; the standard store on POSIX and the store of tests) and the
// system's registry (windows/system_registry.cc).
#ifndef DOVETAIL_PLATFORM_REGISTRY_REGISTRY_STORE_H_
#define DOVETAIL_PLATFORM_REGISTRY_REGISTRY_STORE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace dovetail {

// What Registry forwards; each method promises what Registry's does.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  virtual const std::string& RootFile(HKEY root) const = 0;
  virtual std::string RootFileError(HKEY root) const = 0;
  virtual bool KeyExists(HKEY root, std::string_view key) const = 0;
  virtual std::optional<std::string> ReadText(HKEY root, std::string_view key,
                                              std::string_view name) const = 0;
  virtual std::optional<std::uint32_t> ReadDword(HKEY root, std::string_view key,
                                                 std::string_view name) const = 0;
  virtual RegistryStatus WriteDword(HKEY root, std::string_view key, std::string_view name,
                                    std::uint32_t value) const = 0;
  virtual RegistryStatus Apply(HKEY root, const std::vector<RegistryChange>& changes) const = 0;
  virtual bool DeleteValue(HKEY root, std::string_view key, std::string_view name) const = 0;
  virtual bool DeleteKeyTree(HKEY root, std::string_view key) const = 0;
  virtual std::vector<std::string> SubkeyNames(HKEY root, std::string_view key) const = 0;
};

// The file store whose roots are these three files.
std::shared_ptr<const RegistryStore> MakeFileStore(std::string user, std::string machine,
                                                   std::string classes);
// The file store in `folder` (user.reg, machine.reg, classes.reg).
std::shared_ptr<const RegistryStore> MakeFileStoreIn(const std::string& folder);

// Whether the file store reports an unusable root file on stderr.
void ReportUnusableRegistryFiles(bool report);

// 0, 1, 2 for the classes, user and machine roots; the name of each.
int RootIndex(HKEY root);
const char* RootName(HKEY root);
// The names of a key path; empty names (doubled or trailing "\") are dropped.
std::vector<std::string_view> SplitKeyPath(std::string_view path);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_REGISTRY_REGISTRY_STORE_H_
