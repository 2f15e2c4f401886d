/*
 * Drives property animations. Start arms a TAnimation clock, and the shared TAnimationTimer
 * advances it about every 16 ms through ProcessTick and AdvanceClock. Each step writes a frame
 * through ApplyFrame and raises OnProcess, and the end of a run raises OnFinish.
 * TCustomPropertyAnimation resolves a dotted PropertyName to an object and a published property,
 * caches them, and watches the components on the way so that freeing one drops the cache.
 * TFloatAnimation maps the eased progress from InterpolateEase onto StartValue..StopValue. Because
 * handlers may free their animation mid-call, GProcessRuns holds a flag per running OnProcess that
 * destruction sets, and callers stop touching members once ProcessKeeps reports it.
 */
#include "platform/fmx/animations.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// The animations whose OnProcess runs now (handlers may nest), each with the flag its
// destruction sets: a handler may free its animation. Main thread only.
std::vector<std::pair<const TAnimation*, bool*>> GProcessRuns;

}  // namespace

namespace {

constexpr double Pi = std::numbers::pi;

double BounceOut(double X) {
  constexpr double N = 7.5625, D = 2.75;
  // Four parabolas; N equals D squared, so the first one reaches exactly 1 at X = 1/D.
  if (X < 1 / D) return N * X * X;
  if (X < 2 / D) return N * (X - 1.5 / D) * (X - 1.5 / D) + 0.75;
  if (X < 2.5 / D) return N * (X - 2.25 / D) * (X - 2.25 / D) + 0.9375;
  return N * (X - 2.625 / D) * (X - 2.625 / D) + 0.984375;
}

// The "in" form of each curve on 0..1.
double EaseIn(TInterpolationType AKind, double X) {
  switch (AKind) {
    case TInterpolationType::Linear: return X;
    case TInterpolationType::Quadratic: return X * X;
    case TInterpolationType::Cubic: return X * X * X;
    case TInterpolationType::Quartic: return X * X * X * X;
    case TInterpolationType::Quintic: return X * X * X * X * X;
    case TInterpolationType::Sinusoidal: return 1 - std::cos(X * Pi / 2);
    // 2^(10*(0-1)) is about 0.000977, not 0, so the zero end is special-cased to start exactly at
    // 0.
    case TInterpolationType::Exponential: return X == 0 ? 0 : std::pow(2.0, 10 * (X - 1));
    // The max keeps the square root's argument from going below zero.
    case TInterpolationType::Circular: return 1 - std::sqrt(std::max(0.0, 1 - X * X));
    case TInterpolationType::Elastic: {
      // The ends are returned as given so that the curve meets 0 and 1 exactly.
      if (X == 0 || X == 1) return X;
      constexpr double P = 0.3;
      return -std::pow(2.0, 10 * (X - 1)) * std::sin((X - 1 - P / 4) * 2 * Pi / P);
    }
    case TInterpolationType::Back: {
      constexpr double S = 1.70158;
      return X * X * ((S + 1) * X - S);
    }
    // The in form mirrors the out bounce: 1 - BounceOut(1 - X).
    case TInterpolationType::Bounce: return 1 - BounceOut(1 - X);
  }
  // Reached only for a value outside the listed enumerators; it behaves as linear.
  return X;
}

bool IsFloatProperty(const TPropertyInfo& AProperty) { return AProperty.Kind() == TTypeKind::tkFloat; }

}  // namespace

