// The viewport end to end: a form with a viewport, a camera, a light and a mesh draws its
// picture headless, on demand and paced by the frame timer; its messages, settings and
// render list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "lib/context/context.h"
#include "lib/render/controller_passes_deferred_composite.h"
#include "lib/render/controller_passes_fxaa.h"
#include "lib/render/controller_passes_refraction.h"
#include "lib/render/controller_passes_voxelize.h"
#include "lib/render/render_test_support.h"
#include "lib/scene/cube.h"
#include "lib/context/buffers.h"
#include "platform/fmx/canvas.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/timer.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using testing::ViewportTest;

TEST_F(ViewportTest, AManualFrameShowsTheLitSphereOnTheBackground) {
  MakeScene();
  TVantrelTextureBitmap* LFrame = RenderOnce();
  ASSERT_NE(LFrame, nullptr);
  ASSERT_EQ(LFrame->Width(), FormWidth);
  ASSERT_EQ(LFrame->Height(), FormHeight);
  testing::SaveOpaque(*LFrame, "render_viewport_manual.png");
  const TAlphaColor LCentre = Centre();
  EXPECT_GT(testing::Red(LCentre), 120);
  EXPECT_LT(testing::Green(LCentre), 40);
  EXPECT_LT(testing::Blue(LCentre), 40);
  EXPECT_LT(testing::Luma(Corner()), 8);
  EXPECT_EQ(FViewport->RenderedFrames(), 1);
  // The composite chain ran to its end: the frame came from the FXAA pass's renderer. With
  // nothing to merge, FXAA read the albedo target in place of the composite's copy of it.
  auto* LRenderer = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(LRenderer, nullptr);
  ASSERT_NE(LRenderer->FXAACtrl(), nullptr);
  EXPECT_EQ(LRenderer->FXAACtrl()->FrameCount(), 1u);
  EXPECT_EQ(LRenderer->DeferredCompositeCtrl()->FrameCount(), 0u);
  EXPECT_EQ(LRenderer->FXAACtrl()->FXAAMaterial()->InputTexture(), LRenderer->AlbedoTexture());
  EXPECT_EQ(LCentre >> 24, 0xFFu) << "opaque, as the composite's copy";
}

TEST_F(ViewportTest, TheFrameTimerPacesFramesAndReportsItsRateAfterASecond) {
  MakeScene(0xFF00FF00);
  FForm->Show();
  EXPECT_EQ(FViewport->FPS(), 0);
  // The first paint starts the frame timer; its ticks render from then on.
  ASSERT_TRUE(testing::PumpUntil([&] { return FViewport->FrameTimer()->Active(); }));
  // The rate a busy machine reaches has no floor; the pacing caps it near 60.
  ASSERT_TRUE(testing::PumpUntil([&] { return FViewport->FPS() > 0 && FViewport->RenderedFrames() > 5; }));
  EXPECT_LT(FViewport->FPS(), 66);
  EXPECT_EQ(FViewport->FrameRateStep(), 16);
  testing::SaveOpaque(*FViewport->FrameBitmap(), "render_viewport_timer.png");
  EXPECT_GT(testing::Green(Centre()), 120);
  EXPECT_LT(testing::Red(Centre()), 40);
  // The form's picture shows the frame the viewport painted into it.
  ASSERT_TRUE(FForm->PaintIfNeeded() || !FForm->NeedsPaint());
  const TAlphaColor LOnForm = FForm->Bitmap()->GetPixel(FormWidth / 2, FormHeight / 2);
  EXPECT_GT(testing::Green(LOnForm), 120);
}

TEST_F(ViewportTest, AFailingFrameIsLoggedAndTheNextFrameRenders) {
  MakeScene();
  int LCalls = 0;
  FSphere->OnRender = [&](TObject*, TContext3D*) {
    if (++LCalls == 1) throw Exception("the sphere refuses to draw");
  };
  TLogCapture LLog;
  FForm->Show();
  ASSERT_TRUE(testing::PumpUntil([&] { return FViewport->RenderedFrames() >= 3; }));
  EXPECT_EQ(LLog.Count("the sphere refuses to draw"), 1);
  EXPECT_GT(testing::Red(Centre()), 120);
}

