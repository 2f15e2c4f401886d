// GPU buffers and frame buffers of the shared GL context.
// TBufferObject is one GL buffer with a fixed usage and binding target (uniform blocks,
// per-instance data, the components of a mesh's GPU copy). TFrameBufferObject is a render
// target a context draws into: textures and owned render buffers at its attachment points.
// Binding pushes the frame buffer on its context's stack and unbinding pops it and binds
// whatever is on top again, so nested targets restore the outer one.
#pragma once

#include <cstdint>

#include "lib/context/context_types.h"
#include "platform/fmx/types.h"

namespace vantrel {

class TTexture;
class TVantrelContext;
class TShaderProgram;

// The attachment points of a frame buffer. Depth and Stencil sit between Color_0 and Color_1.
enum class TRenderTarget : uint8_t {
  Color_0, Depth, Stencil,
  Color_1, Color_2, Color_3, Color_4, Color_5, Color_6, Color_7,
  Color_8, Color_9, Color_10, Color_11, Color_12, Color_13, Color_14, Color_15
};
using TRenderTargets = TSet<TRenderTarget>;
inline constexpr int RenderTargetCount = 18;
inline constexpr int ColorTargetCount = 16;

// The colour index (0..15) of a colour target; -1 for Depth and Stencil.
int RenderTargetColorIndex(TRenderTarget ATarget);
// The colour target of colour index 0..15.
TRenderTarget ColorRenderTarget(int AIndex);

enum class TBufferUsage : uint8_t {
  StreamDraw, StreamRead, StreamCopy, StaticDraw, StaticRead, StaticCopy, DynamicDraw, DynamicRead, DynamicCopy
};
enum class TBufferBindingTarget : uint8_t {
  _Array, CopyRead, CopyWrite, DrawIndirect, ElementArray, PixelPack, PixelUnpack, Texture, TransformFeedback, Uniform
};
enum class TBufferAccessMode : uint8_t { ReadOnly, WriteOnly, ReadWrite };

// The GL values of the three enumerations; 0 for a value outside them.
uint32_t BufferUsageToGL(TBufferUsage AValue);
uint32_t BufferBindingTargetToGL(TBufferBindingTarget AValue);
uint32_t BufferAccessModeToGL(TBufferAccessMode AValue);

// One GL buffer. Bind/Unbind guard against unbalanced use; Push replaces the data store of
// the bound buffer. A buffer may feed a uniform block of a program through a binding point.
class TBufferObject {
 public:
  TBufferObject(TBufferUsage AUsage, TBufferBindingTarget ATarget, void* AContext = nullptr);
  virtual ~TBufferObject();
  TBufferObject(const TBufferObject&) = delete;
  TBufferObject& operator=(const TBufferObject&) = delete;

  uint32_t Handle() const { return FHandle; }
  intptr_t Size() const { return FSize; }
  TBufferUsage Usage() const { return FUsage; }
  TBufferBindingTarget Target() const { return FTarget; }
  bool Binded() const { return FBinded; }
  uint32_t BindingPoint() const { return FBindingPoint; }
  uint32_t BlockIndex() const { return FBlockIndex; }
  bool Linked() const { return FLinked; }

  // Binds to the target and returns Size; raises when already bound.
  virtual intptr_t Bind();
  // Raises when not bound.
  virtual void Unbind();
  // New data store of ASize bytes from AData (may be null) for the bound buffer.
  virtual void Push(const void* AData, intptr_t ASize);
  virtual void* SynchronizedMap(TBufferAccessMode AMode);
  virtual void SynchronizedUnmap();
  // Forgets the size and the uniform link and zero-fills the data store.
  virtual void Clear();
  // Binds the buffer to the uniform binding point.
  virtual void LinkWithBindingPoint(uint32_t ABindingPoint, bool AErrorCheck);
  // Resolves the program's uniform block (once per program), binds it to the binding point of
  // the last LinkWithBindingPoint and, when the buffer is bound, uploads AData.
  virtual void LinkWithShaderProgram(const TShaderProgram* AProgram, const std::string& ABlockName, const void* AData,
                                     uint32_t ASize, bool AErrorCheck);
  virtual void Unlink() { FLinked = false; }

 private:
  void CheckLinkError(bool AErrorCheck, const char* AResString) const;

  void* FContext;
  uint32_t FHandle = 0;
  intptr_t FSize = 0;
  TBufferUsage FUsage;
  TBufferBindingTarget FTarget;
  bool FBinded = false;
  uint32_t FBindingPoint = 0;
  uint32_t FBlockIndex = 0;
  uint32_t FBlockProgram = 0;
  bool FLinked = false;
};

class TFrameBufferObject;

// Which texture is attached at which target of one frame buffer (not owned).
class TFBOTextureMap {
 public:
  explicit TFBOTextureMap(TFrameBufferObject* AFBO) : FFBO(AFBO) {}

