// GPU buffers and frame buffers of the shared GL context, as the engine sees them.
// TBufferObject is one GPU buffer with a fixed usage and binding target (uniform blocks,
// per-instance data, the components of a mesh's GPU copy). TFrameBufferObject is a render
// target a context draws into: textures and owned render buffers at its attachment points,
// and TFBOTextureMap records which texture sits at which attachment point. The classes are
// abstract here: the API back end installs the classes that Create makes (through the three
// class references below), and only it talks to the GPU.
// Binding a frame buffer pushes it on its context's stack and unbinding pops it and binds
// again what was bound when it was bound, so nested targets restore the outer one, also
// across contexts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/context/context_types.h"
#include "platform/fmx/types.h"
#include "platform/rtl/construction.h"

namespace vantrel {

class TContext3D;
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

// One GPU buffer. Bind/Unbind guard against unbalanced use; Push replaces the data store of
// the bound buffer. A buffer may feed a uniform block of a program through a binding point.
class TBufferObject : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // A new buffer object of the installed class (BufferObjectClass); EAbstractError before
  // a back end is installed.
  static TBufferObject* Create(TBufferUsage AUsage, TBufferBindingTarget ATarget, void* AContext = nullptr);
  // The constructor body: keeps the usage, target and context (the context is only stored).
  using TObject::Construct;
  virtual void Construct(TBufferUsage AUsage, TBufferBindingTarget ATarget, void* AContext);

  void* Context() const { return FContext; }
  uint32_t Handle() const { return FHandle; }
  intptr_t Size() const { return FSize; }
  TBufferUsage Usage() const { return FUsage; }
  TBufferBindingTarget Target() const { return FTarget; }
  bool Binded() const { return FBinded; }
  uint32_t BindingPoint() const { return FBindingPoint; }
  uint32_t BlockIndex() const { return FBlockIndex; }
  bool Linked() const { return FLinked; }

  // Binds to the target and returns Size; raises when already bound.
  virtual intptr_t Bind() = 0;
  // Raises when not bound.
  virtual void Unbind() = 0;
  // New data store of ASize bytes from AData (may be null) for the bound buffer.
  virtual void Push(const void* AData, intptr_t ASize) = 0;
  virtual void* SynchronizedMap(TBufferAccessMode AMode) = 0;
  virtual void SynchronizedUnmap() = 0;
  // Forgets the size and the uniform link and zero-fills the data store.
  virtual void Clear() = 0;
  // Binds the buffer to the uniform binding point.
  virtual void LinkWithBindingPoint(uint32_t ABindingPoint, bool AErrorCheck) = 0;
  // Resolves the program's uniform block (once per program), binds it to the binding point of
  // the last LinkWithBindingPoint and, when the buffer is bound, uploads AData.
  virtual void LinkWithShaderProgram(const TShaderProgram* AProgram, const std::string& ABlockName, const void* AData,
                                     uint32_t ASize, bool AErrorCheck) = 0;
  virtual void Unlink() { FLinked = false; }

 protected:
  TBufferObject() = default;

  void* FContext = nullptr;
  uint32_t FHandle = 0;
  intptr_t FSize = 0;
  TBufferUsage FUsage = TBufferUsage::StaticDraw;
  TBufferBindingTarget FTarget = TBufferBindingTarget::_Array;
  bool FBinded = false;
  uint32_t FBindingPoint = 0;
  uint32_t FBlockIndex = 0;
  bool FLinked = false;
};

class TFrameBufferObject;

