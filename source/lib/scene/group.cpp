/*
 * Implements the segment and group transform nodes built from a loaded definition tree. A segment
 * checks the definition's kind and its whole child hierarchy before anything changes, then loads
 * the transform part, takes a name from the definition and builds its children through
 * BuildChildrenFromDefinition with the under-segment flag set. A group copies six metadata fields
 * to and from a group definition after the transform part, and shows its time stamp as text in a
 * fixed pattern. Both classes are registered together and unregistered in the reverse order.
 */
#include "lib/scene/group.h"

#include "lib/defs/def_types.h"
#include "lib/scene/mesh.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Used only to format the time stamp; parsing in SetTimestamp goes through TryStrToDateTime, which
// is not given this pattern.
constexpr char STimestampPattern[] = "yyyy-mm-dd hh:nn:ss";

}  // namespace

// ---------------------------------------------------------------------------
// TVantrelSegment

TClass TVantrelSegment::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelSegment>("TVantrelSegment", "Vantrel.Group", TVantrelTransform::ClassInfo()).Build();
  return LInfo;
}

void TVantrelSegment::LoadFromDefinition(TCustomDef* ADef) {
  // A definition that is no transform raises SNoTransformDef; a transform that is no segment
  // raises through RaiseInvalidCast; both happen before the segment changes.
  if (!dynamic_cast<TTransformDef*>(ADef)) throw Exception(SNoTransformDef);
  auto* LDef = dynamic_cast<TSegmentDef*>(ADef);
  if (!LDef) RaiseInvalidCast();
  // Checked as under a segment: group children are refused, and mesh children get no parent mesh
  // for their index check, so a vertex group directly under a segment raises.
  CheckDefinitionHierarchy(LDef, true);
  // The name is checked before loading so that a clash raises before the transform changes; it is
  // set only after the transform part has loaded.
  if (QualifiedName().empty()) CheckQualifiedName(LDef->Id());
  TVantrelTransform::LoadFromDefinition(LDef);
  if (QualifiedName().empty()) SetQualifiedName(LDef->Id());
  SetName(LDef->GetQualifiedComponentName());
  // Children are built last, after the segment has its name and transform.
  LoadChildrenFromDefinition(LDef);
}

void TVantrelSegment::LoadChildrenFromDefinition(TCustomDef* ADef) { BuildChildrenFromDefinition(this, ADef, true); }

// ---------------------------------------------------------------------------
// TVantrelGroup

TClass TVantrelGroup::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelGroup>("TVantrelGroup", "Vantrel.Group", TVantrelTransform::ClassInfo())
          .Property("Author", &TVantrelGroup::Author, &TVantrelGroup::SetAuthor)
          .Property("Timestamp", &TVantrelGroup::Timestamp, &TVantrelGroup::SetTimestamp)
          .Property("Version", &TVantrelGroup::Version, &TVantrelGroup::SetVersion)
          .Property("License", &TVantrelGroup::License, &TVantrelGroup::SetLicense)
          .Property("Link", &TVantrelGroup::Link, &TVantrelGroup::SetLink)
          .Property("Descr", &TVantrelGroup::Descr, &TVantrelGroup::SetDescr)
          .Event("OnPrefabLoaded", &TVantrelGroup::OnPrefabLoaded)
          .Event("OnPrefabStored", &TVantrelGroup::OnPrefabStored)
          .Field("FAuthor", &TVantrelGroup::FAuthor)
          .Field("FTimestamp", &TVantrelGroup::FTimestamp)
          .Field("FVersion", &TVantrelGroup::FVersion)
          .Field("FLicense", &TVantrelGroup::FLicense)
          .Field("FLink", &TVantrelGroup::FLink)
          .Field("FDescr", &TVantrelGroup::FDescr)
          .Field("OnPrefabLoaded", &TVantrelGroup::OnPrefabLoaded)
          .Field("OnPrefabStored", &TVantrelGroup::OnPrefabStored)
          .Build();
  return LInfo;
}

std::string TVantrelGroup::Timestamp() const { return FormatDateTime(STimestampPattern, FTimestamp); }

void TVantrelGroup::SetTimestamp(const std::string& AValue) {
  TDateTime LValue = 0;
  // A failed parse stores the default date rather than keeping the previous value, so the old time
  // stamp never survives a call.
  FTimestamp = TryStrToDateTime(AValue, LValue) ? LValue : TDateTime();
}

void TVantrelGroup::LoadFromDefinition(TCustomDef* ADef) {
  // The transform part loads whatever the definition's kind; a definition that is no group
  // definition leaves the metadata as it was.
  TVantrelTransform::LoadFromDefinition(ADef);
  if (auto* LDef = dynamic_cast<TGroupDef*>(ADef)) {
    FAuthor = LDef->Author;
    FTimestamp = LDef->Timestamp;
    FVersion = LDef->Version;
    FLicense = LDef->License;
    FLink = LDef->Link;
    FDescr = LDef->Descr;
  }
}

void TVantrelGroup::StoreToDefinition(TCustomDef* ADef) {
  TVantrelTransform::StoreToDefinition(ADef);
  // Mirrors LoadFromDefinition: only a group definition receives the six metadata fields.
  if (auto* LDef = dynamic_cast<TGroupDef*>(ADef)) {
    LDef->Author = FAuthor;
    LDef->Timestamp = FTimestamp;
    LDef->Version = FVersion;
    LDef->License = FLicense;
    LDef->Link = FLink;
    LDef->Descr = FDescr;
  }
}

// Segment first, then group; FinalizeGroup unregisters in the reverse order.
void InitializeGroup() { RegisterClasses({TVantrelSegment::ClassInfo(), TVantrelGroup::ClassInfo()}); }

void FinalizeGroup() {
  UnRegisterClass(TVantrelGroup::ClassInfo());
  UnRegisterClass(TVantrelSegment::ClassInfo());
}

}  // namespace vantrel
