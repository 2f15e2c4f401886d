// The sky box: its settings with their clamps, its side pictures and cube map, its JSON
// form in streams and files, and what it draws around the camera (procedural sky, one
// colour, a cube map) with and without fog.
#include "lib/scene/sky_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "lib/context/shader.h"
#include "lib/context/texturing.h"
#include "lib/scene/sky_box_shaders.h"
#include "lib/scene/scene_test_support.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using S = TSkyBoxSingle;

// Builds a bitmap cleared to one colour; a negative AHeight means square, so Square(8, c) is 8x8
// while Square(8, c, 4) is 8x4, which the side-size test uses to get a non-square picture.
TObjectPtr<TBitmap> Square(int ASize, TAlphaColor AColor, int AHeight = -1) {
  TObjectPtr<TBitmap> B(New<TBitmap>(ASize, AHeight < 0 ? ASize : AHeight));
  B->Clear(AColor);
  return B;
}

// Returns whatever testing::RaisedMessage reports for AProc; the tests compare the result with ""
// to mean the call raised nothing.
std::string Message(const std::function<void()>& AProc) { return testing::RaisedMessage(AProc); }

// Each test gets a fresh sky box with no owner, so settings written by one test never reach
// another.
class SkyBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { FSky.reset(New<TVantrelSkyBox>(static_cast<TComponent*>(nullptr))); }
  TObjectPtr<TVantrelSkyBox> FSky;
};

TEST_F(SkyBoxTest, ANewSkyBoxIsAProceduralSkyAroundTheCamera) {
  EXPECT_EQ(FSky->Mode(), TVantrelSkyBoxMode::ProceduralSkyBox);
  EXPECT_EQ(FSky->Size(), TPoint3D(500, 500, 500));
  EXPECT_EQ(FSky->Scale()->Point(), TPoint3D(1, -1, 1));
  EXPECT_FALSE(FSky->HitTest());
  EXPECT_FALSE(FSky->FrustumCullingCheck());
  EXPECT_FALSE(FSky->TwoSide());
  EXPECT_TRUE(FSky->Locked());
  EXPECT_EQ(FSky->MaterialSource(), FSky->SkyMaterialSource());
  EXPECT_FALSE(FSky->SkyMaterialSource()->Stored());
  EXPECT_EQ(std::string(FSky->ClassInfo()->QualifiedClassName()), "Vantrel.SkyBox.TVantrelSkyBox");
  EXPECT_TRUE(FSky->AllowFog());
  EXPECT_TRUE(FSky->StarsEnabled());
  EXPECT_TRUE(FSky->CloudsEnabled());
  EXPECT_TRUE(FSky->Crescent());
  EXPECT_FLOAT_EQ(FSky->CrescentMoon(), 0.03f);
  EXPECT_FLOAT_EQ(FSky->SunAngularDiameterDegrees(), 0.1f);
  EXPECT_EQ(FSky->CloudIterations(), 4);
  EXPECT_EQ(FSky->Diffuse(), 0xFFFFFFFFu);
  EXPECT_EQ(FSky->MieKCoefficient(), TVector3D(0.686f, 0.678f, 0.666f, 1));
  // Create(1) is a different preset from the one the box starts with: its sun diameter is 0.05
  // where a new box reports 0.1.
  EXPECT_FLOAT_EQ(TSkyBoxShaderData::Create(1).SunAngularDiameterDegrees, 0.05f);
  const TSkyBoxShaderData LConfig = FSky->GetConfiguration();
  const TSkyBoxShaderData LDefaults = TSkyBoxShaderData::Create(0);
  // memcmp compares the whole block byte for byte, so a new box's configuration must equal
  // Create(0) in every field and in any padding too.
  EXPECT_EQ(std::memcmp(&LConfig, &LDefaults, sizeof LConfig), 0);
  // The published properties reach the material.
  const TPropertyInfo* LTurbidity = TVantrelSkyBox::ClassInfo()->FindProperty("Turbidity");
  ASSERT_NE(LTurbidity, nullptr);
  // Writing through the class's property info instead of SetTurbidity shows that a published
  // property lands in SkyMaterial as a direct write would.
  LTurbidity->SetValue(*FSky, TValue::From(7.5f));
  EXPECT_FLOAT_EQ(FSky->SkyMaterial()->Single(S::Turbidity), 7.5f);
}

