// GPU buffers and frame buffers on OpenGL: the GL numbers of the buffer enumerations, the
// OpenGL buffer object, frame buffer and texture map, and a query that counts the samples a
// drawing passed. Its start-up installs the OpenGL classes behind the abstract ones.
#pragma once

#include <cstdint>
#include <string>

#include "lib/context/buffers.h"

namespace vantrel {

// The GL values of the three enumerations; 0 for a value outside them.
uint32_t BufferUsageToGL(TBufferUsage AValue);
uint32_t BufferBindingTargetToGL(TBufferBindingTarget AValue);
uint32_t BufferAccessModeToGL(TBufferAccessMode AValue);

class TOpenGLBufferObject : public TBufferObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Takes a GL name (none without a GL context); no storage yet.
  void Construct(TBufferUsage AUsage, TBufferBindingTarget ATarget, void* AContext) override;
  ~TOpenGLBufferObject() override;

  intptr_t Bind() override;
  void Unbind() override;
  void Push(const void* AData, intptr_t ASize) override;
  void* SynchronizedMap(TBufferAccessMode AMode) override;
  void SynchronizedUnmap() override;
  void Clear() override;
  void LinkWithBindingPoint(uint32_t ABindingPoint, bool AErrorCheck) override;
  void LinkWithShaderProgram(const TShaderProgram* AProgram, const std::string& ABlockName, const void* AData,
                             uint32_t ASize, bool AErrorCheck) override;

 private:
  void CheckLinkError(bool AErrorCheck, const char* AResString) const;
  // The program whose block index FBlockIndex is.
  uint32_t FBlockProgram = 0;
};

class TOpenGLFBOTextureMap : public TFBOTextureMap {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TFBOTextureMap::RemoveTexture;
  // Detaches the attachment point from the bound frame buffer, whatever it held.
  void RemoveTexture(TRenderTarget ATarget) override;
};

class TOpenGLFrameBufferObject : public TFrameBufferObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Its render buffers and its GL name go with it; attached textures are neither detached
  // nor freed.
  ~TOpenGLFrameBufferObject() override;

  // The GL attachment point of a target; GL_COLOR_ATTACHMENT0 outside the enumeration.
  static uint32_t RenderTargetToValue(TRenderTarget ATarget);

  bool CheckStatus() override;
  void CreateHandle() override;
  void DeleteHandle() override;
  void Reset() override;
  void CheckMaxAttachments(TRenderTarget ATarget) override;
  using TFrameBufferObject::AttachTexture;
  void AttachTexture(TContext3D* AContext, TTexture* ATexture, TRenderTarget ATarget, uint32_t ATextureTarget = 0,
                     int ALayer = 0) override;
  void CreateRenderBuffer(int AWidth, int AHeight) override;
  void DestroyRenderBuffer() override;
  void CreateDepthBuffer(int AWidth, int AHeight) override;
  void DestroyDepthBuffer() override;
  void KeepStencilOnly() override;
  void AttachDepthBuffer(uint32_t ABufId, const TPoint& ASize) override;
  using TFrameBufferObject::Bind;
  using TFrameBufferObject::Unbind;
  void Bind(TContext3D* AContext) override;
  void Unbind(TContext3D* AContext) override;
  void Resize(int AWidth, int AHeight) override;
  void Prepare(TRenderTargets ATargets) override;
  void PrepareInPlace(TRenderTargets ATargets) override;
  using TFrameBufferObject::Clear;
  void Clear(TRenderTargets ATargets, const TAlphaColorF& AColor, float ADepth, uint32_t AStencil,
             bool AForceDraw) override;

 private:
  void AllocateStorage(uint32_t ABuffer, uint32_t AFormat, int AWidth, int AHeight, bool AMultisample);
  void AttachDepthStencil(uint32_t ABuffer);
  void ApplyDrawBuffers();
  // Runs AProc between Bind and Unbind with the frame buffer's own context; Unbind also runs
  // when it raises.
  template <class F>
  void WhileBound(F&& AProc);
};

// Counts the samples that pass the tests of the draws between Begin and End, read later
// without waiting for the drawing: a pass can adapt its next frames to what this one drew.
class TSamplesPassedQuery {
 public:
  TSamplesPassedQuery() = default;
  TSamplesPassedQuery(const TSamplesPassedQuery&) = delete;
  TSamplesPassedQuery& operator=(const TSamplesPassedQuery&) = delete;
  ~TSamplesPassedQuery();

  // Starts counting (a count not yet read is dropped); false without a GL context.
  bool Begin();
  void End();
  // The count of the last Begin/End once the drawing is done: true and ACount then (once
  // per count); false while it is not done, or when nothing was counted.
  bool Result(uint64_t& ACount);

 private:
  uint32_t FQuery = 0;
  bool FCounting = false;
  bool FPending = false;
};

void InitializeBuffersOpenGL();
void FinalizeBuffersOpenGL();

}  // namespace vantrel
