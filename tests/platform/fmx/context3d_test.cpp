// The platform side of the 3D context, textures, shaders and materials, driven through a
// recording context that draws nothing.
#include "platform/fmx/context3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/recording_context3d.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"

namespace vantrel {
namespace {

using testing::TRecordingContext3D;
using testing::TRecordingContextClass;

class Context3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRecordingContextClass::Instance() = TRecordingContextClass();
    TContextManager::RegisterContext(&TRecordingContextClass::Instance(), true);
    FContext = static_cast<TRecordingContext3D*>(
        TContextManager::CreateFromWindow(nullptr, 200, 100, TMultisample::None, true));
  }
  void TearDown() override {
    FContext->Free();
    TShaderManager::UnInitialize();
    TContextManager::UnregisterContextClasses();
  }
  TRecordingContext3D* FContext = nullptr;
};

TEST_F(Context3DTest, NestedScenesCallTheHooksOnceAndStayBalanced) {
  ASSERT_TRUE(FContext->BeginScene());
  ASSERT_TRUE(FContext->BeginScene());
  EXPECT_EQ(TContext3D::GlobalBeginSceneCount(), 1);
  FContext->EndScene();
  FContext->EndScene();
  FContext->EndScene();  // unbalanced: ignored
  EXPECT_EQ(FContext->Calls, (std::vector<std::string>{"BeginScene", "EndScene"}));
  EXPECT_EQ(FContext->BeginSceneCount(), 0);
  EXPECT_EQ(TContext3D::GlobalBeginSceneCount(), 0);

  // A refused begin leaves nothing counted; a raising end still closes the scene.
  FContext->BeginSceneResult = false;
  EXPECT_FALSE(FContext->BeginScene());
  EXPECT_EQ(FContext->BeginSceneCount(), 0);
  EXPECT_EQ(TContext3D::GlobalBeginSceneCount(), 0);
  FContext->BeginSceneResult = true;
  FContext->RaiseInEndScene = true;
  ASSERT_TRUE(FContext->BeginScene());
  EXPECT_THROW(FContext->EndScene(), EContext3DException);
  EXPECT_EQ(FContext->BeginSceneCount(), 0);
  EXPECT_EQ(TContext3D::GlobalBeginSceneCount(), 0);
}

TEST_F(Context3DTest, SceneOfAnotherContextInsideASceneKeepsItsStates) {
  TContext3D* LOther = TContextManager::CreateFromWindow(nullptr, 10, 10, TMultisample::None, false);
  LOther->SetContextState(csZWriteOn);
  FContext->BeginScene();
  ASSERT_TRUE(LOther->BeginScene());
  LOther->SetContextState(csZWriteOff);
  LOther->SetMatrix(TMatrix3D::CreateTranslation({1, 2, 3}));
  LOther->EndScene();
  EXPECT_TRUE(LOther->CurrentStateIs(csZWriteOn));
  EXPECT_EQ(LOther->CurrentMatrix(), TMatrix3D::Identity);
  FContext->EndScene();
  EXPECT_EQ(TContext3D::GlobalBeginSceneCount(), 0);
  LOther->Free();
}

TEST_F(Context3DTest, StatesDisplaceTheirCounterpartsAndPopReappliesThem) {
  FContext->SetContextState(csZTestOn);
  FContext->SetContextState(csFrontFace);
  FContext->PushContextStates();
  FContext->SetContextState(csZTestOff);
  FContext->SetContextState(csAllFace);
  EXPECT_EQ(FContext->CurrentStates(), (TContextStates{csZTestOff, csAllFace}));
  FContext->Calls.clear();
  FContext->PopContextStates();
  EXPECT_EQ(FContext->CurrentStates(), (TContextStates{csZTestOn, csFrontFace}));
  EXPECT_EQ(FContext->Calls, (std::vector<std::string>{"State 2", "State 14"}));
  FContext->PopContextStates();  // empty stack: nothing happens
  EXPECT_EQ(FContext->CurrentStates(), (TContextStates{csZTestOn, csFrontFace}));
}