// Each row gives a value written and the value expected back: Turbidity 101 reads 100,
// NumMolecules 10 is raised to 100000, Azimuth -3 reads -1, while a SunAngularDiameterDegrees of
// 0.5 is inside its range and kept.
TEST_F(SkyBoxTest, WritersClampIntoTheirRanges) {
  struct TCase {
    S Field;
    float Written, Stored;
  };
  for (const TCase& C : {TCase{S::NumMolecules, 10, 100000}, TCase{S::Azimuth, -3, -1}, TCase{S::Inclination, 2, 1},
                         TCase{S::CloudAmplitude, -20, -10}, TCase{S::Luminance, 11, 10}, TCase{S::MieZenithLength, -1, 0},
                         TCase{S::RefractiveIndex, 3, 2}, TCase{S::StarSize, 5000, 1000}, TCase{S::Turbidity, 101, 100},
                         TCase{S::SunAngularDiameterDegrees, 0.5f, 0.5f}}) {
    FSky->SetSingle(C.Field, C.Written);
    // Streaming the field's number names the failing row in the test output.
    EXPECT_FLOAT_EQ(FSky->Single(C.Field), C.Stored) << int(C.Field);
  }
  // CloudIterations is capped at 16.
  FSky->SetCloudIterations(20);
  EXPECT_EQ(FSky->CloudIterations(), 16);
  // Each Primaries component is held in [1e-9, 1]: 0 becomes 1e-9, 0.5 stays and 2 becomes 1.
  FSky->SetPrimaries(TPoint3D(0, 0.5f, 2));
  EXPECT_EQ(FSky->Primaries(), TPoint3D(1e-9f, 0.5f, 1));
  // Whatever is written to component 3 of MieKCoefficient, its W still reads 1.
  FSky->SetMieKCoefficientComponent(3, 7);
  EXPECT_FLOAT_EQ(FSky->MieKCoefficient().W, 1);
  FSky->SetPrimariesComponent(0, 0.25f);
  EXPECT_FLOAT_EQ(FSky->Primaries().X, 0.25f);
  // The crescent switch keeps the magnitude and sets the sign; a later write clamps again.
  FSky->SetCrescent(false);
  // The default 0.03 turns into -0.03, and Crescent reads false from that negative sign.
  EXPECT_FLOAT_EQ(FSky->CrescentMoon(), -0.03f);
  EXPECT_FALSE(FSky->Crescent());
  FSky->SetCrescentMoon(0.5f);
  // The new 0.5 is stored as written; the earlier switch to false does not force it negative.
  EXPECT_FLOAT_EQ(FSky->CrescentMoon(), 0.5f);
  // Colours and offsets are taken as they are.
  FSky->SetCrescentOfs(TPointF(-7, 9));
  EXPECT_EQ(FSky->CrescentOfs(), TPointF(-7, 9));
}

TEST_F(SkyBoxTest, SidesMustBeSquarePowersOfTwoOfOneSize) {
  const std::string LSizeError =
      "Invalid skybox texture size! Skybox texture needs to be even and dimension must be a power of 2 (2^x).";
  // An 8x8 side is square and a power of two, so it is taken.
  TObjectPtr<TBitmap> LGood = Square(8, 0xFF112233);
  FSky->SetTexture(0, LGood.get());
  EXPECT_EQ(FSky->GetTexture(0)->Width(), 8);
  EXPECT_EQ(FSky->GetTexture(0)->GetPixel(3, 3), 0xFF112233u);
  // Three refused shapes: 8x4 is not square, 6x6 is not a power of two, 0x0 is empty; each raises
  // the same message.
  for (auto [LSize, LHeight] : {std::pair{8, 4}, std::pair{6, 6}, std::pair{0, 0}}) {
    TObjectPtr<TBitmap> LBad = Square(LSize, 0xFF00FF00, LHeight);
    EXPECT_EQ(Message([&] { FSky->SetTexture(0, LBad.get()); }), LSizeError) << LSize << "x" << LHeight;
    // After a refusal the side still shows the earlier good picture.
    EXPECT_EQ(FSky->GetTexture(0)->GetPixel(3, 3), 0xFF112233u) << "the side keeps its picture";
  }
  // No picture at all is no power of two either.
  EXPECT_EQ(Message([&] { FSky->SetTexture(0, nullptr); }), LSizeError);
  EXPECT_EQ(FSky->GetTexture(0)->GetPixel(3, 3), 0xFF112233u);
  // Five sides of 8, one of 4: the cube map is refused as a whole, once.
  for (int I = 1; I < 5; ++I) FSky->SetTexture(I, LGood.get());
  TObjectPtr<TBitmap> LSmall = Square(4, 0xFF445566);
  FSky->SetTexture(5, LSmall.get());
  EXPECT_EQ(Message([&] { FSky->UpdateCubeMap(); }),
            "All cubemap textures must have equal dimensions! (width 8 <> 4 or height 8 <> 4)");
  // The refusal happens before any face is copied, so the cube map stays empty.
  EXPECT_TRUE(FSky->SkyMaterialSource()->CubeMap()->IsEmpty()) << "no face was copied";
  // A second UpdateCubeMap with no side changed since raises nothing.
  EXPECT_EQ(Message([&] { FSky->UpdateCubeMap(); }), "") << "tried again only after a side changes";
  // With the cube map refused, the material holds no cube map.
  EXPECT_EQ(FSky->SkyMaterial()->CubeMap(), nullptr);
}

