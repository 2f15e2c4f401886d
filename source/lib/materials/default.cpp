/*
 * Implements the default material, which owns a vertex and a fragment node builder, a texture pool
 * and a behaviour collection. Property switches become preprocessor defines on the builders, and
 * DoChange rebuilds both stage texts from them. Switches that change which textures are needed go
 * through ChangeFeatures. It records the state, applies the change, and restores it and throws
 * when the source's bitmap pool cannot hold the planned entries. At apply, a pending rebuild
 * registers new shaders named after the material, the base applies the program, and the ShaderData
 * block is registered when needed. Behaviours and the per-feature data then follow, and one push
 * of the uniform buffers ends it.
 */
#include "lib/materials/default.h"

#include <algorithm>

#include "lib/context/context.h"
#include "lib/context/shader.h"
#include "lib/materials/behaviour.h"
#include "lib/materials/default_glsl.h"
#include "lib/utils/math.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SInvalidShaderKind[] = "TVantrelDefaultMaterial.DoGetTextureShaderVariables - invalid shader kind";
constexpr char STextureNodeNotFound[] = "texture node not found in uniform globals";
constexpr char SFailedToCompile[] = "%s - failed to compile shader ...";
// Arguments in order: source title, property name, "on" or "off", the planned entry count,
// MaxPoolEntries.
constexpr char SSwitchRefused[] =
    "%s - cannot switch %s %s: the material would need %d textures and its pool holds at most %d";
constexpr char SStageDidNotCompile[] = "the %s stage \"%s\" did not compile";
constexpr char SShaderDataBlock[] = "ShaderData";

// The shading-model define of each model (Lambert has none).
constexpr const char* ShadingModelDefines[] = {nullptr, "PHONG", "BLINNPHONG", "PBR"};

const char* TonemappingDefine(TVantrelTonemapping AValue) {
  const int I = static_cast<int>(AValue);
  return I >= 1 && I <= int(std::size(ToneMappingDefines)) ? ToneMappingDefines[I - 1] : nullptr;
}

}  // namespace

// ShadingModel 2 is the index whose entry in ShadingModelDefines is "BLINNPHONG".
TVantrelShaderData TVantrelShaderData::Create() {
  TVantrelShaderData D;
  D.ShadingModel = 2;  // smBlinnPhong
  D.ShadingIntensity = 1.0f;
  D.Brightness = 1.0f;
  D.ViewSize = TVector3D(0, 0, 1.0f, 1000.0f);
  D.ClippingPlane = TVector3D(0, 0, 0, 0);
  D.Material = TVantrelShaderMaterial::Create();
  D.FogMode = 3;
  D.FogDensity = 0.001f;
  D.FogStart = 100.0f;
  D.FogEnd = 500.0f;
  D.FogColor = TAlphaColorF(0, 0, 0, 1);
  return D;
}

// ---------------------------------------------------------------------------------------
// TVantrelDefaultMaterialRef

TClass TVantrelDefaultMaterialRef::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDefaultMaterialRef>(
                                  "TVantrelDefaultMaterialRef", "Vantrel.Material.Default", TPersistent::ClassInfo())
                                  .Build();
  return LInfo;
}

// FMaterial is a plain back pointer; the material frees this ref in its destructor.
void TVantrelDefaultMaterialRef::Construct(TVantrelDefaultMaterial* AMaterial) {
  TPersistent::Construct();
  FMaterial = AMaterial;
}

// ---------------------------------------------------------------------------------------
// TVantrelDefaultMaterial: life cycle

TClass TVantrelDefaultMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDefaultMaterial>("TVantrelDefaultMaterial",
                                                                     "Vantrel.Material.Default",
                                                                     TCustomMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelDefaultMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  // Set before the base Construct, because DoInitialize runs from it and BuildStageSource reads
  // FShaderData.ShadingModel while building the stages.
  FSource = ASource;
  FShaderData = TVantrelShaderData::Create();
  // Builds the texture pool, the behaviours and both stages (DoInitialize).
  TCustomMaterial::Construct();
  FRef = New<TVantrelDefaultMaterialRef>(this);
  FStopWatch = TStopwatch::StartNew();
  const float T = static_cast<float>(Now());
  FShaderData.TimeInfo = TVector3D(T, T, T, 0);
  FNormalIntensity = 1.0f;
  FInverseNormalMapping = false;
  FShaderData.PassData._NormalIntensity = 1.0f;
  FShaderData.PassData._ParallaxLevels = 16;
  FShaderData.PassData._PBRMetallic = 0.25f;
  FShaderData.PassData._PBRRoughness = 0.75f;
  FShaderData.PassData._PBRAO = 1.0f;
  // DoInitialize normally makes the collection already; the check keeps exactly one collection
  // either way.
  if (!FBehaviours) {
    FBehaviours = New<TVantrelMaterialBehaviourCollection>(TVantrelMaterialBehaviourItem::ClassInfo());
    FBehaviours->SetMaterial(this);
  }
}

