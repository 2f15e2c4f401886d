// libFuzzer target for the platform bitmap's picture reader (PNG, JPEG, BMP and the
// other formats of its decoder), the reader of textures and pictures outside the DDS
// and TGA readers. What it accepted is written as PNG (up to 65,536 pixels), which must
// read back with the same size and pixels (tools/fuzz/round_trip.h). Refusals (EBitmapLoadingFailed) are
// clean; crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "platform/fmx/bitmap.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  TObjectPtr<TBitmap> LPicture(New<TBitmap>());
  try {
    LPicture->LoadFromBytes(AData, ASize);
  } catch (const Exception&) {
    return 0;
  }
  // Keep the work small: a few bytes may claim a picture of millions of pixels, whose PNG
  // takes seconds to compress under the sanitizers. The reader is under test here.
  if (int64_t(LPicture->Width()) * LPicture->Height() > 1 << 16) return 0;
  const std::vector<uint8_t> LPng = LPicture->SaveToPngBytes();
  fuzz::ReadBack("PNG picture", [&] {
    TObjectPtr<TBitmap> LBack(New<TBitmap>());
    LBack->LoadFromBytes(LPng);
    fuzz::Check(LBack->Width() == LPicture->Width() && LBack->Height() == LPicture->Height(), "PNG picture",
                "read back at another size");
    const size_t LBytes = size_t(LPicture->Width()) * size_t(LPicture->Height()) * 4;
    fuzz::Check(std::equal(LPicture->Bits(), LPicture->Bits() + LBytes, LBack->Bits()), "PNG picture",
                "read back with other pixels");
  });
  return 0;
}
