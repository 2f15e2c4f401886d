// The deferred composite and FXAA passes on targets filled with known values: the merge
// of opaque and translucent colour, the saturations, the emissive target, and the edge
// filter with one and several iterations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "lib/context/context.h"
#include "lib/context/render_passes.h"
#include "lib/context/texturing.h"
#include "lib/render/controller_passes_custom_blur.h"
#include "lib/render/controller_passes_deferred_composite.h"
#include "lib/render/controller_passes_fxaa.h"
#include "lib/render/render_test_support.h"
#include "lib/scene/cube.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

struct TRGB {
  float R, G, B;
};

TRGB Mix(TRGB A, TRGB B, float T) { return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T}; }
// The radial blur's tone mapping (exposure 1) of one channel.
float ToneMapped(float C) {
  C = std::clamp((C * (2.51f * C + 0.03f)) / (C * (2.43f * C + 0.59f) + 0.14f), 0.0f, 1.0f);
  return std::pow(C, 1.0f / 2.2f);
}
TRGB Saturated(TRGB C, float S) {
  const float LGrey = C.R * 0.2125f + C.G * 0.7154f + C.B * 0.0721f;
  return Mix({LGrey, LGrey, LGrey}, C, S);
}

class CompositeTest : public testing::ViewportTest {
 protected:
  void SetUp() override {
    testing::ViewportTest::SetUp();
    if (IsSkipped()) return;
    FRenderer = dynamic_cast<TForwardRenderer*>(FViewport->MainPassRenderer());
    ASSERT_NE(FRenderer, nullptr);
    FContext = FRenderer->EngineContext();
  }

  // Fills a target of a frame buffer with one value.
  void Fill(TFrameBufferObject* AFBO, TRenderTarget ATarget, TTexture* ATexture, const TAlphaColorF& AValue) {
    AFBO->AttachTexture(ATexture, ATarget);
    AFBO->Bind();
    AFBO->Clear(ATarget, AValue, 1.0f, 0, true);
    AFBO->Unbind();
  }

  // The frame buffers of the opaque and translucent phases as the composite finds them.
  void Targets(TRGB AAlbedo, const TAlphaColorF& AAccum, float AAlpha, TRGB AEmissive) {
    // Made now, as the first translucent draw of a frame would make them.
    FRenderer->CreateTranslucentTargets();
    TFrameBufferObject* D = FContext->DefaultFrameBuf();
    Fill(D, TRenderTarget::Color_0, FRenderer->AlbedoTexture(), TAlphaColorF(AAlbedo.R, AAlbedo.G, AAlbedo.B, 1));
    Fill(D, TRenderTarget::Color_1, FRenderer->AlphaTexture(), TAlphaColorF(AAlpha, 0, 0, 0));
    Fill(D, TRenderTarget::Color_4, FRenderer->EmissiveTexture(), TAlphaColorF(AEmissive.R, AEmissive.G, AEmissive.B, 1));
    Fill(FContext->TranslucentBuf(), TRenderTarget::Color_0, FRenderer->TranslucentAlbedoTexture(), AAccum);
  }

  // The composite chain once; the picture the viewport would show.
  TObjectPtr<TBitmap> Composite() {
    TRenderContext LRenderContext = TRenderContext::Create(FContext, FViewport, {}, {});
    FRenderer->Composite(&LRenderContext);
    TRenderer* LSource = FRenderer->AttachedRenderer() ? FRenderer->AttachedRenderer() : FRenderer;
    FRenderer->SetAttachedRenderer(nullptr);
    TObjectPtr<TBitmap> LPicture(New<TBitmap>());
    LSource->SharedContext()->CopyToBitmap(LPicture.get());
    return LPicture;
  }

  TForwardRenderer* FRenderer = nullptr;
  TVantrelContext* FContext = nullptr;
};

