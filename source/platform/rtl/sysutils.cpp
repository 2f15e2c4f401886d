// Exceptions, Format and number text (fixed en-US rules, never the process locale).
#include "platform/rtl/sysutils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <wctype.h>
#include <vector>

#include "platform/rtl/strings.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Raises.

void RaiseListIndexError(int64_t AIndex) { throw EListError(Format(SListIndexError, AIndex)); }

// Reports the highest valid index as ACount - 1, so a count of 3 gives 2 and an empty list gives
// -1.
void RaiseListIndexError(int64_t AIndex, int64_t ACount) {
  throw EListError(Format(SListIndexRangeError, AIndex, ACount - 1));
}

void RaiseDuplicateItem() { throw EListError(SDuplicateItem); }
void RaiseItemNotFound() { throw EListError(SItemNotFound); }
void RaiseAbstractError() { throw EAbstractError(SAbstractError); }
void RaiseInvalidCast() { throw EInvalidCast(SInvalidCast); }

// Both class names go into the message in the order source, destination.
void RaiseAssignError(std::string_view ASourceClass, std::string_view ADestClass) {
  throw EConvertError(Format(SAssignError, ASourceClass, ADestClass));
}

// An empty AMessage falls back to the stock SAssertionFailed text, so callers may pass {} and
// still get a readable message.
void Assert(bool ACondition, std::string_view AMessage) {
  if (!ACondition)
    throw EAssertionFailed(AMessage.empty() ? std::string(SAssertionFailed) : std::string(AMessage));
}

namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a double: value = 0.D1D2D3... x 10^Exponent. The digits are
// the shortest form that reads back to the same double, so all text rounding works
// on what a person would have typed (0.125 -> "0.13", 1.005 -> "1.01").

struct TDecimal {
  bool Negative = false;
  // For 1234.5 the digits are "12345" with Exponent 4, that is 0.12345 x 10^4; for 5 they are "5"
  // with Exponent 1.
  int Count = 0;  // digits in use: no leading or trailing zeros; 0 for zero
  int Exponent = 0;
  // The digits sit where the conversion wrote them, from First on, with room before them:
  // text forms are assembled in place.
  static constexpr int KRoom = 8;
  // Digits() starts here, or one byte later once Decompose has moved the leading digit onto the
  // decimal point.
  int First = KRoom;
  // Sized for the longest shortest-form scientific text plus the room before it and the zero
  // padding GeneralText appends after the digits (at most 17 positions).
  char Text[48];
  char* Digits() { return Text + First; }
  const char* Digits() const { return Text + First; }
  bool IsZero() const { return Count == 0; }
  // Digit at a position counted from the first significant one ('0' outside).
  char At(int AIndex) const { return AIndex >= 0 && AIndex < Count ? Digits()[AIndex] : '0'; }
};

// Zero, including -0.0, returns Count 0 with Negative taken from the sign bit; AppendSign later
// keeps such a value unsigned.
TDecimal Decompose(double AValue) {
  TDecimal LResult;
  LResult.Negative = std::signbit(AValue);
  if (AValue == 0) return LResult;
  char* LStart = LResult.Text + TDecimal::KRoom;
  // Without a precision, std::chars_format::scientific gives the shortest digits that read back to
  // the same double, which is what the rounding helpers rely on.
  const char* LEnd =
      std::to_chars(LStart, LResult.Text + sizeof LResult.Text, std::fabs(AValue), std::chars_format::scientific).ptr;
  // "d[.ddd]e[+-]xx": the first digit moves onto the point, so that all are in a row.
  const char* P = LEnd - 1;
  while (*P != 'e') --P;
  // Text such as "5e+00" has no point, so the single digit already sits at KRoom and First stays
  // there.
  if (LStart[1] == '.') {
    LStart[1] = LStart[0];
    LResult.First = TDecimal::KRoom + 1;
  }
  // P still points at 'e', so the digit count is the distance from the first digit to it.
  LResult.Count = int(P - LResult.Digits());
  ++P;
  const bool LNegativeExp = *P == '-';
  int LExp = 0;
  for (++P; P != LEnd; ++P) LExp = LExp * 10 + (*P - '0');
  // The +1 turns "d.ddd x 10^e" into "0.dddd x 10^(e+1)": "1.2345e+03" gives Exponent 4.
  LResult.Exponent = (LNegativeExp ? -LExp : LExp) + 1;
  while (LResult.Count > 0 && LResult.Digits()[LResult.Count - 1] == '0') --LResult.Count;
  return LResult;
}

// Keeps ACount significant digits, rounding half away from zero.
void RoundDigits(TDecimal& D, int ACount) {
  // Fewer digits than asked for need no rounding; a negative count means the value rounds to zero
  // at that position.
  if (D.Count <= ACount) return;
  if (ACount < 0) {
    D.Count = 0;
    return;
  }
  char* LDigits = D.Digits();
  // The round-up is added without a branch (it goes either way half the time); only a
  // carry out of a nine needs the loop.
  const int LUp = LDigits[ACount] >= '5';
  // Digits beyond ACount are dropped by shortening Count; the digit just past the cut decides the
  // round-up, so "125" kept to 2 digits becomes "13".
  D.Count = ACount;
  int I = ACount - 1;
  if (I >= 0) LDigits[I] = char(LDigits[I] + LUp);
  // With no kept digit (ACount 0) only LUp can carry; otherwise a carry happened when the last
  // kept digit went past '9'.
  if (I < 0 ? LUp : LDigits[I] > '9') {
    if (I >= 0) LDigits[I--] = '0';
    while (I >= 0 && LDigits[I] == '9') LDigits[I--] = '0';
    if (I >= 0) {
      ++LDigits[I];
    } else {
      // All nines: 0.999.. becomes 0.1 x 10 (also for ACount 0: 0.5 -> 1).
      LDigits[0] = '1';
      D.Count = 1;
      ++D.Exponent;
    }
  }
  while (D.Count > 0 && LDigits[D.Count - 1] == '0') --D.Count;
}

