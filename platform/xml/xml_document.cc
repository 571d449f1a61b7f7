/*
 * Implements the DOM over libxml2's tree: XmlDocument owns one xmlDoc, and XmlNode reads and
 * changes the nodes in it through a bare pointer. Loading goes through Parse, which installs its
 * own entity callbacks, turns a refusal or a syntax error into parseError_ and ends by swapping
 * the tree in Reset. Changes check names and text before they touch the tree, since libxml2 would
 * store characters that cannot be written back as XML. New and moved nodes are attached by
 * LinkLast, so handles keep their own nodes. Removing nodes or replacing the tree frees memory
 * that older handles still point to.
 */
#include "platform/xml/xml_document.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/xml/internal/libxml.h"
#include "platform/xml/xml_text.h"

namespace dovetail {

namespace {

// No network, no external DTD, no entity substitution, the parser's own size
// limits (no huge mode); errors are kept in the parser context instead of
// being printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_NOBLANKS;

// Keeps the parser's messages that bypass its context (encoding and I/O
// errors) off the host's standard error for the life of the guard, putting
// back the thread's earlier handler after it; the failure still reaches the
// caller through the parse result.
class QuietGenericErrors {
 public:
  // The members are initialized before the body runs, so the earlier handler is read before it is
  // replaced.
  QuietGenericErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &Ignore);
  }
  ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, handler_); }
  // A copy would put the earlier handler back twice, the first time while the original guard is
  // still meant to be in force.
  QuietGenericErrors(const QuietGenericErrors&) = delete;
  QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

 private:
  // A real function that does nothing is needed, because libxml2 takes a null handler as a request
  // for its default one, which prints.
  static void Ignore(void*, const char*, ...) {}

  xmlGenericErrorFunc handler_;
  void* context_;
};

// Why a parse was stopped at an entity declaration; empty while none was.
struct RefusedEntity {
  std::string reason;
};

// True iff an entity's replacement text refers to a parameter entity or to a
// general entity other than the five predefined ones.
bool RefersToOtherEntities(std::string_view content) {
  static constexpr std::string_view kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
  // Any percent sign counts as a parameter reference, so even the plain text "100%" is refused.
  if (content.find('%') != std::string_view::npos) return true;
  for (std::size_t at = content.find('&'); at != std::string_view::npos;
       at = content.find('&', at + 1)) {
    std::size_t end = content.find(';', at);
    // Without a closing ';' the length is 0 and the name empty, which is neither predefined nor
    // numeric, so the text is refused. In "one &amp; two" the '&' is at 4 and the ';' at 8, which
    // gives length 3 and the name "amp".
    std::size_t length = end == std::string_view::npos ? 0 : end - at - 1;
    std::string_view name = content.substr(at + 1, length);
    bool predefined = false;
    for (std::string_view p : kPredefined) predefined = predefined || name == p;
    // Names starting with '#' are character references; they stand for one character and cannot
    // grow.
    if (!predefined && !name.starts_with('#')) return true;
  }
  return false;
}

// Runs inside the parse, as part of a SAX callback whose context is the parser itself. The reason
// goes into the RefusedEntity that Parse hung on _private; a non-empty reason is how Parse later
// tells a refusal from an ordinary syntax error.
void Refuse(void* context, const char* what, const xmlChar* name) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  auto* refused = static_cast<RefusedEntity*>(parser->_private);
  refused->reason = what;
  if (name != nullptr) refused->reason += reinterpret_cast<const char*>(name);
  xmlStopParser(parser);
}

