/*
 * Implements the parallax-occlusion kind. The material adds the parallax defines, POM_DISCARD
 * included, to both shader builders and exposes that define as the discard-edges switch. The
 * source forwards that switch to its current material and backs the height-map picture with the
 * pool entry "POMTexture", added on every sync after the default entries. It keeps the parallax
 * levels and the use switch in the definition extension "ParallaxOcclusionMapping", read after the
 * default load and written after the default store.
 */
#include "lib/materials/pom.h"

#include "lib/defs/def_types.h"
#include "lib/materials/default_glsl.h"
#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {
// Message the entry accessors use when "POMTexture" is missing outside design state.
constexpr char SPOMNotActivated[] = "TVantrelPOMMaterialSource.ParallaxOcclusionMap not activated in material";
constexpr char SPOMExtension[] = "ParallaxOcclusionMapping";
}  // namespace

TClass TVantrelPOMMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelPOMMaterial>("TVantrelPOMMaterial", "Vantrel.Material.POM",
                                                                 TVantrelDefaultMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelPOMMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelDefaultMaterial::Construct(ASource);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(true);
  SetUseTexture0(true);
}

void TVantrelPOMMaterial::CreateVertexShaderBuilder() {
  TVantrelDefaultMaterial::CreateVertexShaderBuilder();
  // POM_DISCARD is in the initial list, so a new material drops edge fragments until the switch is
  // cleared.
  AddBuilderDefines(VertexShaderNode(), {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP",
                                         "POM", "POM_DISCARD"});
}

void TVantrelPOMMaterial::CreateFragmentShaderBuilder() {
  TVantrelDefaultMaterial::CreateFragmentShaderBuilder();
  AddBuilderDefines(FragmentShaderNode(), {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP",
                                           "BUMP", "POM", "POM_DISCARD"});
}

bool TVantrelPOMMaterial::GetParallaxDiscardEdges() const {
  // Read from the fragment builder's defines, so the switch reports false while no fragment
  // builder exists.
  return FragmentShaderNode() && FragmentShaderNode()->Defined("POM_DISCARD");
}

void TVantrelPOMMaterial::SetParallaxDiscardEdges(bool AValue) {
  // The define is changed first and DoChange follows, so the change is signalled with the new
  // define in place.
  SetDefine("POM_DISCARD", AValue);
  DoChange();
}

TClass TVantrelPOMMaterialSource::ClassInfo() {
  using S = TVantrelPOMMaterialSource;
  static const TClass LInfo = [] {
    TClassBuilder<S> B("TVantrelPOMMaterialSource", "Vantrel.Material.POM", TVantrelDefaultMaterialSource::ClassInfo());
    // PublishLightingSwitches returns the builder, so the texture switches are published right
    // after the lighting ones.
    PublishTextureSwitches(PublishLightingSwitches(B));
    PublishPicture(B, "Texture", &S::Texture, &S::SetTexture);
    PublishPicture(B, "NormalMap", &S::NormalMap, &S::SetNormalMap);
    PublishPicture(B, "ParallaxOcclusionMap", &S::ParallaxOcclusionMap, &S::SetParallaxOcclusionMap);
    // Published on the source, but its value lives in the material's POM_DISCARD define.
    B.Property("ParallaxDiscardEdges", &S::ParallaxDiscardEdges, &S::SetParallaxDiscardEdges);
    PublishPicture(B, "DisplacementMap", &S::DisplacementMap, &S::SetDisplacementMap);
    return PublishDisplacement(B).Build();
  }();
  return LInfo;
}

TBitmap* TVantrelPOMMaterialSource::ParallaxOcclusionMap() const { return EntryBitmap("POMTexture", SPOMNotActivated); }

void TVantrelPOMMaterialSource::SetParallaxOcclusionMap(TBitmap* AValue) {
  SetEntryBitmap("POMTexture", SPOMNotActivated, AValue);
}

bool TVantrelPOMMaterialSource::ParallaxDiscardEdges() const {
  // False when the source has no material or the material is not a POM material; the setter does
  // nothing in that case, so the value is not kept.
  auto* LMaterial = dynamic_cast<TVantrelPOMMaterial*>(Material());
  return LMaterial && LMaterial->GetParallaxDiscardEdges();
}

void TVantrelPOMMaterialSource::SetParallaxDiscardEdges(bool AValue) {
  if (auto* LMaterial = dynamic_cast<TVantrelPOMMaterial*>(Material())) LMaterial->SetParallaxDiscardEdges(AValue);
}

void TVantrelPOMMaterialSource::SyncBitmapEntries() {
  TVantrelDefaultMaterialSource::SyncBitmapEntries();
  // Added after the default entries on every sync, so the height map's entry is present whenever
  // the parent's are.
  AddBitmapToPool("POMTexture", TPixelFormatEx::RGBA8, TPixelFormatEx::RGBA, dtUnsignedByte, false, true, true,
                  TContextShaderKind::PixelShader, TVantrelTextureKind::Texture2D);
}

void TVantrelPOMMaterialSource::LoadFromDefinition(TCustomDef* ADef) {
  TVantrelDefaultMaterialSource::LoadFromDefinition(ADef);
  auto* LDef = dynamic_cast<TMaterialDef*>(ADef);
  // A definition of another type, or one without the extension, keeps the default load's values.
  const TExtensionDef* LExtension = LDef ? LDef->GetExtension(SPOMExtension) : nullptr;
  if (!LExtension) return;
  // Each key is applied only when present: ParallaxLevels is read as an integer,
  // UseParallaxOcclusion as a boolean.
  if (const TValue* V = LExtension->Properties().Find(std::string("ParallaxLevels"))) SetParallaxLevels(V->AsInteger());
  if (const TValue* V = LExtension->Properties().Find(std::string("UseParallaxOcclusion")))
    SetUseParallaxOcclusion(V->AsBoolean());
}

void TVantrelPOMMaterialSource::StoreToDefinition(TCustomDef* ADef) {
  TVantrelDefaultMaterialSource::StoreToDefinition(ADef);
  auto* LDef = dynamic_cast<TMaterialDef*>(ADef);
  if (!LDef) return;
  TExtensionDef* LExtension = LDef->GetExtension(SPOMExtension);
  // The extension is reused when present, so a second store overwrites the same keys.
  if (!LExtension) LExtension = LDef->AddExtension(SPOMExtension);
  TProperties& P = LExtension->Properties();
  P.AddOrSetValue("UseParallaxOcclusion", TValue::From(UseParallaxOcclusion()));
  P.AddOrSetValue("ParallaxLevels", TValue::From(ParallaxLevels()));
  // The map flag is written only when "POMTexture" exists, true when its picture holds pixels.
  if (TVantrelBitmapPoolEntry* LEntry = FindBitmapEntryByName("POMTexture"))
    P.AddOrSetValue("ParallaxOcclusionMap", TValue::From(!LEntry->Bitmap()->IsEmpty()));
}

// Each POM source makes a TVantrelPOMMaterial; the PBR source overrides this to make its own
// material.
TMaterial* TVantrelPOMMaterialSource::CreateMaterial() { return New<TVantrelPOMMaterial>(this); }

void InitializeMaterialPOM() { RegisterClass(TVantrelPOMMaterialSource::ClassInfo()); }

void FinalizeMaterialPOM() { UnRegisterClass(TVantrelPOMMaterialSource::ClassInfo()); }

}  // namespace vantrel
