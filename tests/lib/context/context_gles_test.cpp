// The OpenGL rendering context, headless on the shared EGL context: pictures are drawn into
// textures, read back and checked for what they must show.
#include "lib/context/context_gles.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "lib/context/buffers.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/context_gles_windows.h"
#include "lib/context/context_types_opengl.h"
#include "lib/context/extension.h"
#include "lib/context/shader.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/canvas.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

constexpr TAlphaColor Background = 0xFF203040;

// A lit material: Lambert shading of one colour by one directional light, with a little
// ambient light, normals turned by the model matrix.
constexpr char SLitVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
uniform vec4 _MVPMatrix[4];
uniform vec4 _ModelMatrix[4];
out vec3 v_Normal;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  gl_Position = vec4(dot(p, _MVPMatrix[0]), dot(p, _MVPMatrix[1]), dot(p, _MVPMatrix[2]), dot(p, _MVPMatrix[3]));
  vec4 n = vec4(a_Normal, 0.0);
  v_Normal = vec3(dot(n, _ModelMatrix[0]), dot(n, _ModelMatrix[1]), dot(n, _ModelMatrix[2]));
}
)";

constexpr char SLitPixelShader[] = R"(#version 430
in vec3 v_Normal;
uniform vec4 _Color;
uniform vec4 _LightDir;
layout(location = 0) out vec4 o_Color;
void main() {
  float lambert = max(dot(normalize(v_Normal), -normalize(_LightDir.xyz)), 0.0);
  o_Color = vec4(_Color.rgb * (0.15 + 0.85 * lambert), 1.0);
}
)";

class TLitMaterial : public TCustomMaterial {
 public:
  TAlphaColor Color = 0xFFFFFFFF;
  TPoint3D LightDir{-1, -0.3f, -0.5f};

 protected:
  void DoInitialize() override {
    FVertexShader =
        testing::RegisterGLSLShader("LitTest.fvs", TContextShaderKind::VertexShader, SLitVertexShader,
                                    {TContextShaderVariable("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4),
                                     TContextShaderVariable("ModelMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
    FPixelShader =
        testing::RegisterGLSLShader("LitTest.fps", TContextShaderKind::PixelShader, SLitPixelShader,
                                    {TContextShaderVariable("Color", TContextShaderVariableKind::Vector, 0, 1),
                                     TContextShaderVariable("LightDir", TContextShaderVariableKind::Vector, 0, 1)});
  }
  void DoApply(TContext3D* AContext) override {
    TCustomMaterial::DoApply(AContext);
    AContext->SetShaderVariable("Color", Color);
    AContext->SetShaderVariable("LightDir", std::vector<TVector3D>{TVector3D(LightDir, 0)});
    AContext->SetShaderVariable("ModelMatrix", AContext->CurrentMatrix());
  }
};

// A cube of edge 2 around the origin: four vertices with the face normal per face.
void MakeCube(TVertexBuffer& AVertices, TIndexBuffer& AIndices) {
  AVertices.SetLength(24);
  AIndices.SetLength(36);
  const TPoint3D LNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int F = 0; F < 6; ++F) {
    const TPoint3D N = LNormals[F];
    const TPoint3D U = std::fabs(N.X) > 0 ? TPoint3D(0, 1, 0) : TPoint3D(1, 0, 0);
    const TPoint3D V = N.CrossProduct(U);
    const TPoint3D LCorners[4] = {N - U - V, N + U - V, N + U + V, N - U + V};
    for (int I = 0; I < 4; ++I) {
      AVertices.SetVertices(F * 4 + I, LCorners[I]);
      AVertices.SetNormals(F * 4 + I, N);
    }
    const int LQuad[6] = {0, 1, 2, 0, 2, 3};
    for (int I = 0; I < 6; ++I) AIndices.SetIndices(F * 6 + I, uint32_t(F * 4 + LQuad[I]));
  }
}

float Brightness(TAlphaColor C) { return float(RedOf(C)) + float(GreenOf(C)) + float(BlueOf(C)); }

using GLContextTest = testing::GLContextFixture;

TEST_F(GLContextTest, ContextsShareTheOneGLContextAndTheStartUpIsLogged) {
  const auto& L = testing::SharedContextStartupLog;
  EXPECT_NE(std::find(L.begin(), L.end(), "Registering Vantrel3D TContextOpenGLWindows context ..."), L.end());
  EXPECT_NE(std::find(L.begin(), L.end(), "Vantrel3D TContextOpenGLWindows context registered"), L.end());
  EXPECT_NE(std::find(L.begin(), L.end(), TVantrelContext::GetVersion()), L.end());
  EXPECT_NE(std::find(L.begin(), L.end(), TVantrelContext::GetRendererName()), L.end());
  EXPECT_NE(TVantrelContext::GetVersion().find("Compatibility"), std::string::npos);

  TVantrelContext* LFirst = MakeContext(8, 8);
  ASSERT_NE(dynamic_cast<TContextOpenGLWindows*>(LFirst), nullptr);
  TTexture* LTexture = New<TTexture>();
  LTexture->SetSize(4, 4);
  TContext3D* LSecond = TContextManager::CreateFromTexture(LTexture, TMultisample::None, false);
  auto* LSecondGL = static_cast<TVantrelContext*>(LSecond);
  // Two frame buffers each, all names of one GL context.
  ASSERT_NE(LFirst->DefaultFrameBuf(), nullptr);
  ASSERT_NE(LSecondGL->DefaultFrameBuf(), nullptr);
  EXPECT_NE(LFirst->DefaultFrameBuf()->Handle(), LSecondGL->DefaultFrameBuf()->Handle());
  EXPECT_TRUE(glIsFramebuffer(LSecondGL->DefaultFrameBuf()->Handle()));
  EXPECT_TRUE(SharedContextExists());
  LSecond->Free();
  LTexture->Free();
  // Contexts come and go; the shared GL context stays for the rest of the run.
  EXPECT_TRUE(ContextsClosing());
  EXPECT_TRUE(TVantrelContext::IsContextAvailable());
  EXPECT_EQ(MaxBlendingBuffers, TVantrelContext::MaxDrawBuffers());
}

TEST_F(GLContextTest, ClearAndReadBack) {
  TVantrelContext* C = MakeContext(6, 4);
  ASSERT_TRUE(C->BeginSceneRendering());
  C->Clear(0xFF000080);
  C->EndSceneRendering();
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  C->CopyToBitmap(LBitmap.get());
  ASSERT_EQ(LBitmap->Width(), 6);
  for (auto [X, Y] : {std::pair{0, 0}, {5, 3}, {2, 1}}) EXPECT_EQ(LBitmap->GetPixel(X, Y), 0xFF000080u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLContextTest, NestedFrameBuffersRestoreTheOuterOneAndStatesReachGL) {
  TVantrelContext* C = MakeContext(4, 4);
  TObjectPtr<TFrameBufferObject> LOuter(TFrameBufferObject::Create(C));
  TObjectPtr<TFrameBufferObject> LInner(TFrameBufferObject::Create(C));
  LOuter->Bind();
  LInner->Bind();
  LInner->Unbind();
  GLint LBound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LBound);
  EXPECT_EQ(GLuint(LBound), LOuter->Handle());
  LOuter->Unbind();
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LBound);
  EXPECT_EQ(LBound, 0);
  EXPECT_EQ(C->PopFBO(), nullptr);

  // The member that switches a setting off wins; single states apply at once.
  C->SetContextStates({csZTestOn, csZTestOff, csZWriteOn, csAlphaBlendOn, csBackFace});
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint LCull = 0;
  glGetIntegerv(GL_CULL_FACE_MODE, &LCull);
  EXPECT_EQ(LCull, GL_FRONT);
  EXPECT_EQ(C->MultipleSetContextState(), 0);
  C->SetContextState(csZTestOn);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  C->SetContextStates({csAllFace, csAlphaBlendOff});
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));

