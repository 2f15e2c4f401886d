#include "lib/context/shader_opengl.h"

#include <algorithm>
#include <utility>

#include "lib/context/context.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SCannotActivateCreatedProgram[] = "cannot activated created shader program";
constexpr char SCannotUseProgram[] = "cannot use shader program";
constexpr char SCannotActivateDefault[] =
    "failed to switch to default shader program (%s) - not activated (error #%d)";
bool IsSamplerType(GLenum AType) {
  switch (AType) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_1D_ARRAY: case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_1D_ARRAY_SHADOW: case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_SAMPLER_CUBE_SHADOW: case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_RECT: case GL_SAMPLER_2D_RECT_SHADOW: case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
    case GL_INT_SAMPLER_1D: case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D: case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_1D_ARRAY: case GL_INT_SAMPLER_2D_ARRAY: case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_INT_SAMPLER_BUFFER: case GL_INT_SAMPLER_2D_RECT:
    case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_1D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_1D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT: case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
      return true;
    default:
      return false;
  }
}

// Calls AVisit(name, size, type) for each active uniform of AProgram until it returns true.
template <class F>
void ForEachActiveUniform(GLuint AProgram, const F& AVisit) {
  GLint LCount = 0, LMaxLength = 0;
  glGetProgramiv(AProgram, GL_ACTIVE_UNIFORMS, &LCount);
  glGetProgramiv(AProgram, GL_ACTIVE_UNIFORM_MAX_LENGTH, &LMaxLength);
  // The buffer takes the longest name the program has, so long names are found too.
  std::string LName(static_cast<size_t>(std::max(LMaxLength, 1)), '\0');
  for (GLint I = 0; I < LCount; ++I) {
    GLsizei LLength = 0;
    GLint LSize = 0;
    GLenum LType = 0;
    glGetActiveUniform(AProgram, static_cast<GLuint>(I), static_cast<GLsizei>(LName.size()), &LLength, &LSize, &LType,
                       LName.data());
    if (AVisit(std::string_view(LName.data(), static_cast<size_t>(LLength)), LSize, LType)) return;
  }
}

// The info log of a shader or a program, read through its two GL entries.
template <class TGetValue, class TGetLog>
std::string InfoLog(GLuint AObject, TGetValue AGetValue, TGetLog AGetLog) {
  GLint LLength = 0;
  AGetValue(AObject, GL_INFO_LOG_LENGTH, &LLength);
  std::string LLog(static_cast<size_t>(std::max(LLength, 0)), '\0');
  if (LLength > 0) AGetLog(AObject, LLength, nullptr, LLog.data());
  while (!LLog.empty() && LLog.back() == '\0') LLog.pop_back();
  return LLog;
}

std::string ShaderInfoLog(GLuint AShader) { return InfoLog(AShader, glGetShaderiv, glGetShaderInfoLog); }

// The report of a stage that does not compile, by the stage's GL shader type.
const char* CompileFailureMessage(uint32_t AType) {
  switch (AType) {
    case GL_VERTEX_SHADER: return "Cannot create Vertex-Shader for '%s':\r\n%s";
    case GL_GEOMETRY_SHADER: return "Cannot create Geometry-Shader for '%s':\r\n%s";
    case GL_TESS_EVALUATION_SHADER: return "Cannot create Tessellation-Evaluation-Shader for '%s':\r\n%s";
    case GL_TESS_CONTROL_SHADER: return "Cannot create Tessellation-Control-Shader for '%s':\r\n%s";
    default: return "Cannot create Fragment-Shader for '%s':\r\n%s";
  }
}

std::string ProgramInfoLog(GLuint AProgram) { return InfoLog(AProgram, glGetProgramiv, glGetProgramInfoLog); }

}  // namespace

// ---- the program --------------------------------------------------------------------------

TClass TOpenGLShaderProgram::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TOpenGLShaderProgram>(
                                  "TOpenGLShaderProgram", "Vantrel.Context.Shader.OpenGL", TShaderProgram::ClassInfo())
                                  .Build();
  return LInfo;
}

