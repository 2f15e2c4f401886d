/*
 * Registers the class descriptions of the key and key-animation classes and implements the key
 * animations that drive properties from keys. TPropertyKeyAnimation resolves a dotted property
 * path on each element, caches the target and watches the components along the path, so that a
 * freed component drops the cache. The five typed animations share TTypedKeyAnimation, whose
 * traits give each one its property name, value type, key and definition classes, start-value
 * property and interpolation. Keys come from an interpolator definition; each frame finds the two
 * keys around the normalized time and writes the interpolated value. TPoint3DAnimation blends a
 * single point between a start and a stop value.
 */
#include "lib/animation/animation.h"

#include <cmath>
#include <string_view>

#include "lib/animation/joint.h"
#include "lib/defs/def_types.h"
#include "lib/defs/def_types_utils.h"
#include "lib/formats/model.h"
#include "lib/scene/mesh.h"
#include "lib/utils/quaternions.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/log.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Keys.

TClass TPropertyKey::ClassInfo() {
  // Publishes nothing beyond TKey; the typed key classes below derive from it.
  static const TClass LInfo =
      TClassBuilder<TPropertyKey>("TPropertyKey", "Vantrel.Animation", TKey::ClassInfo()).Build();
  return LInfo;
}

// The class description of a key or key animation class that publishes nothing of its own.
#define VANTREL_ANIMATION_CLASS(AClass, AParent)                                                                   \
  TClass AClass::ClassInfo() {                                                                                     \
    static const TClass LInfo = TClassBuilder<AClass>(#AClass, "Vantrel.Animation", AParent::ClassInfo()).Build(); \
    return LInfo;                                                                                                  \
  }

VANTREL_ANIMATION_CLASS(TPoint3DKey, TPropertyKey)
VANTREL_ANIMATION_CLASS(TVector3DKey, TPropertyKey)
VANTREL_ANIMATION_CLASS(TQuaternion3DKey, TPropertyKey)
VANTREL_ANIMATION_CLASS(TTransformationKey, TPropertyKey)
VANTREL_ANIMATION_CLASS(TCoordinateKey, TPropertyKey)

// ---------------------------------------------------------------------------
// What distinguishes the five typed key animations.

namespace {

// A null element or a non-joint fails the cast, so both give false.
bool IsSkinnedJoint(const TComponent* AElement) {
  const auto* LJoint = dynamic_cast<const TVantrelJoint*>(AElement);
  return LJoint && LJoint->Skinned();
}

}  // namespace

// What distinguishes each typed key animation, by its class.
template <class TSelf>
struct TKeyAnimationTraits;

template <>
struct TKeyAnimationTraits<TPoint3DKeyAnimation> {
  // Set as the property name when a typed animation is constructed.
  static constexpr char PropertyName[] = "Position.Point";
  using TValueType = TPoint3D;
  using TKeyClass = TPoint3DKey;
  using TDefClass = TPoint3DInterpolatorDef;
  static std::string_view CaptureProperty(const TComponent*, const std::string& APath) { return APath; }
  // Linear per coordinate: from (0,0,0) to (4,8,0) at F = 0.25 gives (1,2,0).
  static TPoint3D Interpolate(const TPoint3D& A, const TPoint3D& B, float F) { return A + (B - A) * F; }
};

template <>
struct TKeyAnimationTraits<TVector3DKeyAnimation> {
  static constexpr char PropertyName[] = "RotationAngle.Vector";
  using TValueType = TVector3D;
  using TKeyClass = TVector3DKey;
  using TDefClass = TVector3DInterpolatorDef;
  static std::string_view CaptureProperty(const TComponent* AElement, const std::string& APath) {
    // A skinned joint's start value is read from "Rotation" instead of the animation's path.
    return IsSkinnedJoint(AElement) ? std::string_view("Rotation") : std::string_view(APath);
  }
  static TVector3D Interpolate(const TVector3D& A, const TVector3D& B, float F) {
    // Both angle vectors go through quaternions and are slerped, so they blend as rotations rather
    // than component by component.
    return QuaternionToVector3D(QuaternionSlerp(F, Vector3DToQuaternion(A), Vector3DToQuaternion(B)));
  }
};

template <>
struct TKeyAnimationTraits<TQuaternion3DKeyAnimation> {
  static constexpr char PropertyName[] = "Quaternion";
  using TValueType = TQuaternion3D;
  using TKeyClass = TQuaternion3DKey;
  using TDefClass = TQuaternion3DInterpolatorDef;
  static std::string_view CaptureProperty(const TComponent* AElement, const std::string& APath) {
    // A skinned joint's start value is read from its "Quaternion" property.
    return IsSkinnedJoint(AElement) ? std::string_view("Quaternion") : std::string_view(APath);
  }
  // Through rotation matrices, so that each side is a unit quaternion of its rotation.
  static TQuaternion3D Interpolate(const TQuaternion3D& A, const TQuaternion3D& B, float F) {
    const TQuaternion LA = MatrixToQuaternion(static_cast<TMatrix3D>(A));
    const TQuaternion LB = MatrixToQuaternion(static_cast<TMatrix3D>(B));
    return QuaternionToQuaternion3D(QuaternionSlerp(F, LA, LB));
  }
};

template <>
struct TKeyAnimationTraits<TTransformationKeyAnimation> {
  static constexpr char PropertyName[] = "TransformMatrix";
  using TValueType = TMatrix3D;
  using TKeyClass = TTransformationKey;
  using TDefClass = TTransformationInterpolatorDef;
  static std::string_view CaptureProperty(const TComponent*, const std::string& APath) { return APath; }
  static TMatrix3D Interpolate(const TMatrix3D& A, const TMatrix3D& B, float F) {
    TMatrix3D LResult;
    for (int R = 0; R < 4; ++R)
      for (int C = 0; C < 4; ++C) LResult.m[R][C] = float(double(A.m[R][C]) + (double(B.m[R][C]) - A.m[R][C]) * F);
    return LResult;
  }
};

template <>
struct TKeyAnimationTraits<TCoordinateKeyAnimation> {
  static constexpr char PropertyName[] = "Coordinates";
  using TValueType = std::vector<TPoint3D>;
  using TKeyClass = TCoordinateKey;
  using TDefClass = TMeshInterpolatorDef;
  static std::string_view CaptureProperty(const TComponent*, const std::string& APath) { return APath; }
  // One point per vertex of the first key; points the second key lacks stay where the
  // first key has them.
  static std::vector<TPoint3D> Interpolate(const std::vector<TPoint3D>& A, const std::vector<TPoint3D>& B, float F) {
    std::vector<TPoint3D> LResult = A;
    // With three points in A and two in B, the first two are blended and the third is copied from
    // A.
    const size_t LCommon = std::min(A.size(), B.size());
    for (size_t I = 0; I < LCommon; ++I) LResult[I] = A[I] + (B[I] - A[I]) * F;
    return LResult;
  }
};

namespace {

template <class TTraits>
bool PropertyFits(const TPropertyInfo* AProperty) {
  // The type must match the traits' value type exactly; a missing or read-only property never
  // fits.
  return AProperty && AProperty->IsWritable() && AProperty->PropType() == TypeInfo<typename TTraits::TValueType>();
}

}  // namespace

// ---------------------------------------------------------------------------
// TPropertyKeyAnimation

TClass TPropertyKeyAnimation::ClassInfo() {
  // Publishes the key collection and StartFromCurrent, whose default is false.
  static const TClass LInfo = TClassBuilder<TPropertyKeyAnimation>("TPropertyKeyAnimation", "Vantrel.Animation",
                                                                   TCustomPropertyAnimation::ClassInfo())
                                  .Property("Keys", &TPropertyKeyAnimation::Keys, &TPropertyKeyAnimation::SetKeys)
                                  .Property("StartFromCurrent", &TPropertyKeyAnimation::StartFromCurrent,
                                            &TPropertyKeyAnimation::SetStartFromCurrent)
                                  .Default(false)
                                  .Build();
  return LInfo;
}

void TPropertyKeyAnimation::Construct(TComponent* AOwner) {
  TCustomPropertyAnimation::Construct(AOwner);
  // The typed subclasses create FKeys after this base construction.
  FInstance = nullptr;
}

void TPropertyKeyAnimation::BeforeDestruction() {
  TCustomPropertyAnimation::BeforeDestruction();
  // Caches and elements go before the keys are freed; FreeAndNil leaves FKeys null for any later
  // SetKeys or ApplyFrame.
  FCPIBuffer.Clear();
  FWatchedPath.clear();
  FElements.Clear();
  FreeAndNil(FKeys);
}

void TPropertyKeyAnimation::SetKeys(TKeys* AValue) {
  // Copies into the owned collection and never adopts the given one; a null value, the same
  // collection or no owned collection leaves the keys unchanged.
  if (FKeys && AValue && AValue != FKeys) FKeys->Assign(AValue);
}

void TPropertyKeyAnimation::AddElement(TComponent* AElement, bool AValue) {
  // A duplicate element only has its flag replaced. The free notification lets Notification drop
  // the element when it is freed; the animation itself is never registered.
  FElements.AddOrSetValue(AElement, AValue);
  if (AElement && AElement != this) FreeNotification(AElement);
}

void TPropertyKeyAnimation::AddElements(const TPropertyKeyElements* AElements) {
  if (!AElements) return;
  for (const auto& [LElement, LValue] : *AElements) AddElement(LElement, LValue);
}

void TPropertyKeyAnimation::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  (void)ASource;
  (void)ADuplicator;
}

