// A model's animations. Key animations write interpolated values (points, vectors,
// quaternions, matrices, vertex arrays) into one property of any number of scene objects,
// keyed on a normalised time line; a skeleton key animation is the one clock that plays
// all key animations of an animation together on the platform's animation timer, or
// steps them with external times while frames are baked. An animation is built from an
// animation definition, one key animation per interpolator definition, bound to the
// model's joints, nodes and meshes; the animation manager is a model's table of
// animations by id with the current one and play, next and previous.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/defs/def_types_animation_cache.h"
#include "lib/scene/controls.h"
#include "lib/utils/duplication.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TCustomDef;
class TAnimationDef;
class TMeshDef;
class TModelDef;
class TCustomMeshBufferObject;
class TPropertyInfo;
class TVantrelTransform;
class TVantrelAnimation;
class TVantrelAnimationManager;
class TSkeletonKeyAnimation;
class TVantrelMesh;
class TVantrelModel;

// Elements of a key animation: the components whose property it writes.
using TPropertyKeyElements = TDictionary<TComponent*, bool>;

// The property a dotted path reaches from one element, and the object that owns it.
struct TPropertyInstanceBuffer {
  const TPropertyInfo* RttiProp = nullptr;
  TObject* Instance = nullptr;
};

// ---------------------------------------------------------------------------
// Keys: a time on the normalised time line and one value per element (the null element
// holds the default value).

class TPropertyKey : public TKey {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Forgets the values of an element that went away.
  virtual void RemoveElement(const TComponent* AElement) = 0;
};

// The values of one key by element.
template <class V>
class TValueKey : public TPropertyKey {
 public:
  // The element's value, else the default, else the key class's fallback.
  V GetValue(const TComponent* AIndex) const {
    if (const V* LValue = FValue.Find(AIndex)) return *LValue;
    if (AIndex)
      if (const V* LDefault = FValue.Find(static_cast<const TComponent*>(nullptr))) return *LDefault;
    return Fallback();
  }
  // Adds or overwrites.
  void SetValue(const TComponent* AIndex, const V& AValue) { FValue.AddOrSetValue(AIndex, AValue); }
  V GetDefaultValue() const { return GetValue(nullptr); }
  void SetDefaultValue(const V& AValue) { SetValue(nullptr, AValue); }
  void RemoveElement(const TComponent* AElement) override { FValue.Remove(AElement); }

 protected:
  virtual V Fallback() const = 0;
  TDictionary<const TComponent*, V> FValue;
};

// Fallback (0, 0, 0).
class TPoint3DKey : public TValueKey<TPoint3D> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TPoint3D Fallback() const override { return TPoint3D(0, 0, 0); }
};

// Fallback (0, 0, 0, 0), W included.
class TVector3DKey : public TValueKey<TVector3D> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TVector3D Fallback() const override { return TVector3D(0, 0, 0, 0); }
};

// Fallback: all four components 0.
class TQuaternion3DKey : public TValueKey<TQuaternion3D> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TQuaternion3D Fallback() const override { return TQuaternion3D(0, 0, 0, 0); }
};

// Fallback: the identity.
class TTransformationKey : public TValueKey<TMatrix3D> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMatrix3D Fallback() const override { return TMatrix3D::Identity; }

 private:
  friend class TTransformationKeyAnimation;
};

// One point per vertex of a mesh; fallback: no points.
class TCoordinateKey : public TValueKey<std::vector<TPoint3D>> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  std::vector<TPoint3D> GetVertices(const TComponent* AIndex) const { return GetValue(AIndex); }
  void SetVertices(const TComponent* AIndex, const std::vector<TPoint3D>& AValue) { SetValue(AIndex, AValue); }

 protected:
  std::vector<TPoint3D> Fallback() const override { return {}; }
};

// ---------------------------------------------------------------------------
// Key animations.

// Writes the value of its keys at the current time into one property: of its parent
// (the platform's PropertyName resolution) while it has no elements, else of each element.
class TPropertyKeyAnimation : public TCustomPropertyAnimation, public IDuplicatable, public IPropertyKeyAnimation {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;

