#include "platform/fmx/filter.h"

#include "platform/fmx/bitmap.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"

namespace vantrel {

namespace {

constexpr char SFilterVertexShader[] = R"(attribute vec3 a_Position;
attribute vec2 a_TexCoord0;
uniform vec4 _MVPMatrix[4];
varying vec4 TEX0;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  gl_Position = vec4(dot(p, _MVPMatrix[0]), dot(p, _MVPMatrix[1]), dot(p, _MVPMatrix[2]), dot(p, _MVPMatrix[3]));
  TEX0 = vec4(a_TexCoord0, 0.0, 0.0);
}
)";

struct TRegisteredFilter {
  std::string Category;
  TFilterManager::TFilterFactory Factory;
};

struct TFilterRegistry {
  std::map<std::string, TRegisteredFilter> Filters;
  std::vector<std::string> Order;
  TTexture* Target = nullptr;
  TContext3D* Context = nullptr;
};

TFilterRegistry& Registry() {
  static TFilterRegistry LRegistry;
  return LRegistry;
}

// Sets the MVP matrix of the filter pass around the draw and nothing else.
class TFilterPassMaterial : public TMaterial {};

}  // namespace

// ---- TFilter --------------------------------------------------------------------------

void TFilter::Construct(const TFilterRec& AAttr) {
  TObject::Construct();
  FAttr = AAttr;
  for (TFilterValueRec& LValue : FAttr.Values) LValue.Value = LValue.Default;
}

TFilter::~TFilter() {
  if (FInput) FInput->Free();
}

const TFilterValue& TFilter::Value(const std::string& AName) const {
  for (const TFilterValueRec& LValue : FAttr.Values)
    if (SameText(LValue.Name, AName)) return LValue.Value;
  throw EArgumentException(Format("Unknown filter parameter \"%s\" of %s", AName, FAttr.Name));
}

void TFilter::SetValue(const std::string& AName, const TFilterValue& AValue) {
  const_cast<TFilterValue&>(Value(AName)) = AValue;
}

void TFilter::SetInput(const TBitmap& ABitmap) {
  if (!FInput) FInput = New<TTexture>();
  FInput->SetStyle({});
  FInput->LoadFromBitmap(ABitmap);
  FInputWidth = ABitmap.Width();
  FInputHeight = ABitmap.Height();
}

void TFilter::CalcSize(int& AWidth, int& AHeight) {
  AWidth = FInputWidth;
  AHeight = FInputHeight;
}

void TFilter::LoadShaders() {
  TContext3D* C = Registry().Context;
  if (!C || FPass >= static_cast<int>(FShaders.size())) return;
  C->SetShaders(TFilterManager::FilterVertexShader(), FShaders[static_cast<size_t>(FPass)]);
  const bool LFlipped = C->Style().Contains(TContextStyle::RenderTargetFlipped);
  for (const TFilterValueRec& V : FAttr.Values) {
    switch (V.ValueType) {
      case TFilterValueType::Float:
        C->SetShaderVariable(V.Name, std::vector<TVector3D>{TVector3D(V.Value.Float, V.Value.Float, V.Value.Float,
                                                                      V.Value.Float)});
        break;
      case TFilterValueType::Point:
        if (FInputWidth > 0 && FInputHeight > 0) {
          const float LY = LFlipped ? float(FInputHeight) - V.Value.Point.Y : V.Value.Point.Y;
          C->SetShaderVariable(V.Name, std::vector<TVector3D>{TVector3D(V.Value.Point.X / float(FInputWidth),
                                                                        LY / float(FInputHeight), 0, 0)});
        }
        break;
      case TFilterValueType::Color:
        C->SetShaderVariable(V.Name, V.Value.Color);
        break;
      case TFilterValueType::Bitmap:
        break;
    }
  }
  C->SetShaderVariable("Input", FInput);
}