const TEnumTypeInfo* GetTypeInfo(const TInterpolationType*) {
  // Each name sits at its enumerator's position in the header's declaration, so the two lists must
  // stay in step.
  static const TEnumTypeInfo LInfo("TInterpolationType",
                                   {"Linear", "Quadratic", "Cubic", "Quartic", "Quintic", "Sinusoidal", "Exponential",
                                    "Circular", "Elastic", "Back", "Bounce"},
                                   sizeof(TInterpolationType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TAnimationType*) {
  static const TEnumTypeInfo LInfo("TAnimationType", {"In", "Out", "InOut"}, sizeof(TAnimationType));
  return &LInfo;
}

double InterpolateEase(TInterpolationType AInterpolation, TAnimationType AType, double AT) {
  // Returning before the clamp is what leaves Linear unclamped.
  if (AInterpolation == TInterpolationType::Linear) return AT;
  const double X = std::clamp(AT, 0.0, 1.0);
  switch (AType) {
    case TAnimationType::In: return EaseIn(AInterpolation, X);
    // The in curve mirrored in time and value; Quadratic at X = 0.5 gives 1 - 0.25 = 0.75.
    case TAnimationType::Out: return 1 - EaseIn(AInterpolation, 1 - X);
    case TAnimationType::InOut:
      // Each half runs the in curve at double speed, scaled to half height; Quadratic at X = 0.25
      // gives 0.5²/2 = 0.125, and at 0.75 it gives 1 - 0.125 = 0.875.
      return X < 0.5 ? EaseIn(AInterpolation, 2 * X) / 2 : 1 - EaseIn(AInterpolation, 2 - 2 * X) / 2;
  }
  return X;
}

// ---------------------------------------------------------------------------

TClass TAnimation::ClassInfo() {
  // Built once; the defaults listed here match the field initialisers in the header.
  static const TClass LInfo =
      TClassBuilder<TAnimation>("TAnimation", "FMX.Types", TFmxObject::ClassInfo())
          .Property("AnimationType", &TAnimation::AnimationType, &TAnimation::SetAnimationType)
          .Default(TAnimationType::In)
          .Property("AutoReverse", &TAnimation::AutoReverse, &TAnimation::SetAutoReverse).Default(false)
          .Property("Enabled", &TAnimation::Enabled, &TAnimation::SetEnabled).Default(false)
          .Property("Delay", &TAnimation::Delay, &TAnimation::SetDelay).Default(0.0f)
          .Property("Duration", &TAnimation::Duration, &TAnimation::SetDuration).Default(0.2f)
          .Property("Interpolation", &TAnimation::Interpolation, &TAnimation::SetInterpolation)
          .Default(TInterpolationType::Linear)
          .Property("Inverse", &TAnimation::Inverse, &TAnimation::SetInverse).Default(false)
          .Property("Loop", &TAnimation::Loop, &TAnimation::SetLoop).Default(false)
          .Property("Trigger", &TAnimation::Trigger, &TAnimation::SetTrigger)
          .Property("TriggerInverse", &TAnimation::TriggerInverse, &TAnimation::SetTriggerInverse)
          .Event("OnProcess", &TAnimation::OnProcess)
          .Event("OnFinish", &TAnimation::OnFinish)
          .Build();
  return LInfo;
}

void TAnimation::Construct(TComponent* AOwner) { TFmxObject::Construct(AOwner); }

void TAnimation::BeforeDestruction() {
  // Out of the timer's list before anything else goes away; no frames or events now.
  Retire();
  TFmxObject::BeforeDestruction();
}

// Also reached by a plain delete, which skips BeforeDestruction.
TAnimation::~TAnimation() { Retire(); }

void TAnimation::Retire() {
  // Instance rather than Get, so that destroying an animation never creates the timer; Remove is a
  // no-op when the animation is absent, so Retire may run twice.
  if (TAnimationTimer* LTimer = TAnimationTimer::Instance()) LTimer->Remove(this);
  FRunning = false;
  // Every nested OnProcess call for this animation learns of the destruction through its flag.
  for (auto& [LAnimation, LFreed] : GProcessRuns)
    if (LAnimation == this) *LFreed = true;
}

void TAnimation::SetEnabled(bool AValue) {
  // Setting the same value again neither restarts nor stops a run.
  if (FEnabled == AValue) return;
  FEnabled = AValue;
  const TComponentState LState = ComponentState();
  // While streaming or designing, only the flag is stored; Loaded starts the animation afterwards.
  if (LState.Contains(csLoading) || LState.Contains(csReading) || LState.Contains(csDesigning)) return;
  if (AValue)
    Start();
  else
    Stop();
}

void TAnimation::Loaded() {
  TFmxObject::Loaded();
  if (FEnabled && !IsDesigning()) Start();
}

float TAnimation::NormalizedTime() const {
  // Example: Linear with FTime 0.1 and FDuration 0.2 gives 0.5.
  if (FDuration <= 0 || FDelayTime > 0) return 0;
  return static_cast<float>(InterpolateEase(FInterpolation, FAnimationType, double(FTime) / FDuration));
}

bool TAnimation::ParentVisible() const {
  // Any other parent, or none, counts as visible.
  if (const auto* L3D = dynamic_cast<const TControl3D*>(Parent())) return L3D->Visible();
  if (const auto* L2D = dynamic_cast<const TControl*>(Parent())) return L2D->Visible();
  return true;
}

void TAnimation::RaiseProcess() {
  if (const std::function<void(TObject*)> LHandler = OnProcess) LHandler(this);  // a copy: it may free the animation
}

bool TAnimation::ProcessKeeps() {
  bool LFreed = false;
  // The flag lives on this stack frame, so Retire can still write to it after the animation is
  // gone.
  GProcessRuns.emplace_back(this, &LFreed);
  // Pops on every exit, including a throwing handler; nested calls pop their own entries
  // last-in-first-out.
  struct TEnd {
    ~TEnd() { GProcessRuns.pop_back(); }
  } LEnd;
  RaiseProcess();
  return !LFreed;
}

void TAnimation::RaiseFinish() {
  // A copy: the handler may replace or clear itself (a transition that waited for the end).
  if (const std::function<void(TObject*)> LHandler = OnFinish) LHandler(this);
}

void TAnimation::Start() {
  // A hidden parent means no run at all: FRunning and the clock are left untouched.
  if (!ParentVisible()) return;
  // The AutoReverse turn counter is only read without Loop; resetting it gives a new run its one
  // turn back.
  if (!FLoop) FTickCount = 0;
  // A restart mid-run first restores the saved direction; a fresh start saves the direction so
  // that Stop and Finished can restore it.
  if (FAutoReverse) {
    if (FRunning)
      FInverse = FSavedInverse;
    else
      FSavedInverse = FInverse;
  }
  // fabs makes a negative duration near zero count as too short as well.
  if (std::fabs(FDuration) < 0.001f || IsDesigning()) {
    // Too short to animate: straight to the end.
    const float LDuration = FDuration;
    // With a duration of 1, NormalizedTime is the eased value of FTime itself, 1 (or 0 under
    // Inverse), so ApplyFrame writes the end frame; the real duration is put back afterwards.
    FDuration = 1;
    FDelayTime = 0;
    FTime = FInverse ? 0 : 1;
    ApplyFrame();
    FDuration = LDuration;
    // OnFinish is raised only if OnProcess did not free the animation; the timer is never involved
    // here.
    if (ProcessKeeps()) RaiseFinish();
    return;
  }
  // AdvanceClock counts FDelayTime down before the clock moves.
  FDelayTime = FDelay;
  FRunning = true;
  FTime = FInverse ? FDuration : 0;
  // With a delay, the first frame and start capture happen in AdvanceClock when the delay ends
  // instead.
  if (FDelay == 0) {
    CaptureStartValues();
    ApplyFrame();
    if (!ProcessKeeps()) return;
  }
  // The first Start creates the timer.
  TAnimationTimer& LTimer = TAnimationTimer::Get();
  LTimer.Add(this);
  // Stop sees FRunning set above, so it leaves the list, applies the end frame and raises both
  // events at once.
  if (!LTimer.Enabled())
    Stop();
  else
    FEnabled = true;
}

void TAnimation::Stop() {
  // An animation that is not running raises no OnFinish.
  if (!FRunning) return;
  TAnimationTimer::Get().Remove(this);
  if (FAutoReverse) FInverse = FSavedInverse;
  // The end frame is taken after restoring the saved direction: FDuration forward, 0 under
  // Inverse.
  FTime = FInverse ? 0 : FDuration;
  ApplyFrame();
  // Once freed, no member may be touched, so FRunning and OnFinish are skipped.
  if (!ProcessKeeps()) return;
  // Cleared before OnFinish, so a handler that calls Start gets a fresh start that saves the
  // direction again.
  FRunning = false;
  RaiseFinish();
}

void TAnimation::StopAtCurrent() {
  if (!FRunning) return;
  TAnimationTimer::Get().Remove(this);
  if (FAutoReverse) FInverse = FSavedInverse;
  // Cleared before the handler, as in Stop.
  FRunning = false;
  RaiseFinish();
}

void TAnimation::Finished() {
  // ProcessTick has already cleared FRunning before calling this.
  if (FAutoReverse) FInverse = FSavedInverse;
  TAnimationTimer::Get().Remove(this);
  RaiseFinish();
}

bool TAnimation::AdvanceClock(float ADeltaTime, bool& AReachedEnd) {
  AReachedEnd = false;
  // FDelayTime at 0 means the delay is already spent; a zero FDelay never enters this branch.
  if (FDelay > 0 && FDelayTime != 0) {
    if (FDelayTime > 0) {
      FDelayTime = static_cast<float>(double(FDelayTime) - ADeltaTime);
      // The step that ends the delay spends its remainder: FDelayTime 0.01 with a delta of 0.016
      // drops 0.006, and the clock starts on the next step.
      if (FDelayTime <= 0) {
        FDelayTime = 0;
        FTime = FInverse ? FDuration : 0;
        CaptureStartValues();
        ApplyFrame();
        RaiseProcess();
      }
    }
    return false;
  }
  // Under Inverse the clock runs backwards.
  FTime = static_cast<float>(FInverse ? double(FTime) - ADeltaTime : double(FTime) + ADeltaTime);
  // Example: Duration 1, AutoReverse without Loop, FTime 0.99 plus 0.02 is clamped to 1 and turns
  // back; later, reaching 0 with FTickCount 1, the run ends.
  if (FTime >= FDuration) {
    FTime = FDuration;
    // With Loop, AutoReverse turns back and no AutoReverse wraps to 0, so the run never reports an
    // end.
    if (FLoop) {
      if (FAutoReverse)
        FInverse = true;
      else
        FTime = 0;
    } else if (FAutoReverse && FTickCount == 0) {
      // Without Loop, AutoReverse allows exactly one turn per run.
      ++FTickCount;
      FInverse = true;
      FTime = FDuration;
    } else {
      AReachedEnd = true;
    }
  } else if (FTime <= 0) {
    // This mirrors the end at FDuration for runs going backwards; a looping run without
    // AutoReverse jumps to FDuration.
    FTime = 0;
    if (FLoop) {
      if (FAutoReverse)
        FInverse = false;
      else
        FTime = FDuration;
    } else if (FAutoReverse && FTickCount == 0) {
      ++FTickCount;
      FInverse = false;
    } else {
      AReachedEnd = true;
    }
  }
  return true;
}

void TAnimation::ProcessTick(float ATime, float ADeltaTime) {
  (void)ATime;
  // Objects being destroyed or designed are skipped, even though they stay in the timer's list.
  if (IsDestroying() || IsDesigning()) return;
  if (!ParentVisible()) Stop();
  // A paused animation stays registered, and its clock holds still.
  if (!FRunning || FPause) return;
  bool LReachedEnd;
  if (!AdvanceClock(ADeltaTime, LReachedEnd)) return;
  // Cleared before the last frame, so OnProcess handlers already see the run as over.
  if (LReachedEnd) FRunning = false;
  ApplyFrame();
  // Finished runs only when the animation survived OnProcess and its run has ended.
  if (ProcessKeeps() && !FRunning) Finished();
}

// ---------------------------------------------------------------------------

TClass TCustomPropertyAnimation::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCustomPropertyAnimation>("TCustomPropertyAnimation", "FMX.Ani", TAnimation::ClassInfo())
          .Property("PropertyName", &TCustomPropertyAnimation::PropertyName, &TCustomPropertyAnimation::SetPropertyName)
          .Build();
  return LInfo;
}

void TCustomPropertyAnimation::SetPropertyName(const std::string& AValue) {
  if (FPropertyName == AValue) return;
  FPropertyName = AValue;
  // The next Start resolves the new name; the same name keeps the cached target.
  ClearInstance();
}

void TCustomPropertyAnimation::ClearInstance() {
  // The animation never watches itself, so there is no notification of its own to remove.
  for (TComponent* LComponent : FWatched)
    if (LComponent != this) RemoveFreeNotification(LComponent);
  FWatched.clear();
  FInstance = nullptr;
  FRttiProperty = nullptr;
  FPath.clear();
}

void TCustomPropertyAnimation::ParentChanged() {
  TAnimation::ParentChanged();
  ClearInstance();
}

void TCustomPropertyAnimation::Notification(TComponent* AComponent, TOperation AOperation) {
  TAnimation::Notification(AComponent, AOperation);
  // Only watched components matter; other removals leave the cache in place.
  if (AOperation == opRemove && std::find(FWatched.begin(), FWatched.end(), AComponent) != FWatched.end()) {
    // The target (or an object on the way to it) goes away: resolve again when needed.
    FWatched.erase(std::remove(FWatched.begin(), FWatched.end(), AComponent), FWatched.end());
    ClearInstance();
  }
}

namespace {

struct TResolved {
  TObject* Instance = nullptr;
  const TPropertyInfo* Property = nullptr;
  std::string Path;
  // Every component visited, in path order, starting with the object the walk began at.
  std::vector<TComponent*> Components;
};

// Walks APath from AObject: an object-typed property steps into its value, otherwise a
// child of that name (without regard to case) that the rest of the path resolves on.
bool ResolvePath(TObject* AObject, std::string_view APath, TResolved& AResult) {
  // Object values reached through a property are recorded as well when they are components.
  if (auto* LComponent = dynamic_cast<TComponent*>(AObject)) AResult.Components.push_back(LComponent);
  const size_t LDot = APath.find('.');
  // The last segment must name a property that is both readable and writable, because frames read
  // and write it.
  if (LDot == std::string_view::npos) {
    const TPropertyInfo* LProperty = AObject->ClassType()->FindProperty(APath);
    if (!LProperty || !LProperty->IsReadable() || !LProperty->IsWritable()) return false;
    AResult.Instance = AObject;
    AResult.Property = LProperty;
    AResult.Path = std::string(APath);
    return true;
  }
  const std::string_view LSegment = APath.substr(0, LDot);
  const std::string_view LRest = APath.substr(LDot + 1);
  const TPropertyInfo* LProperty = AObject->ClassType()->FindProperty(LSegment);
  // Example "Position.X": Position is object-typed, so X is looked up on its value; a null value
  // fails.
  if (LProperty && LProperty->Kind() == TTypeKind::tkClass && LProperty->IsReadable()) {
    TObject* LValue = LProperty->GetValue(*AObject).AsObject();
    return LValue && ResolvePath(LValue, LRest, AResult);
  }
  // Example "Cube1.Opacity": with no property Cube1, each child named cube1 in any case is tried
  // in turn.
  if (auto* LFmx = dynamic_cast<TFmxObject*>(AObject)) {
    const size_t LDepth = AResult.Components.size();
    for (TFmxObject* LChild : LFmx->ChildList()) {
      if (!SameText(LChild->Name(), LSegment)) continue;
      if (ResolvePath(LChild, LRest, AResult)) return true;
      // A dead-end child's components are dropped, so only the path that succeeded is watched.
      AResult.Components.resize(LDepth);
    }
  }
  return false;
}

}  // namespace

bool TCustomPropertyAnimation::ResolveParentProperty() {
  // The cache is dropped only by ClearInstance, through a name change, a parent change or a
  // removal notification.
  if (FInstance) return true;
  if (!Parent() || FPropertyName.empty()) return false;
  TResolved LResolved;
  // A failed walk leaves the animation unresolved, so the next Start tries again.
  if (!ResolvePath(Parent(), FPropertyName, LResolved)) return false;
  // Removes the notifications of any previous path before the new ones are added.
  ClearInstance();
  FInstance = LResolved.Instance;
  FRttiProperty = LResolved.Property;
  FPath = LResolved.Path;
  // The parent frees this animation with it; the children along the way are watched.
  for (TComponent* LComponent : LResolved.Components)
    if (LComponent != Parent() && LComponent != this) {
      FreeNotification(LComponent);
      FWatched.push_back(LComponent);
    }
  return true;
}

void TCustomPropertyAnimation::Start() {
  if (!ResolveParentProperty()) return;
  TAnimation::Start();
}

void TCustomPropertyAnimation::StartChecked(bool (*AKindFits)(const TPropertyInfo&)) {
  if (!ResolveParentProperty()) {
    throw EPropertyError(Format("Property \"%s\" not found in %s", FPropertyName,
                                Parent() ? Parent()->ClassName() : std::string("(no parent)")));
  }
  // A property of the wrong kind stays cached, so every later Start raises again until the name
  // changes.
  if (!AKindFits(*FRttiProperty)) {
    throw EPropertyError(
        Format("Property \"%s\" of %s cannot be animated by %s", FPropertyName, FInstance->ClassName(), ClassName()));
  }
  TAnimation::Start();
}

// ---------------------------------------------------------------------------

TClass TFloatAnimation::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TFloatAnimation>("TFloatAnimation", "FMX.Ani", TCustomPropertyAnimation::ClassInfo())
          .Property("StartValue", &TFloatAnimation::StartValue, &TFloatAnimation::SetStartValue).Default(0.0f)
          .Property("StopValue", &TFloatAnimation::StopValue, &TFloatAnimation::SetStopValue).Default(0.0f)
          .Property("StartFromCurrent", &TFloatAnimation::StartFromCurrent, &TFloatAnimation::SetStartFromCurrent)
          .Default(false)
          .Build();
  return LInfo;
}