// A copy shows the source's sky (mode, switches, settings, sides and the cube map made of
// them), changes of its own stay its own, and either can be freed first.
TEST(SkyBoxCopyTest, ACopyShowsTheSourcesSkyAndKeepsItsChangesToItself) {
  // The test runs twice so that both freeing orders are checked: the source before the copy, then
  // the copy before the source.
  for (const bool LSourceFirst : {true, false}) {
    TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
    // Both boxes get LRoot as owner; the test frees them itself at the end of each round.
    auto* LSky = New<TVantrelSkyBox>(LRoot.get());
    LSky->SetMode(TVantrelSkyBoxMode::CubeMapSkyBox);
    LSky->SetInclination(0.9f);
    LSky->SetStarColor(0xFF102030);
    LSky->SetAllowFog(false);
    LSky->SetStarsEnabled(false);
    LSky->SetCrescent(false);
    TObjectPtr<TBitmap> LSide = Square(4, 0xFF445566);
    // Only sides 0 to 4 get a picture; side 5 is left empty, and the copy must show it empty as
    // well.
    for (int I = 0; I < 5; ++I) LSky->SetTexture(I, LSide.get());
    LSky->UpdateCubeMap();
    ASSERT_FALSE(LSky->SkyMaterialSource()->CubeMap()->IsEmpty());
    // The source's JSON before any copy exists is the reference that both the copy and, later, the
    // source are compared with.
    const std::string LBefore = LSky->ToJSON()->ToString();

    auto* LCopy = static_cast<TVantrelSkyBox*>(LSky->Duplicate(LRoot.get(), false));
    ASSERT_NE(LCopy, nullptr);
    EXPECT_EQ(LCopy->ToJSON()->ToString(), LBefore);
    EXPECT_EQ(LCopy->Mode(), TVantrelSkyBoxMode::CubeMapSkyBox);
    EXPECT_FALSE(LCopy->AllowFog());
    EXPECT_FALSE(LCopy->StarsEnabled());
    EXPECT_TRUE(LCopy->CloudsEnabled());
    EXPECT_FALSE(LCopy->Crescent());
    EXPECT_EQ(LCopy->MaterialSource(), LCopy->SkyMaterialSource());
    // The copy uses its own material source rather than the source box's.
    EXPECT_NE(LCopy->SkyMaterialSource(), LSky->SkyMaterialSource());
    for (int I = 0; I < 5; ++I) EXPECT_EQ(LCopy->GetTexture(I)->GetPixel(1, 1), 0xFF445566u) << I;
    EXPECT_TRUE(LCopy->GetTexture(5)->IsEmpty());
    // The copy's cube map is already filled before it calls UpdateCubeMap itself.
    EXPECT_FALSE(LCopy->SkyMaterialSource()->CubeMap()->IsEmpty());
    LCopy->UpdateCubeMap();
    EXPECT_NE(LCopy->SkyMaterial()->CubeMap(), nullptr);

    LCopy->SetInclination(0.1f);
    LCopy->SetMode(TVantrelSkyBoxMode::Blank);
    LCopy->GetTexture(0)->SetSize(0, 0);
    EXPECT_EQ(LSky->ToJSON()->ToString(), LBefore);
    EXPECT_EQ(LSky->Mode(), TVantrelSkyBoxMode::CubeMapSkyBox);
    EXPECT_FALSE(LSky->GetTexture(0)->IsEmpty());

    if (LSourceFirst) {
      LSky->Free();
      // The copy is still used after the source is freed, to show it does not depend on the
      // source.
      LCopy->SetCloudsEnabled(false);
      LCopy->Free();
    } else {
      LCopy->Free();
      EXPECT_EQ(LSky->ToJSON()->ToString(), LBefore);
      LSky->Free();
    }
  }
}

// Each stage is joined from its pieces in one order: the fog function comes before the
// stage's inputs and outputs, and the procedural constants before those.
TEST(SkyBoxShadersTest, StagesJoinTheirPiecesInOrder) {
  namespace SBS = sky_box_shaders;
  // Finds each piece at or after the position of the previous one and returns "" when all are
  // found in order, or names the first piece that is missing or too early; LAt moves to the
  // match's start, not its end, so a piece may overlap the one before it.
  const auto Order = [](const std::string& AText, const std::vector<const char*>& APieces) {
    size_t LAt = 0;
    for (const char* LPiece : APieces) {
      const size_t LFound = AText.find(LPiece, LAt);
      if (LFound == std::string::npos) return std::string("missing or out of order: ") + LPiece;
      LAt = LFound;
    }
    return std::string();
  };
  // The head every stage starts with: version line, fog define, texture helpers, then the uniform
  // block.
  const char* LHead[] = {"#version 430\n\n\n", "#define GLI_FOG_ENABLED", "vec4 tex2D(", "vec4 texCube(",
                         "uniform SkyBoxShaderData{"};
  // Appends a stage's own pieces after the common head, so every check begins with the same five
  // pieces.
  const auto Head = [&](std::initializer_list<const char*> ARest) {
    std::vector<const char*> L(std::begin(LHead), std::end(LHead));
    L.insert(L.end(), ARest);
    return L;
  };
  const struct {
    const char* Name;
    std::string Text;
    std::vector<const char*> Pieces;
  } LStages[] = {
      {"cube map", SBS::CubeMapFragmentShader(),
       Head({"uniform samplerCube _CubeMap;", "float computeFog(", "in vec3 v_TexCoord0;",
             "layout(location = 4) out vec3 o_Emissive;", "void main()"})},
      {"procedural", SBS::ProceduralFragmentShader(),
       Head({"float computeFog(", "const float SB_PI", "const vec3 UP", "in vec3 v_TexCoord0;",
             "layout(location = 4) out vec3 o_Emissive;", "float rand(", "float hash(", "vec3 voronoi3(",
             "vec3 totalRayleigh(", "vec3 stars(", "vec3 ProceduralSky(", "void main()"})},
      {"blank", SBS::BlankFragmentShader(),
       Head({"float computeFog(", "in vec3 v_TexCoord0;", "layout(location = 4) out vec3 o_Emissive;",
             "void main()"})},
  };
  // For each stage: cube map, procedural and blank.
  for (const auto& LStage : LStages) {
    const std::string& LText = LStage.Text;
    EXPECT_EQ(Order(LText, LStage.Pieces), "") << LStage.Name;
    // The mixing towards the fog colour is main's, through computeFog itself.
    EXPECT_NE(LText.find("_FogColor, 1.0 - computeFog(_FogMode, _FogStart, _FogEnd, _FogDensity, v_EyeVertPos.xyz, "
                         "_EyePos.xyz))",
                         LText.find("void main()")),
              std::string::npos)
        << LStage.Name;
    // No stage has a separate applyFog helper.
    EXPECT_EQ(LText.find("applyFog"), std::string::npos) << LStage.Name;
  }
}

