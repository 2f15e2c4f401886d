/*
 * Implements the sky box behind a scene in four parts. The settings block holds defaults, clamping
 * ranges and a JSON form. The material chooses one of three shader pairs and uploads the block on
 * each draw. The material source owns the cube-map bitmap. The cube component owns six side
 * bitmaps and merges them into that cube map before it renders. Settings written on TVantrelSkyBox
 * go into the material's FShaderData, clamped on the way. DoApply then fills in the matrices,
 * time, resolution, eye and fog, and registers the block on the current program. DoInitialize must
 * have registered the stages before DoApply picks among them.
 */
#include "lib/scene/sky_box.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "lib/context/context.h"
#include "lib/context/shader.h"
#include "lib/context/texturing.h"
#include "lib/scene/sky_box_shaders.h"
#include "lib/utils/math.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/rtl_math.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/type_info.h"

namespace vantrel {

namespace {

constexpr char SInvalidSideSize[] =
    "Invalid skybox texture size! Skybox texture needs to be even and dimension must be a power of 2 (2^x).";
// The arguments are, in order: the first non-empty side's width, the failing side's width, the
// first side's height and the failing side's height.
constexpr char SUnequalSides[] = "All cubemap textures must have equal dimensions! (width %d <> %d or height %d <> %d)";
constexpr char SNoCubeMap[] = "<WARNING> TVantrelSkyBox - cube map mode without a cube map, the sky is drawn blank";
constexpr char SNotAnObject[] = "TVantrelSkyBox.LoadFromStream(): the sky box settings are not a JSON object";
// DoApply registers the block on a program under this name and looks it up there by the same name,
// so both uses must agree.
constexpr char SShaderDataBlock[] = "SkyBoxShaderData";

// These asserts pin the byte offsets of the uniform block. If a member is moved or resized, or a
// Reserve pad is dropped, the build fails instead of every later uniform shifting quietly.
static_assert(offsetof(TSkyBoxShaderData, TimeInfo) == 256);
static_assert(offsetof(TSkyBoxShaderData, Resolution) == 320);
static_assert(offsetof(TSkyBoxShaderData, CrescentOfs) == 336);
static_assert(offsetof(TSkyBoxShaderData, MieZenithLength) == 372);
static_assert(offsetof(TSkyBoxShaderData, MieKCoefficient) == 384);
static_assert(offsetof(TSkyBoxShaderData, Primaries) == 400);
static_assert(offsetof(TSkyBoxShaderData, NumMolecules) == 412);
static_assert(offsetof(TSkyBoxShaderData, StarBrightness) == 472);
static_assert(offsetof(TSkyBoxShaderData, StarColor) == 480);
static_assert(offsetof(TSkyBoxShaderData, CloudIterations) == 512);
static_assert(offsetof(TSkyBoxShaderData, FogMode) == 524);
static_assert(offsetof(TSkyBoxShaderData, FogColor) == 544);
static_assert(offsetof(TSkyBoxShaderData, Settings) == 560);

// The single-valued settings: JSON key, field and range.
struct TSingleSetting {
  const char* Name;
  // A pointer to member, so Single() and SetSingle() can read and write any setting through the
  // table without a switch.
  float TSkyBoxShaderData::*Field;
  float Min;
  float Max;
};
using DBlock = TSkyBoxShaderData;
// The table is indexed by TSkyBoxSingle's numeric value, so its rows must stay in the enum's
// order. For example, row 8 must be NumMolecules, whose minimum of 100000 keeps ClampSettings from
// leaving it at 0.
constexpr TSingleSetting SingleSettings[SkyBoxSingleCount] = {
    {"CrescentMoon", &DBlock::CrescentMoon, 0, 1},
    {"MoonSurface", &DBlock::MoonSurface, 0, 1},
    {"DepolarizationFactor", &DBlock::DepolarizationFactor, 0, 1},
    {"Luminance", &DBlock::Luminance, 0, 10},
    {"MieCoefficient", &DBlock::MieCoefficient, 0, 1},
    {"MieDirectionalG", &DBlock::MieDirectionalG, 0, 2},
    {"MieV", &DBlock::MieV, 0, 10},
    {"MieZenithLength", &DBlock::MieZenithLength, 0, 10000},
    {"NumMolecules", &DBlock::NumMolecules, 100000, FLT_MAX},
    {"Rayleigh", &DBlock::Rayleigh, 0, 100},
    {"RayleighZenithLength", &DBlock::RayleighZenithLength, 0, 10000},
    {"RefractiveIndex", &DBlock::RefractiveIndex, 0, 2},
    {"SunAngularDiameterDegrees", &DBlock::SunAngularDiameterDegrees, 0, 1},
    {"SunIntensityFactor", &DBlock::SunIntensityFactor, 0, 10000},
    {"SunIntensityFalloffSteepness", &DBlock::SunIntensityFalloffSteepness, 0, 10},
    {"TonemapWeighting", &DBlock::TonemapWeighting, 0, 100},
    {"Turbidity", &DBlock::Turbidity, 0, 100},
    {"Inclination", &DBlock::Inclination, -1, 1},
    {"Azimuth", &DBlock::Azimuth, -1, 1},
    {"StarDensity", &DBlock::StarDensity, 0, 1000},
    {"StarProbe", &DBlock::StarProbe, 0, 100},
    {"StarSize", &DBlock::StarSize, 0, 1000},
    {"StarSpark", &DBlock::StarSpark, 0, 1},
    {"StarBrightness", &DBlock::StarBrightness, 0, 10},
    {"CloudFrequency", &DBlock::CloudFrequency, 0, 1},
    {"CloudAmplitude", &DBlock::CloudAmplitude, -10, 10},
};

// No bounds check: AField must be one of the enum's 26 values.
const TSingleSetting& SettingOf(TSkyBoxSingle AField) { return SingleSettings[size_t(AField)]; }

// A member of the JSON form: a single, a run of floats (colours, vectors) or the integer.
struct TJSONMember {
  const char* Name;
  size_t Offset;
  int Count;  // 1 for singles, else the array's size; 0 for the integer
};
// The macro turns the member name into the JSON key and takes its byte offset, so a member and its
// key cannot drift apart.
#define VANTREL_SKY_MEMBER(Name, Count) {#Name, offsetof(TSkyBoxShaderData, Name), Count}
// The order of this table is the order of the keys in ToJSON's output. A Count above 1 reads that
// many consecutive floats starting at the offset.
constexpr TJSONMember JSONMembers[] = {
    VANTREL_SKY_MEMBER(Diffuse, 4),
    VANTREL_SKY_MEMBER(Emissive, 4),
    VANTREL_SKY_MEMBER(CrescentMoon, 1),
    VANTREL_SKY_MEMBER(MoonSurface, 1),
    VANTREL_SKY_MEMBER(CrescentOfs, 2),
    VANTREL_SKY_MEMBER(DepolarizationFactor, 1),
    VANTREL_SKY_MEMBER(Luminance, 1),
    VANTREL_SKY_MEMBER(MieCoefficient, 1),
    VANTREL_SKY_MEMBER(MieDirectionalG, 1),
    VANTREL_SKY_MEMBER(MieV, 1),
    VANTREL_SKY_MEMBER(MieZenithLength, 1),
    VANTREL_SKY_MEMBER(MieKCoefficient, 4),
    VANTREL_SKY_MEMBER(Primaries, 3),
    VANTREL_SKY_MEMBER(NumMolecules, 1),
    VANTREL_SKY_MEMBER(Rayleigh, 1),
    VANTREL_SKY_MEMBER(RayleighZenithLength, 1),
    VANTREL_SKY_MEMBER(RefractiveIndex, 1),
    VANTREL_SKY_MEMBER(SunAngularDiameterDegrees, 1),
    VANTREL_SKY_MEMBER(SunIntensityFactor, 1),
    VANTREL_SKY_MEMBER(SunIntensityFalloffSteepness, 1),
    VANTREL_SKY_MEMBER(TonemapWeighting, 1),
    VANTREL_SKY_MEMBER(Turbidity, 1),
    VANTREL_SKY_MEMBER(Inclination, 1),
    VANTREL_SKY_MEMBER(Azimuth, 1),
    VANTREL_SKY_MEMBER(StarDensity, 1),
    VANTREL_SKY_MEMBER(StarProbe, 1),
    VANTREL_SKY_MEMBER(StarSize, 1),
    VANTREL_SKY_MEMBER(StarSpark, 1),
    VANTREL_SKY_MEMBER(StarBrightness, 1),
    VANTREL_SKY_MEMBER(StarColor, 4),
    VANTREL_SKY_MEMBER(CloudColor, 4),
    VANTREL_SKY_MEMBER(CloudIterations, 0),
    VANTREL_SKY_MEMBER(CloudFrequency, 1),
    VANTREL_SKY_MEMBER(CloudAmplitude, 1),
};
#undef VANTREL_SKY_MEMBER

// Turns a byte offset into a float pointer inside the block. Only members listed in JSONMembers
// are reached this way.
float* FloatsAt(TSkyBoxShaderData& AData, size_t AOffset) {
  return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(&AData) + AOffset);
}

// Generated stage texts use CR LF line ends.
std::vector<uint8_t> ShaderBytes(const std::string& AText) {
  std::vector<uint8_t> LBytes;
  // Reserves the text size plus about one CR per 16 characters, a guess at the number of line
  // ends.
  LBytes.reserve(AText.size() + AText.size() / 16);
  for (char C : AText) {
    // Each LF becomes CR LF. For example, "a\nb" becomes the four bytes 'a', '\r', '\n', 'b'.
    if (C == '\n') LBytes.push_back('\r');
    LBytes.push_back(uint8_t(C));
  }
  return LBytes;
}

TContextShader* RegisterStage(const std::string& AName, TContextShaderKind AKind, const std::string& AText,
                              std::vector<TContextShaderVariable> AVariables = {}) {
  // Each stage has a single GLSL source. Its variables (such as the CubeMap sampler) are moved
  // into it.
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, "", {TContextShaderSource(TContextShaderArch::GLSL, ShaderBytes(AText), std::move(AVariables))});
}