  // Colour attachments: the last the driver allows works, the next one raises.
  GLint LMax = 0;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &LMax);
  ASSERT_LT(LMax, ColorTargetCount);
  TObjectPtr<TTexture> LTexture(New<TTexture>());
  LTexture->SetSize(4, 4);
  TObjectPtr<TFrameBufferObject> LTargets(TFrameBufferObject::Create(C));
  EXPECT_NO_THROW(LTargets->AttachTexture(LTexture.get(), ColorRenderTarget(LMax - 1)));
  EXPECT_THROW(LTargets->AttachTexture(LTexture.get(), ColorRenderTarget(LMax)), Exception);
}

// Frame buffers bound and unbound while another context's target is bound (a pass that
// reads another viewport's picture inside its own scene) give that target back when their
// context's stack is left empty: the other context's scene, a frame buffer nested in it, a
// read-back, and a frame buffer without a context, bound twice. A target freed in between is
// not made again.
TEST_F(GLContextTest, UnbindingGivesBackTheTargetOfAnotherContextsScene) {
  TVantrelContext* B = MakeContext(4, 4);
  TVantrelContext* A = MakeOtherContext(4, 4);
  ASSERT_NE(A, nullptr);
  const auto Bound = [] {
    GLint LName = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LName);
    return GLuint(LName);
  };
  ASSERT_TRUE(B->BeginSceneRendering());
  const GLuint LOuter = B->DefaultFrameBuf()->Handle();
  ASSERT_EQ(Bound(), LOuter);
  ASSERT_TRUE(A->BeginSceneRendering());
  EXPECT_EQ(Bound(), A->DefaultFrameBuf()->Handle());
  TObjectPtr<TFrameBufferObject> LInner(TFrameBufferObject::Create(A));
  LInner->CreateDepthBuffer(4, 4);
  LInner->Bind();
  EXPECT_EQ(Bound(), LInner->Handle());
  LInner->Unbind();
  EXPECT_EQ(Bound(), A->DefaultFrameBuf()->Handle());
  A->EndSceneRendering();
  EXPECT_EQ(Bound(), LOuter);
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  A->CopyToBitmap(LBitmap.get());
  EXPECT_EQ(LBitmap->Width(), 4);
  EXPECT_EQ(Bound(), LOuter);
  TObjectPtr<TFrameBufferObject> LLoose(TFrameBufferObject::Create(nullptr));
  LLoose->Bind();
  LLoose->Bind();
  LLoose->Unbind();
  EXPECT_EQ(Bound(), LLoose->Handle());
  LLoose->Unbind();
  EXPECT_EQ(Bound(), LOuter);
  // B draws on into its own target.
  B->Clear(0xFF00FF00);
  B->EndSceneRendering();
  EXPECT_EQ(Bound(), 0u);
  B->CopyToBitmap(LBitmap.get());
  EXPECT_TRUE(testing::AllPixelsAre(*LBitmap, 0xFF00FF00));

  // Bound over a frame buffer that is freed before the unbind: frame buffer 0, not a new one.
  TObjectPtr<TFrameBufferObject> LGone(TFrameBufferObject::Create(nullptr));
  const GLuint LGoneName = LGone->Handle();
  LGone->Bind();
  LInner->Bind();
  LGone.reset();
  LInner->Unbind();
  EXPECT_EQ(Bound(), 0u);
  EXPECT_FALSE(glIsFramebuffer(LGoneName));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A frame buffer freed while bound through an engine context leaves that context's stack:
