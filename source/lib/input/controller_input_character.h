// The base of the engine's character controllers: a dummy placed in the scene that a
// character (a model, a camera) hangs below, or that moves its parent. Linking an input
// controller registers the 46 default hot keys of a character by name and binds them,
// and the controller's mouse and game-pad events, to the handlers that the first- and
// third-person controllers implement. The base keeps the character's states, its speeds,
// heights and posture times with their clamps, the arithmetic of mouse look, the
// trigger-point checks and the sound dispatch. Main thread only: hot keys and device
// events reach it through the input controller's queued calls.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "lib/input/controller_input_types.h"
#include "platform/fmx/controls3d.h"

namespace vantrel {

class TVantrelInputController;
class TVantrelHotKeyItem;
struct TVantrelHotKeyRaw;
class TVantrelTriggerPoint;
class TVantrelTriggerPointManager;

// What a character controller asks of the component that plays its sounds: the audio
// manager controller, whose class lives in the audio folder above this one, implements it.
class IVantrelCharacterSoundDispatcher {
 public:
  virtual ~IVantrelCharacterSoundDispatcher() = default;
  virtual void DispatchSound(TVantrelCharacterControllerHotKey AHotKey, TVantrelCharacterControllerStates AStates,
                             const TPoint3D& APosition) = 0;
};

using TOnCharacterControllerEvent =
    std::function<void(TObject* ASender, TVantrelCharacterControllerState AState, TVantrelInputMode AMode)>;
using TOnCharacterControllerHotKeyTriggered =
    std::function<void(TObject* ASender, TVantrelCharacterControllerHotKey AKind, TVantrelHotKeyItem* AHotKey,
                       TVantrelCharacterControllerStates AStates, TVantrelInputMode AMode)>;
using TOnCharacterControllerMoveEvent = std::function<void(TObject* ASender, TVantrelCharacterControllerHotKey AKind,
                                                           const TPoint3D& ADir, float ACurrentSpeed)>;
using TOnCharacterControllerRotateEvent =
    std::function<void(TObject* ASender, const TQuaternion3D& ACurrentRotation, const TQuaternion3D& ANewRotation,
                       const TPointF& ADelta)>;
using TOnCharacterControllerTriggerPoint = std::function<void(
    TObject* ASender, TVantrelTriggerPointManager* AManager, TVantrelTriggerPoint* APt, float ADist)>;

class TVantrelCharacterController;

// The rotation of a character's look, in degrees: the yaw turns about the vertical (Y)
// axis, the pitch tilts about the X axis, the roll about the view (Z) axis; the roll
// applies first, then the pitch, then the yaw.
TQuaternion3D CharacterLookQuaternion(float AYaw, float APitch, float ARoll);

// A handler that a character component puts on a hot key or an event of a component it
// links: recognisable, so that unlinking clears exactly its own.
template <class TSig>
struct TCharacterBinding;
template <class... TArgs>
struct TCharacterBinding<void(TArgs...)> {
  const TObject* Owner;
  std::function<void(TArgs...)> Call;
  void operator()(TArgs... AArgs) const { Call(std::forward<TArgs>(AArgs)...); }
};

template <class TSig, class F>
void BindCharacterHandler(std::function<TSig>& AEvent, const TObject* AOwner, F AHandler) {
  AEvent = TCharacterBinding<TSig>{AOwner, std::function<TSig>(std::move(AHandler))};
}
// Clears AEvent when it holds a handler of AOwner.
template <class TSig>
void UnbindCharacterHandler(std::function<TSig>& AEvent, const TObject* AOwner) {
  if (const auto* LBinding = AEvent.template target<TCharacterBinding<TSig>>(); LBinding && LBinding->Owner == AOwner)
    AEvent = nullptr;
}

class TVantrelCharacterController : public TDummy {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The defaults; enabled unless designing; the states [fpIdle].
  void AfterConstruction() override;
  // Takes its hot keys out of the linked input controller (freeing them) and unbinds
  // every event of the input controller that still calls this controller.
  void BeforeDestruction() override;
  ~TVantrelCharacterController() override;

