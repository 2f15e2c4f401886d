/*
 * Keeps one process-wide GL context for the Windows-named context classes and compiles shader
 * stages on it. The class object creates that context on demand: Valid,
 * PlatformIsContextAvailable, CompileShader and Construct all ask for it. It makes the context
 * current once, loads entry points and records driver limits, and context objects then build their
 * frame buffer objects inside it. Registration clears the closing flag; unregistration frees the
 * context and then sets the flag, and destroying any context object also sets it. While the flag
 * is set, CreateSharedContext does nothing.
 */
#include "lib/context/context_gles_windows.h"

#include <memory>

#include "lib/context/buffers.h"
#include "lib/context/context_types_opengl.h"
#include "lib/context/extension.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// The %s takes the message of the exception caught while creating the shared context.
constexpr char SFailedToInitializeContext[] = "Failed to initialize context: %s";
// The %s takes the class name of the context whose buffers could not be made.
constexpr char SCannotCreateRenderBuffers[] = "error: cannot create render buffers %s";

// The settings every shared context is requested with.
constexpr TGLContextRequest DefaultWGLContextSettings{4, 3, TGLProfile::Compatibility, false, false};

// Owned here. It is null until CreateSharedContext succeeds, and null again after
// FreeSharedContext or a failed creation; SharedContextExists and Valid report exactly this.
std::unique_ptr<TEGLContext> SharedContext;
// The shared context is made current once and never switched: remembered instead of asked.
bool SharedContextCurrent = false;
// Written by SetWindowHandle and by Construct; nothing in this file reads it back.
void* SharedWindowHandle = nullptr;
// Set by unregistration and by any context object's destructor, and cleared only by
// RegisterContextOpenGLWindows.
bool GContextsClosing = false;

}  // namespace

bool ContextsClosing() { return GContextsClosing; }
bool SharedContextExists() { return SharedContext != nullptr; }

// ---- contexts -------------------------------------------------------------------------

TClass TCustomContextWindows::ClassInfo() {
  // Built once on the first call, with the OpenGL ES context class info as parent.
  static const TClass LInfo = TClassBuilder<TCustomContextWindows>(
                                  "TCustomContextWindows", "Vantrel.Context.GLES.Windows",
                                  TVantrelContextOpenGLES::ClassInfo())
                                  .Build();
  return LInfo;
}

TCustomContextWindows::~TCustomContextWindows() { GContextsClosing = true; }

const TContext3DClass& TCustomContextWindows::ContextClass() const { return TCustomContextWindowsClass::Instance(); }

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
  // The handle is stored before the base construction runs. The shared context is asked for
  // afterwards, so constructing a context object raises the initialization error when GL cannot be
  // had.
  SharedWindowHandle = AParent;
  TCustomContextWindows::Construct(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
  TContextOpenGLWindowsClass::Instance().CreateSharedContext();
}

void TContextOpenGLWindows::DoCreateBuffer() {
  // Without the shared context or a colour texture there is nothing to attach, so no buffers are
  // made and nothing is raised.
  if (!SharedContext || !FTexture) return;
  // Clears errors left by earlier calls so that the HasGLError check below reflects only the
  // buffer creation.
  DrainGLErrors();
  // A context's own frame buffers are single-sample whatever sample count was asked for (it
  // stays stored): no multisample default target is made, and FSupportMS stays false.
  FSupportMS = false;
  FDefaultFrameBuf = TFrameBufferObject::Create(this);
  FDefaultFrameBuf->AttachTexture(this, FTexture, TRenderTarget::Color_0);
  // Sized from the texture so the colour and depth attachments agree.
  if (FDepthStencil) FDefaultFrameBuf->CreateDepthBuffer(FTexture->Width(), FTexture->Height());
  // The translucent buffer gets no attachment here.
  FTranslucentBuf = TFrameBufferObject::Create(this);
  if (HasGLError()) throw EContext3DException(Format(SCannotCreateRenderBuffers, ClassName()));
}

// ---- class operations -----------------------------------------------------------------

const TCustomContextWindowsClass& TCustomContextWindowsClass::Instance() {
  static const TCustomContextWindowsClass LInstance;
  return LInstance;
}

bool TCustomContextWindowsClass::Valid() const { throw Exception("Missing method: TCustomContextWindows.Valid()"); }

TContextShaderArch TCustomContextWindowsClass::PlatformGetShaderArch() const { return TContextShaderArch::GLSL; }

bool TCustomContextWindowsClass::PlatformTextureCompressionAllowed() const {
  // Availability is checked first, so the extension list is queried only with a current context.
  return PlatformIsContextAvailable() && ContextExtensions().GetExtension("GL_ARB_texture_compression");
}

const TContextOpenGLWindowsClass& TContextOpenGLWindowsClass::Instance() {
  static const TContextOpenGLWindowsClass LInstance;
  return LInstance;
}

bool TContextOpenGLWindowsClass::Valid() const {
  // May raise the initialization error from CreateSharedContext instead of returning false.
  CreateSharedContext();
  return SharedContext != nullptr;
}

bool TCustomContextWindowsClass::PlatformIsContextAvailable() const {
  // Asked before every GPU step: once current, the shared context stays so.
  if (SharedContextCurrent) return true;
  // A failed creation has already raised, so false comes back here only when creation was skipped
  // because contexts are closing.
  CreateSharedContext();
  return SharedContext != nullptr && SharedContextCurrent;
}

