// The imaging core: image records, conversion, geometry, options and the file
// format framework.
#include "lib/formats/imaging.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "lib/formats/imaging_formats.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// Serves as the name of a file format that never sets one and as the display name of an unknown
// pixel format.
constexpr char SUnknownFormat[] = "Unknown and unsupported format";

struct TFreeDeleter {
  // Pairs with the std::calloc in AllocateZeroed; pixel and palette buffers are released with
  // std::free throughout this file.
  void operator()(void* P) const { std::free(P); }
};
template <class T>
using TMallocPtr = std::unique_ptr<T, TFreeDeleter>;

// Zero-filled pixel or palette memory; raises EOutOfMemory when none is left.
uint8_t* AllocateZeroed(int64_t ASize) {
  // A size of zero or less gives null and no error, so a format with no palette entries ends up
  // with a null Palette.
  if (ASize <= 0) return nullptr;
  void* P = std::calloc(static_cast<size_t>(ASize), 1);
  if (!P) throw EOutOfMemory(SOutOfMemory);
  return static_cast<uint8_t*>(P);
}

size_t RowBytes(const TImageData& AImage, const TImageFormatDesc& ADesc) {
  // Width times bytes per pixel, computed in size_t: 4096 pixels at 4 bytes give 16384.
  return static_cast<size_t>(AImage.Width) * static_cast<size_t>(ADesc.BytesPerPixel);
}

// Runs AWork on the image's pixels; a block-compressed image is decoded to
// A8R8G8B8 for the duration and encoded again afterwards.
template <class TWork>
void WithWritablePixels(TImageData& AImage, TWork AWork) {
  // The format is saved first, so the image can be encoded back to it after AWork has run on the
  // decoded pixels.
  const TImageFormat LFormat = AImage.Format;
  const bool LCompressed = GetFormatDesc(LFormat)->IsCompressed;
  if (LCompressed) ConvertImageFormat(AImage, TImageFormat::A8R8G8B8);
  AWork();
  if (LCompressed) ConvertImageFormat(AImage, LFormat);
}

// The source of a rectangle operation in the destination's format: the source
// itself or a converted copy, freed with this object.
class TSourceInFormat {
 public:
  // FImage starts at ASrc and moves to FCopy only when the formats differ.
  TSourceInFormat(const TImageData& ASrc, TImageFormat AFormat) : FImage(&ASrc) {
    if (ASrc.Format != AFormat) {
      DuplicateImage(ASrc, FCopy);
      FImage = &FCopy;
      // A destructor does not run when its constructor throws, so the copy is released here before
      // the exception is rethrown.
      try {
        ConvertImageFormat(FCopy, AFormat);
      } catch (...) {
        ReleaseImage(FCopy);
        throw;
      }
    }
  }
  // FCopy is still empty when no conversion took place, and ReleaseImage then only resets it.
  ~TSourceInFormat() { ReleaseImage(FCopy); }
  TSourceInFormat(const TSourceInFormat&) = delete;
  TSourceInFormat& operator=(const TSourceInFormat&) = delete;
  const TImageData& operator*() const { return *FImage; }

 private:
  TImageData FCopy;
  const TImageData* FImage;
};

// ---------------------------------------------------------------------------
// Options.

struct TOwnBinding {
  // The file format that made the binding; its destructor removes every entry that holds its
  // address.
  const TImageFileFormat* Owner;
  int32_t Id;
  // The variable bound under Id, used to tell whether the slot still points at this binding.
  int32_t* Variable;
};

struct TImagingState {
  // Recursive, because locked functions call others that lock again: BindOwnOption calls
  // BindOption, and format destructors run under the lock of UnregisterFileFormats.
  std::recursive_mutex Lock;
  // Indexed by option id; a null entry is an id with nothing bound.
  std::vector<int32_t*> Options;
  // Kept in binding order, so the latest binding of an id is the last entry with that id.
  std::vector<TOwnBinding> OwnBindings;
  // The registry owns each format; removing an entry destroys the format.
  std::vector<std::unique_ptr<TImageFileFormat>> Formats;
  bool Initialized = false;
  // The core options.
  int32_t ReductionMask = 255;
  int32_t LoadOverrideFormat = 0;
  int32_t SaveOverrideFormat = 0;
  int32_t MipMapFilter = 1;
};

TImagingState& State() {
  static TImagingState LState;
  return LState;
}

// An unbound id reads as zero here instead of InvalidOption.
int32_t OptionOrZero(int32_t AId) {
  const int32_t LValue = GetOptionValue(AId);
  return LValue == InvalidOption ? 0 : LValue;
}

TImageFormat LoadOverride() { return static_cast<TImageFormat>(OptionOrZero(ImagingLoadOverrideFormat)); }
TImageFormat SaveOverride() { return static_cast<TImageFormat>(OptionOrZero(ImagingSaveOverrideFormat)); }

// Error messages use the first extension, or an empty text for a format that has none.
std::string FirstExtension(const std::vector<std::string>& AExtensions) {
  return AExtensions.empty() ? std::string() : AExtensions.front();
}

}  // namespace

// ---------------------------------------------------------------------------
// Image records.

void EmptyImage(TImageData& AImage) { AImage = TImageData{}; }

// A format is known when the descriptor table has an entry for it.
bool IsFormatKnown(TImageFormat AFormat) { return GetFormatDesc(AFormat) != nullptr; }

