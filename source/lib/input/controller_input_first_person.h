// The first-person character controller: every hot-key and device handler of the
// character controller, implemented. A handler updates the character's states, raises
// the controller's events and, unless the application switches the default behaviour
// off, moves the character: the controller's parent (or the controller itself) walks
// along the camera's view, jumps, crouches and crawls by property animations, the camera
// turns with the mouse, dragging the mouse moves, and the game-pad sticks move and look.
#pragma once

#include <cstdint>
#include <limits>

#include "lib/input/controller_input_character.h"

namespace vantrel {

class TFloatAnimation;

class TVantrelFirstPersonController : public TVantrelCharacterController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Height 2, the Y axis locked, looking along -90 degrees; the posture animations.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // ---- published -----------------------------------------------------------------------
  // With a camera and RotateAroundCenter, the camera targets the controller.
  void SetCamera(TCamera* AValue) override;
  // Then applies ShowCursor.
  void SetInputController(TVantrelInputController* AValue) override;
  bool RotationDragMode() const { return FRotationDragMode; }
  void SetRotationDragMode(bool AValue) { FRotationDragMode = AValue; }
  TVantrelMouseState RotationDragModeButton() const { return FRotationDragModeButton; }
  void SetRotationDragModeButton(TVantrelMouseState AValue) { FRotationDragModeButton = AValue; }
  bool RotateAroundCenter() const { return FRotateAroundCenter; }
  virtual void SetRotateAroundCenter(bool AValue);
  bool MovementDragMode() const { return FMovementDragMode; }
  // Dragging moves instead of the keys: UseDefaultMovement becomes the opposite.
  virtual void SetMovementDragMode(bool AValue);
  TVantrelMouseState MovementDragModeButton() const { return FMovementDragModeButton; }
  void SetMovementDragModeButton(TVantrelMouseState AValue) { FMovementDragModeButton = AValue; }
  bool InvertMovementDragModeXAxis() const { return FInvertMovementDragModeXAxis; }
  void SetInvertMovementDragModeXAxis(bool AValue) { FInvertMovementDragModeXAxis = AValue; }
  bool InvertMovementDragModeYAxis() const { return FInvertMovementDragModeYAxis; }
  void SetInvertMovementDragModeYAxis(bool AValue) { FInvertMovementDragModeYAxis = AValue; }
  // Degrees of look per pixel of mouse motion.
  float MouseControllerSpeed() const { return FMouseControllerSpeed; }
  void SetMouseControllerSpeed(float AValue) { FMouseControllerSpeed = AValue; }
  float GamePadThumbstickSpeed() const { return FGamePadThumbstickSpeed; }
  void SetGamePadThumbstickSpeed(float AValue) { FGamePadThumbstickSpeed = AValue; }
  virtual bool GetShowCursor() const { return FShowCursor; }
  // Shows or hides the system cursor once (the system counts the calls) unless designing.
  virtual void SetShowCursor(bool AValue);
  bool ShowCursor() const { return GetShowCursor(); }
  bool UseDefaultBehaviour() const { return FUseDefaultBehaviour; }
  void SetUseDefaultBehaviour(bool AValue) { FUseDefaultBehaviour = AValue; }
  bool UseDefaultMovement() const { return FUseDefaultMovement; }
  void SetUseDefaultMovement(bool AValue) { FUseDefaultMovement = AValue; }

  // ---- positions and times of the posture animations --------------------------------------
  TPoint3D JumpingStartPos() const override;
  TPoint3D CrouchingStartPos() const override;
  TPoint3D CrawlingStartPos() const override;
  TPoint3D JumpingEndPos() const override;
  TPoint3D CrouchingEndPos() const override;
  TPoint3D CrawlingEndPos() const override;
  float CurrentJumpingTime() const override;
  float CurrentCrouchingTime() const override;
  float CurrentCrawlingTime() const override;
  TFloatAnimation* JumpAnimation() const { return FJumpAnim; }
  TFloatAnimation* CrouchAnimation() const { return FCrouchAnim; }
  TFloatAnimation* CrawlAnimation() const { return FCrawlAnim; }

  // Speed, times the boost or the crouching or crawling reduction; the base speed while
  // jumping.
  float GetCurrentSpeed() override;
  // Ends the jump: its animation stops and fpJumping leaves.
  void AbortJumping() override;

