// Bitmaps and their file formats.
#include "platform/fmx/bitmap.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include <sys/mman.h>

#include "platform/fmx/bitmap_jpeg.h"
#include "platform/fmx/bitmap_tiff.h"
#include "platform/fmx/canvas.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {
// Blocks from this size on are mapped pages of their own.
constexpr size_t CMappedPixelBytes = 64 * 1024;

// An unsigned number of ABytes bytes at AOffset of a file header.
uint32_t NumberAt(const uint8_t* AData, size_t AOffset, size_t ABytes, bool ABigEndian = false) {
  uint32_t LValue = 0;
  for (size_t I = 0; I < ABytes; ++I) LValue = (LValue << 8) | AData[AOffset + (ABigEndian ? I : ABytes - 1 - I)];
  return LValue;
}

// The decoder reads only uncompressed BMPs, whose rows stand in the file as they are; it
// invents the rows a file lacks. A header of a few bytes may claim thousands of rows
// (hundreds of megabytes of made-up pixels, seconds of work): a BMP that lacks more
// than its last row is no picture. AWidth and AHeight are the sizes the decoder reads.
bool BmpLacksRows(const uint8_t* AData, size_t ASize, int64_t AWidth, int64_t AHeight) {
  if (ASize < 30 || AData[0] != 'B' || AData[1] != 'M') return false;
  const uint32_t LOffset = NumberAt(AData, 10, 4);
  const uint32_t LBitsPerPixel = NumberAt(AData, NumberAt(AData, 14, 4) == 12 ? 24 : 28, 2);
  const uint64_t LRow = (uint64_t(AWidth) * LBitsPerPixel + 31) / 32 * 4;  // rows end on 4 bytes
  return uint64_t(LOffset) + uint64_t(AHeight) * LRow > uint64_t(ASize) + LRow;
}

// The PNG decoder makes room for a chunk by the length its header gives before it reads
// the chunk, so a few bytes claiming a chunk of a gigabyte would have it allocate that
// much. A chunk reaching past the end of the data (a file cut short, or a forged length)
// is refused first: the reason, or "" when every chunk lies within the data.
std::string PngChunkPastTheEnd(const uint8_t* AData, size_t ASize) {
  static const uint8_t CSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (ASize < 8 || std::memcmp(AData, CSignature, 8) != 0) return {};
  for (size_t LAt = 8; ASize - LAt >= 8;) {
    const uint32_t LLength = NumberAt(AData, LAt, 4, true);
    // The decoder stops at the end chunk's header.
    if (std::memcmp(AData + LAt + 4, "IEND", 4) == 0) break;
    // Length, type, data and CRC.
    if (uint64_t(LLength) + 12 > ASize - LAt)
      return Format("PNG: a chunk of %d bytes at offset %d reaches past the end of the data (%d bytes)",
                    int64_t(LLength), int64_t(LAt), int64_t(ASize));
    LAt += 12 + size_t(LLength);
  }
  return {};
}
}  // namespace

void* AllocateZeroedBytes(size_t ASize) {
  if (ASize == 0) return nullptr;
  if (ASize >= CMappedPixelBytes) {
    void* P = mmap(nullptr, ASize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (P == MAP_FAILED) throw std::bad_alloc();
    return P;
  }
  if (void* P = std::calloc(ASize, 1)) return P;
  throw std::bad_alloc();
}

void FreeZeroedBytes(void* AData, size_t ASize) noexcept {
  if (!AData) return;
  if (ASize >= CMappedPixelBytes)
    munmap(AData, ASize);
  else
    std::free(AData);
}

TAlphaColor TBitmapData::GetPixel(int AX, int AY) const {
  const uint8_t* P = GetScanline(AY) + AX * 4;
  return MakeAlphaColor(P[2], P[1], P[0], P[3]);
}

void TBitmapData::SetPixel(int AX, int AY, TAlphaColor AColor) {
  uint8_t* P = GetScanline(AY) + AX * 4;
  P[0] = BlueOf(AColor);
  P[1] = GreenOf(AColor);
  P[2] = RedOf(AColor);
  P[3] = AlphaOf(AColor);
}

TClass TBitmap::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TBitmap>("TBitmap", "FMX.Graphics", TPersistent::ClassInfo()).Build();
  return LInfo;
}

void TBitmap::Construct(int AWidth, int AHeight) {
  TPersistent::Construct();
  SetSize(AWidth, AHeight);
}

