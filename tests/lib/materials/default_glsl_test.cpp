// The GLSL builder and its skeleton: literals and declarations, the defines the builders
// set up, the declaration nodes' texts and the parts of the two stages that the defines
// switch.
#include "lib/materials/default_glsl.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/context/context.h"
#include "lib/materials/materials_test_support.h"
#include <limits>

#include "platform/fmx/record_types.h"
#include "platform/fmx/types3d.h"

namespace vantrel {
namespace {

using testing::MakeBuilder;

// Checks for a plain substring with std::string::find; an empty APart is found at position 0, so
// it always counts as contained.
bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// Integers print as they are and doubles always keep a decimal point, so 3.0 stays "3.0" and an
// exponent is written as "1.0E-6". Vectors, colours and matrices use two decimals each and no
// digit grouping. A Single is widened first, so 0.1f shows the 15 significant digits of the double
// it becomes.
TEST(GLSLText, LiteralsOfEveryKind) {
  // Only the diagonal is set; every other element stays zero, so the mat3 text has 1, 1 and -0.5
  // on its diagonal and zeros elsewhere.
  TMatrix LMatrix{};
  LMatrix.m11 = 1;
  LMatrix.m22 = 1;
  LMatrix.m33 = -0.5f;
  // Each case pairs a value with the exact text expected for it; the text doubles as the failure
  // label in the loop below.
  const struct {
    TValue Value;
    const char* Text;
  } LCases[] = {
      {TValue::From(int32_t(-7)), "-7"},
      {TValue::From(int64_t(1) << 40), "1099511627776"},
      {TValue::From(true), "true"},
      {TValue::From(false), "false"},
      {TValue::From(2.5), "2.5"},
      {TValue::From(3.0), "3.0"},
      {TValue::From(-1.0), "-1.0"},
      {TValue::From(0.0), "0.0"},
      {TValue::From(1e-6), "1.0E-6"},  // an exponent keeps GLSL's decimal point
      {TValue::From(1.5e-7), "1.5E-7"},
      {TValue::From(1e20), "1.0E20"},
      {TValue::From(0.1f), "0.100000001490116"},  // a Single is written as the double it holds
      {TValue::From(TPoint(3, -4)), "ivec2(3, -4)"},
      {TValue::From(TPointF(0.5f, 1)), "vec2(0.50, 1.00)"},
      {TValue::From(TPoint3D(1, 2, 3)), "vec3(1.00, 2.00, 3.00)"},
      {TValue::From(TVector3D(1234.5f, -0.5f, 0, 1)), "vec4(1234.50, -0.50, 0.00, 1.00)"},  // no grouping
      {TValue::From(TAlphaColorF(1, 0.25f, 0, 1)), "vec4(1.00, 0.25, 0.00, 1.00)"},
      {TValue::From(LMatrix), "mat3(1.00, 0.00, 0.00, 0.00, 1.00, 0.00, 0.00, 0.00, -0.50)"},
      {TValue::From(TMatrix3D::Identity),
       "mat4(1.00, 0.00, 0.00, 0.00, 0.00, 1.00, 0.00, 0.00, 0.00, 0.00, 1.00, 0.00, 0.00, 0.00, 0.00, 1.00)"},
  };
  for (const auto& L : LCases) EXPECT_EQ(FormatGLSLConstant(L.Value), L.Text) << L.Text;

  // A quaternion has no GLSL literal, and its message names no type.
  EXPECT_EQ(testing::RaisedMessage([] { FormatGLSLConstant(TValue::From(TQuaternion3D())); }),
            "failed to serialize constant value: invalid constant value type");
  // For a string the message also quotes the type's name and its TTypeKind number in brackets.
  EXPECT_EQ(testing::RaisedMessage([] { FormatGLSLConstant(TValue::From(std::string("x"))); }),
            Format("failed to serialize constant value: invalid constant value type \"string\" [%d]",
                   int(TTypeKind::tkString)));
  // A double that cannot be written as a number, such as infinity, is refused with the same plain
  // message as the quaternion.
  EXPECT_EQ(testing::RaisedMessage([] { FormatGLSLConstant(TValue::From(std::numeric_limits<double>::infinity())); }),
            "failed to serialize constant value: invalid constant value type");
}

// The two flags after the value control the output: the first false drops the type and leaves "i =
// 0"; the second false drops the initializer and leaves "int i".
TEST(GLSLText, Declarations) {
  // A custom type prints its own type name, and an array variable gets its length in brackets
  // after the name.
  TVantrelShaderNodeVariable LLights{"_Lights", stCustom, "Light", {}, true, 32};
  EXPECT_EQ(FormatGLSLDeclaration(LLights, {}, true, true), "Light _Lights[32]");
  TVantrelShaderNodeVariable LCount{"i", stInt, "", TValue::From(0), false, 0};
  EXPECT_EQ(FormatGLSLDeclaration(LCount, {}, true, true), "int i = 0");
  // A value passed in replaces the variable's stored default, so 5 wins over 0.
  EXPECT_EQ(FormatGLSLDeclaration(LCount, TValue::From(5), true, true), "int i = 5");  // the given value wins
  EXPECT_EQ(FormatGLSLDeclaration(LCount, {}, true, false), "int i");
  EXPECT_EQ(FormatGLSLDeclaration(LCount, {}, false, true), "i = 0");
  TVantrelShaderNodeVariable LStruct{"s", stStruct};
  // A struct variable is written as an empty struct body under its name.
  EXPECT_EQ(FormatGLSLDeclaration(LStruct, {}, true, false), "struct s{}");
  // Indexed by type number minus one: stInt maps to "int" at index 0, and stSampler3D maps to
  // "sampler3D", the 20th entry.
  const char* LTypes[] = {"int",   "float", "bool", "bvec2", "bvec3",     "bvec4",       "ivec2",
                          "ivec3", "ivec4", "uvec2", "uvec3", "uvec4",    "vec2",        "vec3",
                          "vec4",  "mat3",  "mat4", "sampler2D", "samplerCube", "sampler3D"};
  // This relies on the type numbers running without gaps from stInt to stSampler3D.
  for (int I = stInt; I <= stSampler3D; ++I)
    EXPECT_EQ(FormatGLSLDeclaration({"v", TVantrelShaderNodeVariableType(I)}, {}, true, false),
              std::string(LTypes[I - 1]) + " v");
  // A type number beyond the table raises when the text is made.
  EXPECT_EQ(testing::RaisedMessage([] { FormatGLSLDeclaration({"v", TVantrelShaderNodeVariableType(22)}, {}, true, false); }),
            "failed to serialize variable type - invalid variable type");
}

TEST(GLSLText, DeclarationNodes) {
  auto B = MakeBuilder<TVantrelGLSLFragmentShader>();
  // A layout node is built without a variable; asking for its text before one is set raises.
  TVantrelGLSLLayoutLocation LLayout(B.get());
  EXPECT_EQ(testing::RaisedMessage([&] { LLayout.ToString(); }), "layout location, missing variable declaration");
  LLayout.SetVariable(TVantrelGLSLVariable::Build(B.get(), "o_Albedo", stVec4));
  LLayout.SetIndex(3);
  // An output written with its location index; each declaration ends with two CRLF pairs, which
  // leaves a blank line after it.
  EXPECT_EQ(LLayout.ToString(), "layout (location = 3) out vec4 o_Albedo;\r\n\r\n");
  LLayout.SetKind(TVantrelGLSLLayoutKind::LayoutInput);
  // Switching to input without the layout form leaves only the "in" qualifier.
  LLayout.SetIsLayout(false);
  EXPECT_EQ(LLayout.ToString(), "in vec4 o_Albedo;\r\n\r\n");
  // A kind value outside the enum is refused when the text is made, not when it is set.
  LLayout.SetKind(static_cast<TVantrelGLSLLayoutKind>(5));
  EXPECT_EQ(testing::RaisedMessage([&] { LLayout.ToString(); }), "invalid kind of layout location");

  // An invalid mode is accepted at construction; only ToString raises.
  TVantrelGLSLInOutNode LVaryings(B.get(), static_cast<TVantrelGLSLInOutMode>(7));
  EXPECT_EQ(testing::RaisedMessage([&] { LVaryings.ToString(); }), "invalid output/input indicator");

  const struct {
    TVantrelTextureKind Kind;
    bool Unsigned;
    const char* Text;
  } LTextures[] = {
      {TVantrelTextureKind::Texture2D, false, "uniform sampler2D _Albedo;\r\n"},
      {TVantrelTextureKind::Texture3D, false, "uniform sampler3D _Albedo;\r\n"},
      {TVantrelTextureKind::Texture3D, true, "uniform usampler3D _Albedo;\r\n"},
      {TVantrelTextureKind::CubeMap, false, "uniform samplerCube _Albedo;\r\n"},
      {TVantrelTextureKind::ImageTexture3D, false, "layout(rgba8) uniform image3D _Albedo;"},
      {TVantrelTextureKind::ImageTexture3D, true, "layout(rgba8ui) uniform uimage3D _Albedo;"},
      {TVantrelTextureKind::Array2D, false, "uniform sampler2DArray _Albedo;\r\n"},
  };
  // A fresh texture uniform is a 2D sampler named _Texture0; SetId supplies the name that follows
  // the underscore.
  TVantrelGLSLTextureUniformNode LTexture(B.get());
  EXPECT_EQ(LTexture.ToString(), "uniform sampler2D _Texture0;\r\n");
  LTexture.SetId("Albedo");
  // Unsigned textures prefix the sampler or image type with "u". Image textures carry a layout
  // format, rgba8 or rgba8ui, and their text has no trailing CRLF.
  for (const auto& L : LTextures) {
    LTexture.SetTextureKind(L.Kind);
    LTexture.SetIsUnsigned(L.Unsigned);
    EXPECT_EQ(LTexture.ToString(), L.Text);
  }

  // Each builder counts its own blocks.
  TVantrelGLSLUBO LSecond(B.get(), 77);
  // The builder already holds its ShaderData block at binding 0, so a second block on the same
  // builder gets binding 1.
  EXPECT_EQ(LSecond.Binding(), 1);
  EXPECT_EQ(LSecond.ReferenceID(), 77u);
  LSecond.SetId("Extra");
  // The value is tied to FRAGMENTSHADER; this is a fragment builder, so it shows up as the
  // member's initializer.
  LSecond.AddDeclaration("Scale", stFloat)->SetConditionalValue("FRAGMENTSHADER", TValue::From(2.0));
  EXPECT_EQ(LSecond.ToString(), "layout (binding=1, std140) uniform Extra{\r\n  float Scale = 2.0;\r\n};\r\n\r\n");
}

TEST(GLSLText, TheBuildersDefineTheirStageAndTheContext) {
  auto V = MakeBuilder<TVantrelGLSLVertexShader>();
  auto F = MakeBuilder<TVantrelGLSLFragmentShader>();
  // Each stage's builder defines its own stage name along with the platform and varying-form
  // defines.
  for (const char* D : {"MSWINDOWS", "VERTEXSHADER", "VARYING_STRUCTS", "INOUTVARS"}) EXPECT_TRUE(V->Defined(D)) << D;
  for (const char* D : {"MSWINDOWS", "FRAGMENTSHADER", "VARYING_STRUCTS", "INOUTVARS", "USE_EMISSIVE"})
    EXPECT_TRUE(F->Defined(D)) << D;
  EXPECT_FALSE(V->Defined("FRAGMENTSHADER"));
  EXPECT_FALSE(V->Defined("USE_EMISSIVE"));
  // A define's stored value reads back as a boolean true.
  EXPECT_TRUE(V->Defines().Items("VERTEXSHADER").AsBoolean());
  // The uniform block of each stage is its first block: binding 0.
  EXPECT_TRUE(Contains(V->ToString(), "layout (binding=0, std140) uniform ShaderData{\r\n"));
  // Each stage makes its block first, which is why both stages show binding 0.
  EXPECT_TRUE(Contains(F->ToString(), "layout (binding=0, std140) uniform ShaderData{\r\n"));
  EXPECT_EQ(V->NumberOfUBOs(), 1);
  // rfind with start position 0 can only match at the very beginning, so a result of 0 proves the
  // text starts with the version line followed by the Light struct.
  EXPECT_EQ(V->ToString().rfind("#version 430\r\n\r\n\r\nstruct Light{\r\n  int _LightType;\r\n", 0), 0u);
  // The checks that follow need the shared GL context and are skipped when it could not be made.
  if (!testing::SharedContextReady) return;
  // The context's vendor, renderer, first version word and extensions, upper-cased.
  EXPECT_EQ(F->Vendor(), TVantrelContext::GetVendorName());
  EXPECT_TRUE(F->Defined(UpperCase(F->Vendor())));
  EXPECT_TRUE(F->Defined(UpperCase(F->Renderer())));
  // Only the first space-separated word of the version string becomes a define.
  EXPECT_TRUE(F->Defined(F->Version().substr(0, F->Version().find(' '))));
  ASSERT_GT(F->Extensions().Count(), 0);
  EXPECT_TRUE(F->Defined(UpperCase(F->Extensions()[0])));
  // The driver's list ends with a blank: an empty name, which matches no node condition.
  if (EndsStr(" ", TVantrelContext::GetExtensionString())) {
    EXPECT_EQ(F->Extensions()[F->Extensions().Count() - 1], "");
    // The blank last name still counts as defined, even though no node condition can match it.
    EXPECT_TRUE(F->Defined(""));
  }
}

// The statements of main between "void main(){" and the end.
std::string MainOf(const TVantrelNodeBuilder& ABuilder) {
  // find returns npos when "void main(){" is absent, and substr then throws std::out_of_range
  // instead of returning an empty string.
  const std::string LText = ABuilder.ToString();
  return LText.substr(LText.find("void main(){"));
}

TEST(GLSLSkeleton, LocalsWithoutLightingAndWithDeferredShading) {
  auto F = MakeBuilder<TVantrelGLSLFragmentShader>();
  // The entry point's third node sets the starting values of the locals; without LIGHTING nothing
  // here depends on the lights.
  EXPECT_EQ(F->EntryPoint()->Nodes()[2]->ToString(),
            "  LOCALS.Emissive = vec3(0.00, 0.00, 0.00);\r\n"
            "  LOCALS.BaseColor = vec4(1.00, 1.00, 1.00, 1.00);\r\n"
            "  LOCALS.SumColor = vec3(1.00, 1.00, 1.00);\r\n"
            "  LOCALS.Alpha = 1.0;\r\n"
            "  LOCALS.BumpSum = vec2(1.00, 1.00);\r\n");
  // With no LIGHTING define, main has no lights loop at all.
  EXPECT_FALSE(Contains(MainOf(*F), "for("));
  F->AddDefine("LIGHTING");
  EXPECT_TRUE(Contains(MainOf(*F), "  for(int i = 0; i < _LightsCount; i++){\r\n    LOCALS.LightType"));
  // The loop is left after the last light's body, before its head tests the count again.
  EXPECT_TRUE(Contains(MainOf(*F), "    if (i + 1 >= _LightsCount)\r\n      break;\r\n  }\r\n"));
  EXPECT_TRUE(Contains(MainOf(*F), "  LOCALS.Ambient = vec3(0.00, 0.00, 0.00);\r\n"));
  // With DEFERRED, the lighting terms start at one and the loop disappears even though LIGHTING is
  // still set.
  F->AddDefine("DEFERRED");
  const std::string LMain = MainOf(*F);
  for (const char* LName : {"Ambient", "Diffuse", "Specular"})
    EXPECT_TRUE(Contains(LMain, std::string("  LOCALS.") + LName + " = vec3(1.00, 1.00, 1.00);\r\n")) << LName;
  EXPECT_FALSE(Contains(LMain, "for("));
  // The merge still reads the deferred starting values.
  EXPECT_TRUE(Contains(LMain, "_Material[0]._Diffuse.rgb * LOCALS.Diffuse"));
  // Deferred shading also declares the specular output at location 7.
  EXPECT_TRUE(Contains(F->ToString(), "layout (location = 7) out vec3 o_Specular;\r\n"));
}

TEST(GLSLSkeleton, FurtherCoordinateSetsAndTheOldOutputForm) {
  auto V = MakeBuilder<TVantrelGLSLVertexShader>({"USE_TEXCOORD1"});
  auto F = MakeBuilder<TVantrelGLSLFragmentShader>({"USE_TEXCOORD1"});
  EXPECT_TRUE(Contains(V->ToString(), "  vec2 v_TexCoord1;\r\n"));
  EXPECT_TRUE(Contains(V->ToString(), "  vec2 TexCoord1;\r\n"));
  EXPECT_TRUE(Contains(V->ToString(), "  vars.v_TexCoord1 = LOCALS.TexCoord1;\r\n"));
  // The vertex stage passes the second coordinate set on, but the fragment stage declares it only
  // once USE_TEXTURE is set as well.
  EXPECT_FALSE(Contains(F->ToString(), "  vec2 TexCoord1;\r\n"));  // needs texturing as well
  F->AddDefine("USE_TEXTURE");
  EXPECT_TRUE(Contains(F->ToString(), "  vec2 TexCoord1;\r\n"));

  // DEPRECATED switches to the compatibility profile: the result goes to gl_FragColor instead of
  // o_Albedo, and sampling uses texture2D.
  F->AddDefine("DEPRECATED");
  const std::string LText = F->ToString();
  EXPECT_EQ(LText.rfind("#version 430 compatibility\r\n", 0), 0u);
  EXPECT_FALSE(Contains(LText, "o_Albedo"));
  EXPECT_TRUE(Contains(LText, "  gl_FragColor = vec4(LOCALS.SumColor, LOCALS.Alpha);\r\n"));
  EXPECT_TRUE(Contains(LText, "texture2D(p_Texture, p_TexCoord)"));
  EXPECT_FALSE(Contains(LText, "tex3D"));

  // Without the struct form: one declaration per varying and "varying" without in/out.
  V->RemoveDefine("VARYING_STRUCTS");
  V->RemoveDefine("INOUTVARS");
  const std::string LFlat = V->ToString();
  EXPECT_TRUE(Contains(LFlat, "varying vec4 v_VertPos;\r\n"));
  EXPECT_TRUE(Contains(LFlat, "varying vec3 v_ViewDir;\r\n"));
  EXPECT_TRUE(Contains(LFlat, "attribute vec3 a_Position;\r\n"));
}

// The bump step sets the normal only with lighting and a normal map; otherwise the
// interpolated normal is taken, so that no later step reads an unset one.
TEST(GLSLSkeleton, TheNormalIsAlwaysSet) {
  const char* LInterpolated = "  LOCALS.Normal = vars.v_TBN[2];\r\n";
  const char* LBumped = "  LOCALS.Normal = CalcBumpedNormal(vars.v_TBN, _PassData[0]._NormalIntensity, _NormalMapTexture, ";
  const struct {
    std::initializer_list<const char*> Defines;
    bool Interpolated, Bumped;
  } LCases[] = {{{}, true, false},
                {{"BUMP"}, true, false},
                {{"BUMP", "LIGHTING"}, true, false},
                {{"BUMP", "NORMALMAP"}, true, false},
                {{"BUMP", "NORMALMAP", "LIGHTING"}, false, true},
                {{"NORMALMAP", "LIGHTING"}, true, false}};
  // The cases are walked by index so that a failure reports which row failed; only BUMP together
  // with NORMALMAP and LIGHTING leads to the bumped normal.
  for (size_t I = 0; I < std::size(LCases); ++I) {
    const std::string LMain = MainOf(*MakeBuilder<TVantrelGLSLFragmentShader>(LCases[I].Defines));
    EXPECT_EQ(Contains(LMain, LInterpolated), LCases[I].Interpolated) << I;
    EXPECT_EQ(Contains(LMain, LBumped), LCases[I].Bumped) << I;
  }
}

TEST(GLSLSkeleton, TheSurfaceNodesCanBeReplacedByClass) {
  auto F = MakeBuilder<TVantrelGLSLFragmentShader>();
  TVantrelSurfaceShaderNode* LSurface = F->SurfaceShader();
  ASSERT_NE(LSurface, nullptr);
  // The surface shader node is the entry point's last node.
  EXPECT_EQ(F->EntryPoint()->Nodes().back().get(), LSurface);
  // IndexOf gives the position of the first node of that class, or -1 when there is none.
  const int32_t LIndex = LSurface->IndexOf<TVantrelGLSLGetBaseColorNode>();
  EXPECT_EQ(LIndex, 0);
  // Deleting at the found index and inserting there keeps the other surface nodes in their order.
  LSurface->Delete(LIndex);
  LSurface->Insert(LIndex, std::make_unique<TVantrelGLSLBrightnessColorNode>(F.get()));
  EXPECT_EQ(LSurface->IndexOf<TVantrelGLSLGetBaseColorNode>(), -1);
  // The ordinary builder declares _LightsCount among its globals; the empty builder below does
  // not.
  EXPECT_NE(F->Globals()->FindNode<TVantrelVariableNode>("_LightsCount", true), nullptr);
  // A loop made where no light count is declared cannot refer to it.
  auto LEmpty = MakeBuilder<TVantrelGLSLFragmentShader>();
  // Clearing the uniforms removes the light count, so the loop's constructor cannot make its
  // reference and raises.
  LEmpty->Globals()->ClearUniforms();
  EXPECT_EQ(testing::RaisedMessage([&] { TVantrelGLSLLightsLoopNode LLoop(LEmpty.get()); }),
            "failed to create reference to different node - owner node not assigned");
}

}  // namespace
}  // namespace vantrel
