// The FXAA pass: the last step of the composite renderer's frame. It smooths the edges of
// the deferred composite's picture with a fast approximate anti-aliasing filter on a
// full-target rectangle, once per iteration, into its own renderer, whose picture the
// viewport then shows. Further iterations filter the previous result; they alternate
// between the output texture and a second texture of the pass, so that no iteration
// samples the texture it draws into, and the last one always lands in the output texture.
#pragma once

#include "lib/context/buffers_opengl.h"
#include "lib/render/composite_passes.h"
#include "lib/render/controller.h"

namespace vantrel {

class TFXAAMaterial : public TVantrelRenderPassMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  ~TFXAAMaterial() override;

  TTexture* InputTexture() const { return FInputTexture; }
  // Stores a different value; signals a change in every case.
  void SetInputTexture(TTexture* AValue);
  // The input to filter: InputTexture, else the source's input pass's output, else the
  // context's render target.
  virtual TTexture* ResolveInputTexture(TContext3D* AContext);
  // The texture the input stands in for: the input is filtered as a copy of its colour into
  // that texture with alpha 1 would be (its wraps). Null: the input as it is.
  TTexture* InputCopiedTo() const { return FInputCopiedTo; }
  void SetInputCopiedTo(TTexture* AValue);
  // Whether AInput can stand in for such a copy in ACopy: the same size, components and
  // filters, and wraps that the stage can give it.
  static bool CanFilterAsCopy(const TTexture* AInput, const TTexture* ACopy);
  // Whether the next draws are the stage of the pixels the filter leaves as they are (see
  // TVantrelRenderPassFXAA::DrawRect).
  bool FlatPixelsStage() const { return FFlatPixelsStage; }
  void SetFlatPixelsStage(bool AValue) { FFlatPixelsStage = AValue; }

 protected:
  void DoInitialize() override;
  // Raises "fxaa pass - input texture empty" without an input (outside design mode).
  void DoApply(TContext3D* AContext) override;

 private:
  // The fragment stage of a variant (how the texel-centred samples are read, whether the
  // input stands in for a copy).
  TContextShader* VariantShader(int AVariant);

  TTexture* FInputTexture = nullptr;
  TTexture* FInputCopiedTo = nullptr;
  bool FFlatPixelsStage = false;
  TContextShader* FVariants[32] = {};
};

class TFXAAMaterialSource : public TVantrelRenderPassMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Follows context resets to refresh the input.
  void Construct(TVantrelRenderPassController* AOwnerPass) override;
  using TVantrelRenderPassMaterialSource::Construct;

  void UpdateInputTexture() override;
  TFXAAMaterial* FXAAMaterial() const { return static_cast<TFXAAMaterial*>(Material()); }

 protected:
  TMaterial* CreateMaterial() override;
};

class TVantrelRenderPassFXAA : public TVantrelRenderPassController, public IVantrelFinalOutputPass {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;

  // Forgets the captured base input and filters ATexture from the next frame on.
  void SetCompositeInputTexture(TTexture* ATexture);
  TTexture* GetFinalOutputTexture() override;
  TFXAAMaterial* FXAAMaterial() const;
  // Whether the pass draws the pixels the filter leaves as they are apart (see DrawRect).
  bool FlatPixelsApart() const { return FFlatPixelsApart; }
  // The draws made in two steps so far.
  uint64_t TwoStepDraws() const { return FTwoStepDraws; }

  void SetupDefaults() override;
  void CreateRenderer() override;
  bool IsInternalRenderPass() const override { return true; }
  // The filter marks the pixels it draws in the stencil, and tests no depth.
  TDepthStencilUse DepthStencilUse() const override {
    return Method() == TRenderPassMethod::RectToFBO ? TDepthStencilUse::StencilOnly
                                                    : TVantrelRenderPassController::DepthStencilUse();
  }
  TVantrelRenderPassMaterialSource* CreateShader() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;

 protected:
  // Two steps: the pixels the filter leaves as they are, then the filter where they are not.
  void DrawRect(TVantrelContext* AContext) override;

 private:
  TTexture* FBaseTexture = nullptr;
  TPassPingPong FPingPong;
  // The count of edge pixels (the filter's step of a draw in two), whether the next draws
  // draw the flat pixels apart, and the draws in one step since the count was last taken.
  TSamplesPassedQuery FEdgeCount;
  bool FFlatPixelsApart = true;
  int FDrawsInOneStep = 0;
  uint64_t FTwoStepDraws = 0;
};

void InitializeFXAA();
void FinalizeFXAA();

}  // namespace vantrel