void RoundDecimals(TDecimal& D, int ADecimals) { RoundDigits(D, D.Exponent + ADecimals); }

// Integer digits (at least one), optionally grouped by thousands.
void AppendIntegerDigits(std::string& AOut, const TDecimal& D, bool AGroup) {
  // Values below 1, and values rounded to zero, show a single '0' before the point.
  if (D.Exponent <= 0 || D.IsZero()) {
    AOut += '0';
    return;
  }
  for (int I = 0; I < D.Exponent; ++I) {
    // A comma goes before each digit whose remaining count is a multiple of three: Exponent 7
    // gives 1,234,567, and At pads missing digits with '0', so 1.2e6 prints as 1,200,000.
    if (AGroup && I > 0 && (D.Exponent - I) % 3 == 0) AOut += ',';
    AOut += D.At(I);
  }
}

void AppendFractionDigits(std::string& AOut, const TDecimal& D, int ADecimals) {
  // Positions start at Exponent, which is negative for small values: 0.00123 (digits "123",
  // Exponent -2) at 5 decimals reads positions -2..2 and yields "00123".
  for (int I = 0; I < ADecimals; ++I) AOut += D.At(D.Exponent + I);
}

// The same grouping rule as AppendIntegerDigits, applied to digits that are already text (used
// after padding in FormatFloat).
std::string GroupThousands(std::string_view AIntegerDigits) {
  std::string LResult;
  const size_t N = AIntegerDigits.size();
  for (size_t I = 0; I < N; ++I) {
    if (I > 0 && (N - I) % 3 == 0) LResult += ',';
    LResult += AIntegerDigits[I];
  }
  return LResult;
}

// Returns null for finite values so callers can test and return the text in one step.
const char* NonFiniteText(double AValue) {
  if (std::isnan(AValue)) return "NAN";
  if (std::isinf(AValue)) return AValue < 0 ? "-INF" : "INF";
  return nullptr;
}

// A minus sign only for values that did not round to zero.
void AppendSign(std::string& AOut, const TDecimal& D) {
  if (D.Negative && !D.IsZero()) AOut += '-';
}

// Rounds first and takes the sign afterwards, so -0.004 at 2 decimals prints "0.00" rather than
// "-0.00".
std::string FixedText(double AValue, int ADecimals, bool AGroup) {
  if (const char* LText = NonFiniteText(AValue)) return LText;
  TDecimal D = Decompose(AValue);
  RoundDecimals(D, ADecimals);
  std::string LResult;
  AppendSign(LResult, D);
  AppendIntegerDigits(LResult, D, AGroup);
  if (ADecimals > 0) {
    LResult += '.';
    AppendFractionDigits(LResult, D, ADecimals);
  }
  return LResult;
}

// The minus sign goes before the zero padding: -5 with three minimum digits gives "-005".
void AppendExponent(std::string& AOut, int AExponent, int AMinDigits) {
  char LDigits[8];
  const char* LEnd = std::to_chars(LDigits, LDigits + sizeof LDigits, std::abs(AExponent)).ptr;
  if (AExponent < 0) AOut += '-';
  for (int I = static_cast<int>(LEnd - LDigits); I < AMinDigits; ++I) AOut += '0';
  AOut.append(LDigits, static_cast<size_t>(LEnd - LDigits));
}

// 1234.5 at precision 3 gives "1.23E+003"; zero gives "0." followed by zeros and "E+000".
std::string ExponentText(double AValue, int APrecision) {
  if (const char* LText = NonFiniteText(AValue)) return LText;
  TDecimal D = Decompose(AValue);
  RoundDigits(D, APrecision);
  std::string LResult;
  AppendSign(LResult, D);
  LResult += D.At(0);
  if (APrecision > 1) {
    LResult += '.';
    for (int I = 1; I < APrecision; ++I) LResult += D.At(I);
  }
  // Exponent counts from 0.d, so one less gives the power for the d.ddd form.
  const int LExp = D.IsZero() ? 0 : D.Exponent - 1;
  LResult += LExp < 0 ? "E" : "E+";
  AppendExponent(LResult, LExp, 3);
  return LResult;
}

// Assembled in place around the digits and made a string once: number text is on the hot
// path of every text format.
std::string GeneralText(double AValue, int APrecision) {
  // A value that rounds to zero, including -0.0, returns plain "0" before any in-place work.
  if (const char* LText = NonFiniteText(AValue)) return LText;
  TDecimal D = Decompose(AValue);
  RoundDigits(D, APrecision);
  if (D.IsZero()) return "0";
  char* const LDigits = D.Digits();
  const int N = D.Count, E = D.Exponent, LExp = E - 1;
  char* LOut;
  char* LEnd = LDigits + N;
  // Scientific form is chosen when the power reaches the precision or falls below -4: 1e15 at
  // precision 15 gives "1E15", 1.5e-5 gives "1.5E-5", while 0.0001 stays "0.0001".
  if (LExp >= APrecision || LExp < -4) {
    // d.dddE[-]x
    LOut = LDigits - 1;
    // The first digit is copied one byte to the left and its old place becomes the point; a single
    // digit needs no point, so the end is pulled back to it.
    LOut[0] = LDigits[0];
    if (N > 1) {
      LDigits[0] = '.';
    } else {
      LEnd = LDigits;
    }
    *LEnd++ = 'E';
    if (LExp < 0) *LEnd++ = '-';
    // The exponent has no plus sign and no zero padding here, unlike ExponentText.
    LEnd = std::to_chars(LEnd, D.Text + sizeof D.Text, std::abs(LExp)).ptr;
  } else if (E <= 0) {
    // 0.000ddd (at most three zeros)
    LOut = LDigits - (2 - E);
    // E is at least -3 here, so at most five bytes ("0.000") go in the room before the digits,
    // leaving space for a sign.
    LOut[0] = '0';
    LOut[1] = '.';
    // Writes -E zeros after "0.": digits "1" with E -3 gives "0.0001".
    for (int I = 2; I < 2 - E; ++I) LOut[I] = '0';
  } else if (N <= E) {
    // ddd000
    LOut = LDigits;
    while (LEnd < LDigits + E) *LEnd++ = '0';
  } else {
    // ddd.ddd
    LOut = LDigits - 1;
    // Shifts the E integer digits one byte left to free the slot for the point: "125" with E 2
    // becomes "12.5".
    for (int I = 0; I < E; ++I) LOut[I] = LDigits[I];
    LOut[E] = '.';
  }
  // The sign takes one more byte of the room in front; Negative is only acted on here because zero
  // already returned.
  if (D.Negative) *--LOut = '-';
  return std::string(LOut, LEnd);
}

