// Truevision Targa files: colour-mapped, true-colour and gray images, raw or
// run-length encoded. One file holds one image.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/formats/imaging.h"

namespace vantrel {

// Option id of the most recently created TGA format object: write RLE data.
constexpr int32_t ImagingTGARLE = 13;

class TTargaFileFormat : public TImageFileFormat {
 public:
  TTargaFileFormat();

  bool UseRLE() const { return FUseRLE != 0; }
  void SetUseRLE(bool AValue) { FUseRLE = AValue ? -1 : 0; }

  bool TestFormat(const TImageIO& AHandle) override;

 protected:
  bool ReadImages(const TImageIO& AHandle, TDynImageDataArray& AImages, bool AOnlyFirstLevel) override;
  bool WriteImages(const TImageIO& AHandle, const TDynImageDataArray& AImages, int32_t AIndex) override;
  void ConvertToAccepted(TImageData& AImage, const TImageFormatDesc& ADesc) override;

 private:
  int32_t FUseRLE = 0;
};

// Run-length encodes an image's rows (no packet crosses a row) for a TGA file.
std::vector<uint8_t> EncodeTargaRLE(const TImageData& AImage);

// Registers the TGA format with the imaging core (after InitializeImaging).
void InitializeImagingTGA();
void FinalizeImagingTGA();

}  // namespace vantrel
