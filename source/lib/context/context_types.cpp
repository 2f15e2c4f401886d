/*
 * Supplies the shared error paths for contexts and the default values for blend, light and
 * material settings. Every raise goes through Report, which logs the prefixed message and passes
 * it to ContextErrorHook before any exception is thrown. Shader compile errors are first expanded
 * into a report that pairs each driver log line with the source line it names. They are thrown
 * only when both the caller and RaiseShaderCompileErrors allow it.
 */
#include "lib/context/context_types.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/rtl/log.h"

namespace vantrel {

// Optional; when set, it receives every reported message with its prefix, before any throw.
TVantrelContextErrorHook ContextErrorHook;
// When false, shader compile errors are only logged and passed to the hook.
bool RaiseShaderCompileErrors = true;

namespace {

constexpr char SInitializationPrefix[] = "[Initialization Exception]: ";
constexpr char SContextPrefix[] = "[Context Exception]: ";
constexpr char SShaderCompilePrefix[] = "[Shader Compile Exception]: ";

// Reports a message: logged with its prefix and handed to the hook.
void Report(TObject* ASender, int AKind, const char* APrefix, const std::string& AMessage) {
  // AKind tells the hook where the message came from: 0 for context, 1 for shader compile, 2 for
  // initialization, as the callers below pass it.
  const std::string LFull = APrefix + AMessage;
  Log.d(LFull);
  if (ContextErrorHook) ContextErrorHook(ASender, AKind, LFull);
}

// Keeps empty pieces and always returns at least one piece: "a::b" gives a, an empty piece and b,
// and an empty text gives one empty piece.
std::vector<std::string> SplitAt(const std::string& AText, char ASeparator) {
  std::vector<std::string> LParts;
  size_t LStart = 0;
  for (;;) {
    const size_t LPos = AText.find(ASeparator, LStart);
    LParts.push_back(AText.substr(LStart, LPos == std::string::npos ? std::string::npos : LPos - LStart));
    if (LPos == std::string::npos) return LParts;
    LStart = LPos + 1;
  }
}

// Lines at CR LF, LF or CR.
std::vector<std::string> SourceLines(const std::string& AText) {
  std::vector<std::string> LLines;
  std::string LLine;
  // CR LF counts as a single break, and a trailing break adds no empty line, so "a", CR, LF, "b",
  // LF gives a and b.
  for (size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    if (C == '\r' || C == '\n') {
      LLines.push_back(LLine);
      LLine.clear();
      if (C == '\r' && I + 1 < AText.size() && AText[I + 1] == '\n') ++I;
    } else {
      LLine += C;
    }
  }
  if (!LLine.empty()) LLines.push_back(LLine);
  return LLines;
}

// The source line an info-log line names: the third ":"-separated piece ("ERROR: 0:12:
// ..."), or Mesa's "0:12(5): error: ..." form. False when it names none.
bool NamedLine(const std::string& AInfoLine, int32_t& ALine) {
  const std::vector<std::string> LPieces = SplitAt(AInfoLine, ':');
  // First form: "ERROR: 0:12: x" splits into ERROR, 0, 12 and x, giving 12.
  if (LPieces.size() > 2 && !LPieces[2].empty() && TryStrToInt(LPieces[2], ALine)) return true;
  // Mesa form: "0:12(5): error" has an all-digit first piece and "12(5)" as the second, so the
  // digits before the parenthesis give 12.
  if (LPieces.size() > 1 && !LPieces[0].empty() &&
      std::all_of(LPieces[0].begin(), LPieces[0].end(), [](unsigned char C) { return std::isdigit(C); })) {
    const std::string& LSecond = LPieces[1];
    const size_t LParen = LSecond.find('(');
    if (LParen != std::string::npos && LParen > 0) return TryStrToInt(LSecond.substr(0, LParen), ALine);
  }
  return false;
}

}  // namespace

TBlendSetting TBlendSetting::Create(bool AEnabled) {
  // Source factors are one for both colour and alpha; only the destination factors differ between
  // colour and alpha.
  return {AEnabled, befAdd, befAdd, bfOne, bfOneMinusSrcColor, bfOne, bfOneMinusSrcAlpha};
}

TBlendSetting TBlendSetting::CreateForFMX() {
  // Always enabled, with one-minus-source-alpha as both destination factors, which is
  // premultiplied-alpha blending.
  return {true, befAdd, befAdd, bfOne, bfOneMinusSrcAlpha, bfOne, bfOneMinusSrcAlpha};
}

TBlendSetting TBlendSetting::Create(bool AEnabled, TBlendEquationFunc AFunc, TBlendFactor AColorSource,
                                    TBlendFactor AColorDest, TBlendFactor AAlphaSource, TBlendFactor AAlphaDest) {
  return {AEnabled, AFunc, AFunc, AColorSource, AColorDest, AAlphaSource, AAlphaDest};
}

TBlendSetting TBlendSetting::Create(bool AEnabled, TBlendEquationFunc AFunc, TBlendFactor AColorSource,
                                    TBlendFactor AColorDest) {
  // Alpha uses the same factors as colour.
  return Create(AEnabled, AFunc, AColorSource, AColorDest, AColorSource, AColorDest);
}

TVantrelShaderLight TVantrelShaderLight::Create(const TLightDescription& ALight) {
  TVantrelShaderLight L;
  L.LightType = static_cast<int32_t>(ALight.LightType);
  // Both position and direction get W = 1.
  L.Position = TVector3D(ALight.Position, 1);
  L.Direction = TVector3D(ALight.Direction, 1);
  L.Diffuse = TAlphaColorF::Create(ALight.Color);
  L.Ambient = TAlphaColorF(0, 0, 0, 1);
  L.Specular = TAlphaColorF(1, 1, 1, 1);
  L.Scattering = TVector3D(0.1f, 0.0034f, 1.0f, 0.84f);
  L.SpotCutoff = ALight.SpotCutOff;
  // The cutoff is in degrees and its cosine is precomputed; 30 degrees gives about 0.866.
  L.SpotCosCutoff = static_cast<float>(std::cos(double(ALight.SpotCutOff) * std::numbers::pi / 180.0));
  L.SpotExponent = ALight.SpotExponent;
  L.ConstantAttenuation = 1;
  L.LinearAttenuation = 0;
  L.QuadraticAttenuation = 0;
  L.Intensity = 1;
  L.Enabled = ALight.Enabled ? 1 : 0;
  return L;
}

TLightDescription TVantrelShaderLight::ToLightDescription() const {
  TLightDescription L;
  // Any positive value counts as enabled.
  L.Enabled = Enabled > 0;
  L.Color = Diffuse.ToAlphaColor();
  L.LightType = static_cast<TLightType>(LightType);
  L.SpotCutOff = SpotCutoff;
  L.SpotExponent = SpotExponent;
  L.Position = TPoint3D(Position);
  L.Direction = TPoint3D(Direction);
  return L;
}

TVantrelShaderMaterial TVantrelShaderMaterial::Create() {
  TVantrelShaderMaterial M;
  M._Emissive = TAlphaColorF(0, 0, 0, 1);
  M._Ambient = TAlphaColorF(0.5f, 0.5f, 0.5f, 1);
  M._Diffuse = TAlphaColorF(1, 1, 1, 1);
  M._Specular = TAlphaColorF(0.75f, 0.75f, 0.75f, 1);
  M._Clipping = TVector3D(0, 0, 0, 0);
  M._ToneMapExp = 1;
  M._Displacement = TVector3D(0.1f, 0.1f, 0.1f, 1.0f);
  M._Features = TVector3D(1, 0, 0, 0);
  M._Shininess = 32;
  M._Textures = 1;
  for (TVantrelShaderMaterialTexture& LTexture : M._Texture) {
    LTexture._Tiling[0] = 1;
    LTexture._Tiling[1] = 1;
  }
  return M;
}

void RaiseInitializationExceptionMessage(TObject* ASender, const std::string& AMessage) {
  Report(ASender, 2, SInitializationPrefix, AMessage);
  throw Exception(AMessage);
}

void RaiseContextExceptionMessage(TContext3D* AContext, const std::string& AMessage) {
  Report(AContext, 0, SContextPrefix, AMessage);
  throw EContext3DException(AMessage);
}

// Each non-empty log line is wrapped in CR LF pairs. When the line names line N (1-based) and N is
// below the source line count, a tab and that source line follow. An N of 0 maps to the first
// line.
std::string ShaderCompileReport(const std::string& AInfoLog, const std::string& ASource) {
  const std::vector<std::string> LSource = SourceLines(ASource);
  std::string LText;
  for (const std::string& LLine : SplitAt(AInfoLog, '\n')) {
    if (LLine.empty()) continue;
    LText += "\r\n" + LLine + "\r\n" + "\r\n";
    int32_t N = 0;
    if (NamedLine(LLine, N) && N < static_cast<int32_t>(LSource.size()))
      LText += "\t" + LSource[static_cast<size_t>(std::max(N - 1, 0))] + "\r\n" + "\r\n";
  }
  return LText;
}

void RaiseShaderCompileException(TObject* ASender, bool ARaise, std::string_view AResString, const std::string& ALabel,
                                 const std::string& AInfoLog, const std::string& ASource) {
  // A message without a place for the report still carries it: the driver's lines are
  // what the reader of the log and of the hook needs.
  const std::string LReport = ShaderCompileReport(AInfoLog, ASource);
  size_t LPlaces = 0;
  // Counts the %s placeholders. "%s failed:%s" has two, so the report fills the second; a message
  // with one placeholder gets the report appended.
  for (size_t LPos = AResString.find("%s"); LPos != std::string_view::npos; LPos = AResString.find("%s", LPos + 2))
    ++LPlaces;
  const std::string LMessage =
      LPlaces >= 2 ? Format(AResString, ALabel, LReport) : Format(AResString, ALabel) + LReport;
  Report(ASender, 1, SShaderCompilePrefix, LMessage);
  // The message is always reported, but thrown only when the caller asks and the global switch
  // allows it; otherwise the function returns normally.
  if (ARaise && RaiseShaderCompileErrors) throw EContext3DException(LMessage);
}

}  // namespace vantrel
