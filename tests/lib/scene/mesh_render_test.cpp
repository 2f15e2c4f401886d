// A mesh draws through the engine's GL context into an offscreen target: lit in its
// material's colour where the camera sees it and at its instances, background elsewhere;
// drawn from its definition's GPU buffers when static, with the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/context/context.h"
#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {
namespace {

constexpr TAlphaColor Background = 0xFF102030;
constexpr int Size = 96;

struct TRgb {
  int R, G, B;
};

TRgb Rgb(TAlphaColor C) { return {int((C >> 16) & 0xFF), int((C >> 8) & 0xFF), int(C & 0xFF)}; }

// A model as the mesh sees one: an animation manager with a current animation whose baked
// frame it hands out (none here: the animation does not run).
class TFakeModel : public TVantrelMesh, public IVantrelMeshModel {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TFakeModel>("TFakeModel", "Tests", TVantrelMesh::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  bool Wireframe() const override { return false; }
  TMaterialSource* WireframeMaterial() const override { return nullptr; }
  bool GetCurrentCachedFrame(TMeshDef*, TCustomMeshBufferObject*& AFrame) override {
    ++FrameRequests;
    AFrame = nullptr;
    return true;
  }
  int FrameRequests = 0;
};

class MeshRenderTest : public testing::GLContextFixture {
 protected:
  void SetUp() override {
    GLContextFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(MakeContext(Size, Size), nullptr);
    FViewport.Context = FContext;
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    FSource = New<testing::TInstancedLitMaterialSource>(FRoot.get());
    FSource->Lit()->Color = 0xFFFF8000;
    // Light from the camera's side, slightly from the left.
    TLightDescription LLight;
    LLight.Direction = TPoint3D(0.3f, 0, -1).Normalize();
    FContext->AddLight(LLight);
  }
  void TearDown() override {
    FRoot.reset();
    GLContextFixture::TearDown();
  }

  TVantrelMesh* MakeCube() {
    auto* LMesh = New<TVantrelMesh>(FRoot.get());
    LMesh->LoadFromDefinition(testing::NewCubeDef("Cube"));
    LMesh->SetMaterialSource(FSource);
    LMesh->SetNewViewport(&FViewport);
    return LMesh;
  }

  TObjectPtr<TBitmap> Draw(TVantrelMesh* AMesh) { return Draw(std::vector<TVantrelMesh*>{AMesh}); }
  // The meshes drawn one after the other, as the viewport's render list draws them.
  TObjectPtr<TBitmap> Draw(const std::vector<TVantrelMesh*>& AMeshes) {
    EXPECT_TRUE(FContext->BeginSceneRendering());
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    FContext->Clear(Background);
    FContext->SetCameraMatrix(TMatrix3D::CreateLookAtRH({0, 0, 6}, {0, 0, 0}, {0, -1, 0}));
    FContext->SetCameraAngleOfView(45);
    for (TVantrelMesh* LMesh : AMeshes) LMesh->RenderInternal();
    FContext->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    FContext->CopyToBitmap(LBitmap.get());
    return LBitmap;
  }

  TAlphaColor PixelAt(const TBitmap& ABitmap, const TPoint3D& AWorld) {
    const TPoint3D P = FContext->WorldToScreen(TProjection::Camera, AWorld);
    return ABitmap.GetPixel(int(P.X), int(P.Y));
  }

