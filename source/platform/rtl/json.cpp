#include "platform/rtl/json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace vantrel {

namespace {

const char JsonHexDigits[] = "0123456789abcdef";

void AppendU(std::string& AOut, uint32_t AUnit) {
  char buf[6] = {'\\', 'u', JsonHexDigits[(AUnit >> 12) & 15], JsonHexDigits[(AUnit >> 8) & 15],
                 JsonHexDigits[(AUnit >> 4) & 15], JsonHexDigits[AUnit & 15]};
  AOut.append(buf, 6);
}

// Decodes one UTF-8 sequence at p (< end); returns its length, or 0 when malformed.
size_t DecodeUTF8(const unsigned char* p, const unsigned char* end, uint32_t& ACode) {
  const unsigned c = p[0];
  size_t len;
  uint32_t code;
  if (c < 0xC2) return 0;
  if (c < 0xE0) { len = 2; code = c & 0x1F; }
  else if (c < 0xF0) { len = 3; code = c & 0x0F; }
  else if (c < 0xF5) { len = 4; code = c & 0x07; }
  else return 0;
  if (size_t(end - p) < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  if ((len == 3 && code < 0x800) || (len == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  ACode = code;
  return len;
}

// The shortest text that reads back to the same floating value. A negative zero gets a
// fraction: "-0" would read back as the integer 0 and lose its sign.
template <class TFloat>
size_t FloatChars(char (&ABuf)[32], TFloat AValue) {
  char* end = std::to_chars(ABuf, ABuf + sizeof ABuf - 2, AValue).ptr;
  if (AValue == 0 && std::signbit(AValue)) {
    *end++ = '.';
    *end++ = '0';
  }
  return size_t(end - ABuf);
}

std::string IntegerText(int64_t AValue) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  return std::string(buf, r.ptr);
}

}  // namespace

// Numbers in JSON text, each followed by a comma but the last.
struct TJSONArray::TNumberRun {
  std::string Text;
  int Count = 0;
};

bool JSONTextRoundTrips(std::string_view AText) {
  auto* p = reinterpret_cast<const unsigned char*>(AText.data());
  auto* end = p + AText.size();
  while (p < end) {
    if (*p >= 0x20 && *p < 0x80) {
      ++p;
      continue;
    }
    uint32_t code;
    const size_t len = *p < 0x20 ? 0 : DecodeUTF8(p, end, code);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

void JSONQuoteString(std::string& AOut, std::string_view AText, bool AAsciiOnly, bool AEscapeSlash) {
  const unsigned char slash = AEscapeSlash ? '/' : '"';
  AOut.push_back('"');
  auto* p = reinterpret_cast<const unsigned char*>(AText.data());
  auto* end = p + AText.size();
  auto* run = p;
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != slash) {
      ++p;
      continue;
    }
    if (c >= 0x80 && !AAsciiOnly) {
      // Well-formed UTF-8 is copied as it stands; a malformed byte is replaced below, or
      // the text would not read back.
      uint32_t code;
      if (const size_t len = DecodeUTF8(p, end, code)) {
        p += len;
        continue;
      }
    }
    AOut.append(reinterpret_cast<const char*>(run), size_t(p - run));
    switch (c) {
      case '"': AOut.append("\\\""); ++p; break;
      case '\\': AOut.append("\\\\"); ++p; break;
      case '/': AOut.append("\\/"); ++p; break;
      case '\b': AOut.append("\\b"); ++p; break;
      case '\t': AOut.append("\\t"); ++p; break;
      case '\n': AOut.append("\\n"); ++p; break;
      case '\f': AOut.append("\\f"); ++p; break;
      case '\r': AOut.append("\\r"); ++p; break;
      default:
        if (c < 0x20) {
          AppendU(AOut, c);
          ++p;
        } else {
          uint32_t code;
          const size_t len = DecodeUTF8(p, end, code);
          if (len == 0) {
            // A malformed byte cannot be written as JSON: U+FFFD stands for it.
            if (AAsciiOnly)
              AppendU(AOut, 0xFFFD);
            else
              AOut.append("\xEF\xBF\xBD");
            ++p;
          } else {
            if (code >= 0x10000) {
              code -= 0x10000;
              AppendU(AOut, 0xD800 + (code >> 10));
              AppendU(AOut, 0xDC00 + (code & 0x3FF));
            } else {
              AppendU(AOut, code);
            }
            p += len;
          }
        }
    }
    run = p;
  }
  AOut.append(reinterpret_cast<const char*>(run), size_t(p - run));
  AOut.push_back('"');
}

// --- TJSONValue ------------------------------------------------------------------

namespace {

constexpr size_t PoolGranule = 16;
constexpr size_t PoolClasses = 4;  // blocks of 16, 32, 48 and 64 bytes

// Free blocks of threads that have ended: a thread hands its free blocks (with the unused
// rest of its slabs) over when it ends, and a pool that runs dry takes them up before it
// makes a new slab. Memory a worker thread freed is so neither lost nor leaked with it.
class TRetiredBlocks {
 public:
  void Give(size_t AClass, void* AChain) {
    std::lock_guard<std::mutex> LLock(FLock);
    FChains[AClass].push_back(AChain);
    FCount.fetch_add(1, std::memory_order_relaxed);
  }
  // A chain of free blocks (linked through their first word), or null.
  void* Take(size_t AClass) {
    if (FCount.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> LLock(FLock);
    if (FChains[AClass].empty()) return nullptr;
    void* LChain = FChains[AClass].back();
    FChains[AClass].pop_back();
    FCount.fetch_sub(1, std::memory_order_relaxed);
    return LChain;
  }

 private:
  std::mutex FLock;
  std::vector<void*> FChains[PoolClasses];
  std::atomic<size_t> FCount{0};
};

// Never freed: threads may end while the program shuts down.
TRetiredBlocks& RetiredBlocks() {
  static TRetiredBlocks* const LBlocks = new TRetiredBlocks;
  return *LBlocks;
}

class TValuePool {
 public:
  static constexpr size_t Granule = PoolGranule;
  static constexpr size_t Classes = PoolClasses;
  static constexpr size_t SlabSize = 64 * 1024;

  void* Alloc(size_t ASize) {
    const size_t c = (ASize + Granule - 1) / Granule - 1;
    if (c >= Classes) return ::operator new(ASize);
    if (void* p = FFree[c]) {
      FFree[c] = *static_cast<void**>(p);
      return p;
    }
    const size_t block = (c + 1) * Granule;
    if (FLeft[c] < block) {
      if (void* p = RetiredBlocks().Take(c)) {
        FFree[c] = *static_cast<void**>(p);
        return p;
      }
      ArmRetirement();
      FNext[c] = static_cast<char*>(::operator new(SlabSize));
      FLeft[c] = SlabSize;
    }
    void* p = FNext[c];
    FNext[c] += block;
    FLeft[c] -= block;
    return p;
  }

  void Free(void* APointer, size_t ASize) {
    const size_t c = (ASize + Granule - 1) / Granule - 1;
    if (c >= Classes) {
      ::operator delete(APointer);
      return;
    }
    *static_cast<void**>(APointer) = FFree[c];
    FFree[c] = APointer;
  }

  // The thread ends: its free blocks and the rest of its current slabs go to the pools
  // of the threads that go on.
  void Retire() {
    for (size_t c = 0; c < Classes; ++c) {
      const size_t block = (c + 1) * Granule;
      for (; FLeft[c] >= block; FNext[c] += block, FLeft[c] -= block) {
        *reinterpret_cast<void**>(FNext[c]) = FFree[c];
        FFree[c] = FNext[c];
      }
      if (FFree[c]) RetiredBlocks().Give(c, FFree[c]);
      FFree[c] = nullptr;
      FNext[c] = nullptr;
      FLeft[c] = 0;
    }
  }

 private:
  // Makes sure the thread hands its blocks over when it ends (see TPoolRetirement).
  static void ArmRetirement();

  void* FFree[Classes] = {};
  char* FNext[Classes] = {};
  size_t FLeft[Classes] = {};
};

thread_local TValuePool ValuePool;

// Its destructor runs when the thread ends, once the thread has made a slab.
struct TPoolRetirement {
  bool Armed = false;
  ~TPoolRetirement() {
    if (Armed) ValuePool.Retire();
  }
};

thread_local TPoolRetirement PoolRetirement;

void TValuePool::ArmRetirement() { PoolRetirement.Armed = true; }

}  // namespace

void TJSONValue::DetachContainers(TJSONValue& AValue, std::vector<std::unique_ptr<TJSONValue>>& APending) {
  const auto LIsContainer = [](const TJSONValue* AItem) {
    return AItem && (AItem->FKind == TJSONKind::Object || AItem->FKind == TJSONKind::Array);
  };
  if (AValue.FKind == TJSONKind::Object) {
    for (TJSONPair& pair : static_cast<TJSONObject&>(AValue).FPairs)
      if (LIsContainer(pair.JsonValue())) APending.push_back(pair.ReleaseValue());
  } else if (AValue.FKind == TJSONKind::Array) {
    // A run holds numbers only; nodes made from it are numbers too.
    for (std::unique_ptr<TJSONValue>& item : static_cast<TJSONArray&>(AValue).FItems)
      if (LIsContainer(item.get())) APending.push_back(std::move(item));
  }
}

void TJSONValue::FreeNested(TJSONValue& AContainer) {
  std::vector<std::unique_ptr<TJSONValue>> pending;
  DetachContainers(AContainer, pending);
  while (!pending.empty()) {
    std::unique_ptr<TJSONValue> node = std::move(pending.back());
    pending.pop_back();
    DetachContainers(*node, pending);
    // node goes here with leaves only below it.
  }
}

TJSONObject::~TJSONObject() { FreeNested(*this); }

void* TJSONValue::operator new(std::size_t ASize) { return ValuePool.Alloc(ASize); }
void TJSONValue::operator delete(void* APointer, std::size_t ASize) { ValuePool.Free(APointer, ASize); }

std::string TJSONValue::Value() const { return ToString(); }

size_t TJSONValue::EstimatedSize() const {
  switch (FKind) {
    case TJSONKind::Object: {
      size_t size = 2;
      for (const TJSONPair& pair : static_cast<const TJSONObject&>(*this))
        size += pair.Name().size() + 4 + pair.JsonValue()->EstimatedSize();
      return size;
    }
    case TJSONKind::Array: {
      const auto& arr = static_cast<const TJSONArray&>(*this);
      if (arr.FRun) return arr.FRun->Text.size() + 2;
      size_t size = 2;
      for (const auto& item : arr) size += item->EstimatedSize() + 1;
      return size;
    }
    case TJSONKind::String: return static_cast<const TJSONString&>(*this).Text().size() + 2;
    case TJSONKind::Number: return static_cast<const TJSONNumber&>(*this).Text().size();
    default: return 5;
  }
}

std::string TJSONValue::ToJSON() const {
  std::string text;
  text.reserve(EstimatedSize() + 16);
  WriteTo(text, true);
  return text;
}

std::string TJSONValue::ToString() const {
  std::string text;
  text.reserve(EstimatedSize() + 16);
  WriteTo(text, false);
  return text;
}

void TJSONValue::WriteTo(std::string& AText, bool AAsciiOnly) const {
  switch (FKind) {
    case TJSONKind::Object: {
      const auto& obj = static_cast<const TJSONObject&>(*this);
      AText.push_back('{');
      bool first = true;
      for (const TJSONPair& pair : obj) {
        if (!first) AText.push_back(',');
        first = false;
        JSONQuoteString(AText, pair.Name(), AAsciiOnly);
        AText.push_back(':');
        pair.JsonValue()->WriteTo(AText, AAsciiOnly);
      }
      AText.push_back('}');
      break;
    }
    case TJSONKind::Array: {
      const auto& arr = static_cast<const TJSONArray&>(*this);
      AText.push_back('[');
      if (arr.FRun) {
        AText.append(arr.FRun->Text);
        AText.push_back(']');
        break;
      }
      bool first = true;
      for (const auto& item : arr) {
        if (!first) AText.push_back(',');
        first = false;
        item->WriteTo(AText, AAsciiOnly);
      }
      AText.push_back(']');
      break;
    }
    case TJSONKind::String:
      JSONQuoteString(AText, static_cast<const TJSONString&>(*this).Text(), AAsciiOnly);
      break;
    case TJSONKind::Number: AText.append(static_cast<const TJSONNumber&>(*this).Text()); break;
    case TJSONKind::True: AText.append("true"); break;
    case TJSONKind::False: AText.append("false"); break;
    case TJSONKind::Null: AText.append("null"); break;
  }
}

// --- scalars ---------------------------------------------------------------------

std::unique_ptr<TJSONValue> TJSONString::Clone() const { return std::make_unique<TJSONString>(FValue); }

// The value a number's text reads as is kept in the node's padding, not beside it: number
// nodes are the most numerous of a tree, and every walk over a tree reads them.
static_assert(sizeof(TJSONNumber) <= 48, "a number node keeps its known value in spare bytes");

namespace {

// Below 10^15: at most fifteen digits, which KnownDouble's fifty bits hold.
constexpr uint64_t KnownDigitsLimit = 1000000000000000ull;

void KeepPlain(uint8_t (&APlain)[7], uint64_t ADigits, unsigned AFraction, bool ANegative) {
  const uint64_t LBits = 1 | uint64_t(ANegative) << 1 | uint64_t(AFraction) << 2 | ADigits << 6;
  std::memcpy(APlain, &LBits, sizeof APlain);
}

}  // namespace

void TJSONNumber::KnowInteger(uint64_t AMagnitude, bool ANegative) {
  if (AMagnitude < KnownDigitsLimit) KeepPlain(FPlain, AMagnitude, 0, ANegative);
}

void TJSONNumber::KnowText() {
  // "[-]digits[.digits]", digits on both sides of the point, fifteen at most in all.
  const char* P = FText.data();
  const char* LEnd = P + FText.size();
  if (FText.size() > 17) return;
  const bool LNegative = P != LEnd && *P == '-';
  P += LNegative;
  uint64_t LDigits = 0;
  const char* LFirst = P;
  while (P != LEnd && unsigned(*P - '0') < 10) LDigits = LDigits * 10 + unsigned(*P++ - '0');
  if (P == LFirst) return;
  const char* LPoint = LEnd;
  if (P != LEnd && *P == '.') {
    LPoint = P++;
    while (P != LEnd && unsigned(*P - '0') < 10) LDigits = LDigits * 10 + unsigned(*P++ - '0');
    if (P == LPoint + 1) return;
  }
  const size_t LFraction = LPoint == LEnd ? 0 : size_t(LEnd - LPoint - 1);
  if (P != LEnd || LDigits >= KnownDigitsLimit || LFraction > 15) return;
  KeepPlain(FPlain, LDigits, unsigned(LFraction), LNegative);
}

TJSONNumber::TJSONNumber(int64_t AValue) : TJSONValue(TJSONKind::Number), FText(IntegerText(AValue)) {
  KnowInteger(AValue < 0 ? 0 - uint64_t(AValue) : uint64_t(AValue), AValue < 0);
}

TJSONNumber::TJSONNumber(uint64_t AValue) : TJSONValue(TJSONKind::Number) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  FText.assign(buf, r.ptr);
  KnowInteger(AValue, false);
}

TJSONNumber::TJSONNumber(double AValue) : TJSONValue(TJSONKind::Number) {
  if (!std::isfinite(AValue)) throw EJSONException("JSON cannot hold NaN or infinite numbers");
  char buf[32];
  // Not read for KnownDouble: the BSON reader makes every number of a document this way.
  FText.assign(buf, FloatChars(buf, AValue));
}

std::unique_ptr<TJSONNumber> TJSONNumber::FromText(std::string AText) {
  std::unique_ptr<TJSONNumber> LNumber(new TJSONNumber(TTextTag{}, std::move(AText)));
  LNumber->KnowText();
  return LNumber;
}

std::unique_ptr<TJSONNumber> TJSONNumber::FromSingle(float AValue) {
  if (!std::isfinite(AValue)) throw EJSONException("JSON cannot hold NaN or infinite numbers");
  char buf[32];
  return FromText(std::string(buf, FloatChars(buf, AValue)));
}

int64_t TJSONNumber::TextToInt64(std::string_view AText) {
  int64_t value = 0;
  const char* first = AText.data();
  const char* last = first + AText.size();
  auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc() && r.ptr == last) return value;
  const double d = TextToDouble(AText);
  if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    return int64_t(d);
  throw EConvertError(Format(SInvalidInteger, std::string(AText)));
}

int32_t TJSONNumber::AsInt() const {
  const int64_t value = AsInt64();
  if (value < INT32_MIN || value > INT32_MAX)
    throw EConvertError(Format(SInvalidInteger, FText));
  return int32_t(value);
}

double TJSONNumber::TextToDouble(std::string_view AText) {
  double value = 0;
  const char* first = AText.data();
  const char* last = first + AText.size();
  if (first != last && *first == '+') ++first;
  auto r = std::from_chars(first, last, value);
  if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
    throw EConvertError(Format(SInvalidFloat, std::string(AText)));
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: an infinity or a zero of its sign, as the
    // value rounds (the conversion leaves the result untouched otherwise).
    long double wide = 0;
    const bool negative = *first == '-';
    if (std::from_chars(first, last, wide).ec == std::errc())
      return std::fabs(wide) > std::numeric_limits<double>::max() ? (negative ? -HUGE_VAL : HUGE_VAL) : double(wide);
    const size_t exponent = AText.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < AText.size() && AText[exponent + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

std::unique_ptr<TJSONValue> TJSONNumber::Clone() const {
  std::unique_ptr<TJSONNumber> LCopy(new TJSONNumber(TTextTag{}, FText));
  std::memcpy(LCopy->FPlain, FPlain, sizeof FPlain);
  return LCopy;
}
std::unique_ptr<TJSONValue> TJSONBool::Clone() const { return std::make_unique<TJSONBool>(AsBoolean()); }
std::unique_ptr<TJSONValue> TJSONTrue::Clone() const { return std::make_unique<TJSONTrue>(); }
std::unique_ptr<TJSONValue> TJSONFalse::Clone() const { return std::make_unique<TJSONFalse>(); }
std::unique_ptr<TJSONValue> TJSONNull::Clone() const { return std::make_unique<TJSONNull>(); }

// --- TJSONArray ------------------------------------------------------------------

TJSONArray::TJSONArray() : TJSONValue(TJSONKind::Array) {}
TJSONArray::~TJSONArray() { FreeNested(*this); }

int TJSONArray::Count() const { return FRun ? FRun->Count : int(FItems.size()); }

const std::string* TJSONArray::RunText() const { return FRun ? &FRun->Text : nullptr; }

TJSONValue* TJSONArray::Items(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex, Count());
  MakeItems();
  return FItems[size_t(AIndex)].get();
}

void TJSONArray::MakeRunItems() const {
  // Rare (an array built in bulk and then read element by element): one lock for all.
  static std::mutex LLock;
  std::lock_guard<std::mutex> guard(LLock);
  if (FRunItemsMade.load(std::memory_order_relaxed)) return;
  FItems.reserve(size_t(FRun->Count));
  auto add = [this](std::string_view AText) { FItems.push_back(TJSONNumber::FromReadText(AText)); };
  SplitRun(FRun->Text, FRun->Count, add);
  FRunItemsMade.store(true, std::memory_order_release);
}

void TJSONArray::DropRun() {
  if (!FRun) return;
  MakeItems();
  FRun.reset();
  FRunItemsMade.store(false, std::memory_order_relaxed);
}

TJSONArray& TJSONArray::AddNumberText(const char* AText, size_t ALength) {
  if (!FItems.empty() || (FRun && FRunItemsMade.load(std::memory_order_relaxed))) {
    DropRun();
    FItems.push_back(TJSONNumber::FromText(std::string(AText, ALength)));
    return *this;
  }
  if (!FRun) FRun = std::make_unique<TNumberRun>();
  if (FRun->Count > 0) FRun->Text.push_back(',');
  FRun->Text.append(AText, ALength);
  ++FRun->Count;
  return *this;
}

TJSONArray& TJSONArray::AddSingle(float AValue) {
  if (!std::isfinite(AValue)) throw EJSONException("JSON cannot hold NaN or infinite numbers");
  char buf[32];
  return AddNumberText(buf, FloatChars(buf, AValue));
}

TJSONArray& TJSONArray::AddInteger(int64_t AValue) {
  char buf[24];
  const char* end = std::to_chars(buf, buf + sizeof buf, AValue).ptr;
  return AddNumberText(buf, size_t(end - buf));
}

TJSONArray& TJSONArray::Add(std::unique_ptr<TJSONValue> AValue) {
  DropRun();
  if (!AValue) AValue = std::make_unique<TJSONNull>();
  FItems.push_back(std::move(AValue));
  return *this;
}
TJSONArray& TJSONArray::Add(const std::string& AValue) { return Add(std::make_unique<TJSONString>(AValue)); }
TJSONArray& TJSONArray::Add(double AValue) { return Add(std::make_unique<TJSONNumber>(AValue)); }
TJSONArray& TJSONArray::Add(int64_t AValue) { return Add(std::make_unique<TJSONNumber>(AValue)); }
TJSONArray& TJSONArray::Add(bool AValue) {
  if (AValue) return Add(std::make_unique<TJSONTrue>());
  return Add(std::make_unique<TJSONFalse>());
}

std::unique_ptr<TJSONValue> TJSONArray::Remove(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex, Count());
  DropRun();
  auto value = std::move(FItems[size_t(AIndex)]);
  FItems.erase(FItems.begin() + AIndex);
  return value;
}

std::unique_ptr<TJSONValue> TJSONArray::Clone() const {
  auto copy = std::make_unique<TJSONArray>();
  if (FRun) {
    copy->FRun = std::make_unique<TNumberRun>(*FRun);
    return copy;
  }
  copy->FItems.reserve(FItems.size());
  for (const auto& item : FItems) copy->FItems.push_back(item->Clone());
  return copy;
}

// --- TJSONObject -----------------------------------------------------------------

TJSONPair& TJSONObject::Pairs(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex, Count());
  return FPairs[size_t(AIndex)];
}

