// The render-pass framework: a pass's life with and without a viewport, its registration
// under its id, its iterations, skips, order and control lists, its sizes and matrices,
// and what a post pass does to the frame.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "lib/context/context.h"
#include "lib/render/controller.h"
#include "lib/render/controller_passes_deferred_composite.h"
#include "lib/render/renderer.h"
#include "lib/render/render_test_support.h"
#include "lib/scene/sphere.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/shader.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

constexpr char SColorVertex[] = R"(#version 430
in vec3 a_Position;
uniform vec4 _ModelViewProjMatrix[4];
void main() {
  vec4 p = vec4(a_Position, 1.0);
  gl_Position = vec4(dot(p, _ModelViewProjMatrix[0]), dot(p, _ModelViewProjMatrix[1]),
                     dot(p, _ModelViewProjMatrix[2]), dot(p, _ModelViewProjMatrix[3]));
}
)";
constexpr char SColorFragment[] = R"(#version 430
uniform vec4 _Color;
layout(location = 0) out vec4 o_FragColor;
void main() { o_FragColor = _Color; }
)";

// A pass material that fills the target with one colour.
class TColorPassMaterial : public TVantrelRenderPassMaterial {
 public:
  TAlphaColorF Color{0, 0, 1, 1};

 protected:
  void DoInitialize() override {
    using K = TContextShaderVariableKind;
    RegisterPassShaders("test.color", SColorVertex, {TContextShaderVariable("ModelViewProjMatrix", K::Matrix, 0, 4)},
                        SColorFragment, {TContextShaderVariable("Color", K::Vector, 0, 1)});
  }
  void DoApply(TContext3D* AContext) override {
    TVantrelRenderPassMaterial::DoApply(AContext);
    AContext->SetShaderVariable("ModelViewProjMatrix", FSource->OwnerPass()->GetCurrentModelViewProjectionMatrix());
    AContext->SetShaderVariable("Color", std::vector<TVector3D>{TVector3D(Color.R, Color.G, Color.B, Color.A)});
  }
};

class TColorPassSource : public TVantrelRenderPassMaterialSource {
 public:
  void UpdateInputTexture() override { ++Updates; }
  int Updates = 0;

 protected:
  TMaterial* CreateMaterial() override {
    FHasMaterial = true;
    return New<TColorPassMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
  }
};

// A pass that draws one full-target rectangle in its colour, and counts its steps.
class TColorPass : public TVantrelRenderPassController {
 public:
  void SetupDefaults() override {
    TVantrelRenderPassController::SetupDefaults();
    FMethod = TRenderPassMethod::RectToFBO;
    FShader = CreateShader();
  }
  TVantrelRenderPassMaterialSource* CreateShader() override {
    return New<TColorPassSource>(static_cast<TVantrelRenderPassController*>(this));
  }
  void BeforeDestruction() override {
    FreeShader();
    TVantrelRenderPassController::BeforeDestruction();
  }
  void DoBeginSetup(int ACount, TRenderPass* APass) override {
    const TAlive LSelf(LifeToken());
    TVantrelRenderPassController::DoBeginSetup(ACount, APass);
    if (LSelf) Iterated.push_back(ACount);
  }
  TColorPassMaterial* Material() const { return static_cast<TColorPassMaterial*>(FShader->Material()); }
  std::vector<int> Iterated;
};

class PassTest : public testing::ViewportTest {
 protected:
  TColorPass* NewPass(const std::string& AId, TRenderPassType AType = TRenderPassType::Pre) {
    auto* P = New<TColorPass>(FForm, AId);
    P->SetType(AType);
    P->SetViewport(FViewport);
    return P;
  }
  TRenderPasses* Dictionary() const { return static_cast<TVantrelContext*>(FViewport->Context())->RenderPasses(); }
};

