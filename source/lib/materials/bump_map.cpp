/*
 * Defines the bump-map material kind: the normal-map kind plus a specular map. The material adds
 * the SPECULARMAP define to both stage builders once the normal-map builders exist. The fragment
 * define makes UpdateTextureAllowance allow the specular texture. The source publishes a
 * SpecularMap picture backed by its "SpecularMapTexture" bitmap entry. That entry is added to the
 * pool by SyncBitmapEntries ahead of the inherited entries. The Initialize and Finalize functions
 * register and unregister the source class.
 */
#include "lib/materials/bump_map.h"

#include "lib/materials/default_glsl.h"
#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {
// One message serves both the getter and the setter when the entry is missing outside design
// state.
constexpr char SSpecularMapNotActivated[] = "TVantrelBumpMapMaterialSource.GetSpecularMap not activated in material";
}  // namespace

TClass TVantrelBumpMapMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelBumpMapMaterial>("TVantrelBumpMapMaterial",
                                                                     "Vantrel.Material.BumpMap",
                                                                     TVantrelNormalMapMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelBumpMapMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelNormalMapMaterial::Construct(ASource);
}

void TVantrelBumpMapMaterial::CreateVertexShaderBuilder() {
  TVantrelNormalMapMaterial::CreateVertexShaderBuilder();
  // Added after the base call because that call leaves the builder in VertexShaderNode(); the
  // define goes onto that builder.
  AddBuilderDefines(VertexShaderNode(), {"SPECULARMAP"});
}

void TVantrelBumpMapMaterial::CreateFragmentShaderBuilder() {
  TVantrelNormalMapMaterial::CreateFragmentShaderBuilder();
  // In the fragment stage this define also sets FAllow.SpecularMapTexture in
  // UpdateTextureAllowance.
  AddBuilderDefines(FragmentShaderNode(), {"SPECULARMAP"});
}

TClass TVantrelBumpMapMaterialSource::ClassInfo() {
  using S = TVantrelBumpMapMaterialSource;
  static const TClass LInfo = [] {
    TClassBuilder<S> B("TVantrelBumpMapMaterialSource", "Vantrel.Material.BumpMap",
                       TVantrelNormalMapMaterialSource::ClassInfo());
    // The property reads and writes through SpecularMap and SetSpecularMap, both keyed by the pool
    // entry name.
    return PublishPicture(B, "SpecularMap", &S::SpecularMap, &S::SetSpecularMap).Build();
  }();
  return LInfo;
}

TBitmap* TVantrelBumpMapMaterialSource::SpecularMap() const {
  return EntryBitmap("SpecularMapTexture", SSpecularMapNotActivated);
}

void TVantrelBumpMapMaterialSource::SetSpecularMap(TBitmap* AValue) {
  SetEntryBitmap("SpecularMapTexture", SSpecularMapNotActivated, AValue);
}

void TVantrelBumpMapMaterialSource::SyncBitmapEntries() {
  // Pixel-stage 2D texture; pool order matters because DoGetTextureShaderVariables numbers the
  // sampler variables in pool order.
  AddBitmapToPool("SpecularMapTexture", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, false, true, true,
                  TContextShaderKind::PixelShader, TVantrelTextureKind::Texture2D);
  TVantrelNormalMapMaterialSource::SyncBitmapEntries();
}

// The new material receives this source, which its Construct stores as FSource.
TMaterial* TVantrelBumpMapMaterialSource::CreateMaterial() { return New<TVantrelBumpMapMaterial>(this); }

void InitializeMaterialBumpMap() { RegisterClass(TVantrelBumpMapMaterialSource::ClassInfo()); }

void FinalizeMaterialBumpMap() { UnRegisterClass(TVantrelBumpMapMaterialSource::ClassInfo()); }

}  // namespace vantrel
