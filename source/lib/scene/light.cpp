/*
 * Implements the engine light on top of the platform light. The class record exposes colours,
 * intensity, three attenuations and four scattering values, the last four reading and writing one
 * component each of the vector FScattering by index. AfterConstruction gives the light a
 * definition of its own when it has none and resets the engine values; BeforeDestruction releases
 * that definition, and FieldsDuplicated settles which definition a copy keeps. LoadFromDefinition
 * pushes every definition value through the clamping setters, then places the light and turns it
 * towards the definition's direction. GetShaderLight merges the platform's light description with
 * these values.
 */
#include "lib/scene/light.h"

#include <cmath>

#include "lib/scene/mesh.h"
#include "lib/scene/own_definition.h"
#include "lib/scene/transform.h"
#include "lib/utils/math.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

// Upper bound for one scattering index; the lower bound is always 0.
struct TScatteringRange {
  float Max;
};
// Ordered as the scattering indices: SetScattering(2, 3.5) stores 2, SetScattering(1, 0.5) stores
// 0.5.
constexpr TScatteringRange ScatteringRanges[4] = {{10}, {1}, {2}, {10}};

// Index 0 to 3 selects X, Y, Z or W; any other index falls to W, so callers check the range first.
float& Component(TVector3D& AVector, int AIndex) {
  switch (AIndex) {
    case 0:
      return AVector.X;
    case 1:
      return AVector.Y;
    case 2:
      return AVector.Z;
    default:
      return AVector.W;
  }
}

// The rotation that turns +Z onto ADirection (none for a zero direction).
TQuaternion3D RotationTowards(const TPoint3D& ADirection) {
  const float LLength = ADirection.Length();
  // The negated test also catches a NaN length, which gives the identity as a zero direction does.
  if (!(LLength > 0)) return TQuaternion3D::Identity;
  const TPoint3D D = ADirection * (1 / LLength);
  const TPoint3D Z(0, 0, 1);
  // Clamped so that rounding cannot push the dot product outside acos's domain.
  const float LCos = EnsureRange(Z.DotProduct(D), -1.0f, 1.0f);
  // For D = (1, 0, 0) the axis is (0, 1, 0) and the angle a quarter turn; for D = +Z the axis has
  // zero length, but the angle is 0, so the fallback axis still gives no rotation.
  TPoint3D LAxis = Z.CrossProduct(D);
  // Straight backwards: any axis across +Z does.
  if (LAxis.Length() < 1e-6f) LAxis = TPoint3D(0, 1, 0);
  // The axis-angle rotation matrix is converted to the quaternion the transform takes.
  return TQuaternion3D(TMatrix3D::CreateRotation(LAxis, std::acos(LCos)));
}

}  // namespace

TClass TVantrelLight::ClassInfo() {
  using L = TVantrelLight;
  // Defaults declared here match the values AfterConstruction sets and the field initialisers.
  static const TClass LInfo =
      TClassBuilder<L>("TVantrelLight", "Vantrel.Light", TLight::ClassInfo())
          .Property("Ambient", &L::Ambient, &L::SetAmbient)
          .Property("Specular", &L::Specular, &L::SetSpecular)
          .Property("Intensity", &L::Intensity, &L::SetIntensity)
          .Default(1.0f)
          .Property("ConstantAttenuation", &L::ConstantAttenuation, &L::SetConstantAttenuation)
          .Default(1.0f)
          .Property("LinearAttenuation", &L::LinearAttenuation, &L::SetLinearAttenuation)
          .Default(0.0f)
          .Property("QuadraticAttenuation", &L::QuadraticAttenuation, &L::SetQuadraticAttenuation)
          .Default(0.0f)
          .Property("ScatteringIntensity", &L::ScatteringIntensity, &L::SetScatteringIntensity)
          .Default(0.1f)
          .Property("ScatteringExposure", &L::ScatteringExposure, &L::SetScatteringExposure)
          .Default(0.0034f)
          .Property("ScatteringDecay", &L::ScatteringDecay, &L::SetScatteringDecay)
          .Default(1.0f)
          .Property("ScatteringDensity", &L::ScatteringDensity, &L::SetScatteringDensity)
          .Default(0.84f)
          .Field("FDef", &L::FDef)
          .Field("FSelfDef", &L::FSelfDef)
          .Field("FAmbient", &L::FAmbient)
          .Field("FSpecular", &L::FSpecular)
          .Field("FIntensity", &L::FIntensity)
          .Field("FConstantAttenuation", &L::FConstantAttenuation)
          .Field("FLinearAttenuation", &L::FLinearAttenuation)
          .Field("FQuadraticAttenuation", &L::FQuadraticAttenuation)
          .Field("FScattering", &L::FScattering)
          .Build();
  return LInfo;
}

