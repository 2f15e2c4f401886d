#include "lib/context/shader.h"

#include <algorithm>

#include "lib/context/buffers.h"
#include "lib/context/context.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SCannotCreateProgram[] = "cannot create shader program: %s - %s";
constexpr char SCannotActivateCreatedProgram[] = "cannot activated created shader program";
constexpr char SCannotUseProgram[] = "cannot use shader program";
// The name the program's reports give.
constexpr char SProgramClassName[] = "TShaderProgram";
constexpr char SCannotActivateDefault[] =
    "failed to switch to default shader program (%s) - not activated (error #%d)";
constexpr char SVertexBlocksExceeded[] =
    "failed to register uniform buffer - maximum number of vertex uniform blocks exceeded";
constexpr char SFragmentBlocksExceeded[] =
    "failed to register uniform buffer - maximum number of fragment uniform blocks exceeded";
constexpr char SBlockSizeExceeded[] = "failed to register uniform buffer - maximum uniform block size exceeded";

// Binds the buffer, uploads ASize bytes of AData and unbinds it, also when the upload fails.
void UploadBuffer(TBufferObject& ABuffer, const void* AData, int64_t ASize) {
  ABuffer.Bind();
  try {
    ABuffer.Push(AData, static_cast<intptr_t>(ASize));
  } catch (...) {
    ABuffer.Unbind();
    throw;
  }
  ABuffer.Unbind();
}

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