const TJSONPair& TJSONObject::Pairs(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex, Count());
  return FPairs[size_t(AIndex)];
}

TJSONPair* TJSONObject::Get(std::string_view AName) const {
  for (const TJSONPair& pair : FPairs)
    if (pair.Name() == AName) return const_cast<TJSONPair*>(&pair);
  return nullptr;
}

TJSONValue* TJSONObject::GetValue(std::string_view AName) const {
  TJSONPair* pair = Get(AName);
  return pair ? pair->JsonValue() : nullptr;
}

TJSONPair* TJSONObject::GetLast(std::string_view AName) const {
  for (auto it = FPairs.rbegin(); it != FPairs.rend(); ++it)
    if (it->Name() == AName) return const_cast<TJSONPair*>(&*it);
  return nullptr;
}

TJSONValue* TJSONObject::GetLastValue(std::string_view AName) const {
  TJSONPair* pair = GetLast(AName);
  return pair ? pair->JsonValue() : nullptr;
}

TJSONObject& TJSONObject::AddPair(std::string AName, std::unique_ptr<TJSONValue> AValue) {
  if (!AValue) AValue = std::make_unique<TJSONNull>();
  FPairs.emplace_back(std::move(AName), std::move(AValue));
  return *this;
}
TJSONObject& TJSONObject::AddPair(std::string AName, const std::string& AValue) {
  return AddPair(std::move(AName), std::make_unique<TJSONString>(AValue));
}
TJSONObject& TJSONObject::AddPair(std::string AName, const char* AValue) {
  return AddPair(std::move(AName), std::make_unique<TJSONString>(AValue));
}
TJSONObject& TJSONObject::AddPair(std::string AName, double AValue) {
  return AddPair(std::move(AName), std::make_unique<TJSONNumber>(AValue));
}
TJSONObject& TJSONObject::AddPair(std::string AName, int64_t AValue) {
  return AddPair(std::move(AName), std::make_unique<TJSONNumber>(AValue));
}
TJSONObject& TJSONObject::AddPair(std::string AName, bool AValue) {
  if (AValue) return AddPair(std::move(AName), std::make_unique<TJSONTrue>());
  return AddPair(std::move(AName), std::make_unique<TJSONFalse>());
}

