// The skeleton key animation, the animation and the animation manager of the unit.
#include <cmath>

#include "lib/animation/animation.h"
#include "lib/defs/def_types.h"
#include "lib/defs/def_types_mesh_buffer.h"
#include "lib/defs/def_types_utils.h"
#include "lib/formats/loader.h"
#include "lib/formats/model.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/controls.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// TSkeletonKeyAnimation

TClass TSkeletonKeyAnimation::ClassInfo() {
  // The default of true matches what Construct sets, so a stream that omits AutoRepaint reads back
  // the same setting.
  static const TClass LInfo =
      TClassBuilder<TSkeletonKeyAnimation>("TSkeletonKeyAnimation", "Vantrel.Animation",
                                           TPropertyKeyAnimation::ClassInfo())
          .Property("AutoRepaint", &TSkeletonKeyAnimation::AutoRepaint, &TSkeletonKeyAnimation::SetAutoRepaint)
          .Default(true)
          .Build();
  return LInfo;
}

void TSkeletonKeyAnimation::Construct(TComponent* AOwner) {
  TPropertyKeyAnimation::Construct(AOwner);
  // A new skeleton loops over 2 seconds on the Vertices property; LoadFromAnimationDef later
  // replaces the duration with the definition's.
  SetLoop(true);
  SetDuration(2.0f);
  SetPropertyName("Vertices");
  FAutoRepaint = true;
}

void TSkeletonKeyAnimation::AddInterpolator(TPropertyKeyAnimation* AInter) {
  // Null is refused, so the list never holds null entries. ResolveParentProperty runs last, so the
  // interpolator's parent and property name must be set before this call.
  if (!AInter) return;
  FInterpolators.push_back(AInter);
  // Each other interpolator is watched so Notification can drop it when it is freed.
  if (AInter != this) FreeNotification(AInter);
  AInter->ResolveParentProperty();
}

void TSkeletonKeyAnimation::Notification(TComponent* AComponent, TOperation AOperation) {
  TPropertyKeyAnimation::Notification(AComponent, AOperation);
  // The dynamic_cast gives null for a component that is not a key animation, and the list holds no
  // nulls, so only freed interpolators leave the list.
  if (AOperation == opRemove)
    std::erase(FInterpolators, static_cast<TPropertyKeyAnimation*>(dynamic_cast<TPropertyKeyAnimation*>(AComponent)));
}

void TSkeletonKeyAnimation::Start() {
  // Only a log line: the start still goes ahead when the parent is hidden.
  if (!ParentVisible()) Log.d("animation not started, because parent control not visible");
  TPropertyKeyAnimation::Start();
}

void TSkeletonKeyAnimation::Stop() { TPropertyKeyAnimation::Stop(); }

void TSkeletonKeyAnimation::Reset() {
  // Each interpolator is ticked with zero time and zero delta, then the frame cache is reset.
  for (size_t I = 0; I < FInterpolators.size(); ++I)
    if (TPropertyKeyAnimation* LInter = FInterpolators[I]) LInter->ProcessTick(0, 0);
  ResetCaching();
}

void TSkeletonKeyAnimation::SetSpeed(float ASpeed) {
  // Multiplies each interpolator's duration instead of setting it: a 1.5 s interpolator becomes
  // 3.0 s at 2.0, and a second call with 2.0 makes it 6.0 s.
  for (TPropertyKeyAnimation* LInter : FInterpolators)
    if (LInter) LInter->SetDuration(float(double(LInter->Duration()) * ASpeed));
}

void TSkeletonKeyAnimation::Transform(const TMatrix3D& AMat) {
  for (TPropertyKeyAnimation* LInter : FInterpolators)
    if (LInter) LInter->Transform(AMat);
}

TVantrelMesh* TSkeletonKeyAnimation::ModelMesh() const {
  TFmxObject* LParent = Parent();
  // Null when the skeleton has no parent; a parent that is not a mesh raises instead.
  if (!LParent) return nullptr;
  auto* LMesh = dynamic_cast<TVantrelMesh*>(LParent);
  if (!LMesh) RaiseInvalidCast();
  return LMesh;
}

