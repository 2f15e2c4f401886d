// The node tree of the engine's XML library: elements with an ordered child list, a
// map of attributes and a map of namespace declarations, attribute texts read and
// written as typed values, and the writing of a tree as XML text. The document
// (lib/xml/document.h) builds such trees when it parses and writes them when it
// saves; the gameplay components build and read them directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fmx/classes.h"
#include "platform/rtl/chunk_pool.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TVx_StreamWriter;
class TVx_XmlElement;
template <class>
class TVx_XmlScanner;
class TVx_XmlAttribute;
class TVx_XmlNamespace;

enum TVx_XmlNodeKind : uint8_t {
  vxDefault,     // an ordinary element
  vxDocument,    // the XML header ("xml"): a document's root
  vxDocType,     // a document type declaration
  vxStylesheet,  // the "xml-stylesheet" header
  vxData,        // a character data section
  vxComment,     // a comment
  vxAttribute,   // an attribute
  vxNamespace,   // a namespace declaration
};

using TVx_XmlNodeClass = TClass;

// Text to typed value by the library's rule: empty text is empty; text starting with
// a sign, "." or a digit is a Double (with ".") or a 32-bit Integer when it parses;
// "true"/"false" in any case are Booleans; everything else stays text. The numbers
// "INF", "-INF" and "NAN" read back as the Doubles they were written from.
TValue VxStringToValue(std::string_view pData, const TFormatSettings& pFormat = TFormatSettings());
// Typed value to the text a node stores: floats in the general 15-digit form,
// Integers in decimal, Booleans "True"/"False", text unchanged, empty "(empty)".
std::string VxValueToString(const TValue& pValue, const TFormatSettings& pFormat = TFormatSettings());

class TVx_XmlNode : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVx_XmlNode(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace, std::string_view pName);
  ~TVx_XmlNode() override = default;

  // Nodes are made and released by the hundred thousand: they live in chunks of their
  // own (platform/rtl/chunk_pool.h), side by side in the order they were made.
  static void* operator new(size_t ASize);
  static void operator delete(void* APlace, size_t ASize) noexcept;

  TObject* document() const { return fDocument; }
  // Moves this node and everything below it (children, attributes, namespace
  // declarations) into pDocument; null leaves the tree with no document.
  void moveToDocument(TObject* pDocument);
  TVx_XmlNode* parent() const { return fParent; }
  void setParent(TVx_XmlNode* pValue) { fParent = pValue; }
  TVx_XmlNodeKind kind() const { return fKind; }
  void setKind(TVx_XmlNodeKind pValue) {
    const bool LKeyed = isKeyed();
    fKind = pValue;
    if (LKeyed || isKeyed()) keyChanged();
  }
  // The prefix; empty when the name has none.
  const std::string& namespace_() const { return fNamespace ? *fNamespace : EmptyText(); }
  void setNamespace(std::string_view pValue);
  const std::string& name() const { return fName; }
  void setName(std::string_view pValue) {
    fName = pValue;
    if (isKeyed()) keyChanged();
  }
  bool closed() const { return fClosed; }
  void setClosed(bool pValue) { fClosed = pValue; }

  // The raw text as a typed value (the document's typing rule) and back.
  virtual TValue value() const;
  virtual void setValue(const TValue& pValue);
  virtual const std::string& getRawValue() const { return fValue; }
  virtual void setRawValue(std::string_view pValue) { fValue = pValue; }
  void appendRawValue(std::string_view pValue) { fValue.append(pValue); }

  // "prefix:name", or the name without a prefix.
  virtual std::string getQualifiedName() const;
  // Prefix and name both equal, letter case counting.
  bool equals(std::string_view pNamespace, std::string_view pName) const {
    return namespace_() == pNamespace && fName == pName;
  }
  // Whether the prefix is declared where this node stands.
  virtual bool defined(std::string_view pNamespace) const;
  virtual void toStream(TVx_StreamWriter& pStream) const;
  // This node as an element, or null (cheaper than a dynamic cast on the parser's road).
  virtual TVx_XmlElement* asElement() { return nullptr; }
  const TVx_XmlElement* asElement() const { return const_cast<TVx_XmlNode*>(this)->asElement(); }

 protected:
  template <class>
  friend class TVx_XmlScanner;
  // For the parser, which places the nodes it makes itself.
  struct TUnplaced {};

  const TFormatSettings& formatSettings() const;

  static const std::string& EmptyText() { return KEmptyText; }
  static const std::string KEmptyText;
  // Attributes and namespace declarations are found in their element's maps by their
  // names: when a name or kind changes, the maps follow.
  bool isKeyed() const { return fKind == vxAttribute || fKind == vxNamespace; }
  void keyChanged();

  TObject* fDocument;
  TVx_XmlNode* fParent;
  TVx_XmlNodeKind fKind = vxDefault;
  bool fClosed = false;
  // An element's flags, here where they take no room of their own: whether its lists
  // exist as far as callers can tell.
  bool fHasNodes = false;
  bool fHasAttributes = false;
  bool fHasNamespaces = false;
  // Prefixes are rare: a node holds one only when it has one.
  std::unique_ptr<std::string> fNamespace;
  std::string fName;
  std::string fValue;
};