TEST_F(CompositeTest, TheMergeOfOpaqueTranslucentAndEmissiveColour) {
  FViewport->SetFXAA(0);
  const TRGB LAlbedo{0.8f, 0.2f, 0.2f};
  const TRGB LTranslucent{0.2f, 0.4f, 0.0f};
  const TAlphaColorF LAccum(0.4f, 0.8f, 0.0f, 2.0f);  // the weighted sum of two layers
  const TRGB LNone{0, 0, 0};
  struct TCase {
    const char* Name;
    TAlphaColorF Accum;
    float Alpha;
    TRGB Emissive;
    int EmissiveBlur;
    TPoint3D Saturation;
    TRGB Expected;
  };
  const TCase LCases[] = {
      {"no translucency: the albedo", {0, 0, 0, 0}, 0, LNone, 0, {}, LAlbedo},
      {"saturations up to 0.001 change nothing", {0, 0, 0, 0}, 0, LNone, 0, {0.0005f, 0.001f, 0.001f}, LAlbedo},
      {"no translucency: only the opaque saturation", {0, 0, 0, 0}, 0, LNone, 0, {0.5f, 3, 3},
       Saturated(LAlbedo, 0.5f)},
      {"fully covered: the translucent average", LAccum, 1, LNone, 0, {}, LTranslucent},
      {"half covered", LAccum, 0.5f, LNone, 0, {}, Mix(LAlbedo, LTranslucent, 0.5f)},
      {"translucent and merged saturation", LAccum, 0.5f, LNone, 0, {0, 0.5f, 1.5f},
       Saturated(Mix(LAlbedo, Saturated(LTranslucent, 0.5f), 0.5f), 1.5f)},
      {"emissive ignored without blur", {0, 0, 0, 0}, 0, {0, 0, 0.5f}, 0, {}, LAlbedo},
      // The radial blur of a flat colour c gives c x 257 / 241 before it is tone-mapped.
      {"emissive blurred and added", {0, 0, 0, 0}, 0, {0, 0, 0.5f}, 2, {},
       {0.8f, 0.2f, 0.2f + ToneMapped(0.5f * 257 / 241)}},
  };
  TLogCapture LLog;
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.Name);
    FViewport->SetSaturation(C.Saturation);
    FViewport->SetEmissiveBlur(C.EmissiveBlur);
    Targets(LAlbedo, C.Accum, C.Alpha, C.Emissive);
    TObjectPtr<TBitmap> LPicture = Composite();
    const TAlphaColor P = LPicture->GetPixel(3, 3);
    EXPECT_NEAR(testing::Red(P), std::clamp(C.Expected.R, 0.0f, 1.0f) * 255, 3);
    EXPECT_NEAR(testing::Green(P), std::clamp(C.Expected.G, 0.0f, 1.0f) * 255, 3);
    EXPECT_NEAR(testing::Blue(P), std::clamp(C.Expected.B, 0.0f, 1.0f) * 255, 3);
    EXPECT_EQ(P >> 24, 0xFFu) << "the composite is always opaque";
  }
  EXPECT_EQ(LLog.Count("renderer do not contain emissive blur render-pass"), 0);
  // The block holds the enabled lights the context had, in its order, at most eight.
  const TCompositeShaderData& D = FRenderer->DeferredCompositeCtrl()->CompositeMaterial()->ShaderData();
  EXPECT_EQ(D.GlobalIllum, 0);
  EXPECT_EQ(D.ShadowLimit, 0.1f);
  EXPECT_EQ(D.Reflection, 1.0f);
}

TEST_F(CompositeTest, OnlyEnabledLightsReachTheBlockAtMostEight) {
  FViewport->SetFXAA(0);
  for (int I = 0; I < 12; ++I) {
    auto* L = New<TVantrelLight>(FForm);
    L->SetEnabled(I % 3 != 1);
    L->Position()->SetPoint(TPoint3D(float(I), 0, 0));
    L->SetParent(FViewport);
  }
  Targets({0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0});
  Composite();
  const TCompositeShaderData& D = FRenderer->DeferredCompositeCtrl()->CompositeMaterial()->ShaderData();
  ASSERT_EQ(D.NumberOfLights, 8);
  const float LExpected[] = {0, 2, 3, 5, 6, 8, 9, 11};
  for (int I = 0; I < 8; ++I) EXPECT_EQ(D.Lights[I].Position.X, LExpected[I]) << I;
}

