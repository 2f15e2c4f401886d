// Voxel global illumination at a small grid (N = 32): the grid sizes and clamps, and the
// picture of the global illumination pass, which brightens a floor facing a lit ceiling and
// has no shadow without lights.
#include "lib/render/controller_passes_global_illumination.h"

#include <gtest/gtest.h>

#include "lib/render/controller_passes_custom_blur.h"
#include "lib/render/controller_passes_voxelize.h"
#include "lib/render/render_test_support.h"
#include "lib/scene/cube.h"
#include "lib/context/texturing.h"
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "lib/context/context.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

class GlobalIllumTest : public testing::ViewportTest {
 protected:
  // A grey floor (top at y = 1) under a red ceiling, a light just below the ceiling, seen
  // from the space between them.
  void MakeRoom(bool ALight) {
    FCamera = New<TVantrelCamera>(FForm);
    FCamera->SetParent(FViewport);
    FCamera->Position()->SetPoint(TPoint3D(0, -0.5f, -5));
    FViewport->SetCamera(FCamera);
    FViewport->SetUsingDesignCamera(false);
    if (ALight) {
      FLight = New<TVantrelLight>(FForm);
      FLight->SetLightType(TLightType::Point);
      FLight->Position()->SetPoint(TPoint3D(0, -1.5f, 1));
      FLight->SetParent(FViewport);
    }
    // The voxels hold what the camera sees: both lie ahead of it.
    Add<TVantrelCube>(0xFF808080, TPoint3D(0, 1.1f, 0.5f), TPoint3D(8, 0.2f, 8));
    FCeiling = Add<TVantrelCube>(0xFFFF0000, TPoint3D(0, -2.4f, 0.5f), TPoint3D(6, 0.6f, 6));
  }

  TCompositeRenderer* Renderer() const { return dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer()); }

  TVantrelCube* FCeiling = nullptr;

  TObjectPtr<TBitmap> GlobalIllumPicture() {
    TObjectPtr<TBitmap> B(New<TBitmap>());
    Renderer()->GlobalIllumCtrl()->Renderer()->SharedContext()->CopyToBitmap(B.get());
    return B;
  }
};

TEST(VoxelizeSettings, GridSizesFocalLengthAndDetail) {
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  TObjectPtr<TVantrelRenderPassVoxelize> P(
      New<TVantrelRenderPassVoxelize>(static_cast<TComponent*>(nullptr), std::string("voxels")));
  EXPECT_EQ(P->VoxelSize(), 128);
  EXPECT_EQ(P->Iterations(), 8);
  struct {
    int In, Out;
  } const LSizes[] = {{100, 96}, {64, 64}, {10, 32}, {-5, 32}, {600, 512}, {400, 384}, {256, 256}};
  // The volume stacks 8N slices: a grid the context's 3D textures cannot hold is refused, and
  // the pass keeps the one it has.
  const int LMax3D = TVantrelContext::PlatformClass()->PlatformMaxTexture3DSize();
  for (const auto& C : LSizes) {
    const int LBefore = P->VoxelSize();
    const std::string LError = testing::RaisedMessage([&] { P->SetVoxelSize(C.In); });
    if (8 * C.Out <= LMax3D) {
      EXPECT_EQ(LError, "") << C.In;
      EXPECT_EQ(P->VoxelSize(), C.Out) << C.In;
    } else {
      EXPECT_EQ(LError, Format("TVantrelRenderPassVoxelize: VoxelSize %d needs a 3D texture %d voxels deep, above the "
                               "largest of %d",
                               C.In, 8 * C.Out, LMax3D));
      EXPECT_EQ(P->VoxelSize(), LBefore) << C.In;
    }
  }
  P->SetFocalLength(0.5f);
  EXPECT_FLOAT_EQ(P->FocalLength(), 1);
  P->SetFocalLength(80);
  EXPECT_FLOAT_EQ(P->FocalLength(), 50);
  EXPECT_TRUE(P->IsPrimitivesKindSupported(TPrimitivesKind::Triangles));
  EXPECT_FALSE(P->IsPrimitivesKindSupported(TPrimitivesKind::Lines));
  int LDetail = 2;
  EXPECT_EQ(TVantrelRenderPassVoxelize::VoxelSizeFromDetail(nullptr, LDetail), 64);
  LDetail = 9;
  EXPECT_EQ(TVantrelRenderPassVoxelize::VoxelSizeFromDetail(nullptr, LDetail), 64);
  // The global illumination pass keeps only a voxelization pass.
  TObjectPtr<TVantrelRenderPassGlobalIllum> G(
      New<TVantrelRenderPassGlobalIllum>(static_cast<TComponent*>(nullptr), std::string("gi")));
  G->SetVoxelGeometry(P.get());
  EXPECT_EQ(G->VoxelGeometry(), P.get());
  G->SetVoxelGeometry(G.get());
  EXPECT_EQ(G->VoxelGeometry(), nullptr);
  EXPECT_FLOAT_EQ(G->ShadowStrength(), 0.4f);
  EXPECT_FLOAT_EQ(G->ReflectionStrength(), 0);
}

