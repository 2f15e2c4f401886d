// The background of a scene: a large cube around the camera drawn with a material of its
// own that paints a cube map made of six side pictures, a procedural sky (scattering with
// sun, moon crescent, stars and clouds) or one flat colour. The viewport draws sky boxes
// first and never culls them. Its settings travel as one uniform block and as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/scene/cube.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/material.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/time.h"

namespace vantrel {

class TJSONObject;
class TStream;
class TTexture;
class TVantrelTextureBitmap;
class TVantrelSkyBoxMaterialSource;
class TEnumTypeInfo;
enum class TVantrelCubeMapFace : uint8_t;

enum class TVantrelSkyBoxMode : uint8_t { CubeMapSkyBox, ProceduralSkyBox, Blank };
const TEnumTypeInfo* GetTypeInfo(const TVantrelSkyBoxMode*);

// The single-valued settings of the sky, each with its range.
enum class TSkyBoxSingle : uint8_t {
  CrescentMoon,
  MoonSurface,
  DepolarizationFactor,
  Luminance,
  MieCoefficient,
  MieDirectionalG,
  MieV,
  MieZenithLength,
  NumMolecules,
  Rayleigh,
  RayleighZenithLength,
  RefractiveIndex,
  SunAngularDiameterDegrees,
  SunIntensityFactor,
  SunIntensityFalloffSteepness,
  TonemapWeighting,
  Turbidity,
  Inclination,
  Azimuth,
  StarDensity,
  StarProbe,
  StarSize,
  StarSpark,
  StarBrightness,
  CloudFrequency,
  CloudAmplitude
};
inline constexpr int SkyBoxSingleCount = 26;

// The std140 block "SkyBoxShaderData", uploaded byte for byte.
struct TSkyBoxShaderData {
  TMatrix3D ModelViewProjMatrix;
  TMatrix3D ModelMatrix;
  TMatrix3D ViewMatrix;
  TMatrix3D ProjMatrix;
  TVector3D TimeInfo;
  TVector3D EyePos;
  TAlphaColorF Diffuse;
  TAlphaColorF Emissive;
  TVector3D Resolution;
  TPointF CrescentOfs;
  float CrescentMoon;
  float MoonSurface;
  float DepolarizationFactor;
  float Luminance;
  float MieCoefficient;
  float MieDirectionalG;
  float MieV;
  float MieZenithLength;
  uint8_t Reserve1[8];
  TVector3D MieKCoefficient;
  TPoint3D Primaries;
  float NumMolecules;
  float Rayleigh;
  float RayleighZenithLength;
  float RefractiveIndex;
  float SunAngularDiameterDegrees;
  float SunIntensityFactor;
  float SunIntensityFalloffSteepness;
  float TonemapWeighting;
  float Turbidity;
  float Inclination;
  float Azimuth;
  float StarDensity;
  float StarProbe;
  float StarSize;
  float StarSpark;
  float StarBrightness;
  float Reserve2;
  TAlphaColorF StarColor;
  TAlphaColorF CloudColor;
  int32_t CloudIterations;
  float CloudFrequency;
  float CloudAmplitude;
  int32_t FogMode;
  float FogDensity;
  float FogStart;
  float FogEnd;
  float Reserve3;
  TAlphaColorF FogColor;
  TVector3D Settings;

  // Zeros, then the defaults; a preset other than 0 has the smaller sun (0.05).
  static TSkyBoxShaderData Create(int APreset);
  void Reset(int APreset);
  float& Single(TSkyBoxSingle AField);
  float Single(TSkyBoxSingle AField) const { return const_cast<TSkyBoxShaderData*>(this)->Single(AField); }
  // The settings as JSON (matrices, time, resolution, eye and fog are not part of it).
  std::unique_ptr<TJSONObject> ToJSON() const;
  // Takes the members that are there and of the right kind, as they are.
  void FromJSON(const TJSONObject& AObject);
};
static_assert(sizeof(TSkyBoxShaderData) == 576);

class TVantrelSkyBoxMaterial : public TCustomMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  virtual void Construct(TVantrelSkyBoxMaterialSource* ASource);
  ~TVantrelSkyBoxMaterial() override;

