// The Lambert material kind: diffuse light only, no specular highlight, over the base texture. A mesh
// uses it by pointing its material source at a TVantrelLambertMaterialSource.
#pragma once

#include "lib/materials/default.h"

namespace vantrel {

class TVantrelLambertMaterial : public TVantrelDefaultMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;
};

class TVantrelLambertMaterialSource : public TVantrelDefaultMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialLambert();
void FinalizeMaterialLambert();

}  // namespace vantrel
