/*
 * Keeps a shader program's uniform blocks and identifies the program by its stage handles.
 * TShaderProgramClass is a single class object that creates programs through the class registry.
 * Registering a named block gives it a dynamic-draw uniform buffer object and uploads the data at
 * once. PushUniformBuffers later relinks every block to the binding point equal to its current
 * position and uploads again from the stored data pointer. That memory must therefore stay valid
 * for as long as the block is registered. A modified flag makes the next push unlink all blocks
 * before linking them again.
 */
#include "lib/context/shader.h"

#include <algorithm>

#include "lib/context/buffers.h"
#include "lib/context/context.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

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

}  // namespace

// Prefixes the name with an underscore and adds another underscore after every dot. For example,
// "Light.Color" becomes "_Light._Color", and an empty name becomes "_".
std::string TShaderProgram::ToGLSLUniformName(const std::string& AName) {
  std::string LResult = "_";
  for (char C : AName) {
    LResult += C;
    if (C == '.') LResult += '_';
  }
  return LResult;
}

TClass TShaderProgram::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TShaderProgram>("TShaderProgram", "Vantrel.Context.Shader", TObject::ClassInfo()).Build();
  return LInfo;
}

void TShaderProgram::Construct(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                               TContextShader* APixelShader) {
  // The two-stage form links with null geometry and tessellation stages.
  Construct(AContextClass, AVertexShader, nullptr, nullptr, nullptr, APixelShader);
}

void TShaderProgram::Construct(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                               TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                               TContextShader* ATessCtrlShader, TContextShader* APixelShader) {
  TObject::Construct();
  FContextClass = AContextClass;
  // Variables are cleared before Link, so a program constructed again starts with no variables
  // left from before.
  FVariables.clear();
  Link(AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader);
}

// ---- uniform blocks -------------------------------------------------------------------

TUniformBufferStruct::TUniformBufferStruct() = default;
TUniformBufferStruct::TUniformBufferStruct(TUniformBufferStruct&&) noexcept = default;
TUniformBufferStruct& TUniformBufferStruct::operator=(TUniformBufferStruct&&) noexcept = default;
TUniformBufferStruct::~TUniformBufferStruct() = default;

// Looks names up by exact, case-sensitive match in registration order and returns -1 when the name
// is absent.
int TShaderProgram::IndexOfUniformBuffer(const std::string& AName) const {
  for (size_t I = 0; I < FUniformBuffers.size(); ++I)
    if (FUniformBuffers[I].Name == AName) return static_cast<int>(I);
  return -1;
}

PUniformBufferStruct TShaderProgram::GetUniformBufferByName(const std::string& AName) {
  const int LIndex = IndexOfUniformBuffer(AName);
  // The returned pointer addresses an element of the vector, so any later registration or removal
  // may invalidate it.
  return LIndex < 0 ? nullptr : &FUniformBuffers[static_cast<size_t>(LIndex)];
}

PUniformBufferStruct TShaderProgram::RegisterUniformBuffer(const std::string& AName, const void* AData,
                                                           int64_t ASize) {
  // A name already registered returns its record as it is; the new data and size are ignored.
  if (PUniformBufferStruct LExisting = GetUniformBufferByName(AName)) return LExisting;
  const int LCount = static_cast<int>(FUniformBuffers.size());
  const int LMaxVertexBlocks = TVantrelContext::MaxVertexShaderUniformBlocks();
  // When the context reports at most one uniform block per stage, no block is registered and null
  // is returned instead of raising.
  if (LMaxVertexBlocks <= 1) return nullptr;
  // The count is taken before this block is added. With a limit of 12 and 12 blocks already
  // registered, the call raises.
  if (LCount >= LMaxVertexBlocks) throw Exception(SVertexBlocksExceeded);
  const int LMaxFragmentBlocks = TVantrelContext::MaxFragmentShaderUniformBlocks();
  if (LMaxFragmentBlocks <= 1) return nullptr;
  if (LCount >= LMaxFragmentBlocks) throw Exception(SFragmentBlocksExceeded);
  if (TVantrelContext::MaxUniformBlockSize() < ASize) throw Exception(SBlockSizeExceeded);
  TUniformBufferStruct LRecord;
  LRecord.Name = AName;
  LRecord.Data = AData;
  LRecord.Size = ASize;
  LRecord.Buffer.reset(TBufferObject::Create(TBufferUsage::DynamicDraw, TBufferBindingTarget::Uniform));
  std::lock_guard LLock(FUniformBuffersLock);
  FUniformBuffers.push_back(std::move(LRecord));
  TUniformBufferStruct& LStored = FUniformBuffers.back();
  // Binding is the block's position at registration. After a lower block is removed it no longer
  // matches the position that PushUniformBuffers links by.
  LStored.Binding = static_cast<int32_t>(FUniformBuffers.size()) - 1;
  FUniformBuffersModified = true;
  UploadBuffer(*LStored.Buffer, AData, ASize);
  return &LStored;
}

void TShaderProgram::UnregisterUniformBufferByIdx(int AIdx) {
  std::lock_guard LLock(FUniformBuffersLock);
  if (AIdx < 0 || AIdx >= static_cast<int>(FUniformBuffers.size())) return;
  // The record is moved out before the erase, so FreeUniformBuffer works on it after the vector
  // has shifted. An index out of range does nothing.
  TUniformBufferStruct LRemoved = std::move(FUniformBuffers[static_cast<size_t>(AIdx)]);
  FUniformBuffers.erase(FUniformBuffers.begin() + AIdx);
  FreeUniformBuffer(LRemoved);
  FUniformBuffersModified = true;
}

void TShaderProgram::UnregisterUniformBufferByName(const std::string& AName) {
  std::lock_guard LLock(FUniformBuffersLock);
  const int LIndex = IndexOfUniformBuffer(AName);
  // The index lookup and the removal happen under one hold of the lock, so another thread cannot
  // shift the blocks between them.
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
    // After any registration or removal, each block is unlinked before being linked to its new
    // position, then uploaded again from its stored pointer.
    if (FUniformBuffersModified) LRecord.Buffer->Unlink();
    LRecord.Buffer->LinkWithBindingPoint(static_cast<uint32_t>(I), false);
    LRecord.Buffer->LinkWithShaderProgram(this, LRecord.Name, nullptr, 0, false);
    UploadBuffer(*LRecord.Buffer, LRecord.Data, LRecord.Size);
  }
  FUniformBuffersModified = false;
}

void TShaderProgram::AddShaderSourceVariables(TContextShaderSource& ASource,
                                              const std::vector<TContextShaderVariable>& AVariables) {
  // Appends without checking names, so a duplicate stays, and FindVariable returns the first one.
  ASource.Variables.insert(ASource.Variables.end(), AVariables.begin(), AVariables.end());
}

bool TShaderProgram::Matches(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                             TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                             TContextShader* APixelShader) const {
  // A missing stage counts as handle 0, so it matches a program built without that stage.
  const auto HandleOf = [](TContextShader* AStage) { return AStage ? AStage->Handle() : uintptr_t(0); };
  return FVS == HandleOf(AVertexShader) && FGS == HandleOf(AGeometryShader) && FTSE == HandleOf(ATessEvalShader) &&
         FTSC == HandleOf(ATessCtrlShader) && FPS == HandleOf(APixelShader);
}

const TContextShaderVariable* TShaderProgram::FindVariable(const std::string& AName) const {
  for (const TContextShaderVariable& LVariable : FVariables)
    if (SameText(LVariable.Name, AName)) return &LVariable;
  return nullptr;
}

// ---- the class object -------------------------------------------------------------------

const TShaderProgramClass& TShaderProgramClass::Instance() {
  // A function-local static, so the object exists before any global below reads it.
  static const TShaderProgramClass LInstance;
  return LInstance;
}

std::string TShaderProgramClass::ClassName() const { return ClassInfo()->ClassName(); }

TShaderProgram* TShaderProgramClass::Create(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                                            TContextShader* APixelShader) const {
  return NewOfClass<TShaderProgram>(ClassInfo(), AContextClass, AVertexShader, APixelShader);
}

TShaderProgram* TShaderProgramClass::Create(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                                            TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                                            TContextShader* ATessCtrlShader, TContextShader* APixelShader) const {
  return NewOfClass<TShaderProgram>(ClassInfo(), AContextClass, AVertexShader, AGeometryShader, ATessEvalShader,
                                    ATessCtrlShader, APixelShader);
}

uint32_t TShaderProgramClass::BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode,
                                          bool AIsInDesignTime) const {
  (void)AType, (void)ACode, (void)AIsInDesignTime;
  // The base class object cannot build, activate or check shaders; each of these three calls
  // raises the abstract error.
  RaiseAbstractError();
}

void TShaderProgramClass::ActivateDefault() const { RaiseAbstractError(); }

bool TShaderProgramClass::ShaderCompiled(uintptr_t AHandle) const {
  (void)AHandle;
  RaiseAbstractError();
}

// Global access to the class object, set during static initialization from the local static in
// Instance.
const TShaderProgramClass* ShaderProgramClass = &TShaderProgramClass::Instance();

}  // namespace vantrel