void TSkeletonKeyAnimation::ApplyFrame() {
  // Stored before the empty check, so TransitionTime stays current for cached-frame lookups even
  // when no interpolator plays.
  FTransitionTime = NormalizedTime();
  if (FInterpolators.empty()) return;
  TVantrelMesh* LModel = ModelMesh();
  // One bracket around all writes: the model redraws once per frame, also when an
  // interpolator failed after others had written theirs.
  auto LEnd = [this, LModel] {
    if (!LModel) return;
    LModel->EndUpdate();
    if (FAutoRepaint) LModel->Repaint();
  };
  // BeginUpdate sits outside the try, so the catch never calls EndUpdate for a BeginUpdate that
  // did not happen.
  if (LModel) LModel->BeginUpdate();
  try {
    // An interpolator may go away while frames are written (its target freed by a
    // handler): the list shrinks under the loop.
    for (size_t I = 0; I < FInterpolators.size(); ++I)
      if (TPropertyKeyAnimation* LInter = FInterpolators[I]) LInter->ApplyFrameAt(FTickCount, FDelayTime, FTime);
  } catch (...) {
    // Ends the bracket before rethrowing, so the model's update calls stay paired when an
    // interpolator throws.
    LEnd();
    throw;
  }
  LEnd();
}

void TSkeletonKeyAnimation::ProcessAnimationRemote(float ATime, float ADeltaTime) {
  // Same bracket and shrinking-list loop as ApplyFrame. It ticks the interpolators' caching path
  // with the caller's times and ends without a repaint.
  FTransitionTime = NormalizedTime();
  if (FInterpolators.empty()) return;
  TVantrelMesh* LModel = ModelMesh();
  if (LModel) LModel->BeginUpdate();
  try {
    for (size_t I = 0; I < FInterpolators.size(); ++I)
      if (TPropertyKeyAnimation* LInter = FInterpolators[I]) LInter->ProcessCachingTick(ATime, ADeltaTime);
  } catch (...) {
    if (LModel) LModel->EndUpdate();
    throw;
  }
  if (LModel) LModel->EndUpdate();
}

// ---------------------------------------------------------------------------
// TVantrelAnimation

TClass TVantrelAnimation::ClassInfo() {
  // Manager is not streamed; the link is set in code through SetManager or the manager's
  // AddAnimation.
  static const TClass LInfo =
      TClassBuilder<TVantrelAnimation>("TVantrelAnimation", "Vantrel.Animation", TFmxObject::ClassInfo())
          .Property("Manager", &TVantrelAnimation::Manager, &TVantrelAnimation::SetManager)
          .Stored(false)
          .Property("UseTransform", &TVantrelAnimation::UseTransform, &TVantrelAnimation::SetUseTransform)
          .Default(false)
          .Property("TransformMatrix", &TVantrelAnimation::TransformMatrix, &TVantrelAnimation::SetTransformMatrix)
          .Property("Source", &TVantrelAnimation::Source, &TVantrelAnimation::SetSource)
          .Default("")
          .Field("FDef", &TVantrelAnimation::FDef, TFieldFlags{TFieldFlag::ffRef})
          // A copy belongs to the copy of the manager and keeps the skeleton its
          // constructor made.
          .Field("FManager", &TVantrelAnimation::FManager, TFieldFlags{TFieldFlag::ffWeak})
          .Field("FSkeleton", &TVantrelAnimation::FSkeleton, TFieldFlags{TFieldFlag::ffRef})
          .Field("FFixedCacheFrame", &TVantrelAnimation::FFixedCacheFrame)
          .Field("FUseTransform", &TVantrelAnimation::FUseTransform)
          .Field("FTransformMatrix", &TVantrelAnimation::FTransformMatrix)
          .Build();
  return LInfo;
}

void TVantrelAnimation::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  // Neither the animation nor its skeleton is written to streams.
  SetStored(false);
  // -1 means no fixed frame: GetCurrentCachedFrame then follows the skeleton's time line.
  FFixedCacheFrame = -1;
  FTransformMatrix = TMatrix3D::Identity;
  // The animation owns its skeleton; BeforeDestruction frees it, and Notification clears the
  // pointer if the skeleton goes first.
  FSkeleton = New<TSkeletonKeyAnimation>(static_cast<TComponent*>(this));
  FSkeleton->SetStored(false);
}

void TVantrelAnimation::ConstructEx(TVantrelAnimationManager* AManager) {
  // The manager is both owner and manager. SetManager only watches it here, because Id is still
  // empty until a definition is loaded.
  Construct(AManager);
  SetManager(AManager);
}

void TVantrelAnimation::BeforeDestruction() {
  // Leaving the manager's table first keeps the table from holding this animation after it is
  // gone. A skeleton already being destroyed is not freed a second time.
  if (FManager) FManager->ExtractAnimation(this);
  if (FSkeleton && !FSkeleton->IsDestroying()) FreeAndNil(FSkeleton);
  TFmxObject::BeforeDestruction();
}

