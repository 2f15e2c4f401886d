// TGA reader and writer.
#include "lib/formats/imaging_tga.h"

#include <algorithm>
#include <cstring>

#include "lib/formats/imaging_formats.h"

namespace vantrel {

namespace {

#pragma pack(push, 1)
// The 18-byte TGA header, packed so it is read and written as one block; its 16-bit fields are
// used in host byte order.
struct TTargaHeader {
  uint8_t IDLength;
  uint8_t ColorMapType;
  uint8_t ImageType;
  uint16_t ColorMapOff;
  uint16_t ColorMapLength;
  uint8_t ColorEntrySize;
  uint16_t XOrg;
  uint16_t YOrg;
  uint16_t Width;
  uint16_t Height;
  uint8_t PixelSize;
  uint8_t Desc;
};
#pragma pack(pop)
static_assert(sizeof(TTargaHeader) == 18);

// Descriptor bits 5 and 4 give the pixel origin; ReadImages mirrors the image unless it is stored
// top to bottom and left to right.
constexpr uint8_t TopToBottom = 0x20;
constexpr uint8_t RightToLeft = 0x10;
// An extension area begins with its own size as a 16-bit word; SkipTrailingStructures recognises
// one by that value.
constexpr uint16_t ExtensionAreaSize = 495;
constexpr char FooterSignature[] = "TRUEVISION-XFILE";

// Accepts types 0 to 3 and their run-length forms 9 to 11, which ReadImages tells apart by
// ImageType >= 9.
bool IsAcceptedType(uint8_t AType) {
  return AType <= 3 || (AType >= 9 && AType <= 11);
}

// 15 bits map to X1R5G5B5 and 16 to A1R5G5B5; ReadImages still drops the alpha of a 16-bit image
// whose pixels all have the top bit clear.
TImageFormat FormatByPixelSize(uint8_t APixelSize) {
  switch (APixelSize) {
    case 8: return TImageFormat::Gray8;
    case 15: return TImageFormat::X1R5G5B5;
    case 16: return TImageFormat::A1R5G5B5;
    case 24: return TImageFormat::R8G8B8;
    case 32: return TImageFormat::A8R8G8B8;
    default: return TImageFormat::Unknown;
  }
}

// Colour-mapped types accept only 8-bit indices and throw otherwise; a true-colour type with 8-bit
// pixels falls through to Gray8; any unlisted size yields Unknown, which ReadImages rejects.
TImageFormat ChooseFormat(const TTargaHeader& H) {
  switch (H.ImageType) {
    case 1:
    case 9:
      if (H.PixelSize != 8)
        throw EImagingError(Format("Unsupported TGA index size: %d bits per pixel.", H.PixelSize));
      return TImageFormat::Index8;
    case 2:
    case 10:
      if (H.PixelSize != 8) return FormatByPixelSize(H.PixelSize);
      break;
    case 3:
    case 11:
      // Gray with an alpha byte is stored gray first, as A8Gray8 keeps it.
      if (H.PixelSize == 8) return TImageFormat::Gray8;
      if (H.PixelSize == 16) return TImageFormat::A8Gray8;
      break;
    default: break;
  }
  return FormatByPixelSize(H.PixelSize);
}

// 5 bits widened to 8 by repeating the top bits (31 -> 255).
uint8_t Expand5(uint32_t AValue) { return static_cast<uint8_t>((AValue << 3) | (AValue >> 2)); }

void ReadPalette(const TImageIO& AHandle, const TTargaHeader& H, TImageData& AImage) {
  // Whole bytes per entry: the 16, 24 and 32 bits TestFormat lets through give 2, 3 and 4.
  const int64_t LEntryBytes = H.ColorEntrySize / 8;
  std::vector<uint8_t> LMap(static_cast<size_t>(H.ColorMapLength * LEntryBytes));
  // The whole map is read so the stream reaches the pixel data, though only the first 256 entries
  // fit the Index8 palette.
  AHandle.ReadExact(LMap.data(), static_cast<int64_t>(LMap.size()));
  const int32_t LCount = std::min<int32_t>(H.ColorMapLength, 256);
  // The attribute bit of 16-bit entries is alpha only when the descriptor
  // declares alpha bits; otherwise the colours are opaque, not all transparent.
  const bool LAttributeAlpha = (H.Desc & 0x0F) != 0;
  for (int32_t I = 0; I < LCount; ++I) {
    const uint8_t* E = LMap.data() + I * LEntryBytes;
    TColor32Rec& C = AImage.Palette[I];
    switch (H.ColorEntrySize) {
      case 16: {
        // A little-endian 16-bit entry laid out as A1 R5 G5 B5 from the top bit down.
        const uint32_t W = static_cast<uint32_t>(E[0] | (E[1] << 8));
        C.B = Expand5(W & 0x1F);
        C.G = Expand5((W >> 5) & 0x1F);
        C.R = Expand5((W >> 10) & 0x1F);
        C.A = (W & 0x8000) || !LAttributeAlpha ? 255 : 0;
        break;
      }
      case 24:
        C.B = E[0];
        C.G = E[1];
        C.R = E[2];
        C.A = 255;
        break;
      // 32-bit entries are stored B, G, R, A, the byte order of TColor32Rec.
      case 32: std::memcpy(&C, E, 4); break;
      default: break;
    }
  }
}

// Decodes run-length packets into the image; every packet must fit the image
// and the data present.
void DecodeRLE(const TImageIO& AHandle, TImageData& AImage, int32_t ABpp) {
  const int64_t LPixels = static_cast<int64_t>(AImage.Width) * AImage.Height;
  // The most a valid stream can take: one header byte per pixel.
  const int64_t LLimit = std::min(LPixels * (ABpp + 1), AHandle.Remaining());
  std::vector<uint8_t> LData(static_cast<size_t>(LLimit));
  // Only what the stream still holds is read; a short read just moves LEnd closer, so a cut-off
  // stream throws in the packet checks.
  const int64_t LRead = LLimit > 0 ? AHandle.Read(LData.data(), LLimit) : 0;
  const uint8_t* P = LData.data();
  const uint8_t* LEnd = P + std::max<int64_t>(LRead, 0);
  uint8_t* LDst = AImage.Bits;
  int64_t LDone = 0;
  const auto LTruncated = [] { throw EImagingError("Image data is truncated: RLE packets end before the image."); };
  while (LDone < LPixels) {
    if (P >= LEnd) LTruncated();
    const uint8_t LHeader = *P++;
    // The low seven bits hold the count minus one, so a packet covers 1 to 128 pixels; the top bit
    // marks a run of one repeated pixel, otherwise LCount raw pixels follow.
    const int64_t LCount = (LHeader & 0x7F) + 1;
    if (LDone + LCount > LPixels) throw EImagingError("Invalid RLE data: a packet runs past the end of the image.");
    if (LHeader & 0x80) {
      if (LEnd - P < ABpp) LTruncated();
      for (int64_t I = 0; I < LCount; ++I, LDst += ABpp) std::memcpy(LDst, P, static_cast<size_t>(ABpp));
      // A run packet carries its pixel once, copied LCount times above.
      P += ABpp;
    } else {
      const int64_t LBytes = LCount * ABpp;
      if (LEnd - P < LBytes) LTruncated();
      std::memcpy(LDst, P, static_cast<size_t>(LBytes));
      LDst += LBytes;
      P += LBytes;
    }
    LDone += LCount;
  }
  // Leave the handle right after the encoded data.
  const int64_t LUnused = LEnd - P;
  // Bytes read past the last packet are given back by seeking backwards, so SkipTrailingStructures
  // starts right after the pixels.
  if (LUnused > 0) AHandle.Seek(-LUnused, ioSeekCurrent);
}

// Each round tries an extension area and then the 26-byte footer, and rounds repeat while either
// matched; a mismatch seeks back over what was read, so the position moves only past recognised
// structures.
void SkipTrailingStructures(const TImageIO& AHandle) {
  bool LFound = true;
  while (LFound) {
    LFound = false;
    uint8_t LWord[2];
    const int64_t LRead2 = AHandle.Read(LWord, 2);
    if (LRead2 == 2 && (LWord[0] | (LWord[1] << 8)) == ExtensionAreaSize) {
      AHandle.Seek(ExtensionAreaSize - 2, ioSeekCurrent);
      LFound = true;
    } else if (LRead2 > 0) {
      AHandle.Seek(-LRead2, ioSeekCurrent);
    }
    uint8_t LFooter[26];
    const int64_t LRead26 = AHandle.Read(LFooter, 26);
    // The signature follows the footer's two 4-byte offsets, at byte 8.
    if (LRead26 == 26 && std::memcmp(LFooter + 8, FooterSignature, 16) == 0) {
      LFound = true;
    } else if (LRead26 > 0) {
      AHandle.Seek(-LRead26, ioSeekCurrent);
    }
  }
}

// Tests bit 7 of each pixel's second byte, the top bit of a little-endian 16-bit A1R5G5B5 word.
bool HasAnyAlphaBit(const TImageData& AImage) {
  const int64_t LCount = static_cast<int64_t>(AImage.Width) * AImage.Height;
  for (int64_t I = 0; I < LCount; ++I)
    if (AImage.Bits[2 * I + 1] & 0x80) return true;
  return false;
}

}  // namespace

TTargaFileFormat::TTargaFileFormat() {
  FName = "Truevision Targa Image";
  FCanLoad = true;
  FCanSave = true;
  FIsMultiImageFormat = false;
  FSupportedFormats = {TImageFormat::Index8, TImageFormat::Gray8, TImageFormat::A1R5G5B5, TImageFormat::R8G8B8,
                       TImageFormat::A8R8G8B8};
  SetMasks("*.tga");
  // Ties option ImagingTGARLE to FUseRLE, which WriteImages reads to choose run-length output.
  BindOwnOption(ImagingTGARLE, &FUseRLE);
}

// Peeks at the header and seeks back by however much was read, so the stream position is unchanged
// whatever the result.
bool TTargaFileFormat::TestFormat(const TImageIO& AHandle) {
  if (!AHandle.Handle) return false;
  TTargaHeader H{};
  const int64_t LRead = AHandle.Read(&H, sizeof(H));
  if (LRead > 0) AHandle.Seek(-LRead, ioSeekCurrent);
  if (LRead != static_cast<int64_t>(sizeof(H))) return false;
  // Pixel size 1 passes this test, but ChooseFormat yields Unknown for it and ReadImages then
  // throws.
  const bool LPixelSize = H.PixelSize == 1 || H.PixelSize == 8 || H.PixelSize == 15 || H.PixelSize == 16 ||
                          H.PixelSize == 24 || H.PixelSize == 32;
  const bool LEntrySize =
      H.ColorEntrySize == 0 || H.ColorEntrySize == 16 || H.ColorEntrySize == 24 || H.ColorEntrySize == 32;
  return IsAcceptedType(H.ImageType) && LPixelSize && LEntrySize;
}

bool TTargaFileFormat::ReadImages(const TImageIO& AHandle, TDynImageDataArray& AImages, bool) {
  AImages.resize(1);
  TImageData& LImage = AImages[0];
  TTargaHeader H;
  AHandle.ReadExact(&H, sizeof(H));
  // The image ID field is skipped unread.
  AHandle.Seek(H.IDLength, ioSeekCurrent);

  const TImageFormat LFormat = ChooseFormat(H);
  if (LFormat == TImageFormat::Unknown)
    throw EImagingError(Format("Unsupported TGA pixel size: %d bits.", H.PixelSize));
  if (H.Width == 0 || H.Height == 0) throw EImagingError("Invalid TGA header: width or height is 0.");
  const int32_t LBpp = GetFormatDesc(LFormat)->BytesPerPixel;
  const bool LRLE = H.ImageType >= 9;
  const bool LPaletted = H.ImageType == 1 || H.ImageType == 9;

  // Refuse sizes the data cannot hold before allocating anything.
  const int64_t LColorMapBytes = static_cast<int64_t>(H.ColorMapLength) * (H.ColorEntrySize / 8);
  const int64_t LPixels = static_cast<int64_t>(H.Width) * H.Height;
  // The least data the header allows: palette bytes plus either the raw pixels or, for RLE, one
  // full 128-pixel run packet per 128 pixels. A 300x1 24-bit RLE image needs 3 packets of 4 bytes,
  // 12 bytes.
  const int64_t LMinimum = LColorMapBytes + (LRLE ? (LPixels + 127) / 128 * (1 + LBpp) : LPixels * LBpp);
  const int64_t LRemaining = AHandle.Remaining();
  if (LMinimum > LRemaining)
    throw EImagingError(Format("Image data is truncated: at least %d bytes needed, %d present.", LMinimum,
                               LRemaining));

  CreateImage(H.Width, H.Height, LFormat, LImage);
  if (H.ColorMapType == 1) {
    if (LPaletted)
      ReadPalette(AHandle, H, LImage);
    else
      AHandle.Seek(LColorMapBytes, ioSeekCurrent);  // a colour map the pixels do not use
  }
  if (LRLE)
    DecodeRLE(AHandle, LImage, LBpp);
  else
    AHandle.ReadExact(LImage.Bits, LImage.Size);

  // A 16-bit image in which no pixel sets the attribute bit is read as having no alpha, so it does
  // not come out fully transparent.
  if (LImage.Format == TImageFormat::A1R5G5B5 && !HasAnyAlphaBit(LImage)) LImage.Format = TImageFormat::X1R5G5B5;
  SkipTrailingStructures(AHandle);
  // Without the top-to-bottom bit the bottom row is stored first, so the image is flipped to put
  // row 0 on top.
  if (!(H.Desc & TopToBottom)) MirrorImageVertically(LImage);
  if (H.Desc & RightToLeft) MirrorImageHorizontally(LImage);
  return true;
}

// Picks the nearest format the writer stores: gray with alpha widens to A8R8G8B8 because A8Gray8
// is not among the supported formats, and any other packed format becomes A1R5G5B5.
void TTargaFileFormat::ConvertToAccepted(TImageData& AImage, const TImageFormatDesc& ADesc) {
  using F = TImageFormat;
  F LTarget;
  if (ADesc.HasGray)
    LTarget = ADesc.HasAlpha ? F::A8R8G8B8 : F::Gray8;
  else if (ADesc.IsIndexed)
    LTarget = F::Index8;
  else if (ADesc.HasAlpha)
    LTarget = F::A8R8G8B8;
  else if (ADesc.IsPacked)
    LTarget = F::A1R5G5B5;
  else
    LTarget = F::R8G8B8;
  ConvertImageFormat(AImage, LTarget);
}

// Per row, a raw packet takes the leading pixels that each differ from their right neighbour, up
// to 128; when the first pixel equals the next, a run packet repeats it up to 128 times. Row A A A
// B gives header 0x82 with A, then header 0x00 with B.
std::vector<uint8_t> EncodeTargaRLE(const TImageData& AImage) {
  const TImageFormatDesc& D = *GetFormatDesc(AImage.Format);
  const size_t B = static_cast<size_t>(D.BytesPerPixel);
  std::vector<uint8_t> LOut;
  // Room for the raw size plus one header per row; the vector still grows if a row needs more.
  LOut.reserve(static_cast<size_t>(AImage.Size) + static_cast<size_t>(AImage.Height));
  const auto LSame = [B](const uint8_t* P, const uint8_t* Q) { return std::memcmp(P, Q, B) == 0; };
  for (int32_t Y = 0; Y < AImage.Height; ++Y) {
    const uint8_t* LRow = AImage.Bits + static_cast<size_t>(Y) * static_cast<size_t>(AImage.Width) * B;
    int32_t X = 0;
    while (X < AImage.Width) {
      const int32_t R = AImage.Width - X;
      const uint8_t* P = LRow + static_cast<size_t>(X) * B;
      int32_t LDiff = 0;
      // A lone last pixel of the row goes out as a one-pixel raw packet.
      if (R == 1) {
        LDiff = 1;
      } else {
        while (LDiff < R - 1 && LDiff < 128 && !LSame(P + LDiff * B, P + (LDiff + 1) * B)) ++LDiff;
      }
      int32_t LSameCount = 1;
      while (LSameCount < R && LSameCount < 128 && LSame(P, P + LSameCount * B)) ++LSameCount;
      if (LDiff > 0) {
        LOut.push_back(static_cast<uint8_t>(LDiff - 1));
        LOut.insert(LOut.end(), P, P + static_cast<size_t>(LDiff) * B);
        X += LDiff;
      } else {
        LOut.push_back(static_cast<uint8_t>((LSameCount - 1) | 0x80));
        LOut.insert(LOut.end(), P, P + B);
        X += LSameCount;
      }
    }
  }
  return LOut;
}

bool TTargaFileFormat::WriteImages(const TImageIO& AHandle, const TDynImageDataArray& AImages, int32_t AIndex) {
  TCompatibleImage LHolder;
  // MakeCompatible puts a converted copy into LHolder when the format needs it; on failure nothing
  // is written.
  if (!MakeCompatible(AImages[static_cast<size_t>(AIndex)], LHolder)) return false;
  const TImageData& LCompatible = LHolder.Image;
  // The header holds 16-bit sizes: a larger image cannot be stored.
  if (LCompatible.Width > 0xFFFF || LCompatible.Height > 0xFFFF)
    throw EImagingError(Format("Image of %dx%d pixels is too large for a TGA file (65535 at most).",
                               LCompatible.Width, LCompatible.Height));
  const TImageFormatDesc& D = *GetFormatDesc(LCompatible.Format);
  const bool LRLE = FUseRLE != 0;
  TTargaHeader H{};
  H.ColorMapType = D.PaletteEntries > 0 ? 1 : 0;
  // Colour-mapped images become type 1, gray 3 and the rest 2; adding 8 gives the RLE types 9 to
  // 11 that ReadImages decodes.
  H.ImageType = static_cast<uint8_t>(D.IsIndexed ? 1 : D.HasGray ? 3 : 2);
  if (LRLE) H.ImageType = static_cast<uint8_t>(H.ImageType + 8);
  H.ColorMapLength = static_cast<uint16_t>(D.PaletteEntries);
  // Palette entries are written as 24 bits, the first three bytes of each TColor32Rec (B, G, R);
  // the alpha byte is not stored.
  H.ColorEntrySize = D.PaletteEntries > 0 ? 24 : 0;
  H.Width = static_cast<uint16_t>(LCompatible.Width);
  H.Height = static_cast<uint16_t>(LCompatible.Height);
  H.PixelSize = static_cast<uint8_t>(D.BytesPerPixel * 8);
  // Rows are written top row first, so a reader needs no flip; the low descriptor bits give the
  // alpha bits, 8 for A8R8G8B8 and 1 for A1R5G5B5.
  H.Desc = TopToBottom;
  if (LCompatible.Format == TImageFormat::A8R8G8B8) H.Desc |= 8;
  if (LCompatible.Format == TImageFormat::A1R5G5B5) H.Desc |= 1;
  AHandle.WriteExact(&H, sizeof(H));
  if (D.PaletteEntries > 0) {
    std::vector<uint8_t> LMap(static_cast<size_t>(D.PaletteEntries) * 3);
    for (int32_t I = 0; I < D.PaletteEntries; ++I) std::memcpy(&LMap[static_cast<size_t>(I) * 3], &LCompatible.Palette[I], 3);
    AHandle.WriteExact(LMap.data(), static_cast<int64_t>(LMap.size()));
  }
  if (LRLE) {
    const std::vector<uint8_t> LData = EncodeTargaRLE(LCompatible);
    AHandle.WriteExact(LData.data(), static_cast<int64_t>(LData.size()));
  } else {
    AHandle.WriteExact(LCompatible.Bits, LCompatible.Size);
  }
  return true;
}

void InitializeImagingTGA() { RegisterFileFormat<TTargaFileFormat>(); }
void FinalizeImagingTGA() { UnregisterFileFormats<TTargaFileFormat>(); }

}  // namespace vantrel
