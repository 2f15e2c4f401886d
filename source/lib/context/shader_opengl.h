// Shader programs on OpenGL: stages compiled from their GLSL sources, the fixed attribute
// locations bound, the program linked, the variables the stages declare looked up by their
// GLSL uniform names (texture variables get units 1, 2, 3 ... across all stages, samplers
// nobody registered units of their own), uniform blocks released. Its start-up installs the
// OpenGL program class behind the abstract one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/context/shader.h"

namespace vantrel {

class TOpenGLShaderProgram : public TShaderProgram {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Never made current on its way out; its blocks go before it.
  ~TOpenGLShaderProgram() override;

  using TShaderProgram::Link;
  void Link(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
            TContextShader* ATessCtrlShader, TContextShader* APixelShader) override;
  // A GL program has nothing to do here.
  void UniformBufferOp() override {}
  void FreeUniformBuffer(TUniformBufferStruct& ABuffer) override;
  bool Available() const override;
  void Use() override;

 private:
  void CollectVariables(TContextShader* AShader, int& ATextureUnit);
  void AssignSamplerUnits(int ANextUnit);
  // The array size the driver reports for the active uniform AName (any case); 0 when none.
  int GetActiveUniformSize(const std::string& AName) const;
};

class TOpenGLShaderProgramClass : public TShaderProgramClass {
 public:
  static const TOpenGLShaderProgramClass& Instance();

  TClass ClassInfo() const override { return TOpenGLShaderProgram::ClassInfo(); }
  uint32_t BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode, bool AIsInDesignTime) const override;
  void ActivateDefault() const override;
  bool ShaderCompiled(uintptr_t AHandle) const override;
};

void InitializeShaderOpenGL();
void FinalizeShaderOpenGL();

}  // namespace vantrel
