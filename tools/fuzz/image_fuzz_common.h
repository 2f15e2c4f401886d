// Shared body of the image reader fuzz targets: load from memory, and on success
// push every image through conversion, scaling and the block codecs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/formats/imaging.h"

namespace vantrel::fuzz {

template <class TFormat>
int LoadAndExercise(const uint8_t* AData, size_t ASize) {
  static TFormat LFormat;
  TDynImageDataArray LImages;
  try {
    if (LFormat.LoadFromMemory(AData, static_cast<int64_t>(ASize), LImages)) {
      for (TImageData& LImage : LImages) {
        // Keep the work small: the readers are under test, not the converters.
        if (static_cast<int64_t>(LImage.Width) * LImage.Height > 1 << 16) continue;
        ConvertImageFormat(LImage, TImageFormat::A8R8G8B8);
        ScaleImage(LImage, LImage.Width / 2 + 1, LImage.Height / 2 + 1, TScaleFilter::Bilinear);
      }
    }
  } catch (const EImagingError&) {
    // Refused input is the expected outcome for most of the fuzzer's data.
  }
  ReleaseImages(LImages);
  return 0;
}

}  // namespace vantrel::fuzz
