// TIFF files made by the tests with libtiff, in the layouts modelling tools write, and a
// hand-made one whose header claims what its data does not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::testing {

enum class TTiffKind : uint8_t { RGB, RGBA, Gray, Palette, RGB16 };
enum class TTiffCompression : uint8_t { None, LZW, Deflate, PackBits };

struct TTiffLayout {
  TTiffKind Kind = TTiffKind::RGB;
  TTiffCompression Compression = TTiffCompression::None;
  bool Tiled = false;      // 16 x 16 tiles instead of strips
  bool BigEndian = false;  // "MM" byte order
  bool BigTiff = false;    // 64-bit offsets
  bool BottomUp = false;   // rows stored from the bottom (orientation bottom-left)
  std::string Name() const;
};

// Writes a AWidth x AHeight picture whose pixel (x, y), top row first, is APixel(x, y)
// as ARGB (alpha kept only by RGBA, the colour reduced to grey or to the palette's four
// colours red, green, blue and white by those kinds). Returns false when libtiff fails.
bool WriteTiffFile(const std::string& AFile, int AWidth, int AHeight,
                   const std::function<uint32_t(int X, int Y)>& APixel, const TTiffLayout& ALayout = {});

// A little-endian 8-bit grey TIFF whose header claims AWidth x AHeight pixels in one
// strip of AStripBytes bytes at offset 8, followed by AData as the data present.
std::vector<uint8_t> ClaimingTiff(uint32_t AWidth, uint32_t AHeight, uint32_t AStripBytes,
                                  const std::vector<uint8_t>& AData);

// What a file of AKind holds for AColor (ARGB), as the test pictures reduce it.
uint32_t TiffStoredColor(TTiffKind AKind, uint32_t AColor);

std::vector<uint8_t> ReadFileBytes(const std::string& AFile);

}  // namespace vantrel::testing
