// The parallax-occlusion material kind: normal-mapped Blinn-Phong shading whose texture
// coordinates are shifted along the view ray through a height map, so that the surface
// shows depth; the source always keeps the height map's entry "POMTexture" and stores its
// switches in the definition extension "ParallaxOcclusionMapping".
#pragma once

#include "lib/materials/default.h"

namespace vantrel {

class TVantrelPOMMaterial : public TVantrelDefaultMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;
  void CreateVertexShaderBuilder() override;
  void CreateFragmentShaderBuilder() override;

  // Fragments whose shifted coordinates leave the picture are dropped ("POM_DISCARD").
  virtual bool GetParallaxDiscardEdges() const;
  virtual void SetParallaxDiscardEdges(bool AValue);
};

class TVantrelPOMMaterialSource : public TVantrelDefaultMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  virtual float GetDisplacementValue(int AIndex) const { return DisplacementComponent(AIndex); }
  virtual void SetDisplacementValue(int AIndex, float AValue) { SetDisplacementComponent(AIndex, AValue); }
  // The picture of "POMTexture"; without the entry null in design state, else
  // "TVantrelPOMMaterialSource.ParallaxOcclusionMap not activated in material".
  virtual TBitmap* ParallaxOcclusionMap() const;
  virtual void SetParallaxOcclusionMap(TBitmap* AValue);
  virtual bool ParallaxDiscardEdges() const;
  virtual void SetParallaxDiscardEdges(bool AValue);

  // The default entries, then "POMTexture".
  void SyncBitmapEntries() override;
  // The default load, then the extension "ParallaxOcclusionMapping".
  void LoadFromDefinition(TCustomDef* ADef) override;
  void StoreToDefinition(TCustomDef* ADef) override;

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialPOM();
void FinalizeMaterialPOM();

}  // namespace vantrel