bool CreateImage(int32_t AWidth, int32_t AHeight, TImageFormat AFormat, TImageData& AImage) {
  Assert(AWidth >= 1 && AHeight >= 1 && IsFormatKnown(AFormat), "CreateImage: invalid dimensions or format");
  // Whatever the record held before is released first, so a valid image passed in is replaced
  // rather than leaked.
  ReleaseImage(AImage);
  try {
    const TImageFormatDesc& LDesc = *GetFormatDesc(AFormat);
    AImage.Width = AWidth;
    AImage.Height = AHeight;
    // The format is taken from the descriptor, not from the argument.
    AImage.Format = LDesc.Format;
    // Width and Height are passed by reference, so the descriptor can change the requested size
    // before the byte count is computed.
    LDesc.AdjustDimensions(AImage.Format, AImage.Width, AImage.Height);
    const int64_t LSize = GetPixelsSize(AImage.Format, AImage.Width, AImage.Height);
    // The check is made on the 64-bit size, before the value is narrowed into the 32-bit Size
    // field.
    if (LSize > MaxImageDataSize)
      throw EImagingError(Format("Image data of %d bytes exceeds the largest supported size.", LSize));
    AImage.Size = static_cast<int32_t>(LSize);
    // A byte count of zero leaves an empty record and returns false rather than raising.
    if (AImage.Size == 0) {
      EmptyImage(AImage);
      return false;
    }
    // TMallocPtr holds both buffers until both allocations have succeeded, so if the second fails
    // the first is freed.
    TMallocPtr<uint8_t> LBits(AllocateZeroed(AImage.Size));
    TMallocPtr<uint8_t> LPalette(AllocateZeroed(static_cast<int64_t>(LDesc.PaletteEntries) * 4));
    AImage.Bits = LBits.release();
    AImage.Palette = reinterpret_cast<TColor32Rec*>(LPalette.release());
    return IsImageValid(AImage);
  } catch (...) {
    // Any failure leaves AImage empty and raises an imaging error that names the requested size
    // and format.
    const std::string LName = FormatDisplayName(AFormat);
    EmptyImage(AImage);
    RaiseImagingError("Error while creating image data with params: Width=%d Height=%d Format=%s.", AWidth,
                      AHeight, LName);
  }
}

// An image is valid when its format is known and the format's DataSize function turns Width and
// Height into exactly Size; the release, copy and conversion functions here act only on records
// that pass this test.
bool IsImageValid(const TImageData& AImage) {
  const int32_t LId = static_cast<int32_t>(AImage.Format);
  if (LId < 0 || LId > 225) return false;
  const TImageFormatDesc* LDesc = GetFormatDesc(AImage.Format);
  if (!LDesc || !LDesc->DataSize || AImage.Size < 0) return false;
  return LDesc->DataSize(AImage.Format, AImage.Width, AImage.Height) == AImage.Size;
}

void ReleaseImage(TImageData& AImage) {
  // Buffers are freed only for a record that passes IsImageValid; the record is reset in either
  // case.
  if (IsImageValid(AImage)) {
    std::free(AImage.Bits);
    std::free(AImage.Palette);
  }
  EmptyImage(AImage);
}

void ReleaseImages(TDynImageDataArray& AImages) {
  for (TImageData& LImage : AImages) ReleaseImage(LImage);
  AImages.clear();
}

bool AreImagesValid(const TDynImageDataArray& AImages) {
  // An empty array counts as invalid, so the save functions refuse it.
  if (AImages.empty()) return false;
  return std::all_of(AImages.begin(), AImages.end(), [](const TImageData& I) { return IsImageValid(I); });
}

bool DuplicateImage(const TImageData& AImage, TImageData& AClone) {
  if (!IsImageValid(AImage)) return false;
  try {
    // A clone that shares its pixel buffer with the source, as the shallow copy made by
    // MakeCompatible does, is only emptied, so the source's buffers stay intact.
    if (IsImageValid(AClone) && AClone.Bits != AImage.Bits)
      ReleaseImage(AClone);
    else
      EmptyImage(AClone);
    const TImageFormatDesc& LDesc = *GetFormatDesc(AImage.Format);
    TMallocPtr<uint8_t> LPalette;
    // Formats without palette entries get a null palette; an indexed source that has no palette
    // gets a zeroed one.
    if (LDesc.PaletteEntries > 0) {
      LPalette.reset(AllocateZeroed(static_cast<int64_t>(LDesc.PaletteEntries) * 4));
      if (AImage.Palette)
        std::memcpy(LPalette.get(), AImage.Palette, static_cast<size_t>(LDesc.PaletteEntries) * 4);
    }
    TMallocPtr<uint8_t> LBits(AllocateZeroed(AImage.Size));
    if (AImage.Size > 0) std::memcpy(LBits.get(), AImage.Bits, static_cast<size_t>(AImage.Size));
    // The clone's fields are set only after both buffers exist.
    AClone.Width = AImage.Width;
    AClone.Height = AImage.Height;
    AClone.Format = AImage.Format;
    AClone.Size = AImage.Size;
    AClone.Bits = LBits.release();
    AClone.Palette = reinterpret_cast<TColor32Rec*>(LPalette.release());
    return true;
  } catch (...) {
    RaiseImagingError("Error while cloning image. %s", DescribeImage(AImage));
  }
}

bool QueryFormatDesc(TImageFormat AFormat, TImageFormatDesc& ADesc) {
  const TImageFormatDesc* LDesc = GetFormatDesc(AFormat);
  // For an unknown format, ADesc is reset to a default descriptor and false is returned.
  ADesc = LDesc ? *LDesc : TImageFormatDesc{};
  return LDesc != nullptr;
}

std::string FormatDisplayName(TImageFormat AFormat) {
  const TImageFormatDesc* LDesc = GetFormatDesc(AFormat);
  return LDesc ? std::string(LDesc->Name) : std::string(SUnknownFormat);
}

std::string DescribeImage(const TImageData& AImage) {
  if (!IsImageValid(AImage))
    return Format("Access violation encountered when getting info on image at address %p.", &AImage);
  // Sizes up to 8192 bytes are shown in bytes and larger ones in KiB.
  const bool LBytes = AImage.Size <= 8192;
  const double LSize = LBytes ? AImage.Size : AImage.Size / 1024;
  return Format("Image @%p info: Width = %dpx, Height = %dpx, Format = %s, Size = %.0n %s, Bits @%p, Palette @%p.",
                &AImage, AImage.Width, AImage.Height, FormatDisplayName(AImage.Format), LSize,
                LBytes ? "B" : "KiB", AImage.Bits, AImage.Palette);
}

