// The shader data record: its defaults, and its layout against the offsets the driver
// reports for the uniform block the GLSL builder writes.
#include "lib/materials/default.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/materials/default_glsl.h"
#include "lib/materials/materials_test_support.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

// Checks the values Create fills in, sampled across the whole record, including nested material,
// texture, pass and light fields.
TEST(ShaderData, CreateHoldsTheDefaults) {
  const TVantrelShaderData D = TVantrelShaderData::Create();
  EXPECT_EQ(D.ShadingModel, 2);
  EXPECT_EQ(D.ShadingIntensity, 1.0f);
  EXPECT_EQ(D.Brightness, 1.0f);
  EXPECT_EQ(D.ViewSize.Z, 1.0f);
  EXPECT_EQ(D.ViewSize.W, 1000.0f);
  EXPECT_EQ(D.FogMode, 3);
  EXPECT_EQ(D.FogDensity, 0.001f);
  EXPECT_EQ(D.FogStart, 100.0f);
  EXPECT_EQ(D.FogEnd, 500.0f);
  EXPECT_EQ(D.FogColor.A, 1.0f);
  EXPECT_EQ(D.Material._Shininess, 32.0f);
  // Checking index 15 rather than 0 shows that the default tiling reaches texture slots beyond the
  // first.
  EXPECT_EQ(D.Material._Texture[15]._Tiling[1], 1.0f);
  // No lights and no clipping before the first apply.
  EXPECT_EQ(D.LightsCount, 0);
  EXPECT_EQ(D.Options, 0);
  EXPECT_EQ(D.ClippingPlane.W, 0.0f);
  EXPECT_EQ(D.PassData._ParallaxLevels, 0);
  // std::size on a C array gives its element count at compile time; 32 elements is also why the
  // layout test below can query "_Lights[31]".
  EXPECT_EQ(std::size(D.Lights), 32u);
}

using ShaderDataLayoutTest = testing::GLContextFixture;

