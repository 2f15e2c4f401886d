// DirectDraw Surface files: textures with mip maps, cube maps and volumes in
// uncompressed, luminance, floating-point and block-compressed pixel formats.
// One file loads into one image array in file order.
#pragma once

#include <cstdint>

#include "lib/formats/imaging.h"

namespace vantrel {

// Option ids of the most recently created DDS format object.
constexpr int32_t ImagingDDSLoadedCubeMap = 14;
constexpr int32_t ImagingDDSLoadedVolume = 15;
constexpr int32_t ImagingDDSLoadedMipMapCount = 16;
constexpr int32_t ImagingDDSLoadedDepth = 17;
constexpr int32_t ImagingDDSSaveCubeMap = 18;
constexpr int32_t ImagingDDSSaveVolume = 19;
constexpr int32_t ImagingDDSSaveMipMapCount = 20;
constexpr int32_t ImagingDDSSaveDepth = 21;

// Mip levels of a full chain down to 1 x 1 (0 for a non-positive size).
int32_t MipLevelCount(int32_t AWidth, int32_t AHeight);
// Images of a volume of ADepth slices with AMipCount levels.
int64_t VolumeSliceCount(int32_t ADepth, int32_t AMipCount);
// Dimensions of image AIndex of a file (mip chains per face; volume slices per level).
void LevelDimensions(int32_t AIndex, int32_t AWidth, int32_t AHeight, int32_t AMipCount, int32_t ADepth,
                     bool ACubeMap, bool AVolume, int32_t& ALevelWidth, int32_t& ALevelHeight);

class TDDSFileFormat : public TImageFileFormat {
 public:
  TDDSFileFormat();

  bool LoadedCubeMap() const { return FLoadedCubeMap != 0; }
  bool LoadedVolume() const { return FLoadedVolume != 0; }
  int32_t LoadedMipMapCount() const { return FLoadedMipMapCount; }
  int32_t LoadedDepth() const { return FLoadedDepth; }
  bool SaveCubeMap() const { return FSaveCubeMap != 0; }
  void SetSaveCubeMap(bool AValue) { FSaveCubeMap = AValue ? -1 : 0; }
  bool SaveVolume() const { return FSaveVolume != 0; }
  void SetSaveVolume(bool AValue) { FSaveVolume = AValue ? -1 : 0; }
  int32_t SaveMipMapCount() const { return FSaveMipMapCount; }
  void SetSaveMipMapCount(int32_t AValue) { FSaveMipMapCount = AValue; }
  int32_t SaveDepth() const { return FSaveDepth; }
  void SetSaveDepth(int32_t AValue) { FSaveDepth = AValue; }

  bool TestFormat(const TImageIO& AHandle) override;
  void CheckOptionsValidity() override;

 protected:
  bool ReadImages(const TImageIO& AHandle, TDynImageDataArray& AImages, bool AOnlyFirstLevel) override;
  bool WriteImages(const TImageIO& AHandle, const TDynImageDataArray& AImages, int32_t AIndex) override;
  void ConvertToAccepted(TImageData& AImage, const TImageFormatDesc& ADesc) override;

 private:
  int32_t FLoadedCubeMap = 0;
  int32_t FLoadedVolume = 0;
  int32_t FLoadedMipMapCount = 0;
  int32_t FLoadedDepth = 0;
  int32_t FSaveCubeMap = 0;
  int32_t FSaveVolume = 0;
  int32_t FSaveMipMapCount = 1;
  int32_t FSaveDepth = 1;
};

// Registers the DDS format with the imaging core (after InitializeImaging).
void InitializeImagingDDS();
void FinalizeImagingDDS();

}  // namespace vantrel
