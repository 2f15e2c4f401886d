// The XML document layer on pugixml: binding objects, registrations, namespaces,
// lookups, text and live collections. See xml_dom.h for the contract.
#include "platform/xml/xml_dom.h"

#include "platform/rtl/chunk_pool.h"
#include "platform/rtl/memory_pages.h"
#include "platform/rtl/streams.h"

#include <iconv.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <pugixml.hpp>
#include <unordered_map>
#include <unordered_set>

namespace vantrel {

namespace {

constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration;

// A node handle is its one pointer: made and read without a call into the library.
static_assert(sizeof(pugi::xml_node) == sizeof(pugi::xml_node_struct*) &&
              std::is_trivially_copyable_v<pugi::xml_node>);
pugi::xml_node Wrap(pugi::xml_node_struct* ANode) { return std::bit_cast<pugi::xml_node>(ANode); }
pugi::xml_node_struct* Unwrap(pugi::xml_node ANode) { return std::bit_cast<pugi::xml_node_struct*>(ANode); }
static_assert(sizeof(pugi::xml_attribute) == sizeof(pugi::xml_attribute_struct*) &&
              std::is_trivially_copyable_v<pugi::xml_attribute>);
pugi::xml_attribute WrapAttribute(pugi::xml_attribute_struct* AAttr) { return std::bit_cast<pugi::xml_attribute>(AAttr); }
pugi::xml_attribute_struct* UnwrapAttribute(pugi::xml_attribute AAttr) {
  return std::bit_cast<pugi::xml_attribute_struct*>(AAttr);
}

// pugixml's node and attribute records, read where they stand. Every read through the
// library's API is a call into the shared library, and the walks over every node of a
// large document (the checks after parsing, the child lists) made about a sixth of a
// load of those calls. The records are private to the library: their layout (pointer-sized
// fields; a node: header with the type in its low four bits, name, value, parent, first
// child, previous sibling, next sibling, first attribute; an attribute: header, name,
// value, previous, next) is checked against the API on a sample document once, and a
// library laid out otherwise is read through its API.
namespace raw {
constexpr size_t KWord = sizeof(void*);
constexpr size_t KName = 1 * KWord, KValue = 2 * KWord, KParent = 3 * KWord, KFirstChild = 4 * KWord,
                 KNextSibling = 6 * KWord, KFirstAttribute = 7 * KWord;
constexpr size_t KAttributeName = 1 * KWord, KAttributeValue = 2 * KWord, KNextAttribute = 4 * KWord;
constexpr uintptr_t KTypeMask = 15;

template <class T>
T Field(const void* ARecord, size_t AOffset) {
  T LValue;
  std::memcpy(&LValue, static_cast<const char*>(ARecord) + AOffset, sizeof LValue);
  return LValue;
}

bool LayoutMatches() noexcept;
// Set once when the program starts; until then (and for a library laid out otherwise)
// every read goes through the API.
const bool KDirect = LayoutMatches();

pugi::xml_node_type Type(pugi::xml_node_struct* ANode) {
  return KDirect ? pugi::xml_node_type(Field<uintptr_t>(ANode, 0) & KTypeMask) : Wrap(ANode).type();
}
// "" when the node has none, as the API gives it.
const char* Name(pugi::xml_node_struct* ANode) {
  if (!KDirect) return Wrap(ANode).name();
  const char* LName = Field<const char*>(ANode, KName);
  return LName ? LName : "";
}
pugi::xml_node_struct* Parent(pugi::xml_node_struct* ANode) {
  return KDirect ? Field<pugi::xml_node_struct*>(ANode, KParent) : Unwrap(Wrap(ANode).parent());
}
pugi::xml_node_struct* FirstChild(pugi::xml_node_struct* ANode) {
  return KDirect ? Field<pugi::xml_node_struct*>(ANode, KFirstChild) : Unwrap(Wrap(ANode).first_child());
}
pugi::xml_node_struct* NextSibling(pugi::xml_node_struct* ANode) {
  return KDirect ? Field<pugi::xml_node_struct*>(ANode, KNextSibling) : Unwrap(Wrap(ANode).next_sibling());
}
pugi::xml_attribute_struct* FirstAttribute(pugi::xml_node_struct* ANode) {
  return KDirect ? Field<pugi::xml_attribute_struct*>(ANode, KFirstAttribute)
                 : UnwrapAttribute(Wrap(ANode).first_attribute());
}
pugi::xml_attribute_struct* NextAttribute(pugi::xml_attribute_struct* AAttr) {
  return KDirect ? Field<pugi::xml_attribute_struct*>(AAttr, KNextAttribute)
                 : UnwrapAttribute(WrapAttribute(AAttr).next_attribute());
}
const char* AttributeName(pugi::xml_attribute_struct* AAttr) {
  if (!KDirect) return WrapAttribute(AAttr).name();
  const char* LName = Field<const char*>(AAttr, KAttributeName);
  return LName ? LName : "";
}

bool LayoutMatches() noexcept {
  try {
    // Every kind of node the parse options make, attributes with and without prefixes.
    static constexpr char kSample[] =
        "<?xml version=\"1.0\"?><!DOCTYPE a><!--c--><?p q?><a x=\"1\" p:y=\"2\" xmlns:p=\"u\">"
        "<b>t</b><![CDATA[d]]><c/>text<p:d z=\"\"/></a><!--e-->";
    pugi::xml_document LDocument;
    if (!LDocument.load_string(kSample, kParseOptions | pugi::parse_doctype)) return false;
    // The API gives a text in place, or its own "" for none.
    auto LText = [](const char* ARaw, const char* AAPI) { return ARaw ? ARaw == AAPI : *AAPI == 0; };
    std::vector<pugi::xml_node> LWork{LDocument};
    int LNodes = 0;
    while (!LWork.empty()) {
      const pugi::xml_node LNode = LWork.back();
      LWork.pop_back();
      pugi::xml_node_struct* const N = Unwrap(LNode);
      ++LNodes;
      if (pugi::xml_node_type(Field<uintptr_t>(N, 0) & KTypeMask) != LNode.type() ||
          !LText(Field<const char*>(N, KName), LNode.name()) || !LText(Field<const char*>(N, KValue), LNode.value()) ||
          Field<pugi::xml_node_struct*>(N, KParent) != Unwrap(LNode.parent()) ||
          Field<pugi::xml_node_struct*>(N, KFirstChild) != Unwrap(LNode.first_child()) ||
          Field<pugi::xml_node_struct*>(N, KNextSibling) != Unwrap(LNode.next_sibling()) ||
          Field<pugi::xml_attribute_struct*>(N, KFirstAttribute) != UnwrapAttribute(LNode.first_attribute()))
        return false;
      for (pugi::xml_attribute LAttr = LNode.first_attribute(); LAttr; LAttr = LAttr.next_attribute()) {
        pugi::xml_attribute_struct* const A = UnwrapAttribute(LAttr);
        if (!LText(Field<const char*>(A, KAttributeName), LAttr.name()) ||
            !LText(Field<const char*>(A, KAttributeValue), LAttr.value()) ||
            Field<pugi::xml_attribute_struct*>(A, KNextAttribute) != UnwrapAttribute(LAttr.next_attribute()))
          return false;
      }
      for (pugi::xml_node C = LNode.first_child(); C; C = C.next_sibling()) LWork.push_back(C);
    }
    return LNodes == 13;
  } catch (...) {
    return false;
  }
}
}  // namespace raw


std::string_view LocalPart(std::string_view AName) {
  size_t LColon = AName.find(':');
  return LColon == std::string_view::npos ? AName : AName.substr(LColon + 1);
}

std::string_view PrefixPart(std::string_view AName) {
  size_t LColon = AName.find(':');
  return LColon == std::string_view::npos ? std::string_view() : AName.substr(0, LColon);
}

bool SameTextASCII(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char CA = A[I], CB = B[I];
    if (CA >= 'A' && CA <= 'Z') CA = char(CA + 32);
    if (CB >= 'A' && CB <= 'Z') CB = char(CB + 32);
    if (CA != CB) return false;
  }
  return true;
}

// Equality that rejects most different names by their length or first character
// before comparing them whole, in line: names are short.
bool QuickEqual(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I]) return false;
  return true;
}

bool NameMatches(std::string_view AQualified, std::string_view ATag) {
  if (AQualified == ATag) return true;
  std::string_view LLocal = LocalPart(AQualified);
  return LLocal.size() != AQualified.size() && LLocal == ATag;
}

// An attribute of the element by qualified or local name.
pugi::xml_attribute FindAttribute(pugi::xml_node ANode, std::string_view AName) {
  for (pugi::xml_attribute LAttr : ANode.attributes())
    if (NameMatches(LAttr.name(), AName)) return LAttr;
  return {};
}

TXMLNode* CheckedAt(std::span<TXMLNode* const> ANodes, int AIndex) {
  if (AIndex < 0 || size_t(AIndex) >= ANodes.size()) RaiseListIndexError(AIndex, int64_t(ANodes.size()));
  return ANodes[size_t(AIndex)];
}

// What a lookup that may not create raises for a name it does not find.
[[noreturn]] void RaiseNodeNotFound(std::string_view AName) {
  throw EXMLDocError(Format("Knoten \"%s\" nicht gefunden", AName));
}

[[noreturn]] void RaiseNotSingleText(std::string_view AName) {
  throw EXMLDocError(Format("Element \"%s\" does not contain a single text node", AName));
}

}  // namespace

