// TIFF decoding for the bitmap, on libtiff's RGBA reader (which takes every photometric
// kind, bit depth, compression and tile layout libtiff knows).
#include "platform/fmx/bitmap_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/fmx/bitmap.h"

namespace vantrel::bitmap_detail {

namespace {

// The file in memory as libtiff's client I/O sees it, with the first error libtiff
// reported about it.
struct TTiffSource {
  const uint8_t* Data;
  toff_t Size;
  toff_t Position = 0;
  std::string Error;
};

tmsize_t TiffRead(thandle_t AHandle, void* ABuffer, tmsize_t ACount) {
  auto* S = static_cast<TTiffSource*>(AHandle);
  if (ACount <= 0 || S->Position >= S->Size) return 0;
  const toff_t LCount = std::min<toff_t>(toff_t(ACount), S->Size - S->Position);
  std::memcpy(ABuffer, S->Data + S->Position, size_t(LCount));
  S->Position += LCount;
  return tmsize_t(LCount);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t TiffSeek(thandle_t AHandle, toff_t AOffset, int AWhence) {
  auto* S = static_cast<TTiffSource*>(AHandle);
  // Offsets are unsigned here; a relative move backwards arrives wrapped around.
  const toff_t LBase = AWhence == SEEK_CUR ? S->Position : AWhence == SEEK_END ? S->Size : 0;
  S->Position = LBase + AOffset;
  return S->Position;
}

int TiffClose(thandle_t) { return 0; }

toff_t TiffSize(thandle_t AHandle) { return static_cast<TTiffSource*>(AHandle)->Size; }

int TiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmap(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* AUserData, const char*, const char* AFormat, va_list AArgs) {
  auto* S = static_cast<TTiffSource*>(AUserData);
  if (S->Error.empty()) {
    char LText[512];
    std::vsnprintf(LText, sizeof LText, AFormat, AArgs);
    S->Error = LText;
  }
  return 1;  // handled: nothing reaches libtiff's global handler (stderr)
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TTiffCloser {
  void operator()(TIFF* ATiff) const { TIFFClose(ATiff); }
};
struct TOptionsFreer {
  void operator()(TIFFOpenOptions* AOptions) const { TIFFOpenOptionsFree(AOptions); }
};

[[noreturn]] void Fail(const std::string& AReason) {
  throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, "TIFF: " + AReason));
}

}  // namespace

bool IsTiffData(const uint8_t* AData, size_t ASize) {
  if (ASize < 4) return false;
  // "II" with 42 (or 43, BigTIFF) little-endian, "MM" with it big-endian.
  return (AData[0] == 'I' && AData[1] == 'I' && (AData[2] == 42 || AData[2] == 43) && AData[3] == 0) ||
         (AData[0] == 'M' && AData[1] == 'M' && AData[2] == 0 && (AData[3] == 42 || AData[3] == 43));
}

void DecodeTiff(const uint8_t* AData, size_t ASize, int AMaxSide, int& AWidth, int& AHeight,
                std::vector<uint8_t>& ABgra) {
  TTiffSource LSource{AData, toff_t(ASize), 0, {}};
  std::unique_ptr<TIFFOpenOptions, TOptionsFreer> LOptions(TIFFOpenOptionsAlloc());
  if (!LOptions) Fail("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(LOptions.get(), &KeepFirstError, &LSource);
  TIFFOpenOptionsSetWarningHandlerExtR(LOptions.get(), &IgnoreWarning, nullptr);
  // "m": read through the callbacks, never from a mapping of the caller's bytes.
  std::unique_ptr<TIFF, TTiffCloser> LTiff(TIFFClientOpenExt("memory", "rm", &LSource, &TiffRead, &TiffWrite,
                                                             &TiffSeek, &TiffClose, &TiffSize, &TiffNoMap,
                                                             &TiffNoUnmap, LOptions.get()));
  auto Reason = [&](const char* AFallback) { return LSource.Error.empty() ? std::string(AFallback) : LSource.Error; };
  if (!LTiff) Fail(Reason("not a readable TIFF file"));
  uint32_t LWidth = 0, LHeight = 0;
  TIFFGetField(LTiff.get(), TIFFTAG_IMAGEWIDTH, &LWidth);
  TIFFGetField(LTiff.get(), TIFFTAG_IMAGELENGTH, &LHeight);
  if (LWidth == 0 || LHeight == 0) Fail("the picture has no pixels");
  if (LWidth > uint32_t(AMaxSide) || LHeight > uint32_t(AMaxSide))
    Fail(std::to_string(LWidth) + " x " + std::to_string(LHeight) + " pixels is larger than " +
         std::to_string(AMaxSide) + " x " + std::to_string(AMaxSide));
  char LWhy[1024] = {};
  if (!TIFFRGBAImageOK(LTiff.get(), LWhy)) Fail(LWhy[0] ? std::string(LWhy) : Reason("unsupported picture kind"));
  // Every strip or tile must lie inside the data before the pixels are allocated: a cut
  // file (or one that only claims a large picture) ends here.
  const uint32_t LPieces = TIFFIsTiled(LTiff.get()) ? TIFFNumberOfTiles(LTiff.get()) : TIFFNumberOfStrips(LTiff.get());
  if (LPieces == 0) Fail("the picture has no data");
  for (uint32_t I = 0; I < LPieces; ++I) {
    const uint64_t LOffset = TIFFGetStrileOffset(LTiff.get(), I), LCount = TIFFGetStrileByteCount(LTiff.get(), I);
    if (LCount == 0 || LOffset > ASize || LCount > ASize - LOffset)
      Fail(Reason("the picture data is cut short"));
  }
  std::vector<uint32_t> LRaster(size_t(LWidth) * LHeight);
  if (!TIFFReadRGBAImageOriented(LTiff.get(), LWidth, LHeight, LRaster.data(), ORIENTATION_TOPLEFT, 1))
    Fail(Reason("the picture data is damaged"));
  // libtiff hands out premultiplied colour (it converts unassociated alpha); the bitmap
  // keeps straight alpha.
  ABgra.resize(LRaster.size() * 4);
  uint8_t* P = ABgra.data();
  for (const uint32_t LPixel : LRaster) {
    uint32_t R = TIFFGetR(LPixel), G = TIFFGetG(LPixel), B = TIFFGetB(LPixel);
    const uint32_t A = TIFFGetA(LPixel);
    if (A != 0 && A != 255) {
      R = std::min<uint32_t>(255, (R * 255 + A / 2) / A);
      G = std::min<uint32_t>(255, (G * 255 + A / 2) / A);
      B = std::min<uint32_t>(255, (B * 255 + A / 2) / A);
    }
    *P++ = uint8_t(B);
    *P++ = uint8_t(G);
    *P++ = uint8_t(R);
    *P++ = uint8_t(A);
  }
  AWidth = int(LWidth);
  AHeight = int(LHeight);
}

}  // namespace vantrel::bitmap_detail