// A picture's edge is a power of two (log2 of the width has no fraction).
bool IsPowerOfTwoEdge(int AValue) { return AValue > 0 && (AValue & (AValue - 1)) == 0; }

}  // namespace

// ---- TSkyBoxShaderData ------------------------------------------------------------------

TSkyBoxShaderData TSkyBoxShaderData::Create(int APreset) {
  // A default-constructed block is overwritten entirely by Reset.
  TSkyBoxShaderData R;
  R.Reset(APreset);
  return R;
}

void TSkyBoxShaderData::Reset(int APreset) {
  // Zeroes every byte first, so the matrices, the fog, the Reserve pads and anything Reset leaves
  // unset start at 0 before the defaults below.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  Diffuse = TAlphaColorF(1, 1, 1, 1);
  Emissive = TAlphaColorF(0.2f, 0.2f, 1, 0);
  CrescentOfs = TPointF(-0.5f, 0);
  CrescentMoon = 0.03f;
  MoonSurface = 0.5f;
  DepolarizationFactor = 0.01f;
  Luminance = 1.1735f;
  MieCoefficient = 0.0191f;
  MieDirectionalG = 0.793f;
  MieV = 4.042f;
  MieZenithLength = 1600;
  MieKCoefficient = TVector3D(0.686f, 0.678f, 0.666f, 1);
  Primaries = TPoint3D(4.5e-7f, 5.5e-7f, 6.8e-7f);
  NumMolecules = 2.542e25f;
  Rayleigh = 6.77f;
  RayleighZenithLength = 1425;
  RefractiveIndex = 1.000633f;
  // The preset only changes the sun size: 0 gives 0.1, and any other value gives 0.05.
  SunAngularDiameterDegrees = APreset != 0 ? 0.05f : 0.1f;
  SunIntensityFactor = 2069;
  SunIntensityFalloffSteepness = 2.26f;
  TonemapWeighting = 10;
  Turbidity = 4.75f;
  Inclination = 0.4f;
  Azimuth = 0.22f;
  StarDensity = 100;
  StarProbe = 32;
  StarSize = 120;
  StarSpark = 0.2f;
  StarBrightness = 3;
  StarColor = TAlphaColorF(1, 1, 1, 1);
  CloudColor = TAlphaColorF(1, 1, 1, 1);
  CloudIterations = 4;
  CloudFrequency = 0.02f;
  CloudAmplitude = 4;
}

