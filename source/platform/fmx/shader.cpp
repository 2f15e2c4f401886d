/*
 * Keeps one shader object per name in a process-wide table keyed by the lowercased name, and
 * manages each shader's sources and GPU handle. RegisterShaderFromData makes the object the first
 * time a name is seen and reuses it after that, so the pointers it hands out stay valid until
 * UnInitialize. LoadFromData drops the GPU object only when the new sources differ from the stored
 * ones. Both LoadFromData and the destructor free a handle through
 * TContextManager::FinalizeShader.
 */
#include "platform/fmx/shader.h"

#include <map>

#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

struct TShaderTable {
  // Case-insensitive by name; insertion order does not matter for lookups.
  std::map<std::string, std::unique_ptr<TContextShader>> Shaders;
};

TShaderTable& Shaders() {
  static TShaderTable LTable;
  return LTable;
}

}  // namespace

bool TContextShaderSource::operator==(const TContextShaderSource& B) const {
  // Variables are compared in order by name, kind, index and size only, so ShaderKind and
  // TextureUnit, which are set after loading, do not make two sources differ.
  if (Arch != B.Arch || Code != B.Code || Variables.size() != B.Variables.size()) return false;
  for (size_t I = 0; I < Variables.size(); ++I) {
    const TContextShaderVariable& L = Variables[I];
    const TContextShaderVariable& R = B.Variables[I];
    if (L.Name != R.Name || L.Kind != R.Kind || L.Index != R.Index || L.Size != R.Size) return false;
  }
  return true;
}

TContextShader::~TContextShader() {
  if (FHandle != 0) TContextManager::FinalizeShader(this);
}

const TContextShaderSource& TContextShader::GetSourceByArch(TContextShaderArch AArch) const {
  // A static default source, so a reference can still be returned when nothing matches; its Arch
  // is Undefined, so IsDefined is false.
  static const TContextShaderSource LUndefined;
  for (const TContextShaderSource& LSource : FSources)
    if (LSource.Arch == AArch) return LSource;
  return LUndefined;
}

const TContextShaderVariable* TContextShader::FindVariable(const std::string& AName) const {
  // Sources are searched in stored order, so the first source that declares the name wins.
  for (const TContextShaderSource& LSource : FSources)
    for (const TContextShaderVariable& LVariable : LSource.Variables)
      if (SameText(LVariable.Name, AName)) return &LVariable;
  return nullptr;
}

void TContextShader::LoadFromData(const std::string& AOriginalSource, std::vector<TContextShaderSource> ASources) {
  // The original text is stored even when the sources are unchanged and the early return below
  // keeps the handle.
  FOriginalSource = AOriginalSource;
  if (ASources == FSources) return;
  if (FHandle != 0) TContextManager::FinalizeShader(this);
  FHandle = 0;
  FSources = std::move(ASources);
  // Each variable is stamped with this shader's kind, which the loaded data does not carry.
  for (TContextShaderSource& LSource : FSources)
    for (TContextShaderVariable& LVariable : LSource.Variables) LVariable.ShaderKind = FKind;
}

TContextShader* TShaderManager::RegisterShaderFromData(const std::string& AName, TContextShaderKind AKind,
                                                       const std::string& AOriginalSource,
                                                       std::vector<TContextShaderSource> ASources) {
  // operator[] inserts an empty slot for a new name. A later registration keeps the first name and
  // kind and ignores AKind.
  std::unique_ptr<TContextShader>& LSlot = Shaders().Shaders[LowerCase(AName)];
  if (!LSlot) LSlot = std::make_unique<TContextShader>(AName, AKind);
  LSlot->LoadFromData(AOriginalSource, std::move(ASources));
  return LSlot.get();
}

TContextShader* TShaderManager::GetShader(const std::string& AName) {
  auto LIt = Shaders().Shaders.find(LowerCase(AName));
  return LIt == Shaders().Shaders.end() ? nullptr : LIt->second.get();
}

// Destroying each shader frees its GPU handle in its destructor.
void TShaderManager::UnInitialize() { Shaders().Shaders.clear(); }

}  // namespace vantrel
