// Animation and stage definitions: the stages of an animation, the tracks they own, their
// JSON form, and the duration and frame count an animation derives from them.
#include <algorithm>
#include <cmath>

#include "lib/defs/def_types.h"
#include "lib/defs/def_types_animation_cache.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// The duration of one of the five interpolator classes; other objects have none.
bool TryGetInterpolatorDuration(const TCustomDef* ADef, float& ADuration) {
  // Tries the five interpolator classes in turn with dynamic_cast. A null ADef fails every cast
  // and returns false without writing ADuration, so callers may read ADuration only after a true
  // result.
  if (auto* P = dynamic_cast<const TPoint3DInterpolatorDef*>(ADef)) ADuration = P->Duration;
  else if (auto* V = dynamic_cast<const TVector3DInterpolatorDef*>(ADef)) ADuration = V->Duration;
  else if (auto* Q = dynamic_cast<const TQuaternion3DInterpolatorDef*>(ADef)) ADuration = Q->Duration;
  else if (auto* T = dynamic_cast<const TTransformationInterpolatorDef*>(ADef)) ADuration = T->Duration;
  else if (auto* M = dynamic_cast<const TMeshInterpolatorDef*>(ADef)) ADuration = M->Duration;
  else return false;
  return true;
}

// A new interpolator of the named class (bare class name) owned by AStage; nil for others.
TCustomDef* CreateInterpolator(std::string_view AClassName, TAnimationStageDef* AStage) {
  // Matches the bare class name only, so the caller must strip any unit prefix first. An unknown
  // name yields nullptr, which FromJSON turns into an error.
  if (AClassName == TTransformationInterpolatorDef::StaticClassName()) return new TTransformationInterpolatorDef(AStage);
  if (AClassName == TPoint3DInterpolatorDef::StaticClassName()) return new TPoint3DInterpolatorDef(AStage);
  if (AClassName == TVector3DInterpolatorDef::StaticClassName()) return new TVector3DInterpolatorDef(AStage);
  if (AClassName == TQuaternion3DInterpolatorDef::StaticClassName()) return new TQuaternion3DInterpolatorDef(AStage);
  if (AClassName == TMeshInterpolatorDef::StaticClassName()) return new TMeshInterpolatorDef(AStage);
  return nullptr;
}

// A "Type" value may carry this prefix. FromJSON removes it, so the qualified and the bare
// spelling of a class name create the same interpolator.
constexpr std::string_view CUnitPrefix = "Vantrel.DefTypes.";

}  // namespace

// ---------------------------------------------------------------------------
// Stage.

TAnimationStageDef::TAnimationStageDef(TAnimationDef* AAnimation)
    : FAnimation(AAnimation), FInterpolators(std::make_unique<TObjectList<TCustomDef>>(true)) {}

// Clears the back pointer and then frees the list. The list is created with true, which per
// FromJSON's ownership handling means resetting it also frees the interpolators added to it.
TAnimationStageDef::~TAnimationStageDef() {
  FAnimation = nullptr;
  FInterpolators.reset();
}

// The stage's list takes the interpolator, so the caller must not free it afterwards.
void TAnimationStageDef::AddInterpolator(TCustomDef* AInter) { FInterpolators->Add(AInter); }

// Linear search that skips null entries; with duplicate ids the first match is returned.
TCustomDef* TAnimationStageDef::FindInterpolatorById(std::string_view AName) const {
  for (TCustomDef* LInter : *FInterpolators)
    if (LInter && LInter->Id() == AName) return LInter;
  return nullptr;
}

// A stage lasts as long as its longest interpolator, and objects without a duration are ignored.
// Interpolators of 1.5 s and 2.0 s give 2.0; an empty stage gives 0.
float TAnimationStageDef::GetDurationInSeconds() const {
  float LResult = 0;
  for (const TCustomDef* LInter : *FInterpolators) {
    float LDuration;
    if (TryGetInterpolatorDuration(LInter, LDuration)) LResult = std::max(LResult, LDuration);
  }
  return LResult;
}