// Returns a reference into this block through the table's member pointer, so writes through it
// bypass the clamping.
float& TSkyBoxShaderData::Single(TSkyBoxSingle AField) { return this->*SettingOf(AField).Field; }

std::unique_ptr<TJSONObject> TSkyBoxShaderData::ToJSON() const {
  auto LObject = std::make_unique<TJSONObject>();
  // The const_cast only lets FloatsAt be reused; the loop below reads and does not write.
  TSkyBoxShaderData& LSelf = const_cast<TSkyBoxShaderData&>(*this);
  for (const TJSONMember& M : JSONMembers) {
    const float* LFloats = FloatsAt(LSelf, M.Offset);
    if (M.Count == 0) {
      // The integer member has Count 0. It is written from CloudIterations directly, and its
      // offset is not read.
      LObject->AddPair(M.Name, int64_t(CloudIterations));
    } else if (M.Count == 1) {
      LObject->AddPair(M.Name, TJSONNumber::FromSingle(LFloats[0]));
    } else {
      // Vectors and colours become JSON arrays. For example, Primaries becomes three numbers in X,
      // Y, Z order.
      auto LArray = std::make_unique<TJSONArray>();
      for (int I = 0; I < M.Count; ++I) LArray->AddSingle(LFloats[I]);
      LObject->AddPair(M.Name, std::move(LArray));
    }
  }
  return LObject;
}

void TSkyBoxShaderData::FromJSON(const TJSONObject& AObject) {
  for (const TJSONMember& M : JSONMembers) {
    const TJSONValue* V = AObject.GetValue(M.Name);
    // A missing key leaves the member unchanged, so a partial object only overrides what it names.
    if (!V) continue;
    if (M.Count <= 1) {
      const auto* N = V->TryAs<TJSONNumber>();
      if (!N) continue;
      if (M.Count == 0)
        CloudIterations = int32_t(EnsureRange<double>(std::trunc(N->AsDouble()), INT32_MIN, INT32_MAX));
      else
        *FloatsAt(*this, M.Offset) = float(N->AsDouble());
      continue;
    }
    const auto* A = V->TryAs<TJSONArray>();
    if (!A) continue;
    float* LFloats = FloatsAt(*this, M.Offset);
    // Only the overlap is written. For example, "Diffuse":[0.5,0.5] sets R and G and keeps B and
    // A; extra items are ignored, and items that are not numbers are skipped.
    for (int I = 0; I < std::min(A->Count(), M.Count); ++I)
      if (const auto* N = A->Items(I)->TryAs<TJSONNumber>()) LFloats[I] = float(N->AsDouble());
  }
}

// ---- TVantrelSkyBoxMaterial -------------------------------------------------------------

TClass TVantrelSkyBoxMaterial::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelSkyBoxMaterial>("TVantrelSkyBoxMaterial", "Vantrel.SkyBox", TCustomMaterial::ClassInfo())
          .Build();
  return LInfo;
}

void TVantrelSkyBoxMaterial::Construct(TVantrelSkyBoxMaterialSource* ASource) {
  // The material keeps the source pointer. The source also reaches the material through
  // SkyMaterial().
  FSource = ASource;
  FMode = TVantrelSkyBoxMode::ProceduralSkyBox;
  FAllowFog = FStarsEnabled = FCloudsEnabled = true;
  // The stopwatch starts here. DoApply sends its elapsed seconds as TimeInfo.X, so the sky's
  // animation time counts from construction.
  FStopWatch = TStopwatch::StartNew();
  FShaderData = TSkyBoxShaderData::Create(0);
  TCustomMaterial::Construct();
}

TVantrelSkyBoxMaterial::~TVantrelSkyBoxMaterial() {
  // The programs hold this material's block and are found by their stages, whose names
  // a later material at the same address reuses: they go with the material.
  TVantrelContext::RemoveProgram(FVertexShader, FPixelShader);
  TVantrelContext::RemoveProgram(FVertexShader2, FPixelShader2);
  // This is the pair used in blank mode and for a cube-map sky without a cube map.
  TVantrelContext::RemoveProgram(FVertexShader2, FPixelShader3);
}

std::string TVantrelSkyBoxMaterial::ShaderName(const char* APrefix, const char* AExtension) const {
  // The object's address is part of each stage name, so two materials alive at once register
  // separate stages. For example, the prefix "SkyBox" and the extension "fvs" give
  // "SkyBox-<address>.fvs".
  return Format("%s-%d.%s", APrefix, int64_t(reinterpret_cast<uintptr_t>(this)), AExtension);
}

