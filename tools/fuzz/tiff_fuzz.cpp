// libFuzzer target: the bitmap's TIFF decoder (libtiff and the engine's glue around it)
// on arbitrary bytes.
#include "platform/fmx/bitmap.h"
#include "platform/fmx/bitmap_tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  int LWidth = 0, LHeight = 0;
  std::vector<uint8_t> LPixels;
  try {
    // A smaller largest side than the bitmap's keeps each input's work small.
    vantrel::bitmap_detail::DecodeTiff(AData, ASize, 1024, LWidth, LHeight, LPixels);
  } catch (const vantrel::Exception&) {
    // Refused input is the expected outcome for most of the fuzzer's data.
  }
  return 0;
}
