// The imaging core: creating, testing, copying and describing images, converting
// them between pixel formats, scaling and copying rectangles, and the framework
// every image file reader and writer derives from (load and save flows, masks,
// the registry of file formats and the option registry).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/formats/imaging_io.h"
#include "lib/formats/imaging_types.h"
#include "lib/formats/imaging_utility.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

class TStream;

// ---------------------------------------------------------------------------
// Image records.

void EmptyImage(TImageData& AImage);
bool IsFormatKnown(TImageFormat AFormat);
bool CreateImage(int32_t AWidth, int32_t AHeight, TImageFormat AFormat, TImageData& AImage);
bool IsImageValid(const TImageData& AImage);
void ReleaseImage(TImageData& AImage);
void ReleaseImages(TDynImageDataArray& AImages);
bool AreImagesValid(const TDynImageDataArray& AImages);
bool DuplicateImage(const TImageData& AImage, TImageData& AClone);
bool QueryFormatDesc(TImageFormat AFormat, TImageFormatDesc& ADesc);
std::string FormatDisplayName(TImageFormat AFormat);
std::string DescribeImage(const TImageData& AImage);

// Raises EImagingError with the formatted text; inside an exception handler the
// handled exception's message is appended (" Exception Message: ...").
[[noreturn]] void RaiseImagingErrorText(std::string AText);
template <class... TArgs>
[[noreturn]] void RaiseImagingError(std::string_view ATemplate, const TArgs&... AArgs) {
  RaiseImagingErrorText(Format(ATemplate, AArgs...));
}

// ---------------------------------------------------------------------------
// Conversion and geometry.

bool ConvertImageFormat(TImageData& AImage, TImageFormat ADestFormat);
bool ExchangeChannels(TImageData& AImage, int ASrcChannel, int ADstChannel);

bool ScaleImage(TImageData& AImage, int32_t ANewWidth, int32_t ANewHeight, TScaleFilter AFilter);
bool StretchImageRect(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t ASrcWidth,
                      int32_t ASrcHeight, TImageData& ADst, int32_t ADstX, int32_t ADstY, int32_t ADstWidth,
                      int32_t ADstHeight, TScaleFilter AFilter);
bool CopyImageRect(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t AWidth, int32_t AHeight,
                   TImageData& ADst, int32_t ADstX, int32_t ADstY);
bool MirrorImageVertically(TImageData& AImage);
// Reverses the pixel order of every row (images stored right to left).
bool MirrorImageHorizontally(TImageData& AImage);

// ---------------------------------------------------------------------------
// Options: integer ids bound to 32-bit variables.

constexpr int32_t ImagingColorReductionMask = 128;
constexpr int32_t ImagingLoadOverrideFormat = 129;
constexpr int32_t ImagingSaveOverrideFormat = 130;
constexpr int32_t ImagingMipMapFilter = 131;
constexpr int32_t InvalidOption = -2147483647;

bool BindOption(int32_t AId, int32_t* AVariable);
int32_t GetOptionValue(int32_t AId);
// Length of the option registry (0 before the first binding).
int32_t OptionRegistryLength();

// Saves and restores the values of all options (up to eight saved sets).
class TOptionStack {
 public:
  bool Push();
  bool Pop();

 private:
  static constexpr int MaxDepth = 8;
  std::vector<int32_t> FStack[MaxDepth];
  int FPosition = -1;
};

// The lock of the process-wide imaging state (registries, options). The load
// and save flows hold it, so loads on different threads run one after another.
std::recursive_mutex& ImagingLock();

// ---------------------------------------------------------------------------
// Image file formats.

// An image in a format a file format stores: the image itself (sharing its
// memory) or a converted copy, which is freed with this object.
struct TCompatibleImage {
  TCompatibleImage() = default;
  ~TCompatibleImage() {
    if (MustBeFreed) ReleaseImage(Image);
  }
  TCompatibleImage(const TCompatibleImage&) = delete;
  TCompatibleImage& operator=(const TCompatibleImage&) = delete;
  TImageData Image;
  bool MustBeFreed = false;
};

class TImageFileFormat {
 public:
  TImageFileFormat();
  virtual ~TImageFileFormat();
  TImageFileFormat(const TImageFileFormat&) = delete;
  TImageFileFormat& operator=(const TImageFileFormat&) = delete;

