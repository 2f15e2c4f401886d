// The Phong material kind: diffuse light and a specular highlight around the reflected light direction. A mesh
// uses it by pointing its material source at a TVantrelPhongMaterialSource.
#pragma once

#include "lib/materials/default.h"

namespace vantrel {

class TVantrelPhongMaterial : public TVantrelDefaultMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;
};

class TVantrelPhongMaterialSource : public TVantrelDefaultMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialPhong();
void FinalizeMaterialPhong();

}  // namespace vantrel
