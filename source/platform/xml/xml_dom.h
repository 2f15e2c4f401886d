// The engine's XML document object model: a thin layer on pugixml that gives every
// DOM node a binding object, the way typed bindings (COLLADA, MathML) expect it.
//
// - Child-node lists are built when first reached; each child gets the class of the
//   first registration of its parent that matches it, else plain TXMLNode. The list
//   members of generated classes are made when first handed out.
// - Lookups by name create what is absent (doNodeAutoCreate), text and typed values
//   convert with fixed en-US rules, node collections are live views of a parent's
//   children of one tag.
// - Namespaces are resolved from the xmlns declarations in scope (pugixml has none).
// - Binding objects belong to their document. Every handle (XMLPtr) handed out keeps
//   the whole document alive, so no handle can outlive the tree it points into.
// - Nothing here recurses over the tree: deep documents cannot overflow the stack.
//
// One document and its bindings are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/xml/xml_errors.h"

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace vantrel {

class TStream;
class TXMLDocument;
class TXMLNode;
class TXMLNodeCollection;
class TXMLNodeList;

// A handle to a binding object; it keeps the object's document alive.
template <class T>
using XMLPtr = std::shared_ptr<T>;

// The binding interfaces are their classes (nothing implements them twice).
using IXMLNode = TXMLNode;
using IXMLNodeCollection = TXMLNodeCollection;
using IXMLDocument = TXMLDocument;

enum class TNodeType : uint8_t {
  ntReserved, ntElement, ntAttribute, ntText, ntCData, ntEntityRef, ntEntity,
  ntProcessingInstr, ntComment, ntDocument, ntDocType, ntDocFragment, ntNotation
};

enum class TXMLDocOption : uint8_t {
  doNodeAutoCreate, doNodeAutoIndent, doAttrNull, doAutoPrefix, doNamespaceDecl, doAutoSave
};

// The value of a node: its text, or null when the text is empty.
using TXMLNodeValue = std::optional<std::string>;

// Creates an unattached binding object of one class.
using TXMLNodeFactory = TXMLNode* (*)();

// One record of a node's registration table. An empty NamespaceURI stands for the
// registering element's own namespace; a registration may name its own (a MathML
// child under a COLLADA element).
struct TXMLRegistration {
  std::string_view Tag;
  TXMLNodeFactory Create;
  std::string_view NamespaceURI = {};
};

// Whether a binding object belongs to a class (the interface test of a collection).
using TXMLItemTest = bool (*)(const TXMLNode*);

namespace xml_detail {
// Room for a binding object in the memory of the document that is making it, or null
// outside such a call (the object then comes from the heap).
void* NodeMemory(size_t ASize, size_t AAlign);
// AOwnsNothing: the object's destructor has nothing to do, so the document drops it
// with its memory instead of running it.
inline void MarkInDocumentMemory(TXMLNode* ANode, bool AOwnsNothing);
// A class declares TOwnsNothing as itself when its objects hold nothing beyond plain
// values and pointers into their document (a class that derives from it and adds
// members does not inherit the promise).
template <class T>
concept OwnsNothing = requires { typename T::TOwnsNothing; } && std::is_same_v<typename T::TOwnsNothing, T>;
}  // namespace xml_detail

// Documents hold many thousand binding objects and free them together: while a document
// makes one, it comes from the document's own memory.
template <class T>
TXMLNode* CreateXMLNode() {
  if (void* LPlace = xml_detail::NodeMemory(sizeof(T), alignof(T))) {
    T* LNode = new (LPlace) T();
    xml_detail::MarkInDocumentMemory(LNode, xml_detail::OwnsNothing<T>);
    return LNode;
  }
  return new T();
}

template <class T>
bool IsXMLNodeOf(const TXMLNode* ANode) {
  return dynamic_cast<const T*>(ANode) != nullptr;
}

// ---------------------------------------------------------------------------
// The child nodes of one node, as the platform's node list: a view, valid while
// its node is.
class TXMLNodeList {
 public:
  explicit TXMLNodeList(TXMLNode* AOwner) : FOwner(AOwner) {}
  int Count() const;
  XMLPtr<TXMLNode> Nodes(int AIndex) const;
  XMLPtr<TXMLNode> operator[](int AIndex) const { return Nodes(AIndex); }
  // The first child element of that name (qualified or local, in the owner's
  // namespace); created and appended when absent (doNodeAutoCreate).
  XMLPtr<TXMLNode> operator[](std::string_view AName) const;
  // The same lookup without creating anything; null when absent.
  XMLPtr<TXMLNode> FindNode(std::string_view AName) const;
  // The same in a given namespace.
  XMLPtr<TXMLNode> FindNode(std::string_view AName, std::string_view ANamespaceURI) const;
  int IndexOf(const TXMLNode* ANode) const;
  void Delete(int AIndex) const;
  // Removes a child of the owner; returns its former index, -1 when not a child.
  int Remove(const TXMLNode* ANode) const;

 private:
  TXMLNode* FOwner;
};

// ---------------------------------------------------------------------------
class TXMLNode {
 public:
  using TOwnsNothing = TXMLNode;
  TXMLNode() = default;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;
  virtual ~TXMLNode() = default;

  TNodeType NodeType() const;
  std::string NodeName() const;  // the qualified name
  std::string_view LocalName() const;
  std::string_view Prefix() const;
  // The namespace of this node itself ("" when it has none).
  const std::string& NamespaceURI() const;
  // Null for a node that belongs to no document (made on its own, never bound).
  TXMLDocument* OwnerDocument() const;
  XMLPtr<TXMLNode> ParentNode() const;
  bool IsTextElement() const;
  bool HasChildNodes() const;
  TXMLNodeList ChildNodes() { return TXMLNodeList(this); }

  // The node's text: an attribute's value, a text node's text, or an element's one
  // text or CDATA child (see Text in the cpp for the rules).
  std::string Text();
  void SetText(std::string_view AText);
  TXMLNodeValue NodeValue();
  void SetNodeValue(const TXMLNodeValue& AValue);

  bool HasAttribute(std::string_view AName) const;
  // The attribute's text; an absent attribute is created empty (doNodeAutoCreate).
  std::string AttributeNodeText(std::string_view AName);
  // The same as a value: null when the text is empty.
  TXMLNodeValue AttributeNodeValue(std::string_view AName);
  // Creates or replaces the attribute; a null value removes it.
  void SetAttribute(std::string_view AName, const TXMLNodeValue& AValue);
  // The attributes (qualified name, value) in document order.
  std::vector<std::pair<std::string, std::string>> AttributeList() const;

  // Appends (or, for AIndex >= 0, inserts among all child nodes) a new element in
  // this node's namespace and prefix, bound by the registrations.
  XMLPtr<TXMLNode> AddChild(std::string_view ATagName, int AIndex = -1);
  // The same in a given namespace (declared on the new element when it is not this node's).
  XMLPtr<TXMLNode> AddChild(std::string_view ATagName, std::string_view ANamespaceURI, int AIndex = -1);
  void RegisterChildNode(std::string_view ATagName, TXMLNodeFactory AFactory,
                         std::string_view ANamespaceURI = {});

  // The node and its subtree as XML text.
  std::string XML() const;

  // The handle for a binding object of this node's document.
  template <class T>
  XMLPtr<T> Handle(T* AObject) const;
  // A handle to the document itself (what every node handle shares).
  XMLPtr<TXMLDocument> DocumentHandle() const;

 protected:
  // Runs once after the object is attached to its DOM node, before anyone holds it.
  virtual void AfterConstruction() {}

  // Installs a class's registration table (shared by every object of the class).
  void SetRegistrations(std::span<const TXMLRegistration> ARegistrations);
  // Creates a collection that shares this node's children (a list member).
  template <class TList>
  TList* CreateCollection(TXMLItemTest AItemTest, std::string_view AItemTag) {
    return static_cast<TList*>(CreateCollection(&CreateXMLNode<TList>, AItemTest, AItemTag));
  }
  // The same for a list class known by its factory (which must make a collection).
  TXMLNodeCollection* CreateCollection(TXMLNodeFactory AListFactory, TXMLItemTest AItemTest,
                                       std::string_view AItemTag);
  // The list member held in AField, made when first asked for: most elements never have
  // most of their lists asked for.
  template <class TList>
  TList* ListMember(TList*& AField, TXMLItemTest AItemTest, std::string_view AItemTag) {
    if (!AField) AField = CreateCollection<TList>(AItemTest, AItemTag);
    return AField;
  }

  // Typed member access, the building blocks of the generated accessors. The typed
  // forms exist for the value types of TXMLTypedValue and are compiled once, in the
  // layer: a read that fails removes the attribute or child that it created.
  std::string GetAttrText(std::string_view AName) { return AttributeNodeText(AName); }
  void SetAttrText(std::string_view AName, std::string_view AValue);
  template <class T>
  T GetAttr(std::string_view AName);
  // 0 when the attribute is absent, and nothing is created.
  template <class T>
  T GetAttrOrZero(std::string_view AName);
  template <class T>
  void SetAttr(std::string_view AName, T AValue);
  std::string GetValueText(std::string_view ATag);
  void SetValueText(std::string_view ATag, std::string_view AText);
  template <class T>
  T GetValue(std::string_view ATag);
  template <class T>
  void SetValue(std::string_view ATag, T AValue);
  // AAlsoNamespaceURI: see LookupChild.
  template <class T>
  XMLPtr<T> GetChild(std::string_view ATag, std::string_view ANamespaceURI = {},
                     std::string_view AAlsoNamespaceURI = {});
  // The child of GetChild, checked against the class test (EIntfCastError).
  TXMLNode* TypedChild(std::string_view ATag, std::string_view ANamespaceURI, TXMLItemTest AIsInstance,
                       std::string_view AAlsoNamespaceURI = {});

  // The first matching child element (created when absent); raw, for this layer.
  // ANamespaceURI: the namespace to look in and create in ("" = this node's own).
  // AAlsoNamespaceURI: a further namespace the tag is registered in (MathML written with
  // and without a namespace of its own); its first child counts only when none is found
  // in ANamespaceURI, and nothing is created there.
  TXMLNode* LookupChild(std::string_view AName, bool ACreate, std::string_view ANamespaceURI = {},
                        std::string_view AAlsoNamespaceURI = {});
  TXMLNode* ChildAt(int AIndex);
  int ChildCount();
  std::span<TXMLNode* const> Children();
  // Changes whenever the child list does.
  uint32_t ChildVersion() const { return FChildVersion; }
  // Whether a child binding matches a tag (";" separates alternatives) in a namespace.
  static bool MatchesName(const TXMLNode* AChild, std::string_view ATag,
                          const std::string& ANamespaceURI);
  TXMLNode* InsertElement(std::string_view ALocalName, int AIndex, std::string_view ANamespaceURI = {});
  void RemoveChildAt(int AIndex);

 private:
  friend class TXMLDocument;
  friend class TXMLNodeList;
  friend class TXMLNodeCollection;
  friend class TXMLBindingAccess;
  struct TNamespaceScope;
  struct TNames;
  struct TChildList;
  struct TNameParts;

  void Attach(TXMLDocument* ADocument, pugi::xml_node_struct* ANode, TXMLNode* AParent);
  // What the name of a child of AParent (none for a root) means: AName is the child's
  // name when it is an element, else null.
  static const TNames* ChildNames(TXMLDocument* ADocument, const TXMLNode* AParent, pugi::xml_node_struct* AChild,
                                  const TNameParts* AName);
  const std::string& OwnNamespace() const;
  const std::string& EffectiveNamespace() const;
  std::span<const TXMLRegistration> Registrations() const { return {FRegistrations, FRegistrationCount}; }
  void BuildChildren();
  TXMLNode* BindChild(pugi::xml_node_struct* AChild);
  TXMLNodeFactory FindFactory(const TNameParts& AName, const std::string& AChildNS) const;
  void ChildrenChanged();
  // Room for ANeeded children, kept in the document's memory.
  void ReserveChildren(size_t ANeeded);
  void InsertChildAt(size_t AIndex, TXMLNode* AChild);
  TXMLNode* AppendTextNode();
  pugi::xml_node_struct* SingleTextNode(bool ACreate);

  TXMLDocument* Document() const;

  // Binding objects are many (one per DOM node): the fields are kept few and small.
  pugi::xml_node_struct* FNode = nullptr;
  TXMLNode* FParent = nullptr;
  const TNames* FNames = nullptr;                    // the document's, shared; they know the document
  const TXMLRegistration* FRegistrations = nullptr;  // the class's table, or the node's own copy
  TChildList* FChildren = nullptr;                   // in the document's memory; null while none
  uint32_t FChildVersion = 0;                        // changes whenever the child list does
  uint16_t FRegistrationCount = 0;
  bool FChildrenBuilt : 1 = false;
  bool FOwnRegistrations : 1 = false;  // FRegistrations is this node's copy (after a run-time change)
  bool FInDocumentMemory : 1 = false;  // destroyed in place, not deleted
  bool FOwnsNothing : 1 = false;       // in document memory and nothing to destroy
  friend void xml_detail::MarkInDocumentMemory(TXMLNode* ANode, bool AOwnsNothing);
};

inline void xml_detail::MarkInDocumentMemory(TXMLNode* ANode, bool AOwnsNothing) {
  ANode->FInDocumentMemory = true;
  ANode->FOwnsNothing = AOwnsNothing;
}

// ---------------------------------------------------------------------------
// A live list of the children of one element that carry the item tag and belong to
// the item class, in document order. A list member shares its owner's element; a
// node-collection element is itself the owner of its items.
class TXMLNodeCollection : public TXMLNode {
 public:
  int Count();
  XMLPtr<TXMLNode> Nodes(int AIndex);
  void Clear();
  void Delete(int AIndex);
  // Removes an item and returns its former index among the items; a node that is
  // not an item is left in place and gives -1.
  int Remove(const TXMLNode* ANode);
  XMLPtr<TXMLNode> AddItem(int AIndex);
  std::string_view ItemTag() const { return FItemTag; }

 protected:
  friend class TXMLNode;
  // For node-collection elements: the element owns its items.
  void InitItems(TXMLItemTest AItemTest, std::string_view AItemTag);
  TXMLNode* ItemAt(int AIndex);
  TXMLNode* NewItem(int AIndex);

  template <class T>
  XMLPtr<T> TypedItem(TXMLNode* AItem) const;

 private:
  friend class TXMLBindingAccess;
  const std::vector<TXMLNode*>& Items();

  TXMLNode* FOwner = this;
  TXMLItemTest FItemTest = nullptr;
  std::string_view FItemTag;
  std::vector<TXMLNode*> FItems;
  uint32_t FItemsVersion = 0;
  bool FItemsBuilt = false;
};

// ---------------------------------------------------------------------------
class TXMLDocument : public std::enable_shared_from_this<TXMLDocument> {
 public:
  // A document without owner: it lives while a handle to it or to one of its nodes does.
  static XMLPtr<TXMLDocument> Create();
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  bool HasOption(TXMLDocOption AOption) const { return (FOptions >> int(AOption)) & 1u; }
  void SetOption(TXMLDocOption AOption, bool AOn);

  // Parse failures raise EDOMParseError (reason, line, the start of the line).
  void LoadFromFile(const std::string& AFileName);
  // Already decoded text; "" parses nothing and leaves a document without element.
  void LoadFromXML(std::string_view AText);
  // The same with text the document keeps and parses where it stands, without a copy.
  // AOriginal gives the text as it was again when it does not parse (the message quotes
  // it, and parsing has changed it by then).
  void LoadFromXML(std::string&& AText, const std::function<std::string()>& AOriginal);
  // The text made of these pieces (no byte-order mark), joined in the document's own
  // copy. AOriginal: as above.
  void LoadFromXML(std::initializer_list<std::string_view> APieces, const std::function<std::string()>& AOriginal);
  // Raw bytes in any encoding a document may declare (BOM, UTF-16, Latin-1, ...).
  void LoadFromBytes(std::span<const uint8_t> ABytes);
  // The whole stream from its beginning; an empty stream is a parse error.
  void LoadFromStream(TStream& AStream);

  std::string SaveToXML() const;
  void SaveToFile(const std::string& AFileName) const;

  // The last element among the top-level nodes; null when there is none.
  XMLPtr<TXMLNode> DocumentElement();
  // Registers the top-level element's class and binds the document element (created
  // when the document has none) when its qualified or local name is the tag.
  XMLPtr<TXMLNode> GetDocBinding(std::string_view ATagName, TXMLNodeFactory AFactory,
                                 std::string_view ANamespaceURI = {});
  XMLPtr<TXMLNode> Node() { return FRoot->Handle(FRoot); }

  // Deepest element nesting a loaded document may have.
  static constexpr int MaxDepth = 10000;

  struct TImpl;  // the document's storage (xml_dom.cpp)

 private:
  friend class TXMLNode;
  friend class TXMLNodeCollection;
  TXMLDocument();
  void Reset();
  // ADeclarationFirst: the text opened with an XML declaration.
  void AfterLoad(bool ADeclarationFirst);
  // Parses AData[0, ASize) where it stands: the caller has handed its memory to the
  // document. AOriginal: see LoadFromXML.
  void Parse(char* AData, size_t ASize, const std::function<std::string()>& AOriginal);
  // Bytes of any encoding, of memory the document may take over (AOwned, or none).
  void LoadBytes(std::span<const uint8_t> ABytes, std::unique_ptr<char[]> AOwned,
                 const std::function<std::string()>& AOriginal);
  TXMLNode* Adopt(TXMLNode* ANode);
  // Calls AFactory with the document's memory at hand (see CreateXMLNode) and adopts the result.
  TXMLNode* Make(TXMLNodeFactory AFactory);
  // The same for a plain TXMLNode, without the factory.
  TXMLNode* MakePlain();
  const std::string* Intern(std::string_view AText);
  void Detach(pugi::xml_node_struct* ANode);

  std::unique_ptr<TImpl> FImpl;
  TXMLNode* FRoot = nullptr;  // the document node
  uint32_t FOptions = 0;
};

// ---------------------------------------------------------------------------
// Text conversions of typed values, en-US and never the process locale. Reads
// trim XML white space and raise EVariantTypeCastError for a null or foreign text
// and EVariantOverflowError for a number out of the type's range.
bool XMLToBool(const TXMLNodeValue& AValue);
int64_t XMLToInt64(const TXMLNodeValue& AValue);
int32_t XMLToInt32(const TXMLNodeValue& AValue);
int16_t XMLToInt16(const TXMLNodeValue& AValue);
uint8_t XMLToUInt8(const TXMLNodeValue& AValue);
// Reads the 64-bit conversion; negative values down to -2^31 wrap (earlier writers
// stored 4294967295 as "-1"), anything beyond 32 bits raises the overflow error.
uint32_t XMLToUInt32(const TXMLNodeValue& AValue);
double XMLToDouble(const TXMLNodeValue& AValue);
float XMLToSingle(const TXMLNodeValue& AValue);

std::string XMLText(bool AValue);
std::string XMLText(int64_t AValue);
std::string XMLText(int32_t AValue);
std::string XMLText(int16_t AValue);
std::string XMLText(uint8_t AValue);
std::string XMLText(uint32_t AValue);
// At most 15 significant digits, "." separator, "NaN", "INF", "-INF".
std::string XMLText(double AValue);
// Widened to double first: 0.1f is written "0.100000001490116".
std::string XMLText(float AValue);
inline std::string XMLText(std::string_view AValue) { return std::string(AValue); }

template <class T>
T XMLValueAs(const TXMLNodeValue& AValue);
template <> std::string XMLValueAs<std::string>(const TXMLNodeValue& AValue);
template <> bool XMLValueAs<bool>(const TXMLNodeValue& AValue);
template <> int64_t XMLValueAs<int64_t>(const TXMLNodeValue& AValue);
template <> int32_t XMLValueAs<int32_t>(const TXMLNodeValue& AValue);
template <> int16_t XMLValueAs<int16_t>(const TXMLNodeValue& AValue);
template <> uint8_t XMLValueAs<uint8_t>(const TXMLNodeValue& AValue);
template <> uint32_t XMLValueAs<uint32_t>(const TXMLNodeValue& AValue);
template <> double XMLValueAs<double>(const TXMLNodeValue& AValue);
template <> float XMLValueAs<float>(const TXMLNodeValue& AValue);

// ---------------------------------------------------------------------------
template <class T>
XMLPtr<T> TXMLNode::Handle(T* AObject) const {
  if (!AObject) return nullptr;
  return XMLPtr<T>(DocumentHandle(), AObject);
}

[[noreturn]] void RaiseIntfCastError();

template <class T>
XMLPtr<T> TXMLNode::GetChild(std::string_view ATag, std::string_view ANamespaceURI,
                             std::string_view AAlsoNamespaceURI) {
  return Handle(static_cast<T*>(TypedChild(ATag, ANamespaceURI, &IsXMLNodeOf<T>, AAlsoNamespaceURI)));
}

template <class T>
XMLPtr<T> TXMLNodeCollection::TypedItem(TXMLNode* AItem) const {
  if (!IsXMLNodeOf<T>(AItem)) RaiseIntfCastError();
  return Handle(static_cast<T*>(AItem));
}

}  // namespace vantrel
