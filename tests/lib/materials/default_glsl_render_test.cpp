// The generated stages drawn end to end: a quad facing the viewer, lit by a point light
// above its centre, with the uniform block filled from a TVantrelShaderData record. The
// pictures (kept as PNG files in the test folder) must show the light's spot, and the
// translucency output must drop what is too faint to count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"
#include "lib/materials/materials_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

using TPixels = std::vector<std::array<float, 4>>;
constexpr int Size = 16;
constexpr float Cleared = -1.0f;  // what a discarded fragment leaves behind

// The block of a scene with identity view and projection, the eye above the quad, one white
// point light one unit above its centre and the default material.
TVantrelShaderData LitScene() {
  TVantrelShaderData D = TVantrelShaderData::Create();
  D.ViewMatrix = TMatrix3D::Identity;
  D.ProjectionMatrix = TMatrix3D::Identity;
  D.EyePos = TVector3D(0, 0, 3, 1);
  D.FogMode = 0;
  // The pass factors a default material starts with.
  D.PassData._NormalIntensity = 1;
  D.PassData._ParallaxLevels = 16;
  D.PassData._PBRMetallic = 0.25f;
  D.PassData._PBRRoughness = 0.75f;
  D.PassData._PBRAO = 1;
  TVantrelShaderLight& L = D.Lights[0];
  L.LightType = 1;
  L.Position = TVector3D(0, 0, 1, 1);
  L.Diffuse = TAlphaColorF(1, 1, 1, 1);
  L.Specular = TAlphaColorF(1, 1, 1, 1);
  L.Ambient = TAlphaColorF(0, 0, 0, 1);
  L.ConstantAttenuation = 1;
  L.Intensity = 1;
  L.Enabled = 1;
  D.LightsCount = 1;
  return D;
}

class GLSLRenderTest : public testing::GLContextFixture {
 protected:
  // Draws the quad [-1, 1]^2 at z = 0 with both stages made for ADefines and the block AData;
  // returns the colour output's pixels, rows from the bottom.
  TPixels Draw(std::initializer_list<const char*> ADefines, const TVantrelShaderData& AData) {
    auto LVertex = testing::MakeBuilder<TVantrelGLSLVertexShader>(ADefines);
    auto LFragment = testing::MakeBuilder<TVantrelGLSLFragmentShader>(ADefines);
    std::string LError;
    const GLuint LProgram = testing::LinkProgram(LVertex->ToString(), LFragment->ToString(), LError);
    EXPECT_NE(LProgram, 0u) << LError;
    TPixels LPixels(Size * Size, {Cleared, Cleared, Cleared, Cleared});
    if (!LProgram) return LPixels;

    // Position, normal, tangent, texture coordinates per corner; two triangles.
    const float C[4][11] = {{-1, -1, 0, 0, 0, 1, 1, 0, 0, 0, 0},
                            {1, -1, 0, 0, 0, 1, 1, 0, 0, 1, 0},
                            {1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1},
                            {-1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1}};
    std::vector<float> LVertices;
    for (int I : {0, 1, 2, 0, 2, 3}) LVertices.insert(LVertices.end(), C[I], C[I] + 11);
    testing::TFloatTarget LTarget(Size, Size);
    GLuint LBuffer = 0, LBlock = 0;
    glGenBuffers(1, &LBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, LBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(LVertices.size() * sizeof(float)), LVertices.data(), GL_STATIC_DRAW);
    const auto LAttribute = [](GLuint ALocation, GLint ACount, size_t AOffset) {
      glEnableVertexAttribArray(ALocation);
      glVertexAttribPointer(ALocation, ACount, GL_FLOAT, GL_FALSE, 11 * sizeof(float),
                            reinterpret_cast<const void*>(AOffset * sizeof(float)));
    };
    LAttribute(0, 3, 0);   // a_Position
    LAttribute(1, 3, 3);   // a_Normal
    LAttribute(11, 3, 6);  // a_Tangent
    LAttribute(6, 2, 9);   // a_TexCoord0
    glVertexAttrib4f(2, 1, 1, 1, 1);  // a_Color
    for (GLuint R = 0; R < 4; ++R)    // a_ModelMatrix: the identity
      glVertexAttrib4f(12 + R, R == 0, R == 1, R == 2, R == 3);

    glGenBuffers(1, &LBlock);
    glBindBuffer(GL_UNIFORM_BUFFER, LBlock);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(TVantrelShaderData), &AData, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, LBlock);

    glClearColor(Cleared, Cleared, Cleared, Cleared);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(LProgram);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    LPixels = LTarget.Read();
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glDeleteBuffers(1, &LBlock);
    glDeleteBuffers(1, &LBuffer);
    testing::DeleteProgram(LProgram);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return LPixels;
  }
};

const std::array<float, 4>& At(const TPixels& APixels, int AX, int AY) { return APixels[size_t(AY * Size + AX)]; }
float Luma(const std::array<float, 4>& A) { return 0.2126f * A[0] + 0.7152f * A[1] + 0.0722f * A[2]; }