void RaiseIntfCastError() { throw EIntfCastError("Interface nicht unterstützt"); }

// The namespace declarations in scope at an element; elements without declarations
// share their parent's scope.
struct TXMLNode::TNamespaceScope {
  const TNamespaceScope* Parent = nullptr;
  std::vector<std::pair<std::string, const std::string*>> Declarations;  // prefix, URI
  const std::string* DefaultURI = nullptr;  // of unprefixed names here; null when none is declared
};

// What a node's name means where it stands. Nodes share these: the children of a node
// that declare nothing mostly mean the same, so a node's record keeps theirs.
struct TXMLNode::TNames {
  TXMLDocument* Document;
  const TNamespaceScope* Scope;
  const std::string* URI;        // its own namespace, interned
  const std::string* Effective;  // its own, or the nearest ancestor's
  // Of its children without a prefix (elements) and of those that are no elements.
  mutable const TNames* PlainChild = nullptr;
  mutable const TNames* OtherChild = nullptr;
  // Of its prefixed children, by prefix.
  mutable std::vector<std::pair<std::string, const TNames*>> PrefixedChildren;
};

// An element's name with its colon found once, and a hash of it.
struct TXMLNode::TNameParts {
  std::string_view Name;
  size_t Colon;   // npos without one
  size_t Hash = 0;
  std::string_view Prefix() const { return Colon == std::string_view::npos ? std::string_view() : Name.substr(0, Colon); }
  std::string_view Local() const { return Colon == std::string_view::npos ? Name : Name.substr(Colon + 1); }
  explicit TNameParts(const char* AName) : Colon(std::string_view::npos) {
    size_t I = 0;
    for (; AName[I]; ++I) {
      if (AName[I] == ':' && Colon == std::string_view::npos) Colon = I;
      Hash = Hash * 31 + static_cast<unsigned char>(AName[I]);
    }
    Name = std::string_view(AName, I);
  }
};

// What FindFactory answered for a name under a registration table, in the namespaces it
// looked in: elements mostly repeat a few names under a few tables, and a table is
// searched name by name.
struct TFactoryMemo {
  const TXMLRegistration* Table = nullptr;
  const std::string* OwnNamespace = nullptr;
  const std::string* ChildNamespace = nullptr;
  TXMLNodeFactory Factory = nullptr;
  uint16_t Count = 0;
  uint8_t Length = 0;
  char Name[29] = {};
};


// A node's children, in the document's memory: this header, then the pointers.
struct alignas(TXMLNode*) TXMLNode::TChildList {
  uint32_t Count;
  uint32_t Capacity;
  TXMLNode** Items() { return reinterpret_cast<TXMLNode**>(this + 1); }
};

namespace {

constexpr size_t KMemoryBlock = size_t(64) << 10;
constexpr size_t KWriteAhead = 512;
constexpr size_t KReadAhead = 128;

// Sanitizer builds take all memory from the ordinary heap.
constexpr bool KSanitized = KAddressSanitizer;
constexpr bool KKeepBlocks = !KSanitized;

// Memory blocks that documents gave back, kept for the next document: an import reads
// documents one after another, and memory fresh from the system is faulted in and
// cleared page by page, which costs about as much as binding the document. At most
// KMostKept bytes are kept.
class TBlockCache {
 public:
  static constexpr size_t KMostKept = size_t(128) << 20;

  static TBlockCache& Instance() {
    // Never destroyed: documents may be released during the program's exit.
    static TBlockCache* LInstance = new TBlockCache();
    return *LInstance;
  }

  std::unique_ptr<std::byte[]> Take() {
    if (KKeepBlocks) {
      std::lock_guard LGuard(FLock);
      if (!FBlocks.empty()) {
        std::unique_ptr<std::byte[]> LBlock = std::move(FBlocks.back());
        FBlocks.pop_back();
        return LBlock;
      }
    }
    return std::make_unique_for_overwrite<std::byte[]>(KMemoryBlock);
  }

  // Takes what it keeps out of ABlocks; the caller frees the rest.
  void Give(std::vector<std::unique_ptr<std::byte[]>>& ABlocks) noexcept {
    if (!KKeepBlocks) return;
    std::lock_guard LGuard(FLock);
    while (!ABlocks.empty() && FBlocks.size() < KMostKept / KMemoryBlock && FBlocks.size() < FBlocks.capacity()) {
      FBlocks.push_back(std::move(ABlocks.back()));
      ABlocks.pop_back();
    }
  }

 private:
  TBlockCache() { FBlocks.reserve(KMostKept / KMemoryBlock); }
  std::mutex FLock;
  std::vector<std::unique_ptr<std::byte[]>> FBlocks;
};

}  // namespace

namespace xml_detail {

// A document's own copy of a text. A large one is mapped from the system in pages of
// 2 MB where the system offers them (transparent huge pages on request): in pages of
// 4 KB a 50 MB text takes thousands of page faults, which cost more than the copy.
// The mapping a document gives back serves the next large text (see TMappingCache).
class TTextCopy {
 public:
  TTextCopy() = default;
  TTextCopy(const TTextCopy&) = delete;
  TTextCopy& operator=(const TTextCopy&) = delete;
  ~TTextCopy() { Reset(); }

  // Room for ASize bytes, not cleared; what it held before is gone.
  char* Allocate(size_t ASize);
  void Reset() noexcept;

 private:
  char* FData = nullptr;
  void* FMap = nullptr;
  size_t FMapSize = 0;
  std::unique_ptr<char[]> FHeap;
};

// The last mapping of a large text that a document gave back, for the next one: fresh
// memory comes from the system cleared page by page, which for a 50 MB text costs a
// tenth of the whole load. One mapping of at most KMostKept bytes is kept, as it is
// (pages handed back with MADV_FREE were reclaimed at once and faulted in again).
class TMappingCache {
 public:
  static constexpr size_t KMostKept = size_t(128) << 20;

  static TMappingCache& Instance() {
    // Never destroyed: documents may be released during the program's exit.
    static TMappingCache* LInstance = new TMappingCache();
    return *LInstance;
  }

  // A kept mapping of at least ASize bytes (its size in ASize), or null.
  void* Take(size_t& ASize) {
    std::lock_guard LGuard(FLock);
    if (!FMap) return nullptr;
    if (FSize < ASize) {
      // Too small for this text, and so for the larger ones that follow it.
      munmap(FMap, FSize);
      FMap = nullptr;
      return nullptr;
    }
    void* LMap = FMap;
    ASize = FSize;
    FMap = nullptr;
    return LMap;
  }

  // Keeps the larger of the mapping and the one kept; unmaps the other.
  void Give(void* AMap, size_t ASize) noexcept {
    if (ASize <= KMostKept) {
      std::lock_guard LGuard(FLock);
      if (!FMap || FSize < ASize) {
        std::swap(FMap, AMap);
        std::swap(FSize, ASize);
      }
    }
    if (AMap) munmap(AMap, ASize);
  }

 private:
  std::mutex FLock;
  void* FMap = nullptr;
  size_t FSize = 0;
};

char* TTextCopy::Allocate(size_t ASize) {
  Reset();
  if (!KSanitized && ASize >= 2 * KHugePage) {
    // Mapped with a page to spare, so that the text can start on a 2 MB boundary.
    size_t LSize = (ASize + KHugePage - 1) / KHugePage * KHugePage + KHugePage;
    void* LMap = TMappingCache::Instance().Take(LSize);
    if (!LMap) {
      LMap = mmap(nullptr, LSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (LMap != MAP_FAILED)
        AskForHugePages(LMap, LSize);
      else
        LMap = nullptr;
    }
    if (LMap) {
      FMap = LMap;
      FMapSize = LSize;
      FData = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(LMap) + KHugePage - 1) & ~(KHugePage - 1));
      return FData;
    }
  }
  FHeap = std::make_unique_for_overwrite<char[]>(ASize);
  FData = FHeap.get();
  return FData;
}

void TTextCopy::Reset() noexcept {
  if (FMap) TMappingCache::Instance().Give(FMap, FMapSize);
  FMap = nullptr;
  FMapSize = 0;
  FHeap.reset();
  FData = nullptr;
}

}  // namespace xml_detail

