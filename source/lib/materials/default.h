// The default material: the material every engine mesh draws with, and its source, the
// form component that owns it, publishes its settings, holds its pictures, records the
// render passes that feed its pass textures and converts it from and to a material
// definition. Feature switches are defines of the material's two GLSL stage builders;
// values live in the per-draw record behind the std140 uniform block "ShaderData", which
// every generated shader reads. The material fills that record at every apply and hands
// its bytes to the shader program unchanged, so its layout is a GPU buffer format: member
// for member the layout of the block the GLSL builder writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lib/context/context_types.h"
#include "lib/defs/def_types.h"
#include "lib/materials/types.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/material.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/time.h"

namespace vantrel {

// The matrices and factors of the render passes (the GLSL struct "PassData", 672 bytes).
struct TVantrelShaderPassData {
  // Texture matrices of shadow maps 0 to 7.
  TMatrix3D _ShadowMapMatrix[8];
  // The reflection pass's texture matrix, or the environment pass's fixed bias matrix.
  TMatrix3D _ReflectTextureMatrix;
  TMatrix3D _RefractTextureMatrix;
  float _ReflectionPower = 0;
  float _RefractionPower = 0;
  float _TranslucentDistance = 0;
  // Negated when normal mapping is inverted.
  float _NormalIntensity = 0;
  int32_t _ParallaxLevels = 0;  // 4 to 256
  float _PBRMetallic = 0;       // 0 to 1
  float _PBRRoughness = 0;      // 0 to 1
  float _PBRAO = 0;             // 0 to 1
};
static_assert(sizeof(TVantrelShaderPassData) == 672);

// Matrices are the engine's row-major records, uploaded as they are: GLSL's M * v is then
// the engine's v x M.
struct TVantrelShaderData {
  TMatrix3D ModelViewProjectionMatrix;
  // The context's current camera matrix.
  TMatrix3D ViewMatrix;
  TMatrix3D ProjectionMatrix;
  // Start, render, last and delta time in seconds.
  TVector3D TimeInfo;
  // Eye position from the view matrix, W = 1.
  TVector3D EyePos;
  // The negated third column of the view matrix.
  TPoint3D ViewDir;
  // Ordinal of TVantrelShadingModel.
  int32_t ShadingModel = 0;
  TVantrelShaderMaterial Material;
  // The enabled lights, packed from index 0.
  TVantrelShaderLight Lights[32];
  int32_t LightsCount = 0;
  // Bit 0: clip plane 0 is enabled; bit 1: translucent geometry is drawn.
  int32_t Options = 0;
  float ShadingIntensity = 0;  // 0 to 10
  float Brightness = 0;        // 0 to 10
  // 1 when fog is on, OR the fog mode's bits.
  int32_t FogMode = 0;
  float FogDensity = 0;
  float FogStart = 0;  // 0.1 to 1000
  float FogEnd = 0;    // 0.1 to 1000
  TAlphaColorF FogColor;
  TVector3D FrustumMin;
  TVector3D FrustumMax;
  TVector3D SceneMin;
  TVector3D SceneMax;
  // The frustum box intersected with the scene boundary.
  TVector3D BoundaryMin;
  TVector3D BoundaryMax;
  // Width and height in pixels, near and far plane.
  TVector3D ViewSize;
  // Clip plane 0 (A, B, C, D), all zero when it is off.
  TVector3D ClippingPlane;
  TVantrelShaderPassData PassData;

  // Everything zero except: Blinn-Phong shading, intensity and brightness 1, view size
  // (0, 0, 1, 1000), the default material block, fog mode 3 with density 0.001, start
  // 100, end 500 and opaque black.
  static TVantrelShaderData Create();
};

static_assert(sizeof(TVantrelShaderData) == 6352);
static_assert(offsetof(TVantrelShaderData, TimeInfo) == 0xC0 && offsetof(TVantrelShaderData, ViewDir) == 0xE0 &&
              offsetof(TVantrelShaderData, ShadingModel) == 0xEC && offsetof(TVantrelShaderData, Material) == 0xF0 &&
              offsetof(TVantrelShaderData, Lights) == 0x380 && offsetof(TVantrelShaderData, LightsCount) == 0x1580 &&
              offsetof(TVantrelShaderData, FogColor) == 0x15A0 && offsetof(TVantrelShaderData, ClippingPlane) == 0x1620 &&
              offsetof(TVantrelShaderData, PassData) == 0x1630);

// ---------------------------------------------------------------------------------------
// The material.

class TContext3D;
class TShaderProgram;
class TTexture;
class TVantrelContext;
class TVantrelDefaultMaterial;
class TVantrelDefaultMaterialSource;
class TVantrelGLSLFragmentShader;
class TVantrelGLSLTextureUniformNode;
class TVantrelGLSLVertexShader;
class TVantrelMaterialBehaviour;
class TVantrelMaterialBehaviourCollection;
class TVantrelNodeBuilder;
class IVantrelMaterialPass;

// A persistent companion that points back at its material.
class TVantrelDefaultMaterialRef : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  virtual void Construct(TVantrelDefaultMaterial* AMaterial);
  TVantrelDefaultMaterial* Material() const { return FMaterial; }

