// Linked shader programs of the shared GL context, as the engine sees them: a program is
// linked from one vertex, one pixel and up to three optional stages, and keeps the
// variables the stages declare (looked up by their GLSL uniform names, "_" in front and
// after every ".": "Material.Diffuse" is "_Material._Diffuse") and named uniform blocks,
// each fed from caller-owned memory through its own uniform buffer; materials register
// their data block and push it before drawing. The program class is abstract here: the API
// back end installs its class object in ShaderProgramClass, and every program is made, and
// every stage compiled, through it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fmx/shader.h"
#include "platform/rtl/construction.h"

namespace vantrel {

class TContext3D;
class TContext3DClass;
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

// The report of stages that compiled but did not link (class name, the driver's log).
inline constexpr char SCannotCreateProgram[] = "cannot create shader program: %s - %s";

// Vertex attribute names and their locations (a_ModelMatrix takes 12 to 15).
inline constexpr const char* ShaderAttributeNames[] = {
    "a_Position",  "a_Normal",    "a_Color",     "a_Color1",   "a_Color2",  "a_Color3",      "a_TexCoord0",
    "a_TexCoord1", "a_TexCoord2", "a_TexCoord3", "a_Binormal", "a_Tangent", "a_ModelMatrix"};

// The engine's variable kinds beyond the platform's.
inline constexpr TContextShaderVariableKind vkInt = static_cast<TContextShaderVariableKind>(6);
inline constexpr TContextShaderVariableKind vkIntArray = static_cast<TContextShaderVariableKind>(7);

class TShaderProgram : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The constructor bodies: keep the class of the creating context, then Link (the vertex
  // and pixel stages are required). A failing link raises out of the constructor.
  using TObject::Construct;
  virtual void Construct(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                         TContextShader* APixelShader);
  virtual void Construct(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                         TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                         TContextShader* ATessCtrlShader, TContextShader* APixelShader);

  // The class of the context that made the program (programs are shared by every context
  // and outlive the one that made them).
  const TContext3DClass* ContextClass() const { return FContextClass; }
  // The GPU objects of the stages (0: the stage is absent) and of the program (0: none).
  uintptr_t VS() const { return FVS; }
  uintptr_t GS() const { return FGS; }
  uintptr_t TSE() const { return FTSE; }
  uintptr_t TSC() const { return FTSC; }
  uintptr_t PS() const { return FPS; }
  uintptr_t Prog() const { return FProg; }

  // Links the program from the stages. A failed link is logged and reported as a context
  // exception "cannot create shader program: %s - %s" with the driver's log; a GL error left
  // afterwards as "cannot activated created shader program". Linked again, a failure leaves
  // the program as it was (stages, GL program, locations); a success replaces it.
  void Link(TContextShader* AVertexShader, TContextShader* APixelShader) {
    Link(AVertexShader, nullptr, nullptr, nullptr, APixelShader);
  }
  virtual void Link(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                    TContextShader* ATessCtrlShader, TContextShader* APixelShader) = 0;
  // For programs that act on all their blocks at once; nothing calls it.
  virtual void UniformBufferOp() = 0;
  // Releases one block's GPU side and empties the record.
  virtual void FreeUniformBuffer(TUniformBufferStruct& ABuffer) = 0;
  // Linked, with a vertex and a pixel stage, and known to the driver.
  virtual bool Available() const = 0;
  // Makes the program current (when it is available); a GL error afterwards is reported as
  // the context exception "cannot use shader program".
  virtual void Use() = 0;

  // Made of exactly these stages (compared by their GPU objects).
  bool Matches(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
               TContextShader* ATessCtrlShader, TContextShader* APixelShader) const;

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

 protected:
  TShaderProgram() = default;

  const TContext3DClass* FContextClass = nullptr;
  uintptr_t FVS = 0;
  uintptr_t FGS = 0;
  uintptr_t FTSE = 0;
  uintptr_t FTSC = 0;
  uintptr_t FPS = 0;
  uintptr_t FProg = 0;
  std::vector<TContextShaderVariable> FVariables;
  std::vector<TUniformBufferStruct> FUniformBuffers;
  bool FUniformBuffersModified = false;
  std::recursive_mutex FUniformBuffersLock;
};

// The class object of a shader program class: its constructors and its class operations.
// The abstract class's object raises EAbstractError for each of them.
class TShaderProgramClass {
 public:
  virtual ~TShaderProgramClass() = default;
  static const TShaderProgramClass& Instance();

  // The class of the programs Create makes.
  virtual TClass ClassInfo() const { return TShaderProgram::ClassInfo(); }
  std::string ClassName() const;

  // A program of the class linked from the stages (the vertex and pixel stages are required).
  TShaderProgram* Create(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                         TContextShader* APixelShader) const;
  TShaderProgram* Create(const TContext3DClass* AContextClass, TContextShader* AVertexShader,
                         TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                         TContextShader* ATessCtrlShader, TContextShader* APixelShader) const;
  // Compiles one stage of the GL shader type AType and returns its GPU object; 0 when no GL
  // context is available or no stage object could be made. A stage that does not compile
  // keeps its object (so that it is not compiled again until its text changes; no program is
  // linked from it, see ShaderCompiled); its log is logged and reported through the
  // shader-compile routine as "Cannot create Vertex-Shader for '%s':" (Fragment-, Geometry-,
  // Tessellation-Evaluation-, Tessellation-Control-) with the log below it; only
  // AIsInDesignTime (design time) makes the report raise.
  virtual uint32_t BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode, bool AIsInDesignTime) const;
  // No program in use; raises when a GL error is pending afterwards.
  virtual void ActivateDefault() const;
  // Whether the stage object AHandle compiled (false for 0).
  virtual bool ShaderCompiled(uintptr_t AHandle) const;
};

// The installed program class (the abstract one until the API back end starts, and again
// after it stops).
extern const TShaderProgramClass* ShaderProgramClass;

}  // namespace vantrel