void TVantrelLight::AfterConstruction() {
  TLight::AfterConstruction();
  // A definition set before construction finished is kept; only a light without one gets a
  // definition of its own.
  if (!FDef) MakeOwnDefinition(Owner(), FDef, FSelfDef, FDefIsStandalone);
  FAmbient = TAlphaColorF(0, 0, 0, 1);
  FSpecular = TAlphaColorF(1, 1, 1, 1);
  FConstantAttenuation = 1;
  FLinearAttenuation = 0;
  FQuadraticAttenuation = 0;
  FIntensity = 1;
  // The four scattering values in index order: intensity, exposure, decay, density.
  FScattering = TVector3D(0.1f, 0.0034f, 1.0f, 0.84f);
}

void TVantrelLight::BeforeDestruction() {
  // The own definition is released before the platform light's teardown runs.
  ReleaseOwnDefinition(FDef, FSelfDef, FDefIsStandalone);
  TLight::BeforeDestruction();
}

void TVantrelLight::FieldsDuplicated(TComponent* ASource, TVantrelDuplicator*) {
  // Only a source that is itself an engine light passes its definition state on; other sources
  // leave the copy's fields as they are.
  if (auto* LSource = dynamic_cast<TVantrelLight*>(ASource))
    KeepOwnDefinitionOfCopy(FDef, FSelfDef, FDefIsStandalone, LSource->FSelfDef, LSource->FDefIsStandalone);
}

// 12 becomes 10, -1 becomes 0.
void TVantrelLight::SetIntensity(float AValue) { FIntensity = EnsureRange(AValue, 0.0f, 10.0f); }

float TVantrelLight::GetScattering(int AIndex) const {
  if (AIndex < 0 || AIndex > 3) return 0;
  // The const_cast only lets the shared accessor hand back a reference; nothing is written through
  // it here.
  return Component(const_cast<TVector3D&>(FScattering), AIndex);
}

void TVantrelLight::SetScattering(int AIndex, float AValue) {
  // An index outside 0 to 3 is ignored without raising.
  if (AIndex < 0 || AIndex > 3) return;
  Component(FScattering, AIndex) = EnsureRange(AValue, 0.0f, ScatteringRanges[AIndex].Max);
}

TVantrelShaderLight TVantrelLight::GetShaderLight() const {
  // The platform description comes first; the engine fields then overwrite their counterparts in
  // it.
  TVantrelShaderLight L = TVantrelShaderLight::Create(LightDescription());
  L.Ambient = FAmbient;
  L.Specular = FSpecular;
  L.ConstantAttenuation = FConstantAttenuation;
  L.LinearAttenuation = FLinearAttenuation;
  L.QuadraticAttenuation = FQuadraticAttenuation;
  L.Intensity = FIntensity;
  L.Scattering = FScattering;
  return L;
}

void TVantrelLight::LoadFromDefinition(TLightDef* ADef) {
  // The definition pointer is replaced even by null, so loading null drops the old reference
  // before returning.
  FDef = ADef;
  if (!ADef) return;
  // A light that already has a name keeps it.
  if (Name().empty()) SetName(ADef->GetQualifiedComponentName());
  SetLightType(ADef->LightType);
  SetColor(ADef->Diffuse.ToAlphaColor());
  SetAmbient(ADef->Ambient);
  SetSpecular(ADef->Specular);
  // Every value goes through its setter so the clamps apply: a definition intensity of 20 loads as
  // 10, a scattering decay of 5 as 2.
  SetIntensity(ADef->Intensity);
  SetConstantAttenuation(ADef->ConstantAttenuation);
  SetLinearAttenuation(ADef->LinearAttenuation);
  SetQuadraticAttenuation(ADef->QuadraticAttenuation);
  SetScatteringIntensity(ADef->ScatteringIntensity);
  SetScatteringExposure(ADef->ScatteringExposure);
  SetScatteringDecay(ADef->ScatteringDecay);
  SetScatteringDensity(ADef->ScatteringDensity);
  // Only the translation of the definition's matrix is used; the rotation comes from the direction
  // instead.
  Position()->SetPoint(MatrixToTranslation(ADef->Transform()));
  // The definition gives a direction, not angles: the light is turned so that its +Z axis
  // (the direction the platform light shines along) points there.
  SetRotationQuaternion(this, RotationTowards(ADef->Direction));
}

void TVantrelLight::Render() {
  TContext3D* LContext = Context();
  // Without a context, or with one that reports itself invalid, the light does not render.
  if (LContext && LContext->Valid()) TLight::Render();
}

void InitializeLight() { RegisterClass(TVantrelLight::ClassInfo()); }
void FinalizeLight() { UnRegisterClass(TVantrelLight::ClassInfo()); }

}  // namespace vantrel