// the context's next unbind ends the bind below it, and nothing looks at the freed one.
TEST_F(GLContextTest, AFrameBufferFreedWhileBoundLeavesItsContextsStack) {
  TVantrelContext* C = MakeContext(4, 4);
  C->BindDefaultBuffer();
  TFrameBufferObject* LDefault = C->GetCurrentlyBoundBuffer();
  ASSERT_NE(LDefault, nullptr);
  TObjectPtr<TFrameBufferObject> LInner(TFrameBufferObject::Create(C));
  LInner->CreateDepthBuffer(4, 4);
  LInner->Bind();
  ASSERT_EQ(C->GetCurrentlyBoundBuffer(), LInner.get());
  LInner.reset();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), LDefault);
  EXPECT_EQ(C->GetCurrentTexture(), LDefault->GetTexture(TRenderTarget::Color_0));
  C->UnbindDefaultBuffer();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), nullptr);
  GLint LName = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LName);
  EXPECT_EQ(LName, 0);
  // A frame buffer bound through a context that goes before it is freed on its own.
  TObjectPtr<TFrameBufferObject> LOutlives(TFrameBufferObject::Create(nullptr));
  LOutlives->Bind(C);
  FContext->Free();
  FContext = nullptr;
  LOutlives.reset();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// GL's frame-buffer binding now.
GLuint BoundFrameBuffer() {
  GLint LName = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LName);
  return GLuint(LName);
}

// Two contexts, A's scene begun inside B's, which has cleared its picture blue; A then draws
// green.
class GLNestedScenesTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    if (IsSkipped()) return;
    B = MakeContext(4, 4);
    A = MakeOtherContext(4, 4);
    ASSERT_NE(A, nullptr);
    ASSERT_TRUE(B->BeginSceneRendering());
    B->Clear(0xFF0000FF);
    ASSERT_TRUE(A->BeginSceneRendering());
  }
  // After both scenes: A's picture is what A drew, B's what B drew.
  void ExpectEachPictureItsOwn() {
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    A->CopyToBitmap(LBitmap.get());
    EXPECT_TRUE(testing::AllPixelsAre(*LBitmap, 0xFF00FF00));
    B->CopyToBitmap(LBitmap.get());
    EXPECT_TRUE(testing::AllPixelsAre(*LBitmap, 0xFF0000FF));
  }
  TVantrelContext* A = nullptr;
  TVantrelContext* B = nullptr;
};

// Inside A's scene a pass reads B's picture back (B's stack binds and unbinds its target over
// A's, B's scene being open further out): A draws on into its own picture.
TEST_F(GLNestedScenesTest, AReadOfTheOuterScenesPictureLeavesTheInnerOneDrawingItsOwn) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  B->CopyToBitmap(LBitmap.get());
  EXPECT_TRUE(testing::AllPixelsAre(*LBitmap, 0xFF0000FF));
  EXPECT_EQ(BoundFrameBuffer(), A->DefaultFrameBuf()->Handle());
  A->Clear(0xFF00FF00);
  A->EndSceneRendering();
  EXPECT_EQ(BoundFrameBuffer(), B->DefaultFrameBuf()->Handle());
  B->EndSceneRendering();
  EXPECT_EQ(BoundFrameBuffer(), 0u);
  ExpectEachPictureItsOwn();
}

// B's scene ends before A's: A's target stays bound until A's scene ends, then none is, and
// later scenes leave none bound either. A frame buffer freed while it is bound inside a scene
// gives that scene's target back.
TEST_F(GLNestedScenesTest, ScenesThatEndOutOfOrderLeaveNoFinishedTargetBound) {
  B->EndSceneRendering();
  EXPECT_EQ(BoundFrameBuffer(), A->DefaultFrameBuf()->Handle());
  A->Clear(0xFF00FF00);
  A->EndSceneRendering();
  EXPECT_EQ(BoundFrameBuffer(), 0u);
  for (int I = 0; I < 2; ++I) {
    ASSERT_TRUE(A->BeginSceneRendering());
    A->EndSceneRendering();
    EXPECT_EQ(BoundFrameBuffer(), 0u) << "later scene " << I;
  }
  ExpectEachPictureItsOwn();

  ASSERT_TRUE(B->BeginSceneRendering());
  TObjectPtr<TFrameBufferObject> LFreed(TFrameBufferObject::Create(nullptr));
  LFreed->CreateDepthBuffer(4, 4);
  LFreed->Bind();
  LFreed.reset();
  EXPECT_EQ(BoundFrameBuffer(), B->DefaultFrameBuf()->Handle());
  B->EndSceneRendering();
  EXPECT_EQ(BoundFrameBuffer(), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A context's own frame buffers are single-sample whatever sample count it is made with (the
// count stays stored): no multisample default target, no support flag, and the default
// target is what binding the default buffer binds.
TEST_F(GLContextTest, AContextsOwnTargetsAreSingleSampleWhateverItAskedFor) {
  TVantrelContext* C = MakeOtherContext(4, 4, TMultisample::FourSamples);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Multisample(), TMultisample::FourSamples);
  EXPECT_FALSE(C->SupportMS());
  EXPECT_EQ(C->DefaultMSFrameBuf(), nullptr);
  ASSERT_NE(C->DefaultFrameBuf(), nullptr);
  EXPECT_FALSE(C->DefaultFrameBuf()->IsMultisampleBuffer());
  C->BindDefaultBuffer();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), C->DefaultFrameBuf());
  GLint LSamples = -1;
  glGetIntegerv(GL_SAMPLES, &LSamples);
  EXPECT_EQ(LSamples, 0);
  C->UnbindDefaultBuffer();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), nullptr);
}

