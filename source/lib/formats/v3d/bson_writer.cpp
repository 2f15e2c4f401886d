#include "lib/formats/v3d/bson_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace vantrel {

namespace {

constexpr uint64_t Powers10[] = {1,
                                 10,
                                 100,
                                 1000,
                                 10000,
                                 100000,
                                 1000000,
                                 10000000,
                                 100000000,
                                 1000000000,
                                 10000000000,
                                 100000000000,
                                 1000000000000,
                                 10000000000000,
                                 100000000000000,
                                 1000000000000000,
                                 10000000000000000};

// The value of up to eight decimal digits [AFirst, ALast) of a text that starts at AText,
// read at once (SWAR) straight from the text where eight bytes end at the last digit, the
// leading bytes of such a read taken as zeros.
inline uint64_t EightDigitsValue(const char* AText, const char* AFirst, const char* ALast) {
  const std::ptrdiff_t Count = ALast - AFirst;
  if (Count == 0) return 0;
  if (ALast - AText < 8) {
    uint64_t Value = 0;
    for (const char* P = AFirst; P != ALast; ++P) Value = Value * 10 + unsigned(*P - '0');
    return Value;
  }
  uint64_t Chunk;
  std::memcpy(&Chunk, ALast - 8, 8);
  if (Count < 8) {
    const uint64_t Lead = (uint64_t(1) << (8 * (8 - Count))) - 1;  // the bytes before AFirst
    Chunk = (Chunk & ~Lead) | (0x3030303030303030ull & Lead);
  }
  Chunk = (Chunk & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  Chunk = (Chunk & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  return (Chunk & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
}

// The same for up to sixteen digits.
inline uint64_t DigitsValue(const char* AText, const char* AFirst, const char* ALast) {
  if (ALast - AFirst > 8)
    return EightDigitsValue(AText, AFirst, ALast - 8) * 100000000 + EightDigitsValue(AText, ALast - 8, ALast);
  return EightDigitsValue(AText, AFirst, ALast);
}

// The end of the run of digits at P in a text [AText, ALast): eight bytes at a time (SWAR),
// a read near the end taken from the eight bytes that end the text.
inline const char* SkipDigits(const char* AText, const char* P, const char* ALast) {
  for (;;) {
    const std::ptrdiff_t Rest = ALast - P;
    if (Rest <= 0) return P;
    uint64_t Chunk;
    if (Rest >= 8) {
      std::memcpy(&Chunk, P, 8);
    } else if (ALast - AText >= 8) {
      std::memcpy(&Chunk, ALast - 8, 8);
      Chunk >>= 8 * (8 - Rest);  // the bytes past the end read as zeros, which end the run
    } else {
      while (P != ALast && unsigned(*P - '0') < 10) ++P;
      return P;
    }
    // A byte is a digit when its low seven bits are 0x30..0x39 and its top bit is clear.
    const uint64_t Low = Chunk & 0x7F7F7F7F7F7F7F7Full;
    const uint64_t Digits = (Low + 0x5050505050505050ull) & ~(Low + 0x4646464646464646ull) & ~Chunk &
                            0x8080808080808080ull;
    const uint64_t Others = ~Digits & 0x8080808080808080ull;
    if (Others != 0) return P + (std::countr_zero(Others) >> 3);
    P += 8;
  }
}

// Plain JSON number text whose digits make an integer up to 2^53 and whose power of ten is
// within 1e22 converts with one correctly rounded multiplication or division of two exact
// doubles, so the result is the one a full conversion gives. Definitions write their
// numbers so ("12.3456789"); anything else returns false and takes the full way.
// AText: where the text of AFirst starts; reads may reach back to it. AStop: where the
// number ends, which the caller checks.
inline bool ReadShortNumberAt(const char* AText, const char* AFirst, const char* ALast, double& AValue,
                              const char*& AStop) {
  static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  auto IsDigit = [](char C) { return unsigned(C - '0') < 10; };
  const char* P = AFirst;
  const bool Negative = P != ALast && *P == '-';
  if (Negative) ++P;
  const char* IntFirst = P;
  P = SkipDigits(AText, P, ALast);
  const char* IntLast = P;
  if (IntFirst == IntLast) return false;
  const char* FracFirst = P;
  const char* FracLast = P;
  if (P != ALast && *P == '.') {
    FracFirst = ++P;
    P = SkipDigits(AText, P, ALast);
    FracLast = P;
    if (FracFirst == FracLast) return false;
  }
  int Exponent = 0;
  if (P != ALast && (*P == 'e' || *P == 'E')) {
    ++P;
    const bool NegativeExp = P != ALast && *P == '-';
    if (P != ALast && (*P == '-' || *P == '+')) ++P;
    int Count = 0;
    for (; P != ALast && IsDigit(*P) && Count < 4; ++P, ++Count) Exponent = Exponent * 10 + (*P - '0');
    if (Count == 0) return false;
    if (NegativeExp) Exponent = -Exponent;
  }
  const size_t IntCount = size_t(IntLast - IntFirst), FracCount = size_t(FracLast - FracFirst);
  AStop = P;
  if (IntCount + FracCount > 16) return false;
  Exponent -= int(FracCount);
  if (Exponent < -22 || Exponent > 22) return false;
  const uint64_t Mantissa = DigitsValue(AText, IntFirst, IntLast) * Powers10[FracCount] +
                            DigitsValue(AText, FracFirst, FracLast);
  if (Mantissa > (uint64_t(1) << 53)) return false;
  const double M = double(Mantissa);
  AValue = Exponent < 0 ? M / Powers[-Exponent] : M * Powers[Exponent];
  if (Negative) AValue = -AValue;
  return true;
}

inline bool ReadShortNumber(const char* AFirst, const char* ALast, double& AValue) {
  const char* LStop = nullptr;
  return ReadShortNumberAt(AFirst, AFirst, ALast, AValue, LStop) && LStop == ALast;
}

// The total length of the decimal indexes 0 .. ACount - 1 (the names of array elements).
int64_t IndexNamesLength(int64_t ACount) {
  int64_t LLength = 0;
  for (int64_t LFrom = 0, LWidth = 1, LTo = 10; LFrom < ACount; LFrom = LTo, ++LWidth, LTo *= 10)
    LLength += (std::min(ACount, LTo) - LFrom) * LWidth;
  return LLength;
}

// The BSON size of a value's bytes (names and type bytes are the container's), counting
// every number as a double.
int64_t BsonValueSize(const TJSONValue& AValue) {
  switch (AValue.Kind()) {
    case TJSONKind::Object: {
      int64_t Size = 5;
      for (const TJSONPair& Pair : static_cast<const TJSONObject&>(AValue))
        Size += 2 + int64_t(Pair.Name().size()) + BsonValueSize(*Pair.JsonValue());
      return Size;
    }
    case TJSONKind::Array: {
      const auto& Array = static_cast<const TJSONArray&>(AValue);
      int64_t Size = 5, Index = 0, NextWidth = 10, Width = 1;
      auto Element = [&](int64_t AValueSize) {
        if (Index++ == NextWidth) ++Width, NextWidth *= 10;
        Size += 2 + Width + AValueSize;
      };
      if (Array.IsNumberRun()) {
        // Every element a double: type, index name and its end, eight bytes.
        const int64_t LCount = Array.Count();
        return Size + LCount * (2 + 8) + IndexNamesLength(LCount);
      }
      for (const auto& Item : Array) Element(BsonValueSize(*Item));
      return Size;
    }
    case TJSONKind::Number: return 8;
    case TJSONKind::String: return 5 + int64_t(static_cast<const TJSONString&>(AValue).Text().size());
    case TJSONKind::True:
    case TJSONKind::False: return 1;
    case TJSONKind::Null: return 0;
  }
  return 0;
}

}  // namespace

void TVantrelBSONWriter::ReserveFor(const TJSONValue& AValue) {
  if (auto* Memory = dynamic_cast<TMemoryStream*>(&Writer().BaseStream()))
    Memory->SetCapacity(Memory->Position() + BsonValueSize(AValue) + 16);
}

TVantrelBSONWriter::TVantrelBSONWriter(TStream& pStream)
    : TBsonWriter(pStream), FFormat(TFormatSettings::Invariant()) {}

namespace {

// Runs ABody, then AEnd, also when ABody raises; the first error is the one reported.
template <class TBody, class TEnd>
void ThenEnd(TBody&& ABody, TEnd&& AEnd) {
  try {
    ABody();
  } catch (...) {
    try {
      AEnd();
    } catch (...) {
    }
    throw;
  }
  AEnd();
}

}  // namespace

// The elements of a whole tree are gathered and handed to the stream in large blocks (see
// TBsonWriter::BeginBatch); the stream has them all when the call returns or raises.
template <class TBody>
void TVantrelBSONWriter::Batched(TBody&& ABody) {
  BeginBatch();
  ThenEnd(ABody, [this] { EndBatch(); });
}

void TVantrelBSONWriter::WriteJsonObject(const TJSONObject& pObject) {
  if (!InBatch()) ReserveFor(pObject);
  Batched([&] {
    WriteStartObject();
    ThenEnd(
        [&] {
          for (const TJSONPair& pair : pObject) {
            WritePropertyName(pair.Name());
            WriteJsonValue(*pair.JsonValue());
          }
        },
        [this] { WriteEndObject(); });
  });
}

void TVantrelBSONWriter::WriteJsonArray(const TJSONArray& pArray) {
  if (!InBatch()) ReserveFor(pArray);
  Batched([&] {
    WriteStartArray();
    ThenEnd(
        [&] {
          // An array held as one run of number text is written from the text, without
          // making a node for each number.
          if (const std::string* run = pArray.RunText()) {
            WriteNumberRun(*run, pArray.Count());
          } else {
            for (const auto& item : pArray) WriteJsonValue(*item);
          }
        },
        [this] { WriteEndArray(); });
  });
}

TVantrelBSONWriter::TNumberKind TVantrelBSONWriter::ConvertNumber(std::string_view text, double& ADouble,
                                                                  int32_t& AInt32, int64_t& AInt64) {
  // Plain JSON number text ("-", digits, fraction, exponent) reads the same straight away as
  // through TryStrToFloat, which ends in the same conversion; anything else takes that way.
  const char* first = text.data();
  const char* last = first + text.size();
  // Numbers go as doubles, but a whole number beyond 2^53 has no exact double: it keeps
  // its 64 bits (8 bytes too), and reads back as the integer it was.
  if (text.size() > 15) {
    const auto [stop, error] = std::from_chars(first, last, AInt64);
    constexpr int64_t CExact = int64_t(1) << 53;
    if (error == std::errc() && stop == last && (AInt64 > CExact || AInt64 < -CExact)) return TNumberKind::Int64;
  }
  if (ReadShortNumber(first, last, ADouble)) return TNumberKind::Double;
  const char* lead = first != last && *first == '-' ? first + 1 : first;
  if (lead != last && *lead >= '0' && *lead <= '9') {
    const auto [stop, error] = std::from_chars(first, last, ADouble);
    if (error == std::errc() && stop == last) return TNumberKind::Double;
  }
  if (TryStrToFloat(text, ADouble, TFormatSettings::Invariant())) return TNumberKind::Double;
  if (TryStrToInt(text, AInt32)) return TNumberKind::Int32;
  if (TryStrToInt64(text, AInt64)) return TNumberKind::Int64;
  throw Exception("failed to read number value");
}

void TVantrelBSONWriter::WriteNumber(std::string_view AText) {
  double d;
  // The common case straight away; ConvertNumber starts with the same.
  if (ReadShortNumber(AText.data(), AText.data() + AText.size(), d)) return WriteValue(d);
  int32_t i32;
  int64_t i64;
  switch (ConvertNumber(AText, d, i32, i64)) {
    case TNumberKind::Double: return WriteValue(d);
    case TNumberKind::Int32: return WriteValue(i32);
    case TNumberKind::Int64: return WriteValue(i64);
  }
}

void TVantrelBSONWriter::WriteNumberRun(std::string_view AText, int ACount) {
  // Each number is read where it stands and the comma behind it checked, in one pass; a
  // number the short way does not take is cut at its comma and read as WriteNumber reads.
  const char* p = AText.data();
  const char* end = p + AText.size();
  for (int i = 0; i < ACount; ++i) {
    double d;
    const char* stop = nullptr;
    if (ReadShortNumberAt(AText.data(), p, end, d, stop) && (stop == end || *stop == ',')) {
      WriteValue(d);
      p = stop == end ? end : stop + 1;
      continue;
    }
    const char* start = p;
    while (p != end && *p != ',') ++p;
    WriteNumber(std::string_view(start, size_t(p - start)));
    if (p != end) ++p;
  }
}

void TVantrelBSONWriter::WriteJsonValue(const TJSONValue& pValue) {
  // By kind rather than by class tests: a tree has millions of values.
  switch (pValue.Kind()) {
    case TJSONKind::Object: return WriteJsonObject(static_cast<const TJSONObject&>(pValue));
    case TJSONKind::Null: return WriteNull();
    case TJSONKind::Array: return WriteJsonArray(static_cast<const TJSONArray&>(pValue));
    case TJSONKind::Number: return WriteNumber(static_cast<const TJSONNumber&>(pValue).Text());
    case TJSONKind::True: return WriteValue(true);
    case TJSONKind::False: return WriteValue(false);
    case TJSONKind::String: return WriteValue(static_cast<const TJSONString&>(pValue).Text());
  }
  throw Exception(Format("unexpected json value type \"%s\" found", pValue.GetClassName()));
}

void TVantrelBSONWriter::WriteRawJsonValue(const TJSONValue& pValue) {
  if (pValue.TryAs<TJSONObject>()) throw Exception("raw bson for json-object not supported");
  if (pValue.TryAs<TJSONArray>()) throw Exception("raw bson for json-array not supported");
  if (pValue.TryAs<TJSONNull>()) return;
  if (const auto* num = pValue.TryAs<TJSONNumber>()) {
    double d;
    int32_t i32;
    int64_t i64;
    switch (ConvertNumber(num->Text(), d, i32, i64)) {
      case TNumberKind::Double: return Writer().Write(d);
      case TNumberKind::Int32: return Writer().Write(i32);
      case TNumberKind::Int64: return Writer().Write(i64);
    }
  }
  if (pValue.TryAs<TJSONTrue>()) return Writer().Write(uint8_t(1));
  if (pValue.TryAs<TJSONFalse>()) return Writer().Write(uint8_t(0));
  if (const auto* s = pValue.TryAs<TJSONString>()) {
    Writer().Write(int32_t(s->Text().size() + 1));
    Writer().Write(s->Text().c_str(), int64_t(s->Text().size()) + 1);
    return;
  }
  throw Exception(Format("unexpected json value type \"%s\" found", pValue.GetClassName()));
}

}  // namespace vantrel
