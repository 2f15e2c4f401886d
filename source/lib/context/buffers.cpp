/*
 * Maps attachment points to colour indices, keeps the texture-map bookkeeping and holds the
 * construction bodies of the abstract buffer classes. Each Create builds through a class reference
 * (BufferObjectClass, FrameBufferObjectClass, FBOTextureMapClass), so the class installed there
 * decides the real type. A frame buffer's Construct makes its texture map before CreateHandle. The
 * map's removals by texture and RemoveAll go through the virtual RemoveTexture(TRenderTarget), so
 * a back end can also detach on the GPU.
 */
#include "lib/context/buffers.h"

#include <algorithm>

#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

int RenderTargetColorIndex(TRenderTarget ATarget) {
  switch (ATarget) {
    case TRenderTarget::Color_0: return 0;
    case TRenderTarget::Depth:
    case TRenderTarget::Stencil: return -1;
    // Colour targets after Depth and Stencil are offset by two: Color_1 (value 3) gives 1, and
    // Color_15 (value 17) gives 15.
    default: return static_cast<int>(ATarget) - 2;
  }
}

TRenderTarget ColorRenderTarget(int AIndex) {
  // Clamps instead of failing: -3 gives Color_0, 5 gives value 7 (Color_5), and 20 gives value 17
  // (Color_15).
  return AIndex <= 0 ? TRenderTarget::Color_0 : static_cast<TRenderTarget>(std::min(AIndex, ColorTargetCount - 1) + 2);
}

// ---- buffer object ----------------------------------------------------------------------

TClass TBufferObject::ClassInfo() {
  // Built once on the first call; every later call returns the same class.
  static const TClass LInfo =
      TClassBuilder<TBufferObject>("TBufferObject", "Vantrel.Context.Buffers", TObject::ClassInfo()).Build();
  return LInfo;
}

TBufferObject* TBufferObject::Create(TBufferUsage AUsage, TBufferBindingTarget ATarget, void* AContext) {
  // The class reference, not TBufferObject itself, picks the type made; the arguments are passed
  // on to its Construct.
  return NewOfClass<TBufferObject>(BufferObjectClass, AUsage, ATarget, AContext);
}

void TBufferObject::Construct(TBufferUsage AUsage, TBufferBindingTarget ATarget, void* AContext) {
  TObject::Construct();
  FUsage = AUsage;
  FTarget = ATarget;
  FContext = AContext;
  // The size starts at 0, and the handle keeps its default of 0 here.
  FSize = 0;
}

// ---- texture map -------------------------------------------------------------------------

TClass TFBOTextureMap::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TFBOTextureMap>("TFBOTextureMap", "Vantrel.Context.Buffers", TObject::ClassInfo()).Build();
  return LInfo;
}

TFBOTextureMap* TFBOTextureMap::Create(TFrameBufferObject* AFBO) {
  return NewOfClass<TFBOTextureMap>(FBOTextureMapClass, AFBO);
}

void TFBOTextureMap::AddTexture(TTexture* ATexture, TRenderTarget ATarget) {
  const size_t LIndex = static_cast<size_t>(ATarget);
  // A target outside the enumeration is ignored; an occupied target is overwritten without the old
  // texture being detached.
  if (LIndex < RenderTargetCount) FTargets[LIndex] = ATexture;
}

void TFBOTextureMap::ForgetTexture(TRenderTarget ATarget) {
  const size_t LIndex = static_cast<size_t>(ATarget);
  if (LIndex < RenderTargetCount) FTargets[LIndex] = nullptr;
}

void TFBOTextureMap::RemoveTexture(TTexture* ATexture) {
  for (int I = 0; I < RenderTargetCount; ++I)
    if (FTargets[I] && FTargets[I] == ATexture) return RemoveTexture(static_cast<TRenderTarget>(I));
}

bool TFBOTextureMap::TextureExists(TRenderTarget ATarget, const TTexture* ATexture) const {
  const TTexture* LEntry = GetTextureByTarget(ATarget);
  // A null ATexture gives false even for an empty target.
  return LEntry && LEntry == ATexture;
}

TTexture* TFBOTextureMap::GetTextureByTarget(TRenderTarget ATarget) const {
  const size_t LIndex = static_cast<size_t>(ATarget);
  return LIndex < RenderTargetCount ? FTargets[LIndex] : nullptr;
}

int TFBOTextureMap::Count() const {
  // Counts the occupied attachment points, from 0 up to RenderTargetCount (18).
  return int(std::count_if(std::begin(FTargets), std::end(FTargets), [](TTexture* T) { return T != nullptr; }));
}

void TFBOTextureMap::RemoveAll() {
  for (int I = 0; I < RenderTargetCount; ++I)
    if (FTargets[I]) RemoveTexture(static_cast<TRenderTarget>(I));
}

// ---- frame buffer object -----------------------------------------------------------------

TClass TFrameBufferObject::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TFrameBufferObject>("TFrameBufferObject", "Vantrel.Context.Buffers", TObject::ClassInfo()).Build();
  return LInfo;
}

TFrameBufferObject* TFrameBufferObject::Create(TContext3D* AContext, bool AIsMultisampleBuffer,
                                               TMultisample AMultisample, void* AOwnerContext) {
  return NewOfClass<TFrameBufferObject>(FrameBufferObjectClass, AContext, AIsMultisampleBuffer, AMultisample,
                                        AOwnerContext);
}

void TFrameBufferObject::Construct(TContext3D* AContext, bool AIsMultisampleBuffer, TMultisample AMultisample,
                                   void* AOwnerContext) {
  (void)AOwnerContext;
  TObject::Construct();
  FOwnerContext = AContext;
  FContext = AContext;
  FHandle = 0;
  FIsMultisampleBuffer = AIsMultisampleBuffer;
  // Any other sample setting, None included, gives 0.
  FMSValue = AMultisample == TMultisample::FourSamples  ? 4
             : AMultisample == TMultisample::TwoSamples ? 2
                                                        : 0;
  // Made before CreateHandle; the map records this frame buffer as its FBO.
  FTextures.reset(TFBOTextureMap::Create(this));
  CreateHandle();
}

TFrameBufferObject::~TFrameBufferObject() = default;

void TFrameBufferObject::DetachTexture(TTexture* ATexture) {
  // Bound around the removal so that a back-end detach acts on this frame buffer. It is unbound on
  // every path, and an exception is rethrown. A null ATexture still binds and unbinds.
  Bind(FContext);
  try {
    if (ATexture) FTextures->RemoveTexture(ATexture);
  } catch (...) {
    Unbind(FContext);
    throw;
  }
  Unbind(FContext);
}

// ---- class references --------------------------------------------------------------------

TClass BufferObjectClass = TBufferObject::ClassInfo();
TClass FrameBufferObjectClass = TFrameBufferObject::ClassInfo();
TClass FBOTextureMapClass = TFBOTextureMap::ClassInfo();

}  // namespace vantrel
