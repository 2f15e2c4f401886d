// Basic run-time services of the engine: the exception family every unit raises,
// the resource texts those exceptions carry, Format with its fixed en-US rules, and
// the number <-> text conversions used by every text format the engine reads or
// writes. Nothing here looks at the process locale.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantrel {

// Raw bytes, as the engine passes them between streams, encodings and files.
using TBytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Resource texts. Some are German because the engine's users see them that way;
// they are kept exactly as they stand.

inline constexpr char SInvalidFormat[] = "Format '%s' invalid or incompatible with argument";
inline constexpr char SArgumentMissing[] = "No argument for format '%s'";
inline constexpr char SInvalidInteger[] = "'%s' is not a valid integer value";
inline constexpr char SInvalidFloat[] = "'%s' is not a valid floating point value";
inline constexpr char SInvalidBoolean[] = "'%s' is not a valid boolean value";
inline constexpr char SInvalidGUID[] = "'%s' is not a valid GUID value";
inline constexpr char SInvalidDateTime[] = "'%s' is not a valid date and time";
inline constexpr char SInvalidCast[] = "Invalid class typecast";
inline constexpr char SAssignError[] = "Cannot assign a %s to a %s";
inline constexpr char SAbstractError[] = "Abstract Error";
inline constexpr char SAssertionFailed[] = "Assertion failed";
inline constexpr char SListIndexError[] = "List index out of range (%d)";
inline constexpr char SListIndexRangeError[] = "List index out of range (%d); valid range 0..%d";
inline constexpr char SDuplicateItem[] = "Duplicates not allowed";
inline constexpr char SItemNotFound[] = "Eintrag nicht gefunden";
inline constexpr char SArgumentOutOfRange[] = "Argument out of range";
inline constexpr char SArgumentNil[] = "Argument must not be nil: %s";
inline constexpr char SOutOfMemory[] = "Out of memory";
inline constexpr char SFileNotFound[] = "File not found: %s";
inline constexpr char SFOpenError[] = "Cannot open file \"%s\". %s";
inline constexpr char SFCreateError[] = "Cannot create file \"%s\". %s";
inline constexpr char SReadError[] = "Stream read error";
inline constexpr char SWriteError[] = "Stream write error";
inline constexpr char SInvalidURLEncoding[] = "Invalid URL encoded character (%s) at position %d";
inline constexpr char SInvalidSourceArray[] = "Invalid source array";
inline constexpr char SUnsupportedPlatformService[] = "Unsupported platform service: %s";

// Messages of the 3D context, raised by the rendering layer.
inline constexpr char SContextMethodError[] = "Fehler im Kontext: Methode='%s'.";
inline constexpr char SCannotCreateTexture[] = "Textur für '%s' kann nicht erstellt werden.";
inline constexpr char SCannotUploadTexture[] =
    "Pixel-Daten können nicht für '%s' zu Textur hochgeladen werden.";
inline constexpr char SCannotCreateShader[] = "Schattierer für '%s' kann nicht erstellt werden.";
inline constexpr char SCannotCreateVertexShader[] =
    "Vertex-Schattierer für '%s' kann nicht erstellt werden.";
inline constexpr char SCannotCreatePixelShader[] =
    "Pixel-Schattierer für '%s' kann nicht erstellt werden.";
inline constexpr char SCannotActivateShaderProgram[] =
    "Schattiererprogramm für '%s' kann nicht aktiviert werden.";
inline constexpr char SShaderVariableNotFound[] = "Schattierervariable \"%s\" nicht gefunden.";

// ---------------------------------------------------------------------------
// Exceptions. Every engine error derives from Exception; Message() is the text the
// user sees. Derived classes only add their type (and a field where noted).

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string AValue) { FMessage = std::move(AValue); }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

#define VANTREL_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                  \
   public:                                    \
    using Base::Base;                         \
  }

// A silent exception: it unwinds like any other, but top-level handlers show nothing.
VANTREL_DECLARE_EXCEPTION(EAbort, Exception);
VANTREL_DECLARE_EXCEPTION(EConvertError, Exception);
VANTREL_DECLARE_EXCEPTION(EInvalidCast, Exception);
VANTREL_DECLARE_EXCEPTION(EArgumentException, Exception);
VANTREL_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
VANTREL_DECLARE_EXCEPTION(EArgumentNilException, EArgumentException);
VANTREL_DECLARE_EXCEPTION(EListError, Exception);
VANTREL_DECLARE_EXCEPTION(EAbstractError, Exception);
VANTREL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
VANTREL_DECLARE_EXCEPTION(ENotSupportedException, Exception);
VANTREL_DECLARE_EXCEPTION(ENotImplemented, Exception);
VANTREL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VANTREL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VANTREL_DECLARE_EXCEPTION(EEncodingError, Exception);
VANTREL_DECLARE_EXCEPTION(EStreamError, Exception);
VANTREL_DECLARE_EXCEPTION(EReadError, EStreamError);
VANTREL_DECLARE_EXCEPTION(EWriteError, EStreamError);
VANTREL_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
VANTREL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
VANTREL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
// A service the platform does not offer (the message names it).
VANTREL_DECLARE_EXCEPTION(EUnsupportedPlatformService, Exception);

