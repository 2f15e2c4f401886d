// The passes that draw the scene again from another point of view: the mirror, the
// refraction below a surface and the six faces of the environment cube.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/controller_passes_environment.h"
#include "lib/render/controller_passes_reflection.h"
#include "lib/render/controller_passes_refraction.h"
#include "lib/render/render_test_support.h"
#include "lib/scene/camera.h"
#include "lib/scene/cube.h"
#include "lib/scene/light.h"
#include "lib/scene/sphere.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

class ScenePassTest : public testing::ViewportTest {
 protected:
  // A red sphere above the plane y = 0 (negative y is up) and a blue one below it, seen
  // from above and in front.
  void MakeTwoSpheres() {
    MakeScene(0xFFFF0000);
    FSphere->Position()->SetPoint(TPoint3D(0, -1.5f, 0));
    FBelow = Add<TVantrelSphere>(0xFF0000FF, TPoint3D(0, 1.5f, 0), TPoint3D(2, 2, 2));
    FCamera->Position()->SetPoint(TPoint3D(0, -2, -8));
  }

  // The pass's own picture.
  TObjectPtr<TBitmap> PassPicture(TVantrelRenderPassController* APass) {
    TObjectPtr<TBitmap> B(New<TBitmap>());
    APass->Renderer()->SharedContext()->CopyToBitmap(B.get());
    return B;
  }

  static int Count(const TBitmap& B, bool ARed) {
    int N = 0;
    for (int Y = 0; Y < B.Height(); ++Y)
      for (int X = 0; X < B.Width(); ++X) {
        const TAlphaColor C = B.GetPixel(X, Y);
        const int R = testing::Red(C), Bl = testing::Blue(C);
        if (ARed ? (R > 60 && R > Bl * 2) : (Bl > 60 && Bl > R * 2)) ++N;
      }
    return N;
  }

  TVantrelSphere* FBelow = nullptr;
};

TEST_F(ScenePassTest, RefractionKeepsWhatLiesBelowTheSurface) {
  MakeTwoSpheres();
  auto* P = New<TVantrelRenderPassRefraction>(FForm, std::string("refraction"));
  P->SetViewport(FViewport);
  EXPECT_EQ(P->GetTextureMatrix(nullptr, false), P->GetTextureMatrix(nullptr, true));
  RenderOnce();
  TObjectPtr<TBitmap> LClipped = PassPicture(P);
  testing::SaveOpaque(*LClipped, "render_refraction_clipped.png");
  EXPECT_GT(Count(*LClipped, false), 100) << "the sphere below the surface is there";
  EXPECT_EQ(Count(*LClipped, true), 0) << "the one above is clipped away";
  P->SetClippingEnabled(false);
  RenderOnce();
  TObjectPtr<TBitmap> LAll = PassPicture(P);
  EXPECT_GT(Count(*LAll, true), 100);
  EXPECT_GT(Count(*LAll, false), 100);
  // The cut-off moves the plane against the normal: the sphere above comes back.
  P->SetClippingEnabled(true);
  P->SetSurfaceCutOff(3);
  RenderOnce();
  EXPECT_GT(Count(*PassPicture(P), true), 100);
  // The viewport's picture is untouched by the pass.
  EXPECT_GT(Count(*FViewport->FrameBitmap(), true), 100);
}

// A refraction pass whose set-up fails in every frame.
class TFailingRefraction : public TVantrelRenderPassRefraction {
 public:
  using TVantrelRenderPassRefraction::TVantrelRenderPassRefraction;
  void SetupMatrices(TContext3D* AContext) override {
    (void)AContext;
    throw Exception("no matrices today");
  }
};

TEST_F(ScenePassTest, AFailingRefractionSetUpIsLoggedAndTheFrameGoesOn) {
  MakeTwoSpheres();
  auto* P = New<TFailingRefraction>(FForm, std::string("refraction"));
  P->SetViewport(FViewport);
  TLogCapture LLog;
  RenderOnce();
  RenderOnce();
  EXPECT_EQ(LLog.Count("TVantrelRenderPassRefraction.DoOnRenderPass: no matrices today"), 2);
  EXPECT_GT(Count(*FViewport->FrameBitmap(), true), 100) << "the frame is drawn";
}