struct TXMLDocument::TImpl {
  explicit TImpl(TXMLDocument* AOwner) : Owner(AOwner) {}
  TXMLDocument* Owner;
  // The text a document was parsed from where it stands (pugixml's names and values
  // point into it): memory it was handed (Buffer), a copy of its own (Copy), or a string
  // (Text).
  std::unique_ptr<char[]> Buffer;
  xml_detail::TTextCopy Copy;
  std::string Text;
  pugi::xml_document Doc;
  // The binding objects that need destroying: those from the heap (deleted) and those in
  // Memory whose destructor has work to do (destroyed in place).
  std::vector<TXMLNode*> Arena;
  // Binding objects and child lists: handed out in order from blocks of KMemoryBlock
  // bytes (Blocks), large pieces in blocks of their own (Large); all freed with the
  // document.
  std::vector<std::unique_ptr<std::byte[]>> Blocks;
  std::vector<std::unique_ptr<std::byte[]>> Large;
  std::byte* Free = nullptr;
  size_t FreeSize = 0;
  ~TImpl() {
    for (TXMLNode* N : Arena) {
      if (N->FInDocumentMemory)
        N->~TXMLNode();
      else
        delete N;
    }
    TBlockCache::Instance().Give(Blocks);
  }
  // AAlign: a power of two.
  void* Allocate(size_t ASize, size_t AAlign) {
    const size_t LSkip = (AAlign - (reinterpret_cast<uintptr_t>(Free) & (AAlign - 1))) & (AAlign - 1);
    if (Free && LSkip + ASize <= FreeSize) {
      // The memory handed out next is made ready to be written.
      __builtin_prefetch(Free + KWriteAhead, 1);
      void* LPlace = Free + LSkip;
      Free += LSkip + ASize;
      FreeSize -= LSkip + ASize;
      return LPlace;
    }
    // Large pieces get a block of their own, so that the current block goes on filling.
    if (ASize > KMemoryBlock / 4) {
      Large.push_back(std::make_unique_for_overwrite<std::byte[]>(ASize));
      return Large.back().get();
    }
    Blocks.push_back(TBlockCache::Instance().Take());
    Free = Blocks.back().get();
    FreeSize = KMemoryBlock;
    return Allocate(ASize, AAlign);
  }
  std::vector<std::unique_ptr<TXMLNode::TNamespaceScope>> Scopes;
  std::vector<std::unique_ptr<TXMLNode::TNames>> Names;
  TXMLNode::TNames* MakeNames(const TXMLNode::TNamespaceScope* AScope, const std::string* AURI,
                              const std::string* AEffective) {
    auto LNames = std::make_unique<TXMLNode::TNames>();
    LNames->Document = Owner;
    LNames->Scope = AScope;
    LNames->URI = AURI;
    LNames->Effective = AEffective;
    Names.push_back(std::move(LNames));
    return Names.back().get();
  }
  // Registration tables of nodes changed at run time.
  std::unordered_map<const TXMLNode*, std::vector<TXMLRegistration>> OwnRegistrations;
  // FindFactory's memo, made with its first use and forgotten whenever a table changes
  // in place (a run-time registration, the document element's class).
  static constexpr size_t KFactoryMemoSize = 128;
  std::unique_ptr<TFactoryMemo[]> FactoryMemo;
  std::unordered_set<std::string> Strings;
  const std::string* Empty = &*Strings.emplace().first;  // interned ""
  const TXMLNode::TNames* NoNames = MakeNames(nullptr, Empty, Empty);  // above the roots
  TXMLRegistration DocRegistration{};
  pugi::xml_node Holder;  // removed nodes live on here while a handle may reach them
  // Removed nodes that only the document node may hold (declaration, document type):
  // they stay where they were, hidden like the holder.
  std::unordered_set<pugi::xml_node_struct*> Stranded;
  bool Hidden(pugi::xml_node ANode) const { return ANode == Holder || Stranded.count(ANode.internal_object()); }
  // Only the document node holds hidden children.
  bool MayHide(pugi::xml_node_struct* AParent) const {
    return (Holder || !Stranded.empty()) && AParent == Doc.internal_object();
  }
  bool Loaded = false;
};


// ===========================================================================
// TXMLNode

void TXMLNode::Attach(TXMLDocument* ADocument, pugi::xml_node_struct* ANode, TXMLNode* AParent) {
  FNode = ANode;
  FParent = AParent;
  if (raw::Type(ANode) == pugi::node_element) {
    const TNameParts LName(raw::Name(ANode));
    FNames = ChildNames(ADocument, AParent, ANode, &LName);
  } else {
    FNames = ChildNames(ADocument, AParent, ANode, nullptr);
  }
}

namespace {
// "xmlns" or "xmlns:..."
bool IsDeclaration(const char* AName) {
  return AName[0] == 'x' && AName[1] == 'm' && AName[2] == 'l' && AName[3] == 'n' && AName[4] == 's' &&
         (AName[5] == 0 || AName[5] == ':');
}
}  // namespace

const TXMLNode::TNames* TXMLNode::ChildNames(TXMLDocument* ADocument, const TXMLNode* AParent,
                                             pugi::xml_node_struct* AChild, const TNameParts* AName) {
  TXMLDocument::TImpl& LImpl = *ADocument->FImpl;
  const TNames& LUp = AParent ? *AParent->FNames : *LImpl.NoNames;
  if (!AName) {
    if (!LUp.OtherChild) LUp.OtherChild = LImpl.MakeNames(LUp.Scope, LImpl.Empty, LUp.Effective);
    return LUp.OtherChild;
  }
  bool LDeclares = false;
  for (pugi::xml_attribute_struct* A = raw::FirstAttribute(AChild); A && !LDeclares; A = raw::NextAttribute(A))
    LDeclares = IsDeclaration(raw::AttributeName(A));
  const std::string_view LPrefix = AName->Prefix();
  // The common cases, answered once per parent.
  if (!LDeclares && LPrefix.empty()) {
    if (!LUp.PlainChild) {
      const std::string* LURI = LUp.Scope && LUp.Scope->DefaultURI ? LUp.Scope->DefaultURI : LImpl.Empty;
      LUp.PlainChild = LImpl.MakeNames(LUp.Scope, LURI, LURI->empty() ? LUp.Effective : LURI);
    }
    return LUp.PlainChild;
  }
  if (!LDeclares) {
    for (const auto& [LKnown, LNames] : LUp.PrefixedChildren)
      if (LKnown == LPrefix) return LNames;
  }
  const TNamespaceScope* LScope = LUp.Scope;
  if (LDeclares) {
    LImpl.Scopes.push_back(std::make_unique<TNamespaceScope>());
    TNamespaceScope* LNew = LImpl.Scopes.back().get();
    LNew->Parent = LScope;
    for (pugi::xml_attribute LAttr = Wrap(AChild).first_attribute(); LAttr; LAttr = LAttr.next_attribute()) {
      const char* LName = LAttr.name();
      if (IsDeclaration(LName))
        LNew->Declarations.emplace_back(LName[5] ? std::string(LName + 6) : std::string(),
                                        ADocument->Intern(LAttr.value()));
    }
    LNew->DefaultURI = LScope ? LScope->DefaultURI : nullptr;
    for (const auto& [LDeclared, LURI] : LNew->Declarations)
      if (LDeclared.empty()) LNew->DefaultURI = LURI;  // the last declaration counts
    LScope = LNew;
  }
  const std::string* LURI = LImpl.Empty;
  if (LPrefix.empty()) {
    if (LScope && LScope->DefaultURI) LURI = LScope->DefaultURI;
  } else if (LPrefix == "xml") {
    LURI = ADocument->Intern(kXMLNamespace);
  } else {
    for (const TNamespaceScope* S = LScope; S; S = S->Parent) {
      auto LFound = std::find_if(S->Declarations.rbegin(), S->Declarations.rend(),
                                 [&](const auto& D) { return D.first == LPrefix; });
      if (LFound != S->Declarations.rend()) {
        LURI = LFound->second;
        break;
      }
    }
  }
  const TNames* LNames = LImpl.MakeNames(LScope, LURI, LURI->empty() ? LUp.Effective : LURI);
  if (!LDeclares) LUp.PrefixedChildren.emplace_back(std::string(LPrefix), LNames);
  return LNames;
}

const std::string& TXMLNode::OwnNamespace() const { return *FNames->URI; }

const std::string& TXMLNode::EffectiveNamespace() const { return *FNames->Effective; }

TNodeType TXMLNode::NodeType() const {
  switch (Wrap(FNode).type()) {
    case pugi::node_element: return TNodeType::ntElement;
    case pugi::node_pcdata: return TNodeType::ntText;
    case pugi::node_cdata: return TNodeType::ntCData;
    case pugi::node_comment: return TNodeType::ntComment;
    case pugi::node_pi:
    case pugi::node_declaration: return TNodeType::ntProcessingInstr;
    case pugi::node_doctype: return TNodeType::ntDocType;
    case pugi::node_document: return TNodeType::ntDocument;
    default: return TNodeType::ntReserved;
  }
}

std::string TXMLNode::NodeName() const {
  pugi::xml_node LNode = Wrap(FNode);
  switch (LNode.type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    default: return LNode.name();
  }
}

std::string_view TXMLNode::LocalName() const {
  pugi::xml_node LNode = Wrap(FNode);
  return LNode.type() == pugi::node_element ? LocalPart(LNode.name()) : std::string_view();
}

std::string_view TXMLNode::Prefix() const {
  pugi::xml_node LNode = Wrap(FNode);
  return LNode.type() == pugi::node_element ? PrefixPart(LNode.name()) : std::string_view();
}

const std::string& TXMLNode::NamespaceURI() const { return *FNames->URI; }

XMLPtr<TXMLNode> TXMLNode::ParentNode() const { return Handle(FParent); }

bool TXMLNode::HasChildNodes() const {
  // The document's hidden holder of removed nodes is no child of it.
  for (pugi::xml_node C = Wrap(FNode).first_child(); C; C = C.next_sibling())
    if (!Document()->FImpl->Hidden(C)) return true;
  return false;
}

bool TXMLNode::IsTextElement() const {
  pugi::xml_node LFirst = Wrap(FNode).first_child();
  return LFirst && !LFirst.next_sibling() &&
         (LFirst.type() == pugi::node_pcdata || LFirst.type() == pugi::node_cdata);
}

void TXMLNode::ChildrenChanged() { ++FChildVersion; }

TXMLDocument* TXMLNode::OwnerDocument() const { return FNames ? FNames->Document : nullptr; }

TXMLDocument* TXMLNode::Document() const { return FNames->Document; }

