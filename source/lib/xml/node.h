// The node tree of the engine's XML library: elements with an ordered child list, a
// map of attributes and a map of namespace declarations, attribute texts read and
// written as typed values, and the writing of a tree as XML text. The document
// (lib/xml/document.h) builds such trees when it parses and writes them when it
// saves; the gameplay components build and read them directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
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

namespace xml_detail {

// Text as a string. Names and most values are short and stay inside the string: those
// are copied in line, not through a call to copy memory (the iterator is what makes the
// string library copy them itself).
struct TTextIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  const char* P;
  reference operator*() const { return *P; }
  TTextIterator& operator++() {
    ++P;
    return *this;
  }
  TTextIterator operator++(int) { return TTextIterator{P++}; }
  bool operator==(const TTextIterator&) const = default;
  friend difference_type operator-(TTextIterator A, TTextIterator B) { return A.P - B.P; }
};

inline std::string MakeText(std::string_view AText) {
  if (AText.size() > 15) return std::string(AText);
  return std::string(TTextIterator{AText.data()}, TTextIterator{AText.data() + AText.size()});
}

// Whether two names are the same bytes: names are short, so compared in line.
inline bool SameBytes(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I]) return false;
  return true;
}

}  // namespace xml_detail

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
    return xml_detail::SameBytes(namespace_(), pNamespace) && xml_detail::SameBytes(fName, pName);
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
  TVx_XmlNode(TUnplaced, TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
              std::string_view pName, TVx_XmlNodeKind pKind, std::string_view pValue)
      : fDocument(pDocument),
        fParent(pParent),
        fKind(pKind),
        fName(xml_detail::MakeText(pName)),
        fValue(xml_detail::MakeText(pValue)) {
    if (!pNamespace.empty()) fNamespace = std::make_unique<std::string>(pNamespace);
  }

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

namespace xml_detail {

// The lists of an element: most elements have one or two children and attributes, and
// those stay inside the element; longer lists move into the chunk pool. A spare bit
// is the owner's (whether a child list owns its children, whether a map is keyed by
// prefix).
template <class T, uint32_t AInline>
class TSmallList {
  static_assert(std::is_trivially_copyable_v<T> && AInline * sizeof(T) >= sizeof(T*));

 public:
  explicit TSmallList(bool AFlag = false) : FFlag(AFlag) {}
  TSmallList(const TSmallList&) = delete;
  TSmallList& operator=(const TSmallList&) = delete;
  TSmallList(TSmallList&& AOther) noexcept { take(AOther); }
  TSmallList& operator=(TSmallList&& AOther) noexcept {
    if (this != &AOther) {
      release();
      take(AOther);
    }
    return *this;
  }
  ~TSmallList() { release(); }

  bool flag() const { return FFlag; }
  void setFlag(bool AValue) { FFlag = AValue; }
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  T* data() { return FCapacity > AInline ? FHeap : FInline; }
  const T* data() const { return FCapacity > AInline ? FHeap : FInline; }
  T& operator[](size_t AIndex) { return data()[AIndex]; }
  const T& operator[](size_t AIndex) const { return data()[AIndex]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + FCount; }
  void reserve(size_t ACapacity) {
    if (ACapacity > FCapacity) grow(ACapacity);
  }
  void push_back(const T& AItem) {
    if (FCount == FCapacity) grow(size_t(FCapacity) * 2);
    data()[FCount++] = AItem;
  }
  void insert(size_t AIndex, const T& AItem) {
    if (FCount == FCapacity) grow(size_t(FCapacity) * 2);
    T* LData = data();
    std::memmove(static_cast<void*>(LData + AIndex + 1), LData + AIndex, (FCount - AIndex) * sizeof(T));
    LData[AIndex] = AItem;
    ++FCount;
  }
  void erase(size_t AIndex) {
    T* LData = data();
    std::memmove(static_cast<void*>(LData + AIndex), LData + AIndex + 1, (FCount - AIndex - 1) * sizeof(T));
    --FCount;
  }

 private:
  using TAlloc = chunk_pool::TAllocator<T>;

  void grow(size_t ACapacity) {
    if (ACapacity > UINT32_MAX / 2) throw std::bad_alloc();
    T* LNew = TAlloc().allocate(ACapacity);
    std::memcpy(static_cast<void*>(LNew), data(), FCount * sizeof(T));
    release();
    FHeap = LNew;
    FCapacity = uint32_t(ACapacity);
  }
  void release() noexcept {
    if (FCapacity > AInline) TAlloc().deallocate(FHeap, FCapacity);
    FCapacity = AInline;
  }
  // This list takes AOther's items (AOther's flag stays AOther's); AOther is left empty.
  void take(TSmallList& AOther) noexcept {
    FCount = AOther.FCount;
    FCapacity = AOther.FCapacity;
    FFlag = AOther.FFlag;
    std::memcpy(static_cast<void*>(FInline), AOther.FInline, sizeof(FInline));
    AOther.FCount = 0;
    AOther.FCapacity = AInline;
  }

  uint32_t FCount = 0;
  uint32_t FCapacity : 31 = AInline;
  uint32_t FFlag : 1;
  union {
    T FInline[AInline]{};  // set, so that a move copies all of it at once
    T* FHeap;
  };
};

}  // namespace xml_detail