// An entity declaration that names an outside resource, or whose text refers
// to other entities (the way to blow a small document up to gigabytes), makes
// the document not well-formed: the parse stops before anything is expanded.
void RefuseRiskyEntities(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                         const xmlChar* systemId, xmlChar* content) {
  // The remaining types name an outside resource, whether a general or a parameter entity.
  if (type != XML_INTERNAL_GENERAL_ENTITY && type != XML_INTERNAL_PARAMETER_ENTITY) {
    Refuse(context, "external entity ", name);
  } else if (publicId != nullptr || systemId != nullptr) {
    Refuse(context, "external entity ", name);
  } else if (content != nullptr &&
             RefersToOtherEntities(reinterpret_cast<const char*>(content))) {
    Refuse(context, "entity refers to other entities: ", name);
  } else {
    // An accepted declaration must still reach libxml2's own handler, which records it; otherwise
    // a later "&x;" would be a reference to an undeclared entity.
    xmlSAX2EntityDecl(context, name, type, publicId, systemId, content);
  }
}

// Declarations with NDATA are reported through this separate callback, so RefuseRiskyEntities does
// not see them.
void RefuseUnparsedEntities(void* context, const xmlChar* name, const xmlChar*, const xmlChar*,
                            const xmlChar*) {
  Refuse(context, "external entity ", name);
}

using xml_internal::Chars;
using xml_internal::TakeString;

// IsXmlText comes first because xmlValidateName reads a C string: a name with an embedded NUL
// would be judged by its first part alone. xmlValidateName returns 0 for a valid name, and its 0
// argument allows no surrounding spaces.
bool IsXmlName(const std::string& name) {
  return !name.empty() && IsXmlText(name) && xmlValidateName(Chars(name), 0) == 0;
}

// Ordinary text can hold a carriage return because it is written as "&#13;"; inside CDATA there
// are no character references to carry it.
bool CDataCanHold(std::string_view text) {
  return IsXmlText(text) && text.find('\r') == std::string_view::npos;
}

// Climbs from `of` to the top of the tree looking for `node`. AppendChild relies on it to keep a
// node from being hung below itself, which would make a cycle.
bool IsAncestorOrSelf(const xmlNode* node, const xmlNode* of) {
  for (const xmlNode* n = of; n != nullptr; n = n->parent) {
    if (n == node) return true;
  }
  return false;
}

// Links `child` (already unlinked) as the last child of `parent`. Unlike
// xmlAddChild this never merges adjacent text nodes, so the handle of the new
// node stays its own.
void LinkLast(xmlNode* parent, xmlNode* child) {
  child->parent = parent;
  child->next = nullptr;
  // The old last child is read here, before parent->last is overwritten; it is null for a parent
  // without children, and then the child also becomes the first.
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

// Unlinking the first child makes its sibling the new first one, so the loop ends when none is
// left. The subtrees are freed, and handles into them become invalid.
void RemoveAllChildren(xmlNode* node) {
  while (node->children != nullptr) {
    xmlNode* child = node->children;
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
}

}  // namespace

namespace xml_internal {

std::string DomNodeName(const xmlNode* node) {
  switch (node->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: break;
  }
  std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
  bool qualified = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
  // An element in a default namespace has a namespace with a null prefix and keeps its bare name.
  // With prefix "x" and name "link" the result is "x:link".
  if (qualified && node->ns != nullptr && node->ns->prefix != nullptr) {
    return reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
  }
  return name;
}

}  // namespace xml_internal

XmlNodeType XmlNode::type() const {
  if (node_ == nullptr) return XmlNodeType::kOther;
  switch (node_->type) {
    case XML_ELEMENT_NODE: return XmlNodeType::kElement;
    case XML_TEXT_NODE: return XmlNodeType::kText;
    case XML_CDATA_SECTION_NODE: return XmlNodeType::kCData;
    case XML_ATTRIBUTE_NODE: return XmlNodeType::kAttribute;
    case XML_COMMENT_NODE: return XmlNodeType::kComment;
    case XML_DOCUMENT_NODE: return XmlNodeType::kDocument;
    // Processing instructions, entity references and DTD nodes end up here.
    default: return XmlNodeType::kOther;
  }
}

std::string XmlNode::Name() const { return node_ ? xml_internal::DomNodeName(node_) : ""; }

std::string XmlNode::Text() const {
  if (node_ == nullptr) return {};
  // libxml2 follows entity references here, so text behind a reference that the parse left in the
  // tree is included. The string it returns is ours to free, which TakeString does.
  return TakeString(xmlNodeGetContent(node_));
}

bool XmlNode::SetText(std::string_view text) {
  if (node_ == nullptr || !IsXmlText(text)) return false;
  // A string_view need not end in NUL, and xmlSetNsProp below reads up to one, so the text is
  // copied.
  std::string value(text);
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      RemoveAllChildren(node_);
      // Empty text leaves the element without children rather than with an empty text node.
      if (!value.empty()) {
        // The text is taken literally; '&' and '<' are escaped when the node is written, not here.
        xmlNode* node = xmlNewDocTextLen(node_->doc, Chars(value), static_cast<int>(value.size()));
        if (node == nullptr) return false;
        LinkLast(node_, node);
      }
      return true;
    case XML_CDATA_SECTION_NODE:
      if (!CDataCanHold(text)) return false;
      [[fallthrough]];
    case XML_TEXT_NODE:
      xmlNodeSetContentLen(node_, Chars(value), static_cast<int>(value.size()));
      return true;
    case XML_ATTRIBUTE_NODE:
      // Sets the attribute through its element, by the same namespace and name, so the existing
      // attribute gets the new value and this handle stays good.
      return xmlSetNsProp(node_->parent, node_->ns, node_->name, Chars(value)) != nullptr;
    default:
      return false;
  }
}

