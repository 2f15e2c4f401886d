#include "lib/formats/v3d/bson_writer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>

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

enum : uint8_t {
  btDoubleElement = 0x01, btStringElement = 0x02, btDocumentElement = 0x03, btArrayElement = 0x04,
  btBooleanElement = 0x08, btNullElement = 0x0A, btInt32Element = 0x10, btInt64Element = 0x12
};

const char SBsonNameWithZero[] = "A BSON name or pattern cannot contain a zero character";

}  // namespace

// Writes one object or array tree as BSON in one pass, forward: a container's length slot
// is reserved when it opens and filled when it closes. Into a memory stream the bytes go
// straight to the stream's own memory; into any other stream in blocks, a length filled in
// the block while the block is still in memory, else in the stream once the tree has
// ended. No pass measures the tree first, and the writer never holds more of the document
// than a block (or one element larger than that). Containers nest on a stack of their
// own, not on the call stack.
class TVantrelBSONWriter::TTreeEncoder {
 public:
  // Writes ARoot through AOwner, its element head (an element of AOwner's innermost
  // container) going first; raises for what BSON cannot hold, with part of the tree
  // possibly written (the caller rolls it back).
  void Encode(TVantrelBSONWriter& AOwner, const TJSONValue& ARoot, bool AIsArray, bool AEmptyAsNull) {
    FOwner = &AOwner;
    FIsArray = AIsArray;
    FEmptyAsNull = AEmptyAsNull;
    FStarted = false;
    FBase = 0;
    FMemory = dynamic_cast<TMemoryStream*>(&AOwner.Stream());
    FFrames.clear();
    FPatches.clear();
    if (FMemory) {
      Flush();  // the element head
      FOut = FBegin = FMemory->Claim(0);
      FEnd = FMemory->Memory() + FMemory->Capacity();
    } else {
      FOut = FBegin = FBuffer.get();
      FEnd = FBegin ? FBegin + FCapacity : nullptr;
    }
    Open(ARoot);
    Run();
    if (FMemory) {
      FMemory->Commit(int64_t(Used()));
      AOwner.CountBytes(int64_t(Used()));
      return;
    }
    Flush();
    if (FPatches.empty()) return;
    TStream& LStream = AOwner.Stream();
    const int64_t LEnd = LStream.Position();
    for (const TPatch& LPatch : FPatches) {
      LStream.Seek(FTreeStart + LPatch.Slot, soBeginning);
      LStream.WriteBuffer(&LPatch.Length, 4);
    }
    LStream.Seek(LEnd, soBeginning);
  }
  // Keeps a block's memory for the next tree and gives a larger one back.
  void Release() {
    if (FCapacity > KBlock) {
      FBuffer.reset();
      FCapacity = 0;
    }
    FOut = FBegin = FEnd = nullptr;
  }

 private:
  static constexpr size_t KBlock = size_t(1) << 20;
  // Values of an array lie apart in memory: the one this many steps ahead is asked for
  // early, so that its load overlaps the work on the ones before.
  static constexpr std::ptrdiff_t KAhead = 8;

  // The name of an array's element: its index in decimal, counted up in place, the bytes
  // after the digits kept zero so that a name and its terminator copy as one fixed block.
  struct TIndexName {
    char Text[16] = {'0'};
    uint32_t Length = 1;
    void Next() {
      int I = int(Length) - 1;
      while (I >= 0 && Text[I] == '9') Text[I--] = '0';
      if (I >= 0) {
        ++Text[I];
        return;
      }
      std::memmove(Text + 1, Text, Length);
      Text[0] = '1';
      ++Length;
    }
  };

  struct TFrame {
    size_t Slot;  // where the container's length goes, counted from the tree's first byte
    bool IsArray;
    TIndexName Index;
    const std::unique_ptr<TJSONValue>* NextItem;
    const std::unique_ptr<TJSONValue>* EndItem;
    const TJSONPair* NextPair;
    const TJSONPair* EndPair;
  };

  struct TFree {
    void operator()(uint8_t* APointer) const { std::free(APointer); }
  };

  struct TPatch {
    size_t Slot;
    int32_t Length;
  };