TXMLNodeFactory TXMLNode::FindFactory(const TNameParts& AName, const std::string& AChildNS) const {
  // Namespaces are interned: the same one is the same string.
  TFactoryMemo* LMemo = nullptr;
  if (AName.Name.size() <= sizeof(TFactoryMemo::Name)) {
    auto& LImpl = *Document()->FImpl;
    if (!LImpl.FactoryMemo) LImpl.FactoryMemo = std::make_unique<TFactoryMemo[]>(LImpl.KFactoryMemoSize);
    LMemo = &LImpl.FactoryMemo[(AName.Hash ^ (reinterpret_cast<uintptr_t>(FRegistrations) >> 4)) %
                               LImpl.KFactoryMemoSize];
    if (LMemo->Table == FRegistrations && LMemo->Count == FRegistrationCount &&
        LMemo->OwnNamespace == &OwnNamespace() && LMemo->ChildNamespace == &AChildNS &&
        QuickEqual(std::string_view(LMemo->Name, LMemo->Length), AName.Name))
      return LMemo->Factory;
  }
  // NameMatches for each registration, with the child's local part found once.
  const std::string_view LLocal = AName.Local();
  const bool LPrefixed = AName.Colon != std::string_view::npos;
  TXMLNodeFactory LFactory = nullptr;
  for (const TXMLRegistration& R : Registrations()) {
    if (!QuickEqual(R.Tag, AName.Name) && !(LPrefixed && QuickEqual(R.Tag, LLocal))) continue;
    const std::string_view LNS = R.NamespaceURI.empty() ? std::string_view(OwnNamespace()) : R.NamespaceURI;
    if (LNS.empty() || LNS.data() == AChildNS.data() || SameTextASCII(LNS, AChildNS)) {
      LFactory = R.Create;
      break;
    }
  }
  if (LMemo) {
    *LMemo = {FRegistrations, &OwnNamespace(), &AChildNS, LFactory, FRegistrationCount,
              uint8_t(AName.Name.size()), {}};
    std::memcpy(LMemo->Name, AName.Name.data(), AName.Name.size());
  }
  return LFactory;
}

TXMLNode* TXMLNode::BindChild(pugi::xml_node_struct* AChild) {
  // The namespace decides the class.
  const TNames* LNames;
  TXMLNodeFactory LFactory = nullptr;
  if (raw::Type(AChild) == pugi::node_element) {
    const TNameParts LName(raw::Name(AChild));
    LNames = ChildNames(Document(), this, AChild, &LName);
    if (FRegistrationCount > 0) LFactory = FindFactory(LName, *LNames->Effective);
  } else {
    LNames = ChildNames(Document(), this, AChild, nullptr);
  }
  // Most nodes (texts, elements without a class) are plain nodes, made here at once.
  TXMLNode* LObject = LFactory ? Document()->Make(LFactory) : Document()->MakePlain();
  LObject->FNode = AChild;
  LObject->FParent = this;
  LObject->FNames = LNames;
  if (LFactory) LObject->AfterConstruction();
  return LObject;
}

void TXMLNode::ReserveChildren(size_t ANeeded) {
  const size_t LCapacity = FChildren ? FChildren->Capacity : 0;
  if (ANeeded <= LCapacity) return;
  if (ANeeded > std::numeric_limits<uint32_t>::max() / 2) throw EXMLDocError("Too many child nodes");
  // A list that grows doubles; the one it leaves stays in the document's memory.
  const size_t LNewCapacity = LCapacity == 0 ? ANeeded : std::max(ANeeded, LCapacity * 2);
  auto* LNew = static_cast<TChildList*>(
      Document()->FImpl->Allocate(sizeof(TChildList) + LNewCapacity * sizeof(TXMLNode*), alignof(TChildList)));
  LNew->Count = FChildren ? FChildren->Count : 0;
  LNew->Capacity = uint32_t(LNewCapacity);
  if (LNew->Count > 0) std::memcpy(LNew->Items(), FChildren->Items(), LNew->Count * sizeof(TXMLNode*));
  FChildren = LNew;
}

void TXMLNode::InsertChildAt(size_t AIndex, TXMLNode* AChild) {
  ReserveChildren(size_t(FChildren ? FChildren->Count : 0) + 1);
  TXMLNode** LItems = FChildren->Items();
  std::memmove(LItems + AIndex + 1, LItems + AIndex, (FChildren->Count - AIndex) * sizeof(TXMLNode*));
  LItems[AIndex] = AChild;
  ++FChildren->Count;
}

void TXMLNode::BuildChildren() {
  if (FChildrenBuilt) return;
  auto& LImpl = *Document()->FImpl;
  const bool LMayHide = LImpl.MayHide(FNode);
  pugi::xml_node_struct* const LFirst = raw::FirstChild(FNode);
  // Counted first, which also brings the children's nodes in, then bound straight into a
  // list of that size.
  size_t LCount = 0;
  for (pugi::xml_node_struct* C = LFirst; C; C = raw::NextSibling(C)) {
    // Their names (in the text, away from the nodes) are asked for too.
    __builtin_prefetch(raw::Name(C));
    if (!LMayHide || !LImpl.Hidden(Wrap(C))) ++LCount;
  }
  if (LCount == 0 && !FChildren) {
    // Most nodes (texts, empty elements) have none.
    FChildrenBuilt = true;
    return;
  }
  if (FChildren) FChildren->Count = 0;
  ReserveChildren(LCount);
  // pugixml keeps names in the text in document order, so the children's follow this
  // node's: they are asked for early.
  const char* LName = raw::Name(FNode);
  for (size_t LAhead = 0; LAhead < KReadAhead; LAhead += 64) __builtin_prefetch(LName + LAhead);
  for (pugi::xml_node_struct* C = LFirst; C; C = raw::NextSibling(C)) {
    if (LMayHide && LImpl.Hidden(Wrap(C))) continue;
    TXMLNode* LChild = BindChild(C);
    FChildren->Items()[FChildren->Count++] = LChild;
  }
  FChildrenBuilt = true;
  ChildrenChanged();
}

std::span<TXMLNode* const> TXMLNode::Children() {
  BuildChildren();
  if (!FChildren) return {};
  return {FChildren->Items(), FChildren->Count};
}

int TXMLNode::ChildCount() {
  BuildChildren();
  return FChildren ? int(FChildren->Count) : 0;
}

TXMLNode* TXMLNode::ChildAt(int AIndex) { return CheckedAt(Children(), AIndex); }

bool TXMLNode::MatchesName(const TXMLNode* AChild, std::string_view ATag,
                           const std::string& ANamespaceURI) {
  if (raw::Type(AChild->FNode) != pugi::node_element) return false;
  if (!ANamespaceURI.empty() && !SameTextASCII(ANamespaceURI, AChild->EffectiveNamespace())) return false;
  std::string_view LName = raw::Name(AChild->FNode);
  while (true) {
    size_t LSep = ATag.find(';');
    if (NameMatches(LName, ATag.substr(0, LSep))) return true;
    if (LSep == std::string_view::npos) return false;
    ATag.remove_prefix(LSep + 1);
  }
}

TXMLNode* TXMLNode::LookupChild(std::string_view AName, bool ACreate, std::string_view ANamespaceURI,
                                 std::string_view AAlsoNamespaceURI) {
  const std::string& LNamespace = ANamespaceURI.empty() ? OwnNamespace() : *Document()->Intern(ANamespaceURI);
  const std::string& LAnyNamespace = *Document()->FImpl->Empty;
  // The first child in the namespace looked in wins; the first in the further one is
  // taken only where there is none.
  TXMLNode* LFurther = nullptr;
  for (TXMLNode* C : Children()) {
    if (!MatchesName(C, AName, LAnyNamespace)) continue;
    if (LNamespace.empty()) return C;
    const std::string& LChildNamespace = C->EffectiveNamespace();
    if (SameTextASCII(LNamespace, LChildNamespace)) return C;
    if (!LFurther && !AAlsoNamespaceURI.empty() && SameTextASCII(AAlsoNamespaceURI, LChildNamespace)) LFurther = C;
  }
  if (LFurther) return LFurther;
  if (!ACreate) return nullptr;
  if (!Document()->HasOption(TXMLDocOption::doNodeAutoCreate)) RaiseNodeNotFound(AName);
  return InsertElement(AName, -1, ANamespaceURI);
}

TXMLNode* TXMLNode::InsertElement(std::string_view ALocalName, int AIndex, std::string_view ANamespaceURI) {
  const int LCount = ChildCount();
  // -1 appends; otherwise a position among all child nodes, the end included.
  if (AIndex < -1 || AIndex > LCount) RaiseListIndexError(AIndex, int64_t(LCount) + 1);
  pugi::xml_node LSelf = Wrap(FNode);
  pugi::xml_node LNew = AIndex == -1 || AIndex == LCount
                            ? LSelf.append_child(pugi::node_element)
                            : LSelf.insert_child_before(pugi::node_element,
                                                        Wrap(FChildren->Items()[size_t(AIndex)]->FNode));
  // A child in this node's namespace takes its prefix; one in another namespace
  // declares that namespace as its default.
  bool LForeign = !ANamespaceURI.empty() && !SameTextASCII(ANamespaceURI, EffectiveNamespace());
  std::string_view LPrefix = LForeign ? std::string_view() : Prefix();
  std::string LName = LPrefix.empty() ? std::string(ALocalName)
                                      : std::string(LPrefix) + ":" + std::string(ALocalName);
  LNew.set_name(LName.c_str());
  if (LForeign) LNew.append_attribute("xmlns").set_value(std::string(ANamespaceURI).c_str());
  TXMLNode* LChild = BindChild(LNew.internal_object());
  InsertChildAt(AIndex == -1 ? size_t(LCount) : size_t(AIndex), LChild);
  ChildrenChanged();
  return LChild;
}

