// Names of colours as form files and property text write them: "claWhite", or
// "xFFBFBFBF" for a colour without a name; and the type description that lets a
// TAlphaColor property read and write them.
#pragma once

#include <string>
#include <string_view>

#include "platform/fmx/colors.h"
#include "platform/rtl/type_info.h"

namespace vantrel {

// "cla" + the colour's name, or "x" + eight upper-case hex digits.
std::string AlphaColorToString(TAlphaColor AColor);
// Accepts "claWhite", "White" (any case), "xAARRGGBB", "#AARRGGBB" and "$AARRGGBB";
// false for anything else.
bool TryStringToAlphaColor(std::string_view AText, TAlphaColor& AColor);

// An integer type named "TAlphaColor" whose text is the colour's name.
const TIntegerTypeInfo* TypeInfoAlphaColor();

}  // namespace vantrel
