#include "lib/input/controller_input_third_person.h"

#include "lib/input/controller_input.h"
#include "lib/scene/controls.h"
#include "lib/scene/transform.h"
#include "lib/utils/math.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Ends an update bracket also when the body raises.
class TUpdateScope {
 public:
  explicit TUpdateScope(TFmxObject* AObject) : FObject(AObject) { FObject->BeginUpdate(); }
  ~TUpdateScope() { FObject->EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TFmxObject* FObject;
};

}  // namespace

TClass TVantrelThirdPersonController::ClassInfo() {
  using C = TVantrelThirdPersonController;
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelThirdPersonController", "Vantrel.Controller.Input.ThirdPerson",
                       TVantrelFirstPersonController::ClassInfo())
          .Property("MouseWheelSpeed", &C::MouseWheelSpeed, &C::SetMouseWheelSpeed)
          .Build();
  return LInfo;
}

void TVantrelThirdPersonController::AfterConstruction() {
  TVantrelFirstPersonController::AfterConstruction();
  FCameraYAngleLimit = TPointF(-180, 180);
  FCameraXAngleLimit = TPointF(-45, 45);
}

void TVantrelThirdPersonController::SetCamera(TCamera* AValue) {
  TVantrelCharacterController::SetCamera(AValue);
  if (AValue) AValue->Position()->SetPoint(TPoint3D(0, LinkedCameraY(Height()), -10));
}

void TVantrelThirdPersonController::SetMouseWheelSpeed(float AValue) {
  FMouseWheelSpeed = ClampSingle(AValue, 0, 10);
}

void TVantrelThirdPersonController::RegisterMouseEvents() {
  TVantrelFirstPersonController::RegisterMouseEvents();
  if (!FInputController) return;
  BindCharacterHandler(FInputController->OnMouseWheel, this,
                       [this](TObject* S, TPointF& APos, int32_t ADelta) { DoOnMouseWheel(S, APos, ADelta); });
}

void TVantrelThirdPersonController::DoOnMouseWheel(TObject*, const TPointF&, int32_t AWheelDelta) {
  if (!FCamera) return;
  TUpdateScope LBracket(FCamera);
  float z = FCamera->Position()->Z();
  z += AWheelDelta < 0 ? -FMouseWheelSpeed : FMouseWheelSpeed;
  FCamera->Position()->SetZ(ClampSingleInline(z, FCameraZLimit.Y, FCameraZLimit.X));
}

TPointF TVantrelThirdPersonController::ComputeRotation(const TPointF& ADelta, float AFactor) {
  const TPointF d = ADelta * AFactor;
  const float LYaw = WrapValue(FRotationDelta.X + d.X, FCameraYAngleLimit.X, FCameraYAngleLimit.Y);
  const float LPitch = WrapValue(FRotationDelta.Y + d.Y, FCameraYAngleLimit.X, FCameraYAngleLimit.Y);
  return {LYaw, ClampSingleInline(LPitch, FCameraXAngleLimit.X, FCameraXAngleLimit.Y)};
}

void TVantrelThirdPersonController::ApplyRotation(const TPointF& ARotation) {
  if (!RaiseEvent(OnRotate, FCamera ? GetRotationQuaternion(FCamera) : TQuaternion3D::Identity,
                  CharacterLookQuaternion(ARotation.X, -ARotation.Y, 0), ARotation) ||
      !FCamera)
    return;
  TUpdateScope LSelf(this);
  TUpdateScope LCamera(FCamera);
  SetRotationQuaternion(FCamera, CharacterLookQuaternion(0, -ARotation.Y, 0));
  SetRotationQuaternion(this, CharacterLookQuaternion(ARotation.X, 0, 0));
}

void TVantrelThirdPersonController::DefineProperties(TFiler& AFiler) {
  TVantrelFirstPersonController::DefineProperties(AFiler);
  AFiler.DefineProperty(
      "CameraZLimit", [this](TReader& AReader) { ReadPointFField(AReader, FCameraZLimit); },
      [this](TWriter& AWriter) { WritePointFField(AWriter, FCameraZLimit); }, true);
}

void InitializeThirdPersonController() { RegisterClass(TVantrelThirdPersonController::ClassInfo()); }

void FinalizeThirdPersonController() { UnRegisterClass(TVantrelThirdPersonController::ClassInfo()); }

}  // namespace vantrel