// The child list of an element: it owns its elements (unless told otherwise), as an
// object list does, with the same methods. Out-of-range indexes raise EListError.
class TVx_XmlNodes {
 public:
  TVx_XmlNodes() : FItems(true) {}
  TVx_XmlNodes(const TVx_XmlNodes&) = delete;
  TVx_XmlNodes& operator=(const TVx_XmlNodes&) = delete;
  TVx_XmlNodes(TVx_XmlNodes&& AOther) noexcept = default;
  TVx_XmlNodes& operator=(TVx_XmlNodes&& AOther) noexcept {
    if (this != &AOther) {
      Clear();
      FItems = std::move(AOther.FItems);
    }
    return *this;
  }
  ~TVx_XmlNodes() { Clear(); }

  bool OwnsObjects() const { return FItems.flag(); }
  void SetOwnsObjects(bool AValue) { FItems.setFlag(AValue); }
  int32_t Count() const { return int32_t(FItems.size()); }
  // Room for ACapacity items without growing (never less than Count()).
  void SetCapacity(int32_t ACapacity) {
    if (ACapacity > 0) FItems.reserve(size_t(ACapacity));
  }
  // Returns the index of the new item.
  int32_t Add(TVx_XmlElement* AItem) {
    FItems.push_back(AItem);
    return Count() - 1;
  }
  void Insert(int32_t AIndex, TVx_XmlElement* AItem) {
    if (AIndex < 0 || AIndex > Count()) RaiseListIndexError(AIndex, Count() + 1);
    FItems.insert(size_t(AIndex), AItem);
  }
  TVx_XmlElement* Items(int32_t AIndex) const { return FItems[CheckIndex(AIndex)]; }
  void SetItems(int32_t AIndex, TVx_XmlElement* AItem);
  TVx_XmlElement* First() const { return Items(0); }
  TVx_XmlElement* Last() const { return Items(Count() - 1); }
  int32_t IndexOf(const TVx_XmlElement* AItem) const {
    for (size_t I = 0; I < FItems.size(); ++I)
      if (FItems[I] == AItem) return int32_t(I);
    return -1;
  }
  void Delete(int32_t AIndex);
  // Removes (and frees, when owning) the first occurrence; returns its index or -1.
  int32_t Remove(const TVx_XmlElement* AItem) {
    const int32_t LIndex = IndexOf(AItem);
    if (LIndex >= 0) Delete(LIndex);
    return LIndex;
  }
  void Clear();

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  size_t CheckIndex(int32_t AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex, Count());
    return size_t(AIndex);
  }
  void Dispose(TVx_XmlElement* AItem);

  // The spare bit: whether the list owns its items.
  xml_detail::TSmallList<TVx_XmlElement*, 2> FItems;
};

// The attributes of an element by qualified name, in the order they were added.
// Entries hold only the node: a key is the node's own name (an attribute's
// attributeKey(), or for a map of namespace declarations the prefix it declares).
// Lookups scan a short list and switch to a hash index once the list grows.
class TVx_XmlAttributeMap {
 public:
  // Keyed by the prefix a declaration declares (AByPrefix) or by attributeKey().
  explicit TVx_XmlAttributeMap(bool AByPrefix = false) : FItems(AByPrefix) {}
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
  // Takes the entries out one at a time, in order, handing each node to ARelease once it
  // is out: a node asks the map while it goes and finds only those still to go.
  template <class F>
  void ReleaseEach(F&& ARelease) {
    if (FItems.empty()) return;
    std::reverse(&FItems[0], &FItems[0] + FItems.size());
    while (!FItems.empty()) {
      FIndex.reset();  // looked up by scanning meanwhile
      TVx_XmlAttribute* LNode = FItems[FItems.size() - 1].Node;
      FItems.erase(FItems.size() - 1);
      ARelease(LNode);
    }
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

  bool byPrefix() const { return FItems.flag(); }

  // The spare bit: whether entries are keyed by the prefix they declare.
  xml_detail::TSmallList<TEntry, 2> FItems;
  std::unique_ptr<TDictionary<std::string, size_t>> FIndex;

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
  // Releases the children, then the attributes, then the namespace declarations.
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
      : TVx_XmlNode(TUnplaced(), pDocument, pParent, pNamespace, pName, vxDefault, {}) {}

 private:
  friend class TVx_XmlNode;
  template <class>
  friend class TVx_XmlScanner;
  // What add() does, without asking a subclass.
  void appendChild(TVx_XmlElement* pNode) {
    fHasNodes = true;
    fNodes.Add(pNode);
  }
  // What addAttribute(pAttr) does, without asking a subclass: the parser's road.
  void appendAttribute(TVx_XmlAttribute* pAttr);
  TVx_XmlAttribute* makeAttribute(std::string_view pIndex);
  // Whether the attribute map, or the namespace map, lists this very node.
  bool holdsAttribute(const TVx_XmlAttribute* ANode) const;
  bool holdsNamespace(const TVx_XmlAttribute* ANode) const;

  // The child and attribute lists live inside the element, with room for the first two
  // entries each (sparing allocations).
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
  TVx_XmlAttribute(TUnplaced, TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                   std::string_view pName, std::string_view pValue)
      : TVx_XmlNode(TUnplaced(), pDocument, pParent, pNamespace, pName, vxAttribute, pValue) {}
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