// The child list of an element: it owns its elements. The list sits among the nodes.
class TVx_XmlNodes : public TObjectList<TVx_XmlElement, chunk_pool::TAllocator<TVx_XmlElement*>> {
 public:
  TVx_XmlNodes() : TObjectList(true) {}
};

// The attributes of an element by qualified name, in the order they were added.
// Entries hold only the node: a key is the node's own name (an attribute's
// attributeKey(), or for a map of namespace declarations the prefix it declares).
// Lookups scan a short list and switch to a hash index once the list grows.
class TVx_XmlAttributeMap {
 public:
  // Keyed by the prefix a declaration declares (AByPrefix) or by attributeKey().
  explicit TVx_XmlAttributeMap(bool AByPrefix = false) : FByPrefix(AByPrefix) {}
  TVx_XmlAttributeMap(const TVx_XmlAttributeMap&) = delete;
  TVx_XmlAttributeMap& operator=(const TVx_XmlAttributeMap&) = delete;
  TVx_XmlAttributeMap(TVx_XmlAttributeMap&&) noexcept = default;
  TVx_XmlAttributeMap& operator=(TVx_XmlAttributeMap&&) noexcept = default;

  int32_t Count() const { return int32_t(FItems.size()); }
  TVx_XmlAttribute* Find(std::string_view pKey) const;
  // Stores pNode under pKey (its key); returns the node it replaced (or null).
  TVx_XmlAttribute* Put(std::string_view pKey, TVx_XmlAttribute* pNode);
  // Appends pNode, an attribute (not a declaration), when no entry has its key yet and
  // the list has no index to keep; false (nothing changed) otherwise.
  bool Append(TVx_XmlAttribute* pNode);
  // Whether pNode is one of the entries (also when another entry answers to its name).
  bool Holds(const TVx_XmlAttribute* pNode) const { return PlaceOf(pNode) < FItems.size(); }
  // Takes pNode's entry out; false when it has none.
  bool Take(const TVx_XmlAttribute* pNode);
  // Brings the lookup up to date after a node's key changed.
  void Rekey() {
    if (FIndex) Reindex();
  }
  struct TEntry {
    TVx_XmlAttribute* Node;
  };
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  bool Matches(const TVx_XmlAttribute* ANode, std::string_view pKey) const;
  std::string KeyOf(const TVx_XmlAttribute* ANode) const;
  // The entry's place in FItems; uses the index when there is one.
  size_t IndexOf(std::string_view pKey) const;
  // The entry of this very node: found by its key, or among all entries when a rename
  // gave it the key of another.
  size_t PlaceOf(const TVx_XmlAttribute* pNode) const;
  void Reindex();