TEST_F(ViewportTest, DestroyingTheViewportWhileAFrameIsPendingNeitherHangsNorTouchesFreedMemory) {
  MakeScene();
  FForm->Show();
  ASSERT_TRUE(testing::PumpUntil([&] { return FViewport->RenderedFrames() >= 2; }));
  // The timer thread fires every millisecond and waits in its synchronised call for the main
  // thread, which does not serve it before the viewport goes.
  FViewport->SetFixedFrameRate(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  FreeAndNil(FForm);
  TThread::CheckSynchronize(20);
}

TEST_F(ViewportTest, ResizesBelowOnePixelAreLoggedAndKeepTheLastFrame) {
  MakeScene();
  RenderOnce();
  TVantrelTextureBitmap* LBefore = FViewport->FrameBitmap();
  TRenderer* LRenderer = FViewport->MainPassRenderer();
  TLogCapture LLog;
  FForm->SetClientSize(0, 0);
  EXPECT_TRUE(LLog.Contains("ERROR: Illegal viewport resize(0, 0)"));
  EXPECT_EQ(FViewport->FrameBitmap(), LBefore);
  EXPECT_EQ(FViewport->MainPassRenderer(), LRenderer);
  EXPECT_EQ(LRenderer->Size(), TPoint(FormWidth, FormHeight));
}

// Live resizes after the first frame, to the same size and to new ones: the form never
// shows a frame of another size, and the next frame fills the new size, made by a
// renderer of that size.
TEST_F(ViewportTest, ResizesAfterTheFirstFrameShowTheNextFrameAtTheNewSize) {
  MakeScene();
  FViewport->SetUseFixedFrameRate(false);
  ASSERT_TRUE(FForm->PaintIfNeeded());
  ASSERT_EQ(FViewport->RenderedFrames(), 1);
  ASSERT_GT(testing::Red(FForm->Bitmap()->GetPixel(FormWidth / 2, FormHeight / 2)), 120);
  for (const TPoint LSize : {TPoint(FormWidth, FormHeight), TPoint(FormWidth / 2, FormHeight / 2),
                             TPoint(FormWidth, FormHeight), TPoint(FormWidth, FormHeight)}) {
    const int64_t LFrames = FViewport->RenderedFrames();
    FForm->SetClientSize(LSize.X, LSize.Y);
    ASSERT_EQ(FViewport->FrameBitmap()->Width(), LSize.X);
    ASSERT_EQ(FViewport->FrameBitmap()->Height(), LSize.Y);
    FForm->Invalidate();
    ASSERT_TRUE(FForm->PaintIfNeeded());
    EXPECT_EQ(FViewport->RenderedFrames(), LFrames + 1) << LSize.X << "x" << LSize.Y;
    EXPECT_EQ(FViewport->MainPassRenderer()->Size(), LSize);
    EXPECT_GT(testing::Red(FForm->Bitmap()->GetPixel(LSize.X / 2, LSize.Y / 2)), 120) << LSize.X << "x" << LSize.Y;
    EXPECT_GT(testing::Red(Centre()), 120);
  }
}

TEST(ViewportErrorsTest, TheViewportsMessages) {
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  EXPECT_EQ(testing::RaisedMessage([] { New<TVantrelViewport>(static_cast<TComponent*>(nullptr)); }),
            "owner component not set");
  TObjectPtr<TForm> LForm(New<TForm>(static_cast<TComponent*>(nullptr)));
  LForm->SetClientSize(0, 0);
  TLogCapture LLog;
  auto* LViewport = New<TVantrelViewport>(LForm.get());
  EXPECT_TRUE(LLog.Contains("ERROR: Illegal viewport resize(0, 0)"));
  EXPECT_EQ(LViewport->Context(), nullptr);
  LViewport->FixedRateTick(nullptr);
  EXPECT_TRUE(LLog.Contains("rendering aborted - context not assigned"));
  EXPECT_EQ(testing::RaisedMessage([&] { LViewport->SetRendererType(static_cast<TRendererType>(7)); }),
            "unsupported renderer type set");
  EXPECT_EQ(LViewport->RendererType(), TRendererType::ForwardRenderer);
}

TEST(ViewportErrorsTest, WithoutATimerServiceNoViewportIsMade) {
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  TObjectPtr<TForm> LForm(New<TForm>(static_cast<TComponent*>(nullptr)));
  LForm->SetClientSize(32, 32);
  IFMXTimerService* LService = TimerService();
  SetTimerService(nullptr);
  const std::string LError = testing::RaisedMessage([&] { New<TVantrelViewport>(LForm.get()); });
  SetTimerService(LService);
  EXPECT_EQ(LError, "Unsupported platform service: IFMXTimerService");
  EXPECT_EQ(LForm->ComponentCount(), 0);
  EXPECT_EQ(LForm->ChildrenCount(), 0);
}

// A clock that moves a tenth of a second each time it is read.
class TSteppingTimerService : public IFMXTimerService {
 public:
  double GetTick() override { return FNow += 0.1; }

 private:
  double FNow = 0;
};

TEST_F(ViewportTest, TheRenderTimeIsMeasuredWithThePlatformsTimerService) {
  TSteppingTimerService LClock;
  IFMXTimerService* LService = TimerService();
  SetTimerService(&LClock);
  struct TRestore {
    IFMXTimerService* S;
    ~TRestore() { SetTimerService(S); }
  } LRestore{LService};
  FreeAndNil(FForm);
  SetUp();
  MakeScene();
  RenderOnce();
  // One frame between two reads of the clock: 0.1 s, ten frames a second.
  EXPECT_DOUBLE_EQ(FViewport->FPS(), 10.0);
}

// A tick renders inside a scene of the form's canvas and paints the control into it, where the
// control's own paint returns at once: its paint event sees the canvas in the scene.
TEST_F(ViewportTest, ATickDrawsInsideTheFormCanvasScene) {
  MakeScene();
  // Paints render frames of their own (no frame timer): the form's paint renders the first.
  FViewport->SetUseFixedFrameRate(false);
  ASSERT_TRUE(FForm->PaintIfNeeded());
  ASSERT_EQ(FViewport->RenderedFrames(), 1);
  ASSERT_FALSE(FForm->NeedsPaint());
  TCanvas* LFormCanvas = FForm->Bitmap()->Canvas();
  int LPaints = 0, LSceneCount = 0;
  TCanvas* LPaintedInto = nullptr;
  int64_t LFramesAtPaint = -1;
  FViewport->OnPaint = [&](TObject*, TCanvas* ACanvas, const TRectF&) {
    ++LPaints;
    LPaintedInto = ACanvas;
    LSceneCount = ACanvas->BeginSceneCount();
    LFramesAtPaint = FViewport->RenderedFrames();
  };
  FViewport->FixedRateTick(nullptr);
  EXPECT_EQ(FViewport->RenderedFrames(), 2);
  EXPECT_EQ(LPaints, 1);
  EXPECT_EQ(LPaintedInto, LFormCanvas);
  EXPECT_EQ(LSceneCount, 1);
  EXPECT_EQ(LFramesAtPaint, 2) << "painted after the frame, without rendering another";
  EXPECT_EQ(LFormCanvas->BeginSceneCount(), 0) << "the scene is ended";
  EXPECT_TRUE(FForm->NeedsPaint()) << "the new frame reaches the form at its next paint";
  // A frame that fails still ends the scene.
  FSphere->OnRender = [](TObject*, TContext3D*) { throw Exception("the sphere refuses to draw"); };
  EXPECT_EQ(testing::RaisedMessage([&] { FViewport->FixedRateTick(nullptr); }), "the sphere refuses to draw");
  EXPECT_EQ(LFormCanvas->BeginSceneCount(), 0);
}

// A viewport whose display reports a chosen refresh rate.
class TFixedRateViewport : public TVantrelViewport {
 public:
  void UpdateDisplayRefreshRate() override { FDiagnostics.DisplayRefreshRate = Rate; }
  static inline int Rate = 0;
};

TEST_F(ViewportTest, TheFrameStepFollowsRateVSyncAndTheDisplay) {
  struct TCase {
    int Rate;
    bool VSync;
    int Display;
    int Step;
  };
  auto* LViewport = New<TFixedRateViewport>(FForm);
  for (const TCase& C : {TCase{60, false, 144, 16}, TCase{60, true, 144, 16}, TCase{60, true, 30, 33},
                         TCase{60, true, 0, 16}, TCase{0, false, 60, 1000}, TCase{-5, false, 60, 1000},
                         TCase{5000, false, 60, 1}}) {
    SCOPED_TRACE(Format("rate %d vsync %d display %d", C.Rate, int(C.VSync), C.Display));
    TFixedRateViewport::Rate = C.Display;
    LViewport->UpdateDisplayRefreshRate();
    LViewport->SetVSync(C.VSync);
    LViewport->SetFixedFrameRate(C.Rate);
    EXPECT_EQ(LViewport->FrameRateStep(), C.Step);
    EXPECT_EQ(LViewport->FrameTimer()->Interval(), C.Step);
  }
}

TEST_F(ViewportTest, SettingsAreKeptToTheirRangesAndReachTheRenderer) {
  auto* LRenderer = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(LRenderer, nullptr);
  EXPECT_EQ(LRenderer->Id(), Format("Viewport@%d", int64_t(reinterpret_cast<intptr_t>(FViewport))));
  FViewport->SetEmissiveBlur(20);
  EXPECT_EQ(FViewport->GetEmissiveBlur(), 15);
  EXPECT_EQ(LRenderer->EmissiveBlur(), 15);
  FViewport->SetGlobalIllumDetail(20);
  EXPECT_EQ(FViewport->GetGlobalIllumDetail(), 20);
  // Kept to 7, then lowered to the largest grid whose eight levels the context can hold.
  int LDetail = 7;
  TVantrelRenderPassVoxelize::VoxelSizeFromDetail(LRenderer->SharedContext(), LDetail);
  EXPECT_EQ(LRenderer->GlobalIllumDetail(), LDetail);
  FViewport->SetFXAA(9);
  EXPECT_EQ(FViewport->GetFXAA(), 8);
  EXPECT_EQ(LRenderer->FXAA(), 8);
  EXPECT_EQ(LRenderer->FXAACtrl()->Iterations(), 8);
  FViewport->SetShadowStrength(-1);
  EXPECT_EQ(LRenderer->ShadowStrength(), 0);
  FViewport->SetGlobalIllumSoftness(9);
  EXPECT_EQ(FViewport->GetGlobalIllumSoftness(), 5);
  FViewport->SetTranslucentSaturation(2);
  EXPECT_EQ(LRenderer->Saturation(), TPoint3D(0, 2, 0));
  FViewport->SetMultisample(TMultisample::FourSamples);
  EXPECT_EQ(FViewport->Multisample(), TMultisample::TwoSamples);
  FViewport->SetNearPlane(0.5f);
  FViewport->SetFog(true);
  auto* LContext = dynamic_cast<TVantrelContext*>(FViewport->Context());
  ASSERT_NE(LContext, nullptr);
  EXPECT_EQ(LContext->NearPlane(), 0.5f);
  EXPECT_TRUE(LContext->Fog().Enabled);
  // A legacy renderer takes the place of the forward one; the composite settings stay
  // with the viewport.
  FViewport->SetRendererType(TRendererType::LegacyRenderer);
  EXPECT_NE(dynamic_cast<TLegacyRenderer*>(FViewport->MainPassRenderer()), nullptr);
  EXPECT_EQ(FViewport->GetFXAA(), 8);
  EXPECT_EQ(FViewport->GetEmissiveBlur(), 15);
}

TEST_F(ViewportTest, ReplacingTheRendererLeavesNoPassesOfTheOldOneBehind) {
  const int LComponents = FViewport->ComponentCount();
  FViewport->SetRendererType(TRendererType::LegacyRenderer);
  FViewport->SetRendererType(TRendererType::ForwardRenderer);
  FViewport->SetRendererType(TRendererType::ForwardRenderer);
  EXPECT_EQ(FViewport->ComponentCount(), LComponents);
  MakeScene();
  RenderOnce();
  EXPECT_GT(testing::Red(Centre()), 120);
}

TEST_F(ViewportTest, TheRenderListIsFlatWithInvisibleBranchesCutAndCulledControlsLeftOut) {
  MakeScene();
  auto* LGroup = New<TDummy>(FForm);
  LGroup->SetParent(FViewport);
  auto* LChild = New<TVantrelSphere>(FForm);
  LChild->SetParent(LGroup);
  // Far to the side: outside the camera's view.
  auto* LAside = New<TVantrelSphere>(FForm);
  LAside->Position()->SetPoint(TPoint3D(100, 0, 0));
  LAside->SetParent(FViewport);
  std::map<TControl3D*, int> LDraws;
  for (TControl3D* C : std::initializer_list<TControl3D*>{FSphere, LGroup, LChild, LAside})
    C->OnRender = [&LDraws, C](TObject*, TContext3D*) { ++LDraws[C]; };
  RenderOnce();
  const auto& LList = FViewport->RenderingList();
  auto Has = [&](TControl3D* C) { return std::find(LList.begin(), LList.end(), C) != LList.end(); };
  EXPECT_TRUE(Has(LGroup) && Has(LChild) && Has(FSphere) && Has(LAside));
  EXPECT_EQ(LDraws, (std::map<TControl3D*, int>{{FSphere, 1}, {LGroup, 1}, {LChild, 1}}));
  LGroup->SetVisible(false);
  LDraws.clear();
  RenderOnce();
  EXPECT_TRUE(Has(LGroup));
  EXPECT_FALSE(Has(LChild));
  EXPECT_EQ(LDraws, (std::map<TControl3D*, int>{{FSphere, 1}}));
  // Without culling the control aside is drawn too.
  LGroup->SetVisible(true);
  FViewport->SetFrustumCulling(false);
  LDraws.clear();
  RenderOnce();
  EXPECT_EQ(LDraws, (std::map<TControl3D*, int>{{FSphere, 1}, {LGroup, 1}, {LChild, 1}, {LAside, 1}}));
}

TEST_F(ViewportTest, APictureIsOnlyMadeInsideAPaintOrATick) {
  MakeScene();
  FViewport->SetUseFixedFrameRate(false);
  // Painting the form renders a frame (no fixed rate).
  FForm->Show();
  ASSERT_TRUE(FForm->PaintIfNeeded());
  EXPECT_EQ(FViewport->RenderedFrames(), 1);
  EXPECT_GT(testing::Red(FForm->Bitmap()->GetPixel(FormWidth / 2, FormHeight / 2)), 120);
  // Manual rendering: paints only copy, RenderManual renders.
  FViewport->SetManualRendering(true);
  FForm->Invalidate();
  FForm->PaintIfNeeded();
  EXPECT_EQ(FViewport->RenderedFrames(), 1);
  FViewport->RenderManual();
  EXPECT_EQ(FViewport->RenderedFrames(), 2);
  // Locked rendering draws nothing.
  FViewport->SetLockRendering(true);
  FViewport->RenderManual();
  EXPECT_EQ(FViewport->RenderedFrames(), 2);
}

// A form stores the viewport's colours by name, as it does every colour.
TEST_F(ViewportTest, ColoursStreamByName) {
  TReader::ReadComponent("object F: TForm\n  object V: TVantrelViewport\n    Color = claNavy\n"
                         "    FogColor = xFF102030\n  end\nend\n",
                         FForm);
  auto* V = dynamic_cast<TVantrelViewport*>(FForm->FindComponent("V"));
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->Color(), TAlphaColors::Navy);
  EXPECT_EQ(V->GetFogColor(), 0xFF102030u);
  const std::string LText = TWriter::WriteComponent(V);
  EXPECT_NE(LText.find("Color = claNavy"), std::string::npos) << LText;
  EXPECT_NE(LText.find("FogColor = xFF102030"), std::string::npos) << LText;
}

