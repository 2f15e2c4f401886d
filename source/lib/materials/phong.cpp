/*
 * Implements the Phong kind. The material runs the default construction, then selects the Phong
 * shading model with shininess 50 and turns on lighting, specular and the first texture. The
 * source publishes only the base kind settings and creates that material. Starting the unit
 * registers the source class for streaming; stopping removes it.
 */
#include "lib/materials/phong.h"

#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

TClass TVantrelPhongMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelPhongMaterial>("TVantrelPhongMaterial", "Vantrel.Material.Phong",
                                                                  TVantrelDefaultMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelPhongMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelDefaultMaterial::Construct(ASource);
  // Set after the base construction so the Phong model replaces the default's; this kind adds no
  // shader defines of its own, so the model comes only from the shader data.
  ShaderData().ShadingModel = static_cast<int32_t>(TVantrelShadingModel::smPhong);
  SetShininess(50.0f);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

TClass TVantrelPhongMaterialSource::ClassInfo() {
  static const TClass LInfo = [] {
    TClassBuilder<TVantrelPhongMaterialSource> B("TVantrelPhongMaterialSource", "Vantrel.Material.Phong",
                                                TVantrelDefaultMaterialSource::ClassInfo());
    return PublishBaseKindSettings(B).Build();
  }();
  return LInfo;
}

TMaterial* TVantrelPhongMaterialSource::CreateMaterial() { return New<TVantrelPhongMaterial>(this); }

void InitializeMaterialPhong() { RegisterClass(TVantrelPhongMaterialSource::ClassInfo()); }

void FinalizeMaterialPhong() { UnRegisterClass(TVantrelPhongMaterialSource::ClassInfo()); }

}  // namespace vantrel