std::unique_ptr<TJSONValue> TJSONObject::RemovePair(std::string_view AName) {
  for (auto it = FPairs.begin(); it != FPairs.end(); ++it) {
    if (it->Name() == AName) {
      auto value = it->ReleaseValue();
      FPairs.erase(it);
      return value;
    }
  }
  return nullptr;
}

std::unique_ptr<TJSONValue> TJSONObject::Clone() const {
  auto copy = std::make_unique<TJSONObject>();
  copy->FPairs.reserve(FPairs.size());
  for (const TJSONPair& pair : FPairs) copy->FPairs.emplace_back(pair.Name(), pair.JsonValue()->Clone());
  return copy;
}

// --- parsing ---------------------------------------------------------------------

// Builds the tree from nlohmann's SAX events; members keep their order and repeats.
// Children collect on one scratch stack per container kind and move into their
// container, sized exactly, when it closes.
class TJSONBuilder {
 public:
  using json = nlohmann::json;

  std::unique_ptr<TJSONValue> Root;
  std::string Error;
  int64_t ErrorOffset = -1;
  // The parse stopped at a container nested deeper than JSONMaxDepth.
  bool TooDeep = false;

  bool null() { return Put(std::make_unique<TJSONNull>()); }
  bool boolean(bool AValue) {
    if (AValue) return Put(std::make_unique<TJSONTrue>());
    return Put(std::make_unique<TJSONFalse>());
  }
  bool number_integer(json::number_integer_t AValue) { return PutInteger(int64_t(AValue)); }
  bool number_unsigned(json::number_unsigned_t AValue) { return PutInteger(uint64_t(AValue)); }
  bool number_float(json::number_float_t, const json::string_t& AText) {
    if (TRun* run = OpenRun()) {
      AppendRunText(*run, AText.data(), AText.size());
      FixDecimalPoint(run->Text.data() + run->Text.size() - AText.size(), AText.size());
      return true;
    }
    std::unique_ptr<TJSONNumber> number = TJSONNumber::FromReadText(AText);
    FixDecimalPoint(number->FText.data(), number->FText.size());
    return Put(std::move(number));
  }
  // Copies, not moves: the lexer keeps its buffer's capacity for the next token.
  bool string(json::string_t& AValue) { return Put(std::make_unique<TJSONString>(AValue)); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(std::make_unique<TJSONObject>()); }
  bool key(json::string_t& AName) {
    FKey = AName;
    return true;
  }
  bool end_object() {
    auto& obj = *static_cast<TJSONObject*>(FStack.back().Container);
    const size_t first = FStack.back().First;
    obj.FPairs.reserve(FPairs.size() - first);
    for (size_t i = first; i < FPairs.size(); ++i) obj.FPairs.push_back(std::move(FPairs[i]));
    FPairs.erase(FPairs.begin() + std::ptrdiff_t(first), FPairs.end());
    FStack.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!Open(std::make_unique<TJSONArray>())) return false;
    const size_t depth = FStack.size() - 1;
    if (FRuns.size() <= depth) FRuns.resize(depth + 1);
    FRuns[depth].Text.clear();
    FRuns[depth].Count = 0;
    FRuns[depth].Open = true;
    return true;
  }
  bool end_array() {
    auto& arr = *static_cast<TJSONArray*>(FStack.back().Container);
    TRun& run = FRuns[FStack.size() - 1];
    if (run.Open && run.Count >= MinRunLength) {
      arr.FRun = std::make_unique<TJSONArray::TNumberRun>();
      arr.FRun->Text.assign(run.Text);  // sized exactly; the scratch keeps its capacity
      arr.FRun->Count = run.Count;
    } else {
      CloseRun(run);
      const size_t first = FStack.back().First;
      arr.FItems.assign(std::make_move_iterator(FItems.begin() + std::ptrdiff_t(first)),
                        std::make_move_iterator(FItems.end()));
      FItems.resize(first);
    }
    run.Open = false;
    FStack.pop_back();
    return true;
  }
  bool parse_error(std::size_t APosition, const std::string&, const nlohmann::detail::exception& AError) {
    ErrorOffset = APosition > 0 ? int64_t(APosition) - 1 : 0;
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 5: ..."
    std::string text = AError.what();
    const size_t at = text.find("] ");
    Error = at == std::string::npos ? text : text.substr(at + 2);
    return false;
  }

 private:
  struct TOpen {
    TJSONValue* Container;  // owned by its parent's scratch entry (or Root) meanwhile
    size_t First;           // its first child on the scratch stack
  };

  // The numbers of an array collect as text while it holds nothing else; shorter
  // arrays get a node per number when they close (as do all once another value comes).
  static constexpr int MinRunLength = 64;
  struct TRun {
    std::string Text;
    int Count = 0;
    bool Open = false;
  };

  static void FixDecimalPoint(char* AText, size_t ALength) {
    // The lexer swaps "." for the process locale's decimal point; JSON text has only ".".
    for (size_t i = 0; i < ALength; ++i) {
      const char c = AText[i];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) AText[i] = '.';
    }
  }
  static void AppendRunText(TRun& ARun, const char* AText, size_t ALength) {
    if (ARun.Count > 0) ARun.Text.push_back(',');
    ARun.Text.append(AText, ALength);
    ++ARun.Count;
  }
  // The run of the innermost container when it is an array still holding only numbers.
  TRun* OpenRun() {
    if (FStack.empty() || FStack.back().Container->Kind() != TJSONKind::Array) return nullptr;
    TRun& run = FRuns[FStack.size() - 1];
    return run.Open ? &run : nullptr;
  }
  // The run's numbers become nodes on the scratch stack; later values follow them.
  void CloseRun(TRun& ARun) {
    if (!ARun.Open) return;
    ARun.Open = false;
    auto add = [this](std::string_view AText) { FItems.push_back(TJSONNumber::FromReadText(AText)); };
    TJSONArray::SplitRun(ARun.Text, ARun.Count, add);
  }
  template <class TInteger>
  bool PutInteger(TInteger AValue) {
    if (TRun* run = OpenRun()) {
      char buf[24];
      const char* end = std::to_chars(buf, buf + sizeof buf, AValue).ptr;
      AppendRunText(*run, buf, size_t(end - buf));
      return true;
    }
    return Put(std::make_unique<TJSONNumber>(AValue));
  }

  bool Put(std::unique_ptr<TJSONValue> AValue) {
    if (FStack.empty()) {
      Root = std::move(AValue);
    } else if (FStack.back().Container->Kind() == TJSONKind::Array) {
      if (TRun* run = OpenRun()) CloseRun(*run);
      FItems.push_back(std::move(AValue));
    } else {
      FPairs.emplace_back(std::move(FKey), std::move(AValue));
    }
    return true;
  }
  bool Open(std::unique_ptr<TJSONValue> AContainer) {
    if (FStack.size() >= JSONMaxDepth) {
      Error = "JSON nesting too deep";
      TooDeep = true;
      return false;
    }
    // The container takes its place among its siblings now and fills when it closes.
    TJSONValue* raw = AContainer.get();
    Put(std::move(AContainer));
    // Its children start after everything on its scratch stack, its own entry included.
    FStack.push_back({raw, raw->Kind() == TJSONKind::Array ? FItems.size() : FPairs.size()});
    return true;
  }

  std::vector<TOpen> FStack;
  std::vector<std::unique_ptr<TJSONValue>> FItems;
  std::vector<TJSONPair> FPairs;
  std::vector<TRun> FRuns;  // by nesting depth
  std::string FKey;
};