std::string ShaderInfoLog(GLuint AShader) {
  GLint LLength = 0;
  glGetShaderiv(AShader, GL_INFO_LOG_LENGTH, &LLength);
  std::string LLog(static_cast<size_t>(std::max(LLength, 0)), '\0');
  if (LLength > 0) glGetShaderInfoLog(AShader, LLength, nullptr, LLog.data());
  while (!LLog.empty() && LLog.back() == '\0') LLog.pop_back();
  return LLog;
}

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
  // No shader object (an unknown type): the GL error stays for the caller to report.
  if (LShader == 0) return 0;
  const auto* LText = reinterpret_cast<const GLchar*>(ACode.data());
  const GLint LLength = static_cast<GLint>(ACode.size());
  glShaderSource(LShader, 1, &LText, &LLength);
  glCompileShader(LShader);
  GLint LStatus = GL_FALSE;
  glGetShaderiv(LShader, GL_COMPILE_STATUS, &LStatus);
  if (LStatus != GL_TRUE) {
    const std::string LLog = ShaderInfoLog(LShader);
    glDeleteShader(LShader);
    if (!LLog.empty()) Log.d(LLog);
    RaiseShaderCompileException(nullptr, ARaise, CompileFailureMessage(AType), SProgramClassName, LLog,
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
  if (FStages[0] == 0 || FStages[4] == 0)
    RaiseContextException(nullptr, SCannotCreateProgram, SProgramClassName, "a vertex and a pixel stage are needed");
  FHandle = glCreateProgram();
  for (uintptr_t LStage : FStages)
    if (LStage) glAttachShader(FHandle, static_cast<GLuint>(LStage));
  for (GLuint I = 0; I < std::size(ShaderAttributeNames); ++I) glBindAttribLocation(FHandle, I, ShaderAttributeNames[I]);
  glLinkProgram(FHandle);
  GLint LStatus = GL_FALSE;
  glGetProgramiv(FHandle, GL_LINK_STATUS, &LStatus);
  if (LStatus != GL_TRUE) {
    const std::string LLog = ProgramInfoLog(FHandle);
    if (!LLog.empty()) Log.d(LLog);
    glDeleteProgram(FHandle);
    FHandle = 0;
    RaiseContextException(nullptr, SCannotCreateProgram, SProgramClassName, LLog);
  }
  // One texture unit counter over all stages, starting at 1: unit 0 stays free.
  int LTextureUnit = 1;
  for (TContextShader* LStage : {AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader})
    if (LStage) CollectVariables(LStage, LTextureUnit);
  AssignSamplerUnits(LTextureUnit);
  if (TVantrelContext::HasAnyErrors()) {
    glDeleteProgram(FHandle);
    FHandle = 0;
    RaiseContextException(nullptr, SCannotActivateCreatedProgram, SProgramClassName);
  }
}

TShaderProgram::~TShaderProgram() {
  // The program is never made current on its way out; its blocks go before it.
  ClearUniformBuffers();
  if (FHandle != 0 && TVantrelContext::IsContextAvailable()) glDeleteProgram(FHandle);
}

// ---- uniform blocks -------------------------------------------------------------------

TUniformBufferStruct::TUniformBufferStruct() = default;
TUniformBufferStruct::TUniformBufferStruct(TUniformBufferStruct&&) noexcept = default;
TUniformBufferStruct& TUniformBufferStruct::operator=(TUniformBufferStruct&&) noexcept = default;
TUniformBufferStruct::~TUniformBufferStruct() = default;

int TShaderProgram::IndexOfUniformBuffer(const std::string& AName) const {
  for (size_t I = 0; I < FUniformBuffers.size(); ++I)
    if (FUniformBuffers[I].Name == AName) return static_cast<int>(I);
  return -1;
}

PUniformBufferStruct TShaderProgram::GetUniformBufferByName(const std::string& AName) {
  const int LIndex = IndexOfUniformBuffer(AName);
  return LIndex < 0 ? nullptr : &FUniformBuffers[static_cast<size_t>(LIndex)];
}

PUniformBufferStruct TShaderProgram::RegisterUniformBuffer(const std::string& AName, const void* AData,
                                                           int64_t ASize) {
  if (PUniformBufferStruct LExisting = GetUniformBufferByName(AName)) return LExisting;
  const int LCount = static_cast<int>(FUniformBuffers.size());
  const int LMaxVertexBlocks = TVantrelContext::MaxVertexShaderUniformBlocks();
  if (LMaxVertexBlocks <= 1) return nullptr;
  if (LCount >= LMaxVertexBlocks) throw Exception(SVertexBlocksExceeded);
  const int LMaxFragmentBlocks = TVantrelContext::MaxFragmentShaderUniformBlocks();
  if (LMaxFragmentBlocks <= 1) return nullptr;
  if (LCount >= LMaxFragmentBlocks) throw Exception(SFragmentBlocksExceeded);
  if (TVantrelContext::MaxUniformBlockSize() < ASize) throw Exception(SBlockSizeExceeded);
  TUniformBufferStruct LRecord;
  LRecord.Name = AName;
  LRecord.Data = AData;
  LRecord.Size = ASize;
  LRecord.Buffer = std::make_unique<TBufferObject>(TBufferUsage::DynamicDraw, TBufferBindingTarget::Uniform);
  std::lock_guard LLock(FUniformBuffersLock);
  FUniformBuffers.push_back(std::move(LRecord));
  TUniformBufferStruct& LStored = FUniformBuffers.back();
  LStored.Binding = static_cast<int32_t>(FUniformBuffers.size()) - 1;
  FUniformBuffersModified = true;
  UploadBuffer(*LStored.Buffer, AData, ASize);
  return &LStored;
}

void TShaderProgram::FreeUniformBuffer(TUniformBufferStruct& ABuffer) {
  if (ABuffer.Binding >= 0 && TVantrelContext::IsContextAvailable())
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(ABuffer.Binding), 0);
  ABuffer = TUniformBufferStruct();
}

void TShaderProgram::UnregisterUniformBufferByIdx(int AIdx) {
  std::lock_guard LLock(FUniformBuffersLock);
  if (AIdx < 0 || AIdx >= static_cast<int>(FUniformBuffers.size())) return;
  TUniformBufferStruct LRemoved = std::move(FUniformBuffers[static_cast<size_t>(AIdx)]);
  FUniformBuffers.erase(FUniformBuffers.begin() + AIdx);
  FreeUniformBuffer(LRemoved);
  FUniformBuffersModified = true;
}

void TShaderProgram::UnregisterUniformBufferByName(const std::string& AName) {
  std::lock_guard LLock(FUniformBuffersLock);
  const int LIndex = IndexOfUniformBuffer(AName);
  if (LIndex >= 0) UnregisterUniformBufferByIdx(LIndex);
}