void TPropertyKeyAnimation::Notification(TComponent* AComponent, TOperation AOperation) {
  TCustomPropertyAnimation::Notification(AComponent, AOperation);
  if (AOperation != opRemove || !AComponent) return;
  bool LForget = false;
  if (FElements.ContainsKey(AComponent)) {
    // No key keeps the values of a component that is gone: a later one at the same
    // address must not find them.
    FElements.Remove(AComponent);
    if (FKeys)
      for (int I = 0; I < FKeys->Count(); ++I) static_cast<TPropertyKey*>(FKeys->Items(I))->RemoveElement(AComponent);
    LForget = true;
  }
  // A component found only on a cached path also clears the cache, because a cached target may
  // live inside it.
  if (std::find(FWatchedPath.begin(), FWatchedPath.end(), AComponent) != FWatchedPath.end()) LForget = true;
  if (LForget) ClearElementCache();
}

void TPropertyKeyAnimation::ClearElementCache() {
  FCPIBuffer.Clear();
  // Components that are still elements keep the notification AddElement registered for them.
  for (TComponent* LComponent : FWatchedPath)
    if (!FElements.ContainsKey(LComponent)) RemoveFreeNotification(LComponent);
  FWatchedPath.clear();
}

bool TPropertyKeyAnimation::ResolveElementProperty(TComponent* AElement, TPropertyInstanceBuffer& AResult) {
  // A cached target returns at once. Only successes are cached, so a failed resolution is tried
  // again on the next frame.
  if (const TPropertyInstanceBuffer* LCached = FCPIBuffer.Find(AElement)) {
    AResult = *LCached;
    return true;
  }
  if (FPropertyName.empty() || !AElement) return false;
  const TPropertyInfo* LProperty = nullptr;
  TObject* LInstance = AElement;
  std::vector<TComponent*> LPassed;
  std::string_view LPath = FPropertyName;
  size_t LDot;
  // For "Position.Point", the segment "Position" is a readable object property and leads to its
  // object; "Point" is then looked up on that object.
  while ((LDot = LPath.find('.')) != std::string_view::npos) {
    const std::string_view LSegment = LPath.substr(0, LDot);
    LPath.remove_prefix(LDot + 1);
    LProperty = LInstance->ClassType()->FindProperty(LSegment);
    if (LProperty && LProperty->Kind() == TTypeKind::tkClass) {
      if (!LProperty->IsReadable()) return false;
      LInstance = LProperty->GetValue(*LInstance).AsObject();
      if (!LInstance) return false;
      if (auto* LComponent = dynamic_cast<TComponent*>(LInstance)) LPassed.push_back(LComponent);
    } else {
      // A segment that names neither an object property nor a child leads nowhere: the
      // rest of the path must not land on a property of the object before it.
      TFmxObject* LFound = nullptr;
      // A segment that is not an object property is matched case-insensitively against the
      // children's names, and the child must also have a property named by the rest of the path.
      if (auto* LFmx = dynamic_cast<TFmxObject*>(LInstance))
        for (TFmxObject* LChild : LFmx->ChildList())
          if (SameText(LChild->Name(), LSegment) && LChild->ClassType()->FindProperty(LPath)) {
            LFound = LChild;
            break;
          }
      if (!LFound) return false;
      LInstance = LFound;
      LPassed.push_back(LFound);
    }
  }
  // The last segment must name a property on the object reached; otherwise nothing is cached.
  LProperty = LInstance->ClassType()->FindProperty(LPath);
  if (!LProperty) return false;
  AResult.RttiProp = LProperty;
  AResult.Instance = LInstance;
  FCPIBuffer.AddOrSetValue(AElement, AResult);
  // Components passed on the way are watched so their removal clears the cache; the animation
  // itself and the element are left out.
  for (TComponent* LComponent : LPassed)
    if (LComponent != this && LComponent != AElement) {
      FreeNotification(LComponent);
      FWatchedPath.push_back(LComponent);
    }
  return true;
}

