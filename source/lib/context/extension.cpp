/*
 * Holds a single process-wide list of the current GL context's extension names, built and loaded
 * on the first request, along with the renderer name in upper case.
 */
#include "lib/context/extension.h"

#include <memory>

#include "lib/context/context_types_opengl.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {
// FreeContextExtensions resets this, so the next ContextExtensions call reloads from whichever
// context is current then.
std::unique_ptr<TExtensions> GContextExtensions;
}  // namespace

bool TExtensions::GetExtension(const std::string& AName) const { return Extensions.IndexOf(AName) >= 0; }

void TExtensions::AddNames(const std::string& AText) {
  size_t LStart = 0;
  // Splits on single blanks. For "GL_A GL_B ", it adds GL_A and GL_B, and the trailing blank
  // leaves LStart at the end, so nothing more is added.
  for (size_t LBlank = AText.find(' '); LBlank != std::string::npos; LBlank = AText.find(' ', LStart)) {
    Extensions.Add(AText.substr(LStart, LBlank - LStart));
    LStart = LBlank + 1;
  }
  if (LStart < AText.size()) Extensions.Add(AText.substr(LStart));
  Extensions.SetSorted(true);
}

void TOpenGLExtensions::LoadExtensions() {
  const auto* LText = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // On a GL error or a null string, the list stays empty but sorted, so every lookup fails, and
  // the renderer stays empty.
  if (HasGLError() || !LText) {
    Extensions.SetSorted(true);
    return;
  }
  AddNames(LText);
  const auto* LRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  FRenderer = LRenderer ? UpperCase(LRenderer) : std::string();
}

TExtensions& ContextExtensions() {
  if (!GContextExtensions) {
    GContextExtensions = std::make_unique<TOpenGLExtensions>();
    GContextExtensions->LoadExtensions();
  }
  return *GContextExtensions;
}

void FreeContextExtensions() { GContextExtensions.reset(); }

}  // namespace vantrel
