#include "lib/context/buffers.h"

#include "lib/context/context.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"

namespace vantrel {

namespace {
constexpr char SAttachmentOutOfRange[] = "cannot attach texture: colour attachment %d beyond the %d the driver allows";
constexpr char SIncomplete[] = "frame buffer incomplete: status 0x%x";
}  // namespace

TFrameBufferObject::TFrameBufferObject(TVantrelContext* AContext) : FContext(AContext) {
  glGenFramebuffers(1, &FHandle);
}

TFrameBufferObject::~TFrameBufferObject() {
  if (!TVantrelContext::IsContextAvailable()) return;
  if (FDepthBuffer) glDeleteRenderbuffers(1, &FDepthBuffer);
  if (FHandle) glDeleteFramebuffers(1, &FHandle);
}

void TFrameBufferObject::AttachTexture(TTexture* ATexture, TRenderTarget ATarget) {
  const int LIndex = static_cast<int>(ATarget);
  if (!ATexture || LIndex >= ColorTargetCount) return;
  GLint LMax = 0;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &LMax);
  if (LIndex >= LMax) RaiseContextException(FContext, SAttachmentOutOfRange, LIndex, int(LMax));
  if (ATexture->Handle() == 0) ATexture->Initialize();
  Bind();
  try {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + LIndex, GL_TEXTURE_2D,
                           static_cast<GLuint>(ATexture->Handle()), 0);
    FTextures[LIndex] = ATexture;
    if (LIndex == 0) {
      FWidth = ATexture->Width();
      FHeight = ATexture->Height();
    }
    ApplyDrawBuffers();
  } catch (...) {
    Unbind();
    throw;
  }
  Unbind();
}

TTexture* TFrameBufferObject::GetTexture(TRenderTarget ATarget) const {
  const int LIndex = static_cast<int>(ATarget);
  return LIndex < ColorTargetCount ? FTextures[LIndex] : nullptr;
}

void TFrameBufferObject::CreateDepthBuffer(int AWidth, int AHeight) {
  if (!FDepthBuffer) glGenRenderbuffers(1, &FDepthBuffer);
  FWidth = AWidth;
  FHeight = AHeight;
  glBindRenderbuffer(GL_RENDERBUFFER, FDepthBuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, std::max(AWidth, 1), std::max(AHeight, 1));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  Bind();
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, FDepthBuffer);
  Unbind();
}

void TFrameBufferObject::Resize(int AWidth, int AHeight) {
  if (FDepthBuffer)
    CreateDepthBuffer(AWidth, AHeight);
  else {
    FWidth = AWidth;
    FHeight = AHeight;
  }
}

void TFrameBufferObject::ApplyDrawBuffers() {
  GLenum LBuffers[ColorTargetCount];
  GLsizei LCount = 0;
  for (int I = 0; I < ColorTargetCount; ++I)
    if (FTextures[I]) LCount = I + 1;
  for (int I = 0; I < LCount; ++I) LBuffers[I] = FTextures[I] ? GLenum(GL_COLOR_ATTACHMENT0 + I) : GLenum(GL_NONE);
  if (LCount > 0) glDrawBuffers(LCount, LBuffers);
}

void TFrameBufferObject::Bind() {
  if (FContext) FContext->PushFBO(this);
  glBindFramebuffer(GL_FRAMEBUFFER, FHandle);
}

void TFrameBufferObject::Unbind() {
  // The frame buffer bound before this one becomes current again.
  TFrameBufferObject* LOuter = nullptr;
  if (FContext) {
    FContext->PopFBO();
    LOuter = FContext->GetCurrentlyBoundBuffer();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, LOuter ? LOuter->Handle() : 0);
}

void TFrameBufferObject::CheckStatus() {
  Bind();
  const GLenum LStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  Unbind();
  if (LStatus != GL_FRAMEBUFFER_COMPLETE) RaiseContextException(FContext, SIncomplete, int(LStatus));
}

}  // namespace vantrel
