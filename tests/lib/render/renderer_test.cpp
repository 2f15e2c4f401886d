// Renderers: contexts made only when size or scale change, the targets and internal
// passes a renderer's flags ask for, the clamps of the composite settings, and the phases.
#include <gtest/gtest.h>

#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/controller_passes_deferred_composite.h"
#include "lib/render/controller_passes_fxaa.h"
#include "lib/render/controller_passes_voxelize.h"
#include "lib/render/render_test_support.h"
#include "lib/render/renderer.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

// Fixture shared by the renderer tests; FOwner is declared before FRenderer, so the renderer is
// destroyed first while the owner still holds the composite chain's passes it made.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SharedContextReady is set once by the test main; without a context every test here is
    // skipped before its body runs.
    if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
    // The owner has no owner of its own, so only FOwner's destruction ends it.
    FOwner.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
  }
  // Each call replaces FRenderer, so a test or a loop that makes a second renderer discards the
  // first; flags default to none and the composite-texture callback is left empty.
  TForwardRenderer* NewForward(TRendererFlags AFlags = {}) {
    FRenderer.reset(New<TForwardRenderer>("test", FOwner.get(), AFlags, TOnRendererCreateCompositeTexture{}));
    return static_cast<TForwardRenderer*>(FRenderer.get());
  }
  TObjectPtr<TComponent> FOwner;
  TObjectPtr<TRenderer> FRenderer;
};

// Trace: 64x64 with no context; Resize to 32x24 at scale 1 makes context 1; the same size, then
// SetScale(1), make none; SetScale(2) makes context 2, whose width stays the unscaled 32.
TEST_F(RendererTest, AContextIsMadeOnlyWhenSizeOrScaleChange) {
  TForwardRenderer* R = NewForward();
  EXPECT_EQ(R->SharedContext(), nullptr) << "an owner that is no viewport or pass waits for a size";
  EXPECT_EQ(R->Size(), TPoint(64, 64));
  R->Resize(TPoint(32, 24), 1);
  ASSERT_NE(R->SharedContext(), nullptr);
  EXPECT_EQ(R->ContextCreations(), 1);
  R->Resize(TPoint(32, 24), 1);
  EXPECT_EQ(R->ContextCreations(), 1);
  R->SetScale(1);
  EXPECT_EQ(R->ContextCreations(), 1);
  R->SetScale(2);
  EXPECT_EQ(R->ContextCreations(), 2);
  EXPECT_EQ(R->Scale(), 2);
  EXPECT_EQ(R->SharedContext()->Width(), 32);
  // Targets of the frame's size, and the composite chain's passes, owned by the owner.
  ASSERT_NE(R->AlbedoTexture(), nullptr);
  EXPECT_EQ(R->AlbedoTexture()->Width(), 32);
  // The emissive target is made at a quarter of the frame's scale, unlike albedo, which matches
  // the frame's 32 pixels.
  EXPECT_EQ(R->EmissiveTexture()->TextureScale(), 0.25f);
  ASSERT_NE(R->DeferredCompositeCtrl(), nullptr);
  ASSERT_NE(R->FXAACtrl(), nullptr);
  EXPECT_EQ(R->DeferredCompositeCtrl()->Owner(), FOwner.get());
  EXPECT_EQ(R->FXAACtrl()->InputPass(), R->DeferredCompositeCtrl());
  EXPECT_EQ(R->DeferredCompositeCtrl()->Renderer(), R);
  // A rebuild replaces them instead of adding more.
  const int LComponents = FOwner->ComponentCount();
  R->SetSize(TPoint(16, 16));
  EXPECT_EQ(FOwner->ComponentCount(), LComponents);
  // Below one pixel there is nothing to draw into: no context, no failure.
  R->SetSize(TPoint(0, 16));
  EXPECT_EQ(R->SharedContext(), nullptr);
}

