// Every material feature combination generates GLSL that compiles, links and draws on the
// GL context: the defines the materials switch are factors, and a pairwise covering set of
// combinations (every value of every factor meets every value of every other factor at
// least once) is compiled and drawn once (where the driver makes the machine code), in
// shards so that each test stays short. A failure names the combination and shows the
// driver's report with the source lines it points at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/materials/default.h"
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
  // The covering row it was made from (the level of each factor); empty for a kind's row.
  std::vector<size_t> Row;
};

std::vector<TCombination> Combinations() {
  std::vector<TCombination> LResult;
  for (const auto& [LName, LDefines] : KindRows()) LResult.push_back({std::string("kind ") + LName, LDefines, {}});
  const std::vector<TFactor>& F = Factors();
  for (const std::vector<size_t>& LRow : CoveringRows()) {
    TCombination C;
    C.Row = LRow;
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

// The defines of a builder with their values as text, in order.
std::vector<std::string> DefinesOf(const TVantrelNodeBuilder& ABuilder) {
  std::vector<std::string> L;
  for (const auto& D : ABuilder.Defines()) L.push_back(D.Key + "=" + D.Value.ToString());
  return L;
}

// Compiles and links the two stages of one combination, with the samplers a material
// declares for its textures. Empty on success, else the combination and the report. Writing
// the texts leaves the builders' defines as they were.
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
  const std::vector<std::string> LVertexDefines = DefinesOf(*LVertex), LFragmentDefines = DefinesOf(*LFragment);
  std::string LError;
  const unsigned LProgram = testing::LinkProgram(LVertex->ToString(), LFragment->ToString(), LError);
  if (LProgram) {
    const TVantrelShaderData LData = TVantrelShaderData::Create();
    LError = testing::DrawOnce(LProgram, &LData, sizeof(LData));
  }
  testing::DeleteProgram(LProgram);
  if (DefinesOf(*LVertex) != LVertexDefines || DefinesOf(*LFragment) != LFragmentDefines)
    LError += "\nwriting the texts changed the defines";
  return LError.empty() ? std::string() : "[" + C.Name + "]\n" + LError;
}

constexpr int ShardCount = 4;

class GLSLCombinationTest : public testing::GLContextFixture, public ::testing::WithParamInterface<int> {};

// Each shard compiles and links every ShardCount-th combination; then every pair of levels
// of two factors whose first covering row fell to this shard must have met in a
// combination that compiled and linked (a pair no row covers falls to the first shard), so
// the shards together show every pair of feature values compiled.
TEST_P(GLSLCombinationTest, CompilesAndLinks) {
  const std::vector<TCombination> LAll = Combinations();
  const std::vector<TFactor>& F = Factors();
  const size_t LShard = size_t(GetParam());
  std::vector<bool> LLinked(LAll.size(), false);
  for (size_t I = LShard; I < LAll.size(); I += ShardCount) {
    const std::string LError = CompileCombination(LAll[I]);
    EXPECT_TRUE(LError.empty()) << LError;
    LLinked[I] = LError.empty();
  }
  for (size_t A = 0; A < F.size(); ++A)
    for (size_t B = A + 1; B < F.size(); ++B)
      for (size_t LA = 0; LA < F[A].Levels.size(); ++LA)
        for (size_t LB = 0; LB < F[B].Levels.size(); ++LB) {
          size_t LFirst = 0;
          while (LFirst < LAll.size() &&
                 (LAll[LFirst].Row.empty() || LAll[LFirst].Row[A] != LA || LAll[LFirst].Row[B] != LB))
            ++LFirst;
          if ((LFirst < LAll.size() ? LFirst % ShardCount : 0) != LShard) continue;
          EXPECT_TRUE(LFirst < LAll.size() && LLinked[LFirst])
              << F[A].Name << " " << LA << " with " << F[B].Name << " " << LB
              << (LFirst < LAll.size() ? " did not compile" : " is in no combination");
        }
}

INSTANTIATE_TEST_SUITE_P(Shards, GLSLCombinationTest, ::testing::Range(0, ShardCount));

}  // namespace
}  // namespace vantrel
