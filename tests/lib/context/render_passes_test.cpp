// Render passes on the rendering context: the pass dictionary, a pass's scene bracket, the
// execution of passes, primitives drawn under passes, and the layered draw.
#include "lib/context/render_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lib/context/buffers.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/layered_material.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

void LeaveAGLError() {
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexParameteri(GL_TEXTURE_2D, 0x1234, 0);  // GL_INVALID_ENUM
}

// A pass controller that records what the context asks of it.
class TTestController : public TObject, public IRenderPassController {
 public:
  TTestController() = default;

  bool FEnabled = true;
  int FIterations = 0;
  bool FSkip = false;
  int64_t FFrames = 0;
  TRenderPassRenderingProc FProc = TRenderPassRenderingProc::DefaultRendering;
  TRenderPassMethod FMethod = TRenderPassMethod::RenderListToFBO;
  TMaterialSource* FShader = nullptr;
  TPoint FSize{16, 8};
  bool FSupportsPoints = true;
  bool FErrorWhenSized = false;
  std::vector<std::string> FEvents;

  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool AValue) override { FEnabled = AValue; }
  int Iterations() const override { return FIterations; }
  bool RenderingSkipped() const override { return FSkip; }
  void ResetSkippedRendering() override { FSkip = false; }
  void IncFrameCount() override { ++FFrames; }
  TRenderPassRenderingProc RenderProc() const override { return FProc; }
  TRenderPassMethod Method() const override { return FMethod; }
  TMaterialSource* Shader() const override { return FShader; }
  TTexture* OutputTexture() override { return nullptr; }
  void BeginRenderPassRendering(TContext3D*, TAlphaColor AFill, float ADepth, uint32_t AStencil) override {
    FEvents.push_back(Format("begin %x %f %d", int(AFill), ADepth, int(AStencil)));
  }
  void EndRenderPassRendering(TContext3D*) override { FEvents.push_back("end"); }
  TPoint ComputeRenderingSize(TContext3D*, int, int) override {
    if (FErrorWhenSized) LeaveAGLError();
    return FSize;
  }
  bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const override {
    FLastKind = AKind;
    return FSupportsPoints || AKind != TPrimitivesKind::Points;
  }
  mutable TPrimitivesKind FLastKind = TPrimitivesKind::Points;
  void RenderToContext(TVantrelContext*, TTexture*, const TRectF& ARect, const TPoint&) override {
    FEvents.push_back(Format("rect %dx%d", int(ARect.Width()), int(ARect.Height())));
  }
};

// Records whether it was freed.
class TTrackedPass : public TRenderPass {
 public:
  std::shared_ptr<bool> FFreed = std::make_shared<bool>(false);
  ~TTrackedPass() override { *FFreed = true; }
};

TTrackedPass* MakePass(const std::string& AId, TRenderPassType AType, TObject* AController,
                       TContext3D* AContext = nullptr) {
  auto* LPass = New<TTrackedPass>(AContext, AController);
  LPass->SetId(AId);
  LPass->Set_Type(AType);
  return LPass;
}

TEST(RenderPassTest, PassWithoutControllerOrContext) {
  TObjectPtr<TRenderPass> LPass(New<TRenderPass>(static_cast<TContext3D*>(nullptr), static_cast<TObject*>(nullptr)));
  EXPECT_EQ(LPass->_Type(), TRenderPassType::Pre);
  EXPECT_EQ(LPass->Method(), TRenderPassMethod::RenderListToFBO);
  EXPECT_FALSE(LPass->Enabled());
  LPass->SetEnabled(true);
  EXPECT_FALSE(LPass->Enabled());
  EXPECT_EQ(LPass->GetIterations(), 0);
  EXPECT_EQ(LPass->GetControllerShader(), nullptr);
  EXPECT_TRUE(LPass->IsPrimitivesKindSupported(TPrimitivesKind::Points));
  try {
    LPass->BeginScene();
    FAIL() << "a pass without context began";
  } catch (const EContext3DException& E) {
    EXPECT_EQ(E.Message(), "Cannot begin with rendering scene: TRenderPass");
  }
  // A controller that is not a pass controller.
  TObjectPtr<TRenderPass> LOther(New<TRenderPass>(static_cast<TContext3D*>(nullptr), LPass.get()));
  EXPECT_THROW(LOther->Enabled(), EInvalidCast);
}

