// Every generated class against the binding pattern, driven by the class
// descriptions: construction and class, registrations, each member kind's read (and
// what it creates), write and read back, and the list operations.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "binding_walk.h"

namespace vantrel {
namespace {

using testing::AllMembers;
using testing::TypedText;

// Lists are made by their owners; this owner makes any list class on demand.
class TListOwner : public TXMLNode {
 public:
  // Registers the item class for the list's item tag before creating the collection, so children
  // added under that tag bind to the item class. Value lists have no item class, so nothing is
  // registered and the collection gets no instance test.
  TXMLNodeCollection* Make(const TXMLClassInfo& AList) {
    // ItemTag may hold several tags separated by ';' and only the first is used: "a;b" gives "a".
    // Without a ';', find returns npos and substr keeps the whole tag.
    std::string_view LTag = AList.ItemTag.substr(0, AList.ItemTag.find(';'));
    if (AList.ItemClass) RegisterChildNode(LTag, AList.ItemClass->Create);
    return CreateCollection(AList.Create, AList.ItemClass ? AList.ItemClass->IsInstance : nullptr, LTag);
  }
};

// A typed value to write, paired with the exact text it must leave in the document.
struct TSample {
  TXMLTypedValue Value;
  const char* Text;
};

// Picks one sample per value type, mostly at a type's extreme, so a narrowing or sign error in the
// write shows up in the stored text.
TSample SampleOf(TXMLValueType AType) {
  switch (AType) {
    // The markup characters check that escaping round-trips: the stored text read back equals the
    // raw string.
    case TXMLValueType::String: return {std::string("a <b> & \"c\""), "a <b> & \"c\""};
    case TXMLValueType::Int64: return {int64_t(INT64_MIN), "-9223372036854775808"};
    case TXMLValueType::UInt32: return {uint32_t(4294967295u), "4294967295"};
    case TXMLValueType::Int32: return {int32_t(INT32_MIN), "-2147483648"};
    case TXMLValueType::Int16: return {int16_t(-32768), "-32768"};
    case TXMLValueType::UInt8: return {uint8_t(255), "255"};
    case TXMLValueType::Double: return {0.5, "0.5"};
    // The float nearest 0.1 is not 0.1, and written to 15 significant digits it reads
    // 0.100000001490116, so the text shows the value was not rounded back to 0.1.
    case TXMLValueType::Single: return {0.1f, "0.100000001490116"};
    case TXMLValueType::Boolean: return {true, "true"};
  }
  // Reached only for a value outside the enumerators. It yields an empty sample, which the index
  // check in CheckMember then rejects.
  return {};
}

// Precondition: the node has at least one child. Every caller uses it right after a read or add
// that appended a child.
TXMLNode* LastChild(TXMLNode& ANode) {
  TXMLNodeList LChildren = ANode.ChildNodes();
  return LChildren[LChildren.Count() - 1].get();
}

// Expects a fresh, empty collection whose items are children of AOwner. Value lists are checked
// through their text. Node lists are checked through Add (appends), Insert (at 0) and indexed
// reads, including one past the end.
void CheckItems(const TXMLClassInfo& AList, TXMLNode& AOwner, TXMLNode& ACollection) {
  auto& LCollection = static_cast<TXMLNodeCollection&>(ACollection);
  // The owner's child count is taken first, so the next check can show that merely reading an
  // empty list adds no node.
  int LChildren = AOwner.ChildNodes().Count();
  EXPECT_EQ(LCollection.Count(), 0);
  EXPECT_EQ(AOwner.ChildNodes().Count(), LChildren) << "an empty list creates nothing";
  if (!AList.ItemClass) {  // a value list
    XMLListAddText(ACollection, "first");
    // The empty item is added straight to the owner, not through the list. A count of 2 then shows
    // the collection counts the owner's children with its tag rather than keeping its own record.
    AOwner.AddChild(AList.ItemTag.substr(0, AList.ItemTag.find(';')));  // an empty item
    EXPECT_EQ(LCollection.Count(), 2);
    EXPECT_EQ(XMLListItemText(ACollection, 0), "first");
    // An item with no text cannot be converted, so reading it throws instead of returning an empty
    // string.
    EXPECT_THROW(XMLListItemText(ACollection, 1), EVariantTypeCastError);
    return;
  }
  TXMLNode* LAdded = XMLListAdd(ACollection, AList);
  EXPECT_TRUE(AList.ItemClass->IsInstance(LAdded));
  EXPECT_EQ(LastChild(AOwner), LAdded);
  // Inserting at 0 must make the new item the owner's first child, ahead of the item added
  // earlier.
  TXMLNode* LInserted = XMLListInsert(ACollection, AList, 0);
  EXPECT_EQ(AOwner.ChildNodes()[0].get(), LInserted);
  EXPECT_EQ(LCollection.Count(), 2);
  EXPECT_EQ(XMLListItem(ACollection, AList, 0), LInserted);
  EXPECT_EQ(XMLListItem(ACollection, AList, 1), LAdded);
  // Index 2 is one past the two items, so it must throw rather than create an item.
  EXPECT_THROW(XMLListItem(ACollection, AList, 2), EListError);
}

// Runs on the same node for every member in turn, so a check sees the children earlier members
// created. That is why Child uses LastChild and a value read looks its node up by name.
void CheckMember(const TXMLMemberInfo& M, TXMLNode& ANode) {
  SCOPED_TRACE(std::string(M.Name));
  auto LPresent = [&] {
    return M.Kind == TXMLMemberKind::Attribute ? ANode.HasAttribute(M.Name)
                                               : bool(ANode.ChildNodes().FindNode(M.Name));
  };
  switch (M.Kind) {
    case TXMLMemberKind::Attribute:
    case TXMLMemberKind::Value: {
      ASSERT_FALSE(LPresent());
      // Three outcomes for a read of an absent value. AbsentIsZero reads "0" and creates nothing.
      // A string reads "" and leaves the node behind. Any other type throws and must not leave a
      // node.
      if (M.AbsentIsZero) {
        EXPECT_EQ(TypedText(XMLMemberValue(ANode, M)), "0");
        EXPECT_FALSE(LPresent());
      } else if (M.Type == TXMLValueType::String) {
        EXPECT_EQ(TypedText(XMLMemberValue(ANode, M)), "");
        EXPECT_TRUE(LPresent()) << "the read creates the node";
      } else {
        EXPECT_THROW(XMLMemberValue(ANode, M), EVariantTypeCastError);
        EXPECT_FALSE(LPresent()) << "a failed read takes back the node it created";
      }
      TSample LSample = SampleOf(M.Type);
      // The variant's alternative index must equal the enum's value, so SampleOf's case and the
      // member type agree. Otherwise TypedText would compare unrelated types.
      ASSERT_EQ(LSample.Value.index(), size_t(M.Type));
      SetXMLMemberValue(ANode, M, LSample.Value);
      EXPECT_EQ(TypedText(XMLMemberValue(ANode, M)), TypedText(LSample.Value));
      // Checks the raw text in the document as well as the typed read-back, so a read that merely
      // reverses the write's conversion cannot hide wrong stored text.
      std::string LStored = M.Kind == TXMLMemberKind::Attribute ? ANode.AttributeNodeText(M.Name)
                                                                : ANode.ChildNodes()[M.Name]->Text();
      EXPECT_EQ(LStored, LSample.Text);
      break;
    }
    case TXMLMemberKind::Child: {
      ASSERT_FALSE(LPresent());
      // The first read creates the absent child, appends it last and gives it the member's class.
      // The second read must return that same node, not add another.
      TXMLNode* LChild = XMLMemberNode(ANode, M);
      EXPECT_EQ(LChild->LocalName(), M.Name);
      EXPECT_EQ(LastChild(ANode), LChild);
      EXPECT_TRUE(M.Class->IsInstance(LChild));
      EXPECT_EQ(XMLMemberNode(ANode, M), LChild);
      break;
    }
    case TXMLMemberKind::List:
    case TXMLMemberKind::ValueList: {
      TXMLNode* LList = XMLMemberNode(ANode, M);
      EXPECT_EQ(XMLMemberNode(ANode, M), LList) << "the same list object every time";
      EXPECT_TRUE(M.Class->IsInstance(LList));
      // The member's tag must appear in the list class's ItemTag, or the list would collect
      // children of another tag.
      EXPECT_NE(M.Class->ItemTag.find(M.Name), std::string_view::npos) << "list not declared for its tag";
      CheckItems(*M.Class, ANode, *LList);
      break;
    }
  }
}

// One test instance per class description in the schema table.
class GeneratedClass : public ::testing::TestWithParam<const TXMLClassInfo*> {};

TEST_P(GeneratedClass, FollowsTheBindingPattern) {
  const TXMLClassInfo& LInfo = *GetParam();
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML("<host/>");
  // A list class cannot be bound as a document element. A TListOwner bound to the host element
  // creates it instead, and its items become the host's children.
  if (LInfo.Kind == TXMLClassKind::List || LInfo.Kind == TXMLClassKind::ValueList) {
    auto LOwner = LDocument->GetDocBinding("host", &CreateXMLNode<TListOwner>);
    TXMLNodeCollection* LList = static_cast<TListOwner&>(*LOwner).Make(LInfo);
    EXPECT_TRUE(LInfo.IsInstance(LList));
    CheckItems(LInfo, *LOwner, *LList);
    return;
  }
  auto LNode = LDocument->GetDocBinding("host", LInfo.Create);
  // Walks the Base chain, so the node must pass every ancestor's instance test, not only its own.
  for (const TXMLClassInfo* C = &LInfo; C; C = C->Base) EXPECT_TRUE(C->IsInstance(LNode.get())) << C->Name;
  EXPECT_EQ(testing::InfoOf(*LNode), &LInfo);

  // Each registered tag binds its class; the registrations of the bases are there too.
  for (const TXMLClassInfo* C = LInfo.Base; C; C = C->Base)
    for (const TXMLRegistration& R : C->Registrations)
      EXPECT_TRUE(std::any_of(LInfo.Registrations.begin(), LInfo.Registrations.end(),
                              [&](const TXMLRegistration& O) { return O.Tag == R.Tag; }))
          << R.Tag;
  // For each tag, a child added under the node must have the same dynamic type as one made
  // directly by the registration's Create. The child is then removed, leaving the node childless
  // for the member checks, which assert that each member starts absent.
  for (const TXMLRegistration& R : LInfo.Registrations) {
    auto LChild = LNode->AddChild(R.Tag, R.NamespaceURI);
    std::unique_ptr<TXMLNode> LProbe(R.Create());
    // Binding references makes typeid report the dynamic type of each object; on the pointers it
    // would give only the static type.
    const TXMLNode &LChildNode = *LChild, &LProbeNode = *LProbe;
    EXPECT_EQ(typeid(LChildNode), typeid(LProbeNode)) << R.Tag;
    LNode->ChildNodes().Remove(LChild.get());
  }
  ASSERT_FALSE(LNode->HasChildNodes());

  for (const TXMLMemberInfo* M : AllMembers(&LInfo)) CheckMember(*M, *LNode);
  // A class that is also a collection of its own children is checked on a fresh node in a separate
  // document. The first node already carries children from the member checks, and CheckItems needs
  // an empty collection.
  if (const TXMLClassInfo* LCollection = testing::CollectionOf(&LInfo)) {
    auto LItems = TXMLDocument::Create();
    LItems->LoadFromXML("<host/>");
    auto LFresh = LItems->GetDocBinding("host", LInfo.Create);
    CheckItems(*LCollection, *LFresh, *LFresh);
  }
}

// Test names come from the class names, so each instance reports the class it checks.
std::string ClassName(const ::testing::TestParamInfo<const TXMLClassInfo*>& AInfo) {
  return std::string(AInfo.param->Name);
}

INSTANTIATE_TEST_SUITE_P(COLLADA, GeneratedClass, ::testing::ValuesIn(COLLADASchemaClasses().begin(),
                                                                      COLLADASchemaClasses().end()),
                         ClassName);

// A duplicate name would give two test instances the same name. The root class must be among the
// names.
TEST(GeneratedClasses, EveryClassIsListedOnce) {
  std::set<std::string_view> LNames;
  for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) EXPECT_TRUE(LNames.insert(LInfo->Name).second);
  EXPECT_TRUE(LNames.count("TXMLCOLLADA"));
}

// The table is complete: no class is a placeholder (a "stub" row, an empty class whose
// children stay plain nodes). The MathML presentation groups are among those checked.
TEST(GeneratedClasses, NoClassIsAStub) {
  // Adding a bool adds 1 for each class in a presentation group, so a positive total shows those
  // groups are in the table.
  int LPresentation = 0;
  for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
    EXPECT_NE(LInfo->Kind, TXMLClassKind::Stub) << LInfo->Name << " of group " << LInfo->Group << " is a stub";
    LPresentation += LInfo->Group.starts_with("mathml.presentation.");
  }
  EXPECT_GT(LPresentation, 0);
}