void TPropertyKeyAnimation::ResetCaching() {
  // The clock restarts at zero with empty caches, and start values are captured again from the
  // elements' current state.
  ClearElementCache();
  FTime = 0;
  FDelayTime = 0;
  FTickCount = 0;
  CaptureStartValues();
}

void TPropertyKeyAnimation::ProcessCachingTick(float ATime, float ADeltaTime) {
  (void)ATime;
  if (IsDestroying() || IsDesigning()) return;
  // A hidden parent stops the animation, yet the tick still goes on to AdvanceClock, whose result
  // alone decides whether a frame is applied.
  if (!ParentVisible()) Stop();
  // The baking clock never stops the animation at an end.
  bool LReachedEnd;
  if (!AdvanceClock(ADeltaTime, LReachedEnd)) return;
  ApplyFrame();
  RaiseProcess();
  RaiseFinish();
}

void TPropertyKeyAnimation::Stop() {
  TCustomPropertyAnimation::Stop();
  // Clearing the cache makes the next run resolve every path again.
  ClearElementCache();
}

void TPropertyKeyAnimation::ApplyFrameAt(int ATickCount, float ADelayTime, float ATime) {
  // The clock is set directly, without advancing it, and the frame for that moment is applied at
  // once.
  FTickCount = ATickCount;
  FDelayTime = ADelayTime;
  FTime = ATime;
  ApplyFrame();
}