// Clip-space depth of the point (0, 0, -d) seen through a perspective projection with the
// near plane n and the far plane f, from the closed form of a -1..1 depth range.
float ExpectedDepth(float d, float n, float f) { return ((f + n) * d - 2 * f * n) / ((f - n) * d); }

TEST_F(Context3DTest, WorldToScreenAndPickAgreeWithTheClosedForm) {
  FContext->SetCameraAngleOfView(90);
  // Camera at the origin looking down -Z (this view has +Y up): a point at depth d shows at
  // the centre, and the corner of the view at x = d * tan(45 deg) * aspect, y = d * tan(45 deg).
  for (float d : {1.0f, 10.0f, 500.0f}) {
    const TPoint3D LCentre = FContext->WorldToScreen(TProjection::Camera, {0, 0, -d});
    EXPECT_NEAR(LCentre.X, 100, 1e-3);
    EXPECT_NEAR(LCentre.Y, 50, 1e-3);
    EXPECT_NEAR(LCentre.Z, ExpectedDepth(d, 1, 1000), 1e-4);
    const TPoint3D LCorner = FContext->WorldToScreen(TProjection::Camera, {2 * d, d, -d});
    EXPECT_NEAR(LCorner.X, 200, 1e-2);
    EXPECT_NEAR(LCorner.Y, 0, 1e-2);
  }
  TVector3D LPos, LDir;
  FContext->Pick(100, 50, TProjection::Camera, LPos, LDir);
  EXPECT_EQ(LDir, TVector3D(0, 0, -1, 0));
  EXPECT_EQ(TPoint3D(LPos), TPoint3D(0, 0, -1));  // on the near plane
  // Picking the pixel a point shows at gives a ray through that point, also from a moved camera.
  FContext->SetCameraMatrix(TMatrix3D::CreateLookAtRH({3, -2, 8}, {0, 0, 0}, {0, -1, 0}));
  const TPoint3D LTarget(0.5f, 0.25f, -1);
  const TPoint3D LShown = FContext->WorldToScreen(TProjection::Camera, LTarget);
  FContext->Pick(LShown.X, LShown.Y, TProjection::Camera, LPos, LDir);
  const TPoint3D LToTarget = (LTarget - TPoint3D(LPos)).Normalize();
  EXPECT_EQ(LToTarget, TPoint3D(LDir));
  EXPECT_EQ((TPoint3D(LPos) - TPoint3D(3, -2, 8)).Normalize(), TPoint3D(LDir));  // starts on the eye's ray
}

TEST_F(Context3DTest, ScreenProjectionMapsPixelsAndTheMVPFollowsTheSceneKind) {
  const TPoint3D LPoint = FContext->WorldToScreen(TProjection::Screen, {30, 70, 0});
  EXPECT_NEAR(LPoint.X, 30, 1e-3);
  EXPECT_NEAR(LPoint.Y, 70, 1e-3);
  const TMatrix3D LModel = TMatrix3D::CreateTranslation({5, 6, 7});
  const TMatrix3D LView = TMatrix3D::CreateTranslation({0, 0, -10});
  FContext->SetMatrix(LModel);
  FContext->SetCameraMatrix(LView);
  FContext->SetContextState(cs3DScene);
  EXPECT_EQ(FContext->CurrentModelViewProjectionMatrix(), LModel * LView * FContext->CurrentProjectionMatrix());
  FContext->SetContextState(cs2DScene);
  EXPECT_EQ(FContext->CurrentModelViewProjectionMatrix(), LModel * FContext->CurrentScreenMatrix());
  // A render-to matrix that scales replaces nothing of the 3D projection's own terms but is applied after it.
  TMatrix3D LRenderTo = TMatrix3D::Identity;
  LRenderTo.m11 = 2;
  const TMatrix3D LBefore = FContext->CurrentProjectionMatrix();
  FContext->SetRenderToMatrix(LRenderTo);
  EXPECT_EQ(FContext->CurrentProjectionMatrix(), LBefore * LRenderTo);
  EXPECT_EQ(FContext->CurrentProjectionInvMatrix(), (LBefore * LRenderTo).Inverse());
}

