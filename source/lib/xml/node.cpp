// The XML library's node tree.
#include "lib/xml/node.h"

#include <cmath>
#include <unordered_set>

#include "lib/xml/document.h"
#include "lib/xml/writer.h"
#include "platform/rtl/chunk_pool.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/time.h"

namespace vantrel {

namespace {

// Lists with more attributes than this get a hash index.
constexpr size_t KIndexedAttributes = 16;
// Just outside the date-times of the years 1 to 9999 (0001-01-01 is day -693593).
constexpr double KMinDateTime = -693594.0;
constexpr double KMaxDateTime = 2958466.0;

bool StartsNumber(char AChar) { return AChar == '+' || AChar == '-' || AChar == '.' || (AChar >= '0' && AChar <= '9'); }

// Reads a float with the format's decimal separator.
bool TryReadFloat(std::string_view AText, double& AValue, const TFormatSettings& AFormat) {
  return TryStrToFloat(AText, AValue, AFormat);
}

// "prefix:name", or the name alone.
void WriteQualifiedName(TVx_StreamWriter& AStream, std::string_view APrefix, std::string_view AName) {
  if (!APrefix.empty()) {
    AStream.write(APrefix);
    AStream.write(':');
  }
  AStream.write(AName);
}

// AText for a message: bytes that are no UTF-8 as "\xNN".
void AppendShown(std::string& AOut, std::string_view AText) {
  for (size_t I = 0; I < AText.size();) {
    const size_t LStart = I;
    char32_t LCode;
    if (DecodeCodePoint(AText, I, LCode)) {
      AOut.append(AText.substr(LStart, I - LStart));
    } else {
      static constexpr char KHex[] = "0123456789ABCDEF";
      const auto LByte = static_cast<unsigned char>(AText[LStart]);
      AOut.append("\\x").append(1, KHex[LByte >> 4]).append(1, KHex[LByte & 15]);
    }
  }
}

// Where a node stands, as "items/item[@id='log']/params/param[@name='said']": the names
// of the elements from below the document's header down to it, each with its "guid",
// "id" or "name" when it has one, so that a message says which item holds what it tells
// about.
std::string NodePath(const TVx_XmlNode& ANode) {
  std::vector<const TVx_XmlNode*> LLine;
  for (const TVx_XmlNode* LNode = &ANode; LNode; LNode = LNode->parent()) {
    if (LNode != &ANode && (LNode->kind() == vxDocument || LNode->kind() == vxStylesheet)) break;
    LLine.push_back(LNode);
  }
  std::string LPath;
  for (auto LIt = LLine.rbegin(); LIt != LLine.rend(); ++LIt) {
    const TVx_XmlNode& LNode = **LIt;
    if (!LPath.empty()) LPath += '/';
    if (LNode.kind() == vxAttribute || LNode.kind() == vxNamespace) LPath += '@';
    if (LNode.kind() == vxNamespace) LPath += "xmlns:";
    std::string_view LName = LNode.name();
    if (LName.empty()) LName = LNode.kind() == vxData ? "CDATA" : LNode.kind() == vxComment ? "COMMENT" : "";
    if (!LNode.namespace_().empty()) AppendShown(LPath, LNode.namespace_() + ":");
    AppendShown(LPath, LName);
    const TVx_XmlElement* LElement = const_cast<TVx_XmlNode&>(LNode).asElement();
    if (!LElement || LNode.kind() != vxDefault) continue;
    // A "guid" first: it tells apart elements whose "id" they share (a skill's is its class).
    for (const char* LKey : {"guid", "id", "name"})
      if (const std::string* LValue = LElement->attributeRawPtr(LKey)) {
        LPath.append("[@").append(LKey).append("='");
        AppendShown(LPath, *LValue);
        LPath += "']";
        break;
      }
  }
  return LPath;
}

// The value of what is named (the attribute APrefix:AName of the element ANode, or ANode
// itself: an attribute, element or section), which is not valid UTF-8.
[[noreturn, gnu::cold, gnu::noinline]] void RefuseValue(const TVx_StreamWriter& AStream, const TVx_XmlNode& ANode,
                                                        std::string_view APrefix, std::string_view AName,
                                                        TVx_Escape AEscape) {
  std::string LPath = NodePath(ANode);
  if (AEscape == TVx_Escape::Attribute && ANode.kind() != vxAttribute && ANode.kind() != vxNamespace) {
    // One of the header's attributes, which it writes itself.
    LPath += "/@";
    AppendShown(LPath, APrefix.empty() ? std::string(AName) : Format("%s:%s", APrefix, AName));
  }
  throw EVx_XmlStoringError::CreateFmt(dynamic_cast<const TVx_XmlDocument*>(ANode.document()), &AStream,
                                       "invalid UTF-8 in the value of \"%s\"", LPath);
}

// The value of what is named (an element, attribute or section of ANode's document),
// escaped for its place. A text that is not valid UTF-8 is refused: the reader would
// read it back changed.
inline void WriteValue(TVx_StreamWriter& AStream, const TVx_XmlNode& ANode, std::string_view APrefix,
                       std::string_view AName, std::string_view AValue, TVx_Escape AEscape) {
  if (!AStream.write(AValue, AEscape)) [[unlikely]]
    RefuseValue(AStream, ANode, APrefix, AName, AEscape);
}

// " prefix:name="value"" of an attribute or a namespace declaration of ANode's document.
void WriteAttribute(TVx_StreamWriter& AStream, const TVx_XmlNode& ANode, std::string_view APrefix,
                    std::string_view AName, std::string_view AValue) {
  AStream.write(' ');
  WriteQualifiedName(AStream, APrefix, AName);
  AStream.write("=\"");
  WriteValue(AStream, ANode, APrefix, AName, AValue, TVx_Escape::Attribute);
  AStream.write('"');
}

// A date-time as "yyyy-mm-dd hh:nn:ss", with ".zzz" when it has milliseconds, so that
// the text reads back to the same instant. False outside the years 1 to 9999, which
// that text cannot hold: such a value is written as its number.
bool DateTimeText(double AValue, std::string& AText) {
  if (!(AValue > KMinDateTime && AValue < KMaxDateTime)) return false;
  int LYear, LMonth, LDay, LHour, LMinute, LSecond, LMSec;
  DecodeDateTime(AValue, LYear, LMonth, LDay, LHour, LMinute, LSecond, LMSec);
  if (LYear < 1 || LYear > 9999) return false;
  AText = FormatDateTime(LMSec ? "yyyy-mm-dd hh:nn:ss.zzz" : "yyyy-mm-dd hh:nn:ss", AValue);
  return true;
}

// A parsed tree lies in memory much in document order, the order it is written and
// released in: while one element is handled, what follows it is fetched.
inline void FetchAhead(const void* ANode) {
  const char* LPlace = static_cast<const char*>(ANode);
  __builtin_prefetch(LPlace + 1024);
  __builtin_prefetch(LPlace + 1088);
  __builtin_prefetch(LPlace + 1152);
}

const TFormatSettings& DefaultFormat() {
  static const TFormatSettings LFormat;
  return LFormat;
}

}  // namespace

void* TVx_XmlNode::operator new(size_t ASize) {
  return ASize <= chunk_pool::KLargest ? chunk_pool::Allocate(ASize) : ::operator new(ASize);
}

void TVx_XmlNode::operator delete(void* APlace, size_t ASize) noexcept {
  if (ASize <= chunk_pool::KLargest)
    chunk_pool::Free(APlace);
  else
    ::operator delete(APlace);
}

// ---------------------------------------------------------------------------
// Typed values.

TValue VxStringToValue(std::string_view pData, const TFormatSettings& pFormat) {
  if (pData.empty()) return TValue();
  const char LFirst = pData[0];
  if (StartsNumber(LFirst)) {
    if (pData.find('.') != std::string_view::npos) {
      double LValue;
      if (TryReadFloat(pData, LValue, pFormat)) return TValue::From(LValue);
      return TValue::From(std::string(pData));
    }
    int32_t LInteger;
    if (TryStrToInt(pData, LInteger)) return TValue::From(LInteger);
    // Whole numbers beyond 32 bits and the exponent form ("1E20", "-INF") are what the
    // setter writes for 64-bit integers and for large or small floats: read them back
    // as such instead of as text.
    int64_t LInt64;
    if (TryStrToInt64(pData, LInt64)) return TValue::From(LInt64);
    double LValue;
    if (TryReadFloat(pData, LValue, pFormat)) return TValue::From(LValue);
    return TValue::From(std::string(pData));
  }
  if (LFirst == 'T' || LFirst == 't' || LFirst == 'F' || LFirst == 'f') {
    if (SameText(pData, "true")) return TValue::From(true);
    if (SameText(pData, "false")) return TValue::From(false);
    return TValue::From(std::string(pData));
  }
  if (pData == "INF" || pData == "NAN") return TValue::From(pData == "INF" ? INFINITY : NAN);
  return TValue::From(std::string(pData));
}

std::string VxValueToString(const TValue& pValue, const TFormatSettings& pFormat) {
  switch (pValue.Kind()) {
    case TTypeKind::tkUnknown:
      // Empty stays empty, so that it reads back as the empty value.
      return {};
    case TTypeKind::tkFloat: {
      if (pValue.TypeInfo() == TypeInfoDateTime()) {
        if (std::string LText; DateTimeText(pValue.AsDouble(), LText)) return LText;
      }
      std::string LText = FloatToStr(pValue.AsDouble());
      if (pFormat.DecimalSeparator != '.')
        for (char& LChar : LText)
          if (LChar == '.') LChar = pFormat.DecimalSeparator;
      return LText;
    }
    default:
      return pValue.ToString();
  }
}

// ---------------------------------------------------------------------------
// TVx_XmlNode

TClass TVx_XmlNode::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVx_XmlNode>("TVx_XmlNode", "Vantrel.Xml.Node", TPersistent::ClassInfo()).Build();
  return LInfo;
}

