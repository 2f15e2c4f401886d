// Colours: TAlphaColor packs alpha, red, green and blue into 32 bits (alpha in the top
// byte, 0xAARRGGBB); TAlphaColorF holds the four channels as floats, nominally 0..1.
#pragma once

#include <cmath>
#include <cstdint>

namespace vantrel {

using TAlphaColor = uint32_t;

// Channels are held in R, G, B, A order, while the packed form puts alpha in the top byte, so
// conversions reorder the channels rather than copy them.
struct TAlphaColorF {
  // All channels start at zero, so a default-constructed value is transparent black and packs to
  // TAlphaColors::Null.
  float R = 0;
  float G = 0;
  float B = 0;
  float A = 0;

  constexpr TAlphaColorF() = default;
  // Alpha defaults to 1, so three channels give an opaque colour: TAlphaColorF(1, 0, 0) packs to
  // 0xFFFF0000, the value of TAlphaColors::Red.
  constexpr TAlphaColorF(float AR, float AG, float AB, float AA = 1) : R(AR), G(AG), B(AB), A(AA) {}
  // Each channel of the packed colour divided by 255.
  static constexpr TAlphaColorF Create(TAlphaColor AColor) {
    // Each byte is shifted down and masked; alpha needs no mask because a shift by 24 leaves only
    // the top byte. Example: 0x80FF0000 gives R = 1, G = B = 0 and A = 128/255, about 0.502.
    return {float((AColor >> 16) & 0xFF) / 255.0f, float((AColor >> 8) & 0xFF) / 255.0f,
             float(AColor & 0xFF) / 255.0f, float(AColor >> 24) / 255.0f};
  }

  // Each channel as Round(v * 255) (halves to even), keeping its low 8 bits: values outside
  // 0..1 are not clamped.
  TAlphaColor ToAlphaColor() const {
    // Worked rounding: 0.5 * 255 = 127.5 becomes 128, and 1.2 * 255 = 306 keeps its low byte, 50,
    // so out-of-range channels wrap instead of saturating. A value from Create packs back to its
    // original bytes, since n / 255 * 255 lands within rounding error of n.
    return (Channel(A) << 24) | (Channel(R) << 16) | (Channel(G) << 8) | Channel(B);
  }
  // Each channel equal within 1/65535.
  bool operator==(const TAlphaColorF& C) const {
    // 1/65535 is far below 1/255, the gap between adjacent byte values, so colours made by Create
    // from different packed values never compare equal.
    constexpr float Tolerance = 1.0f / 65535.0f;
    // Because this is a tolerance test, equality is not transitive: a == b and b == c can both
    // hold while a != c.
    return std::fabs(R - C.R) <= Tolerance && std::fabs(G - C.G) <= Tolerance &&
           std::fabs(B - C.B) <= Tolerance && std::fabs(A - C.A) <= Tolerance;
  }

