// Text <-> typed value conversions of the XML layer: the forms documents write
// (signed decimals, "." fractions with exponents, true/false/1/0, NaN/INF), read and
// written with fixed en-US rules whatever the process locale.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

#include "platform/xml/xml_dom.h"

namespace vantrel {

namespace {

// Strips spaces, tabs, CRs and LFs from both ends; empty or all-blank text gives an empty view,
// which every parser below rejects. For example, "  12\n" has its first kept character at 2 and
// its last at 3, so the result is "12".
std::string_view TrimXML(std::string_view AText) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t LFirst = AText.find_first_not_of(kSpace);
  if (LFirst == std::string_view::npos) return {};
  return AText.substr(LFirst, AText.find_last_not_of(kSpace) - LFirst + 1);
}

// The message names the source type as "String" when AValue holds text and "Null" when it tests
// false.
[[noreturn]] void RaiseCast(const TXMLNodeValue& AValue, const char* ATarget) {
  throw EVariantTypeCastError(
      Format("Variante des Typs (%s) konnte nicht in Typ (%s) konvertiert werden", AValue ? "String" : "Null", ATarget));
}

[[noreturn]] void RaiseOverflow(const char* ATarget) {
  throw EVariantOverflowError(Format("Overflow while converting variant of type (String) into type (%s)", ATarget));
}

// A whole-text integer with an optional sign; false when the text is no integer,
// AOverflow set when it is one but does not fit 64 bits.
bool ParseInteger(std::string_view AText, int64_t& AResult, bool& AOverflow) {
  AOverflow = false;
  // std::from_chars does not accept a leading '+', so one is dropped here. A lone "+" or "++5" is
  // then rejected.
  if (AText.starts_with('+')) AText.remove_prefix(1);
  if (AText.empty() || AText.starts_with('+')) return false;
  auto [LEnd, LError] = std::from_chars(AText.data(), AText.data() + AText.size(), AResult);
  // The whole text must be consumed, so "12abc" or "1.5" returns false and the caller goes on to
  // its other forms.
  if (LEnd != AText.data() + AText.size()) return false;
  // An out-of-range number still counts as an integer, so the caller raises an overflow instead of
  // trying the float path. For example, "9223372036854775808" sets AOverflow.
  if (LError == std::errc::result_out_of_range) {
    AOverflow = true;
    return true;
  }
  return LError == std::errc();
}

// The decimal exponent of a number's leading significant digit, roughly.
long DecimalMagnitude(std::string_view AText) {
  size_t LExp = AText.find_first_of("eE");
  long LExponent = 0;
  if (LExp != std::string_view::npos) {
    std::string_view LDigits = AText.substr(LExp + 1);
    // The exponent goes through from_chars for integers, which rejects '+'.
    if (LDigits.starts_with('+')) LDigits.remove_prefix(1);
    std::from_chars(LDigits.data(), LDigits.data() + LDigits.size(), LExponent);
    AText = AText.substr(0, LExp);
  }
  // With no '.', the point is taken to be the end, so every digit counts as before it.
  size_t LPoint = std::min(AText.find('.'), AText.size());
  size_t LFirst = AText.find_first_of("123456789");
  if (LFirst == std::string_view::npos) return LONG_MIN;
  // For "123.4e2" the point is at 3 and the first digit at 0, giving 2 + 3 = 5. For "1e-400" the
  // result is -400 + 1 = -399. Text with no nonzero digit gives LONG_MIN.
  return LExponent + (LFirst < LPoint ? long(LPoint - LFirst) : -long(LFirst - LPoint) + 1);
}

bool ParseFloat(std::string_view AText, double& AResult) {
  bool LNegative = false;
  // The sign is taken off by hand because float from_chars accepts '-' but not '+'. After that a
  // second sign, as in "--1", is rejected. from_chars also reads "inf" and "nan" in any case, so
  // the "INF" and "NaN" that XMLText writes read back.
  if (AText.starts_with('+') || AText.starts_with('-')) {
    LNegative = AText[0] == '-';
    AText.remove_prefix(1);
  }
  if (AText.empty() || AText[0] == '+' || AText[0] == '-') return false;
  auto [LEnd, LError] =
      std::from_chars(AText.data(), AText.data() + AText.size(), AResult, std::chars_format::general);
  if (LEnd != AText.data() + AText.size()) return false;
  if (LError == std::errc::result_out_of_range) {
    // Beyond the range: an infinity when the decimal magnitude is large, else zero.
    AResult = DecimalMagnitude(AText) > 0 ? HUGE_VAL : 0.0;
  } else if (LError != std::errc()) {
    return false;
  }
  // Negation comes last, so "-1e400" gives -HUGE_VAL and "-0" gives -0.0.
  if (LNegative) AResult = -AResult;
  return true;
}

// The comparison ignores case only on AText's side, so AWord must be lower case. "TRUE" and "True"
// both match "true".
bool IsWord(std::string_view AText, std::string_view AWord) {
  if (AText.size() != AWord.size()) return false;
  for (size_t I = 0; I < AText.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(AText[I])) != AWord[I]) return false;
  return true;
}

