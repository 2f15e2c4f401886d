// The demo's character drawn headless through the mesh draw path of the engine: in its
// bind pose and mid-run, posed from the imported skin and run animation (the vertices
// moved by their joints' key-frame matrices). A standing figure shows from the front;
// from the side, the run spreads its legs and swings its arms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "lib/context/context_gles_test_support.h"
#include "lib/formats/collada/dae_model.h"
#include "lib/materials/lambert.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/test_viewport.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

constexpr int Size = 128;
constexpr TAlphaColor Background = 0xFF000000;
const std::filesystem::path kCharacterAssets = VANTREL_DEMO_ASSETS;

// Places on the figure as its generator draws it (4.68 units tall), at the scale the
// generator writes it (5 units tall).
constexpr float Scale = 5 / 4.68f;
TPoint3D At(float X, float Y, float Z) { return TPoint3D(X * Scale, Y * Scale, Z * Scale); }

class DAECharacterRender : public testing::GLContextFixture {
 protected:
  void SetUp() override {
    GLContextFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(MakeContext(Size, Size), nullptr);
    FViewport.Context = FContext;
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    FSource = New<TVantrelLambertMaterialSource>(FRoot.get());
    FSource->SetUseTexture0(false);
    FSource->SetColor(0xFFD8A070);
    FSource->SetAmbient(0xFF303030);
    const std::string LPath = (kCharacterAssets / "c.dae").string();
    FModel.LoadFromFile(LPath, TVantrelLoadOptions(LPath, nullptr, nullptr));
    TFileStream LRun((kCharacterAssets / "c-run.dae").string(), fmOpenRead);
    FRun = FModel.AddAnimationFromStream(LRun, "c-run.dae");
  }
  void TearDown() override {
    FRoot.reset();
    GLContextFixture::TearDown();
  }

  // The body in the joints' pose at ADelta (0..1) of AAnimation, or in its bind pose: a
  // standalone definition, which the mesh drawing it frees.
  TMeshDef* PosedBody(TAnimationDef* AAnimation, float ADelta) {
    TDAEMesh* LBody = FModel.FindMesh("Body-mesh", true);
    TSkinDef* LSkin = FModel.Controllers()->Items(0)->Skin();
    std::map<const TJointDef*, TMatrix3D> LLocal;
    if (AAnimation)
      for (TAnimationStageDef* LStage : *AAnimation->Stages()) {
        auto* LTrack = static_cast<TTransformationInterpolatorDef*>(LStage->Interpolators()->Items(0));
        float LKey;
        TInterpolationType LType;
        TMatrix3D LMatrix;
        if (LTrack->ComputeInterpolatedKey(ADelta, LKey, LType, LMatrix))
          LLocal[static_cast<TJointDef*>(LStage->Reference())] = LMatrix;
      }
    std::function<TMatrix3D(const TJointDef*)> LGlobal = [&](const TJointDef* AJoint) -> TMatrix3D {
      auto It = LLocal.find(AJoint);
      const TMatrix3D L = It != LLocal.end() ? It->second : AJoint->Transform();
      return AJoint->Parent() ? L * LGlobal(AJoint->Parent()) : L;
    };
    const TVertexBuffer* LBind = LBody->GetVertexSource();
    TVertexBuffer LPosed(LBind->Format(), LBind->Length());
    LPosed.Assign(*LBind);
    std::vector<TPoint3D> LPositions(size_t(LBind->Length())), LNormals(size_t(LBind->Length()));
    for (TJointRefDef* LRef : LSkin->LinkedJoints()) {
      const TMatrix3D S = LSkin->BindShapeMatrix * LRef->InvBindMatrix() * LGlobal(LRef->Joint());
      for (size_t K = 0; K < LRef->Indices.size(); ++K)
        for (uint32_t LVertex : *LBody->VertexIndexMap().Find(uint32_t(LRef->Indices[K]))) {
          const TPoint3D P = LBind->Vertices(int(LVertex)), N = LBind->Normals(int(LVertex));
          LPositions[LVertex] += (P * S) * LRef->Weights[K];
          LNormals[LVertex] += TPoint3D(N.X * S.m11 + N.Y * S.m21 + N.Z * S.m31, N.X * S.m12 + N.Y * S.m22 + N.Z * S.m32,
                                        N.X * S.m13 + N.Y * S.m23 + N.Z * S.m33) * LRef->Weights[K];
        }
    }
    for (int I = 0; I < LPosed.Length(); ++I) {
      LPosed.SetVertices(I, LPositions[size_t(I)]);
      LPosed.SetNormals(I, LNormals[size_t(I)].Normalize());
    }
    auto* LDef = new TMeshDef(nullptr);
    LDef->SetId(AAnimation ? "Running" : "Standing");
    LDef->SetVertices(&LPosed);
    LDef->SetIndices(LBody->GetIndexSource());
    return LDef;
  }