std::string XmlNode::Xml() const {
  if (node_ == nullptr) return {};
  xmlBuffer* buffer = xmlBufferCreate();
  if (buffer == nullptr) return {};
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  std::string result;
  if (save != nullptr) {
    if (node_->type == XML_DOCUMENT_NODE) {
      // A document is written with a line feed after its content; xmlSaveTree adds none after a
      // single node.
      xmlSaveDoc(save, reinterpret_cast<xmlDoc*>(node_));
    } else {
      xmlSaveTree(save, node_);
    }
    // Closing flushes what the save context still holds into the buffer, so it has to come before
    // the buffer is read.
    xmlSaveClose(save);
    result.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<std::size_t>(xmlBufferLength(buffer)));
    // An attribute is written with the space that separates it in its element.
    if (node_->type == XML_ATTRIBUTE_NODE && result.starts_with(' ')) result.erase(0, 1);
  }
  xmlBufferFree(buffer);
  return result;
}

// The root element's parent is the document node, an attribute's is its element, and the document
// node has none.
XmlNode XmlNode::Parent() const { return XmlNode(node_ ? node_->parent : nullptr); }

XmlNode XmlNode::FirstChild() const {
  // An entity reference's children belong to the entity declaration.
  if (node_ == nullptr || node_->type == XML_ENTITY_REF_NODE) return XmlNode();
  return XmlNode(node_->children);
}

XmlNode XmlNode::NextSibling() const { return XmlNode(node_ ? node_->next : nullptr); }

// The vector is a snapshot: moving nodes afterwards neither reorders it nor invalidates its
// handles, but removing a node does invalidate that node's handle.
std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> children;
  for (XmlNode child = FirstChild(); child; child = child.NextSibling()) children.push_back(child);
  return children;
}

std::vector<XmlNode> XmlNode::Attributes() const {
  std::vector<XmlNode> attributes;
  // `properties` exists in element nodes; documents and attributes share only the leading fields
  // of xmlNode, so reading it there would hit other data.
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return attributes;
  // An attribute's leading fields are those of a node; libxml2 itself hands
  // attributes out as nodes this way.
  for (xmlAttr* a = node_->properties; a != nullptr; a = a->next) {
    attributes.push_back(XmlNode(reinterpret_cast<xmlNode*>(a)));
  }
  return attributes;
}

std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return std::nullopt;
  // The temporary string lives until the call returns, which is as long as the pointer is needed.
  // Null means absent; an attribute with an empty value gives "" and not nullopt.
  xmlChar* value = xmlGetNoNsProp(node_, Chars(std::string(name)));
  if (value == nullptr) return std::nullopt;
  return TakeString(value);
}