// White triangles (corners in pixels) drawn into the albedo target.
void DrawWhite(TVantrelContext* AContext, TTexture* AAlbedo, const std::vector<TPoint3D>& ACorners) {
  TFrameBufferObject* F = AContext->DefaultFrameBuf();
  F->AttachTexture(AAlbedo, TRenderTarget::Color_0);
  const int N = int(ACorners.size());
  TVertexBuffer V({TVertexFormat::Vertex}, N);
  TIndexBuffer X(N);
  for (int I = 0; I < N; ++I) {
    V.SetVertices(I, ACorners[size_t(I)]);
    X.SetIndices(I, I);
  }
  TObjectPtr<TColorMaterial> LWhite(New<TColorMaterial>());
  LWhite->SetColor(0xFFFFFFFF);
  ASSERT_TRUE(AContext->BeginSceneRendering());
  F->Bind();
  F->Prepare({TRenderTarget::Color_0});
  AContext->SetContextStates({cs2DScene, csZTestOff, csZWriteOff, csAlphaBlendOff, csAllFace});
  AContext->SetMatrix(TMatrix3D::Identity);
  AContext->DrawTriangles(V, X, LWhite.get(), 1);
  F->Unbind();
  AContext->EndSceneRendering();
}

// A hard diagonal edge drawn into the albedo target: white above the diagonal, black below.
void DrawEdge(TVantrelContext* AContext, TTexture* AAlbedo) {
  const float W = float(AAlbedo->Width()), H = float(AAlbedo->Height());
  DrawWhite(AContext, AAlbedo, {TPoint3D(0, 0, 0), TPoint3D(W, 0, 0), TPoint3D(W, H, 0)});
}

// White and black stripes two pixels wide: every pixel is on an edge.
void DrawStripes(TVantrelContext* AContext, TTexture* AAlbedo) {
  const float H = float(AAlbedo->Height());
  std::vector<TPoint3D> LCorners;
  for (int X = 0; X < AAlbedo->Width(); X += 4)
    for (TPoint3D P : {TPoint3D(0, 0, 0), TPoint3D(2, 0, 0), TPoint3D(2, H, 0), TPoint3D(0, 0, 0), TPoint3D(2, H, 0),
                       TPoint3D(0, H, 0)})
      LCorners.push_back(P + TPoint3D(float(X), 0, 0));
  DrawWhite(AContext, AAlbedo, LCorners);
}

int CountBetween(const TBitmap& ABitmap, int ALow, int AHigh) {
  int N = 0;
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    for (int X = 0; X < ABitmap.Width(); ++X) {
      const int G = testing::Green(ABitmap.GetPixel(X, Y));
      if (G > ALow && G < AHigh) ++N;
    }
  return N;
}

TEST_F(CompositeTest, FXAASmoothsEdgesLeavesFlatAreasAndRestartsFromTheCompositeEachFrame) {
  auto Frame = [&](int ASteps) {
    FViewport->SetFXAA(ASteps);
    Targets({0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0});
    DrawEdge(FContext, FRenderer->AlbedoTexture());
    return Composite();
  };
  TObjectPtr<TBitmap> LPlain = Frame(0);
  EXPECT_EQ(CountBetween(*LPlain, 10, 245), 0) << "the composite keeps the hard edge";
  EXPECT_EQ(FRenderer->FXAACtrl()->FrameCount(), 0u) << "FXAA 0 runs no pass";
  TObjectPtr<TBitmap> LOnce = Frame(1);
  testing::SaveOpaque(*LOnce, "render_fxaa_edge.png");
  const int LSoftened = CountBetween(*LOnce, 10, 245);
  EXPECT_GT(LSoftened, FormHeight / 2);
  // Away from the edge the picture is unchanged.
  EXPECT_EQ(LOnce->GetPixel(FormWidth - 2, 1), LPlain->GetPixel(FormWidth - 2, 1));
  EXPECT_EQ(LOnce->GetPixel(1, FormHeight - 2), LPlain->GetPixel(1, FormHeight - 2));
  // Several iterations each filter the previous result; every frame starts again from the
  // composite, so two frames alike give the same picture.
  TObjectPtr<TBitmap> LThree = Frame(3);
  TObjectPtr<TBitmap> LThreeAgain = Frame(3);
  bool LSame = true, LDiffers = false;
  for (int Y = 0; Y < FormHeight; ++Y)
    for (int X = 0; X < FormWidth; ++X) {
      LSame = LSame && LThree->GetPixel(X, Y) == LThreeAgain->GetPixel(X, Y);
      LDiffers = LDiffers || LThree->GetPixel(X, Y) != LOnce->GetPixel(X, Y);
    }
  EXPECT_TRUE(LSame);
  EXPECT_TRUE(LDiffers);
  EXPECT_GE(CountBetween(*LThree, 10, 245), LSoftened);
}

