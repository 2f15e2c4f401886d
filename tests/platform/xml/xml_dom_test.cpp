// The XML document layer: namespaces, registrations, lookups, text rules, live
// collections, loading in the encodings documents use, and lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>


#include "platform/rtl/streams.h"
#include "platform/xml/xml_dom.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// A small binding: <item> children bind to TItem, listed in FItems.
class TItem : public TXMLNode {};
class TOther : public TXMLNode {};

class TItemList : public TXMLNodeCollection {
 public:
  using TXMLNodeCollection::NewItem;
};

class TOwner : public TXMLNode {
 public:
  TItemList* Items() { return FItems; }
  TXMLNode* Lookup(std::string_view AName) { return LookupChild(AName, true); }
  template <class T>
  XMLPtr<T> Child(std::string_view ATag) {
    return GetChild<T>(ATag);
  }
  void UseTable(std::span<const TXMLRegistration> ATable) { SetRegistrations(ATable); }

 protected:
  void AfterConstruction() override {
    static const TXMLRegistration kRegistrations[] = {{"item", &CreateXMLNode<TItem>},
                                                      {"other", &CreateXMLNode<TOther>}};
    SetRegistrations(kRegistrations);
    FItems = CreateCollection<TItemList>(&IsXMLNodeOf<TItem>, "item");
  }

 private:
  TItemList* FItems = nullptr;
};

XMLPtr<TOwner> LoadOwner(std::string_view AText, XMLPtr<TXMLDocument>* ADocument = nullptr) {
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML(AText);
  if (ADocument) *ADocument = LDocument;
  return std::dynamic_pointer_cast<TOwner>(LDocument->GetDocBinding("owner", &CreateXMLNode<TOwner>));
}

std::vector<std::string> Names(TXMLNode& ANode) {
  std::vector<std::string> LNames;
  TXMLNodeList LChildren = ANode.ChildNodes();
  for (int I = 0; I < LChildren.Count(); ++I) LNames.push_back(LChildren[I]->NodeName());
  return LNames;
}

TEST(XMLDom, NamespacesResolveFromDeclarationsInScope) {
  auto LOwner = LoadOwner(
      "<owner xmlns='urn:a' xmlns:b='urn:b'><item/><b:item/><x xmlns='urn:c'><y/></x></owner>");
  ASSERT_TRUE(LOwner);
  EXPECT_EQ(LOwner->NamespaceURI(), "urn:a");
  auto LChildren = LOwner->ChildNodes();
  EXPECT_EQ(LChildren[0]->NamespaceURI(), "urn:a");
  EXPECT_EQ(LChildren[1]->NamespaceURI(), "urn:b");
  EXPECT_EQ(LChildren[1]->LocalName(), "item");
  EXPECT_EQ(LChildren[1]->Prefix(), "b");
  EXPECT_EQ(LChildren[2]->ChildNodes()[0]->NamespaceURI(), "urn:c");
  // Registrations take the owner's namespace: only the urn:a item binds.
  EXPECT_TRUE(IsXMLNodeOf<TItem>(LChildren[0].get()));
  EXPECT_FALSE(IsXMLNodeOf<TItem>(LChildren[1].get()));
  EXPECT_EQ(LOwner->Items()->Count(), 1);
}

TEST(XMLDom, RegistrationMatchingRules) {
  // Case-insensitive namespace URIs; a child without namespace takes its ancestor's;
  // tags compare case-sensitively; text and comments stay plain.
  auto LOwner = LoadOwner("<p:owner xmlns:p='URN:A'><p:item xmlns:q='urn:a'/><q:item xmlns:q='urn:a'/>"
                          "<Item/>text<!--c--></p:owner>");
  auto LChildren = LOwner->ChildNodes();
  ASSERT_EQ(LChildren.Count(), 5);
  EXPECT_TRUE(IsXMLNodeOf<TItem>(LChildren[0].get()));
  EXPECT_TRUE(IsXMLNodeOf<TItem>(LChildren[1].get()));
  EXPECT_FALSE(IsXMLNodeOf<TItem>(LChildren[2].get()));
  EXPECT_EQ(LChildren[3]->NodeType(), TNodeType::ntText);
  EXPECT_EQ(LChildren[4]->NodeType(), TNodeType::ntComment);
  // Re-registering a tag replaces its class in place; a new tag appends.
  LOwner->RegisterChildNode("item", &CreateXMLNode<TOther>);
  EXPECT_TRUE(IsXMLNodeOf<TOther>(LOwner->ChildNodes()[0].get()));
  LOwner->RegisterChildNode("Item", &CreateXMLNode<TItem>);
  EXPECT_TRUE(IsXMLNodeOf<TItem>(LOwner->ChildNodes()[2].get()));
  // Changed again in the same table, which keeps its place and size.
  LOwner->RegisterChildNode("item", &CreateXMLNode<TItem>);
  EXPECT_TRUE(IsXMLNodeOf<TItem>(LOwner->ChildNodes()[0].get()));
  LOwner->RegisterChildNode("item", &CreateXMLNode<TOther>);
  EXPECT_TRUE(IsXMLNodeOf<TOther>(LOwner->ChildNodes()[0].get()));
  // The document element's class is chosen again by each binding of it.
  XMLPtr<TXMLDocument> LDocument = LOwner->DocumentHandle();
  EXPECT_TRUE(IsXMLNodeOf<TOther>(LDocument->GetDocBinding("p:owner", &CreateXMLNode<TOther>).get()));
  EXPECT_TRUE(IsXMLNodeOf<TOwner>(LDocument->GetDocBinding("p:owner", &CreateXMLNode<TOwner>).get()));
}