 protected:
  // ---- handlers ----------------------------------------------------------------------------
  void DoOnMoveForward(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                       TVantrelInputMode AMode) override;
  void DoOnMoveBackward(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                        TVantrelInputMode AMode) override;
  void DoOnMoveLeft(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                    TVantrelInputMode AMode) override;
  void DoOnMoveRight(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                     TVantrelInputMode AMode) override;
  void DoOnJump(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnCrouch(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                  TVantrelInputMode AMode) override;
  void DoOnCrawl(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnBoost(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnAim(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnPush(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnPull(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnStart(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnMode(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnBack(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnMenuUp(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                  TVantrelInputMode AMode) override;
  void DoOnMenuDown(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                    TVantrelInputMode AMode) override;
  void DoOnMenuLeft(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                    TVantrelInputMode AMode) override;
  void DoOnMenuRight(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                     TVantrelInputMode AMode) override;
  void DoOnClick(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) override;
  void DoOnCustomAction(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& ACurrentInput,
                        TVantrelInputMode AMode) override;
  // APos is the cursor in screen (window-client) pixels.
  void DoOnMouseDown(TObject* ASender, TVantrelMouseStates AStates, const TPointF& APos) override;
  void DoOnMouseUp(TObject* ASender, TVantrelMouseStates AStates, const TPointF& APos) override;
  void DoOnMouseMove(TObject* ASender, TVantrelMouseStates AStates, const TPointF& APos) override;
  // AState is the event's input code, AFlags the tick count of the poll that made it.
  void DoOnGamePadFeedback(TObject* ASender, int64_t AState, TVantrelGamePadButtons AButtons, const TPointF& APos,
                           uint64_t AFlags) override;


  void UpdateJumpingAnimation() override;
  void UpdateCrouchingAnimation() override;
  void UpdateCrawlingAnimation() override;
  virtual void DoOnJumpProcess(TObject* ASender);
  virtual void DoOnJumpFinish(TObject* ASender);
  virtual void DoOnCrouchProcess(TObject* ASender);
  virtual void DoOnCrouchFinish(TObject* ASender);
  virtual void DoOnCrawlProcess(TObject* ASender);
  virtual void DoOnCrawlFinish(TObject* ASender);

  // The parent when it is a 3D control, else the controller itself.
  TControl3D* MovedControl();
  // Adds ADelta to the control's position, without the locked axes.
  void MoveControl(TControl3D* AControl, const TPoint3D& ADelta);
  // Turns the control about its vertical axis by the Y of ADelta, in degrees.
  void TurnControl(TControl3D* AControl, const TPoint3D& ADelta);
  void DoMouseRotation(TVantrelMouseStates AStates, const TPointF& APos);
  void DoMouseDragMovement(TVantrelMouseStates AStates, const TPointF& APos);

  bool FRotationDragMode = false;
  TVantrelMouseState FRotationDragModeButton = TVantrelMouseState::RButtonDown;
  bool FRotateAroundCenter = false;
  bool FMovementDragMode = false;
  TVantrelMouseState FMovementDragModeButton = TVantrelMouseState::LButtonDown;
  bool FInvertMovementDragModeXAxis = false;
  bool FInvertMovementDragModeYAxis = false;
  bool FMouseIsDown = false;
  float FMouseControllerSpeed = 0.075f;
  float FGamePadThumbstickSpeed = 0.5f;
  bool FShowCursor = true;
  bool FUseDefaultBehaviour = true;
  bool FUseDefaultMovement = true;
  TFloatAnimation* FJumpAnim = nullptr;
  TFloatAnimation* FCrouchAnim = nullptr;
  TFloatAnimation* FCrawlAnim = nullptr;
  uint64_t FLatestLeftThumbStick = 0;
  uint64_t FLatestRightThumbStick = 0;

 private:
  // One step of a move key: the direction and whether the step moves or turns.
  enum class TMoveKind { Forward, Backward, Left, Right };
  void DoMove(TMoveKind AMove, TVantrelHotKeyItem* AItem, TVantrelInputMode AMode);
  // The shared part of crouching and crawling.
  // How far a posture has moved the moved control down (Y grows), from where.
  struct TPostureShift {
    double Shift = 0;
    double Base = 0;  // the control's Y without the shift
    float Written = std::numeric_limits<float>::quiet_NaN();  // the Y last set
  };
  void DoPosture(TVantrelCharacterControllerState AState, TVantrelCharacterControllerState AOther,
                 TOnCharacterControllerEvent& AEvent, TFloatAnimation* AAnimation, float AHeight,
                 TPostureShift& AShift, TVantrelHotKeyItem* AItem, TVantrelInputMode AMode);
  // One step of a posture animation: the moved control follows the scale so that the
  // body's lower end stays where it stood, the same at any step rate.
  void DoPostureProcess(TFloatAnimation* AAnimation, bool AAdjust, TPostureShift& AShift);
  TPostureShift FCrouchShift;
  TPostureShift FCrawlShift;
  // The shared part of boost, aim, push and pull.
  void DoHeldPosture(TVantrelCharacterControllerState AState, TOnCharacterControllerEvent& AEvent,
                     TVantrelHotKeyItem* AItem, TVantrelInputMode AMode, bool AIdleOnRelease);
  // The shared part of the handlers that only report.
  void DoReport(TVantrelCharacterControllerState AState, TVantrelHotKeyItem* AItem, TVantrelInputMode AMode);
  // A new posture animation, owned by and parented to the controller, not stored.
  TFloatAnimation* MakePostureAnimation(TFloatAnimation* AAnimation);
  // The viewport's centre in screen pixels, its half size, and whether APos is within 5 %
  // of its border; false without a viewport.
  bool ViewportGeometry(const TPointF& APos, TPointF& ACentre, bool& AAtEdge) const;
  void CentreCursor(const TPointF& ACentre);
  // The camera's view and left vectors, or +Z and +X without a camera.
  void ViewAxes(TPoint3D& AForward, TPoint3D& ALeft) const;
  // A move from the drag or the stick: states, events, movement, trigger points, sound.
  void DoAnalogMove(TVantrelCharacterControllerHotKey AKind, const TPoint3D& ADirection, float ASpeed, bool AMove);
};

void InitializeFirstPersonController();
void FinalizeFirstPersonController();

}  // namespace vantrel
