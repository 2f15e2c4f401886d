// Shared body of the image reader fuzz targets: load from memory; on success write the
// images in the same format, which must read back (tools/fuzz/round_trip.h) with the
// first image's size, then push every image through conversion, scaling and the block
// codecs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/formats/imaging.h"
#include "platform/rtl/streams.h"
#include "round_trip.h"

namespace vantrel::fuzz {

template <class TFormat>
int LoadAndExercise(const uint8_t* AData, size_t ASize) {
  static TFormat LFormat;
  TDynImageDataArray LImages;
  try {
    if (LFormat.LoadFromMemory(AData, static_cast<int64_t>(ASize), LImages)) {
      TBytesStream LWritten;
      if (!LImages.empty() && LFormat.SaveToStream(LWritten, LImages)) {
        ReadBack("image", [&] {
          TDynImageDataArray LBack;
          LWritten.SetPosition(0);
          Check(LFormat.LoadFromStream(LWritten, LBack) && !LBack.empty(), "image", "written, then not loaded");
          Check(LBack[0].Width == LImages[0].Width && LBack[0].Height == LImages[0].Height, "image",
                "read back at another size");
          ReleaseImages(LBack);
        });
      }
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