 private:
  TVantrelDefaultMaterial* FMaterial = nullptr;
};

// Which default pool entries the material's defines allow (the source keeps its bitmap
// pool in step with them).
struct TVantrelTextureAllowance {
  bool Texture0 = false;
  bool NormalMapTexture = false;
  bool DisplacementMapTexture = false;
  bool DepthTexture = false;
  bool ReflectionTexture = false;
  bool RefractionTexture = false;
  bool EnvironmentTexture = false;
  bool ShadowMapTexture = false;
  // The maps that the bump map, parallax and PBR kinds keep whatever their defines say: a
  // switch that samples them brings them to any other material too.
  bool SpecularMapTexture = false;
  bool POMTexture = false;
};

// The window a failed shader build of a material in design state is shown in: ATitle
// names the material, AMessage says what failed, AReuse shows it in one shared window.
// The model formats install their log window; with none installed the report goes to
// the log alone.
using TShaderReportWindow =
    std::function<void(const std::string& ATitle, const std::string& AMessage, bool AReuse)>;
void SetShaderReportWindow(TShaderReportWindow AWindow);
const TShaderReportWindow& ShaderReportWindow();

class TVantrelDefaultMaterial : public TCustomMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // ASource may be null (a material of no source).
  virtual void Construct(TVantrelDefaultMaterialSource* ASource);
  ~TVantrelDefaultMaterial() override;

  TVantrelDefaultMaterialRef* Ref() const { return FRef; }
  TVantrelDefaultMaterialSource* Source() const { return FSource; }
  TVantrelTexturePool* Textures() const { return FTextures; }
  TVantrelMaterialBehaviourCollection* Behaviours() const { return FBehaviours; }
  // Copies the items of AValue.
  virtual void SetBehaviours(TVantrelMaterialBehaviourCollection* AValue);
  TVantrelGLSLVertexShader* VertexShaderNode() const { return FVSNode; }
  TVantrelGLSLFragmentShader* FragmentShaderNode() const { return FFSNode; }
  const TVantrelShaderData& ShaderData() const { return FShaderData; }
  TVantrelShaderData& ShaderData() { return FShaderData; }
  const TContextShaderSource& VertexShaderSource() const { return FVSShaderSource; }
  const TContextShaderSource& FragmentShaderSource() const { return FFSShaderSource; }
  const TVantrelTextureAllowance& TextureAllowance() const { return FAllow; }
  // The stage texts changed and are registered again at the next apply.
  bool ShaderProgramOutdated() const { return FUpdateShaderProgram; }
  // The last registered pair did not link; applies do nothing until the next change.
  bool ErrorOnBuildingShader() const { return FErrorOnBuildingShader; }

  // ---- properties ---------------------------------------------------------------------
  virtual TVantrelShadingModel ShadingModel() const;
  virtual void SetShadingModel(TVantrelShadingModel AValue);
  virtual float ShadingIntensity() const { return FShaderData.ShadingIntensity; }
  virtual void SetShadingIntensity(float AValue);
  virtual float Brightness() const { return FShaderData.Brightness; }
  virtual void SetBrightness(float AValue);
  bool MeasureTime() const { return FMeasureTime; }
  virtual void SetMeasureTime(bool AValue);
  virtual double StartTime() const { return FShaderData.TimeInfo.X; }
  virtual void SetStartTime(double AValue) { FShaderData.TimeInfo.X = float(AValue); }
  virtual double RenderTime() const { return FShaderData.TimeInfo.Y; }
  virtual void SetRenderTime(double AValue) { FShaderData.TimeInfo.Y = float(AValue); }
  virtual double LastTime() const { return FShaderData.TimeInfo.Z; }
  virtual void SetLastTime(double AValue) { FShaderData.TimeInfo.Z = float(AValue); }
  virtual double GetDeltaTime() const { return FShaderData.TimeInfo.W; }
  virtual TAlphaColorF Emissive() const { return FShaderData.Material._Emissive; }
  virtual void SetEmissive(const TAlphaColorF& AValue) { FShaderData.Material._Emissive = AValue; }
  virtual TAlphaColorF Diffuse() const { return FShaderData.Material._Diffuse; }
  virtual void SetDiffuse(const TAlphaColorF& AValue) { FShaderData.Material._Diffuse = AValue; }
  virtual TAlphaColorF Ambient() const { return FShaderData.Material._Ambient; }
  virtual void SetAmbient(const TAlphaColorF& AValue) { FShaderData.Material._Ambient = AValue; }
  virtual TAlphaColorF Specular() const { return FShaderData.Material._Specular; }
  virtual void SetSpecular(const TAlphaColorF& AValue) { FShaderData.Material._Specular = AValue; }
  virtual float Shininess() const { return FShaderData.Material._Shininess; }
  virtual void SetShininess(float AValue);
  virtual TAlphaColorF ClippingColor() const {
    const TVector3D& C = FShaderData.Material._Clipping;
    return TAlphaColorF(C.X, C.Y, C.Z, C.W);
  }
  virtual void SetClippingColor(const TAlphaColorF& AValue) {
    FShaderData.Material._Clipping = TVector3D(AValue.R, AValue.G, AValue.B, AValue.A);
  }
  virtual bool UseLighting() const;
  virtual void SetUseLighting(bool AValue);
  virtual bool UseSpecular() const;
  virtual void SetUseSpecular(bool AValue);
  virtual bool UseTexturing() const;
  virtual void SetUseTexturing(bool AValue);
  virtual bool UseTexture0() const;
  virtual void SetUseTexture0(bool AValue);
  virtual bool UseDisplacementMapping() const;
  virtual void SetUseDisplacementMapping(bool AValue);
  virtual bool UseNormalMapping() const;
  virtual void SetUseNormalMapping(bool AValue);
  virtual bool UseSpecularMapping() const;
  virtual void SetUseSpecularMapping(bool AValue);
  virtual bool UseEmissiveTexture() const;
  virtual void SetUseEmissiveTexture(bool AValue);
  virtual bool UseDepthMap() const;
  virtual void SetUseDepthMap(bool AValue);
  virtual bool UseParallaxOcclusion() const;
  virtual void SetUseParallaxOcclusion(bool AValue);
  virtual bool UsePBRAlbedoTexture() const;
  virtual void SetUsePBRAlbedoTexture(bool AValue);
  virtual bool UsePBRMetallicTexture() const;
  virtual void SetUsePBRMetallicTexture(bool AValue);
  virtual bool UsePBRRoughnessTexture() const;
  virtual void SetUsePBRRoughnessTexture(bool AValue);
  virtual bool UsePBRAOTexture() const;
  virtual void SetUsePBRAOTexture(bool AValue);
  virtual bool UsePBREmissiveTexture() const;
  virtual void SetUsePBREmissiveTexture(bool AValue);
  virtual bool UsePBRSpecularTexture() const;
  virtual void SetUsePBRSpecularTexture(bool AValue);
  virtual bool UseVertexColor() const;
  virtual void SetUseVertexColor(bool AValue);
  virtual bool UseColorClipping() const;
  virtual void SetUseColorClipping(bool AValue);
  virtual float NormalIntensity() const { return FNormalIntensity; }
  virtual void SetNormalIntensity(float AValue);
  virtual bool InverseNormalMapping() const { return FInverseNormalMapping; }
  virtual void SetInverseNormalMapping(bool AValue) { FInverseNormalMapping = AValue; }
  virtual int32_t ParallaxLevels() const { return FShaderData.PassData._ParallaxLevels; }
  virtual void SetParallaxLevels(int32_t AValue);
  virtual float AlphaCutoff() const { return FShaderData.Material._AlphaCutoff[1]; }
  virtual void SetAlphaCutoff(float AValue) { FShaderData.Material._AlphaCutoff[1] = AValue; }
  virtual bool UseAlphaCutoff() const;
  virtual void SetUseAlphaCutoff(bool AValue);
  virtual TVantrelTonemapping Tonemapping() const { return FTonemapping; }
  virtual void SetTonemapping(TVantrelTonemapping AValue);
  virtual float TonemappingExposure() const { return FShaderData.Material._ToneMapExp; }
  virtual void SetTonemappingExposure(float AValue);
  virtual float MetallicBias() const { return FShaderData.PassData._PBRMetallic; }
  virtual void SetMetallicBias(float AValue);
  virtual float RoughnessBias() const { return FShaderData.PassData._PBRRoughness; }
  virtual void SetRoughnessBias(float AValue);
  virtual float AOBias() const { return FShaderData.PassData._PBRAO; }
  virtual void SetAOBias(float AValue);
  virtual float NearLimit() const { return FShaderData.ViewSize.Z; }
  virtual void SetNearLimit(float AValue) { FShaderData.ViewSize.Z = AValue; }
  virtual float FarLimit() const { return FShaderData.ViewSize.W; }
  virtual void SetFarLimit(float AValue) { FShaderData.ViewSize.W = AValue; }
  bool Shadows() const { return FShadows; }
  virtual void SetShadows(bool AValue);
  TVantrelShadowMethod ShadowMethod() const { return FShadowMethod; }
  virtual void SetShadowMethod(TVantrelShadowMethod AValue);
  bool DepthMapping() const { return FDepthMapping; }
  virtual void SetDepthMapping(bool AValue);
  bool Reflections() const { return FReflections; }
  virtual void SetReflections(bool AValue);
  bool Refractions() const { return FRefractions; }
  virtual void SetRefractions(bool AValue);
  bool Environment() const { return FEnvironment; }
  virtual void SetEnvironment(bool AValue);
  virtual float ReflectionPower() const { return FShaderData.PassData._ReflectionPower; }
  virtual void SetReflectionPower(float AValue) { FShaderData.PassData._ReflectionPower = AValue; }
  virtual float RefractionPower() const { return FShaderData.PassData._RefractionPower; }
  virtual void SetRefractionPower(float AValue) { FShaderData.PassData._RefractionPower = AValue; }

  // ---- apply steps, in the order DoApply calls them ------------------------------------
  virtual void DoApplyBehaviours(TVantrelContext* AContext);
  virtual void DoMeasureTime(TVantrelContext* AContext);
  virtual void DoApplySceneData(TVantrelContext* AContext);
  virtual void DoApplyTextures(TVantrelContext* AContext);
  virtual void DoApplyRenderPassTextures(TVantrelContext* AContext);
  virtual void DoApplyShadows(TVantrelContext* AContext);
  virtual void DoApplyReflection(TVantrelContext* AContext);
  virtual void DoApplyRefraction(TVantrelContext* AContext);
  virtual void DoApplyDepthMap(TVantrelContext* AContext);
  virtual void DoApplyEnvironment(TVantrelContext* AContext);
  virtual void DoApplyLights(TVantrelContext* AContext);
  virtual void DoApplyFog(TVantrelContext* AContext);

  // ---- build steps --------------------------------------------------------------------
  // A sampler node for ABuilder of AEntry's kind, named AName (the entry's name when empty).
  virtual std::unique_ptr<TVantrelGLSLTextureUniformNode> CreateTextureUniformNode(
      TVantrelNodeBuilder* ABuilder, TVantrelTexturePoolEntry* AEntry, const std::string& AName);
  // The sampler variables of one stage (refilling its texture uniform section);
  // AVarIndex counts on. Raises for a stage other than vertex or pixel, and when the
  // builder has no texture uniform section.
  virtual std::vector<TContextShaderVariable> DoGetTextureShaderVariables(TContextShaderKind AKind,
                                                                          int32_t& AVarIndex);
  // Drops the program linked from the current pair from the program cache and forgets
  // the pair (the shaders stay with the shader manager).
  virtual void ReleaseShaderProgram();
  // Registers both stage sources with the shader manager under this material's names.
  virtual void RegisterShaders();
  // "ShaderData" and the behaviours' blocks with AProgram.
  virtual void RegisterUniformBuffers(TContext3D* AContext, TShaderProgram* AProgram);
  virtual void CreateVertexShaderBuilder();
  virtual void BuildVertexShaderSource();
  virtual void UpdateVertexShader();
  virtual void CreateFragmentShaderBuilder();
  virtual void BuildFragmentShaderSource();
  virtual void UpdateFragmentShader();
  virtual void UpdateTextureAllowance();
  virtual void CreateTexturePool();
  // The texture pool made again from ABitmaps, entry for entry.
  virtual void AssignBitmapPool(TVantrelBitmapPool* ABitmaps);

  // Both stages rebuilt and registered again at the next apply.
  void UpdateShaderProgram();
  // "Name (Class)" of the source ("?" for an unnamed source or none): how messages name
  // the material.
  std::string SourceTitle() const;
  // Both stage texts built anew, then the platform's change (users repaint).
  void DoChange() override;
  // The first texture pool entry named AName exactly; null when none.
  TVantrelTexturePoolEntry* FindTexturePoolEntryByName(const std::string& AName) const;
  // The names the two stages are registered under ("default-" + 16 hex digits of the
  // material's address + ".fvs" / ".fps").
  std::string VertexShaderName() const;
  std::string PixelShaderName() const;

 protected:
  void DoInitialize() override;
  // Stops after the behaviours when one of them frees the source (the material is orphaned).
  void DoApply(TContext3D* AContext) override;
  // Forgets the source and the behaviours (whose going only the source heard of).
  void DoOrphan() override;

  // AName in or out of both builders (or only the fragment builder).
  void SetDefine(const char* AName, bool AValue);
  void SetFragmentDefine(const char* AName, bool AValue);
  bool DefinedInBoth(const char* AName) const;
  bool DefinedInFragment(const char* AName) const;
  // "USE_TEXTURE" into both builders unless both already have it.
  void EnsureTexturing();
  // A USE_TEXTURE-dependent map switch (the property AProperty): texturing ensured and the
  // map's defines set, or the defines removed; then DoChange and the pool in step.
  void SetMapSwitch(const char* AProperty, std::initializer_list<const char*> ADefines, bool AValue);
  bool MapSwitch(const char* AName) const;
  // The stage build of step 3 for one stage.
  void BuildStageSource(TVantrelNodeBuilder* ABuilder, TContextShaderKind AKind, int32_t& AVarIndex,
                        TContextShaderSource& ASource);
  // The seconds of the platform stopwatch's time stamp.
  static double Now();
  // A feature switch: AChange sets the defines (and rebuilds), then the source's pool is
  // brought in step with the entries the new defines sample (always when ARefresh, else
  // only when they differ). When the pool cannot hold them the material is put back as it
  // was and the switch raises a message naming AProperty and AValue. Switches made inside
  // another switch are part of it.
  void ChangeFeatures(const char* AProperty, bool AValue, bool ARefresh, const std::function<void()>& AChange);
  // The report of a pair that did not compile or link, once, naming the source.
  void ReportBuildFailure(const std::string& AMessage);
  // Reflections or refractions (AField, ADefine): on clears the environment.
  void SetPassSwitch(const char* AProperty, bool& AField, const char* ADefine, bool AValue);
  struct TFeatureState;

  TVantrelDefaultMaterialRef* FRef = nullptr;
  TVantrelDefaultMaterialSource* FSource = nullptr;
  TVantrelShaderData FShaderData;
  float FNormalIntensity = 1.0f;
  bool FInverseNormalMapping = false;
  TVantrelGLSLVertexShader* FVSNode = nullptr;
  TContextShaderSource FVSShaderSource;
  int32_t FVSVarIndex = 0;
  TVantrelGLSLFragmentShader* FFSNode = nullptr;
  TContextShaderSource FFSShaderSource;
  int32_t FFSVarIndex = 0;
  bool FErrorOnBuildingShader = false;
  bool FUpdateShaderProgram = false;
  TVantrelTextureAllowance FAllow;
  TStopwatch FStopWatch;
  bool FMeasureTime = false;
  TVantrelTexturePool* FTextures = nullptr;
  TVantrelMaterialBehaviourCollection* FBehaviours = nullptr;
  bool FShadows = false;
  TVantrelShadowMethod FShadowMethod = TVantrelShadowMethod::ShadowMapping;
  TVantrelTonemapping FTonemapping = TVantrelTonemapping::tmNone;
  bool FReflections = false;
  bool FRefractions = false;
  bool FDepthMapping = false;
  bool FEnvironment = false;
  int FFeatureChanges = 0;
};

