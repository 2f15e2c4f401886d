// The physically based material kind: metalness-roughness shading with albedo, metalness,
// roughness, ambient-occlusion, emissive and specular maps on top of the parallax
// occlusion kind; the source always keeps those maps' entries and stores its switches in
// the definition extension "PBR".
#pragma once

#include "lib/materials/pom.h"

namespace vantrel {

class TVantrelPBRMaterial : public TVantrelPOMMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;
  void CreateVertexShaderBuilder() override;
  void CreateFragmentShaderBuilder() override;
};

class TVantrelPBRMaterialSource : public TVantrelPOMMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The pictures of the entries of the same names ("SpecularMapTexture" for the specular
  // map); without the entry null in design state, else "... not activated in material".
  virtual TBitmap* MetalnessTexture() const;
  virtual void SetMetalnessTexture(TBitmap* AValue);
  virtual TBitmap* RoughnessTexture() const;
  virtual void SetRoughnessTexture(TBitmap* AValue);
  virtual TBitmap* AmbientOcclusionTexture() const;
  virtual void SetAmbientOcclusionTexture(TBitmap* AValue);
  virtual TBitmap* SpecularMap() const;
  virtual void SetSpecularMap(TBitmap* AValue);
  TBitmap* EmissiveTexture() const;
  void SetEmissiveTexture(TBitmap* AValue);

  // The parallax entries, then the five map entries.
  void SyncBitmapEntries() override;
  // The parallax load, then the extension "PBR".
  void LoadFromDefinition(TCustomDef* ADef) override;
  void StoreToDefinition(TCustomDef* ADef) override;

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialPBR();
void FinalizeMaterialPBR();

}  // namespace vantrel
