/*
 * Implements the engine's base 3D control and the free helpers declared beside it. Each control
 * keeps a dictionary of child controls keyed by qualified name. BeforeDestruction on the child and
 * free notifications on the parent keep that dictionary free of destroyed controls, and
 * SetQualifiedName, AddControl and MoveControlTo each refuse a key that is already held.
 * Separately, a process-wide table under one mutex maps each definition to the controls listed
 * under it. ListUnder updates the table, and ForgetDefinitionTree empties it for a whole transform
 * tree; the model-definition freeing hook installed on the first listing change calls
 * ForgetDefinitionTree. The remaining functions pick along a ray, search owned-component and
 * parent trees, and register the class.
 */
#include "lib/scene/controls.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "lib/context/context.h"
#include "lib/defs/def_types.h"
#include "lib/scene/mesh.h"
#include "lib/utils/geometry.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SControlExists[] = "control \"%s\" already exists in %s";
constexpr char SResultListNotAssigned[] = "result list not assigned";
// Logged, not raised: a source key whose control has no copy in the duplicator's map is dropped
// from the copy.
constexpr char SControlNotDuplicated[] = "<WARNING> TVantrelControl.DoDuplicate - cannot find duplicated control %s";

// The parent comes first; without one, the owner is cast to a platform object, which gives null
// when the owner is only a component or absent.
TFmxObject* SearchStart(const TFmxObject* AObject) {
  if (!AObject) return nullptr;
  if (TFmxObject* LParent = AObject->Parent()) return LParent;
  return dynamic_cast<TFmxObject*>(AObject->Owner());
}

// The controls showing each definition, wherever they were moved. Models are loaded on
// other threads too. Never freed: controls may go after static destruction began.
struct TShownDefinitions {
  // The controls showing one definition, each knowing its place in the list (a control
  // leaves it in constant time, however many show the definition), and how many of them
  // hold it.
  struct TShowing {
    // Each listed control's FListedPlace is its index in this vector.
    std::vector<TVantrelControl*> Controls;
    // The number of listed controls whose FListedHolder was true when they joined.
    int Holders = 0;
  };
  // Also guards every control's FListedDef, FListedPlace and FListedHolder, which ListUnder writes
  // and ListedUnder reads under it.
  std::mutex Lock;
  std::unordered_map<const TCustomDef*, TShowing> Definitions;
};

TShownDefinitions& ShownDefinitions() {
  // A function-local static is initialized once even when the first calls race on several threads.
  static auto* LShown = new TShownDefinitions();
  return *LShown;
}

// ADef and the definitions below it in its transform tree.
void CollectDefinitionTree(const TCustomDef* ADef, std::vector<const TCustomDef*>& AResult) {
  // Pre-order: ADef, then each child's subtree in index order; a definition that is not a
  // transform adds only itself.
  AResult.push_back(ADef);
  if (const auto* LTransform = dynamic_cast<const TTransformDef*>(ADef))
    for (int I = 0; I < LTransform->ChildCount(); ++I) CollectDefinitionTree(LTransform->Children()->Items(I), AResult);
}

}  // namespace

// ---------------------------------------------------------------------------
// TVantrelControl

TClass TVantrelControl::ClassInfo() {
  // Built on the first call only; the Opaque default of true matches what Construct sets.
  static const TClass LInfo =
      TClassBuilder<TVantrelControl>("TVantrelControl", "Vantrel.Controls", TControl3D::ClassInfo())
          .Property("QualifiedName", &TVantrelControl::QualifiedName, &TVantrelControl::SetQualifiedName)
          .Property("Opaque", &TControl3D::Opaque, &TControl3D::SetOpaque)
          .Default(true)
          .Field("FQualifiedName", &TVantrelControl::FQualifiedName)
          .Field("FDef", &TVantrelControl::FDef)
          .Field("FFrustumCullingCheck", &TVantrelControl::FFrustumCullingCheck)
          .Build();
  return LInfo;
}

void TVantrelControl::Construct(TComponent* AOwner) {
  TControl3D::Construct(AOwner);
  FFrustumCullingCheck = true;
  SetOpaque(true);
}

void TVantrelControl::BeforeDestruction() {
  // Every key of this control leaves the parent's dictionary, whatever it was registered
  // under, so no dictionary keeps a freed control.
  if (auto* LParent = dynamic_cast<TVantrelControl*>(Parent())) LParent->RemoveControl(this);
  TControl3D::BeforeDestruction();
}

