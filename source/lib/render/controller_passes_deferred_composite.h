// The deferred composite pass: the step of every frame of the composite renderer that
// merges the targets of the opaque and translucent phases into one picture. It reads the
// opaque albedo, the translucent accumulation and its coverage, the emissive target
// (blurred or not) and, with global illumination, that pass's result; applies the three
// saturation settings; and writes the colour into the renderer's composite texture, which
// the viewport shows or the FXAA pass filters next. It draws one full-target rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/context/context_types.h"
#include "lib/render/controller.h"

namespace vantrel {

inline constexpr int CompositeMaxLights = 8;

// The uniform block "CompositeShaderData" (std140), uploaded byte for byte.
struct TCompositeShaderData {
  float VoxelCenter[3] = {0, 0, 0};
  int32_t GlobalIllum = 0;
  float Saturation[3] = {0, 0, 0};
  int32_t EmissiveBlur = 0;
  int32_t VoxelSize = 0;
  float ShadowLimit = 0;
  float Reflection = 0;
  int32_t NumberOfLights = 0;
  TVantrelShaderLight Lights[CompositeMaxLights];
};
static_assert(sizeof(TCompositeShaderData) == 1200);
static_assert(offsetof(TCompositeShaderData, Saturation) == 16 && offsetof(TCompositeShaderData, VoxelSize) == 32 &&
              offsetof(TCompositeShaderData, NumberOfLights) == 44 && offsetof(TCompositeShaderData, Lights) == 48);

class TDeferredCompositeMaterial : public TVantrelRenderPassMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TVantrelRenderPassMaterialSource* ASource) override;
  using TVantrelRenderPassMaterial::Construct;
  ~TDeferredCompositeMaterial() override;

  TTexture* AlbedoTexture() const { return FAlbedoTexture; }
  virtual void SetAlbedoTexture(TTexture* AValue) { SetTexture(FAlbedoTexture, AValue); }
  TTexture* TranslucentAlbedoTexture() const { return FTranslucentAlbedoTexture; }
  virtual void SetTranslucentAlbedoTexture(TTexture* AValue) { SetTexture(FTranslucentAlbedoTexture, AValue); }
  TTexture* AlphaTexture() const { return FAlphaTexture; }
  virtual void SetAlphaTexture(TTexture* AValue) { SetTexture(FAlphaTexture, AValue); }
  TTexture* PositionTexture() const { return FPositionTexture; }
  virtual void SetPositionTexture(TTexture* AValue) { SetTexture(FPositionTexture, AValue); }
  TTexture* NormalsTexture() const { return FNormalsTexture; }
  virtual void SetNormalsTexture(TTexture* AValue) { SetTexture(FNormalsTexture, AValue); }
  TTexture* EmissiveTexture() const { return FEmissiveTexture; }
  virtual void SetEmissiveTexture(TTexture* AValue) { SetTexture(FEmissiveTexture, AValue); }
  TPoint3D Saturation() const;
  void SetSaturation(const TPoint3D& AValue);
  int32_t EmissiveBlur() const { return FShaderData.EmissiveBlur; }
  // Any value (the controller clamps).
  void SetEmissiveBlur(int32_t AValue) { FShaderData.EmissiveBlur = AValue; }
  const TCompositeShaderData& ShaderData() const { return FShaderData; }
  bool ShaderDataRegistered() const { return FShaderDataRegistered; }

  // The inputs a frame may leave out of the fragment stage; each set is a variant of the
  // stage, made on first use.
  enum TInputs : unsigned { TranslucentInput = 1, EmissiveInput = 2, GlobalIllumInput = 4, AllInputs = 7 };
  // Whether the translucent targets may hold anything (true unless the renderer knows that
  // its translucent phase drew nothing since it cleared them).
  bool TranslucentInputUsed() const { return FTranslucentInput; }
  void SetTranslucentInputUsed(bool AValue) { FTranslucentInput = AValue; }

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;

 private:
  void SetTexture(TTexture*& AField, TTexture* AValue);
  TContextShader* VariantShader(unsigned AInputs);

  TTexture* FAlbedoTexture = nullptr;
  TTexture* FTranslucentAlbedoTexture = nullptr;
  TTexture* FAlphaTexture = nullptr;
  TTexture* FPositionTexture = nullptr;
  TTexture* FNormalsTexture = nullptr;
  TTexture* FEmissiveTexture = nullptr;
  TCompositeShaderData FShaderData;
  bool FShaderDataRegistered = false;
  bool FTranslucentInput = true;
  TContextShader* FVariants[AllInputs + 1] = {};
};

class TDeferredCompositeMaterialSource : public TVantrelRenderPassMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void UpdateInputTexture() override {}
  TDeferredCompositeMaterial* CompositeMaterial() const { return static_cast<TDeferredCompositeMaterial*>(Material()); }

 protected:
  TMaterial* CreateMaterial() override;
};

class TVantrelRenderPassDeferredComposite : public TVantrelRenderPassController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;

  TTexture* Albedo() const;
  void SetAlbedo(TTexture* AValue);
  TTexture* TranslucentAlbedo() const;
  void SetTranslucentAlbedo(TTexture* AValue);
  TTexture* Alpha() const;
  void SetAlpha(TTexture* AValue);
  TTexture* Position() const;
  void SetPosition(TTexture* AValue);
  TTexture* Normals() const;
  void SetNormals(TTexture* AValue);
  TTexture* Emissive() const;
  void SetEmissive(TTexture* AValue);
  TPoint3D Saturation() const;
  void SetSaturation(const TPoint3D& AValue);
  int32_t EmissiveBlur() const;
  // Kept to 0..15.
  void SetEmissiveBlur(int32_t AValue);
  TVantrelRenderPassController* GlobalIllumPass() const { return FGlobalIllumPass; }
  void SetGlobalIllumPass(TVantrelRenderPassController* AValue);

  TDeferredCompositeMaterial* CompositeMaterial() const;

  void SetupDefaults() override;
  // The composite renderer assigns itself: the pass makes no renderer.
  void CreateRenderer() override { FOwnsRenderer = false; }
  bool IsInternalRenderPass() const override { return true; }
  TVantrelRenderPassMaterialSource* CreateShader() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  TVantrelRenderPassController* FGlobalIllumPass = nullptr;
};

void InitializeDeferredComposite();
void FinalizeDeferredComposite();

}  // namespace vantrel