// A table full to its limit refuses a new tag and leaves the node as it was: the tags it
// holds still bind and can be given another class.
TEST(XMLDom, AFullRegistrationTableRefusesANewTagAndKeepsWorking) {
  auto LOwner = LoadOwner("<p:owner xmlns:p='URN:A'><p:item/></p:owner>");
  std::vector<std::string> LTags;
  for (int I = 0; I < 65534; ++I) LTags.push_back("t" + std::to_string(I));
  std::vector<TXMLRegistration> LTable;
  LTable.push_back({"item", &CreateXMLNode<TItem>});
  for (const std::string& LTag : LTags) LTable.push_back({LTag, &CreateXMLNode<TOther>});
  LOwner->UseTable(LTable);
  EXPECT_TRUE(IsXMLNodeOf<TItem>(LOwner->ChildNodes()[0].get()));
  for (int LRound = 0; LRound < 2; ++LRound) {
    try {
      LOwner->RegisterChildNode("new", &CreateXMLNode<TItem>);
      ADD_FAILURE() << "no error";
    } catch (const EXMLDocError& E) {
      EXPECT_EQ(E.Message(), "Too many child registrations");
    }
  }
  LOwner->RegisterChildNode("item", &CreateXMLNode<TOther>);
  EXPECT_TRUE(IsXMLNodeOf<TOther>(LOwner->ChildNodes()[0].get()));
}

TEST(XMLDom, LookupsCreateWhatIsAbsentUnlessAskedNotTo) {
  XMLPtr<TXMLDocument> LDocument;
  auto LOwner = LoadOwner("<c:owner xmlns:c='urn:a' a='1'><c:other/></c:owner>", &LDocument);
  EXPECT_FALSE(LOwner->ChildNodes().FindNode("item"));
  EXPECT_EQ(LOwner->ChildNodes().Count(), 1);
  auto LItem = LOwner->ChildNodes()["item"];
  EXPECT_EQ(LItem->NodeName(), "c:item");
  EXPECT_EQ(LItem->NamespaceURI(), "urn:a");
  EXPECT_TRUE(IsXMLNodeOf<TItem>(LItem.get()));
  EXPECT_EQ(LOwner->ChildNodes()["item"], LItem);  // found the second time
  EXPECT_FALSE(LOwner->HasAttribute("b"));
  EXPECT_EQ(LOwner->AttributeNodeText("b"), "");
  EXPECT_TRUE(LOwner->HasAttribute("b"));
  EXPECT_EQ(LOwner->AttributeNodeText("a"), "1");
  EXPECT_EQ(LDocument->SaveToXML(), "<c:owner xmlns:c=\"urn:a\" a=\"1\" b=\"\"><c:other/><c:item/></c:owner>");
  LDocument->SetOption(TXMLDocOption::doNodeAutoCreate, false);
  EXPECT_THROW(LOwner->ChildNodes()["missing"], EXMLDocError);
}

// What a caller catches: the platform's exceptions with the platform's own texts.
TEST(XMLDom, ErrorsCarryThePlatformTexts) {
  XMLPtr<TXMLDocument> LDocument;
  auto LOwner = LoadOwner("<owner a='yes'><item/></owner>", &LDocument);
  LDocument->SetOption(TXMLDocOption::doNodeAutoCreate, false);
  struct TCase {
    const char* What;
    std::function<void()> Action;
    const char* Message;
    bool (*IsKind)(const Exception&);
  };
  auto XMLDoc = [](const Exception& E) { return dynamic_cast<const EXMLDocError*>(&E) != nullptr; };
  auto Cast = [](const Exception& E) { return dynamic_cast<const EVariantTypeCastError*>(&E) != nullptr; };
  auto Intf = [](const Exception& E) { return dynamic_cast<const EIntfCastError*>(&E) != nullptr; };
  const TCase kCases[] = {
      {"absent child", [&] { LOwner->ChildNodes()["missing"]; }, "Knoten \"missing\" nicht gefunden", XMLDoc},
      {"absent attribute", [&] { LOwner->AttributeNodeText("b"); }, "Knoten \"b\" nicht gefunden", XMLDoc},
      {"text as a boolean", [&] { XMLToBool(LOwner->AttributeNodeValue("a")); },
       "Variante des Typs (String) konnte nicht in Typ (Boolean) konvertiert werden", Cast},
      {"null as an integer", [] { XMLToInt64(std::nullopt); },
       "Variante des Typs (Null) konnte nicht in Typ (Int64) konvertiert werden", Cast},
      {"child of another class", [&] { LOwner->Child<TOther>("item"); }, "Interface nicht unterstützt", Intf},
  };
  for (const TCase& C : kCases) {
    try {
      C.Action();
      ADD_FAILURE() << C.What << ": no error";
    } catch (const Exception& E) {
      EXPECT_TRUE(C.IsKind(E)) << C.What;
      EXPECT_EQ(E.Message(), C.Message) << C.What;
    }
  }
  EXPECT_EQ(LDocument->SaveToXML(), "<owner a=\"yes\"><item/></owner>");
}

TEST(XMLDom, TextRules) {
  XMLPtr<TXMLDocument> LDocument;
  auto LOwner = LoadOwner("<owner><a/><b>x</b><c><![CDATA[<y>]]></c><d><e/></d><f><!--n--></f>"
                          "<g>1<!--n-->2</g></owner>",
                          &LDocument);
  auto LNode = [&](const char* AName) { return LOwner->Lookup(AName); };
  EXPECT_EQ(LNode("a")->Text(), "");
  EXPECT_TRUE(LNode("a")->HasChildNodes());  // the read added an empty text node
  EXPECT_EQ(LNode("a")->NodeValue(), std::nullopt);
  EXPECT_EQ(LNode("b")->Text(), "x");
  EXPECT_EQ(LNode("c")->Text(), "<y>");
  for (const char* LBad : {"d", "f", "g"}) {
    std::string LBefore = LDocument->SaveToXML();
    EXPECT_THROW(LNode(LBad)->Text(), EXMLDocError) << LBad;
    EXPECT_THROW(LNode(LBad)->SetText("z"), EXMLDocError) << LBad;
    EXPECT_EQ(LDocument->SaveToXML(), LBefore);
  }
  LNode("c")->SetText("w");
  EXPECT_EQ(LNode("c")->XML(), "<c><![CDATA[w]]></c>");
  LNode("a")->SetNodeValue(std::string("5"));
  EXPECT_EQ(LNode("a")->XML(), "<a>5</a>");
}