TVx_XmlNode::TVx_XmlNode(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                         std::string_view pName)
    : TVx_XmlNode(TUnplaced(), pDocument, pParent, pNamespace, pName, vxDefault, {}) {}

const std::string TVx_XmlNode::KEmptyText;

void TVx_XmlNode::setNamespace(std::string_view pValue) {
  if (pValue.empty())
    fNamespace.reset();
  else if (fNamespace)
    *fNamespace = pValue;
  else
    fNamespace = std::make_unique<std::string>(pValue);
  if (isKeyed()) keyChanged();
}

void TVx_XmlNode::keyChanged() {
  TVx_XmlElement* LParent = fParent ? fParent->asElement() : nullptr;
  if (!LParent) return;
  LParent->fAttributes.Rekey();
  if (LParent->fNamespaces) LParent->fNamespaces->Rekey();
}

void TVx_XmlNode::moveToDocument(TObject* pDocument) {
  fDocument = pDocument;
  TVx_XmlElement* LElement = asElement();
  if (!LElement) return;
  // A declaration sits in both maps; setting it twice is harmless.
  for (const TVx_XmlAttributeMap* LMap : {LElement->attributes(), LElement->namespaces()})
    if (LMap) LMap->ForEach([pDocument](TVx_XmlAttribute* ANode) { ANode->moveToDocument(pDocument); });
  if (TVx_XmlNodes* LNodes = LElement->nodes())
    for (TVx_XmlElement* LChild : *LNodes) LChild->moveToDocument(pDocument);
}

