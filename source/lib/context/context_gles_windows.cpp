#include "lib/context/context_gles_windows.h"

#include <memory>

#include "lib/context/buffers.h"
#include "lib/context/context_types_opengl.h"
#include "lib/context/extension.h"
#include "platform/fmx/texture.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SFailedToInitializeContext[] = "Failed to initialize context: %s";
constexpr char SCannotCreateRenderBuffers[] = "error: cannot create render buffers %s";

// The settings every shared context is requested with.
constexpr TGLContextRequest DefaultWGLContextSettings{4, 3, TGLProfile::Compatibility, false, false};

std::unique_ptr<TEGLContext> SharedContext;
// The shared context is made current once and never switched: remembered instead of asked.
bool SharedContextCurrent = false;
void* SharedWindowHandle = nullptr;
bool GContextsClosing = false;

}  // namespace

bool ContextsClosing() { return GContextsClosing; }
bool SharedContextExists() { return SharedContext != nullptr; }

// ---- contexts -------------------------------------------------------------------------

TClass TCustomContextWindows::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TCustomContextWindows>(
                                  "TCustomContextWindows", "Vantrel.Context.GLES.Windows",
                                  TVantrelContextOpenGLES::ClassInfo())
                                  .Build();
  return LInfo;
}

TCustomContextWindows::~TCustomContextWindows() { GContextsClosing = true; }

void TCustomContextWindows::SetWindowHandle(void* AHandle) { SharedWindowHandle = AHandle; }

TClass TContextOpenGLWindows::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TContextOpenGLWindows>(
                                  "TContextOpenGLWindows", "Vantrel.Context.GLES.Windows",
                                  TCustomContextWindows::ClassInfo())
                                  .Build();
  return LInfo;
}

const TContext3DClass& TContextOpenGLWindows::ContextClass() const { return TContextOpenGLWindowsClass::Instance(); }

void TContextOpenGLWindows::Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                      bool ADepthStencil) {
  SharedWindowHandle = AParent;
  TCustomContextWindows::Construct(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
  TContextOpenGLWindowsClass::Instance().CreateSharedContext();
}

void TContextOpenGLWindows::DoCreateBuffer() {
  if (!SharedContext || !FTexture) return;
  DrainGLErrors();
  FDefaultFrameBuf = new TFrameBufferObject(this);
  FDefaultFrameBuf->AttachTexture(FTexture, TRenderTarget::Color_0);
  if (FDepthStencil) FDefaultFrameBuf->CreateDepthBuffer(FTexture->Width(), FTexture->Height());
  FTranslucentBuf = new TFrameBufferObject(this);
  if (HasGLError()) throw EContext3DException(Format(SCannotCreateRenderBuffers, ClassName()));
}

// ---- class operations -----------------------------------------------------------------

const TContextOpenGLWindowsClass& TContextOpenGLWindowsClass::Instance() {
  static const TContextOpenGLWindowsClass LInstance;
  return LInstance;
}

bool TContextOpenGLWindowsClass::Valid() const {
  CreateSharedContext();
  return SharedContext != nullptr;
}

bool TContextOpenGLWindowsClass::PlatformIsContextAvailable() const {
  CreateSharedContext();
  return SharedContext != nullptr && SharedContextCurrent;
}

void TContextOpenGLWindowsClass::CreateSharedContext() const {
  if (GContextsClosing || SharedContext) return;
  try {
    auto LContext = std::make_unique<TEGLContext>(DefaultWGLContextSettings);
    LContext->MakeCurrent();
    SharedContext = std::move(LContext);
    SharedContextCurrent = true;
    LoadGLEntryPoints();
    Log.d(PlatformGetVendorName());
    Log.d(PlatformGetRendererName());
    Log.d(PlatformGetVersion());
    Log.d(PlatformGetExtensionString());
    GLint LDrawBuffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &LDrawBuffers);
    MaxBlendingBuffers = LDrawBuffers;
  } catch (const Exception& E) {
    // A context that is not current and has no entry points must not count as valid.
    if (SharedContext) TEGLContext::ReleaseCurrent();
    SharedContext.reset();
    SharedContextCurrent = false;
    RaiseInitializationException(nullptr, SFailedToInitializeContext, E.Message());
  }
}

void TContextOpenGLWindowsClass::FreeSharedContext() const {
  if (!SharedContext) return;
  TVantrelContext::ClearPrograms();
  FreeContextExtensions();
  TEGLContext::ReleaseCurrent();
  SharedContext.reset();
  SharedContextCurrent = false;
}

void RegisterContextOpenGLWindows() {
  Log.d("Registering Vantrel3D TContextOpenGLWindows context ...");
  TContextManager::RegisterContext(&TContextOpenGLWindowsClass::Instance(), true);
  Log.d("Vantrel3D TContextOpenGLWindows context registered");
}

void UnregisterContextOpenGLWindows() {
  Log.d("Unregistering Vantrel3D TContextOpenGLWindows context...");
  TContextOpenGLWindowsClass::Instance().FreeSharedContext();
  Log.d("Vantrel3D TContextOpenGLWindows context unregistered");
}

}  // namespace vantrel
