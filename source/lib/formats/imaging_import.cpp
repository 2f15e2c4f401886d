// Import of decoded images into platform bitmaps.
#include "lib/formats/imaging_import.h"

#include <cstring>

#include "lib/formats/imaging.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/context3d.h"

namespace vantrel {

TPixelFormat BitmapPixelFormatOf(TImageFormat AFormat) {
  switch (AFormat) {
    case TImageFormat::Index8: return TPixelFormat::BGR4;
    case TImageFormat::R5G6B5: return TPixelFormat::BGR5;
    case TImageFormat::R8G8B8: return TPixelFormat::RGB;
    default: return TPixelFormat::RGBA;
  }
}

void ImageToBitmap(const TImageData& AImage, TBitmap* ABitmap) {
  Assert(ABitmap != nullptr, "ImageToBitmap: no bitmap");
  if (!IsImageValid(AImage)) RaiseImagingError("Cannot copy an invalid image to a bitmap. %s", DescribeImage(AImage));
  // Every format, 24-bit, 16-bit and indexed ones included, is converted: a
  // bitmap row holds 4 bytes per pixel whatever the image stored.
  TImageData LCopy;
  const TImageData* LImage = &AImage;
  if (AImage.Format != TImageFormat::A8R8G8B8) {
    DuplicateImage(AImage, LCopy);
    LImage = &LCopy;
    try {
      ConvertImageFormat(LCopy, TImageFormat::A8R8G8B8);
    } catch (...) {
      ReleaseImage(LCopy);
      throw;
    }
  }
  ABitmap->SetSize(LImage->Width, LImage->Height);
  TBitmapData LData;
  if (ABitmap->Map(TMapAccess::ReadWrite, LData)) {
    const size_t LRow = static_cast<size_t>(LImage->Width) * 4;
    for (int32_t Y = 0; Y < LImage->Height; ++Y)
      std::memcpy(LData.GetScanline(Y), LImage->Bits + static_cast<size_t>(Y) * LRow, LRow);
    ABitmap->Unmap(LData);
  }
  ReleaseImage(LCopy);
}

}  // namespace vantrel