TEST_F(GLContextTest, ContextQueriesAndTables) {
  TVantrelContext* C = MakeContext(4, 4);
  EXPECT_EQ(GetTextureByTextureIndex(3), GLenum(GL_TEXTURE3));
  EXPECT_EQ(GetTextureByTextureIndex(32), GLenum(GL_TEXTURE0));
  EXPECT_EQ(GetTextureByTextureIndex(-1), GLenum(GL_TEXTURE0));
  for (auto [Name, Unit] : {std::pair{"Texture3", 3}, {"texture", 0}, {"diffuse", 0}, {"texturex", 0}})
    EXPECT_EQ(TVantrelContext::TextureUnitFromName(Name), Unit) << Name;
  C->ActivateClipPlane(-3, TPlaneF::Create(TPoint3D(0, 1, 0), 2));
  EXPECT_TRUE(C->IsClippingPlaneActive(0));
  C->ActivateClipPlane(12, TPlaneF::Create(TPoint3D(1, 0, 0), 1));
  EXPECT_EQ(C->GetClippingPlane(7)->Plane.NX, 1);
  C->DeactivateClipPlane(0);
  EXPECT_EQ(C->GetClippingPlane(0)->Plane.AsVector3D(), TVector3D(0, 0, 0, 0));
  EXPECT_EQ(C->GetBlendingByIndex(uint32_t(MaxBlendingBuffers)), TBlendSetting::Create(false));
  EXPECT_EQ(C->AddLight(TLightDescription{}), 0);
  EXPECT_EQ(C->ShaderLights().size(), C->Lights().size());
  EXPECT_THROW(C->RemoveLight(3), EListError);
  // Far plane recovered from the projection: with depth -1..1, z = -far lands on 1.
  C->SetFarPlane(100);
  EXPECT_NEAR(C->WorldToScreen(TProjection::Camera, {0, 0, -100}).Z, 1.0f, 1e-4);
}

TEST_F(GLContextTest, ABrokenShaderIsReportedAndItsProgramRefused) {
  TVantrelContext* C = MakeContext(4, 4);
  std::vector<std::string> LHooked;
  ContextErrorHook = [&](TObject*, int AKind, const std::string& AMessage) {
    if (AKind == 1) LHooked.push_back(AMessage);
  };
  TContextShader* LBroken = testing::RegisterGLSLShader("BrokenTest.fps", TContextShaderKind::PixelShader,
                                                        "#version 430\nvoid main() {\n  oops;\n}\n");
  TObjectPtr<TColorMaterial> LColor(New<TColorMaterial>());
  TLogCapture LLog;
  C->SetShaders(LColor->VertexShader(), LBroken);  // reported, raising only at design time
  ContextErrorHook = nullptr;
  // No program: drawing on with the program of an earlier draw would show its shading.
  EXPECT_EQ(TVantrelContext::GetCurrentProgram(), nullptr);
  EXPECT_FALSE(TVantrelContext::StageCompiled(LBroken));
  ASSERT_EQ(LHooked.size(), 1u);
  // The driver names line 3; the report shows it.
  EXPECT_NE(LHooked[0].find("\t  oops;"), std::string::npos) << LHooked[0];
  EXPECT_TRUE(LLog.Contains("[Shader Compile Exception]: "));
}

TEST_F(GLContextTest, TrianglesFromSixteenAndThirtyTwoBitIndicesGiveEqualPictures) {
  TVantrelContext* C = MakeContext(32, 32);
  TObjectPtr<TColorMaterial> LMaterial(New<TColorMaterial>());
  LMaterial->SetColor(0xFFFF0000);
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 3);
  LVertices.SetVertices(0, {-0.2f, -0.2f, -1});
  LVertices.SetVertices(1, {0.2f, -0.2f, -1});
  LVertices.SetVertices(2, {0, 0.2f, -1});
  auto Draw = [&](TIndexFormat AFormat) {
    TIndexBuffer LIndices(3, AFormat);
    for (int I = 0; I < 3; ++I) LIndices.SetIndices(I, uint32_t(I));
    C->BeginSceneRendering();
    C->Clear(Background);
    C->SetContextStates({cs3DScene, csAllFace, csZTestOff});
    C->DrawTriangles(LVertices, LIndices, LMaterial.get(), 1);
    C->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    C->CopyToBitmap(LBitmap.get());
    return LBitmap;
  };
  auto LShort = Draw(TIndexFormat::UInt16);
  auto LLong = Draw(TIndexFormat::UInt32);
  // The triangle covers the centre; the corners keep the background.
  const TPoint3D LCentre = C->WorldToScreen(TProjection::Camera, {0, -0.05f, -1});
  EXPECT_EQ(LShort->GetPixel(int(LCentre.X), int(LCentre.Y)), 0xFFFF0000u);
  EXPECT_EQ(LShort->GetPixel(0, 0), Background);
  EXPECT_EQ(LShort->GetPixel(31, 31), Background);
  EXPECT_EQ(std::vector<uint8_t>(LShort->Bits(), LShort->Bits() + 32 * 32 * 4),
            std::vector<uint8_t>(LLong->Bits(), LLong->Bits() + 32 * 32 * 4));
}