std::string UnsignedText(uint64_t AValue, int ABase) {
  char LBuffer[32];
  auto LEnd = std::to_chars(LBuffer, LBuffer + sizeof LBuffer, AValue, ABase).ptr;
  std::string LResult(LBuffer, LEnd);
  // to_chars writes lower-case hex letters; they are raised to upper case for IntToHex and the x
  // and p specifiers.
  if (ABase == 16)
    std::transform(LResult.begin(), LResult.end(), LResult.begin(),
                   [](char C) { return C >= 'a' && C <= 'f' ? static_cast<char>(C - 32) : C; });
  return LResult;
}

std::string PadDigits(std::string ADigits, int AMinDigits) {
  // Zeros go in front only; longer digit strings are left as they are.
  if (static_cast<int>(ADigits.size()) < AMinDigits) ADigits.insert(0, AMinDigits - ADigits.size(), '0');
  return ADigits;
}

// Cuts UTF-8 text after at most AMaxBytes bytes without splitting a character.
std::string_view CutUtf8(std::string_view AText, size_t AMaxBytes) {
  if (AText.size() <= AMaxBytes) return AText;
  // Steps back over continuation bytes (10xxxxxx) at the cut so the character that would be split
  // is left out whole: "a" followed by a two-byte letter, cut at 2 bytes, gives "a".
  size_t N = AMaxBytes;
  while (N > 0 && (static_cast<unsigned char>(AText[N]) & 0xC0) == 0x80) --N;
  return AText.substr(0, N);
}

// ---------------------------------------------------------------------------
// Format.

class TFormatter {
 public:
  // Only views are kept: the format text and arguments must outlive Run.
  TFormatter(std::string_view AFormat, std::span<const TVarRec> AArgs) : FFormat(AFormat), FArgs(AArgs) {}

  // Literal text is copied in runs between '%' signs, "%%" gives one '%', and everything else is
  // handed to Specifier, which returns the index just past the type letter.
  std::string Run() {
    std::string LResult;
    LResult.reserve(FFormat.size() + 16);
    size_t I = 0;
    while (I < FFormat.size()) {
      const size_t LPercent = FFormat.find('%', I);
      if (LPercent == std::string_view::npos) {
        LResult.append(FFormat.substr(I));
        break;
      }
      LResult.append(FFormat.substr(I, LPercent - I));
      I = LPercent + 1;
      if (I < FFormat.size() && FFormat[I] == '%') {
        LResult += '%';
        ++I;
        continue;
      }
      I = Specifier(I, LResult);
    }
    return LResult;
  }

 private:
  // The whole format string goes into the message, not just the bad specifier.
  [[noreturn]] void Invalid() const { throw EConvertError(Format(SInvalidFormat, FFormat)); }

  const TVarRec& NextArg() {
    // FNext may have been set by an index specifier, so running past the end raises here rather
    // than reading out of range.
    if (FNext >= FArgs.size()) throw EConvertError(Format(SArgumentMissing, FFormat));
    return FArgs[FNext++];
  }

  // A number or "*" (taken from the argument list); -1 when neither is there.
  int Number(size_t& I) {
    // A '*' consumes the next argument as the number, which must be an integer kind.
    if (I < FFormat.size() && FFormat[I] == '*') {
      ++I;
      const TVarRec& LArg = NextArg();
      if (LArg.Kind() != TVarRec::TKind::Integer && LArg.Kind() != TVarRec::TKind::Unsigned) Invalid();
      return static_cast<int>(LArg.AsInteger());
    }
    if (I >= FFormat.size() || FFormat[I] < '0' || FFormat[I] > '9') return -1;
    int LValue = 0;
    while (I < FFormat.size() && FFormat[I] >= '0' && FFormat[I] <= '9') {
      LValue = LValue * 10 + (FFormat[I++] - '0');
      // Caps written numbers at 1,000,000 so a long run of digits cannot overflow the int.
      if (LValue > 1000000) Invalid();
    }
    return LValue;
  }

  // Reads [index:][-][width][.precision]type; "%1:s" makes argument 1 the next one, and later
  // specifiers continue after it.
  size_t Specifier(size_t I, std::string& AOut) {
    int LWidth = Number(I);
    if (LWidth >= 0 && I < FFormat.size() && FFormat[I] == ':') {
      FNext = static_cast<size_t>(LWidth);
      ++I;
      LWidth = -1;
    }
    bool LLeft = false;
    // A '-' means left-justify: the padding goes after the text instead of before.
    if (LWidth < 0 && I < FFormat.size() && FFormat[I] == '-') {
      LLeft = true;
      ++I;
    }
    if (LWidth < 0) LWidth = Number(I);
    int LPrecision = -1;
    if (I < FFormat.size() && FFormat[I] == '.') {
      ++I;
      // A point with no number after it gives precision 0 rather than "none".
      LPrecision = std::max(Number(I), 0);
    }
    if (I >= FFormat.size()) Invalid();
    // OR-ing 0x20 makes the type letter case-insensitive, so "%D" and "%d" are the same.
    const char LType = static_cast<char>(FFormat[I] | 0x20);
    std::string LText = Convert(LType, LPrecision);
    // Width is a minimum in bytes; longer text is never cut by it.
    if (LWidth > static_cast<int>(LText.size())) {
      const std::string LPad(LWidth - LText.size(), ' ');
      LText = LLeft ? LText + LPad : LPad + LText;
    }
    AOut += LText;
    return I + 1;
  }