  size_t Used() const { return size_t(FOut - FBegin); }
  // Bytes of the tree so far, written or in the block.
  size_t Offset() const { return FBase + Used(); }
  // The block goes to the stream; the first time, after the tree's element head.
  void Flush() {
    if (!FStarted) {
      FOwner->WriteContainerHead(FIsArray);
      FTreeStart = FOwner->Stream().Position();
      FStarted = true;
    }
    const size_t LUsed = Used();
    if (FMemory || LUsed == 0) return;
    FOwner->WriteBytes(FBegin, int64_t(LUsed));
    FBase += LUsed;
    FOut = FBegin;
  }
  void CheckSize(size_t ACount) const {
    // No BSON document is larger; the root's length would not fit its int32.
    if (Offset() + ACount > size_t(std::numeric_limits<int32_t>::max())) throw EJsonWriterException("BSON document too large");
  }
  // Room for ACount more bytes in the block: a full block is written out first, and only
  // an element larger than a block makes it larger.
  void Room(size_t ACount) {
    if (size_t(FEnd - FOut) >= ACount) return;
    CheckSize(ACount);
    if (FMemory) {
      // The stream grows as for a write, keeping what the tree has put there.
      const size_t LUsed = Used();
      FBegin = FMemory->Claim(int64_t(LUsed + std::max(ACount, KBlock)));
      FOut = FBegin + LUsed;
      FEnd = FMemory->Memory() + FMemory->Capacity();
      return;
    }
    if (Used() > 0) {
      Flush();
      if (size_t(FEnd - FOut) >= ACount) return;
    }
    const size_t LCapacity = std::max(KBlock, ACount);
    auto* LBuffer = static_cast<uint8_t*>(std::realloc(FBuffer.get(), LCapacity));
    if (!LBuffer) throw std::bad_alloc();
    (void)FBuffer.release();
    FBuffer.reset(LBuffer);
    FCapacity = LCapacity;
    FOut = FBegin = LBuffer;
    FEnd = LBuffer + LCapacity;
  }
  void Put(const void* AData, size_t ACount) {
    if (ACount >= KBlock && !FMemory) {
      // A long text goes to the stream as it stands.
      CheckSize(ACount);
      Flush();
      FOwner->WriteBytes(AData, int64_t(ACount));
      FBase += ACount;
      return;
    }
    Room(ACount);
    std::memcpy(FOut, AData, ACount);
    FOut += ACount;
  }

  // Type byte and name of an element of the innermost container.
  void Head(uint8_t AType, TFrame& AFrame, const std::string* AName) {
    if (AFrame.IsArray) {
      Room(1 + sizeof AFrame.Index.Text);
      *FOut = AType;
      std::memcpy(FOut + 1, AFrame.Index.Text, sizeof AFrame.Index.Text);
      FOut += 2 + AFrame.Index.Length;
      AFrame.Index.Next();
      return;
    }
    // A zero byte would end the name early and corrupt every element after it.
    const size_t LSize = AName->size();
    if (std::memchr(AName->data(), 0, LSize)) throw EJsonWriterException(SBsonNameWithZero);
    Room(LSize + 2);
    *FOut = AType;
    std::memcpy(FOut + 1, AName->c_str(), LSize + 1);
    FOut += LSize + 2;
  }

  template <class T>
  void Scalar(uint8_t AType, TFrame& AFrame, const std::string* AName, T AValue) {
    Head(AType, AFrame, AName);
    Put(&AValue, sizeof AValue);
  }

  // ANumber: a number node, or the text of a number in a run.
  template <class TNumber>
  void Number(TFrame& AFrame, const std::string* AName, const TNumber& ANumber) {
    double LDouble;
    int32_t LInt32;
    int64_t LInt64;
    switch (ConvertNumber(ANumber, LDouble, LInt32, LInt64)) {
      case TNumberKind::Double: return Scalar(btDoubleElement, AFrame, AName, LDouble);
      case TNumberKind::Int32: return Scalar(btInt32Element, AFrame, AName, LInt32);
      case TNumberKind::Int64: return Scalar(btInt64Element, AFrame, AName, LInt64);
    }
  }