// Counts the stage, the list object and each interpolator's own size; the animation and the
// reference are not included.
int64_t TAnimationStageDef::GetSize() const {
  int64_t LSize = TCustomDef::GetSize() + int64_t(sizeof(*FInterpolators));
  for (const TCustomDef* LInter : *FInterpolators)
    if (LInter) LSize += LInter->GetSize();
  return LSize;
}

// Animation and Reference are always written, as ids or as JSON null, so a reader finds both keys.
// Interpolators are nested as full objects.
std::unique_ptr<TJSONObject> TAnimationStageDef::ToJSON() const {
  auto J = TCustomDef::ToJSON();
  if (FAnimation)
    J->AddPair("Animation", FAnimation->Id());
  else
    J->AddPair("Animation", std::make_unique<TJSONNull>());
  if (FReference)
    J->AddPair("Reference", FReference->Id());
  else
    J->AddPair("Reference", std::make_unique<TJSONNull>());
  auto LInterpolators = std::make_unique<TJSONArray>();
  for (const TCustomDef* LInter : *FInterpolators)
    if (LInter) LInterpolators->Add(LInter->ToJSON());
  J->AddPair("Interpolators", std::move(LInterpolators));
  return J;
}

void TAnimationStageDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // Falls back to the owning animation's model when the caller passes none.
  TModelDef* LModel = AModel ? AModel : (FAnimation ? FAnimation->Model() : nullptr);
  try {
    const std::string LReference = ReadJSONString(AValue, "Reference", "");
    if (!LReference.empty()) {
      // Joints are searched first, then every child recursively. Without any model a non-empty
      // reference cannot be resolved and is an error.
      TCustomDef* LTarget = LModel ? LModel->FindJointById(LReference) : nullptr;
      if (!LTarget) {
        if (!LModel) throw Exception(Format("transform with id \"%s\" not found", LReference));
        LTarget = LModel->FindChildById(LReference, true);
      }
      SetReference(LTarget);
    }
    // A missing "Interpolators" key leaves the stage without interpolators.
    if (const TJSONValue* LArray = AValue->GetValue("Interpolators"))
      for (const auto& LItem : LArray->AsType<TJSONArray>()) {
        const TJSONObject& LObject = LItem->AsType<TJSONObject>();
        const std::string LType = ReadJSONString(&LObject, "Type", "");
        std::string_view LClassName = LType;
        // "Vantrel.DefTypes.TMeshInterpolatorDef" becomes "TMeshInterpolatorDef"; a value without
        // the prefix is used unchanged.
        if (LClassName.starts_with(CUnitPrefix)) LClassName.remove_prefix(CUnitPrefix.size());
        TCustomDef* LInter = CreateInterpolator(LClassName, this);
        if (!LInter) throw EAbort(Format("invalid interpolator type found: %s", LType));
        // The interpolator is added before it is read, so the stage owns it even if its FromJSON
        // throws.
        AddInterpolator(LInter);
        LInter->FromJSON(AModel, &LObject);
      }
  } catch (const std::exception& E) {
    // Any std::exception, including an unknown interpolator type, is rethrown as Exception
    // prefixed with the stage id; the original exception type is lost.
    throw Exception(Format("failed to load animation stage %s - %s", Id(), std::string(E.what())));
  }
}

// ---------------------------------------------------------------------------
// Animation.

TAnimationDef::TAnimationDef(TModelDef* AModel)
    : FModel(AModel), FStages(std::make_unique<TObjectList<TAnimationStageDef>>(true)) {}

// The frame buffers are freed before the stages.
TAnimationDef::~TAnimationDef() {
  FBuffers.reset();
  FStages.reset();
}

// An unchanged rate does nothing. A new rate recomputes the duration and frame count and resizes
// every frame buffer.
void TAnimationDef::SetFrameRate(int32_t AValue) {
  if (AValue == FFrameRate) return;
  FFrameRate = AValue;
  PrepareAnimationData();
}

