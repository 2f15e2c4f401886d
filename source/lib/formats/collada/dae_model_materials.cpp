// Images, effects and materials. An effect's texture attribute names a sampler, the
// sampler a surface (COLLADA 1.4) or an image instance (1.5), the surface an image:
// following that chain gives the image of every map. Materials are made from the
// effect they instance; node bindings then give meshes their materials.
#include <cerrno>
#include <cstring>

#include "lib/formats/assets_manager.h"
#include "lib/formats/collada/dae_model.h"
#include "lib/formats/collada/dae_model_internal.h"
#include "lib/formats/collada/schema_bind.h"
#include "lib/formats/collada/schema_effect.h"
#include "lib/formats/collada/schema_fx.h"
#include "lib/formats/collada/schema_image.h"
#include "lib/formats/collada/schema_instance.h"
#include "lib/formats/collada/schema_libraries.h"
#include "lib/formats/collada/schema_material.h"
#include "lib/formats/collada/schema_profile.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

// The sid is matched with letter case ignored. An empty sid, which ReadEffect passes when there is
// no profile, falls through to mkPhong.
TMaterialDefKind KindOfTechniqueSid(std::string_view ASid) {
  if (SameText(ASid, "common")) return TMaterialDefKind::mkDefault;
  if (SameText(ASid, "lambert")) return TMaterialDefKind::mkLambert;
  if (SameText(ASid, "blinn")) return TMaterialDefKind::mkBlinnPhong;
  return TMaterialDefKind::mkPhong;  // "standard", "phong" and anything else
}

// The path of an image as its "init_from" gives it: the text (COLLADA 1.4), or the
// text of its "ref" child (1.5).
std::string ImagePath(TXMLNode* AInitFrom) {
  // A null element gives an empty path. Surrounding whitespace is trimmed, and a 1.5 <ref> child
  // takes precedence over the element's own text.
  if (!AInitFrom) return {};
  if (TXMLNode* LRef = dae::FindChildElement(AInitFrom, "ref")) return Trim(dae::NodeText(LRef));
  return Trim(dae::NodeText(AInitFrom));
}

// This is one sampler as parsed from a newparam. Surface.FID holds the param's sid, and FSource
// holds a surface sid (1.4) until ReadEffect replaces it with that surface's image reference.
// ImageInstance tells that resolution step to leave FSource alone.
struct TSamplerEntry {
  TDAESurface Surface;
  bool ImageInstance = false;  // FSource already names the image (COLLADA 1.5)
};

}  // namespace

// ---------------------------------------------------------------------------
// Images

void TDAEModel::ReadLibraryImages(IXMLLibrary_images_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LImages = ALibrary->Get_Image();
  // Images for which ReadImage returns null, because no texture asset service exists, are not
  // added to the list.
  for (int I = 0, N = LImages->Count(); I < N; ++I)
    if (auto LImage = ReadImage(LImages->Items(I).get())) FImageList.push_back(std::move(LImage));
}

std::unique_ptr<TDAETexture> TDAEModel::ReadImage(IXMLImage_type* AImage) {
  TDAEElementScope LScope(this, AImage);
  // Library images and the images declared inside an effect profile both go through MakeTexture.
  return MakeTexture(AImage->Get_Id(), AImage->Get_Name(), ImagePath(dae::FindChildElement(AImage, "init_from")));
}

