// Language ids and language maps.
#include "lib/utils/language.h"

#include "lib/utils/parameters.h"
#include "lib/xml/node.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/json.h"

namespace vantrel {

TClass TVantrelLanguageMap::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelLanguageMap>("TVantrelLanguageMap", "Vantrel.Utils.Language", TObject::ClassInfo()).Build();
  return LInfo;
}

// Linear, case-sensitive search. An unknown name gives 0, the same id as "en-us", so the two
// cannot be told apart.
int32_t GetLanguageId(std::string_view AName) {
  for (size_t I = 0; I < std::size(LanguageNames); ++I)
    if (LanguageNames[I] == AName) return int32_t(I);
  return 0;
}

// Negative or too large ids fall back to the name of id 0.
std::string GetLanguageName(int32_t AId) {
  if (AId < 0 || size_t(AId) >= std::size(LanguageNames)) return std::string(LanguageNames[0]);
  return std::string(LanguageNames[size_t(AId)]);
}

// Keys are read and written as raw text: a key is any text (a language name or not),
// and one that looks like a number must come back as it was.
void TVantrelLanguageMap::FromXml(TVx_XmlElement* ANode) {
  // A null node changes nothing; the map is not cleared.
  if (!ANode) return;
  std::lock_guard LGuard(FLock);
  // The single-language form: an element without children, unless it is the empty
  // multilingual form that ToXml writes for an empty map.
  if (!ANode->nodes() && ANode->attribute_raw("type") != "multilingual") {
    // "id" takes precedence over "lang". Without either, nothing changes, and this form never
    // clears other entries.
    const std::string* LKey = ANode->attributeRawPtr("id");
    if (!LKey) LKey = ANode->attributeRawPtr("lang");
    if (LKey) AddOrSetValue(*LKey, ANode->getRawValue());
    return;
  }
  // Only the multilingual form replaces the whole map.
  Clear();
  if (!ANode->nodes()) return;
  for (TVx_XmlElement* LChild : *ANode->nodes()) {
    if (LChild->name() != "lang") continue;
    const std::string* LKey = LChild->attributeRawPtr("id");
    // Non-"lang" children and "lang" elements without an id are skipped. A repeated id keeps the
    // last text.
    if (!LKey) continue;
    if (!LChild->nodes()) {
      AddOrSetValue(*LKey, LChild->getRawValue());
      continue;
    }
    // Only the first data section counts; a "lang" element whose children include none adds no
    // entry.
    for (TVx_XmlElement* LData : *LChild->nodes()) {
      if (LData->kind() != vxData) continue;
      AddOrSetValue(*LKey, LData->getRawValue());
      break;
    }
  }
}

TVx_XmlElement* TVantrelLanguageMap::ToXml(std::string_view ATagName, bool ACreateTag, TVx_XmlElement* AParent) {
  std::lock_guard LGuard(FLock);
  TVx_XmlElement* LHolder = AParent;
  // With no parent and no new tag, an empty map returns null (LHolder is AParent) instead of
  // throwing.
  if (!ACreateTag && !AParent && !IsEmpty()) throw EArgumentNilException(Format(SArgumentNil, "AParent"));
  if (ACreateTag) {
    // With AParent, the new element is attached to it and its document.
    LHolder = new TVx_XmlElement(AParent ? AParent->document() : nullptr, AParent, "", ATagName);
    LHolder->setAttribute_raw("type", "multilingual");
  }
  for (const auto& LPair : *this) {
    auto* LLang = new TVx_XmlElement(LHolder->document(), LHolder, "", "lang");
    LLang->setAttribute_raw("id", LPair.Key);
    auto* LData = new TVx_XmlElement(LHolder->document(), LLang, "", "");
    LData->setKind(vxData);
    LData->setRawValue(LPair.Value);
  }
  return LHolder;
}

void TVantrelLanguageMap::Assign(const TVantrelLanguageMap* ASource) {
  // Returning here keeps Clear from emptying the very map that would be copied.
  if (ASource == this) return;
  Clear();
  if (!ASource) return;
  std::lock_guard LGuard(FLock);
  for (const auto& LPair : *ASource) AddOrSetValue(LPair.Key, LPair.Value);
}

std::unique_ptr<TJSONObject> TVantrelLanguageMap::ToJSON() const {
  TJSONArray* LValues;
  std::unique_ptr<TJSONObject> LResult = NewKeyValuesJSON(LValues);
  for (const auto& LPair : *this) AddKeyValueJSON(*LValues, LPair.Key, std::make_unique<TJSONString>(LPair.Value));
  return LResult;
}

// Non-string values are skipped; the map is cleared even when AData yields nothing.
void TVantrelLanguageMap::FromJSON(const TJSONObject* AData) {
  Clear();
  ForEachKeyValueJSON(AData, [this](const std::string& AKey, const TJSONValue& AValue) {
    if (const auto* LText = dynamic_cast<const TJSONString*>(&AValue)) AddOrSetValue(AKey, LText->Text());
  });
}

}  // namespace vantrel
