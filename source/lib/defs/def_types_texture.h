// Texture kinds and wrap modes as the model definitions carry them, and the interface
// through which a texture definition hands its wraps to a bitmap whose GPU texture
// samples with them. The rendering context's textures use the same kinds and wraps.
#pragma once

#include <cstdint>

namespace vantrel {

enum class TVantrelTextureKind : uint8_t { Texture2D, Texture3D, CubeMap, ImageTexture3D, Array2D };
// How texture coordinates outside 0..1 are treated.
enum class TVantrelTextureWrap : uint8_t { Clamp, ClampToEdge, ClampToBorder, Repeated, MirroredRepeat };

// Bitmaps whose GPU texture carries wrap modes take a texture definition's wraps
// through this (the rendering context's texture bitmap implements it).
class ITextureBitmapWraps {
 public:
  virtual ~ITextureBitmapWraps() = default;
  virtual void SetTextureWraps(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT, TVantrelTextureWrap AWrapR) = 0;
};

}  // namespace vantrel