const TFormatSettings& TVx_XmlNode::formatSettings() const {
  if (const auto* LDocument = dynamic_cast<const TVx_XmlDocument*>(fDocument)) return LDocument->format();
  return DefaultFormat();
}

TValue TVx_XmlNode::value() const { return VxStringToValue(fValue, formatSettings()); }

void TVx_XmlNode::setValue(const TValue& pValue) { fValue = VxValueToString(pValue, formatSettings()); }

std::string TVx_XmlNode::getQualifiedName() const {
  if (!fNamespace) return fName;
  std::string LResult;
  LResult.reserve(fNamespace->size() + 1 + fName.size());
  LResult.append(*fNamespace).append(1, ':').append(fName);
  return LResult;
}

bool TVx_XmlNode::defined(std::string_view pNamespace) const {
  return fParent ? fParent->defined(pNamespace) : false;
}

void TVx_XmlNode::toStream(TVx_StreamWriter&) const { RaiseAbstractError(); }

// ---------------------------------------------------------------------------
// TVx_XmlNodes

void TVx_XmlNodes::Dispose(TVx_XmlElement* AItem) {
  if (OwnsObjects()) delete AItem;
}

void TVx_XmlNodes::SetItems(int32_t AIndex, TVx_XmlElement* AItem) {
  TVx_XmlElement*& LSlot = FItems[CheckIndex(AIndex)];
  if (LSlot == AItem) return;
  TVx_XmlElement* LOld = LSlot;
  LSlot = AItem;
  Dispose(LOld);
}

