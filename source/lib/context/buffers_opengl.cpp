#include "lib/context/buffers_opengl.h"

#include <algorithm>
#include <vector>

#include "lib/context/context.h"
#include "lib/context/context_types_opengl.h"
#include "lib/context/shader.h"
#include "lib/context/texturing.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

constexpr char SAlreadyBound[] = "failed to bind - buffer object already bound";
constexpr char SNotBound[] = "failed to unbind - buffer object not bound";
constexpr char SLinkBindingPointFailed[] = "TBufferObject.LinkWithBindingPoint failed: %s";
constexpr char SLinkProgramFailed[] = "TBufferObject.LinkWithShaderProgram failed: %s";
constexpr char SInvalidBlockIndex[] =
    "TBufferObject.LinkWithShaderProgram failed: invalid uniform block index (program=%d, index=%d, name=%s)";
constexpr char SGLErrorText[] = "%s (Error = %d)";

constexpr char SNotEnoughAttachments[] = "failed to attach texture to FBO - not enough attachments available";
constexpr char SUnsupportedTarget[] = "TFrameBufferObject.AttachTexture() - unsupported target";
constexpr char SStatusPrefix[] = "error #%d: failed to use framebuffer-object #%d\r\n";
constexpr char SIncompleteAttachment[] =
    "Not all framebuffer attachment points are framebuffer attachment complete. This means that at least one "
    "attachment point with a renderbuffer or texture attached has its attached object no longer in existence or has "
    "an attached image with a width or height of zero, or the color attachment point has a non-color-renderable "
    "image attached, or the depth attachment point has a non-depth-renderable image attached, or the stencil "
    "attachment point has a non-stencil-renderable image attached.";
constexpr char SIncompleteDimensions[] = "Not all attached images have the same width and height.";
constexpr char SUnsupportedFormats[] =
    "The combination of internal formats of the attached images violates an implementation-dependent set of "
    "restrictions.";
constexpr char SUnexpectedError[] = "unexpected error";
constexpr char SPrepare[] = "TFrameBufferObject.Prepare()";
constexpr char SClearColor[] = "TFrameBufferObject.Clear() - activating render target";
constexpr char SClearDepth[] = "TFrameBufferObject.Clear() - clearing depth";
constexpr char SClearStencil[] = "TFrameBufferObject.Clear() - clearing stencil";

constexpr uint32_t CUsages[] = {GL_STREAM_DRAW,  GL_STREAM_READ,  GL_STREAM_COPY,  GL_STATIC_DRAW, GL_STATIC_READ,
                                GL_STATIC_COPY,  GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY};
constexpr uint32_t CTargets[] = {GL_ARRAY_BUFFER,         GL_COPY_READ_BUFFER,   GL_COPY_WRITE_BUFFER,
                                 GL_DRAW_INDIRECT_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER,
                                 GL_PIXEL_UNPACK_BUFFER,  GL_TEXTURE_BUFFER,     GL_TRANSFORM_FEEDBACK_BUFFER,
                                 GL_UNIFORM_BUFFER};
constexpr uint32_t CAccessModes[] = {GL_READ_ONLY, GL_WRITE_ONLY, GL_READ_WRITE};

template <class E, size_t N>
uint32_t LookUp(const uint32_t (&ATable)[N], E AValue) {
  const size_t LIndex = static_cast<size_t>(AValue);
  return LIndex < N ? ATable[LIndex] : 0;
}

GLenum BindingQueryOf(GLenum ATarget) {
  switch (ATarget) {
    case GL_ARRAY_BUFFER: return GL_ARRAY_BUFFER_BINDING;
    case GL_COPY_READ_BUFFER: return GL_COPY_READ_BUFFER_BINDING;
    case GL_COPY_WRITE_BUFFER: return GL_COPY_WRITE_BUFFER_BINDING;
    case GL_DRAW_INDIRECT_BUFFER: return GL_DRAW_INDIRECT_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER: return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_PIXEL_PACK_BUFFER: return GL_PIXEL_PACK_BUFFER_BINDING;
    case GL_PIXEL_UNPACK_BUFFER: return GL_PIXEL_UNPACK_BUFFER_BINDING;
    case GL_TEXTURE_BUFFER: return GL_TEXTURE_BUFFER_BINDING;
    case GL_TRANSFORM_FEEDBACK_BUFFER: return GL_TRANSFORM_FEEDBACK_BUFFER_BINDING;
    default: return GL_UNIFORM_BUFFER_BINDING;
  }
}

