// The default material source from and to a material definition.
#include <cmath>

#include "lib/defs/def_types.h"
#include "lib/materials/behaviour.h"
#include "lib/materials/default.h"
#include "lib/utils/math.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// Logged with the reference's Id and DisplayName when the reference did not resolve; the search by
// Id below still runs afterwards, so a logged reference can still end up attached.
constexpr char SUnresolvedBehaviour[] =
    "failed to find material behaviour reference \"%s\" (\"%s\") on loading material from definition";

// The value AKey of the extension, when the extension and the value exist.
const TValue* ExtensionValue(const TExtensionDef* AExtension, const char* AKey) {
  return AExtension ? AExtension->Properties().Find(std::string(AKey)) : nullptr;
}

// The setter runs only when the key is present, so a missing key keeps the current setting instead
// of turning it off.
template <class F>
void ReadBool(const TExtensionDef* AExtension, const char* AKey, F ASetter) {
  if (const TValue* V = ExtensionValue(AExtension, AKey)) ASetter(V->AsBoolean());
}

// Reuses an existing extension and adds one only when it is absent, so storing twice writes into
// the same extension and AddOrSetValue overwrites its keys.
TExtensionDef* FetchExtension(TMaterialDef* ADef, const char* AId) {
  TExtensionDef* LExtension = ADef->GetExtension(AId);
  return LExtension ? LExtension : ADef->AddExtension(AId);
}

// Depth first through AComponent's owned components (AComponent first): the first
// behaviour whose definition has AId.
TVantrelMaterialBehaviour* FindBehaviourById(TComponent* AComponent, const std::string& AId) {
  // The component itself is tested before its children; behaviours without a definition never
  // match.
  if (auto* B = dynamic_cast<TVantrelMaterialBehaviour*>(AComponent); B && B->Def() && B->Def()->Id() == AId)
    return B;
  for (int I = 0; I < AComponent->ComponentCount(); ++I)
    if (TVantrelMaterialBehaviour* B = FindBehaviourById(AComponent->Components(I), AId)) return B;
  return nullptr;
}

using S = TVantrelDefaultMaterialSource;
// Each entry ties a key of the "Maps" extension to a getter and setter, and both loading and
// storing walk this table. Order matters: the non-PBR switches come first and the PBR switches
// follow.
constexpr TVantrelMapSwitch Switches[] = {
    {"UseNormalMapping", &S::UseNormalMapping, &S::SetUseNormalMapping},
    {"UseSpecularMapping", &S::UseSpecularMapping, &S::SetUseSpecularMapping},
    {"UseEmissiveTexture", &S::UseEmissiveTexture, &S::SetUseEmissiveTexture},
    {"UseDepthMap", &S::UseDepthMap, &S::SetUseDepthMap},
    {"UseDisplacementMapping", &S::UseDisplacementMapping, &S::SetUseDisplacementMapping},
    {"UsePBRAlbedoTexture", &S::UsePBRAlbedoTexture, &S::SetUsePBRAlbedoTexture},
    {"UsePBRMetallicTexture", &S::UsePBRMetallicTexture, &S::SetUsePBRMetallicTexture},
    {"UsePBRRoughnessTexture", &S::UsePBRRoughnessTexture, &S::SetUsePBRRoughnessTexture},
    {"UsePBRAOTexture", &S::UsePBRAOTexture, &S::SetUsePBRAOTexture},
    {"UsePBREmissiveTexture", &S::UsePBREmissiveTexture, &S::SetUsePBREmissiveTexture},
    {"UsePBRSpecularTexture", &S::UsePBRSpecularTexture, &S::SetUsePBRSpecularTexture},
};
// Must equal the number of non-PBR entries above (indices 0 to 4). Inserting a non-PBR switch
// before the PBR ones means raising this value.
constexpr size_t FirstPBRSwitch = 5;

}  // namespace

std::span<const TVantrelMapSwitch> MapSwitches() { return Switches; }

// With eleven entries and a start of 5, this yields the six PBR switches, indices 5 to 10.
std::span<const TVantrelMapSwitch> PBRTextureSwitches() { return MapSwitches().subspan(FirstPBRSwitch); }