void TPropertyKeyAnimation::PrepareLoading(const std::string& AId, float ADuration, bool ALoop) {
  // The first id stays as the qualified name; the component name is made unique within its owner.
  if (FQualifiedName.empty()) FQualifiedName = AId;
  SetName(UniqueComponentName(this, AId));
  // A negative duration plays the keys backwards: the time line itself keeps its length.
  SetDuration(std::fabs(ADuration));
  SetLoop(ALoop);
  SetEnabled(false);
  // A duration of -2.5 becomes a duration of 2.5 with Inverse set.
  if (ADuration < 0) SetInverse(true);
  // Keys loaded before are cleared with a warning rather than mixed with the new ones.
  if (FKeys && FKeys->Count() > 0) {
    Log.d("<WARNING> Keys already filled in %s - clearing now", FQualifiedName);
    FKeys->Clear();
  }
}

// ---------------------------------------------------------------------------
// The typed key animations.

template <class TSelf>
void TTypedKeyAnimation<TSelf>::Construct(TComponent* AOwner) {
  TPropertyKeyAnimation::Construct(AOwner);
  // Keys are created only after the base construction, in the key class the traits name.
  FKeys = New<TKeys>(TKeyAnimationTraits<TSelf>::TKeyClass::ClassInfo());
  SetPropertyName(TKeyAnimationTraits<TSelf>::PropertyName);
}

