// The default material's apply steps: every draw refreshes the shader data block from the
// engine context, binds the pool textures and the textures render passes produced, and
// lets the behaviours update their blocks; the material pushes the block afterwards.
#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "lib/context/context.h"
#include "lib/materials/behaviour.h"
#include "lib/materials/default.h"
#include "lib/materials/material_pass.h"
#include "platform/fmx/texture.h"

namespace vantrel {

namespace {

constexpr std::string_view SShadowMapInput = "ShadowMapTexture";
constexpr int MaxShadowMaps = 8;
constexpr int MaxLights = static_cast<int>(std::size(TVantrelShaderData{}.Lights));

TVector3D ToVector(const TPoint3D& P) { return TVector3D(P.X, P.Y, P.Z, 1.0f); }

IVantrelMaterialPass* AsPass(TComponent* AComponent) { return dynamic_cast<IVantrelMaterialPass*>(AComponent); }

// The shadow map index a "ShadowMapTexture<k>" input names; -1 when the rest is no number.
int ShadowMapIndex(std::string_view AName) {
  const std::string_view LRest = AName.substr(SShadowMapInput.size());
  int LIndex = -1;
  const auto [LEnd, LError] = std::from_chars(LRest.data(), LRest.data() + LRest.size(), LIndex);
  if (LError != std::errc() || LEnd != LRest.data() + LRest.size() || LRest.empty()) return -1;
  return LIndex;
}

// What a sampled shadow map without a pass reads: every point projects to the middle of a
// white map at depth 0, nearer than anything the map holds, so nothing is in shadow (an
// unbound sampler and a zero matrix would darken the surface at random).
constexpr TMatrix3D NoShadowMatrix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 1};
constexpr TAlphaColor NoShadowTexel = 0xFFFFFFFF;

// The fixed bias matrix of the environment pass: clip space to texture space.
constexpr TMatrix3D EnvironmentBias{0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1};

// The texel a picture-less slot samples: the value that leaves the result as the
// material's own settings make it. Colours are multiplied by it (white); a normal map
// reads a flat normal, a displacement map no displacement.
TAlphaColor NeutralTexel(const std::string& AEntry) {
  if (AEntry == "NormalMapTexture") return 0xFF8080FF;
  if (AEntry == "DisplacementMapTexture") return 0xFF000000;
  return 0xFFFFFFFF;
}

// The entry's texture, or the context's placeholder when a 2D slot has no picture: an
// unbound sampler would read whatever its unit last held (or black).
TTexture* TextureOrPlaceholder(TVantrelContext* AContext, const TVantrelTexturePoolEntry* AEntry) {
  TTexture* LTexture = AEntry->Texture();
  if ((LTexture && !LTexture->IsEmpty()) || AEntry->TextureKind() != TVantrelTextureKind::Texture2D) return LTexture;
  return AContext->PlaceholderTexture(NeutralTexel(AEntry->DisplayName()));
}

}  // namespace

std::string ShadowMapInputName(int AIndex) { return std::string(SShadowMapInput) + std::to_string(AIndex); }

void TVantrelDefaultMaterial::DoApplyBehaviours(TVantrelContext* AContext) {
  // The handlers may detach behaviours, clear the collection or free the source: nothing
  // is applied once the source went.
  if (FBehaviours) FBehaviours->ForEachItem([&](TVantrelMaterialBehaviourItem* AItem) {
    AItem->Apply(this, AContext);
    return !Orphaned();
  });
}

void TVantrelDefaultMaterial::DoMeasureTime(TVantrelContext* AContext) {
  (void)AContext;
  FShaderData.TimeInfo.Z = FShaderData.TimeInfo.Y;
  FShaderData.TimeInfo.Y = static_cast<float>(Now());
  FShaderData.TimeInfo.W = static_cast<float>(double(FStopWatch.ElapsedTicks()) / double(TStopwatch::Frequency));
}

