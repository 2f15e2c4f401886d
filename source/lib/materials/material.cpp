/*
 * Turns model material definitions into material sources. The mesh's material factory, set by
 * InitializeMaterial, calls the reference overload. That overload reuses a source already made for
 * the same definition, or else builds a new one through the definition overload. The definition
 * overload picks a source class by the definition's kind and copies colours, clipping, passes and
 * channel pictures into it through the shared helpers. Each result is tagged with its definition
 * so later lookups can find it, marked as not stored, and parented to the owner when the owner is
 * an FMX object.
 */
#include "lib/materials/material.h"

#include <cmath>

#include "lib/defs/def_types.h"
#include "lib/materials/blinn.h"
#include "lib/materials/bump_map.h"
#include "lib/materials/lambert.h"
#include "lib/materials/layered.h"
#include "lib/materials/normal_map.h"
#include "lib/materials/pbr.h"
#include "lib/materials/phong.h"
#include "lib/materials/vertex_color.h"
#include "lib/scene/mesh.h"

namespace vantrel {

namespace {

// Depth first in ownership order (each component before its own components): the first
// material source made for ADef.
TMaterialSource* FindSourceOf(TComponent* ARoot, const TMaterialDef* ADef) {
  // Each direct child is checked before the search descends into it, so a match higher up in a
  // branch wins over one deeper down.
  for (int I = 0; I < ARoot->ComponentCount(); ++I) {
    TComponent* LComponent = ARoot->Components(I);
    // The component must have both the holder interface and the TMaterialSource base, and the
    // definition is compared by pointer.
    if (auto* LHolder = dynamic_cast<IVantrelMaterialDefinitionHolder*>(LComponent);
        LHolder && dynamic_cast<TMaterialSource*>(LComponent) && LHolder->MaterialDefinition() == ADef)
      return static_cast<TMaterialSource*>(LComponent);
    if (TMaterialSource* LFound = FindSourceOf(LComponent, ADef)) return LFound;
  }
  return nullptr;
}

// The picture of the channel's first texture; null without texture or asset.
TBitmap* Picture(TMaterialDef* ADef, TColorChannelDef AChannel) {
  TTextureDef* LTexture = ADef->GetTexture(AChannel);
  return LTexture ? LTexture->GetAssetBitmapInstance(false) : nullptr;
}

bool Has(TMaterialDef* ADef, TColorChannelDef AChannel) { return ADef->GetTexture(AChannel) != nullptr; }

// The definition's specular power as shininess: powers below 1 are fractions of 100. The
// product is rounded up past the float's last bits, so that 0.07 gives 7, not 8.
float ShininessOf(float ASpecPow) {
  constexpr double Slack = 1e-4;
  // For example, 0.5 gives ceil(50 - 0.0001) = 50 and 12.3 gives 13, while exactly 32 stays 32
  // because the slack pulls it just under before ceil.
  return ASpecPow < 1.0f ? float(std::ceil(double(ASpecPow) * 100.0 - Slack)) : float(std::ceil(double(ASpecPow) - Slack));
}

// The shared steps of the kinds.
void Clip(TVantrelDefaultMaterialSource* S, TMaterialDef* D) {
  S->SetUseColorClipping(D->UseClipping);
  S->SetClippingColorF(D->Clipping);
  S->SetUseAlphaCutoff(D->UseAlphaCutoff);
  S->SetAlphaCutoff(D->AlphaCutoff);
  S->SetTonemapping(D->Tonemapping);
}

void Colours(TVantrelDefaultMaterialSource* S, TMaterialDef* D, bool AEmissive = true) {
  S->SetDiffuseF(D->Diffuse);
  S->SetAmbientF(D->Ambient);
  // When AEmissive is false the emissive colour is skipped, and the source keeps its own value.
  if (AEmissive) S->SetEmissiveF(D->Emissive);
  S->SetSpecularF(D->Specular);
}

void Shininess(TVantrelDefaultMaterialSource* S, TMaterialDef* D) { S->SetShininess(ShininessOf(D->SpecPow)); }

void Passes(TVantrelDefaultMaterialSource* S, TMaterialDef* D) {
  S->SetBrightness(D->Brightness);
  S->SetReflectionPower(D->ReflectionPower);
  S->SetReflections(D->UseReflection);
  S->SetRefractionPower(D->RefractionPower);
  S->SetRefractions(D->UseRefraction);
}

void ColourShininessPasses(TVantrelDefaultMaterialSource* S, TMaterialDef* D, bool AEmissive = true) {
  Colours(S, D, AEmissive);
  Shininess(S, D);
  Passes(S, D);
}

void BaseTexture(TVantrelDefaultMaterialSource* S, TMaterialDef* D) {
  if (Has(D, TColorChannelDef::Diffuse)) {
    S->SetUseTexturing(true);
    S->SetUseTexture0(true);
    S->SetTexture(Picture(D, TColorChannelDef::Diffuse));
    S->UpdateDefaultBitmaps();
  } else {
    S->SetUseTexturing(false);
    S->SetUseTexture0(false);
  }
}

// Shared by the Lambert, Phong and Blinn-Phong kinds: the source is always lit, then gets
// clipping, colours and passes, then the base texture.
void MakeLit(TVantrelDefaultMaterialSource* S, TMaterialDef* D) {
  S->SetUseLighting(true);
  Clip(S, D);
  ColourShininessPasses(S, D);
  BaseTexture(S, D);
}

// ABump selects the bump-map variant. Only then is the emissive colour copied and a specular map
// set, and S must then really be a TVantrelBumpMapMaterialSource for the cast below.
void MakeNormalMapped(TVantrelNormalMapMaterialSource* S, TMaterialDef* D, bool ABump) {
  S->SetUseTexturing(true);
  S->SetUseLighting(true);
  Clip(S, D);
  ColourShininessPasses(S, D, ABump);
  // Without a diffuse picture, the bump kind turns texturing off entirely, while the normal-map
  // kind keeps texturing on and only turns slot 0 off.
  if (Has(D, TColorChannelDef::Diffuse)) {
    S->SetUseTexture0(true);
    S->SetTexture(Picture(D, TColorChannelDef::Diffuse));
  } else if (ABump) {
    S->SetUseTexturing(false);
  } else {
    S->SetUseTexture0(false);
  }
  if (Has(D, TColorChannelDef::Normal)) S->SetNormalMap(Picture(D, TColorChannelDef::Normal));
  if (ABump && Has(D, TColorChannelDef::Specular))
    static_cast<TVantrelBumpMapMaterialSource*>(S)->SetSpecularMap(Picture(D, TColorChannelDef::Specular));
  S->UpdateDefaultBitmaps();
}

void MakePBR(TVantrelPBRMaterialSource* S, TMaterialDef* D) {
  using C = TColorChannelDef;
  S->SetUseTexturing(true);
  S->SetUseTexture0(true);
  // Unlike the other kinds, lighting here follows the definition.
  S->SetUseLighting(D->UseLighting);
  Clip(S, D);
  S->SetUseParallaxOcclusion(false);
  S->SetNormalIntensity(1.0f);
  ColourShininessPasses(S, D);
  S->SetMetallicBias(D->Metallic);
  S->SetRoughnessBias(D->Roughness);
  S->SetAOBias(D->AO);
  // Each PBR channel switch follows whether the definition has that texture, and the picture is
  // set only when it does.
  S->SetUsePBRAlbedoTexture(Has(D, C::Diffuse));
  if (Has(D, C::Diffuse)) S->SetTexture(Picture(D, C::Diffuse));
  if (Has(D, C::Normal)) S->SetNormalMap(Picture(D, C::Normal));
  S->SetUsePBRMetallicTexture(Has(D, C::Metalness));
  if (Has(D, C::Metalness)) S->SetMetalnessTexture(Picture(D, C::Metalness));
  S->SetUsePBRRoughnessTexture(Has(D, C::Roughness));
  if (Has(D, C::Roughness)) S->SetRoughnessTexture(Picture(D, C::Roughness));
  S->SetUsePBRAOTexture(Has(D, C::AO));
  if (Has(D, C::AO)) S->SetAmbientOcclusionTexture(Picture(D, C::AO));
  S->SetUsePBREmissiveTexture(Has(D, C::Emissive));
  if (Has(D, C::Emissive)) {
    S->SetEmissiveTexture(Picture(D, C::Emissive));
    // A present emissive texture overwrites the emissive colour copied earlier with opaque white.
    S->SetEmissiveF(TAlphaColorF(1, 1, 1, 1));
  }
  S->SetUsePBRSpecularTexture(Has(D, C::Specular));
  if (Has(D, C::Specular)) S->SetSpecularMap(Picture(D, C::Specular));
  if (Has(D, C::Displacement)) S->SetDisplacementMap(Picture(D, C::Displacement));
  S->UpdateDefaultBitmaps();
}

// Used for unlisted kinds on a Lambert source. With a diffuse texture, the emissive colour is not
// copied and UpdateDefaultBitmaps is not called here.
void MakeDefault(TVantrelDefaultMaterialSource* S, TMaterialDef* D) {
  if (Has(D, TColorChannelDef::Diffuse)) {
    S->SetUseTexturing(true);
    S->SetUseTexture0(true);
    S->SetUseLighting(true);
    S->SetUseVertexColor(false);
    Clip(S, D);
    ColourShininessPasses(S, D, false);
    S->SetTexture(Picture(D, TColorChannelDef::Diffuse));
  } else {
    S->SetUseLighting(true);
    S->SetUseVertexColor(false);
    S->SetUseTexturing(false);
    S->SetUseTexture0(false);
    Clip(S, D);
    ColourShininessPasses(S, D);
  }
}

}  // namespace

TMaterialSource* TVantrelMaterial::CreateMaterial(TComponent* AOwner, TModelDef* AModel, TMaterialRefDef* ADef) {
  if (!AModel || !ADef) return nullptr;
  // A resolved reference allows reuse. The search starts at the mesh's model when the owner is a
  // mesh that has one, and at the owner otherwise, so meshes of one model share one source per
  // definition.
  TMaterialDef* LDef = ADef->Reference();
  if (LDef) {
    if (AOwner) {
      TComponent* LRoot = AOwner;
      if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AOwner))
        if (TComponent* LModel = LMesh->GetModel()) LRoot = LModel;
      if (TMaterialSource* LFound = FindSourceOf(LRoot, LDef)) return LFound;
    }
  } else {
    // An unresolved reference is looked up by its id in the model. No existing source is searched
    // for on this path, so a new one is always made.
    LDef = AModel->GetMaterial(ADef->Id());
    if (!LDef) return nullptr;
  }
  return CreateMaterial(AOwner, LDef);
}