void TVantrelSkyBoxMaterial::DoInitialize() {
  using namespace sky_box_shaders;
  // There are two vertex stages. The procedural vertex stage is shared by the procedural and the
  // blank pixel stages.
  FVertexShader = RegisterStage(ShaderName("SkyBox", "fvs"), TContextShaderKind::VertexShader, CubeMapVertexShader());
  FVertexShader2 =
      RegisterStage(ShaderName("SkyBoxProc", "fvs"), TContextShaderKind::VertexShader, ProceduralVertexShader());
  // Only the cube-map pixel stage declares a texture variable, "CubeMap", in texture unit 0.
  // DoApply sets it by that name.
  TContextShaderVariable LCubeMap("CubeMap", TContextShaderVariableKind::Texture, 0, 1);
  LCubeMap.ShaderKind = TContextShaderKind::PixelShader;
  FPixelShader =
      RegisterStage(ShaderName("SkyBox", "fps"), TContextShaderKind::PixelShader, CubeMapFragmentShader(), {LCubeMap});
  FPixelShader2 =
      RegisterStage(ShaderName("SkyBoxProc", "fps"), TContextShaderKind::PixelShader, ProceduralFragmentShader());
  FPixelShader3 = RegisterStage(ShaderName("SkyBoxBlank", "fps"), TContextShaderKind::PixelShader, BlankFragmentShader());
}

void TVantrelSkyBoxMaterial::SetCubeMap(TTexture* AValue) {
  if (FCubeMap != AValue) FCubeMap = AValue;
  // Having a cube map again re-arms the one-time "no cube map" log in DoApply.
  if (FCubeMap) FMissingCubeMapLogged = false;
  DoChange();
}

void TVantrelSkyBoxMaterial::SetMieKCoefficient(const TVector3D& AValue) {
  FShaderData.MieKCoefficient = TVector3D(ClampSingle(AValue.X, 0, 1), ClampSingle(AValue.Y, 0, 1),
                                          ClampSingle(AValue.Z, 0, 1), ClampSingle(AValue.W, 0, 1));
}

void TVantrelSkyBoxMaterial::SetPrimaries(const TPoint3D& AValue) {
  FShaderData.Primaries =
      TPoint3D(ClampSingle(AValue.X, 1e-9f, 1), ClampSingle(AValue.Y, 1e-9f, 1), ClampSingle(AValue.Z, 1e-9f, 1));
}

void TVantrelSkyBoxMaterial::SetCloudIterations(int32_t AValue) {
  // For example, 20 gives 16 and -3 gives 0.
  FShaderData.CloudIterations = ClampInteger(AValue, 0, 16);
}

void TVantrelSkyBoxMaterial::SetCrescent(bool AValue) {
  // The magnitude is kept, and only the sign carries the switch. For example, 0.03 with false
  // gives -0.03. If CrescentMoon is 0, it stays 0, and Crescent() reads false whichever value is
  // written.
  const float LMagnitude = std::fabs(FShaderData.CrescentMoon);
  FShaderData.CrescentMoon = AValue ? LMagnitude : -LMagnitude;
}

void TVantrelSkyBoxMaterial::SetSingle(TSkyBoxSingle AField, float AValue) {
  const TSingleSetting& S = SettingOf(AField);
  // For example, NumMolecules 0 becomes 100000, and Inclination 3 becomes 1.
  FShaderData.*S.Field = ClampSingle(AValue, S.Min, S.Max);
}

void TVantrelSkyBoxMaterial::ClampSettings() {
  // Each single is read and written back through SetSingle, then the three clamped compounds are
  // rewritten. Values already in range are unchanged.
  for (int I = 0; I < SkyBoxSingleCount; ++I) SetSingle(TSkyBoxSingle(I), Single(TSkyBoxSingle(I)));
  SetMieKCoefficient(FShaderData.MieKCoefficient);
  SetPrimaries(FShaderData.Primaries);
  SetCloudIterations(FShaderData.CloudIterations);
}

void TVantrelSkyBoxMaterial::DoApply(TContext3D* AContext) {
  // The defaults here are the cube-map pair, kept only in cube-map mode with a cube map present.
  TContextShader* LVS = FVertexShader;
  TContextShader* LFS = FPixelShader;
  if (FMode == TVantrelSkyBoxMode::ProceduralSkyBox) {
    LVS = FVertexShader2;
    LFS = FPixelShader2;
  } else if (FMode == TVantrelSkyBoxMode::Blank) {
    LVS = FVertexShader2;
    LFS = FPixelShader3;
  } else if (!FCubeMap) {
    // A cube-map sky without a cube map would sample whatever texture the unit last held:
    // it is drawn blank instead, and that is said once.
    if (!FMissingCubeMapLogged) Log.d(SNoCubeMap);
    // The flag is set on every draw without a cube map, so the log appears once until SetCubeMap
    // supplies one again.
    FMissingCubeMapLogged = true;
    LVS = FVertexShader2;
    LFS = FPixelShader3;
  }
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  // A change of pair means a different program. The block registration on the old one is dropped,
  // and the flag is reset so the block is registered on the new program below.
  if (LVS != FPrevVS || LFS != FPrevFS) {
    // The block goes with the pair: the program of the previous pair lets it go.
    if (LContext)
      if (TShaderProgram* LPrevious = TVantrelContext::GetProgram(FPrevVS, FPrevFS))
        LPrevious->ClearUniformBuffers();
    FShaderDataRegistered = false;
    FPrevVS = LVS;
    FPrevFS = LFS;
  }
  AContext->SetShaders(LVS, LFS);
  // Without a TVantrelContext the shaders are still set, but no block is filled or uploaded.
  if (!LContext) return;

  FShaderData.ModelViewProjMatrix = AContext->CurrentModelViewProjectionMatrix();
  FShaderData.ModelMatrix = AContext->CurrentMatrix();
  FShaderData.ViewMatrix = AContext->CurrentCameraMatrix();
  FShaderData.ProjMatrix = AContext->CurrentProjectionMatrix();
  // The context's width and height go in X and Y as floats; Z and W are 0.
  FShaderData.Resolution = TVector3D(float(AContext->Width()), float(AContext->Height()), 0, 0);
  // Milliseconds become seconds. For example, 1500 ms gives 1.5.
  FShaderData.TimeInfo = TVector3D(float(FStopWatch.ElapsedMilliseconds()) / 1000, 0, 0, 0);
  // The texture variable is only bound in cube-map mode with a cube map, the only case in which
  // the cube-map pixel stage was chosen.
  if (FMode == TVantrelSkyBoxMode::CubeMapSkyBox && FCubeMap) AContext->SetShaderVariable("CubeMap", FCubeMap);
  const TPoint3D LEye = AContext->CurrentCameraMatrix().EyePosition();
  FShaderData.EyePos = TVector3D(LEye.X, LEye.Y, LEye.Z, 1);

  const TVantrelFogSettings& LFog = LContext->Fog();
  // With AllowFog off, FogMode is 0 whatever the context's fog is. With fog enabled, bit 0 is set
  // and ORed with the mode's value; for example, a mode value of 2 gives 3.
  FShaderData.FogMode = FAllowFog ? ((LFog.Enabled ? 1 : 0) | int32_t(LFog.Mode)) : 0;
  FShaderData.FogDensity = LFog.Density;
  // The context's fog distances are clamped before upload: FogStart to 0.01..1000 and FogEnd to
  // 1..100000.
  FShaderData.FogStart = ClampSingle(LFog.FogStart, 0.01f, 1000);
  FShaderData.FogEnd = ClampSingle(LFog.FogEnd, 1, 100000);
  FShaderData.FogColor = LFog.Color;
  // The switches travel as floats, 1 or 0, in Settings.X (stars) and Settings.Y (clouds).
  FShaderData.Settings.X = FStarsEnabled ? 1 : 0;
  FShaderData.Settings.Y = FCloudsEnabled ? 1 : 0;
  FShaderData.Settings.Z = 0;

  TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
  if (!LProgram) return;
  // A program linked again behind the material's back lacks the block as well.
  if (!FShaderDataRegistered || LProgram->IndexOfUniformBuffer(SShaderDataBlock) < 0) {
    // The program is given the address of FShaderData, so the block is registered once per program
    // and not on every draw.
    LProgram->RegisterUniformBuffer(SShaderDataBlock, &FShaderData, sizeof(TSkyBoxShaderData));
    FShaderDataRegistered = true;
  }
  // Runs on every draw, after the block has been refilled above.
  LProgram->PushUniformBuffers();
}