TEST_F(ScenePassTest, ReflectionShowsWhatIsAboveTheMirrorSeenFromBelow) {
  MakeTwoSpheres();
  auto* P = New<TVantrelRenderPassReflection>(FForm, std::string("mirror"));
  P->SetViewport(FViewport);
  RenderOnce();
  TObjectPtr<TBitmap> LPicture = PassPicture(P);
  testing::SaveOpaque(*LPicture, "render_reflection.png");
  EXPECT_GT(Count(*LPicture, true), 50) << "the sphere above the mirror is reflected";
  EXPECT_EQ(Count(*LPicture, false), 0) << "the sphere below the mirror is clipped away";
  EXPECT_EQ(P->Camera(), FCamera) << "the viewport's camera is taken once";
  EXPECT_EQ(FViewport->Camera(), FCamera) << "and given back after the pass";
  EXPECT_GT(P->AngleOfView(), 1) << "the mirror's angle of view is in degrees";
  // A normal given through the writer is normalised.
  TPosition3D LNormal(TPoint3D(0, -3, 0));
  P->SetMirrorNormal(&LNormal);
  EXPECT_EQ(P->MirrorNormal()->Point(), TPoint3D(0, -1, 0));
}

// The mirror draws through its own camera for a moment; every way the viewport may be set up
// to look at the scene is what it was afterwards.
TEST_F(ScenePassTest, AMirrorLeavesTheViewportsCamerasAsTheyWere) {
  MakeTwoSpheres();
  struct {
    bool UsingDesignCamera;
    bool WithCamera;
  } const LCases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& C : LCases) {
    SCOPED_TRACE(Format("design camera %d, camera %d", int(C.UsingDesignCamera), int(C.WithCamera)));
    FViewport->SetCamera(C.WithCamera ? FCamera : nullptr);
    FViewport->SetUsingDesignCamera(C.UsingDesignCamera);
    TVantrelSmoothCameraController* LController = FViewport->GetDesignCameraController();
    const bool LLinked = LController->Viewport() == FViewport;
    const bool LEnabled = LController->Enabled();
    TCamera* LCurrent = FViewport->CurrentCamera();
    auto* P = New<TVantrelRenderPassReflection>(FForm, std::string("mirror"));
    P->SetViewport(FViewport);
    RenderOnce();
    RenderOnce();
    EXPECT_EQ(P->FrameCount(), 2u);
    EXPECT_EQ(FViewport->UsingDesignCamera(), C.UsingDesignCamera);
    EXPECT_EQ(FViewport->Camera(), C.WithCamera ? FCamera : nullptr);
    EXPECT_EQ(FViewport->CurrentCamera(), LCurrent);
    EXPECT_EQ(FViewport->PassCamera(), nullptr);
    EXPECT_EQ(LController->Viewport() == FViewport, LLinked);
    EXPECT_EQ(LController->Enabled(), LEnabled);
    EXPECT_EQ(P->Camera(), LCurrent) << "the mirror reflects what the viewport looks through";
    P->Free();
  }
}

// A pass whose drawing fails still gives the viewport its own camera back.
TEST_F(ScenePassTest, AMirrorWhoseDrawingFailsGivesTheCameraBack) {
  MakeTwoSpheres();
  auto* P = New<TVantrelRenderPassReflection>(FForm, std::string("mirror"));
  P->SetViewport(FViewport);
  FSphere->OnRender = [](TObject*, TContext3D*) { throw Exception("the sphere refuses to draw"); };
  EXPECT_EQ(testing::RaisedMessage([&] { RenderOnce(); }), "the sphere refuses to draw");
  EXPECT_EQ(FViewport->PassCamera(), nullptr);
  EXPECT_EQ(FViewport->CurrentCamera(), FCamera);
}

