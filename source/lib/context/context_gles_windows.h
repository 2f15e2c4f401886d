// The binding of the OpenGL rendering context to the system, and its registration as the
// platform's default 3D context class. The whole process renders with one hidden shared
// GL context (EGL on Mesa's surfaceless display, OpenGL 4.3 compatibility requested),
// created on first demand, made current once and never switched; every context object
// draws into frame buffer objects of it. A window handle is accepted and kept, but nothing
// is drawn into the window: the window shows the bitmap read back from the frame buffers.
#pragma once

#include "lib/context/context_gles.h"

namespace vantrel {

class TCustomContextWindows : public TVantrelContextOpenGLES {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  const TContext3DClass& ContextClass() const override;
  // Once any context of this family has gone, the shared context is never created again.
  ~TCustomContextWindows() override;

  // The window the shared context belongs to (kept; rendering never goes there).
  static void SetWindowHandle(void* AHandle);

 protected:
  void DoCreateBuffer() override {}
};

class TContextOpenGLWindows : public TCustomContextWindows {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  const TContext3DClass& ContextClass() const override;

  void Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample, bool ADepthStencil) override;
  using TCustomContextWindows::Construct;

 protected:
  // The default frame buffer (the texture at colour 0, depth-stencil on request) and the
  // translucent one; raises "error: cannot create render buffers %s" on a GL error.
  void DoCreateBuffer() override;
};

// The class operations of the family: the shared context and what the system offers.
class TCustomContextWindowsClass : public TContext3DClassOf<TCustomContextWindows, TVantrelContextOpenGLESClass> {
 public:
  std::string ClassName() const override { return "TCustomContextWindows"; }
  // Raises "Missing method: TCustomContextWindows.Valid()": only the registered class can say.
  bool Valid() const override;
  bool PlatformIsContextAvailable() const override;
  TContextShaderArch PlatformGetShaderArch() const override;
  // The driver lists "GL_ARB_texture_compression".
  bool PlatformTextureCompressionAllowed() const override;
  // Raises "Failed to initialize context: %s" (as an initialization exception) when no GL
  // context can be had; the half-made context is released, so nothing claims to be valid.
  void CreateSharedContext() const override;
  void FreeSharedContext() const override;
  // Compiles one stage on the shared context and returns the source the compiler got
  // (at most 4096 bytes; a fragment stage gets a float precision line after its #version
  // line). A compile failure is logged and raised; "" without a GL context.
  std::string CompileShader(uint32_t AType, const std::vector<uint8_t>& ACode) const;

  static const TCustomContextWindowsClass& Instance();
};

// The class registered as the platform's default.
class TContextOpenGLWindowsClass : public TContext3DClassOf<TContextOpenGLWindows, TCustomContextWindowsClass> {
 public:
  std::string ClassName() const override { return "TContextOpenGLWindows"; }
  // Creates the shared context when needed; true when it exists.
  bool Valid() const override;

  static const TContextOpenGLWindowsClass& Instance();
};

// True once the first context of the family was destroyed.
bool ContextsClosing();
// Whether the shared GL context exists.
bool SharedContextExists();

// Registers the class as the platform's default 3D context class (may be called again).
void RegisterContextOpenGLWindows();
// Frees the shared context; the class stays registered.
void UnregisterContextOpenGLWindows();

}  // namespace vantrel
