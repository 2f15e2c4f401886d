// The reflection pass: the scene as seen in a plane mirror, from the viewport's camera
// mirrored through the plane and with everything behind the mirror clipped away. A default
// material with the REFLECTION feature samples its output through its texture matrix.
#pragma once

#include <memory>

#include "lib/render/controller.h"

namespace vantrel {

class TCamera;
class TVantrelCamera;
class TPosition3D;

class TVantrelRenderPassReflection : public TVantrelRenderPassController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;
  ~TVantrelRenderPassReflection() override;

  TCamera* Camera() const { return FOrigCamera; }
  void SetCamera(TCamera* AValue);
  TControl3D* Target() const { return FTarget; }
  void SetTarget(TControl3D* AValue);
  TPosition3D* MirrorPosition() const { return FMirrorPosition.get(); }
  void SetMirrorPosition(TPosition3D* AValue);
  TPosition3D* MirrorNormal() const { return FMirrorNormal.get(); }
  // Takes the normalised vector.
  void SetMirrorNormal(TPosition3D* AValue);
  float MirrorSize() const { return FMirrorSize; }
  void SetMirrorSize(float AValue) { FMirrorSize = AValue; }
  TVantrelCamera* PassCamera() const { return FPassCamera; }
  // The angle of view computed for the mirror, in degrees.
  float AngleOfView() const { return FAngleOfView; }

  TVantrelRenderPassMaterialSource* CreateShader() override { return nullptr; }
  void SetupDefaults() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;
  // Also gives the viewport its own current camera back after an iteration that failed.
  void EndRenderPassRendering(TContext3D* AContext) override;
  const TMatrix3D& GetViewMatrix(TContext3D* AContext) override;
  using TVantrelRenderPassController::GetViewMatrix;
  const TMatrix3D& GetProjectionMatrix(TContext3D* AContext) override;
  using TVantrelRenderPassController::GetProjectionMatrix;
  virtual void SetupMatrices(TContext3D* AContext);
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::Reflection; }

 protected:
  void DefineProperties(TFiler& AFiler) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  void ReferTo(TComponent* AOld, TComponent* ANew);
  // The viewport's current camera is its own again (when the pass camera stands in for it).
  void ReleaseViewportCamera();

  TVantrelCamera* FPassCamera = nullptr;
  TCamera* FOrigCamera = nullptr;
  TControl3D* FTarget = nullptr;
  float FAngleOfView = 45;
  std::unique_ptr<TPosition3D> FMirrorPosition;
  std::unique_ptr<TPosition3D> FMirrorNormal;
  float FMirrorSize = 10;
};

void InitializeReflection();
void FinalizeReflection();

}  // namespace vantrel
