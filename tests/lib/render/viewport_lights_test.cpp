// The lights a scene draws with, changed after its first frame: each frame's picture is the
// one a scene made with those lights from the start shows, whatever the materials' shading
// programs were made for before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/context/context.h"
#include "lib/materials/lambert.h"
#include "lib/render/render_test_support.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "lib/scene/sphere.h"
#include "platform/fmx/forms.h"

namespace vantrel {
namespace {

using testing::SharedContextReady;

struct TLightSpec {
  TLightType Type;
  TAlphaColor Color;
  TPoint3D Position;
  bool Enabled = true;
};

// A form with a viewport that looks at a white sphere from 4 units in front, lit by the
// given lights.
class TLitSphere {
 public:
  static constexpr int Width = 96;
  static constexpr int Height = 72;

  explicit TLitSphere(const std::vector<TLightSpec>& ALights) {
    FForm = New<TForm>(static_cast<TComponent*>(&Application()));
    FForm->SetClientSize(Width, Height);
    FViewport = New<TVantrelViewport>(FForm);
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetManualRendering(true);
    auto* LCamera = New<TVantrelCamera>(FForm);
    LCamera->SetParent(FViewport);
    LCamera->Position()->SetPoint(TPoint3D(0, 0, -4));
    FViewport->SetCamera(LCamera);
    FViewport->SetUsingDesignCamera(false);
    auto* LMaterial = New<TVantrelLambertMaterialSource>(FForm);
    LMaterial->SetUseTexture0(false);
    LMaterial->SetColor(0xFFFFFFFF);
    FMaterial = LMaterial;
    auto* LSphere = New<TVantrelSphere>(FForm);
    FSphere = LSphere;
    LSphere->SetSubdivisionsAxes(32);
    LSphere->SetSubdivisionsHeight(24);
    LSphere->SetSize(2, 2, 2);
    LSphere->SetMaterialSource(LMaterial);
    LSphere->SetParent(FViewport);
    for (const TLightSpec& L : ALights) AddLight(L);
  }
  ~TLitSphere() { FreeAndNil(FForm); }
  TLitSphere(const TLitSphere&) = delete;
  TLitSphere& operator=(const TLitSphere&) = delete;

  TVantrelLight* AddLight(const TLightSpec& ASpec) {
    auto* LLight = New<TVantrelLight>(FForm);
    LLight->SetLightType(ASpec.Type);
    LLight->SetColor(ASpec.Color);
    LLight->Position()->SetPoint(ASpec.Position);
    LLight->SetSpotCutOff(25);
    LLight->SetEnabled(ASpec.Enabled);
    LLight->SetParent(FViewport);
    return LLight;
  }
  std::vector<TAlphaColor> Render() {
    FViewport->RenderManual();
    const TBitmap* B = FViewport->FrameBitmap();
    std::vector<TAlphaColor> LPixels;
    for (int Y = 0; Y < B->Height(); ++Y)
      for (int X = 0; X < B->Width(); ++X) LPixels.push_back(B->GetPixel(X, Y));
    return LPixels;
  }
  void Save(const std::string& APng) const { testing::SaveOpaque(*FViewport->FrameBitmap(), APng); }
  TVantrelSphere* Sphere() const { return FSphere; }
  TVantrelLambertMaterialSource* Material() const { return FMaterial; }
  TVantrelViewport* Viewport() const { return FViewport; }

 private:
  TForm* FForm = nullptr;
  TVantrelViewport* FViewport = nullptr;
  TVantrelSphere* FSphere = nullptr;
  TVantrelLambertMaterialSource* FMaterial = nullptr;
};

// The largest difference of one colour channel between two pictures of the same size.
int LargestDifference(const std::vector<TAlphaColor>& A, const std::vector<TAlphaColor>& B) {
  int LLargest = A.size() == B.size() ? 0 : 256;
  for (size_t I = 0; I < A.size() && I < B.size(); ++I)
    for (int LShift : {0, 8, 16}) LLargest = std::max(LLargest, std::abs(int((A[I] >> LShift) & 0xFF) - int((B[I] >> LShift) & 0xFF)));
  return LLargest;
}

class ViewportLightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  }
};

