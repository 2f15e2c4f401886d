/*
 * Implements the normal-map kind. The material runs the default construction, then switches to
 * Blinn-Phong with lighting, specular and the first texture on, and adds the displacement,
 * normal-map and bump defines to both shader builders after the base builders are made. The source
 * publishes the base kind settings, the normal and displacement pictures and the displacement
 * values, and creates that material. Starting the unit registers the source class for streaming;
 * stopping removes it.
 */
#include "lib/materials/normal_map.h"

#include "lib/materials/default_glsl.h"
#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

TClass TVantrelNormalMapMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelNormalMapMaterial>(
                                  "TVantrelNormalMapMaterial", "Vantrel.Material.NormalMap",
                                  TVantrelDefaultMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelNormalMapMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  // The base construction runs first, so the settings below replace the default material's.
  TVantrelDefaultMaterial::Construct(ASource);
  SetShadingModel(TVantrelShadingModel::smBlinnPhong);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

void TVantrelNormalMapMaterial::CreateVertexShaderBuilder() {
  TVantrelDefaultMaterial::CreateVertexShaderBuilder();
  // The fragment builder below gets the same six defines; keep the two lists matching so both
  // stages take the same shader paths.
  AddBuilderDefines(VertexShaderNode(), {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP"});
}

void TVantrelNormalMapMaterial::CreateFragmentShaderBuilder() {
  TVantrelDefaultMaterial::CreateFragmentShaderBuilder();
  AddBuilderDefines(FragmentShaderNode(),
                    {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP"});
}

TClass TVantrelNormalMapMaterialSource::ClassInfo() {
  using S = TVantrelNormalMapMaterialSource;
  static const TClass LInfo = [] {
    TClassBuilder<S> B("TVantrelNormalMapMaterialSource", "Vantrel.Material.NormalMap",
                       TVantrelDefaultMaterialSource::ClassInfo());
    PublishBaseKindSettings(B);
    PublishPicture(B, "NormalMap", &S::NormalMap, &S::SetNormalMap);
    PublishPicture(B, "DisplacementMap", &S::DisplacementMap, &S::SetDisplacementMap);
    // PublishDisplacement returns the builder, so the displacement properties are the last ones
    // added before Build.
    return PublishDisplacement(B).Build();
  }();
  return LInfo;
}

TMaterial* TVantrelNormalMapMaterialSource::CreateMaterial() { return New<TVantrelNormalMapMaterial>(this); }

void InitializeMaterialNormalMap() { RegisterClass(TVantrelNormalMapMaterialSource::ClassInfo()); }

void FinalizeMaterialNormalMap() { UnRegisterClass(TVantrelNormalMapMaterialSource::ClassInfo()); }

}  // namespace vantrel