TEST(XMLDom, CollectionsFollowEveryChange) {
  auto LOwner = LoadOwner("<owner><item>1</item><other/><item>2</item>text</owner>");
  TItemList* LItems = LOwner->Items();
  EXPECT_EQ(LItems->Count(), 2);
  EXPECT_EQ(LItems->Nodes(1)->Text(), "2");
  EXPECT_THROW(LItems->Nodes(2), EListError);
  EXPECT_THROW(LItems->Nodes(-1), EListError);

  // Add appends after every child; Insert counts all children (text included).
  auto LAdded = LItems->AddItem(-1);
  EXPECT_EQ(Names(*LOwner), (std::vector<std::string>{"item", "other", "item", "#text", "item"}));
  EXPECT_EQ(LItems->Nodes(2), LAdded);
  auto LFirst = LItems->AddItem(0);
  EXPECT_EQ(LItems->Nodes(0), LFirst);
  EXPECT_THROW(LItems->AddItem(7), EListError);
  EXPECT_THROW(LItems->AddItem(-2), EListError);
  EXPECT_EQ(LItems->Count(), 4);

  // Other routes: a lookup that creates, a removal through the child list.
  LOwner->ChildNodes().Delete(0);
  EXPECT_EQ(LItems->Count(), 3);
  EXPECT_EQ(LItems->Nodes(0)->Text(), "1");

  // Remove of a non-item leaves it in place.
  auto LOther = LOwner->ChildNodes()["other"];
  EXPECT_EQ(LItems->Remove(LOther.get()), -1);
  EXPECT_EQ(LOwner->ChildNodes().IndexOf(LOther.get()), 1);
  EXPECT_EQ(LItems->Remove(LAdded.get()), 2);
  EXPECT_EQ(LItems->Count(), 2);

  LItems->Clear();
  EXPECT_EQ(LItems->Count(), 0);
  EXPECT_EQ(Names(*LOwner), (std::vector<std::string>{"other", "#text"}));
  // A removed node stays usable while a handle holds it.
  EXPECT_EQ(LAdded->NodeName(), "item");
  EXPECT_FALSE(LAdded->ParentNode());
}

TEST(XMLDom, ItemTagAlternatives) {
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML("<owner><a/><b/><c/><a/></owner>");
  auto LRoot = LDocument->DocumentElement();
  class TPlainList : public TXMLNodeCollection {
   public:
    void Init() { InitItems(nullptr, "a;b"); }
  };
  LRoot->RegisterChildNode("x", &CreateXMLNode<TPlainList>);
  auto LList = std::dynamic_pointer_cast<TPlainList>(LRoot->AddChild("x"));
  LList->Init();
  LList->AddItem(-1);
  LList->AddItem(-1);
  EXPECT_EQ(LList->Count(), 2);  // "a", the first alternative
  EXPECT_EQ(LList->Nodes(0)->NodeName(), "a");
  auto LEmpty = std::dynamic_pointer_cast<TPlainList>(LRoot->AddChild("x"));
  EXPECT_THROW(LEmpty->AddItem(-1), EXMLDocError);  // item tag not set
}

// Removed nodes live on in a hidden holder while handles reach them; no text of the
// document shows it: the document node's XML, SaveToXML and SaveToFile agree.
TEST(XMLDom, RemovedNodesAreInNoTextOfTheDocument) {
  XMLPtr<TXMLDocument> LDocument;
  auto LOwner = LoadOwner("<?xml version=\"1.0\"?><!--c--><owner><item>1</item><other/></owner>", &LDocument);
  auto LRemoved = LOwner->ChildNodes()[0];
  LOwner->ChildNodes().Delete(0);
  const std::string LExpected = "<?xml version=\"1.0\"?><!--c--><owner><other/></owner>";
  EXPECT_EQ(LDocument->SaveToXML(), LExpected);
  EXPECT_EQ(LDocument->Node()->XML(), LExpected);
  EXPECT_EQ(LOwner->XML(), "<owner><other/></owner>");
  EXPECT_EQ(LRemoved->XML(), "<item>1</item>");
  EXPECT_EQ(Names(*LDocument->Node()), (std::vector<std::string>{"xml", "#comment", "owner"}));

  // The document element itself removed: nothing of it is left in any text.
  LDocument->Node()->ChildNodes().Delete(2);
  EXPECT_EQ(LDocument->Node()->XML(), "<?xml version=\"1.0\"?><!--c-->");
  EXPECT_EQ(LDocument->SaveToXML(), "<?xml version=\"1.0\"?><!--c-->");
  EXPECT_FALSE(LDocument->DocumentElement());
  LDocument->Node()->ChildNodes().Delete(1);
  LDocument->Node()->ChildNodes().Delete(0);
  EXPECT_FALSE(LDocument->Node()->HasChildNodes());
  EXPECT_EQ(LDocument->Node()->XML(), "");
  EXPECT_EQ(LOwner->NodeName(), "owner");  // still usable through its handle

  // A new document element after removals: one top-level element, and it reloads.
  LDocument->Node()->AddChild("fresh");
  EXPECT_EQ(LDocument->Node()->XML(), "<fresh/>");
  auto LReloaded = TXMLDocument::Create();
  LReloaded->LoadFromXML(LDocument->Node()->XML());
  EXPECT_EQ(LReloaded->DocumentElement()->NodeName(), "fresh");
}

TEST(XMLDom, HandlesKeepTheDocumentAlive) {
  XMLPtr<TXMLNode> LItem;
  {
    auto LOwner = LoadOwner("<owner><item>kept</item></owner>");
    LItem = LOwner->Items()->Nodes(0);
  }
  EXPECT_EQ(LItem->Text(), "kept");
  EXPECT_EQ(LItem->ParentNode()->NodeName(), "owner");
}

// ---------------------------------------------------------------------------
// Typed values.

struct TReadCase {
  const char* Text;
  const char* Type;
  const char* Expected;  // the value written back, or "cast" / "overflow"
};