void TVantrelAnimation::Notification(TComponent* AComponent, TOperation AOperation) {
  TFmxObject::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  // Clears whichever link pointed at the freed component, so later calls see null.
  if (AComponent == FSkeleton) FSkeleton = nullptr;
  if (AComponent == FManager) FManager = nullptr;
}

// Empty until LoadFromAnimationDef sets FDef.
std::string TVantrelAnimation::Id() const { return FDef ? FDef->Id() : std::string(); }

bool TVantrelAnimation::IsRunning() const { return FSkeleton && FSkeleton->Running(); }
bool TVantrelAnimation::IsPaused() const { return FSkeleton && FSkeleton->Pause(); }

void TVantrelAnimation::SetManager(TVantrelAnimationManager* AValue) {
  // Moving to another manager takes the animation out of the old table and stops watching the old
  // manager. Assigning the same manager again skips that, and EnterAnimation ignores a repeat
  // entry.
  if (FManager && FManager != AValue) {
    FManager->ExtractAnimation(this);
    RemoveFreeNotification(FManager);
  }
  FManager = AValue;
  if (!FManager) return;
  FreeNotification(FManager);
  // Without a definition there is no id yet: the animation joins the table once it has
  // one (the model adds it under its definition's id).
  const std::string LId = Id();
  if (!LId.empty()) FManager->EnterAnimation(LId, this);
}

void TVantrelAnimation::SetSource(const std::string& AValue) {
  // Each check below stops with a warning and no exception: an existing definition, no model
  // parent, a model without manager, or a name already in the table.
  if (FDef) {
    Log.d("<WARNING> Existing TVantrelAnimation \"%s\" cannot be replaced with \"%s\"", Source(), AValue);
    return;
  }
  TVantrelModel* LModel = ParentAsModel(this);
  if (!LModel) {
    Log.d("<WARNING> Owner of TVantrelAnimation \"%s\" not a TVantrelModel", AValue);
    return;
  }
  TVantrelAnimationManager* LManager = AnimationManagerOf(LModel);
  if (!LManager) {
    Log.d("<WARNING> Missing AnimationManager in TVantrelModel \"%s\"", AValue);
    return;
  }
  if (LManager->GetAnimation(AValue)) {
    Log.d("<WARNING> Animation \"%s\" already exists in TVantrelModel", AValue);
    return;
  }
  if (!FManager) SetManager(LManager);
  // Entered under the source name before loading, so the entry stays even when the model
  // definition is missing or the file fails to load.
  FManager->EnterAnimation(AValue, this);
  auto* LModelDef = dynamic_cast<TModelDef*>(LModel->Def());
  if (!LModelDef) {
    Log.d("<WARNING> TVantrelModel definition of animation \"%s\" not assigned", AValue);
    return;
  }
  // Resolved against the model file's folder: a model at models/hero.dae with source walk.anim
  // loads models/walk.anim.
  const std::string LPath = ExtractFilePath(LModelDef->Filename) + AValue;
  try {
    LoadFromAnimationDef(TVantrelLoader::LoadUndefinedAnimationDefFromFile(LModelDef, LPath));
  } catch (const std::exception&) {
    Log.d("<ERROR> failed to auto-load TVantrelAnimation \"%s\" from \"%s\"", AValue, LPath);
  }
}

void TVantrelAnimation::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  auto* LSource = dynamic_cast<TVantrelAnimation*>(ASource);
  // A copied skeleton without a parent takes the copy of the source skeleton's parent, found in
  // the duplicator's object map; an unmapped parent leaves it unparented.
  if (FSkeleton && !FSkeleton->Parent() && LSource && LSource->FSkeleton && LSource->FSkeleton->Parent())
    if (TObject* const* LCopy = ADuplicator->ObjectMap().Find(LSource->FSkeleton->Parent()))
      if (auto* LParent = dynamic_cast<TFmxObject*>(*LCopy)) FSkeleton->SetParent(LParent);
  if (!FManager) throw Exception("failed to duplicate animation - missing animation manager reference");
  // AddAnimation leaves the table unchanged when the id already names another animation.
  FManager->AddAnimation(Id(), this);
}