TEST_F(Context3DTest, CopyToBitmapReadsTheRequestedPixels) {
  TBitmap* LBitmap = New<TBitmap>();
  FContext->CopyToBitmap(LBitmap);
  ASSERT_EQ(LBitmap->Width(), 200);
  ASSERT_EQ(LBitmap->Height(), 100);
  EXPECT_EQ(LBitmap->GetPixel(0, 0), TRecordingContext3D::PixelAt(0, 0));
  EXPECT_EQ(LBitmap->GetPixel(199, 99), TRecordingContext3D::PixelAt(199, 99));
  // A part of the target; a rectangle reaching outside is cut to the target.
  FContext->CopyToBitmap(LBitmap, TRectF(150, 80, 260, 120));
  ASSERT_EQ(LBitmap->Width(), 50);
  ASSERT_EQ(LBitmap->Height(), 20);
  EXPECT_EQ(LBitmap->GetPixel(0, 0), TRecordingContext3D::PixelAt(150, 80));
  EXPECT_EQ(LBitmap->GetPixel(49, 19), TRecordingContext3D::PixelAt(199, 99));
  FContext->Calls.clear();
  FContext->CopyToBitmap(LBitmap, TRectF(300, 300, 400, 400));
  EXPECT_TRUE(FContext->Calls.empty());
  LBitmap->Free();
}

TEST_F(Context3DTest, ManagerCreatesThroughTheDefaultClassAndTracksLiveContexts) {
  TTexture* LTexture = New<TTexture>();
  LTexture->SetSize(64, 32);
  const int LBefore = TContextManager::ContextCount();
  TContext3D* LContext = TContextManager::CreateFromTexture(LTexture, TMultisample::FourSamples, true);
  EXPECT_EQ(LContext->Texture(), LTexture);
  EXPECT_EQ(LContext->Width(), 64);
  EXPECT_EQ(LContext->Height(), 32);
  EXPECT_EQ(LContext->Multisample(), TMultisample::FourSamples);
  EXPECT_EQ(TContextManager::ContextCount(), LBefore + 1);
  EXPECT_EQ(TContextManager::Contexts(LBefore), LContext);
  LContext->Free();
  EXPECT_EQ(TContextManager::ContextCount(), LBefore);
  EXPECT_THROW(TContextManager::Contexts(LBefore), EArgumentOutOfRangeException);
  LTexture->Free();

  TContextManager::UnregisterContextClasses();
  EXPECT_THROW(TContextManager::CreateFromWindow(nullptr, 1, 1, TMultisample::None, false), EContext3DException);
  TContextManager::RegisterContext(&TRecordingContextClass::Instance(), false);
  EXPECT_EQ(&TContextManager::DefaultContextClass(), &TRecordingContextClass::Instance());
}

TEST_F(Context3DTest, TexturesAndTextureBitmapsGetTheirGPUObjectsThroughTheDefaultClass) {
  TTexture* LTexture = New<TTexture>();
  LTexture->Initialize();
  EXPECT_EQ(LTexture->Handle(), 0u);  // empty: nothing to make
  LTexture->SetSize(4, 4);
  LTexture->Initialize();
  EXPECT_NE(LTexture->Handle(), 0u);
  LTexture->SetSize(8, 4);  // a new size drops the GPU object
  EXPECT_EQ(LTexture->Handle(), 0u);
  LTexture->Free();

  TTextureBitmap* LBitmap = New<TTextureBitmap>(5, 3);
  TTexture* LMade = LBitmap->Texture();
  ASSERT_NE(LMade, nullptr);
  EXPECT_EQ(LMade->Width(), 5);
  EXPECT_EQ(LMade->PixelFormat(), TPixelFormat::BGRA);
  EXPECT_NE(LMade->Handle(), 0u);
  EXPECT_EQ(TRecordingContextClass::Instance().LastUploadPitch, 20);
  EXPECT_EQ(LBitmap->Texture(), LMade);
  LBitmap->SetSize(6, 6);
  EXPECT_EQ(LBitmap->Texture()->Width(), 6);
  LBitmap->DestroyResources();
  LBitmap->Free();
}