// An operating-system file error; ErrorCode is the errno value (0 when unknown).
class EInOutError : public Exception {
 public:
  explicit EInOutError(std::string AMessage, int AErrorCode = 0)
      : Exception(std::move(AMessage)), ErrorCode(AErrorCode) {}
  int ErrorCode;
};
VANTREL_DECLARE_EXCEPTION(EFileNotFoundException, EInOutError);

#undef VANTREL_DECLARE_EXCEPTION

// The common raises, so every list and dictionary words them the same way.
[[noreturn]] void RaiseListIndexError(int64_t AIndex);
[[noreturn]] void RaiseListIndexError(int64_t AIndex, int64_t ACount);
[[noreturn]] void RaiseDuplicateItem();
[[noreturn]] void RaiseItemNotFound();
[[noreturn]] void RaiseAbstractError();
[[noreturn]] void RaiseInvalidCast();
// "Cannot assign a <source class> to a <destination class>", as EConvertError.
[[noreturn]] void RaiseAssignError(std::string_view ASourceClass, std::string_view ADestClass);
// Checks an engine invariant; release builds check too.
void Assert(bool ACondition, std::string_view AMessage = {});

// ---------------------------------------------------------------------------
// Format. One argument of Format: integers of any width, floats, text, characters
// and pointers. Booleans and enumerations are not accepted: convert them first
// (BoolToStr, static_cast), as a mismatch would only show at run time.

class TVarRec {
 public:
  enum class TKind : uint8_t { Integer, Unsigned, Float, String, Char, Pointer };

  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  TVarRec(T AValue) : FKind(std::is_signed_v<T> ? TKind::Integer : TKind::Unsigned), FWide(sizeof(T) > 4) {
    if constexpr (std::is_signed_v<T>)
      FInt = AValue;
    else
      FUInt = AValue;
  }
  TVarRec(bool) = delete;
  TVarRec(float AValue) : FKind(TKind::Float), FFloat(AValue) {}
  TVarRec(double AValue) : FKind(TKind::Float), FFloat(AValue) {}
  TVarRec(long double AValue) : FKind(TKind::Float), FFloat(static_cast<double>(AValue)) {}
  TVarRec(char AValue) : FKind(TKind::Char), FChar(AValue) {}
  TVarRec(const std::string& AValue) : FKind(TKind::String), FString(AValue) {}
  TVarRec(std::string_view AValue) : FKind(TKind::String), FString(AValue) {}
  TVarRec(std::nullptr_t) : FKind(TKind::Pointer), FPointer(nullptr) {}
  template <class T>
  TVarRec(T* AValue) {
    if constexpr (std::is_same_v<std::remove_cv_t<T>, char>) {
      FKind = TKind::String;
      FString = AValue ? std::string_view(AValue) : std::string_view();
    } else {
      FKind = TKind::Pointer;
      FPointer = reinterpret_cast<const void*>(AValue);
    }
  }

  TKind Kind() const { return FKind; }
  // True for 64-bit integers: %u and %x of a negative 32-bit integer use 32 bits.
  bool Wide() const { return FWide; }
  int64_t AsInteger() const { return FInt; }
  uint64_t AsUnsigned() const { return FUInt; }
  double AsFloat() const { return FFloat; }
  char AsChar() const { return FChar; }
  std::string_view AsString() const { return FString; }
  const void* AsPointer() const { return FPointer; }

 private:
  TKind FKind = TKind::Integer;
  bool FWide = false;
  union {
    int64_t FInt = 0;
    uint64_t FUInt;
    double FFloat;
    char FChar;
    const void* FPointer;
  };
  std::string_view FString;
};

// Format with the platform's rules, always en-US:
//   "%" ["index:"] ["-"] [width] ["." precision] type, width and precision may be "*".
//   d  decimal integer; precision = minimum digits, zero-padded ("%.3d" -> "007")
//   u  unsigned decimal;  x, X  upper-case hexadecimal (precision = minimum digits)
//   f  fixed, precision decimals (default 2);  n  as f with "," thousands separators
//   e  scientific "d.dddE+ddd", precision significant digits (default 15)
//   g  shortest general form as FloatToStr, precision significant digits (default 15)
//   s  text or character, precision = maximum characters;  p  16 upper-case hex digits
//   %% a percent sign.
// Floats round half away from zero on their shortest decimal form; a value that
// rounds to zero is written without a minus sign. An argument of the wrong kind, a
// missing argument or a bad specifier raises EConvertError.
std::string FormatArgs(std::string_view AFormat, std::span<const TVarRec> AArgs);

template <class... TArgs>
std::string Format(std::string_view AFormat, const TArgs&... AArgs) {
  const std::array<TVarRec, sizeof...(TArgs)> LArgs{TVarRec(AArgs)...};
  return FormatArgs(AFormat, LArgs);
}

// ---------------------------------------------------------------------------
// Number text.

