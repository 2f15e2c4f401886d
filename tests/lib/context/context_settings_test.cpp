// Arrays of records uploaded to shader uniforms field by field, picking into the world and
// the context's diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/shader.h"
#include "lib/context/texturing.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/record_types.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"
#include "platform/rtl/type_info.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using GLContextSettingsTest = testing::GLContextFixture;

// Element type of TItem::Parts; its V lands in the GLSL Inner._V vec4.
struct TInner {
  TVector3D V;
};

// Covers the field types the upload handles: Count and On go up as GLSL ints, Where and Corner as
// vec4s whose missing components read back as 0, Transform as a mat4 and Parts as a nested array
// of records.
struct TItem {
  TAlphaColorF Color;
  float Weight = 0;
  int16_t Count = 0;
  bool On = false;
  TPoint3D Where;
  TPointF Corner;
  TMatrix3D Transform;
  TInner Parts[2];
};

struct TWithQuaternion {
  TQuaternion3D Q;
};

// Built once on the first call and kept in a function-local static, so every call returns the same
// pointer.
const TRecordTypeInfo* GetTypeInfo(const TInner*) {
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TInner>("TInner").Field("V", &TInner::V).Build();
  return LInfo;
}

// The field names here form the uniform names, as the refusal "Items[0].Q" below shows, so they
// must match those after "Items[I]." in ItemVariables.
const TRecordTypeInfo* GetTypeInfo(const TItem*) {
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TItem>("TItem")
                                            .Field("Color", &TItem::Color)
                                            .Field("Weight", &TItem::Weight)
                                            .Field("Count", &TItem::Count)
                                            .Field("On", &TItem::On)
                                            .Field("Where", &TItem::Where)
                                            .Field("Corner", &TItem::Corner)
                                            .Field("Transform", &TItem::Transform)
                                            .Field("Parts", &TItem::Parts)
                                            .Build();
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TWithQuaternion*) {
  static const TRecordTypeInfo* LInfo =
      TRecordBuilder<TWithQuaternion>("TWithQuaternion").Field("Q", &TWithQuaternion::Q).Build();
  return LInfo;
}

// Every field of both items feeds o_Color, since a uniform the output does not use may be dropped
// when GL links the program and would then have no location to read back.
constexpr char SItemsPixelShader[] = R"(#version 430
struct Inner { vec4 _V; };
struct Item { vec4 _Color; float _Weight; int _Count; int _On; vec4 _Where; vec4 _Corner; mat4 _Transform;
  Inner _Parts[2]; };
uniform Item _Items[2];
out vec4 o_Color;
void main() {
  vec4 s = vec4(0.0);
  for (int i = 0; i < 2; ++i)
    s += _Items[i]._Color + vec4(_Items[i]._Weight + float(_Items[i]._Count + _Items[i]._On)) + _Items[i]._Where
       + _Items[i]._Corner + _Items[i]._Transform[1] + _Items[i]._Parts[0]._V + _Items[i]._Parts[1]._V;
  o_Color = s;
}
)";

// The variables of both items as the program declares them.
std::vector<TContextShaderVariable> ItemVariables() {
  // One variable per element and field, nested records flattened as "Items[0].Parts[1].V"; bool On
  // is declared an int like Count.
  std::vector<TContextShaderVariable> L;
  for (int I = 0; I < 2; ++I) {
    const std::string P = "Items[" + std::to_string(I) + "].";
    L.emplace_back(P + "Color", TContextShaderVariableKind::Vector, 0, 1);
    L.emplace_back(P + "Weight", TContextShaderVariableKind::Float, 0, 1);
    L.emplace_back(P + "Count", vkInt, 0, 1);
    L.emplace_back(P + "On", vkInt, 0, 1);
    L.emplace_back(P + "Where", TContextShaderVariableKind::Vector, 0, 1);
    L.emplace_back(P + "Corner", TContextShaderVariableKind::Vector, 0, 1);
    L.emplace_back(P + "Transform", TContextShaderVariableKind::Matrix, 0, 4);
    for (int J = 0; J < 2; ++J)
      L.emplace_back(P + "Parts[" + std::to_string(J) + "].V", TContextShaderVariableKind::Vector, 0, 1);
  }
  return L;
}

