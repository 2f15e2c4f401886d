// Shader programs on the shared GL context: variables found by the names the engine gives
// them (members of structures, elements of arrays, matrix arrays), and uniform blocks fed
// from caller memory.
#include "lib/context/shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/context/buffers.h"
#include "lib/context/context_types.h"
#include "lib/context/context_gles_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

// Red from a structure member, green from a member of an array element, blue from a block.
constexpr char SBlockPixelShader[] = R"(#version 430
struct Material { vec4 _Diffuse; };
struct Light { vec4 _Color; };
uniform Material _Material;
uniform Light _Lights[2];
layout(std140) uniform ShaderData { vec4 Tint; };
layout(location = 0) out vec4 o_Color;
void main() { o_Color = vec4(_Material._Diffuse.r, _Lights[1]._Color.g, Tint.b, 1.0); }
)";

struct TTint {
  float R = 0, G = 0, B = 0, A = 0;
};

// Sets the two named variables and registers and pushes its data block, as the engine's
// materials do before each draw.
class TBlockMaterial : public TCustomMaterial {
 public:
  TTint* FTint = nullptr;

 protected:
  void DoInitialize() override {
    FVertexShader = testing::RegisterGLSLShader("UniformBlockTest.fvs", TContextShaderKind::VertexShader,
                                                testing::SPassThroughVertexShader);
    FPixelShader = testing::RegisterGLSLShader(
        "UniformBlockTest.fps", TContextShaderKind::PixelShader, SBlockPixelShader,
        {TContextShaderVariable("Material.Diffuse", TContextShaderVariableKind::Vector, 0, 1),
         TContextShaderVariable("Lights[1].Color", TContextShaderVariableKind::Vector, 0, 1)});
  }
  void DoApply(TContext3D* AContext) override {
    TCustomMaterial::DoApply(AContext);
    AContext->SetShaderVariable("Material.Diffuse", TAlphaColor(0xFF800000));
    AContext->SetShaderVariable("Lights[1].Color", TAlphaColor(0xFF00FF00));
    TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
    LProgram->RegisterUniformBuffer("ShaderData", FTint, sizeof(TTint));
    LProgram->PushUniformBuffers();
  }
};

using ShaderProgramTest = testing::GLContextFixture;

// A pixel stage that draws white.
constexpr char SWhitePixel[] = "#version 430\nlayout(location = 0) out vec4 o;\nvoid main() { o = vec4(1.0); }\n";

// Counts the context's error reports while it lives.
struct TReportCount {
  TReportCount() {
    ContextErrorHook = [this](TObject*, int, const std::string&) { ++Count; };
  }
  TReportCount(const TReportCount&) = delete;
  TReportCount& operator=(const TReportCount&) = delete;
  ~TReportCount() { ContextErrorHook = nullptr; }
  int Count = 0;
};

TAlphaColor DrawCentre(TVantrelContext* C, TMaterial* AMaterial) {
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 3);
  TIndexBuffer LIndices(3);
  const TPoint3D LCorners[3] = {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}};
  for (int I = 0; I < 3; ++I) {
    LVertices.SetVertices(I, LCorners[I]);
    LIndices.SetIndices(I, uint32_t(I));
  }
  EXPECT_TRUE(C->BeginSceneRendering());
  C->Clear(0xFF000000);
  C->DrawTriangles(LVertices, LIndices, AMaterial, 1);
  C->EndSceneRendering();
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  C->CopyToBitmap(LBitmap.get());
  return LBitmap->GetPixel(2, 2);
}