TEST_F(GLContextTest, LitCubeAt1280x720) {
  TVantrelContext* C = MakeContext(1280, 720);
  TObjectPtr<TLitMaterial> LMaterial(New<TLitMaterial>());
  LMaterial->Color = 0xFFE0A040;
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal});
  TIndexBuffer LIndices;
  MakeCube(LVertices, LIndices);
  const TPoint3D LEye(0, 0, 7);
  const TMatrix3D LModel =
      TMatrix3D::CreateRotationX(25 * std::numbers::pi_v<float> / 180) * TMatrix3D::CreateRotationY(35 * std::numbers::pi_v<float> / 180);

  ASSERT_TRUE(C->BeginSceneRendering());
  C->SetContextStates({csZTestOn, csZWriteOn, csAllFace, csAlphaBlendOff, cs3DScene});
  C->Clear(Background);
  C->SetCameraMatrix(TMatrix3D::CreateLookAtRH(LEye, {0, 0, 0}, {0, 1, 0}));
  C->SetCameraAngleOfView(45);
  C->SetMatrix(LModel);
  C->DrawTriangles(LVertices, LIndices, LMaterial.get(), 1);
  C->EndSceneRendering();
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  C->CopyToBitmap(LBitmap.get());
  LBitmap->SaveToFile("lit_cube.png");

  // The visible faces, with the light each should receive, at the centres they show at.
  const TPoint3D LToLight = -TPoint3D(-1, -0.3f, -0.5f).Normalize();
  const TPoint3D LAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  float LBrightest = -1, LDarkest = 2;
  TPoint3D LBrightestAt, LDarkestAt;
  int LVisible = 0;
  for (const TPoint3D& A : LAxes) {
    const TPoint3D N = TPoint3D(TVector3D(A, 0) * LModel);
    if (N.DotProduct(LEye - N) <= 0) continue;
    ++LVisible;
    const float LLight = std::max(N.DotProduct(LToLight), 0.0f);
    const TPoint3D LAt = C->WorldToScreen(TProjection::Camera, N);
    if (LLight > LBrightest) LBrightest = LLight, LBrightestAt = LAt;
    if (LLight < LDarkest) LDarkest = LLight, LDarkestAt = LAt;
  }
  ASSERT_EQ(LVisible, 3);
  ASSERT_GT(LBrightest - LDarkest, 0.3f);
  const TAlphaColor LLit = LBitmap->GetPixel(int(LBrightestAt.X), int(LBrightestAt.Y));
  const TAlphaColor LShaded = LBitmap->GetPixel(int(LDarkestAt.X), int(LDarkestAt.Y));
  EXPECT_NE(LLit, Background);
  EXPECT_NE(LShaded, Background);
  EXPECT_GT(Brightness(LLit), Brightness(LShaded) + 60) << std::hex << LLit << " " << LShaded;
  // The cube's colour: red above green above blue on every face.
  EXPECT_GT(RedOf(LLit), GreenOf(LLit));
  EXPECT_GT(GreenOf(LLit), BlueOf(LLit));
  for (auto [X, Y] : {std::pair{0, 0}, {1279, 0}, {0, 719}, {1279, 719}}) EXPECT_EQ(LBitmap->GetPixel(X, Y), Background);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The shader records have the byte layout the driver gives the same GLSL structures.
TEST_F(GLContextTest, LightAndMaterialRecordsMatchTheDriversBlockLayout) {
  MakeContext(4, 4);
  constexpr char LShader[] = R"(#version 430
struct Light { int _LightType; vec4 _Position; vec4 _Direction; vec4 _Ambient; vec4 _Diffuse; vec4 _Specular;
  vec4 _Scattering; float _SpotCutOff; float _SpotCosCutoff; float _SpotExponent; float _ConstantAttenuation;
  float _LinearAttenuation; float _QuadraticAttenuation; float _Intensity; int _Enabled; };
struct Texture { vec4 _Feature; vec2 _Tiling; };
struct Material { vec4 _Emissive; vec4 _Ambient; vec4 _Diffuse; vec4 _Specular; vec4 _Clipping; vec2 _AlphaCutoff;
  float _ToneMapExp; vec4 _Displacement; vec4 _Features; float _Shininess; int _Textures; int _PoolTexturesOffset;
  int _PoolTextures; Texture _Texture[16]; };
layout(std140) uniform ShaderData { Light _Light; Material _Material; Light _Next; };
out vec4 o_Color;
void main() { o_Color = _Light._Position + _Material._Diffuse + _Next._Diffuse + _Material._Texture[15]._Feature
  + vec4(_Light._Enabled + _Material._PoolTextures); }
)";
  const std::vector<uint8_t> LCode = TContextShaderSource::CodeFromText(LShader);
  const GLuint LStage = ShaderProgramClass->BuildShader(GL_FRAGMENT_SHADER, LCode, true);
  ASSERT_NE(LStage, 0u);
  const GLuint LProgram = glCreateProgram();
  glAttachShader(LProgram, LStage);
  glLinkProgram(LProgram);
  GLint LLinked = 0;
  glGetProgramiv(LProgram, GL_LINK_STATUS, &LLinked);
  ASSERT_TRUE(LLinked);
  auto Offset = [&](const char* AName) {
    GLuint LIndex = GL_INVALID_INDEX;
    glGetUniformIndices(LProgram, 1, &AName, &LIndex);
    GLint LOffset = -1;
    if (LIndex != GL_INVALID_INDEX) glGetActiveUniformsiv(LProgram, 1, &LIndex, GL_UNIFORM_OFFSET, &LOffset);
    return LOffset;
  };
  const int M = sizeof(TVantrelShaderLight);
  EXPECT_EQ(Offset("_Light._Position"), int(offsetof(TVantrelShaderLight, Position)));
  EXPECT_EQ(Offset("_Light._Enabled"), int(offsetof(TVantrelShaderLight, Enabled)));
  EXPECT_EQ(Offset("_Material._Diffuse"), M + int(offsetof(TVantrelShaderMaterial, _Diffuse)));
  EXPECT_EQ(Offset("_Material._PoolTextures"), M + int(offsetof(TVantrelShaderMaterial, _PoolTextures)));
  EXPECT_EQ(Offset("_Material._Texture[15]._Feature"),
            M + int(offsetof(TVantrelShaderMaterial, _Texture)) + 15 * int(sizeof(TVantrelShaderMaterialTexture)));
  EXPECT_EQ(Offset("_Next._Diffuse"), M + int(sizeof(TVantrelShaderMaterial)) + int(offsetof(TVantrelShaderLight, Diffuse)));
  glDeleteProgram(LProgram);
  glDeleteShader(LStage);
}

