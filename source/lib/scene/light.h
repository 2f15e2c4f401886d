// The engine's light: the platform light (type, colour, spot cut-off and exponent, position
// and direction from its transform) with what the engine's shaders use besides: ambient
// and specular colours, intensity, three attenuation factors and four light-scattering
// parameters. It carries a light definition so that loaded models can create lights. The
// viewport hands each of its lights to the rendering context as LightDescriptionEx.
#pragma once

#include "lib/context/context_types.h"
#include "lib/defs/def_types.h"
#include "lib/utils/duplication.h"
#include "platform/fmx/controls3d.h"

namespace vantrel {

class TVantrelLight : public TLight, public IDuplicatable {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void AfterConstruction() override;
  void BeforeDestruction() override;
  // A copy shows the definition its source shows, except the source's own standalone one:
  // it then shows its own. It adds nothing to a model.
  void FieldsDuplicated(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override {
    (void)ASource;
    (void)ADuplicator;
  }

  TLightDef* Def() const { return FDef; }
  // The light as the shaders receive it: the platform's description (state, colour, type,
  // spot settings, absolute position and direction) with this light's own colours,
  // attenuations, intensity and scattering.
  TVantrelShaderLight LightDescriptionEx() const { return GetShaderLight(); }
  virtual TVantrelShaderLight GetShaderLight() const;

  virtual TAlphaColorF GetAmbient() const { return FAmbient; }
  virtual void SetAmbient(const TAlphaColorF& AValue) { FAmbient = AValue; }
  virtual TAlphaColorF GetSpecular() const { return FSpecular; }
  virtual void SetSpecular(const TAlphaColorF& AValue) { FSpecular = AValue; }
  TAlphaColorF Ambient() const { return GetAmbient(); }
  TAlphaColorF Specular() const { return GetSpecular(); }
  // 0..10.
  float Intensity() const { return FIntensity; }
  void SetIntensity(float AValue);
  float ConstantAttenuation() const { return FConstantAttenuation; }
  virtual void SetConstantAttenuation(float AValue) { FConstantAttenuation = AValue; }
  float LinearAttenuation() const { return FLinearAttenuation; }
  virtual void SetLinearAttenuation(float AValue) { FLinearAttenuation = AValue; }
  float QuadraticAttenuation() const { return FQuadraticAttenuation; }
  virtual void SetQuadraticAttenuation(float AValue) { FQuadraticAttenuation = AValue; }
  // Index 0: intensity (0..10), 1: exposure (0..1), 2: decay (0..2), 3: density (0..10);
  // other indices read 0 and change nothing.
  virtual float GetScattering(int AIndex) const;
  virtual void SetScattering(int AIndex, float AValue);
  float ScatteringIntensity() const { return GetScattering(0); }
  void SetScatteringIntensity(float AValue) { SetScattering(0, AValue); }
  float ScatteringExposure() const { return GetScattering(1); }
  void SetScatteringExposure(float AValue) { SetScattering(1, AValue); }
  float ScatteringDecay() const { return GetScattering(2); }
  void SetScatteringDecay(float AValue) { SetScattering(2, AValue); }
  float ScatteringDensity() const { return GetScattering(3); }
  void SetScatteringDensity(float AValue) { SetScattering(3, AValue); }

  // Type, colours, intensity, attenuations and scattering of the definition; the position
  // from its matrix, and a rotation that turns the light's +Z axis onto its Direction.
  virtual void LoadFromDefinition(TLightDef* ADef);

 protected:
  void Render() override;

 private:
  TLightDef* FDef = nullptr;
  TLightDef* FSelfDef = nullptr;
  bool FDefIsStandalone = false;
  TAlphaColorF FAmbient{0, 0, 0, 1};
  TAlphaColorF FSpecular{1, 1, 1, 1};
  float FIntensity = 1;
  float FConstantAttenuation = 1;
  float FLinearAttenuation = 0;
  float FQuadraticAttenuation = 0;
  TVector3D FScattering{0.1f, 0.0034f, 1.0f, 0.84f};
};

void InitializeLight();
void FinalizeLight();

}  // namespace vantrel