TVantrelDefaultMaterial::~TVantrelDefaultMaterial() {
  // The linked program holds this material's block and is found by its stages' GPU objects:
  // it goes with the material, so that no later pair with recycled objects finds it.
  ReleaseShaderProgram();
  FreeAndNil(FBehaviours);
  FreeAndNil(FTextures);
  FreeAndNil(FVSNode);
  FreeAndNil(FFSNode);
  FreeAndNil(FRef);
}

// Pool before stages, since building a stage reads FTextures; each builder is created before its
// update, which reads it and hands it to the behaviours.
void TVantrelDefaultMaterial::DoInitialize() {
  CreateTexturePool();
  if (!FBehaviours) {
    FBehaviours = New<TVantrelMaterialBehaviourCollection>(TVantrelMaterialBehaviourItem::ClassInfo());
    FBehaviours->SetMaterial(this);
  }
  CreateVertexShaderBuilder();
  UpdateVertexShader();
  CreateFragmentShaderBuilder();
  UpdateFragmentShader();
}

// The stopwatch timestamp scaled down by 10^7, so 25,000,000 ticks give 2.5.
double TVantrelDefaultMaterial::Now() { return double(TStopwatch::GetTimeStamp()) / 10000000.0; }

// With FSource null, ChangeFeatures runs changes directly and SourceTitle returns "?".
void TVantrelDefaultMaterial::DoOrphan() {
  FSource = nullptr;
  if (FBehaviours) FBehaviours->ForgetBehaviours();
}

// The owned collection stays; only its contents are taken from AValue, and a null AValue is
// ignored.
void TVantrelDefaultMaterial::SetBehaviours(TVantrelMaterialBehaviourCollection* AValue) {
  if (FBehaviours && AValue) FBehaviours->Assign(AValue);
}

void TVantrelDefaultMaterial::UpdateShaderProgram() {
  FUpdateShaderProgram = true;
  DoChange();
}

// Every setter that edits defines must end here, or the stage texts stay stale; both updates also
// mark the program for re-registration.
void TVantrelDefaultMaterial::DoChange() {
  UpdateVertexShader();
  UpdateFragmentShader();
  TCustomMaterial::DoChange();
}

