// The function library, written by the nodes for a set of defines, run on the GPU: a
// fragment per case renders into a one-row float target, and each value is compared with
// its closed form. Which functions a define set writes is checked on the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "lib/materials/default_glsl.h"
#include "lib/materials/materials_test_support.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

using TDefines = std::initializer_list<const char*>;
using TValues = std::vector<std::array<float, 4>>;

constexpr char SHarnessVertexShader[] = R"(#version 430
void main() {
  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";

// One fragment per case: "if (i == k) r = <expression k>;".
std::string CaseBody(const std::vector<std::string>& AExpressions) {
  std::string LBody;
  for (size_t K = 0; K < AExpressions.size(); ++K)
    LBody += "  if (i == " + std::to_string(K) + ") r = " + AExpressions[K] + ";\n";
  return LBody;
}

class GLSLFunctionTest : public testing::GLContextFixture {
 protected:
  // Runs the cases of ABody (which sets "vec4 r" for fragment "i") after the types, the
  // varyings (as plain globals the body may fill) and the functions a fragment builder with
  // ADefines writes; returns r of each fragment.
  TValues Run(TDefines ADefines, const std::string& ADeclarations, const std::vector<std::string>& AExpressions) {
    auto LBuilder = testing::MakeBuilder<TVantrelGLSLFragmentShader>(ADefines);
    std::string LVaryings = LBuilder->Globals()->Varying()->ToString();
    const size_t LInput = LVaryings.find("in TVaryingStruct vars;");
    if (LInput != std::string::npos) LVaryings.erase(LInput, 3);
    const std::string LFragment = "#version 430\n" + LBuilder->Globals()->Types()->ToString() + LVaryings +
                                  testing::FunctionsText(*LBuilder) + ADeclarations +
                                  "layout(location = 0) out vec4 o_Result;\nvoid main() {\n"
                                  "  int i = int(gl_FragCoord.x);\n  vec4 r = vec4(0.0);\n" +
                                  CaseBody(AExpressions) + "  o_Result = r;\n}\n";
    std::string LError;
    const GLuint LProgram = testing::LinkProgram(SHarnessVertexShader, LFragment, LError);
    EXPECT_NE(LProgram, 0u) << LError;
    if (!LProgram) return TValues(AExpressions.size());
    TValues LValues;
    {
      testing::TFloatTarget LTarget(int(AExpressions.size()), 1);
      glUseProgram(LProgram);
      for (size_t U = 0; U < FTextures.size(); ++U) {
        glActiveTexture(GL_TEXTURE0 + GLenum(U));
        glBindTexture(GL_TEXTURE_2D, FTextures[U]);
      }
      glDrawArrays(GL_TRIANGLES, 0, 3);
      LValues = LTarget.Read();
      glActiveTexture(GL_TEXTURE0);
    }
    testing::DeleteProgram(LProgram);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return LValues;
  }

  // A 1x1 float texture holding ATexel, bound to the next texture unit for the next runs.
  void AddTexture(std::array<float, 4> ATexel) {
    GLuint LTexture = 0;
    glGenTextures(1, &LTexture);
    glBindTexture(GL_TEXTURE_2D, LTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, ATexel.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    FTextures.push_back(LTexture);
  }
  void TearDown() override {
    if (!FTextures.empty()) glDeleteTextures(GLsizei(FTextures.size()), FTextures.data());
    testing::GLContextFixture::TearDown();
  }
  std::vector<GLuint> FTextures;
};

std::string Num(double AValue) { return FormatGLSLConstant(TValue::From(AValue)); }

TEST_F(GLSLFunctionTest, SpotFalloffFollowsTheConeInTheDirectionsW) {
  // Spot axis +Z; w 950.8 holds the inner cone cosine 0.95 and the outer one 0.8.
  const struct {
    double W, Cosine, Expected;
  } LCases[] = {{950.8, 0.875, 0.5}, {950.8, 0.9125, 0.75}, {950.8, 0.95, 1.0}, {950.8, 0.99, 1.0},
                {950.8, 0.8, 0.0},   {950.8, 0.3, 0.0},     {0.001, 0.3, 1.0},  {0.0, -1.0, 1.0}};
  std::vector<std::string> LExpressions;
  for (const auto& L : LCases) {
    // The half vector points back from the fragment: -L makes the given cosine with the axis.
    const double LSine = std::sqrt(1 - L.Cosine * L.Cosine);
    LExpressions.push_back("vec4(computeSpotFalloff(vec4(0.0, 0.0, 1.0, " + Num(L.W) + "), vec3(" + Num(-LSine) +
                           ", 0.0, " + Num(-L.Cosine) + ")))");
  }
  const TValues LValues = Run({"LIGHTING"}, "", LExpressions);
  for (size_t K = 0; K < std::size(LCases); ++K)
    EXPECT_NEAR(LValues[K][0], LCases[K].Expected, 1e-3) << "w " << LCases[K].W << " cos " << LCases[K].Cosine;
}

TEST_F(GLSLFunctionTest, AttenuationByDistanceAndSpotCone) {
  const std::string LLight =
      "Light MakeLight(int p_Type, float p_CosCutoff, float p_Exponent){\n"
      "  Light L;\n  L._LightType = p_Type;\n  L._Direction = vec4(0.0, 0.0, 1.0, 1.0);\n"
      "  L._ConstantAttenuation = 1.0;\n  L._LinearAttenuation = 0.5;\n  L._QuadraticAttenuation = 0.25;\n"
      "  L._SpotCosCutoff = p_CosCutoff;\n  L._SpotExponent = p_Exponent;\n  return L;\n}\n";
  const TValues LValues = Run({"LIGHTING"}, LLight,
                              {"vec4(getAttenuation(MakeLight(1, 0.0, 1.0), 2.0, vec3(0.0, 0.0, -1.0)))",
                               "vec4(getAttenuation(MakeLight(2, 0.5, 2.0), 0.0, vec3(0.0, -0.6, -0.8)))",
                               "vec4(getAttenuation(MakeLight(2, 0.9, 2.0), 0.0, vec3(0.0, -0.6, -0.8)))",
                               "vec4(getAttenuation(MakeLight(0, 0.9, 2.0), 2.0, vec3(0.0, -0.6, -0.8)))",
                               "vec4(getAttenuation(MakeLight(3, 0.9, 2.0), 2.0, vec3(0.0, -0.6, -0.8)))"});
  EXPECT_NEAR(LValues[0][0], 1.0 / (1 + 0.5 * 2 + 0.25 * 4), 1e-5);
  EXPECT_NEAR(LValues[1][0], 0.8 * 0.8, 1e-5);  // inside the cone: cos^exponent
  EXPECT_NEAR(LValues[2][0], 0.0, 1e-6);        // outside it
  // Only a spot light has a cone, whatever the half vector.
  EXPECT_NEAR(LValues[3][0], 1.0 / (1 + 0.5 * 2 + 0.25 * 4), 1e-5);
  EXPECT_NEAR(LValues[4][0], 1.0 / (1 + 0.5 * 2 + 0.25 * 4), 1e-5);
}

TEST_F(GLSLFunctionTest, LightDirectionHalfVectorAndDistanceByKind) {
  // A fragment at (1, 0, 0) and a light at (1, 3, 4): 5 away, towards (0, 0.6, 0.8); the
  // light shines along -Z with a cone in the direction's w.
  const std::string LLight =
      "Light MakeLight(int p_Type){\n  Light L;\n  L._LightType = p_Type;\n"
      "  L._Position = vec4(1.0, 3.0, 4.0, 1.0);\n  L._Direction = vec4(0.0, 0.0, -1.0, 950.8);\n  return L;\n}\n"
      "vec4 LightDirOf(int p_Type){\n  vec4 l_Dir;\n  vec3 l_Half;\n"
      "  GetLightDir(MakeLight(p_Type), vec3(1.0, 0.0, 0.0), l_Dir, l_Half);\n  return l_Dir;\n}\n"
      "vec4 HalfVectorAndDistanceOf(int p_Type){\n  vec4 l_Dir;\n  vec3 l_Half;\n"
      "  float l_Distance = GetLightDir(MakeLight(p_Type), vec3(1.0, 0.0, 0.0), l_Dir, l_Half);\n"
      "  return vec4(l_Half, l_Distance);\n}\n";
  const float LRoot26 = std::sqrt(26.0f);
  const struct {
    int Type;
    std::array<float, 4> LightDir, HalfVectorAndDistance;
  } LCases[] = {
      // Directional: against its direction, no half vector.
      {0, {0, 0, 1, -950.8f}, {0, 0, 0, 5}},
      // Point: towards the light; the half vector also turns away from the fragment's position.
      {1, {0, 0.6f, 0.8f, 0}, {-1 / LRoot26, 3 / LRoot26, 4 / LRoot26, 5}},
      // Spot, and any other kind: against its direction, the half vector towards the light.
      {2, {0, 0, 1, -950.8f}, {0, 0.6f, 0.8f, 5}},
      {3, {0, 0, 1, -950.8f}, {0, 0.6f, 0.8f, 5}}};
  std::vector<std::string> LExpressions;
  for (const auto& L : LCases) {
    LExpressions.push_back("LightDirOf(" + std::to_string(L.Type) + ")");
    LExpressions.push_back("HalfVectorAndDistanceOf(" + std::to_string(L.Type) + ")");
  }
  const TValues LValues = Run({"LIGHTING"}, LLight, LExpressions);
  for (size_t K = 0; K < std::size(LCases); ++K)
    for (int C = 0; C < 4; ++C) {
      EXPECT_NEAR(LValues[2 * K][C], LCases[K].LightDir[C], 1e-4) << "kind " << LCases[K].Type << " direction " << C;
      EXPECT_NEAR(LValues[2 * K + 1][C], LCases[K].HalfVectorAndDistance[C], 1e-5)
          << "kind " << LCases[K].Type << " half vector and distance " << C;
    }
}

TEST_F(GLSLFunctionTest, FogByModeAndDistance) {
  const auto LFog = [](int AMode, double AStart, double AEnd, double ADensity, double ADistance) {
    return "vec4(computeFog(" + std::to_string(AMode) + ", " + Num(AStart) + ", " + Num(AEnd) + ", " + Num(ADensity) +
           ", vec3(0.0, 0.0, " + Num(ADistance) + "), vec3(0.0)))";
  };
  const TValues LValues = Run({}, "",
                              {LFog(1 + 2, 10, 100, 0, 55), LFog(1 + 2, 10, 100, 0, 5), LFog(1 + 2, 10, 100, 0, 150),
                               LFog(1 + 4, 0, 0, 0.001, 1000), LFog(1 + 8, 0, 0, 0.001, 1000),
                               LFog(1 + 8, 0, 0, 0.002, 500), LFog(2, 10, 100, 0, 55), LFog(0, 10, 100, 1, 55)});
  const double LExpected[] = {0.5, 1.0, 0.0, std::exp(-1.0), std::exp(-1.0), std::exp(-1.0), 1.0, 1.0};
  for (size_t K = 0; K < std::size(LExpected); ++K) EXPECT_NEAR(LValues[K][0], LExpected[K], 1e-5) << K;
}

// The tone-mapping operators in double precision, each on one channel value.
struct TToneMapCase {
  const char* Define;
  double (*Curve)(double AColor, double AExposure);
};

double InvGamma(double X) { return std::pow(X, 1.0 / 2.2); }
double Uncharted2(double X) {
  const double A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
  return ((X * (A * X + C * B) + D * E) / (X * (A * X + B) + D * F)) - E / F;
}

const TToneMapCase ToneMapCases[] = {
    {"TONEMAP_EXPOSURE", [](double C, double E) { return C * E; }},
    {"TONEMAP_ACES_NARKOWICZ",
     [](double C, double E) {
       const double X = C * E;
       return std::clamp((X * (2.51 * X + 0.03)) / (X * (2.43 * X + 0.59) + 0.14), 0.0, 1.0);
     }},
    {"TONEMAP_REINHARD",
     [](double C, double E) {
       const double L = E * 1.5;
       return InvGamma(C * L / (1.0 + C / L));
     }},
    {"TONEMAP_ROMBINDAHOUSE", [](double C, double E) { return InvGamma(std::exp(-1.0 / (2.72 * C * E + 0.15))); }},
    {"TONEMAP_FILMIC",
     [](double C, double E) {
       const double X = std::max(0.0, C * E - 0.004);
       return (X * (6.2 * X + 0.5)) / (X * (6.2 * X + 1.7) + 0.06);
     }},
    {"TONEMAP_UNCHARTED2", [](double C, double E) { return InvGamma(Uncharted2(C * 2.0 * E) / Uncharted2(11.2)); }},
};

TEST_F(GLSLFunctionTest, ToneMapCurvesPerChannel) {
  const double LInputs[] = {0.0, 0.18, 1.0, 4.0, 100.0};
  for (const TToneMapCase& L : ToneMapCases) {
    std::vector<std::string> LExpressions;
    for (double LExposure : {1.0, 2.0})
      for (double LInput : LInputs)
        LExpressions.push_back("vec4(toneMap(vec3(" + Num(LInput) + "), " + Num(LExposure) + "), 1.0)");
    const TValues LValues = Run({L.Define}, "", LExpressions);
    size_t K = 0;
    for (double LExposure : {1.0, 2.0})
      for (double LInput : LInputs) {
        const double LExpected = L.Curve(LInput, LExposure);
        // Near black the gamma curve magnifies the float rounding of the operator itself.
        EXPECT_NEAR(LValues[K][0], LExpected, 5e-4 + 1e-4 * std::abs(LExpected))
            << L.Define << " of " << LInput << " at exposure " << LExposure;
        ++K;
      }
  }
}

// The luminance-based operators scale the colour by mapped over plain luminance; black,
// which has none, stays black.
TEST_F(GLSLFunctionTest, LuminanceToneMapsKeepTheHueAndBlack) {
  const auto LLuma = [](double R, double G, double B) { return 0.2126 * R + 0.7152 * G + 0.0722 * B; };
  const std::array<double, 3> LColor = {0.5, 0.25, 1.0};
  for (const char* LDefine : {"TONEMAP_LUMABASED_REINHARD", "TONEMAP_WP_LUMABASED_REINHARD"}) {
    const TValues LValues = Run({LDefine}, "", {"vec4(toneMap(vec3(0.5, 0.25, 1.0), 2.0), 1.0)",
                                               "vec4(toneMap(vec3(0.0), 1.0), 1.0)"});
    const double L = LLuma(1.0, 0.5, 2.0);
    const double LMapped = std::string(LDefine) == "TONEMAP_LUMABASED_REINHARD" ? L / (1 + L)
                                                                                 : L * (1 + L / 4.0) / (1 + L);
    for (int C = 0; C < 3; ++C)
      EXPECT_NEAR(LValues[0][C], InvGamma(2 * LColor[C] * LMapped / L), 1e-4) << LDefine << " channel " << C;
    for (int C = 0; C < 3; ++C) EXPECT_EQ(LValues[1][C], 0.0f) << LDefine;
  }
}

// The ACES fit of the Hill operator, with its matrices taken column by column; with PBR the
// linear result is gamma-encoded afterwards.
TEST_F(GLSLFunctionTest, TheHillOperatorAndTheGammaOfPhysicallyBasedColours) {
  const double LIn[9] = {0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777};
  const double LOut[9] = {1.60475, -0.10208, -0.00327, -0.53108, 1.10813, -0.07276, -0.07367, -0.00605, 1.07602};
  const auto LTimes = [](const double* M, std::array<double, 3> V) {
    std::array<double, 3> R{};
    for (int Row = 0; Row < 3; ++Row)
      for (int Col = 0; Col < 3; ++Col) R[size_t(Row)] += M[Col * 3 + Row] * V[size_t(Col)];
    return R;
  };
  const auto LHill = [&](std::array<double, 3> V) {
    V = LTimes(LIn, V);
    for (double& X : V) X = (X * (X + 0.0245786) - 0.000090537) / (X * (0.983729 * X + 0.4329510) + 0.238081);
    V = LTimes(LOut, V);
    for (double& X : V) X = std::clamp(X, 0.0, 1.0);
    return V;
  };
  const std::array<double, 3> LColor = {0.8, 0.4, 0.1};
  const TValues LPlain = Run({"TONEMAP_ACES_HILL"}, "", {"vec4(toneMap(vec3(0.8, 0.4, 0.1), 1.5), 1.0)"});
  const TValues LBoost = Run({"TONEMAP_ACES_HILL_EXPOSURE_BOOST", "PBR"}, "",
                             {"vec4(toneMap(vec3(0.8, 0.4, 0.1), 1.5), 1.0)"});
  const auto LScaled = [&](double AFactor) {
    return std::array<double, 3>{LColor[0] * AFactor, LColor[1] * AFactor, LColor[2] * AFactor};
  };
  const std::array<double, 3> LExpected = LHill(LScaled(1.5));
  const std::array<double, 3> LBoosted = LHill(LScaled(1.5 / 0.6));
  for (size_t C = 0; C < 3; ++C) {
    EXPECT_NEAR(LPlain[0][C], LExpected[C], 2e-4) << C;
    EXPECT_NEAR(LBoost[0][C], InvGamma(LBoosted[C]), 2e-4) << C;
  }
}

TEST_F(GLSLFunctionTest, ShadowMapComparisonWithItsBias) {
  AddTexture({0.5f, 0, 0, 1});  // the closest depth the light sees
  const auto LShadow = [](double ADepth, double ANormalDotLight) {
    return "ShadowAt(" + Num(ADepth) + ", " + Num(ANormalDotLight) + ")";
  };
  const std::string LSetUp =
      "uniform sampler2D _ShadowMapTexture0;\n"
      "vec4 ShadowAt(float p_Depth, float p_NdotL){\n"
      "  vars.v_VertPos = vec4(0.5, 0.5, p_Depth, 1.0);\n"
      "  vars.v_TBN = mat3(1.0);\n"
      "  return vec4(ShadowCalculation(_ShadowMapTexture0, mat4(1.0), mat4(1.0),\n"
      "    vec4(sqrt(1.0 - p_NdotL * p_NdotL), 0.0, p_NdotL, 0.0)));\n"
      "}\n";
  const TValues LValues = Run({"SHADOW", "SHADOWMAPPING"}, LSetUp,
                              {LShadow(0.4, 1), LShadow(0.6, 1), LShadow(1.5, 1), LShadow(0.52, 1), LShadow(0.52, 0),
                               LShadow(0.504, 1)});
  // Lit 1; in shadow never below 0.5; behind the far plane 0.5; the bias is 0.005 facing
  // the light and 0.05 at a grazing one.
  const double LExpected[] = {1.0, 0.5, 0.5, 0.5, 1.0, 1.0};
  for (size_t K = 0; K < std::size(LExpected); ++K) EXPECT_NEAR(LValues[K][0], LExpected[K], 1e-6) << K;
}

TEST_F(GLSLFunctionTest, VarianceShadowsAreTheChebyshevBound) {
  AddTexture({0.5f, 0.25f, 0, 1});  // the depth moments: mean 0.5, no variance
  AddTexture({0.5f, 0.26f, 0, 1});  // variance 0.01
  const std::string LSetUp =
      "layout(binding = 0) uniform sampler2D p_Moments0;\n"
      "layout(binding = 1) uniform sampler2D p_Moments1;\n"
      "vec4 VarianceAt(int p_Map, float p_Depth){\n"
      "  vars.v_TransfVertPos = vec3(0.5, 0.5, p_Depth);\n"
      "  if (p_Map == 0)\n"
      "    return vec4(ShadowCalculation(p_Moments0, mat4(1.0), mat4(1.0)));\n"
      "  return vec4(ShadowCalculation(p_Moments1, mat4(1.0), mat4(1.0)));\n"
      "}\n";
  const TValues LValues = Run({"SHADOW", "VARIANCESHADOWMAPPING"}, LSetUp,
                              {"VarianceAt(0, 0.6)", "VarianceAt(0, 0.4)", "VarianceAt(1, 0.6)", "VarianceAt(1, 0.5)"});
  EXPECT_NEAR(LValues[0][0], 0.00002 / (0.00002 + 0.01), 2e-5);  // about 0.002
  EXPECT_NEAR(LValues[1][0], 1.0, 1e-6);
  EXPECT_NEAR(LValues[2][0], 0.5, 1e-4);
  EXPECT_NEAR(LValues[3][0], 1.0, 1e-6);
}

// A flat normal map leaves the surface normal as it is, and so does a missing map.
TEST_F(GLSLFunctionTest, BumpedNormalsFollowTheSurfaceFrame) {
  AddTexture({0.5f, 0.5f, 1.0f, 1});  // flat
  AddTexture({0, 0, 0, 0});           // no data
  AddTexture({1.0f, 0.5f, 0.5f, 1});  // tilted fully towards the tangent
  const std::string LSetUp =
      "layout(binding = 0) uniform sampler2D p_Flat;\n"
      "layout(binding = 1) uniform sampler2D p_Missing;\n"
      "layout(binding = 2) uniform sampler2D p_Tangent;\n"
      // Tangent +X, binormal +Z, normal -Y: the engine's up.
      "const mat3 c_TBN = mat3(vec3(1.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, -1.0, 0.0));\n";
  for (TDefines LDefines : {TDefines{"BUMP"}, TDefines{"BUMP", "POM"}}) {
    const TValues LValues = Run(LDefines, LSetUp,
                                {"vec4(CalcBumpedNormal(c_TBN, 1.0, p_Flat, vec2(0.5)), 0.0)",
                                 "vec4(CalcBumpedNormal(c_TBN, 1.0, p_Missing, vec2(0.5)), 0.0)",
                                 "vec4(CalcBumpedNormal(c_TBN, 1.0, p_Tangent, vec2(0.5)), 0.0)"});
    for (size_t K = 0; K < 2; ++K) {
      EXPECT_NEAR(LValues[K][0], 0.0, 1e-5) << K;
      EXPECT_NEAR(LValues[K][1], -1.0, 1e-5) << K;
      EXPECT_NEAR(LValues[K][2], 0.0, 1e-5) << K;
    }
    EXPECT_NEAR(LValues[2][0], 1.0, 1e-5);
    EXPECT_NEAR(LValues[2][1], 0.0, 1e-5);
  }
}

bool Has(const std::string& AText, const char* AName) { return AText.find(AName) != std::string::npos; }

TEST(GLSLFunctionLibrary, WhatEachDefineSetWrites) {
  auto F = testing::MakeBuilder<TVantrelGLSLFragmentShader>({"LIGHTING"});
  std::string LText = testing::FunctionsText(*F);
  for (const char* LName : {"GetDirLightDir", "GetPointLightDir", "GetSpotLightDir", "GetLightDir(",
                            "computeSpotFalloff", "getAttenuation", "lightComputeDiffuse", "linearTosRGB",
                            "computeFog", "tex2D("})
    EXPECT_TRUE(Has(LText, LName)) << LName;
  for (const char* LName : {"lightComputeSpecular", "Common_UnpackNormal", "ShadowCalculation", "CalcBumpedNormal",
                            "ParallaxOcclusionMapping", "BRDF_", "toneMap", "GetTextureAtlasColor"})
    EXPECT_FALSE(Has(LText, LName)) << LName;

  // Phong wins over Blinn-Phong, in the functions and in the loop that calls them.
  F->AddDefine("PHONG");
  F->AddDefine("BLINNPHONG");
  LText = F->ToString();
  EXPECT_TRUE(Has(LText, "float lightComputeSpecularPhong("));
  EXPECT_FALSE(Has(LText, "float lightComputeSpecular("));
  EXPECT_TRUE(Has(LText, "    float l_Specular = lightComputeSpecularPhong(LOCALS.Normal, LOCALS.FragViewDir, "
                         "LOCALS.LightDir.xyz, _Material[0]._Shininess);"));

  // Without lighting none of the light functions; the sampling wrappers always.
  auto U = testing::MakeBuilder<TVantrelGLSLFragmentShader>({"SHADOW", "SHADOWMAPPING", "BUMP"});
  LText = testing::FunctionsText(*U);
  EXPECT_FALSE(Has(LText, "GetLightDir"));
  EXPECT_TRUE(Has(LText, "vec4 tex2D(in sampler2D p_Texture, in vec2 p_TexCoord){"));
  EXPECT_TRUE(Has(LText, "ConvertDirectXNormalToOpenGL"));
  U->AddDefine("POM");
  EXPECT_FALSE(Has(testing::FunctionsText(*U), "ConvertDirectXNormalToOpenGL"));

  // One tone map, the first of the vocabulary that is set; the atlas brings its uniforms.
  auto T = testing::MakeBuilder<TVantrelGLSLFragmentShader>({"TONEMAP_FILMIC", "TONEMAP_REINHARD", "USE_TEXTURE_ATLAS"});
  LText = testing::FunctionsText(*T);
  EXPECT_EQ(LText.find("vec3 toneMap("), LText.rfind("vec3 toneMap("));
  EXPECT_TRUE(Has(LText, "float l_Exposure = exposure * 1.5;"));
  EXPECT_TRUE(Has(LText, "uniform vec2 _TextureSize;\r\nuniform vec2 _TextureOfs;\r\n"));
  EXPECT_TRUE(Has(T->ToString(), "  LOCALS.SumColor = toneMap(LOCALS.SumColor, _Material[0]._ToneMapExp);\r\n"));
}

}  // namespace
}  // namespace vantrel