// Takes the control out of the shown-definitions table, so the table never keeps a destroyed
// control; a control that was never listed returns at once.
TVantrelControl::~TVantrelControl() { ListUnder(nullptr); }

void TVantrelControl::SetDef(TCustomDef* AValue) {
  // FDef is stored before listing, so the listing and Def() agree.
  FDef = AValue;
  ListUnder(AValue);
}

void TVantrelControl::ListUnder(TCustomDef* ADef) {
  // An unchanged listing returns before the hook and the lock, so setting the same definition
  // twice lists the control once.
  if (FListedDef == ADef) return;
  // A model definition freed by whoever owns it (a package, the last model showing it)
  // reaches the controls moved out of its models too.
  static const bool LHooked =
      (SetModelDefFreeingProc([](const TModelDef* AFreed) { ForgetDefinitionTree(AFreed); }), true);
  (void)LHooked;
  TShownDefinitions& LShown = ShownDefinitions();
  // One lock covers both leaving the old list and joining the new one, so another thread sees the
  // control under the old definition or the new one, never halfway.
  std::lock_guard LLock(LShown.Lock);
  if (FListedDef) {
    auto LIt = LShown.Definitions.find(FListedDef);
    if (LIt != LShown.Definitions.end()) {
      // The last control of the list takes this one's place.
      std::vector<TVantrelControl*>& LControls = LIt->second.Controls;
      // Example: in [A, B, C], B leaves from place 1. C is written to place 1 and its FListedPlace
      // becomes 1, and the pop leaves [A, C]. When the leaving control is the last, it overwrites
      // itself and the pop removes it.
      TVantrelControl* LLast = LControls.back();
      LControls[FListedPlace] = LLast;
      LLast->FListedPlace = FListedPlace;
      LControls.pop_back();
      // The flag recorded on joining is used, not a fresh answer, so Holders drops by exactly what
      // it gained.
      if (FListedHolder) --LIt->second.Holders;
      // Empty lists are erased, so every entry has at least one control; LLastShowing's back() and
      // ForgetDefinitionTree's empty check rely on this.
      if (LControls.empty()) LShown.Definitions.erase(LIt);
    }
  }
  FListedDef = ADef;
  if (!ADef) return;
  // operator[] creates the empty entry on the first control listed under ADef.
  TShownDefinitions::TShowing& LShowing = LShown.Definitions[ADef];
  // The size before the push is the index the control is about to take.
  FListedPlace = LShowing.Controls.size();
  // Asked once, under the lock, and stored; a later change of the answer does not alter Holders
  // until the control is listed again.
  FListedHolder = HoldsShownDefinition();
  LShowing.Controls.push_back(this);
  LShowing.Holders += FListedHolder;
}

// Returns a copy made under the lock, so the caller may walk it while controls join or leave on
// other threads; it may be stale by then.
std::vector<TVantrelControl*> TVantrelControl::ControlsShowing(const TCustomDef* ADef) {
  TShownDefinitions& LShown = ShownDefinitions();
  std::lock_guard LLock(LShown.Lock);
  auto LIt = LShown.Definitions.find(ADef);
  return LIt == LShown.Definitions.end() ? std::vector<TVantrelControl*>() : LIt->second.Controls;
}

int TVantrelControl::HoldersShowing(const TCustomDef* ADef) {
  TShownDefinitions& LShown = ShownDefinitions();
  std::lock_guard LLock(LShown.Lock);
  auto LIt = LShown.Definitions.find(ADef);
  return LIt == LShown.Definitions.end() ? 0 : LIt->second.Holders;
}

bool TVantrelControl::ListedUnder(const TCustomDef* ADef) const {
  TShownDefinitions& LShown = ShownDefinitions();
  std::lock_guard LLock(LShown.Lock);
  // Locked because ListUnder may be rewriting FListedDef on another thread.
  return FListedDef == ADef;
}