void TVantrelDefaultMaterial::DoApplySceneData(TVantrelContext* AContext) {
  TVantrelShaderData& D = FShaderData;
  D.ViewMatrix = AContext->CurrentCameraMatrix();
  D.ProjectionMatrix = AContext->CurrentProjectionMatrix();
  if (AContext->InstanceCount() == 0) AContext->SetInstances(1, &AContext->CurrentMatrix());
  const TBoundingBox& LScene = AContext->GetSceneBoundary();
  const TBoundingBox& LFrustum = AContext->GetFrustumBoundary();
  const TBoundingBox LBoundary = LFrustum.Intersect(LScene);
  D.SceneMin = ToVector(LScene.TopLeftNear());
  D.SceneMax = ToVector({LScene.Right, LScene.Bottom, LScene.Far});
  D.FrustumMin = ToVector(LFrustum.TopLeftNear());
  D.FrustumMax = ToVector({LFrustum.Right, LFrustum.Bottom, LFrustum.Far});
  D.BoundaryMin = ToVector(LBoundary.TopLeftNear());
  D.BoundaryMax = ToVector({LBoundary.Right, LBoundary.Bottom, LBoundary.Far});
  D.ViewSize = TVector3D(float(AContext->Width()), float(AContext->Height()), AContext->NearPlane(),
                         AContext->FarPlane());
  D.Options = 0;
  const TClipPlaneF* LPlane = AContext->GetClippingPlane(0);
  if (LPlane && LPlane->Enabled) {
    D.ClippingPlane = TVector3D(LPlane->Plane.NX, LPlane->Plane.NY, LPlane->Plane.NZ, LPlane->Plane.D);
    D.Options |= 1;
  } else {
    D.ClippingPlane = TVector3D(0, 0, 0, 0);
  }
  if (AContext->IsTranslucentRendering()) D.Options |= 2;
  D.ModelViewProjectionMatrix = AContext->CurrentModelViewProjectionMatrix();
  const TPoint3D LEye = D.ViewMatrix.EyePosition();
  D.EyePos = TVector3D(LEye.X, LEye.Y, LEye.Z, 1.0f);
  D.ViewDir = TPoint3D(-D.ViewMatrix.m13, -D.ViewMatrix.m23, -D.ViewMatrix.m33);
  D.PassData._NormalIntensity = FInverseNormalMapping ? -FNormalIntensity : FNormalIntensity;
}

void TVantrelDefaultMaterial::DoApplyTextures(TVantrelContext* AContext) {
  FShaderData.Material._Features.X = AContext->CurrentOpacity();
  FShaderData.PassData._TranslucentDistance = AContext->TranslucentDistance();
  if (!FTextures) return;
  FShaderData.Material._Textures = FTextures->Count();
  const bool LArray = FTextures->DeclareAsArray();
  int LMember = 0;
  for (int I = 0; I < FTextures->Count(); ++I) {
    TVantrelTexturePoolEntry* LEntry = FTextures->Items(I);
    // The block has 16 slots; a streamed pool may hold more entries than that.
    if (I < MaxTextureSlots) {
      FShaderData.Material._Texture[I]._Tiling[0] = LEntry->Tiling().X;
      FShaderData.Material._Texture[I]._Tiling[1] = LEntry->Tiling().Y;
    }
    if (LEntry->IsDynamic()) continue;
    TTexture* LTexture = TextureOrPlaceholder(AContext, LEntry);
    if (LArray && !LEntry->IgnoreInArray())
      AContext->SetShaderVariable(Format("PoolTexture[%d]", LMember++), LTexture);
    else
      AContext->SetShaderVariable(LEntry->DisplayName(), LTexture);
  }
}

void TVantrelDefaultMaterial::DoApplyRenderPassTextures(TVantrelContext* AContext) {
  if (!FSource) return;
  for (const auto& [LName, LPass] : FSource->Inputs()) {
    if (std::string_view(LName).starts_with(SShadowMapInput)) continue;
    if (IVantrelMaterialPass* P = AsPass(LPass)) AContext->SetShaderVariable(LName, P->GetOutputTexture());
  }
}

void TVantrelDefaultMaterial::DoApplyShadows(TVantrelContext* AContext) {
  if (!FSource || !FShadows) return;
  bool LBound[TVantrelDefaultMaterialSource::SampledShadowMaps] = {};
  for (const auto& [LName, LComponent] : FSource->Inputs()) {
    if (!std::string_view(LName).starts_with(SShadowMapInput)) continue;
    const int K = ShadowMapIndex(LName);
    if (K < 0 || K >= MaxShadowMaps) continue;
    IVantrelMaterialPass* LPass = AsPass(LComponent);
    if (!LPass) continue;
    TMatrix3D LMatrix;
    TTexture* LTexture = nullptr;
    switch (LPass->MaterialPassKind()) {
      case TVantrelMaterialPassKind::SMStoreDepth:
      case TVantrelMaterialPassKind::VSMStoreDepth:
        LMatrix = LPass->GetTextureMatrix(AContext, true);
        LTexture = LPass->GetOutputTexture();
        break;
      case TVantrelMaterialPassKind::VSMBlur: {
        IVantrelMaterialPass* LInput = AsPass(LPass->GetInputPass());
        if (!LInput || LInput->MaterialPassKind() != TVantrelMaterialPassKind::VSMStoreDepth) continue;
        LMatrix = LInput->GetTextureMatrix(AContext, true);
        LTexture = LPass->GetOutputTexture();
        break;
      }
      default:
        continue;
    }
    FShaderData.PassData._ShadowMapMatrix[K] = LMatrix;
    AContext->SetShaderVariable(LName, LTexture);
    if (K < TVantrelDefaultMaterialSource::SampledShadowMaps) LBound[K] = LTexture != nullptr;
  }
  for (int K = 0; K < TVantrelDefaultMaterialSource::SampledShadowMaps; ++K) {
    if (LBound[K]) continue;
    FShaderData.PassData._ShadowMapMatrix[K] = NoShadowMatrix;
    AContext->SetShaderVariable(ShadowMapInputName(K), AContext->PlaceholderTexture(NoShadowTexel));
  }
}