TEST(RenderPassTest, DictionaryOwnsPassesWithAnIdAndListsEnabledOnesInRegistrationOrder) {
  TTestController LOn, LOff;
  LOff.FEnabled = false;
  auto LPasses = std::make_unique<TRenderPasses>(nullptr);
  // Ids chosen so that no hash order could give the registration order by chance.
  const struct {
    const char* Id;
    TRenderPassType Type;
    TObject* Controller;
  } LCases[] = {{"zeta", TRenderPassType::Pre, &LOn},  {"post", TRenderPassType::Post, &LOn},
                {"off", TRenderPassType::Pre, &LOff},  {"mid", TRenderPassType::Intermediate, &LOn},
                {"alpha", TRenderPassType::Pre, &LOn}, {"m", TRenderPassType::Pre, &LOn}};
  std::vector<TTrackedPass*> L;
  for (const auto& C : LCases) {
    L.push_back(MakePass(C.Id, C.Type, C.Controller));
    LPasses->Add(C.Id, L.back());
  }
  EXPECT_EQ(LPasses->GetPreProcessingPasses(), (std::vector<TRenderPass*>{L[0], L[4], L[5]}));
  EXPECT_EQ(LPasses->GetPostProcessingPasses(), (std::vector<TRenderPass*>{L[1]}));

  std::shared_ptr<bool> LZetaFreed = L[0]->FFreed;
  LPasses->Remove("zeta");
  EXPECT_TRUE(*LZetaFreed);
  // A pass without id stays alive when it leaves the dictionary.
  TTrackedPass* LAnonymous = MakePass("", TRenderPassType::Pre, &LOn);
  std::shared_ptr<bool> LAnonymousFreed = LAnonymous->FFreed;
  LPasses->Add("anonymous", LAnonymous);
  LPasses->Remove("anonymous");
  EXPECT_FALSE(*LAnonymousFreed);
  LAnonymous->Free();
  // Replacing frees the old pass; destroying the dictionary frees the rest.
  std::shared_ptr<bool> LPostFreed = L[1]->FFreed;
  LPasses->AddOrSetValue("post", MakePass("post", TRenderPassType::Post, &LOn));
  EXPECT_TRUE(*LPostFreed);
  std::shared_ptr<bool> LAlphaFreed = L[4]->FFreed;
  LPasses.reset();
  EXPECT_TRUE(*LAlphaFreed);
}

class RenderPassGLTest : public testing::GLContextFixture {
 protected:
  TVantrelContextSize Viewport() {
    TVantrelContextSize L{};
    glGetIntegerv(GL_VIEWPORT, L.data());
    return L;
  }
  // Registers a pass of the context under AId.
  TRenderPass* AddPass(const std::string& AId, TRenderPassType AType, TTestController& AController) {
    TRenderPass* LPass = MakePass(AId, AType, &AController, FContext);
    FContext->RenderPasses()->Add(AId, LPass);
    return LPass;
  }
};

