// A whole process that does what the imaging benchmark asks of ImageMagick's convert: read
// a DDS file, decode its first image to 8-bit RGBA and write the raw pixels to a file.
//   dds_to_rgba <in.dds> <out.rgba>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lib/formats/imaging.h"
#include "lib/formats/imaging_dds.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <in.dds> <out.rgba>\n", argv[0]);
    return 2;
  }
  try {
    TDDSFileFormat LDds;
    TDynImageDataArray LImages;
    if (!LDds.LoadFromFile(argv[1], LImages) || LImages.empty()) return 1;
    TImageData& LImage = LImages[0];
    ConvertImageFormat(LImage, TImageFormat::A8R8G8B8);
    // Memory order B, G, R, A: swapped to R, G, B, A as the raw output is.
    const size_t LPixels = size_t(LImage.Width) * size_t(LImage.Height);
    for (size_t I = 0; I < LPixels; ++I) std::swap(LImage.Bits[4 * I], LImage.Bits[4 * I + 2]);
    std::FILE* LOut = std::fopen(argv[2], "wb");
    if (!LOut) return 1;
    const bool LWritten = std::fwrite(LImage.Bits, 4, LPixels, LOut) == LPixels;
    std::fclose(LOut);
    ReleaseImages(LImages);
    return LWritten ? 0 : 1;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}
