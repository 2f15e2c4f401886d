// Run-time description of generated XML binding classes (COLLADA, MathML): what
// each class is, what it registers and which members it has. The generator emits
// one TXMLClassInfo per class as plain data; tools and tests reach the members and
// the list operations of any class through the functions below, which do what the
// generated accessors do, without knowing the classes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/xml/xml_dom.h"

namespace vantrel {

enum class TXMLClassKind : uint8_t { Element, Collection, List, ValueList, Stub };
enum class TXMLMemberKind : uint8_t { Attribute, Value, Child, List, ValueList };
enum class TXMLValueType : uint8_t { String, Int64, UInt32, Int32, Int16, UInt8, Double, Single, Boolean };

// A typed member value; the alternative's index is the TXMLValueType.
using TXMLTypedValue =
    std::variant<std::string, int64_t, uint32_t, int32_t, int16_t, uint8_t, double, float, bool>;

struct TXMLClassInfo;

struct TXMLMemberInfo {
  TXMLMemberKind Kind;
  std::string_view Name;  // the XML name of the attribute or child
  std::string_view Accessor;  // the accessor's name without Get/Set
  TXMLValueType Type;  // attributes and values
  const TXMLClassInfo* Class;  // child class, or the list class of a list
  std::string_view NamespaceURI;  // a child registered in a namespace of its own
  std::string_view AlsoNamespaceURI;  // a further namespace a child is found in (see LookupChild)
  TXMLNode* (*GetList)(TXMLNode&);  // lists: the owner's list object
  bool AbsentIsZero;  // read with a presence test: 0 when absent, nothing created
};

struct TXMLClassInfo {
  std::string_view Name;
  TXMLClassKind Kind;
  const TXMLClassInfo* Base;  // null for classes on TXMLNode / TXMLNodeCollection
  std::string_view Unit;
  std::string_view Group;  // the group of classes it belongs to, named by what they hold ("geometry.lines")
  TXMLNodeFactory Create;
  TXMLItemTest IsInstance;
  std::span<const TXMLRegistration> Registrations;  // resolved, base entries included
  std::span<const TXMLMemberInfo> Members;  // own members, in interface order; see Base
  std::string_view ItemTag;  // collection elements and lists: the tags served
  const TXMLClassInfo* ItemClass;  // null for value lists
};

// Members (attributes, values, children and lists) as their generated accessors
// reach them: reads follow the absent-node rule, a child comes typed (or raises
// EIntfCastError), a list is the owner's one list object.
TXMLTypedValue XMLMemberValue(TXMLNode& ANode, const TXMLMemberInfo& AMember);
void SetXMLMemberValue(TXMLNode& ANode, const TXMLMemberInfo& AMember, const TXMLTypedValue& AValue);
TXMLNode* XMLMemberNode(TXMLNode& ANode, const TXMLMemberInfo& AMember);

// The item operations of lists and collection elements (AList is the list object or
// the collection element, AInfo its class or the collection class it derives from):
// Add, Insert (among all of the owner's children) and Items, typed as the item class.
TXMLNode* XMLListAdd(TXMLNode& AList, const TXMLClassInfo& AInfo);
TXMLNode* XMLListInsert(TXMLNode& AList, const TXMLClassInfo& AInfo, int AIndex);
TXMLNode* XMLListItem(TXMLNode& AList, const TXMLClassInfo& AInfo, int AIndex);
// Value lists: an item from its text, and an item's text.
TXMLNode* XMLListAddText(TXMLNode& AList, std::string_view AText);
std::string XMLListItemText(TXMLNode& AList, int AIndex);

}  // namespace vantrel