TEST_F(RenderPassGLTest, BeginAndEndSceneOfAPass) {
  TVantrelContext* C = MakeContext(32, 24);
  ASSERT_NE(C->RenderPasses(), nullptr);
  TTestController LController;
  TRenderPass* LPass = AddPass("p", TRenderPassType::Pre, LController);
  C->SetContextSize(0, 0, 32, 24);

  // Disabled: nothing happens, the frame is not counted.
  LController.FEnabled = false;
  EXPECT_FALSE(LPass->BeginScene());
  LPass->EndScene();
  EXPECT_EQ(LController.FFrames, 0);
  EXPECT_TRUE(LController.FEvents.empty());

  // Skipped once: the request is cleared, the next frame renders.
  LController.FEnabled = true;
  LController.FSkip = true;
  EXPECT_FALSE(LPass->BeginScene());
  EXPECT_FALSE(LController.FSkip);
  EXPECT_EQ(LController.FFrames, 1);
  EXPECT_TRUE(LController.FEvents.empty());

  ASSERT_TRUE(LPass->BeginScene());
  EXPECT_EQ(LController.FEvents, std::vector<std::string>{"begin FF0000FF 1.00 0"});
  EXPECT_EQ(Viewport(), (TVantrelContextSize{0, 0, 16, 8}));
  EXPECT_EQ(C->CurrentPass(), LPass);
  LPass->EndScene();
  EXPECT_EQ(LController.FEvents.back(), "end");
  EXPECT_EQ(Viewport(), (TVantrelContextSize{0, 0, 32, 24}));
  EXPECT_EQ(C->CurrentPass(), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A GL error at either end of a pass is reported after the pass has been undone or closed:
// the controller's renderer, the viewport and the pass stack are as before the pass.
TEST_F(RenderPassGLTest, AFailingPassLeavesNoTraces) {
  TVantrelContext* C = MakeContext(32, 24);
  TTestController LOuter, LController;
  TRenderPass* LOuterPass = AddPass("outer", TRenderPassType::Pre, LOuter);
  TRenderPass* LPass = AddPass("p", TRenderPassType::Pre, LController);
  C->SetContextSize(0, 0, 32, 24);
  ASSERT_TRUE(LOuterPass->BeginScene());
  C->SetContextSize(0, 0, 32, 24);

  LController.FErrorWhenSized = true;
  EXPECT_THROW(LPass->BeginScene(), EContext3DException);
  EXPECT_EQ(LController.FEvents, (std::vector<std::string>{"begin FF0000FF 1.00 0", "end"}));
  EXPECT_EQ(Viewport(), (TVantrelContextSize{0, 0, 32, 24}));
  EXPECT_EQ(C->CurrentPass(), LOuterPass);

  LController.FErrorWhenSized = false;
  LController.FEvents.clear();
  ASSERT_TRUE(LPass->BeginScene());
  LeaveAGLError();
  try {
    LPass->EndScene();
    FAIL() << "the GL error was not reported";
  } catch (const EContext3DException& E) {
    EXPECT_EQ(E.Message(), "Failed to end rendering scene: TRenderPass");
  }
  EXPECT_EQ(LController.FEvents.back(), "end");
  EXPECT_EQ(Viewport(), (TVantrelContextSize{0, 0, 32, 24}));
  EXPECT_EQ(C->CurrentPass(), LOuterPass);
  LOuterPass->EndScene();
  EXPECT_EQ(C->CurrentPass(), nullptr);
  C->EndRenderPass();  // unbalanced: nothing
  EXPECT_EQ(C->CurrentPass(), nullptr);
}

TEST_F(RenderPassGLTest, ExecutionRunsIterationsThroughTheControllersMethod) {
  TVantrelContext* C = MakeContext(32, 24);
  std::vector<std::string>* LLog = nullptr;
  TRenderContext LRender = TRenderContext::Create(
      C, nullptr, [&](PRenderContext) { LLog->push_back("default list"); },
      [&](PRenderContext) { LLog->push_back("list"); });
  const std::string LBegin = "begin FF0000FF 1.00 0";
  const struct {
    int Iterations;
    TRenderPassMethod ControllerMethod;
    TRenderPassRenderingProc Proc;
    std::vector<std::string> Expected;
  } LCases[] = {
      {0,
       TRenderPassMethod::RenderListToFBO,
       TRenderPassRenderingProc::DefaultRendering,
       {LBegin, "begin 0", "default list", "end 0", "end"}},
      {3,
       TRenderPassMethod::RenderListToFBO,
       TRenderPassRenderingProc::ListRendering,
       {LBegin, "begin 0", "list", "end 0", "begin 1", "list", "end 1", "begin 2", "list", "end 2", "end"}},
      // The pass says RenderListToFBO; its controller's RectToFBO decides.
      {2,
       TRenderPassMethod::RectToFBO,
       TRenderPassRenderingProc::ListRendering,
       {LBegin, "begin 0", "rect 32x24", "end 0", "begin 1", "rect 32x24", "end 1", "end"}},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Iterations);
    TTestController LController;
    LController.FIterations = LCase.Iterations;
    LController.FMethod = LCase.ControllerMethod;
    LController.FProc = LCase.Proc;
    LLog = &LController.FEvents;
    TObjectPtr<TRenderPass> LPass(MakePass("", TRenderPassType::Pre, &LController, C));
    LPass->OnBeginRendering = [&](TContext3D* AContext, int I, TRenderPass* APass) {
      EXPECT_EQ(AContext, C);
      EXPECT_EQ(APass, LPass.get());
      EXPECT_EQ(C->CurrentPass(), LPass.get());
      LLog->push_back(Format("begin %d", I));
    };
    LPass->OnEndRendering = [&](TContext3D*, int I, TRenderPass*) { LLog->push_back(Format("end %d", I)); };
    C->ExecuteRenderPass(LPass.get(), &LRender);
    EXPECT_EQ(LController.FEvents, LCase.Expected);
    EXPECT_EQ(C->CurrentPass(), nullptr);
  }

  // Nothing without a begin handler; an iteration that fails still closes the pass.
  TTestController LController;
  TObjectPtr<TRenderPass> LPass(MakePass("", TRenderPassType::Pre, &LController, C));
  C->ExecuteRenderPass(LPass.get(), &LRender);
  EXPECT_EQ(LController.FFrames, 0);
  LPass->OnBeginRendering = [](TContext3D*, int, TRenderPass*) { throw EAbort("broken pass"); };
  EXPECT_THROW(C->ExecuteRenderPass(LPass.get(), &LRender), EAbort);
  EXPECT_EQ(LController.FEvents.back(), "end");
  EXPECT_EQ(C->CurrentPass(), nullptr);
}

TEST_F(RenderPassGLTest, ProcessingRunsTheEnabledPassesOfTheTypeInRegistrationOrder) {
  TVantrelContext* C = MakeContext(8, 8);
  std::vector<std::string> LRan;
  TRenderContext LRender = TRenderContext::Create(C, nullptr, nullptr, nullptr);
  EXPECT_FALSE(C->ProcessRenderPasses(TRenderPassType::Pre, &LRender));  // no passes yet
  TTestController LOn, LOff;
  LOff.FEnabled = false;
  for (const auto& [LId, LType, LController] : {std::tuple{"zeta", TRenderPassType::Pre, &LOn},
                                                {"post", TRenderPassType::Post, &LOn},
                                                {"mid", TRenderPassType::Intermediate, &LOn},
                                                {"off", TRenderPassType::Pre, &LOff},
                                                {"alpha", TRenderPassType::Pre, &LOn}}) {
    TRenderPass* LPass = AddPass(LId, LType, *LController);
    LPass->OnBeginRendering = [&LRan, Id = std::string(LId)](TContext3D*, int, TRenderPass*) { LRan.push_back(Id); };
  }
  EXPECT_FALSE(C->ProcessRenderPasses(TRenderPassType::Pre, nullptr));
  EXPECT_TRUE(C->ProcessRenderPasses(TRenderPassType::Intermediate, &LRender));
  EXPECT_TRUE(LRan.empty());
  C->PreProcessing(&LRender);
  EXPECT_EQ(LRan, (std::vector<std::string>{"zeta", "alpha"}));
  LRan.clear();
  C->PostProcessing(&LRender);
  EXPECT_EQ(LRan, std::vector<std::string>{"post"});
}

// A pass's events may remove passes from the dictionary (a controller freed, renamed or
// retyped frees its pass): a removed pass is not run, and one freed in the middle of its own
// scene gives the controller's target, the size and the pass stack back.
TEST_F(RenderPassGLTest, AnEventThatRemovesAPassLeavesTheFrameSound) {
  struct TCase {
    const char* Name;
    bool OnEnd;          // a's end event removes, else its begin event
    const char* Removed;
    std::vector<std::string> Ran;
    std::vector<std::string> EventsOfA;
  };
  const TCase LCases[] = {
      {"begin removes the next", false, "b", {"a+", "a-", "a+", "a-"}, {"begin FF0000FF 1.00 0", "end"}},
      {"end removes the next", true, "b", {"a+", "a-", "a+", "a-"}, {"begin FF0000FF 1.00 0", "end"}},
      {"begin removes itself", false, "a", {"a+", "b+", "b-"}, {"begin FF0000FF 1.00 0", "end"}},
      {"end removes itself", true, "a", {"a+", "a-", "b+", "b-"}, {"begin FF0000FF 1.00 0", "end"}},
  };
  for (const TCase& L : LCases) {
    SCOPED_TRACE(L.Name);
    TVantrelContext* C = MakeOtherContext(32, 24);
    C->SetContextSize(0, 0, 32, 24);
    TTestController LA, LB;
    LA.FIterations = 2;
    std::vector<std::string> LRan;
    TRenderPass* LPasses[2] = {MakePass("a", TRenderPassType::Pre, &LA, C), MakePass("b", TRenderPassType::Pre, &LB, C)};
    for (TRenderPass* LPass : LPasses) {
      C->RenderPasses()->Add(LPass->Id(), LPass);
      const std::string LId = LPass->Id();
      LPass->OnBeginRendering = [&, LId](TContext3D*, int, TRenderPass*) {
        LRan.push_back(LId + "+");
        if (LId == "a" && !L.OnEnd) C->RenderPasses()->Remove(L.Removed);
      };
      LPass->OnEndRendering = [&, LId](TContext3D*, int, TRenderPass*) {
        LRan.push_back(LId + "-");
        if (LId == "a" && L.OnEnd) C->RenderPasses()->Remove(L.Removed);
      };
    }
    TRenderContext LRender = TRenderContext::Create(C, nullptr, nullptr, nullptr);
    C->PreProcessing(&LRender);
    EXPECT_EQ(LRan, L.Ran);
    EXPECT_EQ(LA.FEvents, L.EventsOfA);
    EXPECT_EQ(C->CurrentPass(), nullptr);
    EXPECT_EQ(Viewport(), (TVantrelContextSize{0, 0, 32, 24}));
    EXPECT_EQ(C->RenderPasses()->Count(), 1);
  }
}

// A pass's begin event renders again (the pass walk starts again inside it): the pass whose
// scene is open is left out of the inner walk, so its controller sees one begin and one end
// and the context gets its size back, also when the event frees the pass afterwards.
TEST_F(RenderPassGLTest, APassWalkStartedAgainFromAPassEventLeavesTheOpenPassOut) {
  for (const bool LRemove : {false, true}) {
    SCOPED_TRACE(LRemove ? "then removes itself" : "keeps itself");
    TVantrelContext* C = MakeOtherContext(32, 24);
    C->SetContextSize(0, 0, 32, 24);
    TTestController LA, LB;
    LA.FSize = {5, 5};
    std::vector<std::string> LRan;
    int LDepth = 0;
    TRenderContext LRender = TRenderContext::Create(C, nullptr, nullptr, nullptr);
    TRenderPass* LPassA = MakePass("a", TRenderPassType::Pre, &LA, C);
    TRenderPass* LPassB = MakePass("b", TRenderPassType::Pre, &LB, C);
    C->RenderPasses()->Add("a", LPassA);
    C->RenderPasses()->Add("b", LPassB);
    LPassA->OnBeginRendering = [&](TContext3D*, int, TRenderPass*) {
      LRan.push_back("a+" + std::to_string(LDepth));
      if (LDepth > 0) return;
      ++LDepth;
      C->PreProcessing(&LRender);
      --LDepth;
      if (LRemove) C->RenderPasses()->Remove("a");
    };
    LPassB->OnBeginRendering = [&](TContext3D*, int, TRenderPass*) { LRan.push_back("b+" + std::to_string(LDepth)); };
    C->PreProcessing(&LRender);
    EXPECT_EQ(LRan, (std::vector<std::string>{"a+0", "b+1", "b+0"}));
    EXPECT_EQ(LA.FEvents, (std::vector<std::string>{"begin FF0000FF 1.00 0", "end"}));
    EXPECT_EQ(C->CurrentPass(), nullptr);
    EXPECT_EQ(Viewport(), (TVantrelContextSize{0, 0, 32, 24}));
    EXPECT_EQ(C->RenderPasses()->Count(), LRemove ? 1 : 2);
  }
}

// A pass that goes leaves the context's lists (no freed pass is drawn through later), and a
// pass kept beyond its context's life loses the context instead of pointing at nothing.
TEST_F(RenderPassGLTest, PassesAndTheirContextMayGoInEitherOrder) {
  TVantrelContext* C = MakeContext(8, 8);
  TTestController LController;
  C->AddIntermediatePass(AddPass("mid", TRenderPassType::Intermediate, LController));
  TRenderPass* LOuter = AddPass("outer", TRenderPassType::Pre, LController);
  TRenderPass* LRunning = AddPass("running", TRenderPassType::Pre, LController);
  ASSERT_TRUE(LOuter->BeginScene());
  ASSERT_TRUE(LRunning->BeginScene());
  C->RenderPasses()->Remove("mid");
  C->RenderPasses()->Remove("running");
  EXPECT_TRUE(C->IntermediatePasses().empty());
  EXPECT_EQ(C->CurrentPass(), LOuter);
  C->EndRenderPass();
  EXPECT_EQ(C->CurrentPass(), nullptr);

  TObjectPtr<TRenderPass> LKept(MakePass("", TRenderPassType::Pre, &LController, C));
  C->AddIntermediatePass(LKept.get());
  FContext->Free();
  FContext = nullptr;
  EXPECT_EQ(LKept->Context(), nullptr);
  EXPECT_THROW(LKept->BeginScene(), EContext3DException);
}

// ---- drawing under passes ---------------------------------------------------------------

// A colour material that counts how often it is applied and reset.
class TCountingMaterial : public TColorMaterial {
 public:
  int FApplied = 0;
  int FResets = 0;
  bool FFailOnApply = false;
  std::function<void()> OnApplied;
  // Set when the material is freed.
  bool* FFreed = nullptr;
  ~TCountingMaterial() override {
    if (FFreed) *FFreed = true;
  }

 protected:
  void DoApply(TContext3D* AContext) override {
    if (FFailOnApply) throw EAbort("broken material");
    ++FApplied;
    TColorMaterial::DoApply(AContext);
    if (OnApplied) OnApplied();
  }
  void DoReset(TContext3D* AContext) override {
    ++FResets;
    TColorMaterial::DoReset(AContext);
  }
};

class TCountingSource : public TMaterialSource {
 public:
  TCountingMaterial* Counting() const { return static_cast<TCountingMaterial*>(Material()); }

 protected:
  TMaterial* CreateMaterial() override { return New<TCountingMaterial>(); }
};

using TSourcePtr = TObjectPtr<TCountingSource>;
TSourcePtr MakeSource(TAlphaColor AColor) {
  TSourcePtr L(New<TCountingSource>(static_cast<TComponent*>(nullptr)));
  L->Counting()->SetColor(AColor);
  return L;
}

// One triangle covering the whole target (positions straight in clip space).
struct TFullScreenTriangle {
  TVertexBuffer Vertices{TVertexFormats{TVertexFormat::Vertex}, 3};
  TIndexBuffer Indices{3};
  TFullScreenTriangle() {
    const TPoint3D LCorners[3] = {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}};
    for (int I = 0; I < 3; ++I) {
      Vertices.SetVertices(I, LCorners[I]);
      Indices.SetIndices(I, uint32_t(I));
    }
  }
  void Draw(TVantrelContext* C, TMaterial* AMaterial, TPrimitivesKind AKind = TPrimitivesKind::Triangles) {
    // Model matrix = inverse projection (camera at identity): the positions reach the
    // shader's clip space unchanged.
    C->SetCameraMatrix(TMatrix3D::Identity);
    C->SetMatrix(C->CurrentProjectionMatrix().Inverse());
    C->DrawPrimitives(AKind, Vertices.Buffer(), Indices.Buffer(), Vertices.GetVertexDeclarations(),
                      Vertices.VertexSize(), 3, Indices.IndexSize(), 3, AMaterial, 1);
  }
};