TEST_F(GlobalIllumTest, TheChainIsBuiltAndWithoutLightsCastsNoShadow) {
  MakeRoom(false);
  FViewport->SetGlobalIllumDetail(1);
  RenderOnce();
  ASSERT_NE(Renderer(), nullptr);
  auto* LVoxels = dynamic_cast<TVantrelRenderPassEmbeddedVoxelize*>(Renderer()->VoxelizeCtrl());
  ASSERT_NE(LVoxels, nullptr);
  EXPECT_EQ(LVoxels->VoxelSize(), 32);
  ASSERT_NE(dynamic_cast<TVantrelRenderPassEmbeddedGlobalIllum*>(Renderer()->GlobalIllumCtrl()), nullptr);
  ASSERT_NE(dynamic_cast<TVantrelRenderPassGlobalIllumBlur*>(Renderer()->GlobalIllumBlurCtrl()), nullptr);
  TObjectPtr<TBitmap> LPicture = GlobalIllumPicture();
  int LShadowed = 0;
  for (int Y = 0; Y < LPicture->Height(); ++Y)
    for (int X = 0; X < LPicture->Width(); ++X) LShadowed += (LPicture->GetPixel(X, Y) >> 24) != 0;
  EXPECT_EQ(LShadowed, 0) << "no light, no shadow";
}

TEST_F(GlobalIllumTest, TheLitCeilingIsVoxelized) {
  MakeRoom(true);
  FViewport->SetGlobalIllumDetail(1);
  RenderOnce();
  // The voxels of the ceiling are there: level 0 of the grid (half-size 2 around the viewer)
  // holds the ceiling's lower face in its first rows.
  auto* V = dynamic_cast<TVantrelRenderPassVoxelize*>(Renderer()->VoxelizeCtrl());
  std::vector<uint8_t> LBytes;
  int64_t LSize = 0;
  ASSERT_TRUE(dynamic_cast<TVantrelTexture*>(V->GetTexture3D())->RequestTextureData(LBytes, LSize, 0));
  ASSERT_EQ(LSize, 32 * 32 * 256 * 4);
  int LCeiling = 0, LElsewhere = 0;
  for (int Z = 0; Z < 32; ++Z)
    for (int Y = 0; Y < 32; ++Y)
      for (int X = 0; X < 32; ++X) {
        const size_t I = ((size_t(Z) * 32 + size_t(Y)) * 32 + size_t(X)) * 4;
        if (LBytes[I + 3] == 0) continue;
        (Y < 8 ? LCeiling : LElsewhere)++;
        EXPECT_EQ(LBytes[I + 3], 255);
      }
  EXPECT_GT(LCeiling, 100);
  EXPECT_GT(LElsewhere, 100) << "the floor";
}

TEST_F(GlobalIllumTest, AFloorFacingALitCeilingIsBrightenedByIt) {
  MakeRoom(true);
  // The light's screen-space scattering brightens everything alike; without it what the
  // pass adds comes from the cones traced through the voxels alone.
  FLight->SetScatteringIntensity(0);
  FViewport->SetReflectionStrength(1);
  // The floor right under the ceiling's middle, as the camera sees it.
  auto FloorLuma = [&] {
    const TPointF P = FViewport->WorldToScreen(TPoint3D(0, 1, 0.5f));
    const TBitmap* B = FViewport->FrameBitmap();
    float LSum = 0;
    for (int Y = int(P.Y) - 1; Y <= int(P.Y) + 1; ++Y)
      for (int X = int(P.X) - 1; X <= int(P.X) + 1; ++X) LSum += testing::Luma(B->GetPixel(X, Y)) / 9;
    return LSum;
  };
  RenderOnce();
  const float LWithoutGI = FloorLuma();
  FViewport->SetGlobalIllumDetail(1);
  RenderOnce();
  const float LWithGI = FloorLuma();
  TObjectPtr<TBitmap> LPicture = GlobalIllumPicture();
  testing::SaveOpaque(*LPicture, "render_global_illumination.png");
  testing::SaveOpaque(*FViewport->FrameBitmap(), "render_global_illumination_frame.png");
  EXPECT_GT(LWithoutGI, 30) << "the floor is lit directly";
  EXPECT_GT(LWithGI, LWithoutGI + 15) << "the lit ceiling adds to the floor facing it";
  // The pass's own picture carries that light on the floor, at the bottom of the frame.
  const TPointF P = FViewport->WorldToScreen(TPoint3D(0, 1, 0.5f));
  const TAlphaColor LFloorGI = LPicture->GetPixel(int(P.X), int(P.Y));
  EXPECT_GT(testing::Luma(LFloorGI), 2);

  // Without the ceiling the floor faces nothing: the pass adds nothing to it.
  FCeiling->SetVisible(false);
  RenderOnce();
  EXPECT_NEAR(FloorLuma(), LWithoutGI, 3);
  EXPECT_EQ(GlobalIllumPicture()->GetPixel(int(P.X), int(P.Y)) & 0x00FFFFFF, 0u);
}