void TVantrelControl::ForgetDefinitionTree(const TCustomDef* ADef) {
  if (!ADef) return;
  {
    TShownDefinitions& LShown = ShownDefinitions();
    std::lock_guard LLock(LShown.Lock);
    // Nothing is listed: the tree is not even walked. The lock is released before the loop because
    // SetDef takes it again through ListUnder and std::mutex is not recursive.
    if (LShown.Definitions.empty()) return;
  }
  std::vector<const TCustomDef*> LDefinitions;
  CollectDefinitionTree(ADef, LDefinitions);
  // Each control letting go leaves the list, and may free others (a model its definition,
  // which reaches the controls showing that): the next one is taken from the list as it
  // is then, never from a copy.
  auto LLastShowing = [](const TCustomDef* ADef) -> TVantrelControl* {
    TShownDefinitions& LShown = ShownDefinitions();
    std::lock_guard LLock(LShown.Lock);
    auto LIt = LShown.Definitions.find(ADef);
    return LIt == LShown.Definitions.end() ? nullptr : LIt->second.Controls.back();
  };
  for (const TCustomDef* LDef : LDefinitions)
    while (TVantrelControl* LControl = LLastShowing(LDef)) LControl->SetDef(nullptr);
}

void RaiseControlExists(const std::string& AName, const std::string& AHolder) {
  throw Exception(Format(SControlExists, AName, AHolder));
}

// An empty generated name leaves the current name unchanged and raises nothing.
void TVantrelControl::SetName(const std::string& ANewName) {
  if (ComponentNameAvailable(this, ANewName)) {
    TControl3D::SetName(ANewName);
    return;
  }
  const std::string LGenerated = GenerateComponentName(this);
  if (!LGenerated.empty()) TControl3D::SetName(LGenerated);
}

void TVantrelControl::CheckQualifiedName(const std::string& AValue) const {
  const auto* LParent = dynamic_cast<const TVantrelControl*>(Parent());
  // Without a control parent there is no dictionary to clash with; a key held by this control
  // itself passes.
  if (!LParent) return;
  if (const auto* LHolder = LParent->FControls.Find(AValue); LHolder && *LHolder != this)
    RaiseControlExists(AValue, LParent->FQualifiedName);
}

void TVantrelControl::SetQualifiedName(const std::string& AValue) {
  // A key held by another control is refused; the old name and key then stay.
  CheckQualifiedName(AValue);
  auto* LParent = dynamic_cast<TVantrelControl*>(Parent());
  // Without a control parent only the field changes.
  if (!LParent) {
    FQualifiedName = AValue;
    return;
  }
  // Already registered under AValue: adding again would raise, so only the field is stored.
  if (const auto* LHolder = LParent->FControls.Find(AValue); LHolder && *LHolder == this) {
    FQualifiedName = AValue;
    return;
  }
  // The new key goes in before the old one comes out. Example: renaming "A" to "B" adds B for this
  // control, then removes A. A is removed only if it maps to this control, so a key held by
  // another control stays.
  LParent->AddControl(AValue, this);
  if (const auto* LOld = LParent->FControls.Find(FQualifiedName); LOld && *LOld == this && FQualifiedName != AValue)
    LParent->FControls.Remove(FQualifiedName);
  FQualifiedName = AValue;
}

void TVantrelControl::ParentChanged() {
  // The base handler runs first, so DoParentChanged sees the new parent.
  TControl3D::ParentChanged();
  DoParentChanged(Parent());
}

void TVantrelControl::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl3D::Notification(AComponent, AOperation);
  // A control going away leaves every key it held here; a component only changing its
  // owner stays.
  if (AOperation == opRemove && !FControls.IsEmpty() && AComponent != this && AComponent->IsDestroying())
    if (auto* LControl = dynamic_cast<TVantrelControl*>(AComponent)) RemoveControl(LControl);
}

void TVantrelControl::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  auto* LSource = dynamic_cast<TVantrelControl*>(ASource);
  // Duplication is only supported from another TVantrelControl.
  if (!LSource) RaiseInvalidCast();
  // The copy received FDef as a plain field, so it is counted as showing it here.
  ListShownDefinition();
  // Keys are kept while the controls are remapped to their copies. AddOrSetValue overwrites a key
  // the copy already has instead of raising. FreeNotification makes Notification drop the key when
  // the copied control is destroyed.
  for (const auto& LPair : LSource->FControls) {
    TObject* const* LCopy = ADuplicator->ObjectMap().Find(static_cast<TObject*>(LPair.Value));
    auto* LControl = LCopy ? dynamic_cast<TVantrelControl*>(*LCopy) : nullptr;
    if (!LControl) {
      Log.d(SControlNotDuplicated, LPair.Key);
      continue;
    }
    FControls.AddOrSetValue(LPair.Key, LControl);
    FreeNotification(LControl);
  }
}

void TVantrelControl::LoadFromDefinition(TCustomDef* ADef) {
  (void)ADef;
  RaiseAbstractError();
}