void TXMLNode::RemoveChildAt(int AIndex) {
  TXMLNode* LChild = ChildAt(AIndex);
  Document()->Detach(LChild->FNode);
  LChild->FParent = nullptr;
  TXMLNode** LItems = FChildren->Items();
  std::memmove(LItems + AIndex, LItems + AIndex + 1, (FChildren->Count - size_t(AIndex) - 1) * sizeof(TXMLNode*));
  --FChildren->Count;
  ChildrenChanged();
}

TXMLNode* TXMLNode::AppendTextNode() {
  pugi::xml_node LText = Wrap(FNode).append_child(pugi::node_pcdata);
  if (!FChildrenBuilt) return nullptr;
  TXMLNode* LChild = BindChild(LText.internal_object());
  InsertChildAt(FChildren ? FChildren->Count : 0, LChild);
  ChildrenChanged();
  return LChild;
}

pugi::xml_node_struct* TXMLNode::SingleTextNode(bool ACreate) {
  pugi::xml_node LFirst = Wrap(FNode).first_child();
  if (!LFirst) {
    if (!ACreate) return nullptr;
    AppendTextNode();
    return Wrap(FNode).first_child().internal_object();
  }
  if (LFirst.next_sibling() ||
      (LFirst.type() != pugi::node_pcdata && LFirst.type() != pugi::node_cdata))
    RaiseNotSingleText(NodeName());
  return LFirst.internal_object();
}

std::string TXMLNode::Text() {
  pugi::xml_node LNode = Wrap(FNode);
  switch (LNode.type()) {
    case pugi::node_element: return Wrap(SingleTextNode(true)).value();
    case pugi::node_document: RaiseNotSingleText(NodeName());
    default: return LNode.value();
  }
}

void TXMLNode::SetText(std::string_view AText) {
  pugi::xml_node LNode = Wrap(FNode);
  std::string LText(AText);
  switch (LNode.type()) {
    case pugi::node_element: Wrap(SingleTextNode(true)).set_value(LText.c_str()); break;
    case pugi::node_document: RaiseNotSingleText(NodeName());
    default: LNode.set_value(LText.c_str());
  }
}

TXMLNodeValue TXMLNode::NodeValue() {
  std::string LText = Text();
  if (LText.empty()) return std::nullopt;
  return LText;
}

void TXMLNode::SetNodeValue(const TXMLNodeValue& AValue) { SetText(AValue ? *AValue : std::string()); }

bool TXMLNode::HasAttribute(std::string_view AName) const {
  return FindAttribute(Wrap(FNode), AName);
}

std::string TXMLNode::AttributeNodeText(std::string_view AName) {
  pugi::xml_node LNode = Wrap(FNode);
  if (pugi::xml_attribute LAttr = FindAttribute(LNode, AName)) return LAttr.value();
  if (LNode.type() == pugi::node_element) {
    if (!Document()->HasOption(TXMLDocOption::doNodeAutoCreate)) RaiseNodeNotFound(AName);
    LNode.append_attribute(std::string(AName).c_str());
  }
  return {};
}

TXMLNodeValue TXMLNode::AttributeNodeValue(std::string_view AName) {
  std::string LText = AttributeNodeText(AName);
  if (LText.empty()) return std::nullopt;
  return LText;
}

void TXMLNode::SetAttribute(std::string_view AName, const TXMLNodeValue& AValue) {
  pugi::xml_node LNode = Wrap(FNode);
  if (LNode.type() != pugi::node_element)
    throw EXMLDocError(Format("Node \"%s\" has no attributes", NodeName()));
  pugi::xml_attribute LAttr = FindAttribute(LNode, AName);
  if (!AValue) {
    if (LAttr) LNode.remove_attribute(LAttr);
    return;
  }
  if (!LAttr) LAttr = LNode.append_attribute(std::string(AName).c_str());
  LAttr.set_value(AValue->c_str());
}

std::vector<std::pair<std::string, std::string>> TXMLNode::AttributeList() const {
  std::vector<std::pair<std::string, std::string>> LList;
  for (pugi::xml_attribute LAttr : Wrap(FNode).attributes()) LList.emplace_back(LAttr.name(), LAttr.value());
  return LList;
}

TXMLNodeCollection* TXMLNode::CreateCollection(TXMLNodeFactory AListFactory, TXMLItemTest AItemTest,
                                               std::string_view AItemTag) {
  auto* LList = dynamic_cast<TXMLNodeCollection*>(Document()->Make(AListFactory));
  if (!LList) RaiseIntfCastError();
  LList->FNode = FNode;
  LList->FParent = FParent;
  LList->FNames = FNames;
  LList->FOwner = this;
  LList->FItemTest = AItemTest;
  LList->FItemTag = AItemTag;
  return LList;
}

XMLPtr<TXMLNode> TXMLNode::AddChild(std::string_view ATagName, int AIndex) {
  return Handle(InsertElement(ATagName, AIndex));
}

XMLPtr<TXMLNode> TXMLNode::AddChild(std::string_view ATagName, std::string_view ANamespaceURI, int AIndex) {
  return Handle(InsertElement(ATagName, AIndex, ANamespaceURI));
}

void TXMLNode::SetRegistrations(std::span<const TXMLRegistration> ARegistrations) {
  if (ARegistrations.size() > std::numeric_limits<uint16_t>::max()) throw EXMLDocError("Too many child registrations");
  FRegistrations = ARegistrations.data();
  FRegistrationCount = uint16_t(ARegistrations.size());
  FOwnRegistrations = false;
  FChildrenBuilt = false;
}

void TXMLNode::RegisterChildNode(std::string_view ATagName, TXMLNodeFactory AFactory,
                                 std::string_view ANamespaceURI) {
  Document()->FImpl->FactoryMemo.reset();
  std::vector<TXMLRegistration>& LOwn = Document()->FImpl->OwnRegistrations[this];
  if (!FOwnRegistrations) {
    LOwn.assign(FRegistrations, FRegistrations + FRegistrationCount);
    FOwnRegistrations = true;
  }
  TXMLRegistration LNew{*Document()->Intern(ATagName), AFactory,
                        ANamespaceURI.empty() ? std::string_view()
                                              : std::string_view(*Document()->Intern(ANamespaceURI))};
  auto LSameNS = [&](std::string_view A, std::string_view B) {
    return SameTextASCII(A.empty() ? std::string_view(OwnNamespace()) : A,
                         B.empty() ? std::string_view(OwnNamespace()) : B);
  };
  auto LFound = std::find_if(LOwn.begin(), LOwn.end(), [&](const auto& R) {
    return R.Tag == LNew.Tag && LSameNS(R.NamespaceURI, LNew.NamespaceURI);
  });
  if (LFound != LOwn.end()) {
    LFound->Create = AFactory;
  } else {
    // Refused before the table changes: the node keeps the table it reads.
    if (LOwn.size() >= std::numeric_limits<uint16_t>::max()) throw EXMLDocError("Too many child registrations");
    LOwn.push_back(LNew);
  }
  FRegistrations = LOwn.data();
  FRegistrationCount = uint16_t(LOwn.size());
  FChildrenBuilt = false;
  ChildrenChanged();
}

namespace {
struct TStringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void* AData, size_t ASize) override {
    Text.append(static_cast<const char*>(AData), ASize);
  }
};
}  // namespace

std::string TXMLNode::XML() const {
  // The document node prints its children without the hidden holder of removed nodes,
  // exactly as SaveToXML does.
  if (Wrap(FNode).type() == pugi::node_document) return Document()->SaveToXML();
  TStringWriter LWriter;
  Wrap(FNode).print(LWriter, "", pugi::format_raw);
  return LWriter.Text;
}

std::string TXMLNode::GetValueText(std::string_view ATag) { return LookupChild(ATag, true)->Text(); }

void TXMLNode::SetValueText(std::string_view ATag, std::string_view AText) { LookupChild(ATag, true)->SetText(AText); }

void TXMLNode::SetAttrText(std::string_view AName, std::string_view AValue) {
  SetAttribute(AName, std::string(AValue));
}

template <class T>
T TXMLNode::GetAttr(std::string_view AName) {
  bool LPresent = HasAttribute(AName);
  try {
    return XMLValueAs<T>(AttributeNodeValue(AName));
  } catch (...) {
    // A failed read leaves the document as it found it.
    if (!LPresent && HasAttribute(AName)) SetAttribute(AName, std::nullopt);
    throw;
  }
}

template <class T>
T TXMLNode::GetAttrOrZero(std::string_view AName) {
  return HasAttribute(AName) ? GetAttr<T>(AName) : T(0);
}

template <class T>
void TXMLNode::SetAttr(std::string_view AName, T AValue) {
  SetAttribute(AName, XMLText(AValue));
}

template <class T>
T TXMLNode::GetValue(std::string_view ATag) {
  TXMLNode* LChild = LookupChild(ATag, false);
  bool LCreated = !LChild;
  if (LCreated) LChild = LookupChild(ATag, true);
  try {
    return XMLValueAs<T>(LChild->NodeValue());
  } catch (...) {
    if (LCreated) ChildNodes().Remove(LChild);
    throw;
  }
}

template <class T>
void TXMLNode::SetValue(std::string_view ATag, T AValue) {
  LookupChild(ATag, true)->SetText(XMLText(AValue));
}