// A component read after the viewport whose property makes the frame timer's tick arrive
// while the form is still being read (as a thread waited for on the main thread does).
class TTickProbe : public TComponent {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TTickProbe>("TTickProbe", "Tests", TComponent::ClassInfo())
                                    .Property("Tick", &TTickProbe::Tick, &TTickProbe::SetTick)
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  bool Tick() const { return false; }
  void SetTick(bool) {
    auto* V = dynamic_cast<TVantrelViewport*>(Owner()->FindComponent("V"));
    V->FixedRateTick(nullptr);
    FramesWhileRead = V->RenderedFrames();
  }
  static inline int64_t FramesWhileRead = -1;
};

// The frame timer's tick leaves a viewport alone while its form is being read: the
// components after it are not there yet, and none has had its Loaded.
TEST_F(ViewportTest, NoFrameIsRenderedWhileTheFormIsRead) {
  RegisterClasses({TTickProbe::ClassInfo()});
  FForm->Show();
  TReader::ReadComponent("object F: TForm\n"
                         "  object V: TVantrelViewport\n    Width = 32.0\n    Height = 24.0\n"
                         "    UseFixedFrameRate = False\n  end\n"
                         "  object P: TTickProbe\n    Tick = True\n  end\n"
                         "end\n",
                         FForm);
  UnRegisterClass(TTickProbe::ClassInfo());
  EXPECT_EQ(TTickProbe::FramesWhileRead, 0);
  auto* V = dynamic_cast<TVantrelViewport*>(FForm->FindComponent("V"));
  ASSERT_NE(V, nullptr);
  V->FixedRateTick(nullptr);
  EXPECT_GT(V->RenderedFrames(), 0);
}

