// Colour names.
#include "platform/fmx/ui_consts.h"

#include <cstdint>

#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// One row of the table that is searched in both directions: text to colour and colour to text.
struct TColorName {
  // The colour's name without the "cla" prefix.
  const char* Name;
  TAlphaColor Color;
};

// In the order of TAlphaColors: where two names share a value the first one is written.
constexpr TColorName CColorNames[] = {
    {"Null", TAlphaColors::Null},
    {"Aliceblue", TAlphaColors::Aliceblue},
    {"Antiquewhite", TAlphaColors::Antiquewhite},
    {"Aqua", TAlphaColors::Aqua},
    {"Aquamarine", TAlphaColors::Aquamarine},
    {"Azure", TAlphaColors::Azure},
    {"Beige", TAlphaColors::Beige},
    {"Bisque", TAlphaColors::Bisque},
    {"Black", TAlphaColors::Black},
    {"Blanchedalmond", TAlphaColors::Blanchedalmond},
    {"Blue", TAlphaColors::Blue},
    {"Blueviolet", TAlphaColors::Blueviolet},
    {"Brown", TAlphaColors::Brown},
    {"Burlywood", TAlphaColors::Burlywood},
    {"Cadetblue", TAlphaColors::Cadetblue},
    {"Chartreuse", TAlphaColors::Chartreuse},
    {"Chocolate", TAlphaColors::Chocolate},
    {"Coral", TAlphaColors::Coral},
    {"Cornflowerblue", TAlphaColors::Cornflowerblue},
    {"Cornsilk", TAlphaColors::Cornsilk},
    {"Crimson", TAlphaColors::Crimson},
    {"Cyan", TAlphaColors::Cyan},
    {"Darkblue", TAlphaColors::Darkblue},
    {"Darkcyan", TAlphaColors::Darkcyan},
    {"Darkgoldenrod", TAlphaColors::Darkgoldenrod},
    {"Darkgray", TAlphaColors::Darkgray},
    {"Darkgreen", TAlphaColors::Darkgreen},
    {"Darkgrey", TAlphaColors::Darkgrey},
    {"Darkkhaki", TAlphaColors::Darkkhaki},
    {"Darkmagenta", TAlphaColors::Darkmagenta},
    {"Darkolivegreen", TAlphaColors::Darkolivegreen},
    {"Darkorange", TAlphaColors::Darkorange},
    {"Darkorchid", TAlphaColors::Darkorchid},
    {"Darkred", TAlphaColors::Darkred},
    {"Darksalmon", TAlphaColors::Darksalmon},
    {"Darkseagreen", TAlphaColors::Darkseagreen},
    {"Darkslateblue", TAlphaColors::Darkslateblue},
    {"Darkslategray", TAlphaColors::Darkslategray},
    {"Darkslategrey", TAlphaColors::Darkslategrey},
    {"Darkturquoise", TAlphaColors::Darkturquoise},
    {"Darkviolet", TAlphaColors::Darkviolet},
    {"Deeppink", TAlphaColors::Deeppink},
    {"Deepskyblue", TAlphaColors::Deepskyblue},
    {"Dimgray", TAlphaColors::Dimgray},
    {"Dimgrey", TAlphaColors::Dimgrey},
    {"Dodgerblue", TAlphaColors::Dodgerblue},
    {"Firebrick", TAlphaColors::Firebrick},
    {"Floralwhite", TAlphaColors::Floralwhite},
    {"Forestgreen", TAlphaColors::Forestgreen},
    {"Fuchsia", TAlphaColors::Fuchsia},
    {"Gainsboro", TAlphaColors::Gainsboro},
    {"Ghostwhite", TAlphaColors::Ghostwhite},
    {"Gold", TAlphaColors::Gold},
    {"Goldenrod", TAlphaColors::Goldenrod},
    {"Gray", TAlphaColors::Gray},
    {"Green", TAlphaColors::Green},
    {"Greenyellow", TAlphaColors::Greenyellow},
    {"Grey", TAlphaColors::Grey},
    {"Honeydew", TAlphaColors::Honeydew},
    {"Hotpink", TAlphaColors::Hotpink},
    {"Indianred", TAlphaColors::Indianred},
    {"Indigo", TAlphaColors::Indigo},
    {"Ivory", TAlphaColors::Ivory},
    {"Khaki", TAlphaColors::Khaki},
    {"Lavender", TAlphaColors::Lavender},
    {"Lavenderblush", TAlphaColors::Lavenderblush},
    {"Lawngreen", TAlphaColors::Lawngreen},
    {"Lemonchiffon", TAlphaColors::Lemonchiffon},
    {"Lightblue", TAlphaColors::Lightblue},
    {"Lightcoral", TAlphaColors::Lightcoral},
    {"Lightcyan", TAlphaColors::Lightcyan},
    {"Lightgoldenrodyellow", TAlphaColors::Lightgoldenrodyellow},
    {"Lightgray", TAlphaColors::Lightgray},
    {"Lightgreen", TAlphaColors::Lightgreen},
    {"Lightgrey", TAlphaColors::Lightgrey},
    {"Lightpink", TAlphaColors::Lightpink},
    {"Lightsalmon", TAlphaColors::Lightsalmon},
    {"Lightseagreen", TAlphaColors::Lightseagreen},
    {"Lightskyblue", TAlphaColors::Lightskyblue},
    {"Lightslategray", TAlphaColors::Lightslategray},
    {"Lightslategrey", TAlphaColors::Lightslategrey},
    {"Lightsteelblue", TAlphaColors::Lightsteelblue},
    {"Lightyellow", TAlphaColors::Lightyellow},
    {"Lime", TAlphaColors::Lime},
    {"Limegreen", TAlphaColors::Limegreen},
    {"Linen", TAlphaColors::Linen},
    {"Magenta", TAlphaColors::Magenta},
    {"Maroon", TAlphaColors::Maroon},
    {"Mediumaquamarine", TAlphaColors::Mediumaquamarine},
    {"Mediumblue", TAlphaColors::Mediumblue},
    {"Mediumorchid", TAlphaColors::Mediumorchid},
    {"Mediumpurple", TAlphaColors::Mediumpurple},
    {"Mediumseagreen", TAlphaColors::Mediumseagreen},
    {"Mediumslateblue", TAlphaColors::Mediumslateblue},
    {"Mediumspringgreen", TAlphaColors::Mediumspringgreen},
    {"Mediumturquoise", TAlphaColors::Mediumturquoise},
    {"Mediumvioletred", TAlphaColors::Mediumvioletred},
    {"Midnightblue", TAlphaColors::Midnightblue},
    {"Mintcream", TAlphaColors::Mintcream},
    {"Mistyrose", TAlphaColors::Mistyrose},
    {"Moccasin", TAlphaColors::Moccasin},
    {"Navajowhite", TAlphaColors::Navajowhite},
    {"Navy", TAlphaColors::Navy},
    {"Oldlace", TAlphaColors::Oldlace},
    {"Olive", TAlphaColors::Olive},
    {"Olivedrab", TAlphaColors::Olivedrab},
    {"Orange", TAlphaColors::Orange},
    {"Orangered", TAlphaColors::Orangered},
    {"Orchid", TAlphaColors::Orchid},
    {"Palegoldenrod", TAlphaColors::Palegoldenrod},
    {"Palegreen", TAlphaColors::Palegreen},
    {"Paleturquoise", TAlphaColors::Paleturquoise},
    {"Palevioletred", TAlphaColors::Palevioletred},
    {"Papayawhip", TAlphaColors::Papayawhip},
    {"Peachpuff", TAlphaColors::Peachpuff},
    {"Peru", TAlphaColors::Peru},
    {"Pink", TAlphaColors::Pink},
    {"Plum", TAlphaColors::Plum},
    {"Powderblue", TAlphaColors::Powderblue},
    {"Purple", TAlphaColors::Purple},
    {"Red", TAlphaColors::Red},
    {"Rosybrown", TAlphaColors::Rosybrown},
    {"Royalblue", TAlphaColors::Royalblue},
    {"Saddlebrown", TAlphaColors::Saddlebrown},
    {"Salmon", TAlphaColors::Salmon},
    {"Sandybrown", TAlphaColors::Sandybrown},
    {"Seagreen", TAlphaColors::Seagreen},
    {"Seashell", TAlphaColors::Seashell},
    {"Sienna", TAlphaColors::Sienna},
    {"Silver", TAlphaColors::Silver},
    {"Skyblue", TAlphaColors::Skyblue},
    {"Slateblue", TAlphaColors::Slateblue},
    {"Slategray", TAlphaColors::Slategray},
    {"Slategrey", TAlphaColors::Slategrey},
    {"Snow", TAlphaColors::Snow},
    {"Springgreen", TAlphaColors::Springgreen},
    {"Steelblue", TAlphaColors::Steelblue},
    {"Tan", TAlphaColors::Tan},
    {"Teal", TAlphaColors::Teal},
    {"Thistle", TAlphaColors::Thistle},
    {"Tomato", TAlphaColors::Tomato},
    {"Turquoise", TAlphaColors::Turquoise},
    {"Violet", TAlphaColors::Violet},
    {"Wheat", TAlphaColors::Wheat},
    {"White", TAlphaColors::White},
    {"Whitesmoke", TAlphaColors::Whitesmoke},
    {"Yellow", TAlphaColors::Yellow},
    {"Yellowgreen", TAlphaColors::Yellowgreen},
};