// Makes (once) and uses the program of the two stages named AName + ".fvs" and ".fps".
void UseTestProgram(TVantrelContext* AContext, const std::string& AName, const char* AVertexCode,
                    const char* APixelCode, std::vector<TContextShaderVariable> AVariables) {
  // A stage already registered under the name is reused, so AVariables only counts on the first
  // call for each name.
  TContextShader* LVertex = TShaderManager::GetShader(AName + ".fvs");
  if (!LVertex) LVertex = testing::RegisterGLSLShader(AName + ".fvs", TContextShaderKind::VertexShader, AVertexCode);
  TContextShader* LPixel = TShaderManager::GetShader(AName + ".fps");
  if (!LPixel)
    LPixel =
        testing::RegisterGLSLShader(AName + ".fps", TContextShaderKind::PixelShader, APixelCode, std::move(AVariables));
  AContext->SetShaders(LVertex, LPixel);
}

void UseItemsProgram(TVantrelContext* AContext) {
  UseTestProgram(AContext, "ItemsTest", testing::SPassThroughVertexShader, SItemsPixelShader, ItemVariables());
}

// ACount must cover the whole uniform, as glGetUniformfv writes all of its components; the vector
// starts at zeros.
std::vector<float> UniformFloats(const char* AName, int ACount) {
  const GLuint LProgram = GLuint(TVantrelContext::GetCurrentProgram()->Prog());
  std::vector<float> L(static_cast<size_t>(ACount));
  glGetUniformfv(LProgram, glGetUniformLocation(LProgram, AName), L.data());
  return L;
}

GLint UniformInt(const char* AName) {
  const GLuint LProgram = GLuint(TVantrelContext::GetCurrentProgram()->Prog());
  GLint L = -1;
  glGetUniformiv(LProgram, glGetUniformLocation(LProgram, AName), &L);
  return L;
}

