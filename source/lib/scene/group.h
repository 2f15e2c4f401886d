// Transform nodes for two kinds of definition nodes of a loaded hierarchy. A segment
// stands for a segment definition and builds its sub-tree of meshes, vertex groups and
// further segments (the model dissolves segments after loading). A group stands for a
// prefab's group definition and carries its descriptive metadata; it builds no children.
#pragma once

#include <functional>
#include <string>

#include "lib/scene/transform.h"
#include "platform/rtl/time.h"

namespace vantrel {

class TVantrelSegment : public TVantrelTransform {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // A segment definition only (anything else is refused before the segment changes);
  // takes its Id as qualified name when it has none, names itself after it and builds
  // its children.
  void LoadFromDefinition(TCustomDef* ADef) override;
  // Meshes, vertex groups and segments; any other kind raises
  // "todo: <class> type not supported yet in hierarchy".
  void LoadChildrenFromDefinition(TCustomDef* ADef) override;
};

using TOnPrefabGroupEvent = std::function<void(TObject* ASender, TObject* APrefab)>;

class TVantrelGroup : public TVantrelTransform {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  const std::string& Author() const { return FAuthor; }
  void SetAuthor(const std::string& AValue) { FAuthor = AValue; }
  // The time stamp as text, "yyyy-mm-dd hh:nn:ss" both ways; text that does not read as
  // that gives time stamp 0.
  std::string Timestamp() const;
  void SetTimestamp(const std::string& AValue);
  TDateTime TimestampValue() const { return FTimestamp; }
  void SetTimestampValue(TDateTime AValue) { FTimestamp = AValue; }
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& AValue) { FVersion = AValue; }
  const std::string& License() const { return FLicense; }
  void SetLicense(const std::string& AValue) { FLicense = AValue; }
  const std::string& Link() const { return FLink; }
  void SetLink(const std::string& AValue) { FLink = AValue; }
  const std::string& Descr() const { return FDescr; }
  void SetDescr(const std::string& AValue) { FDescr = AValue; }

  // The transform part, then the metadata of a group definition.
  void LoadFromDefinition(TCustomDef* ADef) override;
  void StoreToDefinition(TCustomDef* ADef) override;
  // A group builds no children.
  void LoadChildrenFromDefinition(TCustomDef* ADef) override { (void)ADef; }

  // Raised by the prefab assets.
  TOnPrefabGroupEvent OnPrefabLoaded;
  TOnPrefabGroupEvent OnPrefabStored;

 private:
  std::string FAuthor;
  TDateTime FTimestamp = 0;
  std::string FVersion;
  std::string FLicense;
  std::string FLink;
  std::string FDescr;
};

void InitializeGroup();
void FinalizeGroup();

}  // namespace vantrel