bool IsLayeredTextureTarget(GLenum ATarget) {
  return ATarget == GL_TEXTURE_3D || ATarget == GL_TEXTURE_2D_ARRAY || ATarget == GL_TEXTURE_CUBE_MAP_ARRAY ||
         ATarget == GL_TEXTURE_1D_ARRAY;
}

bool IsColorTarget(TRenderTarget ATarget) { return RenderTargetColorIndex(ATarget) >= 0; }

// The target a texture is attached with: a cube map's chosen face, an engine texture's own
// target, 2D for a platform texture.
GLenum TextureTargetOf(TTexture* ATexture) {
  const auto* LTexture = dynamic_cast<const TVantrelTexture*>(ATexture);
  if (!LTexture) return GL_TEXTURE_2D;
  if (LTexture->Kind() == TVantrelTextureKind::CubeMap)
    return GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(LTexture->AttachedCubeMapFace());
  uint32_t LBinding = 0, LTarget = 0;
  LTexture->GetBindingAndKind(LBinding, LTarget);
  return LTarget ? LTarget : GL_TEXTURE_2D;
}

// The name GL has bound as the frame buffer now.
GLuint CurrentFrameBufferBinding() {
  GLint LBound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &LBound);
  return GLuint(LBound);
}

// GL has one frame-buffer binding, which every engine context's stack shares (one GL context,
// used on the main thread). Every bind not yet unbound is recorded here in the order it was
// made, with what GL had bound when it was made: its unbind gives that back, whichever
// context's stack either went through, so a frame buffer bound and unbound inside another
// context's open scene leaves that scene's target bound. The frame buffer and the context are
// only compared, never used: either may be freed while a bind of it is recorded.
struct TFrameBufferBind {
  const TFrameBufferObject* Buffer;
  // The engine context whose stack holds the bind; null for a frame buffer without one
  // (and once that context is gone).
  const TVantrelContext* Context;
  GLuint Name;
  GLuint Outer;
};
std::vector<TFrameBufferBind>& FrameBufferBinds() {
  // Never destroyed: a frame buffer may be freed late at exit.
  static auto* LBinds = new std::vector<TFrameBufferBind>();
  return *LBinds;
}

}  // namespace

void ForgetFrameBufferBindsOf(const TVantrelContext* AContext) {
  for (TFrameBufferBind& LBind : FrameBufferBinds())
    if (LBind.Context == AContext) LBind.Context = nullptr;
}

namespace {

// The record of the last bind of ABuffer through AContext's stack; end() when there is none.
std::vector<TFrameBufferBind>::iterator FindBind(const TFrameBufferObject* ABuffer, const TContext3D* AContext) {
  for (auto LBind = FrameBufferBinds().end(); LBind != FrameBufferBinds().begin();) {
    --LBind;
    if (LBind->Buffer == ABuffer && LBind->Context == AContext) return LBind;
  }
  return FrameBufferBinds().end();
}

// Removes a recorded bind. The latest one is what GL has bound: true, and AOuter is what it
// was made over. An earlier one (scenes ending out of order) changes no binding: the bind made
// over it gives back, when it ends, what this one was made over.
bool DropBind(std::vector<TFrameBufferBind>::iterator ABind, GLuint& AOuter) {
  const TFrameBufferBind LBind = *ABind;
  const auto LAbove = FrameBufferBinds().erase(ABind);
  if (LAbove == FrameBufferBinds().end()) {
    AOuter = LBind.Outer;
    return true;
  }
  if (LAbove->Outer == LBind.Name) LAbove->Outer = LBind.Outer;
  return false;
}

// Binds what a bind was made over again; frame buffer 0 when that one has been deleted since
// (GL would make a new, empty one of its name).
void BindOuter(GLuint AName) {
  glBindFramebuffer(GL_FRAMEBUFFER, AName != 0 && !glIsFramebuffer(AName) ? 0 : AName);
}

}  // namespace