  // The name the animation is known by; the definition's id once loaded.
  const std::string& QualifiedName() const { return FQualifiedName; }
  void SetQualifiedName(const std::string& AValue) { FQualifiedName = AValue; }
  const TPropertyKeyElements& Elements() const { return FElements; }
  // The interpolator definition it was loaded from; not owned.
  TCustomDef* Def() const { return FDef; }
  // Created by each typed key animation with its key class; null here.
  TKeys* Keys() const { return FKeys; }
  // Copies the keys of AValue (the collection itself stays).
  void SetKeys(TKeys* AValue);
  // Take the current property values as the first key's values when the run begins.
  bool StartFromCurrent() const { return FStartFromCurrent; }
  void SetStartFromCurrent(bool AValue) { FStartFromCurrent = AValue; }
  // The normalised time of the last applied frame.
  float TransitionTime() const { return FTransitionTime; }

  // Adds or overwrites one element (a component watched for going away).
  void AddElement(TComponent* AElement, bool AValue);
  // Every pair of AElements; null does nothing.
  void AddElements(const TPropertyKeyElements* AElements);

  // Fills the keys from an interpolator definition of the class's kind (another kind is
  // an invalid cast); elements must be added before, since only theirs get values.
  virtual void LoadFromInterpolatorDef(TCustomDef* ADef) = 0;
  // Bakes AMat into every matrix of the keys (M * AMat); the other kinds raise.
  virtual void Transform(const TMatrix3D& AMat) = 0;
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;

  // Forgets the resolved element properties, puts the clock, delay and tick count to 0
  // and captures the start values.
  void ResetCaching() override;
  // One externally timed tick of ADeltaTime seconds (frame baking): never stops the
  // animation, ignores Running and Pause, raises OnProcess and OnFinish every time.
  void ProcessCachingTick(float ATime, float ADeltaTime);
  // The platform's stop, then the resolved element properties are forgotten.
  void Stop() override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The property PropertyName reaches from AElement (cached per element).
  bool ResolveElementProperty(TComponent* AElement, TPropertyInstanceBuffer& AResult);
  void ClearElementCache();
  // The common part of every typed loading: definition, names, duration, looping;
  // existing keys are cleared with a warning.
  void PrepareLoading(const std::string& AId, float ADuration, bool ALoop);

  std::string FQualifiedName;
  TPropertyKeyElements FElements;
  TCustomDef* FDef = nullptr;
  TKeys* FKeys = nullptr;  // owned
  bool FStartFromCurrent = false;
  float FTransitionTime = 0;
  TDictionary<TComponent*, TPropertyInstanceBuffer> FCPIBuffer;

 private:
  friend class TSkeletonKeyAnimation;
  // Takes over the skeleton's clock and applies the frame it gives.
  void ApplyFrameAt(int ATickCount, float ADelayTime, float ATime);
  // Components passed through by cached paths, watched for going away.
  std::vector<TComponent*> FWatchedPath;
};

// What the five typed key animations share: keys of their key class, loading from their
// interpolator definition class, their default property and their way of joining two
// values (the unit's traits of TSelf).
template <class TSelf>
class TTypedKeyAnimation : public TPropertyKeyAnimation {
 public:
  // Makes the keys and sets the default PropertyName.
  void Construct(TComponent* AOwner) override;
  void LoadFromInterpolatorDef(TCustomDef* ADef) override;

 protected:
  void CaptureStartValues() override;
  void ApplyFrame() override;
};

// TPoint3DKey, TPoint3DInterpolatorDef, "Position.Point"; joined component-wise.
class TPoint3DKeyAnimation : public TTypedKeyAnimation<TPoint3DKeyAnimation> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Transform(const TMatrix3D& AMat) override;
};

// TVector3DKey, TVector3DInterpolatorDef, "RotationAngle.Vector"; the four components are
// joined as a quaternion (spherically).
class TVector3DKeyAnimation : public TTypedKeyAnimation<TVector3DKeyAnimation> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Transform(const TMatrix3D& AMat) override;
};

// TQuaternion3DKey, TQuaternion3DInterpolatorDef, "Quaternion"; joined spherically through
// the rotation matrices.
class TQuaternion3DKeyAnimation : public TTypedKeyAnimation<TQuaternion3DKeyAnimation> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Transform(const TMatrix3D& AMat) override;
};

// TTransformationKey, TTransformationInterpolatorDef, "TransformMatrix"; joined entry by entry.
class TTransformationKeyAnimation : public TTypedKeyAnimation<TTransformationKeyAnimation> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Transform(const TMatrix3D& AMat) override;
};

// TCoordinateKey, TMeshInterpolatorDef, "Coordinates"; joined point by point.
class TCoordinateKeyAnimation : public TTypedKeyAnimation<TCoordinateKeyAnimation> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Transform(const TMatrix3D& AMat) override;
};