std::string ReadAs(const char* AType, const TXMLNodeValue& AValue) {
  std::string_view T = AType;
  if (T == "bool") return XMLText(XMLToBool(AValue));
  if (T == "int64") return XMLText(XMLToInt64(AValue));
  if (T == "int32") return XMLText(XMLToInt32(AValue));
  if (T == "int16") return XMLText(XMLToInt16(AValue));
  if (T == "uint8") return XMLText(XMLToUInt8(AValue));
  if (T == "uint32") return XMLText(XMLToUInt32(AValue));
  if (T == "double") return XMLText(XMLToDouble(AValue));
  return XMLText(XMLToSingle(AValue));
}

TEST(XMLValues, ReadsTheFormsDocumentsWrite) {
  const TReadCase kCases[] = {
      {"true", "bool", "true"}, {"TRUE", "bool", "true"}, {"1", "bool", "true"},
      {"-1", "bool", "true"}, {"false", "bool", "false"}, {"0", "bool", "false"},
      {" 0.0 ", "bool", "false"}, {"yes", "bool", "cast"}, {nullptr, "bool", "cast"},
      {"9223372036854775807", "int64", "9223372036854775807"},
      {"-9223372036854775808", "int64", "-9223372036854775808"},
      {"9223372036854775808", "int64", "overflow"}, {"+42", "int64", "42"},
      {"\n 7\t", "int64", "7"}, {"2.5", "int64", "2"}, {"3.5", "int64", "4"},
      {"-2.5", "int64", "-2"}, {"1e3", "int64", "1000"}, {"true", "int64", "1"},
      {"1e30", "int64", "overflow"}, {"x1", "int64", "cast"}, {"", "int64", "cast"},
      {"2147483647", "int32", "2147483647"}, {"2147483648", "int32", "overflow"},
      {"2.5", "int32", "cast"}, {"40000", "int16", "overflow"}, {"-32768", "int16", "-32768"},
      {"300", "uint8", "overflow"}, {"255", "uint8", "255"}, {"-1", "uint8", "overflow"},
      {"4294967295", "uint32", "4294967295"}, {"-1", "uint32", "4294967295"},
      {"4294967297", "uint32", "overflow"}, {"3000000000", "uint32", "3000000000"},
      {"0.0254", "double", "0.0254"}, {"1.5E-7", "double", "1.5E-7"}, {"-1e300", "double", "-1E300"},
      {"NaN", "double", "NaN"}, {"INF", "double", "INF"}, {"-INF", "double", "-INF"},
      {"1,5", "double", "cast"}, {"0x10", "double", "cast"}, {"1e999", "double", "INF"}, {"1e-999", "double", "0"},
      {"0.1", "single", "0.100000001490116"}, {"1e39", "single", "overflow"},
  };
  for (const TReadCase& C : kCases) {
    TXMLNodeValue LValue = C.Text && *C.Text ? TXMLNodeValue(C.Text) : std::nullopt;
    std::string LWhat = std::string(C.Text ? C.Text : "null") + " as " + C.Type;
    if (std::string_view(C.Expected) == "cast")
      EXPECT_THROW(ReadAs(C.Type, LValue), EVariantTypeCastError) << LWhat;
    else if (std::string_view(C.Expected) == "overflow")
      EXPECT_THROW(ReadAs(C.Type, LValue), EVariantOverflowError) << LWhat;
    else
      EXPECT_EQ(ReadAs(C.Type, LValue), C.Expected) << LWhat;
  }
}