void TVantrelControl::StoreToDefinition(TCustomDef* ADef) {
  (void)ADef;
  RaiseAbstractError();
}

std::string TVantrelControl::GetControlName(const TVantrelControl* AControl) const {
  // Returns the first key in dictionary order for AControl. An empty result means no key, which is
  // how MoveControlTo reads it.
  for (const auto& LPair : FControls)
    if (LPair.Value == AControl) return LPair.Key;
  return {};
}

void TVantrelControl::AddControl(const std::string& AName, TVantrelControl* AControl) {
  // Raises before adding, so a duplicate leaves the dictionary unchanged.
  if (FControls.ContainsKey(AName)) RaiseControlExists(AName, FQualifiedName);
  FControls.Add(AName, AControl);
  // Lets Notification remove AControl's keys here when it is destroyed.
  FreeNotification(AControl);
}

void TVantrelControl::RemoveControl(const std::string& AName) { FControls.Remove(AName); }

void TVantrelControl::RemoveControl(const TVantrelControl* AControl) {
  // A control may sit under several keys (DoDuplicate can add more). The keys are gathered first
  // and removed afterwards, so the dictionary is not changed while it is being walked.
  std::vector<std::string> LKeys;
  for (const auto& LPair : FControls)
    if (LPair.Value == AControl) LKeys.push_back(LPair.Key);
  for (const std::string& LKey : LKeys) FControls.Remove(LKey);
}

void TVantrelControl::MoveControlTo(TVantrelControl* AControl, TVantrelControl* ANewOwner) {
  // Only the first key GetControlName finds is moved; any other key for AControl stays here.
  const std::string LName = GetControlName(AControl);
  if (!LName.empty()) {
    ANewOwner->AddControl(LName, AControl);  // raises for a key the new owner holds
    RemoveControl(LName);
  }
  // The owner changes only after the key moved, so a failure here can move the key back.
  try {
    ANewOwner->InsertComponent(AControl);
  } catch (...) {
    // A name the new owner already uses: the key goes back where it was.
    if (!LName.empty()) {
      ANewOwner->RemoveControl(LName);
      AddControl(LName, AControl);
    }
    throw;
  }
  // The parent is set only once the ownership change has succeeded.
  AControl->SetParent(ANewOwner);
}

TComponent* TVantrelControl::FindControlByDeepSearch(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  // A key directly in this dictionary wins over any deeper one. The control's own name is never
  // tested; only dictionary keys are.
  if (TVantrelControl* const* LHit = FControls.Find(AName)) return *LHit;
  for (const auto& LPair : FControls)
    if (TComponent* LFound = LPair.Value->FindControlByDeepSearch(AName)) return LFound;
  return nullptr;
}

TComponent* TVantrelControl::FindControlByDefDeepSearch(const TCustomDef* ADef) const {
  if (!ADef) return nullptr;
  // Unlike the name search, this control itself is tested first, by pointer.
  if (ADef == FDef) return const_cast<TVantrelControl*>(this);
  for (const auto& LPair : FControls)
    if (TComponent* LFound = LPair.Value->FindControlByDefDeepSearch(ADef)) return LFound;
  return nullptr;
}

void TVantrelControl::FindControlsByDeepSearch(const std::string& AName, TVantrelFoundControls* AResult) const {
  // An empty name returns before the result check, so a null AResult raises only for a non-empty
  // name.
  if (AName.empty()) return;
  if (!AResult) throw Exception(SResultListNotAssigned);
  for (const auto& LPair : FControls) {
    // A key match is added as False and is not also tested as a mesh. Every child's subtree is
    // searched whether or not the child matched, so all matches are collected.
    if (LPair.Key == AName)
      AResult->Add(LPair.Value, false);
    else if (const auto* LMesh = dynamic_cast<const TVantrelMesh*>(LPair.Value); LMesh && LMesh->ReferencedName() == AName)
      AResult->Add(LPair.Value, true);
    LPair.Value->FindControlsByDeepSearch(AName, AResult);
  }
}

TBoundingBox TVantrelControl::GetBoundingBox() {
  // Centred on the origin: Width 2, Height 4 and Depth 6 give (-1, -2, -3) to (1, 2, 3).
  return TBoundingBox(TPoint3D(-Width() / 2, -Height() / 2, -Depth() / 2), TPoint3D(Width() / 2, Height() / 2, Depth() / 2));
}