  void String(TFrame& AFrame, const std::string* AName, const std::string& AText) {
    if (AText.empty() && FEmptyAsNull) return Head(btNullElement, AFrame, AName);
    if (AText.size() >= size_t(std::numeric_limits<int32_t>::max())) throw EJsonWriterException("BSON string too long");
    Head(btStringElement, AFrame, AName);
    const int32_t LLength = int32_t(AText.size() + 1);
    Put(&LLength, 4);
    Put(AText.c_str(), AText.size() + 1);
  }

  // The elements of an array held as a run of number text: each number is read where it
  // stands and the comma behind it checked, in one pass; a number the short way does not
  // take is cut at its comma and read as a node's number is.
  void NumberRun(TFrame& AFrame, std::string_view AText, int ACount) {
    const char* LFirst = AText.data();
    const char* LEnd = LFirst + AText.size();
    const char* P = LFirst;
    for (int I = 0; I < ACount; ++I) {
      double LDouble;
      const char* LStop = nullptr;
      if (ReadShortNumberAt(LFirst, P, LEnd, LDouble, LStop) && (LStop == LEnd || *LStop == ',')) {
        Scalar(btDoubleElement, AFrame, nullptr, LDouble);
        P = LStop == LEnd ? LEnd : LStop + 1;
        continue;
      }
      const char* LStart = P;
      while (P != LEnd && *P != ',') ++P;
      Number(AFrame, nullptr, std::string_view(LStart, size_t(P - LStart)));
      if (P != LEnd) ++P;
    }
  }

  // Opens AValue (an object or an array) as the innermost container; a run of numbers
  // is written whole at once.
  void Open(const TJSONValue& AValue) {
    const int32_t LPlaceholder = 0;
    TFrame& LFrame = FFrames.emplace_back();
    LFrame.Slot = Offset();
    Put(&LPlaceholder, 4);
    if (AValue.Kind() == TJSONKind::Object) {
      const auto& LObject = static_cast<const TJSONObject&>(AValue);
      LFrame.IsArray = false;
      LFrame.NextPair = std::to_address(LObject.begin());
      LFrame.EndPair = std::to_address(LObject.end());
      return;
    }
    const auto& LArray = static_cast<const TJSONArray&>(AValue);
    LFrame.IsArray = true;
    if (const std::string* LRun = LArray.RunText()) {
      NumberRun(LFrame, *LRun, LArray.Count());
      LFrame.NextItem = LFrame.EndItem = nullptr;
      return;
    }
    LFrame.NextItem = std::to_address(LArray.begin());
    LFrame.EndItem = std::to_address(LArray.end());
  }

  // Ends the innermost container: its terminator, then its length in its slot.
  void Close() {
    Put("", 1);
    const size_t LSlot = FFrames.back().Slot;
    FFrames.pop_back();
    const int32_t LLength = int32_t(Offset() - LSlot);  // Room keeps every size within int32
    if (LSlot >= FBase)
      std::memcpy(FBegin + (LSlot - FBase), &LLength, 4);
    else
      FPatches.push_back({LSlot, LLength});
  }

  // One element; true when it opened a container, which then is the innermost.
  bool Element(TFrame& AFrame, const std::string* AName, const TJSONValue& AValue) {
    switch (AValue.Kind()) {
      case TJSONKind::Number: Number(AFrame, AName, static_cast<const TJSONNumber&>(AValue)); return false;
      case TJSONKind::String: String(AFrame, AName, static_cast<const TJSONString&>(AValue).Text()); return false;
      case TJSONKind::True: Scalar(btBooleanElement, AFrame, AName, uint8_t(1)); return false;
      case TJSONKind::False: Scalar(btBooleanElement, AFrame, AName, uint8_t(0)); return false;
      case TJSONKind::Null: Head(btNullElement, AFrame, AName); return false;
      case TJSONKind::Object: Head(btDocumentElement, AFrame, AName); break;
      case TJSONKind::Array: Head(btArrayElement, AFrame, AName); break;
    }
    Open(AValue);
    return true;
  }