// A null stage is ignored. A duplicate id throws before anything is added, so on failure the
// caller still owns the stage; a pointer already in the list is not added twice.
void TAnimationDef::AddStage(TAnimationStageDef* AStage) {
  if (!AStage) return;
  if (!FStages) throw Exception("TAnimationDef: Stages-List not assigned");
  if (FindStageById(AStage->Id()))
    throw Exception(Format("TAnimationDef: Stage with id %s already exists", AStage->Id()));
  if (FStages->IndexOf(AStage) < 0) FStages->Add(AStage);
}

// Linear search by id; with no stage list it returns nullptr.
TAnimationStageDef* TAnimationDef::FindStageById(std::string_view AId) const {
  if (FStages)
    for (TAnimationStageDef* LStage : *FStages)
      if (LStage->Id() == AId) return LStage;
  return nullptr;
}

// The animation lasts as long as its longest stage, not the sum of its stages.
double TAnimationDef::GetDurationInSeconds() const {
  double LResult = 0;
  if (FStages)
    for (const TAnimationStageDef* LStage : *FStages) LResult = std::max(LResult, double(LStage->GetDurationInSeconds()));
  return LResult;
}

int64_t TAnimationDef::GetDurationInMilliseconds() const {
  // Rounds up: 1.2345 s gives 1234.5 and then 1235 ms.
  return int64_t(std::ceil(GetDurationInSeconds() * 1000.0));
}

int32_t TAnimationDef::ComputeFrameCount(double ADurationInSeconds) const {
  // Rounds up, so a partial frame counts as a whole one. At 30 fps, 2.0 s gives 60 and 2.01 s
  // gives 60.3, so 61; a zero duration gives 0 frames.
  return int32_t(std::ceil(ADurationInSeconds * double(FFrameRate)));
}

int32_t TAnimationDef::ComputeFrameCount(int64_t ADurationInMS) const {
  // 1500 ms at 24 fps gives 1.5 × 24 = 36 frames.
  return ComputeFrameCount(double(ADurationInMS) / 1000.0);
}

int32_t TAnimationDef::ComputeFrameCount() const { return ComputeFrameCount(GetDurationInSeconds()); }

void TAnimationDef::PrepareAnimationData() {
  const int32_t LOldFrameCount = FFrameCount;
  FDuration = GetDurationInSeconds();
  FFrameCount = ComputeFrameCount(FDuration);
  // Baked frames of another count no longer match the animation: the definition counts
  // as never baked, so it can be baked again.
  if (FFrameCount != LOldFrameCount) FBufferingState = TAnimationBufferingState::None;
  // Runs after the state reset; each buffer discards its frames only when its count actually
  // changes.
  ResizeFrameBuffers();
}

int64_t TAnimationDef::GetSize() const {
  // Unlike FindStageById, this assumes the stage list exists.
  int64_t LSize = TCustomDef::GetSize() + int64_t(sizeof(*FStages));
  for (const TAnimationStageDef* LStage : *FStages) LSize += LStage->GetSize();
  return LSize;
}

std::unique_ptr<TJSONObject> TAnimationDef::ToJSON() const {
  auto J = TCustomDef::ToJSON();
  auto LStages = std::make_unique<TJSONArray>();
  for (const TAnimationStageDef* LStage : *FStages) LStages->Add(LStage->ToJSON());
  J->AddPair("Stages", std::move(LStages));
  return J;
}

void TAnimationDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  const TJSONValue* LArray = AValue->GetValue("Stages");
  // Without "Stages" the existing stages are kept and nothing is added.
  if (!LArray) return;
  for (const auto& LItem : LArray->AsType<TJSONArray>()) {
    const TJSONObject& LObject = LItem->AsType<TJSONObject>();
    // Held here until the animation takes it, so a failed read or a duplicate frees it.
    auto LStage = std::make_unique<TAnimationStageDef>(this);
    LStage->FromJSON(AModel, &LObject);
    AddStage(LStage.get());
    // Released only after AddStage succeeds; if reading or adding throws, the unique_ptr frees the
    // stage.
    LStage.release();
  }
}

}  // namespace vantrel