namespace {

template <class TDef>
TDef* InterpolatorOf(TCustomDef* ADef) {
  return dynamic_cast<TDef*>(ADef);
}

// The path an interpolator definition names, when it is of a kind an animation plays.
bool InterpolatorPath(TCustomDef* ADef, std::string& APath) {
  // The first matching kind wins; the comma expression stores the path and then yields true.
  if (auto* L = InterpolatorOf<TTransformationInterpolatorDef>(ADef)) return APath = L->Path, true;
  if (auto* L = InterpolatorOf<TPoint3DInterpolatorDef>(ADef)) return APath = L->Path, true;
  if (auto* L = InterpolatorOf<TVector3DInterpolatorDef>(ADef)) return APath = L->Path, true;
  if (auto* L = InterpolatorOf<TQuaternion3DInterpolatorDef>(ADef)) return APath = L->Path, true;
  if (auto* L = InterpolatorOf<TMeshInterpolatorDef>(ADef)) return APath = L->Path, true;
  return false;
}

// How each kind of interpolator definition finds its target and what it is played by.
struct TInterpolatorBinding {
  const char* NoReference;  // "<kind> interpolator definition %s reference not set"
  // Null only for the transformation kind, whose target is looked up by definition and whose miss
  // is only logged.
  const char* NotFound;     // "<kind> interpolator - target %s not found" (raised)
  // The key-animation class NewKeyAnimation creates for this kind.
  TClass KeyClass;
};

bool BindingOf(TCustomDef* ADef, TInterpolatorBinding& ABinding) {
  // Returns false for any definition outside the five playable kinds, and the loader skips it.
  if (InterpolatorOf<TPoint3DInterpolatorDef>(ADef))
    ABinding = {"point3d interpolator definition %s reference not set", "position interpolator - target %s not found",
                TPoint3DKeyAnimation::ClassInfo()};
  else if (InterpolatorOf<TVector3DInterpolatorDef>(ADef))
    ABinding = {"vector3D interpolator definition %s reference not set",
                "orientation interpolator - target %s not found", TVector3DKeyAnimation::ClassInfo()};
  else if (InterpolatorOf<TQuaternion3DInterpolatorDef>(ADef))
    ABinding = {"Quaternion3D interpolator definition %s reference not set",
                "orientation interpolator - target %s not found", TQuaternion3DKeyAnimation::ClassInfo()};
  else if (InterpolatorOf<TMeshInterpolatorDef>(ADef))
    ABinding = {"mesh interpolator definition %s reference not set", "vertex interpolator - target %s not found",
                TCoordinateKeyAnimation::ClassInfo()};
  else if (InterpolatorOf<TTransformationInterpolatorDef>(ADef))
    ABinding = {"transformation interpolator definition %s reference not set", nullptr,
                TTransformationKeyAnimation::ClassInfo()};
  else
    return false;
  return true;
}

TPropertyKeyAnimation* NewKeyAnimation(TClass AClass, TComponent* AOwner) {
  // The instance comes from the class chosen at run time. If Construct or AfterConstruction
  // throws, the half-built object is deleted before rethrowing, so the caller never receives it.
  auto* LAnimation = static_cast<TPropertyKeyAnimation*>(AClass->NewInstance());
  try {
    LAnimation->Construct(AOwner);
    LAnimation->AfterConstruction();
  } catch (...) {
    delete LAnimation;
    throw;
  }
  return LAnimation;
}

}  // namespace