// Lights added, retyped (also to the type they have), switched off and on, and freed, each
// after frames were drawn with the lights before: every frame shows what a scene made with
// the lights of that moment shows at its first frame.
TEST_F(ViewportLightsTest, ThePictureFollowsLightsChangedAfterTheFirstFrame) {
  const TLightSpec LSun{TLightType::Directional, 0xFFFFFFFF, TPoint3D(0, 0, -5)};
  const TLightSpec LLamp{TLightType::Point, 0xFF00FF00, TPoint3D(0.6f, 0.4f, -2.2f)};
  std::vector<TLightSpec> LSpecs{LSun};
  TLitSphere LLive({});
  TVantrelLight* LFirst = LLive.AddLight(LSun);
  TVantrelLight* LSecond = nullptr;
  LLive.Render();
  std::vector<TAlphaColor> LBefore = LLive.Render();
  struct TStep {
    const char* Name;
    std::function<void()> Change;
    bool ChangesThePicture;
  };
  const std::vector<TStep> LSteps{
      {"point light added",
       [&] {
         LSecond = LLive.AddLight(LLamp);
         LSpecs.push_back(LLamp);
       },
       true},
      {"point light made a spot",
       [&] {
         LSecond->SetLightType(TLightType::Spot);
         LSpecs.back().Type = TLightType::Spot;
       },
       true},
      {"spot set to spot again", [&] { LSecond->SetLightType(TLightType::Spot); }, false},
      {"spot made a point again",
       [&] {
         LSecond->SetLightType(TLightType::Point);
         LSpecs.back().Type = TLightType::Point;
       },
       true},
      {"first light switched off",
       [&] {
         LFirst->SetEnabled(false);
         LSpecs.front().Enabled = false;
       },
       true},
      {"first light switched off again", [&] { LFirst->SetEnabled(false); }, false},
      {"first light on again",
       [&] {
         LFirst->SetEnabled(true);
         LSpecs.front().Enabled = true;
       },
       true},
      {"point light freed",
       [&] {
         FreeAndNil(LSecond);
         LSpecs.pop_back();
       },
       true},
      {"first light retyped to a point",
       [&] {
         LFirst->SetLightType(TLightType::Point);
         LSpecs.front().Type = TLightType::Point;
       },
       true},
  };
  for (const TStep& S : LSteps) {
    SCOPED_TRACE(S.Name);
    S.Change();
    const std::vector<TAlphaColor> LNow = LLive.Render();
    TLitSphere LFresh(LSpecs);
    const std::vector<TAlphaColor> LExpected = LFresh.Render();
    if (LargestDifference(LNow, LExpected) > 1) {
      LLive.Save(std::string("viewport_lights_live_") + S.Name + ".png");
      LFresh.Save(std::string("viewport_lights_fresh_") + S.Name + ".png");
    }
    EXPECT_LE(LargestDifference(LNow, LExpected), 1);
    if (S.ChangesThePicture)
      EXPECT_GT(LargestDifference(LNow, LBefore), 8);
    else
      EXPECT_EQ(LargestDifference(LNow, LBefore), 0);
    LBefore = LNow;
  }
}

// One material drawn by two viewports with different lights, frame after frame: each
// picture shows its own viewport's lights, and once both were drawn no further program is
// made for either.
TEST_F(ViewportLightsTest, OneMaterialDrawnUnderTwoSetsOfLightsShowsEachItsOwn) {
  const std::vector<TLightSpec> LSunOnly{{TLightType::Directional, 0xFFFFFFFF, TPoint3D(0, 0, -5)}};
  const std::vector<TLightSpec> LLamps{{TLightType::Point, 0xFF00FF00, TPoint3D(0.6f, 0.4f, -2.2f)},
                                       {TLightType::Spot, 0xFFFF0000, TPoint3D(-0.6f, 0, -2.5f)}};
  TLitSphere LFirst(LSunOnly), LSecond(LLamps);
  const std::vector<TAlphaColor> LSunPicture = TLitSphere(LSunOnly).Render();
  const std::vector<TAlphaColor> LLampsPicture = TLitSphere(LLamps).Render();
  ASSERT_GT(LargestDifference(LSunPicture, LLampsPicture), 8);
  LSecond.Sphere()->SetMaterialSource(LFirst.Material());
  int LPrograms = -1;
  for (int LRound = 0; LRound < 3; ++LRound) {
    SCOPED_TRACE(LRound);
    EXPECT_LE(LargestDifference(LFirst.Render(), LSunPicture), 1);
    EXPECT_LE(LargestDifference(LSecond.Render(), LLampsPicture), 1);
    if (LRound > 0) {
      EXPECT_EQ(TVantrelContext::ProgramCount(), LPrograms);
    }
    LPrograms = TVantrelContext::ProgramCount();
  }
}

