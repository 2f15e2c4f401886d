/*
 * Materials put shaders and shader variables onto a 3D context when Apply is called. A
 * TMaterialSource makes its material through the virtual CreateMaterial and passes the material's
 * change notices on to handlers registered by id. Apply and Reset hold the material for their
 * duration. If the source is destroyed during a hold, the material is only marked orphaned and is
 * freed when the last hold ends. TColorMaterial registers a GLSL shader pair that writes a single
 * colour, faded by the context's opacity.
 */
#include "platform/fmx/material.h"

#include <algorithm>

#include "platform/fmx/context3d.h"
#include "platform/fmx/shader.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// One colour for every target of the engine's frame: albedo, alpha, position, normals
// (none: the colour is unlit) and emissive, so the colour shows in the composite as it is.
constexpr char SColorVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
uniform vec4 _MVPMatrix[4];
void main() {
  vec4 p = vec4(a_Position, 1.0);
  gl_Position = vec4(dot(p, _MVPMatrix[0]), dot(p, _MVPMatrix[1]), dot(p, _MVPMatrix[2]), dot(p, _MVPMatrix[3]));
}
)";

// The alpha target receives the colour's alpha in all four channels. The uniforms carry a leading
// underscore that the variables registered in DoInitialize omit, as with _MVPMatrix and MVPMatrix.
constexpr char SColorPixelShader[] = R"(#version 430
uniform vec4 _Color;
layout(location = 0) out vec4 o_Albedo;
layout(location = 1) out vec4 o_Alpha;
layout(location = 2) out vec4 o_Position;
layout(location = 3) out vec4 o_Normals;
layout(location = 4) out vec4 o_Emissive;
void main() {
  o_Albedo = _Color;
  o_Alpha = vec4(_Color.a, _Color.a, _Color.a, _Color.a);
  o_Position = vec4(0.0);
  o_Normals = vec4(0.0);
  o_Emissive = _Color;
}
)";

}  // namespace

// ---- TMaterial ------------------------------------------------------------------------

TClass TMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TMaterial>("TMaterial", "FMX.Types3D", TPersistent::ClassInfo()).Build();
  return LInfo;
}

// Only the model-view-projection property has a shader variable name; every other property gives
// an empty string.
std::string TMaterial::GetMaterialProperty(TMaterialProperty AProperty) const {
  return AProperty == TMaterialProperty::ModelViewProjection ? "MVPMatrix" : "";
}

// For a material made by a source, OnChange is the source's forwarder to its handlers.
void TMaterial::DoChange() {
  FModified = true;
  if (OnChange) OnChange(this);
}

// With no hold active, the material is freed at once. Otherwise it is marked orphaned, and
// OnChange is cleared so that changes during the remaining hold never call back into the source
// being destroyed. The last hold's destructor then frees it.
void TMaterial::FreeFromSource() {
  if (FHolds == 0) {
    Free();
    return;
  }
  FOrphaned = true;
  OnChange = nullptr;
  DoOrphan();
}

// The hold keeps the material alive through DoApply, even if its source is destroyed in the
// meantime.
void TMaterial::Apply(TContext3D* AContext) {
  const TMaterialHold LHold(this);
  DoApply(AContext);
}

void TMaterial::Reset(TContext3D* AContext) {
  const TMaterialHold LHold(this);
  DoReset(AContext);
}

TMaterialHold::TMaterialHold(TMaterial* AMaterial) : FMaterial(AMaterial) {
  if (FMaterial) ++FMaterial->FHolds;
}

// Holds nest. Only the release that brings the count to zero frees an orphaned material.
TMaterialHold::~TMaterialHold() {
  if (FMaterial && --FMaterial->FHolds == 0 && FMaterial->FOrphaned) FMaterial->Free();
}

// ---- TCustomMaterial ------------------------------------------------------------------

TClass TCustomMaterial::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCustomMaterial>("TCustomMaterial", "FMX.Materials", TMaterial::ClassInfo()).Build();
  return LInfo;
}

// DoInitialize runs after the base construction and fills in the shaders used by DoApply.
void TCustomMaterial::Construct() {
  TMaterial::Construct();
  DoInitialize();
}

// A null context leaves the material without effect.
void TCustomMaterial::DoApply(TContext3D* AContext) {
  if (AContext) AContext->SetShaders(FVertexShader, FPixelShader);
}