TEST_F(ScenePassTest, AnEnvironmentLargerThanTheContextsCubeMapsIsRefused) {
  MakeScene();
  auto* P = New<TVantrelRenderPassEnvironment>(FForm, std::string("env"));
  P->SetMapSize(16);
  P->SetViewport(FViewport);
  RenderOnce();
  TVantrelTextureBitmap* LCubeMap = P->CubeMap();
  TRenderer* LRenderer = P->Renderer();
  const int LContexts = LRenderer->ContextCreations();
  const int LMax = TVantrelContext::PlatformClass()->PlatformMaxCubeMapTextureSize();
  ASSERT_GT(LMax, 0);
  const std::string LPrefix = "TVantrelRenderPassEnvironment: MapSize ";
  for (int LSize : {40000, LMax + 1, 2 * LMax, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(LSize);
    EXPECT_EQ(testing::RaisedMessage([&] { P->SetMapSize(LSize); }),
              Format("TVantrelRenderPassEnvironment: MapSize %d exceeds the largest cube map of %d pixels", LSize, LMax));
    EXPECT_EQ(testing::RaisedMessage([&] { P->SetViewportSize(TPoint(1, LSize)); }).rfind(LPrefix, 0), 0u);
    EXPECT_EQ(testing::RaisedMessage([&] { P->SetViewportWidth(LSize); }).rfind(LPrefix, 0), 0u);
    EXPECT_EQ(P->ViewportSize(), TPoint(16, 16));
    EXPECT_EQ(P->CubeMap(), LCubeMap);
    EXPECT_EQ(P->Renderer(), LRenderer);
    EXPECT_EQ(LRenderer->ContextCreations(), LContexts) << "nothing was made for the refused size";
  }
  P->SetMapSize(32);
  EXPECT_EQ(P->ViewportSize(), TPoint(32, 32));
  RenderOnce();
  EXPECT_EQ(P->CubeMap()->Width(), 32);
}

// An environment whose cube map cannot be made at one size, as when the GL memory runs out.
class TStarvedEnvironment : public TVantrelRenderPassEnvironment {
 public:
  void DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                  TVantrelTextureBitmap*& ATexture) override {
    if (ASize.X == FailingSize) throw EContext3DException("no memory for the cube map");
    TVantrelRenderPassEnvironment::DoOnCreateCompositeTexture(ASender, ASize, AScale, ATexture);
  }
  int FailingSize = 0;
};

// A map size the context fails to make is refused with its error; the pass keeps the map it
// had and the frames keep coming.
TEST_F(ScenePassTest, AMapSizeTheContextCannotMakeKeepsTheMapItHad) {
  MakeScene();
  auto* P = New<TStarvedEnvironment>(FForm, std::string("env"));
  P->SetMapSize(16);
  P->SetViewport(FViewport);
  RenderOnce();
  ASSERT_NE(P->CubeMap(), nullptr);
  P->FailingSize = 64;
  TLogCapture LLog;
  const std::function<void()> LWrites[] = {[&] { P->SetMapSize(64); }, [&] { P->SetViewportSize(TPoint(64, 64)); },
                                           [&] { P->SetViewportWidth(50); }};
  for (const auto& LWrite : LWrites) {
    EXPECT_EQ(testing::RaisedMessage(LWrite).rfind("Failed to create renderer composite texture - no memory", 0), 0u);
    EXPECT_EQ(P->MapSize(), 16);
    EXPECT_EQ(P->ViewportSize(), TPoint(16, 16));
    ASSERT_NE(P->CubeMap(), nullptr);
    EXPECT_EQ(P->CubeMap()->Width(), 16);
    P->InvalidateEnvironment();
    const unsigned LFrames = P->FrameCount();
    ASSERT_EQ(testing::RaisedMessage([&] { RenderOnce(); }), "");
    EXPECT_EQ(P->FrameCount(), LFrames + 1);
  }
  EXPECT_EQ(LLog.Count("<ERROR>"), 0);
  P->FailingSize = 0;
  P->SetMapSize(64);
  RenderOnce();
  EXPECT_EQ(P->CubeMap()->Width(), 64);
}