TEST(XMLValues, WritesInvariantText) {
  EXPECT_EQ(XMLText(0.5), "0.5");
  EXPECT_EQ(XMLText(1e15), "1E15");
  EXPECT_EQ(XMLText(123456789012345.0), "123456789012345");
  EXPECT_EQ(XMLText(0.0001), "0.0001");
  EXPECT_EQ(XMLText(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(XMLText(0.1f), "0.100000001490116");
  EXPECT_EQ(XMLText(-std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(XMLText(int64_t(2147483648)), "2147483648");
  EXPECT_EQ(XMLText(uint32_t(4294967295u)), "4294967295");
  EXPECT_EQ(XMLText(uint8_t(255)), "255");
  EXPECT_EQ(XMLText(false), "false");
  // Every finite double survives write and read to 15 digits.
  for (double V : {3.14159265358979, -2.5e-300, 6.02214076e23, 1.0 / 7})
    EXPECT_NEAR(XMLToDouble(XMLText(V)), V, std::abs(V) * 1e-14);
}

// ---------------------------------------------------------------------------
// Loading.

std::string Bytes(std::initializer_list<int> ABytes) {
  std::string LText;
  for (int B : ABytes) LText.push_back(char(B));
  return LText;
}

std::string Utf16(std::string_view AAscii, bool ABigEndian) {
  std::string LOut = ABigEndian ? Bytes({0xFE, 0xFF}) : Bytes({0xFF, 0xFE});
  for (char C : AAscii) {
    if (ABigEndian) LOut.push_back('\0');
    LOut.push_back(C == '#' ? char(0xE9) : C);  // '#' stands for U+00E9
    if (!ABigEndian) LOut.push_back('\0');
  }
  return LOut;
}

// A declaration counts only where the document opens with it (after white space at most):
// elsewhere the document is refused, since written back it would come first. A document
// that loads is written so that it loads again alike.
TEST(XMLDocumentLoad, DeclarationOnlyAtTheStart) {
  const std::string kRefused = "XML declaration not at the start of the document";
  struct TCase {
    const char* What;
    std::string Bytes;
    const char* Message;  // "" = loads, with the root's text Text
    const char* Text;
    bool BytesOnly = false;  // not loaded as text too
  } kCases[] = {
      {"behind text", "\xFF" "eulera<?xml version=\"1.0\" encoding=\"utf-amma$8\"?>\n<a/>", kRefused.c_str(), ""},
      {"behind a comment", "<!--c--><?xml version=\"1.0\"?><a/>", kRefused.c_str(), ""},
      {"behind a processing instruction", "<?xml-stylesheet href=\"s\"?><?xml version=\"1.0\"?><a/>",
       kRefused.c_str(), ""},
      {"twice", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", kRefused.c_str(), ""},
      {"behind the root", "<a/><?xml version=\"1.0\"?>", kRefused.c_str(), ""},
      {"at the start", "<?xml version=\"1.0\"?><a>t</a>", "", "t"},
      {"behind white space, with its encoding", " \r\n\t<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", "",
       "\xC3\xA9", true},
      {"a processing instruction only", "<?xml-stylesheet href=\"s\"?><a>t</a>", "", "t"},
      // Documents have always been read with a second byte-order mark.
      {"behind two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a>t</a>", "",
       "t"},
      {"UTF-16 behind two byte-order marks", Bytes({0xFF, 0xFE}) + Utf16("<?xml version='1.0' encoding='UTF-16'?><a>#</a>", false),
       "", "\xC3\xA9", true},
      {"behind three byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF<?xml version=\"1.0\"?><a>t</a>",
       kRefused.c_str(), ""},
  };
  for (const TCase& C : kCases) {
    for (bool LAsBytes : {true, false}) {
      SCOPED_TRACE(std::string(C.What) + (LAsBytes ? ", as bytes" : ", as text"));
      if (!LAsBytes && C.BytesOnly) continue;
      auto LDocument = TXMLDocument::Create();
      try {
        if (LAsBytes)
          LDocument->LoadFromBytes({reinterpret_cast<const uint8_t*>(C.Bytes.data()), C.Bytes.size()});
        else
          LDocument->LoadFromXML(C.Bytes);
        EXPECT_EQ(*C.Message, 0) << "loaded";
      } catch (const EDOMParseError& E) {
        EXPECT_EQ(E.Message(), C.Message);
        continue;
      }
      EXPECT_EQ(LDocument->DocumentElement()->Text(), C.Text);
      const std::string LSaved = LDocument->SaveToXML();
      auto LAgain = TXMLDocument::Create();
      LAgain->LoadFromBytes({reinterpret_cast<const uint8_t*>(LSaved.data()), LSaved.size()});
      EXPECT_EQ(LAgain->DocumentElement()->Text(), C.Text);
      EXPECT_EQ(LAgain->SaveToXML(), LSaved);
    }
  }
}

// A document is held and saved in UTF-8: a declaration that names another encoding, which
// the text was not read in (a UTF-8 byte-order mark wins, a text handed over is decoded
// already), names UTF-8 once loaded, so that the saved text, as a file too, reads the same.
TEST(XMLDocumentLoad, SavedDeclarationNamesTheEncodingOfTheText) {
  const std::string kEAcute = "\xC3\xA9";
  // UTF-16LE with its byte-order mark, of Latin-1 text.
  const auto LUtf16 = [](std::string_view ALatin1) {
    std::string LBytes = "\xFF\xFE";
    for (char C : ALatin1) LBytes += {C, '\0'};
    return LBytes;
  };
  struct TCase {
    const char* What;
    std::string Text;
    bool AsBytes;
    const char* Saved;  // the declaration saved
  } kCases[] = {
      {"byte-order mark and an encoding that does not exist",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-6\"?><a>" + kEAcute + "</a>", true,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"byte-order mark and Latin-1", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>" + kEAcute + "</a>",
       true, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"decoded text naming Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>" + kEAcute + "</a>", false,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"UTF-8 as written", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>" + kEAcute + "</a>", true,
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
      // 8-bit text cannot be in a 16-bit encoding: it is read as UTF-8, and named so.
      {"8-bit text naming UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + kEAcute + "</a>", true,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"8-bit text naming UTF-16LE after a byte-order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-16le\"?><a>" + kEAcute + "</a>", true,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"decoded text naming UCS-2", "<?xml version=\"1.0\" encoding=\"ucs-2\"?><a>" + kEAcute + "</a>", false,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"decoded text naming Unicode", "<?xml version=\"1.0\" encoding=\"Unicode\"?><a>" + kEAcute + "</a>", false,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      // ASCII names no more than a part of UTF-8, which every save writes.
      {"UTF-16 text naming US-ASCII", LUtf16("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xE9</a>"), true,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"8-bit text naming ASCII", "<?xml version=\"1.0\" encoding=\"ascii\"?><a>" + kEAcute + "</a>", true,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
  };
  testing::TempDir LDir;
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.What);
    auto LDocument = TXMLDocument::Create();
    if (C.AsBytes)
      LDocument->LoadFromBytes({reinterpret_cast<const uint8_t*>(C.Text.data()), C.Text.size()});
    else
      LDocument->LoadFromXML(C.Text);
    EXPECT_EQ(LDocument->DocumentElement()->Text(), kEAcute);
    const std::string LSaved = LDocument->SaveToXML();
    EXPECT_TRUE(LSaved.starts_with(C.Saved)) << LSaved;
    const std::string LPath = (LDir / "saved.xml").string();
    LDocument->SaveToFile(LPath);
    auto LFromFile = TXMLDocument::Create();
    LFromFile->LoadFromFile(LPath);
    EXPECT_EQ(LFromFile->DocumentElement()->Text(), kEAcute);
    EXPECT_EQ(LFromFile->SaveToXML(), LSaved);
  }
}

// A document's file save is whole or leaves the old file, and says which file it could not write.
TEST(XMLDocumentSave, AFileSaveFailingPartWayKeepsTheOldFile) {
  testing::TempDir LDir;
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML("<a>" + std::string(4096, 'x') + "</a>");
  const testing::TRefusedSave LSave = testing::FullDiskSave(
      (LDir / "saved.xml").string(), [&](const std::string& AFile) { LDocument->SaveToFile(AFile); });
  EXPECT_EQ(LSave.Message, "Cannot create file \"" + (LDir / "saved.xml").string() + "\"");
  EXPECT_TRUE(LSave.FileKept);
}

// The fuzz seeds reach the reader's paths: each loads, but the one made to be refused.
TEST(XMLDocumentLoad, EveryFuzzSeedLoads) {
  const std::filesystem::path LCorpus = testing::SourceDir() / "tools/fuzz/corpus/xml";
  int LSeeds = 0;
  for (const auto& LEntry : std::filesystem::directory_iterator(LCorpus)) {
    const std::string LName = LEntry.path().filename().string();
    SCOPED_TRACE(LName);
    ++LSeeds;
    auto LDocument = TXMLDocument::Create();
    if (LName == "header_namespace.xml") {
      EXPECT_THROW(LDocument->LoadFromFile(LEntry.path().string()), EDOMParseError);
      continue;
    }
    try {
      LDocument->LoadFromFile(LEntry.path().string());
    } catch (const Exception& E) {
      ADD_FAILURE() << E.Message();
    }
  }
  EXPECT_GE(LSeeds, 7);
}

TEST(XMLDocumentLoad, EncodingsBecomeUTF8) {
  const std::string kEAcute = "\xC3\xA9";
  struct TCase {
    const char* What;
    std::string Bytes;
  } kCases[] = {
      {"utf-8", "<?xml version='1.0' encoding='UTF-8'?><a>\xC3\xA9</a>"},
      {"utf-8 bom", Bytes({0xEF, 0xBB, 0xBF}) + "<a>\xC3\xA9</a>"},
      {"utf-16le", Utf16("<?xml version='1.0' encoding='UTF-16'?><a>#</a>", false)},
      {"utf-16be", Utf16("<a>#</a>", true)},
      {"latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>"},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9</a>"},
  };
  for (const auto& C : kCases) {
    auto LDocument = TXMLDocument::Create();
    TBytesStream LStream(std::vector<uint8_t>(C.Bytes.begin(), C.Bytes.end()));
    LDocument->LoadFromStream(LStream);
    EXPECT_EQ(LDocument->DocumentElement()->Text(), kEAcute) << C.What;
    EXPECT_EQ(LDocument->SaveToXML().find("1252"), std::string::npos) << C.What;
  }
  auto LDocument = TXMLDocument::Create();
  std::string LUnknown = "<?xml version='1.0' encoding='x-no-such-code'?><a/>";
  EXPECT_THROW(LDocument->LoadFromBytes({reinterpret_cast<const uint8_t*>(LUnknown.data()), LUnknown.size()}),
               EDOMParseError);
}

// Only the declaration's attribute named "encoding" names the encoding: a document whose
// declaration has another attribute ending in "encoding" is UTF-8, also when it is saved
// (after reading it as UTF-16) and read again.
TEST(XMLDocumentLoad, OnlyTheEncodingAttributeOfTheDeclarationNamesTheEncoding) {
  const struct {
    std::string Bytes;
    const char* Text;
  } kCases[] = {
      {"<?xml version='1.0' xencoding='x-no-such-code'?><a>\xC3\xA9</a>", "\xC3\xA9"},
      {"<?xml version='1.0' encoding = \"ISO-8859-1\" standalone='yes'?><a>\xE9</a>", "\xC3\xA9"},
      {"<?xml version='1.0' standalone='no' encoding='ISO-8859-1'?><a>\xE9</a>", "\xC3\xA9"},
      {Utf16("<?xml version='1.0' xencoding='U&amp;F-16'?><a>#</a>", false), "\xC3\xA9"},
  };
  for (const auto& C : kCases) {
    auto LDocument = TXMLDocument::Create();
    LDocument->LoadFromBytes({reinterpret_cast<const uint8_t*>(C.Bytes.data()), C.Bytes.size()});
    EXPECT_EQ(LDocument->DocumentElement()->Text(), C.Text) << C.Bytes;
    const std::string LSaved = LDocument->SaveToXML();
    auto LAgain = TXMLDocument::Create();
    LAgain->LoadFromBytes({reinterpret_cast<const uint8_t*>(LSaved.data()), LSaved.size()});
    EXPECT_EQ(LAgain->DocumentElement()->Text(), C.Text) << LSaved;
    EXPECT_EQ(LAgain->SaveToXML(), LSaved);
  }
}

TEST(XMLDocumentLoad, ParseErrorsNameLineAndText) {
  auto LDocument = TXMLDocument::Create();
  try {
    LDocument->LoadFromXML("<a>\n<b>\n<c attr=\"1>" + std::string(60, 'x') + "\n</a>");
    FAIL() << "no error";
  } catch (const EDOMParseError& E) {
    std::string LMessage = E.what();
    EXPECT_NE(LMessage.find("line 3"), std::string::npos) << LMessage;
    EXPECT_NE(LMessage.find("<c attr=\"1>xxx"), std::string::npos) << LMessage;
    EXPECT_EQ(LMessage.find(std::string(40, 'x')), std::string::npos) << "at most 40 characters";
  }
  TBytesStream LEmpty;
  EXPECT_THROW(TXMLDocument::Create()->LoadFromStream(LEmpty), EDOMParseError);
  EXPECT_THROW(TXMLDocument::Create()->LoadFromFile("/nonexistent/file.xml"), EDOMParseError);
  EXPECT_THROW(TXMLDocument::Create()->LoadFromXML("<a><b></a>"), EDOMParseError);
  EXPECT_THROW(TXMLDocument::Create()->LoadFromXML("<p:a/>"), EDOMParseError);  // unbound prefix
  // An empty text parses nothing.
  auto LNothing = TXMLDocument::Create();
  LNothing->LoadFromXML("");
  EXPECT_FALSE(LNothing->DocumentElement());
}

TEST(XMLDocumentLoad, StreamsAreReadFromTheirFirstByte) {
  TStringStream LStream("<a>1</a>");
  LStream.SetPosition(4);
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromStream(LStream);
  EXPECT_EQ(LDocument->DocumentElement()->Text(), "1");
}

TEST(XMLDocumentLoad, DeepNestingWithoutRecursion) {
  auto Nested = [](int ADepth) {
    std::string LText;
    for (int I = 0; I < ADepth; ++I) LText += "<n>";
    for (int I = 0; I < ADepth; ++I) LText += "</n>";
    return LText;
  };
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML(Nested(TXMLDocument::MaxDepth));
  XMLPtr<TXMLNode> LNode = LDocument->DocumentElement();
  int LDepth = 1;
  while (LNode->HasChildNodes()) {
    LNode = LNode->ChildNodes()[0];
    ++LDepth;
  }
  EXPECT_EQ(LDepth, TXMLDocument::MaxDepth);
  EXPECT_EQ(LDocument->SaveToXML().size(), size_t(TXMLDocument::MaxDepth) * 7 - 3);  // "<n/>" inside
  EXPECT_THROW(TXMLDocument::Create()->LoadFromXML(Nested(TXMLDocument::MaxDepth + 1)), EDOMParseError);
}

// Parse errors quote the text as it was given, however the parser has changed its copy
// by the time it stops (line ends, entities, attribute values with line breaks).
TEST(XMLDocumentLoad, ParseErrorsQuoteTheTextAsGiven) {
  const std::string LText = "<?xml version='1.0'?>\r\n<a x='1\r\n2' y='&amp;\t3'>\r<b>&lt;&#65;</b>\r\n<c>text\r\n</a>";
  const std::string LExpected = "Start-end tags mismatch (line 5): </a>";
  auto Message = [](auto ALoad) {
    try {
      ALoad(*TXMLDocument::Create());
    } catch (const EDOMParseError& E) {
      return E.Message();
    }
    return std::string("loaded");
  };
  EXPECT_EQ(Message([&](TXMLDocument& D) { D.LoadFromXML(LText); }), LExpected);
  EXPECT_EQ(Message([&](TXMLDocument& D) { D.LoadFromXML("\xEF\xBB\xBF" + LText); }), LExpected);
  EXPECT_EQ(Message([&](TXMLDocument& D) {
              D.LoadFromBytes({reinterpret_cast<const uint8_t*>(LText.data()), LText.size()});
            }),
            LExpected);
  TStringStream LStream(LText);
  EXPECT_EQ(Message([&](TXMLDocument& D) { D.LoadFromStream(LStream); }), LExpected);
  const auto LFile = std::filesystem::temp_directory_path() / "vantrel-xml-dom-parse-error.xml";
  std::ofstream(LFile, std::ios::binary) << "\xEF\xBB\xBF" << LText;
  EXPECT_EQ(Message([&](TXMLDocument& D) { D.LoadFromFile(LFile.string()); }), LExpected);
  std::filesystem::remove(LFile);
  EXPECT_EQ(Message([&](TXMLDocument& D) { D.LoadFromXML("<a b='\n\n\n'>&amp;&amp;\r\n\r\n<b></c></a>"); }),
            "Start-end tags mismatch (line 6): <b></c></a>");
}

// Texts of several megabytes get their copy from memory of their own: they load, save and
// fail exactly as small ones do, whichever way they come in.
TEST(XMLDocumentLoad, LargeTextsLoadAsSmallOnes) {
  std::string LBody;
  for (int I = 0; LBody.size() < (size_t(5) << 20); ++I)
    LBody += "<item id=\"" + std::to_string(I) + "\">1 2 3 &amp; 4</item>\n";
  const std::string LText = "<?xml version=\"1.0\"?>\n<list>\n" + LBody + "</list>";
  auto Saved = [](auto ALoad) {
    auto LDocument = TXMLDocument::Create();
    ALoad(*LDocument);
    return LDocument->SaveToXML();
  };
  const std::string LExpected = Saved([&](TXMLDocument& D) { D.LoadFromXML(LText); });
  EXPECT_TRUE(LExpected.starts_with("<?xml version=\"1.0\"?><list><item id=\"0\">1 2 3 &amp; 4</item>"));
  EXPECT_TRUE(LExpected.ends_with("1 2 3 &amp; 4</item></list>"));
  EXPECT_EQ(Saved([&](TXMLDocument& D) { D.LoadFromXML("\xEF\xBB\xBF" + LText); }), LExpected);
  EXPECT_EQ(Saved([&](TXMLDocument& D) {
              D.LoadFromXML({std::string_view(LText).substr(0, 1000), std::string_view(LText).substr(1000)},
                            [&] { return LText; });
            }),
            LExpected);
  EXPECT_EQ(Saved([&](TXMLDocument& D) { D.LoadFromXML(std::string(LText), [&] { return LText; }); }), LExpected);
  TStringStream LStream(LText);
  EXPECT_EQ(Saved([&](TXMLDocument& D) { D.LoadFromStream(LStream); }), LExpected);
  const auto LFile = std::filesystem::temp_directory_path() / "vantrel-xml-dom-large.xml";
  std::ofstream(LFile, std::ios::binary) << LText;
  EXPECT_EQ(Saved([&](TXMLDocument& D) { D.LoadFromFile(LFile.string()); }), LExpected);
  std::filesystem::remove(LFile);
  // A fault on the last line is quoted from the text as given.
  const std::string LBroken = LText.substr(0, LText.size() - 7) + "</lost>";
  const size_t LLines = size_t(std::count(LBroken.begin(), LBroken.end(), '\n')) + 1;
  const std::string LMessage = "Start-end tags mismatch (line " + std::to_string(LLines) + "): </lost>";
  for (int LWay = 0; LWay < 2; ++LWay) {
    try {
      auto LDocument = TXMLDocument::Create();
      if (LWay == 0)
        LDocument->LoadFromXML(LBroken);
      else
        LDocument->LoadFromXML({std::string_view(LBroken).substr(0, 5), std::string_view(LBroken).substr(5)},
                               [&] { return LBroken; });
      ADD_FAILURE() << "loaded";
    } catch (const EDOMParseError& E) {
      EXPECT_EQ(E.Message(), LMessage);
    }
  }
}

// The memory of a large text that a freed document gave back serves the next one: every
// document keeps a copy of its own however documents of several sizes come and go,
// and a failed load leaves its document ready for another.
TEST(XMLDocumentLoad, LargeTextsKeepTheirOwnCopyWhileOthersComeAndGo) {
  auto Text = [](char AName, size_t ASize) {
    std::string LText = std::string("<") + AName + ">";
    for (int I = 0; LText.size() < ASize; ++I) LText += "<i>" + std::to_string(I) + AName + "</i>";
    return LText + "</" + AName + ">";
  };
  const std::string LSmall = Text('s', size_t(5) << 20), LLarge = Text('l', size_t(7) << 20);
  auto Load = [](const std::string& AText) {
    auto LDocument = TXMLDocument::Create();
    LDocument->LoadFromXML(AText);
    return LDocument;
  };
  // Freed in either order, one loaded while another is alive, a smaller one after a larger.
  for (int LOrder = 0; LOrder < 2; ++LOrder) {
    auto LFirst = Load(LLarge);
    auto LSecond = Load(LSmall);
    (LOrder == 0 ? LFirst : LSecond).reset();
    auto LThird = Load(LOrder == 0 ? LSmall : LLarge);
    auto LFourth = Load(LSmall);
    EXPECT_EQ((LOrder == 0 ? LSecond : LFirst)->SaveToXML(), LOrder == 0 ? LSmall : LLarge);
    EXPECT_EQ(LThird->SaveToXML(), LOrder == 0 ? LSmall : LLarge);
    EXPECT_EQ(LFourth->SaveToXML(), LSmall);
    LThird.reset();
    auto LFifth = Load(LLarge);
    EXPECT_EQ(LFourth->SaveToXML(), LSmall);
    EXPECT_EQ(LFifth->SaveToXML(), LLarge);
  }
  // A node handle keeps its document's text when the document's own handle is gone.
  XMLPtr<TXMLNode> LHeld = Load(LLarge)->DocumentElement();
  auto LAfter = Load(LLarge);
  EXPECT_EQ(LHeld->XML(), LLarge);
  LHeld.reset();
  EXPECT_EQ(Load(LSmall)->SaveToXML(), LSmall);
  EXPECT_EQ(LAfter->SaveToXML(), LLarge);
  // A document whose large text does not parse loads the next text given to it.
  auto LDocument = TXMLDocument::Create();
  EXPECT_THROW(LDocument->LoadFromXML(LLarge.substr(0, LLarge.size() - 1)), EDOMParseError);
  auto LOther = Load(LSmall);
  LDocument->LoadFromXML(LLarge);
  EXPECT_EQ(LDocument->SaveToXML(), LLarge);
  EXPECT_EQ(LOther->SaveToXML(), LSmall);
  EXPECT_THROW(LDocument->LoadFromXML(LSmall), EXMLDocError);
  EXPECT_EQ(LDocument->SaveToXML(), LLarge);
}

// Documents of large texts loaded, bound, written and freed on several threads at once
// (each thread its own documents, of sizes that take and give back the kept memory in turns):
// each keeps its own text and binds its own children.
TEST(XMLDocumentLoad, LargeTextsLoadOnSeveralThreadsAtOnce) {
  auto Text = [](int AThread, size_t ASize) {
    std::string LText = "<owner>";
    for (int I = 0; LText.size() < ASize; ++I) LText += "<item>" + std::to_string(AThread * 1000000 + I) + "</item>";
    return LText + "</owner>";
  };
  constexpr int KThreads = 4;
  std::vector<std::string> LFailures(KThreads);
  std::vector<std::thread> LThreads;
  for (int T = 0; T < KThreads; ++T)
    LThreads.emplace_back([&, T] {
      const std::string LTexts[] = {Text(T, size_t(5) << 20), Text(T, size_t(7) << 20)};
      for (int LRound = 0; LRound < 2; ++LRound)
        for (const std::string& LText : LTexts) {
          XMLPtr<TXMLDocument> LDocument;
          auto LOwner = LoadOwner(LText, &LDocument);
          const int LCount = LOwner->Items()->Count();
          const std::string LFirst = LCount > 0 ? LOwner->Items()->Nodes(0)->Text() : "";
          if (LDocument->SaveToXML() != LText || LFirst != std::to_string(T * 1000000) ||
              LCount != int(std::count(LText.begin(), LText.end(), '/')) - 1)
            LFailures[T] = "thread " + std::to_string(T) + ": " + std::to_string(LCount) + " items, first " + LFirst;
        }
    });
  for (std::thread& LThread : LThreads) LThread.join();
  for (const std::string& LFailure : LFailures) EXPECT_EQ(LFailure, "");
}

// The checks after parsing meet the nodes in document order: the first fault met is the
// one reported, whether it is nesting or an undeclared prefix.
TEST(XMLDocumentLoad, NestingAndPrefixFaultsInDocumentOrder) {
  auto Message = [](const std::string& AText) {
    try {
      TXMLDocument::Create()->LoadFromXML(AText);
    } catch (const EDOMParseError& E) {
      return E.Message();
    }
    return std::string("loaded");
  };
  auto Nested = [](int ADepth, const std::string& AInner) {
    std::string LText;
    for (int I = 0; I < ADepth; ++I) LText += "<n>";
    LText += AInner;
    for (int I = 0; I < ADepth; ++I) LText += "</n>";
    return LText;
  };
  const std::string LTooDeep = "Elements nested deeper than 10000 levels";
  const std::string LUndeclared = "Namespace prefix \"p\" is not declared (element \"p:a\")";
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth, "")), "loaded");
  // A text or a comment one level below the deepest element is too deep too.
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth, "t")), LTooDeep);
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth, "<!--c-->")), LTooDeep);
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth - 1, "<e/>")), "loaded");
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth, "<e/>")), LTooDeep);
  EXPECT_EQ(Message("<r><p:a/></r>"), LUndeclared);
  EXPECT_EQ(Message("<r xmlns:p='u'><x><p:a/></x></r>"), "loaded");
  EXPECT_EQ(Message("<r><x xmlns:p='u'/><p:a/></r>"), LUndeclared);
  EXPECT_EQ(Message("<r><p:a/>" + Nested(TXMLDocument::MaxDepth, "") + "</r>"), LUndeclared);
  EXPECT_EQ(Message("<r>" + Nested(TXMLDocument::MaxDepth, "") + "<p:a/></r>"), LTooDeep);
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth - 1, "<p:a/>")), LUndeclared);
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth, "<p:a/>")), LTooDeep);
  // A prefix fault a few elements before a nesting fault is still the one reported.
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth - 2, "<p:a><b><c/></b></p:a>")), LUndeclared);
  EXPECT_EQ(Message(Nested(TXMLDocument::MaxDepth - 2, "<p:a/><b><c><d/></c></b>")), LUndeclared);
  EXPECT_EQ(Message("<a/><b/>"), "More than one top-level element (\"b\")");
}

}  // namespace
}  // namespace vantrel