uint32_t BufferUsageToGL(TBufferUsage AValue) { return LookUp(CUsages, AValue); }
uint32_t BufferBindingTargetToGL(TBufferBindingTarget AValue) { return LookUp(CTargets, AValue); }
uint32_t BufferAccessModeToGL(TBufferAccessMode AValue) { return LookUp(CAccessModes, AValue); }

// ---- buffer object ----------------------------------------------------------------------

TClass TOpenGLBufferObject::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TOpenGLBufferObject>("TOpenGLBufferObject", "Vantrel.Context.Buffers.OpenGL",
                                                                 TBufferObject::ClassInfo())
                                  .Build();
  return LInfo;
}

void TOpenGLBufferObject::Construct(TBufferUsage AUsage, TBufferBindingTarget ATarget, void* AContext) {
  TBufferObject::Construct(AUsage, ATarget, AContext);
  if (TVantrelContext::IsContextAvailable()) glGenBuffers(1, &FHandle);
}

TOpenGLBufferObject::~TOpenGLBufferObject() {
  if (!FHandle || !TVantrelContext::IsContextAvailable()) return;
  // A name that was never bound has no buffer object behind it to invalidate.
  if (FSize > 0) glInvalidateBufferData(FHandle);
  glDeleteBuffers(1, &FHandle);
}

intptr_t TOpenGLBufferObject::Bind() {
  if (FBinded) throw Exception(SAlreadyBound);
  glBindBuffer(BufferBindingTargetToGL(FTarget), FHandle);
  FBinded = true;
  return FSize;
}

void TOpenGLBufferObject::Unbind() {
  if (!FBinded) throw Exception(SNotBound);
  FBinded = false;
  glBindBuffer(BufferBindingTargetToGL(FTarget), 0);
}

void TOpenGLBufferObject::Push(const void* AData, intptr_t ASize) {
  glBufferData(BufferBindingTargetToGL(FTarget), ASize, AData, BufferUsageToGL(FUsage));
  FSize = ASize;
}

void* TOpenGLBufferObject::SynchronizedMap(TBufferAccessMode AMode) {
  return glMapBuffer(BufferBindingTargetToGL(FTarget), BufferAccessModeToGL(AMode));
}

void TOpenGLBufferObject::SynchronizedUnmap() { glUnmapBuffer(BufferBindingTargetToGL(FTarget)); }