void TFloatAnimation::Start() { StartChecked(&IsFloatProperty); }

void TFloatAnimation::CaptureStartValues() {
  // Runs at the first frame, after any delay, so it reads the value at that moment rather than at
  // Start.
  if (FStartFromCurrent && FInstance && FRttiProperty && IsFloatProperty(*FRttiProperty))
    FStartValue = FRttiProperty->GetValue(*FInstance).AsSingle();
}

void TFloatAnimation::ApplyFrame() {
  if (!FInstance || !FRttiProperty || !IsFloatProperty(*FRttiProperty)) return;
  // Example: Start 10, Stop 20 and progress 0.25 give 12.5; Back In at 0.5 gives about -0.0877, so
  // the value dips to about 9.12.
  const float LValue = FStartValue + (FStopValue - FStartValue) * NormalizedTime();
  FRttiProperty->SetValue(*FInstance, TValue::From(LValue));
}

// ---------------------------------------------------------------------------

TClass TKey::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TKey>("TKey", "FMX.Ani", TCollectionItem::ClassInfo())
                                  .Property("Key", &TKey::Key, &TKey::SetKey)
                                  .Default(0.0f)
                                  .Build();
  return LInfo;
}

TClass TKeys::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TKeys>("TKeys", "FMX.Ani", TCollection::ClassInfo()).Build();
  return LInfo;
}

