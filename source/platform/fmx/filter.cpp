/*
 * Runs image filters on the GPU and keeps a registry of filter factories. A filter gets its
 * picture through SetInput, which uploads it flipped into a texture. ApplyToBitmap then draws a
 * full-output quad once per pass on the manager's shared context, and copies each pass's result
 * into the output bitmap. Each pass's result is also uploaded again as the next pass's input. The
 * registry is one function-local static holding the factories by lower-cased name, their
 * registration order, and one render-target texture with its context. These are reused while the
 * requested size stays the same and rebuilt when it changes.
 */
#include "platform/fmx/filter.h"

#include <algorithm>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"

namespace vantrel {

namespace {

// Multiplies the position by the four matrix rows, one dot product each, and passes the texture
// coordinate on in TEX0.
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

// Filters is keyed by the lower-cased name, while Order keeps each name's first spelling in
// registration order. Target and Context are freed together by ResetContext.
struct TFilterRegistry {
  std::map<std::string, TRegisteredFilter> Filters;
  std::vector<std::string> Order;
  TTexture* Target = nullptr;
  TContext3D* Context = nullptr;
};

TFilterRegistry& FilterRegistry() {
  static TFilterRegistry LRegistry;
  return LRegistry;
}

// Sets the MVP matrix of the filter pass around the draw and nothing else.
class TFilterPassMaterial : public TMaterial {};

// Uploads the picture with its bottom row first (t = 0), as the passes' texture space has it.
void UploadBottomUp(TTexture*& ATexture, const TBitmap& ABitmap) {
  // A null texture pointer gets a new texture, written back through the reference. Later uploads
  // reuse and resize that same texture.
  if (!ATexture) ATexture = New<TTexture>();
  ATexture->SetStyle({});
  ATexture->SetPixelFormat(TPixelFormat::BGRA);
  ATexture->SetSize(ABitmap.Width(), ABitmap.Height());
  // An empty bitmap leaves the texture sized but without uploaded pixels.
  if (ABitmap.IsEmpty()) return;
  // Four bytes per BGRA pixel. Rows are read from Bits() as LPitch bytes apart.
  const size_t LPitch = size_t(ABitmap.Width()) * 4;
  std::vector<uint8_t> LRows(LPitch * size_t(ABitmap.Height()));
  // Reverses the row order. For a height of 3, buffer row 0 receives bitmap row 2, and buffer row
  // 2 receives bitmap row 0.
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    std::copy_n(ABitmap.Bits() + size_t(ABitmap.Height() - 1 - Y) * LPitch, LPitch, LRows.data() + size_t(Y) * LPitch);
  ATexture->UpdateTexture(LRows.data(), int(LPitch));
}

}  // namespace

// ---- TFilter --------------------------------------------------------------------------

void TFilter::Construct(const TFilterRec& AAttr) {
  TObject::Construct();
  FAttr = AAttr;
  // Every parameter starts at its default, whatever Value held in the record.
  for (TFilterValueRec& LValue : FAttr.Values) LValue.Value = LValue.Default;
}

TFilter::~TFilter() {
  // Frees the input, the pass input and every texture made for a picture parameter.
  if (FInput) FInput->Free();
  if (FPassInput) FPassInput->Free();
  for (auto& [LName, LTexture] : FValueTextures) LTexture->Free();
}

const TFilterValue& TFilter::Value(const std::string& AName) const {
  // Case-insensitive linear search; with duplicate names the first match wins.
  for (const TFilterValueRec& LValue : FAttr.Values)
    if (SameText(LValue.Name, AName)) return LValue.Value;
  throw EArgumentException(Format("Unknown filter parameter \"%s\" of %s", AName, FAttr.Name));
}

void TFilter::SetValue(const std::string& AName, const TFilterValue& AValue) {
  // Value throws for an unknown name, so SetValue does too. The cast is allowed because FAttr is a
  // non-const member.
  const_cast<TFilterValue&>(Value(AName)) = AValue;
}

void TFilter::SetInput(const TBitmap& ABitmap) {
  UploadBottomUp(FInput, ABitmap);
  // The stored size is read by CalcSize, by the Point scaling and by ApplyToBitmap's guard.
  FInputWidth = ABitmap.Width();
  FInputHeight = ABitmap.Height();
}

TContext3D* TFilter::FilterContext() { return TFilterManager::CurrentContext(); }

void TFilter::BindPassShaders() {
  TContext3D* C = FilterContext();
  // A pass index with no shader in FShaders binds nothing.
  if (C && FPass >= 0 && FPass < static_cast<int>(FShaders.size()))
    C->SetShaders(TFilterManager::FilterVertexShader(), FShaders[static_cast<size_t>(FPass)]);
}

void TFilter::CalcSize(int& AWidth, int& AHeight) {
  AWidth = FInputWidth;
  AHeight = FInputHeight;
}

void TFilter::LoadShaders() {
  TContext3D* C = FilterContext();
  if (!C || FPass >= static_cast<int>(FShaders.size())) return;
  BindPassShaders();
  for (const TFilterValueRec& V : FAttr.Values) {
    switch (V.ValueType) {
      case TFilterValueType::Float:
        // One float is broadcast to all four components.
        C->SetShaderVariable(V.Name, std::vector<TVector3D>{TVector3D(V.Value.Float, V.Value.Float, V.Value.Float,
                                                                      V.Value.Float)});
        break;
      case TFilterValueType::Point:
        // A point (50, 25) on a 200 x 100 input reaches the shader as (0.25, 0.25). The point is
        // not sent at all while the input has no area.
        if (FInputWidth > 0 && FInputHeight > 0)
          C->SetShaderVariable(V.Name, std::vector<TVector3D>{TVector3D(V.Value.Point.X / float(FInputWidth),
                                                                        V.Value.Point.Y / float(FInputHeight), 0, 0)});
        break;
      case TFilterValueType::Color:
        C->SetShaderVariable(V.Name, V.Value.Color);
        break;
      case TFilterValueType::Bitmap:
        // A null or empty picture is not uploaded. Otherwise operator[] adds a null slot on first
        // use, and UploadBottomUp fills it with a new texture.
        if (V.Value.Bitmap && !V.Value.Bitmap->IsEmpty()) {
          UploadBottomUp(FValueTextures[V.Name], *V.Value.Bitmap);
          C->SetShaderVariable(V.Name, FValueTextures[V.Name]);
        }
        break;
    }
  }
}

void TFilter::ApplyToBitmap(TBitmap& AOutput) {
  // Without an input with area, AOutput is left untouched.
  if (!FInput || FInputWidth <= 0 || FInputHeight <= 0) return;
  int W = FInputWidth, H = FInputHeight;
  // Subclasses may change the output size here. The default keeps the input size.
  CalcSize(W, H);
  // A filter whose output has no area gives an empty picture.
  if (W <= 0 || H <= 0) {
    AOutput.SetSize(0, 0);
    return;
  }
  // The shared context is rebuilt when the output size differs from the last call. A null context
  // leaves AOutput untouched.
  TContext3D* C = TFilterManager::FilterContext(W, H);
  if (!C) return;
  // A quad over the whole target, in pixels (top-down), with texture coordinates from the bottom.
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::TexCoord0}, 4);
  const TPointF LCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int I = 0; I < 4; ++I) {
    LVertices.SetVertices(I, {LCorners[I].X * float(W), LCorners[I].Y * float(H), 0});
    // Pixel y 0, the top of the output, gets t = 1, matching the bottom-up upload of the inputs.
    LVertices.SetTexCoord0(I, TPointF(LCorners[I].X, 1 - LCorners[I].Y));
  }
  TIndexBuffer LIndices(6);
  // Two triangles, 0-1-2 and 0-2-3, cover the quad.
  const uint32_t LQuad[6] = {0, 1, 2, 0, 2, 3};
  for (int I = 0; I < 6; ++I) LIndices.SetIndices(I, LQuad[I]);
  TObjectPtr<TFilterPassMaterial> LMaterial(New<TFilterPassMaterial>());
  // FPass is a member so that LoadShaders and BindPassShaders, which take no pass argument, see
  // the current pass.
  for (FPass = 0; FPass < FPassCount; ++FPass) {
    if (!C->BeginScene()) return;
    // Ensures the scene is ended if any drawing step throws, then rethrows the exception.
    try {
      C->SetContextState(cs2DScene);
      C->SetContextState(csZTestOff);
      C->SetContextState(csAllFace);
      C->SetContextState(csAlphaBlendOff);
      C->Clear({TClearTarget::Color}, 0, 1, 0);
      C->SetMatrix(TMatrix3D::Identity);
      LoadShaders();
      // Bound after LoadShaders, so it replaces any "Input" value a subclass set. Pass 0 reads the
      // original picture; later passes read the previous output.
      C->SetShaderVariable("Input", FPass == 0 ? FInput : FPassInput);
      C->DrawTriangles(LVertices, LIndices, LMaterial.get(), 1);
    } catch (...) {
      C->EndScene();
      throw;
    }
    C->EndScene();
    // Every pass overwrites AOutput, so after the loop it holds the last pass's result.
    C->CopyToBitmap(&AOutput);
    // The output of a pass is the input of the next; FInput keeps the original picture.
    if (FPass + 1 < FPassCount) UploadBottomUp(FPassInput, AOutput);
  }
  // Leaves FPass at 0 once all passes have run.
  FPass = 0;
}