extern template class TTypedKeyAnimation<TPoint3DKeyAnimation>;
extern template class TTypedKeyAnimation<TVector3DKeyAnimation>;
extern template class TTypedKeyAnimation<TQuaternion3DKeyAnimation>;
extern template class TTypedKeyAnimation<TTransformationKeyAnimation>;
extern template class TTypedKeyAnimation<TCoordinateKeyAnimation>;

// Moves a TPoint3D property of the parent from StartValue to StopValue.
class TPoint3DAnimation : public TCustomPropertyAnimation {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Duration 0.2 s, both points at (0, 0, 0).
  void Construct(TComponent* AOwner) override;

  TPosition3D* StartValue() const { return FStartValue.get(); }
  void SetStartValue(TPosition3D* AValue) { FStartValue->Assign(AValue); }
  TPosition3D* StopValue() const { return FStopValue.get(); }
  void SetStopValue(TPosition3D* AValue) { FStopValue->Assign(AValue); }
  bool StartFromCurrent() const { return FStartFromCurrent; }
  void SetStartFromCurrent(bool AValue) { FStartFromCurrent = AValue; }

  // From another TPoint3DAnimation: the two points and StartFromCurrent, then the
  // animation settings.
  void Assign(TPersistent* ASource) override;

 protected:
  void CaptureStartValues() override;
  void ApplyFrame() override;

 private:
  TObjectPtr<TPosition3D> FStartValue;
  TObjectPtr<TPosition3D> FStopValue;
  bool FStartFromCurrent = false;
};

// ---------------------------------------------------------------------------

// The clock of one animation: a key animation without keys, parented to the model, that
// hands its time to every interpolator on each frame, inside one update bracket of the
// model.
class TSkeletonKeyAnimation : public TPropertyKeyAnimation, public ISkeletonKeyAnimation {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Looping, 2 s, PropertyName "Vertices" (the model's), no keys.
  void Construct(TComponent* AOwner) override;

  // Repaint the model after each timer frame.
  bool AutoRepaint() const { return FAutoRepaint; }
  void SetAutoRepaint(bool AValue) { FAutoRepaint = AValue; }
  // The key animations it plays, in the order added; not owned (their animation owns
  // them), each left out once it goes away.
  const std::vector<TPropertyKeyAnimation*>& Interpolators() const { return FInterpolators; }
  int InterpolatorsCount() const override { return int(FInterpolators.size()); }
  IPropertyKeyAnimation* Interpolators(int AIndex) const override { return FInterpolators.at(size_t(AIndex)); }

  // Appends AInter and resolves its parent's property at once.
  void AddInterpolator(TPropertyKeyAnimation* AInter);
  // Logs "animation not started, because parent control not visible" for a hidden
  // parent (which then does not start).
  void Start() override;
  void Stop() override;
  // A zero tick of every interpolator, then the skeleton's own ResetCaching.
  void Reset();
  // Multiplies every interpolator's Duration by ASpeed (the skeleton's own stays).
  void SetSpeed(float ASpeed);
  // The baking step: every interpolator ticks its own clock by ADeltaTime.
  void ProcessAnimationRemote(float ATime, float ADeltaTime) override;
  void LoadFromInterpolatorDef(TCustomDef* ADef) override { (void)ADef; }
  // Transform of every interpolator, in order; the first that cannot raises.
  void Transform(const TMatrix3D& AMat) override;

 protected:
  void ApplyFrame() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  // The parent as a mesh (null without parent; another class is an invalid cast).
  TVantrelMesh* ModelMesh() const;

  bool FAutoRepaint = true;
  std::vector<TPropertyKeyAnimation*> FInterpolators;
};

// ---------------------------------------------------------------------------

// One named animation of a model.
class TVantrelAnimation : public TFmxObject, public IDuplicatable, public IVantrelAnimation {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Not stored; no manager; the skeleton is made (owned, not stored).
  void Construct(TComponent* AOwner) override;
  // The same, owned by the manager and belonging to it.
  virtual void ConstructEx(TVantrelAnimationManager* AManager);
  // The model makes its animations this way.
  template <class T = TVantrelAnimation>
  static T* CreateEx(TVantrelAnimationManager* AManager);
  // Leaves its manager's table (without being freed again) and frees the skeleton.
  void BeforeDestruction() override;