using testing::FramePixels;

// Each frame's picture is the one that frame drew, never an earlier one: a background and
// a sphere whose colours change every frame, read back frame after frame and saved, with
// FXAA on and off and through the legacy renderer.
TEST_F(ViewportTest, EveryFrameReadBackIsTheFrameJustDrawn) {
  MakeScene();
  const TAlphaColor LColors[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFF0000FF, 0xFF00FF00};
  for (const char* LSetting : {"FXAA 1", "FXAA 0", "legacy"}) {
    SCOPED_TRACE(LSetting);
    if (LSetting[0] == 'l') FViewport->SetRendererType(TRendererType::LegacyRenderer);
    FViewport->SetFXAA(LSetting[5] == '1' ? 1 : 0);
    std::vector<TAlphaColor> LPrevious;
    for (int I = 0; I < 10; ++I) {
      const TAlphaColor LColor = LColors[I % 5];
      FViewport->SetColor(LColor);
      FMaterial->SetColor(LColors[(I + 2) % 5]);
      RenderOnce();
      FViewport->FrameBitmap()->SaveToFile("render_viewport_sequence.png");
      TObjectPtr<TBitmap> LSaved(New<TBitmap>());
      LSaved->LoadFromFile("render_viewport_sequence.png");
      EXPECT_EQ(LSaved->GetPixel(1, 1), LColor) << I;
      EXPECT_EQ(LSaved->GetPixel(FormWidth - 2, FormHeight - 2), LColor) << I;
      const std::vector<TAlphaColor> LPixels = FramePixels(*FViewport);
      EXPECT_FALSE(LPixels == LPrevious) << I;
      LPrevious = LPixels;
    }
  }
}