  std::string Convert(char AType, int APrecision) {
    using K = TVarRec::TKind;
    const TVarRec& LArg = NextArg();
    const bool LInteger = LArg.Kind() == K::Integer || LArg.Kind() == K::Unsigned;
    switch (AType) {
      case 'd': {
        if (!LInteger) Invalid();
        // For d, u and x the precision is a minimum digit count, padded with zeros after any sign:
        // -5 with "%.3d" gives "-005".
        if (LArg.Kind() == K::Unsigned) return PadDigits(UnsignedText(LArg.AsUnsigned(), 10), APrecision);
        const int64_t V = LArg.AsInteger();
        // Negating in unsigned arithmetic also covers the most negative int64, whose magnitude
        // does not fit in int64_t.
        const uint64_t LMagnitude = V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
        return (V < 0 ? "-" : "") + PadDigits(UnsignedText(LMagnitude, 10), APrecision);
      }
      case 'u':
      case 'x': {
        if (!LInteger) Invalid();
        uint64_t V = LArg.AsUnsigned();
        // A narrow signed argument is read as 32 bits, so -1 prints as 4294967295 or FFFFFFFF;
        // wide ones use all 64 bits.
        if (LArg.Kind() == K::Integer && !LArg.Wide()) V = static_cast<uint32_t>(LArg.AsInteger());
        return PadDigits(UnsignedText(V, AType == 'u' ? 10 : 16), APrecision);
      }
      case 'f':
      case 'n':
      case 'm':
        if (LArg.Kind() != K::Float) Invalid();
        // Two decimals by default and at most 18; n and m add thousands separators, f does not.
        return FixedText(LArg.AsFloat(), APrecision < 0 ? 2 : std::min(APrecision, 18), AType != 'f');
      case 'e':
        if (LArg.Kind() != K::Float) Invalid();
        // A missing or zero precision means 15 significant digits, and at most 18 are used.
        return ExponentText(LArg.AsFloat(), APrecision < 1 ? 15 : std::min(APrecision, 18));
      case 'g':
        if (LArg.Kind() != K::Float) Invalid();
        // Capped at 17 digits, which is enough to tell any two doubles apart.
        return GeneralText(LArg.AsFloat(), APrecision < 1 ? 15 : std::min(APrecision, 17));
      case 's': {
        std::string_view LText;
        char LChar;
        if (LArg.Kind() == K::String) {
          LText = LArg.AsString();
        } else if (LArg.Kind() == K::Char) {
          LChar = LArg.AsChar();
          LText = std::string_view(&LChar, 1);
        } else {
          Invalid();
        }
        // Precision limits the byte length without splitting a UTF-8 character.
        return std::string(APrecision >= 0 ? CutUtf8(LText, APrecision) : LText);
      }
      case 'p':
        if (LArg.Kind() != K::Pointer) Invalid();
        // Pointers always print as 16 upper-case hex digits.
        return PadDigits(UnsignedText(reinterpret_cast<uintptr_t>(LArg.AsPointer()), 16), 16);
      default:
        Invalid();
    }
  }

  std::string_view FFormat;
  std::span<const TVarRec> FArgs;
  // Index of the argument the next conversion takes; index specifiers may move it back or forward.
  size_t FNext = 0;
};

// ---------------------------------------------------------------------------
// Number parsing helpers.

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