  TVantrelSkyBoxMode Mode() const { return FMode; }
  void SetMode(TVantrelSkyBoxMode AValue) { FMode = AValue; }
  TTexture* CubeMap() const { return FCubeMap; }
  // Signals a change in every case.
  void SetCubeMap(TTexture* AValue);
  bool AllowFog() const { return FAllowFog; }
  void SetAllowFog(bool AValue) { FAllowFog = AValue; }
  bool StarsEnabled() const { return FStarsEnabled; }
  void SetStarsEnabled(bool AValue) { FStarsEnabled = AValue; }
  bool CloudsEnabled() const { return FCloudsEnabled; }
  void SetCloudsEnabled(bool AValue) { FCloudsEnabled = AValue; }

  const TAlphaColorF& Diffuse() const { return FShaderData.Diffuse; }
  void SetDiffuse(const TAlphaColorF& AValue) { FShaderData.Diffuse = AValue; }
  const TAlphaColorF& Emissive() const { return FShaderData.Emissive; }
  void SetEmissive(const TAlphaColorF& AValue) { FShaderData.Emissive = AValue; }
  const TAlphaColorF& StarColor() const { return FShaderData.StarColor; }
  void SetStarColor(const TAlphaColorF& AValue) { FShaderData.StarColor = AValue; }
  const TAlphaColorF& CloudColor() const { return FShaderData.CloudColor; }
  void SetCloudColor(const TAlphaColorF& AValue) { FShaderData.CloudColor = AValue; }
  const TPointF& CrescentOfs() const { return FShaderData.CrescentOfs; }
  void SetCrescentOfs(const TPointF& AValue) { FShaderData.CrescentOfs = AValue; }
  // Each component 0..1.
  const TVector3D& MieKCoefficient() const { return FShaderData.MieKCoefficient; }
  void SetMieKCoefficient(const TVector3D& AValue);
  // Each component 1e-9..1.
  const TPoint3D& Primaries() const { return FShaderData.Primaries; }
  void SetPrimaries(const TPoint3D& AValue);
  // 0..16.
  int32_t CloudIterations() const { return FShaderData.CloudIterations; }
  void SetCloudIterations(int32_t AValue);
  // CrescentMoon > 0; writing keeps its magnitude and sets its sign.
  bool Crescent() const { return FShaderData.CrescentMoon > 0; }
  void SetCrescent(bool AValue);

  // The single-valued settings, clamped into their ranges when written.
  float Single(TSkyBoxSingle AField) const { return FShaderData.Single(AField); }
  void SetSingle(TSkyBoxSingle AField, float AValue);
  // Every setting written again through its clamping writer.
  void ClampSettings();

  const TSkyBoxShaderData& ShaderData() const { return FShaderData; }
  void SetShaderData(const TSkyBoxShaderData& AValue) { FShaderData = AValue; }

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;

 private:
  std::string ShaderName(const char* APrefix, const char* AExtension) const;

  TVantrelSkyBoxMaterialSource* FSource = nullptr;
  TVantrelSkyBoxMode FMode = TVantrelSkyBoxMode::ProceduralSkyBox;
  TTexture* FCubeMap = nullptr;
  bool FAllowFog = true;
  bool FStarsEnabled = true;
  bool FCloudsEnabled = true;
  TStopwatch FStopWatch;
  TSkyBoxShaderData FShaderData = TSkyBoxShaderData::Create(0);
  bool FShaderDataRegistered = false;
  bool FMissingCubeMapLogged = false;
  TContextShader* FPrevVS = nullptr;
  TContextShader* FPrevFS = nullptr;
  TContextShader* FVertexShader2 = nullptr;
  TContextShader* FPixelShader2 = nullptr;
  TContextShader* FPixelShader3 = nullptr;
};

class TVantrelSkyBoxMaterialSource : public TMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  ~TVantrelSkyBoxMaterialSource() override;

  TVantrelSkyBoxMaterial* SkyMaterial() const { return static_cast<TVantrelSkyBoxMaterial*>(Material()); }
  TVantrelSkyBoxMode Mode() const { return SkyMaterial()->Mode(); }
  void SetMode(TVantrelSkyBoxMode AValue) { SkyMaterial()->SetMode(AValue); }
  bool AllowFog() const { return SkyMaterial()->AllowFog(); }
  void SetAllowFog(bool AValue) { SkyMaterial()->SetAllowFog(AValue); }
  TAlphaColorF Diffuse() const { return SkyMaterial()->Diffuse(); }
  void SetDiffuse(const TAlphaColorF& AValue) { SkyMaterial()->SetDiffuse(AValue); }
  TAlphaColorF Emissive() const { return SkyMaterial()->Emissive(); }
  void SetEmissive(const TAlphaColorF& AValue) { SkyMaterial()->SetEmissive(AValue); }
  // The owned cube map; the writer copies the given picture into it.
  TVantrelTextureBitmap* CubeMap() const { return FCubeMap; }
  void SetCubeMap(TVantrelTextureBitmap* AValue);
  // The material's cube map becomes the cube map's texture (none while it is empty).
  void RefreshCubeMap();

 protected:
  TMaterial* CreateMaterial() override;

 private:
  TVantrelTextureBitmap* FCubeMap = nullptr;
  int FContextResetOvrId = 0;
};