TEST_F(ScenePassTest, AStaticEnvironmentDrawsItsSixFacesOnce) {
  MakeScene();
  auto* P = New<TVantrelRenderPassEnvironment>(FForm, std::string("env"));
  EXPECT_EQ(P->Iterations(), 6);
  P->SetMapSize(100);
  EXPECT_EQ(P->ViewportSize(), TPoint(128, 128));
  P->SetViewportSize(TPoint(300, 200));
  EXPECT_EQ(P->ViewportSize(), TPoint(512, 512));
  P->SetMapSize(16);
  P->SetIsDynamic(false);
  P->SetViewport(FViewport);
  ASSERT_NE(P->CubeMap(), nullptr);
  EXPECT_EQ(P->CubeMap()->Kind(), TVantrelTextureKind::CubeMap);
  auto* LContext = static_cast<TVantrelContext*>(P->Renderer()->SharedContext());
  RenderOnce();
  EXPECT_EQ(P->FacesDrawn(), 6);
  EXPECT_FALSE(P->Enabled()) << "a static environment switches itself off";
  EXPECT_EQ(P->EmbeddedLight()->Enabled(), false);
  EXPECT_EQ(LContext->ShaderLights().size(), 1u) << "the embedded light left the context";
  RenderOnce();
  EXPECT_EQ(P->FacesDrawn(), 6);
  P->InvalidateEnvironment();
  EXPECT_TRUE(P->Enabled());
  RenderOnce();
  EXPECT_EQ(P->FacesDrawn(), 12);
  EXPECT_EQ(P->Camera()->Position()->Point(), TPoint3D(0, 0, 0)) << "the camera is back where it stood";
  // The target is left out of its own environment, and drawn again when another is chosen.
  P->SetTarget(FSphere);
  EXPECT_TRUE(P->IsControlIgnored(FSphere));
  P->SetTarget(nullptr);
  EXPECT_FALSE(P->IsControlIgnored(FSphere));
}


// ---- what a material shows of the passes ------------------------------------------------

class ScenePassMaterialTest : public ScenePassTest {
 protected:
  // A grey floor whose top lies in the plane y = 0, a red ball resting just above it and a
  // green one above the red, seen from above and in front.
  void MakeFloorAndBalls() {
    MakeScene(0xFFFF0000);
    FSphere->SetSize(1.2f, 1.2f, 1.2f);
    FSphere->Position()->SetPoint(TPoint3D(0, -0.9f, 0));
    FGreen = Add<TVantrelSphere>(0xFF00FF00, TPoint3D(0, -2.3f, 0), TPoint3D(1.2f, 1.2f, 1.2f));
    FFloor = Add<TVantrelCube>(0xFFFFFFFF, TPoint3D(0, 0.01f, 0), TPoint3D(20, 0.02f, 20), &FFloorMaterial);
    FCamera->Position()->SetPoint(TPoint3D(0, -3, -7));
    FCamera->SetTarget(FFloor);
    FLight->SetLightType(TLightType::Point);
    FLight->Position()->SetPoint(TPoint3D(0, -8, -6));
    // A second light below the floor shows the balls' lower sides, which the mirror shows.
    auto* LBelow = New<TVantrelLight>(FForm);
    LBelow->SetLightType(TLightType::Point);
    LBelow->Position()->SetPoint(TPoint3D(0, 4, -6));
    LBelow->SetParent(FViewport);
  }

  TVantrelSphere* FGreen = nullptr;
  TVantrelCube* FFloor = nullptr;
  TVantrelLambertMaterialSource* FFloorMaterial = nullptr;
};

bool Reddish(TAlphaColor C) { return testing::Red(C) > 12 && testing::Red(C) > 2 * (testing::Green(C) + testing::Blue(C)); }
bool Greenish(TAlphaColor C) { return testing::Green(C) > 12 && testing::Green(C) > 2 * (testing::Red(C) + testing::Blue(C)); }

TEST_F(ScenePassMaterialTest, AMirrorFloorShowsTheBallsReflectedWhereAMirrorWould) {
  MakeFloorAndBalls();
  const int X = FormWidth / 2;
  // Below the balls there is nothing red or green without the mirror.
  RenderOnce();
  const int LFloorTop = int(FViewport->WorldToScreen(TPoint3D(0, 0, 0)).Y) + 2;
  const TBitmap* B = FViewport->FrameBitmap();
  for (int Y = LFloorTop; Y < B->Height(); ++Y) ASSERT_FALSE(Reddish(B->GetPixel(X, Y)) || Greenish(B->GetPixel(X, Y))) << Y;

  auto* P = New<TVantrelRenderPassReflection>(FForm, std::string("mirror"));
  P->SetViewport(FViewport);
  P->IgnoreControl(FFloor);
  FFloorMaterial->SetReflections(true);
  FFloorMaterial->SetReflectionPower(1);
  FFloorMaterial->SetReflectionPass(P);
  RenderOnce();
  testing::SaveOpaque(*FViewport->FrameBitmap(), "render_reflection_mirror_floor.png");
  // Each ball's image in the floor is centred where its mirror image (y negated) projects:
  // the red one just below the balls, the green one farther down, not upside down.
  auto Below = [&](const std::function<bool(TAlphaColor)>& ATest) {
    float LSum = 0;
    int N = 0;
    for (int Y = LFloorTop; Y < B->Height(); ++Y)
      if (ATest(B->GetPixel(X, Y))) LSum += float(Y), ++N;
    return N ? LSum / float(N) : -1.0f;
  };
  const float LRedImage = Below(Reddish), LGreenImage = Below(Greenish);
  ASSERT_GT(LRedImage, 0) << "the red ball is seen in the floor";
  ASSERT_GT(LGreenImage, 0) << "the green ball is seen in the floor";
  EXPECT_NEAR(LRedImage, FViewport->WorldToScreen(TPoint3D(0, 0.9f, 0)).Y, 2);
  EXPECT_NEAR(LGreenImage, FViewport->WorldToScreen(TPoint3D(0, 2.3f, 0)).Y, 2.5f);
  EXPECT_GT(LGreenImage, LRedImage + 5);
}