TEST_F(GlobalIllumTest, WithoutAVoxelPassNothingIsTracedAndTheFrameIsDrawn) {
  MakeRoom(true);
  FViewport->SetGlobalIllumDetail(1);
  auto Shadowed = [&] {
    TObjectPtr<TBitmap> LPicture = GlobalIllumPicture();
    int N = 0;
    for (int Y = 0; Y < LPicture->Height(); ++Y)
      for (int X = 0; X < LPicture->Width(); ++X) N += (LPicture->GetPixel(X, Y) >> 24) != 0;
    return N;
  };
  RenderOnce();
  EXPECT_GT(Shadowed(), 100) << "the light's shadow cones meet the voxels";
  auto* G = dynamic_cast<TVantrelRenderPassGlobalIllum*>(Renderer()->GlobalIllumCtrl());
  ASSERT_NE(G, nullptr);
  G->SetVoxelGeometry(nullptr);
  RenderOnce();
  EXPECT_EQ(Shadowed(), 0) << "no grid, no cones";
  EXPECT_GT(testing::Luma(FViewport->FrameBitmap()->GetPixel(FormWidth / 2, FormHeight - 4)), 30) << "the floor";
}

// A slider bound to a setting writes it many times a second, often with the value it has.
TEST_F(GlobalIllumTest, EverySettingWrittenAfterTheFirstFrameKeepsTheFramesComing) {
  MakeRoom(true);
  FViewport->SetGlobalIllumDetail(1);
  RenderOnce();
  TLogCapture LLog;
  const std::vector<std::function<void()>> LWrites = {
      [&] { FViewport->SetShadowStrength(FViewport->GetShadowStrength()); },
      [&] { FViewport->SetShadowStrength(0.7f); },
      [&] { FViewport->SetReflectionStrength(FViewport->GetReflectionStrength()); },
      [&] { FViewport->SetReflectionStrength(1); },
      [&] { FViewport->SetGlobalIllumSoftness(FViewport->GetGlobalIllumSoftness()); },
      [&] { FViewport->SetGlobalIllumSoftness(0); },
      [&] { FViewport->SetGlobalIllumSoftness(2); },
      [&] { FViewport->SetGlobalIllumDetail(1); },
      [&] { FViewport->SetGlobalIllumDetail(2); },
      [&] { FViewport->SetGlobalIllumDetail(1); },
      [&] { FViewport->ForceUpdateEffects(); },
      [&] { FViewport->SetHighRes(FViewport->HighRes()); },
      [&] { FViewport->SetHighRes(!FViewport->HighRes()); },
      [&] { FForm->SetClientSize(FormWidth, FormHeight); },
  };
  for (size_t I = 0; I < LWrites.size(); ++I) {
    LWrites[I]();
    const int64_t LBefore = FViewport->RenderedFrames();
    ASSERT_NO_THROW(RenderOnce()) << "after write " << I;
    ASSERT_EQ(FViewport->RenderedFrames(), LBefore + 1) << "after write " << I;
  }
  // Thirty frames more, while the scene changes under them.
  auto Frame = [&] {
    const TBitmap* B = FViewport->FrameBitmap();
    std::vector<TAlphaColor> L;
    for (int Y = 0; Y < B->Height(); ++Y)
      for (int X = 0; X < B->Width(); ++X) L.push_back(B->GetPixel(X, Y));
    return L;
  };
  std::vector<TAlphaColor> LWithCeiling;
  for (int I = 0; I < 30; ++I) {
    if (I == 15) {
      LWithCeiling = Frame();
      FCeiling->SetVisible(false);
    }
    ASSERT_NO_THROW(RenderOnce()) << "frame " << I;
  }
  const std::vector<TAlphaColor> LWithout = Frame();
  int LChanged = 0;
  for (size_t I = 0; I < LWithout.size(); ++I) LChanged += LWithout[I] != LWithCeiling[I];
  EXPECT_GT(LChanged, 200) << "the picture follows the scene";
  EXPECT_EQ(LLog.Count("Cannot begin with rendering scene"), 0);
  EXPECT_EQ(LLog.Count("<ERROR>"), 0);
  EXPECT_TRUE(Renderer()->VoxelizeCtrl()->Enabled());
}