  std::vector<TEntry, chunk_pool::TAllocator<TEntry>> FItems;  // among the nodes
  std::unique_ptr<TDictionary<std::string, size_t>> FIndex;
  bool FByPrefix;

 public:
  // Walks the nodes (not the keys).
  template <class F>
  void ForEach(F&& AVisit) const {
    for (const TEntry& LEntry : FItems) AVisit(LEntry.Node);
  }
};

class TVx_XmlElement : public TVx_XmlNode {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Appends itself to the parent's child list when the parent is an element.
  TVx_XmlElement(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace, std::string_view pName);
  // Releases the namespace declarations, then the attributes, then the children.
  ~TVx_XmlElement() override;

  // Absent (null) until first used.
  TVx_XmlNodes* nodes() const { return fHasNodes ? const_cast<TVx_XmlNodes*>(&fNodes) : nullptr; }
  const TVx_XmlAttributeMap* attributes() const { return fHasAttributes ? &fAttributes : nullptr; }
  const TVx_XmlAttributeMap* namespaces() const { return fHasNamespaces ? fNamespaces.get() : nullptr; }
  int32_t childCount() const { return fNodes.Count(); }

  // Appends pNode to the child list (its parent is not changed).
  virtual void add(TVx_XmlElement* pNode);
  // Takes pNode out of the child list and releases it.
  virtual void remove(TVx_XmlElement* pNode);
  // Releases every child; the list is absent afterwards.
  virtual void clear();
  // The first child whose local name is pTagname, or null.
  virtual TVx_XmlElement* find(std::string_view pTagname) const;
  // The first child that is an instance of pClass, or null.
  virtual TVx_XmlElement* find(TVx_XmlNodeClass pClass) const;
  TVx_XmlElement* searchUpwardsForNode(TVx_XmlNodeClass pClass) const;
  TVx_XmlElement* searchUpwardsForNode(std::string_view pTagName) const;

  // Stores pAttr under its qualified name (a node it replaces is released); a
  // namespace declaration is stored under "xmlns:" and its prefix, so that neither
  // it nor an attribute named like its prefix takes the other's place.
  virtual void addAttribute(TVx_XmlAttribute* pAttr);
  // Sets the value of the attribute stored under pAttr, making it when missing.
  virtual TVx_XmlAttribute* addAttribute(std::string_view pAttr, const TValue& pValue);
  virtual TVx_XmlAttribute* addAttribute(std::string_view pAttr, const std::string& pValue);
  TVx_XmlAttribute* addAttribute(std::string_view pAttr, const char* pValue) {
    return addAttribute(pAttr, std::string(pValue));
  }
  virtual TVx_XmlAttribute* addAttribute(std::string_view pAttr, int32_t pValue);
  virtual TVx_XmlAttribute* addAttribute(std::string_view pAttr, bool pValue);
  virtual TVx_XmlAttribute* addAttribute(std::string_view pAttr, double pValue);
  virtual TVx_XmlAttribute* addAttribute(std::string_view pAttr, float pValue);

  // False (with the empty result) when there is no such attribute; otherwise its typed
  // value converted to the result type. Mismatches raise EInvalidCast; see the cases
  // of each overload in node.cpp.
  virtual bool getAttribute(std::string_view pAttr, TValue& pValue) const;
  virtual bool getAttribute(std::string_view pAttr, std::string& pValue) const;
  virtual bool getAttribute(std::string_view pAttr, int32_t& pValue) const;
  virtual bool getAttribute(std::string_view pAttr, bool& pValue) const;
  virtual bool getAttribute(std::string_view pAttr, double& pValue) const;
  virtual bool getAttribute(std::string_view pAttr, float& pValue) const;
  // The attribute stored under pAttr ("xmlns:p" for the declaration of p), or null.
  TVx_XmlAttribute* findAttribute(std::string_view pAttr) const;

