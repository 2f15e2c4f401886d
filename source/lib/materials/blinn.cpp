/*
 * Defines the Blinn material kind and the source that makes it. The registered source class
 * publishes the base kind settings and, through CreateMaterial, hands itself to a new
 * TVantrelBlinnMaterial. That material first runs the default construction, which builds its pool
 * and both stages, and then sets Blinn-Phong shading, a shininess of 50, lighting, specular and
 * texture 0.
 */
#include "lib/materials/blinn.h"

#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

TClass TVantrelBlinnMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelBlinnMaterial>("TVantrelBlinnMaterial", "Vantrel.Material.Blinn",
                                                                  TVantrelDefaultMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelBlinnMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelDefaultMaterial::Construct(ASource);
  // Written after the base Construct, which fills the block with its defaults; the setters below
  // call DoChange, which rebuilds both stages with this model's define.
  ShaderData().ShadingModel = static_cast<int32_t>(TVantrelShadingModel::smBlinnPhong);
  SetShininess(50.0f);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  // Goes through ChangeFeatures with a refresh, so a source that keeps its pool in step has its
  // bitmap entries synced for texture 0 here.
  SetUseTexture0(true);
}

TClass TVantrelBlinnMaterialSource::ClassInfo() {
  static const TClass LInfo = [] {
    TClassBuilder<TVantrelBlinnMaterialSource> B("TVantrelBlinnMaterialSource", "Vantrel.Material.Blinn",
                                                TVantrelDefaultMaterialSource::ClassInfo());
    // Publishes only the base kind settings; this source adds no property of its own.
    return PublishBaseKindSettings(B).Build();
  }();
  return LInfo;
}

TMaterial* TVantrelBlinnMaterialSource::CreateMaterial() { return New<TVantrelBlinnMaterial>(this); }

// Pairs with FinalizeMaterialBlinn, which unregisters the same ClassInfo value.
void InitializeMaterialBlinn() { RegisterClass(TVantrelBlinnMaterialSource::ClassInfo()); }

void FinalizeMaterialBlinn() { UnRegisterClass(TVantrelBlinnMaterialSource::ClassInfo()); }

}  // namespace vantrel