TEST_F(ShaderProgramTest, VariablesByTheirEngineNamesAndADataBlockFromCallerMemory) {
  TVantrelContext* C = MakeContext(4, 4);
  TTint LTint{0, 0, 0.25f, 0};
  TObjectPtr<TBlockMaterial> LMaterial(New<TBlockMaterial>());
  LMaterial->FTint = &LTint;
  EXPECT_EQ(DrawCentre(C, LMaterial.get()), TAlphaColor(0xFF80FF40));
  TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
  ASSERT_NE(LProgram, nullptr);
  ASSERT_EQ(LProgram->UniformBuffers().size(), 1u);
  // The block is read from the caller's memory at every push.
  LTint.B = 0.75f;
  EXPECT_EQ(DrawCentre(C, LMaterial.get()), TAlphaColor(0xFF80FFBF));
  // A second registration of the name gives the first record, unchanged.
  TTint LOther;
  PUniformBufferStruct LRecord = LProgram->GetUniformBufferByName("ShaderData");
  EXPECT_EQ(LProgram->RegisterUniformBuffer("ShaderData", &LOther, 4), LRecord);
  EXPECT_EQ(LRecord->Data, &LTint);
  EXPECT_EQ(LRecord->Size, int64_t(sizeof(TTint)));
  EXPECT_EQ(LProgram->GetUniformBufferByName("shaderdata"), nullptr);  // names compare exactly
  EXPECT_FALSE(LProgram->UniformBuffersModified());

  // The driver's limits: the block count (the vertex stage's is asked first) and the size.
  const int LMaxBlocks = TVantrelContext::MaxVertexShaderUniformBlocks();
  ASSERT_GT(LMaxBlocks, 1);
  EXPECT_EQ(testing::RaisedMessage(
                [&] { LProgram->RegisterUniformBuffer("Huge", nullptr, TVantrelContext::MaxUniformBlockSize() + 1); }),
            "failed to register uniform buffer - maximum uniform block size exceeded");
  for (int I = 1; I < LMaxBlocks; ++I)
    ASSERT_NE(LProgram->RegisterUniformBuffer(Format("Block%d", I), &LOther, 16), nullptr);
  EXPECT_EQ(testing::RaisedMessage([&] { LProgram->RegisterUniformBuffer("OneTooMany", &LOther, 16); }),
            "failed to register uniform buffer - maximum number of vertex uniform blocks exceeded");
  EXPECT_EQ(int(LProgram->UniformBuffers().size()), LMaxBlocks);

  // Removal: an index outside the list changes nothing; the others keep their binding.
  EXPECT_THROW(LProgram->PushUniformBuffers(), Exception);  // "Block1" is no block of the program
  LProgram->ClearUniformBuffers();
  LProgram->RegisterUniformBuffer("ShaderData", &LTint, sizeof(TTint));
  LProgram->RegisterUniformBuffer("Spare", &LOther, 16);
  LProgram->RegisterUniformBuffer("Last", &LOther, 16);
  LProgram->UnregisterUniformBufferByName("Spare");
  LProgram->UnregisterUniformBufferByName("ShaderData");
  ASSERT_EQ(LProgram->UniformBuffers().size(), 1u);
  EXPECT_EQ(LProgram->UniformBuffers()[0].Binding, 2);
  LProgram->ClearUniformBuffers();
  LTint.B = 1;
  EXPECT_EQ(DrawCentre(C, LMaterial.get()), TAlphaColor(0xFF80FFFF));  // registered again by the material
  LProgram->UnregisterUniformBufferByIdx(1);
  LProgram->UnregisterUniformBufferByIdx(-1);
  EXPECT_EQ(LProgram->UniformBuffers().size(), 1u);
  EXPECT_FALSE(LProgram->UniformBuffersModified());
  LProgram->UnregisterUniformBufferByIdx(0);
  EXPECT_TRUE(LProgram->UniformBuffers().empty());
  EXPECT_TRUE(LProgram->UniformBuffersModified());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderProgramTest, MatrixArraysTakeTheirSizeFromTheDriverAndAProgramTakesItsBlocksWithIt) {
  MakeContext(4, 4);
  constexpr char SBones[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
uniform mat4 _Bones[3];
uniform mat4 _World;
void main() { gl_Position = _World * _Bones[gl_VertexID % 3] * vec4(a_Position, 1.0); }
)";
  constexpr char SWhite[] = R"(#version 430
layout(location = 0) out vec4 o_Color;
void main() { o_Color = vec4(1.0); }
)";
  TContextShader* LVertex =
      testing::RegisterGLSLShader("MatrixArrayTest.fvs", TContextShaderKind::VertexShader, SBones,
                                  {TContextShaderVariable("Bones", TContextShaderVariableKind::Matrix, 0, 4),
                                   TContextShaderVariable("World", TContextShaderVariableKind::Matrix, 0, 4)});
  TContextShader* LPixel = testing::RegisterGLSLShader("MatrixArrayTest.fps", TContextShaderKind::PixelShader, SWhite);
  TContextManager::InitializeShader(LVertex);
  TContextManager::InitializeShader(LPixel);
  GLuint LBlockBuffer = 0;
  {
    TObjectPtr<TShaderProgram> LProgram(
        ShaderProgramClass->Create(&TContextManager::DefaultContextClass(), LVertex, LPixel));
    ASSERT_NE(LProgram->FindVariable("Bones"), nullptr);
    EXPECT_EQ(LProgram->FindVariable("Bones")->Size, 3);  // listed by the driver as "_Bones[0]"
    EXPECT_GE(LProgram->FindVariable("Bones")->Index, 0);
    EXPECT_EQ(LProgram->FindVariable("World")->Size, 1);
    const float LData[4] = {};
    LBlockBuffer = LProgram->RegisterUniformBuffer("Unused", LData, sizeof(LData))->Buffer->Handle();
    EXPECT_TRUE(glIsBuffer(LBlockBuffer));
  }
  // The program takes its blocks with it and is never made current on its way out.
  EXPECT_FALSE(glIsBuffer(LBlockBuffer));
  GLint LCurrent = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &LCurrent);
  EXPECT_EQ(LCurrent, 0);
}

