#include "lib/context/shader.h"

#include "lib/context/context.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SCannotCreateProgram[] = "cannot create shader program: %s - %s";

std::string ShaderInfoLog(GLuint AShader) {
  GLint LLength = 0;
  glGetShaderiv(AShader, GL_INFO_LOG_LENGTH, &LLength);
  std::string LLog(static_cast<size_t>(std::max(LLength, 0)), '\0');
  if (LLength > 0) glGetShaderInfoLog(AShader, LLength, nullptr, LLog.data());
  while (!LLog.empty() && LLog.back() == '\0') LLog.pop_back();
  return LLog;
}

std::string ProgramInfoLog(GLuint AProgram) {
  GLint LLength = 0;
  glGetProgramiv(AProgram, GL_INFO_LOG_LENGTH, &LLength);
  std::string LLog(static_cast<size_t>(std::max(LLength, 0)), '\0');
  if (LLength > 0) glGetProgramInfoLog(AProgram, LLength, nullptr, LLog.data());
  while (!LLog.empty() && LLog.back() == '\0') LLog.pop_back();
  return LLog;
}

}  // namespace

std::string TShaderProgram::ToGLSLUniformName(const std::string& AName) {
  std::string LResult = "_";
  for (char C : AName) {
    LResult += C;
    if (C == '.') LResult += '_';
  }
  return LResult;
}

uint32_t TShaderProgram::BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode, bool ARaise) {
  if (!TVantrelContext::IsContextAvailable()) return 0;
  const GLuint LShader = glCreateShader(AType);
  const auto* LText = reinterpret_cast<const GLchar*>(ACode.data());
  const GLint LLength = static_cast<GLint>(ACode.size());
  glShaderSource(LShader, 1, &LText, &LLength);
  glCompileShader(LShader);
  GLint LStatus = GL_FALSE;
  glGetShaderiv(LShader, GL_COMPILE_STATUS, &LStatus);
  if (LStatus != GL_TRUE) {
    const std::string LLog = ShaderInfoLog(LShader);
    glDeleteShader(LShader);
    RaiseShaderCompileException(nullptr, ARaise, SCannotCreateShader, "TShaderProgram", LLog,
                                std::string(ACode.begin(), ACode.end()));
    return 0;
  }
  return LShader;
}

TShaderProgram::TShaderProgram(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                               TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                               TContextShader* APixelShader) {
  TContextShader* LStages[5] = {AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader};
  for (int I = 0; I < 5; ++I) FStages[I] = LStages[I] ? LStages[I]->Handle() : 0;
  const std::string LLabel = Format("%s/%s", AVertexShader ? AVertexShader->Name() : std::string("?"),
                                    APixelShader ? APixelShader->Name() : std::string("?"));
  if (FStages[0] == 0 || FStages[4] == 0) throw EContext3DException(Format(SCannotCreateProgram, LLabel, "missing stage"));
  FHandle = glCreateProgram();
  for (uintptr_t LStage : FStages)
    if (LStage) glAttachShader(FHandle, static_cast<GLuint>(LStage));
  for (GLuint I = 0; I < std::size(ShaderAttributeNames); ++I) glBindAttribLocation(FHandle, I, ShaderAttributeNames[I]);
  glLinkProgram(FHandle);
  GLint LStatus = GL_FALSE;
  glGetProgramiv(FHandle, GL_LINK_STATUS, &LStatus);
  if (LStatus != GL_TRUE) {
    const std::string LLog = ProgramInfoLog(FHandle);
    glDeleteProgram(FHandle);
    FHandle = 0;
    throw EContext3DException(Format(SCannotCreateProgram, LLabel, LLog));
  }
  // One texture unit counter over all stages, starting at 1: unit 0 stays free.
  int LTextureUnit = 1;
  for (TContextShader* LStage : {AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader})
    if (LStage) CollectVariables(LStage, LTextureUnit);
}

TShaderProgram::~TShaderProgram() {
  if (FHandle != 0 && TVantrelContext::IsContextAvailable()) glDeleteProgram(FHandle);
}

void TShaderProgram::CollectVariables(TContextShader* AShader, int& ATextureUnit) {
  for (TContextShaderVariable LVariable : AShader->GetSourceByArch(TContextShaderArch::GLSL).Variables) {
    // A uniform declared by two stages is one variable: the first stage's entry stays.
    if (FindVariable(LVariable.Name)) continue;
    const std::string LName = ToGLSLUniformName(LVariable.Name);
    GLint LLocation = glGetUniformLocation(FHandle, LName.c_str());
    if (LLocation < 0) LLocation = glGetUniformLocation(FHandle, (LName + "[0]").c_str());
    LVariable.Index = LLocation;
    LVariable.ShaderKind = AShader->Kind();
    if (LLocation >= 0 && LVariable.Kind == TContextShaderVariableKind::Texture) LVariable.TextureUnit = ATextureUnit++;
    FVariables.push_back(std::move(LVariable));
  }
}

bool TShaderProgram::Matches(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                             TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                             TContextShader* APixelShader) const {
  TContextShader* LStages[5] = {AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader};
  for (int I = 0; I < 5; ++I)
    if (FStages[I] != (LStages[I] ? LStages[I]->Handle() : 0)) return false;
  return true;
}

void TShaderProgram::Activate() { glUseProgram(FHandle); }

void TShaderProgram::ActivateDefault() {
  if (TVantrelContext::IsContextAvailable()) glUseProgram(0);
}

const TContextShaderVariable* TShaderProgram::FindVariable(const std::string& AName) const {
  for (const TContextShaderVariable& LVariable : FVariables)
    if (SameText(LVariable.Name, AName)) return &LVariable;
  return nullptr;
}

}  // namespace vantrel