void TFilter::ApplyToBitmap(TBitmap& AOutput) {
  if (!FInput || FInputWidth <= 0 || FInputHeight <= 0) return;
  int W = FInputWidth, H = FInputHeight;
  CalcSize(W, H);
  if (W <= 0 || H <= 0) return;
  TContext3D* C = TFilterManager::FilterContext(W, H);
  if (!C) return;
  // A quad over the whole target, in pixels, with the texture coordinates of the input.
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::TexCoord0}, 4);
  const TPointF LCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int I = 0; I < 4; ++I) {
    LVertices.SetVertices(I, {LCorners[I].X * float(W), LCorners[I].Y * float(H), 0});
    LVertices.SetTexCoord0(I, LCorners[I]);
  }
  TIndexBuffer LIndices(6);
  const uint32_t LQuad[6] = {0, 1, 2, 0, 2, 3};
  for (int I = 0; I < 6; ++I) LIndices.SetIndices(I, LQuad[I]);
  TObjectPtr<TFilterPassMaterial> LMaterial(New<TFilterPassMaterial>());
  for (FPass = 0; FPass < FPassCount; ++FPass) {
    if (!C->BeginScene()) return;
    try {
      C->SetContextState(cs2DScene);
      C->SetContextState(csZTestOff);
      C->SetContextState(csAllFace);
      C->SetContextState(csAlphaBlendOff);
      C->Clear({TClearTarget::Color}, 0, 1, 0);
      C->SetMatrix(TMatrix3D::Identity);
      LoadShaders();
      C->DrawTriangles(LVertices, LIndices, LMaterial.get(), 1);
    } catch (...) {
      C->EndScene();
      throw;
    }
    C->EndScene();
    C->CopyToBitmap(&AOutput);
    // The output of a pass is the input of the next.
    if (FPass + 1 < FPassCount) SetInput(AOutput);
  }
  FPass = 0;
}

// ---- TFilterManager -------------------------------------------------------------------

void TFilterManager::UnInitialize() {
  ResetContext();
  Registry().Filters.clear();
  Registry().Order.clear();
}

void TFilterManager::RegisterFilter(const std::string& ACategory, const std::string& AName, TFilterFactory AFactory) {
  const std::string LKey = LowerCase(AName);
  if (!Registry().Filters.contains(LKey)) Registry().Order.push_back(AName);
  Registry().Filters[LKey] = {ACategory, std::move(AFactory)};
}

TFilter* TFilterManager::FilterByName(const std::string& AName) {
  auto LIt = Registry().Filters.find(LowerCase(AName));
  return LIt == Registry().Filters.end() ? nullptr : LIt->second.Factory();
}

std::vector<std::string> TFilterManager::FilterNames(const std::string& ACategory) {
  std::vector<std::string> LNames;
  for (const std::string& LName : Registry().Order)
    if (SameText(Registry().Filters[LowerCase(LName)].Category, ACategory)) LNames.push_back(LName);
  return LNames;
}

TContext3D* TFilterManager::FilterContext(int AWidth, int AHeight) {
  TFilterRegistry& R = Registry();
  if (R.Context && R.Target && R.Target->Width() == AWidth && R.Target->Height() == AHeight) return R.Context;
  ResetContext();
  if (!TContextManager::HasDefaultContextClass()) return nullptr;
  R.Target = New<TTexture>();
  R.Target->SetStyle({TTextureStyle::RenderTarget});
  R.Target->SetSize(AWidth, AHeight);
  R.Context = TContextManager::CreateFromTexture(R.Target, TMultisample::None, false);
  return R.Context;
}

void TFilterManager::ResetContext() {
  FreeAndNil(Registry().Context);
  FreeAndNil(Registry().Target);
}

TContextShader* TFilterManager::FilterVertexShader() {
  return TShaderManager::RegisterShaderFromData(
      "FilterVertexShader.fvs", TContextShaderKind::VertexShader, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(SFilterVertexShader),
                            {TContextShaderVariable("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)})});
}

}  // namespace vantrel