// Decimal separator for the few readers that accept "," as well (en-US otherwise).
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  static TFormatSettings Invariant() { return {}; }
};

std::string IntToStr(int64_t AValue);
// Upper-case hex with at least ADigits digits; a negative value shows the two's
// complement of its own width (32 bits for int32_t, 64 for int64_t).
std::string IntToHex(uint64_t AValue, int ADigits = 0);
inline std::string IntToHex(uint32_t AValue, int ADigits = 0) {
  return IntToHex(static_cast<uint64_t>(AValue), ADigits);
}
inline std::string IntToHex(int32_t AValue, int ADigits = 0) {
  return IntToHex(static_cast<uint64_t>(static_cast<uint32_t>(AValue)), ADigits);
}
inline std::string IntToHex(int64_t AValue, int ADigits = 0) {
  return IntToHex(static_cast<uint64_t>(AValue), ADigits);
}

// Integers: optional leading blanks and sign, then decimal digits, or hex after "$"
// or "0x". A hex text may use all 32 (64) bits: "$FFFFFFFF" reads as -1.
bool TryStrToInt(std::string_view AText, int32_t& AValue);
bool TryStrToInt64(std::string_view AText, int64_t& AValue);
int32_t StrToInt(std::string_view AText);  // raises EConvertError
int64_t StrToInt64(std::string_view AText);
int32_t StrToIntDef(std::string_view AText, int32_t ADefault);

// Floats: optional blanks around, optional sign, digits with the given decimal
// separator, optional exponent; "INF", "-INF" and "NAN" read back what FloatToStr writes.
bool TryStrToFloat(std::string_view AText, double& AValue,
                   const TFormatSettings& ASettings = TFormatSettings());
bool TryStrToFloat(std::string_view AText, float& AValue,
                   const TFormatSettings& ASettings = TFormatSettings());
double StrToFloat(std::string_view AText, const TFormatSettings& ASettings = TFormatSettings());
double StrToFloatDef(std::string_view AText, double ADefault,
                     const TFormatSettings& ASettings = TFormatSettings());

// Shortest text of at most 15 significant digits; exponent form ("1E20", "1.5E-7")
// when there are more than 15 integer digits or the value is below 1E-4.
// float arguments print their exact double value (0.1f -> "0.100000001490116").
std::string FloatToStr(double AValue);
// General form with ADigits significant digits (1..17), same exponent rules.
std::string FloatToStrG(double AValue, int ADigits);
// Pattern formatting: "0" digit, "#" optional digit, "." decimal point, "," in the
// integer part = thousands grouping; other characters are copied. "0.0000", "0.###",
// "#,##0.00". Up to three ";"-separated sections: positive;negative;zero.
// Exponent patterns ("0.00E+00") are not supported.
std::string FormatFloat(std::string_view APattern, double AValue);

std::string BoolToStr(bool AValue, bool AUseBoolStrs = false);  // "-1"/"0" or "True"/"False"
bool TryStrToBool(std::string_view AText, bool& AValue);
bool StrToBool(std::string_view AText);

// ---------------------------------------------------------------------------
// Text (UTF-8 bytes; case rules are ASCII).

// Removes leading / trailing characters with codes <= 32.
std::string Trim(std::string_view AText);
std::string TrimLeft(std::string_view AText);
std::string TrimRight(std::string_view AText);
std::string UpperCase(std::string_view AText);
std::string LowerCase(std::string_view AText);
bool SameText(std::string_view A, std::string_view B);
// <0, 0, >0 ignoring ASCII case.
int CompareText(std::string_view A, std::string_view B);
int CompareStr(std::string_view A, std::string_view B);
// Linguistic case rules: every letter with a simple Unicode case mapping
// ("ä" <-> "Ä", Greek, Cyrillic, ...), the same on every machine.
std::string AnsiUpperCase(std::string_view AText);
std::string AnsiLowerCase(std::string_view AText);
bool AnsiSameText(std::string_view A, std::string_view B);
int AnsiCompareText(std::string_view A, std::string_view B);
bool StartsText(std::string_view ASubText, std::string_view AText);
bool EndsText(std::string_view ASubText, std::string_view AText);
bool ContainsText(std::string_view AText, std::string_view ASubText);
bool StartsStr(std::string_view ASubText, std::string_view AText);
bool EndsStr(std::string_view ASubText, std::string_view AText);

enum TReplaceFlag : uint8_t { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = uint8_t;
std::string StringReplace(std::string_view AText, std::string_view AOld, std::string_view ANew,
                          TReplaceFlags AFlags);
// 'it''s' form.
std::string QuotedStr(std::string_view AText, char AQuote = '\'');
std::string AnsiDequotedStr(std::string_view AText, char AQuote = '\'');
// 1-based position of ASubText in AText at or after AOffset (1-based); 0 = not found.
int Pos(std::string_view ASubText, std::string_view AText, int AOffset = 1);
// Valid identifier: letter or "_" first, then letters, digits, "_" (ASCII).
bool IsValidIdent(std::string_view AIdent);

}  // namespace vantrel
