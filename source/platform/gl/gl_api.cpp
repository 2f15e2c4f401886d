/*
 * Defines one function pointer per entry listed in gl_entries.inc, all null at first, and fills
 * them through eglGetProcAddress; the same list expands twice, once into definitions and once into
 * loading steps, so both stay in step.
 */
#include "platform/gl/gl_api.h"

#include <EGL/egl.h>

#include <atomic>

namespace vantrel {

#define VANTREL_GL_ENTRY(name) decltype(&::name) name = nullptr;
#include "platform/gl/gl_entries.inc"
#undef VANTREL_GL_ENTRY

namespace {
std::atomic<bool> GLoaded{false};
}

std::vector<std::string> LoadGLEntryPoints() {
  std::vector<std::string> missing;
#define VANTREL_GL_ENTRY(name)                                                   \
  name = reinterpret_cast<decltype(&::name)>(eglGetProcAddress(#name));          \
  if (!name) missing.emplace_back(#name);
#include "platform/gl/gl_entries.inc"
#undef VANTREL_GL_ENTRY
  GLoaded = true;
  return missing;
}

bool GLEntryPointsLoaded() { return GLoaded; }

}  // namespace vantrel