TEST_F(ScenePassMaterialTest, ASurfaceShowsWhatLiesBelowItOffsetByItsTextureCoordinates) {
  // A blue ball under an opaque white surface (8 x 8, its top at y = -0.02), seen from above.
  MakeScene(0xFF0000FF);
  FSphere->Position()->SetPoint(TPoint3D(1.5f, 1.5f, 0));
  FFloor = Add<TVantrelCube>(0xFFFFFFFF, TPoint3D(0, -0.01f, 0), TPoint3D(8, 0.02f, 8), &FFloorMaterial);
  FCamera->Position()->SetPoint(TPoint3D(0, -7, -3));
  FCamera->SetTarget(FFloor);
  FLight->SetLightType(TLightType::Point);
  FLight->Position()->SetPoint(TPoint3D(0, -8, -3));
  auto Blue = [](TAlphaColor C) { return testing::Blue(C) > 60 && testing::Blue(C) > 2 * testing::Red(C); };
  auto Centroid = [&](const TBitmap& B) {
    TPointF LSum(0, 0);
    int N = 0;
    for (int Y = 0; Y < B.Height(); ++Y)
      for (int X = 0; X < B.Width(); ++X)
        if (Blue(B.GetPixel(X, Y))) LSum = LSum + TPointF(float(X), float(Y)), ++N;
    return N > 20 ? TPointF(LSum.X / float(N), LSum.Y / float(N)) : TPointF(-1, -1);
  };
  RenderOnce();
  EXPECT_EQ(Centroid(*FViewport->FrameBitmap()), TPointF(-1, -1)) << "the surface hides the ball";

  auto* P = New<TVantrelRenderPassRefraction>(FForm, std::string("refraction"));
  P->SetViewport(FViewport);
  P->IgnoreControl(FFloor);
  FFloorMaterial->SetRefractions(true);
  FFloorMaterial->SetRefractionPower(1);
  FFloorMaterial->SetRefractionPass(P);
  RenderOnce();
  testing::SaveOpaque(*FViewport->FrameBitmap(), "render_refraction_surface.png");
  // The pass sees the ball where it lies; the surface shows that picture through its own
  // texture coordinates, (x + 4) / 8 and (z + 4) / 8 over its top, so the ball appears
  // offset, at the point of the surface whose coordinates are the ball's in the picture.
  const TPointF LInPass = Centroid(*PassPicture(P));
  ASSERT_NE(LInPass, TPointF(-1, -1));
  const TPointF LTrue = FViewport->WorldToScreen(TPoint3D(1.5f, 1.5f, 0));
  EXPECT_NEAR(LInPass.X, LTrue.X, 1.5f);
  EXPECT_NEAR(LInPass.Y, LTrue.Y, 1.5f);
  const TPointF LSeen = Centroid(*FViewport->FrameBitmap());
  ASSERT_NE(LSeen, TPointF(-1, -1)) << "the ball is seen through the surface";
  const TPointF LExpected = FViewport->WorldToScreen(TPoint3D(LInPass.X / float(FormWidth) * 8 - 4, -0.02f,
                                                              LInPass.Y / float(FormHeight) * 8 - 4));
  EXPECT_NEAR(LSeen.X, LExpected.X, 2);
  EXPECT_NEAR(LSeen.Y, LExpected.Y, 2);
  EXPECT_GT(std::fabs(LSeen.Y - LTrue.Y), 5) << "offset from where the ball lies";
}

