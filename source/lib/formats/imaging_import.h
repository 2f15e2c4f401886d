// Decoded images become platform bitmaps here: the texture path from DDS and TGA
// files to the 32-bit BGRA pictures the rest of the engine works with.
#pragma once

#include "lib/formats/imaging_types.h"

namespace vantrel {

class TBitmap;
enum class TPixelFormat : uint8_t;

// The platform pixel format that stands for an image format: Index8 BGR4, R5G6B5 BGR5,
// R8G8B8 RGB, and RGBA for every other format.
TPixelFormat BitmapPixelFormatOf(TImageFormat AFormat);

// Copies the image into the bitmap as 32-bit BGRA (A8R8G8B8), converting any other
// pixel format first; the bitmap takes the image's size. Conversion errors raise
// EImagingError before the bitmap is touched.
void ImageToBitmap(const TImageData& AImage, TBitmap* ABitmap);

}  // namespace vantrel
