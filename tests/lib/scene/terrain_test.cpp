// The terrain component: when it rebuilds (once per form load, per setter, per update
// bracket), where its geometry ends up with and without static buffering, its clamps, and
// the random height maps it takes.
#include "lib/scene/terrain.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/scene/scene_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

using testing::HillsMap;

std::string HexBytes(const std::vector<uint8_t>& ABytes) {
  std::string LText;
  for (uint8_t B : ABytes) LText += IntToHex(uint32_t(B), 2);
  return LText;
}

class TerrainTest : public ::testing::Test {
 protected:
  void SetUp() override { FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr))); }
  void TearDown() override { FRoot.reset(); }

  TVantrelTerrain* NewTerrain() { return New<TVantrelTerrain>(FRoot.get()); }
  static TMeshDef* DefOf(TVantrelTerrain* ATerrain) { return static_cast<TMeshDef*>(ATerrain->Def()); }
  static int DefVertices(TVantrelTerrain* ATerrain) {
    TVertexBuffer* LBuffer = DefOf(ATerrain)->GetVertexSource();
    return LBuffer ? LBuffer->Length() : 0;
  }

  TObjectPtr<TComponent> FRoot;
};

TEST_F(TerrainTest, ANewTerrainHasTheDefaultsAndBuildsNothingUntilAskedTo) {
  TVantrelTerrain* T = NewTerrain();
  EXPECT_EQ(T->ResolutionX(), 128);
  EXPECT_EQ(T->ResolutionY(), 128);
  EXPECT_TRUE(T->StaticBuffering());
  EXPECT_FALSE(T->AutoDecimate());
  EXPECT_FALSE(T->TwoFace());
  EXPECT_EQ(T->HeightScale(), 1.0f);
  EXPECT_EQ(T->VerticeColor(), 0xFFFFFF00u);
  EXPECT_TRUE(T->HeightMap()->IsEmpty());
  EXPECT_EQ(T->Width(), 1.0f);
  EXPECT_EQ(T->RebuildCount(), 0);
  ASSERT_NE(DefOf(T), nullptr);
  EXPECT_EQ(DefVertices(T), 0);
}

TEST_F(TerrainTest, SettersClampAndOnlyGridSettingsRebuild) {
  TVantrelTerrain* T = NewTerrain();
  T->SetSmoothing(25);
  EXPECT_EQ(T->Smoothing(), 20);
  T->SetSmoothing(-3);
  EXPECT_EQ(T->Smoothing(), 0);
  T->SetResolutionX(0);
  EXPECT_EQ(T->ResolutionX(), 1);
  T->SetResolution(TPoint(100000, 3));
  EXPECT_EQ(T->Resolution(), TPoint(4096, 3));
  T->SetXYResolution(8, 4);
  const int LBuilt = T->RebuildCount();
  EXPECT_EQ(LBuilt, 5);
  // Debug settings draw differently but never rebuild.
  T->SetShowVertices(true);
  T->SetShowGrid(true);
  T->SetVerticeColor(0xFF00FFFF);
  EXPECT_EQ(T->VerticeColor(), 0xFF00FFFFu);
  EXPECT_EQ(T->RebuildCount(), LBuilt);
  // The grid of the last setting: 9 x 5 vertices, now in the static definition.
  EXPECT_EQ(DefVertices(T), 45);
  EXPECT_TRUE(DefOf(T)->IsStatic());
  EXPECT_EQ(T->MeshData()->VertexBuffer().Length(), 0);
}

TEST_F(TerrainTest, FiveSettersInsideAnUpdateBracketRebuildOnceAtItsEnd) {
  TVantrelTerrain* T = NewTerrain();
  T->BeginUpdate();
  T->SetResolutionX(16);
  T->SetResolutionY(16);
  T->SetHeightScale(2);
  T->SetTwoFace(true);
  T->SetHeightMap(HillsMap(64).get());
  EXPECT_EQ(T->RebuildCount(), 0);
  T->EndUpdate();
  EXPECT_EQ(T->RebuildCount(), 1);
  EXPECT_EQ(DefVertices(T), 2 * 17 * 17);
  // Outside a bracket the height map setter rebuilds twice: once from the bitmap's change
  // and once by itself.
  T->SetHeightMap(HillsMap(32).get());
  EXPECT_EQ(T->RebuildCount(), 3);
}

// Brackets that change nothing rebuild nothing: the terrain's own, nested, and its parent's,
// which a character opens around its every step. A change inside the parent's bracket
// still rebuilds once, at its end.
TEST_F(TerrainTest, ABracketThatChangesNothingRebuildsNothing) {
  auto* LParent = New<TDummy>(FRoot.get());
  TVantrelTerrain* T = NewTerrain();
  T->SetParent(LParent);
  T->SetXYResolution(8, 8);
  const int LBuilt = T->RebuildCount();
  T->BeginUpdate();
  T->BeginUpdate();
  T->EndUpdate();
  T->EndUpdate();
  for (int I = 0; I < 3; ++I) {
    LParent->BeginUpdate();
    LParent->EndUpdate();
  }
  EXPECT_EQ(T->RebuildCount(), LBuilt);
  LParent->BeginUpdate();
  T->SetHeightScale(3);
  T->SetTwoFace(true);
  EXPECT_EQ(T->RebuildCount(), LBuilt);
  LParent->EndUpdate();
  EXPECT_EQ(T->RebuildCount(), LBuilt + 1);
  EXPECT_EQ(DefVertices(T), 2 * 9 * 9);
  LParent->BeginUpdate();
  LParent->EndUpdate();
  EXPECT_EQ(T->RebuildCount(), LBuilt + 1);
  // An explicit rebuild inside the bracket takes the changes before it along: the bracket's
  // end rebuilds nothing more, and the rebuild keeps its own dynamic buffering.
  LParent->BeginUpdate();
  T->SetHeightScale(5);
  T->RebuildTerrain(false, false);
  EXPECT_EQ(T->RebuildCount(), LBuilt + 2);
  LParent->EndUpdate();
  EXPECT_EQ(T->RebuildCount(), LBuilt + 2);
  EXPECT_EQ(T->MeshData()->VertexBuffer().Length(), 2 * 9 * 9);
}