  // ---- published -----------------------------------------------------------------------
  virtual bool GetEnabled() const { return FEnabled; }
  // Also switches the linked input controller when it differs.
  virtual void SetEnabled(bool AValue);
  bool Enabled() const { return GetEnabled(); }
  virtual TCamera* GetCamera() const { return FCamera; }
  // The camera moves to (0, -2 x Height, 0) below the controller, without target.
  virtual void SetCamera(TCamera* AValue);
  TCamera* Camera() const { return GetCamera(); }
  virtual TVantrelInputController* GetInputController() const { return FInputController; }
  // Registers the hot keys and takes over the mouse and game-pad events.
  virtual void SetInputController(TVantrelInputController* AValue);
  TVantrelInputController* InputController() const { return GetInputController(); }
  virtual TVantrelTriggerPointManager* GetTriggerPoints() const { return FTriggerPoints; }
  virtual void SetTriggerPoints(TVantrelTriggerPointManager* AValue);
  TVantrelTriggerPointManager* TriggerPoints() const { return GetTriggerPoints(); }
  // A component that implements IVantrelCharacterSoundDispatcher (others are refused).
  virtual TComponent* GetAudioManagerController() const { return FAudioManagerController; }
  virtual void SetAudioManagerController(TComponent* AValue);
  TComponent* AudioManagerController() const { return GetAudioManagerController(); }
  bool LockXAxis() const { return FLockXAxis; }
  void SetLockXAxis(bool AValue) { FLockXAxis = AValue; }
  bool LockYAxis() const { return FLockYAxis; }
  void SetLockYAxis(bool AValue) { FLockYAxis = AValue; }
  bool LockZAxis() const { return FLockZAxis; }
  void SetLockZAxis(bool AValue) { FLockZAxis = AValue; }
  // (min, max) of the yaw, into which it wraps; each clamped to -180..180.
  const TPointF& CameraYAngleLimit() const { return FCameraYAngleLimit; }
  void SetCameraYAngleLimit(const TPointF& AValue);
  // (min, max) of the pitch, to which it is clamped; each clamped to -90..90.
  const TPointF& CameraXAngleLimit() const { return FCameraXAngleLimit; }
  void SetCameraXAngleLimit(const TPointF& AValue);
  bool MoveSideways() const { return FMoveSideways; }
  void SetMoveSideways(bool AValue) { FMoveSideways = AValue; }
  bool RotateOnSideways() const { return FRotateOnSideways; }
  void SetRotateOnSideways(bool AValue) { FRotateOnSideways = AValue; }
  float Speed() const { return FSpeed; }
  void SetSpeed(float AValue) { FSpeed = AValue; }
  float SidewayRotationSpeed() const { return FSidewayRotationSpeed; }
  void SetSidewayRotationSpeed(float AValue) { FSidewayRotationSpeed = AValue; }
  float CrouchingSpeedReduction() const { return FCrouchingSpeedReduction; }
  virtual void SetCrouchingSpeedReduction(float AValue);
  float CrawlingSpeedReduction() const { return FCrawlingSpeedReduction; }
  virtual void SetCrawlingSpeedReduction(float AValue);
  float RunningSpeedBoost() const { return FRunningSpeedBoost; }
  virtual void SetRunningSpeedBoost(float AValue);
  float JumpingHeight() const { return FJumpingHeight; }
  virtual void SetJumpingHeight(float AValue);
  float CrouchingHeight() const { return FCrouchingHeight; }
  virtual void SetCrouchingHeight(float AValue);
  float CrawlingHeight() const { return FCrawlingHeight; }
  virtual void SetCrawlingHeight(float AValue);
  float JumpingAnimationTime() const { return FJumpingAnimationTime; }
  virtual void SetJumpingAnimationTime(float AValue);
  float CrouchingAnimationTime() const { return FCrouchingAnimationTime; }
  virtual void SetCrouchingAnimationTime(float AValue);
  float CrawlingAnimationTime() const { return FCrawlingAnimationTime; }
  virtual void SetCrawlingAnimationTime(float AValue);

  TOnCharacterControllerEvent OnIdle;
  TOnCharacterControllerMoveEvent OnMove;
  TOnCharacterControllerRotateEvent OnRotate;
  TOnCharacterControllerEvent OnBoost;
  TOnCharacterControllerEvent OnCrouch;
  TOnCharacterControllerEvent OnCrawl;
  TOnCharacterControllerEvent OnJump;
  TOnCharacterControllerEvent OnAim;
  TOnCharacterControllerEvent OnPush;
  TOnCharacterControllerEvent OnPull;
  TOnCharacterControllerHotKeyTriggered OnCustomAction;
  TOnCharacterControllerHotKeyTriggered OnClick;
  TOnCharacterControllerEvent OnStart;
  TOnCharacterControllerEvent OnMode;
  TOnCharacterControllerEvent OnBack;
  TOnCharacterControllerHotKeyTriggered OnNavigate;
  TNotifyEvent OnChangeSize;
  TOnCharacterControllerHotKeyTriggered OnHotKey;
  TOnCharacterControllerTriggerPoint OnTriggerPoint;

