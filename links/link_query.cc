/*
 * Asks the server for the links of one file and hands its XML answer to the caller as a DOM
 * object. The caller's VARIANT is emptied first, then the query goes out in the URL of a post
 * without a body.
 */
#include "links/link_query.h"

#include "core/error_numbers.h"
#include "core/session_errors.h"
#include "core/string_table.h"
#include "core/vault_path.h"
#include "core/xml_post.h"
#include "platform/http/xml_http_request.h"
#include "platform/url.h"
#include "platform/xml/dom_object.h"

namespace dovetail {

HRESULT QueryLinks(SessionState& s, const std::string& path,
                   const std::optional<std::string>& revision, std::int32_t category,
                   std::int32_t recursive, VARIANT* links) {
  // Clearing comes before any request, so a later E_FAIL from the request leaves an empty VARIANT
  // and not the caller's old value.
  if (links == nullptr || FAILED(VariantClear(links)) || links->vt != VT_EMPTY) {
    return E_INVALIDARG;
  }
  std::string url = ServerRootPageUrl(s, "utilities/getlinks.asp") + "?file=" +
                    EncodeQueryValue(path);
  if (revision) url += "&rev=" + EncodeQueryValue(*revision);
  url += "&linkcategory=" + std::to_string(category);
  // Only -1 adds the parameter; 1, for instance, is sent like 0, without it.
  if (recursive == VARIANT_TRUE) url += "&recursive=True";

  XmlHttpRequest request;
  if (FAILED(OpenXmlPost(s, url, false, request)) ||
      FAILED(request.SetRequestHeader("Accept-Language", LoadText(kTextLanguage))) ||
      FAILED(SendXmlPost(s, request, std::nullopt))) {
    return E_FAIL;
  }
  // An answer that is not XML still gives the caller its empty document, but
  // says why, so that it is not taken for a file without links.
  std::shared_ptr<XmlDocument> document = request.ResponseXml();
  // The parse error must be read here, before the document is moved into the DOM object below.
  if (!document->parseError().empty()) {
    ReportError(s, "", "The links answer of " + UrlWithoutCredentials(url) +
                           " is not XML: " + document->parseError(),
                kErrorAnswerNotXml);
  }
  links->vt = VT_DISPATCH;
  links->pdispVal = NewDomDocumentObject(std::move(document));
  return links->pdispVal != nullptr ? S_OK : E_FAIL;
}

}  // namespace dovetail