void TVx_XmlNodes::Delete(int32_t AIndex) {
  TVx_XmlElement* LOld = FItems[CheckIndex(AIndex)];
  FItems.erase(size_t(AIndex));
  Dispose(LOld);
}

void TVx_XmlNodes::Clear() {
  if (FItems.empty()) return;
  // The list is empty before the first item goes, as whatever an item's release does
  // may look at it.
  xml_detail::TSmallList<TVx_XmlElement*, 2> LOld(std::move(FItems));
  FItems.setFlag(LOld.flag());
  for (TVx_XmlElement* LItem : LOld) Dispose(LItem);
}

// ---------------------------------------------------------------------------
// TVx_XmlAttributeMap

bool TVx_XmlAttributeMap::Matches(const TVx_XmlAttribute* ANode, std::string_view pKey) const {
  if (!byPrefix() && ANode->kind() == vxNamespace) {
    if (pKey.substr(0, 6) != "xmlns:") return false;
    pKey.remove_prefix(6);
  }
  const std::string& LPrefix = ANode->namespace_();
  const std::string& LName = ANode->name();
  if (LPrefix.empty()) return pKey == LName;
  return pKey.size() == LPrefix.size() + 1 + LName.size() && pKey[LPrefix.size()] == ':' &&
         pKey.substr(0, LPrefix.size()) == LPrefix && pKey.substr(LPrefix.size() + 1) == LName;
}

std::string TVx_XmlAttributeMap::KeyOf(const TVx_XmlAttribute* ANode) const {
  return byPrefix() ? ANode->getQualifiedName() : ANode->attributeKey();
}

size_t TVx_XmlAttributeMap::IndexOf(std::string_view pKey) const {
  if (FIndex) {
    const size_t* LFound = FIndex->Find(pKey);
    return LFound ? *LFound : FItems.size();
  }
  for (size_t I = 0; I < FItems.size(); ++I)
    if (Matches(FItems[I].Node, pKey)) return I;
  return FItems.size();
}

void TVx_XmlAttributeMap::Reindex() {
  if (FItems.size() <= KIndexedAttributes) {
    FIndex.reset();
    return;
  }
  if (!FIndex) FIndex = std::make_unique<TDictionary<std::string, size_t>>();
  FIndex->Clear();
  // Two entries with one key (a rename gave one the other's): the first answers, as in a
  // short list.
  for (size_t I = 0; I < FItems.size(); ++I)
    if (auto [LPlace, LNew] = FIndex->TryEmplace(KeyOf(FItems[I].Node)); LNew) *LPlace = I;
}

TVx_XmlAttribute* TVx_XmlAttributeMap::Find(std::string_view pKey) const {
  const size_t LIndex = IndexOf(pKey);
  return LIndex < FItems.size() ? FItems[LIndex].Node : nullptr;
}

TVx_XmlAttribute* TVx_XmlAttributeMap::Put(std::string_view pKey, TVx_XmlAttribute* pNode) {
  const size_t LIndex = IndexOf(pKey);
  if (LIndex < FItems.size()) {
    TVx_XmlAttribute* LOld = FItems[LIndex].Node;
    FItems[LIndex].Node = pNode;
    return LOld == pNode ? nullptr : LOld;
  }
  FItems.push_back(TEntry{pNode});
  if (FIndex)
    FIndex->AddOrSetValue(std::string(pKey), FItems.size() - 1);
  else if (FItems.size() > KIndexedAttributes)
    Reindex();
  return nullptr;
}

bool TVx_XmlAttributeMap::Append(TVx_XmlAttribute* pNode) {
  if (FIndex || byPrefix() || pNode->kind() != vxAttribute) return false;
  const std::string& LPrefix = pNode->namespace_();
  const std::string& LName = pNode->name();
  // Names are short and mostly of different lengths: lengths first, then bytes.
  for (const TEntry& LEntry : FItems) {
    const TVx_XmlAttribute* LNode = LEntry.Node;
    if (LNode->kind() == vxNamespace) continue;  // keyed "xmlns:" and a prefix
    if (xml_detail::SameBytes(LNode->name(), LName) && xml_detail::SameBytes(LNode->namespace_(), LPrefix))
      return false;
  }
  FItems.push_back(TEntry{pNode});
  if (FItems.size() > KIndexedAttributes) Reindex();
  return true;
}

size_t TVx_XmlAttributeMap::PlaceOf(const TVx_XmlAttribute* pNode) const {
  const size_t LIndex = IndexOf(KeyOf(pNode));
  if (LIndex < FItems.size() && FItems[LIndex].Node == pNode) return LIndex;
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].Node == pNode) return I;
  return FItems.size();
}