TEST_F(GlobalIllumTest, ASettingWrittenWithTheValueItHasRebuildsNothing) {
  MakeRoom(true);
  FViewport->SetGlobalIllumDetail(1);
  RenderOnce();
  auto* V = dynamic_cast<TVantrelRenderPassVoxelize*>(Renderer()->VoxelizeCtrl());
  ASSERT_NE(V, nullptr);
  TRenderer* LVoxelRenderer = V->Renderer();
  const int LContexts = LVoxelRenderer->ContextCreations();
  TTexture* LVolume = V->GetTexture3D();
  TRenderer* LMain = FViewport->MainPassRenderer();
  const int LMainContexts = LMain->ContextCreations();
  for (int I = 0; I < 3; ++I) {
    FViewport->SetShadowStrength(FViewport->GetShadowStrength());
    FViewport->SetReflectionStrength(FViewport->GetReflectionStrength());
    FViewport->SetGlobalIllumSoftness(FViewport->GetGlobalIllumSoftness());
    FViewport->SetGlobalIllumDetail(FViewport->GetGlobalIllumDetail());
    FViewport->SetEmissiveBlur(FViewport->GetEmissiveBlur());
    FViewport->SetFXAA(FViewport->GetFXAA());
    FViewport->SetHighRes(FViewport->HighRes());
    V->SetVoxelSize(V->VoxelSize());
    // A slider moving a strength changes no grid either.
    FViewport->SetShadowStrength(0.1f * float(I + 1));
  }
  EXPECT_EQ(V->Renderer(), LVoxelRenderer);
  EXPECT_EQ(LVoxelRenderer->ContextCreations(), LContexts);
  EXPECT_EQ(V->GetTexture3D(), LVolume);
  EXPECT_EQ(FViewport->MainPassRenderer(), LMain);
  EXPECT_EQ(LMain->ContextCreations(), LMainContexts);
  RenderOnce();
  EXPECT_EQ(V->GetTexture3D(), LVolume);
}

TEST_F(GlobalIllumTest, AWallOnTheUpperFaceOfALevelStaysInThatLevel) {
  // The viewer at the origin puts the grid's centre there; a wall at z = 2 lies exactly on
  // the upper z face of level 0 (half-size 2), and at half depth of level 1 (half-size 4).
  FCamera = New<TVantrelCamera>(FForm);
  FCamera->SetParent(FViewport);
  FViewport->SetCamera(FCamera);
  FViewport->SetUsingDesignCamera(false);
  Add<TVantrelCube>(0xFFFFFFFF, TPoint3D(0, 0, 2), TPoint3D(3, 3, 0));
  FViewport->SetGlobalIllumDetail(1);
  RenderOnce();
  auto* V = dynamic_cast<TVantrelRenderPassVoxelize*>(Renderer()->VoxelizeCtrl());
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->VoxelCenter(), TPoint3D(0, 0, 0));
  std::vector<uint8_t> LBytes;
  int64_t LSize = 0;
  ASSERT_TRUE(dynamic_cast<TVantrelTexture*>(V->GetTexture3D())->RequestTextureData(LBytes, LSize, 0));
  auto Filled = [&](int ASlice) {
    int N = 0;
    for (int I = ASlice * 32 * 32; I < (ASlice + 1) * 32 * 32; ++I) N += LBytes[size_t(I) * 4 + 3] != 0;
    return N;
  };
  EXPECT_GT(Filled(31), 100) << "level 0's last slice holds the wall";
  EXPECT_EQ(Filled(32), 0) << "level 1's first slice (z = -4) holds nothing";
  EXPECT_GT(Filled(32 + 24), 100) << "level 1 holds the wall at its own depth";
}

}  // namespace
}  // namespace vantrel