// Samplers start on units of their own, registered or not: a sampler nothing feeds (a cube
// map without its pass, the spare element of an empty picture array) must not share unit 0
// with a sampler of another kind, or every draw fails.
TEST_F(ShaderProgramTest, EverySamplerStartsOnAUnitOfItsOwn) {
  MakeContext(4, 4);
  constexpr char SSamplers[] = R"(#version 430
uniform sampler2D _Picture;
uniform samplerCube _Sky;
uniform sampler2D _Spare[2];
layout(location = 0) out vec4 o_Color;
void main() {
  o_Color = texture(_Picture, vec2(0.5)) + texture(_Sky, vec3(0.0, 0.0, 1.0)) + texture(_Spare[0], vec2(0.5)) +
            texture(_Spare[1], vec2(0.5));
}
)";
  TContextShader* LVertex = testing::RegisterGLSLShader("SamplerUnitsTest.fvs", TContextShaderKind::VertexShader,
                                                        testing::SPassThroughVertexShader);
  TContextShader* LPixel =
      testing::RegisterGLSLShader("SamplerUnitsTest.fps", TContextShaderKind::PixelShader, SSamplers,
                                  {TContextShaderVariable("Picture", TContextShaderVariableKind::Texture, 0, 0)});
  TContextManager::InitializeShader(LVertex);
  TContextManager::InitializeShader(LPixel);
  TObjectPtr<TShaderProgram> LProgram(
      ShaderProgramClass->Create(&TContextManager::DefaultContextClass(), LVertex, LPixel));
  const TContextShaderVariable* LPicture = LProgram->FindVariable("Picture");
  ASSERT_NE(LPicture, nullptr);
  std::vector<GLint> LUnits;
  for (const char* LName : {"_Picture", "_Sky", "_Spare[0]", "_Spare[1]"}) {
    const GLint LLocation = glGetUniformLocation(GLuint(LProgram->Prog()), LName);
    ASSERT_GE(LLocation, 0) << LName;
    GLint LUnit = -1;
    glGetUniformiv(GLuint(LProgram->Prog()), LLocation, &LUnit);
    EXPECT_GT(LUnit, 0) << LName;
    EXPECT_EQ(std::count(LUnits.begin(), LUnits.end(), LUnit), 0) << LName;
    LUnits.push_back(LUnit);
  }
  EXPECT_EQ(LUnits[0], LPicture->TextureUnit);
  // Drawn with nothing bound, the program is valid for a draw.
  glUseProgram(GLuint(LProgram->Prog()));
  glValidateProgram(GLuint(LProgram->Prog()));
  GLint LValid = GL_FALSE;
  glGetProgramiv(GLuint(LProgram->Prog()), GL_VALIDATE_STATUS, &LValid);
  EXPECT_EQ(LValid, GL_TRUE);
  glUseProgram(0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderProgramTest, SwitchingToNoProgramReportsAPendingGLError) {
  MakeContext(4, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexParameteri(GL_TEXTURE_2D, 0x1234, 0);  // GL_INVALID_ENUM
  EXPECT_EQ(testing::RaisedMessage([] { ShaderProgramClass->ActivateDefault(); }),
            "failed to switch to default shader program (TOpenGLShaderProgram) - not activated (error #1280)");
  EXPECT_EQ(testing::RaisedMessage([] { ShaderProgramClass->ActivateDefault(); }), "");
}

// A stage that does not compile is reported with its stage's message and the driver's
// log, through the shader-compile routine (its hook kind 1, raising only when asked).
TEST_F(ShaderProgramTest, CompileFailuresNameTheirStage) {
  MakeContext(4, 4);
  const struct {
    GLenum Type;
    const char* Stage;
  } LCases[] = {{GL_VERTEX_SHADER, "Vertex"},
                {GL_FRAGMENT_SHADER, "Fragment"},
                {GL_GEOMETRY_SHADER, "Geometry"},
                {GL_TESS_EVALUATION_SHADER, "Tessellation-Evaluation"},
                {GL_TESS_CONTROL_SHADER, "Tessellation-Control"}};
  std::vector<std::pair<int, std::string>> LHooked;
  ContextErrorHook = [&](TObject*, int AKind, const std::string& AMessage) { LHooked.emplace_back(AKind, AMessage); };
  struct TRestore {
    ~TRestore() { ContextErrorHook = nullptr; }
  } LRestore;
  const auto LBroken = TContextShaderSource::CodeFromText("#version 430\nvoid main() {\n  oops;\n}\n");
  for (const auto& L : LCases) {
    LHooked.clear();
    TLogCapture LLog;
    // The stage keeps its object (not compiled again until its text changes), which did not compile.
    const uint32_t LStage = ShaderProgramClass->BuildShader(L.Type, LBroken, false);
    EXPECT_NE(LStage, 0u) << L.Stage;
    EXPECT_FALSE(ShaderProgramClass->ShaderCompiled(LStage)) << L.Stage;
    glDeleteShader(LStage);
    ASSERT_EQ(LHooked.size(), 1u) << L.Stage;
    EXPECT_EQ(LHooked[0].first, 1);
    const std::string LHead =
        Format("[Shader Compile Exception]: Cannot create %s-Shader for 'TOpenGLShaderProgram':\r\n", L.Stage);
    EXPECT_EQ(LHooked[0].second.rfind(LHead, 0), 0u) << LHooked[0].second;
    EXPECT_NE(LHooked[0].second.find("\t  oops;"), std::string::npos) << LHooked[0].second;
    EXPECT_TRUE(LLog.Contains("[Shader Compile Exception]: Cannot create")) << L.Stage;
  }
  TLogCapture LQuiet;
  try {
    ShaderProgramClass->BuildShader(GL_VERTEX_SHADER, LBroken, true);
    ADD_FAILURE() << "nothing raised at design time";
  } catch (const EContext3DException& E) {
    EXPECT_EQ(E.Message().rfind("Cannot create Vertex-Shader for 'TOpenGLShaderProgram':\r\n", 0), 0u) << E.Message();
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A stage that does not compile is compiled and reported once, however often it is set:
// drawn with no program at every set, quietly, until its text changes; then it is compiled
// again and, mended, gets its program. The same for a broken optional stage.
TEST_F(ShaderProgramTest, ABrokenStageSetAgainIsNotCompiledOrReportedAgainUntilItsTextChanges) {
  TVantrelContext* C = MakeContext(4, 4);
  constexpr char SBroken[] = "#version 430\nvoid main() {\n  oops;\n}\n";
  TContextShader* LVertex =
      testing::RegisterGLSLShader("BrokenTwice.fvs", TContextShaderKind::VertexShader, SBroken);
  TContextShader* LPixel = testing::RegisterGLSLShader("BrokenTwice.fps", TContextShaderKind::PixelShader, SWhitePixel);
  TContextShader LGeometry("BrokenTwice.fgs", static_cast<TContextShaderKind>(TContextShaderKindEx::GeometryShader));
  LGeometry.LoadFromData("", {TContextShaderSource(TContextShaderArch::GLSL,
                                                   TContextShaderSource::CodeFromText(SBroken), {})});
  TReportCount LReports;
  TLogCapture LLog;
  const int LPrograms = TVantrelContext::ProgramCount();
  C->SetShaders(LVertex, LPixel);
  const uintptr_t LBroken = LVertex->Handle();
  EXPECT_NE(LBroken, 0u);
  EXPECT_EQ(LReports.Count, 1);
  for (int I = 0; I < 2; ++I) {
    EXPECT_NO_THROW(C->SetShaders(LVertex, LPixel));
    EXPECT_EQ(LVertex->Handle(), LBroken) << "compiled once";
    EXPECT_EQ(LReports.Count, 1) << "reported once";
    EXPECT_EQ(TVantrelContext::GetCurrentProgram(), nullptr);
    GLint LCurrent = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &LCurrent);
    EXPECT_EQ(LCurrent, 0);
  }
  EXPECT_EQ(TVantrelContext::ProgramCount(), LPrograms);
  EXPECT_FALSE(TVantrelContext::StageCompiled(LVertex));
  EXPECT_TRUE(TVantrelContext::StageCompiled(LPixel));

  // Mended: compiled again, linked, nothing reported.
  testing::RegisterGLSLShader("BrokenTwice.fvs", TContextShaderKind::VertexShader, testing::SPassThroughVertexShader);
  EXPECT_EQ(LVertex->Handle(), 0u);
  C->SetShaders(LVertex, LPixel);
  EXPECT_TRUE(TVantrelContext::StageCompiled(LVertex));
  ASSERT_NE(TVantrelContext::GetCurrentProgram(), nullptr);
  EXPECT_EQ(LReports.Count, 1);

  // A broken geometry stage beside good ones: once, and no program.
  for (int I = 0; I < 2; ++I) EXPECT_NO_THROW(C->SetShaders(LVertex, &LGeometry, nullptr, nullptr, LPixel));
  EXPECT_EQ(LReports.Count, 2);
  EXPECT_EQ(TVantrelContext::GetCurrentProgram(), nullptr);
  TVantrelContext::RemoveProgram(LVertex, LPixel);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An optional stage given without a source has no GPU object: it is absent, the program is
// linked from the other stages and nothing is reported.
TEST_F(ShaderProgramTest, AnOptionalStageWithoutASourceIsLeftOutOfTheProgram) {
  TReportCount LReports;
  TLogCapture LLog;
  TVantrelContext* C = MakeContext(4, 4);
  TContextShader* LVertex = testing::RegisterGLSLShader("NoSource.fvs", TContextShaderKind::VertexShader,
                                                        testing::SPassThroughVertexShader);
  TContextShader* LPixel = testing::RegisterGLSLShader("NoSource.fps", TContextShaderKind::PixelShader, SWhitePixel);
  using K = TContextShaderKindEx;
  for (const K LKind : {K::GeometryShader, K::TessEvalShader, K::TessCtrlShader}) {
    SCOPED_TRACE(int(LKind));
    TContextShader LStage("NoSource.stage", static_cast<TContextShaderKind>(LKind));
    TContextShader* LStages[3] = {};
    LStages[int(LKind) - int(K::GeometryShader)] = &LStage;
    C->SetShaders(LVertex, LStages[0], LStages[1], LStages[2], LPixel);
    EXPECT_EQ(LStage.Handle(), 0u);
    TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
    ASSERT_NE(LProgram, nullptr);
    EXPECT_TRUE(LProgram->Available());
    EXPECT_EQ(LProgram->GS() | LProgram->TSE() | LProgram->TSC(), 0u);
    GLint LCurrent = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &LCurrent);
    EXPECT_EQ(GLuint(LCurrent), LProgram->Prog());
  }
  EXPECT_EQ(LReports.Count, 0);
  TVantrelContext::RemoveProgram(LVertex, LPixel);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Stages that compile but do not link: the context exception, logged and passed to the
// hook (kind 0); no program is listed.
TEST_F(ShaderProgramTest, ALinkFailureIsAContextException) {
  TVantrelContext* C = MakeContext(4, 4);
  TContextShader* LVertex = testing::RegisterGLSLShader("LinkFailure.fvs", TContextShaderKind::VertexShader,
                                                        testing::SPassThroughVertexShader);
  TContextShader* LPixel = testing::RegisterGLSLShader(
      "LinkFailure.fps", TContextShaderKind::PixelShader,
      "#version 430\nvec4 Missing();\nlayout(location = 0) out vec4 o;\nvoid main() { o = Missing(); }\n");
  std::vector<std::pair<int, std::string>> LHooked;
  ContextErrorHook = [&](TObject*, int AKind, const std::string& AMessage) { LHooked.emplace_back(AKind, AMessage); };
  struct TRestore {
    ~TRestore() { ContextErrorHook = nullptr; }
  } LRestore;
  const int LPrograms = TVantrelContext::ProgramCount();
  TLogCapture LLog;
  std::string LMessage;
  try {
    C->SetShaders(LVertex, LPixel);
  } catch (const EContext3DException& E) {
    LMessage = E.Message();
  }
  EXPECT_EQ(LMessage.rfind("cannot create shader program: TOpenGLShaderProgram - ", 0), 0u) << LMessage;
  EXPECT_NE(LMessage.find("Missing"), std::string::npos) << LMessage;  // the driver's log
  ASSERT_EQ(LHooked.size(), 1u);
  EXPECT_EQ(LHooked[0].first, 0);
  EXPECT_EQ(LHooked[0].second, "[Context Exception]: " + LMessage);
  EXPECT_TRUE(LLog.Contains("[Context Exception]: cannot create shader program"));
  EXPECT_EQ(TVantrelContext::ProgramCount(), LPrograms);
  EXPECT_EQ(TVantrelContext::GetProgram(LVertex, LPixel), nullptr);
  // Set again (as every draw of a pass does), the stages are neither linked nor reported
  // again, and no program is in use.
  for (int I = 0; I < 3; ++I) EXPECT_NO_THROW(C->SetShaders(LVertex, LPixel));
  EXPECT_EQ(LHooked.size(), 1u);
  EXPECT_EQ(TVantrelContext::GetCurrentProgram(), nullptr);
}

// A program linked again from other stages reads its variables from the new program and
// leaves nothing of the old one behind; a link again that fails leaves the program as it
// was, still working.
TEST_F(ShaderProgramTest, AProgramLinkedAgainTakesTheNewStagesLocations) {
  TVantrelContext* C = MakeContext(4, 4);
  const std::vector<TContextShaderVariable> LTint{TContextShaderVariable("Tint", TContextShaderVariableKind::Vector, 0, 1)};
  TContextShader* LVertex = testing::RegisterGLSLShader("Relink.fvs", TContextShaderKind::VertexShader,
                                                        testing::SPassThroughVertexShader);
  TContextShader* LFirst = testing::RegisterGLSLShader(
      "Relink1.fps", TContextShaderKind::PixelShader,
      "#version 430\nuniform vec4 _Tint;\nlayout(location = 0) out vec4 o;\nvoid main() { o = _Tint; }\n", LTint);
  TContextShader* LSecond = testing::RegisterGLSLShader(
      "Relink2.fps", TContextShaderKind::PixelShader,
      "#version 430\nlayout(location = 7) uniform vec4 _Tint;\nlayout(location = 0) out vec4 o;\n"
      "void main() { o = _Tint * 0.5; }\n",
      LTint);
  C->SetShaders(LVertex, LFirst);
  TShaderProgram* LProgram = TVantrelContext::GetProgram(LVertex, LFirst);
  ASSERT_NE(LProgram, nullptr);
  const GLuint LOld = GLuint(LProgram->Prog());
  ASSERT_NE(LProgram->FindVariable("Tint"), nullptr);
  EXPECT_NE(LProgram->FindVariable("Tint")->Index, 7);
  const int LOldTint = LProgram->FindVariable("Tint")->Index;
  TContextShader* LBroken = testing::RegisterGLSLShader(
      "Relink3.fps", TContextShaderKind::PixelShader,
      "#version 430\nvec4 Missing();\nlayout(location = 0) out vec4 o;\nvoid main() { o = Missing(); }\n");
  TContextManager::InitializeShader(LBroken);
  for (TContextShader* LFailing : {LBroken, static_cast<TContextShader*>(nullptr)}) {
    SCOPED_TRACE(LFailing ? "does not link" : "no pixel stage");
    EXPECT_THROW(LProgram->Link(LVertex, LFailing), EContext3DException);
    EXPECT_EQ(GLuint(LProgram->Prog()), LOld);
    EXPECT_TRUE(glIsProgram(LOld));
    EXPECT_EQ(LProgram->PS(), LFirst->Handle());
    ASSERT_EQ(LProgram->Variables().size(), 1u);
    EXPECT_EQ(LProgram->FindVariable("Tint")->Index, LOldTint);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  TContextManager::InitializeShader(LSecond);
  glUseProgram(0);  // a program in use would only be marked for deletion
  LProgram->Link(LVertex, LSecond);
  EXPECT_NE(GLuint(LProgram->Prog()), LOld);
  EXPECT_FALSE(glIsProgram(LOld)) << "the old program was deleted";
  ASSERT_NE(LProgram->FindVariable("Tint"), nullptr);
  EXPECT_EQ(LProgram->FindVariable("Tint")->Index, 7);
  EXPECT_EQ(LProgram->Variables().size(), 1u);
  EXPECT_EQ(LProgram->PS(), LSecond->Handle());
  TVantrelContext::RemoveProgram(LProgram);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Programs are found by their vertex and pixel stage and can be taken out of the list;
// the one in use is then none.
TEST_F(ShaderProgramTest, ProgramsAreFoundAndRemovedByTheirStages) {
  TVantrelContext* C = MakeContext(4, 4);
  TTint LTint{0, 0, 0, 0};
  TObjectPtr<TBlockMaterial> LMaterial(New<TBlockMaterial>());
  LMaterial->FTint = &LTint;
  DrawCentre(C, LMaterial.get());
  TContextShader* LVertex = LMaterial->VertexShader();
  TContextShader* LPixel = LMaterial->PixelShader();
  TShaderProgram* LProgram = TVantrelContext::GetProgram(LVertex, LPixel);
  ASSERT_NE(LProgram, nullptr);
  EXPECT_TRUE(LProgram->Available());
  EXPECT_EQ(TVantrelContext::GetProgram(nullptr, LPixel), nullptr);
  EXPECT_EQ(TVantrelContext::GetProgram(LPixel, LVertex), nullptr);
  TContextShader LUncompiled("Uncompiled.fps", TContextShaderKind::PixelShader);
  EXPECT_EQ(TVantrelContext::GetProgram(LVertex, &LUncompiled), nullptr);

  // Use makes it current; a GL error left behind is reported as a context exception.
  glUseProgram(0);
  LProgram->Use();
  GLint LCurrent = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &LCurrent);
  EXPECT_EQ(GLuint(LCurrent), GLuint(LProgram->Prog()));
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexParameteri(GL_TEXTURE_2D, 0x1234, 0);  // GL_INVALID_ENUM
  TLogCapture LLog;
  EXPECT_EQ(testing::RaisedMessage([&] { LProgram->Use(); }), "cannot use shader program");
  EXPECT_TRUE(LLog.Contains("[Context Exception]: cannot use shader program"));

  LProgram->Use();
  C->SetShaders(LVertex, LPixel);
  ASSERT_EQ(TVantrelContext::GetCurrentProgram(), LProgram);
  const int LCount = TVantrelContext::ProgramCount();
  TVantrelContext::RemoveProgram(LVertex, LPixel);
  EXPECT_EQ(TVantrelContext::ProgramCount(), LCount - 1);
  EXPECT_EQ(TVantrelContext::GetCurrentProgram(), nullptr);
  EXPECT_EQ(TVantrelContext::GetProgram(LVertex, LPixel), nullptr);
  TVantrelContext::RemoveProgram(nullptr);
  EXPECT_EQ(TVantrelContext::ProgramCount(), LCount - 1);
  // Drawing links it again.
  EXPECT_EQ(DrawCentre(C, LMaterial.get()), TAlphaColor(0xFF80FF00));
  EXPECT_NE(TVantrelContext::GetProgram(LVertex, LPixel), nullptr);
}

TEST(ShaderProgram, SourceVariablesAreAppendedInOrder) {
  TContextShaderSource LSource(TContextShaderArch::GLSL, {},
                               {TContextShaderVariable("A", TContextShaderVariableKind::Float, 0, 1)});
  TShaderProgram::AddShaderSourceVariables(LSource,
                                           {TContextShaderVariable("B", TContextShaderVariableKind::Vector, 0, 1),
                                            TContextShaderVariable("C", TContextShaderVariableKind::Matrix, 0, 4)});
  ASSERT_EQ(LSource.Variables.size(), 3u);
  EXPECT_EQ(LSource.Variables[1].Name, "B");
  EXPECT_EQ(LSource.Variables[2].Name, "C");
  EXPECT_EQ(TShaderProgram::ToGLSLUniformName("Lights[0].Color"), "_Lights[0]._Color");
}

}  // namespace
}  // namespace vantrel