TEST_F(RenderPassGLTest, PrimitivesGoThroughThePassMaterialAndEveryIntermediatePass) {
  TVantrelContext* C = MakeContext(8, 8);
  TSourcePtr LPassSource = MakeSource(0xFF0000FF), LFirst = MakeSource(0xFF00FF00), LSecond = MakeSource(0xFFFF0000);
  TTestController LController, LFirstController, LSecondController, LNoMaterial;
  LController.FShader = LPassSource.get();
  LController.FSupportsPoints = false;
  LFirstController.FShader = LFirst.get();
  LSecondController.FShader = LSecond.get();
  TRenderPass* LPass = AddPass("pass", TRenderPassType::Pre, LController);
  std::vector<std::pair<TMaterial*, TMaterial*>> LApplied;
  LPass->OnApplyMaterial = [&](TMaterial* AOriginal, TMaterial* ANew) { LApplied.emplace_back(AOriginal, ANew); };
  for (auto [LId, LIntermediateController] :
       {std::pair{"first", &LFirstController}, {"second", &LSecondController}, {"none", &LNoMaterial}})
    C->AddIntermediatePass(AddPass(LId, TRenderPassType::Intermediate, *LIntermediateController));
  C->AddIntermediatePass(C->IntermediatePasses().front());  // listed once
  ASSERT_EQ(C->IntermediatePasses().size(), 3u);
  C->SetContextSize(0, 0, 8, 8);

  ASSERT_TRUE(C->BeginSceneRendering());
  C->BeginRenderPass(LPass);
  // Each intermediate material is reset before the next one draws.
  LSecond->Counting()->OnApplied = [&] { EXPECT_EQ(LFirst->Counting()->FResets, 1); };
  TFullScreenTriangle LTriangle;
  GLuint LQuery = 0;
  glGenQueries(1, &LQuery);
  glBeginQuery(GL_PRIMITIVES_GENERATED, LQuery);
  LTriangle.Draw(C, nullptr);
  LTriangle.Draw(C, nullptr, TPrimitivesKind::Points);  // the pass draws no points
  glEndQuery(GL_PRIMITIVES_GENERATED);
  GLuint LPrimitives = 0;
  glGetQueryObjectuiv(LQuery, GL_QUERY_RESULT, &LPrimitives);
  glDeleteQueries(1, &LQuery);
  EXPECT_EQ(LPrimitives, 3u);
  for (const TSourcePtr* L : {&LPassSource, &LFirst, &LSecond}) {
    EXPECT_EQ((*L)->Counting()->FApplied, 1);
    EXPECT_EQ((*L)->Counting()->FResets, 1);
  }
  EXPECT_EQ(LApplied, (std::vector<std::pair<TMaterial*, TMaterial*>>{{nullptr, LPassSource->Material()}}));
  // A direct draw passes the engine's own primitive kinds through unchanged.
  LSecond->Counting()->OnApplied = nullptr;
  C->DirectDrawPrimitives(TVantrelPrimitivesKind::TriangleFan, LTriangle.Vertices.Buffer(), LTriangle.Indices.Buffer(),
                          LTriangle.Vertices.GetVertexDeclarations(), LTriangle.Vertices.VertexSize(), 3,
                          LTriangle.Indices.IndexSize(), 3);
  EXPECT_EQ(LController.FLastKind, static_cast<TPrimitivesKind>(TVantrelPrimitivesKind::TriangleFan));
  C->EndRenderPass();
  // The last intermediate material drew last: the picture shows its colour.
  C->EndSceneRendering();
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  C->CopyToBitmap(LBitmap.get());
  EXPECT_EQ(LBitmap->GetPixel(4, 4), TAlphaColor(0xFFFF0000));
}

