/*
 * Copies a component and everything it owns. Duplicate is the entry point: it may add material
 * sources to the ignore list, copies the root through RawDuplicate, then fills the object fields
 * and parents that waited for copies made later. RawDuplicate builds each copy through the class's
 * constructor chain and maps source to copy before anything else. It then copies fields and the
 * name, re-inserts the copy into its owner, sets or defers its parent, and walks the owned
 * components. A field whose referent has no copy yet is queued, and AddObjectMap replays that
 * queue whenever a waited-for source gets its copy. The free functions search an owned tree by
 * exact class and pick unused component names.
 */
#include "lib/utils/duplication.h"

#include <algorithm>
#include <cctype>

#include "platform/fmx/controls3d.h"
#include "platform/fmx/fmx_object.h"
#include "platform/fmx/material.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

constexpr char SClassIgnored[] = "<WARNING> [RawDuplicate] Class ignored for duplication %s";
constexpr char SAlreadyDuplicated[] = "<WARNING> [RawDuplicate] Component already duplicated %s.%s";
constexpr char SParentNotResolved[] = "<WARNING> failed to resolve parent object - duplicated object not found for %s.%s";
constexpr char SDynArrayIgnored[] = "<NOTICE> DynArray field ignored %s.%s";

// How many GUID-based names GenerateComponentName tries before it gives up and returns an empty
// name.
constexpr int GeneratedNameTries = 11;

// A new instance of AClass made by its constructor chain with AOwner as owner.
TComponent* NewComponentOfClass(TClass AClass, TComponent* AOwner) {
  // The instance is allocated first and constructed separately, so that a failing constructor can
  // be undone here.
  auto* LComponent = static_cast<TComponent*>(AClass->NewInstance());
  try {
    LComponent->Construct(AOwner);
    LComponent->AfterConstruction();
  } catch (...) {
    // A half-built instance is freed before the exception is rethrown, so no caller ever gets it
    // or maps it.
    LComponent->Free();
    throw;
  }
  return LComponent;
}

}  // namespace