  // One frame of the figure seen from AEye, looking at its middle, lit from the eye's
  // side, above and to the left.
  TObjectPtr<TBitmap> Draw(TMeshDef* ADef, const TPoint3D& AEye, const std::string& APng) {
    const TPoint3D LCentre = At(0, -2.3f, 0);
    const TPoint3D LForward = (LCentre - AEye).Normalize();
    const TPoint3D LLeft = TPoint3D(0, -1, 0).CrossProduct(LForward).Normalize();
    TLightDescription LLight;
    LLight.Direction = (LForward + TPoint3D(0, 0.5f, 0) + LLeft * 0.4f).Normalize();
    FContext->ClearLights();
    FContext->AddLight(LLight);
    auto* LMesh = New<TVantrelMesh>(FRoot.get());
    LMesh->LoadFromDefinition(ADef);
    LMesh->SetMaterialSource(FSource);
    LMesh->SetNewViewport(&FViewport);
    EXPECT_TRUE(FContext->BeginSceneRendering());
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    FContext->Clear(Background);
    FContext->SetCameraMatrix(TMatrix3D::CreateLookAtRH(AEye, LCentre, {0, -1, 0}));
    FContext->SetCameraAngleOfView(45);
    LMesh->RenderInternal();
    FContext->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    FContext->CopyToBitmap(LBitmap.get());
    TObjectPtr<TBitmap> LOpaque(New<TBitmap>(Size, Size));
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) LOpaque->SetPixel(X, Y, LBitmap->GetPixel(X, Y) | 0xFF000000);
    LOpaque->SaveToFile(APng);
    return LOpaque;
  }

  bool Figure(const TBitmap& ABitmap, const TPoint3D& AWorld) {
    const TPoint3D P = FContext->WorldToScreen(TProjection::Camera, AWorld);
    return ABitmap.GetPixel(std::clamp(int(P.X), 0, Size - 1), std::clamp(int(P.Y), 0, Size - 1)) != Background;
  }

  // How wide (in pixels) the figure shows between the heights ATop and ABottom.
  int Extent(const TBitmap& ABitmap, float ATop, float ABottom) {
    const int Y0 = int(FContext->WorldToScreen(TProjection::Camera, At(0, ATop, 0)).Y);
    const int Y1 = int(FContext->WorldToScreen(TProjection::Camera, At(0, ABottom, 0)).Y);
    int LMin = Size, LMax = -1;
    for (int Y = std::max(0, Y0); Y <= std::min(Size - 1, Y1); ++Y)
      for (int X = 0; X < Size; ++X)
        if (ABitmap.GetPixel(X, Y) != Background) {
          LMin = std::min(LMin, X);
          LMax = std::max(LMax, X);
        }
    return LMax - LMin + 1;
  }

  testing::TTestViewport FViewport;
  TObjectPtr<TComponent> FRoot;
  TVantrelLambertMaterialSource* FSource = nullptr;
  TDAEModel FModel;
  TAnimationDef* FRun = nullptr;
};

TEST_F(DAECharacterRender, StandsInItsBindPose) {
  TObjectPtr<TBitmap> LFront = Draw(PosedBody(nullptr, 0), At(0, -2.3f, 8), "character_bind_pose.png");
  // Head, chest, hips, both hands and both feet; nothing above the head or beside the arms.
  for (const TPoint3D& P : {At(0, -4.4f, 0), At(0, -3.7f, 0), At(0, -2.5f, 0), At(0.62f, -2.6f, 0),
                            At(-0.62f, -2.6f, 0), At(0.25f, -0.3f, 0), At(-0.25f, -0.3f, 0)})
    EXPECT_TRUE(Figure(*LFront, P)) << P.X << " " << P.Y;
  for (const TPoint3D& P : {At(0, -4.9f, 0), At(1.2f, -3, 0), At(-1.2f, -3, 0), At(0, -0.6f, 0)})
    EXPECT_FALSE(Figure(*LFront, P)) << P.X << " " << P.Y;
}

TEST_F(DAECharacterRender, SwingsLegsAndArmsMidRun) {
  const TPoint3D LSide = At(8, -2.3f, 0);
  TObjectPtr<TBitmap> LStanding = Draw(PosedBody(nullptr, 0), LSide, "character_side_bind_pose.png");
  TObjectPtr<TBitmap> LRunning = Draw(PosedBody(FRun, 0.25f), LSide, "character_side_mid_run.png");
  // Legs spread apart along the run; arms swing out in front and behind the body.
  const int LLegsStanding = Extent(*LStanding, -1.1f, 0.1f), LLegsRunning = Extent(*LRunning, -1.1f, 0.1f);
  EXPECT_GT(LLegsRunning, 2 * LLegsStanding) << LLegsStanding << " " << LLegsRunning;
  const int LArmsStanding = Extent(*LStanding, -3.2f, -2.5f), LArmsRunning = Extent(*LRunning, -3.2f, -2.5f);
  EXPECT_GT(LArmsRunning, LArmsStanding * 3 / 2) << LArmsStanding << " " << LArmsRunning;
  // Still a figure: the head on top.
  EXPECT_TRUE(Figure(*LRunning, At(0, -4.4f, 0)));
}

}  // namespace
}  // namespace vantrel