bool TVx_XmlAttributeMap::Take(const TVx_XmlAttribute* pNode) {
  const size_t LIndex = PlaceOf(pNode);
  if (LIndex >= FItems.size()) return false;
  FItems.erase(LIndex);
  if (FIndex) Reindex();
  return true;
}

// ---------------------------------------------------------------------------
// TVx_XmlElement

TClass TVx_XmlElement::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVx_XmlElement>("TVx_XmlElement", "Vantrel.Xml.Node", TVx_XmlNode::ClassInfo()).Build();
  return LInfo;
}

TVx_XmlElement::TVx_XmlElement(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                               std::string_view pName)
    : TVx_XmlNode(pDocument, pParent, pNamespace, pName) {
  if (TVx_XmlElement* LParent = pParent ? pParent->asElement() : nullptr) LParent->add(this);
}

bool TVx_XmlElement::holdsAttribute(const TVx_XmlAttribute* ANode) const {
  return fHasAttributes && fAttributes.Holds(ANode);
}

bool TVx_XmlElement::holdsNamespace(const TVx_XmlAttribute* ANode) const {
  return fHasNamespaces && ANode->kind() == vxNamespace && fNamespaces->Holds(ANode);
}

TVx_XmlElement::~TVx_XmlElement() {
  FetchAhead(this);
  // The children first, while this element's attributes and declarations still answer
  // what a child asks of its parent as it goes (defined, attribute).
  fNodes.Clear();
  // Then the attributes, then the declarations, each node once (a declaration sits in
  // both maps) and only once out of its maps, so that a node asking its element as it
  // goes finds those still there and never one that went before it.
  fAttributes.ReleaseEach([this](TVx_XmlAttribute* ANode) {
    if (!holdsNamespace(ANode)) delete ANode;
  });
  if (fNamespaces) fNamespaces->ReleaseEach([](TVx_XmlAttribute* ANode) { delete ANode; });
}

void TVx_XmlElement::add(TVx_XmlElement* pNode) { appendChild(pNode); }

void TVx_XmlElement::remove(TVx_XmlElement* pNode) { fNodes.Remove(pNode); }

void TVx_XmlElement::clear() {
  fNodes.Clear();
  fHasNodes = false;
}

TVx_XmlElement* TVx_XmlElement::find(std::string_view pTagname) const {
  for (TVx_XmlElement* LNode : fNodes)
    if (LNode->fName == pTagname) return LNode;
  return nullptr;
}

TVx_XmlElement* TVx_XmlElement::find(TVx_XmlNodeClass pClass) const {
  for (TVx_XmlElement* LNode : fNodes)
    if (LNode->InheritsFrom(pClass)) return LNode;
  return nullptr;
}

TVx_XmlElement* TVx_XmlElement::searchUpwardsForNode(TVx_XmlNodeClass pClass) const {
  for (TVx_XmlElement* LNode = fParent ? fParent->asElement() : nullptr; LNode;
       LNode = LNode->fParent ? LNode->fParent->asElement() : nullptr)
    if (LNode->InheritsFrom(pClass)) return LNode;
  return nullptr;
}

TVx_XmlElement* TVx_XmlElement::searchUpwardsForNode(std::string_view pTagName) const {
  for (TVx_XmlElement* LNode = fParent ? fParent->asElement() : nullptr; LNode;
       LNode = LNode->fParent ? LNode->fParent->asElement() : nullptr)
    if (LNode->fName == pTagName) return LNode;
  return nullptr;
}

void TVx_XmlElement::addAttribute(TVx_XmlAttribute* pAttr) {
  fHasAttributes = true;
  // Its element from now on: a later change of its name rekeys this element's maps.
  pAttr->setParent(this);
  TVx_XmlAttribute* LOld = pAttr->kind() != vxNamespace && pAttr->namespace_().empty()
                               ? fAttributes.Put(pAttr->name(), pAttr)
                               : fAttributes.Put(pAttr->attributeKey(), pAttr);
  if (LOld) {
    // A declaration that gives way here leaves the namespace map too, so nothing keeps it.
    if (holdsNamespace(LOld)) fNamespaces->Take(LOld);
    delete LOld;
  }
}