void TShaderProgram::ClearUniformBuffers() {
  std::lock_guard LLock(FUniformBuffersLock);
  for (TUniformBufferStruct& LBuffer : FUniformBuffers) FreeUniformBuffer(LBuffer);
  FUniformBuffers.clear();
  FUniformBuffersModified = true;
}

void TShaderProgram::PushUniformBuffers() {
  std::lock_guard LLock(FUniformBuffersLock);
  for (size_t I = 0; I < FUniformBuffers.size(); ++I) {
    TUniformBufferStruct& LRecord = FUniformBuffers[I];
    if (!LRecord.Buffer) continue;
    if (FUniformBuffersModified) LRecord.Buffer->Unlink();
    LRecord.Buffer->LinkWithBindingPoint(static_cast<uint32_t>(I), false);
    LRecord.Buffer->LinkWithShaderProgram(this, LRecord.Name, nullptr, 0, false);
    UploadBuffer(*LRecord.Buffer, LRecord.Data, LRecord.Size);
  }
  FUniformBuffersModified = false;
}

void TShaderProgram::AddShaderSourceVariables(TContextShaderSource& ASource,
                                              const std::vector<TContextShaderVariable>& AVariables) {
  ASource.Variables.insert(ASource.Variables.end(), AVariables.begin(), AVariables.end());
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
void TShaderProgram::AssignSamplerUnits(int ANextUnit) {
  GLint LMaxUnits = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &LMaxUnits);
  ForEachActiveUniform(FHandle, [&](std::string_view AName, GLint ASize, GLenum AType) {
    if (!IsSamplerType(AType)) return false;
    std::string LBase(AName);
    if (LBase.ends_with("[0]")) LBase.resize(LBase.size() - 3);
    for (GLint K = 0; K < ASize; ++K) {
      const std::string LElement = ASize > 1 ? LBase + "[" + std::to_string(K) + "]" : LBase;
      GLint LLocation = glGetUniformLocation(FHandle, LElement.c_str());
      if (LLocation < 0 && K == 0) LLocation = glGetUniformLocation(FHandle, (LBase + "[0]").c_str());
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
      glProgramUniform1i(FHandle, LLocation, LUnit);
    }
    return false;
  });
}

int TShaderProgram::GetActiveUniformSize(const std::string& AName) const {
  int LResult = 0;
  ForEachActiveUniform(FHandle, [&](std::string_view AUniform, GLint ASize, GLenum) {
    if (!SameText(AUniform, AName)) return false;
    LResult = ASize;
    return true;
  });
  return LResult;
}

bool TShaderProgram::Matches(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                             TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                             TContextShader* APixelShader) const {
  TContextShader* LStages[5] = {AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader};
  for (int I = 0; I < 5; ++I)
    if (FStages[I] != (LStages[I] ? LStages[I]->Handle() : 0)) return false;
  return true;
}

bool TShaderProgram::Available() const {
  return FHandle != 0 && FStages[0] != 0 && FStages[4] != 0 && TVantrelContext::IsContextAvailable() &&
         glIsProgram(FHandle) == GL_TRUE;
}

void TShaderProgram::Use() {
  if (!Available()) return;
  glUseProgram(FHandle);
  if (TVantrelContext::HasAnyErrors()) RaiseContextException(nullptr, SCannotUseProgram, SProgramClassName);
}

void TShaderProgram::ActivateDefault() {
  if (!TVantrelContext::IsContextAvailable()) return;
  glUseProgram(0);
  intptr_t LError = 0;
  if (TVantrelContext::HasAnyErrors(LError))
    throw Exception(Format(SCannotActivateDefault, SProgramClassName, int(LError)));
}

const TContextShaderVariable* TShaderProgram::FindVariable(const std::string& AName) const {
  for (const TContextShaderVariable& LVariable : FVariables)
    if (SameText(LVariable.Name, AName)) return &LVariable;
  return nullptr;
}

}  // namespace vantrel
