// Property animations: objects placed under a scene object that change one of its
// published properties (reached by a dotted name such as "Position.X") over time, with
// easing curves, delay, looping and reversing; key collections on a normalised time
// line for animations that interpolate between keys; and the animation timer that ticks
// every running animation on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fmx/classes.h"
#include "platform/fmx/fmx_object.h"

namespace vantrel {

class TTimer;

enum class TInterpolationType : uint8_t {
  Linear,
  Quadratic,
  Cubic,
  Quartic,
  Quintic,
  Sinusoidal,
  Exponential,
  Circular,
  Elastic,
  Back,
  Bounce,
};
const TEnumTypeInfo* GetTypeInfo(const TInterpolationType*);

// In: slow start; Out: slow end; InOut: both.
enum class TAnimationType : uint8_t { In, Out, InOut };
const TEnumTypeInfo* GetTypeInfo(const TAnimationType*);

// The eased progress for the linear progress AT (0..1; 0 and 1 map to 0 and 1). Linear
// returns AT unchanged, also outside 0..1.
double InterpolateEase(TInterpolationType AInterpolation, TAnimationType AType, double AT);

// ---------------------------------------------------------------------------

class TAnimation : public TFmxObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  ~TAnimation() override;
  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;

  // Seconds.
  float Duration() const { return FDuration; }
  void SetDuration(float AValue) { FDuration = AValue; }
  float Delay() const { return FDelay; }
  void SetDelay(float AValue) { FDelay = AValue; }
  bool Loop() const { return FLoop; }
  void SetLoop(bool AValue) { FLoop = AValue; }
  // Runs from the end of the time line to its start.
  bool Inverse() const { return FInverse; }
  void SetInverse(bool AValue) { FInverse = AValue; }
  // Runs forward, then back (once, or for ever with Loop).
  bool AutoReverse() const { return FAutoReverse; }
  void SetAutoReverse(bool AValue) { FAutoReverse = AValue; }
  TInterpolationType Interpolation() const { return FInterpolation; }
  void SetInterpolation(TInterpolationType AValue) { FInterpolation = AValue; }
  TAnimationType AnimationType() const { return FAnimationType; }
  void SetAnimationType(TAnimationType AValue) { FAnimationType = AValue; }
  // Outside loading and designing, switching it on starts and switching it off stops.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  // Kept for forms that name them; nothing here evaluates triggers.
  const std::string& Trigger() const { return FTrigger; }
  void SetTrigger(const std::string& AValue) { FTrigger = AValue; }
  const std::string& TriggerInverse() const { return FTriggerInverse; }
  void SetTriggerInverse(const std::string& AValue) { FTriggerInverse = AValue; }

  bool Running() const { return FRunning; }
  // A paused animation stays registered but its ticks do nothing.
  bool Pause() const { return FPause; }
  void SetPause(bool AValue) { FPause = AValue; }
  // Seconds into the time line.
  float CurrentTime() const { return FTime; }
  // The eased progress: 0 while a delay is pending or without a positive duration;
  // Linear gives CurrentTime / Duration unclamped.
  float NormalizedTime() const;

  virtual void Start();
  // Applies the end frame (the start frame under Inverse), then OnProcess and OnFinish.
  virtual void Stop();
  // Stops where it is: no frame applied, OnFinish raised.
  void StopAtCurrent();
  // One tick of the animation timer: ATime is the timer's clock, ADeltaTime the seconds
  // since its last step.
  virtual void ProcessTick(float ATime, float ADeltaTime);

  void Loaded() override;

  std::function<void(TObject*)> OnProcess;
  std::function<void(TObject*)> OnFinish;

 protected:
  // The first frame is about to be applied (after the delay).
  virtual void CaptureStartValues() {}
  // Writes the value of NormalizedTime into the target.
  virtual void ApplyFrame() = 0;
  virtual void RaiseProcess();
  virtual void RaiseFinish();
  // RaiseProcess, watching the animation: false when a handler freed it.
  bool ProcessKeeps();
  // Whether the parent lets the animation run: not a hidden control.
  bool ParentVisible() const;
  // Moves the clock by ADeltaTime seconds. A pending delay counts down first (its end
  // applies the first frame) and spends the step: false. Otherwise the time moves, wrapping
  // or turning at the ends as Loop and AutoReverse say; AReachedEnd tells that a run with
  // nothing left to play reached an end.
  bool AdvanceClock(float ADeltaTime, bool& AReachedEnd);

  float FDuration = 0.2f;
  float FDelay = 0;
  bool FLoop = false;
  bool FInverse = false;
  bool FAutoReverse = false;
  bool FEnabled = false;
  TInterpolationType FInterpolation = TInterpolationType::Linear;
  TAnimationType FAnimationType = TAnimationType::In;
  std::string FTrigger;
  std::string FTriggerInverse;
  float FTime = 0;
  float FDelayTime = 0;
  int FTickCount = 0;
  bool FRunning = false;
  bool FPause = false;
  bool FSavedInverse = false;