  // A namespace declaration sits in both maps (the namespace map keys it by its
  // prefix) and is released once. Removing takes a node out of both maps without
  // releasing it (the caller has it); clearing releases the nodes of that map and
  // takes them out of the other one too.
  virtual void removeAttribute(TVx_XmlAttribute* pAttr);
  virtual void clearAttributes();
  virtual void addNamespace(TVx_XmlNamespace* pNamespace);
  virtual void removeNamespace(TVx_XmlNamespace* pNamespace);
  virtual void clearNamespaces();

  // Typed text: the getter gives the text of the typed value ("" when absent); the
  // setter stores the typing rule's normal form (007 becomes 7, TRUE "True"). A name
  // with ":" makes a prefixed attribute; raises EVx_XmlParseError for "a:" or "a:b:c".
  std::string attribute(std::string_view pIndex) const;
  void setAttribute(std::string_view pIndex, std::string_view pValue);
  // Raw text: stored and returned unchanged.
  std::string attribute_raw(std::string_view pIndex) const;
  const std::string* attributeRawPtr(std::string_view pIndex) const;
  void setAttribute_raw(std::string_view pIndex, std::string_view pValue);
  TVx_XmlNamespace* namespace_(std::string_view pIndex) const;
  using TVx_XmlNode::namespace_;

  bool defined(std::string_view pNamespace) const override;
  void toStream(TVx_StreamWriter& pStream) const override;
  TVx_XmlElement* asElement() override { return this; }

 protected:
  // An element not yet in its parent's child list (see appendChild).
  TVx_XmlElement(TUnplaced, TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                 std::string_view pName)
      : TVx_XmlNode(pDocument, pParent, pNamespace, pName) {}

 private:
  friend class TVx_XmlNode;
  template <class>
  friend class TVx_XmlScanner;
  // What add() does, without asking a subclass.
  void appendChild(TVx_XmlElement* pNode) {
    fHasNodes = true;
    // Room for a few children at once: the list then lies beside the first child instead
    // of moving behind each new child's subtree as it grows.
    if (fNodes.Count() == 0) fNodes.SetCapacity(4);
    fNodes.Add(pNode);
  }
  // What addAttribute(pAttr) does, without asking a subclass: the parser's road.
  void appendAttribute(TVx_XmlAttribute* pAttr);
  TVx_XmlAttribute* makeAttribute(std::string_view pIndex);
  // Whether the attribute map, or the namespace map, lists this very node.
  bool holdsAttribute(const TVx_XmlAttribute* ANode) const;
  bool holdsNamespace(const TVx_XmlAttribute* ANode) const;

  // The child and attribute lists live inside the element (sparing allocations).
  // Namespace declarations are rare: their map is made when the first one comes.
  TVx_XmlNodes fNodes;
  TVx_XmlAttributeMap fAttributes;
  std::unique_ptr<TVx_XmlAttributeMap> fNamespaces;
};

class TVx_XmlAttribute : public TVx_XmlNode {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Stores itself in the parent's attribute map when the parent is an element.
  TVx_XmlAttribute(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace, std::string_view pName);

  // The key of the node in its element's attribute map: the qualified name, or
  // "xmlns:" and the prefix for a namespace declaration.
  std::string attributeKey() const;
  void toStream(TVx_StreamWriter& pStream) const override;

 protected:
  template <class>
  friend class TVx_XmlScanner;
  // For a namespace declaration, which places itself once it is one, and for the parser.
  TVx_XmlAttribute(TUnplaced, TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                   std::string_view pName);
};

// A namespace declaration "xmlns:p"; its name is the prefix it declares.
class TVx_XmlNamespace : public TVx_XmlAttribute {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Stores itself in the parent's attribute map and then in its namespace map.
  TVx_XmlNamespace(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace, std::string_view pName);

  bool defined(std::string_view pNamespace) const override { return fName == pNamespace; }
  void toStream(TVx_StreamWriter& pStream) const override;
};

// A new element of no prefix appended to AParent, in AParent's document.
inline TVx_XmlElement* VxAddElement(TVx_XmlElement* AParent, std::string_view AName) {
  return new TVx_XmlElement(AParent->document(), AParent, "", AName);
}

}  // namespace vantrel
