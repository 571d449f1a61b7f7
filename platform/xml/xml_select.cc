// Selections: XPath evaluation with bound variables and the registered
// functions ieq() and nodeName().
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

#include "platform/xml/internal/libxml.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_text.h"

namespace dovetail {

namespace {

struct ContextDeleter {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct ObjectDeleter {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
using UniqueContext = std::unique_ptr<xmlXPathContext, ContextDeleter>;
using UniqueObject = std::unique_ptr<xmlXPathObject, ObjectDeleter>;

using xml_internal::Chars;
using xml_internal::DomNodeName;
using xml_internal::TakeString;

// The strings an argument stands for: one per node of a node-set, else one.
std::vector<std::string> StringsOf(xmlXPathObject* value) {
  std::vector<std::string> strings;
  if (value->type == XPATH_NODESET || value->type == XPATH_XSLT_TREE) {
    xmlNodeSet* set = value->nodesetval;
    for (int i = 0; set != nullptr && i < set->nodeNr; ++i) {
      strings.push_back(TakeString(xmlXPathCastNodeToString(set->nodeTab[i])));
    }
  } else {
    strings.push_back(TakeString(xmlXPathCastToString(value)));
  }
  return strings;
}

void IeqFunction(xmlXPathParserContext* ctxt, int nargs) {
  CHECK_ARITY(2);
  UniqueObject right(valuePop(ctxt));
  UniqueObject left(valuePop(ctxt));
  bool equal = false;
  if (left && right) {
    std::vector<std::string> rights = StringsOf(right.get());
    for (const std::string& l : StringsOf(left.get())) {
      for (const std::string& r : rights) equal = equal || EqualsIgnoringCase(l, r);
    }
  }
  valuePush(ctxt, xmlXPathNewBoolean(equal));
}

// nodeName() names the context node; nodeName(set) the first node of the set.
void NodeNameFunction(xmlXPathParserContext* ctxt, int nargs) {
  if (nargs == 0) {
    valuePush(ctxt, xmlXPathNewString(Chars(DomNodeName(ctxt->context->node))));
    return;
  }
  CHECK_ARITY(1);
  UniqueObject set(valuePop(ctxt));
  if (!set || set->type != XPATH_NODESET) {
    xmlXPathErr(ctxt, XPATH_INVALID_TYPE);
    return;
  }
  std::string name;
  if (set->nodesetval != nullptr && set->nodesetval->nodeNr > 0) {
    xmlXPathNodeSetSort(set->nodesetval);
    name = DomNodeName(set->nodesetval->nodeTab[0]);
  }
  valuePush(ctxt, xmlXPathNewString(Chars(name)));
}

// Errors of a selection are reported by its result; nothing is printed.
void IgnoreError(void*, xmlError*) {}

bool BindVariable(xmlXPathContext* context, const XPathVariable& variable) {
  xmlXPathObject* value;
  if (const std::string* text = std::get_if<std::string>(&variable.value)) {
    // A NUL would cut the value short and let it match another text.
    if (text->find('\0') != std::string::npos) return false;
    value = xmlXPathNewString(Chars(*text));
  } else {
    value = xmlXPathNewFloat(std::get<double>(variable.value));
  }
  if (value == nullptr) return false;
  // Once registered, the value belongs to the context.
  if (xmlXPathRegisterVariable(context, Chars(variable.name), value) == 0) return true;
  xmlXPathFreeObject(value);
  return false;
}

// Evaluates `pattern` on `node`; returns the node-set or null on any error.
UniqueObject Evaluate(xmlNode* node, std::string_view pattern, const XPathVariables& variables) {
  if (node == nullptr) return nullptr;
  UniqueContext context(xmlXPathNewContext(node->doc));
  if (!context) return nullptr;
  context->node = node;
  context->error = IgnoreError;
  if (xmlXPathRegisterFunc(context.get(), BAD_CAST "ieq", IeqFunction) != 0 ||
      xmlXPathRegisterFunc(context.get(), BAD_CAST "nodeName", NodeNameFunction) != 0) {
    return nullptr;
  }
  for (const XPathVariable& variable : variables) {
    if (!BindVariable(context.get(), variable)) return nullptr;
  }
  std::string text(pattern);
  if (text.find('\0') != std::string::npos) return nullptr;
  UniqueObject result(xmlXPathEval(Chars(text), context.get()));
  if (!result || result->type != XPATH_NODESET) return nullptr;
  return result;
}

}  // namespace

bool XmlNode::SelectNodes(std::string_view pattern, const XPathVariables& variables,
                          std::vector<XmlNode>* found) const {
  found->clear();
  UniqueObject result = Evaluate(node_, pattern, variables);
  if (!result) return false;
  xmlNodeSet* set = result->nodesetval;
  for (int i = 0; set != nullptr && i < set->nodeNr; ++i) {
    // Namespace nodes are copies owned by the result; they are not offered.
    if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) found->push_back(XmlNode(set->nodeTab[i]));
  }
  return true;
}

bool XmlNode::SelectSingleNode(std::string_view pattern, const XPathVariables& variables,
                               XmlNode* found) const {
  std::vector<XmlNode> nodes;
  bool ok = SelectNodes(pattern, variables, &nodes);
  *found = nodes.empty() ? XmlNode() : nodes.front();
  return ok;
}

}  // namespace dovetail
