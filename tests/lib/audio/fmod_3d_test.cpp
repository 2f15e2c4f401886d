// Sound in space: attenuation between the minimum and maximum distance, panning
// along the listener's right, cones, occlusion by geometry and 3D reverb zones.
#include <cstring>
#include <limits>

#include "audio_test_support.h"
#include "lib/audio/fmod_geometry.h"
#include "lib/audio/fmod_reverb3d.h"

namespace vantrel::testing {
namespace {

class T3DTest : public TAudioTest {
 protected:
  // The level of both sides after the channel settled at its place.
  std::pair<float, float> Level(TVantrelFMODChannel& AChannel, const TPoint3D& APosition) {
    AChannel.Set_3DAttributes({APosition, {}, {}});
    Mix(TestBlock * 2);
    return {Left().back(), Right().back()};
  }
};

TEST_F(T3DTest, LevelFallsInverselyWithDistanceBetweenMinAndMax) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_3D | FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  LChannel->Set_3DMinMaxDistance({1, 10});
  const float LReference = Level(*LChannel, {0, 0, 1}).first;
  ASSERT_GT(LReference, 0.1f);
  const std::pair<float, float> Cases[] = {{0.5f, 1}, {2, 0.5f}, {4, 0.25f}, {10, 0.1f}, {40, 0.1f}};
  for (const auto& [LDistance, LGain] : Cases) {
    const auto [L, R] = Level(*LChannel, {0, 0, LDistance});
    EXPECT_NEAR(L / LReference, LGain, 1e-3) << "distance " << LDistance;
    EXPECT_NEAR(L, R, 1e-6);  // straight ahead: both sides alike
  }
}

TEST_F(T3DTest, ASourceOnTheListenersRightIsHeardOnTheRight) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_3D | FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  // Forward -z and up +y: right = forward x up = +x.
  System->Set3DListenerAttributes(0, {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}});
  const auto [LRightL, LRightR] = Level(*LChannel, {3, 0, 0});
  EXPECT_GT(LRightR, 0.1f);
  EXPECT_LT(LRightL, LRightR * 0.1f);
  const auto [LLeftL, LLeftR] = Level(*LChannel, {-3, 0, 0});
  EXPECT_GT(LLeftL, 0.1f);
  EXPECT_LT(LLeftR, LLeftL * 0.1f);
  EXPECT_EQ(System->Get3DListenerAttributes(0)._Forward.Z, -1.0f);
  EXPECT_THROW(System->Get3DListenerAttributes(1), Exception);
}

TEST_F(T3DTest, SpreadWidensASourceUntilItIsHeardAllAround) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_3D | FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  System->Set3DListenerAttributes(0, {{0, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}});
  const auto [LPointL, LPointR] = Level(*LChannel, {3, 0, 0});
  LChannel->Set_3DSpread(90);
  const auto [LWideL, LWideR] = Level(*LChannel, {3, 0, 0});
  LChannel->Set_3DSpread(360);
  const auto [LAllL, LAllR] = Level(*LChannel, {3, 0, 0});
  // The far side gets more of the source the wider it is, nearly as much as the
  // near side when it surrounds the listener.
  EXPECT_LT(LPointL, LPointR * 0.1f);
  EXPECT_GT(LWideL, LPointL + 0.005f);
  EXPECT_LT(LWideL, LWideR);
  EXPECT_GT(LAllL, LWideL * 2);
  EXPECT_GT(LAllL, 0.7f * LAllR);
  EXPECT_EQ(LChannel->_3DSpread(), 360.0f);
}

TEST_F(T3DTest, ASourceFacingAwayIsHeardAtItsOutsideVolume) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_3D | FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  LChannel->Set_3DConeSettings({60, 90, 0.25f});
  LChannel->Set_3DConeOrientation({0, 0, -1});  // towards the listener at the origin
  const float LFacing = Level(*LChannel, {0, 0, 1}).first;
  LChannel->Set_3DConeOrientation({0, 0, 1});
  const float LAway = Level(*LChannel, {0, 0, 1}).first;
  EXPECT_NEAR(LAway / LFacing, 0.25f, 1e-3);
}

