// The frame-level half of the rendering context that deals with render passes: the stack
// of running passes, the execution of one pass and of all pre- or post-processing passes,
// the drawing of primitives under the current and the intermediate passes, the layered
// draw, and the targets of the default and translucent frame buffers.
#include <algorithm>

#include "lib/context/buffers.h"
#include "lib/context/context.h"
#include "lib/context/layered_material.h"
#include "lib/context/render_passes.h"
#include "lib/context/shader.h"
#include "platform/fmx/material.h"
#include "platform/fmx/texture.h"

namespace vantrel {

namespace {

// Runs ADraw, then resets the material it drew with, also when the draw fails.
template <class TDraw>
void DrawThenReset(TVantrelContext* AContext, TMaterial* AMaterial, TDraw&& ADraw) {
  try {
    ADraw();
  } catch (...) {
    AContext->ResetMaterial(AMaterial);
    throw;
  }
  AContext->ResetMaterial(AMaterial);
}

// Applies AMaterial (null: none), runs ADraw unless the material was orphaned while it was
// applied, and resets it; the material is held throughout (see TMaterial::Orphaned).
template <class TDraw>
void DrawWith(TVantrelContext* AContext, TMaterial* AMaterial, TDraw&& ADraw) {
  const TMaterialHold LHold(AMaterial);
  AContext->ApplyMaterial(AMaterial);
  DrawThenReset(AContext, AMaterial, [&] {
    if (!AMaterial || !AMaterial->Orphaned()) ADraw();
  });
}

}  // namespace

// ---- targets --------------------------------------------------------------------------

TTexture* TVantrelContext::GetDefaultTexture() const {
  return FDefaultFrameBuf ? FDefaultFrameBuf->GetTexture(TRenderTarget::Color_0) : nullptr;
}

TTexture* TVantrelContext::PlaceholderTexture(TAlphaColor AColor) {
  for (const auto& [LColor, LTexture] : FPlaceholderTextures)
    if (LColor == AColor) return LTexture.get();
  TObjectPtr<TTexture> LTexture(New<TTexture>());
  // One texel: nothing to filter between levels.
  LTexture->SetStyle({});
  LTexture->SetPixelFormat(TPixelFormat::BGRA);
  LTexture->SetSize(1, 1);
  // TAlphaColor in memory is the BGRA texel.
  LTexture->UpdateTexture(&AColor, int(sizeof(AColor)));
  return FPlaceholderTextures.emplace_back(AColor, std::move(LTexture)).second.get();
}

void TVantrelContext::AttachTextureToDefaultBuffer(TTexture* ATexture, TRenderTarget ATarget) {
  if (ATexture && FDefaultFrameBuf) FDefaultFrameBuf->AttachTexture(this, ATexture, ATarget);
}

void TVantrelContext::AttachTextureToTranslucentBuffer(TTexture* ATexture, TRenderTarget ATarget) {
  if (ATexture && FTranslucentBuf) FTranslucentBuf->AttachTexture(this, ATexture, ATarget);
}

void TVantrelContext::LinkDepthBufferToTranslucentBuffer() {
  TFrameBufferObject* LSource = FDefaultMSFrameBuf ? FDefaultMSFrameBuf : FDefaultFrameBuf;
  // A context without depth (none, or a stencil alone) draws nothing translucent.
  if (!FTranslucentBuf || !LSource || !LSource->DepthBuf() || LSource->StencilOnly()) return;
  const TTexture* LTexture = GetCurrentTexture();
  const TPoint LSize = LTexture ? TPoint(LTexture->Width(), LTexture->Height()) : TPoint(PixelWidth(), PixelHeight());
  FTranslucentBuf->AttachDepthBuffer(LSource->DepthBuf(), LSize);
}

// ---- render passes --------------------------------------------------------------------

void TVantrelContext::TRenderPassesDeleter::operator()(TRenderPasses* APasses) const { delete APasses; }

void TVantrelContext::BeginRenderPass(TRenderPass* APass) {
  FRenderPassStack.push_back(APass);
  FCurrentPass = APass;
}

void TVantrelContext::EndRenderPass() {
  if (FRenderPassStack.empty()) return;
  FRenderPassStack.pop_back();
  FCurrentPass = FRenderPassStack.empty() ? nullptr : FRenderPassStack.back();
}

void TVantrelContext::AddIntermediatePass(TRenderPass* APass) {
  if (!APass) return;
  if (APass->FIntermediateOf && APass->FIntermediateOf != this) std::erase(APass->FIntermediateOf->FIntermediatePasses, APass);
  // The pass tells this context when it goes, whichever context it draws on.
  APass->FIntermediateOf = this;
  if (std::find(FIntermediatePasses.begin(), FIntermediatePasses.end(), APass) == FIntermediatePasses.end())
    FIntermediatePasses.push_back(APass);
}

void TVantrelContext::ExecuteRenderPass(TRenderPass* APass, TRenderContext* ARenderContext) {
  if (!APass || !APass->OnBeginRendering || !ARenderContext) return;
  IRenderPassController* C = APass->PassController();
  // A pass without controller is never enabled: its BeginScene answers false.
  if (!C || !APass->HasTarget() || !APass->BeginScene()) return;
  const TRenderListProc& LCallback = C->RenderProc() == TRenderPassRenderingProc::ListRendering
                                         ? ARenderContext->ListRenderingProc
                                         : ARenderContext->DefaultRenderingProc;
  int LIterations = APass->GetIterations();
  if (LIterations == 0) LIterations = 1;
  // The pass's events may free the pass with its controller; whatever is left of the pass
  // is then not touched again (a freed pass has left the pass stack on its own).
  const TAlive LPassAlive(APass->LifeToken());
  auto RunEvent = [&](const TOnRenderingPass& AEvent, int AIteration) {
    if (!AEvent) return bool(LPassAlive);
    const TOnRenderingPass LEvent = AEvent;  // the handler may free the pass holding it
    LEvent(this, AIteration, APass);
    return bool(LPassAlive);
  };
  try {
    for (int I = 0; I < LIterations; ++I) {
      if (!RunEvent(APass->OnBeginRendering, I)) return;
      // The controller's method decides, not the pass's.
      if (C->Method() == TRenderPassMethod::RectToFBO)
        C->RenderToContext(this, C->OutputTexture(), TRectF(0, 0, float(Width()), float(Height())), TPoint(0, 0));
      else if (LCallback)
        LCallback(ARenderContext);
      if (!LPassAlive || !RunEvent(APass->OnEndRendering, I)) return;
    }
  } catch (...) {
    // The pass is closed also when an iteration failed; that failure is the one reported.
    try {
      if (LPassAlive) APass->EndScene();
    } catch (const Exception&) {
    }
    throw;
  }
  APass->EndScene();
}

void TVantrelContext::RenderPassDestroyed(TRenderPass* APass) {
  std::erase(FPassesOfContext, APass);
  std::erase(FIntermediatePasses, APass);
  if (std::erase(FRenderPassStack, APass) > 0 && FCurrentPass == APass)
    FCurrentPass = FRenderPassStack.empty() ? nullptr : FRenderPassStack.back();
  if (FCurrentPass == APass) FCurrentPass = nullptr;
}

void TVantrelContext::DetachRenderPasses() {
  for (TRenderPass* LPass : FIntermediatePasses)
    if (LPass->FIntermediateOf == this) LPass->FIntermediateOf = nullptr;
  for (TRenderPass* LPass : FPassesOfContext) LPass->ContextDestroyed();
  FPassesOfContext.clear();
  FIntermediatePasses.clear();
  FRenderPassStack.clear();
  FCurrentPass = nullptr;
}

bool TVantrelContext::ProcessRenderPasses(TRenderPassType AType, TRenderContext* ARenderContext) {
  if (!ARenderContext || !FPasses || FPasses->IsEmpty()) return false;
  std::vector<TRenderPass*> LPasses;
  if (AType == TRenderPassType::Pre)
    LPasses = FPasses->GetPreProcessingPasses();
  else if (AType == TRenderPassType::Post)
    LPasses = FPasses->GetPostProcessingPasses();
  // A pass's events may free other passes of the list (a controller freed, renamed or
  // retyped): those are not run.
  TWatchedList<TRenderPass>(LPasses).ForEach([&](TRenderPass* APass) { ExecuteRenderPass(APass, ARenderContext); });
  return true;
}

void TVantrelContext::PreProcessing(TRenderContext* ARenderContext) {
  ProcessRenderPasses(TRenderPassType::Pre, ARenderContext);
}

void TVantrelContext::PostProcessing(TRenderContext* ARenderContext) {
  ProcessRenderPasses(TRenderPassType::Post, ARenderContext);
}

// ---- drawing --------------------------------------------------------------------------

void TVantrelContext::ApplyMaterial(TMaterial* AMaterial) { SetMaterialVariables(AMaterial); }

void TVantrelContext::ResetMaterial(TMaterial* AMaterial) {
  if (AMaterial) AMaterial->Reset(this);
}

void TVantrelContext::DirectDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                           const TVertexDeclaration& ADeclaration, int AVertexSize,
                                           int AVertexCount, int AIndexSize, int AIndexCount) {
  DoDirectDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize,
                         AIndexCount);
}