// ---- TFilterManager -------------------------------------------------------------------

void TFilterManager::UnInitialize() {
  // Frees the context and its target before the registry entries are cleared.
  ResetContext();
  FilterRegistry().Filters.clear();
  FilterRegistry().Order.clear();
}

void TFilterManager::RegisterFilter(const std::string& ACategory, const std::string& AName, TFilterFactory AFactory) {
  const std::string LKey = LowerCase(AName);
  // Re-registering a name, in any letter case, keeps its first spelling and position in Order but
  // replaces its category and factory.
  if (!FilterRegistry().Filters.contains(LKey)) FilterRegistry().Order.push_back(AName);
  FilterRegistry().Filters[LKey] = {ACategory, std::move(AFactory)};
}

TFilter* TFilterManager::FilterByName(const std::string& AName) {
  auto LIt = FilterRegistry().Filters.find(LowerCase(AName));
  // Each call builds a new filter through the factory.
  return LIt == FilterRegistry().Filters.end() ? nullptr : LIt->second.Factory();
}

std::vector<std::string> TFilterManager::FilterNames(const std::string& ACategory) {
  std::vector<std::string> LNames;
  for (const std::string& LName : FilterRegistry().Order)
    if (SameText(FilterRegistry().Filters[LowerCase(LName)].Category, ACategory)) LNames.push_back(LName);
  return LNames;
}