// The sky box's single-valued settings, passed to its material.
#define VANTREL_SKY_BOX_SINGLE(Name)                                          \
  float Name() const { return Single(TSkyBoxSingle::Name); }                  \
  void Set##Name(float AValue) { SetSingle(TSkyBoxSingle::Name, AValue); }

class TVantrelSkyBox : public TVantrelCube {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;
  ~TVantrelSkyBox() override;

  TVantrelSkyBoxMaterialSource* SkyMaterialSource() const { return FMaterial; }
  TVantrelSkyBoxMaterial* SkyMaterial() const { return FMaterial->SkyMaterial(); }

  TVantrelSkyBoxMode Mode() const { return FMaterial->Mode(); }
  // Also rebuilds the mesh.
  void SetMode(TVantrelSkyBoxMode AValue);
  bool AllowFog() const { return FMaterial->AllowFog(); }
  void SetAllowFog(bool AValue) { FMaterial->SetAllowFog(AValue); }

  // The side pictures by face (PositiveX 0 .. NegativeZ 5).
  TVantrelTextureBitmap* GetTexture(int AIndex) const;
  // Copies a square picture whose edge is a power of two into the side; raises for any
  // other picture (none or an empty one included) and keeps the side. A side is emptied
  // through its own bitmap (GetTexture(i)->SetSize(0, 0)).
  void SetTexture(int AIndex, TBitmap* AValue);
  // APath + "negz" + AFileExt ... "posx": the six faces from image files.
  void LoadCubeMapFacesFromPath(const std::string& APath, const std::string& AFileExt);

  TAlphaColor Diffuse() const { return SkyMaterial()->Diffuse().ToAlphaColor(); }
  void SetDiffuse(TAlphaColor AValue) { SkyMaterial()->SetDiffuse(TAlphaColorF::Create(AValue)); }
  TAlphaColor Emissive() const { return SkyMaterial()->Emissive().ToAlphaColor(); }
  void SetEmissive(TAlphaColor AValue) { SkyMaterial()->SetEmissive(TAlphaColorF::Create(AValue)); }
  TAlphaColor StarColor() const { return SkyMaterial()->StarColor().ToAlphaColor(); }
  void SetStarColor(TAlphaColor AValue) { SkyMaterial()->SetStarColor(TAlphaColorF::Create(AValue)); }
  TAlphaColor CloudColor() const { return SkyMaterial()->CloudColor().ToAlphaColor(); }
  void SetCloudColor(TAlphaColor AValue) { SkyMaterial()->SetCloudColor(TAlphaColorF::Create(AValue)); }

  TPointF CrescentOfs() const { return SkyMaterial()->CrescentOfs(); }
  void SetCrescentOfs(const TPointF& AValue) { SkyMaterial()->SetCrescentOfs(AValue); }
  TVector3D MieKCoefficient() const { return SkyMaterial()->MieKCoefficient(); }
  void SetMieKCoefficient(const TVector3D& AValue) { SkyMaterial()->SetMieKCoefficient(AValue); }
  TPoint3D Primaries() const { return SkyMaterial()->Primaries(); }
  void SetPrimaries(const TPoint3D& AValue) { SkyMaterial()->SetPrimaries(AValue); }
  // One component (0..3 for MieKCoefficient, 0..2 for Primaries) through the clamping writer.
  float MieKCoefficientComponent(int AIndex) const;
  void SetMieKCoefficientComponent(int AIndex, float AValue);
  float PrimariesComponent(int AIndex) const;
  void SetPrimariesComponent(int AIndex, float AValue);

  bool Crescent() const { return SkyMaterial()->Crescent(); }
  void SetCrescent(bool AValue) { SkyMaterial()->SetCrescent(AValue); }
  bool StarsEnabled() const { return SkyMaterial()->StarsEnabled(); }
  void SetStarsEnabled(bool AValue) { SkyMaterial()->SetStarsEnabled(AValue); }
  bool CloudsEnabled() const { return SkyMaterial()->CloudsEnabled(); }
  void SetCloudsEnabled(bool AValue) { SkyMaterial()->SetCloudsEnabled(AValue); }
  int32_t CloudIterations() const { return SkyMaterial()->CloudIterations(); }
  void SetCloudIterations(int32_t AValue) { SkyMaterial()->SetCloudIterations(AValue); }

