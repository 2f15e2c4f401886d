// Test helpers that walk a bound document through the generated class descriptions:
// a canonical dump of everything the bindings type (creating nothing), and a copy of
// a tree made only through the bindings' own accessors. Both walk without recursion.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "lib/formats/collada/schema_all.h"
#include "support/test_support.h"

namespace vantrel::testing {

// The description of a binding object's class; null for plain nodes.
inline const TXMLClassInfo* InfoOf(const TXMLNode& ANode) {
  static const std::map<std::type_index, const TXMLClassInfo*> kByType = [] {
    std::map<std::type_index, const TXMLClassInfo*> LMap;
    for (const TXMLClassInfo* LInfo : COLLADASchemaClasses()) {
      std::unique_ptr<TXMLNode> LProbe(LInfo->Create());
      const TXMLNode& LProbeNode = *LProbe;
      LMap.emplace(typeid(LProbeNode), LInfo);
    }
    return LMap;
  }();
  auto LFound = kByType.find(typeid(ANode));
  return LFound == kByType.end() ? nullptr : LFound->second;
}

// The members of a class and its bases, base members first.
inline std::vector<const TXMLMemberInfo*> AllMembers(const TXMLClassInfo* AInfo) {
  std::vector<const TXMLClassInfo*> LChain;
  for (; AInfo; AInfo = AInfo->Base) LChain.insert(LChain.begin(), AInfo);
  std::vector<const TXMLMemberInfo*> LMembers;
  for (const TXMLClassInfo* C : LChain)
    for (const TXMLMemberInfo& M : C->Members) LMembers.push_back(&M);
  return LMembers;
}

// The collection element (itself or a base) that gives a class its items, if any.
inline const TXMLClassInfo* CollectionOf(const TXMLClassInfo* AInfo) {
  for (; AInfo; AInfo = AInfo->Base)
    if (AInfo->Kind == TXMLClassKind::Collection) return AInfo;
  return nullptr;
}

// A file of the hand-made fixtures of these tests.
inline std::string FixturePath(std::string_view AName) {
  return (SourceDir() / "tests/lib/formats/collada/fixtures" / AName).string();
}

// A fragment whose root is bound to a class by hand (states, user types and
// arrays are otherwise bound by their owners).
template <class T>
XMLPtr<T> BindFragment(const std::string& AXml) {
  auto LDocument = TXMLDocument::Create();
  LDocument->LoadFromXML(AXml);
  return std::dynamic_pointer_cast<T>(LDocument->GetDocBinding(LDocument->DocumentElement()->NodeName(),
                                                               &CreateXMLNode<T>));
}

inline std::string TypedText(const TXMLTypedValue& AValue) {
  return std::visit([](const auto& V) { return XMLText(V); }, AValue);
}

// Tags a class reaches through members (value, child, list and item tags).
inline std::set<std::string, std::less<>> MemberTags(const TXMLClassInfo* AInfo) {
  std::set<std::string, std::less<>> LTags;
  for (const TXMLMemberInfo* M : AllMembers(AInfo))
    if (M->Kind != TXMLMemberKind::Attribute) LTags.emplace(M->Name);
  if (const TXMLClassInfo* C = CollectionOf(AInfo)) LTags.emplace(C->ItemTag);
  return LTags;
}

struct TDump {
  std::vector<std::string> Lines;  // sorted: "path [class]", "path@attr=...", "path=text"
  std::set<std::string> Classes;   // every class met
};

// Every element of the tree under ARoot with its class, attributes, values and text,
// typed members read through their typed getters. Paths use local names and the
// index among same-named siblings, so prefixes and sibling order of different tags
// do not matter.
inline TDump DumpBinding(TXMLNode& ARoot) {
  TDump LDump;
  std::vector<std::pair<TXMLNode*, std::string>> LWork{{&ARoot, std::string(ARoot.LocalName())}};
  while (!LWork.empty()) {
    auto [LNode, LPath] = LWork.back();
    LWork.pop_back();
    const TXMLClassInfo* LInfo = InfoOf(*LNode);
    LDump.Lines.push_back(LPath + " [" + std::string(LInfo ? LInfo->Name : "plain") + "]");
    if (LInfo) LDump.Classes.emplace(LInfo->Name);
    std::set<std::string, std::less<>> LTypedValues;
    std::map<std::string, std::string> LAttributes;
    for (auto& [LName, LValue] : LNode->AttributeList())
      if (LName != "xmlns" && !LName.starts_with("xmlns:")) LAttributes[LName] = LValue;
    for (const TXMLMemberInfo* M : AllMembers(LInfo)) {
      if (M->Kind == TXMLMemberKind::Attribute && LAttributes.count(std::string(M->Name)))
        LAttributes[std::string(M->Name)] = TypedText(XMLMemberValue(*LNode, *M));
      if (M->Kind == TXMLMemberKind::Value && LNode->ChildNodes().FindNode(M->Name)) {
        LDump.Lines.push_back(LPath + "/" + std::string(M->Name) + "=" + TypedText(XMLMemberValue(*LNode, *M)));
        LTypedValues.emplace(M->Name);
      }
    }
    for (auto& [LName, LValue] : LAttributes) LDump.Lines.push_back(LPath + "@" + LName + "=" + LValue);
    if (LNode->IsTextElement()) LDump.Lines.push_back(LPath + "=" + LNode->Text());
    std::map<std::string, int> LSeen;
    TXMLNodeList LChildren = LNode->ChildNodes();
    for (int I = 0; I < LChildren.Count(); ++I) {
      auto LChild = LChildren[I];
      if (LChild->NodeType() != TNodeType::ntElement) continue;
      std::string LName(LChild->LocalName());
      if (LTypedValues.count(LName)) continue;
      LWork.emplace_back(LChild.get(), LPath + "/" + LName + "[" + std::to_string(LSeen[LName]++) + "]");
    }
  }
  std::sort(LDump.Lines.begin(), LDump.Lines.end());
  return LDump;
}

// Copies the tree under ASource onto ATarget through the typed accessors: typed
// attributes and values by their getters and setters, element children by their
// getters, lists and collection elements by Add, value lists by their text; what
// no member reaches is copied as plain nodes. AOnPair runs on each pair before it
// is copied (to register classes a test binds by hand).
inline void CopyBinding(TXMLNode& ASource, TXMLNode& ATarget,
                        const std::function<void(TXMLNode&, TXMLNode&)>& AOnPair = {}) {
  std::vector<std::pair<TXMLNode*, TXMLNode*>> LWork{{&ASource, &ATarget}};
  while (!LWork.empty()) {
    auto [LSource, LTarget] = LWork.back();
    LWork.pop_back();
    if (AOnPair) AOnPair(*LSource, *LTarget);
    const TXMLClassInfo* LInfo = InfoOf(*LSource);
    std::vector<const TXMLMemberInfo*> LMembers = AllMembers(LInfo);
    for (const auto& LAttribute : LSource->AttributeList()) {
      // Named, not a structured binding: clang before 16 cannot capture one in a lambda.
      const std::string& LName = LAttribute.first;
      const std::string& LValue = LAttribute.second;
      if (LName == "xmlns" || LName.starts_with("xmlns:")) continue;
      auto LMember = std::find_if(LMembers.begin(), LMembers.end(), [&](const TXMLMemberInfo* M) {
        return M->Kind == TXMLMemberKind::Attribute && M->Name == LName;
      });
      if (LMember != LMembers.end())
        SetXMLMemberValue(*LTarget, **LMember, XMLMemberValue(*LSource, **LMember));
      else
        LTarget->SetAttribute(LName, LValue);
    }
    for (const TXMLMemberInfo* M : LMembers) {
      switch (M->Kind) {
        case TXMLMemberKind::Attribute: break;
        case TXMLMemberKind::Value:
          if (LSource->ChildNodes().FindNode(M->Name)) SetXMLMemberValue(*LTarget, *M, XMLMemberValue(*LSource, *M));
          break;
        case TXMLMemberKind::Child: {
          // The getter reaches the first child of the tag (in whichever namespace the
          // class registers it in); further ones (a second "cn" of an "apply") are
          // added after it, typed by the registrations.
          bool LFirst = true;
          TXMLNodeList LChildren = LSource->ChildNodes();
          for (int I = 0; I < LChildren.Count(); ++I) {
            TXMLNode* LChild = LChildren[I].get();
            if (LChild->LocalName() != M->Name || !M->Class->IsInstance(LChild)) continue;
            LWork.emplace_back(LChild, LFirst ? XMLMemberNode(*LTarget, *M)
                                              : LTarget->AddChild(M->Name, M->NamespaceURI).get());
            LFirst = false;
          }
          break;
        }
        case TXMLMemberKind::List: {
          TXMLNode* LFrom = XMLMemberNode(*LSource, *M);
          TXMLNode* LTo = XMLMemberNode(*LTarget, *M);
          int LCount = static_cast<TXMLNodeCollection*>(LFrom)->Count();
          for (int I = 0; I < LCount; ++I) LWork.emplace_back(XMLListItem(*LFrom, *M->Class, I), XMLListAdd(*LTo, *M->Class));
          break;
        }
        case TXMLMemberKind::ValueList: {
          TXMLNode* LFrom = XMLMemberNode(*LSource, *M);
          TXMLNode* LTo = XMLMemberNode(*LTarget, *M);
          int LCount = static_cast<TXMLNodeCollection*>(LFrom)->Count();
          for (int I = 0; I < LCount; ++I) XMLListAddText(*LTo, XMLListItemText(*LFrom, I));
          break;
        }
      }
    }
    if (const TXMLClassInfo* C = CollectionOf(LInfo)) {
      int LCount = static_cast<TXMLNodeCollection*>(LSource)->Count();
      for (int I = 0; I < LCount; ++I) LWork.emplace_back(XMLListItem(*LSource, *C, I), XMLListAdd(*LTarget, *C));
    }
    auto LTags = MemberTags(LInfo);
    TXMLNodeList LChildren = LSource->ChildNodes();
    for (int I = 0; I < LChildren.Count(); ++I) {
      auto LChild = LChildren[I];
      if (LChild->NodeType() == TNodeType::ntElement && !LTags.count(LChild->LocalName()))
        LWork.emplace_back(LChild.get(), LTarget->AddChild(LChild->LocalName()).get());
    }
    if (LSource->IsTextElement()) LTarget->SetText(LSource->Text());
  }
}

}  // namespace vantrel::testing