template <class TSelf>
void TTypedKeyAnimation<TSelf>::LoadFromInterpolatorDef(TCustomDef* ADef) {
  using TTraits = TKeyAnimationTraits<TSelf>;
  if (!ADef) return;
  // FDef is stored before the class check, so a definition of the wrong class is kept when the
  // cast error is raised.
  FDef = ADef;
  auto* LDef = dynamic_cast<typename TTraits::TDefClass*>(ADef);
  if (!LDef) RaiseInvalidCast();
  PrepareLoading(LDef->Id(), LDef->Duration, LDef->Loop);
  for (const auto& LKeyDef : LDef->Keys()) {
    auto* LKey = static_cast<typename TTraits::TKeyClass*>(FKeys->Add());
    LKey->SetKey(LKeyDef->Key);
    // Values are set only for the elements present at loading time; elements added later have no
    // values in these keys.
    for (const auto& LPair : FElements) LKey->SetValue(LPair.Key, LKeyDef->Value);
  }
  if (Enabled()) SetEnabled(false);
}

template <class TSelf>
void TTypedKeyAnimation<TSelf>::CaptureStartValues() {
  using TTraits = TKeyAnimationTraits<TSelf>;
  // Runs only with StartFromCurrent set and at least one key; the captured values overwrite the
  // first key.
  if (!FStartFromCurrent || !FKeys || FKeys->Count() == 0) return;
  auto* LFirst = static_cast<typename TTraits::TKeyClass*>(FKeys->Items(0));
  for (const auto& LPair : FElements) {
    TComponent* LElement = LPair.Key;
    if (!LElement) continue;
    // Looked up directly on the element by FPath, or by the traits' override for skinned joints,
    // not through the dotted resolution that ApplyFrame uses.
    const TPropertyInfo* LProperty = LElement->ClassType()->FindProperty(TTraits::CaptureProperty(LElement, FPath));
    if (!PropertyFits<TTraits>(LProperty) || !LProperty->IsReadable()) continue;
    LFirst->SetValue(LElement, LProperty->GetValue(*LElement).template AsType<typename TTraits::TValueType>());
  }
}

template <class TSelf>
void TTypedKeyAnimation<TSelf>::ApplyFrame() {
  using TTraits = TKeyAnimationTraits<TSelf>;
  if (!FKeys) return;
  // With keys at 0.2 and 0.6 and a time of 0.3, the span is 0.4 and the fraction is 0.25.
  const float LTime = NormalizedTime();
  TKey* LKey1 = nullptr;
  TKey* LKey2 = nullptr;
  if (!FKeys->FindKeys(LTime, LKey1, LKey2)) return;
  const double LSpan = double(LKey2->Key()) - double(LKey1->Key());
  // Two keys at the same time would divide by zero, so that frame is skipped.
  if (LSpan == 0) return;
  FTransitionTime = LTime;
  const float LFraction = float((double(LTime) - LKey1->Key()) / LSpan);
  const auto& K1 = static_cast<const typename TTraits::TKeyClass&>(*LKey1);
  const auto& K2 = static_cast<const typename TTraits::TKeyClass&>(*LKey2);
  if (FElements.IsEmpty()) {
    // Without elements, the parent's resolved property receives a blend of the keys' default
    // values.
    if (!Parent() || !ResolveParentProperty() || !PropertyFits<TTraits>(FRttiProperty)) return;
    FRttiProperty->SetValue(*FInstance,
                            TValue::From(TTraits::Interpolate(K1.GetDefaultValue(), K2.GetDefaultValue(), LFraction)));
    return;
  }
  // A write may make an element go away (and the table shrink): walk a copy.
  std::vector<TComponent*> LElements;
  LElements.reserve(size_t(FElements.Count()));
  for (const auto& LPair : FElements) LElements.push_back(LPair.Key);
  for (TComponent* LElement : LElements) {
    // Skips elements that an earlier write in this loop removed.
    if (!LElement || !FElements.ContainsKey(LElement)) continue;
    TPropertyInstanceBuffer LTarget;
    if (!ResolveElementProperty(LElement, LTarget) || !PropertyFits<TTraits>(LTarget.RttiProp)) continue;
    LTarget.RttiProp->SetValue(
        *LTarget.Instance, TValue::From(TTraits::Interpolate(K1.GetValue(LElement), K2.GetValue(LElement), LFraction)));
  }
}

