// The SourceControl methods of link management: the link set and link
// queries.
#include "core/call_frame.h"
#include "com/source_control.h"
#include "links/link_query.h"
#include "links/link_set.h"

namespace dovetail {

namespace {

constexpr CallFrame kLinkSetFrame{
    .emptiesErrors = false, .busyGuard = false, .escape = Escape::kUnexpected};
constexpr CallFrame kLinkQueryFrame{
    .emptiesErrors = false, .busyGuard = false, .escape = Escape::kFail};

LinkedFile File(BSTR name, BSTR vpath, BSTR rev, BSTR guid) {
  return {Utf8FromBstr(name), Utf8FromBstr(vpath), Utf8FromBstr(rev), Utf8FromBstr(guid)};
}

}  // namespace

HRESULT SourceControl::AddLink(BSTR bstrParentFilename, BSTR bstrParentDGVPath,
                               BSTR bstrChildFilename, BSTR bstrChildDGVpath, BSTR bstrChildRev,
                               INT iType, INT iCategory) {
  return AddLinkEx(bstrParentFilename, bstrParentDGVPath, nullptr, nullptr, bstrChildFilename,
                   bstrChildDGVpath, bstrChildRev, nullptr, iType, iCategory);
}

HRESULT SourceControl::AddLinkEx(BSTR bstrParentFilename, BSTR bstrParentDGVPath,
                                 BSTR bstrParentRev, BSTR bstrParentCFGUID,
                                 BSTR bstrChildFilename, BSTR bstrChildDGVpath,
                                 BSTR bstrChildRev, BSTR bstrChildCFGUID, INT iType,
                                 INT iCategory) {
  return AddLinkExWithKey(bstrParentFilename, bstrParentDGVPath, bstrParentRev, bstrParentCFGUID,
                          bstrChildFilename, bstrChildDGVpath, bstrChildRev, bstrChildCFGUID,
                          nullptr, iType, iCategory);
}

HRESULT SourceControl::AddLinkExWithKey(BSTR bstrParentFilename, BSTR bstrParentDGVPath,
                                        BSTR bstrParentRev, BSTR bstrParentCFGUID,
                                        BSTR bstrChildFilename, BSTR bstrChildDGVpath,
                                        BSTR bstrChildRev, BSTR bstrChildCFGUID, BSTR bstrKey,
                                        INT iType, INT iCategory) {
  return RunCallFrame(s_, kLinkSetFrame, [&](HRESULT&) {
    return AddLinkChild(
        s_, links_, File(bstrParentFilename, bstrParentDGVPath, bstrParentRev, bstrParentCFGUID),
        File(bstrChildFilename, bstrChildDGVpath, bstrChildRev, bstrChildCFGUID),
        Utf8FromBstr(bstrKey), iType, iCategory);
  });
}

HRESULT SourceControl::Clear() {
  return RunCallFrame(s_, kLinkSetFrame, [&](HRESULT&) {
    ClearLinkSet(links_);
    return S_OK;
  });
}

HRESULT SourceControl::CreateParent(BSTR bstrFilename, BSTR bstrDGVpath, BSTR bstrRev,
                                    BSTR bstrCFGUID, BOOL vbReplaceOld, INT iCategory) {
  return RunCallFrame(s_, kLinkSetFrame, [&](HRESULT&) {
    return CreateLinkParent(s_, links_, File(bstrFilename, bstrDGVpath, bstrRev, bstrCFGUID),
                            vbReplaceOld, iCategory);
  });
}

HRESULT SourceControl::Submit() {
  return RunCallFrame(s_, kLinkSetFrame, [&](HRESULT&) { return SubmitLinkSet(s_, links_); });
}

HRESULT SourceControl::DeleteParent(BSTR bstrName, BSTR bstrVPath, BSTR bstrRev,
                                    BSTR bstrCFGUID) {
  return RunCallFrame(s_, kLinkSetFrame, [&](HRESULT&) {
    return DeleteLinkParent(s_, links_, File(bstrName, bstrVPath, bstrRev, bstrCFGUID));
  });
}

HRESULT SourceControl::GetLinks(BSTR bstrFullPath, INT iLinkCategory, BOOL vbRecursive,
                                VARIANT* pvarXMLLinks) {
  return RunCallFrame(s_, kLinkQueryFrame, [&](HRESULT&) {
    return QueryLinks(s_, Utf8FromBstr(bstrFullPath), std::nullopt, iLinkCategory, vbRecursive,
                      pvarXMLLinks);
  });
}

HRESULT SourceControl::GetLinks2(BSTR bstrFullVPath, BSTR bstrRevString, INT iLinkCategory,
                                 BOOL vbRecursive, VARIANT* pvarXMLLinks) {
  return RunCallFrame(s_, kLinkQueryFrame, [&](HRESULT&) {
    return QueryLinks(s_, Utf8FromBstr(bstrFullVPath), Utf8FromBstr(bstrRevString),
                      iLinkCategory, vbRecursive, pvarXMLLinks);
  });
}

}  // namespace dovetail
