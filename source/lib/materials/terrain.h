// The terrain material: colours a height-map terrain (or any mesh) by height bands. Every
// picture of its bitmap pool carries a band of local heights and two fade widths; the
// fragment stage adds up, per pixel, the pictures whose band holds the vertex height,
// fading them in and out across the widths. The pictures are declared as one sampler array.
// Y points down: a band is MaxHeight <= y <= MinHeight.
#pragma once

#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"

namespace vantrel {

// A band of heights: lower and upper edge (local Y), fade widths below and above.
struct TVantrelTerrainBand {
  float MinHeight = 0;
  float MaxHeight = 0;
  float LowTransition = 0;
  float HighTransition = 0;
};

// The material's texture entry with the band it is drawn in.
class TVantrelTerrainTexture : public TVantrelTexturePoolEntry {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  const TVantrelTerrainBand& Band() const { return FBand; }
  float MinHeight() const { return FBand.MinHeight; }
  void SetMinHeight(float AValue) { FBand.MinHeight = AValue; }
  float MaxHeight() const { return FBand.MaxHeight; }
  void SetMaxHeight(float AValue) { FBand.MaxHeight = AValue; }
  float LowTransition() const { return FBand.LowTransition; }
  void SetLowTransition(float AValue) { FBand.LowTransition = AValue; }
  float HighTransition() const { return FBand.HighTransition; }
  void SetHighTransition(float AValue) { FBand.HighTransition = AValue; }

 protected:
  // The texture entry's copy; to another terrain texture also the band.
  void AssignTo(TPersistent* ADest) override;

 private:
  friend class TVantrelTerrainBitmap;
  TVantrelTerrainBand FBand;
};

class TVantrelTerrainTexturePool : public TVantrelTexturePool {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
};

// The source's picture with its band; changing the band rebuilds the material's textures.
class TVantrelTerrainBitmap : public TVantrelBitmapPoolEntry {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  const TVantrelTerrainBand& Band() const { return FBand; }
  float MinHeight() const { return FBand.MinHeight; }
  virtual void SetMinHeight(float AValue);
  float MaxHeight() const { return FBand.MaxHeight; }
  virtual void SetMaxHeight(float AValue);
  float LowTransition() const { return FBand.LowTransition; }
  virtual void SetLowTransition(float AValue);
  float HighTransition() const { return FBand.HighTransition; }
  virtual void SetHighTransition(float AValue);

  // The band from (to) the texture definition's extension "Terrain".
  void LoadFromDefinition(TCustomDef* ADef) override;
  void StoreToDefinition(TCustomDef* ADef) override;

 protected:
  // The bitmap entry's copy; to a terrain texture also the band.
  void AssignTo(TPersistent* ADest) override;

 private:
  TVantrelTerrainBand FBand;
};

class TVantrelTerrainBitmapPool : public TVantrelBitmapPool {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
};

// The fragment function "vec4 TerrainSurf(in vec2 p_TexCoord)" (with TERRAINMAP).
class TVantrelGLSLTerrainMapFuncNode : public TVantrelDeclarationNode {
 public:
  using TVantrelDeclarationNode::TVantrelDeclarationNode;
  void WriteText(std::string& AText) const override;
};

// The base colour from TerrainSurf (with TERRAINMAP), else the ordinary base colour.
class TVantrelGLSLTerrainMapBaseColorNode : public TVantrelGLSLGetBaseColorNode {
 public:
  using TVantrelGLSLGetBaseColorNode::TVantrelGLSLGetBaseColorNode;
  void WriteText(std::string& AText) const override;
};

class TVantrelTerrainMaterial : public TVantrelDefaultMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TVantrelDefaultMaterialSource* ASource) override;
  void CreateVertexShaderBuilder() override;
  void CreateFragmentShaderBuilder() override;
  // A terrain texture pool declared as an array.
  void CreateTexturePool() override;

 protected:
  // The offset of the first terrain texture (the first slot of the sampler array) and the
  // bands of the terrain textures into their slots, then the default apply.
  void DoApply(TContext3D* AContext) override;
};

class TVantrelTerrainMaterialSource : public TVantrelDefaultMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  // A terrain bitmap pool declared as an array (when there is none yet).
  void CreateBitmapPool() override;
  // Marks the definition as a terrain material (extension "Terrain"), then the default store.
  void StoreToDefinition(TCustomDef* ADef) override;
  // The terrain pictures kept side by side in the pool, whatever entries come between
  // them, then the default update: the array's elements pair with consecutive slots.
  void DoOnBitmapsUpdate(TObject* ASender) override;

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialTerrain();
void FinalizeMaterialTerrain();

}  // namespace vantrel