bool XmlNode::SetAttribute(std::string_view name, std::string_view value) {
  std::string key(name);
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || !IsXmlName(key) ||
      !IsXmlText(value)) {
    return false;
  }
  // Replaces the value when the attribute exists and adds the attribute otherwise.
  return xmlSetNsProp(node_, nullptr, Chars(key), Chars(std::string(value))) != nullptr;
}

bool XmlNode::RemoveAttribute(std::string_view name) {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return false;
  return xmlUnsetNsProp(node_, nullptr, Chars(std::string(name))) == 0;
}

XmlNode XmlNode::AppendElement(std::string_view name) {
  std::string tag(name);
  if (node_ == nullptr || !IsXmlName(tag)) return XmlNode();
  // The type is tested before the cast, since only a document node may be read as an xmlDoc. A
  // document that already has a root is not accepted as a parent.
  bool emptyDocument = node_->type == XML_DOCUMENT_NODE &&
                       xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(node_)) == nullptr;
  if (node_->type != XML_ELEMENT_NODE && !emptyDocument) return XmlNode();
  // The doc field of a document node points to the document itself, so this works for both kinds
  // of parent. The new element gets no namespace, not even its parent's.
  xmlNode* element = xmlNewDocNode(node_->doc, nullptr, Chars(tag), nullptr);
  if (element == nullptr) return XmlNode();
  LinkLast(node_, element);
  return XmlNode(element);
}

// Each call makes a node of its own, even next to other text. Once saved and loaded again, such
// neighbours come back as one node.
XmlNode XmlNode::AppendText(std::string_view text) {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || !IsXmlText(text)) return XmlNode();
  std::string value(text);
  xmlNode* node = xmlNewDocTextLen(node_->doc, Chars(value), static_cast<int>(value.size()));
  if (node == nullptr) return XmlNode();
  LinkLast(node_, node);
  return XmlNode(node);
}

XmlNode XmlNode::AppendCData(std::string_view text) {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || !CDataCanHold(text)) {
    return XmlNode();
  }
  std::string value(text);
  xmlNode* node = xmlNewCDataBlock(node_->doc, Chars(value), static_cast<int>(value.size()));
  if (node == nullptr) return XmlNode();
  LinkLast(node_, node);
  return XmlNode(node);
}

bool XmlNode::AppendChild(XmlNode child) {
  xmlNode* c = child.node_;
  // Nodes from another document are refused because each tree is freed by its own XmlDocument.
  if (node_ == nullptr || c == nullptr || c->doc != node_->doc || IsAncestorOrSelf(c, node_)) {
    return false;
  }
  bool movable = c->type == XML_ELEMENT_NODE || c->type == XML_TEXT_NODE ||
                 c->type == XML_CDATA_SECTION_NODE || c->type == XML_COMMENT_NODE ||
                 c->type == XML_PI_NODE;
  if (!movable) return false;
  if (node_->type == XML_DOCUMENT_NODE) {
    // A document holds one element and no text.
    xmlNode* root = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(node_));
    // The existing root may be moved within its document, for example behind a trailing comment; a
    // second element may not join it.
    bool fits = c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE ||
                (c->type == XML_ELEMENT_NODE && (root == nullptr || root == c));
    if (!fits) return false;
  } else if (node_->type != XML_ELEMENT_NODE) {
    return false;
  }
  // Must precede LinkLast, which overwrites the child's links without repairing its old
  // neighbours. If c is already the last child, skipping this would make it its own sibling.
  xmlUnlinkNode(c);
  LinkLast(node_, c);
  return true;
}

bool XmlNode::RemoveChild(XmlNode child) {
  xmlNode* c = child.node_;
  // An attribute's parent is its element too, so the parent test alone would let one through;
  // attributes are removed by RemoveAttribute.
  if (node_ == nullptr || c == nullptr || c->parent != node_ || c->type == XML_ATTRIBUTE_NODE) {
    return false;
  }
  xmlUnlinkNode(c);
  xmlFreeNode(c);
  return true;
}