// Parses through TryStringToAlphaColor, so it accepts the same forms; on failure AValue keeps its
// earlier value and false is returned, and on success the colour is widened into the int64.
bool IdentToColor(std::string_view AIdent, int64_t& AValue) {
  TAlphaColor LColor = 0;
  if (!TryStringToAlphaColor(AIdent, LColor)) return false;
  AValue = LColor;
  return true;
}

// Always succeeds, since every colour has a text: a table name or the hex form. The int64 is cast
// to TAlphaColor before the lookup.
bool ColorToIdent(int64_t AValue, std::string& AIdent) {
  AIdent = AlphaColorToString(static_cast<TAlphaColor>(AValue));
  return true;
}

}  // namespace

// A linear search for the first entry whose value equals AColor, so where entries share a value
// the earlier name is the one written.
std::string AlphaColorToString(TAlphaColor AColor) {
  for (const TColorName& LEntry : CColorNames)
    if (LEntry.Color == AColor) return std::string("cla") + LEntry.Name;
  // No entry matched: the value is written as "x" and 8 hex digits, e.g. 0xFFBFBFBF gives
  // "xFFBFBFBF", which TryStringToAlphaColor reads back through its hex path.
  return "x" + IntToHex(static_cast<uint64_t>(AColor), 8);
}

