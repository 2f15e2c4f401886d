// The normal-map material kind: Blinn-Phong shading over the base picture with the
// surface normals taken from a normal map and the vertices moved by a displacement map.
#pragma once

#include "lib/materials/default.h"

namespace vantrel {

class TVantrelNormalMapMaterial : public TVantrelDefaultMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;
  void CreateVertexShaderBuilder() override;
  void CreateFragmentShaderBuilder() override;
};

class TVantrelNormalMapMaterialSource : public TVantrelDefaultMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Displacement X for 0, Y for 1, Z for 2, W (the strength) for any other index.
  virtual float GetDisplacementValue(int AIndex) const { return DisplacementComponent(AIndex); }
  virtual void SetDisplacementValue(int AIndex, float AValue) { SetDisplacementComponent(AIndex, AValue); }

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialNormalMap();
void FinalizeMaterialNormalMap();

}  // namespace vantrel