TBoundingBox TVantrelControl::GetAbsoluteBoundingBox() { return TransformBoundingBox(GetBoundingBox(), AbsoluteMatrix()); }

TComponent* TVantrelControl::Duplicate(TComponent* AOwner, bool AAsProxy) {
  // A proxy is a new object that refers to this control; nothing of this control's tree is copied.
  if (AAsProxy) {
    auto* LProxy = New<TProxyObject>(AOwner);
    LProxy->SetSourceObject(this);
    return LProxy;
  }
  TVantrelDuplicator LDuplicator;
  return LDuplicator.Duplicate(this, AOwner, {dfIgnoreMaterials});
}

void TVantrelControl::DestroyComponentsButIgnoreClass(const std::vector<TClass>& AClasses) {
  int I = 0;
  while (I < ComponentCount()) {
    TComponent* LComponent = Components(I);
    const bool LKeep = std::any_of(AClasses.begin(), AClasses.end(),
                                   [LComponent](TClass AClass) { return LComponent->InheritsFrom(AClass); });
    if (LKeep)
      ++I;
    else
      LComponent->Free();
  }
}

void TVantrelControl::Render() {
  // Only translucent controls that write depth are affected: depth is tested, not written, and
  // both faces are drawn. Without a context, the states are left alone.
  if (!Opaque() && ZWrite()) {
    TContext3D* LContext = Context();
    if (auto* LEngine = dynamic_cast<TVantrelContext*>(LContext))
      LEngine->SetContextStates({csZTestOn, csZWriteOff, csAllFace});
    else if (LContext)
      for (TContextState LState : {csZTestOn, csZWriteOff, csAllFace}) LContext->SetContextState(LState);
  }
  TControl3D::Render();
}

// ---------------------------------------------------------------------------
// Operations on any 3D control.

TControl3D* ObjectAtPointWithRay(TControl3D* AControl, const TPointF& APoint, TVector3D& ARayPos,
                                 TVector3D& ARayDir, TPoint3D& AHit) {
  // The outputs are cleared first, so a miss, or a child's hit, leaves them zero.
  ARayPos = {};
  ARayDir = {};
  AHit = {};
  TControl3D* LResult = nullptr;
  const std::vector<TFmxObject*> LChildren = AControl->ChildList();
  // Children are asked from last to first, and LResult keeps the last non-null answer, which comes
  // from the child nearest the front of the list that reported a hit.
  for (auto LIt = LChildren.rbegin(); LIt != LChildren.rend(); ++LIt) {
    auto* LChild = dynamic_cast<TControl3D*>(*LIt);
    if (!LChild || !LChild->Visible()) continue;
    if (TControl3D* LHit = LChild->ObjectAtPoint(APoint)) LResult = LHit;
  }
  // A hit in a child wins, and the control itself is not tested.
  if (LResult) return LResult;
  TContext3D* LContext = AControl->Context();
  if (!LContext || !AControl->Visible() || AControl->Projection() != TControl3D::GlobalProjection ||
      !AControl->CheckHitTest(AControl->HitTest()))
    return nullptr;
  IViewport3D* LViewport = AControl->Viewport();
  const TPointF LLocal = LViewport ? LViewport->ScreenToLocal(APoint) : APoint;
  // Fills the absolute pick ray; from here on the ray outputs are set even when nothing is hit.
  LContext->Pick(LLocal.X, LLocal.Y, AControl->Projection(), ARayPos, ARayDir);
  const TPoint3D LPos(ARayPos.X, ARayPos.Y, ARayPos.Z);
  const TPoint3D LDir(ARayDir.X, ARayDir.Y, ARayDir.Z);
  TPoint3D LLocalHit;
  // The ray is moved into local space for the control's own intersection test; on a miss AHit
  // stays zero.
  if (!AControl->RayCastIntersect(AControl->AbsoluteToLocal3D(LPos), AControl->AbsoluteToLocalVector(LDir), LLocalHit))
    return nullptr;
  AHit = AControl->LocalToAbsolute3D(LLocalHit);
  TPoint3D LFrom = LPos;
  // Under camera projection the distance is measured from the camera, otherwise from the ray
  // origin. With no camera, null is returned even though AHit is already set.
  if (AControl->Projection() == TProjection::Camera) {
    TCamera* LCamera = LViewport ? LViewport->GetCurrentCamera() : nullptr;
    if (!LCamera) return nullptr;
    LFrom = LCamera->AbsolutePosition();
  }
  const float LDistance = LFrom.Distance(AHit);
  // Only a hit nearer than the register counts, and it becomes the new register. Example: with the
  // register at 10, a hit at 4 sets it to 4 and returns the control, and a later hit at 6 returns
  // null.
  if (LDistance >= TControl3D::GlobalDistance) return nullptr;
  TControl3D::GlobalDistance = LDistance;
  return AControl;
}