// Parses an optionally signed decimal or hex ("$", "0x") integer. AHexBits limits
// the hex magnitude (32 or 64); decimal text must fit [AMin, AMax].
bool ParseInteger(std::string_view AText, int64_t AMin, int64_t AMax, int AHexBits, int64_t& AValue) {
  size_t I = 0;
  while (I < AText.size() && IsBlank(AText[I])) ++I;
  bool LNegative = false;
  // Only spaces and tabs before the sign are skipped; anything after the digits makes the parse
  // fail because from_chars has to reach the end.
  if (I < AText.size() && (AText[I] == '+' || AText[I] == '-')) LNegative = AText[I++] == '-';
  int LBase = 10;
  if (I < AText.size() && AText[I] == '$') {
    LBase = 16;
    ++I;
  } else if (I + 1 < AText.size() && AText[I] == '0' && (AText[I + 1] == 'x' || AText[I + 1] == 'X')) {
    LBase = 16;
    I += 2;
  }
  // A sign or prefix with no digits after it is rejected.
  if (I >= AText.size()) return false;
  const char* LBegin = AText.data() + I;
  const char* LEnd = AText.data() + AText.size();
  uint64_t LMagnitude = 0;
  auto [LStop, LError] = std::from_chars(LBegin, LEnd, LMagnitude, LBase);
  // Fails on overflow of uint64_t, on a second sign and on any trailing character.
  if (LError != std::errc() || LStop != LEnd) return false;
  if (LBase == 16) {
    if (AHexBits == 32) {
      if (LMagnitude > 0xFFFFFFFFull) return false;
      // 32-bit hex is read as a bit pattern, so "$FFFFFFFF" is -1, and a leading '-' negates that
      // value before the range check.
      const int32_t V = static_cast<int32_t>(static_cast<uint32_t>(LMagnitude));
      AValue = LNegative ? -static_cast<int64_t>(V) : V;
      if (AValue < AMin || AValue > AMax) return false;
    } else {
      // 64-bit hex wraps the same way: "$FFFFFFFFFFFFFFFF" is -1.
      AValue = static_cast<int64_t>(LNegative ? 0 - LMagnitude : LMagnitude);
    }
    return true;
  }
  if (LNegative) {
    // The largest allowed negative magnitude is -(AMin + 1) + 1, worked out without overflowing:
    // 2147483648 for the int32_t range.
    if (LMagnitude > static_cast<uint64_t>(-(AMin + 1)) + 1) return false;
    AValue = static_cast<int64_t>(0 - LMagnitude);
  } else {
    if (LMagnitude > static_cast<uint64_t>(AMax)) return false;
    AValue = static_cast<int64_t>(LMagnitude);
  }
  return true;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

char ToUpperAscii(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }
char ToLowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

// One section of a FormatFloat pattern.
struct TFloatPattern {
  // Literal text before the first placeholder, and after it (from the first literal that follows a
  // placeholder).
  std::string Prefix, Suffix;
  // Count of '0' before the point: the integer part is zero-padded to this many digits.
  int MinIntDigits = 0;
  // Fraction places that always show: the position of the last '0' after the point, so "0.0#"
  // gives 1.
  int MinDecimals = 0;
  // Every '0' or '#' after the point adds one place; "0.0#" allows 2.
  int MaxDecimals = 0;
  bool Group = false;
  bool HasPlaceholders = false;
};

// Once a suffix has begun, placeholder characters count as literal text.
TFloatPattern ParsePattern(std::string_view ASection) {
  TFloatPattern P;
  bool LInFraction = false;
  bool LSeenPlaceholder = false;
  char LQuote = 0;
  for (char C : ASection) {
    // Quoted text goes into the prefix or suffix unchanged and ends at the same quote character
    // that opened it.
    if (LQuote) {
      if (C == LQuote)
        LQuote = 0;
      else
        (LSeenPlaceholder ? P.Suffix : P.Prefix) += C;
      continue;
    }
    const bool LPlaceholder = C == '0' || C == '#' || C == '.' || C == ',';
    if (LPlaceholder && P.Suffix.empty()) {
      LSeenPlaceholder = true;
      if (C == '.') {
        LInFraction = true;
      } else if (C == ',') {
        // A comma anywhere before the point turns on grouping; commas after it are dropped.
        if (!LInFraction) P.Group = true;
      } else if (LInFraction) {
        ++P.MaxDecimals;
        if (C == '0') P.MinDecimals = P.MaxDecimals;
      } else if (C == '0') {
        // A '#' before the point adds nothing: it shows a digit only when one is there.
        ++P.MinIntDigits;
      }
      continue;
    }
    if (C == '\'' || C == '"') {
      LQuote = C;
      continue;
    }
    (LSeenPlaceholder ? P.Suffix : P.Prefix) += C;
  }
  P.HasPlaceholders = LSeenPlaceholder;
  return P;
}

// Splits at ';' outside quotes into positive, negative and zero sections; the result always has at
// least one section.
std::vector<std::string_view> SplitSections(std::string_view APattern) {
  std::vector<std::string_view> LSections;
  char LQuote = 0;
  size_t LStart = 0;
  for (size_t I = 0; I < APattern.size(); ++I) {
    const char C = APattern[I];
    if (LQuote) {
      if (C == LQuote) LQuote = 0;
    } else if (C == '\'' || C == '"') {
      LQuote = C;
    } else if (C == ';') {
      LSections.push_back(APattern.substr(LStart, I - LStart));
      LStart = I + 1;
    }
  }
  // The text after the last ';' is always added, even when it is empty.
  LSections.push_back(APattern.substr(LStart));
  return LSections;
}

}  // namespace

// The variadic Format in the header is expected to pack its arguments into TVarRec values and call
// this.
std::string FormatArgs(std::string_view AFormat, std::span<const TVarRec> AArgs) {
  return TFormatter(AFormat, AArgs).Run();
}

// ---------------------------------------------------------------------------
// Number text.

std::string IntToStr(int64_t AValue) {
  char LBuffer[24];
  return std::string(LBuffer, std::to_chars(LBuffer, LBuffer + sizeof LBuffer, AValue).ptr);
}

std::string IntToHex(uint64_t AValue, int ADigits) { return PadDigits(UnsignedText(AValue, 16), ADigits); }

// int32_t range for decimal text and 32-bit bit patterns for hex.
bool TryStrToInt(std::string_view AText, int32_t& AValue) {
  int64_t V;
  if (!ParseInteger(AText, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 32, V))
    return false;
  AValue = static_cast<int32_t>(V);
  return true;
}

bool TryStrToInt64(std::string_view AText, int64_t& AValue) {
  return ParseInteger(AText, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 64,
                      AValue);
}

// The message holds the rejected text.
int32_t StrToInt(std::string_view AText) {
  int32_t V;
  if (!TryStrToInt(AText, V)) throw EConvertError(Format(SInvalidInteger, AText));
  return V;
}

int64_t StrToInt64(std::string_view AText) {
  int64_t V;
  if (!TryStrToInt64(AText, V)) throw EConvertError(Format(SInvalidInteger, AText));
  return V;
}

int32_t StrToIntDef(std::string_view AText, int32_t ADefault) {
  int32_t V;
  return TryStrToInt(AText, V) ? V : ADefault;
}

