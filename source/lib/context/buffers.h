// Frame buffer objects of the shared GL context: render targets a context draws into.
// Binding pushes the frame buffer on its context's stack and unbinding pops it and binds
// whatever is on top again, so nested targets restore the outer one.
#pragma once

#include <cstdint>

#include "lib/context/context_types.h"

namespace vantrel {

class TTexture;
class TVantrelContext;

// The attachment points of a frame buffer.
enum class TRenderTarget : uint8_t {
  Color_0, Color_1, Color_2, Color_3, Color_4, Color_5, Color_6, Color_7,
  Color_8, Color_9, Color_10, Color_11, Color_12, Color_13, Color_14, Color_15,
  Depth, Stencil
};
inline constexpr int ColorTargetCount = 16;

class TFrameBufferObject {
 public:
  explicit TFrameBufferObject(TVantrelContext* AContext);
  ~TFrameBufferObject();
  TFrameBufferObject(const TFrameBufferObject&) = delete;
  TFrameBufferObject& operator=(const TFrameBufferObject&) = delete;

  uint32_t Handle() const { return FHandle; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // Attaches the texture (initialised first when it has no GPU object) at a colour target;
  // a colour target beyond what the driver allows raises.
  void AttachTexture(TTexture* ATexture, TRenderTarget ATarget);
  TTexture* GetTexture(TRenderTarget ATarget) const;
  // A depth-stencil render buffer of the size, owned by the frame buffer.
  void CreateDepthBuffer(int AWidth, int AHeight);
  uint32_t DepthBuffer() const { return FDepthBuffer; }
  // A new size for the depth buffer (the attached textures keep theirs).
  void Resize(int AWidth, int AHeight);

  void Bind();
  void Unbind();
  // Raises when the frame buffer is not complete.
  void CheckStatus();

 private:
  void ApplyDrawBuffers();
  TVantrelContext* FContext;
  uint32_t FHandle = 0;
  uint32_t FDepthBuffer = 0;
  int FWidth = 0;
  int FHeight = 0;
  TTexture* FTextures[ColorTargetCount] = {};
};

}  // namespace vantrel