// ---- TMaterialSource ------------------------------------------------------------------

TClass TMaterialSource::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TMaterialSource>("TMaterialSource", "FMX.Types3D", TFmxObject::ClassInfo()).Build();
  return LInfo;
}

void TMaterialSource::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  FMaterial = CreateMaterial();
  // The lambda captures this source. FreeFromSource clears it before the source is gone.
  if (FMaterial) FMaterial->OnChange = [this](TObject* ASender) { DoMaterialChange(ASender); };
}

TMaterialSource::~TMaterialSource() {
  // FMaterial is cleared first, so ValidMaterial gives nullptr while the material is being
  // released.
  TMaterial* LMaterial = FMaterial;
  FMaterial = nullptr;
  if (LMaterial) LMaterial->FreeFromSource();
}

TMaterial* TMaterialSource::ValidMaterial(const TMaterialSource* ASource) {
  return ASource ? ASource->FMaterial : nullptr;
}

// Ids increase with each call and are never reused here, so removing one handler cannot remove a
// later one.
int TMaterialSource::AddChangeHandler(TChangeHandler AHandler) {
  const int LId = FNextHandlerId++;
  FChangeHandlers.emplace_back(LId, std::move(AHandler));
  return LId;
}

// An unknown id removes nothing.
void TMaterialSource::RemoveChangeHandler(int AId) {
  std::erase_if(FChangeHandlers, [AId](const auto& AEntry) { return AEntry.first == AId; });
}

void TMaterialSource::DoMaterialChange(TObject* ASender) {
  (void)ASender;
  // Copied: a handler may remove itself.
  const auto LHandlers = FChangeHandlers;
  // Empty handlers in the copy are skipped.
  for (const auto& LEntry : LHandlers)
    if (LEntry.second) LEntry.second(this);
}

// ---- TColorMaterial -------------------------------------------------------------------

TClass TColorMaterial::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TColorMaterial>("TColorMaterial", "FMX.Materials", TCustomMaterial::ClassInfo()).Build();
  return LInfo;
}

void TColorMaterial::DoInitialize() {
  // MVPMatrix is declared as a matrix occupying 4 vectors from index 0, matching the shader's
  // four-row uniform array. Color is declared as a single vector.
  FVertexShader = TShaderManager::RegisterShaderFromData(
      "ColorMaterial.fvs", TContextShaderKind::VertexShader, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(SColorVertexShader),
                            {TContextShaderVariable("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)})});
  FPixelShader = TShaderManager::RegisterShaderFromData(
      "ColorMaterial.fps", TContextShaderKind::PixelShader, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(SColorPixelShader),
                            {TContextShaderVariable("Color", TContextShaderVariableKind::Vector, 0, 1)})});
}

// Setting an equal colour raises no change notice.
void TColorMaterial::SetColor(TAlphaColor AValue) {
  if (AValue == FColor) return;
  FColor = AValue;
  DoChange();
}

void TColorMaterial::DoApply(TContext3D* AContext) {
  TCustomMaterial::DoApply(AContext);
  if (!AContext) return;
  // The colour fades with the opacity of the object being drawn.
  TAlphaColorF LColor = TAlphaColorF::Create(FColor);
  // Only alpha is scaled; the colour channels stay as they are. A colour with alpha 1.0 drawn at
  // opacity 0.5 is sent with alpha 0.5.
  LColor.A *= AContext->CurrentOpacity();
  AContext->SetShaderVariable("Color", std::vector<TVector3D>{TVector3D(LColor.R, LColor.G, LColor.B, LColor.A)});
}

// ---- TColorMaterialSource -------------------------------------------------------------

TClass TColorMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TColorMaterialSource>("TColorMaterialSource", "FMX.MaterialSources",
                                                                  TMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

TMaterial* TColorMaterialSource::CreateMaterial() { return New<TColorMaterial>(); }

// Relies on CreateMaterial having made a TColorMaterial.
TAlphaColor TColorMaterialSource::Color() const {
  return static_cast<TColorMaterial*>(Material())->Color();
}

void TColorMaterialSource::SetColor(TAlphaColor AValue) { static_cast<TColorMaterial*>(Material())->SetColor(AValue); }

}  // namespace vantrel