// Linear search by display name: the first match wins, and the result is nullptr without a pool.
TVantrelTexturePoolEntry* TVantrelDefaultMaterial::FindTexturePoolEntryByName(const std::string& AName) const {
  if (!FTextures) return nullptr;
  for (int I = 0; I < FTextures->Count(); ++I)
    if (FTextures->Items(I)->DisplayName() == AName) return FTextures->Items(I);
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Defines

void TVantrelDefaultMaterial::SetDefine(const char* AName, bool AValue) {
  // A builder not yet created is skipped, so defines set before CreateVertexShaderBuilder or
  // CreateFragmentShaderBuilder are lost.
  for (TVantrelNodeBuilder* LBuilder : {static_cast<TVantrelNodeBuilder*>(FVSNode), static_cast<TVantrelNodeBuilder*>(FFSNode)}) {
    if (!LBuilder) continue;
    if (AValue)
      LBuilder->AddDefine(AName);
    else
      LBuilder->RemoveDefine(AName);
  }
}

void TVantrelDefaultMaterial::SetFragmentDefine(const char* AName, bool AValue) {
  if (!FFSNode) return;
  if (AValue)
    FFSNode->AddDefine(AName);
  else
    FFSNode->RemoveDefine(AName);
}

// A define present in only one stage reads as off.
bool TVantrelDefaultMaterial::DefinedInBoth(const char* AName) const {
  return FVSNode && FFSNode && FVSNode->Defined(AName) && FFSNode->Defined(AName);
}

bool TVantrelDefaultMaterial::DefinedInFragment(const char* AName) const { return FFSNode && FFSNode->Defined(AName); }

void TVantrelDefaultMaterial::EnsureTexturing() {
  if (!DefinedInBoth("USE_TEXTURE")) SetDefine("USE_TEXTURE", true);
}

// Map switches read off whenever texturing is off in either stage, even though their own defines
// remain; SetUseTexturing(false) only removes USE_TEXTURE0.
bool TVantrelDefaultMaterial::MapSwitch(const char* AName) const {
  return DefinedInBoth("USE_TEXTURE") && DefinedInFragment(AName);
}

void TVantrelDefaultMaterial::SetMapSwitch(const char* AProperty, std::initializer_list<const char*> ADefines,
                                           bool AValue) {
  // Turning a map on forces texturing on; turning it off leaves texturing as it is.
  ChangeFeatures(AProperty, AValue, false, [&] {
    if (AValue) EnsureTexturing();
    for (const char* LDefine : ADefines) SetDefine(LDefine, AValue);
    DoChange();
  });
}

// ---------------------------------------------------------------------------------------
// Feature switches and the pool

// Everything a feature switch may change, taken from a material and put back into it.
struct TVantrelDefaultMaterial::TFeatureState {
  TVantrelDefines VSDefines, FSDefines;
  TContextShaderSource VSSource, FSSource;
  TVantrelTextureAllowance Allow;
  int32_t PoolTextures;
  bool UpdateShaderProgram, Shadows, Reflections, Refractions, Environment, DepthMapping;
  TVantrelShadowMethod ShadowMethod;

  // Reads both builders unchecked; ChangeFeatures builds this only after confirming both exist.
  explicit TFeatureState(const TVantrelDefaultMaterial& M)
      : VSDefines(M.FVSNode->Defines()),
        FSDefines(M.FFSNode->Defines()),
        VSSource(M.FVSShaderSource),
        FSSource(M.FFSShaderSource),
        Allow(M.FAllow),
        PoolTextures(M.FShaderData.Material._PoolTextures),
        UpdateShaderProgram(M.FUpdateShaderProgram),
        Shadows(M.FShadows),
        Reflections(M.FReflections),
        Refractions(M.FRefractions),
        Environment(M.FEnvironment),
        DepthMapping(M.FDepthMapping),
        ShadowMethod(M.FShadowMethod) {}

  // The saved texts were built from the saved defines, so no rebuild is needed to return to the
  // state before the switch.
  void Restore(TVantrelDefaultMaterial& M) const {
    M.FVSNode->SetDefines(VSDefines);
    M.FFSNode->SetDefines(FSDefines);
    M.FVSShaderSource = VSSource;
    M.FFSShaderSource = FSSource;
    M.FAllow = Allow;
    M.FShaderData.Material._PoolTextures = PoolTextures;
    M.FUpdateShaderProgram = UpdateShaderProgram;
    M.FShadows = Shadows;
    M.FReflections = Reflections;
    M.FRefractions = Refractions;
    M.FEnvironment = Environment;
    M.FDepthMapping = DepthMapping;
    M.FShadowMethod = ShadowMethod;
  }
};

void TVantrelDefaultMaterial::ChangeFeatures(const char* AProperty, bool AValue, bool ARefresh,
                                             const std::function<void()>& AChange) {
  // Nested calls, such as SetShadows calling SetUseTexturing, run directly so only the outermost
  // switch checks and syncs the pool; no source, no in-step pool or a missing builder also skip
  // the check.
  if (FFeatureChanges > 0 || !FSource || !FSource->KeepsPoolInStep() || !FVSNode || !FFSNode) {
    AChange();
    return;
  }
  const TFeatureState LBefore(*this);
  // Decrements the nesting count even if AChange throws.
  struct TNesting {
    int& Count;
    explicit TNesting(int& ACount) : Count(ACount) { ++Count; }
    ~TNesting() { --Count; }
  };
  {
    TNesting LNesting(FFeatureChanges);
    AChange();
  }
  // Brings FAllow up to date with the new defines before the source plans its entries.
  UpdateTextureAllowance();
  const std::vector<std::string> LPlanned = FSource->PlannedBitmapEntries();
  // If the plan names, say, 9 entries and the pool holds at most 8, every recorded field is put
  // back and the switch fails with that message.
  if (!FSource->HasRoomFor(LPlanned.size())) {
    LBefore.Restore(*this);
    throw Exception(Format(SSwitchRefused, SourceTitle(), AProperty, AValue ? "on" : "off", int(LPlanned.size()),
                           TVantrelDefaultMaterialSource::MaxPoolEntries));
  }
  // Syncs only when the planned names differ from the current ones, unless the caller forces a
  // refresh.
  if (ARefresh || LPlanned != FSource->BitmapEntryNames()) FSource->SyncPlannedBitmapEntries();
}

std::string TVantrelDefaultMaterial::SourceTitle() const {
  if (!FSource) return "?";
  // Named source "Mat1" gives "Mat1 (its class name)"; an empty name shows "?".
  return Format("%s (%s)", FSource->Name().empty() ? std::string("?") : FSource->Name(), FSource->ClassName());
}

// ---------------------------------------------------------------------------------------
// Properties

TVantrelShadingModel TVantrelDefaultMaterial::ShadingModel() const {
  // Stored values outside 0..3 are clamped on read, so 7 reads as the PBR model, index 3.
  return static_cast<TVantrelShadingModel>(std::clamp(FShaderData.ShadingModel, 0, 3));
}

void TVantrelDefaultMaterial::SetShadingModel(TVantrelShadingModel AValue) {
  // Stored unclamped; BuildStageSource clamps again when it picks the define.
  FShaderData.ShadingModel = static_cast<int32_t>(AValue);
  DoChange();
}

void TVantrelDefaultMaterial::SetShadingIntensity(float AValue) {
  // Block-only setters skip DoChange: the block is registered by address and pushed at each apply.
  FShaderData.ShadingIntensity = ClampSingle(AValue, 0, 10);
}

void TVantrelDefaultMaterial::SetBrightness(float AValue) { FShaderData.Brightness = ClampSingle(AValue, 0, 10); }

void TVantrelDefaultMaterial::SetMeasureTime(bool AValue) {
  FMeasureTime = AValue;
  // Enabling resets the first three time components to now; DoMeasureTime updates them at apply.
  if (AValue) {
    const float T = static_cast<float>(Now());
    FShaderData.TimeInfo = TVector3D(T, T, T, 0);
  }
}

void TVantrelDefaultMaterial::SetShininess(float AValue) {
  FShaderData.Material._Shininess = ClampSingle(AValue, 0, 100);
}

bool TVantrelDefaultMaterial::UseLighting() const { return DefinedInBoth("LIGHTING"); }

void TVantrelDefaultMaterial::SetUseLighting(bool AValue) {
  // Not routed through ChangeFeatures, so the bitmap pool is neither checked nor synced.
  SetDefine("LIGHTING", AValue);
  FUpdateShaderProgram = true;
  DoChange();
}

bool TVantrelDefaultMaterial::UseSpecular() const { return DefinedInBoth("USE_SPECULAR"); }

void TVantrelDefaultMaterial::SetUseSpecular(bool AValue) {
  SetDefine("USE_SPECULAR", AValue);
  FUpdateShaderProgram = true;
  DoChange();
}

bool TVantrelDefaultMaterial::UseTexturing() const { return DefinedInBoth("USE_TEXTURE"); }

void TVantrelDefaultMaterial::SetUseTexturing(bool AValue) {
  // No forced refresh: the pool is synced only if the planned names change.
  ChangeFeatures("UseTexturing", AValue, false, [&] {
    SetDefine("USE_TEXTURE", AValue);
    // Texture 0 is fragment-only, so only the fragment builder loses its define.
    if (!AValue) SetFragmentDefine("USE_TEXTURE0", false);
    DoChange();
  });
}

bool TVantrelDefaultMaterial::UseTexture0() const { return MapSwitch("USE_TEXTURE0"); }

void TVantrelDefaultMaterial::SetUseTexture0(bool AValue) {
  // Forced refresh: the pool is synced even when the planned names are unchanged.
  ChangeFeatures("UseTexture0", AValue, true, [&] {
    if (AValue) EnsureTexturing();
    SetFragmentDefine("USE_TEXTURE0", AValue);
    DoChange();
  });
}

bool TVantrelDefaultMaterial::UseDisplacementMapping() const { return MapSwitch("DISPLACEMENT"); }
void TVantrelDefaultMaterial::SetUseDisplacementMapping(bool AValue) {
  SetMapSwitch("UseDisplacementMapping", {"DISPLACEMENT"}, AValue);
}
bool TVantrelDefaultMaterial::UseNormalMapping() const { return MapSwitch("NORMALMAP"); }
void TVantrelDefaultMaterial::SetUseNormalMapping(bool AValue) {
  SetMapSwitch("UseNormalMapping", {"NORMALMAP", "BUMP"}, AValue);
}
bool TVantrelDefaultMaterial::UseSpecularMapping() const { return MapSwitch("SPECULARMAP"); }
void TVantrelDefaultMaterial::SetUseSpecularMapping(bool AValue) {
  SetMapSwitch("UseSpecularMapping", {"SPECULARMAP"}, AValue);
}
bool TVantrelDefaultMaterial::UseEmissiveTexture() const { return MapSwitch("EMISSIVEMAP"); }
void TVantrelDefaultMaterial::SetUseEmissiveTexture(bool AValue) {
  SetMapSwitch("UseEmissiveTexture", {"EMISSIVEMAP"}, AValue);
}
bool TVantrelDefaultMaterial::UseDepthMap() const { return MapSwitch("DEPTH"); }
void TVantrelDefaultMaterial::SetUseDepthMap(bool AValue) { SetMapSwitch("UseDepthMap", {"DEPTH"}, AValue); }

bool TVantrelDefaultMaterial::UseParallaxOcclusion() const { return DefinedInFragment("POM"); }

void TVantrelDefaultMaterial::SetUseParallaxOcclusion(bool AValue) {
  // POM is set in both stages but read back from the fragment stage alone.
  ChangeFeatures("UseParallaxOcclusion", AValue, false, [&] {
    SetDefine("POM", AValue);
    DoChange();
  });
}

// Plain fragment switches: they bypass ChangeFeatures, so the pool is neither checked nor synced.
#define VANTREL_FRAGMENT_SWITCH(AProperty, ADefine)                \
  bool TVantrelDefaultMaterial::AProperty() const { return DefinedInFragment(ADefine); } \
  void TVantrelDefaultMaterial::Set##AProperty(bool AValue) {      \
    SetFragmentDefine(ADefine, AValue);                            \
    DoChange();                                                    \
  }

