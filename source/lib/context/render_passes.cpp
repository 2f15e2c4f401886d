#include "lib/context/render_passes.h"

#include "lib/context/context.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SCannotBeginRenderPass[] = "Cannot begin with rendering scene: %s";
constexpr char SCannotEndRenderPass[] = "Failed to end rendering scene: %s";
// The target of a pass is cleared to opaque blue when its controller clears it.
constexpr TAlphaColor PassFillColor = 0xFF0000FF;

}  // namespace

TRenderContext TRenderContext::Create(TContext3D* AContext, TObject* AViewport, TRenderListProc ADefaultRenderingProc,
                                      TRenderListProc AListRenderingProc) {
  (void)AContext;
  return {AViewport, std::move(ADefaultRenderingProc), std::move(AListRenderingProc)};
}

// ---- TRenderPass ----------------------------------------------------------------------

TClass TRenderPass::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TRenderPass>("TRenderPass", "Vantrel.Context.Rendering", TObject::ClassInfo()).Build();
  return LInfo;
}

void TRenderPass::Construct(TContext3D* AContext, TObject* AController) {
  FContext = AContext;
  FController = AController;
  FEngineContext = dynamic_cast<TVantrelContext*>(AContext);
  if (FEngineContext) FEngineContext->RenderPassCreated(this);
}

TRenderPass::~TRenderPass() {
  // Freed between its scene's begin and end (by one of its own events): the controller's
  // target and the context's size are given back, as the end of the scene would have.
  if (FInScene) {
    try {
      CloseScene();
    } catch (const Exception&) {
    }
  }
  if (FEngineContext) FEngineContext->RenderPassDestroyed(this);
  if (FIntermediateOf && FIntermediateOf != FEngineContext) FIntermediateOf->RenderPassDestroyed(this);
}

IRenderPassController* TRenderPass::PassController() const {
  if (!FController) return nullptr;
  auto* LController = dynamic_cast<IRenderPassController*>(FController);
  if (!LController) RaiseInvalidCast();
  return LController;
}

bool TRenderPass::Enabled() const {
  const IRenderPassController* C = PassController();
  return C && C->Enabled();
}

void TRenderPass::SetEnabled(bool AValue) {
  if (IRenderPassController* C = PassController()) C->SetEnabled(AValue);
}

bool TRenderPass::IsPrimitivesKindSupported(TPrimitivesKind AKind) const {
  const IRenderPassController* C = PassController();
  return !C || C->IsPrimitivesKindSupported(AKind);
}

int TRenderPass::GetIterations() const {
  const IRenderPassController* C = PassController();
  return C ? C->Iterations() : 0;
}

TMaterialSource* TRenderPass::GetControllerShader() const {
  const IRenderPassController* C = PassController();
  return C ? C->Shader() : nullptr;
}

bool TRenderPass::HasTarget() {
  if (FContext) {
    FNoTargetLogged = false;
    return true;
  }
  if (!FNoTargetLogged)
    Log.d("<ERROR> %s (pass \"%s\" has no target to draw into and is left out)",
          Format(SCannotBeginRenderPass, ClassName()), FId);
  FNoTargetLogged = true;
  return false;
}

bool TRenderPass::BeginScene() {
  if (!FContext) RaiseContextException(nullptr, SCannotBeginRenderPass, ClassName());
  auto* LContext = dynamic_cast<TVantrelContext*>(FContext);
  // A scene already open (the pass walk started again from one of this pass's events) is
  // not begun twice: begins and ends stay paired and the size saved is the one before it.
  if (!LContext || FInScene || !Enabled()) return false;
  IRenderPassController* C = PassController();
  C->IncFrameCount();
  if (C->RenderingSkipped()) {
    C->ResetSkippedRendering();
    return false;
  }
  LContext->GetContextSize(FOldViewport);
  C->BeginRenderPassRendering(FContext, PassFillColor, 1.0f, 0);
  const TPoint LSize = C->ComputeRenderingSize(FContext, FContext->Width(), FContext->Height());
  LContext->SetContextSize(0, 0, LSize.X, LSize.Y);
  if (TVantrelContext::HasAnyErrors()) {
    // The pass does not start: give the viewport its renderer and the context its size back
    // before reporting, so the frame goes on as if the pass had not been there.
    try {
      C->EndRenderPassRendering(FContext);
      LContext->SetContextSize(FOldViewport);
    } catch (const Exception&) {
    }
    RaiseContextException(FContext, SCannotBeginRenderPass, ClassName());
  }
  LContext->BeginRenderPass(this);
  FInScene = true;
  return true;
}

void TRenderPass::EndScene() {
  auto* LContext = dynamic_cast<TVantrelContext*>(FContext);
  // A begun scene is ended also when its controller was disabled since (by an event of
  // the pass): a pass left on the stack would send every later primitive of the frame
  // through its material.
  if (!LContext || (!FInScene && !Enabled())) return;
  // A GL error left by the pass is reported after the pass has been closed.
  const bool LFailed = TVantrelContext::HasAnyErrors();
  CloseScene();
  LContext->EndRenderPass();
  if (LFailed) RaiseContextException(FContext, SCannotEndRenderPass, ClassName());
}

void TRenderPass::CloseScene() {
  FInScene = false;
  auto* LContext = dynamic_cast<TVantrelContext*>(FContext);
  if (!LContext) return;
  if (IRenderPassController* C = PassController()) C->EndRenderPassRendering(FContext);
  LContext->SetContextSize(FOldViewport);
}

// ---- TRenderPasses --------------------------------------------------------------------

void TRenderPassDisposer::Dispose(TRenderPass*& APass) const {
  if (APass && !APass->Id().empty()) APass->Free();
  APass = nullptr;
}

std::vector<TRenderPass*> TRenderPasses::PassesOfType(TRenderPassType AType) const {
  std::vector<TRenderPass*> LResult;
  for (const auto& LPair : *this)
    if (LPair.Value && LPair.Value->_Type() == AType && LPair.Value->Enabled()) LResult.push_back(LPair.Value);
  return LResult;
}

}  // namespace vantrel