// The picture as a PNG next to the test, for a person to look at.
void SavePicture(const TPixels& APixels, const std::string& AName) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  LBitmap->SetSize(Size, Size);
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const auto& P = At(APixels, X, Size - 1 - Y);
      LBitmap->SetPixel(X, Y, TAlphaColorF(std::clamp(P[0], 0.0f, 1.0f), std::clamp(P[1], 0.0f, 1.0f),
                                           std::clamp(P[2], 0.0f, 1.0f), 1.0f)
                                  .ToAlphaColor());
    }
  LBitmap->SaveToFile(AName);
}

// Brightest where the light is nearest and most head-on; the corners see it at a slant and
// keep at most AShare of the centre's brightness.
void ExpectALitSpot(const TPixels& APixels, float AShare) {
  const float LCentre = Luma(At(APixels, Size / 2, Size / 2));
  EXPECT_GT(LCentre, 0.2f);
  for (const auto& [X, Y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {Size - 1, 0}, {0, Size - 1}, {Size - 1, Size - 1}})
    EXPECT_LT(Luma(At(APixels, X, Y)), LCentre * AShare) << X << "," << Y;
  for (const auto& P : APixels)
    for (float V : P) ASSERT_TRUE(std::isfinite(V) && V >= 0.0f);
}

TEST_F(GLSLRenderTest, ABlinnPhongQuadShowsTheLightsSpot) {
  const TPixels LPixels = Draw({"LIGHTING", "USE_SPECULAR", "BLINNPHONG", "CLIPPINGPLANE"}, LitScene());
  SavePicture(LPixels, "default_glsl_blinn_phong.png");
  ExpectALitSpot(LPixels, 0.8f);
  EXPECT_EQ(At(LPixels, Size / 2, Size / 2)[3], 1.0f);
}

TEST_F(GLSLRenderTest, APhysicallyBasedQuadShowsTheLightsSpot) {
  const TPixels LPixels = Draw({"LIGHTING", "USE_SPECULAR", "PBR", "CLIPPINGPLANE"}, LitScene());
  SavePicture(LPixels, "default_glsl_pbr.png");
  // The constant ambient specular that stands in for a missing environment map, gamma
  // encoded, leaves the spot faint.
  ExpectALitSpot(LPixels, 0.98f);
}

// A shininess of 0.001 or less adds no specular term: the picture equals one without
// specular colour; a real shininess adds a highlight.
TEST_F(GLSLRenderTest, NoSpecularTermWithoutShininess) {
  TVantrelShaderData LData = LitScene();
  LData.Material._Shininess = 0.001f;
  const TPixels LDull = Draw({"LIGHTING", "USE_SPECULAR", "PHONG"}, LData);
  LData.Material._Specular = TAlphaColorF(0, 0, 0, 1);
  const TPixels LNoSpecular = Draw({"LIGHTING", "USE_SPECULAR", "PHONG"}, LData);
  for (size_t I = 0; I < LDull.size(); ++I) ASSERT_EQ(LDull[I], LNoSpecular[I]) << I;
  LData = LitScene();
  LData.Material._Shininess = 8;
  const TPixels LShiny = Draw({"LIGHTING", "USE_SPECULAR", "PHONG"}, LData);
  EXPECT_GT(Luma(At(LShiny, Size / 2, Size / 2)), Luma(At(LDull, Size / 2, Size / 2)) + 0.1f);
}

// In a translucent draw a fragment below alpha 0.003 is discarded; at 0.003 it is written,
// weighted by at least a hundredth of its alpha.
TEST_F(GLSLRenderTest, TranslucentFragmentsTooFaintToCountAreDiscarded) {
  TVantrelShaderData LData = LitScene();
  LData.Options = 2;
  LData.Material._Diffuse.A = 0.0029f;
  const TPixels LFaint = Draw({"LIGHTING"}, LData);
  for (const auto& P : LFaint) ASSERT_EQ(P[3], Cleared);
  LData.Material._Diffuse.A = 0.003f;
  const TPixels LWritten = Draw({"LIGHTING"}, LData);
  for (const auto& P : LWritten) ASSERT_GE(P[3], 0.01f * 0.003f * 0.003f);
  // Opaque drawing writes full coverage.
  LData.Options = 0;
  EXPECT_EQ(At(Draw({"LIGHTING"}, LData), 3, 3)[3], 0.003f);
}

// Linear fog halfway between its start and end mixes the fog colour in by half.
TEST_F(GLSLRenderTest, FogMixesItsColourIn) {
  TVantrelShaderData LData = LitScene();
  const TPixels LClear = Draw({}, LData);
  LData.FogMode = 1 | 2;
  LData.FogColor = TAlphaColorF(1, 0, 0, 1);
  LData.FogStart = 2;
  LData.FogEnd = 4;  // the eye is 3 above the centre
  const TPixels LFogged = Draw({}, LData);
  const auto& C = At(LClear, Size / 2, Size / 2);
  const auto& F = At(LFogged, Size / 2, Size / 2);
  EXPECT_NEAR(F[0], C[0] * 0.5f + 0.5f, 0.02f);
  EXPECT_NEAR(F[1], C[1] * 0.5f, 0.02f);
}