VANTREL_FRAGMENT_SWITCH(UsePBRAlbedoTexture, "PBR_TEX_ALBEDO")
VANTREL_FRAGMENT_SWITCH(UsePBRMetallicTexture, "PBR_TEX_METALLIC")
VANTREL_FRAGMENT_SWITCH(UsePBRRoughnessTexture, "PBR_TEX_ROUGHNESS")
VANTREL_FRAGMENT_SWITCH(UsePBRAOTexture, "PBR_TEX_AO")
VANTREL_FRAGMENT_SWITCH(UsePBREmissiveTexture, "PBR_TEX_EMISSIVE")
VANTREL_FRAGMENT_SWITCH(UseColorClipping, "USE_COLORCLIP")

#undef VANTREL_FRAGMENT_SWITCH

// The define is the name of the map it samples, which a switch brings with it.
bool TVantrelDefaultMaterial::UsePBRSpecularTexture() const { return DefinedInFragment("SpecularMapTexture"); }

// UpdateTextureAllowance treats this define like SPECULARMAP when allowing the specular texture.
void TVantrelDefaultMaterial::SetUsePBRSpecularTexture(bool AValue) {
  ChangeFeatures("UsePBRSpecularTexture", AValue, false, [&] {
    SetFragmentDefine("SpecularMapTexture", AValue);
    DoChange();
  });
}

