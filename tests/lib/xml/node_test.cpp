// The XML library's node tree: typed attribute values and writing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/xml/document.h"
#include "lib/xml/node.h"
#include "lib/xml/writer.h"
#include "platform/rtl/time.h"

namespace vantrel {
namespace {

std::string Written(const TVx_XmlNode& ANode, bool ABeautify) {
  TVx_StreamWriter LWriter(nullptr, ABeautify);
  ANode.toStream(LWriter);
  return LWriter.ToString();
}

TEST(VxXmlNode, TextTurnsIntoTypedValuesByOneRule) {
  struct TCase {
    const char* Text;
    TTypeKind Kind;
    const char* Normal;  // the typed text
  } const LCases[] = {
      {"", TTypeKind::tkUnknown, ""},     {"007", TTypeKind::tkInteger, "7"},     {"-12", TTypeKind::tkInteger, "-12"},
      {"0x1F", TTypeKind::tkInteger, "31"}, {"1.50", TTypeKind::tkFloat, "1.5"}, {".5", TTypeKind::tkFloat, "0.5"},
      {"TRUE", TTypeKind::tkEnumeration, "True"}, {"false", TTypeKind::tkEnumeration, "False"},
      {"trueish", TTypeKind::tkString, "trueish"}, {"12abc", TTypeKind::tkString, "12abc"},
      {"1.2.3", TTypeKind::tkString, "1.2.3"},  {"abc", TTypeKind::tkString, "abc"},
      // What the setter writes for large, small and unbounded floats and for 64-bit
      // integers reads back as a number.
      {"1E20", TTypeKind::tkFloat, "1E20"},    {"-INF", TTypeKind::tkFloat, "-INF"},
      {"INF", TTypeKind::tkFloat, "INF"},      {"12345678901", TTypeKind::tkInt64, "12345678901"},
  };
  for (const TCase& LCase : LCases) {
    const TValue LValue = VxStringToValue(LCase.Text);
    EXPECT_EQ(LValue.Kind(), LCase.Kind) << LCase.Text;
    TVx_XmlElement LElement(nullptr, nullptr, "", "e");
    LElement.setAttribute_raw("n", LCase.Text);
    EXPECT_EQ(LElement.attribute("n"), LCase.Normal) << LCase.Text;
  }
}

TEST(VxXmlNode, TypedSetterNormalizesRawSetterKeeps) {
  TVx_XmlElement LElement(nullptr, nullptr, "", "e");
  LElement.setAttribute("n", "007");
  EXPECT_EQ(LElement.attribute_raw("n"), "7");
  LElement.setAttribute_raw("n", "007");
  EXPECT_EQ(LElement.attribute_raw("n"), "007");
  LElement.addAttribute("s", 0.1f);
  EXPECT_EQ(LElement.attribute_raw("s"), "0.100000001490116");
  LElement.addAttribute("b", true);
  EXPECT_EQ(LElement.attribute_raw("b"), "True");
  LElement.addAttribute("i", 42);
  EXPECT_EQ(LElement.attribute_raw("i"), "42");
  // Date-times are written as date and time, not as the number of days.
  LElement.addAttribute("d", TValue::From(EncodeDateTime(2024, 3, 7, 9, 5, 4, 0)));
  EXPECT_EQ(LElement.attribute_raw("d"), "2024-03-07 09:05:04");
  LElement.addAttribute("d", TValue::From(EncodeDateTime(1, 1, 1, 0, 0, 0, 5)));
  EXPECT_EQ(LElement.attribute_raw("d"), "0001-01-01 00:00:00.005");
  LElement.addAttribute("d", TValue::From(TDateTime(-1e7)));  // before the year 1: its number
  EXPECT_EQ(LElement.attribute_raw("d"), "-10000000");
  LElement.addAttribute("x", "007");
  EXPECT_EQ(LElement.attribute_raw("x"), "007");  // text is stored as passed
  // The empty value stores empty text (and reads back as empty).
  LElement.addAttribute("e", TValue());
  EXPECT_EQ(LElement.attribute_raw("e"), "");
  EXPECT_EQ(LElement.attribute("missing"), "");
  // A name with a colon makes a prefixed attribute under the same key.
  LElement.setAttribute("a:b", "1");
  ASSERT_NE(LElement.findAttribute("a:b"), nullptr);
  EXPECT_EQ(LElement.findAttribute("a:b")->namespace_(), "a");
  EXPECT_EQ(LElement.findAttribute("a:b")->name(), "b");
  for (const char* LBad : {"a:", ":b", "a:b:c"}) {
    try {
      LElement.setAttribute(LBad, "1");
      FAIL() << LBad;
    } catch (const EVx_XmlParseError& E) {
      EXPECT_EQ(E.Message(), "invalid attribute name - incomplete namespace declaration [\"\" at 0]");
    }
  }
}

TEST(VxXmlNode, TypedGettersConvertOrRaiseInvalidCast) {
  TVx_XmlElement LElement(nullptr, nullptr, "", "e");
  LElement.setAttribute_raw("int", "12");
  LElement.setAttribute_raw("text", "12abc");
  LElement.setAttribute_raw("comma", "1,5");
  LElement.setAttribute_raw("bool", "true");
  LElement.setAttribute_raw("dbl", "2.5");
  std::string LText;
  EXPECT_THROW(LElement.getAttribute("int", LText), EInvalidCast);
  EXPECT_TRUE(LElement.getAttribute("text", LText));
  EXPECT_EQ(LText, "12abc");
  double LDouble = 0;
  EXPECT_TRUE(LElement.getAttribute("comma", LDouble));
  EXPECT_DOUBLE_EQ(LDouble, 1.5);
  EXPECT_FALSE(LElement.getAttribute("bool", LDouble));
  EXPECT_TRUE(LElement.getAttribute("int", LDouble));
  EXPECT_DOUBLE_EQ(LDouble, 12);
  int32_t LInteger = -1;
  EXPECT_TRUE(LElement.getAttribute("int", LInteger));
  EXPECT_EQ(LInteger, 12);
  EXPECT_THROW(LElement.getAttribute("dbl", LInteger), EInvalidCast);
  EXPECT_FALSE(LElement.getAttribute("missing", LInteger));
  EXPECT_EQ(LInteger, 0);
  bool LBool = false;
  EXPECT_TRUE(LElement.getAttribute("bool", LBool));
  EXPECT_TRUE(LBool);
  EXPECT_THROW(LElement.getAttribute("int", LBool), EInvalidCast);
  float LSingle = 0;
  EXPECT_TRUE(LElement.getAttribute("dbl", LSingle));
  EXPECT_FLOAT_EQ(LSingle, 2.5f);
  EXPECT_THROW(LElement.getAttribute("bool", LSingle), EInvalidCast);
}

TEST(VxXmlNode, FindsChildrenAndDeclarations) {
  TVx_XmlElement LRoot(nullptr, nullptr, "", "root");
  auto* LB = new TVx_XmlElement(nullptr, &LRoot, "x", "b");
  auto* LC = new TVx_XmlElement(nullptr, LB, "", "c");
  EXPECT_EQ(LRoot.find("b"), LB);  // the prefix is not compared
  EXPECT_EQ(LRoot.find(TVx_XmlElement::ClassInfo()), LB);
  EXPECT_EQ(LRoot.find("c"), nullptr);
  EXPECT_EQ(LC->searchUpwardsForNode("root"), &LRoot);
  EXPECT_FALSE(LRoot.defined("x"));
  auto* LDeclaration = new TVx_XmlNamespace(nullptr, &LRoot, "", "x");
  EXPECT_TRUE(LC->defined("x"));
  EXPECT_EQ(LRoot.namespace_("x"), LDeclaration);
  // The declaration sits in both maps and is released once (checked by the sanitizers).
  LRoot.clearAttributes();
  EXPECT_EQ(LRoot.namespace_("x"), nullptr);
  LRoot.remove(LB);
  EXPECT_EQ(LRoot.childCount(), 0);
}

// Nodes that tell, as they go, what they still see of their element: which of the
// prefixes p and q it declares, and its attributes x and y.
std::vector<std::string>* GGoingLog = nullptr;

std::string SeenFrom(const TVx_XmlNode& ANode) {
  const TVx_XmlElement* LElement = ANode.parent()->asElement();
  std::string LSeen;
  for (const char* LPrefix : {"p", "q"}) LSeen += std::string(" ") + LPrefix + (LElement->defined(LPrefix) ? "+" : "-");
  for (const char* LName : {"x", "y"}) LSeen += std::string(" ") + LName + "=" + LElement->attribute_raw(LName);
  return LSeen;
}

class TGoingChild : public TVx_XmlElement {
 public:
  using TVx_XmlElement::TVx_XmlElement;
  ~TGoingChild() override { GGoingLog->push_back("child " + name() + SeenFrom(*this)); }
};

class TGoingAttribute : public TVx_XmlAttribute {
 public:
  using TVx_XmlAttribute::TVx_XmlAttribute;
  ~TGoingAttribute() override { GGoingLog->push_back("attribute " + name() + SeenFrom(*this)); }
};

class TGoingDeclaration : public TVx_XmlNamespace {
 public:
  using TVx_XmlNamespace::TVx_XmlNamespace;
  ~TGoingDeclaration() override { GGoingLog->push_back("declaration " + name() + SeenFrom(*this)); }
};

TEST(VxXmlNode, AnElementReleasesItsChildrenThenAttributesThenDeclarations) {
  // Children see all of their element; each attribute and declaration sees those still
  // to go and none that went before it (the sanitizer build checks each read).
  std::vector<std::string> LLog;
  GGoingLog = &LLog;
  auto* LElement = new TVx_XmlElement(nullptr, nullptr, "", "e");
  new TGoingDeclaration(nullptr, LElement, "", "p");
  new TGoingAttribute(nullptr, LElement, "", "x");
  LElement->findAttribute("x")->setRawValue("1");
  new TGoingDeclaration(nullptr, LElement, "", "q");
  new TGoingAttribute(nullptr, LElement, "", "y");
  LElement->findAttribute("y")->setRawValue("2");
  new TGoingChild(nullptr, LElement, "", "c");
  new TGoingChild(nullptr, LElement, "", "d");
  delete LElement;
  EXPECT_EQ(LLog, (std::vector<std::string>{"child c p+ q+ x=1 y=2", "child d p+ q+ x=1 y=2", "attribute x p+ q+ x= y=2",
                                            "attribute y p+ q+ x= y=", "declaration p p- q+ x= y=",
                                            "declaration q p- q- x= y="}));
  GGoingLog = nullptr;
}

TEST(VxXmlNode, WritesElementsAsTheDialectHasThem) {
  TVx_XmlElement LA(nullptr, nullptr, "", "a");
  EXPECT_EQ(Written(LA, true), "<a />\r\n");
  LA.setRawValue("t");
  EXPECT_EQ(Written(LA, true), "<a>t</a>\r\n");
  new TVx_XmlElement(nullptr, &LA, "", "b");
  EXPECT_EQ(Written(LA, true), "<a>t\r\n\t<b />\r\n</a>\r\n");
  EXPECT_EQ(Written(LA, false), "<a>t<b /></a>");

  TVx_XmlElement LHeader(nullptr, nullptr, "", "xml");
  LHeader.setKind(vxDocument);
  LHeader.addAttribute("encoding", "latin1");
  LHeader.addAttribute("other", "ignored");
  EXPECT_EQ(Written(LHeader, false), "<?xml version=\"1.0\" encoding=\"latin1\" standalone=\"yes\"?>");

  // Kinds that are no element: "invalid node kind", and what was written stays.
  for (TVx_XmlNodeKind LKind : {vxDocType, vxAttribute, vxNamespace}) {
    TVx_XmlElement LRoot(nullptr, nullptr, "", "r");
    new TVx_XmlElement(nullptr, &LRoot, "", "before");
    (new TVx_XmlElement(nullptr, &LRoot, "", "x"))->setKind(LKind);
    TVx_StreamWriter LWriter(nullptr, false);
    try {
      LRoot.toStream(LWriter);
      FAIL() << int(LKind);
    } catch (const EVx_XmlStoringError& E) {
      EXPECT_EQ(E.Message(), "invalid node kind [\"\" at 0]");
    }
    EXPECT_EQ(LWriter.ToString(), "<r><before />") << int(LKind);
  }
}

TEST(VxXmlNode, DeclarationsAndAttributesOfTheSameNameAreKeptApart) {
  // Either order: the declaration of p and the attribute p stay two nodes.
  for (bool LDeclarationFirst : {true, false}) {
    TVx_XmlElement LA(nullptr, nullptr, "", "a");
    TVx_XmlNamespace* LDeclaration = nullptr;
    if (LDeclarationFirst) LDeclaration = new TVx_XmlNamespace(nullptr, &LA, "", "p");
    LA.setAttribute_raw("p", "1");
    if (!LDeclarationFirst) LDeclaration = new TVx_XmlNamespace(nullptr, &LA, "", "p");
    LDeclaration->setRawValue("u");
    EXPECT_EQ(LA.namespace_("p"), LDeclaration);
    EXPECT_EQ(LA.findAttribute("xmlns:p"), LDeclaration);
    EXPECT_EQ(LA.attribute_raw("p"), "1");
    EXPECT_EQ(LA.attributes()->Count(), 2);
    const std::string LText = Written(LA, false);
    EXPECT_NE(LText.find(" p=\"1\""), std::string::npos) << LText;
    EXPECT_NE(LText.find(" xmlns:p=\"u\""), std::string::npos) << LText;
    // Removing one leaves the other; the removed node is the caller's.
    LA.removeNamespace(LDeclaration);
    EXPECT_EQ(LA.namespace_("p"), nullptr);
    EXPECT_EQ(LA.attribute_raw("p"), "1");
    delete LDeclaration;
  }
  // A second declaration of a prefix replaces the first in both maps (released once).
  TVx_XmlElement LB(nullptr, nullptr, "", "b");
  new TVx_XmlNamespace(nullptr, &LB, "", "q");
  auto* LSecond = new TVx_XmlNamespace(nullptr, &LB, "", "q");
  EXPECT_EQ(LB.namespace_("q"), LSecond);
  EXPECT_EQ(LB.findAttribute("xmlns:q"), LSecond);
  LB.clearNamespaces();
  EXPECT_EQ(LB.attributes()->Count(), 0);
}

// An attribute renamed, given a prefix or turned into a declaration while its element
// holds it is found by what it is now, never by what it was: in a short list and in
// one long enough to be looked up through an index alike.
TEST(VxXmlNode, AttributesAreFoundByTheNameTheyHaveNow) {
  for (int LCount : {2, 40}) {
    TVx_XmlElement LElement(nullptr, nullptr, "", "e");
    for (int I = 0; I < LCount; ++I) LElement.addAttribute("a" + std::to_string(I), I);
    TVx_XmlAttribute* LFirst = LElement.findAttribute("a0");
    ASSERT_NE(LFirst, nullptr);
    LFirst->setName("renamed");
    EXPECT_EQ(LElement.findAttribute("a0"), nullptr) << LCount;
    EXPECT_EQ(LElement.findAttribute("renamed"), LFirst) << LCount;
    LFirst->setNamespace("p");
    EXPECT_EQ(LElement.findAttribute("renamed"), nullptr) << LCount;
    EXPECT_EQ(LElement.findAttribute("p:renamed"), LFirst) << LCount;
    // Adding under the old name makes a new attribute instead of replacing the renamed one.
    LElement.addAttribute("a0", "again");
    EXPECT_EQ(LElement.attribute_raw("a0"), "again") << LCount;
    EXPECT_EQ(LElement.attribute_raw("p:renamed"), "0") << LCount;
    TVx_XmlAttribute* LLast = LElement.findAttribute("a" + std::to_string(LCount - 1));
    ASSERT_NE(LLast, nullptr);
    LLast->setKind(vxNamespace);
    EXPECT_EQ(LElement.findAttribute("a" + std::to_string(LCount - 1)), nullptr) << LCount;
    EXPECT_EQ(LElement.findAttribute("xmlns:a" + std::to_string(LCount - 1)), LLast) << LCount;
    LElement.removeAttribute(LFirst);
    EXPECT_EQ(LElement.findAttribute("p:renamed"), nullptr) << LCount;
    delete LFirst;
  }
}

// An attribute taken out of its element is the caller's: renamed after that element is
// gone, or after it moved to another element, it is found by its new name there (short
// and indexed lists alike), and a value set under its old name leaves it alone.
TEST(VxXmlNode, AnAttributeTakenOutAndRenamedTouchesNoElementItLeft) {
  for (int LCount : {2, 40}) {
    SCOPED_TRACE(LCount);
    auto* LFormer = new TVx_XmlElement(nullptr, nullptr, "", "former");
    for (int I = 0; I < LCount; ++I) LFormer->addAttribute("f" + std::to_string(I), I);
    TVx_XmlElement LNext(nullptr, nullptr, "", "next");
    for (int I = 0; I < LCount; ++I) LNext.addAttribute("n" + std::to_string(I), I);
    TVx_XmlAttribute* LMoved = LFormer->findAttribute("f0");
    ASSERT_NE(LMoved, nullptr);
    LFormer->removeAttribute(LMoved);
    EXPECT_EQ(LMoved->parent(), nullptr);
    delete LFormer;
    LMoved->setName("renamed");
    LNext.addAttribute(LMoved);
    EXPECT_EQ(LMoved->parent(), &LNext);
    LMoved->setName("moved");
    EXPECT_EQ(LNext.findAttribute("renamed"), nullptr);
    EXPECT_EQ(LNext.findAttribute("moved"), LMoved);
    LMoved->setNamespace("p");
    EXPECT_EQ(LNext.findAttribute("p:moved"), LMoved);
    LNext.addAttribute("moved", "other");
    EXPECT_EQ(LMoved->getRawValue(), "0");
    EXPECT_EQ(LNext.attribute_raw("moved"), "other");
    // Taken out of the second element as well, it leaves both alone.
    LNext.removeAttribute(LMoved);
    LMoved->setNamespace("");
    LMoved->setName("n1");
    EXPECT_EQ(LNext.attribute_raw("n1"), "1");
    delete LMoved;
  }
}

// An attribute renamed to the name another attribute of its element has: both stay the
// element's until taken out, each can be taken out (and freed by the caller) by itself,
// and the element then frees only what it still holds. A declaration likewise.
TEST(VxXmlNode, AnAttributeRenamedToAnotherOnesNameLeavesEachRemovableOnce) {
  for (int LCount : {2, 40}) {
    for (bool LRemoveRenamed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << LCount << (LRemoveRenamed ? " renamed removed" : " other removed"));
      auto LElement = std::make_unique<TVx_XmlElement>(nullptr, nullptr, "", "e");
      for (int I = 0; I < LCount; ++I) LElement->addAttribute("a" + std::to_string(I), I);
      TVx_XmlAttribute* LRenamed = LElement->findAttribute("a0");
      TVx_XmlAttribute* LOther = LElement->findAttribute("a1");
      LRenamed->setName("a1");
      EXPECT_EQ(LElement->attributes()->Count(), LCount);
      // The first of the two in the element's order answers to the name, in either list.
      EXPECT_EQ(LElement->findAttribute("a1"), LRenamed);
      TVx_XmlAttribute* LRemoved = LRemoveRenamed ? LRenamed : LOther;
      TVx_XmlAttribute* LKept = LRemoveRenamed ? LOther : LRenamed;
      LElement->removeAttribute(LRemoved);
      EXPECT_EQ(LElement->attributes()->Count(), LCount - 1);
      EXPECT_EQ(LElement->findAttribute("a1"), LKept);
      delete LRemoved;
      LElement.reset();
    }
  }
  auto LElement = std::make_unique<TVx_XmlElement>(nullptr, nullptr, "", "e");
  auto* LFirst = new TVx_XmlNamespace(nullptr, LElement.get(), "", "p");
  auto* LSecond = new TVx_XmlNamespace(nullptr, LElement.get(), "", "q");
  LSecond->setName("p");
  LElement->removeNamespace(LFirst);
  delete LFirst;
  EXPECT_EQ(LElement->namespace_("p"), LSecond);
  LElement.reset();
}

// A child list and an attribute map changed every way a caller can, across the sizes
// where the first entries leave the element for memory of their own and come back:
// each keeps the order a plain list would, frees only what it owns, and can be moved.
TEST(VxXmlNode, ListsKeepTheirOrderThroughEveryChange) {
  const auto LNames = [](const TVx_XmlNodes& AList) {
    std::string LText;
    for (const TVx_XmlElement* LChild : AList) LText += LChild->name() + " ";
    return LText;
  };
  const auto LModelText = [](const std::vector<std::string>& AModel) {
    std::string LText;
    for (const std::string& LName : AModel) LText += LName + " ";
    return LText;
  };
  TVx_XmlElement LParent(nullptr, nullptr, "", "parent");
  std::vector<std::string> LModel;
  int LMade = 0;
  const auto LNew = [&] { return new TVx_XmlElement(nullptr, nullptr, "", "c" + std::to_string(LMade++)); };
  for (int LRound = 0; LRound < 3; ++LRound) {
    SCOPED_TRACE(LRound);
    for (int I = 0; I < 6; ++I) {
      TVx_XmlElement* LChild = VxAddElement(&LParent, "c" + std::to_string(LMade++));
      LModel.push_back(LChild->name());
      TVx_XmlElement* LFront = LNew();
      LParent.nodes()->Insert(0, LFront);
      LModel.insert(LModel.begin(), LFront->name());
      TVx_XmlElement* LMiddle = LNew();
      LParent.nodes()->Insert(LParent.childCount() / 2, LMiddle);
      LModel.insert(LModel.begin() + std::ptrdiff_t(LModel.size() / 2), LMiddle->name());
      ASSERT_EQ(LNames(*LParent.nodes()), LModelText(LModel));
    }
    EXPECT_THROW(LParent.nodes()->Insert(LParent.childCount() + 1, nullptr), EListError);
    EXPECT_THROW(LParent.nodes()->Items(LParent.childCount()), EListError);
    // Taken out without being freed, then freed by the caller after its list changed.
    LParent.nodes()->SetOwnsObjects(false);
    TVx_XmlElement* LTaken = LParent.nodes()->Items(1);
    LParent.nodes()->Delete(1);
    LModel.erase(LModel.begin() + 1);
    LParent.nodes()->SetOwnsObjects(true);
    TVx_XmlElement* LReplacement = LNew();
    LParent.nodes()->SetItems(0, LReplacement);
    LModel[0] = LReplacement->name();
    delete LTaken;
    // Back down to one, then none, then up again.
    while (LParent.childCount() > 1) {
      const int32_t LIndex = LParent.childCount() % 3 == 0 ? 0 : LParent.childCount() - 1;
      EXPECT_EQ(LParent.nodes()->Remove(LParent.nodes()->Items(LIndex)), LIndex);
      LModel.erase(LModel.begin() + LIndex);
      ASSERT_EQ(LNames(*LParent.nodes()), LModelText(LModel));
    }
    if (LRound == 1) {
      LParent.clear();
      LModel.clear();
      EXPECT_EQ(LParent.nodes(), nullptr);
    }
  }
  // A list moved elsewhere takes its items along; the one left behind is empty.
  TVx_XmlNodes LMoved(std::move(*LParent.nodes()));
  EXPECT_EQ(LParent.childCount(), 0);
  EXPECT_EQ(LNames(LMoved), LModelText(LModel));
  TVx_XmlNodes LSecond;
  LSecond.Add(LNew());
  LSecond = std::move(LMoved);
  EXPECT_EQ(LNames(LSecond), LModelText(LModel));

  // Attributes: added past the element's own room, removed from the front, middle and
  // end, the map cleared and refilled.
  TVx_XmlElement LHolder(nullptr, nullptr, "", "holder");
  std::vector<std::string> LKeys;
  const auto LAttributeNames = [&] {
    std::string LText;
    if (LHolder.attributes())
      for (const auto& LEntry : *LHolder.attributes()) LText += LEntry.Node->name() + " ";
    return LText;
  };
  for (int LRound = 0; LRound < 2; ++LRound) {
    for (int I = 0; I < 20; ++I) {
      LHolder.addAttribute("a" + std::to_string(I), I);
      LKeys.push_back("a" + std::to_string(I));
    }
    for (size_t LAt : {size_t(0), size_t(7), size_t(17)}) {
      TVx_XmlAttribute* LAttr = LHolder.findAttribute(LKeys[LAt]);
      LHolder.removeAttribute(LAttr);
      delete LAttr;
      LKeys.erase(LKeys.begin() + std::ptrdiff_t(LAt));
      EXPECT_EQ(LAttributeNames(), LModelText(LKeys));
    }
    for (const std::string& LKey : LKeys) EXPECT_EQ(LHolder.findAttribute(LKey)->name(), LKey);
    LHolder.clearAttributes();
    LKeys.clear();
    EXPECT_EQ(LHolder.attributes(), nullptr);
  }
  LHolder.addAttribute("x", 1);
  LHolder.addAttribute("x", 2);
  EXPECT_EQ(LAttributeNames(), "x ");
}

TEST(VxXmlNode, WritesTheExampleInventoryHeader) {
  TVx_XmlElement LHeader(nullptr, nullptr, "", "xml");
  LHeader.setKind(vxDocument);
  LHeader.addAttribute("version", "1.0");
  LHeader.addAttribute("encoding", "UTF-8");
  auto* LInventory = new TVx_XmlElement(nullptr, &LHeader, "", "inventory");
  LInventory->addAttribute("path", "");
  new TVx_XmlElement(nullptr, LInventory, "", "groups");
  new TVx_XmlElement(nullptr, LInventory, "", "items");
  EXPECT_EQ(Written(LHeader, true),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<inventory path=\"\">\r\n\t<groups />\r\n\t<items />\r\n</inventory>\r\n");
}

}  // namespace
}  // namespace vantrel