// ---- TVantrelSkyBoxMaterialSource -------------------------------------------------------

TClass TVantrelSkyBoxMaterialSource::ClassInfo() {
  using S = TVantrelSkyBoxMaterialSource;
  static const TClass LInfo = TClassBuilder<S>("TVantrelSkyBoxMaterialSource", "Vantrel.SkyBox",
                                               TMaterialSource::ClassInfo())
                                  .Property("Mode", &S::Mode, &S::SetMode)
                                  .Property("AllowFog", &S::AllowFog, &S::SetAllowFog)
                                  .Property("Diffuse", &S::Diffuse, &S::SetDiffuse)
                                  .Property("Emissive", &S::Emissive, &S::SetEmissive)
                                  .Property("CubeMap", &S::CubeMap, &S::SetCubeMap)
                                  .Build();
  return LInfo;
}

void TVantrelSkyBoxMaterialSource::Construct(TComponent* AOwner) {
  // The source owns this bitmap. Any change to it refreshes the material's texture through
  // RefreshCubeMap.
  FCubeMap = TVantrelTextureBitmap::Create();
  FCubeMap->SetKind(TVantrelTextureKind::CubeMap);
  FCubeMap->OnChange = [this](TObject*) { RefreshCubeMap(); };
  TMaterialSource::Construct(AOwner);
  // After a context reset, the texture is fetched again from the bitmap, so the material does not
  // keep the texture it held before the reset.
  FContextResetOvrId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
      [this](const TObject*, const TMessageBase&) { RefreshCubeMap(); });
}

TVantrelSkyBoxMaterialSource::~TVantrelSkyBoxMaterialSource() {
  // Unsubscribes first, so a reset message arriving during destruction no longer calls into this
  // object.
  TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetOvrId);
  // The material drops its texture before the bitmap it came from is freed.
  if (TVantrelSkyBoxMaterial* M = SkyMaterial()) M->SetCubeMap(nullptr);
  FreeAndNil(FCubeMap);
}

TMaterial* TVantrelSkyBoxMaterialSource::CreateMaterial() { return New<TVantrelSkyBoxMaterial>(this); }

void TVantrelSkyBoxMaterialSource::SetCubeMap(TVantrelTextureBitmap* AValue) {
  // The picture is copied into the owned bitmap; the pointer passed in is not kept.
  FCubeMap->Assign(AValue);
  RefreshCubeMap();
}

void TVantrelSkyBoxMaterialSource::RefreshCubeMap() {
  TVantrelSkyBoxMaterial* M = SkyMaterial();
  // The bitmap may not exist yet during Construct, because its OnChange is set before the base
  // Construct.
  if (!M || !FCubeMap) return;
  // An empty bitmap gives the material no cube map, so in cube-map mode DoApply draws blank.
  M->SetCubeMap(FCubeMap->IsEmpty() ? nullptr : FCubeMap->Texture());
}

// ---- TVantrelSkyBox ---------------------------------------------------------------------

const TEnumTypeInfo* GetTypeInfo(const TVantrelSkyBoxMode*) {
  // The names must stay in the enum's order: CubeMapSkyBox 0, ProceduralSkyBox 1, Blank 2.
  static const TEnumTypeInfo LInfo("TVantrelSkyBoxMode", {"CubeMapSkyBox", "ProceduralSkyBox", "Blank"},
                                   sizeof(TVantrelSkyBoxMode));
  return &LInfo;
}