// The 64-bit conversion: an integer, else a number rounded half to even, else the
// truth words as 1 and 0.
int64_t ToInt64(const TXMLNodeValue& AValue, const char* ATarget) {
  if (!AValue) RaiseCast(AValue, ATarget);
  std::string_view LText = TrimXML(*AValue);
  int64_t LResult;
  bool LOverflow;
  if (ParseInteger(LText, LResult, LOverflow)) {
    if (LOverflow) RaiseOverflow(ATarget);
    return LResult;
  }
  double LFloat;
  if (ParseFloat(LText, LFloat)) {
    if (std::isnan(LFloat)) RaiseCast(AValue, ATarget);
    // nearbyint uses the current rounding mode; under the default, "2.5" gives 2 and "3.5" gives
    // 4.
    LFloat = std::nearbyint(LFloat);
    // 2^63 is the first double out of range, so the upper bound is exclusive. The negated test
    // also catches the infinities.
    if (!(LFloat >= -9223372036854775808.0 && LFloat < 9223372036854775808.0)) RaiseOverflow(ATarget);
    return int64_t(LFloat);
  }
  if (IsWord(LText, "true")) return 1;
  if (IsWord(LText, "false")) return 0;
  RaiseCast(AValue, ATarget);
}

// The 32-bit conversion: integers (and the truth words) only.
int64_t ToInteger(const TXMLNodeValue& AValue, const char* ATarget, int64_t AMin, int64_t AMax) {
  // There is no float path here, so "1.5" or "1e3" raises a cast error even when the value would
  // fit.
  if (!AValue) RaiseCast(AValue, ATarget);
  std::string_view LText = TrimXML(*AValue);
  int64_t LResult;
  bool LOverflow;
  if (ParseInteger(LText, LResult, LOverflow)) {
    // The range comes from the caller. For Byte, "256" and "-1" both overflow.
    if (LOverflow || LResult < AMin || LResult > AMax) RaiseOverflow(ATarget);
    return LResult;
  }
  if (IsWord(LText, "true")) return 1;
  if (IsWord(LText, "false")) return 0;
  RaiseCast(AValue, ATarget);
}

}  // namespace

bool XMLToBool(const TXMLNodeValue& AValue) {
  if (!AValue) RaiseCast(AValue, "Boolean");
  std::string_view LText = TrimXML(*AValue);
  // The words are tried before numbers. Any number other than zero is true, so "INF" is true,
  // "0.0" is false, and NaN raises a cast error.
  if (IsWord(LText, "true")) return true;
  if (IsWord(LText, "false")) return false;
  double LNumber;
  if (ParseFloat(LText, LNumber) && !std::isnan(LNumber)) return LNumber != 0;
  RaiseCast(AValue, "Boolean");
}

int64_t XMLToInt64(const TXMLNodeValue& AValue) { return ToInt64(AValue, "Int64"); }

int32_t XMLToInt32(const TXMLNodeValue& AValue) {
  // The range was checked in ToInteger, so this narrowing keeps the value.
  return int32_t(ToInteger(AValue, "Integer", INT32_MIN, INT32_MAX));
}

