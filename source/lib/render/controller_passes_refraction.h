// The refraction pass: the scene from the viewport's own camera with a clip plane that
// removes everything on the far side of a surface, so that what lies beneath water (or
// behind glass) is a texture a default material with the REFRACTION feature can sample.
#pragma once

#include <memory>

#include "lib/render/controller.h"

namespace vantrel {

class TPosition3D;

class TVantrelRenderPassRefraction : public TVantrelRenderPassController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  ~TVantrelRenderPassRefraction() override;

  bool ClippingEnabled() const { return FClippingEnabled; }
  void SetClippingEnabled(bool AValue) { FClippingEnabled = AValue; }
  TPosition3D* SurfacePosition() const { return FSurfacePosition.get(); }
  void SetSurfacePosition(TPosition3D* AValue);
  TPosition3D* SurfaceNormal() const { return FSurfaceNormal.get(); }
  // Takes the normalised vector.
  void SetSurfaceNormal(TPosition3D* AValue);
  float SurfaceCutOff() const { return FSurfaceCutOff; }
  void SetSurfaceCutOff(float AValue) { FSurfaceCutOff = AValue; }
  // The position target of the pass's renderer; raises the invalid-cast error when the
  // renderer is not a composite renderer.
  TTexture* OutputDepthTexture() const { return GetOutputDepthTexture(); }
  virtual TTexture* GetOutputDepthTexture() const;

  TVantrelRenderPassMaterialSource* CreateShader() override { return nullptr; }
  void SetupDefaults() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;
  // Always the bias matrix.
  TMatrix3D GetTextureMatrix(TContext3D* AContext, bool AUseBias) override;
  virtual void SetupMatrices(TContext3D* AContext);
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::Refraction; }

 protected:
  void DefineProperties(TFiler& AFiler) override;

 private:
  bool FClippingEnabled = true;
  std::unique_ptr<TPosition3D> FSurfacePosition;
  std::unique_ptr<TPosition3D> FSurfaceNormal;
  float FSurfaceCutOff = 0;
};

void InitializeRefraction();
void FinalizeRefraction();

}  // namespace vantrel