TEST_F(ScenePassMaterialTest, AStaticEnvironmentKeepsTheSixFacesItDrewOnce) {
  // A red wall on the +X side of the ball and a blue one on its -X side.
  MakeScene(0xFFFFFFFF);
  FLight->SetLightType(TLightType::Point);
  FLight->Position()->SetPoint(TPoint3D(0, -3, -4));
  Add<TVantrelCube>(0xFFFF0000, TPoint3D(3, 0, 0), TPoint3D(2, 6, 6));
  Add<TVantrelCube>(0xFF0000FF, TPoint3D(-3, 0, 0), TPoint3D(2, 6, 6));
  auto* P = New<TVantrelRenderPassEnvironment>(FForm, std::string("env"));
  P->SetMapSize(32);
  P->SetIsDynamic(false);
  P->SetTarget(FSphere);
  P->SetViewport(FViewport);
  FMaterial->SetEnvironment(true);
  FMaterial->SetReflectionPower(1);
  FMaterial->SetEnvironmentPass(P);
  // Mean red and blue of one face of the cube map.
  auto* LCube = dynamic_cast<TVantrelTexture*>(P->GetOutputTexture());
  ASSERT_NE(LCube, nullptr);
  auto Face = [&](TVantrelCubeMapFace AFace) {
    LCube->SetAttachedCubeMapFace(AFace);
    std::vector<uint8_t> LBytes;
    int64_t LSize = 0;
    EXPECT_TRUE(LCube->RequestTextureData(LBytes, LSize, 0));
    std::pair<int, int> LMean{0, 0};
    // Its pixels are stored blue, green, red, alpha.
    for (int64_t I = 0; I + 3 < LSize; I += 4) LMean.first += LBytes[I + 2], LMean.second += LBytes[I];
    const int N = int(std::max<int64_t>(LSize / 4, 1));
    return std::pair<int, int>{LMean.first / N, LMean.second / N};
  };
  for (int LFrame = 0; LFrame < 3; ++LFrame) {
    RenderOnce();
    EXPECT_EQ(P->FacesDrawn(), 6) << "drawn in the first frame only";
    const auto [LRedOfPlusX, LBlueOfPlusX] = Face(TVantrelCubeMapFace::PositiveX);
    const auto [LRedOfMinusX, LBlueOfMinusX] = Face(TVantrelCubeMapFace::NegativeX);
    EXPECT_GT(LRedOfPlusX, 40) << LFrame;
    EXPECT_LT(LBlueOfPlusX, 5) << LFrame;
    EXPECT_GT(LBlueOfMinusX, 40) << LFrame;
    EXPECT_LT(LRedOfMinusX, 5) << LFrame;
  }
  testing::SaveOpaque(*FViewport->FrameBitmap(), "render_environment_ball.png");
}

TEST_F(ScenePassMaterialTest, AnEnvironmentWithoutItsCubeMapIsSaidOnceAndTheBallIsDrawn) {
  MakeScene(0xFFFFFFFF);
  // Not linked to the viewport: the pass has no renderer and so no cube map yet.
  auto* P = New<TVantrelRenderPassEnvironment>(FForm, std::string("env"));
  FMaterial->SetEnvironment(true);
  FMaterial->SetReflectionPower(0.5f);
  FMaterial->SetEnvironmentPass(P);
  TLogCapture LLog;
  RenderOnce();
  RenderOnce();
  EXPECT_EQ(LLog.Count("TVantrelRenderPassEnvironment - Output-Texture not assigned"), 1);
  EXPECT_GT(testing::Luma(Centre()), 30) << "the ball is drawn";
  P->SetViewport(FViewport);
  RenderOnce();
  EXPECT_NE(P->GetOutputTexture(), nullptr);
  EXPECT_EQ(LLog.Count("Output-Texture not assigned"), 1);
}


// ---- a ball that mirrors or lets through its environment --------------------------------

// The colour a region of the ball should show: the world's wall on that side.
enum class TWall { PlusX, MinusX, BehindCamera, BehindBall, Above, Below };