// A translucent box in front of the sphere shows in the frames that draw it and leaves no
// trace in the frames after it is hidden, however often it comes and goes: the translucent
// targets a frame reads hold that frame's drawing alone.
TEST_F(ViewportTest, TranslucencyShowsOnlyInTheFramesThatDrawIt) {
  MakeScene();
  RenderOnce();
  const std::vector<TAlphaColor> LOpaque = FramePixels(*FViewport);
  auto* LBox = Add<TVantrelCube>(0xFF00FF00, TPoint3D(0, 0, -2), TPoint3D(1, 1, 0.2f));
  LBox->SetOpaque(false);
  LBox->SetOpacity(0.5f);
  RenderOnce();
  const std::vector<TAlphaColor> LWithBox = FramePixels(*FViewport);
  EXPECT_GT(testing::Green(Centre()), 40) << "the box shows";
  for (bool LShown : {false, false, true, true, false, true, false}) {
    LBox->SetVisible(LShown);
    FViewport->RenderManual();
    EXPECT_TRUE(FramePixels(*FViewport) == (LShown ? LWithBox : LOpaque)) << (LShown ? "shown" : "hidden");
  }
}

// The bytes of a texture, read back.
std::vector<uint8_t> TextureBytes(TTexture* ATexture) {
  std::vector<uint8_t> LBytes;
  int64_t LSize = 0;
  auto* T = dynamic_cast<TVantrelTexture*>(ATexture);
  EXPECT_TRUE(T && T->RequestTextureData(LBytes, LSize, 0));
  return LBytes;
}

// The bytes of a texture's centre texel.
std::vector<uint8_t> CentreTexel(TTexture* ATexture) {
  const std::vector<uint8_t> LBytes = TextureBytes(ATexture);
  const size_t LTexel = LBytes.size() / (size_t(ATexture->Width()) * ATexture->Height());
  const size_t LAt = (size_t(ATexture->Height() / 2) * ATexture->Width() + ATexture->Width() / 2) * LTexel;
  return std::vector<uint8_t>(LBytes.begin() + std::ptrdiff_t(LAt), LBytes.begin() + std::ptrdiff_t(LAt + LTexel));
}

// Whether anything was drawn at a texture's centre.
bool Drawn(TTexture* ATexture) {
  const std::vector<uint8_t> LTexel = CentreTexel(ATexture);
  return std::any_of(LTexel.begin(), LTexel.end(), [](uint8_t B) { return B != 0; });
}

// The targets that only a setting reads are drawn from the first frame after that setting
// comes on, switched live: the emissive target for the emissive blur (the sphere's own
// light brightens the picture), position and normals for global illumination, and all of
// them for a render pass of the user's, which may read any of them.
TEST_F(ViewportTest, TargetsASettingReadsAreDrawnFromTheFrameItComesOn) {
  MakeScene(0xFF800000);
  FMaterial->SetEmissive(0xFF004000);
  RenderOnce();
  const std::vector<TAlphaColor> LPlain = FramePixels(*FViewport);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  FViewport->SetEmissiveBlur(1);
  FViewport->RenderManual();
  EXPECT_GT(testing::Green(Centre()), testing::Green(LPlain[LPlain.size() / 2 + FormWidth / 2]) + 20)
      << "the emissive colour is added";
  EXPECT_TRUE(Drawn(R->EmissiveTexture()));
  FViewport->SetEmissiveBlur(0);
  FViewport->RenderManual();
  EXPECT_TRUE(FramePixels(*FViewport) == LPlain);

  FViewport->SetGlobalIllumDetail(1);
  FViewport->RenderManual();
  EXPECT_TRUE(Drawn(R->PositionTexture()));
  EXPECT_TRUE(Drawn(R->NormalsTexture()));
  FViewport->SetGlobalIllumDetail(0);
  FViewport->RenderManual();

  // Cleared, so that only the next frame can fill them again.
  TFrameBufferObject* F = R->DefaultFrameBuf();
  F->Bind();
  F->Clear(TRenderTargets{TRenderTarget::Color_2, TRenderTarget::Color_3, TRenderTarget::Color_4},
           TAlphaColorF(0, 0, 0, 0), 1, 0, true);
  F->Unbind();
  for (TVantrelTexture* T : {R->PositionTexture(), R->NormalsTexture(), R->EmissiveTexture()}) EXPECT_FALSE(Drawn(T));
  auto* LPass = New<TVantrelRenderPassRefraction>(FForm, std::string("user"));
  LPass->SetViewport(FViewport);
  FViewport->RenderManual();
  EXPECT_TRUE(Drawn(R->PositionTexture()));
  EXPECT_TRUE(Drawn(R->NormalsTexture()));
  EXPECT_TRUE(Drawn(R->EmissiveTexture()));
  EXPECT_TRUE(FramePixels(*FViewport) == LPlain) << "the same picture";
}