// Only the outermost begin and end reach the hooks, and the canvas lock is released as
// often as it was taken, also when the end raises.
TEST_F(GLContextTest, SceneFrameNestsAndKeepsTheCanvasLockBalanced) {
  TVantrelContext* C = MakeContext(4, 4);
  ASSERT_TRUE(C->BeginSceneRendering());
  ASSERT_TRUE(C->BeginSceneRendering());
  EXPECT_EQ(C->BeginSceneCount(), 2);
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), C->DefaultFrameBuf());  // bound by the outermost begin
  C->EndSceneRendering();
  EXPECT_EQ(C->GetCurrentlyBoundBuffer(), C->DefaultFrameBuf());
  // A GL error left behind makes the end raise; the scene still closes.
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexParameteri(GL_TEXTURE_2D, 0x1234, 0);  // GL_INVALID_ENUM
  EXPECT_THROW(C->EndSceneRendering(), EContext3DException);
  EXPECT_EQ(C->BeginSceneCount(), 0);
  EXPECT_EQ(TContext3D::GlobalBeginSceneCount(), 0);
  C->EndSceneRendering();  // unbalanced: nothing
  // Another thread gets the canvas lock: nothing holds it any more.
  bool LLocked = false;
  std::thread([&] {
    LLocked = TCanvas::LockObject().try_lock();
    if (LLocked) TCanvas::LockObject().unlock();
  }).join();
  EXPECT_TRUE(LLocked);
  C->PopFBO();  // the raise left the fallback-bound buffer bound
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace vantrel


namespace vantrel {
namespace {

TEST_F(GLContextTest, ExtensionsOfTheSharedContextAndTheErrorDrain) {
  MakeContext(4, 4);
  EXPECT_TRUE(ContextExtensions().GetExtension("gl_arb_texture_compression"));
  EXPECT_FALSE(ContextExtensions().Renderer().empty());
  // Two errors queued: both drained at once, ORed.
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexParameteri(GL_TEXTURE_2D, 0x1234, 0);      // GL_INVALID_ENUM (0x500)
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 0x1234);  // GL_INVALID_ENUM again
  const uint32_t LCodes = DrainGLErrors();
  EXPECT_EQ(LCodes & 0x500u, 0x500u);
  EXPECT_EQ(DrainGLErrors(), 0u);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST_F(GLContextTest, DrawsLeaveNoProgramInUseAndFailuresAreSwallowedOnlyAtDesignTime) {
  TVantrelContext* C = MakeContext(8, 8);
  TObjectPtr<TColorMaterial> LMaterial(New<TColorMaterial>());
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 3);
  TIndexBuffer LIndices(3);
  for (int I = 0; I < 3; ++I) LIndices.SetIndices(I, uint32_t(I));
  ASSERT_TRUE(C->BeginSceneRendering());
  C->DrawTriangles(LVertices, LIndices, LMaterial.get(), 1);
  GLint LProgram = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &LProgram);
  EXPECT_EQ(LProgram, 0);
  auto LeaveAnError = [] {
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, 0x1234, 0);
  };
  // An error the draw itself finds (no material applied before it).
  TLogCapture LLog;
  LeaveAnError();
  EXPECT_THROW(C->DrawTriangles(LVertices, LIndices, nullptr, 1), EContext3DException);
  IsDesignTime = true;
  LeaveAnError();
  EXPECT_NO_THROW(C->DrawTriangles(LVertices, LIndices, nullptr, 1));
  IsDesignTime = false;
  C->EndSceneRendering();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

constexpr char SStageSource[] = "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n";

// A class on a machine where nothing can render.
class TNoRenderingClass : public TVantrelContextOpenGLESClass {
 public:
  std::string ClassName() const override { return "TNoRendering"; }
  TContext3D* CreateFromWindow(void*, int, int, TMultisample, bool) const override { return nullptr; }
  TContext3D* CreateFromTexture(TTexture*, TMultisample, bool) const override { return nullptr; }
  bool Valid() const override { return false; }
  void CreateSharedContext() const override {}
  void FreeSharedContext() const override {}
  bool PlatformIsContextAvailable() const override { return false; }
  TContextShaderArch PlatformGetShaderArch() const override { return TContextShaderArch::GLSL; }
  bool PlatformTextureCompressionAllowed() const override { return false; }
};

