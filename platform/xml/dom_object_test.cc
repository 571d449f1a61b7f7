/*
 * Drives the DOM automation objects from outside, as a script would: a document is parsed, wrapped
 * by NewDomDocumentObject, and then reached through names handed to InvokeByName. Answers come
 * back as variants, and the objects inside them become the targets of the next calls, so one test
 * walks from the document to an element, its lists and its attributes. The other tests cover the
 * answers for absent nodes and bad patterns, and the lifetime of a document whose own object is
 * already released. The fixture holds one reference to the document object and gives it back at
 * the end.
 */
#include "platform/xml/dom_object.h"

#include <gtest/gtest.h>

namespace dovetail {
namespace {

// Calls `name` by name on `object`, as a script does; *result holds the answer.
HRESULT Call(IDispatch* object, const char* name, std::vector<VARIANT> args, VARIANT* result) {
  // The arguments arrive by value and are cleared after the call, so a test can pass a fresh
  // MakeBstrVariant inline without freeing its string. The result is left to the caller, here a
  // UniqueVariant.
  HRESULT hr = InvokeByName(object, name, args, result);
  for (VARIANT& a : args) VariantClear(&a);
  return hr;
}

// An answer of another type gives "(not text)" rather than a read of bstrVal, which would be the
// wrong union member.
std::string TextOf(IDispatch* object, const char* name) {
  UniqueVariant value;
  EXPECT_EQ(Call(object, name, {}, value.get()), S_OK) << name;
  return value->vt == VT_BSTR ? Utf8FromBstr(value->bstrVal) : "(not text)";
}

// Gives -1 when the answer is no VT_I4; the lengths and node types expected here are positive, so
// -1 cannot pass for one.
std::int32_t NumberOf(IDispatch* object, const char* name) {
  UniqueVariant value;
  EXPECT_EQ(Call(object, name, {}, value.get()), S_OK) << name;
  return value->vt == VT_I4 ? value->lVal : -1;
}

class DomObjectTest : public ::testing::Test {
 protected:
  DomObjectTest() {
    auto document = std::make_shared<XmlDocument>();
    // Three children, two elements and a comment, with an escaped ampersand in a name: enough to
    // tell child count, text, raw XML and decoded values apart.
    EXPECT_TRUE(document->LoadXml(
        "<links file=\"/P/asm1.asm\"><link name=\"a&amp;b.prt\" cat=\"2\">one</link>"
        "<link name=\"c.prt\"/><!--n--></links>"));
    doc = NewDomDocumentObject(std::move(document));
  }
  // Gives back the one reference that NewDomDocumentObject returned. A test that releases doc
  // itself must put another object in its place first.
  ~DomObjectTest() override { doc->Release(); }
  IDispatch* doc;
};

TEST_F(DomObjectTest, AScriptWalksTheDocumentByName) {
  UniqueVariant root, children, first, attributes, attribute, parent;
  ASSERT_EQ(Call(doc, "documentElement", {}, root.get()), S_OK);
  ASSERT_EQ(root->vt, VT_DISPATCH);
  IDispatch* links = root->pdispVal;
  EXPECT_EQ(TextOf(links, "NODENAME"), "links") << "names are matched without regard to case";
  EXPECT_EQ(NumberOf(links, "nodeType"), 1);
  EXPECT_EQ(TextOf(links, "text"), "one") << "comments are not text";
  EXPECT_EQ(TextOf(doc, "xml"),
            "<links file=\"/P/asm1.asm\"><link name=\"a&amp;b.prt\" cat=\"2\">one</link>"
            "<link name=\"c.prt\"/><!--n--></links>");
  EXPECT_EQ(TextOf(doc, "nodeName"), "#document");

  ASSERT_EQ(Call(links, "childNodes", {}, children.get()), S_OK);
  // Two link elements and the comment: a comment counts as a child although it adds nothing to the
  // text.
  EXPECT_EQ(NumberOf(children->pdispVal, "length"), 3);
  ASSERT_EQ(Call(children->pdispVal, "item", {MakeI4Variant(0)}, first.get()), S_OK);
  EXPECT_EQ(TextOf(first->pdispVal, "xml"), "<link name=\"a&amp;b.prt\" cat=\"2\">one</link>");
  UniqueVariant name;
  // getAttribute gives the decoded value, "a&b.prt", while the xml answer above keeps the "&amp;"
  // of the markup.
  ASSERT_EQ(Call(first->pdispVal, "getAttribute", {MakeBstrVariant("name")}, name.get()), S_OK);
  EXPECT_EQ(Utf8FromBstr(name->bstrVal), "a&b.prt");

  ASSERT_EQ(Call(first->pdispVal, "attributes", {}, attributes.get()), S_OK);
  EXPECT_EQ(NumberOf(attributes->pdispVal, "length"), 2);
  // Indexes start at 0 and attributes keep document order, so 1 is the second attribute, cat.
  ASSERT_EQ(Call(attributes->pdispVal, "item", {MakeI4Variant(1)}, attribute.get()), S_OK);
  EXPECT_EQ(TextOf(attribute->pdispVal, "nodeName"), "cat");
  EXPECT_EQ(TextOf(attribute->pdispVal, "text"), "2");
  EXPECT_EQ(TextOf(attribute->pdispVal, "xml"), "cat=\"2\"");
  EXPECT_EQ(NumberOf(attribute->pdispVal, "nodeType"), 2);

  ASSERT_EQ(Call(first->pdispVal, "parentNode", {}, parent.get()), S_OK);
  EXPECT_EQ(TextOf(parent->pdispVal, "nodeName"), "links");
}

TEST_F(DomObjectTest, SelectionsAndWhatIsNotThere) {
  UniqueVariant found, list, none, missing, beyond, nothing;
  ASSERT_EQ(Call(doc, "selectSingleNode", {MakeBstrVariant("//link[@cat='2']")}, found.get()),
            S_OK);
  EXPECT_EQ(TextOf(found->pdispVal, "text"), "one");
  ASSERT_EQ(Call(doc, "selectNodes", {MakeBstrVariant("/links/link/@name")}, list.get()), S_OK);
  EXPECT_EQ(NumberOf(list->pdispVal, "length"), 2);

  EXPECT_EQ(Call(doc, "selectSingleNode", {MakeBstrVariant("//none")}, none.get()), S_FALSE);
  EXPECT_EQ(none->vt, VT_DISPATCH);
  EXPECT_EQ(none->pdispVal, nullptr);
  // A missing attribute answers VT_NULL, since its value would be text; a missing node answers
  // VT_DISPATCH with a null object.
  EXPECT_EQ(Call(found->pdispVal, "getAttribute", {MakeBstrVariant("x")}, missing.get()),
            S_FALSE);
  EXPECT_EQ(missing->vt, VT_NULL);
  // The list has two entries, at 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(Call(list->pdispVal, "item", {MakeI4Variant(2)}, beyond.get()), S_FALSE);
  EXPECT_EQ(beyond->pdispVal, nullptr);
  EXPECT_EQ(Call(doc, "selectNodes", {MakeBstrVariant("//[")}, nothing.get()), E_INVALIDARG);
  // The name itself is unknown to a plain node, which is a different answer from S_FALSE for a
  // known name with nothing to give.
  EXPECT_EQ(Call(found->pdispVal, "documentElement", {}, nothing.get()), DISP_E_UNKNOWNNAME)
      << "only the document has a document element";
  EXPECT_EQ(Call(list->pdispVal, "childNodes", {}, nothing.get()), DISP_E_UNKNOWNNAME);
}

TEST_F(DomObjectTest, ObjectsKeepTheirDocumentAliveAndAnswerTheirInterfaces) {
  UniqueVariant root;
  ASSERT_EQ(Call(doc, "documentElement", {}, root.get()), S_OK);
  ComPtr<IXmlDomNode> node;
  EXPECT_EQ(root->pdispVal->QueryInterface(IID_IXmlDomNode, node.OutVoid()), S_OK);
  ComPtr<IXmlDomDocument> notADocument;
  EXPECT_EQ(root->pdispVal->QueryInterface(IID_IXmlDomDocument, notADocument.OutVoid()),
            E_NOINTERFACE);
  // Drops the fixture's reference while root still holds the element. Replacing doc right after
  // keeps the destructor from releasing the old object a second time.
  doc->Release();
  doc = NewDomDocumentObject(std::make_shared<XmlDocument>());
  EXPECT_EQ(TextOf(root->pdispVal, "nodeName"), "links") << "the old document lives on";
  UniqueVariant empty;
  // A newly made XmlDocument has a document node but no element, hence S_FALSE here and empty text
  // below.
  EXPECT_EQ(Call(doc, "documentElement", {}, empty.get()), S_FALSE);
  EXPECT_EQ(TextOf(doc, "xml"), "");
}

}  // namespace
}  // namespace dovetail