  TAnimationDef* Def() const { return FDef; }
  // The definition's id; empty without definition.
  std::string Id() const;
  TVantrelAnimationManager* Manager() const { return FManager; }
  // Leaves the old manager's table (without being freed) and joins the new one's under
  // its id, once it has one.
  void SetManager(TVantrelAnimationManager* AValue);
  TSkeletonKeyAnimation* Skeleton() const override { return FSkeleton; }
  // Seconds, from the definition.
  double Duration() const { return FDuration; }
  int FrameCount() const { return FFrameCount; }
  int FrameRate() const { return FFrameRate; }
  bool IsRunning() const;
  bool IsPaused() const;
  // The armature applies TransformMatrix to every skinned vertex while this is current.
  bool UseTransform() const { return FUseTransform; }
  void SetUseTransform(bool AValue) { FUseTransform = AValue; }
  const TMatrix3D& TransformMatrix() const { return FTransformMatrix; }
  void SetTransformMatrix(const TMatrix3D& AValue) { FTransformMatrix = AValue; }
  // The definition's id. Setting it on an animation without definition loads the file of
  // that name (relative to the model's file) into the model's manager.
  std::string Source() const { return Id(); }
  void SetSource(const std::string& AValue);

  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  // One key animation per interpolator definition, bound to the model's objects.
  virtual void LoadFromAnimationDef(TAnimationDef* ADef);
  // Enables the skeleton (which starts it) and becomes the manager's current animation.
  void Start() override;
  // Disables the skeleton (which stops it).
  void Stop() override;
  virtual void Reset();
  void SetSpeed(float ASpeed);

  // A frame index drawn instead of the played one from baked frames (0 for an index at
  // or beyond FrameCount); Unset returns to the played frame.
  void SetFixedCacheFrame(int AFrameNr);
  void UnsetFixedCacheFrame() { FFixedCacheFrame = -1; }
  int FixedCacheFrame() const { return FFixedCacheFrame; }
  // The baked frame of AMeshDef for the current time (or the fixed frame); null when
  // not running, without definition or frames.
  TCustomMeshBufferObject* GetCurrentCachedFrame(TMeshDef* AMeshDef);

  TFmxObject* FindViewport() const;
  TFmxObject* FindTopOwner() const;
  TFmxObject* FindComponentUpwards(TClass AClass) const;
  TFmxObject* FindComponentUpwards(const std::string& AQualifiedName) const;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  friend class TVantrelAnimationManager;
  TAnimationDef* FDef = nullptr;
  TVantrelAnimationManager* FManager = nullptr;
  TSkeletonKeyAnimation* FSkeleton = nullptr;
  double FDuration = 0;
  int FFrameCount = 0;
  int FFrameRate = 0;
  int FFixedCacheFrame = -1;
  bool FUseTransform = false;
  TMatrix3D FTransformMatrix = TMatrix3D::Identity;
};

// What the animation table does with an animation it drops: frees it.
struct TVantrelAnimationDisposer {
  bool Frees = true;
  void Dispose(TVantrelAnimation*& AValue) const;
};
// Animations by id (case-sensitive), in the order added. Removing, overwriting or
// clearing an entry frees its animation.
class TVantrelAnimations : public TDictionary<std::string, TVantrelAnimation*, TDefaultHash<std::string>,
                                              std::equal_to<>, TVantrelAnimationDisposer> {
 public:
  // Takes the entry of AId out without freeing its animation.
  void Extract(const std::string& AId) {
    Disposer().Frees = false;
    Remove(AId);
    Disposer().Frees = true;
  }
};

// A model's animations by id, with the current one.
class TVantrelAnimationManager : public TComponent, public IDuplicatable, public IVantrelAnimationManager {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The seconds of the timer's clock at the last ForceStep that stepped.
  static double LastForcedStepTick;

  // The owner is the mesh (another class is an invalid cast).
  void Construct(TComponent* AOwner) override;
  // No current animation; every animation of the table is freed.
  void BeforeDestruction() override;

  TObject* Mesh() const { return FMesh; }
  void SetMesh(TObject* AValue) { FMesh = AValue; }
  // The current animation; without one, the first of the table becomes current (not started).
  TVantrelAnimation* Current();
  // Stops the previous current animation when it differs.
  void SetCurrent(TVantrelAnimation* AValue);
  TVantrelAnimations& Animations() { return FAnimations; }
  const TVantrelAnimations& Animations() const { return FAnimations; }
  // The current animation's definition id (empty without one); writing plays that id.
  std::string CurrentAnimationName() const;
  void SetCurrentAnimationName(const std::string& AValue);

