// Textures of the platform layer: a texture is a size, a pixel format, a style and a GPU
// handle that the default context class creates, fills and frees. TTextureBitmap is a
// bitmap that keeps a texture of its picture for contexts to draw with.
#pragma once

#include <cstdint>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/context3d.h"
#include "platform/rtl/set.h"

namespace vantrel {

enum class TTextureStyle : uint8_t { MipMaps, Dynamic, RenderTarget, Volatile };
using TTextureStyles = TSet<TTextureStyle>;
enum class TTextureFilter : uint8_t { Nearest, Linear };

// Bytes per pixel of the platform pixel formats.
int PixelFormatBytes(TPixelFormat AFormat);

class TTexture : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct() override;
  // Frees the GPU texture while the object is still whole.
  void BeforeDestruction() override;

  // The GPU object, 0 while there is none.
  uintptr_t Handle() const { return FHandle; }
  void SetHandle(uintptr_t AHandle) { FHandle = AHandle; }
  bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // A new size frees the GPU texture; it is made again by Initialize.
  virtual void SetSize(int AWidth, int AHeight);
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  virtual void SetPixelFormat(TPixelFormat AFormat);
  int BytesPerPixel() const { return PixelFormatBytes(FPixelFormat); }
  TTextureStyles Style() const { return FStyle; }
  void SetStyle(TTextureStyles AValue) { FStyle = AValue; }
  TTextureFilter MagFilter() const { return FMagFilter; }
  void SetMagFilter(TTextureFilter AValue) { FMagFilter = AValue; }
  TTextureFilter MinFilter() const { return FMinFilter; }
  void SetMinFilter(TTextureFilter AValue) { FMinFilter = AValue; }
  float TextureScale() const { return FTextureScale; }
  void SetTextureScale(float AValue) { FTextureScale = AValue > 0 ? AValue : 1; }

  // Creates the GPU texture through the default context class when there is none.
  virtual void Initialize();
  virtual void Finalize();
  // Uploads the rows ABits (APitch bytes apart) of the texture's size and format.
  virtual void UpdateTexture(const void* ABits, int APitch);
  // Size, BGRA format and pixels of the bitmap, uploaded at once.
  virtual void LoadFromBitmap(const TBitmap& ABitmap);
  // From a TBitmap (its picture) or another texture (its settings and size).
  void Assign(TPersistent* ASource) override;

 protected:
  uintptr_t FHandle = 0;
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::BGRA;
  TTextureStyles FStyle{TTextureStyle::MipMaps, TTextureStyle::Dynamic};
  TTextureFilter FMagFilter = TTextureFilter::Linear;
  TTextureFilter FMinFilter = TTextureFilter::Linear;
  float FTextureScale = 1;
};

// A bitmap with a texture of its picture, made on first demand through the default
// context class and made again when the bitmap's size changes; DestroyResources drops it
// so that the next use uploads the picture afresh.
class TTextureBitmap : public TBitmap {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TBitmap::Construct;
  void BeforeDestruction() override;

  // The texture of the picture; null without a context class.
  TTexture* Texture();
  // The texture made so far, without making one; null when there is none.
  TTexture* ExistingTexture() const { return FTexture; }
  // Frees the texture (the picture stays).
  virtual void DestroyResources();

 protected:
  TTexture* FTexture = nullptr;
};

}  // namespace vantrel