void TVx_XmlElement::appendAttribute(TVx_XmlAttribute* pAttr) {
  fHasAttributes = true;
  if (!fAttributes.Append(pAttr)) TVx_XmlElement::addAttribute(pAttr);
}

TVx_XmlAttribute* TVx_XmlElement::findAttribute(std::string_view pAttr) const { return fAttributes.Find(pAttr); }

TVx_XmlAttribute* TVx_XmlElement::addAttribute(std::string_view pAttr, const TValue& pValue) {
  TVx_XmlAttribute* LAttr = findAttribute(pAttr);
  if (!LAttr) LAttr = new TVx_XmlAttribute(fDocument, this, "", pAttr);
  LAttr->setValue(pValue);
  return LAttr;
}

TVx_XmlAttribute* TVx_XmlElement::addAttribute(std::string_view pAttr, const std::string& pValue) {
  // Text is stored as it stands; no need to go through a typed value.
  TVx_XmlAttribute* LAttr = findAttribute(pAttr);
  if (!LAttr) LAttr = new TVx_XmlAttribute(fDocument, this, "", pAttr);
  LAttr->setRawValue(pValue);
  return LAttr;
}

TVx_XmlAttribute* TVx_XmlElement::addAttribute(std::string_view pAttr, int32_t pValue) {
  return addAttribute(pAttr, TValue::From(pValue));
}

TVx_XmlAttribute* TVx_XmlElement::addAttribute(std::string_view pAttr, bool pValue) {
  return addAttribute(pAttr, TValue::From(pValue));
}

TVx_XmlAttribute* TVx_XmlElement::addAttribute(std::string_view pAttr, double pValue) {
  return addAttribute(pAttr, TValue::From(pValue));
}

TVx_XmlAttribute* TVx_XmlElement::addAttribute(std::string_view pAttr, float pValue) {
  return addAttribute(pAttr, TValue::From(pValue));
}

// Typed results. Empty text counts as the empty value; Integer and Double convert
// to each other where the result type allows it; anything else raises EInvalidCast.

bool TVx_XmlElement::getAttribute(std::string_view pAttr, TValue& pValue) const {
  const TVx_XmlAttribute* LAttr = findAttribute(pAttr);
  pValue = LAttr ? LAttr->value() : TValue();
  return LAttr != nullptr;
}

bool TVx_XmlElement::getAttribute(std::string_view pAttr, std::string& pValue) const {
  TValue LValue;
  pValue.clear();
  if (!getAttribute(pAttr, LValue)) return false;
  if (!LValue.IsEmpty() && LValue.Kind() != TTypeKind::tkString) RaiseInvalidCast();
  pValue = LValue.AsString();
  return true;
}

bool TVx_XmlElement::getAttribute(std::string_view pAttr, int32_t& pValue) const {
  TValue LValue;
  pValue = 0;
  if (!getAttribute(pAttr, LValue)) return false;
  pValue = LValue.AsInteger();
  return true;
}

bool TVx_XmlElement::getAttribute(std::string_view pAttr, bool& pValue) const {
  TValue LValue;
  pValue = false;
  if (!getAttribute(pAttr, LValue)) return false;
  pValue = LValue.AsBoolean();
  return true;
}

bool TVx_XmlElement::getAttribute(std::string_view pAttr, double& pValue) const {
  TValue LValue;
  pValue = 0;
  if (!getAttribute(pAttr, LValue)) return false;
  switch (LValue.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
    case TTypeKind::tkFloat:
      pValue = LValue.AsDouble();
      return true;
    case TTypeKind::tkString: {
      // Text such as "1,5": read once as it stands, then with "," taken for ".".
      const std::string LText = LValue.AsString();
      const TFormatSettings& LFormat = formatSettings();
      if (TryReadFloat(LText, pValue, LFormat)) return true;
      return TryReadFloat(StringReplace(LText, ",", ".", rfReplaceAll), pValue, LFormat);
    }
    default:
      return false;
  }
}

bool TVx_XmlElement::getAttribute(std::string_view pAttr, float& pValue) const {
  TValue LValue;
  pValue = 0;
  if (!getAttribute(pAttr, LValue)) return false;
  pValue = LValue.AsSingle();
  return true;
}

void TVx_XmlElement::removeAttribute(TVx_XmlAttribute* pAttr) {
  if (!pAttr) return;
  if (holdsNamespace(pAttr)) fNamespaces->Take(pAttr);
  if (holdsAttribute(pAttr)) fAttributes.Take(pAttr);
  // Now the caller's: its later changes concern this element no more (which may be gone by then).
  if (pAttr->parent() == this) pAttr->setParent(nullptr);
}