void ClearRenderingList(TControl3D* AControl) {
  if (AControl) AControl->ClearRenderingList();
}

void RefreshParentControl(TFmxObject* AParent) { (void)AParent; }

// ---------------------------------------------------------------------------
// Component helpers.

TComponent* FindComponentDeepSearchByFilter(TComponent* ARoot, const TComponentSearchFunc& ACallback) {
  // A null root or an empty callback gives null. The root is tested before its owned components.
  if (!ARoot || !ACallback) return nullptr;
  if (ACallback(ARoot)) return ARoot;
  for (int I = 0; I < ARoot->ComponentCount(); ++I)
    if (TComponent* LFound = FindComponentDeepSearchByFilter(ARoot->Components(I), ACallback)) return LFound;
  return nullptr;
}

TComponent* FindComponentDeepSearch(TComponent* ARoot, const std::string& AName) {
  return FindComponentDeepSearchByFilter(ARoot, [&AName](TComponent* A) { return A->Name() == AName; });
}

TComponent* FindComponentDeepSearchByClass(TComponent* ARoot, TClass AClass) {
  return FindComponentDeepSearchByFilter(ARoot, [AClass](TComponent* A) { return A->InheritsFrom(AClass); });
}

void FindAllComponentsByClass(TComponent* ARoot, TClass AClass, std::vector<TComponent*>& AReturn) {
  if (!ARoot) return;
  // The root itself is added when it matches; the order is the same pre-order as the searches.
  if (ARoot->InheritsFrom(AClass)) AReturn.push_back(ARoot);
  for (int I = 0; I < ARoot->ComponentCount(); ++I) FindAllComponentsByClass(ARoot->Components(I), AClass, AReturn);
}

std::string LogComponentHierarchy(TComponent* ARoot, const std::string& AIndent) {
  if (!ARoot) return {};
  std::string LResult = AIndent + Format("%s (%s)", ARoot->Name(), ARoot->ClassName()) + "\r\n";
  for (int I = 0; I < ARoot->ComponentCount(); ++I)
    LResult += LogComponentHierarchy(ARoot->Components(I), AIndent + AIndent);
  return LResult;
}

void EnableDesigning(TComponent* ARoot) {
  if (ARoot) ARoot->SetDesigning(true, true);
}

void DisableDesigning(TComponent* ARoot) {
  if (ARoot) ARoot->SetDesigning(false, true);
}

TFmxObject* FindComponentUpwards(const TFmxObject* AObject, TClass AClass) {
  // A null class gives null without climbing.
  if (!AClass) return nullptr;
  for (TFmxObject* LObject = SearchStart(AObject); LObject; LObject = LObject->Parent())
    if (LObject->InheritsFrom(AClass)) return LObject;
  return nullptr;
}

TFmxObject* FindComponentUpwards(const TFmxObject* AObject, const std::string& AQualifiedName) {
  // GetClass returns null for an unregistered name, and so does this function.
  TClass LClass = GetClass(AQualifiedName);
  // Only the unit-qualified spelling names a class here.
  if (!LClass || !SameText(LClass->QualifiedClassName(), AQualifiedName)) return nullptr;
  return FindComponentUpwards(AObject, LClass);
}

TFmxObject* FindViewport(const TFmxObject* AObject) {
  // The viewport class is looked up by name on each call; if it is not registered, the result is
  // null.
  return FindComponentUpwards(AObject, std::string("Vantrel.Viewport.TVantrelViewport"));
}

TFmxObject* FindTopOwner(const TFmxObject* AObject) {
  // Starting from the parent means an object without one gives null, not itself. For a parent
  // chain A to B to C, C is returned.
  TFmxObject* LResult = AObject ? AObject->Parent() : nullptr;
  while (LResult && LResult->Parent()) LResult = LResult->Parent();
  return LResult;
}

// ---------------------------------------------------------------------------
// Registration.

void InitializeControls() { RegisterClass(TVantrelControl::ClassInfo()); }
void FinalizeControls() { UnRegisterClass(TVantrelControl::ClassInfo()); }

}  // namespace vantrel