void TOpenGLBufferObject::Clear() {
  FSize = 0;
  Unlink();
  if (!FHandle) return;
  // Zero-fills this buffer's own data store (bound for the call when it is not bound).
  const GLenum LTarget = BufferBindingTargetToGL(FTarget);
  GLint LPrevious = 0;
  if (!FBinded) {
    glGetIntegerv(BindingQueryOf(LTarget), &LPrevious);
    glBindBuffer(LTarget, FHandle);
  }
  glClearBufferData(LTarget, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  if (!FBinded) glBindBuffer(LTarget, GLuint(LPrevious));
}

void TOpenGLBufferObject::CheckLinkError(bool AErrorCheck, const char* AResString) const {
  if (!AErrorCheck) return;
  const uint32_t LError = DrainGLErrors();
  if (LError != 0) throw Exception(Format(AResString, Format(SGLErrorText, ClassName(), int(LError))));
}

void TOpenGLBufferObject::LinkWithBindingPoint(uint32_t ABindingPoint, bool AErrorCheck) {
  FBindingPoint = ABindingPoint;
  glBindBufferBase(GL_UNIFORM_BUFFER, ABindingPoint, FHandle);
  CheckLinkError(AErrorCheck, SLinkBindingPointFailed);
}

void TOpenGLBufferObject::LinkWithShaderProgram(const TShaderProgram* AProgram, const std::string& ABlockName,
                                                const void* AData, uint32_t ASize, bool AErrorCheck) {
  const GLuint LProgram = AProgram ? GLuint(AProgram->Prog()) : 0;
  // The block index belongs to one program: another program may number its blocks differently.
  if (!FLinked || FBlockProgram != LProgram) {
    FLinked = false;
    FBlockIndex = glGetUniformBlockIndex(LProgram, ABlockName.c_str());
    if (FBlockIndex == GL_INVALID_INDEX) {
      DrainGLErrors();
      throw Exception(Format(SInvalidBlockIndex, int(LProgram), -1, ABlockName));
    }
    CheckLinkError(AErrorCheck, SLinkProgramFailed);
    FBlockProgram = LProgram;
    FLinked = true;
  }
  glUniformBlockBinding(LProgram, FBlockIndex, FBindingPoint);
  CheckLinkError(AErrorCheck, SLinkProgramFailed);
  if (FBinded) {
    glBufferData(GL_UNIFORM_BUFFER, ASize, AData, GL_DYNAMIC_DRAW);
    CheckLinkError(AErrorCheck, SLinkProgramFailed);
  }
}

// ---- texture map -------------------------------------------------------------------------

TClass TOpenGLFBOTextureMap::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TOpenGLFBOTextureMap>(
                                  "TOpenGLFBOTextureMap", "Vantrel.Context.Buffers.OpenGL", TFBOTextureMap::ClassInfo())
                                  .Build();
  return LInfo;
}

void TOpenGLFBOTextureMap::RemoveTexture(TRenderTarget ATarget) {
  // Any attachment point is detached, whatever kind of texture it held.
  if (GetTextureByTarget(ATarget) && FFBO && FFBO->IsValid() && TVantrelContext::IsContextAvailable())
    glFramebufferTexture(GL_FRAMEBUFFER, TOpenGLFrameBufferObject::RenderTargetToValue(ATarget), 0, 0);
  ForgetTexture(ATarget);
}

// ---- frame buffer object -----------------------------------------------------------------

TClass TOpenGLFrameBufferObject::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TOpenGLFrameBufferObject>("TOpenGLFrameBufferObject", "Vantrel.Context.Buffers.OpenGL",
                                              TFrameBufferObject::ClassInfo())
          .Build();
  return LInfo;
}

TOpenGLFrameBufferObject::~TOpenGLFrameBufferObject() {
  // Its binds end with it; freed while GL has it bound, what it was bound over is bound again.
  bool LWasBound = false;
  GLuint LOuter = 0;
  std::vector<TFrameBufferBind>& LBinds = FrameBufferBinds();
  for (size_t I = LBinds.size(); I-- > 0;) {
    if (LBinds[I].Buffer != this) continue;
    // The engine context's stack forgets it too: its next unbind ends the bind below.
    if (LBinds[I].Context) const_cast<TVantrelContext*>(LBinds[I].Context)->RemoveFBO(this);
    LWasBound = DropBind(LBinds.begin() + I, LOuter) || LWasBound;
  }
  if (!TVantrelContext::IsContextAvailable()) return;
  if (LWasBound) BindOuter(LOuter == FHandle ? 0 : LOuter);
  DestroyRenderBuffer();
  DestroyDepthBuffer();
  DeleteHandle();
}

template <class F>
void TOpenGLFrameBufferObject::WhileBound(F&& AProc) {
  Bind(FContext);
  try {
    AProc();
  } catch (...) {
    Unbind(FContext);
    throw;
  }
  Unbind(FContext);
}

void TOpenGLFrameBufferObject::CreateHandle() {
  if (!IsValid() && TVantrelContext::IsContextAvailable()) glGenFramebuffers(1, &FHandle);
}

