// The Blinn material kind: diffuse light and a specular highlight around the half vector (Blinn-Phong). A mesh
// uses it by pointing its material source at a TVantrelBlinnMaterialSource.
#pragma once

#include "lib/materials/default.h"

namespace vantrel {

class TVantrelBlinnMaterial : public TVantrelDefaultMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;
};

class TVantrelBlinnMaterialSource : public TVantrelDefaultMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialBlinn();
void FinalizeMaterialBlinn();

}  // namespace vantrel
