// The camera's definition and streaming, and the smooth camera controller: impulses that
// decay without overshoot at the default rates, the thresholds, limits and wrapping, the
// mouse hooks on its viewport.
#include "lib/scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// A stand-in for the engine's viewport (which lives in a later folder), registered under
// its class name: the controller only accepts controls of that class.
class TVantrelViewport : public TControl {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TVantrelViewport>("TVantrelViewport", "Vantrel.Viewport", TControl::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
};

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass(TVantrelViewport::ClassInfo());
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
  }
  void TearDown() override {
    FRoot.reset();
    UnRegisterClass(TVantrelViewport::ClassInfo());
  }
  TVantrelSmoothCameraController* NewController(TVantrelCamera** ACamera = nullptr) {
    auto* LController = New<TVantrelSmoothCameraController>(FRoot.get());
    // The tests drive the motion themselves.
    LController->SetEnabled(false);
    auto* LCamera = New<TVantrelCamera>(FRoot.get());
    LController->SetCamera(LCamera);
    if (ACamera) *ACamera = LCamera;
    return LController;
  }
  TObjectPtr<TComponent> FRoot;
};

TEST_F(CameraTest, ACameraOwnsItsDefinitionUnlessAModelTookIt) {
  auto* LCamera = New<TVantrelCamera>(FRoot.get());
  ASSERT_NE(LCamera->Def(), nullptr);
  EXPECT_EQ(LCamera->Def()->GetOwnerRef(), nullptr);
  EXPECT_EQ(LCamera->FOV(), 45.0f);
  EXPECT_NE(testing::RaisedMessage([&] { (void)LCamera->PerspectiveMatrix(); }), "");

  // Loading: name, angle of view, pose and target from the definition.
  auto* LTarget = New<TDummy>(FRoot.get());
  LTarget->SetName("CameraTarget");
  const int LHandle = RegisterFindGlobalComponentProc(
      [LTarget](std::string_view AName) -> TComponent* { return AName == "CameraTarget" ? LTarget : nullptr; });
  TCameraDef LDef(nullptr);
  LDef.SetId("Cam");
  LDef.FOV = 60;
  LDef.Target = "CameraTarget";
  LDef.SetTransform(TMatrix3D::CreateTranslation(TPoint3D(1, 2, 3)));
  auto* LLoaded = New<TVantrelCamera>(FRoot.get());
  LLoaded->LoadFromDefinition(&LDef);
  UnregisterFindGlobalComponentProc(LHandle);
  EXPECT_EQ(LLoaded->Name(), "Cam");
  EXPECT_EQ(LLoaded->Def(), &LDef);
  EXPECT_EQ(LLoaded->AngleOfView(), 60.0f);
  EXPECT_EQ(LLoaded->Target(), LTarget);
  EXPECT_EQ(LLoaded->Position()->Point(), TPoint3D(1, 2, 3));
  EXPECT_TRUE(LLoaded->UpdateNeeded());

  // Another camera's pose and settings.
  auto* LCopy = New<TVantrelCamera>(FRoot.get());
  LCopy->AssignFrom(LLoaded);
  EXPECT_EQ(LCopy->AbsolutePosition(), TPoint3D(1, 2, 3));
  EXPECT_EQ(LCopy->Target(), LTarget);
  EXPECT_EQ(LCopy->AngleOfView(), 60.0f);
}

TEST_F(CameraTest, OldFormsWithNearAndFarPlanesLoad) {
  auto* LCamera = dynamic_cast<TVantrelCamera*>(TReader::ReadComponent(
      "object Camera1: TVantrelCamera\n  Position.Z = -10.000000000000000000\n  NearPlane = 0.5\n"
      "  FarPlane = 500.000000000000000000\n  FOV = 30.000000000000000000\nend\n",
      nullptr, FRoot.get()));
  ASSERT_NE(LCamera, nullptr);
  EXPECT_EQ(LCamera->AngleOfView(), 30.0f);
  // Never written back.
  const std::string LText = TWriter::WriteComponent(LCamera);
  EXPECT_EQ(LText.find("NearPlane"), std::string::npos);
  EXPECT_NE(LText.find("FOV = 30"), std::string::npos);
}