  void Run() {
    while (!FFrames.empty()) {
      TFrame& LFrame = FFrames.back();
      bool LOpened = false;  // LFrame may have moved then
      if (LFrame.IsArray) {
        while (!LOpened && LFrame.NextItem != LFrame.EndItem) {
          if (LFrame.EndItem - LFrame.NextItem > KAhead) {
            const char* LAhead = reinterpret_cast<const char*>(LFrame.NextItem[KAhead].get());
            __builtin_prefetch(LAhead);
            __builtin_prefetch(LAhead + sizeof(TJSONNumber) - 1);
          }
          LOpened = Element(LFrame, nullptr, **LFrame.NextItem++);
        }
      } else {
        while (!LOpened && LFrame.NextPair != LFrame.EndPair) {
          const TJSONPair& LPair = *LFrame.NextPair++;
          LOpened = Element(LFrame, &LPair.Name(), *LPair.JsonValue());
        }
      }
      if (!LOpened) Close();
    }
  }

  TVantrelBSONWriter* FOwner = nullptr;
  bool FIsArray = false;
  bool FEmptyAsNull = false;
  bool FStarted = false;     // the element head and the first block went out
  int64_t FTreeStart = 0;    // stream position of the tree's first byte
  size_t FBase = 0;          // bytes of the tree written before the block
  std::vector<TPatch> FPatches;
  TMemoryStream* FMemory = nullptr;  // the stream whose memory takes the bytes, or null
  std::unique_ptr<uint8_t, TFree> FBuffer;  // the block, for other streams
  size_t FCapacity = 0;
  uint8_t* FBegin = nullptr;  // where the block (or the tree in the stream's memory) starts
  uint8_t* FOut = nullptr;
  uint8_t* FEnd = nullptr;
  std::vector<TFrame> FFrames;
};

TVantrelBSONWriter::TVantrelBSONWriter(TStream& pStream)
    : TBsonWriter(pStream), FFormat(TFormatSettings::Invariant()) {}

TVantrelBSONWriter::~TVantrelBSONWriter() = default;

void TVantrelBSONWriter::WriteTree(const TJSONValue& AContainer) {
  const bool LIsArray = AContainer.Kind() == TJSONKind::Array;
  // The token writer's checks and state, as for the container's start and end tokens;
  // the elements inside are the tree's own and need none.
  if (LIsArray)
    TJsonWriter::WriteStartArray();
  else
    TJsonWriter::WriteStartObject();
  auto LEnd = [&] {
    if (LIsArray)
      TJsonWriter::WriteEndArray();
    else
      TJsonWriter::WriteEndObject();
  };
  if (!FEncoder) FEncoder = std::make_unique<TTreeEncoder>();
  const TMark LMark = Mark();
  try {
    FEncoder->Encode(*this, AContainer, LIsArray, EmptyValueHandling() == TJsonEmptyValueHandling::Null);
  } catch (...) {
    // A tree that cannot be written leaves nothing of itself in the stream.
    Rollback(LMark);
    FEncoder->Release();
    LEnd();
    throw;
  }
  FEncoder->Release();
  LEnd();
  if (Top() == 0) Flush();
}

void TVantrelBSONWriter::WriteJsonObject(const TJSONObject& pObject) { WriteTree(pObject); }

void TVantrelBSONWriter::WriteJsonArray(const TJSONArray& pArray) { WriteTree(pArray); }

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

void TVantrelBSONWriter::WriteNumber(const TJSONNumber& ANumber) {
  double d;
  int32_t i32;
  int64_t i64;
  switch (ConvertNumber(ANumber, d, i32, i64)) {
    case TNumberKind::Double: return WriteValue(d);
    case TNumberKind::Int32: return WriteValue(i32);
    case TNumberKind::Int64: return WriteValue(i64);
  }
}

void TVantrelBSONWriter::WriteJsonValue(const TJSONValue& pValue) {
  // By kind rather than by class tests: a tree has millions of values.
  switch (pValue.Kind()) {
    case TJSONKind::Object: return WriteJsonObject(static_cast<const TJSONObject&>(pValue));
    case TJSONKind::Null: return WriteNull();
    case TJSONKind::Array: return WriteJsonArray(static_cast<const TJSONArray&>(pValue));
    case TJSONKind::Number: return WriteNumber(static_cast<const TJSONNumber&>(pValue));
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
    switch (ConvertNumber(*num, d, i32, i64)) {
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