// Which texture is attached at which target of one frame buffer (not owned).
class TFBOTextureMap : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // A new texture map of the installed class (FBOTextureMapClass) for AFBO.
  static TFBOTextureMap* Create(TFrameBufferObject* AFBO);
  using TObject::Construct;
  virtual void Construct(TFrameBufferObject* AFBO) { FFBO = AFBO; }

  TFrameBufferObject* FBO() const { return FFBO; }
  virtual void AddTexture(TTexture* ATexture, TRenderTarget ATarget);
  // Detaches the target from the bound frame buffer and forgets its entry.
  virtual void RemoveTexture(TRenderTarget ATarget) = 0;
  // The first target (in attachment-point order) that holds ATexture.
  virtual void RemoveTexture(TTexture* ATexture);
  virtual bool TextureExists(TRenderTarget ATarget, const TTexture* ATexture) const;
  virtual TTexture* GetTextureByTarget(TRenderTarget ATarget) const;
  virtual void Clear() { RemoveAll(); }
  virtual int Count() const;
  virtual void RemoveAll();

 protected:
  TFBOTextureMap() = default;
  // Forgets the entry of ATarget (nothing for a target outside the enumeration).
  void ForgetTexture(TRenderTarget ATarget);

  TFrameBufferObject* FFBO = nullptr;
  TTexture* FTargets[RenderTargetCount] = {};
};

class TVantrelContext;
// The frame buffers bound through an engine context that goes no longer look at its stack
// when they are freed.
void ForgetFrameBufferBindsOf(const TVantrelContext* AContext);