  // ---- public --------------------------------------------------------------------------
  TVantrelCharacterControllerStates States() const { return FStates; }
  // A plain store.
  virtual void SetStates(TVantrelCharacterControllerStates AValue) { FStates = AValue; }
  virtual float GetCharacterHeight() const { return Height(); }
  // Clamped to 0..1000; becomes the control's Height; the posture animations follow, and
  // so does the camera while it sits where linking it put it for the height before.
  virtual void SetCharacterHeight(float AValue);
  float CharacterHeight() const { return GetCharacterHeight(); }
  virtual TPoint3D JumpingStartPos() const = 0;
  virtual TPoint3D CrouchingStartPos() const = 0;
  virtual TPoint3D CrawlingStartPos() const = 0;
  virtual TPoint3D JumpingEndPos() const = 0;
  virtual TPoint3D CrouchingEndPos() const = 0;
  virtual TPoint3D CrawlingEndPos() const = 0;
  virtual float CurrentJumpingTime() const = 0;
  virtual float CurrentCrouchingTime() const = 0;
  virtual float CurrentCrawlingTime() const = 0;
  bool AdjustJumpingPosition() const { return FAdjustJumpingPosition; }
  void SetAdjustJumpingPosition(bool AValue) { FAdjustJumpingPosition = AValue; }
  bool AdjustCrouchingPosition() const { return FAdjustCrouchingPosition; }
  void SetAdjustCrouchingPosition(bool AValue) { FAdjustCrouchingPosition = AValue; }
  bool AdjustCrawlingPosition() const { return FAdjustCrawlingPosition; }
  void SetAdjustCrawlingPosition(bool AValue) { FAdjustCrawlingPosition = AValue; }

  // The registered item of a kind (null before registration).
  virtual TVantrelHotKeyItem* GetHotKey(TVantrelCharacterControllerHotKey AIndex) const;
  // The first kind whose registered item is AItem; UnknownHotKey when none is.
  virtual TVantrelCharacterControllerHotKey GetHotKeyType(const TVantrelHotKeyItem* AItem) const;
  // AState joins the states: moving and idle exclude each other, and so do the six
  // postures (boost, crouching, crawling, aiming, pushing, pulling).
  virtual void AddState(TVantrelCharacterControllerState AState);
  // Only AState leaves.
  virtual void RemoveState(TVantrelCharacterControllerState AState);
  // DoOnPush / DoOnPull without a hot key: activated for true, deactivated for false.
  virtual void Push(bool AEnabled);
  virtual void Pull(bool AEnabled);
  virtual float GetCurrentSpeed() = 0;
  virtual void AbortJumping() = 0;

  // "[fpMoving,fpBoost]", "[]" for none.
  static std::string GetStatesString(TVantrelCharacterControllerStates AStates);
  // The states named between "[" and "]" (names trimmed; unknown names add nothing);
  // the empty set for any other text.
  static TVantrelCharacterControllerStates GetStatesValue(const std::string& AValue);
  // The default hot keys, in kind order.
  static const std::string& HotKeyName(TVantrelCharacterControllerHotKey AKind);

  // Streams the three angle limits of the character controllers.
  void DefineProperties(TFiler& AFiler) override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The camera's Y when linked to a controller of height AHeight: -2 x AHeight.
  virtual float LinkedCameraY(float AHeight) const { return -2 * AHeight; }

  // ---- registration ------------------------------------------------------------------
  // Removes (frees) the 46 registered items from the linked input controller.
  virtual void UnregisterHotKeys();
  // Poll intervals: 0 ms for the mouse handler, 10 ms for the others.
  virtual void UpdateInputHandlers();
  // The 46 default hot keys, by name, with their trigger modes, lock times and handlers.
  virtual void RegisterHotKeys();
  virtual void RegisterMouseEvents();
  virtual void RegisterGamePadEvents();
  // Clears every event of AController that still calls this controller, and the
  // handlers of the items registered in it.
  virtual void UnbindInputController(TVantrelInputController* AController);

  // ---- look, trigger points, sound ------------------------------------------------------
  // The camera turns to yaw X and pitch -Y (degrees); OnRotate first.
  virtual void ApplyRotation(const TPointF& ARotation);
  // The look angles after a delta: the yaw wrapped into the Y limits, the pitch clamped to
  // the X limits.
  virtual TPointF ComputeRotation(const TPointF& ADelta, float AFactor);
  virtual void CheckTriggerPoints();
  virtual void DoDispatchSound(TVantrelCharacterControllerHotKey AKind, TVantrelCharacterControllerStates AStates);