int16_t XMLToInt16(const TXMLNodeValue& AValue) {
  return int16_t(ToInteger(AValue, "SmallInt", INT16_MIN, INT16_MAX));
}

uint8_t XMLToUInt8(const TXMLNodeValue& AValue) {
  return uint8_t(ToInteger(AValue, "Byte", 0, UINT8_MAX));
}

uint32_t XMLToUInt32(const TXMLNodeValue& AValue) {
  // Cardinal goes through the 64-bit path, so fractions are rounded. Values from INT32_MIN up to
  // UINT32_MAX pass, and a negative value is kept modulo 2^32, e.g. -1 gives 4294967295.
  int64_t LValue = ToInt64(AValue, "Cardinal");
  if (LValue < INT32_MIN || LValue > int64_t(UINT32_MAX)) RaiseOverflow("Cardinal");
  return uint32_t(LValue);
}

double XMLToDouble(const TXMLNodeValue& AValue) {
  if (!AValue) RaiseCast(AValue, "Double");
  double LResult;
  // There are no truth words here. Text out of range gives an infinity or zero, not an error.
  if (!ParseFloat(TrimXML(*AValue), LResult)) RaiseCast(AValue, "Double");
  return LResult;
}

float XMLToSingle(const TXMLNodeValue& AValue) {
  double LValue;
  if (!AValue || !ParseFloat(TrimXML(*AValue), LValue)) RaiseCast(AValue, "Single");
  // The text is parsed as a double and only finite values beyond float's maximum overflow;
  // infinities pass through.
  if (std::isfinite(LValue) && std::abs(LValue) > double(std::numeric_limits<float>::max()))
    RaiseOverflow("Single");
  return float(LValue);
}

// Lower-case words, which XMLToBool reads back.
std::string XMLText(bool AValue) { return AValue ? "true" : "false"; }
std::string XMLText(int64_t AValue) { return std::to_string(AValue); }
std::string XMLText(int32_t AValue) { return std::to_string(AValue); }
std::string XMLText(int16_t AValue) { return std::to_string(AValue); }
std::string XMLText(uint8_t AValue) { return std::to_string(unsigned(AValue)); }
std::string XMLText(uint32_t AValue) { return std::to_string(AValue); }

std::string XMLText(double AValue) {
  // NaN and the infinities get spellings that ParseFloat accepts.
  if (std::isnan(AValue)) return "NaN";
  if (std::isinf(AValue)) return AValue > 0 ? "INF" : "-INF";
  return FloatToStr(AValue);
}

// A float is widened, so it shares the double spellings.
std::string XMLText(float AValue) { return XMLText(double(AValue)); }

template <> std::string XMLValueAs<std::string>(const TXMLNodeValue& AValue) {
  // Unlike the numeric conversions, the text comes back untrimmed.
  if (!AValue) RaiseCast(AValue, "String");
  return *AValue;
}
// Each specialization forwards to its named conversion, so both raise the same errors.
template <> bool XMLValueAs<bool>(const TXMLNodeValue& AValue) { return XMLToBool(AValue); }
template <> int64_t XMLValueAs<int64_t>(const TXMLNodeValue& AValue) { return XMLToInt64(AValue); }
template <> int32_t XMLValueAs<int32_t>(const TXMLNodeValue& AValue) { return XMLToInt32(AValue); }
template <> int16_t XMLValueAs<int16_t>(const TXMLNodeValue& AValue) { return XMLToInt16(AValue); }
template <> uint8_t XMLValueAs<uint8_t>(const TXMLNodeValue& AValue) { return XMLToUInt8(AValue); }
template <> uint32_t XMLValueAs<uint32_t>(const TXMLNodeValue& AValue) { return XMLToUInt32(AValue); }
template <> double XMLValueAs<double>(const TXMLNodeValue& AValue) { return XMLToDouble(AValue); }
template <> float XMLValueAs<float>(const TXMLNodeValue& AValue) { return XMLToSingle(AValue); }

}  // namespace vantrel
