// The bump-map material kind: the normal-map kind with a specular map, whose entry the
// source always keeps in its bitmap pool.
#pragma once

#include "lib/materials/normal_map.h"

namespace vantrel {

class TVantrelBumpMapMaterial : public TVantrelNormalMapMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;
  void CreateVertexShaderBuilder() override;
  void CreateFragmentShaderBuilder() override;
};

class TVantrelBumpMapMaterialSource : public TVantrelNormalMapMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The picture of "SpecularMapTexture"; without the entry null in design state, else
  // "TVantrelBumpMapMaterialSource.GetSpecularMap not activated in material".
  virtual TBitmap* SpecularMap() const;
  virtual void SetSpecularMap(TBitmap* AValue);
  // "SpecularMapTexture" first, then the default entries.
  void SyncBitmapEntries() override;

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialBumpMap();
void FinalizeMaterialBumpMap();

}  // namespace vantrel