// Position, normals and emissive are frame-sized and only global illumination, the emissive
// blur or a user's pass reads them: a viewport whose frames never need them holds none, and
// each comes at the frame's size the frame it is first needed, switched live and after
// resizes. (What the frame buffers hold is looked at: the renderer's accessors would make
// the targets they are asked for.)
TEST_F(ViewportTest, TargetsOnlyASettingReadsAreMadeTheFrameItFirstAsksForThem) {
  MakeScene(0xFF800000);
  RenderOnce();
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  auto Held = [&](TRenderTarget ATarget) { return R->DefaultFrameBuf()->GetTexture(ATarget); };
  auto Made = [&](TTexture* ATexture) {
    return ATexture && ATexture->Width() == R->AlbedoTexture()->Width() &&
           ATexture->Height() == R->AlbedoTexture()->Height();
  };
  auto Expect = [&](bool APosition, bool ANormals, bool AEmissive, const char* AWhen) {
    SCOPED_TRACE(AWhen);
    EXPECT_EQ(Made(Held(TRenderTarget::Color_2)), APosition);
    EXPECT_EQ(Made(Held(TRenderTarget::Color_3)), ANormals);
    EXPECT_EQ(Made(Held(TRenderTarget::Color_4)), AEmissive);
    EXPECT_TRUE(APosition || !Held(TRenderTarget::Color_2));
    EXPECT_TRUE(ANormals || !Held(TRenderTarget::Color_3));
    EXPECT_TRUE(AEmissive || !Held(TRenderTarget::Color_4));
    EXPECT_GT(testing::Red(FViewport->FrameBitmap()->GetPixel(FViewport->FrameBitmap()->Width() / 2,
                                                              FViewport->FrameBitmap()->Height() / 2)),
              60);
  };
  Expect(false, false, false, "nothing reads them");
  FViewport->SetEmissiveBlur(0);
  FViewport->SetGlobalIllumDetail(0);
  FViewport->RenderManual();
  Expect(false, false, false, "settings set to their current values");
  FViewport->SetEmissiveBlur(2);
  FViewport->RenderManual();
  Expect(false, false, true, "emissive blur on");
  FViewport->SetEmissiveBlur(0);
  FForm->SetClientSize(FormWidth + 40, FormHeight + 16);
  FViewport->RenderManual();
  ASSERT_EQ(R, FViewport->MainPassRenderer());
  EXPECT_EQ(R->AlbedoTexture()->Width(), FormWidth + 40);
  Expect(false, false, false, "resized with the blur off");
  FViewport->SetGlobalIllumDetail(1);
  FViewport->RenderManual();
  Expect(true, true, false, "global illumination on");
  FViewport->SetGlobalIllumDetail(0);
  FViewport->RenderManual();
  auto* LPass = New<TVantrelRenderPassRefraction>(FForm, std::string("user"));
  LPass->SetViewport(FViewport);
  FViewport->RenderManual();
  Expect(true, true, true, "a user's pass added");
  FreeAndNil(LPass);
  FForm->SetClientSize(FormWidth, FormHeight);
  FViewport->RenderManual();
  EXPECT_EQ(R->AlbedoTexture()->Width(), FormWidth);
  Expect(false, false, false, "the pass removed and resized back");
  FViewport->SetGlobalIllumDetail(1);
  FViewport->SetEmissiveBlur(1);
  FViewport->RenderManual();
  Expect(true, true, true, "both switched on at once");
}

// The translucent albedo and alpha targets come with the first translucent draw, in the
// frame that draws it, which shows it as a frame with the targets made before does; a frame
// with nothing translucent makes none, switched live, after resizes and with a user's pass
// (which may read them) made at once. (What the translucent buffer holds is looked at: the
// renderer's accessors would make the targets they are asked for.)
TEST_F(ViewportTest, TranslucentTargetsAreMadeForTheFirstTranslucentDraw) {
  MakeScene();
  FSphere->SetOpaque(true);
  RenderOnce();
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  auto Made = [&] {
    TTexture* LAlbedo = R->TranslucentBuf()->GetTexture(TRenderTarget::Color_0);
    TTexture* LAlpha = R->TranslucentBuf()->GetTexture(TRenderTarget::Color_1);
    const bool LBoth = LAlbedo && LAlpha;
    EXPECT_EQ(LBoth, LAlbedo || LAlpha) << "both or neither";
    return LBoth && LAlbedo->Width() == R->AlbedoTexture()->Width() &&
           LAlpha->Height() == R->AlbedoTexture()->Height();
  };
  const std::vector<TAlphaColor> LOpaque = FramePixels(*FViewport);
  EXPECT_FALSE(Made()) << "nothing translucent drawn";
  FViewport->SetFXAA(FViewport->GetFXAA());
  FViewport->SetEmissiveBlur(0);
  FViewport->RenderManual();
  EXPECT_FALSE(Made()) << "settings set to their current values";
  EXPECT_TRUE(FramePixels(*FViewport) == LOpaque);

  auto* LBox = Add<TVantrelCube>(0xFF00FF00, TPoint3D(0, 0, -2), TPoint3D(1, 1, 0.2f));
  LBox->SetOpaque(false);
  LBox->SetOpacity(0.5f);
  FViewport->RenderManual();
  EXPECT_TRUE(Made()) << "the first translucent draw";
  EXPECT_GT(testing::Green(Centre()), 40) << "the box shows in that frame";
  const std::vector<TAlphaColor> LFirst = FramePixels(*FViewport);
  FViewport->RenderManual();
  EXPECT_TRUE(FramePixels(*FViewport) == LFirst) << "as in a frame whose targets were there before";
  LBox->SetVisible(false);
  FViewport->RenderManual();
  EXPECT_TRUE(FramePixels(*FViewport) == LOpaque);
  EXPECT_TRUE(Made()) << "kept until the next resize";

  FForm->SetClientSize(FormWidth + 40, FormHeight + 16);
  FViewport->RenderManual();
  ASSERT_EQ(R, FViewport->MainPassRenderer());
  EXPECT_FALSE(Made()) << "resized with nothing translucent";
  LBox->SetVisible(true);
  FViewport->RenderManual();
  EXPECT_TRUE(Made()) << "at the new size";
  EXPECT_GT(testing::Green(Centre()), 40);

  LBox->SetVisible(false);
  FForm->SetClientSize(FormWidth, FormHeight);
  FViewport->RenderManual();
  EXPECT_FALSE(Made());
  auto* LPass = New<TVantrelRenderPassRefraction>(FForm, std::string("user"));
  LPass->SetViewport(FViewport);
  FViewport->RenderManual();
  EXPECT_TRUE(Made()) << "a user's pass added";
  EXPECT_TRUE(FramePixels(*FViewport) == LOpaque) << "the same picture";
}