void TOpenGLFrameBufferObject::DeleteHandle() {
  if (IsValid() && TVantrelContext::IsContextAvailable()) glDeleteFramebuffers(1, &FHandle);
}

void TOpenGLFrameBufferObject::DestroyRenderBuffer() {
  if (FOwnsRenderBuf && FRenderBuf && TVantrelContext::IsContextAvailable()) glDeleteRenderbuffers(1, &FRenderBuf);
}

void TOpenGLFrameBufferObject::DestroyDepthBuffer() {
  if (FOwnsDepthBuf && FDepthBuf && TVantrelContext::IsContextAvailable()) glDeleteRenderbuffers(1, &FDepthBuf);
}

uint32_t TOpenGLFrameBufferObject::RenderTargetToValue(TRenderTarget ATarget) {
  switch (ATarget) {
    case TRenderTarget::Depth: return GL_DEPTH_ATTACHMENT;
    case TRenderTarget::Stencil: return GL_STENCIL_ATTACHMENT;
    default: {
      const int LIndex = RenderTargetColorIndex(ATarget);
      return LIndex >= 0 && LIndex < ColorTargetCount ? GL_COLOR_ATTACHMENT0 + LIndex : GL_COLOR_ATTACHMENT0;
    }
  }
}

bool TOpenGLFrameBufferObject::CheckStatus() {
  GLenum LStatus;
  if (CurrentFrameBufferBinding() == FHandle) {
    LStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  } else {
    Bind(FContext);
    LStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    Unbind(FContext);
  }
  if (LStatus == GL_FRAMEBUFFER_COMPLETE) return true;
  const bool LHasTextures = FTextures->Count() > 0;
  const char* LMessage;
  switch (LStatus) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      if (!LHasTextures) return false;
      LMessage = SIncompleteAttachment;
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      if (!LHasTextures) return false;
      LMessage = SIncompleteDimensions;
      break;
    case GL_FRAMEBUFFER_UNSUPPORTED: LMessage = SUnsupportedFormats; break;
    default: LMessage = SUnexpectedError; break;
  }
  throw Exception(Format(SStatusPrefix, int(LStatus), int(FHandle)) + LMessage);
}

void TOpenGLFrameBufferObject::Reset() {
  if (!IsValid() || FTextures->Count() == 0) return;
  WhileBound([this] {
    FTextures->RemoveAll();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    FTextures->Clear();
  });
}

void TOpenGLFrameBufferObject::CheckMaxAttachments(TRenderTarget ATarget) {
  const int LIndex = RenderTargetColorIndex(ATarget);
  if (LIndex <= 0) return;
  GLint LMax = 0;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &LMax);
  if (LMax < LIndex + 1) throw Exception(SNotEnoughAttachments);
}

void TOpenGLFrameBufferObject::AttachTexture(TContext3D* AContext, TTexture* ATexture, TRenderTarget ATarget,
                                             uint32_t ATextureTarget, int ALayer) {
  if (!ATexture) return;
  if (static_cast<size_t>(ATarget) >= RenderTargetCount) throw Exception(SUnsupportedTarget);
  CheckMaxAttachments(ATarget);
  if (ATexture->Handle() == 0) ATexture->Initialize();
  if (FTextures->TextureExists(ATarget, ATexture)) return;
  if (!FContext) FContext = AContext;
  const GLenum LTextureTarget = ATextureTarget ? ATextureTarget : TextureTargetOf(ATexture);
  WhileBound([&] {
    const GLenum LAttachment = RenderTargetToValue(ATarget);
    const GLuint LHandle = GLuint(ATexture->Handle());
    // A layered texture attaches one of its layers; the 2D entry point refuses them.
    if (IsLayeredTextureTarget(LTextureTarget))
      glFramebufferTextureLayer(GL_FRAMEBUFFER, LAttachment, LHandle, 0, ALayer);
    else
      glFramebufferTexture2D(GL_FRAMEBUFFER, LAttachment, LTextureTarget, LHandle, 0);
    FTextures->AddTexture(ATexture, ATarget);
    FWidth = ATexture->Width();
    FHeight = ATexture->Height();
    if (IsColorTarget(ATarget)) ApplyDrawBuffers();
    CheckStatus();
  });
}

