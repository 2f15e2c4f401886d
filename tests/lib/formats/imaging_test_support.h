// Shared helpers of the imaging tests: start-up of the imaging core, small
// images built from bytes, and reference pictures decoded from PNG files.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "lib/formats/formats_units.h"
#include "lib/formats/imaging.h"
#include "lib/formats/imaging_dds.h"
#include "lib/formats/imaging_formats.h"
#include "lib/formats/imaging_tga.h"
#include "platform/rtl/units.h"

namespace vantrel::testing {

inline void EnsureImaging() {
  static std::once_flag LOnce;
  std::call_once(LOnce, [] {
    RegisterLibFormatsUnits();
    TUnits::InitializeAll();
  });
}

// An image owning its memory for the length of a test.
class TTestImage {
 public:
  TTestImage() = default;
  TTestImage(int32_t AWidth, int32_t AHeight, TImageFormat AFormat) { CreateImage(AWidth, AHeight, AFormat, Image); }
  TTestImage(int32_t AWidth, int32_t AHeight, TImageFormat AFormat, std::initializer_list<uint8_t> ABytes)
      : TTestImage(AWidth, AHeight, AFormat) {
    std::memcpy(Image.Bits, ABytes.begin(), std::min<size_t>(ABytes.size(), static_cast<size_t>(Image.Size)));
  }
  ~TTestImage() { ReleaseImage(Image); }
  TTestImage(const TTestImage&) = delete;
  TTestImage& operator=(const TTestImage&) = delete;

  std::vector<uint8_t> Bytes() const { return {Image.Bits, Image.Bits + Image.Size}; }
  uint8_t* Pixel(int32_t X, int32_t Y) {
    return Image.Bits + (static_cast<size_t>(Y) * static_cast<size_t>(Image.Width) + static_cast<size_t>(X)) *
                            static_cast<size_t>(GetFormatDesc(Image.Format)->BytesPerPixel);
  }

  TImageData Image;
};

// All images of one load, released at the end of the test.
struct TTestImages {
  ~TTestImages() { ReleaseImages(Images); }
  TDynImageDataArray Images;
};

// Little-endian byte building for hand-made files.
class TByteWriter {
 public:
  TByteWriter& U8(uint32_t AValue) {
    Data.push_back(static_cast<uint8_t>(AValue));
    return *this;
  }
  TByteWriter& U16(uint32_t AValue) { return U8(AValue).U8(AValue >> 8); }
  TByteWriter& U32(uint32_t AValue) { return U16(AValue).U16(AValue >> 16); }
  TByteWriter& Fill(size_t ACount, uint8_t AValue = 0) {
    Data.insert(Data.end(), ACount, AValue);
    return *this;
  }
  TByteWriter& Raw(const std::vector<uint8_t>& ABytes) {
    Data.insert(Data.end(), ABytes.begin(), ABytes.end());
    return *this;
  }
  std::vector<uint8_t> Data;
};

// A decoded reference picture as 8-bit RGBA.
struct TReferencePicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> RGBA;
};

bool LoadReferencePicture(const std::filesystem::path& AFile, TReferencePicture& APicture);

}  // namespace vantrel::testing
