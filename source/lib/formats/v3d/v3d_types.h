// The header of the engine's own model files (".v3d"): 32 bytes, little-endian, then
// one body holding the whole model definition as JSON text or BSON, optionally zlib.
//
//   offset  size  field
//        0    10  "Vantrel3D " (the magic, ending in a blank)
//       12     4  version, 4
//       16     8  time stamp: days since 1899-12-30, local time
//       24     4  body format: 0 BSON, 1 JSON
//       28     1  options: 1 None, 2 Zipped, 4 Beautified, 8 FastestCompression, 16 MaxCompression
// The bytes 10-11 and 29-31 are reserved (written as zeros).
#pragma once

#include <array>
#include <cstdint>

#include "platform/rtl/set.h"

namespace vantrel {

enum class TVantrelV3DFormat : uint32_t { BSONFormat = 0, JSONFormat = 1 };
enum class TVantrelV3DOption : uint8_t { None, Zipped, Beautified, FastestCompression, MaxCompression };
using TVantrelV3DOptions = TSet<TVantrelV3DOption>;

inline constexpr char V3DMagic[] = "Vantrel3D ";
inline constexpr uint32_t V3DVersion = 4;
inline constexpr int V3DHeaderSize = 32;

struct TVantrelV3DHeader {
  std::array<char, 10> Exporter{};
  std::array<uint8_t, 2> Reserved1{};
  uint32_t Version = 0;
  double Timestamp = 0;
  uint32_t Format = 0;
  uint8_t Options = 0;
  std::array<uint8_t, 3> Reserved2{};

  // The magic, version 4, the current local time, AFormat, and [Zipped] or no options.
  static TVantrelV3DHeader Create(bool AZipped, TVantrelV3DFormat AFormat);

  TVantrelV3DOptions GetOptions() const { return TVantrelV3DOptions::FromBits(Options); }
  void SetOptions(TVantrelV3DOptions AValue) { Options = uint8_t(AValue.Bits()); }
};
static_assert(sizeof(TVantrelV3DHeader) == V3DHeaderSize, "the V3D header is 32 bytes");

}  // namespace vantrel