 private:
  // Converting to int64_t first lets a negative product wrap before the mask: -0.1 * 255 = -25.5
  // becomes -26, and its low byte is 230. Converting a negative float straight to an unsigned type
  // would be undefined.
  static TAlphaColor Channel(float V) { return TAlphaColor(int64_t(std::nearbyint(V * 255.0f))) & 0xFF; }
};

// Channels of a packed colour.
constexpr uint8_t AlphaOf(TAlphaColor C) { return uint8_t(C >> 24); }
// The narrowing cast keeps only the low byte, so no mask is needed: RedOf(0x80FF2040) is 0xFF.
constexpr uint8_t RedOf(TAlphaColor C) { return uint8_t(C >> 16); }
constexpr uint8_t GreenOf(TAlphaColor C) { return uint8_t(C >> 8); }
constexpr uint8_t BlueOf(TAlphaColor C) { return uint8_t(C); }
// Arguments come in R, G, B order with alpha last and opaque by default, so MakeAlphaColor(0x12,
// 0x34, 0x56) is 0xFF123456.
constexpr TAlphaColor MakeAlphaColor(uint8_t AR, uint8_t AG, uint8_t AB, uint8_t AA = 0xFF) {
  // Each byte is widened to TAlphaColor before shifting; a uint8_t would be promoted to int, and
  // shifting 0x80 or more left by 24 would overflow its sign bit.
  return (TAlphaColor(AA) << 24) | (TAlphaColor(AR) << 16) | (TAlphaColor(AG) << 8) | TAlphaColor(AB);
}

// Named opaque colours (the web's colour names), plus the transparent Null.
namespace TAlphaColors {
// Null is the only constant here whose alpha byte is not 0xFF; it differs from Black only in that
// byte.
inline constexpr TAlphaColor Null = 0x00000000;
inline constexpr TAlphaColor Aliceblue = 0xFFF0F8FF;
inline constexpr TAlphaColor Antiquewhite = 0xFFFAEBD7;
// Aqua and Cyan hold the same value, as do Fuchsia and Magenta and every gray/grey spelling pair,
// so a value cannot be mapped back to one name.
inline constexpr TAlphaColor Aqua = 0xFF00FFFF;
inline constexpr TAlphaColor Aquamarine = 0xFF7FFFD4;
inline constexpr TAlphaColor Azure = 0xFFF0FFFF;
inline constexpr TAlphaColor Beige = 0xFFF5F5DC;
inline constexpr TAlphaColor Bisque = 0xFFFFE4C4;
inline constexpr TAlphaColor Black = 0xFF000000;
inline constexpr TAlphaColor Blanchedalmond = 0xFFFFEBCD;
inline constexpr TAlphaColor Blue = 0xFF0000FF;
inline constexpr TAlphaColor Blueviolet = 0xFF8A2BE2;
inline constexpr TAlphaColor Brown = 0xFFA52A2A;
inline constexpr TAlphaColor Burlywood = 0xFFDEB887;
inline constexpr TAlphaColor Cadetblue = 0xFF5F9EA0;
inline constexpr TAlphaColor Chartreuse = 0xFF7FFF00;
inline constexpr TAlphaColor Chocolate = 0xFFD2691E;
inline constexpr TAlphaColor Coral = 0xFFFF7F50;
inline constexpr TAlphaColor Cornflowerblue = 0xFF6495ED;
inline constexpr TAlphaColor Cornsilk = 0xFFFFF8DC;
inline constexpr TAlphaColor Crimson = 0xFFDC143C;
inline constexpr TAlphaColor Cyan = 0xFF00FFFF;
inline constexpr TAlphaColor Darkblue = 0xFF00008B;
inline constexpr TAlphaColor Darkcyan = 0xFF008B8B;
inline constexpr TAlphaColor Darkgoldenrod = 0xFFB8860B;
// At 0xA9 per channel, Darkgray is lighter than Gray, which is 0x80 per channel.
inline constexpr TAlphaColor Darkgray = 0xFFA9A9A9;
inline constexpr TAlphaColor Darkgreen = 0xFF006400;
inline constexpr TAlphaColor Darkgrey = 0xFFA9A9A9;
inline constexpr TAlphaColor Darkkhaki = 0xFFBDB76B;
inline constexpr TAlphaColor Darkmagenta = 0xFF8B008B;
inline constexpr TAlphaColor Darkolivegreen = 0xFF556B2F;
inline constexpr TAlphaColor Darkorange = 0xFFFF8C00;
inline constexpr TAlphaColor Darkorchid = 0xFF9932CC;
inline constexpr TAlphaColor Darkred = 0xFF8B0000;
inline constexpr TAlphaColor Darksalmon = 0xFFE9967A;
inline constexpr TAlphaColor Darkseagreen = 0xFF8FBC8F;
inline constexpr TAlphaColor Darkslateblue = 0xFF483D8B;
inline constexpr TAlphaColor Darkslategray = 0xFF2F4F4F;
inline constexpr TAlphaColor Darkslategrey = 0xFF2F4F4F;
inline constexpr TAlphaColor Darkturquoise = 0xFF00CED1;
inline constexpr TAlphaColor Darkviolet = 0xFF9400D3;
inline constexpr TAlphaColor Deeppink = 0xFFFF1493;
inline constexpr TAlphaColor Deepskyblue = 0xFF00BFFF;
inline constexpr TAlphaColor Dimgray = 0xFF696969;
inline constexpr TAlphaColor Dimgrey = 0xFF696969;
inline constexpr TAlphaColor Dodgerblue = 0xFF1E90FF;
inline constexpr TAlphaColor Firebrick = 0xFFB22222;
inline constexpr TAlphaColor Floralwhite = 0xFFFFFAF0;
inline constexpr TAlphaColor Forestgreen = 0xFF228B22;
inline constexpr TAlphaColor Fuchsia = 0xFFFF00FF;
inline constexpr TAlphaColor Gainsboro = 0xFFDCDCDC;
inline constexpr TAlphaColor Ghostwhite = 0xFFF8F8FF;
inline constexpr TAlphaColor Gold = 0xFFFFD700;
inline constexpr TAlphaColor Goldenrod = 0xFFDAA520;
inline constexpr TAlphaColor Gray = 0xFF808080;
// Green's green byte is only 0x80; the full 0xFF green is Lime.
inline constexpr TAlphaColor Green = 0xFF008000;
inline constexpr TAlphaColor Greenyellow = 0xFFADFF2F;
inline constexpr TAlphaColor Grey = 0xFF808080;
inline constexpr TAlphaColor Honeydew = 0xFFF0FFF0;
inline constexpr TAlphaColor Hotpink = 0xFFFF69B4;
inline constexpr TAlphaColor Indianred = 0xFFCD5C5C;
inline constexpr TAlphaColor Indigo = 0xFF4B0082;
inline constexpr TAlphaColor Ivory = 0xFFFFFFF0;
inline constexpr TAlphaColor Khaki = 0xFFF0E68C;
inline constexpr TAlphaColor Lavender = 0xFFE6E6FA;
inline constexpr TAlphaColor Lavenderblush = 0xFFFFF0F5;
inline constexpr TAlphaColor Lawngreen = 0xFF7CFC00;
inline constexpr TAlphaColor Lemonchiffon = 0xFFFFFACD;
inline constexpr TAlphaColor Lightblue = 0xFFADD8E6;
inline constexpr TAlphaColor Lightcoral = 0xFFF08080;
inline constexpr TAlphaColor Lightcyan = 0xFFE0FFFF;
inline constexpr TAlphaColor Lightgoldenrodyellow = 0xFFFAFAD2;
inline constexpr TAlphaColor Lightgray = 0xFFD3D3D3;
inline constexpr TAlphaColor Lightgreen = 0xFF90EE90;
inline constexpr TAlphaColor Lightgrey = 0xFFD3D3D3;
inline constexpr TAlphaColor Lightpink = 0xFFFFB6C1;
inline constexpr TAlphaColor Lightsalmon = 0xFFFFA07A;
inline constexpr TAlphaColor Lightseagreen = 0xFF20B2AA;
inline constexpr TAlphaColor Lightskyblue = 0xFF87CEFA;
inline constexpr TAlphaColor Lightslategray = 0xFF778899;
inline constexpr TAlphaColor Lightslategrey = 0xFF778899;
inline constexpr TAlphaColor Lightsteelblue = 0xFFB0C4DE;
inline constexpr TAlphaColor Lightyellow = 0xFFFFFFE0;
// Green channel at full intensity, with red and blue at zero.
inline constexpr TAlphaColor Lime = 0xFF00FF00;
inline constexpr TAlphaColor Limegreen = 0xFF32CD32;
inline constexpr TAlphaColor Linen = 0xFFFAF0E6;
inline constexpr TAlphaColor Magenta = 0xFFFF00FF;
inline constexpr TAlphaColor Maroon = 0xFF800000;
inline constexpr TAlphaColor Mediumaquamarine = 0xFF66CDAA;
inline constexpr TAlphaColor Mediumblue = 0xFF0000CD;
inline constexpr TAlphaColor Mediumorchid = 0xFFBA55D3;
inline constexpr TAlphaColor Mediumpurple = 0xFF9370DB;
inline constexpr TAlphaColor Mediumseagreen = 0xFF3CB371;
inline constexpr TAlphaColor Mediumslateblue = 0xFF7B68EE;
inline constexpr TAlphaColor Mediumspringgreen = 0xFF00FA9A;
inline constexpr TAlphaColor Mediumturquoise = 0xFF48D1CC;
inline constexpr TAlphaColor Mediumvioletred = 0xFFC71585;
inline constexpr TAlphaColor Midnightblue = 0xFF191970;
inline constexpr TAlphaColor Mintcream = 0xFFF5FFFA;
inline constexpr TAlphaColor Mistyrose = 0xFFFFE4E1;
inline constexpr TAlphaColor Moccasin = 0xFFFFE4B5;
inline constexpr TAlphaColor Navajowhite = 0xFFFFDEAD;
inline constexpr TAlphaColor Navy = 0xFF000080;
inline constexpr TAlphaColor Oldlace = 0xFFFDF5E6;
inline constexpr TAlphaColor Olive = 0xFF808000;
inline constexpr TAlphaColor Olivedrab = 0xFF6B8E23;
inline constexpr TAlphaColor Orange = 0xFFFFA500;
inline constexpr TAlphaColor Orangered = 0xFFFF4500;
inline constexpr TAlphaColor Orchid = 0xFFDA70D6;
inline constexpr TAlphaColor Palegoldenrod = 0xFFEEE8AA;
inline constexpr TAlphaColor Palegreen = 0xFF98FB98;
inline constexpr TAlphaColor Paleturquoise = 0xFFAFEEEE;
inline constexpr TAlphaColor Palevioletred = 0xFFDB7093;
inline constexpr TAlphaColor Papayawhip = 0xFFFFEFD5;
inline constexpr TAlphaColor Peachpuff = 0xFFFFDAB9;
inline constexpr TAlphaColor Peru = 0xFFCD853F;
inline constexpr TAlphaColor Pink = 0xFFFFC0CB;
inline constexpr TAlphaColor Plum = 0xFFDDA0DD;
inline constexpr TAlphaColor Powderblue = 0xFFB0E0E6;
inline constexpr TAlphaColor Purple = 0xFF800080;
inline constexpr TAlphaColor Red = 0xFFFF0000;
inline constexpr TAlphaColor Rosybrown = 0xFFBC8F8F;
inline constexpr TAlphaColor Royalblue = 0xFF4169E1;
inline constexpr TAlphaColor Saddlebrown = 0xFF8B4513;
inline constexpr TAlphaColor Salmon = 0xFFFA8072;
inline constexpr TAlphaColor Sandybrown = 0xFFF4A460;
inline constexpr TAlphaColor Seagreen = 0xFF2E8B57;
inline constexpr TAlphaColor Seashell = 0xFFFFF5EE;
inline constexpr TAlphaColor Sienna = 0xFFA0522D;
inline constexpr TAlphaColor Silver = 0xFFC0C0C0;
inline constexpr TAlphaColor Skyblue = 0xFF87CEEB;
inline constexpr TAlphaColor Slateblue = 0xFF6A5ACD;
inline constexpr TAlphaColor Slategray = 0xFF708090;
inline constexpr TAlphaColor Slategrey = 0xFF708090;
inline constexpr TAlphaColor Snow = 0xFFFFFAFA;
inline constexpr TAlphaColor Springgreen = 0xFF00FF7F;
inline constexpr TAlphaColor Steelblue = 0xFF4682B4;
inline constexpr TAlphaColor Tan = 0xFFD2B48C;
inline constexpr TAlphaColor Teal = 0xFF008080;
inline constexpr TAlphaColor Thistle = 0xFFD8BFD8;
inline constexpr TAlphaColor Tomato = 0xFFFF6347;
inline constexpr TAlphaColor Turquoise = 0xFF40E0D0;
inline constexpr TAlphaColor Violet = 0xFFEE82EE;
inline constexpr TAlphaColor Wheat = 0xFFF5DEB3;
// All four bytes are set; as a float colour this is (1, 1, 1, 1).
inline constexpr TAlphaColor White = 0xFFFFFFFF;
inline constexpr TAlphaColor Whitesmoke = 0xFFF5F5F5;
inline constexpr TAlphaColor Yellow = 0xFFFFFF00;
inline constexpr TAlphaColor Yellowgreen = 0xFF9ACD32;
}  // namespace TAlphaColors

}  // namespace vantrel
