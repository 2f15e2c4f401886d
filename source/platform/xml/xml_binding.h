// Run-time description of generated XML binding classes (COLLADA, MathML): what
// each class is, what it registers and which members it has, with type-erased
// accessors. The generator emits one TXMLClassInfo per class; tools and tests walk
// them without knowing the classes.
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
  std::string_view Accessor;  // the accessor's name without Get_/Set_
  TXMLValueType Type;  // attributes and values
  const TXMLClassInfo* Class;  // child class, or the list class of a list
  TXMLTypedValue (*Get)(TXMLNode&);  // attributes and values
  void (*Set)(TXMLNode&, const TXMLTypedValue&);
  TXMLNode* (*GetNode)(TXMLNode&);  // children and lists
  bool AbsentIsZero;  // read with a presence test: 0 when absent, nothing created
};

struct TXMLClassInfo {
  std::string_view Name;
  TXMLClassKind Kind;
  const TXMLClassInfo* Base;  // null for classes on TXMLNode / TXMLNodeCollection
  std::string_view Unit;
  std::string_view Group;  // the group of classes (the section of the schema) it belongs to
  TXMLNodeFactory Create;
  TXMLItemTest IsInstance;
  std::span<const TXMLRegistration> Registrations;  // resolved, base entries included
  std::span<const TXMLMemberInfo> Members;  // own members only; see Base
  std::string_view ItemTag;  // collection elements and lists: the tags served
  const TXMLClassInfo* ItemClass;  // null for value lists
  // Item operations of lists and collection elements.
  TXMLNode* (*Add)(TXMLNode&);
  TXMLNode* (*Insert)(TXMLNode&, int);
  TXMLNode* (*Item)(TXMLNode&, int);
  // Value lists.
  TXMLNode* (*AddText)(TXMLNode&, std::string_view);
  std::string (*ItemText)(TXMLNode&, int);
};

}  // namespace vantrel