TEST_F(SkyBoxTest, JSONCarriesTheSettingsAndKeepsTheirRanges) {
  FSky->SetTurbidity(9);
  FSky->SetCrescentOfs(TPointF(0.25f, -0.5f));
  FSky->SetStarColor(0xFF8040C0);
  FSky->SetCloudIterations(7);
  FSky->SetPrimaries(TPoint3D(5e-7f, 6e-7f, 7e-7f));
  std::unique_ptr<TJSONObject> LJSON = FSky->ToJSON();
  // Thirty-four members, in a fixed order: Diffuse first, CrescentOfs fifth and CloudAmplitude
  // last.
  ASSERT_EQ(LJSON->Count(), 34);
  EXPECT_EQ(LJSON->Pairs(0).Name(), "Diffuse");
  EXPECT_EQ(LJSON->Pairs(4).Name(), "CrescentOfs");
  EXPECT_EQ(LJSON->Pairs(33).Name(), "CloudAmplitude");
  EXPECT_EQ(LJSON->GetValue("Turbidity")->Value(), "9");
  // CrescentMoon was never written here, so it carries its default of 0.03.
  EXPECT_EQ(LJSON->GetValue("CrescentMoon")->Value(), "0.03");
  EXPECT_EQ(LJSON->GetValue("CloudIterations")->Value(), "7");
  // A 2D offset is written as a two-element array.
  EXPECT_EQ(LJSON->GetValue("CrescentOfs")->ToString(), "[0.25,-0.5]");

  TObjectPtr<TVantrelSkyBox> LOther(New<TVantrelSkyBox>(static_cast<TComponent*>(nullptr)));
  LOther->FromJSON(*LJSON);
  // Loading the JSON into another box and writing it out again gives the same text.
  EXPECT_EQ(LOther->ToJSON()->ToString(), LJSON->ToString());
  EXPECT_EQ(LOther->StarColor(), 0xFF8040C0u);

  // No members: the defaults.
  LOther->FromJSON(TJSONObject());
  // An empty object resets every setting, so the box writes the same JSON as the Create(0)
  // defaults.
  EXPECT_EQ(LOther->ToJSON()->ToString(), TSkyBoxShaderData::Create(0).ToJSON()->ToString());

  // Members of the wrong kind are passed over, arrays fill what they have, and values out
  // of range are clamped as every writer clamps them.
  std::unique_ptr<TJSONValue> LMixed = TJSONObject::ParseJSONValue(
      R"({"Turbidity":"high","Diffuse":[0.5,"x"],"Primaries":7,"NumMolecules":0,"Azimuth":-4,
          "CloudIterations":99,"MieKCoefficient":[0.1,0.2,0.3,0.4,0.5]})");
  // After the reset, Turbidity keeps its value because "high" is a string, and Primaries keeps its
  // own because 7 is not an array; Diffuse takes 0.5 for its first channel and keeps 1 for the
  // others; NumMolecules 0 becomes 100000, Azimuth -4 becomes -1 and CloudIterations 99 becomes
  // 16.
  LOther->FromJSON(LMixed->AsType<TJSONObject>());
  EXPECT_FLOAT_EQ(LOther->Turbidity(), 4.75f);
  EXPECT_EQ(LOther->SkyMaterial()->Diffuse(), TAlphaColorF(0.5f, 1, 1, 1));
  EXPECT_FLOAT_EQ(LOther->Primaries().X, 4.5e-7f);
  EXPECT_FLOAT_EQ(LOther->NumMolecules(), 100000);
  EXPECT_FLOAT_EQ(LOther->Azimuth(), -1);
  EXPECT_EQ(LOther->CloudIterations(), 16);
  // Of the five MieKCoefficient numbers the first four are taken, W included, and the fifth is
  // dropped.
  EXPECT_EQ(LOther->MieKCoefficient(), TVector3D(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST_F(SkyBoxTest, StreamsAndFilesHoldCompactJSON) {
  FSky->SetLuminance(2.5f);
  FSky->SetMoonSurface(0.75f);
  testing::TempDir LDir;
  const std::string LFile = (LDir / "sky.json").string();
  // A save and a load through a file in a temporary folder keep Luminance and MoonSurface.
  FSky->SaveToFile(LFile);
  TObjectPtr<TVantrelSkyBox> LOther(New<TVantrelSkyBox>(static_cast<TComponent*>(nullptr)));
  LOther->LoadFromFile(LFile);
  EXPECT_FLOAT_EQ(LOther->Luminance(), 2.5f);
  EXPECT_FLOAT_EQ(LOther->MoonSurface(), 0.75f);

  // Written at the stream's position, read from it to the end.
  TMemoryStream LStream;
  // A four-byte head placed first shows that the save writes at the stream's current position and
  // does not rewind.
  LStream.WriteBuffer("HEAD", 4);
  FSky->SetLuminance(3);
  FSky->SaveToStream(LStream);
  LStream.SetPosition(4);
  // Reads everything after the head: the JSON the save wrote.
  std::string LText(size_t(LStream.Size() - 4), ' ');
  LStream.ReadBuffer(LText.data(), int64_t(LText.size()));
  EXPECT_EQ(LText.substr(0, 12), "{\"Diffuse\":[");
  // The text has no spaces at all, so it is written compact.
  EXPECT_EQ(LText.find(' '), std::string::npos);
  LStream.SetPosition(4);
  // Loading starts at position 4, after the head, and reads to the end.
  LOther->LoadFromStream(LStream);
  EXPECT_FLOAT_EQ(LOther->Luminance(), 3);

  // Text that is not one JSON object changes nothing.
  for (const char* LBad : {"[1,2]", "not json", ""}) {
    TMemoryStream LBadStream;
    LBadStream.WriteBuffer(LBad, int64_t(std::strlen(LBad)));
    LBadStream.SetPosition(0);
    EXPECT_THROW(LOther->LoadFromStream(LBadStream), EJSONException) << LBad;
    EXPECT_FLOAT_EQ(LOther->Luminance(), 3);
  }
}

TEST_F(SkyBoxTest, AFileSaveFailingPartWayKeepsTheOldFile) {
  testing::TempDir LDir;
  // FullDiskSave runs the save against the path; the test expects that save to raise a message and
  // the earlier file to remain.
  const testing::TRefusedSave LSave =
      testing::FullDiskSave((LDir / "sky.json").string(), [&](const std::string& AFile) { FSky->SaveToFile(AFile); });
  EXPECT_FALSE(LSave.Message.empty());
  EXPECT_TRUE(LSave.FileKept);
}

// ---- drawing --------------------------------------------------------------------------

constexpr int Width = 64;
// The offscreen picture is 64x48, so its centre pixel is (32, 24).
constexpr int Height = 48;

class SkyBoxRenderTest : public testing::GLContextFixture {
 protected:
  void SetUp() override {
    GLContextFixture::SetUp();
    // Without a GL context the test is skipped and nothing more is set up.
    if (IsSkipped()) return;
    ASSERT_NE(MakeContext(Width, Height), nullptr);
    FViewport.Context = FContext;
    FSky.reset(New<TVantrelSkyBox>(static_cast<TComponent*>(nullptr)));
    // The sky box reaches the test's context through this viewport.
    FSky->SetNewViewport(&FViewport);
    // Stars sparkle with time: off unless a test wants them.
    FSky->SetStarsEnabled(false);
    // Clouds are turned off too, so that a test sees them only when it enables them.
    FSky->SetCloudsEnabled(false);
  }
  void TearDown() override {
    FSky.reset();
    GLContextFixture::TearDown();
  }

  // The camera at the origin looking along ADirection (up is -Y), at ASky (the test's own
  // sky when none is given).
  TObjectPtr<TBitmap> Draw(const TPoint3D& ADirection, TVantrelSkyBox* ASky = nullptr) {
    EXPECT_TRUE(FContext->BeginSceneRendering());
    // Depth test and depth writes are on and blending is off, so each pixel is the sky's own
    // colour.
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    // Black clear colour: a pixel the sky does not cover reads 0xFF000000, which the emptied-side
    // check relies on.
    FContext->Clear(0xFF000000);
    // Right-handed look-at from the origin with -Y as up; a direction exactly along Y would be
    // parallel to up, which is why the tests add 0.001 in Z for zenith views.
    FContext->SetCameraMatrix(TMatrix3D::CreateLookAtDirRH({0, 0, 0}, ADirection, {0, -1, 0}));
    FContext->SetCameraAngleOfView(60);
    (ASky ? ASky : FSky.get())->RenderInternal();
    FContext->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    // Reads the rendered frame back into a bitmap for pixel checks.
    FContext->CopyToBitmap(LBitmap.get());
    return LBitmap;
  }

  testing::TTestViewport FViewport;
  TObjectPtr<TVantrelSkyBox> FSky;
};

// Weights the red, green and blue bytes (bits 16-23, 8-15, 0-7) by factors summing to 1, so white
// gives 255 and alpha is ignored.
float Luma(TAlphaColor C) {
  return 0.2126f * float((C >> 16) & 0xFF) + 0.7152f * float((C >> 8) & 0xFF) + 0.0722f * float(C & 0xFF);
}

TEST_F(SkyBoxRenderTest, TheBlockMatchesTheOffsetsTheDriverReports) {
  // Drawing once first makes the sky build its procedural shaders, which the lookup below then
  // finds.
  Draw({0, 0, 1});
  const auto LName = [&](const char* APrefix, const char* AExt) {
    // Builds a shader name from the prefix, the material's address and the extension, as in
    // SkyBoxProc-<address>.fvs.
    return Format("%s-%d.%s", APrefix, int64_t(reinterpret_cast<uintptr_t>(FSky->SkyMaterial())), AExt);
  };
  TShaderProgram* LProgram = TVantrelContext::GetProgram(TShaderManager::GetShader(LName("SkyBoxProc", "fvs")),
                                                         TShaderManager::GetShader(LName("SkyBoxProc", "fps")));
  ASSERT_NE(LProgram, nullptr);
  const GLuint P = GLuint(LProgram->Prog());
  const GLuint LBlock = glGetUniformBlockIndex(P, "SkyBoxShaderData");
  ASSERT_NE(LBlock, GL_INVALID_INDEX);
  GLint LSize = 0;
  glGetActiveUniformBlockiv(P, LBlock, GL_UNIFORM_BLOCK_DATA_SIZE, &LSize);
  // The driver's size for the whole block must equal sizeof(TSkyBoxShaderData), or the uploaded
  // bytes would land in the wrong members.
  EXPECT_EQ(LSize, GLint(sizeof(TSkyBoxShaderData)));
  using D = TSkyBoxShaderData;
  // Each GLSL member name paired with the offset of the matching C++ field.
  const std::pair<const char*, size_t> LMembers[] = {
      {"_EyePos", offsetof(D, EyePos)},          {"_Resolution", offsetof(D, Resolution)},
      {"_CrescentOfs", offsetof(D, CrescentOfs)}, {"_MieKCoefficient", offsetof(D, MieKCoefficient)},
      {"_Primaries", offsetof(D, Primaries)},     {"_NumMolecules", offsetof(D, NumMolecules)},
      {"_StarColor", offsetof(D, StarColor)},     {"_CloudIterations", offsetof(D, CloudIterations)},
      {"_FogMode", offsetof(D, FogMode)},         {"_FogColor", offsetof(D, FogColor)},
      {"_Settings", offsetof(D, Settings)},
  };
  for (const auto& [LMember, LOffset] : LMembers) {
    GLuint LIndex = GL_INVALID_INDEX;
    glGetUniformIndices(P, 1, &LMember, &LIndex);
    ASSERT_NE(LIndex, GL_INVALID_INDEX) << LMember;
    GLint LDriverOffset = -1;
    glGetActiveUniformsiv(P, 1, &LIndex, GL_UNIFORM_OFFSET, &LDriverOffset);
    // The offset the driver gives for each member must equal the C++ offsetof.
    EXPECT_EQ(size_t(LDriverOffset), LOffset) << LMember;
  }
}

TEST_F(SkyBoxRenderTest, TheProceduralSkyShowsItsSunWhereTheSettingsPutIt) {
  // Inclination 0.4 and azimuth 0.22 (the eye at the origin) put the sun above the
  // horizon, mostly towards +Z.
  const float LTheta = float(M_PI) * (0.4f - 0.5f), LPhi = 2 * float(M_PI) * (0.22f - 0.5f);
  const TPoint3D LSun =
      TPoint3D(std::cos(LPhi), -std::sin(LPhi) * std::sin(LTheta), -std::sin(LPhi) * std::cos(LTheta)).Normalize();
  // Moon surface and crescent are zeroed so that the sun's disc is drawn whole.
  FSky->SetMoonSurface(0);
  FSky->SetCrescentMoon(0);
  TObjectPtr<TBitmap> LSunDisc = Draw(LSun);
  LSunDisc->SaveToFile("sky_box_procedural_sun.png");
  TObjectPtr<TBitmap> LAway = Draw(-LSun);
  LAway->SaveToFile("sky_box_procedural_away.png");
  // Looking straight at the sun, the centre pixel must be almost white.
  const TAlphaColor LCentre = LSunDisc->GetPixel(Width / 2, Height / 2);
  EXPECT_GT(Luma(LCentre), 240) << "the sun disc";
  // Mean brightness over every pixel when looking away from the sun.
  float LAwayMean = 0;
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) LAwayMean += Luma(LAway->GetPixel(X, Y)) / float(Width * Height);
  EXPECT_GT(LAwayMean, 20) << "the sky is lit";
  EXPECT_LT(LAwayMean, 200);
  // The sky changes from the horizon up.
  const TAlphaColor LHorizon = Draw({1, 0, 0})->GetPixel(Width / 2, Height / 2);
  const TAlphaColor LZenith = Draw({0, -1, 0.001f})->GetPixel(Width / 2, Height / 2);
  // Red minus blue; the zenith is expected to be over 20 warmer than the horizon with this sun.
  const auto Warmth = [](TAlphaColor C) { return int((C >> 16) & 0xFF) - int(C & 0xFF); };
  EXPECT_GT(Warmth(LZenith), Warmth(LHorizon) + 20);

  // A crescent moon: a shifted shadow disc hides most of the sun's disc; the opposite
  // crescent leaves only where the two discs overlap.
  FSky->SetCrescentMoon(0.03f);
  TObjectPtr<TBitmap> LMoon = Draw(LSun);
  LMoon->SaveToFile("sky_box_procedural_moon.png");
  // Counts of near-white pixels (luma above 252): [0] the bare sun, [1] with the crescent, [2]
  // with the opposite crescent.
  int LWhite[3] = {};
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) {
      LWhite[0] += Luma(LSunDisc->GetPixel(X, Y)) > 252;
      LWhite[1] += Luma(LMoon->GetPixel(X, Y)) > 252;
    }

  // Turning Crescent off flips CrescentMoon from 0.03 to -0.03.
  FSky->SetCrescent(false);
  TObjectPtr<TBitmap> LOpposite = Draw(LSun);
  LOpposite->SaveToFile("sky_box_procedural_opposite_moon.png");
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) LWhite[2] += Luma(LOpposite->GetPixel(X, Y)) > 252;
  EXPECT_GT(LWhite[1], 0);
  // The crescent keeps fewer than half of the bare disc's white pixels but still some.
  EXPECT_LT(LWhite[1], LWhite[0] / 2);
  EXPECT_GT(LWhite[2], 0);
  EXPECT_LT(LWhite[2], LWhite[0]);
}