bool TVantrelDefaultMaterial::UseVertexColor() const { return DefinedInBoth("USE_VERTEXCOLOR"); }

void TVantrelDefaultMaterial::SetUseVertexColor(bool AValue) {
  SetDefine("USE_VERTEXCOLOR", AValue);
  DoChange();
}

bool TVantrelDefaultMaterial::UseAlphaCutoff() const { return DefinedInFragment("USE_ALPHACUTOFF"); }

void TVantrelDefaultMaterial::SetUseAlphaCutoff(bool AValue) {
  SetFragmentDefine("USE_ALPHACUTOFF", AValue);
  // The first cutoff component holds 1 while the switch is on and 0 while it is off.
  FShaderData.Material._AlphaCutoff[0] = AValue ? 1.0f : 0.0f;
  DoChange();
}

void TVantrelDefaultMaterial::SetNormalIntensity(float AValue) { FNormalIntensity = ClampSingle(AValue, 0, 10); }

void TVantrelDefaultMaterial::SetParallaxLevels(int32_t AValue) {
  // Clamped, so 1 becomes 4 and 1000 becomes 256.
  FShaderData.PassData._ParallaxLevels = ClampInteger(AValue, 4, 256);
}

void TVantrelDefaultMaterial::SetTonemapping(TVantrelTonemapping AValue) {
  // Every tonemapping define is cleared first, so at most one remains; value 0 leaves none.
  for (const char* LDefine : ToneMappingDefines) SetFragmentDefine(LDefine, false);
  FTonemapping = AValue;
  if (const char* LDefine = TonemappingDefine(AValue)) SetFragmentDefine(LDefine, true);
  DoChange();
}

void TVantrelDefaultMaterial::SetTonemappingExposure(float AValue) {
  FShaderData.Material._ToneMapExp = ClampSingle(AValue, 0, 10);
}

void TVantrelDefaultMaterial::SetMetallicBias(float AValue) {
  FShaderData.PassData._PBRMetallic = ClampSingle(AValue, 0, 1);
}

void TVantrelDefaultMaterial::SetRoughnessBias(float AValue) {
  FShaderData.PassData._PBRRoughness = ClampSingle(AValue, 0, 1);
}

void TVantrelDefaultMaterial::SetAOBias(float AValue) { FShaderData.PassData._PBRAO = ClampSingle(AValue, 0, 1); }

void TVantrelDefaultMaterial::SetShadows(bool AValue) {
  ChangeFeatures("Shadows", AValue, true, [&] {
    FShadows = AValue;
    if (AValue) {
      SetDefine("SHADOW", true);
      // Runs nested inside this ChangeFeatures, so it changes defines without its own pool check.
      SetUseTexturing(true);
      const bool LVariance = FShadowMethod == TVantrelShadowMethod::VarianceShadowMapping;
      // The other method's define is removed before the chosen one is added, leaving exactly one
      // of the two.
      SetDefine(LVariance ? "SHADOWMAPPING" : "VARIANCESHADOWMAPPING", false);
      SetDefine(LVariance ? "VARIANCESHADOWMAPPING" : "SHADOWMAPPING", true);
    } else {
      for (const char* LDefine : {"SHADOW", "SHADOWMAPPING", "VARIANCESHADOWMAPPING"}) SetDefine(LDefine, false);
    }
    DoChange();
  });
}

void TVantrelDefaultMaterial::SetShadowMethod(TVantrelShadowMethod AValue) {
  FShadowMethod = AValue;
  // Re-running the shadow switch with its current state brings the method defines in line with the
  // new method.
  SetShadows(FShadows);
}

void TVantrelDefaultMaterial::SetDepthMapping(bool AValue) {
  ChangeFeatures("DepthMapping", AValue, false, [&] {
    FDepthMapping = AValue;
    if (AValue && !UseTexturing()) SetUseTexturing(true);
    SetDefine("DEPTH", AValue);
    DoChange();
  });
}

// AField is the member the caller passes; turning either pass on turns environment off and
// texturing on, while turning it off touches neither.
void TVantrelDefaultMaterial::SetPassSwitch(const char* AProperty, bool& AField, const char* ADefine, bool AValue) {
  ChangeFeatures(AProperty, AValue, true, [&] {
    if (AValue) {
      if (FEnvironment) {
        FEnvironment = false;
        SetDefine("ENVIRONMENT", false);
      }
      if (!UseTexturing()) SetUseTexturing(true);
    }
    AField = AValue;
    SetDefine(ADefine, AValue);
    DoChange();
  });
}

void TVantrelDefaultMaterial::SetReflections(bool AValue) {
  SetPassSwitch("Reflections", FReflections, "REFLECTION", AValue);
}

void TVantrelDefaultMaterial::SetRefractions(bool AValue) {
  SetPassSwitch("Refractions", FRefractions, "REFRACTION", AValue);
}