TEST_F(PassTest, APassIsInertUntilItHasAViewportAndRegistersOnce) {
  auto* P = New<TColorPass>(FForm, "A");
  EXPECT_EQ(P->Viewport(), nullptr);
  EXPECT_EQ(P->Renderer(), nullptr);
  EXPECT_EQ(P->GetOutputTexture(), nullptr);
  for (int I = 0; I < 3; ++I) P->SetViewport(FViewport);
  ASSERT_NE(dynamic_cast<TForwardRenderer*>(P->Renderer()), nullptr);
  EXPECT_EQ(P->Renderer()->Size(), TPoint(FormWidth, FormHeight));
  EXPECT_EQ(P->ViewportSize(), TPoint(FormWidth, FormHeight));
  EXPECT_EQ(std::count(FViewport->RenderPasses().begin(), FViewport->RenderPasses().end(), P), 1);
  ASSERT_TRUE(Dictionary()->ContainsKey("A"));
  EXPECT_EQ(Dictionary()->Items("A")->Controller(), P);
  // A pass created below the viewport links it at once.
  auto* LBelow = New<TColorPass>(FViewport, "B");
  EXPECT_EQ(LBelow->Viewport(), FViewport);
  EXPECT_NE(LBelow->Renderer(), nullptr);
  // Freeing a pass takes its entry out of the viewport's list and the context.
  P->Free();
  EXPECT_FALSE(Dictionary()->ContainsKey("A"));
  EXPECT_EQ(std::count(FViewport->RenderPasses().begin(), FViewport->RenderPasses().end(), P), 0);
}

TEST_F(PassTest, ChangingTheIdLeavesNoEntryUnderTheOldOne) {
  auto* P = NewPass("A");
  ASSERT_TRUE(Dictionary()->ContainsKey("A"));
  P->SetId("B");
  EXPECT_FALSE(Dictionary()->ContainsKey("A"));
  ASSERT_TRUE(Dictionary()->ContainsKey("B"));
  EXPECT_EQ(Dictionary()->Items("B")->Controller(), P);
  EXPECT_EQ(Dictionary()->Items("B")->Id(), "B");
  // An intermediate pass joins the context's intermediate passes.
  P->SetType(TRenderPassType::Intermediate);
  const auto& LIntermediate = static_cast<TVantrelContext*>(FViewport->Context())->IntermediatePasses();
  ASSERT_EQ(LIntermediate.size(), 1u);
  EXPECT_EQ(LIntermediate[0]->Controller(), P);
}

TEST_F(PassTest, PassesMadeWithoutAnIdRunEachUnderAKeyOfItsOwn) {
  MakeScene();
  auto* A = New<TColorPass>(static_cast<TComponent*>(FForm));
  auto* B = New<TColorPass>(static_cast<TComponent*>(FForm));
  for (TColorPass* P : {A, B}) P->SetViewport(FViewport);
  EXPECT_NE(A->PassKey(), B->PassKey());
  EXPECT_EQ(A->PassKey().rfind(A->ClassName() + "@", 0), 0u) << A->PassKey();
  EXPECT_EQ(A->Id(), "") << "the id stays the user's";
  RenderOnce();
  RenderOnce();
  EXPECT_EQ(A->FrameCount(), 2u);
  EXPECT_EQ(B->FrameCount(), 2u);
  // Given an id later, the pass moves to it; freed, it leaves no entry behind.
  const std::string LKey = A->PassKey();
  A->SetId("named");
  EXPECT_FALSE(Dictionary()->ContainsKey(LKey));
  ASSERT_TRUE(Dictionary()->ContainsKey("named"));
  const std::string LKeyB = B->PassKey();
  B->Free();
  EXPECT_FALSE(Dictionary()->ContainsKey(LKeyB));
  RenderOnce();
  EXPECT_EQ(A->FrameCount(), 3u);
}

TEST_F(PassTest, ASecondPassUnderTheSameIdIsSkippedAndSaysSoOnce) {
  MakeScene();
  auto* LFirst = NewPass("shared");
  TLogCapture LLog;
  auto* LSecond = NewPass("shared");
  RenderOnce();
  RenderOnce();
  EXPECT_EQ(LFirst->FrameCount(), 2u);
  EXPECT_EQ(LSecond->FrameCount(), 0u);
  EXPECT_EQ(Dictionary()->Items("shared")->Controller(), LFirst);
  EXPECT_EQ(LLog.Count(Format("%s: render pass \"shared\" is skipped - the id belongs to a %s", LSecond->ClassName(),
                              LFirst->ClassName())),
            1);
  // The one that was skipped takes nothing from the first when it goes.
  LSecond->Free();
  ASSERT_TRUE(Dictionary()->ContainsKey("shared"));
  RenderOnce();
  EXPECT_EQ(LFirst->FrameCount(), 3u);
}