namespace {

// Whether decimal text ("digits[.digits][e[+]digits]") beyond the double range lies no
// further above the largest double than the text FloatToStr writes for it
// ("1.79769313486232E308", 15 significant digits, a little above it), so that it reads as
// the largest double. Compared digit by digit: the text is exact, a double near it is not.
bool RoundsToLargestDouble(const std::string& APlain) {
  // The exponent part may carry a '+'; a negative exponent never reaches here because the caller
  // treats it as underflow.
  const size_t LE = APlain.find_first_of("eE");
  const std::string_view LMantissa = std::string_view(APlain).substr(0, LE);
  int64_t LExponent = 0;
  if (LE != std::string::npos) {
    const std::string_view LText = std::string_view(APlain).substr(LE + 1);
    const std::string_view LDigits = LText.substr(!LText.empty() && LText[0] == '+' ? 1 : 0);
    // More than six exponent digits is far beyond the double range, and stopping here keeps
    // from_chars within int64_t.
    if (LDigits.size() > 6) return false;
    std::from_chars(LDigits.data(), LDigits.data() + LDigits.size(), LExponent);
  }
  // The value as 0.<LDigits> times ten to LExponent.
  std::string LDigits;
  // Counts significant integer digits so the exponent can be moved to the 0.ddd form.
  int64_t LWhole = 0;
  bool LInFraction = false;
  for (const char C : LMantissa) {
    if (C == '.') {
      LInFraction = true;
    } else if (LDigits.empty() && C == '0') {
      // A leading zero after the point lowers the exponent, and one before it changes nothing:
      // "0.0179...e310" and "1.79...e308" both end with exponent 309.
      if (LInFraction) --LExponent;
    } else {
      LDigits += C;
      if (!LInFraction) ++LWhole;
    }
  }
  // With the same exponent and trailing zeros removed, comparing digit strings gives numeric
  // order: "1797693134862315" sorts before "179769313486232".
  LExponent += LWhole;
  while (!LDigits.empty() && LDigits.back() == '0') LDigits.pop_back();
  return LExponent == 309 && LDigits <= "179769313486232";
}

}  // namespace