void TVantrelAnimation::LoadFromAnimationDef(TAnimationDef* ADef) {
  if (!ADef) return;
  // FDef and the name are set first, so Id works even when no model parent is found and the method
  // stops without interpolators or duration.
  FDef = ADef;
  SetName(UniqueComponentName(this, ADef->Id()));
  TVantrelModel* LModel = ParentAsModel(this);
  if (!LModel) return;
  if (ADef->Stages() && FSkeleton) {
    for (TAnimationStageDef* LStage : *ADef->Stages()) {
      // Stages without interpolators, and interpolator kinds BindingOf does not know, are skipped
      // silently.
      if (!LStage || !LStage->Interpolators()) continue;
      for (TCustomDef* LInterDef : *LStage->Interpolators()) {
        TInterpolatorBinding LBinding;
        if (!BindingOf(LInterDef, LBinding)) continue;
        TCustomDef* LReference = LStage->Reference();
        // A stage must name its target; without one the whole load throws with the kind's message.
        if (!LReference) throw Exception(Format(LBinding.NoReference, LStage->Id()));
        // Most kinds look the target up by the reference's id; the transformation kind looks it up
        // by the definition itself.
        TComponent* LFound = LBinding.NotFound ? LModel->FindControlByDeepSearch(LReference->Id())
                                               : LModel->FindControlByDefDeepSearch(LReference);
        if (!LFound) {
          if (LBinding.NotFound) throw Exception(Format(LBinding.NotFound, LReference->Id()));
          Log.d("%s interpolator - target %s not found", Name(), LReference->Id());
          continue;
        }
        auto* LTarget = dynamic_cast<TVantrelControl*>(LFound);
        if (!LTarget) RaiseInvalidCast();
        // Each key animation is owned by this animation but parented to its target control.
        TPropertyKeyAnimation* LKeys = NewKeyAnimation(LBinding.KeyClass, this);
        std::string LPath;
        // Property name and parent are set before AddInterpolator, which resolves the parent
        // property right away.
        if (InterpolatorPath(LInterDef, LPath) && !LPath.empty()) LKeys->SetPropertyName(LPath);
        LKeys->SetParent(LTarget);
        FSkeleton->AddInterpolator(LKeys);
        LKeys->AddElement(LTarget, true);
        LKeys->LoadFromInterpolatorDef(LInterDef);
      }
    }
  }
  FDuration = ADef->GetDurationInSeconds();
  FFrameRate = 60;
  // Frames are counted at 60 per second and rounded up: 1.25 s gives 75 frames, and 1.01 s gives
  // ceil(60.6) = 61.
  FFrameCount = int(std::ceil(FDuration * 60));
  if (FSkeleton) {
    // The skeleton moves under the model and takes the definition's duration in place of its
    // 2-second default.
    FSkeleton->SetParent(LModel);
    FSkeleton->SetDuration(float(FDuration));
  }
}

void TVantrelAnimation::Start() {
  if (FSkeleton) FSkeleton->SetEnabled(true);
  // Writes FCurrent directly, so the previous current animation is not stopped here; PlayAnimation
  // stops it first through SetCurrent.
  if (FManager) FManager->FCurrent = this;
}

void TVantrelAnimation::Stop() {
  if (FSkeleton) FSkeleton->SetEnabled(false);
}

void TVantrelAnimation::Reset() {
  if (FSkeleton) FSkeleton->Reset();
}

void TVantrelAnimation::SetSpeed(float ASpeed) {
  if (FSkeleton) FSkeleton->SetSpeed(ASpeed);
}

// Numbers at or past the frame count wrap to 0, and negative ones are kept: with 75 frames, 80
// stores 0, 74 stores 74, and -1 returns to following the time line.
void TVantrelAnimation::SetFixedCacheFrame(int AFrameNr) { FFixedCacheFrame = AFrameNr >= FFrameCount ? 0 : AFrameNr; }

TCustomMeshBufferObject* TVantrelAnimation::GetCurrentCachedFrame(TMeshDef* AMeshDef) {
  // Null while the animation is being destroyed or stopped, or when the mesh definition,
  // definition or skeleton is missing.
  if (IsDestroying() || !AMeshDef || !IsRunning() || !FDef || !FSkeleton) return nullptr;
  int LFrame = FFixedCacheFrame;
  if (LFrame < 0) {
    // The end of the time line is the last frame, not one past it.
    LFrame = int(std::nearbyint(double(FFrameCount) * FSkeleton->TransitionTime()));
    LFrame = std::clamp(LFrame, 0, std::max(FFrameCount - 1, 0));
  }
  return FDef->GetNextCacheFrame(AMeshDef, LFrame);
}

// These lookups forward to the shared helper functions, starting from this animation.
TFmxObject* TVantrelAnimation::FindViewport() const { return vantrel::FindViewport(this); }
TFmxObject* TVantrelAnimation::FindTopOwner() const { return vantrel::FindTopOwner(this); }
TFmxObject* TVantrelAnimation::FindComponentUpwards(TClass AClass) const {
  return vantrel::FindComponentUpwards(this, AClass);
}
TFmxObject* TVantrelAnimation::FindComponentUpwards(const std::string& AQualifiedName) const {
  return vantrel::FindComponentUpwards(this, AQualifiedName);
}

// ---------------------------------------------------------------------------
// TVantrelAnimationManager

void TVantrelAnimationDisposer::Dispose(TVantrelAnimation*& AValue) const {
  // The slot is cleared before Free, so destruction code sees no entry. With Frees off the value
  // is only dropped, and an object already being destroyed is not freed again.
  TVantrelAnimation* LValue = AValue;
  AValue = nullptr;
  if (Frees && LValue && !LValue->IsDestroying()) LValue->Free();
}