void TVantrelContext::DoDirectDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                             const TVertexDeclaration& ADeclaration, int AVertexSize,
                                             int AVertexCount, int AIndexSize, int AIndexCount) {
  DoDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize, AIndexCount);
}

void TVantrelContext::DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                       const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                       int AIndexSize, int AIndexCount) {
  auto Draw = [&] {
    TContext3D::DoDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize,
                                 AIndexCount);
  };
  try {
    TMaterial* LPassMaterial = nullptr;
    TRenderPass* LPass = FCurrentPass;
    if (LPass && !LPass->IsPrimitivesKindSupported(AKind)) return;
    TMaterialSource* LShader = LPass ? LPass->GetControllerShader() : nullptr;
    if (LShader) LPassMaterial = TMaterialSource::ValidMaterial(LShader);
    // Held from before the pass's handler on: a handler may free the material's source.
    const TMaterialHold LPassHold(LPassMaterial);
    if (LShader && LPass->OnApplyMaterial) {
      const TAlive LPassAlive(LPass->LifeToken());
      const TOnRenderPassApplyMaterial LEvent = LPass->OnApplyMaterial;
      LEvent(nullptr, LPassMaterial);
      // A handler that freed the pass is not drawn through.
      if (!LPassAlive) LPassMaterial = nullptr;
    }
    DrawWith(this, LPassMaterial, [&] {
      Draw();
      // The draws may free intermediate passes (a material's handler): those are not drawn.
      TWatchedList<TRenderPass>(FIntermediatePasses).ForEach([&](TRenderPass* AIntermediate) {
        TMaterialSource* LMidShader = AIntermediate->GetControllerShader();
        if (LMidShader) DrawWith(this, TMaterialSource::ValidMaterial(LMidShader), Draw);
      });
    });
    // Nor does a layered material outlive a draw that did not get to its layers.
    FCurrentLayeredMaterial = nullptr;
    if (HasAnyErrors()) RaiseContextException(this, SContextMethodError, "DoDrawPrimitives");
    ShaderProgramClass->ActivateDefault();
  } catch (const Exception&) {
    // The draw's own failure is the one reported.
    try {
      ShaderProgramClass->ActivateDefault();
    } catch (const Exception&) {
    }
    if (!IsDesignTime) throw;
  }
}