std::unique_ptr<TDAETexture> TDAEModel::MakeTexture(const std::string& AId, const std::string& AName,
                                                    const std::string& AInitFrom) {
  std::string LPath = dae::DecodeURLPath(AInitFrom);
  if (LPath.starts_with("file://"))
    LPath.erase(0, 7);
  else
    LPath = TPath::Combine(ExtractFilePath(Filename), LPath);
  auto LTexture = std::make_unique<TDAETexture>();
  LTexture->FId = AId;
  LTexture->FName = AName;
  // Files written elsewhere name pictures by paths of that machine: the picture is
  // looked for by its name beside the document too. One that cannot be found fails the
  // model: in a package as a texture the package does not hold, else as the picture's
  // import would (without opening what is no regular file).
  std::string LFound = LPath;
  // LFound is passed by reference and holds the path that was actually found. LPath is kept for
  // the error messages.
  const bool LExists = FindExistingFile(ExtractFilePath(Filename), LFound);
  auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(Package());
  if (!LExists) {
    if (LPackage) throw Exception(Format("texture \"%s\" not found", LPath));
    throw EFOpenError(Format(SFOpenError, LPath, std::strerror(ENOENT)));
  }
  if (LPackage) {
    // The package keeps one asset per picture file (imported on first use).
    TVantrelAsset* LAsset = LPackage->GetOwnerAssetFromFile(dynamic_cast<TVantrelAsset*>(Asset()),
                                                            TTextureAssetService::TextureGroup, LFound);
    // An asset that is not a texture asset is reported as not found.
    if (!dynamic_cast<TVantrelTextureAsset*>(LAsset)) throw Exception(Format("texture \"%s\" not found", LFound));
    LTexture->FAsset = LAsset;
    // The asset belongs to the package, so this texture is marked as not owning it.
    LTexture->FIsAssetOwner = false;
    return LTexture;
  }
  TTextureAssetService* LService = TTextureAssetService::Current;
  // Outside a package a texture service is needed. Without one, the image is skipped with a
  // warning instead of failing the model, and callers drop the null result.
  if (!LService) {
    Log.d("<WARNING> DAE: image \"%s\" skipped: no texture asset service", AId);
    return nullptr;
  }
  // LAsset holds the new asset until it is released into the texture below.
  TObjectPtr<TObject> LAsset(LService->CreateTextureAsset());
  ITextureAsset* LTextureAsset = TextureAssetOf(LAsset.get());
  LTextureAsset->ImportFromFile(LFound);
  // The model owns what it made: however many materials use the picture, it is freed
  // once, with the model.
  LTextureAsset->SetIsStandalone(true);
  RegisterTextureAsset(LAsset.get());
  LTexture->FAsset = LAsset.release();
  LTexture->FIsAssetOwner = true;
  return LTexture;
}