void TVx_XmlElement::clearAttributes() {
  TVx_XmlAttributeMap LOld;
  std::swap(LOld, fAttributes);
  fHasAttributes = false;
  LOld.ForEach([&](TVx_XmlAttribute* ANode) {
    if (holdsNamespace(ANode)) fNamespaces->Take(ANode);
    delete ANode;
  });
}

void TVx_XmlElement::addNamespace(TVx_XmlNamespace* pNamespace) {
  fHasNamespaces = true;
  pNamespace->setParent(this);
  if (!fNamespaces) fNamespaces = std::make_unique<TVx_XmlAttributeMap>(true);
  if (TVx_XmlAttribute* LOld = fNamespaces->Put(pNamespace->getQualifiedName(), pNamespace)) {
    // Still listed as an attribute: that map keeps it.
    if (!holdsAttribute(LOld)) delete LOld;
  }
}

void TVx_XmlElement::removeNamespace(TVx_XmlNamespace* pNamespace) { removeAttribute(pNamespace); }

void TVx_XmlElement::clearNamespaces() {
  const std::unique_ptr<TVx_XmlAttributeMap> LOld = std::move(fNamespaces);
  fHasNamespaces = false;
  if (LOld) LOld->ForEach([&](TVx_XmlAttribute* ANode) {
    if (holdsAttribute(ANode)) fAttributes.Take(ANode);
    delete ANode;
  });
}

std::string TVx_XmlElement::attribute(std::string_view pIndex) const {
  const TVx_XmlAttribute* LAttr = findAttribute(pIndex);
  if (!LAttr || LAttr->getRawValue().empty()) return {};
  return VxValueToString(LAttr->value());
}

TVx_XmlAttribute* TVx_XmlElement::makeAttribute(std::string_view pIndex) {
  const size_t LColon = pIndex.find(':');
  if (LColon == std::string_view::npos) return new TVx_XmlAttribute(fDocument, this, "", pIndex);
  const std::string_view LPrefix = pIndex.substr(0, LColon), LName = pIndex.substr(LColon + 1);
  if (LPrefix.empty() || LName.empty() || LName.find(':') != std::string_view::npos)
    throw EVx_XmlParseError(dynamic_cast<const TVx_XmlDocument*>(fDocument), nullptr,
                            "invalid attribute name - incomplete namespace declaration");
  return new TVx_XmlAttribute(fDocument, this, LPrefix, LName);
}

void TVx_XmlElement::setAttribute(std::string_view pIndex, std::string_view pValue) {
  TVx_XmlAttribute* LAttr = findAttribute(pIndex);
  if (!LAttr) LAttr = makeAttribute(pIndex);
  LAttr->setValue(VxStringToValue(pValue, formatSettings()));
}

std::string TVx_XmlElement::attribute_raw(std::string_view pIndex) const {
  const std::string* LText = attributeRawPtr(pIndex);
  return LText ? *LText : std::string();
}

const std::string* TVx_XmlElement::attributeRawPtr(std::string_view pIndex) const {
  const TVx_XmlAttribute* LAttr = findAttribute(pIndex);
  return LAttr ? &LAttr->getRawValue() : nullptr;
}

void TVx_XmlElement::setAttribute_raw(std::string_view pIndex, std::string_view pValue) {
  TVx_XmlAttribute* LAttr = findAttribute(pIndex);
  if (!LAttr) LAttr = makeAttribute(pIndex);
  LAttr->setRawValue(pValue);
}

TVx_XmlNamespace* TVx_XmlElement::namespace_(std::string_view pIndex) const {
  return fNamespaces ? static_cast<TVx_XmlNamespace*>(fNamespaces->Find(pIndex)) : nullptr;
}

bool TVx_XmlElement::defined(std::string_view pNamespace) const {
  if (fNamespaces && fNamespaces->Find(pNamespace)) return true;
  return fParent ? fParent->defined(pNamespace) : false;
}