void TOpenGLShaderProgram::Link(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                                TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                                TContextShader* APixelShader) {
  TContextShader* LStages[5] = {AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader};
  uintptr_t* LHandles[5] = {&FVS, &FGS, &FTSE, &FTSC, &FPS};
  // Linked again: a link that fails leaves the program as it was (its stages, GL program and
  // locations); one that succeeds replaces it, and the old GL program goes.
  uintptr_t LOldHandles[5];
  for (int I = 0; I < 5; ++I) LOldHandles[I] = std::exchange(*LHandles[I], LStages[I] ? LStages[I]->Handle() : 0);
  const auto LOld = static_cast<GLuint>(FProg);
  std::vector<TContextShaderVariable> LOldVariables = std::move(FVariables);
  FVariables.clear();
  try {
    if (FVS == 0 || FPS == 0)
      RaiseContextException(nullptr, SCannotCreateProgram, ClassName(), "a vertex and a pixel stage are needed");
    const GLuint LProgram = glCreateProgram();
    FProg = LProgram;
    for (uintptr_t LStage : {FVS, FPS, FGS, FTSE, FTSC})
      if (LStage) glAttachShader(LProgram, static_cast<GLuint>(LStage));
    for (GLuint I = 0; I < std::size(ShaderAttributeNames); ++I)
      glBindAttribLocation(LProgram, I, ShaderAttributeNames[I]);
    glLinkProgram(LProgram);
    GLint LStatus = GL_FALSE;
    glGetProgramiv(LProgram, GL_LINK_STATUS, &LStatus);
    if (LStatus != GL_TRUE) {
      const std::string LLog = ProgramInfoLog(LProgram);
      if (!LLog.empty()) Log.d(LLog);
      RaiseContextException(nullptr, SCannotCreateProgram, ClassName(), LLog);
    }
    // One texture unit counter over all stages, starting at 1: unit 0 stays free.
    int LTextureUnit = 1;
    for (TContextShader* LStage : LStages)
      if (LStage) CollectVariables(LStage, LTextureUnit);
    AssignSamplerUnits(LTextureUnit);
    if (TVantrelContext::HasAnyErrors())
      RaiseContextException(nullptr, SCannotActivateCreatedProgram, ClassName());
  } catch (...) {
    if (const auto LNew = static_cast<GLuint>(FProg); LNew != LOld) glDeleteProgram(LNew);
    FProg = LOld;
    FVariables = std::move(LOldVariables);
    for (int I = 0; I < 5; ++I) *LHandles[I] = LOldHandles[I];
    throw;
  }
  if (LOld != 0) glDeleteProgram(LOld);
}

TOpenGLShaderProgram::~TOpenGLShaderProgram() {
  // The program is never made current on its way out; its blocks go before it.
  ClearUniformBuffers();
  const auto LProgram = static_cast<GLuint>(std::exchange(FProg, 0));
  if (LProgram != 0 && TVantrelContext::IsContextAvailable()) glDeleteProgram(LProgram);
}

void TOpenGLShaderProgram::FreeUniformBuffer(TUniformBufferStruct& ABuffer) {
  if (ABuffer.Binding >= 0 && TVantrelContext::IsContextAvailable())
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(ABuffer.Binding), 0);
  ABuffer = TUniformBufferStruct();
}

void TOpenGLShaderProgram::CollectVariables(TContextShader* AShader, int& ATextureUnit) {
  for (TContextShaderVariable LVariable : AShader->GetSourceByArch(TContextShaderArch::GLSL).Variables) {
    // A uniform declared by two stages is one variable: the first stage's entry stays.
    if (FindVariable(LVariable.Name)) continue;
    const std::string LName = ToGLSLUniformName(LVariable.Name);
    GLint LLocation = glGetUniformLocation(GLuint(FProg), LName.c_str());
    if (LLocation < 0) LLocation = glGetUniformLocation(GLuint(FProg), (LName + "[0]").c_str());
    LVariable.Index = LLocation;
    LVariable.ShaderKind = AShader->Kind();
    if (LLocation >= 0 && LVariable.Kind == TContextShaderVariableKind::Texture) LVariable.TextureUnit = ATextureUnit++;
    if (LVariable.Kind == TContextShaderVariableKind::Matrix) {
      // An array of matrices uploads as many as the driver holds; arrays are listed as "name[0]".
      int LSize = GetActiveUniformSize(LName);
      if (LSize == 0) LSize = GetActiveUniformSize(LName + "[0]");
      if (LSize > 0) LVariable.Size = LSize;
    }
    FVariables.push_back(std::move(LVariable));
  }
}