// Ids and names are compared with letter case ignored, and each is also accepted with "-sampler"
// appended (8 characters). With an image id "wood", both "WOOD" and "wood-sampler" match. The
// first image in list order wins, and an empty name matches none.
TDAETexture* TDAEModel::FindTexture(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  auto LIs = [&](const std::string& AText) {
    return SameText(AText, AName) ||
           (AName.size() == AText.size() + 8 && SameText(AText, AName.substr(0, AText.size())) &&
            SameText(AName.substr(AText.size()), "-sampler"));
  };
  for (const auto& LTexture : FImageList)
    if (LIs(LTexture->FId) || LIs(LTexture->FName)) return LTexture.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Effects

void TDAEModel::ReadLibraryEffects(IXMLLibrary_effects_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LEffects = ALibrary->Get_Effect();
  // Effects are kept in document order, and FindEffect searches them in that order.
  for (int I = 0, N = LEffects->Count(); I < N; ++I) FEffects.push_back(ReadEffect(LEffects->Items(I).get()));
}

std::unique_ptr<TVEEffect> TDAEModel::ReadEffect(IXMLEffect_type* AEffect) {
  TDAEElementScope LScope(this, AEffect);
  auto LEffect = std::make_unique<TVEEffect>();
  // The leading "#" lets FindEffect compare the id directly with an instance_effect url such as
  // "#mat-fx".
  LEffect->FId = "#" + AEffect->Get_Id();
  // The defaults are mid-grey ambient, white diffuse and dim grey specular. An effect without
  // profile_COMMON keeps them.
  LEffect->Map(TVEPhongMapMode::Ambient).Color = TAlphaColorF(0.5f, 0.5f, 0.5f, 1);
  LEffect->Map(TVEPhongMapMode::Diffuse).Color = TAlphaColorF(1, 1, 1, 1);
  LEffect->Map(TVEPhongMapMode::Specular).Color = TAlphaColorF(0.25f, 0.25f, 0.25f, 1);

  TXMLNode* LProfileNode = dae::FindChildElement(AEffect, "profile_COMMON");
  if (!LProfileNode) {
    // An empty sid gives mkPhong.
    LEffect->FKind = KindOfTechniqueSid("");
    return LEffect;
  }
  auto LProfile = AEffect->Get_Profile_COMMON();
  // Images declared inside the profile (COLLADA 1.4 allows them there) join the
  // document's images.
  TXMLNodeList LProfileChildren = LProfile->ChildNodes();
  for (int I = 0, N = LProfileChildren.Count(); I < N; ++I) {
    XMLPtr<TXMLNode> LChild = LProfileChildren[I];
    // The element name is compared with letter case respected here, unlike the parameter names
    // below.
    if (LChild->NodeType() != TNodeType::ntElement || LChild->LocalName() != "image") continue;
    TDAEElementScope LImageScope(this, LChild.get());
    // MakeTexture throws when the picture cannot be found, and that fails the whole effect.
    if (auto LTexture = MakeTexture(dae::AttributeText(LChild.get(), "id"), dae::AttributeText(LChild.get(), "name"),
                                    ImagePath(dae::FindChildElement(LChild.get(), "init_from"))))
      FImageList.push_back(std::move(LTexture));
  }

  // Parameters: surfaces name images, samplers name surfaces (1.4) or images (1.5).
  std::vector<TDAESurface> LSurfaces;
  std::vector<TSamplerEntry> LSamplers;
  auto LParams = LProfile->Get_Newparam();
  // A newparam may hold several surface or sampler2D children, and all of them take the param's
  // sid.
  for (int I = 0, N = LParams->Count(); I < N; ++I) {
    auto LParam = LParams->Items(I);
    const std::string LSid = LParam->Get_Sid();
    TXMLNodeList LChildren = LParam->ChildNodes();
    for (int C = 0, NC = LChildren.Count(); C < NC; ++C) {
      XMLPtr<TXMLNode> LChild = LChildren[C];
      if (LChild->NodeType() != TNodeType::ntElement) continue;
      if (SameText(LChild->LocalName(), "surface")) {
        // When a surface has several init_from children, the last one is used.
        TXMLNode* LInit = dae::FindLastChildElement(LChild.get(), "init_from");
        LSurfaces.push_back({LSid, LInit ? ImagePath(LInit) : std::string()});
      } else if (SameText(LChild->LocalName(), "sampler2D")) {
        TSamplerEntry LEntry;
        LEntry.Surface.FID = LSid;
        // A 1.4 <source>, the last one if there are several, names a surface sid. Otherwise a 1.5
        // instance_image url, with its "#" removed, names the image directly. A sampler with
        // neither keeps an empty source.
        if (TXMLNode* LSource = dae::FindLastChildElement(LChild.get(), "source")) {
          LEntry.Surface.FSource = Trim(dae::NodeText(LSource));
        } else if (TXMLNode* LInstance = dae::FindChildElement(LChild.get(), "instance_image")) {
          std::string LUrl = dae::AttributeText(LInstance, "url");
          if (LUrl.starts_with("#")) LUrl.erase(0, 1);
          LEntry.Surface.FSource = LUrl;
          LEntry.ImageInstance = true;
        }
        LSamplers.push_back(std::move(LEntry));
      }
    }
  }
  // Resolution starts only after every param has been read, so a sampler may come before its
  // surface. Example: sampler "diff-sampler" with source "diff-surface", and surface
  // "diff-surface" with init_from "wood", give ("diff-sampler", "wood"). A sampler whose surface
  // is missing gets an empty image, which FindTexture rejects.
  std::vector<TDAESurface> LResolved;
  LResolved.reserve(LSamplers.size());
  for (TSamplerEntry& LSampler : LSamplers) {
    if (!LSampler.ImageInstance) {
      std::string LImage;
      for (const TDAESurface& LSurface : LSurfaces)
        if (SameText(LSurface.FID, LSampler.Surface.FSource)) {
          LImage = LSurface.FSource;
          break;
        }
      LSampler.Surface.FSource = LImage;
    }
    LResolved.push_back(LSampler.Surface);
  }

  auto LTechnique = LProfile->Get_Technique();
  const TMaterialDefKind LKind = KindOfTechniqueSid(LTechnique->Get_Sid());
  LEffect->FKind = LKind;
  // A technique with no children keeps the default colours.
  if (!LTechnique->HasChildNodes()) return LEffect;
  TDAEElementScope LTechniqueScope(this, LTechnique.get());
  LEffect->Map(TVEPhongMapMode::Ambient).Color = TAlphaColorF(0.5f, 0.5f, 0.5f, 1);
  struct TShading {
    const char* Name;
    TMaterialDefKind Kind;
    bool Specular;
  };
  // Each shading element present reads into the same maps. A later element overwrites colours, but
  // ReadColorOrTexture keeps the first texture found. Only a technique whose sid is "common" takes
  // its kind from a shading element, and the last non-empty one wins.
  for (const TShading& S : {TShading{"lambert", TMaterialDefKind::mkLambert, false},
                            TShading{"blinn", TMaterialDefKind::mkBlinnPhong, true},
                            TShading{"phong", TMaterialDefKind::mkPhong, true}}) {
    TXMLNode* LShading = dae::FindChildElement(LTechnique.get(), S.Name);
    if (!LShading) continue;
    TDAEElementScope LShadingScope(this, LShading);
    if (LKind == TMaterialDefKind::mkDefault && LShading->HasChildNodes()) LEffect->FKind = S.Kind;
    ReadColorOrTexture(LEffect->Map(TVEPhongMapMode::Ambient), dae::FindChildElement(LShading, "ambient"), LResolved);
    ReadColorOrTexture(LEffect->Map(TVEPhongMapMode::Diffuse), dae::FindChildElement(LShading, "diffuse"), LResolved);
    if (S.Specular)
      ReadColorOrTexture(LEffect->Map(TVEPhongMapMode::Specular), dae::FindChildElement(LShading, "specular"),
                         LResolved);
  }
  // The displacement extension of the common technique.
  TXMLNodeList LChildren = LTechnique->ChildNodes();
  // Every technique in every extra is searched for a displacement element. A missing element
  // changes nothing.
  for (int I = 0, N = LChildren.Count(); I < N; ++I) {
    XMLPtr<TXMLNode> LExtra = LChildren[I];
    if (LExtra->NodeType() != TNodeType::ntElement || LExtra->LocalName() != "extra") continue;
    TXMLNodeList LTechniques = LExtra->ChildNodes();
    for (int T = 0, NT = LTechniques.Count(); T < NT; ++T) {
      XMLPtr<TXMLNode> LExtraTechnique = LTechniques[T];
      if (LExtraTechnique->NodeType() != TNodeType::ntElement || LExtraTechnique->LocalName() != "technique") continue;
      ReadColorOrTexture(LEffect->Map(TVEPhongMapMode::Displacement),
                         dae::FindChildElement(LExtraTechnique.get(), "displacement"), LResolved);
    }
  }
  return LEffect;
}

void TDAEModel::ReadColorOrTexture(TVEEffect::TMap& AMap, TXMLNode* AElement,
                                   const std::vector<TDAESurface>& ASamplers) {
  if (!AElement) return;
  // A map that already has a texture keeps it; only its colour can still change.
  if (!AMap.Texture)
    if (TXMLNode* LTexture = dae::FindChildElement(AElement, "texture")) {
      const std::string LName = dae::AttributeText(LTexture, "texture");
      std::string LImage;
      bool LSampled = false;
      // The attribute is first looked up as a sampler sid. A sampler found with an empty image
      // reference gives no texture.
      for (const TDAESurface& LSampler : ASamplers)
        if (SameText(LSampler.FID, LName)) {
          LImage = LSampler.FSource;
          LSampled = true;
          break;
        }
      // Some tools name the image itself instead of a sampler.
      AMap.Texture = FindTexture(LSampled ? LImage : LName);
    }
  // The colour is read even when a texture was found. Fewer than three numbers leave the map's
  // colour unchanged, and a fourth number becomes alpha: "0.8 0.2 0.2 0.5" keeps 0.5.
  if (TXMLNode* LColor = dae::FindChildElement(AElement, "color")) {
    const std::vector<float> LValues = ParseFloatArray(dae::NodeText(LColor), 32);
    // Three values are an opaque colour.
    if (LValues.size() >= 3)
      AMap.Color = TAlphaColorF(LValues[0], LValues[1], LValues[2], LValues.size() >= 4 ? LValues[3] : 1.0f);
  }
}

// The stored "#"-prefixed id is compared with letter case ignored. A missing effect throws
// EDAEError, which aborts ReadMaterial.
TVEEffect* TDAEModel::FindEffect(std::string_view AUrl) const {
  for (const auto& LEffect : FEffects)
    if (LEffect && SameText(LEffect->FId, AUrl)) return LEffect.get();
  throw EDAEError(Format("Effekt-ID %s nicht gefunden. Datei ist beschädigt.", std::string(AUrl)));
}

// ---------------------------------------------------------------------------
// Materials

void TDAEModel::ReadLibraryMaterials(IXMLLibrary_materials_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LMaterials = ALibrary->Get_Material();
  for (int I = 0, N = LMaterials->Count(); I < N; ++I) ReadMaterial(LMaterials->Items(I).get());
}

TMaterialDef* TDAEModel::ReadMaterial(IXMLMaterial_type* AMaterial) {
  TDAEElementScope LScope(this, AMaterial);
  const std::string LId = AMaterial->Get_Id();
  if (GetMaterial(LId)) {
    Log.d("<WARNING> DAE: material \"%s\" defined twice, the first one is kept", LId);
    return nullptr;
  }
  // A material without id reaches no mesh; it is read (for its errors) and dropped.
  std::unique_ptr<TMaterialDef> LUnregistered;
  // Only a material without an id is deleted by this function, whether it returns normally or
  // FindEffect throws. In that case null is returned.
  TMaterialDef* M = new TMaterialDef(this, LId);
  if (LId.empty()) LUnregistered.reset(M);
  // The url looks like "#mat-fx" and must match an id that ReadEffect stored with its "#".
  TVEEffect* LEffect = FindEffect(AMaterial->Get_Instance_effect()->Get_Url());
  M->Kind = LEffect->FKind;
  struct TChannel {
    TVEPhongMapMode Map;
    TAlphaColorF TMaterialDef::*Color;
    TColorChannelDef Channel;
  };
  // A texture without an asset aborts the material. The owner flag passes through, so only
  // pictures that MakeTexture imported itself are owned. Flipping is set to a default-constructed
  // value.
  auto LAddTexture = [&](TDAETexture* ATexture, TColorChannelDef AChannel) {
    if (!ATexture->FAsset) throw Exception("asset not assigned - failed to add texture def to material");
    TTextureDef* LDef = M->AddTexture(AChannel, ATexture->FAsset, ATexture->FIsAssetOwner);
    LDef->Flipping = TTextureFlippings();
  };
  // Each channel copies the effect map's colour into the matching member through a pointer to
  // member, and adds the map's texture when one is set.
  for (const TChannel& C : {TChannel{TVEPhongMapMode::Diffuse, &TMaterialDef::Diffuse, TColorChannelDef::Diffuse},
                            TChannel{TVEPhongMapMode::Ambient, &TMaterialDef::Ambient, TColorChannelDef::Ambient},
                            TChannel{TVEPhongMapMode::Emission, &TMaterialDef::Emissive, TColorChannelDef::Emissive},
                            TChannel{TVEPhongMapMode::Specular, &TMaterialDef::Specular, TColorChannelDef::Specular}}) {
    const TVEEffect::TMap& LMap = LEffect->Map(C.Map);
    M->*C.Color = LMap.Color;
    if (LMap.Texture) LAddTexture(LMap.Texture, C.Channel);
  }
  // A displacement texture makes the material a bump map when the effect also has a specular
  // texture, and a normal map otherwise.
  if (TDAETexture* LDisplacement = LEffect->Map(TVEPhongMapMode::Displacement).Texture) {
    M->Kind = LEffect->Map(TVEPhongMapMode::Specular).Texture ? TMaterialDefKind::mkBumpMap
                                                               : TMaterialDefKind::mkNormalMap;
    LAddTexture(LDisplacement, TColorChannelDef::Normal);
  }
  return LUnregistered ? nullptr : M;
}

void TDAEModel::ChangeMaterialNames(TDAEMesh* AMesh, IXMLBind_material_type_technique_common* ABindings) {
  if (!AMesh) return;
  const int LCount = ABindings ? ABindings->Count() : 0;
  // A mesh instanced without bindings gets the model's single default material. It is created the
  // first time it is needed, named after that first mesh, and set to light grey (211/255 ≈ 0.827
  // per channel).
  if (LCount == 0) {
    if (!FDefaultMaterial) {
      FDefaultMaterial = new TMaterialDef(this, "default-" + AMesh->Id());
      FDefaultMaterial->Diffuse = TAlphaColorF(211 / 255.0f, 211 / 255.0f, 211 / 255.0f, 1);
    }
    AMesh->SetMaterialReference(FDefaultMaterial);
    return;
  }
  // Each binding maps a symbol used inside the mesh to a target material id, with its "#"
  // stripped. GetMaterial may return null for an unknown target; the reference still takes the id
  // in that case.
  for (int I = 0; I < LCount; ++I) {
    auto LBinding = ABindings->Get_Instance_material(I);
    const std::string LName = LBinding->Get_Symbol();
    std::string LTarget = LBinding->Get_Target();
    if (LTarget.starts_with("#")) LTarget.erase(0, 1);
    TMaterialDef* LMaterial = GetMaterial(LTarget);
    auto LBind = [&](TCustomMeshDef* AMeshDef) {
      AMeshDef->Material()->SetId(LTarget);
      AMeshDef->Material()->SetReference(LMaterial);
    };
    // The mesh binds when its reference has no id yet or has exactly the symbol as its id. Binding
    // sets the id to the target, so later bindings match it again only when the target equals
    // their symbol. Descendants are matched by symbol with letter case ignored.
    if (TMaterialRefDef* LRef = AMesh->Material(); LRef && (LRef->Id().empty() || LRef->Id() == LName)) LBind(AMesh);
    AMesh->Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
      if (auto* LMesh = dynamic_cast<TCustomMeshDef*>(AChild))
        if (LMesh->Material() && SameText(LMesh->Material()->Id(), LName)) LBind(LMesh);
      return true;
    });
  }
}

}  // namespace vantrel
