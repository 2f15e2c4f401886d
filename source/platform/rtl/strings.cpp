// String lists, the string builder, UTF-16 counting and the text encodings.
#include "platform/rtl/strings.h"

#include <cstring>

#include <algorithm>

#include "platform/rtl/streams.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// UTF-8 / UTF-16.

namespace {

// Stands in for every UTF-8 byte or UTF-16 unit that cannot be decoded. It also replaces
// surrogates and values above 0x10FFFF when encoding.
constexpr char32_t ReplacementChar = 0xFFFD;

// A continuation byte has 10 as its top two bits, so only 0x80..0xBF qualify.
bool IsContinuation(uint8_t B) { return (B & 0xC0) == 0x80; }

// Decodes one UTF-16 code point from AUnit(AIndex) and advances AIndex.
template <class TGetUnit>
char32_t NextUtf16(TGetUnit AUnit, size_t ACount, size_t& AIndex) {
  // AUnit is any callable that returns the unit at an index, so one decoder serves both a
  // u16string_view and the byte-pair reader in TUTF16Encoding. A unit outside D800..DFFF is a
  // whole code point by itself.
  const char16_t C = AUnit(AIndex++);
  if (C < 0xD800 || C > 0xDFFF) return C;
  // A high surrogate (D800..DBFF) needs a low surrogate right after it. A lone low surrogate, or a
  // high one in the last position, falls through to the replacement.
  if (C <= 0xDBFF && AIndex < ACount) {
    const char16_t D = AUnit(AIndex);
    if (D >= 0xDC00 && D <= 0xDFFF) {
      ++AIndex;
      // Worked: C = 0xD83D and D = 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x10000 + 0xF400 +
      // 0x200 = 0x1F600.
      return 0x10000 + ((char32_t(C) - 0xD800) << 10) + (D - 0xDC00);
    }
  }
  // On failure only the bad unit has been consumed, so a normal unit that follows it is still
  // decoded on the next call.
  return ReplacementChar;
}

}  // namespace