void TVantrelContext::DrawLayeredPasses(const std::function<void()>& ADraw) {
  ILayeredMaterial* LLayered = FCurrentLayeredMaterial;
  if (!LLayered) {
    ADraw();
    return;
  }
  const TBlendSettings LSavedBlendings = GetBlendings();
  const bool LBlendingWasOn = CurrentStateIs(TContextState::csAlphaBlendOn);
  const bool LDepthTestWasOn = CurrentStateIs(TContextState::csZTestOn);
  // Whatever happens in the layers, the next draw finds the states it would have found.
  struct TRestore {
    TVantrelContext* Context;
    const TBlendSettings& Blendings;
    bool BlendingWasOn;
    bool DepthTestWasOn;
    ~TRestore() {
      Context->FCurrentLayeredMaterial = nullptr;
      try {
        if (!BlendingWasOn) Context->SetContextState(TContextState::csAlphaBlendOff);
        if (DepthTestWasOn) Context->SetContextState(TContextState::csZTestOn);
        Context->SetBlendings(Blendings);
      } catch (const Exception&) {
      }
    }
  } LRestore{this, LSavedBlendings, LBlendingWasOn, LDepthTestWasOn};
  const int LPasses = LLayered->GetMaterialsCount() + 1;
  if (!LBlendingWasOn) SetContextState(TContextState::csAlphaBlendOff);
  SetBlendings({});
  for (int P = 0; P < LPasses; ++P) {
    TMaterial* LLayerMaterial = nullptr;
    if (P > 0) {
      if (!LBlendingWasOn) SetContextState(TContextState::csAlphaBlendOn);
      if (P == 1) {
        SetContextState(TContextState::csZTestOff);
        TBlendSettings LAdditive;
        LAdditive.fill(TBlendSetting::Create(true));
        SetBlendings(LAdditive);
      }
      ILayeredMaterialItem* LItem = LLayered->GetMaterialItem(this, P - 1);
      TMaterialSource* LSource = LItem ? LItem->Material() : nullptr;
      if (!LSource) continue;
      LLayerMaterial = TMaterialSource::ValidMaterial(LSource);
    }
    DrawWith(this, LLayerMaterial, ADraw);
  }
}

}  // namespace vantrel