void TVantrelDefaultMaterial::SetEnvironment(bool AValue) {
  // The counterpart of SetPassSwitch: turning environment on turns reflections and refractions
  // off.
  ChangeFeatures("Environment", AValue, true, [&] {
    if (AValue) {
      if (FReflections) {
        FReflections = false;
        SetDefine("REFLECTION", false);
      }
      if (FRefractions) {
        FRefractions = false;
        SetDefine("REFRACTION", false);
      }
      if (!UseTexturing()) SetUseTexturing(true);
    }
    FEnvironment = AValue;
    SetDefine("ENVIRONMENT", AValue);
    DoChange();
  });
}

// ---------------------------------------------------------------------------------------
// Build steps

void TVantrelDefaultMaterial::CreateVertexShaderBuilder() {
  FUpdateShaderProgram = true;
  // The old builder and its defines are freed; callers add their defines after this.
  FreeAndNil(FVSNode);
  FVSNode = New<TVantrelGLSLVertexShader>(static_cast<TMaterial*>(this));
}

void TVantrelDefaultMaterial::CreateFragmentShaderBuilder() {
  FUpdateShaderProgram = true;
  FreeAndNil(FFSNode);
  FFSNode = New<TVantrelGLSLFragmentShader>(static_cast<TMaterial*>(this));
}

void TVantrelDefaultMaterial::BuildStageSource(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind,
                                               int32_t& AVarIndex, TContextShaderSource& ASource) {
  // CLIPPINGPLANE is added on every build; then every other model define is removed and the chosen
  // one added. Model 0 removes PHONG, BLINNPHONG and PBR and adds none.
  ABuilder->AddDefine("CLIPPINGPLANE");
  const int LModel = std::clamp(FShaderData.ShadingModel, 0, 3);
  for (int I = 1; I < 4; ++I)
    if (I != LModel) ABuilder->RemoveDefine(ShadingModelDefines[I]);
  if (ShadingModelDefines[LModel]) ABuilder->AddDefine(ShadingModelDefines[LModel]);
  // Each stage numbers its texture variables from 0.
  AVarIndex = 0;
  // Runs before ToString because it fills the builder's texture uniform section, which the text
  // then contains.
  std::vector<TContextShaderVariable> LVariables = DoGetTextureShaderVariables(AKind, AVarIndex);
  ASource = TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(ABuilder->ToString()),
                                 {});
  TShaderProgram::AddShaderSourceVariables(ASource, LVariables);
}

void TVantrelDefaultMaterial::BuildVertexShaderSource() {
  if (FVSNode) BuildStageSource(FVSNode, TContextShaderKind::VertexShader, FVSVarIndex, FVSShaderSource);
}

void TVantrelDefaultMaterial::BuildFragmentShaderSource() {
  if (FFSNode) BuildStageSource(FFSNode, TContextShaderKind::PixelShader, FFSVarIndex, FFSShaderSource);
}

void TVantrelDefaultMaterial::UpdateVertexShader() {
  BuildVertexShaderSource();
  if (FBehaviours)
    for (int I = 0; I < FBehaviours->Count(); ++I)
      FBehaviours->Items(I)->OnUpdateShader(FVSNode, TContextShaderKind::VertexShader);
  FUpdateShaderProgram = true;
}

void TVantrelDefaultMaterial::UpdateFragmentShader() {
  BuildFragmentShaderSource();
  if (FBehaviours)
    for (int I = 0; I < FBehaviours->Count(); ++I)
      FBehaviours->Items(I)->OnUpdateShader(FFSNode, TContextShaderKind::PixelShader);
  FUpdateShaderProgram = true;
}

// Id precedence: the explicit name, else the entry's display name, else empty.
std::unique_ptr<TVantrelGLSLTextureUniformNode> TVantrelDefaultMaterial::CreateTextureUniformNode(
    TVantrelNodeBuilder* ABuilder, TVantrelTexturePoolEntry* AEntry, const std::string& AName) {
  auto LNode = std::make_unique<TVantrelGLSLTextureUniformNode>(ABuilder);
  if (AEntry) LNode->SetTextureKind(AEntry->TextureKind());
  LNode->SetId(!AName.empty() ? AName : AEntry ? AEntry->DisplayName() : std::string());
  return LNode;
}