bool TKeys::FindKeys(float ATime, TKey*& AKey1, TKey*& AKey2) const {
  // The keys are scanned in collection order, without sorting; inclusive bounds let a time equal
  // to a shared key match the earlier pair: keys 0, 0.5, 1 at 0.5 give (0, 0.5).
  if (Count() < 2) return false;
  for (int I = 0; I + 1 < Count(); ++I) {
    TKey* A = Keys(I);
    TKey* B = Keys(I + 1);
    if (A->Key() <= ATime && ATime <= B->Key()) {
      AKey1 = A;
      AKey2 = B;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------

namespace {
TAnimationTimer* GAnimationTimer = nullptr;
}

// The clock starts now, so the first step does not count time from the program's start.
TAnimationTimer::TAnimationTimer() : FTime(GetTick()) {}

TAnimationTimer& TAnimationTimer::Get() {
  // Lives as long as the program: animations of static objects may still leave it at exit.
  if (!GAnimationTimer) GAnimationTimer = new TAnimationTimer();
  return *GAnimationTimer;
}

TAnimationTimer* TAnimationTimer::Instance() { return GAnimationTimer; }

double TAnimationTimer::GetTick() { return PlatformGetTick(); }

void TAnimationTimer::SetEnabled(bool AValue) {
  if (FEnabled == AValue) return;
  FEnabled = AValue;
  // The pause is not counted as a step: the next step starts from now.
  FTime = GetTick();
  UpdateTimer();
}

void TAnimationTimer::Add(TAnimation* AAnimation) {
  // Adding the same animation twice keeps one entry.
  if (std::find(FAnimations.begin(), FAnimations.end(), AAnimation) == FAnimations.end())
    FAnimations.push_back(AAnimation);
  UpdateTimer();
}

void TAnimationTimer::Remove(TAnimation* AAnimation) {
  // Erases every copy; UpdateTimer then switches the TTimer off once the list is empty.
  FAnimations.erase(std::remove(FAnimations.begin(), FAnimations.end(), AAnimation), FAnimations.end());
  UpdateTimer();
}

void TAnimationTimer::UpdateTimer() {
  const bool LRun = FEnabled && !FAnimations.empty();
  // The TTimer is made the first time there is something to run, with no owner, and is only
  // disabled afterwards, never freed here.
  if (LRun && !FTimer) {
    FTimer = New<TTimer>(static_cast<TComponent*>(nullptr));
    FTimer->SetInterval(16);
    FTimer->OnTimer = [this](TObject*) { Step(); };
    // Resetting the clock here keeps the first step from counting the time before the timer
    // existed.
    FTime = GetTick();
  }
  if (FTimer) FTimer->SetEnabled(LRun);
}

void TAnimationTimer::Step() {
  const double LNow = GetTick();
  // Measured from the previous step or from the last clock reset (enable, creation, or a manual
  // step).
  const double LDelta = LNow - FTime;
  FTime = LNow;
  Tick(LDelta);
}

void TAnimationTimer::Step(double ADeltaTime) {
  // Resets the clock so the next timer step does not count this stretch a second time.
  FTime = GetTick();
  Tick(ADeltaTime);
}

void TAnimationTimer::Tick(double ADeltaTime) {
  // A delta of zero or less ticks nothing, not even the caret counter.
  if (ADeltaTime <= 0) return;
  FDeltaTime = ADeltaTime;
  // Walking backwards keeps removals of the current entry from skipping others.
  for (int I = Count() - 1; I >= 0; --I) {
    // A tick may take animations out of the list.
    if (I >= Count()) I = Count() - 1;
    if (I < 0) break;
    TAnimation* LAnimation = FAnimations[static_cast<size_t>(I)];
    if (!LAnimation->Running()) continue;
    // A caret blinks at its own slow pace: its animation takes every twelfth step.
    if (!LAnimation->StyleName().empty() && SameText(LAnimation->StyleName(), "caret")) {
      // The counter only grows while the caret runs; it uses Tag.
      LAnimation->SetTag(LAnimation->Tag() + 1);
      if (LAnimation->Tag() % 12 != 0) continue;
    }
    // A caret gets only this step's delta, so its clock moves at a twelfth of the others' pace.
    LAnimation->ProcessTick(static_cast<float>(FTime), static_cast<float>(FDeltaTime));
  }
}

// ---------------------------------------------------------------------------

void InitializeAnimations() { RegisterClasses({TFloatAnimation::ClassInfo(), TKey::ClassInfo()}); }

void FinalizeAnimations() {
  // Removed in the reverse order of registration.
  UnRegisterClass(TKey::ClassInfo());
  UnRegisterClass(TFloatAnimation::ClassInfo());
}

}  // namespace vantrel