  // ---- what the concrete controllers implement -----------------------------------------
  virtual void UpdateJumpingAnimation() = 0;
  virtual void UpdateCrouchingAnimation() = 0;
  virtual void UpdateCrawlingAnimation() = 0;
  virtual void DoOnMoveForward(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                               TVantrelInputMode AMode) = 0;
  virtual void DoOnMoveBackward(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                                TVantrelInputMode AMode) = 0;
  virtual void DoOnMoveLeft(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                            TVantrelInputMode AMode) = 0;
  virtual void DoOnMoveRight(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                             TVantrelInputMode AMode) = 0;
  virtual void DoOnJump(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                        TVantrelInputMode AMode) = 0;
  virtual void DoOnCrouch(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                          TVantrelInputMode AMode) = 0;
  virtual void DoOnCrawl(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                         TVantrelInputMode AMode) = 0;
  virtual void DoOnBoost(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                         TVantrelInputMode AMode) = 0;
  virtual void DoOnAim(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                       TVantrelInputMode AMode) = 0;
  virtual void DoOnPush(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                        TVantrelInputMode AMode) = 0;
  virtual void DoOnPull(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                        TVantrelInputMode AMode) = 0;
  virtual void DoOnStart(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                         TVantrelInputMode AMode) = 0;
  virtual void DoOnMode(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                        TVantrelInputMode AMode) = 0;
  virtual void DoOnBack(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                        TVantrelInputMode AMode) = 0;
  virtual void DoOnMenuUp(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                          TVantrelInputMode AMode) = 0;
  virtual void DoOnMenuDown(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                            TVantrelInputMode AMode) = 0;
  virtual void DoOnMenuLeft(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                            TVantrelInputMode AMode) = 0;
  virtual void DoOnMenuRight(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                             TVantrelInputMode AMode) = 0;
  virtual void DoOnClick(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                         TVantrelInputMode AMode) = 0;
  virtual void DoOnCustomAction(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                                TVantrelInputMode AMode) = 0;
  virtual void DoOnMouseDown(TObject* ASender, TVantrelMouseStates AStates, const TPointF& APos) = 0;
  virtual void DoOnMouseUp(TObject* ASender, TVantrelMouseStates AStates, const TPointF& APos) = 0;
  virtual void DoOnMouseMove(TObject* ASender, TVantrelMouseStates AStates, const TPointF& APos) = 0;
  virtual void DoOnGamePadFeedback(TObject* ASender, int64_t AState, TVantrelGamePadButtons AButtons,
                                   const TPointF& APos, uint64_t AFlags) = 0;

  // The handler a default hot key of that kind calls (null for the three without one).
  using THotKeyHandler = void (TVantrelCharacterController::*)(TVantrelHotKeyItem*, const TVantrelHotKeyRaw&,
                                                                TVantrelInputMode);
  static THotKeyHandler DefaultHandler(TVantrelCharacterControllerHotKey AKind);

  bool FEnabled = true;
  TCamera* FCamera = nullptr;
  TVantrelInputController* FInputController = nullptr;
  std::array<TVantrelHotKeyItem*, CharacterControllerHotKeyCount> FHotKeys{};
  TVantrelTriggerPointManager* FTriggerPoints = nullptr;
  TComponent* FAudioManagerController = nullptr;
  TVantrelCharacterControllerStates FStates;
  TPointF FLastPos;
  TPointF FLastMovePos;
  TPointF FRotationDelta;
  bool FLockXAxis = false;
  bool FLockYAxis = false;
  bool FLockZAxis = false;
  TPointF FCameraYAngleLimit;
  TPointF FCameraXAngleLimit;
  bool FMoveSideways = true;
  bool FRotateOnSideways = false;
  float FSpeed = 0.25f;
  float FSidewayRotationSpeed = 1.0f;
  float FCrouchingSpeedReduction = 0.75f;
  float FCrawlingSpeedReduction = 0.9f;
  float FRunningSpeedBoost = 1.75f;
  float FJumpingHeight = 2.0f;
  float FCrouchingHeight = 0.5f;
  float FCrawlingHeight = 0.25f;
  float FJumpingAnimationTime = 0.25f;
  float FCrouchingAnimationTime = 0.25f;
  float FCrawlingAnimationTime = 0.25f;
  bool FAdjustJumpingPosition = true;
  bool FAdjustCrouchingPosition = true;
  bool FAdjustCrawlingPosition = true;

  // Stores a link and asks to be told when the linked component goes away.
  template <class T>
  void Relink(T*& AField, T* AValue) {
    AField = AValue;
    if (AValue) AValue->FreeNotification(this);
  }
};

void InitializeCharacterController();
void FinalizeCharacterController();

}  // namespace vantrel