TEST_F(Context3DTest, ShaderManagerKeepsOneShaderPerName) {
  auto Source = [](const char* AText) {
    return std::vector<TContextShaderSource>{
        TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(AText),
                             {TContextShaderVariable("Color", TContextShaderVariableKind::Vector, 0, 1)})};
  };
  TContextShader* LFirst =
      TShaderManager::RegisterShaderFromData("Depth.fps", TContextShaderKind::PixelShader, "", Source("a"));
  TContextManager::InitializeShader(LFirst);
  const uintptr_t LHandle = LFirst->Handle();
  ASSERT_NE(LHandle, 0u);
  // The same sources keep the GPU object; other sources replace them and drop it.
  EXPECT_EQ(TShaderManager::RegisterShaderFromData("depth.FPS", TContextShaderKind::PixelShader, "", Source("a")),
            LFirst);
  EXPECT_EQ(LFirst->Handle(), LHandle);
  EXPECT_EQ(TShaderManager::RegisterShaderFromData("Depth.fps", TContextShaderKind::PixelShader, "", Source("b")),
            LFirst);
  EXPECT_EQ(LFirst->Handle(), 0u);
  EXPECT_EQ(LFirst->GetSourceByArch(TContextShaderArch::GLSL).Code, std::vector<uint8_t>{'b'});
  EXPECT_FALSE(LFirst->GetSourceByArch(TContextShaderArch::Mac).IsDefined());
  ASSERT_NE(LFirst->FindVariable("color"), nullptr);
  EXPECT_EQ(LFirst->FindVariable("color")->ShaderKind, TContextShaderKind::PixelShader);
  EXPECT_EQ(TShaderManager::GetShader("other"), nullptr);
}

TEST_F(Context3DTest, ColorMaterialSourceBuildsItsMaterialAndDrawsThroughTheContext) {
  TColorMaterialSource* LSource = New<TColorMaterialSource>(nullptr);
  auto* LMaterial = dynamic_cast<TColorMaterial*>(TMaterialSource::ValidMaterial(LSource));
  ASSERT_NE(LMaterial, nullptr);
  EXPECT_EQ(TMaterialSource::ValidMaterial(nullptr), nullptr);
  ASSERT_NE(LMaterial->VertexShader(), nullptr);
  // The shaders are shared: a second material gets the same objects.
  TColorMaterial* LSecond = New<TColorMaterial>();
  EXPECT_EQ(LSecond->PixelShader(), LMaterial->PixelShader());
  LSecond->Free();
  const std::string LPixelText(LMaterial->PixelShader()->GetSourceByArch(TContextShaderArch::GLSL).Code.begin(),
                               LMaterial->PixelShader()->GetSourceByArch(TContextShaderArch::GLSL).Code.end());
  for (int LLocation = 0; LLocation < 5; ++LLocation)
    EXPECT_NE(LPixelText.find(Format("location = %d) out vec4", LLocation)), std::string::npos) << LLocation;

  int LChanges = 0;
  LSource->AddChangeHandler([&](TMaterialSource* ASource) { LChanges += ASource == LSource; });
  LSource->SetColor(0xFFFF0000);
  LSource->SetColor(0xFFFF0000);
  EXPECT_EQ(LChanges, 1);
  EXPECT_TRUE(LMaterial->Modified());

  FContext->SetCurrentOpacity(0.5f);
  LMaterial->Apply(FContext);
  EXPECT_EQ(FContext->Calls, (std::vector<std::string>{"Shaders ColorMaterial.fvs ColorMaterial.fps", "Var Color 1"}));
  EXPECT_EQ(FContext->LastVectors[0], TVector3D(1, 0, 0, 0.5f));
  LSource->Free();
}