// Precondition: AIndex < AText.size(), since the first byte is read unchecked. On false, ACode
// holds the replacement and AIndex has moved by exactly one byte, so callers resume at the very
// next byte.
bool DecodeCodePoint(std::string_view AText, size_t& AIndex, char32_t& ACode) {
  const uint8_t B0 = static_cast<uint8_t>(AText[AIndex]);
  ACode = ReplacementChar;
  if (B0 < 0x80) {
    ++AIndex;
    ACode = B0;
    return true;
  }
  int LLength;
  char32_t LCode;
  char32_t LMin;
  // The lead byte's pattern fixes the sequence length and its payload bits. LMin is the smallest
  // code point that needs this length, and it is used below to reject overlong forms.
  if ((B0 & 0xE0) == 0xC0) {
    LLength = 2, LCode = B0 & 0x1F, LMin = 0x80;
  } else if ((B0 & 0xF0) == 0xE0) {
    LLength = 3, LCode = B0 & 0x0F, LMin = 0x800;
  } else if ((B0 & 0xF8) == 0xF0) {
    LLength = 4, LCode = B0 & 0x07, LMin = 0x10000;
  } else {
    // Covers a stray continuation byte or a lead byte from 0xF8 to 0xFF.
    ++AIndex;
    return false;
  }
  // A sequence cut off by the end of the text fails here without reading past it.
  if (AIndex + LLength > AText.size()) {
    ++AIndex;
    return false;
  }
  for (int I = 1; I < LLength; ++I) {
    const uint8_t B = static_cast<uint8_t>(AText[AIndex + I]);
    if (!IsContinuation(B)) {
      ++AIndex;
      return false;
    }
    // Each continuation byte adds six bits. Worked: E2 82 AC gives 0x2, then 0x82, then (0x82 <<
    // 6) | 0x2C = 0x20AC.
    LCode = (LCode << 6) | (B & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values above the Unicode
  // range, and encoded surrogates.
  if (LCode < LMin || LCode > 0x10FFFF || (LCode >= 0xD800 && LCode <= 0xDFFF)) {
    ++AIndex;
    return false;
  }
  AIndex += LLength;
  ACode = LCode;
  return true;
}

// Drops the validity flag. A malformed byte comes back as the replacement with one byte consumed.
char32_t NextCodePoint(std::string_view AText, size_t& AIndex) {
  char32_t C;
  DecodeCodePoint(AText, AIndex, C);
  return C;
}

// Worked: 0xE9 is below 0x800, so it is written as 0xC0|0x03 = C3 and then 0x80|0x29 = A9.
void AppendCodePoint(std::string& AText, char32_t C) {
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = ReplacementChar;
  if (C < 0x80) {
    AText += static_cast<char>(C);
  } else if (C < 0x800) {
    AText += static_cast<char>(0xC0 | (C >> 6));
    AText += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    AText += static_cast<char>(0xE0 | (C >> 12));
    AText += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    AText += static_cast<char>(0xF0 | (C >> 18));
    AText += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    AText += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (C & 0x3F));
  }
}

size_t Utf16Length(std::string_view AText) {
  size_t LUnits = 0;
  // Code points at or above 0x10000 need a surrogate pair. Each malformed byte counts as one unit
  // because it decodes to one replacement.
  for (size_t I = 0; I < AText.size();) LUnits += NextCodePoint(AText, I) >= 0x10000 ? 2 : 1;
  return LUnits;
}

// Two bytes per UTF-16 unit, so the count matches what TUTF16Encoding::GetBytes produces.
size_t StringByteSize(std::string_view AText) { return Utf16Length(AText) * 2; }

void AppendUtf8ToUtf16(std::u16string& AOut, std::string_view AText) {
  // Each byte gives at most one unit: write into room for all of them, then trim.
  const size_t LStart = AOut.size();
  // One unit per input byte is always enough. Sequences of one to three bytes yield one unit, four
  // bytes yield two, and a malformed byte yields one.
  AOut.resize(LStart + AText.size());
  char16_t* LOut = AOut.data() + LStart;
  const char* LIn = AText.data();
  const size_t LCount = AText.size();
  for (size_t I = 0; I < LCount;) {
    // Most text is ASCII: such characters need no decoding, eight at a time.
    while (I + 8 <= LCount) {
      uint64_t LEight;
      std::memcpy(&LEight, LIn + I, 8);
      // Any byte with its high bit set ends the fast path. memcpy reads the eight bytes without
      // needing aligned memory.
      if (LEight & 0x8080808080808080ull) break;
      for (int K = 0; K < 8; ++K) LOut[K] = static_cast<char16_t>(static_cast<uint8_t>(LIn[I + K]));
      LOut += 8;
      I += 8;
    }
    // Past the fast path there are fewer than eight bytes left, or a non-ASCII byte lies among the
    // next eight.
    if (I == LCount) break;
    if (static_cast<uint8_t>(LIn[I]) < 0x80) {
      *LOut++ = static_cast<char16_t>(LIn[I++]);
      continue;
    }
    char32_t C = NextCodePoint(AText, I);
    if (C >= 0x10000) {
      // Worked: 0x1F600 - 0x10000 = 0xF600, which gives a high unit of 0xD800 + 0x3D = 0xD83D and
      // a low unit of 0xDC00 + 0x200 = 0xDE00.
      C -= 0x10000;
      *LOut++ = static_cast<char16_t>(0xD800 + (C >> 10));
      *LOut++ = static_cast<char16_t>(0xDC00 + (C & 0x3FF));
    } else {
      *LOut++ = static_cast<char16_t>(C);
    }
  }
  // Trims the unused tail of the over-allocated room.
  AOut.resize(size_t(LOut - AOut.data()));
}

void AppendUtf16ToUtf8(std::string& AOut, std::u16string_view AText) {
  // The ASCII start of the text (mostly all of it) takes a byte per unit, the rest at most
  // three (a surrogate pair takes four for two units).
  size_t LAscii = 0;
  while (LAscii < AText.size() && AText[LAscii] < 0x80) ++LAscii;
  const size_t LStart = AOut.size();
  // Worked: for "ab" followed by one non-ASCII unit, LAscii = 2 and the room is 2 + 3 = 5. Only 4
  // bytes are written, and the resize below trims the rest.
  AOut.resize(LStart + LAscii + (AText.size() - LAscii) * 3);
  char* LOut = AOut.data() + LStart;
  for (size_t I = 0; I < LAscii; ++I) *LOut++ = static_cast<char>(AText[I]);
  for (size_t I = LAscii; I < AText.size();) {
    if (AText[I] < 0x80) {
      *LOut++ = static_cast<char>(AText[I++]);
      continue;
    }
    // Reads the units straight from the view. Unpaired surrogates come back as the replacement.
    char32_t C = NextUtf16([&](size_t J) { return AText[J]; }, AText.size(), I);
    if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) C = ReplacementChar;
    // C is at least 0x80 here, so the two-byte form covers 0x80..0x7FF.
    if (C < 0x800) {
      *LOut++ = static_cast<char>(0xC0 | (C >> 6));
      *LOut++ = static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      *LOut++ = static_cast<char>(0xE0 | (C >> 12));
      *LOut++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      *LOut++ = static_cast<char>(0x80 | (C & 0x3F));
    } else {
      *LOut++ = static_cast<char>(0xF0 | (C >> 18));
      *LOut++ = static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      *LOut++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      *LOut++ = static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  AOut.resize(size_t(LOut - AOut.data()));
}

// Starts from an empty string, so the result is exactly the converted text.
std::u16string Utf8ToUtf16(std::string_view AText) {
  std::u16string LResult;
  AppendUtf8ToUtf16(LResult, AText);
  return LResult;
}

std::string Utf16ToUtf8(std::u16string_view AText) {
  std::string LResult;
  AppendUtf16ToUtf8(LResult, AText);
  return LResult;
}

// ---------------------------------------------------------------------------
// Encodings.

namespace {

// Holds the UTF-16 unit for each byte from 0x80 to 0xFF, indexed by byte minus 0x80. Decoding
// looks up an entry directly, and Encode searches the table linearly for the reverse mapping.
constexpr char16_t CodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Its text is already UTF-8, so both directions only revalidate: valid bytes pass through
// unchanged and malformed bytes are repaired.
class TUTF8Encoding final : public TEncoding {
 public:
  std::string EncodingName() const override { return "Unicode (UTF-8)"; }
  int CodePage() const override { return 65001; }
  TBytes GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
  TBytes GetBytes(std::string_view AText) const override {
    // Well-formed text is copied; bad sequences become U+FFFD like on decoding.
    std::string LClean = GetString({reinterpret_cast<const uint8_t*>(AText.data()), AText.size()});
    return TBytes(LClean.begin(), LClean.end());
  }
  std::string GetString(std::span<const uint8_t> ABytes) const override {
    const std::string_view LText(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
    std::string LResult;
    LResult.reserve(LText.size());
    for (size_t I = 0; I < LText.size();) {
      const size_t LStart = I;
      char32_t C;
      // A valid sequence is copied as its original bytes. A malformed byte becomes EF BF BD, and
      // decoding resumes at the next byte. Worked: "a", 0xFF, "b" yields five bytes.
      if (DecodeCodePoint(LText, I, C))
        LResult.append(LText.substr(LStart, I - LStart));
      else
        AppendCodePoint(LResult, C);
    }
    return LResult;
  }
  // Encodes the whole text to count it, so it costs a full pass and an allocation.
  size_t GetByteCount(std::string_view AText) const override { return GetBytes(AText).size(); }
  size_t GetMaxByteCount(size_t ACharCount) const override { return (ACharCount + 1) * 3; }
};

// Single-byte encodings: bytes 0..127 are ASCII; AHigh maps 128..255 (null: '?').
class TSingleByteEncoding final : public TEncoding {
 public:
  // AHigh is kept as a pointer, not copied, so the table must outlive the encoding. The instances
  // below pass a static table or null.
  TSingleByteEncoding(std::string AName, int ACodePage, const char16_t* AHigh)
      : FName(std::move(AName)), FCodePage(ACodePage), FHigh(AHigh) {}
  std::string EncodingName() const override { return FName; }
  int CodePage() const override { return FCodePage; }
  TBytes GetPreamble() const override { return {}; }
  TBytes GetBytes(std::string_view AText) const override {
    TBytes LResult;
    LResult.reserve(AText.size());
    for (size_t I = 0; I < AText.size();) {
      const char32_t C = NextCodePoint(AText, I);
      // ASCII code points map to themselves and others go through the reverse lookup. Each decoded
      // code point gives exactly one byte, and a malformed input byte is looked up as the
      // replacement.
      LResult.push_back(C < 0x80 ? static_cast<uint8_t>(C) : Encode(C));
    }
    return LResult;
  }
  std::string GetString(std::span<const uint8_t> ABytes) const override {
    std::string LResult;
    LResult.reserve(ABytes.size());
    // Bytes at or above 0x80 go through the table, or become '?' when the table is null.
    for (uint8_t B : ABytes) AppendCodePoint(LResult, B < 0x80 ? B : (FHigh ? FHigh[B - 0x80] : U'?'));
    return LResult;
  }
  size_t GetByteCount(std::string_view AText) const override { return Utf16Length(AText); }
  size_t GetMaxByteCount(size_t ACharCount) const override { return ACharCount + 1; }

 private:
  // The first matching entry wins. With no table, or no match, the result is '?'.
  uint8_t Encode(char32_t C) const {
    if (FHigh)
      for (int I = 0; I < 128; ++I)
        if (FHigh[I] == C) return static_cast<uint8_t>(0x80 + I);
    return '?';
  }
  std::string FName;
  int FCodePage;
  const char16_t* FHigh;
};

class TUTF16Encoding final : public TEncoding {
 public:
  // The byte order is fixed per instance, and one instance exists for each order.
  explicit TUTF16Encoding(bool ABigEndian) : FBigEndian(ABigEndian) {}
  std::string EncodingName() const override {
    return FBigEndian ? "Unicode (UTF-16 big-endian)" : "Unicode (UTF-16)";
  }
  int CodePage() const override { return FBigEndian ? 1201 : 1200; }
  TBytes GetPreamble() const override { return FBigEndian ? TBytes{0xFE, 0xFF} : TBytes{0xFF, 0xFE}; }
  TBytes GetBytes(std::string_view AText) const override {
    // Malformed UTF-8 arrives here already turned into the replacement unit, and supplementary
    // characters into surrogate pairs.
    const std::u16string LUnits = Utf8ToUtf16(AText);
    TBytes LResult;
    LResult.reserve(LUnits.size() * 2);
    for (char16_t U : LUnits) {
      // Worked: unit 0x20AC is written as AC 20 in little-endian order and as 20 AC in big-endian
      // order.
      const uint8_t LLow = static_cast<uint8_t>(U & 0xFF), LHigh = static_cast<uint8_t>(U >> 8);
      LResult.push_back(FBigEndian ? LHigh : LLow);
      LResult.push_back(FBigEndian ? LLow : LHigh);
    }
    return LResult;
  }
  std::string GetString(std::span<const uint8_t> ABytes) const override {
    // With an odd byte count, the last byte belongs to no unit and is handled after the loop.
    const size_t LCount = ABytes.size() / 2;
    auto LUnit = [&](size_t J) {
      const uint8_t A = ABytes[2 * J], B = ABytes[2 * J + 1];
      // Joins the two bytes of a unit in the instance's byte order.
      return static_cast<char16_t>(FBigEndian ? (A << 8) | B : (B << 8) | A);
    };
    std::string LResult;
    LResult.reserve(ABytes.size());
    for (size_t I = 0; I < LCount;) AppendCodePoint(LResult, NextUtf16(LUnit, LCount, I));
    if (ABytes.size() % 2) AppendCodePoint(LResult, ReplacementChar);  // a cut-off last unit
    return LResult;
  }
  size_t GetByteCount(std::string_view AText) const override { return StringByteSize(AText); }
  size_t GetMaxByteCount(size_t ACharCount) const override { return (ACharCount + 1) * 2; }

 private:
  bool FBigEndian;
};

// An empty prefix never matches, so an encoding without a preamble can never be detected from the
// bytes.
bool StartsWithBytes(std::span<const uint8_t> ABytes, const TBytes& APrefix) {
  return !APrefix.empty() && ABytes.size() >= APrefix.size() &&
         std::equal(APrefix.begin(), APrefix.end(), ABytes.begin());
}

}  // namespace

const TEncoding* TEncoding::UTF8() {
  // A function-local static is built once, on the first call, and lives to the end of the program.
  // Callers may compare these pointers, as SaveToBytes does with UTF8().
  static const TUTF8Encoding LInstance;
  return &LInstance;
}

const TEncoding* TEncoding::ASCII() {
  // With a null table, high bytes decode to '?' and every non-ASCII code point encodes to '?'.
  static const TSingleByteEncoding LInstance("US-ASCII", 20127, nullptr);
  return &LInstance;
}

const TEncoding* TEncoding::Unicode() {
  static const TUTF16Encoding LInstance(false);
  return &LInstance;
}

const TEncoding* TEncoding::BigEndianUnicode() {
  static const TUTF16Encoding LInstance(true);
  return &LInstance;
}

const TEncoding* TEncoding::Default() { return UTF8(); }

const TEncoding* TEncoding::CodePage437() {
  static const TSingleByteEncoding LInstance("OEM United States", 437, CodePage437High);
  return &LInstance;
}

const TEncoding* TEncoding::GetEncoding(int ACodePage) {
  // Only these five instances can be found. Any other code page raises EEncodingError.
  for (const TEncoding* E : {UTF8(), ASCII(), Unicode(), BigEndianUnicode(), CodePage437()})
    if (E->CodePage() == ACodePage) return E;
  throw EEncodingError(Format("No mapping for the code page %d", ACodePage));
}

size_t TEncoding::GetBufferEncoding(std::span<const uint8_t> ABytes, const TEncoding*& AEncoding,
                                    const TEncoding* ADefault) {
  // With no encoding given, the preambles are tried in this order and the first match sets
  // AEncoding. The return value is how many bytes to skip. Worked: FF FE 41 00 selects Unicode()
  // and returns 2.
  if (!AEncoding) {
    for (const TEncoding* E : {UTF8(), Unicode(), BigEndianUnicode()})
      if (StartsWithBytes(ABytes, E->GetPreamble())) {
        AEncoding = E;
        return E->GetPreamble().size();
      }
    // No preamble matched: the default applies and nothing is skipped.
    AEncoding = ADefault;
    return 0;
  }
  const TBytes LPreamble = AEncoding->GetPreamble();
  // With an encoding given, this only reports how much of its own preamble is present (its full
  // length or 0). It never changes AEncoding.
  return StartsWithBytes(ABytes, LPreamble) ? LPreamble.size() : 0;
}

// ---------------------------------------------------------------------------
// TStringBuilder.

TStringBuilder& TStringBuilder::AppendLine(std::string_view AText) {
  FText.append(AText);
  // The line always ends in '\n', whatever FLineBreak of a string list says.
  FText += '\n';
  return *this;
}

TStringBuilder& TStringBuilder::Insert(size_t AIndex, std::string_view AText) {
  // AIndex equal to the length is allowed and appends at the end.
  if (AIndex > FText.size()) throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  FText.insert(AIndex, AText);
  return *this;
}

TStringBuilder& TStringBuilder::Remove(size_t AStart, size_t ALength) {
  // Written as ALength > size - AStart so that AStart + ALength cannot overflow. Worked: with size
  // 5 and AStart 3, ALength 2 passes and ALength 3 throws.
  if (AStart > FText.size() || ALength > FText.size() - AStart)
    throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  FText.erase(AStart, ALength);
  return *this;
}

TStringBuilder& TStringBuilder::Replace(std::string_view AOld, std::string_view ANew) {
  // Replaces every occurrence of AOld, not just the first.
  FText = StringReplace(FText, AOld, ANew, rfReplaceAll);
  return *this;
}

char TStringBuilder::Chars(size_t AIndex) const {
  // Unlike raw indexing, a position past the end throws instead of reading outside the text.
  if (AIndex >= FText.size()) throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  return FText[AIndex];
}

void TStringBuilder::SetChars(size_t AIndex, char AChar) {
  if (AIndex >= FText.size()) throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  FText[AIndex] = AChar;
}

std::string TStringBuilder::ToString(size_t AStart, size_t ALength) const {
  // Uses the same range rule as Remove, so ToString(size, 0) returns an empty string.
  if (AStart > FText.size() || ALength > FText.size() - AStart)
    throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  return FText.substr(AStart, ALength);
}

// ---------------------------------------------------------------------------
// TStringList.

namespace {
constexpr char SSortedListError[] = "Operation not allowed on sorted list";
}

void TStringList::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex, Count());
}

// Putting an item at a chosen position could break the sort order, so such calls are refused while
// FSorted is set.
void TStringList::CheckUnsorted() const {
  if (FSorted) throw EListError(SSortedListError);
}

const std::string& TStringList::Strings(int AIndex) const {
  CheckIndex(AIndex);
  return FItems[AIndex];
}

void TStringList::SetStrings(int AIndex, std::string_view AValue) {
  CheckUnsorted();
  CheckIndex(AIndex);
  FItems[AIndex] = AValue;
}

// The one comparison used by Find, IndexOf, Sort and IndexOfName. When it changes, a sorted list
// has to be re-sorted, which SetCaseSensitive does.
int TStringList::CompareStrings(std::string_view A, std::string_view B) const {
  return FCaseSensitive ? CompareStr(A, B) : CompareText(A, B);
}

// Checks neither range nor order. Callers must pass an index in 0..Count and keep a sorted list in
// order.
int TStringList::AddUnchecked(int AIndex, std::string_view AText) {
  FItems.insert(FItems.begin() + AIndex, std::string(AText));
  return AIndex;
}

// An unsorted list appends. A sorted list inserts where Find points. On a match, dupIgnore returns
// the existing index and dupError raises; any other setting inserts the new item before its first
// equal.
int TStringList::Add(std::string_view AText) {
  if (!FSorted) return AddUnchecked(Count(), AText);
  int LIndex;
  if (Find(AText, LIndex)) {
    if (FDuplicates == TDuplicates::dupIgnore) return LIndex;
    if (FDuplicates == TDuplicates::dupError) RaiseDuplicateItem();
  }
  return AddUnchecked(LIndex, AText);
}

void TStringList::AddStrings(const TStringList& AStrings) {
  // Adds from a copy, so a list can add itself without walking a vector that grows underneath the
  // loop.
  const std::vector<std::string> LCopy = AStrings.FItems;  // AStrings may be this list
  for (const std::string& S : LCopy) Add(S);
}

void TStringList::Insert(int AIndex, std::string_view AText) {
  CheckUnsorted();
  // Count itself is a valid position, meaning append, which is why the error reports Count + 1 as
  // the bound.
  if (AIndex < 0 || AIndex > Count()) RaiseListIndexError(AIndex, Count() + 1);
  AddUnchecked(AIndex, AText);
}

void TStringList::Delete(int AIndex) {
  CheckIndex(AIndex);
  // Allowed on a sorted list, since removing an item keeps the rest in order.
  FItems.erase(FItems.begin() + AIndex);
}

void TStringList::Exchange(int AIndex1, int AIndex2) {
  CheckUnsorted();
  CheckIndex(AIndex1);
  CheckIndex(AIndex2);
  std::swap(FItems[AIndex1], FItems[AIndex2]);
}

void TStringList::Assign(const TStringList& ASource) {
  // Copy assignment takes every member, so settings such as FSorted and the separators come along
  // with the items.
  if (&ASource != this) *this = ASource;
}

int TStringList::IndexOf(std::string_view AText) const {
  // A sorted list uses the binary search. An unsorted one scans with the same comparison and
  // returns the first match.
  if (FSorted) {
    int LIndex;
    return Find(AText, LIndex) ? LIndex : -1;
  }
  for (int I = 0; I < Count(); ++I)
    if (CompareStrings(FItems[I], AText) == 0) return I;
  return -1;
}

bool TStringList::Find(std::string_view AText, int& AIndex) const {
  // The first of equal items, so Find and IndexOf agree with dupAccept.
  const auto LIt = std::lower_bound(FItems.begin(), FItems.end(), AText,
                                    [&](const std::string& A, std::string_view B) { return CompareStrings(A, B) < 0; });
  // lower_bound requires FItems to be sorted by CompareStrings. AIndex is the insertion point even
  // when nothing is found: for {"a", "c"} and "b" it is 1, with false returned.
  AIndex = static_cast<int>(LIt - FItems.begin());
  return LIt != FItems.end() && CompareStrings(*LIt, AText) == 0;
}

void TStringList::Sort() {
  // The stable sort keeps items that compare equal in their current relative order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [&](const std::string& A, const std::string& B) { return CompareStrings(A, B) < 0; });
}

void TStringList::SetSorted(bool AValue) {
  // Sorts before setting the flag. Clearing the flag leaves the order as it is.
  if (AValue && !FSorted) Sort();
  FSorted = AValue;
}

void TStringList::SetCaseSensitive(bool AValue) {
  FCaseSensitive = AValue;
  // Changing case sensitivity can change which items compare equal and how they order, so a sorted
  // list is re-sorted.
  if (FSorted) Sort();
}

std::string TStringList::Text() const {
  std::string LResult;
  for (const std::string& S : FItems) {
    LResult += S;
    // Every item, the last included, is followed by FLineBreak. An empty list gives an empty
    // string.
    LResult += FLineBreak;
  }
  return LResult;
}

void TStringList::SetText(std::string_view AText) {
  Clear();
  size_t I = 0;
  // CR, LF and CR LF each end one line. A final break adds no empty item, while "a\n\nb" gives
  // "a", "", "b". Add is used, so a sorted list also sorts the lines and applies FDuplicates.
  while (I < AText.size()) {
    size_t J = I;
    while (J < AText.size() && AText[J] != '\r' && AText[J] != '\n') ++J;
    Add(AText.substr(I, J - I));
    if (J < AText.size() && AText[J] == '\r') ++J;
    if (J < AText.size() && AText[J] == '\n') ++J;
    I = J;
  }
}

std::string TStringList::Names(int AIndex) const {
  const std::string& S = Strings(AIndex);
  // Splits at the first separator. An item without one has an empty name.
  const size_t P = S.find(FNameValueSeparator);
  return P == std::string::npos ? std::string() : S.substr(0, P);
}

std::string TStringList::ValueFromIndex(int AIndex) const {
  const std::string& S = Strings(AIndex);
  const size_t P = S.find(FNameValueSeparator);
  // Everything after the first separator is the value, so the value itself may contain the
  // separator.
  return P == std::string::npos ? std::string() : S.substr(P + 1);
}

int TStringList::IndexOfName(std::string_view AName) const {
  for (int I = 0; I < Count(); ++I) {
    const size_t P = FItems[I].find(FNameValueSeparator);
    // Items without a separator never match, and names compare under the list's case rule.
    if (P != std::string::npos && CompareStrings(std::string_view(FItems[I]).substr(0, P), AName) == 0) return I;
  }
  return -1;
}

std::string TStringList::Values(std::string_view AName) const {
  const int I = IndexOfName(AName);
  return I < 0 ? std::string() : ValueFromIndex(I);
}

void TStringList::SetValue(std::string_view AName, std::string_view AValue) {
  const int I = IndexOfName(AName);
  std::string LItem = std::string(AName) + FNameValueSeparator + std::string(AValue);
  // An empty value removes the entry. A new name is added (in sorted position when sorted). A
  // sorted list deletes and re-adds because the new item may sort elsewhere, while an unsorted
  // list replaces it in place.
  if (AValue.empty()) {
    if (I >= 0) Delete(I);
  } else if (I < 0) {
    Add(LItem);
  } else if (FSorted) {
    Delete(I);
    Add(LItem);
  } else {
    FItems[I] = std::move(LItem);
  }
}

std::string TStringList::DelimitedTextWith(char ADelimiter, char AQuote, bool AStrict) const {
  // A lone empty item would otherwise give empty text, which reads back as an empty list, so it is
  // written as two quote characters.
  if (Count() == 1 && FItems[0].empty()) return std::string(2, AQuote);
  std::string LResult;
  for (int I = 0; I < Count(); ++I) {
    const std::string& S = FItems[I];
    // An item is quoted when it holds the delimiter or the quote, or, when not strict, any byte up
    // to 32. An empty item among several is left unquoted.
    const bool LQuote = std::any_of(S.begin(), S.end(), [&](char C) {
      return C == ADelimiter || C == AQuote || (!AStrict && static_cast<unsigned char>(C) <= 32);
    });
    if (I > 0) LResult += ADelimiter;
    LResult += LQuote ? QuotedStr(S, AQuote) : S;
  }
  return LResult;
}

// Worked, not strict: a, "b,c" , gives "a", "b,c" and "". Inside quotes a doubled quote stands for
// one quote, and a quote left unclosed takes the rest of the text.
void TStringList::SetDelimitedTextWith(std::string_view AText, char ADelimiter, char AQuote, bool AStrict) {
  Clear();
  size_t I = 0;
  const size_t N = AText.size();
  auto SkipBlanks = [&] {
    if (!AStrict)
      while (I < N && static_cast<unsigned char>(AText[I]) <= 32) ++I;
  };
  SkipBlanks();
  // Empty or all-blank text leaves the list empty.
  if (I >= N) return;
  while (true) {
    std::string LItem;
    if (AText[I] == AQuote) {
      ++I;
      while (I < N) {
        if (AText[I] == AQuote) {
          if (I + 1 < N && AText[I + 1] == AQuote) {
            LItem += AQuote;
            I += 2;
            continue;
          }
          ++I;
          break;
        }
        LItem += AText[I++];
      }
    } else {
      const size_t LStart = I;
      while (I < N && AText[I] != ADelimiter && (AStrict || static_cast<unsigned char>(AText[I]) > 32)) ++I;
      LItem = AText.substr(LStart, I - LStart);
    }
    Add(LItem);
    SkipBlanks();
    if (I >= N) break;
    // When the next character is not the delimiter, a new item starts right there. So, when not
    // strict, "a b" gives "a" and "b".
    if (AText[I] == ADelimiter) {
      ++I;
      SkipBlanks();
      if (I >= N) {
        Add("");  // a trailing delimiter ends with an empty item
        break;
      }
    }
  }
}

std::string TStringList::DelimitedText() const { return DelimitedTextWith(FDelimiter, FQuoteChar, FStrictDelimiter); }

void TStringList::SetDelimitedText(std::string_view AText) {
  SetDelimitedTextWith(AText, FDelimiter, FQuoteChar, FStrictDelimiter);
}

// Fixed settings: comma, double quote, not strict, whatever the list's own delimiter settings are.
std::string TStringList::CommaText() const { return DelimitedTextWith(',', '"', false); }
void TStringList::SetCommaText(std::string_view AText) { SetDelimitedTextWith(AText, ',', '"', false); }

void TStringList::LoadFromBytes(std::span<const uint8_t> ABytes, const TEncoding* AEncoding) {
  const TEncoding* LEncoding = nullptr;
  // LEncoding starts as null, so detection always runs. AEncoding (or UTF-8) applies only when no
  // preamble is found, and a preamble in the bytes takes precedence over it.
  const size_t LSkip = TEncoding::GetBufferEncoding(ABytes, LEncoding, AEncoding ? AEncoding : TEncoding::UTF8());
  SetText(LEncoding->GetString(ABytes.subspan(LSkip)));
}

TBytes TStringList::SaveToBytes(const TEncoding* AEncoding, bool AWriteBOM) const {
  const TEncoding* LEncoding = AEncoding ? AEncoding : TEncoding::UTF8();
  TBytes LResult;
  // UTF-8 gets its preamble only with AWriteBOM. Any other encoding always gets its own, which for
  // the single-byte encodings is empty.
  if (LEncoding != TEncoding::UTF8() || AWriteBOM) LResult = LEncoding->GetPreamble();
  const TBytes LText = LEncoding->GetBytes(Text());
  LResult.insert(LResult.end(), LText.begin(), LText.end());
  return LResult;
}

void TStringList::LoadFromStream(TStream& AStream, const TEncoding* AEncoding) {
  // Reads from the current position to the end. A position past the end gives zero bytes rather
  // than a negative size.
  const int64_t LSize = AStream.Size() - AStream.Position();
  TBytes LBytes(static_cast<size_t>(std::max<int64_t>(LSize, 0)));
  AStream.ReadBuffer(LBytes.data(), static_cast<int64_t>(LBytes.size()));
  LoadFromBytes(LBytes, AEncoding);
}

void TStringList::SaveToStream(TStream& AStream, const TEncoding* AEncoding, bool AWriteBOM) const {
  const TBytes LBytes = SaveToBytes(AEncoding, AWriteBOM);
  AStream.WriteBuffer(LBytes.data(), static_cast<int64_t>(LBytes.size()));
}

void TStringList::LoadFromFile(const std::string& AFileName, const TEncoding* AEncoding) {
  TFileStream LFile(AFileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(LFile, AEncoding);
}

void TStringList::SaveToFile(const std::string& AFileName, const TEncoding* AEncoding, bool AWriteBOM) const {
  // The whole text is encoded in memory before the file is replaced, so an exception in
  // SaveToStream leaves the old file as it was.
  WriteFileWhole(AFileName, [&](TStream& AStream) { SaveToStream(AStream, AEncoding, AWriteBOM); });
}

}  // namespace vantrel