// After a frame with every setting at its default, each part of the viewport's renderer is
// there when asked for: the chain's passes (global illumination disabled, as its detail is
// 0) and every target at the frame's size, the same object however often asked. Asking
// changes nothing in the picture; the targets asked for are drawn by the frames after, and
// after a resize each is there again at the new size.
TEST_F(ViewportTest, EveryPartOfTheRendererIsThereAfterADefaultFrame) {
  MakeScene();
  RenderOnce();
  const std::vector<TAlphaColor> LPicture = FramePixels(*FViewport);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  auto ExpectAll = [&](int AWidth, int AHeight, const char* AWhen) {
    SCOPED_TRACE(AWhen);
    for (TVantrelRenderPassController* C : {R->EmissiveBlurCtrl(), R->GlobalIllumCtrl(), R->GlobalIllumBlurCtrl(),
                                            R->VoxelizeCtrl()})
      ASSERT_NE(C, nullptr);
    EXPECT_FALSE(R->GlobalIllumCtrl()->Enabled());
    EXPECT_FALSE(R->GlobalIllumBlurCtrl()->Enabled());
    EXPECT_FALSE(R->VoxelizeCtrl()->Enabled());
    EXPECT_NE(R->DeferredCompositeCtrl(), nullptr);
    EXPECT_NE(R->FXAACtrl(), nullptr);
    for (TVantrelTexture* T : {R->AlbedoTexture(), R->TranslucentAlbedoTexture(), R->AlphaTexture(),
                               R->PositionTexture(), R->NormalsTexture(), R->EmissiveTexture()}) {
      ASSERT_NE(T, nullptr);
      EXPECT_EQ(T->Width(), AWidth);
      EXPECT_EQ(T->Height(), AHeight);
    }
    EXPECT_EQ(R->EmissiveTexture()->TextureScale(), 0.25f);
    EXPECT_NE(R->CompositeTexture(), nullptr);
  };
  TVantrelRenderPassController* LBlur = R->EmissiveBlurCtrl();
  TVantrelTexture* LPosition = R->PositionTexture();
  ExpectAll(FormWidth, FormHeight, "after the first frame");
  EXPECT_EQ(R->EmissiveBlurCtrl(), LBlur);
  EXPECT_EQ(R->PositionTexture(), LPosition);
  // Asked for before any frame drew them, they hold nothing yet.
  for (TVantrelTexture* T : {R->PositionTexture(), R->TranslucentAlbedoTexture()})
    for (uint8_t B : TextureBytes(T)) ASSERT_EQ(B, 0);
  FViewport->RenderManual();
  EXPECT_TRUE(FramePixels(*FViewport) == LPicture) << "the same picture";
  EXPECT_TRUE(Drawn(R->PositionTexture())) << "the sphere's position is drawn once asked for";
  FForm->SetClientSize(FormWidth + 40, FormHeight + 16);
  FViewport->RenderManual();
  ASSERT_EQ(R, FViewport->MainPassRenderer());
  ExpectAll(FormWidth + 40, FormHeight + 16, "after a resize");
  // Global illumination switched on uses the passes that were made disabled.
  TVantrelRenderPassController* LGI = R->GlobalIllumCtrl();
  ASSERT_NE(LGI, nullptr);
  FViewport->SetGlobalIllumDetail(1);
  EXPECT_EQ(R->GlobalIllumCtrl(), LGI);
  EXPECT_TRUE(LGI->Enabled());
  EXPECT_TRUE(R->VoxelizeCtrl()->Enabled());
  FViewport->RenderManual();
  EXPECT_GT(testing::Red(Centre()), 60);
}

// The composite texture holds the frame's picture before FXAA (the albedo target's colours,
// opaque) when it is read, also after a frame in which FXAA filtered the albedo target in its
// place: it is written for the reader then. Asked for from the renderer it is written by every
// frame after, so that a reader who keeps it sees each new frame. The picture on screen is the
// same either way. After a resize the new texture is read the same way.
TEST_F(ViewportTest, TheCompositeTextureHoldsTheFramesPictureWhenRead) {
  MakeScene();
  RenderOnce();
  const std::vector<TAlphaColor> LPicture = FramePixels(*FViewport);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  auto ExpectCopyOfAlbedo = [&](TTexture* AComposite, const char* AWhen) {
    SCOPED_TRACE(AWhen);
    const std::vector<uint8_t> LComposite = TextureBytes(AComposite);
    const std::vector<uint8_t> LAlbedo = TextureBytes(R->AlbedoTexture());
    ASSERT_EQ(LComposite.size(), LAlbedo.size());
    ASSERT_EQ(LComposite.size(), size_t(AComposite->Width()) * AComposite->Height() * 4);
    int LWrong = 0;
    for (size_t I = 0; I < LComposite.size(); I += 4)
      if (LComposite[I] != LAlbedo[I] || LComposite[I + 1] != LAlbedo[I + 1] || LComposite[I + 2] != LAlbedo[I + 2] ||
          LComposite[I + 3] != 0xFF)
        ++LWrong;
    EXPECT_EQ(LWrong, 0);
    const std::vector<uint8_t> LCentre = CentreTexel(AComposite);
    EXPECT_GT(std::max({LCentre[0], LCentre[1], LCentre[2]}), 120) << "the sphere";
  };
  TVantrelRenderPassDeferredComposite* C = R->DeferredCompositeCtrl();
  EXPECT_EQ(C->FrameCount(), 0u) << "FXAA read the albedo target";
  // Read as the composite pass's output it is written for the reader; the frames after go on
  // without it.
  ExpectCopyOfAlbedo(C->GetOutputTexture(), "read as the pass's output");
  EXPECT_EQ(C->FrameCount(), 1u);
  FViewport->RenderManual();
  EXPECT_EQ(C->FrameCount(), 1u);
  EXPECT_TRUE(FramePixels(*FViewport) == LPicture) << "the same picture";
  TVantrelTextureBitmap* LTexture = R->CompositeTexture();
  ASSERT_NE(LTexture, nullptr);
  ExpectCopyOfAlbedo(R->CompositeGPUTexture(), "read after the frame");
  const std::vector<uint8_t> LOnDemand = TextureBytes(R->CompositeGPUTexture());
  EXPECT_EQ(FViewport->MainPassRenderer()->AttachedRenderer(), nullptr);
  FViewport->RenderManual();
  EXPECT_TRUE(FramePixels(*FViewport) == LPicture) << "the same picture";
  EXPECT_TRUE(TextureBytes(R->CompositeGPUTexture()) == LOnDemand) << "as the frame's own composite writes it";
  // A reader who keeps the texture sees the next frames.
  FMaterial->SetColor(0xFF00FF00);
  FViewport->RenderManual();
  const std::vector<uint8_t> LGreen = CentreTexel(LTexture->ExistingTexture());
  EXPECT_GT(LGreen[1], 120);
  EXPECT_LT(LGreen[2], 40);
  FForm->SetClientSize(FormWidth + 40, FormHeight + 16);
  FViewport->RenderManual();
  ASSERT_EQ(R, FViewport->MainPassRenderer());
  ExpectCopyOfAlbedo(R->CompositeGPUTexture(), "read after a resize");
  EXPECT_EQ(R->CompositeGPUTexture()->Width(), FormWidth + 40);
}