bool TryStrToFloat(std::string_view AText, double& AValue, const TFormatSettings& ASettings) {
  // Trim drops all bytes up to 32 at both ends, so line breaks and tabs around the number are
  // accepted.
  std::string LText = Trim(AText);
  bool LNegative = false;
  size_t I = 0;
  if (I < LText.size() && (LText[I] == '+' || LText[I] == '-')) LNegative = LText[I++] == '-';
  const std::string_view LBody = std::string_view(LText).substr(I);
  // INF and NAN match in any case; a sign is allowed before both, but NaN ignores it.
  if (SameText(LBody, "INF")) {
    AValue = LNegative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (SameText(LBody, "NAN")) {
    AValue = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // [digits][sep digits] with at least one digit, then [e [sign] digits].
  std::string LPlain;
  size_t LDigits = 0;
  while (I < LText.size() && IsDigit(LText[I])) LPlain += LText[I++], ++LDigits;
  // Only the settings' DecimalSeparator is accepted and it becomes '.', the form std::from_chars
  // reads; thousands separators are not allowed.
  if (I < LText.size() && LText[I] == ASettings.DecimalSeparator) {
    LPlain += '.';
    ++I;
    while (I < LText.size() && IsDigit(LText[I])) LPlain += LText[I++], ++LDigits;
  }
  // At least one digit is needed in total, so ".5" and "5." parse but "." does not.
  if (LDigits == 0) return false;
  bool LNegativeExponent = false;
  if (I < LText.size() && (LText[I] == 'e' || LText[I] == 'E')) {
    LPlain += 'e';
    ++I;
    if (I < LText.size() && (LText[I] == '+' || LText[I] == '-')) {
      LNegativeExponent = LText[I] == '-';
      LPlain += LText[I++];
    }
    size_t LExpDigits = 0;
    while (I < LText.size() && IsDigit(LText[I])) LPlain += LText[I++], ++LExpDigits;
    // An 'e' with no digits after it fails rather than being ignored.
    if (LExpDigits == 0) return false;
  }
  if (I != LText.size()) return false;
  double V = 0;
  auto [LStop, LError] = std::from_chars(LPlain.data(), LPlain.data() + LPlain.size(), V);
  // Out-of-range text with a negative exponent reads as zero; otherwise it is accepted only when
  // it lies within what FloatToStr writes for the largest double.
  if (LError == std::errc::result_out_of_range) {
    if (LNegativeExponent) V = 0;              // underflow reads as zero
    else if (!RoundsToLargestDouble(LPlain)) return false;  // overflow
    else V = std::numeric_limits<double>::max();
  } else if (LError != std::errc() || LStop != LPlain.data() + LPlain.size()) {
    return false;
  }
  AValue = LNegative ? -V : V;
  return true;
}

// Parses as double and then narrows, so the same text rules apply to float.
bool TryStrToFloat(std::string_view AText, float& AValue, const TFormatSettings& ASettings) {
  double V;
  if (!TryStrToFloat(AText, V, ASettings)) return false;
  // Text of the largest float written with fewer digits ("3.40282346638529E38") lies a
  // little above it and rounds to it; only what rounds past it overflows.
  constexpr double LMax = std::numeric_limits<float>::max();
  constexpr double LHalfStep = 0x1p103;  // half the float step just below 2^128
  // From float max plus half a step upward the value would round past the largest float, so it
  // fails rather than becoming infinity.
  if (std::isfinite(V) && std::fabs(V) >= LMax + LHalfStep) return false;
  // Values between float max and that boundary are clamped to float max, so "3.40282346638529E38"
  // reads back as the largest float.
  if (std::isfinite(V) && std::fabs(V) > LMax) V = V > 0 ? LMax : -LMax;
  AValue = static_cast<float>(V);
  return true;
}

// The message holds the rejected text.
double StrToFloat(std::string_view AText, const TFormatSettings& ASettings) {
  double V;
  if (!TryStrToFloat(AText, V, ASettings)) throw EConvertError(Format(SInvalidFloat, AText));
  return V;
}

double StrToFloatDef(std::string_view AText, double ADefault, const TFormatSettings& ASettings) {
  double V;
  return TryStrToFloat(AText, V, ASettings) ? V : ADefault;
}

// Fifteen significant digits: 0.1 + 0.2 prints as "0.3".
std::string FloatToStr(double AValue) { return GeneralText(AValue, 15); }

std::string FloatToStrG(double AValue, int ADigits) {
  return GeneralText(AValue, std::clamp(ADigits, 1, 17));
}

// An empty pattern gives FloatToStr text, and NaN and infinity give their fixed words before any
// pattern work.
std::string FormatFloat(std::string_view APattern, double AValue) {
  if (APattern.empty()) return FloatToStr(AValue);
  if (const char* LText = NonFiniteText(AValue)) return LText;
  const std::vector<std::string_view> LSections = SplitSections(APattern);
  std::string_view LSection = LSections[0];
  bool LOwnSign = false;
  // The negative section is used only when it is present and non-empty; its own literals replace
  // the automatic minus sign.
  if (AValue < 0 && LSections.size() > 1 && !LSections[1].empty()) {
    LSection = LSections[1];
    LOwnSign = true;
  }
  TFloatPattern P = ParsePattern(LSection);
  TDecimal D = Decompose(AValue);
  // Rounding uses the chosen section's decimals, so the zero section is chosen for values that
  // round to zero there, not just for exact zero.
  RoundDecimals(D, P.MaxDecimals);
  if (D.IsZero() && LSections.size() > 2 && !LSections[2].empty()) {
    P = ParsePattern(LSections[2]);
    LOwnSign = true;
  }
  // A section with no placeholders prints only its literal text, whatever the value.
  if (!P.HasPlaceholders) return P.Prefix + P.Suffix;
  std::string LInt;
  AppendIntegerDigits(LInt, D, false);
  // A lone zero integer part is dropped so "#.##" prints 0.5 as ".5"; MinIntDigits then pads it
  // back, so "0.00" gives "0.50".
  if (LInt == "0") LInt.clear();
  LInt = PadDigits(LInt, P.MinIntDigits);
  std::string LFraction;
  // Trailing zeros are trimmed down to MinDecimals: "#,##0.0#" prints 1234.5 as "1,234.5" and 1234
  // as "1,234.0".
  AppendFractionDigits(LFraction, D, P.MaxDecimals);
  while (static_cast<int>(LFraction.size()) > P.MinDecimals && LFraction.back() == '0') LFraction.pop_back();
  std::string LResult;
  if (!LOwnSign) AppendSign(LResult, D);
  // The sign goes before the prefix: -3 with "$0" gives "-$3".
  LResult += P.Prefix + (P.Group ? GroupThousands(LInt) : LInt);
  if (!LFraction.empty()) LResult += '.' + LFraction;
  // With both parts empty (for example 0 formatted with "#.##") a single '0' is written.
  if (LInt.empty() && LFraction.empty()) LResult += '0';
  return LResult + P.Suffix;
}

// Without bool strings the numbers are "-1" for true and "0" for false.
std::string BoolToStr(bool AValue, bool AUseBoolStrs) {
  if (AUseBoolStrs) return AValue ? "True" : "False";
  return AValue ? "-1" : "0";
}

// Besides True and False in any case, any text TryStrToFloat accepts is taken, nonzero meaning
// true, so "-1" and "2.5" are true.
bool TryStrToBool(std::string_view AText, bool& AValue) {
  if (SameText(AText, "True")) {
    AValue = true;
    return true;
  }
  if (SameText(AText, "False")) {
    AValue = false;
    return true;
  }
  double V;
  if (!TryStrToFloat(AText, V)) return false;
  AValue = V != 0;
  return true;
}

bool StrToBool(std::string_view AText) {
  bool V;
  if (!TryStrToBool(AText, V)) throw EConvertError(Format(SInvalidBoolean, AText));
  return V;
}

// ---------------------------------------------------------------------------
// Text.

std::string TrimLeft(std::string_view AText) {
  // Removes every byte up to 32, that is control characters as well as spaces.
  size_t I = 0;
  while (I < AText.size() && static_cast<unsigned char>(AText[I]) <= 32) ++I;
  return std::string(AText.substr(I));
}

std::string TrimRight(std::string_view AText) {
  size_t N = AText.size();
  while (N > 0 && static_cast<unsigned char>(AText[N - 1]) <= 32) --N;
  return std::string(AText.substr(0, N));
}

std::string Trim(std::string_view AText) {
  size_t I = 0, N = AText.size();
  while (I < N && static_cast<unsigned char>(AText[I]) <= 32) ++I;
  while (N > I && static_cast<unsigned char>(AText[N - 1]) <= 32) --N;
  return std::string(AText.substr(I, N - I));
}

// Only ASCII letters change; bytes of multi-byte UTF-8 characters are left as they are.
std::string UpperCase(std::string_view AText) {
  std::string LResult(AText);
  for (char& C : LResult) C = ToUpperAscii(C);
  return LResult;
}

std::string LowerCase(std::string_view AText) {
  std::string LResult(AText);
  for (char& C : LResult) C = ToLowerAscii(C);
  return LResult;
}

namespace {

// The Unicode case tables of the built-in C.UTF-8 locale, whatever the process
// locale is; without it only ASCII letters change.
locale_t CaseLocale() {
  // Created once and shared by all callers; when the locale is not available the handle is null
  // and callers fall back to ASCII.
  static const locale_t LLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  return LLocale;
}

// ASCII bytes are mapped directly; other characters are decoded, mapped and encoded again, so the
// byte length may change, and bytes that are not valid UTF-8 are copied through as they are.
template <class TMap>
std::string MapCodePoints(std::string_view AText, TMap AMap) {
  std::string LResult;
  LResult.reserve(AText.size());
  for (size_t I = 0; I < AText.size();) {
    const unsigned char B = static_cast<unsigned char>(AText[I]);
    if (B < 0x80) {
      LResult += static_cast<char>(AMap(B));
      ++I;
      continue;
    }
    const size_t LStart = I;
    char32_t C;
    if (DecodeCodePoint(AText, I, C))
      AppendCodePoint(LResult, static_cast<char32_t>(AMap(static_cast<wint_t>(C))));
    else
      LResult.append(AText.substr(LStart, I - LStart));  // keep bytes that are not UTF-8
  }
  return LResult;
}

}  // namespace

std::string AnsiUpperCase(std::string_view AText) {
  const locale_t L = CaseLocale();
  // A null locale handle means no Unicode tables, so only ASCII letters are changed.
  if (!L) return UpperCase(AText);
  return MapCodePoints(AText, [L](wint_t C) { return towupper_l(C, L); });
}

std::string AnsiLowerCase(std::string_view AText) {
  const locale_t L = CaseLocale();
  if (!L) return LowerCase(AText);
  return MapCodePoints(AText, [L](wint_t C) { return towlower_l(C, L); });
}

// Compares the full upper-case forms, so it works on whole characters rather than bytes.
bool AnsiSameText(std::string_view A, std::string_view B) { return AnsiUpperCase(A) == AnsiUpperCase(B); }

// Returns -1, 0 or 1 from a byte order of the upper-case forms, not from any locale collation.
int AnsiCompareText(std::string_view A, std::string_view B) {
  return CompareStr(AnsiUpperCase(A), AnsiUpperCase(B));
}

int CompareText(std::string_view A, std::string_view B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    // Bytes are compared unsigned after ASCII lowering, so non-ASCII bytes sort after all ASCII
    // ones.
    const unsigned char CA = ToLowerAscii(A[I]), CB = ToLowerAscii(B[I]);
    if (CA != CB) return CA < CB ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter one is less.
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// Normalises std::string_view::compare to exactly -1, 0 or 1.
int CompareStr(std::string_view A, std::string_view B) {
  const int R = A.compare(B);
  return R < 0 ? -1 : (R > 0 ? 1 : 0);
}

// The size test lets texts of different length fail without a byte comparison.
bool SameText(std::string_view A, std::string_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }

bool StartsText(std::string_view ASubText, std::string_view AText) {
  return AText.size() >= ASubText.size() && SameText(AText.substr(0, ASubText.size()), ASubText);
}

bool EndsText(std::string_view ASubText, std::string_view AText) {
  return AText.size() >= ASubText.size() && SameText(AText.substr(AText.size() - ASubText.size()), ASubText);
}

// Case folding is ASCII only, as in LowerCase.
bool ContainsText(std::string_view AText, std::string_view ASubText) {
  return LowerCase(AText).find(LowerCase(ASubText)) != std::string::npos;
}

bool StartsStr(std::string_view ASubText, std::string_view AText) { return AText.starts_with(ASubText); }
bool EndsStr(std::string_view ASubText, std::string_view AText) { return AText.ends_with(ASubText); }

std::string StringReplace(std::string_view AText, std::string_view AOld, std::string_view ANew,
                          TReplaceFlags AFlags) {
  // An empty search text would match everywhere, so the text is returned unchanged.
  if (AOld.empty()) return std::string(AText);
  // Lower-casing is byte for byte, so positions in the copy are positions in AText.
  const std::string LHaystack = AFlags & rfIgnoreCase ? LowerCase(AText) : std::string(AText);
  const std::string LNeedle = AFlags & rfIgnoreCase ? LowerCase(AOld) : std::string(AOld);
  std::string LResult;
  size_t I = 0;
  while (true) {
    const size_t P = LHaystack.find(LNeedle, I);
    if (P == std::string::npos) break;
    LResult.append(AText.substr(I, P - I));
    LResult.append(ANew);
    // The search restarts after the match in the original text, so replacement text is never
    // searched again: replacing "a" with "aa" in "aa" gives "aaaa".
    I = P + AOld.size();
    // Without rfReplaceAll only the first match is replaced.
    if (!(AFlags & rfReplaceAll)) break;
  }
  LResult.append(AText.substr(I));
  return LResult;
}

std::string QuotedStr(std::string_view AText, char AQuote) {
  std::string LResult(1, AQuote);
  for (char C : AText) {
    LResult += C;
    // A quote inside the text is doubled: O'Neil becomes 'O''Neil'.
    if (C == AQuote) LResult += C;
  }
  return LResult + AQuote;
}

std::string AnsiDequotedStr(std::string_view AText, char AQuote) {
  // Text that does not start with the quote is returned as it is.
  if (AText.empty() || AText[0] != AQuote) return std::string(AText);
  std::string LResult;
  for (size_t I = 1; I < AText.size(); ++I) {
    if (AText[I] == AQuote) {
      if (I + 1 < AText.size() && AText[I + 1] == AQuote) {
        LResult += AQuote;
        ++I;
        continue;
      }
      // The first single quote ends the string and anything after it is dropped; without a closing
      // quote the rest of the text is kept.
      break;
    }
    LResult += AText[I];
  }
  return LResult;
}

// AOffset and the result are 1-based; 0 means not found, and an empty search text or an offset
// outside the text also gives 0.
int Pos(std::string_view ASubText, std::string_view AText, int AOffset) {
  if (ASubText.empty() || AOffset < 1 || static_cast<size_t>(AOffset) > AText.size()) return 0;
  const size_t P = AText.find(ASubText, AOffset - 1);
  return P == std::string_view::npos ? 0 : static_cast<int>(P) + 1;
}

bool IsValidIdent(std::string_view AIdent) {
  if (AIdent.empty()) return false;
  // Only ASCII letters and '_' may start an identifier; digits are allowed after the first
  // character.
  auto LAlpha = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; };
  if (!LAlpha(AIdent[0])) return false;
  return std::all_of(AIdent.begin() + 1, AIdent.end(), [&](char C) { return LAlpha(C) || IsDigit(C); });
}

}  // namespace vantrel