// Each kind of pass keeps running when the viewport makes the passes' renderers again at the
// same size (ForceUpdateEffects, a HighRes switch): its pass object follows the new renderer.
// A pass sized below one pixel has no target to draw into: it sits the frames out, which
// is said once, and the viewport's frames go on; given a size again, it draws again.
TEST_F(PassTest, APassWithoutATargetSitsTheFramesOutAndTheFramesGoOn) {
  MakeScene();
  // (An intermediate pass draws into the target of the pass it joins, not into its own.)
  for (TRenderPassType LType : {TRenderPassType::Pre, TRenderPassType::Post}) {
    SCOPED_TRACE(static_cast<int>(LType));
    auto* P = NewPass("unsized", LType);
    P->Material()->Color = TAlphaColorF(0, 1, 0, 1);
    RenderOnce();
    TLogCapture LLog;
    for (TPoint LSize : {TPoint(0, 0), TPoint(-3, 5), TPoint(8, 0)}) {
      SCOPED_TRACE(Format("%d x %d", LSize.X, LSize.Y));
      P->SetViewportSize(LSize);
      const uint64_t LFrames = P->FrameCount();
      const int64_t LRendered = FViewport->RenderedFrames();
      for (int I = 0; I < 3; ++I) ASSERT_EQ(testing::RaisedMessage([&] { RenderOnce(); }), "");
      EXPECT_EQ(FViewport->RenderedFrames(), LRendered + 3);
      EXPECT_EQ(P->FrameCount(), LFrames);
      EXPECT_GT(testing::Red(Centre()), 120) << "the scene is shown";
    }
    EXPECT_EQ(LLog.Count("Cannot begin with rendering scene"), 1);
    P->SetViewportSize(TPoint(16, 16));
    const uint64_t LFrames = P->FrameCount();
    RenderOnce();
    RenderOnce();
    EXPECT_EQ(P->FrameCount(), LFrames + 2);
    if (LType == TRenderPassType::Post) {
      EXPECT_GT(testing::Green(Centre()), 200) << "the post pass's picture is shown again";
    }
    P->Free();
    RenderOnce();
  }
}

TEST_F(PassTest, APassFollowsItsRendererWhenTheViewportRebuildsThePasses) {
  MakeScene();
  for (TRenderPassType LType : {TRenderPassType::Pre, TRenderPassType::Intermediate, TRenderPassType::Post}) {
    SCOPED_TRACE(static_cast<int>(LType));
    auto* P = NewPass("follows", LType);
    P->Material()->Color = TAlphaColorF(0, 1, 0, 1);
    RenderOnce();
    const uint64_t LFrames = P->FrameCount();
    TLogCapture LLog;
    FViewport->ForceUpdateEffects();
    FViewport->SetHighRes(!FViewport->HighRes());
    for (int I = 0; I < 3; ++I) ASSERT_NO_THROW(RenderOnce());
    EXPECT_FALSE(LLog.Contains("Cannot begin with rendering scene"));
    if (LType != TRenderPassType::Intermediate) {
      EXPECT_EQ(P->FrameCount(), LFrames + 3);
    }
    ASSERT_NE(Dictionary()->Find("follows"), nullptr);
    EXPECT_EQ((*Dictionary()->Find("follows"))->Context(), P->Renderer()->SharedContext());
    if (LType == TRenderPassType::Post) {
      EXPECT_GT(testing::Green(Centre()), 200) << "the post pass's picture is shown";
    }
    P->Free();
    EXPECT_TRUE(static_cast<TVantrelContext*>(FViewport->Context())->IntermediatePasses().empty());
    RenderOnce();
  }
}