// The template's members are defined only in this file, so each of the five typed animations is
// instantiated here.
template class TTypedKeyAnimation<TPoint3DKeyAnimation>;
template class TTypedKeyAnimation<TVector3DKeyAnimation>;
template class TTypedKeyAnimation<TQuaternion3DKeyAnimation>;
template class TTypedKeyAnimation<TTransformationKeyAnimation>;
template class TTypedKeyAnimation<TCoordinateKeyAnimation>;

VANTREL_ANIMATION_CLASS(TPoint3DKeyAnimation, TPropertyKeyAnimation)
VANTREL_ANIMATION_CLASS(TVector3DKeyAnimation, TPropertyKeyAnimation)
VANTREL_ANIMATION_CLASS(TQuaternion3DKeyAnimation, TPropertyKeyAnimation)
VANTREL_ANIMATION_CLASS(TTransformationKeyAnimation, TPropertyKeyAnimation)
VANTREL_ANIMATION_CLASS(TCoordinateKeyAnimation, TPropertyKeyAnimation)

#undef VANTREL_ANIMATION_CLASS

void TPoint3DKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TPoint3DKeyAnimation.Transform not supported yet");
}

void TVector3DKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TVector3DKeyAnimation.Transform not supported yet");
}

void TQuaternion3DKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TQuaternion3DKeyAnimation.Transform not supported yet");
}

void TCoordinateKeyAnimation::Transform(const TMatrix3D&) {
  throw Exception("TCoordinateKeyAnimation.Transform not supported yet");
}

void TTransformationKeyAnimation::Transform(const TMatrix3D& AMat) {
  // Each element's matrix in each key is multiplied on the right by AMat; the order of that
  // product matters.
  if (!FKeys) return;
  for (int I = 0; I < FKeys->Count(); ++I)
    for (auto& LPair : static_cast<TTransformationKey*>(FKeys->Items(I))->FValue) LPair.Value = LPair.Value * AMat;
}

// ---------------------------------------------------------------------------
// TPoint3DAnimation

namespace {

bool IsPoint3DProperty(const TPropertyInfo* AProperty) {
  // The property must be a record whose type is exactly TPoint3D.
  return AProperty && AProperty->Kind() == TTypeKind::tkRecord && AProperty->PropType() == TypeInfo<TPoint3D>();
}

}  // namespace

TClass TPoint3DAnimation::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TPoint3DAnimation>("TPoint3DAnimation", "Vantrel.Animation", TCustomPropertyAnimation::ClassInfo())
          .Property("StartValue", &TPoint3DAnimation::StartValue, &TPoint3DAnimation::SetStartValue)
          .Property("StopValue", &TPoint3DAnimation::StopValue, &TPoint3DAnimation::SetStopValue)
          .Property("StartFromCurrent", &TPoint3DAnimation::StartFromCurrent, &TPoint3DAnimation::SetStartFromCurrent)
          .Default(false)
          .Field("FStartValue", &TPoint3DAnimation::FStartValue)
          .Field("FStopValue", &TPoint3DAnimation::FStopValue)
          .Field("FStartFromCurrent", &TPoint3DAnimation::FStartFromCurrent)
          .Build();
  return LInfo;
}

void TPoint3DAnimation::Construct(TComponent* AOwner) {
  TCustomPropertyAnimation::Construct(AOwner);
  // The animation defaults to 0.2 seconds, with both ends at the origin.
  SetDuration(0.2f);
  FStartValue.reset(new TPosition3D(TPoint3D(0, 0, 0)));
  FStopValue.reset(new TPosition3D(TPoint3D(0, 0, 0)));
}