TClass TVantrelSkyBox::ClassInfo() {
  using S = TVantrelSkyBox;
  static const TClass LInfo = [] {
    // The published defaults come from preset 0, so the defaults cannot drift from what Reset
    // writes.
    const TSkyBoxShaderData LDefaults = TSkyBoxShaderData::Create(0);
    TClassBuilder<S> B("TVantrelSkyBox", "Vantrel.SkyBox", TVantrelCube::ClassInfo());
    B.Property("Mode", &S::Mode, &S::SetMode).Default(TVantrelSkyBoxMode::ProceduralSkyBox);
    B.Property("AllowFog", &S::AllowFog, &S::SetAllowFog).Default(true);
    // These are the property names for indices 0..5, read and written through GetTexture and
    // SetTexture with the captured index.
    static constexpr const char* LSides[6] = {"RightSide", "LeftSide", "TopSide", "BottomSide", "BackSide", "FrontSide"};
    for (int I = 0; I < 6; ++I)
      B.Property(
          LSides[I], [I](const S& ASky) -> TBitmap* { return ASky.GetTexture(I); },
          [I](S& ASky, TBitmap* AValue) { ASky.SetTexture(I, AValue); });
    B.Property("Diffuse", &TypeInfoAlphaColor, &S::Diffuse, &S::SetDiffuse).Default(LDefaults.Diffuse.ToAlphaColor());
    B.Property("Emissive", &TypeInfoAlphaColor, &S::Emissive, &S::SetEmissive)
        .Default(LDefaults.Emissive.ToAlphaColor());
    B.Property("StarColor", &TypeInfoAlphaColor, &S::StarColor, &S::SetStarColor)
        .Default(LDefaults.StarColor.ToAlphaColor());
    B.Property("CloudColor", &TypeInfoAlphaColor, &S::CloudColor, &S::SetCloudColor)
        .Default(LDefaults.CloudColor.ToAlphaColor());
    // CrescentOfs is published as two floats. Each writer rebuilds the point, keeping the other
    // coordinate.
    B.Property(
         "CrescentOfsX", [](const S& ASky) { return ASky.CrescentOfs().X; },
         [](S& ASky, float AValue) { ASky.SetCrescentOfs(TPointF(AValue, ASky.CrescentOfs().Y)); })
        .Default(LDefaults.CrescentOfs.X);
    B.Property(
         "CrescentOfsY", [](const S& ASky) { return ASky.CrescentOfs().Y; },
         [](S& ASky, float AValue) { ASky.SetCrescentOfs(TPointF(ASky.CrescentOfs().X, AValue)); })
        .Default(LDefaults.CrescentOfs.Y);
    static constexpr const char* LMieK[4] = {"MieKCoefficientX", "MieKCoefficientY", "MieKCoefficientZ",
                                             "MieKCoefficientW"};
    const float LMieKDefaults[4] = {LDefaults.MieKCoefficient.X, LDefaults.MieKCoefficient.Y,
                                    LDefaults.MieKCoefficient.Z, LDefaults.MieKCoefficient.W};
    // Each component has its own property. Writes go through SetMieKCoefficientComponent and so
    // are clamped to 0..1.
    for (int I = 0; I < 4; ++I)
      B.Property(
           LMieK[I], [I](const S& ASky) { return ASky.MieKCoefficientComponent(I); },
           [I](S& ASky, float AValue) { ASky.SetMieKCoefficientComponent(I, AValue); })
          .Default(LMieKDefaults[I]);
    static constexpr const char* LPrimaries[3] = {"PrimariesA", "PrimariesB", "PrimariesC"};
    const float LPrimaryDefaults[3] = {LDefaults.Primaries.X, LDefaults.Primaries.Y, LDefaults.Primaries.Z};
    for (int I = 0; I < 3; ++I)
      B.Property(
           LPrimaries[I], [I](const S& ASky) { return ASky.PrimariesComponent(I); },
           [I](S& ASky, float AValue) { ASky.SetPrimariesComponent(I, AValue); })
          .Default(LPrimaryDefaults[I]);
    // The single settings in their published order, with the three switches among them.
    const auto Single = [&](TSkyBoxSingle F) {
      B.Property(
           SettingOf(F).Name, [F](const S& ASky) { return ASky.Single(F); },
           [F](S& ASky, float AValue) { ASky.SetSingle(F, AValue); })
          .Default(LDefaults.Single(F));
    };
    Single(TSkyBoxSingle::CrescentMoon);
    B.Property("Crescent", &S::Crescent, &S::SetCrescent).Default(true);
    // These loops run over the enum's numeric order, so they publish MoonSurface through Azimuth
    // and StarDensity through StarBrightness. Inserting a value into the enum changes which
    // properties appear here.
    for (int I = int(TSkyBoxSingle::MoonSurface); I <= int(TSkyBoxSingle::Azimuth); ++I) Single(TSkyBoxSingle(I));
    B.Property("StarsEnabled", &S::StarsEnabled, &S::SetStarsEnabled).Default(true);
    for (int I = int(TSkyBoxSingle::StarDensity); I <= int(TSkyBoxSingle::StarBrightness); ++I)
      Single(TSkyBoxSingle(I));
    B.Property("CloudsEnabled", &S::CloudsEnabled, &S::SetCloudsEnabled).Default(true);
    B.Property("CloudIterations", &S::CloudIterations, &S::SetCloudIterations).Default(LDefaults.CloudIterations);
    Single(TSkyBoxSingle::CloudFrequency);
    Single(TSkyBoxSingle::CloudAmplitude);
    // These members are streamed as fields, not properties.
    B.Field("FSubdivisionsAxes", &S::FSubdivisionsAxes)
        .Field("FSubdivisionsHeight", &S::FSubdivisionsHeight)
        .Field("FDoUpdateCubeMap", &S::FDoUpdateCubeMap)
        .Field("FMaterial", &S::FMaterial);
    return B.Build();
  }();
  return LInfo;
}

