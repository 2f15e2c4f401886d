#include "platform/fmx/texture.h"

#include <cstring>

#include "platform/rtl/class_registry.h"

namespace vantrel {

// A format whose index lies past the end of the table gives 0 bytes per pixel instead of reading
// beyond it.
int PixelFormatBytes(TPixelFormat AFormat) {
  static constexpr int LBytes[] = {0, 3, 4, 3, 4, 8, 2, 2, 2, 2, 2, 4, 4, 1, 2, 1, 2, 1, 2, 4, 8, 4, 8, 16};
  const auto LIndex = static_cast<size_t>(AFormat);
  return LIndex < std::size(LBytes) ? LBytes[LIndex] : 0;
}

TClass TTexture::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TTexture>("TTexture", "FMX.Types3D", TPersistent::ClassInfo()).Build();
  return LInfo;
}

void TTexture::Construct() { TPersistent::Construct(); }

void TTexture::BeforeDestruction() {
  Finalize();
  TPersistent::BeforeDestruction();
}

// Negative sizes become 0; for example SetSize(-5, 10) gives 0 x 10, which IsEmpty reports. Any
// real change releases the GPU object, and an unchanged size keeps it.
void TTexture::SetSize(int AWidth, int AHeight) {
  AWidth = AWidth > 0 ? AWidth : 0;
  AHeight = AHeight > 0 ? AHeight : 0;
  if (AWidth == FWidth && AHeight == FHeight) return;
  Finalize();
  FWidth = AWidth;
  FHeight = AHeight;
}

void TTexture::SetPixelFormat(TPixelFormat AFormat) {
  if (AFormat == FPixelFormat) return;
  Finalize();
  FPixelFormat = AFormat;
}

void TTexture::Initialize() {
  if (FHandle == 0 && !IsEmpty()) TContextManager::InitializeTexture(this);
}

void TTexture::Finalize() {
  if (FHandle != 0) TContextManager::FinalizeTexture(this);
  FHandle = 0;
}

void TTexture::UpdateTexture(const void* ABits, int APitch) {
  if (!ABits || IsEmpty()) return;
  Initialize();
  TContextManager::UpdateTexture(this, ABits, APitch);
}

// The format is set before the size, and either step may release the handle; the upload then makes
// a new one. The pitch is Width * 4 because every BGRA row is packed with 4 bytes per pixel.
void TTexture::LoadFromBitmap(const TBitmap& ABitmap) {
  SetPixelFormat(TPixelFormat::BGRA);
  SetSize(ABitmap.Width(), ABitmap.Height());
  if (!ABitmap.IsEmpty()) UpdateTexture(ABitmap.Bits(), ABitmap.Width() * 4);
}

void TTexture::Assign(TPersistent* ASource) {
  if (auto* LBitmap = dynamic_cast<TBitmap*>(ASource)) {
    LoadFromBitmap(*LBitmap);
    return;
  }
  if (auto* LTexture = dynamic_cast<TTexture*>(ASource)) {
    SetPixelFormat(LTexture->FPixelFormat);
    SetSize(LTexture->FWidth, LTexture->FHeight);
    FStyle = LTexture->FStyle;
    FMagFilter = LTexture->FMagFilter;
    FMinFilter = LTexture->FMinFilter;
    FTextureScale = LTexture->FTextureScale;
    return;
  }
  TPersistent::Assign(ASource);
}

TClass TTextureBitmap::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TTextureBitmap>("TTextureBitmap", "FMX.Types3D", TBitmap::ClassInfo()).Build();
  return LInfo;
}

void TTextureBitmap::BeforeDestruction() {
  DestroyResources();
  TBitmap::BeforeDestruction();
}

// Only a size mismatch reloads an existing texture, so new pixels at the same size reach it only
// after DestroyResources.
TTexture* TTextureBitmap::Texture() {
  if (!TContextManager::HasDefaultContextClass()) return nullptr;
  if (!FTexture)
    FTexture = TContextManager::DefaultContextClass().DoBitmapToTexture(this);
  else if (FTexture->Width() != Width() || FTexture->Height() != Height())
    FTexture->LoadFromBitmap(*this);
  return FTexture;
}

void TTextureBitmap::DestroyResources() {
  FreeAndNil(FTexture);
}

}  // namespace vantrel