TEST_F(T3DTest, GeometryBetweenListenerAndSourceOccludesIt) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_3D | FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  const float LOpen = Level(*LChannel, {0, 0, 4}).first;

  auto LWall = System->CreateGeometry(4, 16);
  EXPECT_EQ(LWall->SystemObject(), nullptr);
  TVantrelFMODPolygon LPolygon{0.75f, 0.5f, true, 4, {{-5, -5, 2}, {5, -5, 2}, {5, 5, 2}, {-5, 5, 2}}, {-1}};
  LWall->AddPolygon(LPolygon);
  EXPECT_EQ(LPolygon.PolygonIndex[0], 0);
  TVantrelFMODGeometryOcclusion LOcclusion;
  System->GetGeometryOcclusion({0, 0, 0}, {0, 0, 4}, LOcclusion);
  EXPECT_NEAR(LOcclusion.Direct, 0.75f, 1e-6);
  EXPECT_NEAR(LOcclusion.Reverb, 0.5f, 1e-6);
  EXPECT_NEAR(Level(*LChannel, {0, 0, 4}).first / LOpen, 0.25f, 1e-3);

  // One-sided: it occludes sound reaching its front (the side its vertices run
  // counter-clockwise on, here +z, the source's side), and lets sound pass the other way.
  LWall->SetPolygonAttributes(0, {0.75f, 0.5f, false});
  System->GetGeometryOcclusion({0, 0, 0}, {0, 0, 4}, LOcclusion);
  EXPECT_NEAR(LOcclusion.Direct, 0.75f, 1e-6);
  LWall->SetPolygonVertex(0, 1, {-5, 5, 2});
  LWall->SetPolygonVertex(0, 3, {5, -5, 2});
  System->GetGeometryOcclusion({0, 0, 0}, {0, 0, 4}, LOcclusion);
  EXPECT_EQ(LOcclusion.Direct, 0.0f);
  LWall->SetActive(false);
  EXPECT_NEAR(Level(*LChannel, {0, 0, 4}).first / LOpen, 1.0f, 1e-3);

  // What Save writes, LoadGeometry reads back.
  TVantrelFMODPolygon LSecond{0.1f, 0.2f, true, 3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}};
  LWall->AddPolygon(LSecond);
  int32_t LSize = 0;
  LWall->Save(nullptr, &LSize);
  std::vector<uint8_t> LData(static_cast<size_t>(LSize));
  LWall->Save(LData.data(), &LSize);
  auto LCopy = System->LoadGeometry(LData.data(), LSize);
  EXPECT_EQ(LCopy->NumPolygons(), 2);
  EXPECT_EQ(LCopy->GetPolygonVertex(1, 1).X, 1.0f);
  EXPECT_EQ(LCopy->MaxPolygons().MaxVertices, 16);
  EXPECT_FALSE(LCopy->Active());
  LData.pop_back();
  EXPECT_THROW(System->LoadGeometry(LData.data(), LSize - 1), Exception);
  // Counts that promise more vertices than the data holds are refused before anything
  // is made for them (room for two billion vertices was once sought first).
  LData.push_back(0);
  std::vector<uint8_t> LHostile = LData;
  const int32_t LMost = std::numeric_limits<int32_t>::max();
  std::memcpy(&LHostile[12], &LMost, sizeof LMost);                   // the vertices it may hold
  const int32_t LPromised = LMost - 3;
  std::memcpy(&LHostile[72 + 12], &LPromised, sizeof LPromised);     // its first polygon's
  EXPECT_EQ(MessageOf([&] { System->LoadGeometry(LHostile.data(), LSize); }), FMODErrorString(FMOD_ERR_FORMAT));
  std::memcpy(&LHostile[72 + 12], &LData[72 + 12], sizeof LPromised);
  EXPECT_EQ(System->LoadGeometry(LHostile.data(), LSize)->NumPolygons(), 2);  // the counts alone are no fault
  // No more than the geometry was made for.
  TVantrelFMODPolygon LLarge{0, 0, true, 3, {{0, 0, 0}, {1, 0, 0}}, {}};
  EXPECT_THROW(LCopy->AddPolygon(LLarge), EArgumentOutOfRangeException);

  void* LHandle = LCopy->InternalHandle();
  LCopy.reset();
  EXPECT_EQ(FMOD_Geometry_SetActive(LHandle, 1), FMOD_ERR_INVALID_HANDLE);
}

// A geometry never holds a vertex its saved block could not give back: a vertex that is
// not finite is refused, and the largest floats are saved and read back as they are.
TEST_F(T3DTest, AGeometryRefusesVerticesItCouldNotLoadAgain) {
  constexpr float LMax = std::numeric_limits<float>::max();
  const float LBad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
  auto LWall = System->CreateGeometry(2, 8);
  TVantrelFMODPolygon LPolygon{0.5f, 0.5f, true, 3, {{0, 0, 0}, {LMax, 0, 0}, {0, -LMax, 0}}, {}};
  LWall->AddPolygon(LPolygon);
  for (float LValue : LBad) {
    SCOPED_TRACE(LValue);
    EXPECT_THROW(LWall->SetPolygonVertex(0, 2, {0, LValue, 0}), Exception);
    TVantrelFMODPolygon LOther{0.5f, 0.5f, true, 3, {{0, 0, 0}, {1, 0, 0}, {0, 0, LValue}}, {}};
    EXPECT_THROW(LWall->AddPolygon(LOther), Exception);
  }
  EXPECT_EQ(LWall->NumPolygons(), 1);
  EXPECT_EQ(LWall->GetPolygonVertex(0, 2).Y, -LMax);
  int32_t LSize = 0;
  LWall->Save(nullptr, &LSize);
  std::vector<uint8_t> LData(static_cast<size_t>(LSize));
  LWall->Save(LData.data(), &LSize);
  auto LCopy = System->LoadGeometry(LData.data(), LSize);
  EXPECT_EQ(LCopy->GetPolygonVertex(0, 1).X, LMax);
  EXPECT_EQ(LCopy->GetPolygonVertex(0, 2).Y, -LMax);
}

TEST_F(T3DTest, AReverbZoneAroundTheListenerLeavesATail) {
  auto LClick = MakeSound(240, ConstantWave(0.8), FMOD_3D);
  auto LChannel = Play(LClick);
  LChannel->Set_3DAttributes({{0, 0, 1}, {}, {}});
  Mix(TestRate / 4);
  EXPECT_EQ(Peak(Left(), 480, Left().size()), 0.0f);  // dry: nothing after the click

  auto LZone = System->CreateReverb3D();
  EXPECT_EQ(LZone->SystemObject(), nullptr);
  LZone->Set_3DAttributes({{0, 0, 0}, 5, 20});
  LZone->SetProperties({1500, 7, 11, 5000, 50, 100, 100, 250, 0, 20000, 50, 0});
  EXPECT_EQ(LZone->_3DAttributes().MaxDistance, 20.0f);
  const size_t LFrom = Left().size();
  auto LAgain = Play(LClick);
  LAgain->Set_3DAttributes({{0, 0, 1}, {}, {}});
  Mix(TestRate / 4);
  const auto L = Left();
  EXPECT_GT(Peak(L, LFrom + 2400, L.size()), 1e-3f);  // the reverb rings on after the click
}

}  // namespace
}  // namespace vantrel::testing