void TOpenGLFrameBufferObject::ApplyDrawBuffers() {
  GLenum LBuffers[ColorTargetCount];
  GLsizei LCount = 0;
  for (int I = 0; I < ColorTargetCount; ++I)
    if (FTextures->GetTextureByTarget(ColorRenderTarget(I))) LCount = I + 1;
  for (int I = 0; I < LCount; ++I)
    LBuffers[I] =
        FTextures->GetTextureByTarget(ColorRenderTarget(I)) ? GLenum(GL_COLOR_ATTACHMENT0 + I) : GLenum(GL_NONE);
  if (LCount > 0) glDrawBuffers(LCount, LBuffers);
}

void TOpenGLFrameBufferObject::AllocateStorage(uint32_t ABuffer, uint32_t AFormat, int AWidth, int AHeight,
                                               bool AMultisample) {
  glBindRenderbuffer(GL_RENDERBUFFER, ABuffer);
  if (AMultisample)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, FMSValue, AFormat, std::max(AWidth, 1), std::max(AHeight, 1));
  else
    glRenderbufferStorage(GL_RENDERBUFFER, AFormat, std::max(AWidth, 1), std::max(AHeight, 1));
}

void TOpenGLFrameBufferObject::AttachDepthStencil(uint32_t ABuffer) {
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ABuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ABuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

void TOpenGLFrameBufferObject::CreateRenderBuffer(int AWidth, int AHeight) {
  WhileBound([&] {
    if (FOwnsRenderBuf && FRenderBuf) glDeleteRenderbuffers(1, &FRenderBuf);
    glGenRenderbuffers(1, &FRenderBuf);
    // Owned from creation: a failing status check below must not leak it.
    FOwnsRenderBuf = true;
    AllocateStorage(FRenderBuf, GL_RGBA, AWidth, AHeight, true);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, FRenderBuf);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    FWidth = AWidth;
    FHeight = AHeight;
    CheckStatus();
  });
}

void TOpenGLFrameBufferObject::CreateDepthBuffer(int AWidth, int AHeight) {
  WhileBound([&] {
    if (FOwnsDepthBuf && FDepthBuf) glDeleteRenderbuffers(1, &FDepthBuf);
    glGenRenderbuffers(1, &FDepthBuf);
    FOwnsDepthBuf = true;
    AllocateStorage(FDepthBuf, GL_DEPTH24_STENCIL8, AWidth, AHeight, FIsMultisampleBuffer);
    AttachDepthStencil(FDepthBuf);
    FWidth = AWidth;
    FHeight = AHeight;
    CheckStatus();
  });
}

void TOpenGLFrameBufferObject::KeepStencilOnly() {
  if (FStencilOnly || !FDepthBuf || !FOwnsDepthBuf) return;
  WhileBound([&] {
    FStencilOnly = true;
    AllocateStorage(FDepthBuf, GL_STENCIL_INDEX8, FWidth, FHeight, FIsMultisampleBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, FDepthBuf);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    CheckStatus();
  });
}

void TOpenGLFrameBufferObject::AttachDepthBuffer(uint32_t ABufId, const TPoint& ASize) {
  WhileBound([&] {
    AllocateStorage(ABufId, GL_DEPTH24_STENCIL8, ASize.X, ASize.Y, false);
    AttachDepthStencil(ABufId);
    CheckStatus();
  });
}