void TVx_XmlElement::toStream(TVx_StreamWriter& pStream) const {
  FetchAhead(this);
  const bool LBeautify = pStream.beautified();
  switch (fKind) {
    case vxDefault:
      pStream.write("<", LBeautify);
      break;
    case vxDocument:
    case vxStylesheet:
      pStream.write("<?", LBeautify);
      break;
    case vxData:
      pStream.write("<![CDATA[", LBeautify);
      break;
    case vxComment:
      pStream.write("<!--", LBeautify);
      break;
    default:
      throw EVx_XmlStoringError(dynamic_cast<const TVx_XmlDocument*>(fDocument), &pStream, "invalid node kind");
  }
  if (fKind == vxData || fKind == vxComment) {
    WriteValue(pStream, *this, "", fName, fValue, fKind == vxData ? TVx_Escape::Data : TVx_Escape::Comment);
    pStream.write(fKind == vxData ? "]]>" : "-->");
    if (LBeautify) pStream.crlf();
    return;
  }
  WriteQualifiedName(pStream, namespace_(), fName);
  if (fKind == vxDocument) {
    // The declaration carries exactly these three, in this order.
    static constexpr std::string_view LNames[] = {"version", "encoding", "standalone"};
    static constexpr std::string_view LDefaults[] = {"1.0", "UTF-8", "yes"};
    for (size_t I = 0; I < 3; ++I) {
      const TVx_XmlAttribute* LAttr = findAttribute(LNames[I]);
      WriteAttribute(pStream, *this, "", LNames[I], LAttr ? std::string_view(LAttr->getRawValue()) : LDefaults[I]);
    }
  } else {
    fAttributes.ForEach([&](const TVx_XmlAttribute* ANode) { ANode->toStream(pStream); });
  }
  if (fKind == vxDocument || fKind == vxStylesheet) {
    pStream.write("?>");
    if (LBeautify) pStream.crlf();
    for (const TVx_XmlElement* LChild : fNodes) LChild->toStream(pStream);
    return;
  }
  if (!fValue.empty() || childCount() > 0) {
    pStream.write('>');
    if (!fValue.empty()) WriteValue(pStream, *this, namespace_(), fName, fValue, TVx_Escape::Text);
    if (fHasNodes) {
      if (LBeautify) pStream.crlf();
      pStream.indent();
      for (const TVx_XmlElement* LChild : fNodes) LChild->toStream(pStream);
      pStream.outdent();
    }
    pStream.write("</", fHasNodes && LBeautify);
    WriteQualifiedName(pStream, namespace_(), fName);
    pStream.write('>');
  } else {
    pStream.write(" />");
  }
  if (LBeautify) pStream.crlf();
}

// ---------------------------------------------------------------------------
// TVx_XmlAttribute, TVx_XmlNamespace

TClass TVx_XmlAttribute::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVx_XmlAttribute>("TVx_XmlAttribute", "Vantrel.Xml.Node", TVx_XmlNode::ClassInfo()).Build();
  return LInfo;
}

TVx_XmlAttribute::TVx_XmlAttribute(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                                   std::string_view pName)
    : TVx_XmlNode(pDocument, pParent, pNamespace, pName) {
  fKind = vxAttribute;
  if (TVx_XmlElement* LParent = pParent ? pParent->asElement() : nullptr) LParent->addAttribute(this);
}

TVx_XmlAttribute::TVx_XmlAttribute(TUnplaced, TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                                   std::string_view pName)
    : TVx_XmlNode(pDocument, pParent, pNamespace, pName) {}

std::string TVx_XmlAttribute::attributeKey() const {
  return fKind == vxNamespace ? "xmlns:" + getQualifiedName() : getQualifiedName();
}

void TVx_XmlAttribute::toStream(TVx_StreamWriter& pStream) const {
  WriteAttribute(pStream, *this, namespace_(), fName, fValue);
}

TClass TVx_XmlNamespace::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVx_XmlNamespace>("TVx_XmlNamespace", "Vantrel.Xml.Node", TVx_XmlAttribute::ClassInfo()).Build();
  return LInfo;
}

TVx_XmlNamespace::TVx_XmlNamespace(TObject* pDocument, TVx_XmlNode* pParent, std::string_view pNamespace,
                                   std::string_view pName)
    : TVx_XmlAttribute(TUnplaced(), pDocument, pParent, pNamespace, pName) {
  fKind = vxNamespace;
  if (TVx_XmlElement* LParent = pParent ? pParent->asElement() : nullptr) {
    LParent->addAttribute(this);
    LParent->addNamespace(this);
  }
}

void TVx_XmlNamespace::toStream(TVx_StreamWriter& pStream) const {
  WriteAttribute(pStream, *this, "xmlns", fName, fValue);
}

}  // namespace vantrel