#define VANTREL_XML_TYPED_ACCESS(T)                               \
  template T TXMLNode::GetAttr<T>(std::string_view);              \
  template T TXMLNode::GetAttrOrZero<T>(std::string_view);        \
  template void TXMLNode::SetAttr<T>(std::string_view, T);        \
  template T TXMLNode::GetValue<T>(std::string_view);             \
  template void TXMLNode::SetValue<T>(std::string_view, T);
VANTREL_XML_TYPED_ACCESS(int64_t)
VANTREL_XML_TYPED_ACCESS(uint32_t)
VANTREL_XML_TYPED_ACCESS(int32_t)
VANTREL_XML_TYPED_ACCESS(int16_t)
VANTREL_XML_TYPED_ACCESS(uint8_t)
VANTREL_XML_TYPED_ACCESS(double)
VANTREL_XML_TYPED_ACCESS(float)
VANTREL_XML_TYPED_ACCESS(bool)
#undef VANTREL_XML_TYPED_ACCESS

TXMLNode* TXMLNode::TypedChild(std::string_view ATag, std::string_view ANamespaceURI, TXMLItemTest AIsInstance,
                               std::string_view AAlsoNamespaceURI) {
  TXMLNode* LChild = LookupChild(ATag, true, ANamespaceURI, AAlsoNamespaceURI);
  if (!AIsInstance(LChild)) RaiseIntfCastError();
  return LChild;
}

XMLPtr<TXMLDocument> TXMLNode::DocumentHandle() const { return Document()->shared_from_this(); }

// ===========================================================================
// TXMLNodeList

int TXMLNodeList::Count() const { return FOwner->ChildCount(); }

XMLPtr<TXMLNode> TXMLNodeList::Nodes(int AIndex) const { return FOwner->Handle(FOwner->ChildAt(AIndex)); }

XMLPtr<TXMLNode> TXMLNodeList::operator[](std::string_view AName) const {
  return FOwner->Handle(FOwner->LookupChild(AName, true));
}

XMLPtr<TXMLNode> TXMLNodeList::FindNode(std::string_view AName) const {
  return FOwner->Handle(FOwner->LookupChild(AName, false));
}

XMLPtr<TXMLNode> TXMLNodeList::FindNode(std::string_view AName, std::string_view ANamespaceURI) const {
  return FOwner->Handle(FOwner->LookupChild(AName, false, ANamespaceURI));
}

int TXMLNodeList::IndexOf(const TXMLNode* ANode) const {
  const auto& LChildren = FOwner->Children();
  auto LFound = std::find(LChildren.begin(), LChildren.end(), ANode);
  return LFound == LChildren.end() ? -1 : int(LFound - LChildren.begin());
}

void TXMLNodeList::Delete(int AIndex) const { FOwner->RemoveChildAt(AIndex); }

int TXMLNodeList::Remove(const TXMLNode* ANode) const {
  int LIndex = IndexOf(ANode);
  if (LIndex >= 0) FOwner->RemoveChildAt(LIndex);
  return LIndex;
}

// ===========================================================================
// TXMLNodeCollection

void TXMLNodeCollection::InitItems(TXMLItemTest AItemTest, std::string_view AItemTag) {
  FOwner = this;
  FItemTest = AItemTest;
  FItemTag = AItemTag;
  FItemsBuilt = false;
}

const std::vector<TXMLNode*>& TXMLNodeCollection::Items() {
  const auto& LChildren = FOwner->Children();
  if (FItemsBuilt && FItemsVersion == FOwner->ChildVersion()) return FItems;
  FItems.clear();
  for (TXMLNode* C : LChildren)
    if ((!FItemTest || FItemTest(C)) && MatchesName(C, FItemTag, FOwner->OwnNamespace()))
      FItems.push_back(C);
  FItemsVersion = FOwner->ChildVersion();
  FItemsBuilt = true;
  return FItems;
}

int TXMLNodeCollection::Count() { return int(Items().size()); }

TXMLNode* TXMLNodeCollection::ItemAt(int AIndex) { return CheckedAt(Items(), AIndex); }

XMLPtr<TXMLNode> TXMLNodeCollection::Nodes(int AIndex) { return Handle(ItemAt(AIndex)); }

void TXMLNodeCollection::Clear() {
  std::vector<TXMLNode*> LItems = Items();
  TXMLNodeList LChildren = FOwner->ChildNodes();
  for (TXMLNode* LItem : LItems) LChildren.Remove(LItem);
}

void TXMLNodeCollection::Delete(int AIndex) { FOwner->ChildNodes().Remove(ItemAt(AIndex)); }

int TXMLNodeCollection::Remove(const TXMLNode* ANode) {
  const auto& LItems = Items();
  auto LFound = std::find(LItems.begin(), LItems.end(), ANode);
  if (LFound == LItems.end()) return -1;
  int LIndex = int(LFound - LItems.begin());
  FOwner->ChildNodes().Remove(ANode);
  return LIndex;
}

TXMLNode* TXMLNodeCollection::NewItem(int AIndex) {
  if (FItemTag.empty()) throw EXMLDocError("ItemTag has not been initialized");
  // An append keeps a current item list current, so building a list by appending
  // stays linear.
  bool LCurrent = FItemsBuilt && FItemsVersion == FOwner->ChildVersion();
  bool LAppend = AIndex == -1 || AIndex == FOwner->ChildCount();
  TXMLNode* LItem = FOwner->InsertElement(FItemTag.substr(0, FItemTag.find(';')), AIndex);
  if (LCurrent && LAppend) {
    if ((!FItemTest || FItemTest(LItem)) && MatchesName(LItem, FItemTag, FOwner->OwnNamespace()))
      FItems.push_back(LItem);
    FItemsVersion = FOwner->ChildVersion();
  }
  return LItem;
}

XMLPtr<TXMLNode> TXMLNodeCollection::AddItem(int AIndex) { return Handle(NewItem(AIndex)); }

// ===========================================================================
// TXMLDocument

TXMLDocument::TXMLDocument() : FImpl(std::make_unique<TImpl>(this)) {
  for (TXMLDocOption O : {TXMLDocOption::doNodeAutoCreate, TXMLDocOption::doAttrNull,
                          TXMLDocOption::doAutoPrefix, TXMLDocOption::doNamespaceDecl})
    SetOption(O, true);
  FRoot = Adopt(new TXMLNode());
  FRoot->Attach(this, FImpl->Doc.internal_object(), nullptr);
}

TXMLDocument::~TXMLDocument() = default;

XMLPtr<TXMLDocument> TXMLDocument::Create() { return XMLPtr<TXMLDocument>(new TXMLDocument()); }

void TXMLDocument::SetOption(TXMLDocOption AOption, bool AOn) {
  uint32_t LBit = 1u << int(AOption);
  FOptions = AOn ? (FOptions | LBit) : (FOptions & ~LBit);
}

TXMLNode* TXMLDocument::Adopt(TXMLNode* ANode) {
  if (ANode->FOwnsNothing) return ANode;
  try {
    FImpl->Arena.push_back(ANode);
  } catch (...) {
    if (ANode->FInDocumentMemory)
      ANode->~TXMLNode();
    else
      delete ANode;
    throw;
  }
  return ANode;
}

namespace {
// The document whose memory CreateXMLNode uses on this thread, while it makes a node.
thread_local TXMLDocument::TImpl* t_MakingIn = nullptr;
}  // namespace

void* xml_detail::NodeMemory(size_t ASize, size_t AAlign) {
  TXMLDocument::TImpl* LImpl = t_MakingIn;
  if (!LImpl || ASize > KMemoryBlock / 4) return nullptr;
  t_MakingIn = nullptr;  // only the object itself, not what its constructor makes
  return LImpl->Allocate(ASize, AAlign);
}


TXMLNode* TXMLDocument::MakePlain() {
  auto* LNode = new (FImpl->Allocate(sizeof(TXMLNode), alignof(TXMLNode))) TXMLNode();
  xml_detail::MarkInDocumentMemory(LNode, true);
  return LNode;
}

TXMLNode* TXMLDocument::Make(TXMLNodeFactory AFactory) {
  TImpl* LOuter = t_MakingIn;
  t_MakingIn = FImpl.get();
  TXMLNode* LNode;
  try {
    LNode = AFactory();
  } catch (...) {
    t_MakingIn = LOuter;
    throw;
  }
  t_MakingIn = LOuter;
  return LNode->FOwnsNothing ? LNode : Adopt(LNode);
}

const std::string* TXMLDocument::Intern(std::string_view AText) {
  return &*FImpl->Strings.emplace(AText).first;
}

void TXMLDocument::Detach(pugi::xml_node_struct* ANode) {
  if (!FImpl->Holder) {
    FImpl->Holder = FImpl->Doc.prepend_child(pugi::node_element);
    FImpl->Holder.set_name("removed-nodes");
  }
  if (!FImpl->Holder.append_move(Wrap(ANode))) FImpl->Stranded.insert(ANode);
}