TMaterialSource* TVantrelMaterial::CreateMaterial(TComponent* AOwner, TMaterialDef* ADef) {
  if (!ADef) return nullptr;
  TMaterialSource* LResult = nullptr;
  // Records the new source as the result and tags it with the definition, which FindSourceOf
  // matches later. It returns the typed pointer, so each case keeps its kind's setters.
  const auto Make = [&]<class T>(T* ASource) {
    LResult = ASource;
    ASource->SetMaterialDefinition(ADef);
    return ASource;
  };
  switch (ADef->Kind) {
    case TMaterialDefKind::mkColor: {
      auto* S = Make(New<TVantrelLambertMaterialSource>(AOwner));
      S->SetUseTexturing(false);
      S->SetUseTexture0(false);
      S->SetUseVertexColor(false);
      S->SetUseLighting(true);
      Clip(S, ADef);
      ColourShininessPasses(S, ADef);
      break;
    }
    case TMaterialDefKind::mkLambert: MakeLit(Make(New<TVantrelLambertMaterialSource>(AOwner)), ADef); break;
    case TMaterialDefKind::mkPhong: MakeLit(Make(New<TVantrelPhongMaterialSource>(AOwner)), ADef); break;
    case TMaterialDefKind::mkBlinnPhong: MakeLit(Make(New<TVantrelBlinnMaterialSource>(AOwner)), ADef); break;
    case TMaterialDefKind::mkNormalMap:
      MakeNormalMapped(Make(New<TVantrelNormalMapMaterialSource>(AOwner)), ADef, false);
      break;
    case TMaterialDefKind::mkBumpMap:
      MakeNormalMapped(Make(New<TVantrelBumpMapMaterialSource>(AOwner)), ADef, true);
      break;
    case TMaterialDefKind::mkLayered: {
      auto* S = Make(New<TVantrelLayeredMaterialSource>(AOwner));
      if (TObjectList<TMaterialDef>* LLayers = ADef->Materials())
        for (TMaterialDef* LLayer : *LLayers) S->AddLayer("", CreateMaterial(AOwner, LLayer));
      break;
    }
    case TMaterialDefKind::mkVertexColor: {
      auto* S = Make(New<TVantrelVertexColorMaterialSource>(AOwner));
      S->SetUseTexturing(false);
      S->SetUseTexture0(false);
      S->SetUseVertexColor(true);
      S->SetUseLighting(true);
      Clip(S, ADef);
      ColourShininessPasses(S, ADef);
      break;
    }
    case TMaterialDefKind::mkCustom: {
      auto* S = Make(New<TVantrelDefaultMaterialSource>(AOwner));
      // The custom kind takes its shading model and switches from the definition. A diffuse
      // texture then forces both texture switches on regardless.
      S->SetShadingModel(ADef->ShadingModel);
      S->SetUseTexturing(ADef->UseTexturing);
      S->SetUseTexture0(ADef->UseTexture0);
      S->SetUseLighting(ADef->UseLighting);
      S->SetUseVertexColor(ADef->UseVertexColor);
      S->SetUseSpecular(ADef->UseSpecular);
      Clip(S, ADef);
      ColourShininessPasses(S, ADef);
      if (Has(ADef, TColorChannelDef::Diffuse)) {
        S->SetUseTexturing(true);
        S->SetUseTexture0(true);
        S->SetTexture(Picture(ADef, TColorChannelDef::Diffuse));
        S->UpdateDefaultBitmaps();
      }
      break;
    }
    case TMaterialDefKind::mkPBR: MakePBR(Make(New<TVantrelPBRMaterialSource>(AOwner)), ADef); break;
    // Every case, the default included, assigns LResult through Make, so it is non-null below.
    default: MakeDefault(Make(New<TVantrelLambertMaterialSource>(AOwner)), ADef); break;
  }
  LResult->SetStored(false);
  // The owner becomes the parent only when it is an FMX object.
  if (auto* LParent = dynamic_cast<TFmxObject*>(AOwner)) LResult->SetParent(LParent);
  return LResult;
}

void InitializeMaterial() {
  // Meshes call this factory to resolve their material references; FinalizeMaterial clears it
  // again.
  TVantrelMesh::MaterialFactory = [](TComponent* AOwner, TModelDef* AModel, TMaterialRefDef* AReference) {
    return TVantrelMaterial::CreateMaterial(AOwner, AModel, AReference);
  };
}

void FinalizeMaterial() { TVantrelMesh::MaterialFactory = nullptr; }

}  // namespace vantrel
