// The blur pass: filters one input texture into the pass's own target on a full-target
// rectangle, with a radial blur that also tone-maps, a 19-tap "fast" blur or a 35-tap
// Gaussian blur. The last two are separable: in ping-pong mode the even iterations blur
// along x and the odd ones along y. The global illumination, emissive and variance
// shadow-map blurs derive from these classes.
#pragma once

#include <cstdint>

#include "lib/render/composite_passes.h"
#include "lib/render/controller.h"

namespace vantrel {

enum class TPassBlurType : uint8_t { RadialBlur, FastBlur, GaussianBlur };
enum class TPassBlurMode : uint8_t { Horizontal, Vertical };

const TEnumTypeInfo* GetTypeInfo(const TPassBlurType*);
const TEnumTypeInfo* GetTypeInfo(const TPassBlurMode*);

class TBlurMaterial : public TVantrelRenderPassMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  ~TBlurMaterial() override;

  TPassBlurType BlurType() const { return FBlurType; }
  virtual void SetBlurType(TPassBlurType AValue) { FBlurType = AValue; }
  TPassBlurMode BlurMode() const { return FBlurMode; }
  void SetBlurMode(TPassBlurMode AValue) { FBlurMode = AValue; }
  float BlurAmount() const { return FBlurAmount; }
  // Kept in 0..15.
  virtual void SetBlurAmount(float AValue);
  TTexture* InputTexture() const { return FInputTexture; }
  // Stores a different value; signals a change in every case.
  void SetInputTexture(TTexture* AValue);
  float Exposure() const { return FExposure; }
  void SetExposure(float AValue) { FExposure = AValue; }
  // The texture the next draw blurs: the source's input pass's output, else the context's
  // render target (both also stored as InputTexture).
  virtual TTexture* ResolveInputTexture(TContext3D* AContext);

 protected:
  void DoInitialize() override;
  // Raises "blur pass - input texture empty" without an input (outside design mode).
  void DoApply(TContext3D* AContext) override;

  TPassBlurType FBlurType = TPassBlurType::RadialBlur;
  TPassBlurMode FBlurMode = TPassBlurMode::Horizontal;
  TContextShader* FFastBlurH = nullptr;
  TContextShader* FFastBlurV = nullptr;
  TContextShader* FGaussBlurH = nullptr;
  TContextShader* FGaussBlurV = nullptr;
  float FBlurAmount = 3.0f;
  TTexture* FInputTexture = nullptr;
  float FExposure = 1.0f;
};

class TBlurMaterialSource : public TVantrelRenderPassMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Follows context resets to refresh the input.
  void Construct(TVantrelRenderPassController* AOwnerPass) override;
  using TVantrelRenderPassMaterialSource::Construct;

  TBlurMaterial* BlurMaterial() const { return static_cast<TBlurMaterial*>(Material()); }
  TPassBlurType BlurType() const;
  void SetBlurType(TPassBlurType AValue);
  float Exposure() const;
  void SetExposure(float AValue);
  int Iteration() const { return FIteration; }
  void SetIteration(int AValue) { FIteration = AValue; }
  void UpdateInputTexture() override;

 protected:
  TMaterial* CreateMaterial() override;

 private:
  int FIteration = 0;
};

class TVantrelRenderPassBlur : public TVantrelRenderPassController, public IVantrelFinalOutputPass {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;

  TPassBlurType BlurType() const;
  // Radial: one iteration; the separable filters: two (one per direction).
  void SetBlurType(TPassBlurType AValue);
  TPassBlurMode BlurMode() const;
  void SetBlurMode(TPassBlurMode AValue);
  float BlurAmount() const;
  virtual void SetBlurAmount(float AValue);
  bool PingPongMode() const { return FPingPongMode; }
  void SetPingPongMode(bool AValue) { FPingPongMode = AValue; }
  float Exposure() const;
  void SetExposure(float AValue);
  TBlurMaterial* BlurMaterial() const;
  TBlurMaterialSource* BlurSource() const { return dynamic_cast<TBlurMaterialSource*>(FShader); }

  // Where the blurred picture is: the output texture, which the last iteration draws into.
  TTexture* GetFinalOutputTexture() override;

  void SetupDefaults() override;
  void CreateRenderer() override;
  // Radial blurs always run once.
  void SetIterations(int AValue) override;
  TVantrelRenderPassMaterialSource* CreateShader() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;

 protected:
  void SetRendererFlagsForRect();

  bool FPingPongMode = true;
  TTexture* FBaseTexture = nullptr;
  TPassPingPong FPingPong;
};

// Softens the global illumination pass's picture before the composite reads it.
class TGlobalIllumBlurMaterial : public TBlurMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TVantrelRenderPassMaterialSource* ASource) override;
  using TBlurMaterial::Construct;
  TTexture* ResolveInputTexture(TContext3D* AContext) override;
};

class TGlobalIllumBlurMaterialSource : public TBlurMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

class TVantrelRenderPassGlobalIllumBlur : public TVantrelRenderPassBlur, public IVantrelGlobalIllumBlurPass {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelRenderPassController* GlobalIllumPass() const { return FGlobalIllumPass; }
  // Takes the pass's output as the input at once.
  void SetGlobalIllumPass(TVantrelRenderPassController* AValue) override;
  // The input is taken again at the next set-up.
  void UpdateTexture() { FDoUpdateTexture = true; }
  void SetBlurAmount(float AValue) override { TVantrelRenderPassBlur::SetBlurAmount(AValue); }
  TTexture* GetFinalOutputTexture() override { return TVantrelRenderPassBlur::GetFinalOutputTexture(); }

  TVantrelRenderPassMaterialSource* CreateShader() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  bool IsInternalRenderPass() const override { return true; }

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  void RefreshInputTexture();

  TVantrelRenderPassController* FGlobalIllumPass = nullptr;
  bool FDoUpdateTexture = false;
};

// Blurs the renderer's emissive target before the composite adds it.
class TEmissiveBlurMaterial : public TBlurMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TTexture* ResolveInputTexture(TContext3D* AContext) override;
};

class TEmissiveBlurMaterialSource : public TBlurMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  TMaterial* CreateMaterial() override;
};

class TVantrelRenderPassEmissiveBlur : public TVantrelRenderPassBlur, public IVantrelEmissiveBlurPass {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TTexture* EmissiveTexture() const;
  void SetEmissiveTexture(TTexture* AValue) override;
  void SetBlurAmount(float AValue) override { TVantrelRenderPassBlur::SetBlurAmount(AValue); }
  TTexture* GetFinalOutputTexture() override { return TVantrelRenderPassBlur::GetFinalOutputTexture(); }

  TVantrelRenderPassMaterialSource* CreateShader() override;
  bool IsInternalRenderPass() const override { return true; }
};

void InitializeCustomBlur();
void FinalizeCustomBlur();

}  // namespace vantrel