namespace {

// The 1-based line of a byte offset and at most the first 40 characters of it.
std::string ParseErrorText(std::string_view AText, const pugi::xml_parse_result& AResult) {
  size_t LOffset = std::min(size_t(std::max<ptrdiff_t>(AResult.offset, 0)), AText.size());
  int LLine = 1 + int(std::count(AText.begin(), AText.begin() + ptrdiff_t(LOffset), '\n'));
  size_t LStart = AText.rfind('\n', LOffset == 0 ? 0 : LOffset - 1);
  LStart = (LStart == std::string_view::npos || LStart >= LOffset) ? 0 : LStart + 1;
  if (LOffset == 0) LStart = 0;
  std::string_view LLineText = AText.substr(LStart);
  LLineText = LLineText.substr(0, std::min(LLineText.find('\n'), size_t(40)));
  std::string LReason = AResult.status == pugi::status_no_document_element
                            ? "No document element found"
                            : AResult.description();
  return Format("%s (line %d): %s", LReason, LLine, LLineText);
}

// The whole file: one read where its size is known, into memory that is not cleared
// first, then in blocks whatever follows (a file that grew meanwhile, or one whose size
// cannot be asked).
struct TFileBytes {
  std::unique_ptr<char[]> Data;
  size_t Size = 0;
  std::span<const uint8_t> View() const { return {reinterpret_cast<const uint8_t*>(Data.get()), Size}; }
};

TFileBytes ReadAll(std::ifstream& AStream) {
  TFileBytes LBytes;
  std::streamoff LSize = -1;
  if (AStream.seekg(0, std::ios::end)) {
    LSize = AStream.tellg();
    AStream.seekg(0, std::ios::beg);
  }
  if (!AStream.bad()) AStream.clear();
  if (LSize > 0) {
    LBytes.Data = std::make_unique_for_overwrite<char[]>(size_t(LSize));
    AStream.read(LBytes.Data.get(), LSize);
    LBytes.Size = size_t(AStream.gcount());
  }
  std::string LRest;
  char LBlock[65536];
  while (AStream && (AStream.read(LBlock, sizeof LBlock), AStream.gcount() > 0))
    LRest.append(LBlock, size_t(AStream.gcount()));
  if (!LRest.empty()) {
    auto LAll = std::make_unique_for_overwrite<char[]>(LBytes.Size + LRest.size());
    if (LBytes.Size > 0) std::memcpy(LAll.get(), LBytes.Data.get(), LBytes.Size);
    std::memcpy(LAll.get() + LBytes.Size, LRest.data(), LRest.size());
    LBytes.Data = std::move(LAll);
    LBytes.Size += LRest.size();
  }
  return LBytes;
}

// Whether the text opens with an XML declaration, after white space at most (which
// documents are written without, so the declaration is read as the first thing either way).
bool OpensWithDeclaration(std::string_view AText) {
  AText.remove_prefix(std::min(AText.find_first_not_of(" \t\r\n"), AText.size()));
  if (!AText.starts_with("<?xml") || AText.size() == 5) return false;
  const char C = AText[5];
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '?';
}

// The encoding named by the XML declaration at the start of 8-bit text, or "": the value
// of its attribute named exactly "encoding" (not of one whose name merely contains it).
std::string DeclaredEncoding(std::string_view AText) {
  if (!OpensWithDeclaration(AText)) return {};
  AText.remove_prefix(AText.find("<?xml"));
  std::string_view LDecl = AText.substr(5, AText.find("?>") == std::string_view::npos ? std::string_view::npos
                                                                                      : AText.find("?>") - 5);
  auto IsSpace = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  size_t I = 0;
  auto SkipSpace = [&] {
    while (I < LDecl.size() && IsSpace(LDecl[I])) ++I;
  };
  while (I < LDecl.size()) {
    SkipSpace();
    const size_t LName = I;
    while (I < LDecl.size() && !IsSpace(LDecl[I]) && LDecl[I] != '=') ++I;
    const std::string_view LAttribute = LDecl.substr(LName, I - LName);
    SkipSpace();
    if (I >= LDecl.size() || LDecl[I] != '=') return {};
    ++I;
    SkipSpace();
    if (I >= LDecl.size() || (LDecl[I] != '"' && LDecl[I] != '\'')) return {};
    const size_t LEnd = LDecl.find(LDecl[I], I + 1);
    if (LEnd == std::string_view::npos) return {};
    if (LAttribute == "encoding") return std::string(LDecl.substr(I + 1, LEnd - I - 1));
    I = LEnd + 1;
  }
  return {};
}

std::string Transcode(std::string_view ABytes, const std::string& AEncoding) {
  iconv_t LConv = iconv_open("UTF-8", AEncoding.c_str());
  if (LConv == iconv_t(-1)) throw EDOMParseError(Format("Unsupported encoding \"%s\"", AEncoding));
  std::string LOut(ABytes.size() * 4 + 16, '\0');
  char* LIn = const_cast<char*>(ABytes.data());
  size_t LInLeft = ABytes.size();
  char* LDst = LOut.data();
  size_t LOutLeft = LOut.size();
  size_t LResult = iconv(LConv, &LIn, &LInLeft, &LDst, &LOutLeft);
  iconv_close(LConv);
  if (LResult == size_t(-1))
    throw EDOMParseError(Format("Invalid character data for encoding \"%s\" at byte %d", AEncoding,
                                ABytes.size() - LInLeft));
  LOut.resize(LOut.size() - LOutLeft);
  return LOut;
}

// A prefixed element name must use a prefix declared on it or an ancestor.
void CheckPrefixBound(pugi::xml_node AElement) {
  std::string_view LPrefix = PrefixPart(AElement.name());
  if (LPrefix.empty() || LPrefix == "xml" || LPrefix == "xmlns") return;
  std::string LDeclaration = "xmlns:" + std::string(LPrefix);
  for (pugi::xml_node N = AElement; N && N.type() == pugi::node_element; N = N.parent())
    if (N.attribute(LDeclaration.c_str())) return;
  throw EDOMParseError(Format("Namespace prefix \"%s\" is not declared (element \"%s\")", LPrefix,
                              AElement.name()));
}

}  // namespace

namespace {

constexpr size_t KPrefetchAhead = 2048;

std::string UpperASCII(std::string_view AText) {
  std::string LUpper(AText);
  for (char& C : LUpper) C = char(std::toupper(static_cast<unsigned char>(C)));
  return LUpper;
}

// Whether an encoding's name is one of UTF-8's.
bool IsUTF8Name(std::string_view AEncoding) {
  const std::string LUpper = UpperASCII(AEncoding);
  return LUpper == "UTF-8" || LUpper == "UTF8";
}

// Whether a declaration naming this encoding describes UTF-8 text as it stands.
bool NamesUTF8(std::string_view AEncoding) {
  const std::string LUpper = UpperASCII(AEncoding);
  return IsUTF8Name(LUpper) || LUpper == "US-ASCII" || LUpper == "ASCII";
}

// Whether text that names this encoding (or none) is read as it stands, as UTF-8: the
// names of UTF-16 are taken so as well in 8-bit text, since such text cannot be UTF-16.
bool ReadAsUTF8(std::string_view AEncoding) {
  const std::string LUpper = UpperASCII(AEncoding);
  return LUpper.empty() || NamesUTF8(LUpper) || LUpper.starts_with("UTF-16") || LUpper == "UCS-2" ||
         LUpper == "UNICODE";
}

bool HasColon(const char* AName) {
  for (; *AName; ++AName)
    if (*AName == ':') return true;
  return false;
}

}  // namespace

void TXMLDocument::Parse(char* AData, size_t ASize, const std::function<std::string()>& AOriginal) {
  // The loaders take off one byte-order mark and the parser skips a second one, which
  // documents have always been read with: the declaration may follow it.
  std::string_view LText(AData, ASize);
  if (LText.starts_with("\xEF\xBB\xBF")) LText.remove_prefix(3);
  const bool LDeclarationFirst = OpensWithDeclaration(LText);
  pugi::xml_parse_result LResult = FImpl->Doc.load_buffer_inplace(AData, ASize, kParseOptions, pugi::encoding_utf8);
  if (!LResult) {
    FImpl->Doc.reset();
    FImpl->Buffer.reset();
    FImpl->Copy.Reset();
    FImpl->Text.clear();
    throw EDOMParseError(ParseErrorText(AOriginal(), LResult));
  }
  try {
    AfterLoad(LDeclarationFirst);
  } catch (...) {
    FImpl->Doc.reset();
    throw;
  }
  FImpl->Loaded = true;
}