void TPoint3DAnimation::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TPoint3DAnimation*>(ASource);
  // Any other source falls back to the base class's Assign.
  if (!LSource) {
    TCustomPropertyAnimation::Assign(ASource);
    return;
  }
  FStartValue->Assign(LSource->FStartValue.get());
  FStopValue->Assign(LSource->FStopValue.get());
  FStartFromCurrent = LSource->FStartFromCurrent;
  SetAnimationType(LSource->AnimationType());
  SetAutoReverse(LSource->AutoReverse());
  SetDelay(LSource->Delay());
  SetDuration(LSource->Duration());
  SetInterpolation(LSource->Interpolation());
  SetInverse(LSource->Inverse());
  SetLoop(LSource->Loop());
  SetPropertyName(LSource->PropertyName());
  SetTrigger(LSource->Trigger());
  SetTriggerInverse(LSource->TriggerInverse());
  // Enabled is copied last, after every other setting.
  SetEnabled(LSource->Enabled());
}

void TPoint3DAnimation::CaptureStartValues() {
  // The base class resolves FInstance and FPath; without an instance, no start value is captured.
  if (!FStartFromCurrent || !FInstance) return;
  const TPropertyInfo* LProperty = FInstance->ClassType()->FindProperty(FPath);
  if (IsPoint3DProperty(LProperty)) FStartValue->SetPoint(LProperty->GetValue(*FInstance).AsType<TPoint3D>());
}

void TPoint3DAnimation::ApplyFrame() {
  if (!FInstance) return;
  const TPropertyInfo* LProperty = FInstance->ClassType()->FindProperty(FPath);
  if (!IsPoint3DProperty(LProperty) || !LProperty->IsWritable()) return;
  const TPoint3D LStart = FStartValue->Point();
  // Linear: from (0,0,0) to (10,0,0) at a normalized time of 0.3 this writes (3,0,0).
  LProperty->SetValue(*FInstance, TValue::From(LStart + (FStopValue->Point() - LStart) * NormalizedTime()));
}

// ---------------------------------------------------------------------------

TVantrelModel* ParentAsModel(const TFmxObject* AObject) {
  // Returns null for a null object or a missing parent; a parent that is not a model raises an
  // invalid cast.
  TFmxObject* LParent = AObject ? AObject->Parent() : nullptr;
  if (!LParent) return nullptr;
  auto* LModel = dynamic_cast<TVantrelModel*>(LParent);
  if (!LModel) RaiseInvalidCast();
  return LModel;
}

TVantrelAnimationManager* AnimationManagerOf(const TVantrelModel* AModel) {
  return AModel ? dynamic_cast<TVantrelAnimationManager*>(AModel->AnimationManager()) : nullptr;
}

void InitializeAnimation() {
  // The classes are registered before the model animations are installed; FinalizeAnimation undoes
  // both in reverse order.
  RegisterClasses(
      {TVantrelAnimation::ClassInfo(), TPropertyKeyAnimation::ClassInfo(), TPoint3DKeyAnimation::ClassInfo(),
       TVector3DKeyAnimation::ClassInfo(), TQuaternion3DKeyAnimation::ClassInfo(), TCoordinateKeyAnimation::ClassInfo(),
       TSkeletonKeyAnimation::ClassInfo(), TTransformationKeyAnimation::ClassInfo(), TPoint3DAnimation::ClassInfo()});
  InstallModelAnimations();
}

void FinalizeAnimation() {
  UninstallModelAnimations();
  UnRegisterClass(TPoint3DAnimation::ClassInfo());
  UnRegisterClass(TTransformationKeyAnimation::ClassInfo());
  UnRegisterClass(TSkeletonKeyAnimation::ClassInfo());
  UnRegisterClass(TCoordinateKeyAnimation::ClassInfo());
  UnRegisterClass(TQuaternion3DKeyAnimation::ClassInfo());
  UnRegisterClass(TVector3DKeyAnimation::ClassInfo());
  UnRegisterClass(TPoint3DKeyAnimation::ClassInfo());
  UnRegisterClass(TPropertyKeyAnimation::ClassInfo());
  UnRegisterClass(TVantrelAnimation::ClassInfo());
}

}  // namespace vantrel
