/*
 * Maps the engine's blend enums to GL constants by table lookup and empties the GL error queue,
 * folding what it read into one value.
 */
#include "lib/context/context_types_opengl.h"

#include "platform/gl/gl_api.h"

namespace vantrel {

uint32_t DrainGLErrors() {
  uint32_t LResult = 0;
  // The cap of 16 reads bounds the loop. OR-ing the codes keeps the result nonzero when any error
  // was queued, but the separate codes can no longer be told apart.
  for (int I = 0; I < 16; ++I) {
    const GLenum LError = glGetError();
    if (LError == GL_NO_ERROR) break;
    LResult |= LError;
  }
  return LResult;
}

uint32_t BlendFactorToGL(TBlendFactor AFactor) {
  static constexpr GLenum LFactors[] = {GL_ZERO,          GL_ONE,           GL_SRC_COLOR,
                                        GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                        GL_DST_ALPHA,     GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                        GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
  const auto I = static_cast<size_t>(AFactor);
  return I < std::size(LFactors) ? LFactors[I] : GL_ONE;
}

uint32_t BlendEquationToGL(TBlendEquationFunc AFunc) {
  static constexpr GLenum LFuncs[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
  const auto I = static_cast<size_t>(AFunc);
  return I < std::size(LFuncs) ? LFuncs[I] : GL_FUNC_ADD;
}

}  // namespace vantrel