// One program per set of features shades whatever the block holds: directional, point and
// spot lights together, in each shading model, under each fog mode, clipped and translucent.
// Each light changes the picture (the classic models add its light), and the plane clips the
// quad's left half.
TEST_F(GLSLRenderTest, OneProgramShadesEveryLightKindFogModeAndDrawOption) {
  TVantrelShaderData LData = LitScene();
  LData.Material._Shininess = 12;
  TVantrelShaderLight& LSun = LData.Lights[1];
  LSun = LData.Lights[0];
  LSun.LightType = 0;
  LSun.Direction = TVector3D(0.3f, -0.2f, -1, 0);
  LSun.Diffuse = TAlphaColorF(0.2f, 0.3f, 0.9f, 1);
  LSun.Ambient = TAlphaColorF(0.05f, 0.05f, 0.05f, 1);
  TVantrelShaderLight& LSpot = LData.Lights[2];
  LSpot = LData.Lights[0];
  LSpot.LightType = 2;
  LSpot.Position = TVector3D(0.4f, 0.3f, 1.5f, 1);
  // Inner cone cosine 0.95 (times 1000 in the integer part), outer 0.85 in the fraction.
  LSpot.Direction = TVector3D(-0.2f, -0.1f, -1, 950.85f);
  LSpot.SpotCosCutoff = 0.8f;
  LSpot.SpotExponent = 2;
  LSpot.LinearAttenuation = 0.3f;
  LSpot.Diffuse = TAlphaColorF(0.9f, 0.4f, 0.1f, 1);
  LData.Lights[0].QuadraticAttenuation = 0.2f;
  LData.LightsCount = 3;
  LData.FogColor = TAlphaColorF(0.3f, 0.6f, 0.2f, 1);
  LData.FogStart = 2;
  LData.FogEnd = 5;
  LData.FogDensity = 0.2f;
  // A plane that clips the quad's left half away.
  LData.ClippingPlane = TVector3D(1, 0, 0, 0);
  LData.Material._Diffuse.A = 0.5f;
  // Every shading model without fog, every fog mode (and fog off with a mode), and the draw
  // options: clipping plane on, translucent draw, both.
  struct TCase {
    const char* Model;
    int32_t Fog;
    int32_t Options;
  };
  const TCase LCases[] = {{"LAMBERT", 0, 0},      {"PHONG", 0, 0},      {"BLINNPHONG", 0, 0},
                          {"PBR", 0, 0},          {"LAMBERT", 1 | 2, 0}, {"PHONG", 1 | 4, 1},
                          {"BLINNPHONG", 1 | 8, 2}, {"PBR", 2, 3}};
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(std::string(LCase.Model) + " fog " + std::to_string(LCase.Fog) + " options " +
                 std::to_string(LCase.Options));
    LData.FogMode = LCase.Fog;
    LData.Options = LCase.Options;
    // Lambert is the model without a define of its own.
    const auto LDraw = [&](int32_t ALights) {
      LData.LightsCount = ALights;
      return Draw({"LIGHTING", "USE_SPECULAR", "CLIPPINGPLANE", LCase.Model}, LData);
    };
    // The light a picture holds: the sum of its drawn pixels' colours.
    const auto LLight = [](const TPixels& APixels) {
      float LSum = 0;
      for (const auto& P : APixels)
        if (P[3] != Cleared) LSum += P[0] + P[1] + P[2];
      return LSum;
    };
    const TPixels LPoint = LDraw(1), LPointAndSun = LDraw(2), LLoop = LDraw(3);
    // PBR averages the lights' intensities and multiplies their falloffs into its shading,
    // so a light may also darken it; it changes the picture all the same.
    const bool LAdds = std::string(LCase.Model) != "PBR";
    const float LOne = LLight(LPoint), LTwo = LLight(LPointAndSun), LThree = LLight(LLoop);
    EXPECT_GT(LAdds ? LTwo : std::abs(LTwo - LOne), LAdds ? LOne * 1.01f : LOne * 0.01f);
    EXPECT_GT(LAdds ? LThree : std::abs(LThree - LTwo), LAdds ? LTwo * 1.01f : LTwo * 0.01f);
    // The lights reach the quad; the plane clips its left half.
    EXPECT_GT(Luma(At(LLoop, Size - 1 - Size / 4, Size / 2)), (LCase.Options & 2) ? 0.0f : 0.2f);
    EXPECT_EQ(At(LLoop, Size / 4, Size / 2)[3] == Cleared, (LCase.Options & 1) != 0);
  }
}

}  // namespace
}  // namespace vantrel
