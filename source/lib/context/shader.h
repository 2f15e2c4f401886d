// Linked shader programs of the shared GL context: the stages (one vertex, one pixel and up
// to three optional ones) are compiled from their GLSL sources, the fixed attribute
// locations are bound, and the variables the stages declare are looked up by their GLSL
// uniform names ("_" in front and after every ".": "Material.Diffuse" is
// "_Material._Diffuse"). Texture variables get units 1, 2, 3 ... across all stages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fmx/shader.h"

namespace vantrel {

class TContext3D;

// Vertex attribute names and their locations (a_ModelMatrix takes 12 to 15).
inline constexpr const char* ShaderAttributeNames[] = {
    "a_Position",  "a_Normal",    "a_Color",     "a_Color1",   "a_Color2",  "a_Color3",      "a_TexCoord0",
    "a_TexCoord1", "a_TexCoord2", "a_TexCoord3", "a_Binormal", "a_Tangent", "a_ModelMatrix"};

// The engine's variable kinds beyond the platform's.
inline constexpr TContextShaderVariableKind vkInt = static_cast<TContextShaderVariableKind>(6);
inline constexpr TContextShaderVariableKind vkIntArray = static_cast<TContextShaderVariableKind>(7);

class TShaderProgram {
 public:
  // Links the stages (the vertex and pixel stages are required); raises
  // "cannot create shader program: %s - %s" with the label and the driver's log on failure.
  TShaderProgram(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                 TContextShader* ATessCtrlShader, TContextShader* APixelShader);
  ~TShaderProgram();
  TShaderProgram(const TShaderProgram&) = delete;
  TShaderProgram& operator=(const TShaderProgram&) = delete;

  uint32_t Handle() const { return FHandle; }
  // Made of exactly these stages (compared by their GPU objects).
  bool Matches(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
               TContextShader* ATessCtrlShader, TContextShader* APixelShader) const;
  void Activate();
  // No program in use.
  static void ActivateDefault();

  const std::vector<TContextShaderVariable>& Variables() const { return FVariables; }
  // By declared name, case-insensitive; null when no stage declares it.
  const TContextShaderVariable* FindVariable(const std::string& AName) const;

  static std::string ToGLSLUniformName(const std::string& AName);
  // Compiles one stage; 0 when no GL context is available. A compile error is reported
  // through the shader-compile routine (raising only at design time).
  static uint32_t BuildShader(uint32_t AType, const std::vector<uint8_t>& ACode, bool ARaise);

 private:
  void CollectVariables(TContextShader* AShader, int& ATextureUnit);
  uint32_t FHandle = 0;
  uintptr_t FStages[5] = {};
  std::vector<TContextShaderVariable> FVariables;
};

}  // namespace vantrel
