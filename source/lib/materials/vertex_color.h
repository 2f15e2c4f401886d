// The vertex-colour material kind: lit, specular, coloured by the mesh's vertex colours
// instead of a picture. A mesh uses it by pointing its material source at a
// TVantrelVertexColorMaterialSource.
#pragma once

#include "lib/materials/default.h"

namespace vantrel {

class TVantrelVertexColorMaterial : public TVantrelDefaultMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelDefaultMaterialSource* ASource) override;

  // After each build the stage's builder is turned back to vertex colours and lighting
  // without texturing: the edit shapes the stage's next build.
  void BuildVertexShaderSource() override;
  void BuildFragmentShaderSource() override;
};

class TVantrelVertexColorMaterialSource : public TVantrelDefaultMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

void InitializeMaterialVertexColor();
void FinalizeMaterialVertexColor();

}  // namespace vantrel