  float Single(TSkyBoxSingle AField) const { return SkyMaterial()->Single(AField); }
  void SetSingle(TSkyBoxSingle AField, float AValue) { SkyMaterial()->SetSingle(AField, AValue); }
  VANTREL_SKY_BOX_SINGLE(CrescentMoon)
  VANTREL_SKY_BOX_SINGLE(MoonSurface)
  VANTREL_SKY_BOX_SINGLE(DepolarizationFactor)
  VANTREL_SKY_BOX_SINGLE(Luminance)
  VANTREL_SKY_BOX_SINGLE(MieCoefficient)
  VANTREL_SKY_BOX_SINGLE(MieDirectionalG)
  VANTREL_SKY_BOX_SINGLE(MieV)
  VANTREL_SKY_BOX_SINGLE(MieZenithLength)
  VANTREL_SKY_BOX_SINGLE(NumMolecules)
  VANTREL_SKY_BOX_SINGLE(Rayleigh)
  VANTREL_SKY_BOX_SINGLE(RayleighZenithLength)
  VANTREL_SKY_BOX_SINGLE(RefractiveIndex)
  VANTREL_SKY_BOX_SINGLE(SunAngularDiameterDegrees)
  VANTREL_SKY_BOX_SINGLE(SunIntensityFactor)
  VANTREL_SKY_BOX_SINGLE(SunIntensityFalloffSteepness)
  VANTREL_SKY_BOX_SINGLE(TonemapWeighting)
  VANTREL_SKY_BOX_SINGLE(Turbidity)
  VANTREL_SKY_BOX_SINGLE(Inclination)
  VANTREL_SKY_BOX_SINGLE(Azimuth)
  VANTREL_SKY_BOX_SINGLE(StarDensity)
  VANTREL_SKY_BOX_SINGLE(StarProbe)
  VANTREL_SKY_BOX_SINGLE(StarSize)
  VANTREL_SKY_BOX_SINGLE(StarSpark)
  VANTREL_SKY_BOX_SINGLE(StarBrightness)
  VANTREL_SKY_BOX_SINGLE(CloudFrequency)
  VANTREL_SKY_BOX_SINGLE(CloudAmplitude)

  // Width, height and depth.
  TPoint3D Size() const { return TPoint3D(Width(), Height(), Depth()); }
  void SetSize(const TPoint3D& AValue) { TControl3D::SetSize(AValue.X, AValue.Y, AValue.Z); }
  using TControl3D::SetSize;

  // The whole block of the material (matrices and fog are refilled at the next draw).
  TSkyBoxShaderData GetConfiguration() const { return SkyMaterial()->ShaderData(); }
  void SetConfiguration(const TSkyBoxShaderData& AProps) { SkyMaterial()->SetShaderData(AProps); }
  std::unique_ptr<TJSONObject> ToJSON() const;
  // The defaults, then the members of AObject, each through its clamping writer.
  void FromJSON(const TJSONObject& AObject);
  // Compact UTF-8 JSON at the stream's position.
  void SaveToStream(TStream& AStream) const;
  void SaveToFile(const std::string& AFileName) const;
  // The rest of the stream from its position as one JSON object; raises (and keeps the
  // settings) for text that is not one.
  void LoadFromStream(TStream& AStream);
  void LoadFromFile(const std::string& AFileName);

  void RebuildMesh() { TVantrelCube::RebuildMesh(true); }
  // A copy shows the source's sky: its mode, switches, settings, side pictures and cube map.
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;

  virtual void CreateSideTextures();
  virtual void FreeSideTextures();
  // Copies changed sides into the material source's cube map (all sides checked first).
  virtual void UpdateCubeMap();

 protected:
  void Render() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  int32_t FSubdivisionsAxes = 128;
  int32_t FSubdivisionsHeight = 128;
  bool FDoUpdateCubeMap = false;
  TVantrelTextureBitmap* FTextures[6] = {};
  TVantrelSkyBoxMaterialSource* FMaterial = nullptr;
};

#undef VANTREL_SKY_BOX_SINGLE

void InitializeSkyBox();
void FinalizeSkyBox();

}  // namespace vantrel
