// JPEG pictures for the bitmap's codecs, on libjpeg-turbo: a decoder that is made for
// files from anywhere (textures of downloaded models, pictures inside packages) and
// checks every table and segment it reads. Only TBitmap uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vantrel::bitmap_detail {

// Whether AData begins as a JPEG file does (the start-of-image marker).
bool IsJpegData(const uint8_t* AData, size_t ASize);

// Decodes a JPEG file. Once its size is known, ATarget is asked for room for AWidth x
// AHeight straight-alpha BGRA pixels, top row first (it may raise, for a picture too
// large, before anything is decoded); the pixels go there. ADataBound is false for a
// picture whose data is sequential arithmetic-coded: such data may end long before its
// blocks do (the rest reads as zeros), so a few bytes may hold a whole picture of any
// size. Damaged data (a bad table, a corrupt or cut-off segment) raises
// EBitmapLoadingFailed with the decoder's reason, and so do scans that would pass over
// the picture far more often than its size and data justify, before any is decoded.
void DecodeJpeg(const uint8_t* AData, size_t ASize,
                const std::function<uint8_t*(int AWidth, int AHeight, bool ADataBound)>& ATarget);

}  // namespace vantrel::bitmap_detail