// A layered material: the base draw, then each layer blended over it without depth test.
class TTestLayered : public ILayeredMaterial {
 public:
  struct TItem : ILayeredMaterialItem {
    explicit TItem(TMaterialSource* ASource) : Source(ASource) {}
    TMaterialSource* Source;
    TMaterialSource* Material() const override { return Source; }
  };
  std::vector<TItem> FItems;
  int GetMaterialsCount() const override { return static_cast<int>(FItems.size()); }
  ILayeredMaterialItem* GetMaterialItem(TVantrelContext*, int AIndex) override {
    return AIndex >= 0 && AIndex < GetMaterialsCount() ? &FItems[static_cast<size_t>(AIndex)] : nullptr;
  }
};

// During one draw under a pass with an intermediate pass and a layered material, the
// source of one of the materials is freed while that material is applied (from its own
// apply, or for the pass material from the pass's handler before its apply). The draw
// touches nothing that went and draws nothing more with that material; the material is
// freed when the draw ends, and every other material that was applied is reset.
TEST_F(RenderPassGLTest, ASourceFreedWhileItsMaterialIsAppliedEndsThatMaterialsDraw) {
  TVantrelContext* C = MakeContext(8, 8);
  enum TRole { Drawn, Pass, Layer, Mid };
  TTestController LController, LMidController;
  TRenderPass* LPass = AddPass("pass", TRenderPassType::Pre, LController);
  C->AddIntermediatePass(AddPass("mid", TRenderPassType::Intermediate, LMidController));
  C->SetContextSize(0, 0, 8, 8);
  struct TCase {
    TRole Victim;
    bool FromPassHandler;
    int Applied[4];  // of Drawn, Pass, Layer, Mid; the victim's is not looked at
  };
  const TCase LCases[] = {
      {Drawn, false, {0, 0, 0, 0}}, {Pass, false, {1, 0, 0, 0}}, {Pass, true, {1, 0, 0, 0}},
      {Layer, false, {1, 1, 0, 1}}, {Mid, false, {1, 1, 1, 0}},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(::testing::Message() << "victim " << int(LCase.Victim) << (LCase.FromPassHandler ? " (pass handler)" : ""));
    TSourcePtr L[4] = {MakeSource(0xFF400000), MakeSource(0xFF0000FF), MakeSource(0xFF000080), MakeSource(0xFF00FF00)};
    bool LFreed = false;
    L[LCase.Victim]->Counting()->FFreed = &LFreed;
    TSourcePtr& LVictim = L[LCase.Victim];
    auto FreeVictim = [&] {
      EXPECT_FALSE(LFreed);
      LVictim.reset();
    };
    LPass->OnApplyMaterial = nullptr;
    if (LCase.FromPassHandler)
      LPass->OnApplyMaterial = [&](TMaterial*, TMaterial*) { FreeVictim(); };
    else
      LVictim->Counting()->OnApplied = FreeVictim;
    LController.FShader = L[Pass].get();
    LMidController.FShader = L[Mid].get();
    TTestLayered LLayered;
    LLayered.FItems = {TTestLayered::TItem(L[Layer].get())};
    TCountingMaterial* LMaterials[4];
    for (int I = 0; I < 4; ++I) LMaterials[I] = L[I]->Counting();

    ASSERT_TRUE(C->BeginSceneRendering());
    C->BeginRenderPass(LPass);
    C->SetCurrentLayeredMaterial(&LLayered);
    TFullScreenTriangle().Draw(C, LMaterials[Drawn]);
    C->EndRenderPass();
    C->EndSceneRendering();

    EXPECT_TRUE(LFreed);
    // Set here before the draw, not by a material the engine's draw got to.
    if (LCase.Victim != Drawn) {
      EXPECT_EQ(C->CurrentLayeredMaterial(), nullptr);
    }
    C->SetCurrentLayeredMaterial(nullptr);
    for (int I = 0; I < 4; ++I) {
      if (I == LCase.Victim) continue;
      EXPECT_EQ(LMaterials[I]->FApplied, LCase.Applied[I]) << I;
      EXPECT_EQ(LMaterials[I]->FResets, LCase.Applied[I]) << I;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  LPass->OnApplyMaterial = nullptr;
  LController.FShader = LMidController.FShader = nullptr;
}

// A material's handler that removes intermediate passes while they draw: those not drawn
// yet are left out, the others draw as before.
TEST_F(RenderPassGLTest, AnIntermediatePassRemovedWhileTheOthersDrawIsLeftOut) {
  TVantrelContext* C = MakeContext(8, 8);
  TSourcePtr LFirst = MakeSource(0xFF00FF00), LSecond = MakeSource(0xFFFF0000);
  TTestController LFirstController, LSecondController, LNoMaterial;
  LFirstController.FShader = LFirst.get();
  LSecondController.FShader = LSecond.get();
  for (auto [LId, LController] :
       {std::pair{"first", &LFirstController}, {"none", &LNoMaterial}, {"second", &LSecondController}})
    C->AddIntermediatePass(AddPass(LId, TRenderPassType::Intermediate, *LController));
  LFirst->Counting()->OnApplied = [&] {
    C->RenderPasses()->Remove("none");
    C->RenderPasses()->Remove("second");
  };
  C->SetContextSize(0, 0, 8, 8);
  ASSERT_TRUE(C->BeginSceneRendering());
  TFullScreenTriangle LTriangle;
  LTriangle.Draw(C, nullptr);
  C->EndSceneRendering();
  EXPECT_EQ(LFirst->Counting()->FApplied, 1);
  EXPECT_EQ(LFirst->Counting()->FResets, 1);
  EXPECT_EQ(LSecond->Counting()->FApplied, 0);
  EXPECT_EQ(C->IntermediatePasses().size(), 1u);
}

// Entries beyond the driver's draw buffers read as disabled whatever was written.
void ExpectBlendingsOfTheDrawBuffers(const TBlendSettings& AActual, const TBlendSettings& AExpected) {
  for (int I = 0; I < std::min(MaxBlendingBuffers, 32); ++I) EXPECT_EQ(AActual[size_t(I)], AExpected[size_t(I)]) << I;
}

TEST_F(RenderPassGLTest, ALayeredDrawRunsLayersPlusOnePassesAndRestoresBlending) {
  TVantrelContext* C = MakeContext(8, 8);
  TSourcePtr LBase = MakeSource(0xFF400000), LGreen = MakeSource(0xFF008000), LBlue = MakeSource(0xFF000080);
  TTestLayered LLayered;
  LLayered.FItems = {TTestLayered::TItem(LGreen.get()), TTestLayered::TItem(nullptr),
                     TTestLayered::TItem(LBlue.get())};  // the empty layer is skipped
  C->GetBlendings();
  C->SetBlendingByIndex(0, TBlendSetting::Create(false, befAdd, bfOne, bfZero));
  const TBlendSettings LBefore = C->GetBlendings();
  C->SetContextStates({TContextState::csZTestOn, TContextState::csAlphaBlendOff});
  // Inside every layer: no depth test, draw buffer 0 blends one / one minus source colour.
  std::vector<std::string> LLayerStates;
  for (TCountingMaterial* M : {LGreen->Counting(), LBlue->Counting()})
    M->OnApplied = [&] {
      GLint LSource = 0, LDest = 0;
      glGetIntegeri_v(GL_BLEND_SRC_RGB, 0, &LSource);
      glGetIntegeri_v(GL_BLEND_DST_RGB, 0, &LDest);
      LLayerStates.push_back(Format("depth %d blend %d %x %x", int(glIsEnabled(GL_DEPTH_TEST)),
                                    int(glIsEnabledi(GL_BLEND, 0)), LSource, LDest));
    };

  ASSERT_TRUE(C->BeginSceneRendering());
  C->Clear(0xFF000000);
  C->SetCurrentLayeredMaterial(&LLayered);
  TFullScreenTriangle LTriangle;
  LTriangle.Draw(C, LBase->Material());
  C->EndSceneRendering();

  EXPECT_EQ(LLayerStates, std::vector<std::string>(2, Format("depth 0 blend 1 %x %x", GL_ONE, GL_ONE_MINUS_SRC_COLOR)));
  EXPECT_EQ(C->CurrentLayeredMaterial(), nullptr);
  ExpectBlendingsOfTheDrawBuffers(C->GetBlendings(), LBefore);
  EXPECT_FALSE(glIsEnabledi(GL_BLEND, 0));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(C->CurrentStateIs(TContextState::csAlphaBlendOff));
  // Base red, then green and blue added over it (one / one minus source colour).
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  C->CopyToBitmap(LBitmap.get());
  const TAlphaColor LPixel = LBitmap->GetPixel(4, 4);
  EXPECT_NEAR(RedOf(LPixel), 0x40, 1);
  EXPECT_NEAR(GreenOf(LPixel), 0x80, 1);
  EXPECT_NEAR(BlueOf(LPixel), 0x80, 1);

  // A layer that fails: the draw reports it, and the states are restored all the same.
  LBlue->Counting()->FFailOnApply = true;
  ASSERT_TRUE(C->BeginSceneRendering());
  C->SetCurrentLayeredMaterial(&LLayered);
  EXPECT_THROW(LTriangle.Draw(C, LBase->Material()), Exception);
  C->EndSceneRendering();
  EXPECT_EQ(C->CurrentLayeredMaterial(), nullptr);
  ExpectBlendingsOfTheDrawBuffers(C->GetBlendings(), LBefore);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderPassGLTest, TargetsOfTheSceneFrame) {
  TVantrelContext* C = MakeContext(8, 8);
  EXPECT_EQ(C->PopFBO(), nullptr);
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), nullptr);
  EXPECT_EQ(C->GetDefaultTexture(), FTexture);
  EXPECT_EQ(C->GetCurrentTexture(), FTexture);
  // A bound frame buffer without colour 0: no current texture, and the scene begin binds
  // nothing else (the pass target stays bound).
  TObjectPtr<TFrameBufferObject> LTarget(TFrameBufferObject::Create(C));
  LTarget->CreateDepthBuffer(4, 4);
  LTarget->Bind();
  EXPECT_EQ(C->GetCurrentTexture(), nullptr);
  ASSERT_TRUE(C->BeginSceneRendering());
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), LTarget.get());
  C->EndSceneRendering();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), LTarget.get());
  LTarget->Unbind();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), nullptr);
  // The translucent frame buffer tests against the default frame buffer's depth.
  C->AttachTextureToTranslucentBuffer(FTexture, TRenderTarget::Color_0);
  C->LinkDepthBufferToTranslucentBuffer();
  C->TranslucentBuf()->Bind();
  GLint LDepth = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &LDepth);
  EXPECT_EQ(GLuint(LDepth), C->DefaultFrameBuf()->DepthBuf());
  EXPECT_TRUE(C->TranslucentBuf()->CheckStatus());
  C->TranslucentBuf()->Unbind();
  // Nothing bound: the begin binds the default frame buffer and the end unbinds it.
  ASSERT_TRUE(C->BeginSceneRendering());
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), C->DefaultFrameBuf());
  C->EndSceneRendering();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), nullptr);
}

}  // namespace
}  // namespace vantrel
