// Languages of the game-logic components: five language names with integer ids, the
// lookups between them, and TVantrelLanguageMap, a map from language name to text
// that dialogue items and events, inventory items and skills hold their multilingual
// texts in. The map stores itself as XML elements in the components' files and as JSON
// in their streamed properties; which entry a component shows is the component's
// choice.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/rtl/construction.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TJSONObject;
class TVx_XmlElement;

// The language table: "en-us", "en-uk", "de-de", "de-at", "de-ch" are the ids 0 to 4.
inline constexpr std::string_view LanguageNames[] = {"en-us", "en-uk", "de-de", "de-at", "de-ch"};

// The id of a language name (exact case); 0 for a name outside the table.
int32_t GetLanguageId(std::string_view AName);
// The name of a language id; "en-us" for an id outside the table.
std::string GetLanguageName(int32_t AId);

// An engine object, so that components can publish the maps they hold.
class TVantrelLanguageMap : public TObject, public TDictionary<std::string, std::string> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelLanguageMap() = default;
  TVantrelLanguageMap(const TVantrelLanguageMap&) = delete;
  TVantrelLanguageMap& operator=(const TVantrelLanguageMap&) = delete;
  ~TVantrelLanguageMap() override = default;

  // An element without children sets the one entry its "id" (or "lang") attribute
  // names to its text; an element with children, or the empty type="multilingual"
  // element of an empty map, replaces the map by its "lang" children (the text of
  // each is its first data section, or its own text).
  virtual void FromXml(TVx_XmlElement* ANode);
  // One "lang" element per entry, holding the text as a data section, inside a new
  // element ATagName of AParent (ACreateTag; without AParent the new element has no
  // parent and is the caller's) or inside AParent itself; returns the element that
  // holds them. Entries with nowhere to go (no AParent, no new element) raise
  // EArgumentNilException; an empty map then returns null.
  virtual TVx_XmlElement* ToXml(std::string_view ATagName, bool ACreateTag, TVx_XmlElement* AParent);
  // Becomes a copy of ASource (empty when null; a copy of itself changes nothing).
  virtual void Assign(const TVantrelLanguageMap* ASource);

  // {"Values": [{"Key": name, "Value": text}, ...]}; the caller owns the object.
  std::unique_ptr<TJSONObject> ToJSON() const;
  // Replaces the content by such an object; elements of another shape are skipped.
  void FromJSON(const TJSONObject* AData);

  // The map's own lock, held around its XML work and its copies.
  std::recursive_mutex& Lock() const { return FLock; }

 private:
  mutable std::recursive_mutex FLock;
};

}  // namespace vantrel