// Plain values are applied first, then shaders, then textures (which reset the map switches), then
// behaviours, and finally extensions, so stored extension values win over the flags derived from
// texture channels.
void TVantrelDefaultMaterialSource::LoadFromDefinition(TCustomDef* ADef) {
  auto* D = dynamic_cast<TMaterialDef*>(ADef);
  // Definitions of any other type are ignored without any change.
  if (!D) return;
  SetMaterialDefinition(D);

  SetShadingModel(D->ShadingModel);
  SetUseTexturing(D->UseTexturing);
  SetUseTexture0(D->UseTexture0);
  SetUseLighting(D->UseLighting);
  SetUseVertexColor(D->UseVertexColor);
  SetUseSpecular(D->UseSpecular);
  SetUseColorClipping(D->UseClipping);
  SetClippingColorF(D->Clipping);
  SetUseAlphaCutoff(D->UseAlphaCutoff);
  SetAlphaCutoff(D->AlphaCutoff);
  SetParallaxLevels(D->ParallaxLevels);
  SetNormalIntensity(D->NormalIntensity);
  SetTonemapping(D->Tonemapping);
  SetTonemappingExposure(D->TonemappingExposure);
  SetDiffuseF(D->Diffuse);
  SetAmbientF(D->Ambient);
  SetEmissiveF(D->Emissive);
  SetSpecularF(D->Specular);

  // Values below 1 are kept as they are; anything else is rounded up and clamped to 1..100. For
  // example 0.5 stays 0.5, 12.3 becomes 13, and 250 becomes 100.
  SetShininess(D->SpecPow < 1.0f ? D->SpecPow : ClampSingle(std::ceil(D->SpecPow), 1, 100));

  SetBrightness(D->Brightness);
  SetReflectionPower(D->ReflectionPower);
  SetReflections(D->UseReflection);
  SetRefractionPower(D->RefractionPower);
  SetRefractions(D->UseRefraction);
  SetMetallicBias(D->Metallic);
  SetRoughnessBias(D->Roughness);
  SetAOBias(D->AO);

  if (TObjectList<TShaderDef>* LShaders = D->Shaders()) {
    for (TShaderDef* LShader : *LShaders) {
      // Only vertex and pixel shaders are copied, the pixel shader going into SurfaceShader; the
      // target list is cleared first, so its lines are replaced rather than appended.
      TStringList* LLines = LShader->Kind == TShaderDefKind::VertexShader ? VertexShader()
                            : LShader->Kind == TShaderDefKind::PixelShader ? SurfaceShader()
                                                                            : nullptr;
      if (!LLines) continue;
      LLines->Clear();
      for (const std::string& LLine : LShader->SourceCode) LLines->Add(LLine);
    }
  }

  // Textures in the definition turn texturing on and reset every map switch to false, so only the
  // channels listed below switch them back on; without textures the current switches stay.
  if (TObjectList<TTextureDef>* LTextures = D->Textures(); LTextures && LTextures->Count() > 0) {
    SetUseTexturing(true);
    SetUseDisplacementMapping(false);
    SetUseNormalMapping(false);
    SetUseSpecularMapping(false);
    SetUseEmissiveTexture(false);
    SetUseDepthMap(false);
    SetUseParallaxOcclusion(false);
    SetUsePBRAlbedoTexture(false);
    SetUsePBRMetallicTexture(false);
    SetUsePBRRoughnessTexture(false);
    SetUsePBRAOTexture(false);
    SetUsePBREmissiveTexture(false);
    SetUsePBRSpecularTexture(false);
    // Decides whether the Diffuse, Emissive and Specular channels set PBR flags or classic ones.
    const bool LPBR = D->ShadingModel == TVantrelShadingModel::smPBR;
    for (TTextureDef* LTexture : *LTextures) {
      if (!LTexture) continue;
      TColorChannelDef C = LTexture->Channel;
      std::string LName;
      // Channels up to 16 are named from ColorChannelTextureNames; higher ones become UserSpecific
      // and get a name built from the list's total count (with 3 textures, "Texture3"), not from
      // their own position.
      if (static_cast<int>(C) <= 16) {
        LName = ColorChannelTextureNames[static_cast<int>(C)];
      } else {
        LName = Format("Texture%d", LTextures->Count());
        C = TColorChannelDef::UserSpecific;
      }
      const TSamplerDef& LSampler = LTexture->Sampler();
      TVantrelBitmapPoolEntry* LEntry = AddBitmapToPool(
          LName, static_cast<TPixelFormatEx>(LSampler.InternalFormat), static_cast<TPixelFormatEx>(LSampler.Format),
          static_cast<TVantrelTextureDataType>(LSampler.DataType), LTexture->IsDynamic, LTexture->IgnoreInArray, true,
          LTexture->Destination, LSampler.TextureKind);
      // A classic diffuse texture sets no switch; a classic specular texture also turns
      // UseSpecular on.
      switch (C) {
        case TColorChannelDef::Diffuse:
          if (LPBR) SetUsePBRAlbedoTexture(true);
          break;
        case TColorChannelDef::Emissive:
          if (LPBR)
            SetUsePBREmissiveTexture(true);
          else
            SetUseEmissiveTexture(true);
          break;
        case TColorChannelDef::Specular:
          if (LPBR) {
            SetUsePBRSpecularTexture(true);
          } else {
            SetUseSpecular(true);
            SetUseSpecularMapping(true);
          }
          break;
        case TColorChannelDef::Normal: SetUseNormalMapping(true); break;
        case TColorChannelDef::Environment: SetEnvironment(true); break;
        case TColorChannelDef::Displacement: SetUseDisplacementMapping(true); break;
        case TColorChannelDef::Metalness: SetUsePBRMetallicTexture(true); break;
        case TColorChannelDef::Roughness: SetUsePBRRoughnessTexture(true); break;
        case TColorChannelDef::AO: SetUsePBRAOTexture(true); break;
        case TColorChannelDef::POM: SetUseParallaxOcclusion(true); break;
        case TColorChannelDef::Depth: SetUseDepthMap(true); break;
        default: break;
      }
      // Runs after the entry has been added to the pool, so the entry reads the rest of its
      // settings from the texture definition.
      LEntry->LoadFromDefinition(LTexture);
    }
    // Runs once, after every texture entry has been added.
    UpdateDefaultBitmaps();
  }

  // References are matched by Id against the behaviours owned by the model; without a model
  // nothing is attached and nothing is logged.
  if (TObjectList<TBehaviourRefDef>* LRefs = D->BehaviourRefs()) {
    if (TFmxObject* LModel = FindModel()) {
      for (TBehaviourRefDef* LRef : *LRefs) {
        if (!LRef->Reference()) Log.d(SUnresolvedBehaviour, LRef->Id(), LRef->DisplayName());
        if (TVantrelMaterialBehaviour* B = FindBehaviourById(LModel, LRef->Id())) AttachMaterialBehaviour(B);
      }
    }
  }

  // A missing extension or key leaves the setting unchanged. ShadowMethod 1 selects variance
  // shadow mapping, and any other integer selects plain shadow mapping.
  const TExtensionDef* LShading = D->GetExtension("Shading");
  if (const TValue* V = ExtensionValue(LShading, "ShadingIntensity")) SetShadingIntensity(V->AsSingle());
  ReadBool(LShading, "Shadows", [this](bool B) { SetShadows(B); });
  if (const TValue* V = ExtensionValue(LShading, "ShadowMethod"))
    SetShadowMethod(V->AsInteger() == 1 ? TVantrelShadowMethod::VarianceShadowMapping
                                        : TVantrelShadowMethod::ShadowMapping);

  const TExtensionDef* LMaps = D->GetExtension("Maps");
  // Read after the textures, so the switches stored here override those derived from the channels.
  for (const TVantrelMapSwitch& M : MapSwitches()) ReadBool(LMaps, M.Name, [this, &M](bool B) { (this->*M.Set)(B); });

  const TExtensionDef* LDisplacement = D->GetExtension("Displacement");
  // Read after "Maps", so this value decides UseDisplacementMapping when both extensions carry it.
  ReadBool(LDisplacement, "UseDisplacementMapping", [this](bool B) { SetUseDisplacementMapping(B); });
  if (const TValue* V = ExtensionValue(LDisplacement, "Displacement")) SetDisplacement(V->AsType<TVector3D>());
}