TEST_F(GLContextSettingsTest, ArraysOfRecordsReachTheirUniformsFieldByField) {
  TVantrelContext* C = MakeContext(4, 4);
  UseItemsProgram(C);
  ASSERT_NE(TVantrelContext::GetCurrentProgram(), nullptr);
  TItem LItems[2];
  for (int I = 0; I < 2; ++I) {
    // K is 2 for item 1: Color (0.2, 0.4, 0.6, 0.8), Weight 5, Count -3 * 1 - 1 = -4, Where (2, 4,
    // 6), Corner (10, 12), Parts[1].V (0, 2, 0, 2); item 0 has Count -1 and On false.
    const float K = float(I + 1);
    LItems[I].Color = TAlphaColorF(0.1f * K, 0.2f * K, 0.3f * K, 0.4f * K);
    LItems[I].Weight = 2.5f * K;
    LItems[I].Count = int16_t(-3 * I - 1);
    LItems[I].On = I == 1;
    LItems[I].Where = TPoint3D(K, 2 * K, 3 * K);
    LItems[I].Corner = TPointF(5 * K, 6 * K);
    LItems[I].Transform = TMatrix3D::CreateTranslation(TPoint3D(7 * K, 8 * K, 9 * K));
    LItems[I].Parts[0].V = TVector3D(K, 0, 0, 1);
    LItems[I].Parts[1].V = TVector3D(0, K, 0, 2);
  }
  // One call uploads both elements; the type info gives each element's layout and 2 is the element
  // count.
  C->SetShaderVariableArrayOfStruct("Items", TypeInfo<TItem>(), 2, LItems);

  // Doubling a float is exact, so 0.1f * 2 equals 0.2f bit for bit.
  EXPECT_EQ(UniformFloats("_Items[1]._Color", 4), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f}));
  EXPECT_EQ(UniformFloats("_Items[1]._Weight", 1)[0], 5.0f);
  EXPECT_EQ(UniformInt("_Items[0]._Count"), -1);
  EXPECT_EQ(UniformInt("_Items[1]._Count"), -4);
  EXPECT_EQ(UniformInt("_Items[0]._On"), 0);
  EXPECT_EQ(UniformInt("_Items[1]._On"), 1);
  // TPoint3D has three components, so w comes back 0; the TPointF corner leaves z and w at 0.
  EXPECT_EQ(UniformFloats("_Items[1]._Where", 4), (std::vector<float>{2, 4, 6, 0}));
  EXPECT_EQ(UniformFloats("_Items[1]._Corner", 4), (std::vector<float>{10, 12, 0, 0}));
  // The matrix goes up in memory order, as every matrix of the engine does.
  const std::vector<float> LMatrix = UniformFloats("_Items[1]._Transform", 16);
  // 64 bytes are the 16 floats from m11 on, so the uniform holds the record's memory with no
  // transpose.
  EXPECT_EQ(std::memcmp(LMatrix.data(), &LItems[1].Transform.m11, 64), 0);
  EXPECT_EQ(UniformFloats("_Items[1]._Parts[1]._V", 4), (std::vector<float>{0, 2, 0, 2}));
  EXPECT_EQ(UniformFloats("_Items[0]._Parts[0]._V", 4), (std::vector<float>{1, 0, 0, 1}));

  // What cannot be uploaded is refused with its reason.
  auto Message = [&](const TTypeInfo* AType, const void* AData) {
    // Uploads one element under "Items" as type AType and returns the message raised, empty when
    // none is.
    return testing::RaisedMessage([&] { C->SetShaderVariableArrayOfStruct("Items", AType, 1, AData); });
  };
  const float LFloat = 1;
  const TRecordTypeInfo LEmpty("TEmpty", 4);
  const TWithQuaternion LQuaternion{};
  // A type info that is not a record, and a null one, fail the same lookup with the same message.
  EXPECT_EQ(Message(TypeInfoSingle(), &LFloat),
            "TVantrelContext.DoSetShaderVariableArrayOfStruct - structure type not found by RTTI!");
  EXPECT_EQ(Message(nullptr, &LFloat),
            "TVantrelContext.DoSetShaderVariableArrayOfStruct - structure type not found by RTTI!");
  EXPECT_EQ(Message(&LEmpty, &LFloat), "TVantrelContext.DoSetShaderVariableArrayOfStruct - structure fields missing");
  EXPECT_EQ(Message(TypeInfo<TWithQuaternion>(), &LQuaternion),
            "structure field \"Items[0].Q\" - type not supported in shader language!");
  // Nothing to do without elements.
  EXPECT_NO_THROW(C->SetShaderVariableArrayOfStruct("Items", TypeInfoSingle(), 0, &LFloat));
  // Puts the default program back so the test program is not left current.
  ShaderProgramClass->ActivateDefault();
  // Any GL error left by the uploads or read-backs fails here.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Variables declared with a kind the program does not have them in.