// One material drawn by six viewports, each with lights of its own (nine lights in one of
// them), round after round: every picture shows its own viewport's lights, no program is
// made after the first round, and none is left when the material goes.
TEST_F(ViewportLightsTest, OneMaterialUnderMoreLightSetsThanItKeepsProgramsForShowsEachAndLeaksNone) {
  const TLightSpec LSun{TLightType::Directional, 0xFFFFFFFF, TPoint3D(0, 0, -5)};
  const TLightSpec LLamp{TLightType::Point, 0xFF00FF00, TPoint3D(0.6f, 0.4f, -2.2f)};
  const TLightSpec LSpot{TLightType::Spot, 0xFFFF0000, TPoint3D(-0.6f, 0, -2.5f)};
  std::vector<TLightSpec> LNine;
  for (int I = 0; I < 9; ++I)
    LNine.push_back({TLightType::Point, 0xFF202020, TPoint3D(-1.2f + 0.3f * float(I), 0.5f, -2.5f)});
  const std::vector<std::vector<TLightSpec>> LSets{{LSun}, {LLamp}, {LSpot}, {LSun, LLamp}, {LLamp, LSpot}, LNine};
  std::vector<std::vector<TAlphaColor>> LExpected;
  for (const auto& LSet : LSets) LExpected.push_back(TLitSphere(LSet).Render());
  const int LBefore = TVantrelContext::ProgramCount();
  // The scenes freed with the material's first (the material goes before the viewports that
  // draw with it) or last.
  for (bool LMaterialFirst : {true, false}) {
    SCOPED_TRACE(LMaterialFirst ? "material freed first" : "material freed last");
    std::vector<std::unique_ptr<TLitSphere>> LScenes;
    for (const auto& LSet : LSets) LScenes.push_back(std::make_unique<TLitSphere>(LSet));
    for (size_t I = 1; I < LScenes.size(); ++I) LScenes[I]->Sphere()->SetMaterialSource(LScenes[0]->Material());
    int LPrograms = -1;
    for (int LRound = 0; LRound < 3; ++LRound) {
      for (size_t I = 0; I < LScenes.size(); ++I) {
        SCOPED_TRACE(::testing::Message() << "round " << LRound << ", scene " << I);
        const std::vector<TAlphaColor> LNow = LScenes[I]->Render();
        if (LargestDifference(LNow, LExpected[I]) > 1) LScenes[I]->Save("viewport_lights_cycle_" + std::to_string(I) + ".png");
        EXPECT_LE(LargestDifference(LNow, LExpected[I]), 1);
      }
      if (LRound > 0) {
        EXPECT_EQ(TVantrelContext::ProgramCount(), LPrograms);
      }
      LPrograms = TVantrelContext::ProgramCount();
    }
    if (LMaterialFirst)
      LScenes.front().reset();
    else
      while (LScenes.size() > 1) LScenes.pop_back();
    LScenes.clear();
    EXPECT_LE(TVantrelContext::ProgramCount(), LBefore);
  }
}

// Fog switched on and off, its mode and settings changed, each after frames were drawn
// (also set to what it is), and one material shared by a foggy and a clear viewport: every
// frame shows what a scene made with that fog shows at its first frame.
TEST_F(ViewportLightsTest, ThePictureFollowsFogChangedAfterTheFirstFrame) {
  const std::vector<TLightSpec> LSun{{TLightType::Directional, 0xFFFFFFFF, TPoint3D(0, 0, -5)}};
  struct TFog {
    bool On = false;
    TVantrelFogMode Mode = fmLinear;
    float Density = 0.2f;
  };
  auto Apply = [](TLitSphere& AScene, const TFog& AFog) {
    TVantrelViewport* V = AScene.Viewport();
    V->SetFogColor(0xFF3060C0);
    V->SetFogStart(2);
    V->SetFogEnd(6);
    V->SetFogMode(AFog.Mode);
    V->SetFogDensity(AFog.Density);
    V->SetFog(AFog.On);
  };
  auto Fresh = [&](const TFog& AFog) {
    TLitSphere LScene(LSun);
    Apply(LScene, AFog);
    return LScene.Render();
  };
  TLitSphere LLive(LSun);
  Apply(LLive, {});
  LLive.Render();
  const TFog LSteps[] = {{true, fmLinear}, {true, fmLinear}, {true, fmExp}, {true, fmExp2},
                         {true, fmExp2, 0.4f}, {false, fmExp2, 0.4f}, {false, fmLinear}, {true, fmLinear}};
  for (const TFog& LFog : LSteps) {
    SCOPED_TRACE(::testing::Message() << "fog " << LFog.On << " mode " << int(LFog.Mode) << " density " << LFog.Density);
    Apply(LLive, LFog);
    const std::vector<TAlphaColor> LNow = LLive.Render();
    EXPECT_LE(LargestDifference(LNow, Fresh(LFog)), 1);
  }
  // The foggy scene and a clear one drawing with its material, in turns.
  TLitSphere LClear(LSun);
  LClear.Sphere()->SetMaterialSource(LLive.Material());
  const std::vector<TAlphaColor> LFoggy = Fresh({true, fmLinear}), LPlain = Fresh({});
  ASSERT_GT(LargestDifference(LFoggy, LPlain), 8);
  for (int LRound = 0; LRound < 2; ++LRound) {
    EXPECT_LE(LargestDifference(LLive.Render(), LFoggy), 1);
    EXPECT_LE(LargestDifference(LClear.Render(), LPlain), 1);
  }
}

}  // namespace
}  // namespace vantrel