void TVantrelDefaultMaterialSource::StoreToDefinition(TCustomDef* ADef) {
  auto* D = dynamic_cast<TMaterialDef*>(ADef);
  if (!D) return;
  // The qualified class name is recorded next to the values.
  D->TypeName = ClassType()->QualifiedClassName();
  D->ShadingModel = ShadingModel();
  D->UseTexturing = UseTexturing();
  D->UseTexture0 = UseTexture0();
  D->UseLighting = UseLighting();
  D->UseVertexColor = UseVertexColor();
  D->UseSpecular = UseSpecular();
  D->UseClipping = UseColorClipping();
  D->Clipping = ClippingColorF();
  D->UseAlphaCutoff = UseAlphaCutoff();
  D->AlphaCutoff = AlphaCutoff();
  D->ParallaxLevels = ParallaxLevels();
  D->NormalIntensity = NormalIntensity();
  D->Tonemapping = Tonemapping();
  D->TonemappingExposure = TonemappingExposure();
  D->Diffuse = DiffuseF();
  D->Ambient = AmbientF();
  D->Emissive = EmissiveF();
  D->Specular = SpecularF();
  // Stored unrounded; loading applies the ceil and clamp again, so 12.3 comes back as 13.
  D->SpecPow = Shininess();
  D->Brightness = Brightness();
  D->ReflectionPower = ReflectionPower();
  D->UseReflection = Reflections();
  D->RefractionPower = RefractionPower();
  D->UseRefraction = Refractions();
  D->Metallic = MetallicBias();
  D->Roughness = RoughnessBias();
  D->AO = AOBias();

  // Null or empty lists are skipped, leaving any existing shader definition untouched. An existing
  // shader of that kind gets its lines replaced; otherwise a new GLSL shader is added from the
  // whole text.
  const auto StoreShader = [D](const TStringList* ALines, const char* AId, TShaderDefKind AKind) {
    if (!ALines || ALines->Text().empty()) return;
    std::vector<std::string> LCode;
    for (int I = 0; I < ALines->Count(); ++I) LCode.push_back(ALines->Strings(I));
    if (TShaderDef* LShader = D->GetShader(AKind))
      LShader->SourceCode = std::move(LCode);
    else
      D->AddShader(AId, AKind, ALines->Text(), TShaderLanguage::GLSL);
  };
  StoreShader(VertexShader(), "VertexShader", TShaderDefKind::VertexShader);
  StoreShader(SurfaceShader(), "PixelShader", TShaderDefKind::PixelShader);

  // Cleared first so that repeated stores do not pile up texture definitions.
  D->ClearTextures();
  if (FBitmaps) {
    for (int I = 0; I < FBitmaps->Count(); ++I) {
      TVantrelBitmapPoolEntry* LEntry = FBitmaps->Items(I);
      TColorChannelDef LChannel = TColorChannelDef::UserSpecific;
      // Finds the channel from the entry's name, the reverse of the naming used when loading;
      // names that do not match stay UserSpecific.
      for (int C = 0; C <= static_cast<int>(TColorChannelDef::UserSpecific); ++C)
        if (LEntry->DisplayName() == ColorChannelTextureNames[C]) {
          LChannel = static_cast<TColorChannelDef>(C);
          break;
        }
      // The picture travels as a standalone asset the texture owns (when the assets are there).
      TObject* LAsset = nullptr;
      // Without a current asset service, the texture is added with a null asset and the flag
      // false.
      if (TTextureAssetService* LService = TTextureAssetService::Current) {
        LAsset = LService->CreateTextureAsset();
        try {
          // LCopy owns the copy until release, so a throw during Assign or the import frees it.
          TObjectPtr<TBitmap> LCopy(TVantrelTextureBitmap::Create());
          LCopy->Assign(LEntry->Bitmap());
          ITextureAsset* LTextureAsset = TextureAssetOf(LAsset);
          LTextureAsset->ImportFromCachedBitmap(LEntry->DisplayName(), LCopy.get());
          LCopy.release();
          LTextureAsset->SetIsStandalone(true);
        } catch (...) {
          // The asset is freed before rethrowing, so a failed import adds no texture.
          LAsset->Free();
          throw;
        }
      }
      TTextureDef* LTexture = D->AddTexture(LChannel, LAsset, LAsset != nullptr);
      LEntry->StoreToDefinition(LTexture);
    }
  }

  // Items without a behaviour are skipped; each reference stores the item's display name together
  // with the behaviour's definition.
  if (TVantrelMaterialBehaviourCollection* LBehaviours = Behaviours())
    for (int I = 0; I < LBehaviours->Count(); ++I)
      if (TVantrelMaterialBehaviour* B = LBehaviours->Items(I)->Behaviour())
        D->AddMaterialBehaviourRef(LBehaviours->Items(I)->DisplayName(), B->Def());

  TProperties& LShading = FetchExtension(D, "Shading")->Properties();
  LShading.AddOrSetValue("ShadingIntensity", TValue::From(ShadingIntensity()));
  LShading.AddOrSetValue("Shadows", TValue::From(Shadows()));
  // Stored as its integer; loading maps 1 back to variance shadow mapping.
  LShading.AddOrSetValue("ShadowMethod", TValue::From(int32_t(ShadowMethod())));

  TProperties& LMaps = FetchExtension(D, "Maps")->Properties();
  for (const TVantrelMapSwitch& M : MapSwitches()) LMaps.AddOrSetValue(M.Name, TValue::From((this->*M.Get)()));

  TProperties& LDisplacement = FetchExtension(D, "Displacement")->Properties();
  LDisplacement.AddOrSetValue("UseDisplacementMapping", TValue::From(UseDisplacementMapping()));
  LDisplacement.AddOrSetValue("Displacement", TValue::From(Displacement()));
  TVantrelBitmapPoolEntry* LMap = FindBitmapEntryByName("DisplacementMapTexture");
  // True only when a displacement entry exists and its bitmap is not empty; LoadFromDefinition
  // never reads this key.
  LDisplacement.AddOrSetValue("DisplacementMap", TValue::From(LMap && !LMap->Bitmap()->IsEmpty()));
}

}  // namespace vantrel