  void AddTexture(TTexture* ATexture, TRenderTarget ATarget);
  // Detaches a colour target from the bound frame buffer and forgets its entry.
  void RemoveTexture(TRenderTarget ATarget);
  // The first target (in attachment-point order) that holds ATexture.
  void RemoveTexture(TTexture* ATexture);
  bool TextureExists(TRenderTarget ATarget, const TTexture* ATexture) const;
  TTexture* GetTextureByTarget(TRenderTarget ATarget) const;
  void Clear() { RemoveAll(); }
  int Count() const;
  void RemoveAll();

 private:
  TFrameBufferObject* FFBO;
  TTexture* FTargets[RenderTargetCount] = {};
};

class TFrameBufferObject {
 public:
  explicit TFrameBufferObject(TVantrelContext* AContext, bool AIsMultisampleBuffer = false,
                              TMultisample AMultisample = TMultisample::None);
  virtual ~TFrameBufferObject();
  TFrameBufferObject(const TFrameBufferObject&) = delete;
  TFrameBufferObject& operator=(const TFrameBufferObject&) = delete;

  bool IsValid() const { return FHandle != 0; }
  uint32_t Handle() const { return FHandle; }
  TVantrelContext* Context() const { return FContext; }
  void SetContext(TVantrelContext* AValue) { FContext = AValue; }
  // Size of the last attachment, render buffer or resize.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  uint32_t DepthBuf() const { return FDepthBuf; }
  uint32_t DepthBuffer() const { return FDepthBuf; }
  uint32_t RenderBuf() const { return FRenderBuf; }
  bool IsMultisampleBuffer() const { return FIsMultisampleBuffer; }
  int Samples() const { return FMSValue; }
  TFBOTextureMap& Textures() { return FTextures; }

  // True when complete. Otherwise false, or raises for the states that mean a misuse (with a
  // texture attached every incomplete state raises).
  bool CheckStatus();
  // Detaches every texture and the depth and stencil attachment points.
  void Reset();
  // Raises when the driver has fewer colour attachments than ATarget needs.
  void CheckMaxAttachments(TRenderTarget ATarget);
  // Attaches the texture (initialised first when it has no GPU object). A cube map attaches
  // its AttachedCubeMapFace, a layered texture (3D, 2D array) its layer ALayer. ATextureTarget
  // 0 takes the texture's own target (2D for a platform texture).
  void AttachTexture(TTexture* ATexture, TRenderTarget ATarget, uint32_t ATextureTarget = 0, int ALayer = 0);
  void DetachTexture(TTexture* ATexture);
  TTexture* GetTextureByRenderTarget(TRenderTarget ATarget) const { return FTextures.GetTextureByTarget(ATarget); }
  TTexture* GetTexture(TRenderTarget ATarget) const { return FTextures.GetTextureByTarget(ATarget); }
  // An owned colour render buffer (multisampled for a multisample frame buffer) at Color_0.
  void CreateRenderBuffer(int AWidth, int AHeight);
  // An owned depth-stencil render buffer.
  void CreateDepthBuffer(int AWidth, int AHeight);
  // The depth buffer made by CreateDepthBuffer keeps a stencil alone (a quarter of its size),
  // from now on and through resizes: for drawings that test the stencil and never the depth.
  void KeepStencilOnly();
  bool StencilOnly() const { return FStencilOnly; }
  // Attaches another frame buffer's depth-stencil render buffer (not owned), giving it ASize.
  void AttachDepthBuffer(uint32_t ABufId, const TPoint& ASize);
  void DetachDepthBuffer() {}
  // New storage for the owned render buffers; attached textures keep their size.
  void Resize(int AWidth, int AHeight);

  void Bind();
  void Unbind();
  static uint32_t RenderTargetToValue(TRenderTarget ATarget);
  // Draw buffers of the colour targets in ATargets (the frame buffer must be bound).
  void Prepare(TRenderTargets ATargets);
  // Draw buffers that keep each colour target at its own slot: slot i draws into colour
  // target i when ATargets holds it and into nothing otherwise, so a shader's output at
  // location i reaches target i or is dropped (the frame buffer must be bound).
  void PrepareInPlace(TRenderTargets ATargets);
  // Clears the targets in attachment-point order (the frame buffer must be bound).
  void Clear(TRenderTargets ATargets, const TAlphaColorF& AColor, float ADepth, uint32_t AStencil, bool AForceDraw);
  void Clear(TRenderTarget ATarget, const TAlphaColorF& AColor, float ADepth, uint32_t AStencil, bool AForceDraw) {
    Clear(TRenderTargets{ATarget}, AColor, ADepth, AStencil, AForceDraw);
  }

 private:
  void AllocateStorage(uint32_t ABuffer, uint32_t AFormat, int AWidth, int AHeight, bool AMultisample);
  void AttachDepthStencil(uint32_t ABuffer);
  void ApplyDrawBuffers();

  TVantrelContext* FContext;
  uint32_t FHandle = 0;
  int FWidth = 0;
  int FHeight = 0;
  uint32_t FDepthBuf = 0;
  bool FOwnsDepthBuf = false;
  bool FStencilOnly = false;
  uint32_t FRenderBuf = 0;
  bool FOwnsRenderBuf = false;
  bool FIsMultisampleBuffer;
  int FMSValue;
  TFBOTextureMap FTextures{this};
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

}  // namespace vantrel