  testing::TTestViewport FViewport;
  TObjectPtr<TComponent> FRoot;
  testing::TInstancedLitMaterialSource* FSource = nullptr;
};

TEST_F(MeshRenderTest, ALitMeshShowsWhereTheCameraSeesItAndAtItsInstances) {
  TVantrelMesh* LMesh = MakeCube();
  LMesh->RotationAngle()->SetY(30);  // two faces towards the camera, lit differently
  LMesh->AddInstanceItem("Right", TMatrix3D::CreateTranslation({1.6f, 0, 0}));
  TVantrelContext::ResetDrawCallDiagnostics();
  TObjectPtr<TBitmap> LPicture = Draw(LMesh);
  LPicture->SaveToFile("scene_mesh_draw.png");
  // One instanced draw of the mesh and its instance.
  EXPECT_EQ(GlobalDrawCalls.load(), 1);
  EXPECT_EQ(GlobalDrawInstances.load(), 2);

  // The cube covers the centre in its colour (orange: red over green over blue), lit above
  // the ambient share.
  const TRgb LCentre = Rgb(PixelAt(*LPicture, {0, 0, 0.5f}));
  EXPECT_GT(LCentre.R, LCentre.G);
  EXPECT_GT(LCentre.G, LCentre.B);
  EXPECT_GT(LCentre.R, 0.15 * 255 + 20);
  // The instance shows to the right; between them and in the corners the background stays.
  EXPECT_NE(PixelAt(*LPicture, {1.6f, 0, 0.5f}), Background);
  EXPECT_EQ(PixelAt(*LPicture, {0.85f, 0, 0}), Background);
  EXPECT_EQ(LPicture->GetPixel(1, 1), Background);
  EXPECT_EQ(LPicture->GetPixel(Size - 2, Size - 2), Background);
  // The two faces the camera sees get different light.
  const TRgb LLeft = Rgb(PixelAt(*LPicture, {-0.35f, 0, 0.45f}));
  const TRgb LRight = Rgb(PixelAt(*LPicture, {0.3f, 0, 0.45f}));
  EXPECT_GT(std::abs(LLeft.R - LRight.R), 10) << LLeft.R << " " << LRight.R;
  // Nothing is left behind for the next draw.
  EXPECT_EQ(FContext->CurrentCache(), nullptr);
  EXPECT_EQ(FContext->InstanceCount(), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshRenderTest, AStaticMeshDrawsTheSamePictureFromItsDefinitionsBuffers) {
  TVantrelMesh* LMesh = MakeCube();
  LMesh->RotationAngle()->SetX(20);
  TObjectPtr<TBitmap> LDynamic = Draw(LMesh);
  LMesh->SetIsStatic(true);
  ASSERT_TRUE(LMesh->IsStatic());
  EXPECT_EQ(LMesh->MeshData()->VertexBuffer().Length(), 0);
  TObjectPtr<TBitmap> LStatic = Draw(LMesh);
  LStatic->SaveToFile("scene_mesh_draw_static.png");
  EXPECT_NE(PixelAt(*LStatic, {0, 0, 0.5f}), Background);
  EXPECT_EQ(std::vector<uint8_t>(LDynamic->Bits(), LDynamic->Bits() + Size * Size * 4),
            std::vector<uint8_t>(LStatic->Bits(), LStatic->Bits() + Size * Size * 4));
  // Back to dynamic: the geometry is reloaded from the definition.
  LMesh->SetIsStatic(false);
  EXPECT_EQ(LMesh->MeshData()->VertexBuffer().Length(), 24);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshRenderTest, AStaticMeshOfAModelWhoseAnimationHasNoFrameDrawsItsOwnBuffers) {
  TModelDef LModelDef;
  auto* LModel = New<TFakeModel>(FRoot.get());
  LModel->SetNewViewport(&FViewport);
  auto* LMesh = New<TVantrelMesh>(FRoot.get());
  LMesh->SetParent(LModel);
  LMesh->LoadFromDefinition(testing::NewCubeDef("Cube", &LModelDef));
  LMesh->SetMaterialSource(FSource);
  LMesh->SetIsStatic(true);
  ASSERT_TRUE(LMesh->IsStatic());
  EXPECT_EQ(LMesh->Model(), LModel);
  TVantrelContext::ResetDrawCallDiagnostics();
  TObjectPtr<TBitmap> LPicture = Draw(LMesh);
  EXPECT_EQ(LModel->FrameRequests, 1);
  EXPECT_EQ(GlobalDrawCalls.load(), 1);
  EXPECT_NE(PixelAt(*LPicture, {0, 0, 0.5f}), Background);
  // The model itself draws nothing and leaves nothing set for the next draw.
  (void)Draw(LModel);
  EXPECT_EQ(FContext->CurrentCache(), nullptr);
  FRoot.reset();  // before the model definition
}

TEST_F(MeshRenderTest, MeshesWithoutGeometryOrWithVertexGroupsDrawNothingThemselves) {
  TVantrelMesh* LEmpty = New<TVantrelMesh>(FRoot.get());
  LEmpty->SetMaterialSource(FSource);
  LEmpty->SetNewViewport(&FViewport);
  EXPECT_TRUE(testing::AllPixelsAre(*Draw(LEmpty), Background));

  TVantrelMesh* LCube = MakeCube();
  static_cast<TMeshDef*>(LCube->Def())->SetRenderByVertexGroups(true);
  TVantrelContext::ResetDrawCallDiagnostics();
  (void)Draw(LCube);
  EXPECT_EQ(GlobalDrawCalls.load(), 0);
}

// A mesh whose vertex groups draw it shows the same picture after going static and back:
// the groups, emptied with it, get their indices again.
TEST_F(MeshRenderTest, AMeshDrawnByItsVertexGroupsShowsAgainAfterAStaticRoundTrip) {
  TMeshDef* LDef = testing::NewCubeDef("Cube");
  const TIndexBuffer& LCube = *LDef->GetIndexSource();
  std::vector<uint32_t> LAll;
  for (int I = 0; I < LCube.Length(); ++I) LAll.push_back(LCube.Indices(I));
  testing::NewVertexGroupDef("Faces", LDef, LAll);
  LDef->SetRenderByVertexGroups(true);
  auto* LMesh = New<TVantrelMesh>(FRoot.get());
  LMesh->LoadFromDefinition(LDef);
  LMesh->ApplyMaterialToAll(FSource);
  LMesh->RotationAngle()->SetX(20);
  ASSERT_EQ(LMesh->Meshes().size(), 1u);
  TVantrelMesh* LGroup = LMesh->Meshes()[0];
  LMesh->SetNewViewport(&FViewport);
  LGroup->SetNewViewport(&FViewport);
  TObjectPtr<TBitmap> LBefore = Draw({LMesh, LGroup});
  ASSERT_NE(PixelAt(*LBefore, {0, 0, 0.5f}), Background);
  LMesh->SetIsStatic(true);
  LMesh->SetIsStatic(false);
  TObjectPtr<TBitmap> LAfter = Draw({LMesh, LGroup});
  EXPECT_EQ(std::vector<uint8_t>(LBefore->Bits(), LBefore->Bits() + Size * Size * 4),
            std::vector<uint8_t>(LAfter->Bits(), LAfter->Bits() + Size * Size * 4));
}

// At design time a mesh of no model shows its box: cornflower blue, yellow while it has
// the keyboard focus.
TEST_F(MeshRenderTest, AtDesignTimeTheBoxShowsWhetherTheMeshHasTheFocus) {
  TVantrelMesh* LMesh = New<TVantrelMesh>(FRoot.get());
  std::unique_ptr<TMeshDef> LQuad(testing::NewQuadDef("q"));
  LQuad->ApplyToMeshData(LMesh->MeshData());  // geometry without a definition: the box alone
  LMesh->SetWrapMode(TMeshWrapMode::Fit);
  LMesh->SetSize(2, 2, 2);
  LMesh->SetNewViewport(&FViewport);
  LMesh->SetDesigning(true, true);
  const auto Count = [](const TBitmap& ABitmap, TAlphaColor AColor) {
    int LCount = 0;
    for (int Y = 0; Y < ABitmap.Height(); ++Y)
      for (int X = 0; X < ABitmap.Width(); ++X) LCount += ABitmap.GetPixel(X, Y) == AColor;
    return LCount;
  };
  const TAlphaColor LBlue = 0xFF6495ED, LYellow = 0xFFFFFF00;
  TObjectPtr<TBitmap> LPicture = Draw(LMesh);
  EXPECT_GT(Count(*LPicture, LBlue), 20);
  EXPECT_EQ(Count(*LPicture, LYellow), 0);
  LMesh->SetFocus();
  EXPECT_TRUE(LMesh->IsFocused());
  LPicture = Draw(LMesh);
  EXPECT_EQ(Count(*LPicture, LBlue), 0);
  EXPECT_GT(Count(*LPicture, LYellow), 20);
  // The focus moves to another control, or goes with the control that had it.
  TVantrelMesh* LOther = New<TVantrelMesh>(FRoot.get());
  LOther->SetFocus();
  EXPECT_FALSE(LMesh->IsFocused());
  EXPECT_GT(Count(*Draw(LMesh), LBlue), 20);
  LOther->Free();
  // (A control made where the freed one was does not inherit its focus.)
  EXPECT_FALSE(New<TVantrelMesh>(FRoot.get())->IsFocused());
  LMesh->SetFocus();
  LMesh->ResetFocus();
  EXPECT_FALSE(LMesh->IsFocused());
}

}  // namespace
}  // namespace vantrel