bool TryStringToAlphaColor(std::string_view AText, TAlphaColor& AColor) {
  // The hex path is taken only for exactly 9 characters, one prefix and 8 digits. Another length
  // with these prefixes falls through to the name search. A 9-character text starting with 'x'
  // whose digits are not hex returns false at the first bad digit, without trying names.
  if (AText.size() == 9 && (AText[0] == 'x' || AText[0] == '#' || AText[0] == '$')) {
    uint32_t LValue = 0;
    // Digits are read most significant first, each shifting the value left by 4 bits; 8 digits
    // fill exactly 32 bits, so nothing is lost. Example: "#80FF0000" gives 0x80FF0000.
    for (char C : AText.substr(1)) {
      int LDigit;
      if (C >= '0' && C <= '9')
        LDigit = C - '0';
      else if (C >= 'A' && C <= 'F')
        LDigit = C - 'A' + 10;
      else if (C >= 'a' && C <= 'f')
        LDigit = C - 'a' + 10;
      else
        return false;
      LValue = (LValue << 4) | static_cast<uint32_t>(LDigit);
    }
    // AColor is written only after all 8 digits passed, so when false is returned it keeps its
    // earlier value.
    AColor = LValue;
    return true;
  }
  std::string_view LName = AText;
  // The prefix is removed once when StartsText matches, so "claWhite" and "White" both reach the
  // search as "White".
  if (StartsText("cla", LName)) LName.remove_prefix(3);
  // The first entry whose name matches wins; AColor is left untouched when none matches.
  for (const TColorName& LEntry : CColorNames)
    if (SameText(LEntry.Name, LName)) {
      AColor = LEntry.Color;
      return true;
    }
  return false;
}

// Built once on the first call, and the same pointer is returned afterwards. It describes a type
// of sizeof(TAlphaColor) bytes with values from 0 to UINT32_MAX, whose text conversions go through
// IdentToColor and ColorToIdent.
const TIntegerTypeInfo* TypeInfoAlphaColor() {
  static const TIntegerTypeInfo LInfo("TAlphaColor", TTypeKind::tkInteger, sizeof(TAlphaColor), 0, UINT32_MAX,
                                      &IdentToColor, &ColorToIdent);
  return &LInfo;
}

}  // namespace vantrel
