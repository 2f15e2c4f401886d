// The OpenGL API as the engine calls it. Entry points of GL 1.1 come from the
// system library; everything later (and the EXT framebuffer and direct-state-access
// entry points) lives in function pointers of namespace vantrel that shadow the
// global prototypes, filled by LoadGLEntryPoints while the context is current.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

namespace vantrel {

#define VANTREL_GL_ENTRY(name) extern decltype(&::name) name;
#include "platform/gl/gl_entries.inc"
#undef VANTREL_GL_ENTRY

// Fills every entry point through eglGetProcAddress; the context must be current.
// Returns the names that could not be resolved (their pointers stay null).
std::vector<std::string> LoadGLEntryPoints();

// True once LoadGLEntryPoints has run.
bool GLEntryPointsLoaded();

}  // namespace vantrel