void TXMLDocument::AfterLoad(bool ADeclarationFirst) {
  // pugixml parses without recursion; the bindings walk without it too. Refuse
  // absurd nesting here so that no consumer meets it.
  pugi::xml_node LDoc = FImpl->Doc;
  int LTopElements = 0;
  for (pugi::xml_node C = LDoc.first_child(); C; C = C.next_sibling()) {
    if (C.type() == pugi::node_element && ++LTopElements > 1)
      throw EDOMParseError(Format("More than one top-level element (\"%s\")", C.name()));
    // pugixml takes a declaration anywhere among the top-level nodes and drops text there;
    // written back, such a declaration would come first and name the encoding of a text
    // that was never read in it.
    if (C.type() == pugi::node_declaration && (C != LDoc.first_child() || !ADeclarationFirst))
      throw EDOMParseError("XML declaration not at the start of the document");
  }
  // The text is UTF-8 now (transcoded, read so after a byte-order mark whatever the
  // declaration says, handed over decoded, or 8-bit text naming a 16-bit encoding), and so
  // is every save of it: a declaration naming any other encoding names UTF-8 from here on.
  // ASCII too, as the text (transcoded, or edited later) may hold more than ASCII.
  if (pugi::xml_attribute LEncoding = LDoc.first_child().type() == pugi::node_declaration
                                          ? LDoc.first_child().attribute("encoding")
                                          : pugi::xml_attribute();
      LEncoding && !IsUTF8Name(LEncoding.value()))
    LEncoding.set_value("UTF-8");
  // One walk in document order: how deep each node is (the top level is 0), and that
  // each prefixed element name has its prefix declared.
  pugi::xml_node_struct* const LDocNode = Unwrap(LDoc);
  // The names stand in the text, away from the nodes: each element's name is asked for
  // when the walk meets it and checked KNamesAhead elements later (all of them before a
  // nesting fault is reported, so that faults are still reported in document order).
  constexpr size_t KNamesAhead = 16;
  pugi::xml_node_struct* LPending[KNamesAhead];
  size_t LPendingCount = 0, LOldest = 0;
  auto CheckOldest = [&] {
    pugi::xml_node_struct* const LElement = LPending[LOldest];
    LOldest = (LOldest + 1) % KNamesAhead;
    --LPendingCount;
    if (HasColon(raw::Name(LElement))) CheckPrefixBound(Wrap(LElement));
  };
  int LDepth = 0;
  pugi::xml_node_struct* N = raw::FirstChild(LDocNode);
  while (N) {
    // pugixml keeps the nodes in memory in about document order: the ones ahead are asked
    // for early, which makes this walk over a large tree about a third faster.
    __builtin_prefetch(reinterpret_cast<const char*>(N) + KPrefetchAhead);
    __builtin_prefetch(reinterpret_cast<const char*>(N) + KPrefetchAhead + 64);
    if (LDepth >= MaxDepth) {
      while (LPendingCount > 0) CheckOldest();
      throw EDOMParseError(Format("Elements nested deeper than %d levels", MaxDepth));
    }
    // Only element names hold a colon.
    if (raw::Type(N) == pugi::node_element) {
      if (LPendingCount == KNamesAhead) CheckOldest();
      __builtin_prefetch(raw::Name(N));
      LPending[(LOldest + LPendingCount++) % KNamesAhead] = N;
    }
    if (pugi::xml_node_struct* LFirst = raw::FirstChild(N)) {
      N = LFirst;
      ++LDepth;
      continue;
    }
    while (N != LDocNode) {
      if (pugi::xml_node_struct* LNext = raw::NextSibling(N)) {
        N = LNext;
        break;
      }
      N = raw::Parent(N);
      --LDepth;
    }
    if (N == LDocNode) break;
  }
  while (LPendingCount > 0) CheckOldest();
  FRoot->FChildrenBuilt = false;
}

void TXMLDocument::LoadFromXML(std::string_view AText) {
  if (AText.starts_with("\xEF\xBB\xBF")) AText.remove_prefix(3);
  LoadFromXML({AText}, [&] { return std::string(AText); });
}

void TXMLDocument::LoadFromXML(std::initializer_list<std::string_view> APieces,
                               const std::function<std::string()>& AOriginal) {
  size_t LSize = 0;
  for (std::string_view P : APieces) LSize += P.size();
  if (LSize == 0) {
    FImpl->Loaded = true;
    return;
  }
  if (FImpl->Loaded) throw EXMLDocError("The document is already loaded");
  // The document's own copy, parsed where it stands.
  char* LCopy = FImpl->Copy.Allocate(LSize);
  size_t LAt = 0;
  for (std::string_view P : APieces) {
    std::memcpy(LCopy + LAt, P.data(), P.size());
    LAt += P.size();
  }
  Parse(LCopy, LSize, AOriginal);
}

void TXMLDocument::LoadFromXML(std::string&& AText, const std::function<std::string()>& AOriginal) {
  const size_t LSkip = std::string_view(AText).starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (AText.size() == LSkip) {
    FImpl->Loaded = true;
    return;
  }
  if (FImpl->Loaded) throw EXMLDocError("The document is already loaded");
  FImpl->Text = std::move(AText);
  Parse(FImpl->Text.data() + LSkip, FImpl->Text.size() - LSkip, [&] { return AOriginal().substr(LSkip); });
}

void TXMLDocument::LoadFromBytes(std::span<const uint8_t> ABytes) { LoadBytes(ABytes, nullptr, {}); }

void TXMLDocument::LoadBytes(std::span<const uint8_t> ABytes, std::unique_ptr<char[]> AOwned,
                             const std::function<std::string()>& AOriginal) {
  std::string_view LBytes(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
  auto LStarts = [&](std::string_view APrefix) { return LBytes.starts_with(APrefix); };
  using namespace std::string_view_literals;
  const char* LWide = nullptr;
  if (LStarts("\xFF\xFE\x00\x00"sv)) LWide = "UTF-32LE";
  else if (LStarts("\x00\x00\xFE\xFF"sv)) LWide = "UTF-32BE";
  else if (LStarts("\xFF\xFE"sv)) LWide = "UTF-16LE";
  else if (LStarts("\xFE\xFF"sv)) LWide = "UTF-16BE";
  else if (LStarts("<\x00?\x00"sv)) LWide = "UTF-16LE";
  else if (LStarts("\x00<\x00?"sv)) LWide = "UTF-16BE";
  std::string LConverted;
  bool LTranscoded = false;
  if (LWide) {
    LConverted = Transcode(LBytes, LWide);
    LTranscoded = true;
  } else if (!LStarts("\xEF\xBB\xBF")) {
    std::string LEncoding = DeclaredEncoding(LBytes);
    if (!ReadAsUTF8(LEncoding)) {
      LConverted = Transcode(LBytes, LEncoding);
      LTranscoded = true;
    }
  }
  if (LTranscoded) return LoadFromXML(LConverted);
  if (LBytes.empty()) {
    if (FImpl->Loaded) throw EXMLDocError("The document is already loaded");
    throw EDOMParseError("No document element found (line 1): ");
  }
  if (!AOwned) return LoadFromXML(LBytes);
  // Memory handed over: parsed where it stands, as LoadFromXML would parse its copy.
  const size_t LSkip = LStarts("\xEF\xBB\xBF") ? 3 : 0;
  if (LBytes.size() == LSkip) {
    FImpl->Loaded = true;
    return;
  }
  if (FImpl->Loaded) throw EXMLDocError("The document is already loaded");
  FImpl->Buffer = std::move(AOwned);
  Parse(const_cast<char*>(LBytes.data()) + LSkip, LBytes.size() - LSkip, [&] { return AOriginal().substr(LSkip); });
}

void TXMLDocument::LoadFromStream(TStream& AStream) {
  AStream.SetPosition(0);
  std::vector<uint8_t> LBytes(size_t(AStream.Size()));
  LBytes.resize(size_t(AStream.Read(LBytes.data(), int64_t(LBytes.size()))));
  LoadFromBytes(LBytes);
}

void TXMLDocument::LoadFromFile(const std::string& AFileName) {
  auto LRead = [&] {
    std::ifstream LFile(AFileName, std::ios::binary);
    if (!LFile) throw EDOMParseError(Format("Cannot open file \"%s\": %s", AFileName, std::strerror(errno)));
    TFileBytes LBytes = ReadAll(LFile);
    if (LFile.bad()) throw EDOMParseError(Format("Cannot read file \"%s\"", AFileName));
    return LBytes;
  };
  TFileBytes LBytes = LRead();
  const std::span<const uint8_t> LView = LBytes.View();
  // A file that does not parse is read again for the message.
  LoadBytes(LView, std::move(LBytes.Data), [&] {
    const TFileBytes LAgain = LRead();
    return std::string(LAgain.Data.get(), LAgain.Size);
  });
}

// Every text of the whole document comes from here (SaveToXML, SaveToFile and the
// document node's XML): the hidden holder of removed nodes is never part of it.
std::string TXMLDocument::SaveToXML() const {
  TStringWriter LWriter;
  for (pugi::xml_node C = FImpl->Doc.first_child(); C; C = C.next_sibling())
    if (!FImpl->Hidden(C)) C.print(LWriter, "", pugi::format_raw);
  return LWriter.Text;
}

void TXMLDocument::SaveToFile(const std::string& AFileName) const {
  const std::string LText = SaveToXML();
  // Whole or not at all: a write that fails part way leaves the old file as it was.
  try {
    WriteFileWhole(AFileName, [&](TStream& AStream) { AStream.WriteBuffer(LText.data(), int64_t(LText.size())); });
  } catch (const EStreamError&) {
    throw EXMLDocError(Format("Cannot create file \"%s\"", AFileName));
  }
}

XMLPtr<TXMLNode> TXMLDocument::DocumentElement() {
  const auto& LTop = FRoot->Children();
  for (auto It = LTop.rbegin(); It != LTop.rend(); ++It)
    if ((*It)->NodeType() == TNodeType::ntElement) return FRoot->Handle(*It);
  return nullptr;
}

XMLPtr<TXMLNode> TXMLDocument::GetDocBinding(std::string_view ATagName, TXMLNodeFactory AFactory,
                                             std::string_view ANamespaceURI) {
  FImpl->FactoryMemo.reset();
  FImpl->DocRegistration = {*Intern(ATagName), AFactory,
                            ANamespaceURI.empty() ? std::string_view() : *Intern(ANamespaceURI)};
  FRoot->SetRegistrations({&FImpl->DocRegistration, 1});
  FImpl->Loaded = true;
  if (!DocumentElement()) {
    TXMLNode* LElement = FRoot->InsertElement(ATagName, -1);
    if (!ANamespaceURI.empty()) {
      Wrap(LElement->FNode).append_attribute("xmlns").set_value(std::string(ANamespaceURI).c_str());
      FRoot->FChildrenBuilt = false;  // rebind with the declaration in place
    }
  }
  return DocumentElement();
}

}  // namespace vantrel