struct TEnvironmentBall {
  const char* Name;
  TVantrelShadingModel Model;
  bool Glass;  // refraction instead of reflection
  TPoint3D Offset;  // where the whole scene stands
  TWall Left, Centre, Right, Top, Bottom;
  bool Dynamic = false;  // drawn again in every frame; the second frame is looked at
};

void PrintTo(const TEnvironmentBall& A, std::ostream* AOut) { *AOut << A.Name; }

class EnvironmentBallTest : public ScenePassMaterialTest, public ::testing::WithParamInterface<TEnvironmentBall> {};

// A white ball of radius 1 with a static environment, a red wall on its +X side, a blue one
// on its -X side, a green one behind the camera, a yellow one behind the ball, a cyan
// ceiling and a magenta floor; the camera looks at the ball along +Z (-Y is up). The ball
// mirrors (or refracts) its environment fully. Five points of the ball, its middle and the
// points 0.55 of its radius left, right, above and below it, show the wall a real mirror
// (or glass surface) would show there.
TEST_P(EnvironmentBallTest, ShowsTheWallThatLiesInTheDirectionOfTheRay) {
  const TEnvironmentBall& C = GetParam();
  const TPoint3D O = C.Offset;
  MakeScene(0xFFFFFFFF);
  FSphere->Position()->SetPoint(O);
  FCamera->Position()->SetPoint(O + TPoint3D(0, 0, -4));
  FLight->SetLightType(TLightType::Point);
  FLight->Position()->SetPoint(O + TPoint3D(0, -3, -3));
  auto* LBelow = New<TVantrelLight>(FForm);  // lights the ball's lower half and the floor
  LBelow->SetLightType(TLightType::Point);
  LBelow->Position()->SetPoint(O + TPoint3D(0, 3, -3));
  LBelow->SetParent(FViewport);
  Add<TVantrelCube>(0xFFFF0000, O + TPoint3D(3, 0, 0), TPoint3D(2, 6, 6));
  Add<TVantrelCube>(0xFF0000FF, O + TPoint3D(-3, 0, 0), TPoint3D(2, 6, 6));
  Add<TVantrelCube>(0xFF00FF00, O + TPoint3D(0, 0, -8), TPoint3D(20, 20, 1));
  Add<TVantrelCube>(0xFFFFFF00, O + TPoint3D(0, 0, 5), TPoint3D(20, 20, 1));
  Add<TVantrelCube>(0xFF00FFFF, O + TPoint3D(0, -4, 0), TPoint3D(20, 1, 20));
  Add<TVantrelCube>(0xFFFF00FF, O + TPoint3D(0, 4, 0), TPoint3D(20, 1, 20));
  auto* P = New<TVantrelRenderPassEnvironment>(FForm, std::string("env"));
  P->SetMapSize(64);
  P->SetIsDynamic(C.Dynamic);
  P->SetTarget(FSphere);
  P->SetViewport(FViewport);
  FMaterial->SetShadingModel(C.Model);
  FMaterial->SetMetallicBias(1 / 2.25f);  // fully metallic: the PBR ball is a mirror
  FMaterial->SetRoughnessBias(0);
  FMaterial->SetEnvironment(true);
  FMaterial->SetReflectionPower(C.Glass ? 0 : 1);
  FMaterial->SetRefractionPower(C.Glass ? 1 : 0);
  FMaterial->SetEnvironmentPass(P);
  RenderOnce();
  if (C.Dynamic) RenderOnce();
  const TBitmap* B = FViewport->FrameBitmap();
  testing::SaveOpaque(*B, std::string("render_environment_ball_") + (C.Model == TVantrelShadingModel::smPBR ? "pbr" : "lambert") +
                              (C.Glass ? "_glass" : "_mirror") + (O == TPoint3D(0, 0, 0) ? "" : "_moved") + (C.Dynamic ? "_dynamic" : "") + ".png");
  // The mean colour of the 3 x 3 pixels around the point of the ball's surface at (AX, AY,
  // -sqrt(1 - AX * AX - AY * AY)) from its centre.
  auto Seen = [&](float AX, float AY) {
    const TPointF S = FViewport->WorldToScreen(O + TPoint3D(AX, AY, -std::sqrt(1 - AX * AX - AY * AY)));
    int R = 0, G = 0, Bl = 0;
    for (int Y = int(S.Y) - 1; Y <= int(S.Y) + 1; ++Y)
      for (int X = int(S.X) - 1; X <= int(S.X) + 1; ++X) {
        const TAlphaColor P = B->GetPixel(X, Y);
        R += testing::Red(P), G += testing::Green(P), Bl += testing::Blue(P);
      }
    return std::array<int, 3>{R / 9, G / 9, Bl / 9};
  };
  auto Shows = [](const std::array<int, 3>& A, TWall AWall) {
    const auto [R, G, Bl] = A;
    switch (AWall) {
      case TWall::PlusX: return R > 20 && R > 2 * (G + Bl);
      case TWall::MinusX: return Bl > 20 && Bl > 2 * (R + G);
      case TWall::BehindCamera: return G > 20 && G > 2 * (R + Bl);
      case TWall::BehindBall: return std::min(R, G) > 20 && std::min(R, G) > 3 * Bl && 2 * std::min(R, G) > std::max(R, G);
      case TWall::Above: return std::min(G, Bl) > 20 && std::min(G, Bl) > 3 * R && 2 * std::min(G, Bl) > std::max(G, Bl);
      case TWall::Below: return std::min(R, Bl) > 20 && std::min(R, Bl) > 3 * G && 2 * std::min(R, Bl) > std::max(R, Bl);
    }
    return false;
  };
  const struct {
    const char* Name;
    float X, Y;
    TWall Wall;
  } LPoints[] = {{"left", -0.55f, 0, C.Left},
                 {"centre", 0, 0, C.Centre},
                 {"right", 0.55f, 0, C.Right},
                 {"top", 0, -0.55f, C.Top},
                 {"bottom", 0, 0.55f, C.Bottom}};
  for (const auto& [LName, LX, LY, LWall] : LPoints) {
    const auto LColour = Seen(LX, LY);
    EXPECT_TRUE(Shows(LColour, LWall))
        << LName << ": rgb " << LColour[0] << " " << LColour[1] << " " << LColour[2];
  }
}