void TOpenGLFrameBufferObject::Resize(int AWidth, int AHeight) {
  FWidth = AWidth;
  FHeight = AHeight;
  WhileBound([&] {
    // A colour texture at Color_0 stays the colour target: a render buffer is only made where
    // none is attached.
    if (FRenderBuf)
      AllocateStorage(FRenderBuf, GL_RGBA, AWidth, AHeight, FIsMultisampleBuffer);
    else if (!FTextures->GetTextureByTarget(TRenderTarget::Color_0))
      CreateRenderBuffer(AWidth, AHeight);
    if (FDepthBuf && FOwnsDepthBuf)
      AllocateStorage(FDepthBuf, FStencilOnly ? GL_STENCIL_INDEX8 : GL_DEPTH24_STENCIL8, AWidth, AHeight,
                      FIsMultisampleBuffer);
    else
      CreateDepthBuffer(AWidth, AHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    CheckStatus();
  });
}

void TOpenGLFrameBufferObject::Bind(TContext3D* AContext) {
  if (!IsValid()) return;
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  FrameBufferBinds().push_back({this, LContext, FHandle, CurrentFrameBufferBinding()});
  glBindFramebuffer(GL_FRAMEBUFFER, FHandle);
  if (LContext) LContext->PushFBO(this);
}

void TOpenGLFrameBufferObject::Unbind(TContext3D* AContext) {
  // An engine context's unbind ends the bind on top of its stack; a frame buffer without one
  // ends its own last bind. What GL had bound when that bind was made is bound again: the one
  // below on the same stack, or the target of another context's scene that is open further
  // out, or none.
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  const TFrameBufferObject* LBuffer = LContext ? LContext->PopFBO() : this;
  const auto LBind = FindBind(LBuffer, LContext);
  if (LBind == FrameBufferBinds().end()) {
    // Nothing was bound; or the popped frame buffer was freed while bound, which gave back
    // its binding then.
    if (!LContext || !LBuffer) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  GLuint LOuter = 0;
  if (DropBind(LBind, LOuter)) BindOuter(LOuter);
}

void TOpenGLFrameBufferObject::Prepare(TRenderTargets ATargets) {
  if (!CheckStatus()) return;
  GLenum LBuffers[ColorTargetCount];
  GLsizei LCount = 0;
  for (int I = 0; I < RenderTargetCount; ++I) {
    const TRenderTarget LTarget = static_cast<TRenderTarget>(I);
    if (ATargets.Contains(LTarget) && IsColorTarget(LTarget)) LBuffers[LCount++] = RenderTargetToValue(LTarget);
  }
  if (LCount > 0) glDrawBuffers(LCount, LBuffers);
  if (TVantrelContext::HasAnyErrors()) RaiseContextException(FContext, SContextMethodError, SPrepare);
}

void TOpenGLFrameBufferObject::PrepareInPlace(TRenderTargets ATargets) {
  if (!CheckStatus()) return;
  GLenum LBuffers[ColorTargetCount];
  GLsizei LCount = 0;
  for (int I = 0; I < ColorTargetCount; ++I) {
    const bool LDrawn = ATargets.Contains(ColorRenderTarget(I));
    LBuffers[I] = LDrawn ? GLenum(GL_COLOR_ATTACHMENT0 + I) : GLenum(GL_NONE);
    if (LDrawn) LCount = I + 1;
  }
  if (LCount > 0) glDrawBuffers(LCount, LBuffers);
  if (TVantrelContext::HasAnyErrors()) RaiseContextException(FContext, SContextMethodError, SPrepare);
}

void TOpenGLFrameBufferObject::Clear(TRenderTargets ATargets, const TAlphaColorF& AColor, float ADepth,
                                     uint32_t AStencil, bool AForceDraw) {
  if (!CheckStatus()) return;
  const GLfloat LColor[4] = {AColor.R, AColor.G, AColor.B, AColor.A};
  for (int I = 0; I < RenderTargetCount; ++I) {
    const TRenderTarget LTarget = static_cast<TRenderTarget>(I);
    if (!ATargets.Contains(LTarget)) continue;
    const char* LErrorText;
    if (LTarget == TRenderTarget::Depth) {
      glClearBufferfv(GL_DEPTH, 0, &ADepth);
      LErrorText = SClearDepth;
    } else if (LTarget == TRenderTarget::Stencil) {
      const GLint LStencil = GLint(AStencil);
      glClearBufferiv(GL_STENCIL, 0, &LStencil);
      LErrorText = SClearStencil;
    } else {
      // The colour clear names a draw-buffer slot: find the slot that draws into this attachment,
      // so the clear reaches the target whatever list Prepare set.
      const GLenum LAttachment = RenderTargetToValue(LTarget);
      GLint LSlot = -1;
      if (AForceDraw) {
        glDrawBuffers(1, &LAttachment);
        LSlot = 0;
      } else {
        GLint LMaxDrawBuffers = 0;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &LMaxDrawBuffers);
        for (GLint S = 0; S < LMaxDrawBuffers && LSlot < 0; ++S) {
          GLint LBuffer = 0;
          glGetIntegerv(GL_DRAW_BUFFER0 + S, &LBuffer);
          if (GLenum(LBuffer) == LAttachment) LSlot = S;
        }
      }
      if (LSlot >= 0) {
        glClearBufferfv(GL_COLOR, LSlot, LColor);
      } else {
        // Not a draw target at the moment: drawn to alone for the clear, the list restored after.
        GLint LMaxDrawBuffers = 0;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &LMaxDrawBuffers);
        LMaxDrawBuffers = std::min<GLint>(LMaxDrawBuffers, ColorTargetCount);
        GLenum LSaved[ColorTargetCount];
        for (GLint S = 0; S < LMaxDrawBuffers; ++S) {
          GLint LBuffer = 0;
          glGetIntegerv(GL_DRAW_BUFFER0 + S, &LBuffer);
          LSaved[S] = GLenum(LBuffer);
        }
        glDrawBuffers(1, &LAttachment);
        glClearBufferfv(GL_COLOR, 0, LColor);
        glDrawBuffers(LMaxDrawBuffers, LSaved);
      }
      LErrorText = SClearColor;
    }
    if (TVantrelContext::HasAnyErrors()) RaiseContextException(FContext, SContextMethodError, LErrorText);
  }
}