XmlDocument::XmlDocument() : doc_(xmlNewDoc(BAD_CAST "1.0")) {}

XmlDocument::~XmlDocument() { Reset(nullptr); }

// Only the pointer changes hands, so handles into the tree stay valid and now belong to the new
// owner. The source is left without even an empty document and gives null handles until it is
// loaded or assigned again.
XmlDocument::XmlDocument(XmlDocument&& o) noexcept
    : doc_(o.doc_), parseError_(std::move(o.parseError_)) {
  o.doc_ = nullptr;
}

XmlDocument& XmlDocument::operator=(XmlDocument&& o) noexcept {
  // On self-assignment Reset would free the tree and then keep the pointer to it.
  if (this != &o) {
    Reset(o.doc_);
    o.doc_ = nullptr;
    parseError_ = std::move(o.parseError_);
  }
  return *this;
}

// Takes ownership of `doc`, which must not be the tree already held, and frees the old tree with
// every node in it.
void XmlDocument::Reset(_xmlDoc* doc) {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
  doc_ = doc;
}

bool XmlDocument::Parse(std::string_view text, const char* url) {
  parseError_.clear();
  xmlDoc* doc = nullptr;
  // xmlCtxtReadMemory takes its size as an int, so a larger text is turned away before the cast.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    parseError_ = "document too large";
  } else {
    xmlParserCtxt* parser = xmlNewParserCtxt();
    if (parser == nullptr) {
      parseError_ = "out of memory";
    } else {
      QuietGenericErrors quiet;
      RefusedEntity refused;
      // The callbacks find `refused` through this pointer. It is declared outside the parse call
      // and outlives the parser, which is freed at the end of this block.
      parser->_private = &refused;
      parser->sax->entityDecl = RefuseRiskyEntities;
      parser->sax->unparsedEntityDecl = RefuseUnparsedEntities;
      doc = xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), url, nullptr,
                              kParseOptions);
      // Tested before the parser's own error, so the message names the entity. A tree that was
      // returned in spite of the stop is thrown away.
      if (!refused.reason.empty()) {
        if (doc != nullptr) xmlFreeDoc(doc);
        doc = nullptr;
        parseError_ = "not well-formed: " + refused.reason;
      } else if (doc == nullptr) {
        // The error belongs to the parser context, so its text is copied before the context is
        // freed. For parser errors int2 is the column.
        const xmlError* error = xmlCtxtGetLastError(parser);
        std::string message = error && error->message ? error->message : "not well-formed";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
          message.pop_back();
        }
        parseError_ = "line " + std::to_string(error ? error->line : 0) + ", column " +
                      std::to_string(error ? error->int2 : 0) + ": " + message;
      }
      xmlFreeParserCtxt(parser);
    }
  }
  // A failed parse still leaves a usable, empty document. The return value looks at the local
  // `doc`, which stays null in that case.
  Reset(doc != nullptr ? doc : xmlNewDoc(BAD_CAST "1.0"));
  return doc != nullptr;
}

bool XmlDocument::LoadXml(std::string_view text) { return Parse(text, nullptr); }

bool XmlDocument::Load(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    // errno is read at once, since the calls that follow may change it.
    std::string reason = std::strerror(errno);
    Reset(xmlNewDoc(BAD_CAST "1.0"));
    parseError_ = "cannot read " + path + ": " + reason;
    return false;
  }
  return Parse(text, path.c_str());
}

bool XmlDocument::Save(const std::string& path) const {
  // A document that was moved from has no tree; stopping here keeps it from overwriting the file
  // with nothing.
  if (doc_ == nullptr) return false;
  return WriteFileAtomically(path, Xml());
}

XmlNode XmlDocument::DocumentNode() const { return XmlNode(reinterpret_cast<xmlNode*>(doc_)); }

XmlNode XmlDocument::DocumentElement() const {
  // xmlDocGetRootElement passes over comments and processing instructions before the root.
  return XmlNode(doc_ ? xmlDocGetRootElement(doc_) : nullptr);
}

}  // namespace dovetail