// Every sampler starts on a unit of its own: one that is declared but never fed (a pass
// input without its pass, the spare element of an empty picture array) would otherwise sit
// on unit 0 beside samplers of other kinds, and a draw with two kinds of sampler on one
// unit fails. Registered variables keep the units they were given; the others get the
// next free ones.
void TOpenGLShaderProgram::AssignSamplerUnits(int ANextUnit) {
  GLint LMaxUnits = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &LMaxUnits);
  ForEachActiveUniform(GLuint(FProg), [&](std::string_view AName, GLint ASize, GLenum AType) {
    if (!IsSamplerType(AType)) return false;
    std::string LBase(AName);
    if (LBase.ends_with("[0]")) LBase.resize(LBase.size() - 3);
    for (GLint K = 0; K < ASize; ++K) {
      const std::string LElement = ASize > 1 ? LBase + "[" + std::to_string(K) + "]" : LBase;
      GLint LLocation = glGetUniformLocation(GLuint(FProg), LElement.c_str());
      if (LLocation < 0 && K == 0) LLocation = glGetUniformLocation(GLuint(FProg), (LBase + "[0]").c_str());
      if (LLocation < 0) continue;
      const auto LKnown = std::find_if(FVariables.begin(), FVariables.end(), [&](const TContextShaderVariable& V) {
        return V.Index == LLocation && V.Kind == TContextShaderVariableKind::Texture;
      });
      int LUnit;
      if (LKnown != FVariables.end())
        LUnit = LKnown->TextureUnit;
      else if (ANextUnit < LMaxUnits)
        LUnit = ANextUnit++;
      else
        continue;
      glProgramUniform1i(GLuint(FProg), LLocation, LUnit);
    }
    return false;
  });
}

int TOpenGLShaderProgram::GetActiveUniformSize(const std::string& AName) const {
  int LResult = 0;
  ForEachActiveUniform(GLuint(FProg), [&](std::string_view AUniform, GLint ASize, GLenum) {
    if (!SameText(AUniform, AName)) return false;
    LResult = ASize;
    return true;
  });
  return LResult;
}

bool TOpenGLShaderProgram::Available() const {
  return FProg != 0 && FVS != 0 && FPS != 0 && TVantrelContext::IsContextAvailable() &&
         glIsProgram(GLuint(FProg)) == GL_TRUE;
}

void TOpenGLShaderProgram::Use() {
  if (!Available()) return;
  glUseProgram(GLuint(FProg));
  if (TVantrelContext::HasAnyErrors()) RaiseContextException(nullptr, SCannotUseProgram, ClassName());
}

// ---- the class object -------------------------------------------------------------------

const TOpenGLShaderProgramClass& TOpenGLShaderProgramClass::Instance() {
  static const TOpenGLShaderProgramClass LInstance;
  return LInstance;
}

uint32_t TOpenGLShaderProgramClass::BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode,
                                                bool AIsInDesignTime) const {
  if (!TVantrelContext::IsContextAvailable()) return 0;
  const GLuint LShader = glCreateShader(AType);
  // No shader object (an unknown type): the GL error stays for the caller to report.
  if (LShader == 0) return 0;
  const auto* LText = reinterpret_cast<const GLchar*>(ACode.data());
  const GLint LLength = static_cast<GLint>(ACode.size());
  glShaderSource(LShader, 1, &LText, &LLength);
  glCompileShader(LShader);
  GLint LStatus = GL_FALSE;
  glGetShaderiv(LShader, GL_COMPILE_STATUS, &LStatus);
  if (LStatus != GL_TRUE) {
    // The failed stage keeps its object: the shader holding it is not compiled (and
    // reported) again until its text changes, and no program is linked from it.
    const std::string LLog = ShaderInfoLog(LShader);
    if (!LLog.empty()) Log.d(LLog);
    try {
      RaiseShaderCompileException(nullptr, AIsInDesignTime, CompileFailureMessage(AType), ClassName(), LLog,
                                  std::string(ACode.begin(), ACode.end()));
    } catch (...) {
      // Raised (at design time): nobody gets the object.
      glDeleteShader(LShader);
      throw;
    }
  }
  return LShader;
}

void TOpenGLShaderProgramClass::ActivateDefault() const {
  if (!TVantrelContext::IsContextAvailable()) return;
  glUseProgram(0);
  intptr_t LError = 0;
  if (TVantrelContext::HasAnyErrors(LError))
    throw Exception(Format(SCannotActivateDefault, ClassName(), int(LError)));
}

bool TOpenGLShaderProgramClass::ShaderCompiled(uintptr_t AHandle) const {
  if (AHandle == 0 || !TVantrelContext::IsContextAvailable()) return false;
  const auto LShader = static_cast<GLuint>(AHandle);
  if (glIsShader(LShader) != GL_TRUE) return false;
  GLint LStatus = GL_FALSE;
  glGetShaderiv(LShader, GL_COMPILE_STATUS, &LStatus);
  return LStatus == GL_TRUE;
}

// ---- start-up -----------------------------------------------------------------------------

void InitializeShaderOpenGL() { ShaderProgramClass = &TOpenGLShaderProgramClass::Instance(); }

void FinalizeShaderOpenGL() { ShaderProgramClass = &TShaderProgramClass::Instance(); }

}  // namespace vantrel
