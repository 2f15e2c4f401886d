// The environment pass: the scene around a point rendered into the six faces of a cube map,
// for materials with the ENVIRONMENT feature. Dynamic passes render every frame, static ones
// once and again on request. An embedded point light at the cube's centre may light the
// faces, and a target (typically the reflecting object) is left out of its own environment.
#pragma once

#include "lib/render/controller.h"

namespace vantrel {

class TVantrelCamera;
class TVantrelLight;

class TVantrelRenderPassEnvironment : public TVantrelRenderPassController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner, const std::string& AId) override;
  using TVantrelRenderPassController::Construct;
  void BeforeDestruction() override;

  TPoint3D Position() const;
  void SetPosition(const TPoint3D& AValue);
  bool IsDynamic() const { return FIsDynamic; }
  void SetIsDynamic(bool AValue) { FIsDynamic = AValue; }
  TControl3D* Target() const { return FTarget; }
  // The new target is left out of the environment; the previous one is drawn again.
  void SetTarget(TControl3D* AValue);
  bool UseEmbeddedLight() const { return FUseEmbeddedLight; }
  void SetUseEmbeddedLight(bool AValue) { FUseEmbeddedLight = AValue; }
  float CenterOffset(int AIndex) const { return FCenterOffset[AIndex]; }
  void SetCenterOffset(int AIndex, float AValue) { FCenterOffset[AIndex] = AValue; }
  void SetCenterOffsets(float AFront, float ABack, float ALeft, float ARight, float ATop, float ABottom);
  void SetCenterOffsets(float AOffset) { SetCenterOffsets(AOffset, AOffset, AOffset, AOffset, AOffset, AOffset); }
  TVantrelCamera* Camera() const { return FCamera; }
  TVantrelLight* EmbeddedLight() const { return FLight; }
  TVantrelTextureBitmap* CubeMap() const;
  int MapSize() { return ViewportWidth(); }
  // Raised to the next power of two; a size above the largest cube map of the context is
  // refused (EArgumentOutOfRangeException), and one the context fails to make raises its
  // error: either way the pass keeps its size and its map.
  void SetMapSize(int AValue);
  // A disabled pass with renderer and viewport is enabled, so that it draws its faces again.
  void InvalidateEnvironment();
  // Faces drawn since the pass was made (diagnostics).
  int FacesDrawn() const { return FFacesDrawn; }

  void CreateRenderer() override;
  void ResizeRenderer(const TPoint& ASize, float AScale) override;
  void DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                  TVantrelTextureBitmap*& ATexture) override;
  void SetViewportSize(const TPoint& AValue) override;
  void SetViewportWidth(int AValue) override;
  void SetViewportHeight(int AValue) override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;
  TVantrelRenderPassMaterialSource* CreateShader() override { return nullptr; }
  void SetupDefaults() override;
  TTexture* GetOutputTexture() override;
  void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, uint32_t AStencil) override;
  void EndRenderPassRendering(TContext3D* AContext) override;
  const TMatrix3D& GetViewMatrix(TContext3D* AContext) override;
  using TVantrelRenderPassController::GetViewMatrix;
  const TMatrix3D& GetProjectionMatrix(TContext3D* AContext) override;
  using TVantrelRenderPassController::GetProjectionMatrix;
  virtual void SetupMatrices(TContext3D* AContext);
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::Environment; }

 protected:
  void DefineProperties(TFiler& AFiler) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  TVantrelCamera* FCamera = nullptr;
  TVantrelLight* FLight = nullptr;
  int FLightIndex = -1;
  bool FUseEmbeddedLight = true;
  int FMapSize = 128;
  bool FIsDynamic = true;
  TPoint3D FStoredCameraPos;
  TPoint3D FStoredTargetPos;
  float FCenterOffset[6] = {0, 0, 0, 0, 0, 0};
  TControl3D* FTarget = nullptr;
  int FFacesDrawn = 0;
  bool FDisableAfterFrame = false;
  bool FMissingCubeMapLogged = false;
};

void InitializeEnvironment();
void FinalizeEnvironment();

}  // namespace vantrel
