// The voxelization pass: the triangles of the render list become a 3D texture of lit voxels
// around the viewer, eight nested cascades of N x N x N stacked along z, for the global
// illumination pass to trace cones through. Each level draws the list once; a geometry stage
// projects every triangle onto its dominant axis and the fragment stage stores its lit colour.
#pragma once

#include <cstdint>

#include "lib/context/context_types.h"
#include "lib/render/composite_passes.h"
#include "lib/render/controller.h"

namespace vantrel {

struct TVoxelMaterial {
  float DiffuseColor[4];
  float SpecularColor[4];
  float DiffuseReflectivity;
  float SpecularReflectivity;
  float Emissivity;
  float Transparency;
};
static_assert(sizeof(TVoxelMaterial) == 48);

inline constexpr int VoxelMaxLights = 8;

// The GLSL light directions and attenuation (after the Light struct), shared with the global
// illumination pass.
extern const char VoxelLightFunctions[];

struct TVoxelizeShaderData {
  TVoxelMaterial Material;
  float TextureOffset[3];
  int32_t NumberOfLights;
  TVantrelShaderLight Lights[VoxelMaxLights];
};
static_assert(sizeof(TVoxelizeShaderData) == 1216);

class TVoxelizeMaterial : public TVantrelRenderPassMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TVantrelRenderPassMaterialSource* ASource) override;
  using TVantrelRenderPassMaterial::Construct;
  ~TVoxelizeMaterial() override;

  float SceneScale() const { return FSceneScale; }
  void SetSceneScale(float AValue) { FSceneScale = AValue; }
  float FocalLength() const { return FFocalLength; }
  void SetFocalLength(float AValue) { FFocalLength = AValue; }
  TPoint3D TextureOffset() const;
  void SetTextureOffset(const TPoint3D& AValue);
  const TPoint3D& VoxelCenter() const { return FVoxelCenter; }
  const TVoxelizeShaderData& ShaderData() const { return FVoxelizeParams; }

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;

 private:
  TContextShader* FGeometryShader = nullptr;
  TContextShader* FTessEvalShader = nullptr;
  float FSceneScale = 64.0f;
  TPoint3D FVoxelCenter;
  float FFocalLength = 10.0f;
  bool FParamsInitialized = false;
  TVoxelizeShaderData FVoxelizeParams{};
};

class TVoxelizeMaterialSource : public TVantrelRenderPassMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVoxelizeMaterial* VoxelizeMaterial() const { return static_cast<TVoxelizeMaterial*>(Material()); }
  void UpdateInputTexture() override {}

 protected:
  TMaterial* CreateMaterial() override;
};

class TVantrelRenderPassVoxelize : public TVantrelRenderPassController, public IVantrelVoxelizePass {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;
  ~TVantrelRenderPassVoxelize() override;

  // The grid size of a detail level (1 to 7) whose 8N slices the context class can hold;
  // lowers ADetail until one fits (to 0 when none does).
  static int VoxelSizeFromDetail(TContext3D* AContext, int& ADetail);
  int GetVoxelSizeFromDetail(TContext3D* AContext, int& ADetail) override { return VoxelSizeFromDetail(AContext, ADetail); }
  int VoxelSize() const { return FVoxelSize; }
  // A multiple of 32, at least 32 and at most 512. A grid whose 8N slices exceed the
  // context's largest 3D texture is refused (EArgumentOutOfRangeException); the same size
  // again keeps the renderer and the volume.
  void SetVoxelSize(int AValue) override;
  float FocalLength() const;
  // Kept in 1..50.
  void SetFocalLength(float AValue);
  TPoint3D VoxelCenter() const;
  TVoxelizeMaterial* VoxelizeMaterial() const;
  // The voxel texture; null before the renderer made its composite texture. The volume
  // itself (8N slices of N x N) is made when it is first asked for, so that a pass that
  // never runs (global illumination off) holds no memory for it.
  TTexture* GetTexture3D() const;

  bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const override;
  TTexture* GetOutputTexture() override;
  void EndRenderPassRendering(TContext3D* AContext) override;
  const TMatrix3D& GetProjectionMatrix(TContext3D* AContext) override;
  using TVantrelRenderPassController::GetProjectionMatrix;
  virtual void SetupMatrices(TContext3D* AContext);
  void CreateRenderer() override;
  void DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                  TVantrelTextureBitmap*& ATexture) override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  TVantrelRenderPassMaterialSource* CreateShader() override;
  void SetupDefaults() override;

 private:
  // Makes the volume the renderer asked for, once.
  TVantrelTextureBitmap* Voxels() const;

  mutable TVantrelTextureBitmap* FVoxels = nullptr;
  // Whether the renderer made its composite texture: the volume is due, at this scale.
  bool FVoxelsDue = false;
  float FVoxelsScale = 1;
  int FVoxelSize = 128;
};

class TVantrelRenderPassEmbeddedVoxelize : public TVantrelRenderPassVoxelize {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  bool IsInternalRenderPass() const override { return true; }
};

void InitializeVoxelize();
void FinalizeVoxelize();

}  // namespace vantrel
