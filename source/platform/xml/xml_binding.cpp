// Member and list access through the class descriptions: the same steps as the
// generated accessors (which call the same layer functions), so that tools and tests
// reach every class without per-class code.
#include "platform/xml/xml_binding.h"

#include <utility>

namespace vantrel {

// Reads, writes and list operations for any bound class, driven by a TXMLMemberInfo or
// TXMLClassInfo instead of per-class code. TXMLBindingAccess maps a member's Kind and the value's
// C++ type onto the node's attribute or child-value accessors. ReadAs picks, at run time, the
// variant alternative whose index equals the member's Type, and SetXMLMemberValue refuses a value
// held in another alternative. The list functions cast the list node to TXMLNodeCollection, and
// the typed ones check each item against the class's ItemClass, raising EIntfCastError when either
// fails.
class TXMLBindingAccess {
 public:
  template <class T>
  static T Read(TXMLNode& ANode, const TXMLMemberInfo& AMember) {
    if constexpr (std::is_same_v<T, std::string>) {
      return AMember.Kind == TXMLMemberKind::Attribute ? ANode.GetAttrText(AMember.Name)
                                                       : ANode.GetValueText(AMember.Name);
    } else {
      // Value members read a child's text; GetValue creates a missing child and removes it again
      // if the conversion throws.
      if (AMember.Kind != TXMLMemberKind::Attribute) return ANode.GetValue<T>(AMember.Name);
      // GetAttrOrZero gives T(0) for an absent attribute without adding one, while GetAttr may
      // append an empty attribute and takes it away again if the conversion fails.
      return AMember.AbsentIsZero ? ANode.GetAttrOrZero<T>(AMember.Name) : ANode.GetAttr<T>(AMember.Name);
    }
  }

  template <class T>
  static void Write(TXMLNode& ANode, const TXMLMemberInfo& AMember, const T& AValue) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (AMember.Kind == TXMLMemberKind::Attribute)
        ANode.SetAttrText(AMember.Name, AValue);
      else
        ANode.SetValueText(AMember.Name, AValue);
    } else if (AMember.Kind == TXMLMemberKind::Attribute) {
      ANode.SetAttr<T>(AMember.Name, AValue);
    } else {
      ANode.SetValue<T>(AMember.Name, AValue);
    }
  }

  static TXMLNode* Child(TXMLNode& ANode, const TXMLMemberInfo& AMember) {
    return ANode.TypedChild(AMember.Name, AMember.NamespaceURI, AMember.Class->IsInstance, AMember.AlsoNamespaceURI);
  }

  // Only collection elements and the list objects from GetList pass this cast.
  static TXMLNodeCollection& List(TXMLNode& AList) {
    auto* LList = dynamic_cast<TXMLNodeCollection*>(&AList);
    if (!LList) RaiseIntfCastError();
    return *LList;
  }

  static TXMLNode* Typed(TXMLNode* AItem, const TXMLClassInfo& AInfo) {
    // A null ItemClass, as value lists have, accepts any item.
    if (AInfo.ItemClass && !AInfo.ItemClass->IsInstance(AItem)) RaiseIntfCastError();
    return AItem;
  }

  // -1 appends; any other index counts among all of the owner's children, as InsertElement takes
  // it.
  static TXMLNode* NewItem(TXMLNode& AList, int AIndex) { return List(AList).NewItem(AIndex); }
  static TXMLNode* ItemAt(TXMLNode& AList, int AIndex) { return List(AList).ItemAt(AIndex); }
};

namespace {

// The fold tests every alternative, and only the one matching AMember.Type emplaces: Type Int32,
// index 3, reads through Read<int32_t>.
template <size_t... I>
TXMLTypedValue ReadAs(TXMLNode& ANode, const TXMLMemberInfo& AMember, std::index_sequence<I...>) {
  TXMLTypedValue LResult;
  ((size_t(AMember.Type) == I
        ? void(LResult.emplace<I>(
              TXMLBindingAccess::Read<std::variant_alternative_t<I, TXMLTypedValue>>(ANode, AMember)))
        : void()),
   ...);
  return LResult;
}

}  // namespace

TXMLTypedValue XMLMemberValue(TXMLNode& ANode, const TXMLMemberInfo& AMember) {
  return ReadAs(ANode, AMember, std::make_index_sequence<std::variant_size_v<TXMLTypedValue>>());
}

void SetXMLMemberValue(TXMLNode& ANode, const TXMLMemberInfo& AMember, const TXMLTypedValue& AValue) {
  // The alternatives follow TXMLValueType's order, so an int32_t value (index 3) given for a
  // Double member (index 6) throws before anything is written.
  if (AValue.index() != size_t(AMember.Type))
    throw EVariantTypeCastError(Format("The value of \"%s\" has another type than the member", AMember.Name));
  std::visit([&](const auto& V) { TXMLBindingAccess::Write(ANode, AMember, V); }, AValue);
}

TXMLNode* XMLMemberNode(TXMLNode& ANode, const TXMLMemberInfo& AMember) {
  switch (AMember.Kind) {
    case TXMLMemberKind::Child: return TXMLBindingAccess::Child(ANode, AMember);
    case TXMLMemberKind::List:
    // Attribute and Value members have no node of their own and give null.
    case TXMLMemberKind::ValueList: return AMember.GetList(ANode);
    default: return nullptr;
  }
}

TXMLNode* XMLListAdd(TXMLNode& AList, const TXMLClassInfo& AInfo) {
  return TXMLBindingAccess::Typed(TXMLBindingAccess::NewItem(AList, -1), AInfo);
}

TXMLNode* XMLListInsert(TXMLNode& AList, const TXMLClassInfo& AInfo, int AIndex) {
  return TXMLBindingAccess::Typed(TXMLBindingAccess::NewItem(AList, AIndex), AInfo);
}

TXMLNode* XMLListItem(TXMLNode& AList, const TXMLClassInfo& AInfo, int AIndex) {
  return TXMLBindingAccess::Typed(TXMLBindingAccess::ItemAt(AList, AIndex), AInfo);
}

// Untyped, so no ItemClass check; SetText creates the new item's single text node.
TXMLNode* XMLListAddText(TXMLNode& AList, std::string_view AText) {
  TXMLNode* LItem = TXMLBindingAccess::NewItem(AList, -1);
  LItem->SetText(AText);
  return LItem;
}

std::string XMLListItemText(TXMLNode& AList, int AIndex) {
  // Text raises EXMLDocError for an item that holds more than a single text node.
  return XMLValueAs<std::string>(TXMLBindingAccess::ItemAt(AList, AIndex)->NodeValue());
}

}  // namespace vantrel