TEST_F(CameraTest, TheControllerCarriesItsCameraAndPlacesOneAtTheOrigin) {
  TVantrelCamera* LCamera = nullptr;
  TVantrelSmoothCameraController* C = NewController(&LCamera);
  EXPECT_EQ(LCamera->Parent(), C);
  EXPECT_EQ(LCamera->Target(), C);
  EXPECT_EQ(LCamera->Position()->Point(), TPoint3D(0, -10, -25));
  auto* LPlaced = New<TVantrelCamera>(FRoot.get());
  LPlaced->Position()->SetPoint(TPoint3D(0, 0, -5));
  C->SetCamera(LPlaced);
  EXPECT_EQ(LPlaced->Position()->Point(), TPoint3D(0, 0, -5));
  // A freed camera is forgotten.
  LPlaced->Free();
  EXPECT_EQ(C->Camera(), nullptr);
  C->ApplyMotion(0.033f);
  EXPECT_EQ(C->Interval(), 33);
  EXPECT_FALSE(C->Enabled());
}

TEST_F(CameraTest, RotationImpulsesDecayAndTurnWithoutOvershoot) {
  TVantrelSmoothCameraController* C = NewController();
  // 3.0 is below the threshold 2 x 1.5 + 0.01: nothing moves.
  C->AddXImpulse(3.0f);
  C->ApplyMotion(0.033f);
  EXPECT_EQ(C->RotationAngle()->Y(), 0.0f);
  EXPECT_EQ(C->Impulse().X, 3.0f);

  C->SetImpulse(TPoint3D());
  C->AddXImpulse(10);
  C->ApplyMotion(0.1f);
  EXPECT_NEAR(C->RotationAngle()->Y(), 15 * 0.1 * std::sqrt(1.5 * std::log(10.0)), 1e-4);
  EXPECT_NEAR(C->Impulse().X, 10 - 1.5 * std::log(10.0), 1e-5);

  // Left alone, the impulse runs down and the angle comes to rest, each tick turning less
  // than the one before and never backwards.
  float LLastAngle = C->RotationAngle()->Y(), LLastStep = 1e9f;
  for (int I = 0; I < 100; ++I) {
    C->ApplyMotion(0.1f);
    const float LStep = C->RotationAngle()->Y() - LLastAngle;
    ASSERT_GE(LStep, 0);
    ASSERT_LE(LStep, LLastStep + 1e-6f);
    LLastAngle = C->RotationAngle()->Y();
    LLastStep = LStep;
  }
  EXPECT_LT(C->Impulse().X, 3.01f);
  EXPECT_GT(C->Impulse().X, 1.0f);
  EXPECT_EQ(LLastStep, 0);
}

TEST_F(CameraTest, ImpulsesBelowOneNeverGrowWithSmallDampings) {
  TVantrelSmoothCameraController* C = NewController();
  // With these dampings the thresholds fall below 1, where the logarithm turns negative.
  C->SetDampingZoom(0.1f);
  C->SetShiftDamping(0.1f);
  C->Zoom(0.5f);
  C->Shift(TPoint3D(0.8f, 0, 0));
  const TPoint3D LControllerAt = C->Position()->Point();
  for (int I = 0; I < 50; ++I) C->ApplyMotion(0.1f);
  EXPECT_EQ(C->Impulse().Z, 0.0f);
  EXPECT_EQ(C->ShiftImpulse().X, 0.0f);
  EXPECT_EQ(C->Position()->Point(), LControllerAt);
}