  // Adds nothing: a copied animation registers itself with its manager.
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  // No current animation; every animation freed.
  virtual void Clear();

  TVantrelAnimation* GetFirstAnimation() const;
  TVantrelAnimation* GetLastAnimation() const;
  TVantrelAnimation* GetAnimation(const std::string& AId) const;
  TVantrelAnimation* GetAnimation(const TAnimationDef* ADef) const override;
  // Adds AAnimation under AId when no animation has that id (an animation listed under
  // another id moves). Returns the animation that had the id, null when added.
  TVantrelAnimation* AddAnimation(const std::string& AId, TVantrelAnimation* AAnimation);
  // Makes the animation current and starts it; the current one is restarted only when
  // it is not running. Null for an unknown id (nothing changes).
  TVantrelAnimation* PlayAnimation(const std::string& AId);
  TVantrelAnimation* PlayAnimation(TVantrelAnimation* AAnim);
  // The animation after (before) the current one in table order, wrapping around.
  TVantrelAnimation* PlayNextAnimation();
  TVantrelAnimation* PlayPreviousAnimation();
  // One step of the platform's animation timer when AMinDeltaTime seconds of its clock
  // passed since the last forced step; true when stepped or when no timer exists yet.
  static bool ForceStep(double AMinDeltaTime);

  TComponent* FindComponentDeepSearch(const std::string& AName);
  TComponent* FindComponentDeepSearchByClass(TClass AClass);
  TComponent* FindComponentDeepSearchByFilter(const TComponentSearchFunc& ACallback);
  void FindAllComponentsByClass(TClass AClass, std::vector<TComponent*>& AReturn);
  std::string LogComponentHierarchy(const std::string& AIndent);
  void EnableDesigning();
  void DisableDesigning();
  void ReadPointField(TReader& AReader, TPoint& AValue);
  void WritePointField(TWriter& AWriter, const TPoint& AValue);
  void ReadPointFField(TReader& AReader, TPointF& AValue);
  void WritePointFField(TWriter& AWriter, const TPointF& AValue);
  void ReadPoint3DField(TReader& AReader, TPoint3D& AValue);
  void WritePoint3DField(TWriter& AWriter, const TPoint3D& AValue);
  void ReadSize3DField(TReader& AReader, TSize3D& AValue);
  void WriteSize3DField(TWriter& AWriter, const TSize3D& AValue);
  void ReadVector3DField(TReader& AReader, TVector3D& AValue);
  void WriteVector3DField(TWriter& AWriter, const TVector3D& AValue);
  void ReadQuaternionField(TReader& AReader, TQuaternion3D& AValue);
  void WriteQuaternionField(TWriter& AWriter, const TQuaternion3D& AValue);
  void ReadAlphaColorFField(TReader& AReader, TAlphaColorF& AValue);
  void WriteAlphaColorFField(TWriter& AWriter, const TAlphaColorF& AValue);
  void ReadPlaneFField(TReader& AReader, TPlaneF& AValue);
  void WritePlaneFField(TWriter& AWriter, const TPlaneF& AValue);

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  friend class TVantrelAnimation;
  // Takes AAnimation out of the table without freeing it.
  void ExtractAnimation(TVantrelAnimation* AAnimation);
  // Lists AAnimation under AId only (an animation held there before is freed).
  void EnterAnimation(const std::string& AId, TVantrelAnimation* AAnimation);
  TVantrelAnimation* Restart(TVantrelAnimation* AAnim);

  TObject* FMesh = nullptr;
  TVantrelAnimation* FCurrent = nullptr;
  TVantrelAnimations FAnimations;
};

// ---------------------------------------------------------------------------

// AObject's parent as a model component: null without a parent; raises EInvalidCast for a
// parent of another kind.
TVantrelModel* ParentAsModel(const TFmxObject* AObject);
// The model's animation manager, null when it has none.
TVantrelAnimationManager* AnimationManagerOf(const TVantrelModel* AModel);

template <class T>
T* TVantrelAnimation::CreateEx(TVantrelAnimationManager* AManager) {
  T* LObject = new T();
  try {
    LObject->ConstructEx(AManager);
    LObject->AfterConstruction();
  } catch (...) {
    delete LObject;
    throw;
  }
  return LObject;
}

// The animation classes for form streaming; the model component's animation service and
// the model factory of frame baking.
void InitializeAnimation();
void FinalizeAnimation();
void InstallModelAnimations();
void UninstallModelAnimations();

}  // namespace vantrel