void TVantrelDefaultMaterial::DoApplyReflection(TVantrelContext* AContext) {
  if (!DefinedInFragment("REFLECTION") || !FSource || !FReflections) return;
  IVantrelMaterialPass* LPass = FSource->InputPass("ReflectionTexture");
  if (!LPass || !LPass->PassEnabled() || ReflectionPower() <= 0) return;
  if (LPass->MaterialPassKind() == TVantrelMaterialPassKind::Reflection) {
    FShaderData.PassData._ReflectTextureMatrix = LPass->GetTextureMatrix(AContext, true);
  } else if (IVantrelMaterialPass* LInput = AsPass(LPass->GetInputPass());
             LInput && LInput->MaterialPassKind() == TVantrelMaterialPassKind::Reflection) {
    FShaderData.PassData._ReflectTextureMatrix = LInput->GetTextureMatrix(AContext, true);
  }
}

void TVantrelDefaultMaterial::DoApplyRefraction(TVantrelContext* AContext) {
  if (!DefinedInFragment("REFRACTION") || !FSource || !FRefractions) return;
  IVantrelMaterialPass* LPass = FSource->InputPass("RefractionTexture");
  if (!LPass || !LPass->PassEnabled() || LPass->MaterialPassKind() != TVantrelMaterialPassKind::Refraction ||
      RefractionPower() <= 0)
    return;
  FShaderData.PassData._RefractTextureMatrix = LPass->GetTextureMatrix(AContext, false);
}

void TVantrelDefaultMaterial::DoApplyDepthMap(TVantrelContext* AContext) {
  if (!DefinedInFragment("DEPTH") || !FSource) return;
  IVantrelMaterialPass* LPass = FSource->InputPass("DepthTexture");
  if (!LPass || !LPass->PassEnabled() || LPass->MaterialPassKind() != TVantrelMaterialPassKind::CustomDepth) return;
  if (TTexture* LTexture = LPass->GetOutputTexture()) AContext->SetShaderVariable("DepthTexture", LTexture);
}

void TVantrelDefaultMaterial::DoApplyEnvironment(TVantrelContext* AContext) {
  (void)AContext;
  if (!DefinedInFragment("ENVIRONMENT") || !FSource || !FEnvironment) return;
  IVantrelMaterialPass* LPass = FSource->InputPass("EnvironmentTexture");
  if (!LPass || !LPass->PassEnabled() || LPass->MaterialPassKind() != TVantrelMaterialPassKind::Environment) return;
  FShaderData.PassData._ReflectTextureMatrix = EnvironmentBias;
}

void TVantrelDefaultMaterial::DoApplyLights(TVantrelContext* AContext) {
  int LCount = 0;
  for (const TVantrelShaderLight& LLight : AContext->ShaderLights()) {
    if (LCount >= MaxLights) break;
    if (LLight.IsEnabled()) FShaderData.Lights[LCount++] = LLight;
  }
  FShaderData.LightsCount = LCount;
}

void TVantrelDefaultMaterial::DoApplyFog(TVantrelContext* AContext) {
  const TVantrelFogSettings& LFog = AContext->Fog();
  FShaderData.FogMode = (LFog.Enabled ? 1 : 0) | static_cast<int32_t>(LFog.Mode);
  FShaderData.FogDensity = LFog.Density;
  FShaderData.FogStart = std::max(0.1f, std::min(1000.0f, LFog.FogStart));
  FShaderData.FogEnd = std::max(0.1f, std::min(1000.0f, LFog.FogEnd));
  FShaderData.FogColor = LFog.Color;
}

}  // namespace vantrel
