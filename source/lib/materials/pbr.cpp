/*
 * Implements the physically based kind on top of the parallax-occlusion kind. The material runs
 * the parallax construction, then rewrites the inherited shader data (a low ambient, halved
 * displacement, the PBR shading model) and adds the PBR defines to the builders. The source
 * publishes five extra pictures backed by named bitmap-pool entries and adds those entries on
 * every sync after the parallax ones. Its texture switches live in the definition extension "PBR",
 * read after the parallax load and written after the parallax store, together with flags saying
 * which pictures hold pixels.
 */
#include "lib/materials/pbr.h"

#include "lib/defs/def_types.h"
#include "lib/materials/default_glsl.h"
#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Name of the definition extension that carries the PBR switches and picture flags.
constexpr char SPBRExtension[] = "PBR";

// The map entries the source always keeps, in pool order, with the messages of their
// pictures' accessors.
struct TMapEntry {
  const char* Name;
  const char* Message;
};
// Indexed by the enum below, so a new row needs its enumerator at the same position;
// SyncBitmapEntries adds the entries in this row order.
constexpr TMapEntry MapEntries[] = {
    {"MetalnessTexture", "TVantrelPBRMaterialSource.MetalnessTexture not activated in material"},
    {"RoughnessTexture", "TVantrelPBRMaterialSource.RoughnessTexture not activated in material"},
    {"AmbientOcclusionTexture", "TVantrelPBRMaterialSource.AmbientOcclusionTexture not activated in material"},
    {"EmissiveTexture", "TVantrelPBRMaterialSource.EmissiveTexture not activated in material"},
    {"SpecularMapTexture", "TVantrelPBRMaterialSource.GetSpecularMap not activated in material"},
};
// MetalnessEntry is 0 and SpecularEntry 4, one per row of MapEntries.
enum { MetalnessEntry, RoughnessEntry, AOEntry, EmissiveEntry, SpecularEntry };

}  // namespace

TClass TVantrelPBRMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelPBRMaterial>("TVantrelPBRMaterial", "Vantrel.Material.PBR",
                                                                 TVantrelPOMMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

// The parallax construction runs first, then its shader data is overwritten: an inherited
// displacement of (0.2, 0.2, 0.2, 1.0) becomes (0.1, 0.1, 0.1, 0.5), since every component, W (the
// strength) included, is halved.
void TVantrelPBRMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelPOMMaterial::Construct(ASource);
  TVantrelShaderMaterial& M = ShaderData().Material;
  M._Ambient = TAlphaColorF(0.03f, 0.03f, 0.03f, 1.0f);
  M._Displacement = TVector3D(M._Displacement.X * 0.5f, M._Displacement.Y * 0.5f, M._Displacement.Z * 0.5f,
                              M._Displacement.W * 0.5f);
  // Written straight into the shader data, replacing the shading model the parallax construction
  // left.
  ShaderData().ShadingModel = static_cast<int32_t>(TVantrelShadingModel::smPBR);
  SetNormalIntensity(0.1f);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
  SetUsePBRAlbedoTexture(true);
  SetUsePBRMetallicTexture(true);
  SetUsePBRRoughnessTexture(true);
  SetUsePBRAOTexture(true);
}