namespace {

// The byte of the bracket that opens a container ADepth levels deep in a text that is
// valid JSON up to there (the parser checked it); the text's length when there is none.
size_t OffsetOfDepth(std::string_view AText, size_t ADepth) {
  size_t LDepth = 0;
  bool LInString = false;
  for (size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    if (LInString) {
      if (C == '\\')
        ++I;
      else if (C == '"')
        LInString = false;
    } else if (C == '"') {
      LInString = true;
    } else if (C == '{' || C == '[') {
      if (++LDepth == ADepth) return I;
    } else if (C == '}' || C == ']') {
      --LDepth;
    }
  }
  return AText.size();
}

}  // namespace

std::unique_ptr<TJSONValue> TJSONObject::ParseJSONValue(std::string_view AText, bool ARaiseExc) {
  size_t skip = 0;
  if (AText.size() >= 3 && std::memcmp(AText.data(), "\xEF\xBB\xBF", 3) == 0) skip = 3;
  TJSONBuilder builder;
  const char* first = AText.data() + skip;
  const char* last = AText.data() + AText.size();
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  if (ok && builder.Root) return std::move(builder.Root);
  if (!ARaiseExc) return nullptr;
  if (builder.Error.empty()) builder.Error = "invalid JSON text";
  // The parser tells no position when the builder stops it: the depth is found again.
  if (builder.TooDeep) builder.ErrorOffset = int64_t(OffsetOfDepth(std::string_view(first, size_t(last - first)), JSONMaxDepth + 1));
  const int64_t offset = builder.ErrorOffset < 0 ? 0 : builder.ErrorOffset + int64_t(skip);
  throw EJSONParseException("Invalid JSON at byte " + std::to_string(offset) + ": " + builder.Error, offset);
}

std::unique_ptr<TJSONValue> TJSONObject::ParseJSONValue(const std::vector<uint8_t>& ABytes, bool ARaiseExc) {
  return ParseJSONValue(std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()), ARaiseExc);
}

}  // namespace vantrel
