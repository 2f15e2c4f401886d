// The GL extension names the rendering context consults (direct state access, texture
// compression), read once from the shared GL context when first asked for.
#pragma once

#include <string>

#include "platform/rtl/strings.h"

namespace vantrel {

class TExtensions {
 public:
  TExtensions() = default;
  virtual ~TExtensions() = default;
  TExtensions(const TExtensions&) = delete;
  TExtensions& operator=(const TExtensions&) = delete;

  // Fills the list; the GL version reads the current context.
  virtual void LoadExtensions() = 0;
  // Case-insensitive.
  bool GetExtension(const std::string& AName) const;
  const std::string& Renderer() const { return FRenderer; }
  int Count() const { return Extensions.Count(); }

  TStringList Extensions{false};

 protected:
  // The names of a blank-separated list (a trailing blank adds nothing), then sorted.
  void AddNames(const std::string& AText);
  std::string FRenderer;
};

class TOpenGLExtensions : public TExtensions {
 public:
  void LoadExtensions() override;
};

// The process-wide list of the shared GL context, loaded on first use.
TExtensions& ContextExtensions();
void FreeContextExtensions();

}  // namespace vantrel