TEST(GLContextClass, ShaderStagesRefuseAClassThatCannotRender) {
  const TNoRenderingClass LClass;
  TContextShader LShader("NoRendering.fvs", TContextShaderKind::VertexShader);
  LShader.LoadFromData("", {TContextShaderSource(TContextShaderArch::GLSL,
                                                 TContextShaderSource::CodeFromText(SStageSource), {})});
  EXPECT_EQ(testing::RaisedMessage([&] { LClass.DoInitializeShader(&LShader); }),
            "TVantrelContextOpenGLES.CreateFromTexture failed - invalid context");
  EXPECT_EQ(testing::RaisedMessage(
                [&] { LClass.CompileShaderSource(GL_VERTEX_SHADER, TContextShaderSource::CodeFromText(SStageSource)); }),
            "TVantrelContext.CreateFromTexture failed - invalid context");
  EXPECT_EQ(LShader.Handle(), 0u);
}

using GLShaderStageTest = testing::GLContextFixture;

// Every stage kind gets the GL stage of its kind; finalizing deletes it.
TEST_F(GLShaderStageTest, StagesCompileByKindAndAreDeletedOnFinalize) {
  const TContext3DClass& LClass = TContextManager::DefaultContextClass();
  constexpr char LPixel[] = "#version 430\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  constexpr char LGeometry[] =
      "#version 430\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { EmitVertex(); }\n";
  constexpr char LTessEval[] = "#version 430\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(0.0); }\n";
  constexpr char LTessCtrl[] = "#version 430\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n";
  struct TCase {
    TContextShaderKindEx Kind;
    const char* Source;
    GLenum Stage;
  } const LCases[] = {{TContextShaderKindEx::VertexShader, SStageSource, GL_VERTEX_SHADER},
                      {TContextShaderKindEx::PixelShader, LPixel, GL_FRAGMENT_SHADER},
                      {TContextShaderKindEx::GeometryShader, LGeometry, GL_GEOMETRY_SHADER},
                      {TContextShaderKindEx::TessEvalShader, LTessEval, GL_TESS_EVALUATION_SHADER},
                      {TContextShaderKindEx::TessCtrlShader, LTessCtrl, GL_TESS_CONTROL_SHADER}};
  for (const TCase& C : LCases) {
    TContextShader LShader("StageKind", static_cast<TContextShaderKind>(C.Kind));
    LShader.LoadFromData("", {TContextShaderSource(TContextShaderArch::GLSL,
                                                   TContextShaderSource::CodeFromText(C.Source), {})});
    LClass.DoInitializeShader(&LShader);
    const auto LHandle = static_cast<GLuint>(LShader.Handle());
    ASSERT_NE(LHandle, 0u) << C.Stage;
    GLint LType = 0, LCompiled = 0;
    glGetShaderiv(LHandle, GL_SHADER_TYPE, &LType);
    glGetShaderiv(LHandle, GL_COMPILE_STATUS, &LCompiled);
    EXPECT_EQ(GLenum(LType), C.Stage);
    EXPECT_EQ(LCompiled, GL_TRUE);
    LClass.DoFinalizeShader(&LShader);
    EXPECT_EQ(LShader.Handle(), 0u);
    EXPECT_FALSE(glIsShader(LHandle));
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A handle the driver does not know raises once and is forgotten all the same.
TEST_F(GLShaderStageTest, FinalizingAStaleHandleRaisesAndForgetsIt) {
  const TContext3DClass& LClass = TContextManager::DefaultContextClass();
  TContextShader LShader("Stale.fvs", TContextShaderKind::VertexShader);
  LShader.SetHandle(0x7FFFFF);
  TLogCapture LLog;
  EXPECT_EQ(testing::RaisedMessage([&] { LClass.DoFinalizeShader(&LShader); }),
            "Fehler im Kontext: Methode='DoFinalizeShader'.");
  EXPECT_EQ(LShader.Handle(), 0u);
  EXPECT_EQ(testing::RaisedMessage([&] { LClass.DoFinalizeShader(&LShader); }), "");
}

// A stage that does not compile, and a GL error left by compiling, are each reported once;
// only at design time does the report raise.
TEST_F(GLShaderStageTest, CompileFailuresAreReportedOnceAndRaiseOnlyAtDesignTime) {
  const auto* LClass = TVantrelContext::PlatformClass();
  ASSERT_NE(LClass, nullptr);
  TLogCapture LLog;
  std::vector<std::string> LHooked;
  ContextErrorHook = [&](TObject*, int AKind, const std::string& AMessage) {
    if (AKind == 1) LHooked.push_back(AMessage);
  };
  struct TRestore {
    ~TRestore() {
      ContextErrorHook = nullptr;
      IsDesignTime = false;
    }
  } LRestore;
  const auto LBroken = TContextShaderSource::CodeFromText("#version 430\nvoid main() {\n  oops;\n}\n");
  const uint32_t LFailed = LClass->CompileShaderSource(GL_VERTEX_SHADER, LBroken);
  EXPECT_NE(LFailed, 0u) << "the stage keeps its object";
  EXPECT_FALSE(ShaderProgramClass->ShaderCompiled(LFailed));
  glDeleteShader(LFailed);
  ASSERT_EQ(LHooked.size(), 1u);
  EXPECT_NE(LHooked[0].find("\t  oops;"), std::string::npos) << LHooked[0];
  // Not a stage type: no shader object, the driver's error is the report.
  const auto LCode = TContextShaderSource::CodeFromText(SStageSource);
  EXPECT_EQ(LClass->CompileShaderSource(0x1234, LCode), 0u);
  ASSERT_EQ(LHooked.size(), 2u);
  EXPECT_EQ(LHooked[1], "[Shader Compile Exception]: Schattierer für 'TContextOpenGLWindows' kann nicht erstellt werden.");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  IsDesignTime = true;
  EXPECT_THROW(LClass->CompileShaderSource(0x1234, LCode), EContext3DException);
}

// Making a texture context enables 3D and cube-map texturing for fixed-function drawing on
// this compatibility profile, and leaves no GL error.
TEST_F(GLShaderStageTest, TextureContextsEnableThreeDimensionalAndCubeMapTexturing) {
  glDisable(GL_TEXTURE_3D);
  glDisable(GL_TEXTURE_CUBE_MAP);
  MakeContext(4, 4);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_3D));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The read-back turns GL's bottom-up rows into the bitmap's top-down ones. A driver that
// turns them over as it reads writes into the bitmap and the context keeps no memory of its
// own; otherwise the rows go through read-back memory that stays between read-backs of one
// size, and that making or freeing a context releases.
TEST_F(GLShaderStageTest, ReadBackGivesTheTopRowFirstAndItsMemoryIsReleasedByEveryContextMadeOrFreed) {
  TVantrelContext* C = MakeContext(8, 4);
  ASSERT_TRUE(C->BeginSceneRendering());
  C->Clear(0xFF000080);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 3, 8, 1);  // GL's top row
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  C->EndSceneRendering();
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  C->CopyToBitmap(LBitmap.get());
  for (int X : {0, 7}) {
    EXPECT_EQ(LBitmap->GetPixel(X, 0), 0xFFFF0000u);
    EXPECT_EQ(LBitmap->GetPixel(X, 1), 0xFF000080u);
    EXPECT_EQ(LBitmap->GetPixel(X, 3), 0xFF000080u);
  }
  const size_t LKept = ContextExtensions().GetExtension("GL_MESA_pack_invert") ? 0u : 8u * 4u * 4u;
  EXPECT_EQ(TVantrelContextOpenGLES::ReadBackBufferSize(), LKept);
  C->CopyToBitmap(LBitmap.get());
  EXPECT_EQ(TVantrelContextOpenGLES::ReadBackBufferSize(), LKept);
  EXPECT_EQ(LBitmap->GetPixel(3, 0), 0xFFFF0000u);
  TObjectPtr<TTexture> LTexture(New<TTexture>());
  LTexture->SetStyle({TTextureStyle::RenderTarget});
  LTexture->SetSize(2, 2);
  TContext3D* LOther = TContextManager::CreateFromTexture(LTexture.get(), TMultisample::None, false);
  EXPECT_EQ(TVantrelContextOpenGLES::ReadBackBufferSize(), 0u);
  C->CopyToBitmap(LBitmap.get());
  EXPECT_EQ(TVantrelContextOpenGLES::ReadBackBufferSize(), LKept);
  LOther->Free();
  EXPECT_EQ(TVantrelContextOpenGLES::ReadBackBufferSize(), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Where the driver turns rows over, a read-back goes straight into the bitmap: no frame-sized
// memory of its own is made or kept beside it; the packing the caller left set (alignment,
// row length) neither changes the picture nor is changed.
TEST_F(GLShaderStageTest, ReadBackIgnoresAndKeepsTheCallersPackingAndNeedsNoMemoryOfItsOwn) {
  constexpr int W = 256, H = 128;
  {
    // The driver's own first read-back state is made and kept here, on a context of its own.
    TObjectPtr<TTexture> LTexture(New<TTexture>());
    LTexture->SetStyle({TTextureStyle::RenderTarget});
    LTexture->SetSize(W, H);
    TContext3D* LWarm = TContextManager::CreateFromTexture(LTexture.get(), TMultisample::None, false);
    TObjectPtr<TBitmap> LPicture(New<TBitmap>());
    LWarm->CopyToBitmap(LPicture.get());
    LWarm->Free();
  }
  TVantrelContext* C = MakeContext(W, H);
  ASSERT_TRUE(C->BeginSceneRendering());
  C->Clear(0xFF0000FF);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, H - 8, W, 8);  // GL's top rows
  C->Clear(0xFFFF0000);
  glDisable(GL_SCISSOR_TEST);
  C->EndSceneRendering();
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  LBitmap->SetSize(W, H);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glPixelStorei(GL_PACK_ROW_LENGTH, 3);
  const struct mallinfo2 LBefore = mallinfo2();
  C->CopyToBitmap(LBitmap.get());
  const struct mallinfo2 LAfter = mallinfo2();
  const auto Held = [](const struct mallinfo2& M) { return M.uordblks + M.hblkhd; };
  if (ContextExtensions().GetExtension("GL_MESA_pack_invert")) {
    EXPECT_LT(Held(LAfter), Held(LBefore) + size_t(W) * H * 4 / 2);
  }
  for (int X : {0, W / 2, W - 1}) {
    EXPECT_EQ(LBitmap->GetPixel(X, 0), 0xFFFF0000u) << X;
    EXPECT_EQ(LBitmap->GetPixel(X, 7), 0xFFFF0000u) << X;
    EXPECT_EQ(LBitmap->GetPixel(X, 8), 0xFF0000FFu) << X;
    EXPECT_EQ(LBitmap->GetPixel(X, H - 1), 0xFF0000FFu) << X;
  }
  GLint LAlignment = 0, LRowLength = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &LAlignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &LRowLength);
  EXPECT_EQ(LAlignment, 8);
  EXPECT_EQ(LRowLength, 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel
