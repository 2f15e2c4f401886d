// Linked shader programs of the shared GL context: the stages (one vertex, one pixel and up
// to three optional ones) are compiled from their GLSL sources, the fixed attribute
// locations are bound, and the variables the stages declare are looked up by their GLSL
// uniform names ("_" in front and after every ".": "Material.Diffuse" is
// "_Material._Diffuse"). Texture variables get units 1, 2, 3 ... across all stages.
// A program also keeps named uniform blocks, each fed from caller-owned memory through
// its own uniform buffer; materials register their data block and push it before drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fmx/shader.h"

namespace vantrel {

class TContext3D;
class TBufferObject;

// A uniform block of a program and the buffer that feeds it.
struct TUniformBufferStruct {
  // The block name as the shaders declare it (compared case-sensitively).
  std::string Name;
  // The list index at registration, -1 before.
  int32_t Binding = -1;
  // Caller-owned memory holding the block's content; read at every push, never copied.
  const void* Data = nullptr;
  int64_t Size = 0;
  std::unique_ptr<TBufferObject> Buffer;

  TUniformBufferStruct();
  TUniformBufferStruct(TUniformBufferStruct&&) noexcept;
  TUniformBufferStruct& operator=(TUniformBufferStruct&&) noexcept;
  ~TUniformBufferStruct();
};
using PUniformBufferStruct = TUniformBufferStruct*;

// Vertex attribute names and their locations (a_ModelMatrix takes 12 to 15).
inline constexpr const char* ShaderAttributeNames[] = {
    "a_Position",  "a_Normal",    "a_Color",     "a_Color1",   "a_Color2",  "a_Color3",      "a_TexCoord0",
    "a_TexCoord1", "a_TexCoord2", "a_TexCoord3", "a_Binormal", "a_Tangent", "a_ModelMatrix"};

// The engine's variable kinds beyond the platform's.
inline constexpr TContextShaderVariableKind vkInt = static_cast<TContextShaderVariableKind>(6);
inline constexpr TContextShaderVariableKind vkIntArray = static_cast<TContextShaderVariableKind>(7);

class TShaderProgram {
 public:
  // Links the stages (the vertex and pixel stages are required). A failed link is logged and
  // reported as a context exception "cannot create shader program: %s - %s" with the
  // driver's log; a GL error left afterwards as "cannot activated created shader program".
  TShaderProgram(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                 TContextShader* ATessCtrlShader, TContextShader* APixelShader);
  ~TShaderProgram();
  TShaderProgram(const TShaderProgram&) = delete;
  TShaderProgram& operator=(const TShaderProgram&) = delete;

  uint32_t Handle() const { return FHandle; }
  // The GPU objects of the vertex and pixel stage.
  uintptr_t VertexHandle() const { return FStages[0]; }
  uintptr_t PixelHandle() const { return FStages[4]; }
  // Made of exactly these stages (compared by their GPU objects).
  bool Matches(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
               TContextShader* ATessCtrlShader, TContextShader* APixelShader) const;
  // Linked, with a vertex and a pixel stage, and known to the driver.
  bool Available() const;
  // Makes the program current (when it is available); a GL error afterwards is reported as
  // the context exception "cannot use shader program".
  void Use();
  // No program in use; raises when a GL error is pending afterwards.
  static void ActivateDefault();

  const std::vector<TContextShaderVariable>& Variables() const { return FVariables; }
  // By declared name, case-insensitive; null when no stage declares it.
  const TContextShaderVariable* FindVariable(const std::string& AName) const;

  // Uniform blocks, in registration order. A registered name gives its stored record again
  // (nothing changes); a new block gets a buffer holding ASize bytes of AData. Null when
  // nothing is registered because no GL context is there (its limits read 0); raises when
  // the driver's block count or block size would be exceeded. A record's address is valid
  // until the next registration or removal.
  PUniformBufferStruct RegisterUniformBuffer(const std::string& AName, const void* AData, int64_t ASize);
  void UnregisterUniformBufferByName(const std::string& AName);
  // Nothing for an index outside 0 .. count - 1.
  void UnregisterUniformBufferByIdx(int AIdx);
  void ClearUniformBuffers();
  // Kept for programs that act on all their blocks at once; a GL program has nothing to do here.
  void UniformBufferOp() {}
  int IndexOfUniformBuffer(const std::string& AName) const;
  PUniformBufferStruct GetUniformBufferByName(const std::string& AName);
  // Links every block to binding point = its list index and uploads its data again; the
  // program must be current.
  void PushUniformBuffers();
  const std::vector<TUniformBufferStruct>& UniformBuffers() const { return FUniformBuffers; }
  // Set by every registration or removal, cleared by a push.
  bool UniformBuffersModified() const { return FUniformBuffersModified; }

  // Appends AVariables to the source's variables (materials extend a shader's sources).
  static void AddShaderSourceVariables(TContextShaderSource& ASource,
                                       const std::vector<TContextShaderVariable>& AVariables);

  static std::string ToGLSLUniformName(const std::string& AName);
  // Compiles one stage of the GL shader type AType; 0 when no GL context is available. A
  // stage that does not compile gives 0, its log is logged and reported through the
  // shader-compile routine as "Cannot create Vertex-Shader for '%s':" (Fragment-,
  // Geometry-, Tessellation-Evaluation-, Tessellation-Control-) with the log below it;
  // only ARaise (design time) makes the report raise.
  static uint32_t BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode, bool ARaise);

 private:
  void CollectVariables(TContextShader* AShader, int& ATextureUnit);
  void AssignSamplerUnits(int ANextUnit);
  // The array size the driver reports for the active uniform AName (any case); 0 when none.
  int GetActiveUniformSize(const std::string& AName) const;
  void FreeUniformBuffer(TUniformBufferStruct& ABuffer);
  uint32_t FHandle = 0;
  uintptr_t FStages[5] = {};
  std::vector<TContextShaderVariable> FVariables;
  std::vector<TUniformBufferStruct> FUniformBuffers;
  bool FUniformBuffersModified = false;
  std::recursive_mutex FUniformBuffersLock;
};

}  // namespace vantrel
