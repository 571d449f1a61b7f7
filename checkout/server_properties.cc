/*
 * Fetches a file's properties from the server into the session's propertyMap and reads them back
 * from there, while a change goes straight to the server. Both QueryProperties overloads end in
 * AskProperties, which refills the map and restarts mapPosition. NextProperty and PropertyByName
 * send no request, so a query has to come first. Both also depend on mapPosition, which the walk
 * over linked files shares.
 */
#include "checkout/server_properties.h"

#include <optional>

#include "core/arguments.h"
#include "core/error_numbers.h"
#include "core/interfaces.h"
#include "core/request_layer.h"
#include "core/session_errors.h"
#include "core/vault_path.h"

namespace dovetail {

namespace {

constexpr std::string_view kSegmentSeparator = "!?!";

// Empties propertyMap and leaves mapPosition at its end.
void ForgetProperties(SessionState& s) {
  s.propertyMap.clear();
  s.mapPosition.Start(s.propertyMap);
}

// For example, "A=b=c!?!x!?!A=" first stores "b=c" under A, skips x, then replaces A's value with
// empty text.
void ReadProperties(std::string_view answer, TextMap* properties) {
  for (;;) {
    std::size_t end = answer.find(kSegmentSeparator);
    // Without a further separator, end is npos and substr takes the whole rest as the last
    // segment.
    std::string_view segment = answer.substr(0, end);
    std::size_t equals = segment.find('=');
    if (equals != std::string_view::npos) {
      (*properties)[std::string(segment.substr(0, equals))] =
          std::string(segment.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    answer.remove_prefix(end + kSegmentSeparator.size());
  }
}

// Asks for the properties of `name` in the vault folder `at` names.
HRESULT AskProperties(SessionState& s, const VaultLocation& at, std::string_view name,
                      bool* answered) {
  std::optional<std::string> answer;
  // The answer is examined for an error text only once the request itself has succeeded. Either
  // failure returns without writing *answered.
  if (FAILED(AskPage(s, FilePageUrl(at, "/ui/getProps.asp", name),
                     kErrorPropertiesCannotConnect, &answer)) ||
      FAILED(RecordIfError(s, answer.value_or(""), kErrorUnnumbered))) {
    ForgetProperties(s);
    return E_FAIL;
  }
  s.propertyMap.clear();
  if (answer) ReadProperties(*answer, &s.propertyMap);
  s.mapPosition.Start(s.propertyMap);
  if (answered != nullptr) *answered = answer && !answer->empty();
  return S_OK;
}

}  // namespace

HRESULT QueryProperties(SessionState& s, std::string_view serverFile, bool* answered) {
  // The whole path is located first and split afterwards, so the folder and the name both come
  // from the resolved vault path.
  VaultLocation at = Locate(s, ForwardSlashes(std::string(serverFile)));
  FolderAndName file = SplitAtLastSlash(at.vaultPath);
  at.vaultPath = file.folder;
  return AskProperties(s, at, file.name, answered);
}

HRESULT QueryProperties(SessionState& s, const VaultFile& file, bool* answered) {
  if (!file.LocatesAsText()) return QueryProperties(s, file.ServerFile(), answered);
  return AskProperties(s, file.at, file.name, answered);
}

HRESULT NextProperty(SessionState& s, VARIANT* name, VARIANT* value) {
  return NextMapEntry(s.mapPosition, s.propertyMap, name, value);
}

HRESULT PropertyByName(SessionState& s, const std::string& name, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  VariantClear(value);
  // The position decides here, not the map: after NextProperty has walked to the end, even a
  // stored name gives S_FALSE.
  if (s.mapPosition.AtEnd()) return S_FALSE;
  auto found = s.propertyMap.find(name);
  *value = MakeBstrVariant(found != s.propertyMap.end() ? found->second : std::string());
  return S_OK;
}

HRESULT SetServerProperty(SessionState& s, const std::string& serverFile, const std::string& name,
                          const std::string& value, std::int32_t propFile, const std::string& rev) {
  FolderAndName file = SplitAtLastSlash(ForwardSlashes(serverFile));
  std::string url = FilePageUrl(Locate(s, file.folder), "/ui/SetProp.asp", file.name) +
                    "&propName=" + EncodeQueryValue(name) +
                    "&propValue=" + EncodeQueryValue(value) + "&rev=" + EncodeQueryValue(rev);
  // The two bits are tested independently, so propFile can select both files, one or neither.
  if ((propFile & BASEFILE) != 0) url += "&dataFile=true";
  if ((propFile & CONTROLFILE) != 0) url += "&controlFile=true";
  std::optional<std::string> answer;
  if (FAILED(IssueRequest(s, url, &answer))) return E_FAIL;
  // An absent answer compares unequal to the text and so counts as a failure.
  return answer == "S_OK" ? S_OK : E_FAIL;
}

}  // namespace dovetail
