// Shaders as the platform layer hands them to contexts: a shader is a named stage with
// its source text per shader language and the variables it declares. TShaderManager
// keeps one stable shader object per name, so materials that share a shader share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fmx/context3d.h"

namespace vantrel {

enum class TContextShaderKind : uint8_t { VertexShader, PixelShader };
enum class TContextShaderArch : uint8_t { Undefined, GLSL, Mac };

// Int-backed: the engine adds kinds of its own (6 integer, 7 integer array, 9 image texture).
enum class TContextShaderVariableKind : int32_t { Float = 0, Float2, Float3, Vector, Matrix, Texture };

struct TContextShaderVariable {
  std::string Name;
  TContextShaderVariableKind Kind = TContextShaderVariableKind::Float;
  int Index = 0;
  // Number of vectors (a matrix counts four).
  int Size = 1;
  TContextShaderKind ShaderKind = TContextShaderKind::VertexShader;
  // Assigned by the context when a program is linked.
  int TextureUnit = -1;

  TContextShaderVariable() = default;
  TContextShaderVariable(std::string AName, TContextShaderVariableKind AKind, int AIndex, int ASize)
      : Name(std::move(AName)), Kind(AKind), Index(AIndex), Size(ASize) {}
};

struct TContextShaderSource {
  TContextShaderArch Arch = TContextShaderArch::Undefined;
  std::vector<uint8_t> Code;
  std::vector<TContextShaderVariable> Variables;

  TContextShaderSource() = default;
  TContextShaderSource(TContextShaderArch AArch, std::vector<uint8_t> ACode,
                       std::vector<TContextShaderVariable> AVariables)
      : Arch(AArch), Code(std::move(ACode)), Variables(std::move(AVariables)) {}
  // Source text as bytes.
  static std::vector<uint8_t> CodeFromText(const std::string& AText) { return {AText.begin(), AText.end()}; }
  bool IsDefined() const { return Arch != TContextShaderArch::Undefined; }
  bool operator==(const TContextShaderSource& B) const;
};

class TContextShader {
 public:
  TContextShader(std::string AName, TContextShaderKind AKind) : FName(std::move(AName)), FKind(AKind) {}
  // Frees the GPU object through the default context class.
  ~TContextShader();
  TContextShader(const TContextShader&) = delete;
  TContextShader& operator=(const TContextShader&) = delete;

  const std::string& Name() const { return FName; }
  TContextShaderKind Kind() const { return FKind; }
  const std::string& OriginalSource() const { return FOriginalSource; }
  // The GPU object, 0 while there is none.
  uintptr_t Handle() const { return FHandle; }
  void SetHandle(uintptr_t AHandle) { FHandle = AHandle; }

  const std::vector<TContextShaderSource>& Sources() const { return FSources; }
  // The source for a shader language; an undefined source when there is none.
  const TContextShaderSource& GetSourceByArch(TContextShaderArch AArch) const;
  // The variable of that name in any source; null when none declares it.
  const TContextShaderVariable* FindVariable(const std::string& AName) const;

  // Replaces the sources; a shader with other sources than before loses its GPU object.
  void LoadFromData(const std::string& AOriginalSource, std::vector<TContextShaderSource> ASources);

 private:
  std::string FName;
  TContextShaderKind FKind;
  std::string FOriginalSource;
  std::vector<TContextShaderSource> FSources;
  uintptr_t FHandle = 0;
};

class TShaderManager {
 public:
  // The shader registered under AName (made on first registration, the same object later);
  // its sources are replaced when they differ.
  static TContextShader* RegisterShaderFromData(const std::string& AName, TContextShaderKind AKind,
                                                const std::string& AOriginalSource,
                                                std::vector<TContextShaderSource> ASources);
  // Null when no shader has that name.
  static TContextShader* GetShader(const std::string& AName);
  // Frees every shader.
  static void UnInitialize();
};

}  // namespace vantrel