// A pass that draws only screen rectangles (the emissive blur) has no depth-stencil buffer on
// its renderer's context; FXAA, which marks pixels in the stencil, has a stencil alone; switched
// live to drawing the render list it gets one (its renderer made again), set to its current
// value nothing is made again, and switched back the picture is the same.
TEST_F(ViewportTest, OnlyPassesThatDrawTheSceneHaveADepthBuffer) {
  MakeScene();
  FMaterial->SetEmissive(0xFF004000);
  FViewport->SetEmissiveBlur(1);
  RenderOnce();
  const std::vector<TAlphaColor> LBefore = FramePixels(*FViewport);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  TVantrelRenderPassController* LBlur = R->EmissiveBlurCtrl();
  ASSERT_NE(LBlur, nullptr);
  auto Depth = [](TVantrelRenderPassController* APass) {
    TVantrelContext* C = APass->Renderer() ? APass->Renderer()->EngineContext() : nullptr;
    return C && C->DefaultFrameBuf() && C->DefaultFrameBuf()->DepthBuf() != 0;
  };
  EXPECT_FALSE(Depth(LBlur));
  TFrameBufferObject* LFXAA = R->FXAACtrl()->Renderer()->EngineContext()->DefaultFrameBuf();
  EXPECT_TRUE(LFXAA->DepthBuf() != 0 && LFXAA->StencilOnly()) << "FXAA's stencil, without depth";
  GLint LType = -1, LFormat = 0;
  LFXAA->Bind();
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &LType);
  LFXAA->Unbind();
  glBindRenderbuffer(GL_RENDERBUFFER, LFXAA->DepthBuf());
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &LFormat);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_EQ(LType, GL_NONE);
  EXPECT_EQ(LFormat, GL_STENCIL_INDEX8);
  EXPECT_TRUE(R->DefaultFrameBuf()->DepthBuf() != 0) << "the scene's own context keeps its depth";
  TRenderer* LRenderer = LBlur->Renderer();
  LBlur->SetMethod(TRenderPassMethod::RectToFBO);
  EXPECT_EQ(LBlur->Renderer(), LRenderer) << "set to its current value";
  LBlur->SetMethod(TRenderPassMethod::RenderListToFBO);
  EXPECT_TRUE(Depth(LBlur));
  LBlur->SetMethod(TRenderPassMethod::RectToFBO);
  EXPECT_FALSE(Depth(LBlur));
  FViewport->RenderManual();
  EXPECT_TRUE(FramePixels(*FViewport) == LBefore);
  auto* LUser = New<TVantrelRenderPassRefraction>(FForm, std::string("user"));
  LUser->SetViewport(FViewport);
  FViewport->RenderManual();
  EXPECT_TRUE(Depth(LUser)) << "a pass that draws the scene";
}

// A form names its renderer after its size, as the designer writes it; each type read, the
// one the viewport has and the other, renders the first frame with its whole chain.
TEST_F(ViewportTest, AFormThatNamesItsRendererDrawsWithItsWholeChain) {
  for (const char* LType : {"ForwardRenderer", "LegacyRenderer"}) {
    SCOPED_TRACE(LType);
    TObjectPtr<TForm> LForm(New<TForm>(static_cast<TComponent*>(nullptr)));
    LForm->SetClientSize(32, 24);
    TReader::ReadComponent(std::string("object F: TForm\n"
                                       "  object V: TVantrelViewport\n    Width = 32.0\n    Height = 24.0\n"
                                       "    RendererType = ") +
                               LType +
                               "\n    HighRes = False\n    UseFixedFrameRate = False\n    Color = claWhite\n"
                               "  end\n"
                               "end\n",
                           LForm.get());
    auto* V = dynamic_cast<TVantrelViewport*>(LForm->FindComponent("V"));
    ASSERT_NE(V, nullptr);
    TLogCapture LLog;
    V->SetManualRendering(true);
    V->RenderManual();
    EXPECT_EQ(V->RenderedFrames(), 1);
    EXPECT_FALSE(LLog.Contains("renderer do not contain"));
    EXPECT_EQ(V->FrameBitmap()->GetPixel(16, 12) | 0xFF000000, 0xFFFFFFFFu) << "the background";
    if (auto* C = dynamic_cast<TCompositeRenderer*>(V->MainPassRenderer())) {
      EXPECT_NE(C->DeferredCompositeCtrl(), nullptr);
      // Nothing to merge: FXAA filtered the albedo target in place of the composite's copy.
      ASSERT_NE(C->FXAACtrl(), nullptr);
      EXPECT_EQ(C->FXAACtrl()->FrameCount(), 1u);
      EXPECT_EQ(C->DeferredCompositeCtrl()->FrameCount(), 0u);
      EXPECT_EQ(V->FrameBitmap()->GetPixel(16, 12), 0xFFFFFFFFu) << "opaque, as the composite's copy";
    }
  }
}

}  // namespace
}  // namespace vantrel