TEST_F(SkyBoxRenderTest, StarsAndCloudsAddToTheSkyOnlyWhenTheyCan) {
  // Looking up, with a small Z so the look-at stays defined.
  const TPoint3D LUp(0, -1, 0.001f);
  TObjectPtr<TBitmap> LPlain = Draw(LUp);
  // Counts pixels whose luma differs by more than 8 from the picture with neither stars nor
  // clouds.
  const auto Changed = [&](const TBitmap& APicture) {
    int N = 0;
    for (int Y = 0; Y < Height; ++Y)
      for (int X = 0; X < Width; ++X) N += std::fabs(Luma(APicture.GetPixel(X, Y)) - Luma(LPlain->GetPixel(X, Y))) > 8;
    return N;
  };
  FSky->SetStarsEnabled(true);
  FSky->SetStarBrightness(10);
  TObjectPtr<TBitmap> LStars = Draw(LUp);
  LStars->SaveToFile("sky_box_stars.png");
  EXPECT_GT(Changed(*LStars), 0);
  FSky->SetStarDensity(0.5f);
  // With StarDensity 0.5 the picture matches the starless one.
  EXPECT_EQ(Changed(*Draw(LUp)), 0) << "a density below 1 gives no stars";
  FSky->SetStarsEnabled(false);
  FSky->SetCloudsEnabled(true);
  FSky->SetCloudAmplitude(10);
  FSky->SetCloudFrequency(0.05f);
  EXPECT_GT(Changed(*Draw(LUp)), 0);
  // Zero cloud iterations give the same picture as no clouds.
  FSky->SetCloudIterations(0);
  EXPECT_EQ(Changed(*Draw(LUp)), 0) << "no octaves, no clouds";
}

