// Depth passes: the scene's depth from the current camera (the depth map a material reads
// as "DepthTexture"), the same from a light (the shadow map), the first two depth moments
// from a light (the variance shadow map) and the blur of those moments. Materials bind the
// passes' textures and texture matrices; the passes only produce them.
#pragma once

#include <cstdint>

#include "lib/render/controller.h"
#include "lib/render/controller_passes_custom_blur.h"

namespace vantrel {

class TLight;

enum class TDepthMethod : uint8_t { dmDefault, dmMVPPosZ, dmModelViewPosZ };
const TEnumTypeInfo* GetTypeInfo(const TDepthMethod*);

class TCustomDepthMaterial : public TVantrelRenderPassMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  ~TCustomDepthMaterial() override;

  TDepthMethod DepthMethod() const { return FDepthMethod; }
  void SetDepthMethod(TDepthMethod AValue) { FDepthMethod = AValue; }

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;

  TDepthMethod FDepthMethod = TDepthMethod::dmDefault;
  TContextShader* FVertexShaderMVZ = nullptr;
  TContextShader* FVertexShaderMVPZ = nullptr;
  TContextShader* FPixelShaderZ = nullptr;
};

class TCustomDepthMaterialSource : public TVantrelRenderPassMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TCustomDepthMaterial* DepthMaterial() const { return static_cast<TCustomDepthMaterial*>(Material()); }
  TDepthMethod DepthMethod() const;
  void SetDepthMethod(TDepthMethod AValue);
  void UpdateInputTexture() override {}
  // The light the shadow passes look from (a reference).
  TLight* Light() const { return FLight; }
  void SetLight(TLight* AValue) { FLight = AValue; }

 protected:
  TMaterial* CreateMaterial() override;

  TLight* FLight = nullptr;
};

class TVantrelRenderPassCustomDepth : public TVantrelRenderPassController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;

  TDepthMethod DepthMethod() const;
  void SetDepthMethod(TDepthMethod AValue);
  TPoint MapSize() const { return FViewportSize; }
  void SetMapSize(const TPoint& AValue);
  TMatrix3D BiasMatrixValue() const { return FBiasMatrix; }
  float DefaultDepth() const { return FDefaultDepth; }
  void SetDefaultDepth(float AValue) { FDefaultDepth = AValue; }
  TCustomDepthMaterialSource* DepthSource() const { return dynamic_cast<TCustomDepthMaterialSource*>(FShader); }

  void CreateRenderer() override;
  void DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                  TVantrelTextureBitmap*& ATexture) override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  TVantrelRenderPassMaterialSource* CreateShader() override;
  void SetupDefaults() override;
  virtual void SetupMatrices(TContext3D* AContext);
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::CustomDepth; }

 protected:
  // The target's components, format and data type.
  virtual bool IsMomentsTarget() const { return false; }

  TAlphaColor FDefaultColor = 0xFF000000;
  float FDefaultDepth = 1.0f;
};

// The shadow map's material is the depth material; its source draws with it.
class TSMStoreDepthMaterial : public TCustomDepthMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
};

class TSMStoreDepthMaterialSource : public TCustomDepthMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

// The depth from a light: a perspective of 1024 x 1024 from the light's position.
class TVantrelRenderPassSMStoreDepth : public TVantrelRenderPassCustomDepth {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TLight* Light() const;
  void SetLight(TLight* AValue);

  TVantrelRenderPassMaterialSource* CreateShader() override;
  void SetupDefaults() override;
  // These passes take no input.
  void SetInputPass(TVantrelRenderPassController* AValue) override { (void)AValue; }
  const TMatrix3D& GetViewMatrix(TContext3D* AContext) override;
  using TVantrelRenderPassController::GetViewMatrix;
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::SMStoreDepth; }

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The light passes' fixed size.
  void SetupLightDefaults();

 private:
  bool FNoLightLogged = false;
};

class TVSMStoreDepthMaterial : public TCustomDepthMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;
};

class TVSMStoreDepthMaterialSource : public TCustomDepthMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

// The first two depth moments from a light, for the variance shadow test.
class TVantrelRenderPassVSMStoreDepth : public TVantrelRenderPassSMStoreDepth {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelRenderPassMaterialSource* CreateShader() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::VSMStoreDepth; }

 protected:
  bool IsMomentsTarget() const override { return true; }
};

class TVSMBlurMaterial : public TBlurMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelRenderPassMaterialSource* ASource) override;
  using TBlurMaterial::Construct;
};

class TVSMBlurMaterialSource : public TBlurMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

// Blurs the moments of its variance shadow-map pass (its input pass).
class TVantrelRenderPassVSMBlur : public TVantrelRenderPassBlur {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelRenderPassController* VSMStoreDepth() const { return InputPass(); }
  void SetVSMStoreDepth(TVantrelRenderPassController* AValue) { SetInputPass(AValue); }

  TVantrelRenderPassMaterialSource* CreateShader() override;
  void SetupDefaults() override;
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::VSMBlur; }
};

void InitializeCustomDepth();
void FinalizeCustomDepth();

}  // namespace vantrel
