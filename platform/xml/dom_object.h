// The XML DOM as automation objects, for callers that receive a document and
// walk it themselves through IDispatch, by name:
//   document  documentElement, and everything a node answers
//   node      nodeName, nodeType, text, xml, parentNode, childNodes,
//             attributes, getAttribute(name), selectSingleNode(pattern),
//             selectNodes(pattern)
//   node list length, item(index) (also its default member)
// Every object keeps its document alive. Nothing here changes a document.
// A node that is not there (no parent, no match, an index out of range) is a
// VT_DISPATCH without object and the call answers S_FALSE; a pattern that
// cannot be evaluated answers E_INVALIDARG.
#ifndef DOVETAIL_PLATFORM_XML_DOM_OBJECT_H_
#define DOVETAIL_PLATFORM_XML_DOM_OBJECT_H_

#include <memory>

#include "platform/automation/dispatch.h"
#include "platform/xml/xml_document.h"

namespace dovetail {

struct IXmlDomNode : IDispatch {
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  virtual HRESULT get_nodeType(std::int32_t* type) = 0;
  virtual HRESULT get_text(BSTR* text) = 0;
  virtual HRESULT get_xml(BSTR* xml) = 0;
  virtual HRESULT get_parentNode(VARIANT* parent) = 0;
  virtual HRESULT get_childNodes(VARIANT* list) = 0;
  virtual HRESULT get_attributes(VARIANT* list) = 0;
  virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
  virtual HRESULT selectSingleNode(BSTR pattern, VARIANT* node) = 0;
  virtual HRESULT selectNodes(BSTR pattern, VARIANT* list) = 0;

 protected:
  ~IXmlDomNode() = default;
};

struct IXmlDomDocument : IXmlDomNode {
  virtual HRESULT get_documentElement(VARIANT* element) = 0;

 protected:
  ~IXmlDomDocument() = default;
};

struct IXmlDomNodeList : IDispatch {
  virtual HRESULT get_length(std::int32_t* length) = 0;
  virtual HRESULT item(std::int32_t index, VARIANT* node) = 0;

 protected:
  ~IXmlDomNodeList() = default;
};

// {6B0F3A52-9D41-4C0E-8E7A-2F5C1D7B9A01}
constexpr IID IID_IXmlDomNode = {
    0x6B0F3A52, 0x9D41, 0x4C0E, {0x8E, 0x7A, 0x2F, 0x5C, 0x1D, 0x7B, 0x9A, 0x01}};
// {6B0F3A52-9D41-4C0E-8E7A-2F5C1D7B9A02}
constexpr IID IID_IXmlDomDocument = {
    0x6B0F3A52, 0x9D41, 0x4C0E, {0x8E, 0x7A, 0x2F, 0x5C, 0x1D, 0x7B, 0x9A, 0x02}};
// {6B0F3A52-9D41-4C0E-8E7A-2F5C1D7B9A03}
constexpr IID IID_IXmlDomNodeList = {
    0x6B0F3A52, 0x9D41, 0x4C0E, {0x8E, 0x7A, 0x2F, 0x5C, 0x1D, 0x7B, 0x9A, 0x03}};

const DispatchTable& IXmlDomNodeTable();
const DispatchTable& IXmlDomDocumentTable();
const DispatchTable& IXmlDomNodeListTable();

// A new document object (one reference) over `document`; null when memory
// runs out.
IDispatch* NewDomDocumentObject(std::shared_ptr<XmlDocument> document);

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_XML_DOM_OBJECT_H_