 private:
  void Finished();
  // Leaves the timer and marks the running OnProcess calls: the animation is going.
  void Retire();
};

// An animation of one property of its parent, named by PropertyName: a property of the
// parent ("Opacity"), of an object held by one ("Position.X"), or of a child of the
// parent named by a segment ("Cube1.Opacity"; names compared without regard to case).
class TCustomPropertyAnimation : public TAnimation {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  const std::string& PropertyName() const { return FPropertyName; }
  void SetPropertyName(const std::string& AValue);

  // Resolves PropertyName from the parent once (true at once when resolved already):
  // false without a parent, without a name, or when the path does not lead to a
  // property.
  bool ResolveParentProperty();
  // The object and property the animation writes; null until resolved.
  TObject* Instance() const { return FInstance; }
  const TPropertyInfo* RttiProperty() const { return FRttiProperty; }
  // The last segment of the path.
  const std::string& Path() const { return FPath; }

  // Does nothing when the property does not resolve.
  void Start() override;

 protected:
  void ParentChanged() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // Forgets the resolved target.
  void ClearInstance();
  // Start for kinds that cannot do without their property: raises EPropertyError when
  // PropertyName does not resolve or the property is not of the kind the animation writes.
  void StartChecked(bool (*AKindFits)(const TPropertyInfo&));

  std::string FPropertyName;
  TObject* FInstance = nullptr;
  const TPropertyInfo* FRttiProperty = nullptr;
  std::string FPath;

 private:
  std::vector<TComponent*> FWatched;  // components along the resolved path
};

// Moves a floating-point property from StartValue to StopValue.
class TFloatAnimation : public TCustomPropertyAnimation {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  float StartValue() const { return FStartValue; }
  void SetStartValue(float AValue) { FStartValue = AValue; }
  float StopValue() const { return FStopValue; }
  void SetStopValue(float AValue) { FStopValue = AValue; }
  // Take the property's value at the first frame as the start value.
  bool StartFromCurrent() const { return FStartFromCurrent; }
  void SetStartFromCurrent(bool AValue) { FStartFromCurrent = AValue; }

  // Raises EPropertyError when PropertyName names no floating-point property.
  void Start() override;

 protected:
  void CaptureStartValues() override;
  void ApplyFrame() override;

 private:
  float FStartValue = 0;
  float FStopValue = 0;
  bool FStartFromCurrent = false;
};

// ---------------------------------------------------------------------------

// A key on the normalised time line 0..1 of a key animation.
class TKey : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  float Key() const { return FKey; }
  void SetKey(float AValue) { FKey = AValue; }

 private:
  float FKey = 0;
};

class TKeys : public TCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TKey* Keys(int AIndex) const { return static_cast<TKey*>(Items(AIndex)); }
  // The first adjacent pair, in collection order, with Key1 <= ATime <= Key2; false
  // with fewer than two keys or when no pair encloses ATime.
  bool FindKeys(float ATime, TKey*& AKey1, TKey*& AKey2) const;
};

// ---------------------------------------------------------------------------

// Ticks the running animations on the main thread, about 60 times a second, from the
// application's timers. Made on first use; while disabled, nothing ticks and a
// starting animation stops at once.
class TAnimationTimer {
 public:
  // The timer; created on first call.
  static TAnimationTimer& Get();
  // The timer, or null when nothing has needed it yet.
  static TAnimationTimer* Instance();
  // Seconds on the monotonic clock.
  static double GetTick();

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);

  void Add(TAnimation* AAnimation);
  void Remove(TAnimation* AAnimation);
  int Count() const { return static_cast<int>(FAnimations.size()); }
  TAnimation* Items(int AIndex) const { return FAnimations.at(static_cast<size_t>(AIndex)); }

  // One step as the timer's own event makes it: the time since the last step from the
  // clock. Nothing when no time passed.
  void Step();
  // One step of ADeltaTime seconds, whatever the clock says (tests, frame baking).
  void Step(double ADeltaTime);
  // The timer's clock at the last step, and that step's length.
  double Time() const { return FTime; }
  double DeltaTime() const { return FDeltaTime; }

 private:
  TAnimationTimer();
  void UpdateTimer();
  void Tick(double ADeltaTime);

  std::vector<TAnimation*> FAnimations;
  bool FEnabled = true;
  double FTime = 0;
  double FDeltaTime = 0;
  TTimer* FTimer = nullptr;
};

// Registers the animation classes for form streaming (and removes them again).
void InitializeAnimations();
void FinalizeAnimations();

}  // namespace vantrel
