/*
 * Wraps an XML document, its nodes and its node lists in counted objects that callers drive
 * through IDispatch. NewDomDocumentObject makes the first one, and further objects come from calls
 * on it: navigation and selection run on the wrapped XmlNode, and StoreObject or StoreList puts
 * the result into the caller's VARIANT. Each object shares ownership of the XmlDocument, so a node
 * object stays usable after the caller has released the document object. Which members and
 * interfaces an object answers depends on the DispatchTable given to its constructor.
 */
#include "platform/xml/dom_object.h"

#include <new>
#include <utility>
#include <vector>

namespace dovetail {

namespace {

// A DOM object that answers interface I (with its bases) and IDispatch from
// its table; deletes itself at its last Release.
template <class I>
class DomObject : public CountedObject<TableDispatch<I>> {
 public:
  // The table is kept by reference, so it must outlive the object; the tables used here are
  // function-local statics.
  DomObject(std::shared_ptr<XmlDocument> document, const DispatchTable& table)
      : CountedObject<TableDispatch<I>>(table), document_(std::move(document)), table_(table) {}

 protected:
  // Walks from the object's own table through its bases. A document node matches
  // IID_IXmlDomDocument first and IID_IXmlDomNode one step later; any other node starts at the
  // node table and so refuses IID_IXmlDomDocument, although its C++ class implements that
  // interface.
  bool Answers(REFIID riid) const override {
    if (riid == IID_IDispatch) return true;
    for (const DispatchTable* t = &table_; t != nullptr; t = t->base()) {
      if (riid == t->iid()) return true;
    }
    return false;
  }

  // An XmlNode is a bare pointer into the document's tree, so this share is what keeps the handles
  // in derived classes from dangling.
  const std::shared_ptr<XmlDocument> document_;

