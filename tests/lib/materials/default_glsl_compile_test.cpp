// Every material feature combination generates GLSL that compiles and links on the GL
// context: the defines the materials switch are factors, and a pairwise covering set of
// combinations (every value of every factor meets every value of every other factor at
// least once) is compiled, in shards so that each test stays short. A failure names the
// combination and shows the driver's report with the source lines it points at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/materials/default_glsl.h"
#include "lib/materials/materials_test_support.h"

namespace vantrel {
namespace {

// One value of a factor: the defines it adds (none for "off").
using TLevel = std::vector<const char*>;
struct TFactor {
  const char* Name;
  std::vector<TLevel> Levels;
};

const std::vector<TFactor>& Factors() {
  static const std::vector<TFactor> LFactors = {
      {"lighting", {{}, {"LIGHTING"}}},
      {"model", {{}, {"PHONG"}, {"BLINNPHONG"}, {"PBR"}, {"PHONG", "BLINNPHONG"}}},
      {"specular", {{}, {"USE_SPECULAR"}}},
      {"texturing", {{}, {"USE_TEXTURE"}, {"USE_TEXTURE", "USE_TEXTURE0"}}},
      {"displacement", {{}, {"DISPLACEMENT"}}},
      {"normal map", {{}, {"NORMALMAP", "BUMP"}, {"BUMP"}}},
      {"specular map", {{}, {"SPECULARMAP"}}},
      {"other maps", {{}, {"EMISSIVEMAP"}, {"DEPTH"}}},
      {"parallax", {{}, {"POM"}, {"POM", "POM_DISCARD"}}},
      {"pbr maps",
       {{},
        {"PBR_TEX", "PBR_TEX_ALBEDO", "PBR_TEX_METALLIC", "PBR_TEX_ROUGHNESS", "PBR_TEX_AO"},
        {"PBR_TEX", "PBR_TEX_METALLIC", "PBR_TEX_EMISSIVE"},
        {"PBR_TEX_ALBEDO", "PBR_TEX_AO"}}},
      {"pbr specular map", {{}, {"SpecularMapTexture"}}},
      {"vertex colour", {{}, {"USE_VERTEXCOLOR"}}},
      {"colour clip", {{}, {"USE_COLORCLIP"}}},
      {"alpha cut-off", {{}, {"USE_ALPHACUTOFF"}}},
      {"shadows", {{}, {"SHADOW", "SHADOWMAPPING"}, {"SHADOW", "VARIANCESHADOWMAPPING"}, {"SHADOW"}}},
      {"passes", {{}, {"REFLECTION"}, {"REFRACTION"}, {"REFLECTION", "REFRACTION"}, {"ENVIRONMENT"}}},
      {"tone mapping",
       {{},
        {"TONEMAP_EXPOSURE"},
        {"TONEMAP_ACES_NARKOWICZ"},
        {"TONEMAP_ACES_HILL"},
        {"TONEMAP_ACES_HILL_EXPOSURE_BOOST"},
        {"TONEMAP_REINHARD"},
        {"TONEMAP_LUMABASED_REINHARD"},
        {"TONEMAP_WP_LUMABASED_REINHARD"},
        {"TONEMAP_ROMBINDAHOUSE"},
        {"TONEMAP_FILMIC"},
        {"TONEMAP_UNCHARTED2"}}},
      {"coordinate sets", {{}, {"USE_TEXCOORD1"}, {"USE_TEXCOORD1", "USE_TEXCOORD2", "USE_TEXCOORD3"}}},
      {"displacement varying", {{}, {"DISPLACE_VAR"}}},
      {"packed normals", {{}, {"PACKED_NORMAL"}}},
      {"atlas", {{}, {"USE_TEXTURE_ATLAS"}, {"USE_TEXTURE_ATLAS", "USE_POINTSPRITE"}, {"USE_POINTSPRITE"}}},
      {"deferred", {{}, {"DEFERRED"}}},
      {"old outputs", {{}, {"DEPRECATED"}}},
      {"clipping plane", {{"CLIPPINGPLANE"}, {}}},
  };
  return LFactors;
}

// A pairwise covering set, built greedily: each new row starts from the first pair still
// uncovered and then takes, factor by factor, the level that covers most uncovered pairs
// with the levels already chosen. Deterministic, so a shard always holds the same rows.
std::vector<std::vector<size_t>> CoveringRows() {
  const std::vector<TFactor>& F = Factors();
  const size_t N = F.size();
  // Uncovered[a][b][la * |b| + lb] for a < b.
  std::vector<std::vector<std::vector<bool>>> LUncovered(N, std::vector<std::vector<bool>>(N));
  size_t LLeft = 0;
  for (size_t A = 0; A < N; ++A)
    for (size_t B = A + 1; B < N; ++B) {
      LUncovered[A][B].assign(F[A].Levels.size() * F[B].Levels.size(), true);
      LLeft += LUncovered[A][B].size();
    }
  const auto LCovers = [&](size_t A, size_t LA, size_t B, size_t LB) {
    if (A > B) std::swap(A, B), std::swap(LA, LB);
    return LUncovered[A][B][LA * F[B].Levels.size() + LB];
  };
  std::vector<std::vector<size_t>> LRows;
  while (LLeft > 0) {
    std::vector<size_t> LRow(N, SIZE_MAX);
    // Seed with the first uncovered pair.
    bool LSeeded = false;
    for (size_t A = 0; A < N && !LSeeded; ++A)
      for (size_t B = A + 1; B < N && !LSeeded; ++B)
        for (size_t I = 0; I < LUncovered[A][B].size() && !LSeeded; ++I)
          if (LUncovered[A][B][I]) {
            LRow[A] = I / F[B].Levels.size();
            LRow[B] = I % F[B].Levels.size();
            LSeeded = true;
          }
    for (size_t A = 0; A < N; ++A) {
      if (LRow[A] != SIZE_MAX) continue;
      size_t LBest = 0, LBestGain = 0;
      for (size_t L = 0; L < F[A].Levels.size(); ++L) {
        size_t LGain = 0;
        for (size_t B = 0; B < N; ++B)
          if (B != A && LRow[B] != SIZE_MAX && LCovers(A, L, B, LRow[B])) ++LGain;
        if (LGain > LBestGain) LBest = L, LBestGain = LGain;
      }
      LRow[A] = LBest;
    }
    for (size_t A = 0; A < N; ++A)
      for (size_t B = A + 1; B < N; ++B) {
        std::vector<bool>::reference LBit = LUncovered[A][B][LRow[A] * F[B].Levels.size() + LRow[B]];
        if (LBit) {
          LBit = false;
          --LLeft;
        }
      }
    LRows.push_back(LRow);
  }
  return LRows;
}

// The material kinds as their constructors and factories set them up.
const std::vector<std::pair<const char*, TLevel>>& KindRows() {
  static const std::vector<std::pair<const char*, TLevel>> LKinds = {
      {"vertex colour", {"LIGHTING", "USE_SPECULAR", "USE_VERTEXCOLOR", "BLINNPHONG", "CLIPPINGPLANE"}},
      {"lambert", {"LIGHTING", "USE_TEXTURE", "USE_TEXTURE0", "CLIPPINGPLANE"}},
      {"phong", {"LIGHTING", "USE_SPECULAR", "USE_TEXTURE", "USE_TEXTURE0", "PHONG", "CLIPPINGPLANE"}},
      {"normal map",
       {"LIGHTING", "USE_SPECULAR", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP", "BLINNPHONG",
        "CLIPPINGPLANE"}},
      {"parallax",
       {"LIGHTING", "USE_SPECULAR", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP", "POM",
        "POM_DISCARD", "BLINNPHONG", "CLIPPINGPLANE"}},
      {"pbr",
       {"LIGHTING", "USE_SPECULAR", "USE_TEXTURE", "USE_TEXTURE0", "DISPLACEMENT", "NORMALMAP", "BUMP", "POM",
        "POM_DISCARD", "PBR", "PBR_TEX", "PBR_TEX_ALBEDO", "PBR_TEX_METALLIC", "PBR_TEX_ROUGHNESS", "PBR_TEX_AO",
        "CLIPPINGPLANE"}},
  };
  return LKinds;
}

struct TCombination {
  std::string Name;
  TLevel Defines;
};

std::vector<TCombination> Combinations() {
  std::vector<TCombination> LResult;
  for (const auto& [LName, LDefines] : KindRows()) LResult.push_back({std::string("kind ") + LName, LDefines});
  const std::vector<TFactor>& F = Factors();
  for (const std::vector<size_t>& LRow : CoveringRows()) {
    TCombination C;
    for (size_t A = 0; A < F.size(); ++A) {
      const TLevel& LLevel = F[A].Levels[LRow[A]];
      C.Defines.insert(C.Defines.end(), LLevel.begin(), LLevel.end());
      for (const char* D : LLevel) C.Name += std::string(C.Name.empty() ? "" : " ") + D;
    }
    if (C.Name.empty()) C.Name = "(no feature)";
    LResult.push_back(C);
  }
  return LResult;
}

// Compiles and links the two stages of one combination, with the samplers a material
// declares for its textures. Empty on success, else the combination and the report.
std::string CompileCombination(const TCombination& C) {
  auto LVertex = testing::MakeBuilder<TVantrelGLSLVertexShader>();
  auto LFragment = testing::MakeBuilder<TVantrelGLSLFragmentShader>();
  for (const char* D : C.Defines) {
    LVertex->AddDefine(D);
    LFragment->AddDefine(D);
  }
  testing::AddSampler(*LVertex, "DisplacementMapTexture");
  for (const char* LName : {"Texture0", "NormalMapTexture", "SpecularMapTexture", "DisplacementMapTexture",
                            "POMTexture", "ReflectionTexture", "RefractionTexture", "ShadowMapTexture0",
                            "MetalnessTexture", "RoughnessTexture", "AmbientOcclusionTexture", "EmissiveTexture"})
    testing::AddSampler(*LFragment, LName);
  testing::AddSampler(*LFragment, "EnvironmentTexture", TVantrelTextureKind::CubeMap);
  std::string LError;
  const unsigned LProgram = testing::LinkProgram(LVertex->ToString(), LFragment->ToString(), LError);
  testing::DeleteProgram(LProgram);
  return LProgram ? std::string() : "[" + C.Name + "]\n" + LError;
}

constexpr int ShardCount = 4;

class GLSLCombinationTest : public testing::GLContextFixture, public ::testing::WithParamInterface<int> {};

TEST_P(GLSLCombinationTest, CompilesAndLinks) {
  const std::vector<TCombination> LAll = Combinations();
  for (size_t I = size_t(GetParam()); I < LAll.size(); I += ShardCount) {
    const std::string LError = CompileCombination(LAll[I]);
    EXPECT_TRUE(LError.empty()) << LError;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, GLSLCombinationTest, ::testing::Range(0, ShardCount));

TEST(GLSLCombinations, EveryPairOfFeatureValuesIsCompiled) {
  const std::vector<TFactor>& F = Factors();
  const std::vector<std::vector<size_t>> LRows = CoveringRows();
  for (size_t A = 0; A < F.size(); ++A)
    for (size_t B = A + 1; B < F.size(); ++B)
      for (size_t LA = 0; LA < F[A].Levels.size(); ++LA)
        for (size_t LB = 0; LB < F[B].Levels.size(); ++LB) {
          bool LFound = false;
          for (const auto& R : LRows) LFound = LFound || (R[A] == LA && R[B] == LB);
          ASSERT_TRUE(LFound) << F[A].Name << " " << LA << " with " << F[B].Name << " " << LB;
        }
}

}  // namespace
}  // namespace vantrel