// Every class belongs to a group named by what its classes hold: words joined by dots,
// never numbers. Tests select classes by these names, so the ones they use exist.
TEST(GeneratedClasses, GroupsAreNamedByWhatTheyHold) {
  // Dot-separated words, each beginning with a lowercase letter. "Pair.2" fails, because its first
  // word is capitalised and "2" starts with a digit.
  const std::regex kName("[a-z][a-z0-9_]*(\\.[a-z][a-z0-9_]*)*");
  std::map<std::string, int> LGroups;
  for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
    const std::string_view G = LInfo->Group;
    EXPECT_TRUE(std::regex_match(std::string(G), kName)) << LInfo->Name << " of group " << G;
    // The group and each name it starts with ("mathml" and "mathml.content" for "mathml.content.tokens").
    ++LGroups[std::string(G)];
    // Each dot ends a prefix that is counted too. For "mathml.content.tokens" the dots at 6 and 14
    // count "mathml" and "mathml.content".
    for (size_t LDot = G.find('.'); LDot != std::string_view::npos; LDot = G.find('.', LDot + 1))
      ++LGroups[std::string(G.substr(0, LDot))];
  }
  // A name never counted is inserted by operator[] with 0, so the check fails for a missing group
  // instead of throwing.
  for (const char* LSelected : {"core", "effects.cg", "mathml", "mathml.content", "mathml.presentation",
                                "formulas", "geometry.lines"})
    EXPECT_GT(LGroups[LSelected], 0) << LSelected;
  // Two classes pinned to their groups, so a generator change that moves them is caught.
  EXPECT_EQ(TXMLFormula_technique_type::ClassInfo.Group, "formulas");
  EXPECT_EQ(TXMLMathtype::ClassInfo.Group, "mathml.presentation.root");
}

}  // namespace
}  // namespace vantrel