TEST_F(GLContextSettingsTest, AVariableGLRefusesIsReportedOutsideTheDesigner) {
  TVantrelContext* C = MakeContext(4, 4);
  constexpr char LPixel[] = R"(#version 430
uniform vec4 _Tint;
uniform int _Flag;
out vec4 o_Color;
void main() { o_Color = _Tint * float(_Flag); }
)";
  // Tint is a vec4 but declared a Float and Flag an int but declared a Matrix, so each setter
  // below disagrees with what GL holds.
  UseTestProgram(C, "MisdeclaredTest", testing::SPassThroughVertexShader, LPixel,
                 {TContextShaderVariable("Tint", TContextShaderVariableKind::Float, 0, 1),
                  TContextShaderVariable("Flag", TContextShaderVariableKind::Matrix, 0, 4)});
  const std::vector<TVector3D> LTint{TVector3D(1, 0, 0, 1)};
  const std::function<void()> LSetters[] = {[&] { C->SetShaderVariable("Tint", LTint); },
                                            [&] { C->SetShaderVariable("Flag", TMatrix3D::Identity, true); },
                                            [&] { C->SetShaderVariableInt("Tint", {1}); }};
  const char* LNames[] = {"Tint", "Flag", "Tint"};
  for (int I = 0; I < 3; ++I) {
    // Outside the designer each refusal raises "not found" with the variable's name.
    EXPECT_EQ(testing::RaisedMessage(LSetters[I]), Format("Schattierervariable \"%s\" nicht gefunden.", LNames[I]))
        << I;
    // IsDesignTime is global: with it set the same call raises nothing, and it is cleared at once
    // so the next setter and later tests run outside the designer.
    IsDesignTime = true;
    EXPECT_EQ(testing::RaisedMessage(LSetters[I]), "") << I;
    IsDesignTime = false;
  }
  // Unknown names do nothing.
  EXPECT_EQ(testing::RaisedMessage([&] { C->SetShaderVariable("Missing", LTint); }), "");
  ShaderProgramClass->ActivateDefault();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A texture GL cannot bind where its variable says (a volume whose kind was changed to a
// plane after its storage was made) is that variable's error, not the next draw's.
TEST_F(GLContextSettingsTest, ATextureGLCannotBindIsReportedByItsVariable) {
  TVantrelContext* C = MakeContext(4, 4);
  constexpr char LPixel[] = R"(#version 430
uniform sampler2D _Tex;
out vec4 o_Color;
void main() { o_Color = texture(_Tex, vec2(0.5)); }
)";
  UseTestProgram(C, "TextureBindTest", testing::SPassThroughVertexShader, LPixel,
                 {TContextShaderVariable("Tex", TContextShaderVariableKind::Texture, 0, 1)});
  // Given GL storage as a 3D texture of 2 by 2 by 2 RGBA8 texels.
  TObjectPtr<TVantrelTexture> LVolume(TVantrelTexture::Create());
  LVolume->SetKind(TVantrelTextureKind::Texture3D);
  LVolume->SetComponents(TPixelFormatEx::RGBA8);
  LVolume->SetFormat(TPixelFormatExHelper::GetCorrespondingFormat(TPixelFormatEx::RGBA8));
  LVolume->SetDataType(TPixelFormatExHelper::GetCorrespondingDataType(TPixelFormatEx::RGBA8));
  LVolume->SetStyle({});
  LVolume->SetSize(2, 2);
  LVolume->SetDepth(2);
  LVolume->Initialize();
  ASSERT_NE(LVolume->Handle(), 0u);
  // glGetError also clears the flag, so an error seen later comes from the calls after this.
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Only the recorded kind changes; the GL texture stays 3D, and GL refuses to bind a texture made
  // for one target to another.
  LVolume->SetKind(TVantrelTextureKind::Texture2D);
  EXPECT_EQ(testing::RaisedMessage([&] { C->SetShaderVariable("Tex", LVolume.get()); }),
            "Schattierervariable \"Tex\" nicht gefunden.");
  IsDesignTime = true;
  EXPECT_EQ(testing::RaisedMessage([&] { C->SetShaderVariable("Tex", LVolume.get()); }), "");
  IsDesignTime = false;
  // The kind it was made with is put back before LVolume frees it at the end of the scope.
  LVolume->SetKind(TVantrelTextureKind::Texture3D);
  ShaderProgramClass->ActivateDefault();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The projection the viewport sets stays until something the projection depends on
// changes; the fog settings are kept as given.
TEST_F(GLContextSettingsTest, AGivenProjectionStaysUntilTheViewChanges) {
  TVantrelContext* C = MakeContext(8, 4);
  // Kept to compare with once the view has been changed and changed back.
  const TMatrix3D LOwn = C->CurrentProjectionMatrix();
  TMatrix3D LGiven = TMatrix3D::Identity;
  LGiven.m11 = 3;
  LGiven.m43 = -7;
  C->SetProjectionMatrix(LGiven);
  EXPECT_EQ(std::memcmp(&C->CurrentProjectionMatrix(), &LGiven, sizeof(TMatrix3D)), 0);
  // Any change of the angle rebuilds the viewport's projection; after going back, memcmp demands
  // the very same bits as LOwn.
  C->SetCameraAngleOfView(C->CurrentAngleOfView() + 10);
  C->SetCameraAngleOfView(C->CurrentAngleOfView() - 10);
  EXPECT_EQ(std::memcmp(&C->CurrentProjectionMatrix(), &LOwn, sizeof(TMatrix3D)), 0);

  EXPECT_FALSE(C->Fog().Enabled);
  // Only Enabled, Mode and FogEnd, the fifth argument, are checked; the colour, not given, has
  // alpha 1.
  C->SetFog(TVantrelFogSettings::Create(true, fmExp2, 0.5f, 10, 20));
  EXPECT_TRUE(C->Fog().Enabled);
  EXPECT_EQ(C->Fog().Mode, fmExp2);
  EXPECT_EQ(C->Fog().FogEnd, 20.0f);
  EXPECT_EQ(C->Fog().Color.A, 1.0f);
}

TEST_F(GLContextSettingsTest, ScreenToWorldWalksTheRayByTheLengthOfItsOrigin) {
  TVantrelContext* C = MakeContext(100, 100);
  C->SetCameraMatrix(TMatrix3D::Identity);
  C->SetCameraAngleOfView(45);
  // The ray through the centre starts on the near plane (0, 0, -near, 1) and looks down -Z.
  const float LNear = C->NearPlane();
  const TPoint3D P = C->ScreenToWorld(TPointF(50, 50), TProjection::Camera);
  EXPECT_NEAR(P.X, 0, 1e-4);
  EXPECT_NEAR(P.Y, 0, 1e-4);
  // The origin (0, 0, -near, 1) has length sqrt(near² + 1), and walking that far down -Z from
  // -near ends at -(near + sqrt(near² + 1)); with near 1 that is about -2.414.
  EXPECT_NEAR(P.Z, -(LNear + std::sqrt(LNear * LNear + 1)), 1e-4);
}

TEST_F(GLContextSettingsTest, DebugBitmapsAndTextureBindingLines) {
  TVantrelContext* C = MakeContext(4, 4);
  testing::TempDir LDir;
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  LBitmap->SetSize(3, 2);
  LBitmap->Clear(0xFF102030);
  const std::string LPrefix = (LDir.Path() / "debug_").string();
  C->SaveDebugBitmap(LBitmap.get(), LPrefix);
  // A null bitmap writes no file, which the count of 1 below checks.
  C->SaveDebugBitmap(nullptr, LPrefix);
  std::vector<std::filesystem::path> LFiles;
  for (const auto& E : std::filesystem::directory_iterator(LDir.Path())) LFiles.push_back(E.path());
  ASSERT_EQ(LFiles.size(), 1u);
  const std::string LName = LFiles[0].filename().string();
  // Only the length is checked: the prefix, 12 characters, then ".bmp".
  EXPECT_EQ(LName.size(), std::string("debug_").size() + 12 + 4) << LName;
  EXPECT_EQ(LName.substr(LName.size() - 4), ".bmp");
  TObjectPtr<TBitmap> LLoaded(New<TBitmap>());
  LLoaded->LoadFromFile(LFiles[0].string());
  EXPECT_EQ(LLoaded->Width(), 3);
  EXPECT_EQ(LLoaded->GetPixel(2, 1), 0xFF102030u);

  TLogCapture LLog;
  int LProgram = 0, LTexture = 0;
  // Each call logs one line "bind - Program = ..., Texture = ..., Index = N", showing "?" for a
  // null pointer.
  C->LogTextureBinding("bind", &LProgram, &LTexture, 2);
  C->LogTextureBinding("bind", nullptr, &LTexture, 3);
  C->LogTextureBinding("bind", &LProgram, nullptr, 4);
  C->LogTextureBinding("bind", nullptr, nullptr, 5);
  const auto LLines = LLog.Lines();
  ASSERT_EQ(LLines.size(), 4u);
  EXPECT_TRUE(LLines[0].starts_with("bind - Program = ") && LLines[0].ends_with(", Index = 2")) << LLines[0];
  EXPECT_EQ(LLines[0].find('?'), std::string::npos);
  EXPECT_TRUE(LLines[1].starts_with("bind - Program = ?, Texture = ")) << LLines[1];
  EXPECT_TRUE(LLines[2].ends_with(", Texture = ?, Index = 4")) << LLines[2];
  EXPECT_EQ(LLines[3], "bind - Program = ?, Texture = ?, Index = 5");
}

}  // namespace
}  // namespace vantrel