void RaiseImagingErrorText(std::string AText) {
  // When called inside a catch handler, the message of the exception being handled is appended, as
  // in "<text> Exception Message: <what()>"; an exception not derived from std::exception adds
  // nothing.
  if (std::exception_ptr LCurrent = std::current_exception()) {
    try {
      std::rethrow_exception(LCurrent);
    } catch (const std::exception& E) {
      AText += " Exception Message: ";
      AText += E.what();
    } catch (...) {
    }
  }
  throw EImagingError(std::move(AText));
}

// ---------------------------------------------------------------------------
// Conversion.

bool ConvertImageFormat(TImageData& AImage, TImageFormat ADestFormat) {
  Assert(IsFormatKnown(ADestFormat), "ConvertImageFormat: unknown destination format");
  if (!IsImageValid(AImage)) return false;
  const TImageFormatDesc& S = *GetFormatDesc(AImage.Format);
  const TImageFormatDesc& D = *GetFormatDesc(ADestFormat);
  // The same descriptor means the same format, so nothing is converted and true is returned.
  if (&S == &D) return true;
  try {
    // Formats that are each other's red-blue twin differ only in channel order, so swapping red
    // and blue in place and relabelling the image is enough.
    if (D.Format == S.RedBlueTwin && S.Format == D.RedBlueTwin) {
      const bool LResult = ExchangeChannels(AImage, ChannelRed, ChannelBlue);
      AImage.Format = D.Format;
      return LResult;
    }
    // Every conversion into or out of a compressed format goes through ConvertSpecial.
    if (S.IsCompressed || D.IsCompressed) {
      ConvertSpecial(AImage, S, D);
      return true;
    }
    // The new size comes from the destination's bytes per pixel: 256 x 256 pixels at 4 bytes give
    // 262144 bytes.
    const int64_t LSize = static_cast<int64_t>(AImage.Width) * AImage.Height * D.BytesPerPixel;
    if (LSize > MaxImageDataSize)
      throw EImagingError(Format("Image data of %d bytes exceeds the largest supported size.", LSize));
    // The new buffers are allocated and filled before the old ones are freed, so a failure while
    // converting leaves the image as it was.
    TMallocPtr<uint8_t> LBits(AllocateZeroed(LSize));
    TMallocPtr<uint8_t> LPalette(AllocateZeroed(static_cast<int64_t>(D.PaletteEntries) * 4));
    ConvertPixels(AImage.Bits, LBits.get(), AImage.Width * AImage.Height, S, D, AImage.Palette,
                  reinterpret_cast<TColor32Rec*>(LPalette.get()));
    std::free(AImage.Bits);
    std::free(AImage.Palette);
    AImage.Format = D.Format;
    AImage.Bits = LBits.release();
    AImage.Size = static_cast<int32_t>(LSize);
    AImage.Palette = reinterpret_cast<TColor32Rec*>(LPalette.release());
    return true;
  } catch (...) {
    RaiseImagingError("Error while converting image to format \"%s\". %s", FormatDisplayName(ADestFormat),
                      DescribeImage(AImage));
  }
}