// A mirror shows on each side the world's side it faces and, in its middle, what lies
// behind the camera. Glass shows what lies behind the ball, bent towards its middle. Where
// the scene stands makes no difference: the cube map is drawn from the ball's centre.
INSTANTIATE_TEST_SUITE_P(
    MirrorAndGlass, EnvironmentBallTest,
    ::testing::Values(
        TEnvironmentBall{"LambertMirror", TVantrelShadingModel::smLambert, false, TPoint3D(0, 0, 0), TWall::MinusX,
                         TWall::BehindCamera, TWall::PlusX, TWall::Above, TWall::Below},
        TEnvironmentBall{"LambertMirrorMoved", TVantrelShadingModel::smLambert, false, TPoint3D(4, -1, 3), TWall::MinusX,
                         TWall::BehindCamera, TWall::PlusX, TWall::Above, TWall::Below},
        TEnvironmentBall{"LambertMirrorDynamic", TVantrelShadingModel::smLambert, false, TPoint3D(0, 0, 0),
                         TWall::MinusX, TWall::BehindCamera, TWall::PlusX, TWall::Above, TWall::Below, true},
        TEnvironmentBall{"PBRMirror", TVantrelShadingModel::smPBR, false, TPoint3D(0, 0, 0), TWall::MinusX,
                         TWall::BehindCamera, TWall::PlusX, TWall::Above, TWall::Below},
        TEnvironmentBall{"PBRMirrorMoved", TVantrelShadingModel::smPBR, false, TPoint3D(4, -1, 3), TWall::MinusX,
                         TWall::BehindCamera, TWall::PlusX, TWall::Above, TWall::Below},
        TEnvironmentBall{"LambertGlass", TVantrelShadingModel::smLambert, true, TPoint3D(0, 0, 0), TWall::BehindBall,
                         TWall::BehindBall, TWall::BehindBall, TWall::BehindBall, TWall::BehindBall},
        TEnvironmentBall{"LambertGlassMoved", TVantrelShadingModel::smLambert, true, TPoint3D(4, -1, 3),
                         TWall::BehindBall, TWall::BehindBall, TWall::BehindBall, TWall::BehindBall, TWall::BehindBall}),
    [](const ::testing::TestParamInfo<TEnvironmentBall>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace vantrel
