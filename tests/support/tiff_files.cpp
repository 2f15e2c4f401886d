/*
 * Writes TIFF files for tests. WriteTiffFile drives libtiff to write a picture in the layout a
 * TTiffLayout describes, and ClaimingTiff builds the bytes of a small TIFF by hand. WriteTiffFile
 * reduces colours with Grey and PaletteIndex over the four-colour CPalette, the same reductions
 * TiffStoredColor applies, so a test can predict what a reader should return.
 */
#include "support/tiff_files.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace vantrel::testing {

namespace {

struct TTiffCloser {
  void operator()(TIFF* ATiff) const { TIFFClose(ATiff); }
};

constexpr uint32_t CPalette[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

int Channel(uint32_t AColor, int AShift) { return int((AColor >> AShift) & 0xFF); }

// Picks the nearest palette entry by squared RGB distance, ignoring alpha; the strict < keeps the
// lower index on a tie. E.g. 0xFF800000 lies 127² = 16129 from red and further from the others, so
// it maps to 0.
int PaletteIndex(uint32_t AColor) {
  int LBest = 0, LBestDistance = 1 << 30;
  for (int I = 0; I < 4; ++I) {
    int LDistance = 0;
    for (int LShift : {16, 8, 0}) {
      const int D = Channel(AColor, LShift) - Channel(CPalette[I], LShift);
      LDistance += D * D;
    }
    if (LDistance < LBestDistance) LBest = I, LBestDistance = LDistance;
  }
  return LBest;
}

// Weights the channels 299, 587 and 114 per thousand, and +500 rounds to the nearest value: pure
// red gives (255·299+500)/1000 = 76.
int Grey(uint32_t AColor) {
  return (Channel(AColor, 16) * 299 + Channel(AColor, 8) * 587 + Channel(AColor, 0) * 114 + 500) / 1000;
}

// Appends the low ABytes bytes of AValue, least significant first.
void PutLE(std::vector<uint8_t>& AOut, uint32_t AValue, int ABytes) {
  for (int I = 0; I < ABytes; ++I) AOut.push_back(uint8_t(AValue >> (8 * I)));
}

}  // namespace

std::string TTiffLayout::Name() const {
  static const char* const CKinds[] = {"RGB", "RGBA", "Gray", "Palette", "RGB16"};
  static const char* const CCompressions[] = {"", "_LZW", "_Deflate", "_PackBits"};
  // The tables are indexed by enum value, so their order must match TTiffKind and
  // TTiffCompression; e.g. Gray, LZW and tiled gives Gray_LZW_Tiled.
  return std::string(CKinds[int(Kind)]) + CCompressions[int(Compression)] + (Tiled ? "_Tiled" : "") +
         (BigEndian ? "_BigEndian" : "") + (BigTiff ? "_BigTiff" : "") + (BottomUp ? "_BottomUp" : "");
}

uint32_t TiffStoredColor(TTiffKind AKind, uint32_t AColor) {
  switch (AKind) {
    case TTiffKind::RGBA:
      return AColor;
    case TTiffKind::Gray: {
      const uint32_t G = uint32_t(Grey(AColor));
      return 0xFF000000 | G << 16 | G << 8 | G;
    }
    case TTiffKind::Palette:
      return CPalette[PaletteIndex(AColor)];
    default:
      // RGB and RGB16 do not store alpha, so the stored colour is forced opaque.
      return AColor | 0xFF000000;
  }
}

bool WriteTiffFile(const std::string& AFile, int AWidth, int AHeight,
                   const std::function<uint32_t(int X, int Y)>& APixel, const TTiffLayout& ALayout) {
  // In libtiff's mode string, w writes, b or l picks the byte order, and 8 makes a BigTIFF.
  std::string LMode = "w";
  LMode += ALayout.BigEndian ? "b" : "l";
  if (ALayout.BigTiff) LMode += "8";
  std::unique_ptr<TIFF, TTiffCloser> LTiff(TIFFOpen(AFile.c_str(), LMode.c_str()));
  if (!LTiff) return false;
  TIFF* T = LTiff.get();
  const TTiffKind K = ALayout.Kind;
  // RGBA has 4 samples, RGB and RGB16 have 3, and Gray and Palette have 1.
  const uint16_t LSamples = K == TTiffKind::RGBA ? 4 : (K == TTiffKind::RGB || K == TTiffKind::RGB16) ? 3 : 1;
  const uint16_t LBits = K == TTiffKind::RGB16 ? 16 : 8;
  TIFFSetField(T, TIFFTAG_IMAGEWIDTH, uint32_t(AWidth));
  TIFFSetField(T, TIFFTAG_IMAGELENGTH, uint32_t(AHeight));
  TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, LSamples);
  TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, LBits);
  TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(T, TIFFTAG_ORIENTATION, ALayout.BottomUp ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
  static const uint16_t CCompression[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                          COMPRESSION_PACKBITS};
  TIFFSetField(T, TIFFTAG_COMPRESSION, CCompression[int(ALayout.Compression)]);
  if (K == TTiffKind::Gray) {
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  } else if (K == TTiffKind::Palette) {
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // An 8-bit palette needs 256 colormap entries per channel; only the first four are filled and
    // the rest stay 0. The factor 257 spreads 0..255 over 0..65535, so 0xFF becomes 0xFFFF.
    std::vector<uint16_t> LRed(256), LGreen(256), LBlue(256);
    for (int I = 0; I < 4; ++I) {
      LRed[I] = uint16_t(Channel(CPalette[I], 16) * 257);
      LGreen[I] = uint16_t(Channel(CPalette[I], 8) * 257);
      LBlue[I] = uint16_t(Channel(CPalette[I], 0) * 257);
    }
    TIFFSetField(T, TIFFTAG_COLORMAP, LRed.data(), LGreen.data(), LBlue.data());
  } else {
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  if (K == TTiffKind::RGBA) {
    const uint16_t LExtra = EXTRASAMPLE_UNASSALPHA;
    // Marks the fourth sample as unassociated alpha, so colours are stored without premultiplying.
    TIFFSetField(T, TIFFTAG_EXTRASAMPLES, 1, &LExtra);
  }
  // One stored row's samples for picture row AY.
  const int LBytesPerPixel = LSamples * LBits / 8;
  auto Row = [&](int AY, uint8_t* AOut) {
    // Bottom-up files store the last picture row first: with AHeight 4, stored row 0 takes picture
    // row 3.
    const int LY = ALayout.BottomUp ? AHeight - 1 - AY : AY;
    for (int X = 0; X < AWidth; ++X) {
      const uint32_t C = APixel(X, LY);
      uint8_t* P = AOut + X * LBytesPerPixel;
      switch (K) {
        case TTiffKind::Gray:
          P[0] = uint8_t(Grey(C));
          break;
        case TTiffKind::Palette:
          P[0] = uint8_t(PaletteIndex(C));
          break;
        case TTiffKind::RGB16:
          for (int S = 0; S < 3; ++S) {
            const uint16_t V = uint16_t(Channel(C, 16 - 8 * S) * 257);
            std::memcpy(P + 2 * S, &V, 2);  // libtiff takes samples in the machine's order
          }
          break;
        default:
          P[0] = uint8_t(Channel(C, 16));
          P[1] = uint8_t(Channel(C, 8));
          P[2] = uint8_t(Channel(C, 0));
          if (K == TTiffKind::RGBA) P[3] = uint8_t(Channel(C, 24));
      }
    }
  };
  std::vector<uint8_t> LRow(size_t(AWidth) * LBytesPerPixel);
  if (!ALayout.Tiled) {
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
    for (int Y = 0; Y < AHeight; ++Y) {
      Row(Y, LRow.data());
      if (TIFFWriteScanline(T, LRow.data(), uint32_t(Y), 0) < 0) return false;
    }
    return true;
  }
  constexpr int CTile = 16;
  TIFFSetField(T, TIFFTAG_TILEWIDTH, uint32_t(CTile));
  TIFFSetField(T, TIFFTAG_TILELENGTH, uint32_t(CTile));
  std::vector<uint8_t> LTile(size_t(CTile) * CTile * LBytesPerPixel);
  for (int TY = 0; TY < AHeight; TY += CTile)
    for (int TX = 0; TX < AWidth; TX += CTile) {
      // Zeroing pads the parts of edge tiles that lie beyond the picture.
      std::fill(LTile.begin(), LTile.end(), 0);
      for (int Y = TY; Y < std::min(TY + CTile, AHeight); ++Y) {
        Row(Y, LRow.data());
        // Edge tiles copy only the pixels left in the row: with width 20, the tile at TX 16 takes
        // 4.
        const int LCount = std::min(CTile, AWidth - TX);
        std::memcpy(&LTile[size_t(Y - TY) * CTile * LBytesPerPixel], &LRow[size_t(TX) * LBytesPerPixel],
                    size_t(LCount) * LBytesPerPixel);
      }
      if (TIFFWriteTile(T, LTile.data(), uint32_t(TX), uint32_t(TY), 0, 0) < 0) return false;
    }
  return true;
}

std::vector<uint8_t> ClaimingTiff(uint32_t AWidth, uint32_t AHeight, uint32_t AStripBytes,
                                  const std::vector<uint8_t>& AData) {
  constexpr uint16_t CShort = 3, CLong = 4;
  // The entries are in ascending tag order, as TIFF requires. They give width and height, 8 bits
  // per sample, compression 1 (none), photometric 1 (min-is-black), the strip offset, one sample,
  // all rows in one strip, and the claimed strip byte count.
  const std::pair<uint16_t, std::pair<uint16_t, uint32_t>> LEntries[] = {
      {256, {CLong, AWidth}},        {257, {CLong, AHeight}}, {258, {CShort, 8}}, {259, {CShort, 1}},
      {262, {CShort, 1}},            {273, {CLong, 0}},       {277, {CShort, 1}}, {278, {CLong, AHeight}},
      {279, {CLong, AStripBytes}},
  };
  // The 8-byte header, the 2-byte entry count, 9 entries of 12 bytes and the 4-byte next-directory
  // offset put the strip data at byte 122.
  const uint32_t LDataOffset = 8 + 2 + uint32_t(std::size(LEntries)) * 12 + 4;
  std::vector<uint8_t> LOut = {'I', 'I', 42, 0};
  PutLE(LOut, 8, 4);
  PutLE(LOut, uint32_t(std::size(LEntries)), 2);
  for (const auto& [LTag, LValue] : LEntries) {
    PutLE(LOut, LTag, 2);
    PutLE(LOut, LValue.first, 2);
    PutLE(LOut, 1, 4);
    // StripOffsets (273) gets the computed data offset. A SHORT value fills 2 of the 4 value
    // bytes, and the next line pads the rest with zeros.
    PutLE(LOut, LTag == 273 ? LDataOffset : LValue.second, LValue.first == CShort ? 2 : 4);
    if (LValue.first == CShort) PutLE(LOut, 0, 2);
  }
  // A zero next-directory offset ends the directory chain.
  PutLE(LOut, 0, 4);
  LOut.insert(LOut.end(), AData.begin(), AData.end());
  return LOut;
}

std::vector<uint8_t> ReadFileBytes(const std::string& AFile) {
  std::ifstream LIn(AFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(LIn), std::istreambuf_iterator<char>()};
}

}  // namespace vantrel::testing