bool ExchangeChannels(TImageData& AImage, int ASrcChannel, int ADstChannel) {
  Assert(ASrcChannel >= 0 && ASrcChannel <= 3 && ADstChannel >= 0 && ADstChannel <= 3,
         "ExchangeChannels: channel out of range");
  // Returns false and leaves the image untouched when the image is invalid or both channels are
  // the same.
  if (!IsImageValid(AImage) || ASrcChannel == ADstChannel) return false;
  const TImageFormatDesc& D = *GetFormatDesc(AImage.Format);
  const int64_t LCount = static_cast<int64_t>(AImage.Width) * AImage.Height;
  const size_t LBpp = static_cast<size_t>(D.BytesPerPixel);
  uint8_t* P = AImage.Bits;
  const bool LAlphaInvolved = ASrcChannel == ChannelAlpha || ADstChannel == ChannelAlpha;
  // In these two formats a channel index is its byte offset within the pixel, so the bytes can be
  // swapped directly; a swap that involves alpha goes to a later branch instead.
  if ((D.Format == TImageFormat::R8G8B8 || D.Format == TImageFormat::A8R8G8B8) && !LAlphaInvolved) {
    for (int64_t I = 0; I < LCount; ++I, P += LBpp) std::swap(P[ASrcChannel], P[ADstChannel]);
  } else if (D.IsIndexed) {
    // An indexed image keeps its colours in the palette, so only the palette entries change.
    ExchangePaletteChannels(AImage.Palette, D.PaletteEntries, ASrcChannel, ADstChannel);
  } else if (D.IsFloat) {
    for (int64_t I = 0; I < LCount; ++I, P += LBpp) {
      TColorFPRec C = ReadFloatPixel(P, D);
      std::swap(C.Channels[ASrcChannel], C.Channels[ADstChannel]);
      WriteFloatPixel(P, D, C);
    }
  } else if (D.IsCompressed) {
    // The compressed pixels are decoded, the swap runs on the decoded image through this same
    // function, and the result is encoded back.
    WithWritablePixels(AImage, [&] { ExchangeChannels(AImage, ASrcChannel, ADstChannel); });
  } else if (D.HasGray) {
    // A gray image has one colour channel: only gray and alpha can change places.
    if (LAlphaInvolved && D.HasAlpha)
      for (int64_t I = 0; I < LCount; ++I, P += LBpp) {
        uint16_t LGray, LAlpha;
        ReadGray16(P, D, LGray, LAlpha);
        // Gray and alpha are written back in each other's places.
        WriteGray16(P, D, LAlpha, LGray);
      }
  } else {
    for (int64_t I = 0; I < LCount; ++I, P += LBpp) {
      // Every other format is widened to 16 bits per channel, swapped and written back in its own
      // layout.
      TColor64Rec C = ReadChannels16(P, D);
      std::swap(C.Channels[ASrcChannel], C.Channels[ADstChannel]);
      WriteChannels16(P, D, C);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Geometry.

bool ScaleImage(TImageData& AImage, int32_t ANewWidth, int32_t ANewHeight, TScaleFilter AFilter) {
  Assert(ANewWidth >= 1 && ANewHeight >= 1, "ScaleImage: invalid size");
  // Returns false and leaves the image untouched when the size would not change.
  if (!IsImageValid(AImage) || (AImage.Width == ANewWidth && AImage.Height == ANewHeight)) return false;
  try {
    TImageData LWork;
    // The new image has the same format, so the stretch below needs no conversion of the source.
    CreateImage(ANewWidth, ANewHeight, AImage.Format, LWork);
    try {
      StretchImageRect(AImage, 0, 0, AImage.Width, AImage.Height, LWork, 0, 0, ANewWidth, ANewHeight, AFilter);
    } catch (...) {
      ReleaseImage(LWork);
      throw;
    }
    // Only the old pixel buffer is freed; the old palette, if there is one, takes the place of the
    // zeroed palette that CreateImage made for the new image.
    std::free(AImage.Bits);
    if (AImage.Palette) {
      std::free(LWork.Palette);
      LWork.Palette = AImage.Palette;
    }
    AImage = LWork;
    return true;
  } catch (...) {
    RaiseImagingError("Error while resizing image.  %s", DescribeImage(AImage));
  }
}

bool StretchImageRect(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t ASrcWidth,
                      int32_t ASrcHeight, TImageData& ADst, int32_t ADstX, int32_t ADstY, int32_t ADstWidth,
                      int32_t ADstHeight, TScaleFilter AFilter) {
  if (!IsImageValid(ASrc) || !IsImageValid(ADst)) return false;
  // Clipping can shrink both rectangles; the steps after it use the clipped sizes.
  ClipStretchRect(ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADstX, ADstY, ADstWidth, ADstHeight, ASrc.Width,
                  ASrc.Height, TImageClipRect{0, 0, ADst.Width, ADst.Height});
  // When the sizes are equal after clipping, no resampling is needed and the work is done as a
  // plain copy.
  if (ASrcWidth == ADstWidth && ASrcHeight == ADstHeight)
    return CopyImageRect(ASrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY);
  if (ASrcWidth < 1 || ASrcHeight < 1 || ADstWidth < 1 || ADstHeight < 1) return false;
  try {
    WithWritablePixels(ADst, [&] {
      // Inside the lambda a compressed ADst has already been decoded, so the source is converted
      // to the decoded format.
      const TSourceInFormat LSrc(ASrc, ADst.Format);
      TScaleFilter LFilter = AFilter;
      // Filtering would blend palette indices into values that stand for other colours, so indexed
      // images always use nearest neighbour.
      if (GetFormatDesc(ADst.Format)->IsIndexed) LFilter = TScaleFilter::Nearest;
      switch (LFilter) {
        case TScaleFilter::Nearest:
          StretchNearestNeighbour(*LSrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY, ADstWidth,
                                  ADstHeight);
          break;
        case TScaleFilter::Bilinear:
          StretchFiltered(*LSrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY, ADstWidth, ADstHeight,
                          TResampleKernel::Linear);
          break;
        // Bicubic filtering uses the Catmull-Rom kernel.
        case TScaleFilter::Bicubic:
          StretchFiltered(*LSrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY, ADstWidth, ADstHeight,
                          TResampleKernel::CatmullRom);
          break;
        default: break;
      }
    });
    return true;
  } catch (...) {
    RaiseImagingError("Error while stretching rect from image %s to image %s.", DescribeImage(ASrc),
                      DescribeImage(ADst));
  }
}

bool CopyImageRect(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t AWidth, int32_t AHeight,
                   TImageData& ADst, int32_t ADstX, int32_t ADstY) {
  if (!IsImageValid(ASrc) || !IsImageValid(ADst)) return false;
  ClipCopyRect(ASrcX, ASrcY, AWidth, AHeight, ADstX, ADstY, ASrc.Width, ASrc.Height,
               TImageClipRect{0, 0, ADst.Width, ADst.Height});
  // A rectangle that clipping removes entirely copies nothing and returns false.
  if (AWidth < 1 || AHeight < 1) return false;
  try {
    WithWritablePixels(ADst, [&] {
      const TSourceInFormat LSrc(ASrc, ADst.Format);
      const size_t LBpp = static_cast<size_t>(GetFormatDesc(ADst.Format)->BytesPerPixel);
      const size_t LCount = static_cast<size_t>(AWidth) * LBpp;
      // Each row is copied whole; a pixel starts at byte (y * width + x) * bytes per pixel, so x
      // 2, y 1 in a 10-pixel-wide image of 4-byte pixels starts at byte 48.
      for (int32_t Y = 0; Y < AHeight; ++Y)
        std::memcpy(ADst.Bits + (static_cast<size_t>(ADstY + Y) * static_cast<size_t>(ADst.Width) +
                                 static_cast<size_t>(ADstX)) * LBpp,
                    (*LSrc).Bits + (static_cast<size_t>(ASrcY + Y) * static_cast<size_t>((*LSrc).Width) +
                                    static_cast<size_t>(ASrcX)) * LBpp,
                    LCount);
    });
    return true;
  } catch (...) {
    RaiseImagingError("Error while copying rect from image %s to image %s.", DescribeImage(ASrc),
                      DescribeImage(ADst));
  }
}

bool MirrorImageVertically(TImageData& AImage) {
  if (!IsImageValid(AImage)) return false;
  try {
    WithWritablePixels(AImage, [&] {
      const size_t LRow = RowBytes(AImage, *GetFormatDesc(AImage.Format));
      for (int32_t I = 0; I < AImage.Height / 2; ++I)
        std::swap_ranges(AImage.Bits + static_cast<size_t>(I) * LRow,
                         AImage.Bits + static_cast<size_t>(I + 1) * LRow,
                         AImage.Bits + static_cast<size_t>(AImage.Height - 1 - I) * LRow);
    });
    return true;
  } catch (...) {
    RaiseImagingError("Error while flipping image. %s", DescribeImage(AImage));
  }
}

bool MirrorImageHorizontally(TImageData& AImage) {
  if (!IsImageValid(AImage)) return false;
  try {
    WithWritablePixels(AImage, [&] {
      const size_t LBpp = static_cast<size_t>(GetFormatDesc(AImage.Format)->BytesPerPixel);
      const size_t LRow = RowBytes(AImage, *GetFormatDesc(AImage.Format));
      for (int32_t Y = 0; Y < AImage.Height; ++Y) {
        uint8_t* R = AImage.Bits + static_cast<size_t>(Y) * LRow;
        // Pixels swap in pairs across the middle of the row, each pixel's bytes moving together;
        // an odd width leaves the middle pixel in place.
        for (int32_t X = 0; X < AImage.Width / 2; ++X)
          std::swap_ranges(R + static_cast<size_t>(X) * LBpp, R + static_cast<size_t>(X + 1) * LBpp,
                           R + static_cast<size_t>(AImage.Width - 1 - X) * LBpp);
      }
    });
    return true;
  } catch (...) {
    RaiseImagingError("Error while flipping image. %s", DescribeImage(AImage));
  }
}

// ---------------------------------------------------------------------------
// Options.

std::recursive_mutex& ImagingLock() { return State().Lock; }

bool BindOption(int32_t AId, int32_t* AVariable) {
  Assert(AVariable != nullptr, "BindOption: no variable");
  std::lock_guard LGuard(ImagingLock());
  std::vector<int32_t*>& LOptions = State().Options;
  // The table gets 256 slots on first use, even when the call is then refused for a negative id.
  if (LOptions.empty()) LOptions.resize(256);
  if (AId < 0) return false;
  // An id past the end grows the table to id + 256 slots: binding id 300 to a 256-slot table gives
  // 556 slots.
  if (static_cast<size_t>(AId) >= LOptions.size()) LOptions.resize(static_cast<size_t>(AId) + 256);
  // A later binding of the same id replaces the earlier one.
  LOptions[static_cast<size_t>(AId)] = AVariable;
  return true;
}

int32_t GetOptionValue(int32_t AId) {
  std::lock_guard LGuard(ImagingLock());
  const std::vector<int32_t*>& LOptions = State().Options;
  if (AId < 0 || static_cast<size_t>(AId) >= LOptions.size() || !LOptions[static_cast<size_t>(AId)])
    return InvalidOption;
  return *LOptions[static_cast<size_t>(AId)];
}

int32_t OptionRegistryLength() {
  std::lock_guard LGuard(ImagingLock());
  return static_cast<int32_t>(State().Options.size());
}

bool TOptionStack::Push() {
  std::lock_guard LGuard(ImagingLock());
  // The stack is full once FPosition has reached MaxDepth - 1; the push then fails and saves
  // nothing.
  if (FPosition >= MaxDepth - 1) return false;
  ++FPosition;
  const std::vector<int32_t*>& LOptions = State().Options;
  std::vector<int32_t>& LSaved = FStack[FPosition];
  // The snapshot has one value for each slot of the table at push time; unbound slots are saved as
  // zero.
  LSaved.assign(LOptions.size(), 0);
  for (size_t I = 0; I < LOptions.size(); ++I)
    if (LOptions[I]) LSaved[I] = *LOptions[I];
  return true;
}

bool TOptionStack::Pop() {
  std::lock_guard LGuard(ImagingLock());
  if (FPosition < 0) return false;
  std::vector<int32_t*>& LOptions = State().Options;
  const std::vector<int32_t>& LSaved = FStack[FPosition];
  // The table is resized back to its size at push time, so bindings made since then at higher ids
  // are dropped.
  LOptions.resize(LSaved.size());
  // Values are written back only through slots that are bound now.
  for (size_t I = 0; I < LSaved.size(); ++I)
    if (LOptions[I]) *LOptions[I] = LSaved[I];
  --FPosition;
  return true;
}

// ---------------------------------------------------------------------------
// The registry.

const std::vector<std::unique_ptr<TImageFileFormat>>& ImageFileFormats() { return State().Formats; }

void RegisterFileFormat(std::unique_ptr<TImageFileFormat> AFormat) {
  std::lock_guard LGuard(ImagingLock());
  State().Formats.push_back(std::move(AFormat));
}

void UnregisterFileFormats(bool (*AIsOfClass)(const TImageFileFormat&)) {
  std::lock_guard LGuard(ImagingLock());
  // Removed formats wait here until the erase has finished and are destroyed when LGone goes out
  // of scope; their destructors then lock again, which the recursive mutex allows.
  std::vector<std::unique_ptr<TImageFileFormat>> LGone;
  std::erase_if(State().Formats, [&](std::unique_ptr<TImageFileFormat>& F) {
    if (!AIsOfClass(*F)) return false;
    LGone.push_back(std::move(F));
    return true;
  });
}

void InitializeImaging() {
  std::lock_guard LGuard(ImagingLock());
  TImagingState& S = State();
  // A second call does nothing, so the core options are bound once per initialization.
  if (S.Initialized) return;
  S.Initialized = true;
  S.ReductionMask = 255;
  S.LoadOverrideFormat = 0;
  S.SaveOverrideFormat = 0;
  S.MipMapFilter = 1;
  BindOption(ImagingColorReductionMask, &S.ReductionMask);
  BindOption(ImagingLoadOverrideFormat, &S.LoadOverrideFormat);
  BindOption(ImagingSaveOverrideFormat, &S.SaveOverrideFormat);
  BindOption(ImagingMipMapFilter, &S.MipMapFilter);
}

void FinalizeImaging() {
  std::lock_guard LGuard(ImagingLock());
  TImagingState& S = State();
  // With the table cleared first, each format destructor below finds its slot out of range and
  // skips the restore step.
  S.Options.clear();
  // Instances unbind their own options as they go.
  while (!S.Formats.empty()) S.Formats.pop_back();
  // A later InitializeImaging binds the core options again.
  S.Initialized = false;
}

// ---------------------------------------------------------------------------
// TImageFileFormat

TImageFileFormat::TImageFileFormat() : FName(SUnknownFormat) {}

TImageFileFormat::~TImageFileFormat() {
  std::lock_guard LGuard(ImagingLock());
  TImagingState& S = State();
  std::vector<TOwnBinding> LMine;
  // This format's bindings leave the list first, so the restore step below looks only at bindings
  // made by other formats.
  std::erase_if(S.OwnBindings, [&](const TOwnBinding& B) {
    if (B.Owner != this) return false;
    LMine.push_back(B);
    return true;
  });
  for (const TOwnBinding& B : LMine) {
    // A slot that no longer points at this binding's variable has been rebound elsewhere and is
    // left alone.
    if (static_cast<size_t>(B.Id) >= S.Options.size() || S.Options[static_cast<size_t>(B.Id)] != B.Variable)
      continue;
    int32_t* LNext = nullptr;
    // The slot falls back to the latest remaining binding of the same id, or to null: if A and
    // then B bind id 10, destroying B restores A's variable, while destroying A first leaves B's
    // in place.
    for (auto It = S.OwnBindings.rbegin(); It != S.OwnBindings.rend(); ++It)
      if (It->Id == B.Id) {
        LNext = It->Variable;
        break;
      }
    S.Options[static_cast<size_t>(B.Id)] = LNext;
  }
}

void TImageFileFormat::BindOwnOption(int32_t AId, int32_t* AVariable) {
  std::lock_guard LGuard(ImagingLock());
  // The binding is recorded only when BindOption accepts it, so a negative id leaves no entry.
  if (BindOption(AId, AVariable)) State().OwnBindings.push_back({this, AId, AVariable});
}

bool TImageFileFormat::ReadImages(const TImageIO&, TDynImageDataArray&, bool) {
  throw EImagingError(Format("Image Format \"%s\" does not support loading images.", FName));
}

bool TImageFileFormat::WriteImages(const TImageIO&, const TDynImageDataArray&, int32_t) {
  throw EImagingError(Format("Image Format \"%s\" does not support saving images.", FName));
}

// Does nothing by default, so MakeCompatible reports only whether the image was already accepted.
void TImageFileFormat::ConvertToAccepted(TImageData&, const TImageFormatDesc&) {}

bool TImageFileFormat::AcceptsFormat(const TImageData& AImage) const {
  return SupportedFormats().Contains(AImage.Format);
}

// The base class recognises no source, so Load on a format that does not override this always ends
// in an error.
bool TImageFileFormat::TestFormat(const TImageIO&) { return false; }

void TImageFileFormat::CheckOptionsValidity() {}

void TImageFileFormat::SetMasks(std::string_view AMasks) {
  FExtensions.clear();
  FMasks.clear();
  size_t LStart = 0;
  // The test is <=, so after a trailing comma, or on an empty text, one last empty piece is taken
  // and then skipped.
  while (LStart <= AMasks.size()) {
    size_t LEnd = AMasks.find(',', LStart);
    if (LEnd == std::string_view::npos) LEnd = AMasks.size();
    const std::string LMask = Trim(AMasks.substr(LStart, LEnd - LStart));
    if (!LMask.empty()) {
      FMasks.push_back(LMask);
      const size_t LDot = LMask.rfind('.');
      // The extension is whatever follows the last dot: "*.tga, *.*" keeps both masks but only
      // "tga" as an extension.
      const std::string LExt = LDot == std::string::npos ? std::string() : LMask.substr(LDot + 1);
      if (!LExt.empty() && LExt != "*") FExtensions.push_back(LExt);
    }
    LStart = LEnd + 1;
  }
}

bool TImageFileFormat::TestFileName(const std::string& AFileName) const {
  // Only the name part of the path is matched, and case is ignored: "C:/img/Photo.TGA" matches
  // "*.tga".
  const std::string LName = std::filesystem::path(AFileName).filename().string();
  return std::any_of(FMasks.begin(), FMasks.end(),
                     [&](const std::string& M) { return MatchFileMask(LName, M, false); });
}

bool TImageFileFormat::FinishLoad(TDynImageDataArray& AImages, bool ALoadResult) {
  if (!ALoadResult) {
    ReleaseImages(AImages);
    return false;
  }
  const bool LResult = AreImagesValid(AImages);
  const TImageFormat LOverride = LoadOverride();
  // The load override is applied only when every loaded image is valid; a conversion that fails
  // raises an error.
  if (LResult && LOverride != TImageFormat::Unknown && IsFormatKnown(LOverride))
    for (TImageData& LImage : AImages) ConvertImageFormat(LImage, LOverride);
  return LResult;
}

bool TImageFileFormat::Load(TSource ASource, const void* AName, const std::string& AFileName, TStream* AStream,
                            const void* AData, int64_t ASize, TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  // A format that cannot load returns false before it takes the lock or touches the source.
  if (!FCanLoad) return false;
  std::lock_guard LGuard(ImagingLock());
  // The stream position is saved so that a failed load can put the stream back where it was.
  const int64_t LStreamPos = AStream ? AStream->Position() : 0;
  TImageIO LIO;
  // The memory handle is built for every source but read only for TSource::Memory.
  TMemoryIOHandle LMemory{const_cast<uint8_t*>(static_cast<const uint8_t*>(AData)), 0, ASize};
  try {
    switch (ASource) {
      case TSource::File:
        LIO.Table = &FileIO;
        LIO.Handle = FileIO.OpenRead(AName);
        break;
      case TSource::Stream:
        LIO.Table = &StreamIO;
        LIO.Handle = StreamIO.OpenRead(AStream);
        break;
      case TSource::Memory:
        LIO.Table = &MemoryIO;
        LIO.Handle = MemoryIO.OpenRead(&LMemory);
        break;
    }
    // Closes the opened handle on every way out of the try block, errors included.
    struct TCloser {
      TImageIO& IO;
      ~TCloser() {
        if (IO.Handle) IO.Table->Close(IO.Handle);
      }
    } LCloser{LIO};
    // A source that the format does not recognise raises a message naming the source, and the
    // catch below then reports it as a load error.
    if (!TestFormat(LIO)) {
      switch (ASource) {
        case TSource::File: RaiseImagingError("File \"%s\" is not valid image in \"%s\" format.", AFileName, FName);
        case TSource::Stream:
          RaiseImagingError("Stream %p does not contain valid image in \"%s\" format.", AStream, FName);
        case TSource::Memory:
          RaiseImagingError("Memory %p (%d Bytes) does not contain valid image in \"%s\" format.", AData, ASize,
                            FName);
      }
    }
    // Images already in the caller's array are released only once the source is known to be in
    // this format.
    ReleaseImages(AImages);
    if (!LIO.Handle) return false;
    bool LResult;
    // A read that throws or returns false leaves the array empty.
    try {
      LResult = ReadImages(LIO, AImages, AOnlyFirstLevel);
    } catch (...) {
      ReleaseImages(AImages);
      throw;
    }
    if (!LResult) {
      ReleaseImages(AImages);
      return false;
    }
    return FinishLoad(AImages, true);
  } catch (...) {
    // Any failure puts the stream back at its saved position; errors of the seek itself are
    // ignored so that the load error is the one raised.
    if (AStream) {
      try {
        AStream->Seek(LStreamPos, soBeginning);
      } catch (...) {
      }
    }
    const std::string LExt = FirstExtension(FExtensions);
    switch (ASource) {
      case TSource::File:
        RaiseImagingError("Error while loading images from file \"%s\" (file format: %s).", AFileName, LExt);
      case TSource::Stream:
        RaiseImagingError("Error while loading images from stream %p (file format: %s).", AStream, LExt);
      case TSource::Memory:
        RaiseImagingError("Error while loading images from memory %p (%d Bytes) (file format: %s).", AData, ASize,
                          LExt);
    }
    throw;
  }
}

bool TImageFileFormat::LoadFromFile(const std::string& AFileName, TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  return Load(TSource::File, AFileName.c_str(), AFileName, nullptr, nullptr, 0, AImages, AOnlyFirstLevel);
}

bool TImageFileFormat::LoadFromStream(TStream& AStream, TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  return Load(TSource::Stream, &AStream, std::string(), &AStream, nullptr, 0, AImages, AOnlyFirstLevel);
}

bool TImageFileFormat::LoadFromMemory(const void* AData, int64_t ASize, TDynImageDataArray& AImages,
                                      bool AOnlyFirstLevel) {
  // A negative size is treated as zero.
  return Load(TSource::Memory, nullptr, std::string(), nullptr, AData, std::max<int64_t>(ASize, 0), AImages,
              AOnlyFirstLevel);
}

bool TImageFileFormat::BeginSave(const TImageIO&, const TDynImageDataArray& AImages, int32_t& AIndex) {
  // Runs first, before the save capability is checked.
  CheckOptionsValidity();
  if (!FCanSave) return false;
  Assert(!AImages.empty(), "BeginSave: no images");
  const int32_t LCount = static_cast<int32_t>(AImages.size());
  // A single-image format writes exactly one image; an out-of-range index falls back to image 0.
  if (!FIsMultiImageFormat) {
    if (AIndex < 0 || AIndex >= LCount) AIndex = 0;
    return IsImageValid(AImages[static_cast<size_t>(AIndex)]);
  }
  // For multi-image formats a negative index selects all images and resets AIndex to 0, and any
  // other index selects that one image: with 3 images, index -1 gives 0 to 2 and index 5 gives 0
  // to 0.
  if (AIndex >= LCount) AIndex = 0;
  if (AIndex < 0) {
    AIndex = 0;
    FFirstIdx = 0;
    FLastIdx = LCount - 1;
  } else {
    FFirstIdx = FLastIdx = AIndex;
  }
  // Every selected image must be valid; otherwise nothing is written.
  for (int32_t I = FFirstIdx; I <= FLastIdx; ++I)
    if (!IsImageValid(AImages[static_cast<size_t>(I)])) return false;
  return true;
}

bool TImageFileFormat::SaveAll(const TImageIO& AHandle, const TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  // A single write covers all images when the format holds several, when only the first level is
  // wanted or when there is one image; otherwise each image is written in turn to the same handle.
  if (FIsMultiImageFormat || AOnlyFirstLevel || AImages.size() == 1) {
    int32_t LIndex = AOnlyFirstLevel ? 0 : -1;
    return BeginSave(AHandle, AImages, LIndex) && WriteImages(AHandle, AImages, LIndex);
  }
  for (int32_t I = 0; I < static_cast<int32_t>(AImages.size()); ++I) {
    int32_t LIndex = I;
    if (!(BeginSave(AHandle, AImages, LIndex) && WriteImages(AHandle, AImages, LIndex))) return false;
  }
  return true;
}

bool TImageFileFormat::SaveToFile(const std::string& AFileName, const TDynImageDataArray& AImages,
                                  bool AOnlyFirstLevel) {
  if (!FCanSave || !AreImagesValid(AImages)) return false;
  std::lock_guard LGuard(ImagingLock());
  try {
    // Each file is written whole or not at all: a save that fails or is refused part way
    // leaves the file that was there.
    struct TRefused {};
    // Each image goes to its own file through WriteFileWhole; throwing TRefused abandons that
    // write and turns into false.
    const auto LSaveOne = [&](const std::string& AName, int32_t AIndex) {
      try {
        WriteFileWhole(AName, [&](TStream& AStream) {
          const TImageIO LIO{&StreamIO, StreamIO.OpenWrite(&AStream)};
          if (!(BeginSave(LIO, AImages, AIndex) && WriteImages(LIO, AImages, AIndex))) throw TRefused();
        });
      } catch (const TRefused&) {
        return false;
      }
      return true;
    };
    if (FIsMultiImageFormat || AOnlyFirstLevel || AImages.size() == 1)
      return LSaveOne(AFileName, AOnlyFirstLevel ? 0 : -1);
    const std::filesystem::path LPath(AFileName);
    const std::string LExt = LPath.extension().string();
    // Several images in a single-image format go to numbered files: "out.tga" with 3 images
    // becomes "out000.tga", "out001.tga" and "out002.tga".
    const std::string LBase = AFileName.substr(0, AFileName.size() - LExt.size());
    for (int32_t I = 0; I < static_cast<int32_t>(AImages.size()); ++I)
      if (!LSaveOne(LBase + Format("%.3d", I) + LExt, I)) return false;
    return true;
  } catch (...) {
    RaiseImagingError("Error while saving images to file \"%s\" (file format: %s).", AFileName,
                      FirstExtension(FExtensions));
  }
}

bool TImageFileFormat::SaveToStream(TStream& AStream, const TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  if (!FCanSave || !AreImagesValid(AImages)) return false;
  std::lock_guard LGuard(ImagingLock());
  // On failure the stream is put back where the save began, and seek errors are ignored.
  const int64_t LStart = AStream.Position();
  try {
    return SaveAll(TImageIO{&StreamIO, StreamIO.OpenWrite(&AStream)}, AImages, AOnlyFirstLevel);
  } catch (...) {
    try {
      AStream.Seek(LStart, soBeginning);
    } catch (...) {
    }
    RaiseImagingError("Error while saving images to stream %p (file format: %s).", &AStream,
                      FirstExtension(FExtensions));
  }
}

bool TImageFileFormat::SaveToMemory(void* AData, int64_t& ASize, const TDynImageDataArray& AImages,
                                    bool AOnlyFirstLevel) {
  if (!FCanSave || !AreImagesValid(AImages)) return false;
  std::lock_guard LGuard(ImagingLock());
  // ASize holds the buffer's capacity on entry (a negative value counts as zero) and the number of
  // bytes written when the save returns normally.
  TMemoryIOHandle LMemory{static_cast<uint8_t*>(AData), 0, std::max<int64_t>(ASize, 0)};
  try {
    const bool LResult = SaveAll(TImageIO{&MemoryIO, MemoryIO.OpenWrite(&LMemory)}, AImages, AOnlyFirstLevel);
    ASize = LMemory.Position;
    return LResult;
  } catch (...) {
    RaiseImagingError("Error while saving images to memory %p (%d Bytes) (file format: %s).", AData, ASize,
                      FirstExtension(FExtensions));
  }
}

bool TImageFileFormat::MakeCompatible(const TImageData& AImage, TImageData& ACompatible, bool& AMustBeFreed) {
  EmptyImage(ACompatible);
  AMustBeFreed = false;
  try {
    bool LResult;
    const TImageFormat LOverride = SaveOverride();
    // With a save override, a converted copy is made and, if the format still refuses it,
    // converted once more to an accepted format.
    if (LOverride != TImageFormat::Unknown && IsFormatKnown(LOverride)) {
      DuplicateImage(AImage, ACompatible);
      ConvertImageFormat(ACompatible, LOverride);
      if (!AcceptsFormat(ACompatible)) ConvertToAccepted(ACompatible, *GetFormatDesc(ACompatible.Format));
      LResult = AcceptsFormat(ACompatible);
    } else if (AcceptsFormat(AImage)) {
      // An accepted image is shared, not copied: ACompatible points at the same buffers, so
      // AMustBeFreed stays false.
      ACompatible = AImage;
      LResult = true;
    } else {
      DuplicateImage(AImage, ACompatible);
      ConvertToAccepted(ACompatible, *GetFormatDesc(ACompatible.Format));
      LResult = AcceptsFormat(ACompatible);
    }
    // Whether the caller must free ACompatible depends on whether its buffers differ from
    // AImage's.
    AMustBeFreed = ACompatible.Bits != AImage.Bits;
    return LResult;
  } catch (...) {
    // On failure only a copy made here is freed; a shared record is just emptied.
    if (ACompatible.Bits != AImage.Bits) ReleaseImage(ACompatible);
    EmptyImage(ACompatible);
    throw;
  }
}

bool TImageFileFormat::MakeCompatible(const TImageData& AImage, TCompatibleImage& ACompatible) {
  // A previous result is freed only when it owned its buffers, so a shared record never frees the
  // source.
  if (ACompatible.MustBeFreed) ReleaseImage(ACompatible.Image);
  return MakeCompatible(AImage, ACompatible.Image, ACompatible.MustBeFreed);
}

// ---------------------------------------------------------------------------
// Masks.

namespace {

// Upper-cases ASCII letters only; every other byte is compared as it is.
char UpperAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

bool MatchFrom(std::string_view S, std::string_view M, bool ACase) {
  size_t I = 0, J = 0;
  while (I < S.size() && J < M.size()) {
    // A run of stars counts as one star; a star at the end of the mask matches the rest of the
    // subject, otherwise each later start in the subject is tried recursively: "*.tga" against
    // "photo.tga" matches at offset 5.
    if (M[J] == '*') {
      while (J < M.size() && M[J] == '*') ++J;
      if (J == M.size()) return true;
      for (size_t K = I; K < S.size(); ++K)
        if (MatchFrom(S.substr(K), M.substr(J), ACase)) return true;
      return false;
    }
    const char A = ACase ? S[I] : UpperAscii(S[I]);
    const char B = ACase ? M[J] : UpperAscii(M[J]);
    if (M[J] != '?' && A != B && S[I] != '?') return false;
    ++I;
    ++J;
  }
  while (J < M.size() && (M[J] == '*' || M[J] == '?')) ++J;
  return I == S.size() && J == M.size();
}

}  // namespace

bool MatchFileMask(std::string_view ASubject, std::string_view AMask, bool ACaseSensitive) {
  // An empty mask matches every name.
  if (AMask.empty()) return true;
  return MatchFrom(ASubject, AMask, ACaseSensitive);
}

}  // namespace vantrel