TClass TVantrelDuplicator::ClassInfo() {
  // The function-local static builds the class info once and then returns the same value on every
  // call.
  static const TClass LInfo =
      TClassBuilder<TVantrelDuplicator>("TVantrelDuplicator", "Vantrel.Utils.Duplication", TObject::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelDuplicator::TVantrelDuplicator() {
  // Assigning another handler replaces this one, and IDuplicatable::DoDuplicate is then called
  // only if the new handler calls it.
  OnDuplicate = [](TComponent* ASource, TComponent* AClone, TVantrelDuplicator* ADuplicator) {
    if (auto* LFixUp = dynamic_cast<IDuplicatable*>(AClone)) LFixUp->DoDuplicate(ASource, ADuplicator);
  };
}

bool TVantrelDuplicator::ClassIgnored(TClass AClass) const {
  if (!AClass) return false;
  // InheritsFrom makes every descendant of an ignored class ignored too; a null class is never
  // ignored.
  return std::any_of(FIgnoreClasses.begin(), FIgnoreClasses.end(),
                     [AClass](TClass AIgnored) { return AClass->InheritsFrom(AIgnored); });
}

void TVantrelDuplicator::AddObjectMap(TObject* ASource, TObject* AClone) {
  FObjectMap.Add(ASource, AClone);
  // The counter check keeps the common case to one hash lookup; the late list is walked only when
  // an entry waits for this source.
  if (FWaiting.contains(ASource)) RunLateResolve();
}

void TVantrelDuplicator::AddLateResolve(TObject* ASource, const TFieldInfo* AField, TObject* AClone) {
  FLateResolve.push_back({ASource, AField, AClone});
  ++FWaiting[ASource];
}

void TVantrelDuplicator::RunLateResolve() {
  size_t I = 0;
  while (I < FLateResolve.size()) {
    // The entry is copied by value, because the erase below moves the vector's elements and
    // LEntry.Source is still read afterwards.
    const TVantrelLateResolveEntry LEntry = FLateResolve[I];
    TObject* const* LCopy = FObjectMap.Find(LEntry.Source);
    // Entries whose source has no copy yet stay in place, and the index moves past them.
    if (!LCopy) {
      ++I;
      continue;
    }
    if (LEntry.Field->GetObject(*LEntry.Ref) != *LCopy) LEntry.Field->SetObject(*LEntry.Ref, *LCopy);
    FLateResolve.erase(FLateResolve.begin() + static_cast<ptrdiff_t>(I));
    // The counter is removed at zero, so that FWaiting.contains in AddObjectMap stays exact.
    if (--FWaiting[LEntry.Source] == 0) FWaiting.erase(LEntry.Source);
  }
}

TComponent* TVantrelDuplicator::Duplicate(TComponent* AObj, TComponent* AOwner, TDuplicationFlags AFlags) {
  // The ignore list belongs to the duplicator and persists across calls; the count check stops the
  // material class from being added twice.
  if (AFlags.Contains(dfIgnoreMaterials) && !std::count(FIgnoreClasses.begin(), FIgnoreClasses.end(),
                                                        TMaterialSource::ClassInfo()))
    FIgnoreClasses.push_back(TMaterialSource::ClassInfo());
  TComponent* LResult = RawDuplicate(AObj, AOwner);
  // Entries whose source was never copied, such as objects outside the copied tree, stay queued.
  // Their fields keep what the copy's constructor gave them.
  RunLateResolve();
  // Parents copied after their children: now every copy exists.
  for (const auto& LPair : FResolveParent) {
    auto* LCopy = static_cast<TFmxObject*>(LPair.Key);
    if (TObject* const* LParentCopy = FObjectMap.Find(LPair.Value))
      LCopy->SetParent(dynamic_cast<TFmxObject*>(*LParentCopy));
    else
      Log.d(SParentNotResolved, LCopy->ClassName(), LCopy->Name());
  }
  return LResult;
}

TComponent* TVantrelDuplicator::RawDuplicate(TComponent* ASource, TComponent* AOwner) {
  if (ClassIgnored(ASource->ClassType())) {
    // An ignored source is mapped to itself, so later fields that refer to it keep pointing at the
    // shared original; its owner is not changed.
    AddObjectMap(ASource, ASource);
    Log.d(SClassIgnored, ASource->ClassName());
    return ASource;
  }
  if (TObject* const* LEarlier = FObjectMap.Find(ASource)) {
    Log.d(SAlreadyDuplicated, ASource->ClassName(), ASource->Name());
    // A source mapped earlier returns the copy made then, so nothing is copied twice. It may have
    // been mapped by an earlier Duplicate call on this duplicator or by MapSubComponentField.
    return static_cast<TComponent*>(*LEarlier);
  }
  TComponent* LCopy = NewComponentOfClass(ASource->ClassType(), AOwner);
  // The mapping comes before the field copy, so a field that points at the source itself, or a
  // child field that points back at it, finds the copy at once.
  AddObjectMap(ASource, LCopy);
  CopyFields(LCopy, ASource);
  // The name is set after the fields, because CopyFields skips FName and the copy's owner is known
  // by then.
  CopyName(LCopy, ASource);
  if (auto* LFixUp = dynamic_cast<IDuplicatable*>(LCopy)) LFixUp->FieldsDuplicated(ASource, this);
  // Inserted once more, so that the owner hears of the copy with its fields in place.
  if (AOwner) {
    AOwner->RemoveComponent(LCopy);
    AOwner->InsertComponent(LCopy);
  }
  if (auto* LSource = dynamic_cast<TFmxObject*>(ASource); LSource && LSource->Parent()) {
    if (TObject* const* LParentCopy = FObjectMap.Find(LSource->Parent()))
      static_cast<TFmxObject*>(LCopy)->SetParent(dynamic_cast<TFmxObject*>(*LParentCopy));
    else
      FResolveParent.AddOrSetValue(LCopy, LSource->Parent());
  }
  // Children are copied after the mapping and the parent link exist, so a child's parent lookup
  // above finds this copy.
  DuplicateChildren(ASource, LCopy);
  // The copy keeps the source's own matrix as copied; only what derives from it is redone.
  // The source is left alone.
  if (auto* LControl = dynamic_cast<TControl3D*>(LCopy)) {
    LControl->RecalcAbsolute();
    LControl->RebuildRenderingList();
    LControl->Repaint();
  }
  // The hook runs last, after the whole owned subtree has been copied.
  if (OnDuplicate) OnDuplicate(ASource, LCopy, this);
  return LCopy;
}

void TVantrelDuplicator::DuplicateChildren(TComponent* ASource, TComponent* AClone) {
  const int LCount = ASource->ComponentCount();
  // The count is captured and also checked live. The loop stops early if the source's list shrinks
  // during the walk, and it never visits components added beyond the original count.
  for (int I = 0; I < LCount && I < ASource->ComponentCount(); ++I) {
    TComponent* LChild = ASource->Components(I);
    if (TObject* LCounterpart = MapSubComponentField(AClone, ASource, LChild))
      DuplicateChildren(LChild, static_cast<TComponent*>(LCounterpart));
    else
      RawDuplicate(LChild, AClone);
  }
}

TObject* TVantrelDuplicator::MapSubComponentField(TComponent* AClone, TComponent* ASource, TComponent* AChild) {
  for (const TFieldInfo* LField : AClone->ClassType()->Fields()) {
    if (LField->Kind() != TFieldKind::fkObject) continue;
    if (LField->GetObject(*ASource) != AChild) continue;
    TObject* LValue = LField->GetObject(*AClone);
    // A null value, or a field that shares the very same child, is no counterpart; the first field
    // that passes is used.
    if (!LValue || LValue == AChild) continue;
    AddObjectMap(AChild, LValue);
    return LValue;
  }
  return nullptr;
}

void TVantrelDuplicator::CopyFields(TComponent* AClone, TComponent* ASource) {
  // The copy has the source's exact class, so the copy's field list also describes the source.
  for (const TFieldInfo* LField : AClone->ClassType()->Fields()) {
    const std::string& LName = LField->Name();
    switch (LField->Kind()) {
      case TFieldKind::fkDynArray:
        Log.d(SDynArrayIgnored, AClone->ClassName(), LName);
        break;
      case TFieldKind::fkValue:
        // The name goes through the naming rules afterwards (CopyName).
        if (LName == "FName") break;
        // Of the plain pointers (definitions), only the definition the source was built
        // from is shared. Any other one (a definition the object made for itself and
        // frees) stays the copy's own, as its constructor set it.
        if (LField->IsPointer() && LName != "FDef") break;
        // What remains here is a plain value, or the shared FDef pointer, copied raw from source
        // to copy.
        LField->CopyValue(*AClone, *ASource);
        break;
      case TFieldKind::fkObject: {
        // The owner and the parent are set through construction, InsertComponent and SetParent,
        // never by a raw field copy.
        if (LName == "FOwner" || LName == "FParent") break;
        TObject* LValue = LField->GetObject(*ASource);
        // A reference to nothing has no copy to wait for: the copy keeps what its
        // constructor gave it.
        if (!LValue) break;
        if (TObject* const* LCopy = FObjectMap.Find(LValue)) {
          // If the referent has already been copied, the field points at that copy; for an ignored
          // class, that copy is the referent itself.
          LField->SetObject(*AClone, *LCopy);
          break;
        }
        TObject* LCurrent = LField->GetObject(*AClone);
        // A field carrying any of these reference flags is never filled by Assign; it is always
        // relinked.
        const TFieldFlags LRefFlags{TFieldFlag::ffUnsafe, TFieldFlag::ffWeak, TFieldFlag::ffRef, TFieldFlag::ffVolatile};
        // Assign is used only when the copy already holds a different object of a class that is
        // not ignored, and the field is not generic and has an Assign.
        if ((LField->Flags() * LRefFlags).IsEmpty() && LCurrent && LCurrent != LValue &&
            !ClassIgnored(LField->DeclaredClass()) && !LField->IsGeneric() && LField->HasAssign()) {
          // A sub-object the copy's constructor made: filled, not replaced.
          auto* LTarget = dynamic_cast<TPersistent*>(LCurrent);
          auto* LFrom = dynamic_cast<TPersistent*>(LValue);
          if (LTarget && LFrom) {
            LTarget->Assign(LFrom);
            break;
          }
        }
        // Any case not handled above waits until the referent gets a copy; if it never gets one,
        // the field keeps its constructor value.
        AddLateResolve(LValue, LField, AClone);
        break;
      }
    }
  }
}

void TVantrelDuplicator::CopyName(TComponent* AClone, const TComponent* ASource) {
  const std::string& LName = ASource->Name();
  // A source without a name leaves the copy with the name its construction gave it.
  if (LName.empty()) return;
  // A copy placed beside its source under one owner must not take the source's name.
  if (ComponentNameAvailable(AClone, LName)) {
    AClone->SetName(LName);
    return;
  }
  const std::string LGenerated = GenerateComponentName(AClone);
  // If all tries fail, the copy keeps its current name.
  if (!LGenerated.empty()) AClone->SetName(LGenerated);
}

// ---------------------------------------------------------------------------

TComponent* FindComponentByExactClass(TComponent* AComponent, TClass AClass) {
  if (!AComponent) return nullptr;
  // The root is tested first, then each owned component's subtree in turn, with exact class
  // equality.
  if (AComponent->ClassType() == AClass) return AComponent;
  for (int I = 0; I < AComponent->ComponentCount(); ++I)
    if (TComponent* LFound = FindComponentByExactClass(AComponent->Components(I), AClass)) return LFound;
  return nullptr;
}

bool ComponentNameAvailable(const TComponent* AComponent, const std::string& AName) {
  // The global hook is optional; when it is set and rejects the name, the owner is not consulted.
  if (IsUniqueGlobalComponentNameProc && !IsUniqueGlobalComponentNameProc(AComponent, AName)) return false;
  const TComponent* LOwner = AComponent->Owner();
  // A component without an owner depends only on the hook.
  return !LOwner || !LOwner->FindComponent(AName);
}

std::string GenerateComponentName(const TComponent* AComponent) {
  std::string LPrefix = AComponent->ClassName();
  // For example, class "TCube" gives the prefix "Cube_".
  if (!LPrefix.empty() && LPrefix[0] == 'T') LPrefix.erase(0, 1);
  LPrefix += '_';
  for (int LTry = 0; LTry < GeneratedNameTries; ++LTry) {
    std::string LName = LPrefix;
    // Only the hex digits of the GUID string are kept, lower-cased, so any separators are dropped.
    for (char C : TGUID::NewGuid().ToString())
      if (std::isxdigit(static_cast<unsigned char>(C))) LName += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    if (ComponentNameAvailable(AComponent, LName)) return LName;
  }
  return {};
}

}  // namespace vantrel