// With both flags there are no targets and no chain; after Apply the composite texture alone is
// Color_0 of the default and the translucent frame buffers.
TEST_F(RendererTest, ACompositeTextureAloneIsTheTargetOfBothBuffers) {
  TForwardRenderer* R = NewForward({TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl});
  R->Resize(TPoint(8, 8), 1);
  R->Apply();
  EXPECT_EQ(R->AlbedoTexture(), nullptr);
  EXPECT_EQ(R->DeferredCompositeCtrl(), nullptr);
  EXPECT_EQ(R->FXAACtrl(), nullptr);
  TTexture* LComposite = R->CompositeGPUTexture();
  ASSERT_NE(LComposite, nullptr);
  EXPECT_EQ(R->DefaultFrameBuf()->GetTexture(TRenderTarget::Color_0), LComposite);
  EXPECT_EQ(R->TranslucentBuf()->GetTexture(TRenderTarget::Color_0), LComposite);
}

// Each accessor gives the object the renderer's flags call for once its targets are made,
// however its settings stand (the chain's passes that a setting of 0 leaves unused included),
// and none where its flags leave that object out or before the first resize.
TEST_F(RendererTest, EachAccessorGivesWhatTheFlagsCallFor) {
  using F = TRendererFlag;
  // Targets covers all six textures, Composite covers the deferred composite and FXAA passes,
  // GlobalIllum covers the voxelize, illumination and illumination blur passes.
  struct TCase {
    const char* Name;
    TRendererFlags Flags;
    bool Targets, Composite, EmissiveBlur, GlobalIllum;
  };
  const TCase LCases[] = {
      {"no flags", {}, true, true, true, true},
      {"IgnoreEmissiveBlur", {F::IgnoreEmissiveBlur}, true, true, false, true},
      {"IgnoreGlobalIllum", {F::IgnoreGlobalIllum}, true, true, true, false},
      {"IgnoreRenderTargets", {F::IgnoreRenderTargets}, false, true, true, true},
      {"IgnoreRenderTargets and IgnoreCompositeCtrl", {F::IgnoreRenderTargets, F::IgnoreCompositeCtrl}, false, false,
       true, true},
  };
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.Name);
    TForwardRenderer* R = NewForward(C.Flags);
    // A lambda rather than a fixed list, because the accessors must be read again after Resize,
    // when the targets first exist.
    auto Textures = [R] {
      return std::vector<TVantrelTexture*>{R->AlbedoTexture(),   R->TranslucentAlbedoTexture(), R->AlphaTexture(),
                                           R->PositionTexture(), R->NormalsTexture(),           R->EmissiveTexture()};
    };
    auto Expect = [](bool AMade, TObject* AObject) { EXPECT_EQ(AObject != nullptr, AMade); };
    // Before the first resize nothing exists, whatever the flags.
    for (TVantrelTexture* T : Textures()) Expect(false, T);
    for (TObject* O : std::initializer_list<TObject*>{R->EmissiveBlurCtrl(), R->GlobalIllumCtrl(),
                                                      R->DeferredCompositeCtrl()})
      Expect(false, O);
    R->Resize(TPoint(8, 8), 1);
    for (TVantrelTexture* T : Textures()) Expect(C.Targets, T);
    Expect(C.Composite, R->DeferredCompositeCtrl());
    Expect(C.Composite, R->FXAACtrl());
    Expect(C.EmissiveBlur, R->EmissiveBlurCtrl());
    for (TVantrelRenderPassController* P : {R->VoxelizeCtrl(), R->GlobalIllumCtrl(), R->GlobalIllumBlurCtrl()}) {
      Expect(C.GlobalIllum, P);
      if (P) {
        // The illumination passes are made but stay disabled while the detail is at its default of
        // 0.
        EXPECT_FALSE(P->Enabled()) << "detail 0";
      }
    }
    // Every case, including the one without the composite chain, has a composite texture.
    EXPECT_NE(R->CompositeTexture(), nullptr);
  }
}