// ---- TSamplesPassedQuery ----------------------------------------------------------------

TSamplesPassedQuery::~TSamplesPassedQuery() {
  if (FQuery && TVantrelContext::IsContextAvailable()) glDeleteQueries(1, &FQuery);
}

bool TSamplesPassedQuery::Begin() {
  if (FCounting || !TVantrelContext::IsContextAvailable()) return false;
  if (!FQuery) glGenQueries(1, &FQuery);
  if (!FQuery) return false;
  glBeginQuery(GL_SAMPLES_PASSED, FQuery);
  FCounting = true;
  FPending = false;
  return true;
}

void TSamplesPassedQuery::End() {
  if (!FCounting) return;
  glEndQuery(GL_SAMPLES_PASSED);
  FCounting = false;
  FPending = true;
}

bool TSamplesPassedQuery::Result(uint64_t& ACount) {
  if (!FPending) return false;
  GLuint LAvailable = GL_FALSE;
  glGetQueryObjectuiv(FQuery, GL_QUERY_RESULT_AVAILABLE, &LAvailable);
  if (LAvailable != GL_TRUE) return false;
  GLuint64 LCount = 0;
  glGetQueryObjectui64v(FQuery, GL_QUERY_RESULT, &LCount);
  FPending = false;
  ACount = LCount;
  return true;
}

// ---- start-up -----------------------------------------------------------------------------

void InitializeBuffersOpenGL() {
  BufferObjectClass = TOpenGLBufferObject::ClassInfo();
  FrameBufferObjectClass = TOpenGLFrameBufferObject::ClassInfo();
  FBOTextureMapClass = TOpenGLFBOTextureMap::ClassInfo();
}

void FinalizeBuffersOpenGL() {
  BufferObjectClass = TBufferObject::ClassInfo();
  FrameBufferObjectClass = TFrameBufferObject::ClassInfo();
  FBOTextureMapClass = TFBOTextureMap::ClassInfo();
}

}  // namespace vantrel