 private:
  const DispatchTable& table_;
};

// Puts `object` (one reference, or null) into *out as a VT_DISPATCH.
HRESULT StoreObject(IDispatch* object, VARIANT* out) {
  // Releases whatever the VARIANT held, so the caller must pass an initialized one.
  VariantClear(out);
  out->vt = VT_DISPATCH;
  out->pdispVal = object;
  return object != nullptr ? S_OK : S_FALSE;
}

HRESULT StoreText(const std::string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = BstrFromUtf8(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Declared early because lists create node objects and node objects create lists.
IDispatch* NewNodeObject(const std::shared_ptr<XmlDocument>& document, XmlNode node);

// Holds the nodes as they were found when the list was made; item() wraps the chosen one in a new
// object on every call.
class NodeListObject final : public DomObject<IXmlDomNodeList> {
 public:
  NodeListObject(std::shared_ptr<XmlDocument> document, std::vector<XmlNode> nodes)
      : DomObject(std::move(document), IXmlDomNodeListTable()), nodes_(std::move(nodes)) {}

  HRESULT get_length(std::int32_t* length) override {
    *length = static_cast<std::int32_t>(nodes_.size());
    return S_OK;
  }
  HRESULT item(std::int32_t index, VARIANT* node) override {
    // With three nodes, indexes 0 to 2 are inside; -1 and 3 give a null object and S_FALSE.
    bool inside = index >= 0 && static_cast<std::size_t>(index) < nodes_.size();
    return StoreObject(inside ? NewNodeObject(document_, nodes_[index]) : nullptr, node);
  }

 private:
  const std::vector<XmlNode> nodes_;
};

// An empty vector still gives a list object, of length 0, with S_OK. When memory runs out, *out is
// left untouched.
HRESULT StoreList(const std::shared_ptr<XmlDocument>& document, std::vector<XmlNode> nodes,
                  VARIANT* out) {
  IDispatch* list = new (std::nothrow) NodeListObject(document, std::move(nodes));
  if (list == nullptr) return E_OUTOFMEMORY;
  StoreObject(list, out);
  return S_OK;
}

// A node; the document node answers documentElement besides.
class NodeObject final : public DomObject<IXmlDomDocument> {
 public:
  // One class serves every kind of node; the table picked here decides whether documentElement can
  // be reached.
  NodeObject(std::shared_ptr<XmlDocument> document, XmlNode node)
      : DomObject(std::move(document), node.type() == XmlNodeType::kDocument
                                           ? IXmlDomDocumentTable()
                                           : IXmlDomNodeTable()),
        node_(node) {}

  HRESULT get_nodeName(BSTR* name) override { return StoreText(node_.Name(), name); }
  HRESULT get_nodeType(std::int32_t* type) override {
    // These are the DOM's standard nodeType numbers; a kind without a counterpart here reports 0.
    switch (node_.type()) {
      case XmlNodeType::kElement: *type = 1; break;
      case XmlNodeType::kAttribute: *type = 2; break;
      case XmlNodeType::kText: *type = 3; break;
      case XmlNodeType::kCData: *type = 4; break;
      case XmlNodeType::kComment: *type = 8; break;
      case XmlNodeType::kDocument: *type = 9; break;
      case XmlNodeType::kOther: *type = 0; break;
    }
    return S_OK;
  }
  HRESULT get_text(BSTR* text) override { return StoreText(node_.Text(), text); }
  HRESULT get_xml(BSTR* xml) override {
    std::string text = node_.Xml();
    // A document's text ends with the line break that closes its last line.
    if (node_.type() == XmlNodeType::kDocument && text.ends_with('\n')) text.pop_back();
    return StoreText(text, xml);
  }
  HRESULT get_parentNode(VARIANT* parent) override {
    // In the DOM an attribute has no parent node, so it gives a null object and S_FALSE.
    XmlNode up = node_.type() == XmlNodeType::kAttribute ? XmlNode() : node_.Parent();
    return StoreObject(up ? NewNodeObject(document_, up) : nullptr, parent);
  }
  HRESULT get_childNodes(VARIANT* list) override {
    return StoreList(document_, node_.Children(), list);
  }
  HRESULT get_attributes(VARIANT* list) override {
    // A node that is no element has no list at all, while an element without attributes gives an
    // empty one.
    if (node_.type() != XmlNodeType::kElement) return StoreObject(nullptr, list);
    return StoreList(document_, node_.Attributes(), list);
  }
  HRESULT getAttribute(BSTR name, VARIANT* value) override {
    std::optional<std::string> text = node_.Attribute(Utf8FromBstr(name));
    VariantClear(value);
    // VT_NULL with S_FALSE marks a missing attribute; one that is present but empty takes the path
    // below and answers S_OK.
    if (!text) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    *value = MakeBstrVariant(*text);
    return S_OK;
  }
  HRESULT selectSingleNode(BSTR pattern, VARIANT* node) override {
    XmlNode found;
    // No variables are bound, so a pattern that uses "$name" fails here too, and *node keeps its
    // old value.
    if (!node_.SelectSingleNode(Utf8FromBstr(pattern), {}, &found)) return E_INVALIDARG;
    return StoreObject(found ? NewNodeObject(document_, found) : nullptr, node);
  }
  HRESULT selectNodes(BSTR pattern, VARIANT* list) override {
    std::vector<XmlNode> found;
    if (!node_.SelectNodes(Utf8FromBstr(pattern), {}, &found)) return E_INVALIDARG;
    return StoreList(document_, std::move(found), list);
  }
  HRESULT get_documentElement(VARIANT* element) override {
    XmlNode root = document_->DocumentElement();
    return StoreObject(root ? NewNodeObject(document_, root) : nullptr, element);
  }

 private:
  const XmlNode node_;
};

IDispatch* NewNodeObject(const std::shared_ptr<XmlDocument>& document, XmlNode node) {
  return new (std::nothrow) NodeObject(document, node);
}

}  // namespace

const DispatchTable& IXmlDomNodeTable() {
  using I = IXmlDomNode;
  static const DispatchTable table(
      "IXmlDomNode", IID_IXmlDomNode, nullptr,
      {
          Method(1, "nodeName", &I::get_nodeName, {RetVal("name")}),
          Method(2, "nodeType", &I::get_nodeType, {RetVal("type")}),
          Method(3, "text", &I::get_text, {RetVal("text")}),
          Method(4, "xml", &I::get_xml, {RetVal("xml")}),
          Method(5, "parentNode", &I::get_parentNode, {RetVal("parent")}),
          Method(6, "childNodes", &I::get_childNodes, {RetVal("list")}),
          Method(7, "attributes", &I::get_attributes, {RetVal("list")}),
          Method(8, "getAttribute", &I::getAttribute, {In("name"), RetVal("value")}),
          Method(9, "selectSingleNode", &I::selectSingleNode, {In("pattern"), RetVal("node")}),
          Method(10, "selectNodes", &I::selectNodes, {In("pattern"), RetVal("list")}),
      });
  return table;
}

const DispatchTable& IXmlDomDocumentTable() {
  using I = IXmlDomDocument;
  // Lists only the added member and reaches the node members through the base table. Its id, 20,
  // stays clear of the base's 1 to 10.
  static const DispatchTable table(
      "IXmlDomDocument", IID_IXmlDomDocument, &IXmlDomNodeTable(),
      {Method(20, "documentElement", &I::get_documentElement, {RetVal("element")})});
  return table;
}

const DispatchTable& IXmlDomNodeListTable() {
  using I = IXmlDomNodeList;
  static const DispatchTable table(
      "IXmlDomNodeList", IID_IXmlDomNodeList, nullptr,
      {
          Method(DISPID_VALUE, "item", &I::item, {In("index"), RetVal("node")}),
          Method(1, "length", &I::get_length, {RetVal("length")}),
      });
  return table;
}

IDispatch* NewDomDocumentObject(std::shared_ptr<XmlDocument> document) {
  if (!document) return nullptr;
  XmlNode top = document->DocumentNode();
  return NewNodeObject(document, top);
}

}  // namespace dovetail
