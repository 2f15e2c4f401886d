// The third-person character controller: the first-person controller with the camera
// behind and above the character. Mouse look turns the controller itself (and all below
// it) about the vertical axis and only tilts the camera; the mouse wheel moves the
// camera nearer or farther within limits.
#pragma once

#include "lib/input/controller_input_first_person.h"

namespace vantrel {

class TVantrelThirdPersonController : public TVantrelFirstPersonController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The pitch limits become (-45, 45).
  void AfterConstruction() override;

  // The camera moves to (0, -4 x Height, -10) below the controller, without target.
  void SetCamera(TCamera* AValue) override;
  // Camera distance change per wheel event, clamped 0..10.
  float MouseWheelSpeed() const { return FMouseWheelSpeed; }
  virtual void SetMouseWheelSpeed(float AValue);
  // X the nearest camera Z, Y the farthest.
  const TPointF& CameraZLimit() const { return FCameraZLimit; }
  void SetCameraZLimit(const TPointF& AValue) { FCameraZLimit = AValue; }

  void DefineProperties(TFiler& AFiler) override;

 protected:
  // -4 x AHeight: behind and above the character.
  float LinkedCameraY(float AHeight) const override { return -4 * AHeight; }
  void RegisterMouseEvents() override;
  // The camera's Z moves by MouseWheelSpeed (farther for a negative delta), within the limits.
  virtual void DoOnMouseWheel(TObject* ASender, const TPointF& APos, int32_t AWheelDelta);
  // The controller turns to the yaw, the camera tilts to the pitch.
  void ApplyRotation(const TPointF& ARotation) override;
  // The pitch is wrapped into the yaw range before it is clamped.
  TPointF ComputeRotation(const TPointF& ADelta, float AFactor) override;

  float FMouseWheelSpeed = 1.0f;
  TPointF FCameraZLimit{-1, -25};
};

void InitializeThirdPersonController();
void FinalizeThirdPersonController();

}  // namespace vantrel
