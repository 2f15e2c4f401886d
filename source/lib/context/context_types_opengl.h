// The engine's blend enumerations as GL constants, and the GL error drain every GPU step
// of the rendering context ends with.
#pragma once

#include <cstdint>

#include "lib/context/context_types.h"

namespace vantrel {

// Reads glGetError until it answers 0, at most 16 times; the OR of the codes read.
uint32_t DrainGLErrors();
inline bool HasGLError() { return DrainGLErrors() != 0; }

// Unknown values give GL_ONE and GL_FUNC_ADD.
uint32_t BlendFactorToGL(TBlendFactor AFactor);
uint32_t BlendEquationToGL(TBlendEquationFunc AFunc);

}  // namespace vantrel