class TFrameBufferObject : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // A new frame buffer of the installed class (FrameBufferObjectClass); it binds through
  // AContext's stack of frame buffers. AOwnerContext is not used: the owner is AContext.
  static TFrameBufferObject* Create(TContext3D* AContext, bool AIsMultisampleBuffer = false,
                                    TMultisample AMultisample = TMultisample::None, void* AOwnerContext = nullptr);
  // The constructor body: the texture map (through its class reference), then CreateHandle.
  using TObject::Construct;
  virtual void Construct(TContext3D* AContext, bool AIsMultisampleBuffer, TMultisample AMultisample,
                         void* AOwnerContext);
  ~TFrameBufferObject() override;

  virtual bool IsValid() const { return FHandle != 0; }
  uint32_t Handle() const { return FHandle; }
  // The context the frame buffer was made for.
  TContext3D* OwnerContext() const { return FOwnerContext; }
  // The context whose frame-buffer stack Bind and Unbind use when none is given.
  TContext3D* Context() const { return FContext; }
  void SetContext(TContext3D* AValue) { FContext = AValue; }
  // Size of the last attachment, render buffer or resize.
  TPoint Size() const { return TPoint(FWidth, FHeight); }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  uint32_t DepthBuf() const { return FDepthBuf; }
  uint32_t DepthBuffer() const { return FDepthBuf; }
  uint32_t RenderBuf() const { return FRenderBuf; }
  bool IsMultisampleBuffer() const { return FIsMultisampleBuffer; }
  int Samples() const { return FMSValue; }
  TFBOTextureMap& Textures() { return *FTextures; }
  const TFBOTextureMap& Textures() const { return *FTextures; }

  // True when complete. Otherwise false, or raises for the states that mean a misuse (with a
  // texture attached every incomplete state raises).
  virtual bool CheckStatus() = 0;
  // The GPU name of the frame buffer: made when there is none; deleted (the field keeps it).
  virtual void CreateHandle() = 0;
  virtual void DeleteHandle() = 0;
  // Detaches every texture and the depth and stencil attachment points.
  virtual void Reset() = 0;
  // Raises when the driver has fewer colour attachments than ATarget needs.
  virtual void CheckMaxAttachments(TRenderTarget ATarget) = 0;
  // Attaches the texture (initialised first when it has no GPU object), binding through
  // AContext's stack. A cube map attaches its AttachedCubeMapFace, a layered texture (3D, 2D
  // array) its layer ALayer. ATextureTarget 0 takes the texture's own target (2D for a
  // platform texture).
  virtual void AttachTexture(TContext3D* AContext, TTexture* ATexture, TRenderTarget ATarget,
                             uint32_t ATextureTarget = 0, int ALayer = 0) = 0;
  // The same through the frame buffer's own context.
  void AttachTexture(TTexture* ATexture, TRenderTarget ATarget, uint32_t ATextureTarget = 0, int ALayer = 0) {
    AttachTexture(FContext, ATexture, ATarget, ATextureTarget, ALayer);
  }
  virtual void DetachTexture(TTexture* ATexture);
  virtual TTexture* GetTextureByRenderTarget(TRenderTarget ATarget) const {
    return FTextures->GetTextureByTarget(ATarget);
  }
  TTexture* GetTexture(TRenderTarget ATarget) const { return GetTextureByRenderTarget(ATarget); }
  // An owned colour render buffer (multisampled for a multisample frame buffer) at Color_0.
  virtual void CreateRenderBuffer(int AWidth, int AHeight) = 0;
  virtual void DestroyRenderBuffer() = 0;
  // An owned depth-stencil render buffer.
  virtual void CreateDepthBuffer(int AWidth, int AHeight) = 0;
  virtual void DestroyDepthBuffer() = 0;
  // The depth buffer made by CreateDepthBuffer keeps a stencil alone (a quarter of its size),
  // from now on and through resizes: for drawings that test the stencil and never the depth.
  virtual void KeepStencilOnly() = 0;
  bool StencilOnly() const { return FStencilOnly; }
  // Attaches another frame buffer's depth-stencil render buffer (not owned), giving it ASize.
  virtual void AttachDepthBuffer(uint32_t ABufId, const TPoint& ASize) = 0;
  virtual void DetachDepthBuffer() {}
  // Binds the frame buffer and pushes it on AContext's stack of frame buffers (an engine
  // context's). Unbind pops that stack and binds again what was bound when the popped frame
  // buffer was bound: the one below on the stack, or the target of another context's scene
  // that is open further out, for instance. A bind that ends while another made over it is
  // still bound (scenes of two contexts ending out of order) changes no binding. Without an
  // engine context, Unbind ends the frame buffer's own last Bind in the same way, and binds
  // 0 when it has none.
  virtual void Bind(TContext3D* AContext) = 0;
  virtual void Unbind(TContext3D* AContext) = 0;
  // The same through the frame buffer's own context.
  void Bind() { Bind(FContext); }
  void Unbind() { Unbind(FContext); }
  // New storage for the owned render buffers; attached textures keep their size.
  virtual void Resize(int AWidth, int AHeight) = 0;
  // Draw buffers of the colour targets in ATargets (the frame buffer must be bound).
  virtual void Prepare(TRenderTargets ATargets) = 0;
  // Draw buffers that keep each colour target at its own slot: slot i draws into colour
  // target i when ATargets holds it and into nothing otherwise, so a shader's output at
  // location i reaches target i or is dropped (the frame buffer must be bound).
  virtual void PrepareInPlace(TRenderTargets ATargets) = 0;
  // Clears the targets in attachment-point order (the frame buffer must be bound).
  virtual void Clear(TRenderTargets ATargets, const TAlphaColorF& AColor, float ADepth, uint32_t AStencil,
                     bool AForceDraw) = 0;
  virtual void Clear(TRenderTarget ATarget, const TAlphaColorF& AColor, float ADepth, uint32_t AStencil,
                     bool AForceDraw) {
    Clear(TRenderTargets{ATarget}, AColor, ADepth, AStencil, AForceDraw);
  }

 protected:
  TFrameBufferObject() = default;

  TContext3D* FOwnerContext = nullptr;
  uint32_t FHandle = 0;
  TContext3D* FContext = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  uint32_t FDepthBuf = 0;
  bool FOwnsDepthBuf = false;
  // Not used: depth and stencil share FDepthBuf.
  uint32_t FStencilBuf = 0;
  bool FStencilOnly = false;
  uint32_t FRenderBuf = 0;
  bool FOwnsRenderBuf = false;
  bool FIsMultisampleBuffer = false;
  int FMSValue = 0;
  std::unique_ptr<TFBOTextureMap> FTextures;
};

// The installed classes (the abstract ones until the API back end starts, and again after it
// stops); everything that makes buffers, frame buffers or texture maps makes them through these.
extern TClass BufferObjectClass;
extern TClass FrameBufferObjectClass;
extern TClass FBOTextureMapClass;

}  // namespace vantrel