// Builds the real vertex and fragment shaders, links them, and asks the driver where each member
// of the ShaderData uniform block sits. Every answer must equal the C++ offsetof, so that the
// record's bytes line up with the block's.
TEST_F(ShaderDataLayoutTest, EqualsTheOffsetsTheDriverReports) {
  auto LVertex = testing::MakeBuilder<TVantrelGLSLVertexShader>();
  auto LFragment = testing::MakeBuilder<TVantrelGLSLFragmentShader>();
  std::string LError;
  // A result of 0 means no program was made; LError is streamed into the failure message so that a
  // compile or link error shows.
  const GLuint LProgram = testing::LinkProgram(LVertex->ToString(), LFragment->ToString(), LError);
  // ASSERT ends the test here, since every later GL query needs a valid program.
  ASSERT_NE(LProgram, 0u) << LError;

  const GLuint LBlock = glGetUniformBlockIndex(LProgram, "ShaderData");
  // glGetUniformBlockIndex returns GL_INVALID_INDEX when no active block has that name.
  ASSERT_NE(LBlock, GL_INVALID_INDEX);
  GLint LSize = 0;
  // The driver's data size includes any padding after the last member, so a mismatch with sizeof
  // catches wrong tail padding as well as wrong offsets.
  glGetActiveUniformBlockiv(LProgram, LBlock, GL_UNIFORM_BLOCK_DATA_SIZE, &LSize);
  EXPECT_EQ(LSize, GLint(sizeof(TVantrelShaderData)));

  using D = TVantrelShaderData;
  // Nested offsets are the outer member's offset plus the inner struct's offsetof, because the
  // driver reports "_Material[0]._X" as an absolute offset from the start of the block.
  const size_t LMaterial = offsetof(D, Material);
  const size_t LLight = offsetof(D, Lights);
  const size_t LPass = offsetof(D, PassData);
  // Each pair is a GLSL member name as the driver spells it, with "[0]" for array elements,
  // against the byte offset the C++ record gives it. Most arrays are checked only at element 0.
  // "_Texture[15]._Tiling" and "_Lights[31]._Enabled" check the far end, where a wrong element
  // size adds up: a light 4 bytes too large in C++ shifts element 31 by 124 bytes.
  const std::vector<std::pair<std::string, size_t>> LMembers = {
      {"_ModelViewProjectionMatrix", offsetof(D, ModelViewProjectionMatrix)},
      {"_ViewMatrix", offsetof(D, ViewMatrix)},
      {"_ProjectionMatrix", offsetof(D, ProjectionMatrix)},
      {"_TimeInfo", offsetof(D, TimeInfo)},
      {"_EyePos", offsetof(D, EyePos)},
      {"_ViewDir", offsetof(D, ViewDir)},
      {"_ShadingModel", offsetof(D, ShadingModel)},
      {"_Material[0]._Emissive", LMaterial + offsetof(TVantrelShaderMaterial, _Emissive)},
      {"_Material[0]._Ambient", LMaterial + offsetof(TVantrelShaderMaterial, _Ambient)},
      {"_Material[0]._Diffuse", LMaterial + offsetof(TVantrelShaderMaterial, _Diffuse)},
      {"_Material[0]._Specular", LMaterial + offsetof(TVantrelShaderMaterial, _Specular)},
      {"_Material[0]._Clipping", LMaterial + offsetof(TVantrelShaderMaterial, _Clipping)},
      {"_Material[0]._AlphaCutoff", LMaterial + offsetof(TVantrelShaderMaterial, _AlphaCutoff)},
      {"_Material[0]._ToneMapExp", LMaterial + offsetof(TVantrelShaderMaterial, _ToneMapExp)},
      {"_Material[0]._Displacement", LMaterial + offsetof(TVantrelShaderMaterial, _Displacement)},
      {"_Material[0]._Features", LMaterial + offsetof(TVantrelShaderMaterial, _Features)},
      {"_Material[0]._Shininess", LMaterial + offsetof(TVantrelShaderMaterial, _Shininess)},
      {"_Material[0]._Textures", LMaterial + offsetof(TVantrelShaderMaterial, _Textures)},
      {"_Material[0]._PoolTexturesOffset", LMaterial + offsetof(TVantrelShaderMaterial, _PoolTexturesOffset)},
      {"_Material[0]._PoolTextures", LMaterial + offsetof(TVantrelShaderMaterial, _PoolTextures)},
      {"_Material[0]._Texture[0]._Feature", LMaterial + offsetof(TVantrelShaderMaterial, _Texture)},
      {"_Material[0]._Texture[15]._Tiling",
       LMaterial + offsetof(TVantrelShaderMaterial, _Texture) + 15 * sizeof(TVantrelShaderMaterialTexture) +
           offsetof(TVantrelShaderMaterialTexture, _Tiling)},
      {"_Lights[0]._LightType", LLight + offsetof(TVantrelShaderLight, LightType)},
      {"_Lights[0]._Position", LLight + offsetof(TVantrelShaderLight, Position)},
      {"_Lights[0]._Direction", LLight + offsetof(TVantrelShaderLight, Direction)},
      {"_Lights[0]._Ambient", LLight + offsetof(TVantrelShaderLight, Ambient)},
      {"_Lights[0]._Diffuse", LLight + offsetof(TVantrelShaderLight, Diffuse)},
      {"_Lights[0]._Specular", LLight + offsetof(TVantrelShaderLight, Specular)},
      {"_Lights[0]._Scattering", LLight + offsetof(TVantrelShaderLight, Scattering)},
      {"_Lights[0]._SpotCutOff", LLight + offsetof(TVantrelShaderLight, SpotCutoff)},
      {"_Lights[0]._SpotCosCutoff", LLight + offsetof(TVantrelShaderLight, SpotCosCutoff)},
      {"_Lights[0]._SpotExponent", LLight + offsetof(TVantrelShaderLight, SpotExponent)},
      {"_Lights[0]._ConstantAttenuation", LLight + offsetof(TVantrelShaderLight, ConstantAttenuation)},
      {"_Lights[0]._LinearAttenuation", LLight + offsetof(TVantrelShaderLight, LinearAttenuation)},
      {"_Lights[0]._QuadraticAttenuation", LLight + offsetof(TVantrelShaderLight, QuadraticAttenuation)},
      {"_Lights[0]._Intensity", LLight + offsetof(TVantrelShaderLight, Intensity)},
      {"_Lights[31]._Enabled", LLight + 31 * sizeof(TVantrelShaderLight) + offsetof(TVantrelShaderLight, Enabled)},
      {"_LightsCount", offsetof(D, LightsCount)},
      {"_Options", offsetof(D, Options)},
      {"_ShadingIntensity", offsetof(D, ShadingIntensity)},
      {"_Brightness", offsetof(D, Brightness)},
      {"_FogMode", offsetof(D, FogMode)},
      {"_FogDensity", offsetof(D, FogDensity)},
      {"_FogStart", offsetof(D, FogStart)},
      {"_FogEnd", offsetof(D, FogEnd)},
      {"_FogColor", offsetof(D, FogColor)},
      {"_FrustumMin", offsetof(D, FrustumMin)},
      {"_FrustumMax", offsetof(D, FrustumMax)},
      {"_SceneMin", offsetof(D, SceneMin)},
      {"_SceneMax", offsetof(D, SceneMax)},
      {"_BoundaryMin", offsetof(D, BoundaryMin)},
      {"_BoundaryMax", offsetof(D, BoundaryMax)},
      {"_ViewSize", offsetof(D, ViewSize)},
      {"_ClippingPlane", offsetof(D, ClippingPlane)},
      {"_PassData[0]._ShadowMapMatrix[0]", LPass + offsetof(TVantrelShaderPassData, _ShadowMapMatrix)},
      {"_PassData[0]._ReflectTextureMatrix", LPass + offsetof(TVantrelShaderPassData, _ReflectTextureMatrix)},
      {"_PassData[0]._RefractTextureMatrix", LPass + offsetof(TVantrelShaderPassData, _RefractTextureMatrix)},
      {"_PassData[0]._ReflectionPower", LPass + offsetof(TVantrelShaderPassData, _ReflectionPower)},
      {"_PassData[0]._RefractionPower", LPass + offsetof(TVantrelShaderPassData, _RefractionPower)},
      {"_PassData[0]._TranslucentDistance", LPass + offsetof(TVantrelShaderPassData, _TranslucentDistance)},
      {"_PassData[0]._NormalIntensity", LPass + offsetof(TVantrelShaderPassData, _NormalIntensity)},
      {"_PassData[0]._ParallaxLevels", LPass + offsetof(TVantrelShaderPassData, _ParallaxLevels)},
      {"_PassData[0]._PBRMetallic", LPass + offsetof(TVantrelShaderPassData, _PBRMetallic)},
      {"_PassData[0]._PBRRoughness", LPass + offsetof(TVantrelShaderPassData, _PBRRoughness)},
      {"_PassData[0]._PBRAO", LPass + offsetof(TVantrelShaderPassData, _PBRAO)},
  };
  for (const auto& [LName, LOffset] : LMembers) {
    // glGetUniformIndices takes an array of name pointers, so the single name is wrapped in a
    // one-element array.
    const GLchar* LNames[] = {LName.c_str()};
    GLuint LIndex = GL_INVALID_INDEX;
    glGetUniformIndices(LProgram, 1, LNames, &LIndex);
    // An invalid index means the driver has no active uniform of that name. ASSERT stops there,
    // because the offset query below would otherwise run on an invalid index.
    ASSERT_NE(LIndex, GL_INVALID_INDEX) << LName;
    GLint LDriverOffset = -1;
    // GL_UNIFORM_OFFSET is the byte offset from the start of the block; starting at -1 makes a
    // query that writes nothing fail the comparison.
    glGetActiveUniformsiv(LProgram, 1, &LIndex, GL_UNIFORM_OFFSET, &LDriverOffset);
    // The name is streamed so that a failure says which member moved.
    EXPECT_EQ(LDriverOffset, GLint(LOffset)) << LName;
  }
  // The array strides the record's arrays have.
  const auto LStride = [&](const char* AName) {
    GLuint LIndex = GL_INVALID_INDEX;
    // Unlike the loop above, the index is not checked here. A missing name leaves LValue at 0,
    // which then fails the comparison.
    glGetUniformIndices(LProgram, 1, &AName, &LIndex);
    GLint LValue = 0;
    // GL_UNIFORM_ARRAY_STRIDE is the byte distance between consecutive elements of an array
    // member; it is 0 for a member that is not an array.
    glGetActiveUniformsiv(LProgram, 1, &LIndex, GL_UNIFORM_ARRAY_STRIDE, &LValue);
    return LValue;
  };
  // The shadow-map matrices form an array inside each pass record, so their stride must equal one
  // TMatrix3D. Otherwise every element after the first would be read from the wrong bytes.
  EXPECT_EQ(LStride("_PassData[0]._ShadowMapMatrix[0]"), GLint(sizeof(TMatrix3D)));
  // This is reached only if no ASSERT above failed.
  testing::DeleteProgram(LProgram);
}

}  // namespace
}  // namespace vantrel
