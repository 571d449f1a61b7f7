// A connected vault session for check-in tests: the local cache beside a
// registered component file in the test's folder, a local working folder,
// and helpers to write local files and read the cache back.
#ifndef DOVETAIL_CHECKIN_TESTING_CHECKIN_VAULT_FIXTURE_H_
#define DOVETAIL_CHECKIN_TESTING_CHECKIN_VAULT_FIXTURE_H_

#include <filesystem>
#include <fstream>
#include <string>

#include "checkin/testing/checkin_script.h"
#include "checkin/upload_names.h"
#include "core/vault_path.h"
#include "platform/files.h"
#include "platform/url.h"
#include "testing/connected_vault_session.h"
#include "workspace/workspace_state.h"

namespace dovetail {

class CheckInVault : public ConnectedVaultSession {
 protected:
  void SetUp() override {
    ConnectedVaultSession::SetUp();
    RegisterComponentIn(folder + "/lib");
    std::filesystem::create_directories(work);
  }

  // Writes `bytes` to work + "/" + name (folders made as needed); returns the path.
  std::string WriteLocal(const std::string& name, const std::string& bytes) {
    std::string path = work + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // The cache's `field` ("guid", "revstring", "host") for `localPath`; "" when none.
  std::string Cached(const std::string& localPath, const std::string& field) {
    LocalCache* cache = nullptr;
    OpenSessionCache(session(), object->workspace(), &cache);
    std::string text;
    cache->GetAttribute(localPath, field, &text);
    return text;
  }

  // CHECKIN with text arguments; an empty local path is passed as VT_EMPTY.
  HRESULT CheckIn(const std::string& local, const std::string& server, int options,
                  const std::string& version = "", const std::string& comment = "",
                  const std::string& guid = "") {
    UniqueVariant l(local.empty() ? VARIANT{} : MakeBstrVariant(local)), s(MakeBstrVariant(server)),
        g(MakeBstrVariant(guid)), v(MakeBstrVariant(version)), c(MakeBstrVariant(comment));
    return object->CHECKIN(*l, *s, *g, static_cast<EUploadOptions>(options), *v, *c);
  }
  // CheckInEx; *version goes in and comes back as the method left it.
  HRESULT CheckInEx(const std::string& local, const std::string& server, int options,
                    std::string* version, const std::string& guid = "") {
    UniqueVariant l(local.empty() ? VARIANT{} : MakeBstrVariant(local)), s(MakeBstrVariant(server)),
        g(MakeBstrVariant(guid)), v(MakeBstrVariant(*version)), c(MakeBstrVariant(""));
    HRESULT hr = object->CheckInEx(*l, *s, *g, static_cast<EUploadOptions>(options), v.get(), *c);
    *version = v->vt == VT_BSTR ? Utf8FromBstr(v->bstrVal) : "vt " + std::to_string(v->vt);
    return hr;
  }

  // Answers every step of a check-in of files into "/srv/docs/" (ScriptCheckIns).
  void ScriptVault(const std::string& crcAnswer = "1,2003-01-01") {
    ScriptCheckIns(vault, crcAnswer);
  }

  // The body of the recorded request with this raw target; "" when none came.
  std::string BodyOf(const std::string& target) const {
    for (const RecordedRequest& r : vault.Requests()) {
      if (r.target == target) return r.method + " " + r.body;
    }
    return "";
  }

  // A local path as a query value on the wire.
  static std::string OnWire(const std::string& localPath) {
    return EscapeUrlForWire(EncodeQueryValue(localPath));
  }
  static std::string MachineName() { return MachineNameForUrl(ComputerName()); }

  static bool IsReadOnly(const std::string& path) {
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
  }

  const std::string work = folder + "/work";
};

}  // namespace dovetail

#endif  // DOVETAIL_CHECKIN_TESTING_CHECKIN_VAULT_FIXTURE_H_