std::vector<TContextShaderVariable> TVantrelDefaultMaterial::DoGetTextureShaderVariables(TContextShaderKind AKind,
                                                                                         int32_t& AVarIndex) {
  TVantrelNodeBuilder* LBuilder = nullptr;
  if (AKind == TContextShaderKind::VertexShader)
    LBuilder = FVSNode;
  else if (AKind == TContextShaderKind::PixelShader)
    LBuilder = FFSNode;
  else
    throw Exception(SInvalidShaderKind);
  // The section exists only when the builder, its globals and its uniforms all do; otherwise the
  // call throws.
  TVantrelCompositeNode* LSection =
      LBuilder && LBuilder->Globals() && LBuilder->Globals()->Uniforms() ? LBuilder->Globals()->Uniforms()->Textures()
                                                                         : nullptr;
  if (!LSection) throw Exception(STextureNodeNotFound);
  // Cleared each time, so repeated builds do not add uniform nodes twice.
  LSection->Clear();
  std::vector<TContextShaderVariable> LResult;
  if (!FTextures) return LResult;
  const bool LArray = FTextures->DeclareAsArray();
  int32_t LMember = 0;
  const auto Append = [&](const std::string& AName) {
    TContextShaderVariable LVariable(AName, TContextShaderVariableKind::Texture, AVarIndex, 0);
    LVariable.ShaderKind = AKind;
    LResult.push_back(std::move(LVariable));
    ++AVarIndex;
  };
  for (int I = 0; I < FTextures->Count(); ++I) {
    TVantrelTexturePoolEntry* LEntry = FTextures->Items(I);
    if (LEntry->ShaderKind() != AKind) continue;
    // In array mode, dynamic and ignored entries still get their own named uniform; unnamed ones
    // are left out.
    if (!LArray || LEntry->IsDynamic() || LEntry->IgnoreInArray()) {
      if (LEntry->DisplayName().empty()) continue;
      LSection->Add(CreateTextureUniformNode(LBuilder, LEntry, ""));
      Append(LEntry->DisplayName());
    } else {
      Append(Format("PoolTexture[%d]", LMember));
      ++LMember;
    }
  }
  // Three pooled pixel entries give variables PoolTexture[0] to [2], one array node
  // "PoolTexture[3]" and a count of 3; with none, the pixel stage still declares "PoolTexture[1]".
  if (LArray) {
    if (LMember > 0)
      LSection->Add(CreateTextureUniformNode(LBuilder, nullptr, Format("PoolTexture[%d]", LMember)));
    else if (AKind == TContextShaderKind::PixelShader)
      LSection->Add(CreateTextureUniformNode(LBuilder, nullptr, "PoolTexture[1]"));
    // Both stages write this count; DoChange and DoInitialize update the fragment stage last, so
    // its count is the one left in the block.
    FShaderData.Material._PoolTextures = LMember;
  } else {
    FShaderData.Material._PoolTextures = 0;
  }
  return LResult;
}

namespace {
// One callback is shared by every material's report.
TShaderReportWindow GShaderReportWindow;
}  // namespace

void SetShaderReportWindow(TShaderReportWindow AWindow) { GShaderReportWindow = std::move(AWindow); }

const TShaderReportWindow& ShaderReportWindow() { return GShaderReportWindow; }

void TVantrelDefaultMaterial::ReportBuildFailure(const std::string& AMessage) {
  // Reported once; the material then draws nothing of its own until it changes, instead
  // of failing the same way at every draw of every frame. The stages that did not compile
  // are named by their shaders.
  const std::string LTitle = Format(SFailedToCompile, SourceTitle());
  std::vector<std::string> LLines;
  // Stage lines are gathered only with a context, because StageCompiled asks it.
  if (TVantrelContext::IsContextAvailable())
    for (const auto& [LShader, LStage] : {std::pair{FVertexShader, "vertex"}, std::pair{FPixelShader, "fragment"}})
      if (LShader && !TVantrelContext::StageCompiled(LShader))
        LLines.push_back(Format(SStageDidNotCompile, LStage, LShader->Name()));
  if (!AMessage.empty()) LLines.push_back(AMessage);
  std::string LDetails;
  for (const std::string& LLine : LLines) LDetails += (LDetails.empty() ? "" : "\r\n") + LLine;
  // DoApply returns early while this holds; RegisterShaders clears it on the next rebuild.
  FErrorOnBuildingShader = true;
  // In design state the report window shows it (one window for every report).
  if (FSource && FSource->IsDesigning() && GShaderReportWindow) {
    GShaderReportWindow(LTitle, LDetails, true);
    return;
  }
  // Outside design state, or with no window set, the report goes to the debug log.
  Log.d(LDetails.empty() ? LTitle : LTitle + "\r\n" + LDetails);
}

std::string TVantrelDefaultMaterial::VertexShaderName() const {
  // The material's address as 16 hex digits gives each live material its own shader names, for
  // example "default-000000000012AB40.fvs".
  return Format("default-%s.fvs", IntToHex(uint64_t(reinterpret_cast<uintptr_t>(this)), 16));
}

std::string TVantrelDefaultMaterial::PixelShaderName() const {
  return Format("default-%s.fps", IntToHex(uint64_t(reinterpret_cast<uintptr_t>(this)), 16));
}

void TVantrelDefaultMaterial::ReleaseShaderProgram() {
  // The program is removed only when both stages exist; both pointers are cleared either way.
  if (FVertexShader && FPixelShader) TVantrelContext::RemoveProgram(FVertexShader, FPixelShader);
  FVertexShader = nullptr;
  FPixelShader = nullptr;
}

void TVantrelDefaultMaterial::RegisterShaders() {
  FErrorOnBuildingShader = false;
  ReleaseShaderProgram();
  // Registered from the stage texts current at this point; FUpdateShaderProgram is cleared only
  // after both stages are registered.
  FVertexShader = TShaderManager::RegisterShaderFromData(VertexShaderName(), TContextShaderKind::VertexShader, "",
                                                         {FVSShaderSource});
  FPixelShader = TShaderManager::RegisterShaderFromData(PixelShaderName(), TContextShaderKind::PixelShader, "",
                                                        {FFSShaderSource});
  FUpdateShaderProgram = false;
}