TEST_F(Context3DTest, SixteenBitIndexSupportSplitsLargeListsIntoBatchesOfWholePrimitives) {
  TRecordingContextClass::Instance().IndexSupport = TIndexBufferSupport::Int16;
  // 70002 vertices, each used once, in 23334 triangles with 32-bit indices.
  const int LCount = 70002;
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, LCount);
  TIndexBuffer LIndices(LCount, TIndexFormat::UInt32);
  for (int I = 0; I < LCount; ++I) {
    LVertices.SetVertices(I, TPoint3D(float(I), 0, 0));
    LIndices.SetIndices(I, uint32_t(LCount - 1 - I));
  }
  FContext->DrawTriangles(LVertices, LIndices, nullptr, 1);
  ASSERT_EQ(FContext->BatchPositions.size(), 2u);
  EXPECT_EQ(FContext->Calls[0], "Batch 2 65535/65535");
  EXPECT_EQ(FContext->BatchPositions[0].size() + FContext->BatchPositions[1].size(), size_t(LCount));
  // Every index of every batch still reaches the vertex it named.
  int LAt = 0;
  for (const auto& LBatch : FContext->BatchPositions)
    for (const TPoint3D& P : LBatch) ASSERT_EQ(P.X, float(LCount - 1 - LAt++));
  // With 32-bit support the list goes down whole.
  TRecordingContextClass::Instance().IndexSupport = TIndexBufferSupport::Int32;
  FContext->Calls.clear();
  FContext->DrawTriangles(LVertices, LIndices, nullptr, 1);
  EXPECT_EQ(FContext->Calls, (std::vector<std::string>{"Batch 2 70002/70002"}));
}

TEST_F(Context3DTest, CubeHelpersDrawTheirEdgesAndFacesWithAColourMaterial) {
  FContext->FillCube({1, 2, 3}, {2, 4, 6}, 0.5f, 0xFF00FF00);
  ASSERT_EQ(FContext->BatchPositions.size(), 1u);
  const std::vector<TPoint3D>& LFaces = FContext->BatchPositions[0];
  ASSERT_EQ(LFaces.size(), 36u);
  // Every triangle lies in one face of the box: one coordinate is the same for its corners
  // and sits on the box's bound.
  for (size_t I = 0; I < LFaces.size(); I += 3) {
    const TPoint3D &A = LFaces[I], &B = LFaces[I + 1], &C = LFaces[I + 2];
    const bool LOnFace = (A.X == B.X && B.X == C.X && (A.X == 0 || A.X == 2)) ||
                         (A.Y == B.Y && B.Y == C.Y && (A.Y == 0 || A.Y == 4)) ||
                         (A.Z == B.Z && B.Z == C.Z && (A.Z == 0 || A.Z == 6));
    EXPECT_TRUE(LOnFace) << I;
  }
  EXPECT_NE(std::find(FContext->Calls.begin(), FContext->Calls.end(), "Shaders ColorMaterial.fvs ColorMaterial.fps"),
            FContext->Calls.end());
  EXPECT_EQ(FContext->LastVectors.size(), 4u);  // the MVP matrix came last
  FContext->DrawCube({0, 0, 0}, {2, 2, 2}, 1, 0xFF0000FF);
  ASSERT_EQ(FContext->BatchPositions.size(), 2u);
  ASSERT_EQ(FContext->BatchPositions[1].size(), 24u);
  // Twelve edges, each of length 2 along one axis.
  for (size_t I = 0; I < 24; I += 2)
    EXPECT_FLOAT_EQ(FContext->BatchPositions[1][I].Distance(FContext->BatchPositions[1][I + 1]), 2) << I;
}

}  // namespace
}  // namespace vantrel