// Shared by every manager, so forced steps are paced across all managers together.
double TVantrelAnimationManager::LastForcedStepTick = 0;

TClass TVantrelAnimationManager::ClassInfo() {
  // Setting CurrentAnimationName plays that animation through PlayAnimation.
  static const TClass LInfo =
      TClassBuilder<TVantrelAnimationManager>("TVantrelAnimationManager", "Vantrel.Animation", TComponent::ClassInfo())
          .Property("CurrentAnimationName", &TVantrelAnimationManager::CurrentAnimationName,
                    &TVantrelAnimationManager::SetCurrentAnimationName)
          .Default("")
          .Build();
  return LInfo;
}

void TVantrelAnimationManager::Construct(TComponent* AOwner) {
  TComponent::Construct(AOwner);
  FMesh = nullptr;
  // An owner is optional, but one that is given must be a mesh, which is kept as FMesh; any other
  // owner raises.
  if (AOwner) {
    FMesh = dynamic_cast<TVantrelMesh*>(AOwner);
    if (!FMesh) RaiseInvalidCast();
  }
}

void TVantrelAnimationManager::BeforeDestruction() {
  // FCurrent is dropped before the table is cleared, so it never points at an animation the table
  // frees.
  FCurrent = nullptr;
  FAnimations.Clear();
  TComponent::BeforeDestruction();
}

void TVantrelAnimationManager::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  // Only FCurrent is tracked here; an animation leaves the table by calling ExtractAnimation in
  // its own BeforeDestruction.
  if (AOperation == opRemove && AComponent == FCurrent) FCurrent = nullptr;
}

// Left empty: each copied animation registers with its manager in TVantrelAnimation::DoDuplicate.
void TVantrelAnimationManager::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  (void)ASource;
  (void)ADuplicator;
}

void TVantrelAnimationManager::Clear() {
  FCurrent = nullptr;
  FAnimations.Clear();
}

void TVantrelAnimationManager::ExtractAnimation(TVantrelAnimation* AAnimation) {
  if (FCurrent == AAnimation) FCurrent = nullptr;
  // Keys are collected first and extracted afterwards, so the table is not changed while it is
  // iterated; every id pointing at the animation goes.
  std::vector<std::string> LKeys;
  for (const auto& LPair : FAnimations)
    if (LPair.Value == AAnimation) LKeys.push_back(LPair.Key);
  for (const std::string& LKey : LKeys) FAnimations.Extract(LKey);
}

void TVantrelAnimationManager::EnterAnimation(const std::string& AId, TVantrelAnimation* AAnimation) {
  // Re-entering an animation under the id it already has changes nothing.
  if (TVantrelAnimation* const* LFound = FAnimations.Find(AId); LFound && *LFound == AAnimation) return;
  // One entry per animation: under another id it moves.
  ExtractAnimation(AAnimation);
  // Example: an animation held under walk and entered as run ends up only under run.
  FAnimations.AddOrSetValue(AId, AAnimation);
}

TVantrelAnimation* TVantrelAnimationManager::Current() {
  // Falls back to the first entry in the table's iteration order and keeps it as current.
  if (!FCurrent) FCurrent = GetFirstAnimation();
  return FCurrent;
}

void TVantrelAnimationManager::SetCurrent(TVantrelAnimation* AValue) {
  // Switching away stops the old animation; setting the same one again leaves it running.
  if (FCurrent && FCurrent != AValue) FCurrent->Stop();
  FCurrent = AValue;
}

std::string TVantrelAnimationManager::CurrentAnimationName() const {
  // Reads FCurrent directly, so the name stays empty until something is current, even when the
  // table has entries.
  return FCurrent && FCurrent->Def() ? FCurrent->Def()->Id() : std::string();
}

void TVantrelAnimationManager::SetCurrentAnimationName(const std::string& AValue) { PlayAnimation(AValue); }

TVantrelAnimation* TVantrelAnimationManager::GetFirstAnimation() const {
  // Returns on the first pass: the first entry in iteration order, or null for an empty table.
  for (const auto& LPair : FAnimations) return LPair.Value;
  return nullptr;
}

TVantrelAnimation* TVantrelAnimationManager::GetLastAnimation() const {
  TVantrelAnimation* LLast = nullptr;
  for (const auto& LPair : FAnimations) LLast = LPair.Value;
  return LLast;
}