TEST_F(SkyBoxRenderTest, BlankAndCubeMapModesAndFog) {
  FSky->SetMode(TVantrelSkyBoxMode::Blank);
  FSky->SetDiffuse(0xFF3366CC);
  TObjectPtr<TBitmap> LBlank = Draw({0, 0, 1});
  // In blank mode every pixel is the Diffuse colour.
  EXPECT_TRUE(testing::AllPixelsAre(*LBlank, 0xFF3366CC));

  // Linear fog that ends before the box's walls paints them in the fog colour, unless the
  // sky box keeps out of the fog.
  FContext->SetFog(TVantrelFogSettings::Create(true, fmLinear, 0, 1, 50));
  // The fog settings are read back, given a red colour and set again.
  TVantrelFogSettings LFog = FContext->Fog();
  LFog.Color = TAlphaColorF(1, 0, 0, 1);
  FContext->SetFog(LFog);
  EXPECT_TRUE(testing::AllPixelsAre(*Draw({0, 0, 1}), 0xFFFF0000));
  FSky->SetAllowFog(false);
  // With AllowFog false the walls keep the Diffuse colour under the same fog.
  EXPECT_TRUE(testing::AllPixelsAre(*Draw({0, 0, 1}), 0xFF3366CC));
  // Default fog settings are restored before the cube-map checks.
  FContext->SetFog(TVantrelFogSettings());

  // The cube-map mode before any side is given: blank, and said once, not every frame.
  FSky->SetMode(TVantrelSkyBoxMode::CubeMapSkyBox);
  {
    // The captured log must hold the cube-map-less message once over two frames.
    TLogCapture LLog;
    EXPECT_TRUE(testing::AllPixelsAre(*Draw({0, 0, 1}), 0xFF3366CC));
    EXPECT_TRUE(testing::AllPixelsAre(*Draw({1, 0, 0}), 0xFF3366CC));
    EXPECT_EQ(LLog.Count("cube map mode without a cube map"), 1);
  }

  // Six faces of their own colours: each direction shows its face, tinted by Diffuse.
  const TAlphaColor LFaces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (int I = 0; I < 6; ++I) FSky->SetTexture(I, Square(4, LFaces[I]).get());
  // The mode is set again once all six sides have pictures.
  FSky->SetMode(TVantrelSkyBoxMode::CubeMapSkyBox);
  FSky->SetDiffuse(0xFFFFFFFF);
  // The box is mirrored in Y (its scale), so +Y in the world shows the -Y face.
  const TPoint3D LDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0.001f}, {0, 1, 0.001f}, {0, 0, 1}, {0, 0, -1}};
  for (int I = 0; I < 6; ++I) {
    TObjectPtr<TBitmap> LPicture = Draw(LDirections[I]);
    if (I == 4) LPicture->SaveToFile("sky_box_cube_map.png");
    // White Diffuse leaves each face's colour unchanged at the centre.
    EXPECT_EQ(LPicture->GetPixel(Width / 2, Height / 2), LFaces[I]) << "face " << I;
  }

  // An emptied side shows no more of its old picture; the others stay.
  FSky->GetTexture(0)->SetSize(0, 0);
  // The emptied face draws nothing, so the black clear colour shows through.
  EXPECT_EQ(Draw(LDirections[0])->GetPixel(Width / 2, Height / 2), 0xFF000000u);
  // Face 4, looked at along +Z, still shows its colour.
  EXPECT_EQ(Draw(LDirections[4])->GetPixel(Width / 2, Height / 2), LFaces[4]);
  // With every side emptied there is no cube map left: the sky draws blank.
  for (int I = 1; I < 6; ++I) FSky->GetTexture(I)->SetSize(0, 0);
  FSky->SetDiffuse(0xFF3366CC);
  // With all six sides empty the sky falls back to the Diffuse colour, as in blank mode.
  EXPECT_TRUE(testing::AllPixelsAre(*Draw(LDirections[4]), 0xFF3366CC));
  // Given again, the sides show again.
  for (int I = 0; I < 6; ++I) FSky->SetTexture(I, Square(4, LFaces[I]).get());
  FSky->SetDiffuse(0xFFFFFFFF);
  // Sides given again show their colours again.
  EXPECT_EQ(Draw(LDirections[0])->GetPixel(Width / 2, Height / 2), LFaces[0]);
}