TEST_F(PassTest, IterationsSkipsAndOrderOfExecution) {
  MakeScene();
  std::vector<std::string> LOrder;
  auto Track = [&](TColorPass* P) {
    P->OnBeginRender = [&LOrder, P](TObject*, TContext3D*, int, TRenderPass*) { LOrder.push_back(P->Id()); };
  };
  auto* C = NewPass("zeta");
  auto* A = NewPass("alpha");
  auto* B = NewPass("mid");
  for (TColorPass* P : {C, A, B}) Track(P);
  A->SetIterations(0);
  B->SetIterations(3);
  C->SetIterations(-1);
  RenderOnce();
  // Registration order, whatever the ids; 0 runs once, a negative count not at all.
  EXPECT_EQ(LOrder, (std::vector<std::string>{"alpha", "mid", "mid", "mid"}));
  EXPECT_EQ(B->Iterated, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(C->FrameCount(), 1u) << "its scene still began";
  // A skip leaves out exactly the next frame, which still counts.
  A->SkipRendering();
  EXPECT_TRUE(A->RenderingSkipped());
  LOrder.clear();
  RenderOnce();
  EXPECT_EQ(std::count(LOrder.begin(), LOrder.end(), "alpha"), 0);
  EXPECT_EQ(A->FrameCount(), 2u);
  EXPECT_FALSE(A->RenderingSkipped());
  LOrder.clear();
  RenderOnce();
  EXPECT_EQ(std::count(LOrder.begin(), LOrder.end(), "alpha"), 1);
  // A disabled pass does not run; the rectangle's buffers were built once.
  A->SetEnabled(false);
  LOrder.clear();
  RenderOnce();
  EXPECT_EQ(std::count(LOrder.begin(), LOrder.end(), "alpha"), 0);
  EXPECT_EQ(B->RectBufferBuilds(), 1);
}

// A pass event that frees a pass controller, another one or its own, leaves the frame
// sound: the freed pass is neither run nor registered, and the frames go on.
TEST_F(PassTest, AnEventThatFreesAPassControllerLeavesTheFrameSound) {
  MakeScene();
  using TEventField = TRenderPassEvent TVantrelRenderPassController::*;
  const std::pair<const char*, TEventField> LEvents[] = {
      {"begin render", &TVantrelRenderPassController::OnBeginRender},
      {"begin setup", &TVantrelRenderPassController::OnBeginSetup},
      {"end setup", &TVantrelRenderPassController::OnEndSetup},
      {"end render", &TVantrelRenderPassController::OnEndRender}};
  for (const auto& [LName, LEvent] : LEvents)
    for (const bool LItself : {false, true}) {
      SCOPED_TRACE(std::string(LName) + (LItself ? ", itself" : ", another"));
      TColorPass* LAlpha = NewPass("alpha");
      TColorPass* LBeta = NewPass("beta");
      std::vector<std::string> LRan;
      LBeta->OnBeginRender = [&LRan](TObject*, TContext3D*, int, TRenderPass*) { LRan.push_back("beta"); };
      TColorPass* LVictim = LItself ? LAlpha : LBeta;
      LAlpha->*LEvent = [&](TObject*, TContext3D*, int, TRenderPass*) {
        LRan.push_back("alpha");
        if (TColorPass* L = std::exchange(LVictim, nullptr)) L->Free();
      };
      ASSERT_NO_THROW(RenderOnce());
      // The other pass still runs after a pass freed itself; a freed one does not run.
      const std::vector<std::string> LFirstFrame =
          LItself ? std::vector<std::string>{"alpha", "beta"} : std::vector<std::string>{"alpha"};
      EXPECT_EQ(LRan, LFirstFrame);
      EXPECT_FALSE(Dictionary()->ContainsKey(LItself ? "alpha" : "beta"));
      TColorPass* LLeft = LItself ? LBeta : LAlpha;
      EXPECT_EQ(std::count(FViewport->RenderPasses().begin(), FViewport->RenderPasses().end(), LLeft), 1);
      LRan.clear();
      ASSERT_NO_THROW(RenderOnce());
      EXPECT_EQ(LRan, (std::vector<std::string>{LItself ? "beta" : "alpha"}));
      LLeft->Free();
      EXPECT_TRUE(Dictionary()->IsEmpty());
    }
}

TEST_F(PassTest, APostPassShowsItsPictureAndAPreOneDoesNot) {
  MakeScene();
  auto* P = NewPass("fill", TRenderPassType::Pre);
  P->Material()->Color = TAlphaColorF(0, 0, 1, 1);
  RenderOnce();
  EXPECT_GT(testing::Red(Centre()), 120) << "a pre pass leaves the frame to the main pass";
  P->SetType(TRenderPassType::Post);
  RenderOnce();
  testing::SaveOpaque(*FViewport->FrameBitmap(), "render_post_pass.png");
  EXPECT_EQ(Centre() & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Corner() & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(FViewport->MainPassRenderer()->AttachedRenderer(), nullptr) << "the attachment lasts one frame";
  EXPECT_EQ(FViewport->CurrentRenderer(), FViewport->MainPassRenderer());
}

// The colour of a pass material from a picture's colour.
TAlphaColorF PassColor(TAlphaColor AColor) {
  return TAlphaColorF(testing::Red(AColor) / 255.0f, testing::Green(AColor) / 255.0f, testing::Blue(AColor) / 255.0f,
                      1);
}

// A pass's end handler that draws ARect red over the pass's blue picture after ARead; the
// times the drawing raised are counted.
void DrawRedAfter(TColorPass* APass, std::function<void()> ARead, const TRectF& ARect, int& ARaised) {
  APass->Material()->Color = PassColor(0xFF0000FF);
  APass->OnEndRender = [APass, ARead, ARect, &ARaised](TObject*, TContext3D*, int, TRenderPass*) {
    ARead();
    APass->Material()->Color = PassColor(0xFFFF0000);
    try {
      APass->RenderToContext(APass->Renderer()->EngineContext(), APass->GetOutputTexture(), ARect, TPoint(0, 0));
    } catch (const Exception&) {
      ++ARaised;
    }
    APass->Material()->Color = PassColor(0xFF0000FF);
  };
}

// Texels of a picture (pixels of a bitmap, or RGBA texels) that are red and that are blue.
std::pair<int, int> RedAndBlue(const std::vector<TAlphaColor>& APixels) {
  int LRed = 0, LBlue = 0;
  for (TAlphaColor C : APixels) {
    LRed += (C & 0xFFFFFF) == 0xFF0000;
    LBlue += (C & 0xFFFFFF) == 0x0000FF;
  }
  return {LRed, LBlue};
}

// A post pass that reads another viewport's picture in its end handler and then draws (the
// other viewport's last frame left its composite to be made on request, so a read may run
// its composite pass, or bind its frame buffers, right there) shows its own picture in every
// frame: the composite pass's output, the composite texture, a data target made when asked
// for, the other context's read-back, and a composite whose own handler reads this viewport
// back and draws.
TEST_F(PassTest, APassThatReadsAnotherViewportsPictureDrawsItsOwnInEveryFrame) {
  MakeScene();
  struct TRead {
    const char* Name;
    std::function<void(TVantrelViewport*)> Read;
  };
  const auto RendererOf = [](TVantrelViewport* AViewport) {
    return dynamic_cast<TCompositeRenderer*>(AViewport->MainPassRenderer());
  };
  const TRead LReads[] = {
      {"the composite pass's output",
       [&](TVantrelViewport* V) { (void)RendererOf(V)->DeferredCompositeCtrl()->GetOutputTexture(); }},
      {"the composite texture", [&](TVantrelViewport* V) { (void)RendererOf(V)->CompositeGPUTexture(); }},
      {"a data target made when asked for", [&](TVantrelViewport* V) { (void)RendererOf(V)->PositionTexture(); }},
      {"the read-back of its context",
       [](TVantrelViewport* V) {
         TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
         V->Context()->CopyToBitmap(LBitmap.get());
       }},
      // The composite made on request reads back this viewport's picture, whose scene is
      // open further out, and then clears its own target.
      {"the composite pass's output, whose end handler reads this picture back and clears",
       [&](TVantrelViewport* V) {
         TVantrelRenderPassDeferredComposite* LComposite = RendererOf(V)->DeferredCompositeCtrl();
         LComposite->OnEndRender = [this](TObject*, TContext3D* AContext, int, TRenderPass*) {
           TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
           FViewport->Context()->CopyToBitmap(LBitmap.get());
           AContext->Clear(0xFF00FF00);
         };
         (void)LComposite->GetOutputTexture();
         LComposite->OnEndRender = nullptr;
       }},
  };
  auto* P = NewPass("reader", TRenderPassType::Post);
  const TRectF LQuarter(0, 0, FormWidth / 2, FormHeight / 2);
  for (const TRead& R : LReads) {
    SCOPED_TRACE(R.Name);
    TForm* LOtherForm = New<TForm>(static_cast<TComponent*>(&Application()));
    struct TFree {
      TForm*& Form;
      ~TFree() { FreeAndNil(Form); }
    } LFree{LOtherForm};
    LOtherForm->SetClientSize(FormWidth, FormHeight);
    auto* A = New<TVantrelViewport>(LOtherForm);
    A->SetColor(0xFF00FF00);
    A->SetUseFixedFrameRate(false);
    A->SetManualRendering(true);
    A->RenderManual();
    ASSERT_NE(RendererOf(A), nullptr);
    ASSERT_EQ(RendererOf(A)->DeferredCompositeCtrl()->FrameCount(), 0u) << "FXAA read the albedo target";
    int LRaised = 0;
    DrawRedAfter(P, [&] { R.Read(A); }, LQuarter, LRaised);
    for (int LFrame = 0; LFrame < 3; ++LFrame) {
      A->RenderManual();
      RenderOnce();
      EXPECT_EQ(LRaised, 0) << "frame " << LFrame;
      EXPECT_EQ(RedAndBlue(testing::FramePixels(*FViewport)), std::make_pair(FormWidth * FormHeight / 4,
                                                                            FormWidth * FormHeight * 3 / 4))
          << "frame " << LFrame;
    }
    P->OnEndRender = nullptr;
  }
}

// A pre pass added after a frame that left the composite to be made on request, reading its
// own viewport's composite texture in its end handler (which makes it there and then, inside
// the pass's scene) and then drawing, draws into its own target.
TEST_F(PassTest, APrePassThatReadsItsOwnViewportsCompositeTextureDrawsIntoItsOwnTarget) {
  MakeScene();
  RenderOnce();
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  ASSERT_EQ(R->DeferredCompositeCtrl()->FrameCount(), 0u) << "FXAA read the albedo target";
  auto* P = NewPass("reader", TRenderPassType::Pre);
  int LRaised = 0;
  const TRectF LQuarter(0, 0, FormWidth / 2, FormHeight / 2);
  DrawRedAfter(P, [R] { (void)R->CompositeGPUTexture(); }, LQuarter, LRaised);
  // What the pass's target holds right after the handler drew: inside the quarter and outside
  // (GL counts rows from the bottom).
  std::vector<TAlphaColor> LDrawn;
  const TRenderPassEvent LDraw = P->OnEndRender;
  P->OnEndRender = [&](TObject* ASender, TContext3D* AContext, int AIndex, TRenderPass* APass) {
    LDraw(ASender, AContext, AIndex, APass);
    for (auto [X, Y] : {std::pair{FormWidth / 4, FormHeight * 3 / 4}, {FormWidth * 3 / 4, FormHeight / 4}}) {
      uint8_t LTexel[4] = {};
      glReadPixels(X, Y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, LTexel);
      LDrawn.push_back(TAlphaColor(LTexel[0]) << 16 | TAlphaColor(LTexel[1]) << 8 | LTexel[2]);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
  };
  RenderOnce();
  EXPECT_EQ(LRaised, 0);
  EXPECT_EQ(LDrawn, (std::vector<TAlphaColor>{0xFF0000, 0x0000FF}));
  EXPECT_EQ(R->DeferredCompositeCtrl()->FrameCount(), 2u) << "made on request, then by the frame";
}

TEST_F(PassTest, AllowedAndIgnoredControls) {
  MakeScene();
  auto* P = NewPass("lists");
  auto* LOther = New<TVantrelSphere>(FForm);
  LOther->SetParent(FViewport);
  EXPECT_TRUE(P->IsControlIgnored(nullptr));
  EXPECT_FALSE(P->IsControlIgnored(FSphere));
  P->IgnoreControl(FSphere);
  EXPECT_TRUE(P->IsControlIgnored(FSphere));
  EXPECT_FALSE(P->IsControlIgnored(LOther));
  P->AllowControl(FSphere);
  EXPECT_TRUE(P->IsControlIgnored(LOther)) << "only allowed controls pass";
  EXPECT_TRUE(P->IsControlIgnored(FSphere)) << "allowed but also ignored";
  P->IgnoredControls()->Remove(FSphere);
  EXPECT_FALSE(P->IsControlIgnored(FSphere));
  // A mesh brings its sub-meshes and the 3D controls it owns, each once.
  auto* LParent = New<TVantrelSphere>(FForm);
  auto* LSub = New<TVantrelSphere>(LParent);
  LSub->SetParent(LParent);
  P->AllowControl(LParent);
  P->AllowControl(LSub);
  EXPECT_TRUE(P->AllowedControls()->Contains(LSub));
  EXPECT_EQ(P->AllowedControls()->Count(), 3);
  // A control that goes leaves no dangling entry.
  LSub->Free();
  EXPECT_FALSE(P->AllowedControls()->Contains(LSub));
  EXPECT_EQ(P->AllowedControls()->IndexOf(nullptr), 2);
}

TEST_F(PassTest, SizesAndMatrices) {
  auto* P = NewPass("sizes");
  TContext3D* LContext = P->Renderer()->SharedContext();
  ASSERT_NE(LContext, nullptr);
  EXPECT_EQ(P->ComputeRenderingSize(nullptr, 40, 30), TPoint(40, 30));
  EXPECT_EQ(P->ComputeRenderingSize(nullptr, 0, 30), TPoint(FormWidth, FormHeight));
  P->SetOverwriteViewportSize(true);
  P->SetViewportSizeAndScaleWithoutResize(nullptr, TPoint(640, 480), 0.5f);
  P->SetScaleViewportSize(true);
  LContext->SetScale(2);
  EXPECT_EQ(P->ComputeRenderingSize(nullptr, 40, 30), TPoint(640, 480));
  LContext->SetScale(1);
  // A zero height gives the projection an aspect of 1.
  P->SetViewportSizeAndScaleWithoutResize(nullptr, TPoint(640, 0), 1);
  auto* LEngine = static_cast<TVantrelContext*>(LContext);
  const TMatrix3D LExpected = TMatrix3D::CreatePerspectiveFovRH(45 * std::numbers::pi_v<float> / 180, 1,
                                                                LEngine->NearPlane(), LEngine->FarPlane());
  const TMatrix3D LProjection = P->ProjMatrix();
  for (int I = 0; I < 16; ++I) EXPECT_FLOAT_EQ(LProjection.m[I / 4][I % 4], LExpected.m[I / 4][I % 4]);
  // The texture matrix with bias maps clip space into 0..1.
  const TPoint3D LCorner = TPoint3D(-1, -1, -1) * P->GetTextureMatrix(nullptr, true);
  EXPECT_EQ(LCorner, TPoint3D(0, 0, 0));
  EXPECT_EQ(TPoint3D(1, 1, 1) * P->GetTextureMatrix(nullptr, false), TPoint3D(1, 1, 1));
}

TEST_F(PassTest, TheRectangleMethodIsTheOnlyOneOfTheBranch) {
  auto* P = NewPass("method");
  P->SetMethod(TRenderPassMethod::RenderListToFBO);
  auto* LContext = static_cast<TVantrelContext*>(FViewport->Context());
  EXPECT_EQ(testing::RaisedMessage([&] {
              P->RenderToContext(LContext, P->GetOutputTexture(), TRectF(0, 0, 8, 8), TPoint(0, 0));
            }),
            "TRenderPassMethod.RenderListToFBO failed - unsupported for rendering branch");
  P->SetMethod(TRenderPassMethod::RectToFBO);
  EXPECT_EQ(testing::RaisedMessage([&] { P->RenderToContext(LContext, nullptr, TRectF(0, 0, 8, 8), TPoint(0, 0)); }),
            "RenderToContext failed - invalid destination texture");
  // While designed the same calls draw nothing and raise nothing.
  P->SetDesigning(true);
  P->SetMethod(TRenderPassMethod::RenderListToFBO);
  EXPECT_EQ(testing::RaisedMessage([&] {
              P->RenderToContext(LContext, P->GetOutputTexture(), TRectF(0, 0, 8, 8), TPoint(0, 0));
            }),
            "");
  EXPECT_EQ(P->RectBufferBuilds(), 0);
}

// A rectangle drawn by hand inside a post pass's frame, after the pass's own, paints exactly
// itself, frame after frame: two of one size at different places each in its own place, one
// that overlaps them over both, a small one at odd places, and, once the target has grown, one
// the size the whole target had before.
TEST_F(PassTest, RectanglesDrawnByHandPaintExactlyThemselves) {
  MakeScene();
  auto* P = NewPass("rects", TRenderPassType::Post);
  struct TCase {
    TRectF Rect;
    TAlphaColor Color;
  };
  constexpr TAlphaColor Ground = 0xFF00FF00;
  std::vector<TCase> LCases;
  auto ColorF = [](TAlphaColor C) {
    return TAlphaColorF(testing::Red(C) / 255.0f, testing::Green(C) / 255.0f, testing::Blue(C) / 255.0f, 1);
  };
  P->Material()->Color = ColorF(Ground);
  P->OnEndRender = [&](TObject*, TContext3D*, int, TRenderPass*) {
    for (const TCase& C : LCases) {
      P->Material()->Color = ColorF(C.Color);
      P->RenderToContext(P->Renderer()->EngineContext(), P->GetOutputTexture(), C.Rect, TPoint(0, 0));
    }
    P->Material()->Color = ColorF(Ground);
  };
  auto Expect = [&](const char* AWhen) {
    SCOPED_TRACE(AWhen);
    const TBitmap* B = FViewport->FrameBitmap();
    int LWrong = 0;
    for (int Y = 0; Y < B->Height(); ++Y)
      for (int X = 0; X < B->Width(); ++X) {
        TAlphaColor LExpected = Ground;
        for (const TCase& C : LCases)
          if (C.Rect.Contains(TPointF(X + 0.5f, Y + 0.5f))) LExpected = C.Color;
        if ((B->GetPixel(X, Y) & 0xFFFFFF) != (LExpected & 0xFFFFFF) && ++LWrong <= 3)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") " << std::hex << B->GetPixel(X, Y) << " instead of "
                        << LExpected;
      }
    EXPECT_EQ(LWrong, 0);
  };
  LCases = {{TRectF(0, 0, 48, 36), 0xFFFF0000},
            {TRectF(48, 36, 96, 72), 0xFF0000FF},
            {TRectF(30, 10, 78, 46), 0xFFFFFF00},
            {TRectF(5, 50, 17, 61), 0xFFFFFFFF}};
  RenderOnce();
  Expect("first frame");
  RenderOnce();
  Expect("second frame");
  FForm->SetClientSize(FormWidth + 40, FormHeight + 16);
  LCases = {{TRectF(0, 0, FormWidth, FormHeight), 0xFFFF0000}};
  RenderOnce();
  ASSERT_EQ(FViewport->FrameBitmap()->Width(), FormWidth + 40);
  Expect("the former whole target");
}

TEST(PassWithoutViewportTest, AnUnknownRendererTypeIsRefusedWithTheId) {
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  TObjectPtr<TForm> LForm(New<TForm>(static_cast<TComponent*>(nullptr)));
  LForm->SetClientSize(32, 32);
  auto* LViewport = New<TVantrelViewport>(LForm.get());
  auto* P = New<TColorPass>(LViewport, "mine");
  EXPECT_EQ(testing::RaisedMessage([&] { P->SetRendererType(static_cast<TRendererType>(9)); }),
            "renderer type not supported in render-pass mine");
  TLogCapture LLog;
  EXPECT_EQ(P->GetOutputTexture(), nullptr);
  EXPECT_TRUE(LLog.Contains("Output-Texture not assigned, maybe because Viewport not linked"));
}

}  // namespace
}  // namespace vantrel