TEST_F(TerrainTest, StaticRebuildsLeaveTheGridInTheDefinitionAndDynamicOnesInTheMeshData) {
  TVantrelTerrain* T = NewTerrain();
  // Made in code and never built: nothing to decimate, and the message says why, with
  // the default decimation settings and with hostile ones alike.
  for (const float LRatio : {0.5f, 0.2f, -1.0f})
    EXPECT_EQ(testing::RaisedMessage([&] { T->Decimate(LRatio, 3, 0.0001f); }),
              "failed to decimate mesh: the terrain has no grid yet; it is built when it is loaded, when one of its "
              "settings changes or by RebuildTerrain (with StaticBuffering False to keep it for decimation)")
        << LRatio;
  EXPECT_EQ(DefVertices(T), 0);
  T->SetXYResolution(4, 4);
  T->RebuildTerrain(true, false);
  EXPECT_TRUE(DefOf(T)->IsStatic());
  EXPECT_EQ(DefVertices(T), 25);
  EXPECT_EQ(T->MeshData()->VertexBuffer().Length(), 0);
  // Decimating a static terrain finds no geometry to work on, and says why.
  EXPECT_EQ(testing::RaisedMessage([&] { T->Decimate(0.5f, 3, 0); }),
            "failed to decimate mesh: the terrain's grid was handed to the GPU (StaticBuffering), its mesh data is "
            "empty; rebuild it without static buffering (StaticBuffering False, or RebuildTerrain(False, ...)) to "
            "decimate it");
  EXPECT_EQ(DefVertices(T), 25);

  T->RebuildTerrain(false, false);
  EXPECT_FALSE(DefOf(T)->IsStatic());
  EXPECT_EQ(DefVertices(T), 25);
  EXPECT_EQ(T->MeshData()->VertexBuffer().Length(), 25);
  EXPECT_EQ(T->MeshData()->IndexBuffer().Length(), 96);
  EXPECT_EQ(testing::RaisedMessage([&] { T->Decimate(-1, 3, 0); }),
            "failed to decimate mesh: DecimateMesh() : unable to decimate mesh");
  // Dynamic, it decimates the mesh data it holds.
  T->Decimate(0.5f, 3, 0);
  EXPECT_LT(T->MeshData()->IndexBuffer().Length(), 96);
}

TEST_F(TerrainTest, AFormBuildsTheTerrainOnceInLoadedStaticAndUndecimated) {
  TObjectPtr<TBitmap> LMap = HillsMap(64);
  const std::string LForm = "object Terrain1: TVantrelTerrain\n"
                            "  Position.Y = 50.000000000000000000\n"
                            "  Width = 500.000000000000000000\n"
                            "  Height = 50.000000000000000000\n"
                            "  Depth = 500.000000000000000000\n"
                            "  ResolutionX = 16\n"
                            "  ResolutionY = 16\n"
                            "  HeightMap.PNG = {" +
                            HexBytes(LMap->SaveToPngBytes()) +
                            "}\n"
                            "  Smoothing = 2\n"
                            "  StaticBuffering = False\n"
                            "  AutoDecimate = True\n"
                            "end\n";
  auto* T = dynamic_cast<TVantrelTerrain*>(TReader::ReadComponent(LForm, nullptr, FRoot.get()));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->RebuildCount(), 1);
  EXPECT_EQ(T->HeightMap()->Width(), 64);
  EXPECT_EQ(T->Smoothing(), 2);
  EXPECT_TRUE(DefOf(T)->IsStatic());
  EXPECT_EQ(DefVertices(T), 17 * 17);
  // The next grid change follows the terrain's own settings: dynamic and decimated.
  TLogCapture LLog;
  T->SetHeightScale(0.5f);
  EXPECT_EQ(T->RebuildCount(), 2);
  EXPECT_FALSE(DefOf(T)->IsStatic());
  EXPECT_TRUE(LLog.Contains("DecimateMesh() : after decimating"));
  EXPECT_LT(T->MeshData()->IndexBuffer().Length(), 6 * 16 * 16);
  EXPECT_EQ(DefVertices(T), T->MeshData()->VertexBuffer().Length());
}

TEST_F(TerrainTest, RandomTerrainTakesTheGeneratorsMapAndNullChangesNothing) {
  TVantrelTerrain* T = NewTerrain();
  T->SetXYResolution(8, 8);
  const int LBuilt = T->RebuildCount();
  T->RandomTerrain(static_cast<TRandomTerrainAlgorithm*>(nullptr), true, false);
  EXPECT_EQ(T->RebuildCount(), LBuilt);
  EXPECT_TRUE(T->HeightMap()->IsEmpty());

  RandSeed(7);
  T->RandomTerrain(TRandomTerrainAlgorithmType::Mandelbrot, false, false);
  EXPECT_EQ(T->HeightMap()->Width(), 512);
  // One rebuild from the map's change, one asked for.
  EXPECT_EQ(T->RebuildCount(), LBuilt + 2);
  EXPECT_FALSE(DefOf(T)->IsStatic());
  const TBoundingBox LBox = T->MeshData()->BoundingBox();
  EXPECT_FLOAT_EQ(LBox.Top, -1.0f);  // white outside the set reaches the full height
}

}  // namespace
}  // namespace vantrel