TBitmap::~TBitmap() { delete FCanvas; }

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  if (FCanvas && FCanvas->BeginSceneCount() > 0)
    throw EInvalidOperation("A bitmap cannot change its size while its canvas draws");
  FWidth = AWidth;
  FHeight = AHeight;
  // A new buffer, not the old one cleared: its pages stay out of memory until written.
  FPixels = TPixelBuffer();
  FPixels = TPixelBuffer(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight) * 4);
  Changed();
}

bool TBitmap::Map(TMapAccess AAccess, TBitmapData& AData) {
  AData.Data = FPixels.data();
  AData.Pitch = FWidth * 4;
  AData.Width = FWidth;
  AData.Height = FHeight;
  AData.Access = AAccess;
  return !IsEmpty();
}

void TBitmap::Unmap(TBitmapData& AData) {
  const bool LWritten = AData.Access != TMapAccess::Read;
  AData = TBitmapData();
  if (LWritten) Changed();
}

TAlphaColor TBitmap::GetPixel(int AX, int AY) const {
  if (AX < 0 || AY < 0 || AX >= FWidth || AY >= FHeight) return 0;
  const uint8_t* P = &FPixels[(static_cast<size_t>(AY) * FWidth + AX) * 4];
  return MakeAlphaColor(P[2], P[1], P[0], P[3]);
}

void TBitmap::SetPixel(int AX, int AY, TAlphaColor AColor) {
  if (AX < 0 || AY < 0 || AX >= FWidth || AY >= FHeight) return;
  uint8_t* P = &FPixels[(static_cast<size_t>(AY) * FWidth + AX) * 4];
  P[0] = BlueOf(AColor);
  P[1] = GreenOf(AColor);
  P[2] = RedOf(AColor);
  P[3] = AlphaOf(AColor);
}

void TBitmap::Clear(TAlphaColor AColor) {
  for (size_t I = 0; I < FPixels.size(); I += 4) {
    FPixels[I] = BlueOf(AColor);
    FPixels[I + 1] = GreenOf(AColor);
    FPixels[I + 2] = RedOf(AColor);
    FPixels[I + 3] = AlphaOf(AColor);
  }
  Changed();
}

void TBitmap::FlipVertical() {
  const size_t LPitch = static_cast<size_t>(FWidth) * 4;
  for (int Y = 0; Y < FHeight / 2; ++Y)
    std::swap_ranges(FPixels.begin() + static_cast<ptrdiff_t>(Y * LPitch),
                     FPixels.begin() + static_cast<ptrdiff_t>((Y + 1) * LPitch),
                     FPixels.begin() + static_cast<ptrdiff_t>((FHeight - 1 - Y) * LPitch));
  Changed();
}

void TBitmap::FlipHorizontal() {
  auto* LPixels = reinterpret_cast<uint32_t*>(FPixels.data());
  for (int Y = 0; Y < FHeight; ++Y) std::reverse(LPixels + Y * FWidth, LPixels + (Y + 1) * FWidth);
  Changed();
}

void TBitmap::Resize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  TPixelBuffer LResult(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight) * 4);
  if (!IsEmpty()) {
    // Bilinear on premultiplied values, so transparent pixels do not bleed colour.
    const auto Sample = [&](int X, int Y, int C) -> float {
      const uint8_t* P = &FPixels[(static_cast<size_t>(Y) * FWidth + X) * 4];
      return C == 3 ? P[3] : P[C] * (P[3] / 255.0f);
    };
    for (int Y = 0; Y < AHeight; ++Y) {
      const float LSY = std::clamp((Y + 0.5f) * FHeight / AHeight - 0.5f, 0.0f, float(FHeight - 1));
      const int Y0 = static_cast<int>(LSY);
      const int Y1 = std::min(Y0 + 1, FHeight - 1);
      const float FY = LSY - Y0;
      for (int X = 0; X < AWidth; ++X) {
        const float LSX = std::clamp((X + 0.5f) * FWidth / AWidth - 0.5f, 0.0f, float(FWidth - 1));
        const int X0 = static_cast<int>(LSX);
        const int X1 = std::min(X0 + 1, FWidth - 1);
        const float FX = LSX - X0;
        float LOut[4];
        for (int C = 0; C < 4; ++C) {
          const float LTop = Sample(X0, Y0, C) * (1 - FX) + Sample(X1, Y0, C) * FX;
          const float LBottom = Sample(X0, Y1, C) * (1 - FX) + Sample(X1, Y1, C) * FX;
          LOut[C] = LTop * (1 - FY) + LBottom * FY;
        }
        uint8_t* P = &LResult[(static_cast<size_t>(Y) * AWidth + X) * 4];
        P[3] = static_cast<uint8_t>(std::lround(LOut[3]));
        for (int C = 0; C < 3; ++C)
          P[C] = LOut[3] > 0 ? static_cast<uint8_t>(std::clamp(std::lround(LOut[C] * 255.0f / LOut[3]), 0L, 255L)) : 0;
      }
    }
  }
  FWidth = AWidth;
  FHeight = AHeight;
  FPixels = std::move(LResult);
  Changed();
}