TEST_F(CompositeTest, FXAAWithoutAnyInputSaysSo) {
  // A material of no pass: nothing to resolve an input from.
  TObjectPtr<TFXAAMaterial> M(New<TFXAAMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(nullptr)));
  EXPECT_EQ(M->ResolveInputTexture(FContext), nullptr);
  EXPECT_EQ(testing::RaisedMessage([&] { M->Apply(FContext); }), "fxaa pass - input texture empty");
  // The pass's own material falls back to its input pass's output.
  TVantrelRenderPassFXAA* P = FRenderer->FXAACtrl();
  P->FXAAMaterial()->SetInputTexture(nullptr);
  EXPECT_EQ(P->FXAAMaterial()->ResolveInputTexture(FContext), FRenderer->DeferredCompositeCtrl()->GetOutputTexture());
  EXPECT_EQ(P->GetFinalOutputTexture(), P->Renderer()->CompositeGPUTexture());
}

// A frame with nothing to merge (no translucent drawing, no emissive blur, no global
// illumination, no opaque saturation) leaves the composite pass out and lets FXAA filter
// the albedo target: the picture is the one the composite's copy gave, alpha included,
// also where edges meet the frame's border. An opaque saturation of 1 changes no colour
// but makes the composite run, so the two frames of each setting must be equal; every
// switch is changed live, between frames, and to the value it has.
TEST_F(CompositeTest, FXAAReadsTheAlbedoWhenTheCompositeWouldOnlyCopyIt) {
  MakeScene(0xFFE0E0E0);
  FViewport->SetColor(0x00000000);  // a transparent background: the composite makes it opaque
  // Edges across the frame's borders, and one across its corner.
  Add<TVantrelCube>(0xFF2040FF, TPoint3D(-2.2f, 0.6f, 0), TPoint3D(1.5f, 3, 1));
  Add<TVantrelCube>(0xFFFFFF00, TPoint3D(2.1f, -1.7f, 0.5f), TPoint3D(1.5f, 1.5f, 1))->RotationAngle()->SetZ(30);
  TVantrelRenderPassDeferredComposite* C = FRenderer->DeferredCompositeCtrl();
  auto Frame = [&](float AOpaqueSaturation) {
    FViewport->SetOpaqueSaturation(AOpaqueSaturation);
    const uint64_t LComposites = C->FrameCount();
    RenderOnce();
    const bool LComposited = C->FrameCount() != LComposites;
    return std::pair{testing::FramePixels(*FViewport), LComposited};
  };
  for (int LSteps : {1, 1, 3, 2, 2}) {
    SCOPED_TRACE(LSteps);
    FViewport->SetFXAA(LSteps);
    const auto [LCopy, LCopyComposited] = Frame(0);
    const auto [LMerged, LMergedComposited] = Frame(1);
    EXPECT_FALSE(LCopyComposited) << "nothing to merge: no composite pass";
    EXPECT_TRUE(LMergedComposited);
    EXPECT_TRUE(LCopy == LMerged);
    EXPECT_EQ(LCopy.front() >> 24, 0xFFu) << "opaque, as the composite's copy";
    EXPECT_TRUE(Frame(0).first == LCopy) << "the same frame again";
  }
  // Without FXAA the composite's picture is the frame: it runs.
  FViewport->SetFXAA(0);
  const auto [LPlain, LPlainComposited] = Frame(0);
  EXPECT_TRUE(LPlainComposited);
  EXPECT_EQ(LPlain.front() >> 24, 0xFFu);
  // Each input switched on makes the composite run again, and off leaves it out again.
  FViewport->SetFXAA(1);
  const std::vector<TAlphaColor> LFiltered = Frame(0).first;
  auto* LGlass = Add<TVantrelCube>(0xFF00FF00, TPoint3D(0, 0, -2), TPoint3D(1, 1, 0.2f));
  LGlass->SetOpaque(false);
  LGlass->SetOpacity(0.5f);
  const auto [LWithGlass, LGlassComposited] = Frame(0);
  EXPECT_TRUE(LGlassComposited);
  EXPECT_FALSE(LWithGlass == LFiltered) << "the translucent box shows";
  LGlass->SetVisible(false);
  const auto [LWithoutGlass, LWithoutGlassComposited] = Frame(0);
  EXPECT_FALSE(LWithoutGlassComposited);
  EXPECT_TRUE(LWithoutGlass == LFiltered);
  FViewport->SetEmissiveBlur(1);
  EXPECT_TRUE(Frame(0).second);
  FViewport->SetEmissiveBlur(0);
  EXPECT_TRUE(Frame(0).first == LFiltered);
  // FXAA switched off by hand sits the frame out: the composite's picture is the frame.
  FRenderer->FXAACtrl()->SetEnabled(false);
  const auto [LUnfiltered, LUnfilteredComposited] = Frame(0);
  EXPECT_TRUE(LUnfilteredComposited);
  EXPECT_TRUE(LUnfiltered == LPlain);
  FRenderer->FXAACtrl()->SetEnabled(true);
  EXPECT_TRUE(Frame(0).first == LFiltered);
}