void TVantrelPBRMaterial::CreateVertexShaderBuilder() {
  TVantrelPOMMaterial::CreateVertexShaderBuilder();
  AddBuilderDefines(VertexShaderNode(),
                    {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP", "PBR"});
}

void TVantrelPBRMaterial::CreateFragmentShaderBuilder() {
  TVantrelPOMMaterial::CreateFragmentShaderBuilder();
  // Only the fragment builder gets PBR_TEX and the four texture defines; the vertex builder stops
  // at PBR.
  AddBuilderDefines(FragmentShaderNode(),
                    {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP", "PBR", "PBR_TEX",
                     "PBR_TEX_ALBEDO", "PBR_TEX_METALLIC", "PBR_TEX_ROUGHNESS", "PBR_TEX_AO"});
}

TClass TVantrelPBRMaterialSource::ClassInfo() {
  using P = TVantrelPBRMaterialSource;
  static const TClass LInfo = [] {
    // Built on the parallax source's class info, so the parallax properties are inherited and only
    // the PBR pictures, UseParallaxOcclusion and the PBR switches are added here.
    TClassBuilder<P> B("TVantrelPBRMaterialSource", "Vantrel.Material.PBR", TVantrelPOMMaterialSource::ClassInfo());
    PublishPicture(B, "MetalnessTexture", &P::MetalnessTexture, &P::SetMetalnessTexture);
    PublishPicture(B, "RoughnessTexture", &P::RoughnessTexture, &P::SetRoughnessTexture);
    PublishPicture(B, "AmbientOcclusionTexture", &P::AmbientOcclusionTexture, &P::SetAmbientOcclusionTexture);
    PublishPicture(B, "EmissiveTexture", &P::EmissiveTexture, &P::SetEmissiveTexture);
    PublishPicture(B, "SpecularMap", &P::SpecularMap, &P::SetSpecularMap);
    B.Property("UseParallaxOcclusion", &P::UseParallaxOcclusion, &P::SetUseParallaxOcclusion);
    // PBRTextureSwitches also drives the extension load and store below, so a switch added there
    // is published, read and written without further code.
    for (const TVantrelMapSwitch& W : PBRTextureSwitches()) B.Property(W.Name, W.Get, W.Set);
    return B.Build();
  }();
  return LInfo;
}

// Each expansion defines a getter and setter that look up the entry name and message by index in
// MapEntries; for example SpecularMap uses row 4, entry "SpecularMapTexture".
#define VANTREL_PBR_PICTURE(AProperty, AEntry)                                                      \
  TBitmap* TVantrelPBRMaterialSource::AProperty() const {                                         \
    return EntryBitmap(MapEntries[AEntry].Name, MapEntries[AEntry].Message);                      \
  }                                                                                               \
  void TVantrelPBRMaterialSource::Set##AProperty(TBitmap* AValue) {                               \
    SetEntryBitmap(MapEntries[AEntry].Name, MapEntries[AEntry].Message, AValue);                  \
  }

VANTREL_PBR_PICTURE(MetalnessTexture, MetalnessEntry)
VANTREL_PBR_PICTURE(RoughnessTexture, RoughnessEntry)
VANTREL_PBR_PICTURE(AmbientOcclusionTexture, AOEntry)
VANTREL_PBR_PICTURE(EmissiveTexture, EmissiveEntry)
VANTREL_PBR_PICTURE(SpecularMap, SpecularEntry)

#undef VANTREL_PBR_PICTURE

void TVantrelPBRMaterialSource::SyncBitmapEntries() {
  // Parent entries come first; then each of the five rows is added as an RGBA8 pixel-shader 2D
  // texture.
  TVantrelPOMMaterialSource::SyncBitmapEntries();
  for (const TMapEntry& E : MapEntries)
    AddBitmapToPool(E.Name, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, false, true, false,
                    TContextShaderKind::PixelShader, TVantrelTextureKind::Texture2D);
}

void TVantrelPBRMaterialSource::LoadFromDefinition(TCustomDef* ADef) {
  TVantrelPOMMaterialSource::LoadFromDefinition(ADef);
  // A definition of another type, or one without the extension, keeps the values the parallax load
  // set.
  auto* LDef = dynamic_cast<TMaterialDef*>(ADef);
  const TExtensionDef* LExtension = LDef ? LDef->GetExtension(SPBRExtension) : nullptr;
  if (!LExtension) return;
  // Only switches present in the extension are set; a missing key keeps the current value.
  for (const TVantrelMapSwitch& W : PBRTextureSwitches())
    if (const TValue* V = LExtension->Properties().Find(std::string(W.Name))) (this->*W.Set)(V->AsBoolean());
}

void TVantrelPBRMaterialSource::StoreToDefinition(TCustomDef* ADef) {
  TVantrelPOMMaterialSource::StoreToDefinition(ADef);
  auto* LDef = dynamic_cast<TMaterialDef*>(ADef);
  if (!LDef) return;
  TExtensionDef* LExtension = LDef->GetExtension(SPBRExtension);
  // The extension is reused when present, so repeated stores update one property set instead of
  // adding another.
  if (!LExtension) LExtension = LDef->AddExtension(SPBRExtension);
  TProperties& P = LExtension->Properties();
  for (const TVantrelMapSwitch& W : PBRTextureSwitches()) P.AddOrSetValue(W.Name, TValue::From((this->*W.Get)()));
  // Pairs each stored key with its pool entry name; only NormalMap and SpecularMap differ from
  // their entries' names.
  const std::pair<const char*, const char*> LPictures[] = {
      {"NormalMap", "NormalMapTexture"},          {"SpecularMap", "SpecularMapTexture"},
      {"MetalnessTexture", "MetalnessTexture"},   {"RoughnessTexture", "RoughnessTexture"},
      {"AmbientOcclusionTexture", "AmbientOcclusionTexture"}, {"EmissiveTexture", "EmissiveTexture"}};
  // A key is written only when its entry exists, true when the entry's picture is not empty;
  // otherwise the key keeps whatever it held.
  for (const auto& [LKey, LEntryName] : LPictures)
    if (TVantrelBitmapPoolEntry* LEntry = FindBitmapEntryByName(LEntryName))
      P.AddOrSetValue(LKey, TValue::From(!LEntry->Bitmap()->IsEmpty()));
}

TMaterial* TVantrelPBRMaterialSource::CreateMaterial() { return New<TVantrelPBRMaterial>(this); }

void InitializeMaterialPBR() { RegisterClass(TVantrelPBRMaterialSource::ClassInfo()); }

void FinalizeMaterialPBR() { UnRegisterClass(TVantrelPBRMaterialSource::ClassInfo()); }

}  // namespace vantrel