TEST_F(CameraTest, RotationWrapsAndZoomStaysInItsRange) {
  TVantrelCamera* LCamera = nullptr;
  TVantrelSmoothCameraController* C = NewController(&LCamera);
  C->RotationAngle()->SetY(359);
  C->AddXImpulse(75);
  C->ApplyMotion(1.0f);
  EXPECT_GE(C->RotationAngle()->Y(), 0.0f);
  EXPECT_LT(C->RotationAngle()->Y(), 360.0f);
  EXPECT_LT(C->RotationAngle()->Y(), 359.0f);  // passed 360

  for (int LSign : {1, -1}) {
    for (int I = 0; I < 40; ++I) {
      C->Zoom(float(LSign) * 1000);
      C->ApplyMotion(10.0f);
      ASSERT_GE(LCamera->Position()->Z(), -100.0f);
      ASSERT_LE(LCamera->Position()->Z(), -1.0f);
    }
  }
  // The hooks may adjust a value before and after.
  C->OnAfterModify = [](TObject*, TVantrelSmoothCameraControlType AType, float& AValue) {
    if (AType == scctMoveY) AValue = 7;
  };
  C->AddYImpulse(-20);
  C->ApplyMotion(0.1f);
  EXPECT_EQ(LCamera->Position()->Y(), 7.0f);
}

TEST_F(CameraTest, TheViewportsMouseDrivesTheControllerUntilUnhooked) {
  TVantrelSmoothCameraController* C = NewController();
  auto* LOther = New<TControl>(FRoot.get());
  C->SetViewport(LOther);
  EXPECT_EQ(C->Viewport(), nullptr);  // not a viewport

  auto* LViewport = New<TVantrelViewport>(FRoot.get());
  int LStoredMoves = 0;
  LViewport->OnMouseMove = [&](TObject*, TShiftState, float, float) { ++LStoredMoves; };
  C->SetViewport(LViewport);
  ASSERT_EQ(C->Viewport(), LViewport);
  LViewport->OnMouseDown(LViewport, mbLeft, {ssLeft}, 10, 10);
  LViewport->OnMouseMove(LViewport, {ssLeft}, 30, 5);
  EXPECT_EQ(C->Impulse().X, 20.0f);
  EXPECT_EQ(C->Impulse().Y, 5.0f);
  LViewport->OnMouseMove(LViewport, {ssRight, ssShift}, 32, 9);
  EXPECT_EQ(C->ShiftImpulse(), TPoint3D(2, 4, 0));
  LViewport->OnMouseUp(LViewport, mbLeft, {}, 32, 9);
  LViewport->OnMouseMove(LViewport, {ssLeft}, 100, 100);
  EXPECT_EQ(C->Impulse().X, 20.0f);
  EXPECT_EQ(LStoredMoves, 3);
  bool LHandled = false;
  LViewport->OnMouseWheel(LViewport, {}, 120, LHandled);
  EXPECT_TRUE(LHandled);
  EXPECT_NEAR(C->Impulse().Z, 18.0f, 1e-5);

  // Unhooking gives the viewport its own handler back; freeing the viewport unhooks too.
  C->SetViewport(nullptr);
  LViewport->OnMouseMove(LViewport, {}, 0, 0);
  EXPECT_EQ(LStoredMoves, 4);
  C->SetViewport(LViewport);
  LViewport->Free();
  EXPECT_EQ(C->Viewport(), nullptr);
}

TEST_F(CameraTest, ACameraOrLightUnderAMeshGetsADefinitionTheMeshModelOwns) {
  auto* LMesh = New<TVantrelMesh>(FRoot.get());
  auto* LModel = new TModelDef();
  auto* LMeshDef = new TMeshDef(LModel);
  LModel->AddMesh(LMeshDef);
  LMesh->SetDef(LMeshDef);
  auto* LCamera = New<TVantrelCamera>(LMesh);
  EXPECT_EQ(LCamera->Def()->GetOwnerRef(), LMeshDef);
  ASSERT_NE(LModel->Cameras(), nullptr);
  EXPECT_EQ(LModel->Cameras()->Count(), 1);
  LCamera->Free();
  // The model still holds it (the camera did not free it).
  EXPECT_EQ(LModel->Cameras()->Count(), 1);
  LMesh->SetDef(nullptr);
  delete LModel;
}

}  // namespace
}  // namespace vantrel
