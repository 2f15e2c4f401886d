// Generating the default material's shader texts, and compiling and linking them on the GL
// context: what a material pays each time a feature switch rebuilds its program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../context/gl_bench_support.h"
#include "lib/context/shader.h"
#include "lib/materials/default_glsl.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

// The defines of the PBR kind, as its builder factories and constructor leave them.
constexpr const char* PBRDefines[] = {"LIGHTING",     "USE_SPECULAR",     "USE_TEXTURE",       "USE_TEXTURE0",
                                      "DISPLACEMENT", "NORMALMAP",        "BUMP",              "POM",
                                      "POM_DISCARD",  "PBR",              "PBR_TEX",           "PBR_TEX_ALBEDO",
                                      "PBR_TEX_METALLIC", "PBR_TEX_ROUGHNESS", "PBR_TEX_AO", "CLIPPINGPLANE"};
// The default material's: the builders' own, clipping and its Blinn-Phong shading model.
constexpr const char* DefaultDefines[] = {"CLIPPINGPLANE", "BLINNPHONG"};

// Mesa keeps compiled shaders in a disk cache keyed by their text; it is switched off for
// this process (before the GL context is made) so that every compile is paid in full.
const bool ShaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;

// A builder with ADefines and the samplers a material declares for its textures.
template <class T, size_t N>
TObjectPtr<T> Builder(const char* const (&ADefines)[N]) {
  TObjectPtr<T> LBuilder(New<T>(nullptr));
  for (const char* LDefine : ADefines) LBuilder->AddDefine(LDefine);
  for (const char* LName : {"Texture0", "NormalMapTexture", "DisplacementMapTexture", "POMTexture", "MetalnessTexture",
                            "RoughnessTexture", "AmbientOcclusionTexture"})
    LBuilder->Globals()->Uniforms()->Textures()->template AddNew<TVantrelGLSLTextureUniformNode>()->SetId(LName);
  return LBuilder;
}

void BM_PBRFragmentShaderText(benchmark::State& AState) {
  GLBenchReady();  // the builders read the context's vendor and extensions
  auto LFragment = Builder<TVantrelGLSLFragmentShader>(PBRDefines);
  size_t LBytes = 0;
  for (auto _ : AState) {
    std::string LText = LFragment->ToString();
    LBytes += LText.size();
    benchmark::DoNotOptimize(LText.data());
  }
  AState.SetBytesProcessed(int64_t(LBytes));
}
BENCHMARK(BM_PBRFragmentShaderText);

// A new builder (its context defines and its whole tree) and its text.
void BM_PBRFragmentBuilderAndText(benchmark::State& AState) {
  GLBenchReady();
  for (auto _ : AState) {
    auto LFragment = Builder<TVantrelGLSLFragmentShader>(PBRDefines);
    std::string LText = LFragment->ToString();
    benchmark::DoNotOptimize(LText.data());
  }
}
BENCHMARK(BM_PBRFragmentBuilderAndText);

GLuint Compile(GLenum AType, const std::string& AText) {
  const GLuint LShader = glCreateShader(AType);
  const GLchar* LSource = AText.c_str();
  glShaderSource(LShader, 1, &LSource, nullptr);
  glCompileShader(LShader);
  return LShader;
}

// Both stages compiled and linked with the engine's attribute locations.
template <const auto& ADefines>
void BM_CompileAndLink(benchmark::State& AState) {
  if (!ShaderCacheOff || !GLBenchReady()) {
    AState.SkipWithError("no usable GL context");
    return;
  }
  auto LVertex = Builder<TVantrelGLSLVertexShader>(ADefines);
  auto LFragment = Builder<TVantrelGLSLFragmentShader>(ADefines);
  const std::string LVertexText = LVertex->ToString();
  const std::string LFragmentText = LFragment->ToString();
  for (auto _ : AState) {
    const GLuint LVertexShader = Compile(GL_VERTEX_SHADER, LVertexText);
    const GLuint LFragmentShader = Compile(GL_FRAGMENT_SHADER, LFragmentText);
    const GLuint LProgram = glCreateProgram();
    glAttachShader(LProgram, LVertexShader);
    glAttachShader(LProgram, LFragmentShader);
    for (GLuint I = 0; I < std::size(ShaderAttributeNames); ++I) glBindAttribLocation(LProgram, I, ShaderAttributeNames[I]);
    glLinkProgram(LProgram);
    GLint LStatus = GL_FALSE;
    glGetProgramiv(LProgram, GL_LINK_STATUS, &LStatus);
    if (LStatus != GL_TRUE) AState.SkipWithError("the program does not link");
    glDeleteProgram(LProgram);
    glDeleteShader(LVertexShader);
    glDeleteShader(LFragmentShader);
  }
}
BENCHMARK(BM_CompileAndLink<DefaultDefines>)->Name("BM_CompileAndLinkDefaultMaterial")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileAndLink<PBRDefines>)->Name("BM_CompileAndLinkPBRMaterial")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