void TCustomContextWindowsClass::CreateSharedContext() const {
  // An existing context or the closing flag makes the call a no-op, so callers may ask for the
  // context freely.
  if (GContextsClosing || SharedContext) return;
  try {
    auto LContext = std::make_unique<TEGLContext>(DefaultWGLContextSettings);
    // The context is made current before ownership is taken. A failure here leaves SharedContext
    // null, so the catch skips ReleaseCurrent.
    LContext->MakeCurrent();
    SharedContext = std::move(LContext);
    SharedContextCurrent = true;
    // Entry points are loaded only once the context is current, and the glGetIntegerv below
    // depends on them.
    LoadGLEntryPoints();
    Log.d(PlatformGetVendorName());
    Log.d(PlatformGetRendererName());
    Log.d(PlatformGetVersion());
    Log.d(PlatformGetExtensionString());
    GLint LDrawBuffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &LDrawBuffers);
    // Upper bound for blending targets; for example, a driver reporting 8 draw buffers gives 8.
    MaxBlendingBuffers = LDrawBuffers;
  } catch (const Exception& E) {
    // A context that is not current and has no entry points must not count as valid.
    if (SharedContext) TEGLContext::ReleaseCurrent();
    // The context is reset even when the failure came after MakeCurrent, so the next availability
    // check tries creation again.
    SharedContext.reset();
    SharedContextCurrent = false;
    RaiseInitializationException(nullptr, SFailedToInitializeContext, E.Message());
  }
}

void TCustomContextWindowsClass::FreeSharedContext() const {
  if (!SharedContext) return;
  // Programs and extension data are dropped while the context is still current, before it is
  // released and destroyed.
  TVantrelContext::ClearPrograms();
  FreeContextExtensions();
  TEGLContext::ReleaseCurrent();
  SharedContext.reset();
  SharedContextCurrent = false;
}

std::string TCustomContextWindowsClass::CompileShader(uint32_t AType, const std::vector<uint8_t>& ACode) const {
  CreateSharedContext();
  // Returns an empty string only when contexts are closing.
  if (!PlatformIsContextAvailable()) return "";
  std::string LCode(ACode.begin(), ACode.end());
  if (AType == GL_FRAGMENT_SHADER) {
    // Nothing may stand before a #version line: the precision line follows it.
    static constexpr char LPrecision[] = "precision highp   float;\r";
    // The insert point moves past the first line only when the source starts with #version and has
    // a line break. For a first line "#version 300 es", the newline sits at 15, so the precision
    // line goes in at 16; otherwise it goes in at 0.
    const size_t LAt = LCode.rfind("#version", 0) == 0 && LCode.find('\n') != std::string::npos ? LCode.find('\n') + 1 : 0;
    LCode.insert(LAt, LPrecision);
  }
  // Drains stale errors so the final HasGLError covers only this compile.
  DrainGLErrors();
  const GLuint LShader = glCreateShader(AType);
  const GLchar* LText = LCode.data();
  const auto LLength = static_cast<GLint>(LCode.size());
  glShaderSource(LShader, 1, &LText, &LLength);
  glCompileShader(LShader);
  GLint LStatus = GL_FALSE;
  glGetShaderiv(LShader, GL_COMPILE_STATUS, &LStatus);
  // On failure the info log is logged, and then the shader is deleted. The reported log length
  // includes the terminator.
  if (LStatus != GL_TRUE) {
    GLint LLogLength = 0;
    glGetShaderiv(LShader, GL_INFO_LOG_LENGTH, &LLogLength);
    if (LLogLength > 0) {
      std::string LLog(static_cast<size_t>(LLogLength), '\0');
      glGetShaderInfoLog(LShader, LLogLength, nullptr, LLog.data());
      Log.d(LLog.c_str());
    }
    glDeleteShader(LShader);
    // Raised also when the driver gives no log: the stage did not compile.
    RaiseContextException(nullptr, AType == GL_VERTEX_SHADER ? SCannotCreateVertexShader : SCannotCreatePixelShader,
                          ClassName());
  }
  // The compiled source is read back into a fixed 4096-byte buffer. LRead excludes the terminator,
  // so the resize trims the unused zeros, and longer sources come back cut.
  std::string LResult(4096, '\0');
  GLsizei LRead = 0;
  glGetShaderSource(LShader, static_cast<GLsizei>(LResult.size()), &LRead, LResult.data());
  LResult.resize(static_cast<size_t>(LRead));
  glDeleteShader(LShader);
  if (HasGLError()) RaiseContextException(nullptr, SCannotCreateShader, ClassName());
  return LResult;
}

void RegisterContextOpenGLWindows() {
  Log.d("Registering Vantrel3D TContextOpenGLWindows context ...");
  // Clearing the flag lets the shared context be created again after an earlier unregistration or
  // context destruction.
  GContextsClosing = false;
  TContextManager::RegisterContext(&TContextOpenGLWindowsClass::Instance(), true);
  Log.d("Vantrel3D TContextOpenGLWindows context registered");
}

void UnregisterContextOpenGLWindows() {
  Log.d("Unregistering Vantrel3D TContextOpenGLWindows context...");
  TContextOpenGLWindowsClass::Instance().FreeSharedContext();
  // Shaders and textures freed after this (at exit) only forget their names: a context
  // made again for them would not know those names.
  GContextsClosing = true;
  Log.d("Vantrel3D TContextOpenGLWindows context unregistered");
}

}  // namespace vantrel