void TVantrelSkyBox::Construct(TComponent* AOwner) {
  TVantrelCube::Construct(AOwner);
  // Axis and height subdivisions start at 128 each, while width and depth are set to 1 just below.
  FSubdivisionsAxes = 128;
  FSubdivisionsHeight = 128;
  SetLocked(true);
  SetSubdivisionsWidth(1);
  SetSubdivisionsDepth(1);
  SetHitTest(false);
  SetOpaque(true);
  SetTwoSide(false);
  TControl3D::SetSize(500, 500, 500);
  // A Y scale of -1 mirrors the cube vertically.
  Scale()->SetPoint(TPoint3D(1, -1, 1));
  // Frustum culling is off, so the sky is never skipped.
  SetFrustumCullingCheck(false);
  CreateSideTextures();
  // The material source is a child of the sky box and is not stored, so it is not streamed with
  // the scene; the material builds it again each time.
  FMaterial = New<TVantrelSkyBoxMaterialSource>(this);
  FMaterial->SetParent(this);
  FMaterial->SetStored(false);
  SetMaterialSource(FMaterial);
}

void TVantrelSkyBox::BeforeDestruction() {
  // The material source is a child: it goes with the children, after the mesh let it go.
  FreeSideTextures();
  // The mesh lets go of the material source before the source is freed.
  SetMaterialSource(nullptr);
  if (TVantrelSkyBoxMaterialSource* LMaterial = FMaterial) {
    // The pointer is cleared before Free, so anything reached during the free sees no material
    // source.
    FMaterial = nullptr;
    LMaterial->Free();
  }
  TVantrelCube::BeforeDestruction();
}

TVantrelSkyBox::~TVantrelSkyBox() { FreeSideTextures(); }

void TVantrelSkyBox::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelCube::Notification(AComponent, AOperation);
  // Clears the pointer once the source is removed.
  if (AOperation == opRemove && AComponent == FMaterial) FMaterial = nullptr;
}

void TVantrelSkyBox::SetMode(TVantrelSkyBoxMode AValue) {
  // The mode lives in the material; the mesh is rebuilt right after.
  FMaterial->SetMode(AValue);
  RebuildMesh();
}

void TVantrelSkyBox::CreateSideTextures() {
  for (TVantrelTextureBitmap*& LSide : FTextures) {
    // Sides that already exist are kept, so a repeated call does not replace them.
    if (LSide) continue;
    LSide = TVantrelTextureBitmap::Create();
    // A change to any side only sets a flag. The copy into the cube map happens in UpdateCubeMap
    // at the next Render.
    LSide->OnChange = [this](TObject*) { FDoUpdateCubeMap = true; };
  }
}

void TVantrelSkyBox::FreeSideTextures() {
  for (TVantrelTextureBitmap*& LSide : FTextures) FreeAndNil(LSide);
}

TVantrelTextureBitmap* TVantrelSkyBox::GetTexture(int AIndex) const {
  // Out-of-range indices give nullptr, so SetTexture ignores them without raising.
  return AIndex >= 0 && AIndex < 6 ? FTextures[AIndex] : nullptr;
}

void TVantrelSkyBox::SetTexture(int AIndex, TBitmap* AValue) {
  TVantrelTextureBitmap* LSide = GetTexture(AIndex);
  if (!LSide) return;
  // No picture, or an empty one, is no power of two either: the side keeps what it shows.
  if (!AValue || AValue->IsEmpty() || AValue->Width() != AValue->Height() || !IsPowerOfTwoEdge(AValue->Width()))
    throw Exception(SInvalidSideSize);
  LSide->Assign(AValue);
}

void TVantrelSkyBox::LoadCubeMapFacesFromPath(const std::string& APath, const std::string& AFileExt) {
  using F = TVantrelCubeMapFace;
  // This list sets the load order. Each file goes to the side whose index is its face's numeric
  // value.
  static constexpr std::pair<const char*, F> LFaces[6] = {{"negz", F::NegativeZ}, {"posz", F::PositiveZ},
                                                          {"posy", F::PositiveY}, {"negy", F::NegativeY},
                                                          {"negx", F::NegativeX}, {"posx", F::PositiveX}};
  // One bitmap is reused for all six files. If one file fails to load or validate, the sides
  // loaded before it keep their new pictures.
  TObjectPtr<TBitmap> LPicture(New<TBitmap>());
  for (const auto& [LName, LFace] : LFaces) {
    LPicture->LoadFromFile(APath + LName + AFileExt);
    SetTexture(int(LFace), LPicture.get());
  }
}

float TVantrelSkyBox::MieKCoefficientComponent(int AIndex) const {
  const TVector3D V = MieKCoefficient();
  const float LComponents[4] = {V.X, V.Y, V.Z, V.W};
  // The index is clamped, not checked. For example, 7 reads W and -1 reads X.
  return LComponents[EnsureRange(AIndex, 0, 3)];
}

void TVantrelSkyBox::SetMieKCoefficientComponent(int AIndex, float AValue) {
  TVector3D V = MieKCoefficient();
  float* LComponents[4] = {&V.X, &V.Y, &V.Z, &V.W};
  *LComponents[EnsureRange(AIndex, 0, 3)] = AValue;
  // The whole vector is written back through the clamping setter. For example, index 1 with 1.5
  // sets Y to 1.
  SetMieKCoefficient(V);
}

float TVantrelSkyBox::PrimariesComponent(int AIndex) const {
  const TPoint3D P = Primaries();
  const float LComponents[3] = {P.X, P.Y, P.Z};
  return LComponents[EnsureRange(AIndex, 0, 2)];
}

void TVantrelSkyBox::SetPrimariesComponent(int AIndex, float AValue) {
  TPoint3D P = Primaries();
  float* LComponents[3] = {&P.X, &P.Y, &P.Z};
  *LComponents[EnsureRange(AIndex, 0, 2)] = AValue;
  SetPrimaries(P);
}