// ---------------------------------------------------------------------------------------
// The source.

// The material definition a source was last loaded from (or made from by the material
// factory, which finds sources made earlier by it). Definitions are not platform objects,
// so sources keep it here rather than in the platform's TagObject.
class IVantrelMaterialDefinitionHolder {
 public:
  virtual ~IVantrelMaterialDefinitionHolder() = default;
  TMaterialDef* MaterialDefinition() const { return FMaterialDefinition; }
  void SetMaterialDefinition(TMaterialDef* AValue) { FMaterialDefinition = AValue; }

 private:
  TMaterialDef* FMaterialDefinition = nullptr;
};

class TVantrelDefaultMaterialSource : public TMaterialSource,
                                      public IVantrelMeshMaterialSource,
                                      public IVantrelMaterialDefinitionHolder {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  ~TVantrelDefaultMaterialSource() override;
  void Loaded() override;

  TVantrelDefaultMaterial* DefaultMaterial() const { return static_cast<TVantrelDefaultMaterial*>(Material()); }
  TVantrelBitmapPool* Bitmaps() const { return FBitmaps; }
  virtual void SetBitmaps(TVantrelBitmapPool* AValue);
  // The render passes the material binds, by input name (a cleared pass keeps its key).
  const TDictionary<std::string, TComponent*>& Inputs() const { return FInputs; }

  // A new source owned by AOwner and loaded from ADef when that is a material definition.
  static TVantrelDefaultMaterialSource* CreateFromDefinition(TComponent* AOwner, TCustomDef* ADef);
  // The nearest enclosing model (class "Vantrel.Model.TVantrelModel" or derived); null when none.
  TFmxObject* FindModel() const;
  TVantrelBitmapPoolEntry* FindBitmapEntryByName(const std::string& AName) const;
  TBitmap* FindBitmapByName(const std::string& AName) const;
  // RefreshTextures.
  void UpdateDefaultBitmaps();

  // ---- properties (forwarded to the material unless stated) ---------------------------
  virtual bool MeasureTime() const;
  virtual void SetMeasureTime(bool AValue);
  virtual TAlphaColorF EmissiveF() const;
  virtual void SetEmissiveF(const TAlphaColorF& AValue);
  virtual TAlphaColorF AmbientF() const;
  virtual void SetAmbientF(const TAlphaColorF& AValue);
  virtual TAlphaColorF DiffuseF() const;
  virtual void SetDiffuseF(const TAlphaColorF& AValue);
  virtual TAlphaColorF SpecularF() const;
  virtual void SetSpecularF(const TAlphaColorF& AValue);
  virtual TAlphaColorF ClippingColorF() const;
  virtual void SetClippingColorF(const TAlphaColorF& AValue);
  virtual TAlphaColor Emissive() const { return EmissiveF().ToAlphaColor(); }
  virtual void SetEmissive(TAlphaColor AValue) { SetEmissiveF(TAlphaColorF::Create(AValue)); }
  virtual TAlphaColor Ambient() const { return AmbientF().ToAlphaColor(); }
  virtual void SetAmbient(TAlphaColor AValue) { SetAmbientF(TAlphaColorF::Create(AValue)); }
  // Color and Diffuse are one value.
  virtual TAlphaColor Color() const { return DiffuseF().ToAlphaColor(); }
  virtual void SetColor(TAlphaColor AValue) { SetDiffuseF(TAlphaColorF::Create(AValue)); }
  TAlphaColor Diffuse() const { return Color(); }
  void SetDiffuse(TAlphaColor AValue) { SetColor(AValue); }
  virtual TAlphaColor Specular() const { return SpecularF().ToAlphaColor(); }
  virtual void SetSpecular(TAlphaColor AValue) { SetSpecularF(TAlphaColorF::Create(AValue)); }
  virtual float Shininess() const;
  virtual void SetShininess(float AValue);
  virtual TAlphaColor ClippingColor() const { return ClippingColorF().ToAlphaColor(); }
  virtual void SetClippingColor(TAlphaColor AValue) { SetClippingColorF(TAlphaColorF::Create(AValue)); }
  virtual float NormalIntensity() const;
  virtual void SetNormalIntensity(float AValue);
  virtual bool InverseNormalMapping() const;
  virtual void SetInverseNormalMapping(bool AValue);
  virtual int32_t ParallaxLevels() const;
  virtual void SetParallaxLevels(int32_t AValue);
  virtual float MetallicBias() const;
  void SetMetallicBias(float AValue) override;
  virtual float RoughnessBias() const;
  void SetRoughnessBias(float AValue) override;
  virtual float AOBias() const;
  void SetAOBias(float AValue) override;
  virtual bool UseLighting() const;
  virtual void SetUseLighting(bool AValue);
  virtual bool UseSpecular() const;
  virtual void SetUseSpecular(bool AValue);
  virtual bool UseTexturing() const;
  virtual void SetUseTexturing(bool AValue);
  virtual bool UseTexture0() const;
  // Then UpdateDefaultBitmaps.
  virtual void SetUseTexture0(bool AValue);
  virtual bool UseDisplacementMapping() const;
  virtual void SetUseDisplacementMapping(bool AValue);
  virtual bool UseNormalMapping() const;
  virtual void SetUseNormalMapping(bool AValue);
  virtual bool UseSpecularMapping() const;
  virtual void SetUseSpecularMapping(bool AValue);
  virtual bool UseEmissiveTexture() const;
  virtual void SetUseEmissiveTexture(bool AValue);
  virtual bool UseDepthMap() const;
  virtual void SetUseDepthMap(bool AValue);
  virtual bool UseParallaxOcclusion() const;
  virtual void SetUseParallaxOcclusion(bool AValue);
  virtual bool UsePBRAlbedoTexture() const;
  virtual void SetUsePBRAlbedoTexture(bool AValue);
  virtual bool UsePBRMetallicTexture() const;
  virtual void SetUsePBRMetallicTexture(bool AValue);
  virtual bool UsePBRRoughnessTexture() const;
  virtual void SetUsePBRRoughnessTexture(bool AValue);
  virtual bool UsePBRAOTexture() const;
  virtual void SetUsePBRAOTexture(bool AValue);
  virtual bool UsePBREmissiveTexture() const;
  virtual void SetUsePBREmissiveTexture(bool AValue);
  virtual bool UsePBRSpecularTexture() const;
  virtual void SetUsePBRSpecularTexture(bool AValue);
  virtual bool UseVertexColor() const;
  virtual void SetUseVertexColor(bool AValue);
  virtual bool UseColorClipping() const;
  virtual void SetUseColorClipping(bool AValue);
  virtual float AlphaCutoff() const;
  virtual void SetAlphaCutoff(float AValue);
  virtual bool UseAlphaCutoff() const;
  virtual void SetUseAlphaCutoff(bool AValue);
  virtual TVantrelTonemapping Tonemapping() const;
  virtual void SetTonemapping(TVantrelTonemapping AValue);
  virtual float TonemappingExposure() const;
  virtual void SetTonemappingExposure(float AValue);
  virtual float NearLimit() const;
  virtual void SetNearLimit(float AValue);
  virtual float FarLimit() const;
  virtual void SetFarLimit(float AValue);
  // The tiling of bitmap entry AIndex; the zero point without a pool.
  virtual TPointF GetTextureTiling(int AIndex) const;
  virtual void SetTextureTiling(int AIndex, const TPointF& AValue);
  // The pictures of the entries "Texture0", "NormalMapTexture", "DisplacementMapTexture".
  // Without the entry: null in design state, else "... not activated in material".
  virtual TBitmap* Texture() const;
  virtual void SetTexture(TBitmap* AValue);
  virtual TBitmap* NormalMap() const;
  virtual void SetNormalMap(TBitmap* AValue);
  virtual TBitmap* DisplacementMap() const;
  virtual void SetDisplacementMap(TBitmap* AValue);
  // The material block's displacement (xyz scale, w strength), without a rebuild.
  virtual TVector3D Displacement() const;
  virtual void SetDisplacement(const TVector3D& AValue);
  virtual TVantrelShadingModel ShadingModel() const;
  virtual void SetShadingModel(TVantrelShadingModel AValue);
  virtual float ShadingIntensity() const;
  virtual void SetShadingIntensity(float AValue);
  virtual float Brightness() const;
  virtual void SetBrightness(float AValue);
  virtual TComponent* DepthPass() const;
  // Also switches the material's depth mapping on for a pass, off without.
  virtual void SetDepthPass(TComponent* AValue);
  virtual float ReflectionPower() const;
  void SetReflectionPower(float AValue) override;
  virtual float RefractionPower() const;
  void SetRefractionPower(float AValue) override;
  virtual TComponent* ReflectionPass() const;
  virtual void SetReflectionPass(TComponent* AValue);
  virtual TComponent* RefractionPass() const;
  virtual void SetRefractionPass(TComponent* AValue);
  virtual TComponent* EnvironmentPass() const;
  void SetEnvironmentPass(TComponent* AValue) override;
  virtual bool Shadows() const;
  // Then UpdateDefaultBitmaps.
  virtual void SetShadows(bool AValue);
  TVantrelShadowMethod ShadowMethod() const;
  virtual void SetShadowMethod(TVantrelShadowMethod AValue);
  virtual bool Reflections() const;
  void SetReflections(bool AValue) override;
  virtual bool Refractions() const;
  void SetRefractions(bool AValue) override;
  virtual bool Environment() const;
  void SetEnvironment(bool AValue) override;
  // The input "ShadowMapTexture<AIndex>"; null when absent.
  virtual TComponent* GetShadowMapPass(int AIndex) const;
  virtual void SetShadowMapPass(int AIndex, TComponent* AValue);
  TComponent* MainShadowMapPass() const { return GetShadowMapPass(0); }
  void SetMainShadowMapPass(TComponent* AValue) { SetShadowMapPass(0, AValue); }
  // The user's hook texts: the lines of the first vertex (surface) hook function node;
  // null without builder or node. Setting them rebuilds the material.
  virtual TStringList* VertexShader() const;
  virtual void SetVertexShader(const TStringList& AValue);
  virtual TStringList* SurfaceShader() const;
  virtual void SetSurfaceShader(const TStringList& AValue);
  // The material's behaviour collection (null while the source is being destroyed).
  virtual TVantrelMaterialBehaviourCollection* Behaviours() const;
  virtual void SetBehaviours(TVantrelMaterialBehaviourCollection* AValue);

  // ---- pool upkeep and definitions -----------------------------------------------------
  virtual void DoOnContextReset();
  virtual void CreateBitmapPool();
  // Each default entry exists exactly while the material allows it; then DoOnBitmapsUpdate.
  virtual void SyncBitmapEntries();
  virtual void RefreshTextures();
  // Adds or updates the entry AName. Raises when the pool holds 16 entries and AName is
  // not one of them, and for an empty name; an entry of another texture kind is replaced.
  // While the pool's upkeep is only planned (PlannedBitmapEntries) it changes nothing and
  // returns null.
  virtual TVantrelBitmapPoolEntry* AddBitmapToPool(const std::string& AName, TPixelFormatEx AComps,
                                                   TPixelFormatEx AFormat, TVantrelTextureDataType ADataType,
                                                   bool AIsDynamic, bool AIgnoreInArray, bool AProtectFormatSettings,
                                                   TContextShaderKind AShaderKind, TVantrelTextureKind AKind);
  // The material's texture pool made again from the bitmap pool (each picture makes its
  // GPU texture anew), then the material rebuilt.
  virtual void DoOnBitmapsUpdate(TObject* ASender);
  virtual void LoadFromDefinition(TCustomDef* ADef);
  virtual void StoreToDefinition(TCustomDef* ADef);
  // The behaviour's item index; -1 when none.
  int IndexOfMaterialBehaviour(TVantrelMaterialBehaviour* ABehaviour) const;
  // ---- IVantrelMeshMaterialSource ------------------------------------------------------
  TComponent* GetEnvironmentPass() const override { return EnvironmentPass(); }
  void AttachMaterialBehaviour(TFmxObject* ABehaviour) override;
  void DetachMaterialBehaviour(TFmxObject* ABehaviour) override;
  bool MaterialBehaviourAttached(TFmxObject* ABehaviour) const override;
  std::vector<TFmxObject*> MaterialBehaviours() const override;
  virtual void ClearMaterialsBehaviours();
  // Removes the entry AName (and the material's texture entry of its picture); nothing
  // without one.
  void RemoveBitmapFromPool(const std::string& AName);

  // The stage builders' texture entries: the material's default pool entries.
  static constexpr int MaxPoolEntries = 16;
  // The shadow maps the generated shaders sample (the first one): the pool keeps an entry
  // for each while shadows are on. Passes of the other indices stay inputs.
  static constexpr int SampledShadowMaps = 1;
  // The names of the pool's entries in order.
  std::vector<std::string> BitmapEntryNames() const;

 protected:
  TMaterial* CreateMaterial() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The pool's update and removal handlers bound to this source.
  void BindBitmapPool();
  // Component AIndex of Displacement: X, Y, Z for 0 to 2, W for any other index.
  float DisplacementComponent(int AIndex) const;
  void SetDisplacementComponent(int AIndex, float AValue);
  // The input AName as a pass; null when absent or cleared.
  IVantrelMaterialPass* InputPass(const std::string& AName) const;
  void SetInput(const std::string& AName, TComponent* AValue);
  // The picture of entry AName: null in design state without it, else the error.
  TBitmap* EntryBitmap(const std::string& AName, const char* AMessage) const;
  void SetEntryBitmap(const std::string& AName, const char* AMessage, TBitmap* AValue);

  int32_t FContextResetOvrId = 0;
  TVantrelBitmapPool* FBitmaps = nullptr;
  TDictionary<std::string, TComponent*> FInputs;

  // Whether feature switches bring the pool in step at once: the pool exists and the
  // source is neither being read from a form (Loaded does it then) nor destroyed.
  bool KeepsPoolInStep() const;
  // The entry names SyncBitmapEntries would leave, without changing anything.
  std::vector<std::string> PlannedBitmapEntries();
  // Whether the pool may hold AEntries entries: 16, or as many as it already has.
  bool HasRoomFor(size_t AEntries) const;
  // SyncBitmapEntries once PlannedBitmapEntries has shown that the pool holds the result:
  // entries are added before others go without the limit being hit on the way.
  void SyncPlannedBitmapEntries();
  // Whether the pool's upkeep is being planned.
  bool PlanningPool() const { return FPlan != nullptr; }

  friend class TVantrelDefaultMaterial;

 private:
  // Entry names and texture kinds.
  using TPoolPlan = std::vector<std::pair<std::string, TVantrelTextureKind>>;
  // SyncBitmapEntries planning into APlan (when given) or with its result known to fit
  // (APlanned); both are put back after.
  void SyncBitmapEntriesAs(TPoolPlan* APlan, bool APlanned);

  // The planned entries while PlannedBitmapEntries runs.
  TPoolPlan* FPlan = nullptr;
  bool FPoolPlanned = false;
};

// A map switch of the source by the name definitions store it under.
struct TVantrelMapSwitch {
  const char* Name;
  bool (TVantrelDefaultMaterialSource::*Get)() const;
  void (TVantrelDefaultMaterialSource::*Set)(bool);
};
// The eleven map switches of the definition extension "Maps", the six PBR texture switches
// ("UsePBR...") last.
std::span<const TVantrelMapSwitch> MapSwitches();
// The six PBR texture switches, albedo first.
std::span<const TVantrelMapSwitch> PBRTextureSwitches();

// The pass input key of shadow map AIndex ("ShadowMapTexture<AIndex>").
std::string ShadowMapInputName(int AIndex);

void InitializeMaterialDefault();
void FinalizeMaterialDefault();

}  // namespace vantrel