void TBitmap::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TBitmap*>(ASource)) {
    if (LSource == this) return;
    FWidth = LSource->FWidth;
    FHeight = LSource->FHeight;
    FBitmapScale = LSource->FBitmapScale;
    FPixels = LSource->FPixels;
    Changed();
    return;
  }
  if (!ASource) {  // assigning nothing empties the bitmap
    SetSize(0, 0);
    return;
  }
  TPersistent::Assign(ASource);
}

void TBitmap::DefineProperties(TFiler& AFiler) {
  AFiler.DefineBinaryProperty(
      "PNG", [this](const std::vector<uint8_t>& ABytes) { LoadFromBytes(ABytes); },
      [this](std::vector<uint8_t>& ABytes) { ABytes = SaveToPngBytes(); }, !IsEmpty());
}

void TBitmap::LoadFromBytes(const uint8_t* AData, size_t ASize) {
  int LWidth = 0, LHeight = 0, LChannels = 0;
  if (ASize == 0 || ASize > INT32_MAX) throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, "empty or oversized data"));
  if (bitmap_detail::IsTiffData(AData, ASize)) {
    std::vector<uint8_t> LBgra;
    bitmap_detail::DecodeTiff(AData, ASize, TCanvas::MaxAllowedBitmapSize(), LWidth, LHeight, LBgra);
    FWidth = LWidth;
    FHeight = LHeight;
    FPixels = TPixelBuffer(LBgra.begin(), LBgra.end());
    Changed();
    return;
  }
  // A few bytes may ask for a huge picture (GIF and PNG pack well, a BMP or JPEG header
  // claims what it likes): the size is looked at before anything is decoded. The decoders
  // make and clear the whole picture before they find its data missing, so a large
  // picture (above 2048 x 2048, 16 MB) claiming more pixels than its data could hold is
  // refused too. Deflate of 1-bit rows packs about 8,300 pixels into a byte, LZW about
  // 2,700 and Huffman-coded JPEG at most 512 (a bit for a flat block), so 65,536 leaves
  // every real picture of these formats room. Two kinds are left out of that ratio: a
  // small picture, since a GIF's screen may be far larger than its frames (2000 x 2000
  // around a 16 x 16 frame in 55 bytes), and a sequential arithmetic-coded JPEG, whose
  // data may end long before its blocks (8192 x 8192 of grey in 125 bytes).
  auto LCheckSize = [ASize](int64_t AWidth, int64_t AHeight, bool ADataBound) {
    constexpr int64_t CMaxSide = 16384, CMaxPixels = int64_t(8192) * 8192, CMaxPixelsPerByte = 65536,
                      CSmallPixels = int64_t(2048) * 2048;
    if (AWidth > CMaxSide || AHeight > CMaxSide || AWidth * AHeight > CMaxPixels)
      throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed,
                                        Format("a picture of %dx%d pixels, more than a bitmap holds (%d)", AWidth,
                                               AHeight, CMaxPixels)));
    if (ADataBound && AWidth * AHeight > std::max(CSmallPixels, CMaxPixelsPerByte * int64_t(ASize)))
      throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed,
                                        Format("a picture of %dx%d pixels in %d bytes, more than its data can hold",
                                               AWidth, AHeight, int64_t(ASize))));
  };
  if (bitmap_detail::IsJpegData(AData, ASize)) {
    TPixelBuffer LBgra;
    bitmap_detail::DecodeJpeg(AData, ASize, [&](int AWidth, int AHeight, bool ADataBound) {
      LCheckSize(AWidth, AHeight, ADataBound);
      LWidth = AWidth;
      LHeight = AHeight;
      LBgra = TPixelBuffer(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight) * 4);
      return LBgra.data();
    });
    FWidth = LWidth;
    FHeight = LHeight;
    FPixels = std::move(LBgra);
    Changed();
    return;
  }
  if (const std::string LReason = PngChunkPastTheEnd(AData, ASize); !LReason.empty())
    throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, LReason));
  if (stbi_info_from_memory(AData, static_cast<int>(ASize), &LWidth, &LHeight, &LChannels)) {
    const int64_t LRows = std::llabs(int64_t(LHeight));  // a top-down BMP tells its height negative
    if (BmpLacksRows(AData, ASize, LWidth, LRows))
      throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, "a BMP whose rows lie beyond its data"));
    LCheckSize(LWidth, LRows, true);
  }
  stbi_uc* LPixels = stbi_load_from_memory(AData, static_cast<int>(ASize), &LWidth, &LHeight, &LChannels, 4);
  if (!LPixels) throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, stbi_failure_reason()));
  // The decoder passes some headers that give no pixels at all: no picture either.
  if (LWidth <= 0 || LHeight <= 0) {
    stbi_image_free(LPixels);
    throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, "a picture without pixels"));
  }
  TPixelBuffer LBgra(static_cast<size_t>(LWidth) * static_cast<size_t>(LHeight) * 4);
  for (size_t I = 0; I < LBgra.size(); I += 4) {
    LBgra[I] = LPixels[I + 2];
    LBgra[I + 1] = LPixels[I + 1];
    LBgra[I + 2] = LPixels[I];
    LBgra[I + 3] = LPixels[I + 3];
  }
  stbi_image_free(LPixels);
  FWidth = LWidth;
  FHeight = LHeight;
  FPixels = std::move(LBgra);
  Changed();
}