std::unique_ptr<TJSONObject> TVantrelSkyBox::ToJSON() const { return GetConfiguration().ToJSON(); }

void TVantrelSkyBox::FromJSON(const TJSONObject& AObject) {
  // Starts from the defaults, not the current settings, so any member missing from the JSON
  // returns to its default.
  TSkyBoxShaderData LConfig = TSkyBoxShaderData::Create(0);
  LConfig.FromJSON(AObject);
  SetConfiguration(LConfig);
  // Values out of range (NumMolecules 0 would make the sky NaN) are clamped like any write.
  SkyMaterial()->ClampSettings();
}

void TVantrelSkyBox::SaveToStream(TStream& AStream) const {
  const std::string LText = ToJSON()->ToString();
  // Only the JSON text is written, with no length or terminator. LoadFromStream reads to the end
  // of the stream.
  AStream.WriteBuffer(LText.data(), int64_t(LText.size()));
}

void TVantrelSkyBox::SaveToFile(const std::string& AFileName) const {
  WriteFileWhole(AFileName, [this](TStream& AStream) { SaveToStream(AStream); });
}

void TVantrelSkyBox::LoadFromStream(TStream& AStream) {
  // A position past the end gives 0 bytes. That parses as no value and raises below.
  const int64_t LCount = std::max<int64_t>(AStream.Size() - AStream.Position(), 0);
  std::vector<uint8_t> LBytes(static_cast<size_t>(LCount));
  if (LCount > 0) AStream.ReadBuffer(LBytes.data(), LCount);
  std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(LBytes);
  const auto* LObject = LValue ? LValue->TryAs<TJSONObject>() : nullptr;
  // Raises before FromJSON runs, so the settings are unchanged.
  if (!LObject) throw EJSONException(SNotAnObject);
  FromJSON(*LObject);
}

void TVantrelSkyBox::LoadFromFile(const std::string& AFileName) {
  // The file is opened read-only and others may still open it.
  TFileStream LStream(AFileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(LStream);
}

void TVantrelSkyBox::UpdateCubeMap() {
  if (!FDoUpdateCubeMap || !FMaterial) return;
  // The flag is cleared before the checks, so a raise for unequal sides is not repeated on every
  // frame until a side changes again.
  FDoUpdateCubeMap = false;
  // Every side is checked before any is copied, so a bad set leaves the cube map as it was.
  int W = 0, H = 0;
  for (TVantrelTextureBitmap* LSide : FTextures) {
    if (LSide->IsEmpty()) continue;
    // The first non-empty side sets the size. For example, sides of 512, 512, empty and 256 raise
    // at the 256 side with "width 512 <> 256".
    if (W > 0 && (LSide->Width() != W || LSide->Height() != H))
      throw Exception(Format(SUnequalSides, W, LSide->Width(), H, LSide->Height()));
    W = LSide->Width();
    H = LSide->Height();
  }
  TVantrelTextureBitmap* LCubeMap = FMaterial->CubeMap();
  if (W == 0) {
    // No side left: no cube map either, rather than the faces of the last sides.
    LCubeMap->SetSize(0, 0);
  } else {
    // Every side is copied, empty ones too: an emptied side shows black, not its old picture.
    TObjectPtr<TVantrelTextureBitmap> LEmpty;
    for (int I = 0; I < 6; ++I) {
      TVantrelTextureBitmap* LSide = FTextures[I];
      if (LSide->IsEmpty()) {
        if (!LEmpty) {
          // One black bitmap at the common size is made on demand and shared by every empty side.
          LEmpty.reset(TVantrelTextureBitmap::Create(W, H));
          LEmpty->Clear(TAlphaColors::Black);
        }
        LSide = LEmpty.get();
      }
      // The loop index is the face, so FTextures[i] fills face i.
      LCubeMap->UpdateCubeMapFace(TVantrelCubeMapFace(I), LSide);
    }
  }
  // The material takes up the updated cube map's texture.
  FMaterial->RefreshCubeMap();
}

void TVantrelSkyBox::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  TVantrelCube::DoDuplicate(ASource, ADuplicator);
  auto* LSource = dynamic_cast<TVantrelSkyBox*>(ASource);
  // If the source is not a sky box or either side has no material source, only the base copy
  // happens.
  if (!LSource || !LSource->FMaterial || !FMaterial) return;
  // The settings live in the material, which the duplicator cannot see into: the copy's
  // own material takes them over, the matrices and fog included (both are refilled at the
  // next draw).
  TVantrelSkyBoxMaterial* LFrom = LSource->SkyMaterial();
  TVantrelSkyBoxMaterial* LTo = SkyMaterial();
  LTo->SetShaderData(LFrom->ShaderData());
  LTo->SetAllowFog(LFrom->AllowFog());
  LTo->SetStarsEnabled(LFrom->StarsEnabled());
  LTo->SetCloudsEnabled(LFrom->CloudsEnabled());
  // Copying the sides can mark the cube map for rebuilding, through the sides' OnChange.
  for (int I = 0; I < 6; ++I) FTextures[I]->Assign(LSource->FTextures[I]);
  // The source's cube map is copied only when it has faces; otherwise this box keeps its own.
  if (!LSource->FMaterial->CubeMap()->IsEmpty()) FMaterial->SetCubeMap(LSource->FMaterial->CubeMap());
  // The mode is set last, and it rebuilds the mesh.
  SetMode(LSource->Mode());
}

void TVantrelSkyBox::Render() {
  // Changed sides are merged into the cube map before the base draw, so the same frame uses them.
  UpdateCubeMap();
  TVantrelCube::Render();
}

// Registration uses the same cached class information that ClassInfo builds on its first call.
void InitializeSkyBox() { RegisterClass(TVantrelSkyBox::ClassInfo()); }
void FinalizeSkyBox() { UnRegisterClass(TVantrelSkyBox::ClassInfo()); }

}  // namespace vantrel