// A copy draws the source's sky, procedural and cube map alike, and goes on drawing it
// once the source is gone.
TEST_F(SkyBoxRenderTest, ACopyDrawsTheSourcesSky) {
  FSky->SetInclination(0.45f);
  FSky->SetAzimuth(0.3f);
  FSky->SetTurbidity(8);
  const TPoint3D LDirections[3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0.001f}};
  // Draws the source and the copy in each of three directions and compares every seventh pixel in
  // both axes.
  auto Same = [&](TVantrelSkyBox* ACopy) {
    for (const TPoint3D& D : LDirections) {
      TObjectPtr<TBitmap> LSource = Draw(D), LCopy = Draw(D, ACopy);
      for (int Y = 0; Y < Height; Y += 7)
        for (int X = 0; X < Width; X += 7)
          ASSERT_EQ(LCopy->GetPixel(X, Y), LSource->GetPixel(X, Y)) << X << "," << Y;
    }
  };
  // The copy has no owner, so it is held by a TObjectPtr and given the test's viewport before
  // drawing.
  TObjectPtr<TVantrelSkyBox> LProcedural(static_cast<TVantrelSkyBox*>(FSky->Duplicate(nullptr, false)));
  LProcedural->SetNewViewport(&FViewport);
  Same(LProcedural.get());

  const TAlphaColor LFaces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (int I = 0; I < 6; ++I) FSky->SetTexture(I, Square(4, LFaces[I]).get());
  FSky->SetMode(TVantrelSkyBoxMode::CubeMapSkyBox);
  // One draw with the new sides and cube-map mode, made before the copy is taken.
  Draw(LDirections[0]);
  TObjectPtr<TVantrelSkyBox> LCubeMap(static_cast<TVantrelSkyBox*>(FSky->Duplicate(nullptr, false)));
  LCubeMap->SetNewViewport(&FViewport);
  Same(LCubeMap.get());
  const TAlphaColor LFront = Draw(LDirections[0])->GetPixel(Width / 2, Height / 2);
  // The front (+Z) view shows face 4.
  EXPECT_EQ(LFront, LFaces[4]);
  FSky.reset();
  // With the source released, the copy still draws the same front colour.
  EXPECT_EQ(Draw(LDirections[0], LCubeMap.get())->GetPixel(Width / 2, Height / 2), LFront);
}

}  // namespace
}  // namespace vantrel
