/*
 * Defines the vertex-colour material and the source that makes it. The material starts with
 * lighting and specular on and texturing off, then runs the default material's shader builds.
 * After each build it edits that stage's builder so the vertex-colour and lighting defines are
 * present and both texture defines are gone. The source publishes the lighting switches plus the
 * two vertex-colour properties, creates this material, and is registered and unregistered by the
 * two free functions.
 */
#include "lib/materials/vertex_color.h"

#include "lib/materials/default_glsl.h"
#include "lib/materials/kind_properties.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// A null builder is skipped. Each define is added or removed by name, so the edit leaves the same
// defines whichever of them the base build produced.
void TurnToVertexColors(TVantrelNodeBuilder* ABuilder) {
  if (!ABuilder) return;
  ABuilder->AddDefine("USE_VERTEXCOLOR");
  ABuilder->AddDefine("LIGHTING");
  ABuilder->RemoveDefine("USE_TEXTURE");
  ABuilder->RemoveDefine("USE_TEXTURE0");
}

}  // namespace

TClass TVantrelVertexColorMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelVertexColorMaterial>(
                                  "TVantrelVertexColorMaterial", "Vantrel.Material.VertexColor",
                                  TVantrelDefaultMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

// The base constructor runs first and sets its defaults; the five switches below then override
// them for this kind.
void TVantrelVertexColorMaterial::Construct(TVantrelDefaultMaterialSource* ASource) {
  TVantrelDefaultMaterial::Construct(ASource);
  SetUseLighting(true);
  SetUseSpecular(true);
  SetUseTexturing(false);
  SetUseTexture0(false);
  SetUseVertexColor(true);
}

// The edit has to come after the base build, or that build would overwrite it.
void TVantrelVertexColorMaterial::BuildVertexShaderSource() {
  TVantrelDefaultMaterial::BuildVertexShaderSource();
  TurnToVertexColors(VertexShaderNode());
}

void TVantrelVertexColorMaterial::BuildFragmentShaderSource() {
  TVantrelDefaultMaterial::BuildFragmentShaderSource();
  TurnToVertexColors(FragmentShaderNode());
}

TClass TVantrelVertexColorMaterialSource::ClassInfo() {
  using S = TVantrelVertexColorMaterialSource;
  static const TClass LInfo = [] {
    TClassBuilder<S> B("TVantrelVertexColorMaterialSource", "Vantrel.Material.VertexColor",
                       TVantrelDefaultMaterialSource::ClassInfo());
    // The two properties are chained after the lighting switches, so the published list extends
    // those switches.
    PublishLightingSwitches(B)
        .Property("UseVertexColor", &S::UseVertexColor, &S::SetUseVertexColor)
        .Property("UseColorClipping", &S::UseColorClipping, &S::SetUseColorClipping);
    return B.Build();
  }();
  return LInfo;
}

// Every source of this class creates a vertex-colour material and passes itself in.
TMaterial* TVantrelVertexColorMaterialSource::CreateMaterial() { return New<TVantrelVertexColorMaterial>(this); }

void InitializeMaterialVertexColor() { RegisterClass(TVantrelVertexColorMaterialSource::ClassInfo()); }

void FinalizeMaterialVertexColor() { UnRegisterClass(TVantrelVertexColorMaterialSource::ClassInfo()); }

}  // namespace vantrel
