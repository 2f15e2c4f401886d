// The global illumination pass: for every pixel of the frame an indirect reflection colour,
// a shadow amount and a screen-space light-scattering term, traced as cones through the voxel
// texture of the voxelization pass from the positions and normals of the opaque phase. It
// writes one picture (rgb colour, a shadow) that the deferred composite adds and darkens by.
#pragma once

#include <cstdint>

#include "lib/context/context_types.h"
#include "lib/render/composite_passes.h"
#include "lib/render/controller.h"

namespace vantrel {

struct TGlobalIllumShaderData {
  TMatrix3D ViewMatrix;
  TMatrix3D ProjMatrix;
  float CanvasSize[4];
  float VoxelCenter[3];
  int32_t GlobalIllum;
  int32_t VoxelSize;
  float ShadowStrength;
  float Reflection;
  int32_t NumberOfLights;
  TVantrelShaderLight Lights[8];
};
static_assert(sizeof(TGlobalIllumShaderData) == 1328);

class TGlobalIllumMaterial : public TVantrelRenderPassMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TVantrelRenderPassMaterialSource* ASource) override;
  using TVantrelRenderPassMaterial::Construct;
  ~TGlobalIllumMaterial() override;

  TTexture* PositionTexture() const { return FPositionTexture; }
  virtual void SetPositionTexture(TTexture* AValue);
  TTexture* NormalsTexture() const { return FNormalsTexture; }
  virtual void SetNormalsTexture(TTexture* AValue);
  TGlobalIllumShaderData& ShaderData() { return FShaderData; }

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;

 private:
  TTexture* FPositionTexture = nullptr;
  TTexture* FNormalsTexture = nullptr;
  TGlobalIllumShaderData FShaderData{};
  bool FShaderDataRegistered = false;
};

class TGlobalIllumMaterialSource : public TVantrelRenderPassMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TGlobalIllumMaterial* GlobalIllumMaterial() const { return static_cast<TGlobalIllumMaterial*>(Material()); }
  void UpdateInputTexture() override {}

 protected:
  TMaterial* CreateMaterial() override;
};

class TVantrelRenderPassGlobalIllum : public TVantrelRenderPassController, public IVantrelGlobalIllumPass {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;

  TTexture* Position() const;
  void SetPosition(TTexture* AValue) override;
  TTexture* Normals() const;
  void SetNormals(TTexture* AValue) override;
  TVantrelRenderPassController* VoxelGeometry() const { return FVoxelGeometryPass; }
  // Keeps only a voxelization pass; anything else is stored as none.
  void SetVoxelGeometry(TVantrelRenderPassController* AValue) override;
  float ShadowStrength() const;
  void SetShadowStrength(float AValue) override;
  float ReflectionStrength() const;
  void SetReflectionStrength(float AValue) override;
  TGlobalIllumMaterial* GlobalIllumMaterial() const;

  void SetupDefaults() override;
  void CreateRenderer() override;
  bool IsInternalRenderPass() const override { return true; }
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  TVantrelRenderPassMaterialSource* CreateShader() override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  TVantrelRenderPassController* FVoxelGeometryPass = nullptr;
};

class TVantrelRenderPassEmbeddedGlobalIllum : public TVantrelRenderPassGlobalIllum {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
};

void InitializeGlobalIllumination();
void FinalizeGlobalIllumination();

}  // namespace vantrel
