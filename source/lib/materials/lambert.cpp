/*
 * Defines the Lambert kind's runtime class data and construction. The source class publishes the
 * shared base-kind settings and makes TVantrelLambertMaterial instances, each of which runs the
 * default construction and then switches the shader to Lambert shading: lit, no specular,
 * texturing and texture slot 0 on. InitializeMaterialLambert and FinalizeMaterialLambert register
 * and unregister the source class.
 */
#include "lib/materials/lambert.h"

#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

TClass TVantrelLambertMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelLambertMaterial>("TVantrelLambertMaterial", "Vantrel.Material.Lambert",
                                                                  TVantrelDefaultMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelLambertMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelDefaultMaterial::Construct(ASource);
  // Set after the base Construct, so these values override whatever the default material chose.
  ShaderData().ShadingModel = static_cast<int32_t>(TVantrelShadingModel::smLambert);
  SetUseLighting(true);
  SetUseSpecular(false);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

TClass TVantrelLambertMaterialSource::ClassInfo() {
  static const TClass LInfo = [] {
    TClassBuilder<TVantrelLambertMaterialSource> B("TVantrelLambertMaterialSource", "Vantrel.Material.Lambert",
                                                TVantrelDefaultMaterialSource::ClassInfo());
    return PublishBaseKindSettings(B).Build();
  }();
  return LInfo;
}

TMaterial* TVantrelLambertMaterialSource::CreateMaterial() { return New<TVantrelLambertMaterial>(this); }

void InitializeMaterialLambert() { RegisterClass(TVantrelLambertMaterialSource::ClassInfo()); }

void FinalizeMaterialLambert() { UnRegisterClass(TVantrelLambertMaterialSource::ClassInfo()); }

}  // namespace vantrel