  const std::string& Name() const { return FName; }
  bool CanLoad() const { return FCanLoad; }
  bool CanSave() const { return FCanSave; }
  bool IsMultiImageFormat() const { return FIsMultiImageFormat; }
  const std::vector<std::string>& Extensions() const { return FExtensions; }
  const std::vector<std::string>& Masks() const { return FMasks; }
  TImageFormats SupportedFormats() const { return GetSupportedFormats(); }

  bool LoadFromFile(const std::string& AFileName, TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  bool LoadFromStream(TStream& AStream, TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  bool LoadFromMemory(const void* AData, int64_t ASize, TDynImageDataArray& AImages,
                      bool AOnlyFirstLevel = false);
  bool SaveToFile(const std::string& AFileName, const TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  bool SaveToStream(TStream& AStream, const TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  // ASize: the block's size in, the bytes written out.
  bool SaveToMemory(void* AData, int64_t& ASize, const TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);

  bool MakeCompatible(const TImageData& AImage, TImageData& ACompatible, bool& AMustBeFreed);
  bool MakeCompatible(const TImageData& AImage, TCompatibleImage& ACompatible);
  virtual bool TestFormat(const TImageIO& AHandle);
  bool TestFileName(const std::string& AFileName) const;
  virtual void CheckOptionsValidity();

  // Selected by BeginSave: the range of images a multi-image save writes.
  int32_t FirstIndex() const { return FFirstIdx; }
  int32_t LastIndex() const { return FLastIdx; }

 protected:
  virtual TImageFormats GetSupportedFormats() const { return FSupportedFormats; }
  virtual bool ReadImages(const TImageIO& AHandle, TDynImageDataArray& AImages, bool AOnlyFirstLevel);
  virtual bool WriteImages(const TImageIO& AHandle, const TDynImageDataArray& AImages, int32_t AIndex);
  virtual void ConvertToAccepted(TImageData& AImage, const TImageFormatDesc& ADesc);
  virtual bool AcceptsFormat(const TImageData& AImage) const;

  void SetMasks(std::string_view AMasks);
  // Binds an option id to a field of this object; when the object goes away the
  // id moves to the most recent living object that bound it, or is unbound.
  void BindOwnOption(int32_t AId, int32_t* AVariable);
  bool BeginSave(const TImageIO& AHandle, const TDynImageDataArray& AImages, int32_t& AIndex);

  std::vector<std::string> FExtensions;
  std::vector<std::string> FMasks;
  std::string FName;
  bool FCanLoad = false;
  bool FCanSave = false;
  bool FIsMultiImageFormat = false;
  TImageFormats FSupportedFormats;
  int32_t FFirstIdx = 0;
  int32_t FLastIdx = 0;

 private:
  enum class TSource { File, Stream, Memory };
  bool Load(TSource ASource, const void* AName, const std::string& AFileName, TStream* AStream,
            const void* AData, int64_t ASize, TDynImageDataArray& AImages, bool AOnlyFirstLevel);
  bool FinishLoad(TDynImageDataArray& AImages, bool ALoadResult);
  bool SaveAll(const TImageIO& AHandle, const TDynImageDataArray& AImages, bool AOnlyFirstLevel);
};

// True when the file name matches the mask ('*' any run of characters, '?' any
// one character; a '?' at the end of the mask may also match nothing).
bool MatchFileMask(std::string_view ASubject, std::string_view AMask, bool ACaseSensitive);

// The registry of file format instances (one per registered class).
const std::vector<std::unique_ptr<TImageFileFormat>>& ImageFileFormats();
void RegisterFileFormat(std::unique_ptr<TImageFileFormat> AFormat);
template <class T>
void RegisterFileFormat() {
  RegisterFileFormat(std::make_unique<T>());
}
// Frees the registered instances for which AIsOfClass holds.
void UnregisterFileFormats(bool (*AIsOfClass)(const TImageFileFormat&));
template <class T>
void UnregisterFileFormats() {
  UnregisterFileFormats([](const TImageFileFormat& F) { return dynamic_cast<const T*>(&F) != nullptr; });
}

// Start and end of the imaging core: the registry and the core options.
void InitializeImaging();
void FinalizeImaging();

}  // namespace vantrel