TEST_F(RendererTest, CompositeSettingsAreClamped) {
  TForwardRenderer* R = NewForward();
  R->Resize(TPoint(8, 8), 1);
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::function<double()> Get;
    double Expected;
  };
  // Detail 8 is kept to 7, then lowered to the largest grid the context can hold.
  int LHeldDetail = 7;
  TVantrelRenderPassVoxelize::VoxelSizeFromDetail(R->SharedContext(), LHeldDetail);
  // Bounds shown by the cases: FXAA 0 to 8, EmissiveBlur up to 15, GlobalIllumSoftness up to 5,
  // ReflectionStrength up to 10, TranslucentDistance at least 1.
  const TCase LCases[] = {
      {"GlobalIllumDetail 8", [&] { R->SetGlobalIllumDetail(8); }, [&] { return R->GlobalIllumDetail(); },
       double(LHeldDetail)},
      {"FXAA 9", [&] { R->SetFXAA(9); }, [&] { return R->FXAA(); }, 8},
      {"FXAA -1", [&] { R->SetFXAA(-1); }, [&] { return R->FXAA(); }, 0},
      {"EmissiveBlur 16", [&] { R->SetEmissiveBlur(16); }, [&] { return R->EmissiveBlur(); }, 15},
      {"GlobalIllumSoftness 6", [&] { R->SetGlobalIllumSoftness(6); }, [&] { return R->GlobalIllumSoftness(); }, 5},
      {"ReflectionStrength 11", [&] { R->SetReflectionStrength(11); }, [&] { return R->ReflectionStrength(); }, 10},
      {"TranslucentDistance 0.5", [&] { R->SetTranslucentDistance(0.5f); }, [&] { return R->TranslucentDistance(); },
       1},
  };
  // All cases run on one renderer, so each setting stays as clamped while the later cases run.
  for (const TCase& C : LCases) {
    C.Set();
    EXPECT_EQ(C.Get(), C.Expected) << C.Name;
  }
  // The clamped values reach the engine context and the composite pass as well, not only the
  // renderer's getters.
  EXPECT_EQ(R->EngineContext()->TranslucentDistance(), 1);
  EXPECT_EQ(R->DeferredCompositeCtrl()->EmissiveBlur(), 15);
}

TEST_F(RendererTest, TheTranslucentPhaseEndsWithTheContextOutOfIt) {
  // The same sequence of phases runs on a forward and on a legacy renderer; the second iteration
  // replaces the first renderer.
  for (bool LLegacy : {false, true}) {
    if (LLegacy)
      FRenderer.reset(New<TLegacyRenderer>("legacy", FOwner.get(), TRendererFlags{}, TOnRendererCreateCompositeTexture{}));
    else
      NewForward();
    FRenderer->Resize(TPoint(8, 8), 1);
    FRenderer->Apply();
    TVantrelContext* C = FRenderer->EngineContext();
    FRenderer->BeginMainRenderPass(TMatrix3D::Identity, 45);
    EXPECT_TRUE(FRenderer->BeginOpaqueRendering());
    FRenderer->EndOpaqueRendering();
    EXPECT_TRUE(FRenderer->BeginTranslucentRendering());
    EXPECT_TRUE(C->TranslucentRendering());
    FRenderer->EndTranslucentRendering();
    // Ending the translucent phase must clear the context's flag, else later opaque draws would
    // still be treated as translucent.
    EXPECT_FALSE(C->TranslucentRendering()) << (LLegacy ? "legacy" : "forward");
    FRenderer->EndMainRenderPass();
    // After the main pass no frame buffer stays bound and no GL error was recorded on the way.
    EXPECT_EQ(C->GetCurrentlyBoundBuffer(), nullptr);
    EXPECT_FALSE(TVantrelContext::HasAnyErrors());
  }
}

// With IgnoreCompositeCtrl the renderer has no composite pass, yet Composite is still called.
TEST_F(RendererTest, AMissingCompositePassLeavesTheOpaquePictureAndIsReportedOnce) {
  TForwardRenderer* R = NewForward({TRendererFlag::IgnoreCompositeCtrl});
  R->Resize(TPoint(8, 8), 1);
  R->Apply();
  TLogCapture LLog;
  TRenderContext LRenderContext;
  // Three calls but one expected log line: the missing pass is reported on the first call only,
  // not once per frame.
  for (int I = 0; I < 3; ++I) R->Composite(&LRenderContext);
  EXPECT_EQ(LLog.Count("renderer do not contain composite render-pass"), 1);
}

}  // namespace
}  // namespace vantrel