void TBitmap::LoadFromFile(const std::string& AFileName) {
  std::ifstream LFile(AFileName, std::ios::binary);
  if (!LFile) throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, AFileName));
  const std::vector<uint8_t> LBytes((std::istreambuf_iterator<char>(LFile)), std::istreambuf_iterator<char>());
  try {
    LoadFromBytes(LBytes);
  } catch (const EBitmapLoadingFailed&) {
    throw EBitmapLoadingFailed(Format(SBitmapLoadingFailedNamed, AFileName));
  }
}

namespace {

std::vector<uint8_t> ToRgba(const TPixelBuffer& ABgra) {
  std::vector<uint8_t> LRgba(ABgra.size());
  for (size_t I = 0; I < ABgra.size(); I += 4) {
    LRgba[I] = ABgra[I + 2];
    LRgba[I + 1] = ABgra[I + 1];
    LRgba[I + 2] = ABgra[I];
    LRgba[I + 3] = ABgra[I + 3];
  }
  return LRgba;
}

void AppendBytes(void* AContext, void* AData, int ASize) {
  auto* LOut = static_cast<std::vector<uint8_t>*>(AContext);
  const auto* LBytes = static_cast<const uint8_t*>(AData);
  LOut->insert(LOut->end(), LBytes, LBytes + ASize);
}

}  // namespace

std::vector<uint8_t> TBitmap::SaveToPngBytes() const {
  std::vector<uint8_t> LOut;
  if (IsEmpty()) return LOut;
  const std::vector<uint8_t> LRgba = ToRgba(FPixels);
  if (!stbi_write_png_to_func(&AppendBytes, &LOut, FWidth, FHeight, 4, LRgba.data(), FWidth * 4))
    throw EBitmapSavingFailed(Format(SBitmapSavingFailed, "PNG"));
  return LOut;
}

void TBitmap::SaveToFile(const std::string& AFileName) const {
  const size_t LDot = AFileName.rfind('.');
  const std::string LExt = LDot == std::string::npos ? std::string() : LowerCase(AFileName.substr(LDot));
  if (IsEmpty()) throw EBitmapSavingFailed(Format(SBitmapSavingFailed, AFileName));
  const std::vector<uint8_t> LRgba = ToRgba(FPixels);
  std::vector<uint8_t> LOut;
  int LOk = 0;
  if (LExt == ".png")
    LOk = stbi_write_png_to_func(&AppendBytes, &LOut, FWidth, FHeight, 4, LRgba.data(), FWidth * 4);
  else if (LExt == ".jpg" || LExt == ".jpeg")
    LOk = stbi_write_jpg_to_func(&AppendBytes, &LOut, FWidth, FHeight, 4, LRgba.data(), 90);
  else if (LExt == ".bmp")
    LOk = stbi_write_bmp_to_func(&AppendBytes, &LOut, FWidth, FHeight, 4, LRgba.data());
  if (!LOk) throw EBitmapSavingFailed(Format(SBitmapSavingFailed, AFileName));
  try {
    WriteFileWhole(AFileName, [&](TStream& AStream) { AStream.WriteBuffer(LOut.data(), int64_t(LOut.size())); });
  } catch (const Exception&) {
    throw EBitmapSavingFailed(Format(SBitmapSavingFailed, AFileName));
  }
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = new TCanvas(this);
  return FCanvas;
}

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace vantrel