void TVantrelDefaultMaterial::RegisterUniformBuffers(TContext3D* AContext, TShaderProgram* AProgram) {
  if (!AProgram) return;
  // The block is registered by the address of FShaderData, so later pushes send its current field
  // values.
  AProgram->RegisterUniformBuffer(SShaderDataBlock, &FShaderData, sizeof(TVantrelShaderData));
  // As in the apply: the handlers may detach behaviours or free the source.
  if (FBehaviours) FBehaviours->ForEachItem([&](TVantrelMaterialBehaviourItem* AItem) {
    AItem->OnRegisterUniformBuffer(this, AContext, AProgram);
    return !Orphaned();
  });
}

void TVantrelDefaultMaterial::UpdateTextureAllowance() {
  // Displacement is read from the vertex stage; everything else comes from the fragment stage.
  if (FVSNode) FAllow.DisplacementMapTexture = FVSNode->Defined("DISPLACEMENT");
  if (!FFSNode) return;
  FAllow.Texture0 = FFSNode->Defined("USE_TEXTURE0");
  FAllow.NormalMapTexture = FFSNode->Defined("NORMALMAP");
  FAllow.DepthTexture = FFSNode->Defined("DEPTH");
  FAllow.ReflectionTexture = FFSNode->Defined("REFLECTION");
  FAllow.RefractionTexture = FFSNode->Defined("REFRACTION");
  FAllow.EnvironmentTexture = FFSNode->Defined("ENVIRONMENT");
  // The shadow map is allowed only with SHADOW plus one method define.
  FAllow.ShadowMapTexture =
      FFSNode->Defined("SHADOW") && (FFSNode->Defined("SHADOWMAPPING") || FFSNode->Defined("VARIANCESHADOWMAPPING"));
  FAllow.SpecularMapTexture = FFSNode->Defined("SPECULARMAP") || FFSNode->Defined("SpecularMapTexture");
  FAllow.POMTexture = FFSNode->Defined("POM");
}

void TVantrelDefaultMaterial::CreateTexturePool() {
  // Created once; afterwards the same pool is reused and only emptied.
  if (!FTextures)
    FTextures = New<TVantrelTexturePool>(static_cast<TPersistent*>(this), TVantrelTexturePoolEntry::ClassInfo());
  FTextures->Clear();
}

void TVantrelDefaultMaterial::AssignBitmapPool(TVantrelBitmapPool* ABitmaps) {
  if (!ABitmaps || !FTextures) return;
  FTextures->Clear();
  // Copies each bitmap pool entry in order; a null pool on either side leaves the textures
  // unchanged.
  for (int I = 0; I < ABitmaps->Count(); ++I) FTextures->Add()->Assign(ABitmaps->Items(I));
}

// ---------------------------------------------------------------------------------------
// Apply

void TVantrelDefaultMaterial::DoApply(TContext3D* AContext) {
  // Captured before RegisterShaders clears the flag, so the block registration below still knows a
  // rebuild happened.
  const bool LRebuilt = FUpdateShaderProgram;
  if (LRebuilt) RegisterShaders();
  if (FErrorOnBuildingShader) return;
  try {
    // A base failure here is reported once and apply stops.
    TCustomMaterial::DoApply(AContext);
  } catch (const Exception& E) {
    ReportBuildFailure(E.Message());
    return;
  }
  // A stage that did not compile leaves no program; the context logged the driver's lines.
  if (TVantrelContext::IsContextAvailable() && FVertexShader && FPixelShader && !TVantrelContext::GetCurrentProgram() &&
      (!TVantrelContext::StageCompiled(FVertexShader) || !TVantrelContext::StageCompiled(FPixelShader))) {
    ReportBuildFailure("");
    return;
  }
  TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
  // A program made again behind the material's back (the cache was cleared) needs the
  // blocks as much as one made from new texts.
  if (LRebuilt || (LProgram && LProgram->IndexOfUniformBuffer(SShaderDataBlock) < 0))
    RegisterUniformBuffers(AContext, LProgram);
  // Non-Vantrel contexts get only the base apply and the block registration.
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  if (!LContext) return;
  DoApplyBehaviours(LContext);
  // A behaviour may orphan the material, after which its source-dependent steps are skipped.
  if (Orphaned()) return;
  if (FMeasureTime) DoMeasureTime(LContext);
  DoApplySceneData(LContext);
  DoApplyTextures(LContext);
  DoApplyRenderPassTextures(LContext);
  DoApplyShadows(LContext);
  DoApplyReflection(LContext);
  DoApplyRefraction(LContext);
  DoApplyDepthMap(LContext);
  DoApplyEnvironment(LContext);
  DoApplyLights(LContext);
  DoApplyFog(LContext);
  // Pushed after every step that writes block fields, so one upload carries them all.
  if (LProgram) LProgram->PushUniformBuffers();
}

}  // namespace vantrel