TVantrelAnimation* TVantrelAnimationManager::GetAnimation(const std::string& AId) const {
  TVantrelAnimation* const* LFound = FAnimations.Find(AId);
  return LFound ? *LFound : nullptr;
}

TVantrelAnimation* TVantrelAnimationManager::GetAnimation(const TAnimationDef* ADef) const {
  return ADef ? GetAnimation(ADef->Id()) : nullptr;
}

TVantrelAnimation* TVantrelAnimationManager::AddAnimation(const std::string& AId, TVantrelAnimation* AAnimation) {
  // An id already in use returns the animation that holds it, leaving AAnimation out of the table
  // and with its old manager; a successful entry returns null.
  if (TVantrelAnimation* LExisting = GetAnimation(AId)) return LExisting;
  if (!AAnimation) return nullptr;
  // The table frees what it holds: an animation belongs to one manager at a time.
  if (AAnimation->FManager && AAnimation->FManager != this) AAnimation->FManager->ExtractAnimation(AAnimation);
  // The watch on the old manager is swapped for one on this manager, so the animation's
  // Notification clears FManager if this manager is freed.
  if (AAnimation->FManager != this) {
    if (AAnimation->FManager) AAnimation->RemoveFreeNotification(AAnimation->FManager);
    AAnimation->FManager = this;
    AAnimation->FreeNotification(this);
  }
  EnterAnimation(AId, AAnimation);
  return nullptr;
}

TVantrelAnimation* TVantrelAnimationManager::Restart(TVantrelAnimation* AAnim) {
  // A running animation is left alone; only a stopped one is stopped and started again, which
  // re-enables its skeleton. AAnim must not be null.
  if (!AAnim->IsRunning()) {
    AAnim->Stop();
    AAnim->Start();
  }
  return AAnim;
}

TVantrelAnimation* TVantrelAnimationManager::PlayAnimation(const std::string& AId) {
  // Asking for the current animation's id restarts it instead of switching.
  if (FCurrent && FCurrent->Def() && FCurrent->Def()->Id() == AId) return Restart(FCurrent);
  TVantrelAnimation* LAnimation = GetAnimation(AId);
  // An unknown id returns null and keeps the current animation.
  if (!LAnimation) return nullptr;
  SetCurrent(LAnimation);
  // Current() returns LAnimation here, because SetCurrent has just set FCurrent to it.
  LAnimation = Current();
  LAnimation->Start();
  return LAnimation;
}

TVantrelAnimation* TVantrelAnimationManager::PlayAnimation(TVantrelAnimation* AAnim) {
  // The animation need not be in the table; it just becomes current and starts.
  if (!AAnim) return nullptr;
  if (AAnim == FCurrent) return Restart(AAnim);
  SetCurrent(AAnim);
  AAnim->Start();
  return AAnim;
}

TVantrelAnimation* TVantrelAnimationManager::PlayNextAnimation() {
  // Walks the table in iteration order: with entries a, b, c and b current it plays c; with c
  // current the loop ends after c and wraps to a. A current animation that is not in the table
  // returns null.
  if (!FCurrent) return PlayAnimation(GetFirstAnimation());
  bool LFound = false;
  for (const auto& LPair : FAnimations) {
    if (LFound) return PlayAnimation(LPair.Value);
    LFound = LPair.Value == FCurrent;
  }
  return LFound ? PlayAnimation(GetFirstAnimation()) : nullptr;
}

TVantrelAnimation* TVantrelAnimationManager::PlayPreviousAnimation() {
  // With entries a, b, c and a current, the first entry wraps to c; with c current it plays b.
  // Without a current animation the last entry plays; a current one not in the table returns null.
  if (!FCurrent) return PlayAnimation(GetLastAnimation());
  TVantrelAnimation* LPrevious = nullptr;
  bool LFirst = true;
  for (const auto& LPair : FAnimations) {
    if (LPair.Value == FCurrent) return PlayAnimation(LFirst ? GetLastAnimation() : LPrevious);
    LPrevious = LPair.Value;
    LFirst = false;
  }
  return nullptr;
}

bool TVantrelAnimationManager::ForceStep(double AMinDeltaTime) {
  // Paced by the timer's clock also while no animation has made the timer yet: callers
  // move once per step, and a character without animations would move on every event.
  const double LTick = TAnimationTimer::GetTick();
  // Does nothing while less than AMinDeltaTime has passed since the last forced step: with 0.016
  // and a last tick of 10.000, a tick of 10.010 returns false and 10.020 steps. fabs also counts a
  // clock that went backward as elapsed time.
  if (AMinDeltaTime > std::fabs(LTick - LastForcedStepTick)) return false;
  if (TAnimationTimer* LTimer = TAnimationTimer::Instance()) LTimer->Step();
  LastForcedStepTick = LTick;
  return true;
}