// The FXAA filter of the pass's own picture computed here, texel for texel, as the filter is
// defined: GL's rows (bottom-up), texels read with the input's clamped wrap, four channels.
std::vector<TAlphaColor> FilteredAsDefined(const TBitmap& AInput) {
  const int W = AInput.Width(), H = AInput.Height();
  using TColor = std::array<float, 4>;
  auto Texel = [&](int X, int Y) {
    const TAlphaColor C = AInput.GetPixel(std::clamp(X, 0, W - 1), H - 1 - std::clamp(Y, 0, H - 1));
    return TColor{testing::Red(C) / 255.0f, testing::Green(C) / 255.0f, testing::Blue(C) / 255.0f,
                  float(C >> 24) / 255.0f};
  };
  auto Bilinear = [&](float U, float V) {
    const float X = U * W - 0.5f, Y = V * H - 0.5f;
    const int X0 = int(std::floor(X)), Y0 = int(std::floor(Y));
    const float FX = X - float(X0), FY = Y - float(Y0);
    TColor R{};
    for (int I = 0; I < 4; ++I)
      R[I] = (Texel(X0, Y0)[I] * (1 - FX) + Texel(X0 + 1, Y0)[I] * FX) * (1 - FY) +
             (Texel(X0, Y0 + 1)[I] * (1 - FX) + Texel(X0 + 1, Y0 + 1)[I] * FX) * FY;
    return R;
  };
  auto Luma = [](const TColor& C) { return C[0] * 0.299f + C[1] * 0.587f + C[2] * 0.114f; };
  std::vector<TAlphaColor> LResult(size_t(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const float U = (X + 0.5f) / W, V = (Y + 0.5f) / H;
      const float NW = Luma(Texel(X - 1, Y - 1)), NE = Luma(Texel(X + 1, Y - 1));
      const float SW = Luma(Texel(X - 1, Y + 1)), SE = Luma(Texel(X + 1, Y + 1)), M = Luma(Texel(X, Y));
      const float LMin = std::min({M, NW, NE, SW, SE}), LMax = std::max({M, NW, NE, SW, SE});
      float DX = -((NW + NE) - (SW + SE)), DY = (NW + SW) - (NE + SE);
      const float LReduce = std::max((NW + NE + SW + SE) * (0.25f / 8), 1.0f / 128);
      const float LRcp = 1 / (std::min(std::abs(DX), std::abs(DY)) + LReduce);
      DX = std::clamp(DX * LRcp, -8.0f, 8.0f) / W;
      DY = std::clamp(DY * LRcp, -8.0f, 8.0f) / H;
      const TColor A1 = Bilinear(U + DX * (1 / 3.0f - 0.5f), V + DY * (1 / 3.0f - 0.5f));
      const TColor A2 = Bilinear(U + DX * (2 / 3.0f - 0.5f), V + DY * (2 / 3.0f - 0.5f));
      const TColor B1 = Bilinear(U - DX * 0.5f, V - DY * 0.5f), B2 = Bilinear(U + DX * 0.5f, V + DY * 0.5f);
      TColor A, B;
      for (int I = 0; I < 4; ++I) {
        A[I] = 0.5f * (A1[I] + A2[I]);
        B[I] = A[I] * 0.5f + 0.25f * (B1[I] + B2[I]);
      }
      const TColor& R = Luma(B) < LMin || Luma(B) > LMax ? A : B;
      auto Byte = [](float F) { return uint32_t(std::lround(std::clamp(F, 0.0f, 1.0f) * 255)); };
      LResult[size_t(H - 1 - Y) * W + X] = Byte(R[3]) << 24 | Byte(R[0]) << 16 | Byte(R[1]) << 8 | Byte(R[2]);
    }
  return LResult;
}

// The largest difference of one channel (alpha included) between two pictures.
int WorstDifference(const std::vector<TAlphaColor>& AActual, const std::vector<TAlphaColor>& AExpected) {
  int LWorst = 0;
  for (size_t I = 0; I < AActual.size() && I < AExpected.size(); ++I)
    for (int LShift : {0, 8, 16, 24})
      LWorst = std::max(LWorst, std::abs(int((AActual[I] >> LShift) & 0xFF) - int((AExpected[I] >> LShift) & 0xFF)));
  return AActual.size() == AExpected.size() ? LWorst : 255;
}

// The filter's picture, flat areas, gradients, edges and borders alike, whatever the steps
// the pass draws it in; a second picture after the first leaves nothing of the first.
TEST_F(CompositeTest, FXAAGivesTheFilterAsDefinedAtEveryPixel) {
  // A lit sphere (gradients) before boxes whose edges cross the frame's borders.
  MakeScene(0xFFE0E0E0);
  Add<TVantrelCube>(0xFF2040FF, TPoint3D(-2.2f, 0.6f, 0), TPoint3D(1.5f, 3, 1));
  auto* LBox = Add<TVantrelCube>(0xFFFFFF00, TPoint3D(2.1f, -1.7f, 0.5f), TPoint3D(1.5f, 1.5f, 1));
  LBox->RotationAngle()->SetZ(30);
  for (float LAngle : {30.0f, 75.0f}) {
    SCOPED_TRACE(LAngle);
    LBox->RotationAngle()->SetZ(LAngle);
    FViewport->SetFXAA(0);
    RenderOnce();
    TObjectPtr<TBitmap> LInput(New<TBitmap>());
    LInput->Assign(FViewport->FrameBitmap());
    FViewport->SetFXAA(1);
    RenderOnce();
    EXPECT_LE(WorstDifference(testing::FramePixels(*FViewport), FilteredAsDefined(*LInput)), 2);
    EXPECT_GT(WorstDifference(testing::FramePixels(*FViewport), testing::Pixels(*LInput)), 50) << "edges filtered";
  }
}

// Where many pixels are edges the filter draws in one step, where few are in two (the
// flat pixels apart): the pass counts the edges as it draws, looks again now and then
// while it draws in one step, and gives the filter's picture either way.
TEST_F(CompositeTest, FXAADrawsTheFlatPixelsApartOnlyWhileFewPixelsAreEdges) {
  TVantrelRenderPassFXAA* P = FRenderer->FXAACtrl();
  auto Frame = [&](void (*ADraw)(TVantrelContext*, TTexture*)) {
    Targets({0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0});
    ADraw(FContext, FRenderer->AlbedoTexture());
    FViewport->SetFXAA(0);
    TObjectPtr<TBitmap> LInput = Composite();
    FViewport->SetFXAA(1);
    EXPECT_LE(WorstDifference(testing::Pixels(*Composite()), FilteredAsDefined(*LInput)), 2);
  };
  ASSERT_TRUE(P->FlatPixelsApart());
  Frame(DrawEdge);
  EXPECT_EQ(P->TwoStepDraws(), 1u);
  for (int I = 0; I < 3; ++I) Frame(DrawStripes);
  EXPECT_FALSE(P->FlatPixelsApart()) << "stripes: all edges";
  const uint64_t LTwoStep = P->TwoStepDraws();
  EXPECT_LE(LTwoStep, 2u);
  int LFrames = 0;
  for (; !P->FlatPixelsApart() && LFrames < 40; ++LFrames) Frame(DrawEdge);
  EXPECT_TRUE(P->FlatPixelsApart()) << "one edge: flat pixels apart again";
  EXPECT_GT(LFrames, 2) << "looked again only after some frames";
  // The draw that looked again, and the next, which found what it counted.
  EXPECT_EQ(P->TwoStepDraws(), LTwoStep + 2);
  Frame(DrawEdge);
  EXPECT_TRUE(P->FlatPixelsApart());
  EXPECT_EQ(P->TwoStepDraws(), LTwoStep + 3);
}


// The emissive target holds a hard edge; each blur type spreads it over the border, and a
// flat area stays as it was for the blurs whose weights sum to one.
TEST_F(CompositeTest, EachBlurSoftensTheEmissiveEdge) {
  FViewport->SetFXAA(0);
  FViewport->SetEmissiveBlur(2);
  struct TCase {
    TPassBlurType Type;
    int Iterations;
    const char* Png;
  };
  const TCase LCases[] = {{TPassBlurType::RadialBlur, 1, "render_blur_radial.png"},
                          {TPassBlurType::FastBlur, 2, "render_blur_fast.png"},
                          {TPassBlurType::GaussianBlur, 2, "render_blur_gauss.png"}};
  // First frame makes the chain's passes.
  Targets({0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0});
  Composite();
  auto* LBlur = dynamic_cast<TVantrelRenderPassEmissiveBlur*>(FRenderer->EmissiveBlurCtrl());
  ASSERT_NE(LBlur, nullptr);
  EXPECT_TRUE(LBlur->IsInternalRenderPass());
  EXPECT_EQ(LBlur->EmissiveTexture(), FRenderer->EmissiveTexture());
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.Png);
    LBlur->SetBlurType(C.Type);
    EXPECT_EQ(LBlur->Iterations(), C.Iterations);
    Targets({0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0});
    DrawEdge(FContext, FRenderer->EmissiveTexture());
    TObjectPtr<TBitmap> LPicture = Composite();
    testing::SaveOpaque(*LPicture, C.Png);
    EXPECT_GT(CountBetween(*LPicture, 20, 235), FormHeight / 2) << "the edge is spread";
    // Inside the white half the picture stays bright, inside the black half dark.
    EXPECT_GT(testing::Green(LPicture->GetPixel(FormWidth * 3 / 4, FormHeight / 4)),
              testing::Green(LPicture->GetPixel(FormWidth / 4, FormHeight * 3 / 4)) + 100);
  }
}

