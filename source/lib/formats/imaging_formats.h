// The image format table and everything that works pixel by pixel: the format
// descriptors, channel readers and writers, half floats, the converters between
// format families, block compression (DXT, ATI, BTC), colour reduction to a
// palette, and the two stretching kernels (nearest and filtered).
#pragma once

#include <cstdint>

#include "lib/formats/imaging_types.h"
#include "lib/formats/imaging_utility.h"

namespace vantrel {

// Gray weights and the single-precision channel factors.
constexpr float GrayConstR = 0.299f;
constexpr float GrayConstG = 0.587f;
constexpr float GrayConstB = 0.114f;
constexpr float OneDiv8Bit = 1.0f / 255.0f;
constexpr float OneDiv16Bit = 1.0f / 65535.0f;

// Largest pixel buffer an image may own: sizes are kept in 32 bits.
constexpr int64_t MaxImageDataSize = 0x7FFFFFFF;

// The descriptor of a format id, or nullptr when the table has none.
const TImageFormatDesc* GetFormatDesc(TImageFormat AFormat);

// Pixel buffer size in 64 bits (compressed formats rounded up to whole blocks).
int64_t GetPixelsSize(TImageFormat AFormat, int32_t AWidth, int32_t AHeight);

// Channel readers and writers of one pixel.
TColor64Rec ReadChannels16(const uint8_t* APixel, const TImageFormatDesc& ADesc);
void WriteChannels16(uint8_t* APixel, const TImageFormatDesc& ADesc, TColor64Rec AColor);
void ReadGray16(const uint8_t* APixel, const TImageFormatDesc& ADesc, uint16_t& AGray,
                uint16_t& AAlpha);
void WriteGray16(uint8_t* APixel, const TImageFormatDesc& ADesc, uint16_t AGray, uint16_t AAlpha);
TColorFPRec ReadFloatPixel(const uint8_t* APixel, const TImageFormatDesc& ADesc);
void WriteFloatPixel(uint8_t* APixel, const TImageFormatDesc& ADesc, TColorFPRec AColor);

// IEEE 754 binary16 <-> single.
float HalfToSingle(uint16_t AHalf);
uint16_t SingleToHalf(float AValue);

// Palettes.
int32_t NearestPaletteIndex(const TColor32Rec* APalette, int32_t AEntries, TColor32Rec AColor);
void MakeGrayPalette(TColor32Rec* APalette, int32_t AEntries);
void ExchangePaletteChannels(TColor32Rec* APalette, int32_t AEntries, int ASrcChannel,
                             int ADstChannel);

// Stores a palette index in 1, 2 or 4 bytes.
void WritePaletteIndex(uint8_t* APixel, int32_t ABytes, uint32_t AIndex);

// Converts ACount pixels between two uncompressed formats with the converter of
// their family pair. ADstPalette must hold the destination's palette entries.
void ConvertPixels(const uint8_t* ASrc, uint8_t* ADst, int32_t ACount, const TImageFormatDesc& ASrcDesc,
                   const TImageFormatDesc& ADstDesc, const TColor32Rec* ASrcPalette,
                   TColor32Rec* ADstPalette);

// Block compression.
void DecompressBlocks(const TImageData& AImage, uint8_t* ADst, TImageFormat AFormat);
void CompressBlocks(const uint8_t* ASrc, TImageData& AImage, TImageFormat AFormat);
// The conversion of an image when either side is block-compressed.
void ConvertSpecial(TImageData& AImage, const TImageFormatDesc& ASrcDesc,
                    const TImageFormatDesc& ADstDesc);

// Reduces the colours of ACount pixels to a palette of AMaxColors (2 .. 4096)
// entries by median cut and writes each pixel's palette index. Channels are
// compared after AND-ing them with AChannelMask. Each call keeps its own tables,
// so reductions may run on several threads at once.
void ReduceColours(int32_t ACount, const uint8_t* ASrc, uint8_t* ADst, const TImageFormatDesc& ASrcDesc,
                   const TImageFormatDesc& ADstDesc, int32_t AMaxColors, uint8_t AChannelMask,
                   TColor32Rec* ADstPalette);

// Stretching between two images of the same uncompressed format; the rectangles
// must lie inside their images (the callers clip first).
void StretchNearestNeighbour(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t ASrcWidth,
                             int32_t ASrcHeight, TImageData& ADst, int32_t ADstX, int32_t ADstY,
                             int32_t ADstWidth, int32_t ADstHeight);
void StretchFiltered(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t ASrcWidth,
                     int32_t ASrcHeight, TImageData& ADst, int32_t ADstX, int32_t ADstY,
                     int32_t ADstWidth, int32_t ADstHeight, TResampleKernel AKernel, bool AWrap = false);

}  // namespace vantrel