TComponent* TVantrelAnimationManager::FindComponentDeepSearch(const std::string& AName) {
  // The search, logging and designing methods below forward to the shared free functions, with
  // this manager as root.
  return vantrel::FindComponentDeepSearch(this, AName);
}
TComponent* TVantrelAnimationManager::FindComponentDeepSearchByClass(TClass AClass) {
  return vantrel::FindComponentDeepSearchByClass(this, AClass);
}
TComponent* TVantrelAnimationManager::FindComponentDeepSearchByFilter(const TComponentSearchFunc& ACallback) {
  return vantrel::FindComponentDeepSearchByFilter(this, ACallback);
}
void TVantrelAnimationManager::FindAllComponentsByClass(TClass AClass, std::vector<TComponent*>& AReturn) {
  vantrel::FindAllComponentsByClass(this, AClass, AReturn);
}
std::string TVantrelAnimationManager::LogComponentHierarchy(const std::string& AIndent) {
  return vantrel::LogComponentHierarchy(this, AIndent);
}
void TVantrelAnimationManager::EnableDesigning() { vantrel::EnableDesigning(this); }
void TVantrelAnimationManager::DisableDesigning() { vantrel::DisableDesigning(this); }

void TVantrelAnimationManager::ReadPointField(TReader& AReader, TPoint& AValue) {
  // The field readers and writers forward unchanged to the shared streaming helpers.
  vantrel::ReadPointField(AReader, AValue);
}
void TVantrelAnimationManager::WritePointField(TWriter& AWriter, const TPoint& AValue) {
  vantrel::WritePointField(AWriter, AValue);
}
void TVantrelAnimationManager::ReadPointFField(TReader& AReader, TPointF& AValue) {
  vantrel::ReadPointFField(AReader, AValue);
}
void TVantrelAnimationManager::WritePointFField(TWriter& AWriter, const TPointF& AValue) {
  vantrel::WritePointFField(AWriter, AValue);
}
void TVantrelAnimationManager::ReadPoint3DField(TReader& AReader, TPoint3D& AValue) {
  vantrel::ReadPoint3DField(AReader, AValue);
}
void TVantrelAnimationManager::WritePoint3DField(TWriter& AWriter, const TPoint3D& AValue) {
  vantrel::WritePoint3DField(AWriter, AValue);
}
void TVantrelAnimationManager::ReadSize3DField(TReader& AReader, TSize3D& AValue) {
  vantrel::ReadSize3DField(AReader, AValue);
}
void TVantrelAnimationManager::WriteSize3DField(TWriter& AWriter, const TSize3D& AValue) {
  vantrel::WriteSize3DField(AWriter, AValue);
}
void TVantrelAnimationManager::ReadVector3DField(TReader& AReader, TVector3D& AValue) {
  vantrel::ReadVector3DField(AReader, AValue);
}
void TVantrelAnimationManager::WriteVector3DField(TWriter& AWriter, const TVector3D& AValue) {
  vantrel::WriteVector3DField(AWriter, AValue);
}
void TVantrelAnimationManager::ReadQuaternionField(TReader& AReader, TQuaternion3D& AValue) {
  vantrel::ReadQuaternionField(AReader, AValue);
}
void TVantrelAnimationManager::WriteQuaternionField(TWriter& AWriter, const TQuaternion3D& AValue) {
  vantrel::WriteQuaternionField(AWriter, AValue);
}
void TVantrelAnimationManager::ReadAlphaColorFField(TReader& AReader, TAlphaColorF& AValue) {
  vantrel::ReadAlphaColorFField(AReader, AValue);
}
void TVantrelAnimationManager::WriteAlphaColorFField(TWriter& AWriter, const TAlphaColorF& AValue) {
  vantrel::WriteAlphaColorFField(AWriter, AValue);
}
void TVantrelAnimationManager::ReadPlaneFField(TReader& AReader, TPlaneF& AValue) {
  vantrel::ReadPlaneFField(AReader, AValue);
}
void TVantrelAnimationManager::WritePlaneFField(TWriter& AWriter, const TPlaneF& AValue) {
  vantrel::WritePlaneFField(AWriter, AValue);
}

}  // namespace vantrel