TEST_F(CompositeTest, BlurSettingsAndAFlatPicture) {
  TObjectPtr<TVantrelRenderPassBlur> P(New<TVantrelRenderPassBlur>(static_cast<TComponent*>(nullptr), std::string("blur")));
  EXPECT_EQ(P->_Type(), TRenderPassType::Post);
  EXPECT_EQ(P->Method(), TRenderPassMethod::RectToFBO);
  EXPECT_EQ(P->BlurType(), TPassBlurType::RadialBlur);
  EXPECT_FLOAT_EQ(P->BlurAmount(), 3);
  EXPECT_TRUE(P->PingPongMode());
  P->SetIterations(4);
  EXPECT_EQ(P->Iterations(), 1) << "a radial blur runs once";
  P->SetBlurType(TPassBlurType::GaussianBlur);
  EXPECT_EQ(P->Iterations(), 2);
  P->SetIterations(4);
  EXPECT_EQ(P->Iterations(), 4);
  P->SetBlurAmount(20);
  EXPECT_FLOAT_EQ(P->BlurAmount(), 15);
  P->SetBlurAmount(-1);
  EXPECT_FLOAT_EQ(P->BlurAmount(), 0);
  // The plain material takes the context's render target without an input pass, and says
  // when there is nothing to blur.
  TObjectPtr<TBlurMaterial> M(New<TBlurMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(nullptr)));
  EXPECT_EQ(testing::RaisedMessage([&] { M->Apply(FContext); }), "blur pass - input texture empty");
  EXPECT_EQ(P->BlurMaterial()->ResolveInputTexture(FContext), FContext->GetCurrentTexture());

  // The fast blur of a flat colour is the colour.
  FViewport->SetFXAA(0);
  FViewport->SetEmissiveBlur(3);
  Targets({0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0});
  Composite();
  auto* LBlur = dynamic_cast<TVantrelRenderPassEmissiveBlur*>(FRenderer->EmissiveBlurCtrl());
  ASSERT_NE(LBlur, nullptr);
  LBlur->SetBlurType(TPassBlurType::FastBlur);
  Targets({0, 0, 0}, {0, 0, 0, 0}, 0, {0.2f, 0.4f, 0.6f});
  const TAlphaColor C = Composite()->GetPixel(FormWidth / 2, FormHeight / 2);
  EXPECT_NEAR(testing::Red(C), 0.2 * 255, 3);
  EXPECT_NEAR(testing::Green(C), 0.4 * 255, 3);
  EXPECT_NEAR(testing::Blue(C), 0.6 * 255, 3);
}

}  // namespace
}  // namespace vantrel
