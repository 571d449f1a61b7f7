// A small XML DOM over libxml2.
//
// An XmlDocument owns every node in it; an XmlNode is a light handle (one
// pointer) that stays valid until its node is removed, or the document is
// loaded again, moved from or destroyed. Nodes are always created in place
// (AppendElement, AppendText, AppendCData), so a document never holds nodes
// outside its tree. Nothing here keeps state outside the document.
//
// Parsing never reaches the network, loads no external DTD or entity and
// substitutes no entity: input comes from outside. A document that declares
// an external entity, or an entity whose text refers to other entities, is
// not well-formed. Whitespace-only text
// between elements is dropped, as the desktop parser does by default.
//
// Selections are XPath 1.0 patterns evaluated on a context node. Values from
// outside go in as bound variables ("$path"), never as pattern text. Two
// functions are registered besides the standard ones:
//   ieq(a, b)    true iff some string of `a` equals some string of `b` without
//                regard to case (a node-set gives the string of each node)
//   nodeName()   the qualified name of the context node (or of the first node
//                of its node-set argument), like name()
#ifndef DOVETAIL_PLATFORM_XML_XML_DOCUMENT_H_
#define DOVETAIL_PLATFORM_XML_XML_DOCUMENT_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace dovetail {

enum class XmlNodeType { kElement, kText, kCData, kAttribute, kComment, kDocument, kOther };

// A value bound to "$name" in a selection pattern: a string or a number.
struct XPathVariable {
  std::string name;
  std::variant<std::string, double> value;
};
using XPathVariables = std::vector<XPathVariable>;

class XmlNode {
 public:
  XmlNode() = default;
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlNode& o) const { return node_ == o.node_; }

  // REQUIRES for all below: the handle is valid. A null handle gives empty
  // results and refuses every change.
  XmlNodeType type() const;
  // The DOM node name: the qualified name of an element or attribute, else
  // "#text", "#cdata-section", "#comment", "#document".
  std::string Name() const;
  // The text of the node and all its descendants, concatenated.
  std::string Text() const;
  // Element: replaces all children by one text node. Text, CDATA, attribute:
  // replaces the content. Returns false for other nodes or when !IsXmlText(text).
  bool SetText(std::string_view text);
  // The node as XML text; a document without XML declaration, an attribute
  // as name="value".
  std::string Xml() const;

  XmlNode Parent() const;
  XmlNode FirstChild() const;
  XmlNode NextSibling() const;
  std::vector<XmlNode> Children() const;

  // The attribute nodes of an element, in document order; none for other nodes.
  std::vector<XmlNode> Attributes() const;
  // Attributes without namespace, of an element.
  std::optional<std::string> Attribute(std::string_view name) const;
  // Returns false when this is no element, the name is no XML name or
  // !IsXmlText(value).
  bool SetAttribute(std::string_view name, std::string_view value);
  // Returns true iff the attribute was there and is now removed.
  bool RemoveAttribute(std::string_view name);

  // Create a node as the last child of this element (an element also of the
  // document, when it has none yet). Return a null handle when the name is no
  // XML name, the text is not XML text, or this node cannot hold the child.
  XmlNode AppendElement(std::string_view name);
  XmlNode AppendText(std::string_view text);
  // A CDATA section holding `text`. A "]]>" inside is written as adjacent
  // sections (the text stays the same); a carriage return is refused, since
  // parsers turn it into a line feed inside CDATA.
  XmlNode AppendCData(std::string_view text);
  // Moves `child`, a node of the same document, to the end of this node's
  // children. Returns false when the move is not possible (other document,
  // `child` is this node or one of its ancestors, wrong kind of node).
  bool AppendChild(XmlNode child);
  // Removes and destroys `child`, a child of this node, with its subtree;
  // every handle into it becomes invalid. Returns false when it is no child.
  bool RemoveChild(XmlNode child);

  // Evaluates `pattern` on this node. Returns false iff the pattern cannot be
  // evaluated or gives no node-set; *found is the first node in document
  // order, or a null handle when none matches.
  bool SelectSingleNode(std::string_view pattern, const XPathVariables& variables,
                        XmlNode* found) const;
  // As SelectSingleNode; *found holds every matching node in document order.
  bool SelectNodes(std::string_view pattern, const XPathVariables& variables,
                   std::vector<XmlNode>* found) const;

 private:
  friend class XmlDocument;
  explicit XmlNode(_xmlNode* node) : node_(node) {}
  _xmlNode* node_ = nullptr;
};

class XmlDocument {
 public:
  // An empty document: no document element.
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  XmlDocument(XmlDocument&& o) noexcept;
  XmlDocument& operator=(XmlDocument&& o) noexcept;

  // Replace the content by the parse of `text` / of the file at `path`.
  // Return true iff it parsed; otherwise the document is empty and
  // parseError() says why. Every handle of the old content becomes invalid.
  bool LoadXml(std::string_view text);
  bool Load(const std::string& path);
  // Writes Xml() to `path` atomically (new file, then rename). Returns true iff written.
  bool Save(const std::string& path) const;

  // The reason of the last failed load; empty after a successful one.
  const std::string& parseError() const { return parseError_; }
  // The document node (type kDocument): the parent of the document element.
  XmlNode DocumentNode() const;
  // The root element, or a null handle when there is none.
  XmlNode DocumentElement() const;
  // The whole document as XML text, without XML declaration.
  std::string Xml() const { return DocumentNode().Xml(); }

 private:
  bool Parse(std::string_view text, const char* url);
  void Reset(_xmlDoc* doc);

  _xmlDoc* doc_;
  std::string parseError_;
};

}  // namespace dovetail

#endif  // DOVETAIL_PLATFORM_XML_XML_DOCUMENT_H_
