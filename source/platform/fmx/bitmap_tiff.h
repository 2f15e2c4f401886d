// TIFF pictures for the bitmap's codecs, on libtiff: texture files from modelling tools
// often come as ".tif". Only TBitmap uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel::bitmap_detail {

// Whether AData begins as a TIFF file does (classic or BigTIFF, either byte order).
bool IsTiffData(const uint8_t* AData, size_t ASize);

// The first picture of a TIFF file as straight-alpha BGRA rows, top row first. Raises
// EBitmapLoadingFailed with libtiff's reason for damaged data, and for a picture wider or
// higher than AMaxSide before anything is allocated for its pixels.
void DecodeTiff(const uint8_t* AData, size_t ASize, int AMaxSide, int& AWidth, int& AHeight,
                std::vector<uint8_t>& ABgra);

}  // namespace vantrel::bitmap_detail