TContext3D* TFilterManager::FilterContext(int AWidth, int AHeight) {
  TFilterRegistry& R = FilterRegistry();
  // Reused only when a context exists and the target has exactly this size. Any other size frees
  // both and builds them again.
  if (R.Context && R.Target && R.Target->Width() == AWidth && R.Target->Height() == AHeight) return R.Context;
  ResetContext();
  // With no default context class, there is no context after the reset, and every filter pass
  // bails out.
  if (!TContextManager::HasDefaultContextClass()) return nullptr;
  R.Target = New<TTexture>();
  R.Target->SetStyle({TTextureStyle::RenderTarget});
  R.Target->SetSize(AWidth, AHeight);
  // The context renders into Target without multisampling. CurrentContext returns this context
  // until the next reset.
  R.Context = TContextManager::CreateFromTexture(R.Target, TMultisample::None, false);
  return R.Context;
}

void TFilterManager::ResetContext() {
  // The context goes before the texture it renders into.
  FreeAndNil(FilterRegistry().Context);
  FreeAndNil(FilterRegistry().Target);
}

TContext3D* TFilterManager::CurrentContext() { return FilterRegistry().Context; }

TContextShader* TFilterManager::FilterVertexShader() {
  // Registered by the same name with GLSL source on every call. It declares the four-row matrix
  // variable that the shader reads.
  return TShaderManager::RegisterShaderFromData(
      "FilterVertexShader.fvs", TContextShaderKind::VertexShader, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(SFilterVertexShader),
                            {TContextShaderVariable("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)})});
}

}  // namespace vantrel
