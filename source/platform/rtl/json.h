// The JSON object model of the run-time library. Objects keep their members in the
// order they were read or added and may hold one name several times (definitions
// write "Type" twice); numbers remember their text. Parsing runs on nlohmann's SAX
// parser (inside json.cpp only); writing is our own, always with en-US numbers.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

class EJSONException : public Exception {
 public:
  using Exception::Exception;
};
// Malformed JSON text; Offset is the 0-based byte position where parsing stopped.
class EJSONParseException : public EJSONException {
 public:
  EJSONParseException(const std::string& AMessage, int64_t AOffset)
      : EJSONException(AMessage), FOffset(AOffset) {}
  int64_t Offset() const { return FOffset; }

 private:
  int64_t FOffset;
};
enum class TJSONKind : uint8_t { Object, Array, String, Number, True, False, Null };

// The deepest nesting of objects and arrays the readers take (JSON text and BSON):
// deeper documents are refused, so that what is read can be written without exhausting
// the stack.
constexpr size_t JSONMaxDepth = 10000;

class TJSONBuilder;

class TJSONValue {
 public:
  explicit TJSONValue(TJSONKind AKind) : FKind(AKind) {}
  TJSONValue(const TJSONValue&) = delete;
  TJSONValue& operator=(const TJSONValue&) = delete;
  virtual ~TJSONValue() = default;

  TJSONKind Kind() const { return FKind; }
  // The value as text, whatever its kind: a string's content, a number's text,
  // "true", "false", "null", and JSON text for arrays and objects.
  virtual std::string Value() const;
  bool Null() const { return FKind == TJSONKind::Null; }
  // JSON text in ASCII: characters above 127 become \uXXXX (lower-case hex).
  std::string ToJSON() const;
  // JSON text with UTF-8 characters kept as they are.
  std::string ToString() const;
  // Appends the JSON text of this value to AText.
  void WriteTo(std::string& AText, bool AAsciiOnly) const;
  // The length of the JSON text without escapes (a lower bound for reserving).
  size_t EstimatedSize() const;

  virtual std::unique_ptr<TJSONValue> Clone() const = 0;

  // The value as one of the classes below; EInvalidCast when it is not one.
  template <class T>
  T& AsType() {
    if (T* p = dynamic_cast<T*>(this)) return *p;
    RaiseInvalidCast();
  }
  template <class T>
  const T& AsType() const {
    if (const T* p = dynamic_cast<const T*>(this)) return *p;
    RaiseInvalidCast();
  }
  template <class T>
  T* TryAs() {
    return dynamic_cast<T*>(this);
  }
  template <class T>
  const T* TryAs() const {
    return dynamic_cast<const T*>(this);
  }

  virtual const char* GetClassName() const = 0;

  // Values are many and small: they come from per-thread pools of fixed-size blocks.
  // Freed blocks are reused by the freeing thread and are not returned to the system.
  static void* operator new(std::size_t ASize);
  static void operator delete(void* APointer, std::size_t ASize);

 protected:
  // Frees the objects and arrays below AContainer without recursion, level by level, so
  // that a deep tree cannot exhaust the stack of the thread that frees it.
  static void FreeNested(TJSONValue& AContainer);

 private:
  // Moves the objects and arrays among AValue's members or elements to APending.
  static void DetachContainers(TJSONValue& AValue, std::vector<std::unique_ptr<TJSONValue>>& APending);

  TJSONKind FKind;
};

class TJSONString : public TJSONValue {
 public:
  TJSONString() : TJSONValue(TJSONKind::String) {}
  explicit TJSONString(std::string AValue) : TJSONValue(TJSONKind::String), FValue(std::move(AValue)) {}
  std::string Value() const override { return FValue; }
  const std::string& Text() const { return FValue; }
  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONString"; }
  const char* GetClassName() const override { return ClassName(); }

 protected:
  TJSONString(TJSONKind AKind, std::string AValue) : TJSONValue(AKind), FValue(std::move(AValue)) {}
  std::string FValue;
};

// A number keeps the text it was read or made with. Conversions raise EConvertError
// when the text does not fit the requested type.
class TJSONNumber : public TJSONValue {
 public:
  explicit TJSONNumber(int32_t AValue) : TJSONNumber(int64_t(AValue)) {}
  explicit TJSONNumber(int64_t AValue);
  explicit TJSONNumber(uint64_t AValue);
  explicit TJSONNumber(double AValue);  // shortest text that reads back exactly
  // From JSON number text, taken as it is.
  static std::unique_ptr<TJSONNumber> FromText(std::string AText);
  // The shortest text that reads back as the same 32-bit float; raises EJSONException for
  // NaN and infinities.
  static std::unique_ptr<TJSONNumber> FromSingle(float AValue);

  std::string Value() const override { return FText; }
  const std::string& Text() const { return FText; }
  // True when the text has no fraction and no exponent.
  bool IsInteger() const { return TextIsInteger(FText); }
  int32_t AsInt() const;
  int64_t AsInt64() const { return TextToInt64(FText); }
  double AsDouble() const {
    double LValue;
    return KnownDouble(LValue) ? LValue : TextToDouble(FText);
  }
  // The double the text reads as (AsDouble), bit for bit, when the number was made from
  // an integer or from a plain decimal text of at most fifteen digits ("-12.3456789", "42"):
  // the text's digits as one integer, its count of fraction digits and its sign are kept
  // from the making, in bytes the node has spare, and give the value with one division
  // of two exact doubles, which rounds as reading the text does. Writers of binary
  // numbers so need not read the text again. False for any other number.
  bool KnownDouble(double& AValue) const {
    // Two overlapping four-byte loads straight from the node.
    uint32_t LLow, LHigh;
    std::memcpy(&LLow, FPlain, 4);
    std::memcpy(&LHigh, FPlain + 3, 4);
    const uint64_t LBits = LLow | uint64_t(LHigh) << 24;
    if (!(LBits & 1)) return false;
    const double LMagnitude = double(LBits >> 6) / PlainScales[(LBits >> 2) & 15];
    // The sign as a bit, not a branch: signs come unpredictably.
    AValue = std::bit_cast<double>(std::bit_cast<uint64_t>(LMagnitude) | (LBits & 2) << 62);
    return true;
  }
  // AsInt64 and AsDouble of a number with that text.
  static int64_t TextToInt64(std::string_view AText);
  static double TextToDouble(std::string_view AText);
  static bool TextIsInteger(std::string_view AText) { return AText.find_first_of(".eE") == AText.npos; }
  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONNumber"; }
  const char* GetClassName() const override { return ClassName(); }

 private:
  friend class TJSONBuilder;
  friend class TJSONArray;
  struct TTextTag {};
  // Takes the text as it is, without reading it (KnownDouble stays false): for texts the
  // JSON reader made, whose value nobody may ask for.
  TJSONNumber(TTextTag, std::string AText) : TJSONValue(TJSONKind::Number), FText(std::move(AText)) {}
  static std::unique_ptr<TJSONNumber> FromReadText(std::string_view AText) {
    return std::unique_ptr<TJSONNumber>(new TJSONNumber(TTextTag{}, std::string(AText)));
  }
  static constexpr double PlainScales[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Keeps what KnownDouble gives when the text is a plain decimal.
  void KnowText();
  // ... or when it is the decimal text of AValue.
  void KnowInteger(uint64_t AMagnitude, bool ANegative);
  // Bit 0: known; bit 1: negative; bits 2-5: fraction digits; bits 6-55: the digits as
  // an integer (below 10^15). Seven bytes, which sit in the padding behind the kind.
  uint8_t FPlain[7] = {};
  std::string FText;
};

class TJSONBool : public TJSONValue {
 public:
  explicit TJSONBool(bool AValue) : TJSONValue(AValue ? TJSONKind::True : TJSONKind::False) {}
  bool AsBoolean() const { return Kind() == TJSONKind::True; }
  std::string Value() const override { return AsBoolean() ? "true" : "false"; }
  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONBool"; }
  const char* GetClassName() const override { return ClassName(); }
};

class TJSONTrue : public TJSONBool {
 public:
  TJSONTrue() : TJSONBool(true) {}
  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONTrue"; }
  const char* GetClassName() const override { return ClassName(); }
};

class TJSONFalse : public TJSONBool {
 public:
  TJSONFalse() : TJSONBool(false) {}
  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONFalse"; }
  const char* GetClassName() const override { return ClassName(); }
};

class TJSONNull : public TJSONValue {
 public:
  TJSONNull() : TJSONValue(TJSONKind::Null) {}
  std::string Value() const override { return "null"; }
  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONNull"; }
  const char* GetClassName() const override { return ClassName(); }
};

// One member of an object: a name and the value it owns.
class TJSONPair {
 public:
  TJSONPair(std::string AName, std::unique_ptr<TJSONValue> AValue)
      : FName(std::move(AName)), FValue(std::move(AValue)) {}
  const std::string& Name() const { return FName; }
  TJSONValue* JsonValue() const { return FValue.get(); }
  void SetJsonValue(std::unique_ptr<TJSONValue> AValue) { FValue = std::move(AValue); }
  std::unique_ptr<TJSONValue> ReleaseValue() { return std::move(FValue); }

 private:
  std::string FName;
  std::unique_ptr<TJSONValue> FValue;
};

// Long arrays of numbers (parsed, or filled with AddSingle/AddInteger) are kept as one
// run of JSON text instead of a node each: writing copies the run, ForEachNumberText
// reads it, and the nodes are made only when an element is first asked for (Items,
// iteration), once, even when several threads read the array at the same time.
class TJSONArray : public TJSONValue {
 public:
  TJSONArray();
  ~TJSONArray() override;
  int Count() const;
  // EListError outside 0..Count-1.
  TJSONValue* Items(int AIndex) const;
  TJSONValue* operator[](int AIndex) const { return Items(AIndex); }
  TJSONArray& Add(std::unique_ptr<TJSONValue> AValue);
  TJSONArray& Add(const std::string& AValue);
  TJSONArray& Add(double AValue);
  TJSONArray& Add(int64_t AValue);
  TJSONArray& Add(int32_t AValue) { return Add(int64_t(AValue)); }
  TJSONArray& Add(bool AValue);
  // A number written as the shortest text that reads back as the same 32-bit float;
  // raises EJSONException for NaN and infinities (JSON has no text for them).
  TJSONArray& AddSingle(float AValue);
  // A number; the same text as Add(int64_t).
  TJSONArray& AddInteger(int64_t AValue);
  std::unique_ptr<TJSONValue> Remove(int AIndex);
  void Reserve(size_t ACount) { FItems.reserve(ACount); }

  // Calls AVisit(std::string_view) with the text of each element in order, as
  // AsType<TJSONNumber>().Text() would give it (EInvalidCast for an element that is
  // not a number), without making nodes for a run.
  // Whether the elements are held as one run of number text (then all are numbers).
  bool IsNumberRun() const { return RunText() != nullptr; }
  // That run: the numbers' texts separated by commas; null when the elements are nodes.
  const std::string* RunText() const;
  template <class F>
  void ForEachNumberText(F&& AVisit) const {
    if (const std::string* run = RunText()) {
      SplitRun(*run, Count(), AVisit);
      return;
    }
    for (const auto& item : FItems) AVisit(std::string_view(item->AsType<TJSONNumber>().Text()));
  }

  auto begin() const {
    MakeItems();
    return std::as_const(FItems).begin();
  }
  auto end() const {
    MakeItems();
    return std::as_const(FItems).end();
  }

  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONArray"; }
  const char* GetClassName() const override { return ClassName(); }

 private:
  friend class TJSONBuilder;
  friend class TJSONValue;
  struct TNumberRun;
  template <class F>
  static void SplitRun(std::string_view AText, int ACount, F& AVisit) {
    // Numbers are short: a plain scan beats a library search per number.
    const char* p = AText.data();
    const char* end = p + AText.size();
    for (int i = 0; i < ACount; ++i) {
      const char* start = p;
      while (p != end && *p != ',') ++p;
      AVisit(std::string_view(start, size_t(p - start)));
      if (p != end) ++p;
    }
  }
  void MakeItems() const {
    if (FRun && !FRunItemsMade.load(std::memory_order_acquire)) MakeRunItems();
  }
  void MakeRunItems() const;
  // Before a change: the run's nodes are made and the run is dropped.
  void DropRun();
  TJSONArray& AddNumberText(const char* AText, size_t ALength);

  // Holds the run's nodes once made; until then empty while a run exists.
  mutable std::vector<std::unique_ptr<TJSONValue>> FItems;
  std::unique_ptr<TNumberRun> FRun;
  mutable std::atomic<bool> FRunItemsMade{false};
};

class TJSONObject : public TJSONValue {
 public:
  TJSONObject() : TJSONValue(TJSONKind::Object) {}
  ~TJSONObject() override;
  int Count() const { return int(FPairs.size()); }
  // EListError outside 0..Count-1.
  TJSONPair& Pairs(int AIndex);
  const TJSONPair& Pairs(int AIndex) const;

  // The first member of that name (case-sensitive), or null.
  TJSONPair* Get(std::string_view AName) const;
  TJSONValue* GetValue(std::string_view AName) const;
  // The last member of that name, or null.
  TJSONPair* GetLast(std::string_view AName) const;
  TJSONValue* GetLastValue(std::string_view AName) const;

  // Appends a member; an existing one of the same name stays.
  TJSONObject& AddPair(std::string AName, std::unique_ptr<TJSONValue> AValue);
  TJSONObject& AddPair(std::string AName, const std::string& AValue);
  TJSONObject& AddPair(std::string AName, const char* AValue);
  TJSONObject& AddPair(std::string AName, double AValue);
  TJSONObject& AddPair(std::string AName, int64_t AValue);
  TJSONObject& AddPair(std::string AName, int32_t AValue) { return AddPair(std::move(AName), int64_t(AValue)); }
  TJSONObject& AddPair(std::string AName, bool AValue);
  // Removes the first member of that name and hands its value back (null if none).
  std::unique_ptr<TJSONValue> RemovePair(std::string_view AName);

  auto begin() const { return FPairs.begin(); }
  auto end() const { return FPairs.end(); }

  std::unique_ptr<TJSONValue> Clone() const override;
  static const char* ClassName() { return "TJSONObject"; }
  const char* GetClassName() const override { return ClassName(); }

  // Parses JSON text (UTF-8; a leading byte-order mark is skipped). On malformed text
  // returns null, or raises EJSONParseException when ARaiseExc is set.
  static std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view AText, bool ARaiseExc = false);
  static std::unique_ptr<TJSONValue> ParseJSONValue(const std::vector<uint8_t>& ABytes,
                                                    bool ARaiseExc = false);

 private:
  friend class TJSONBuilder;
  friend class TJSONValue;
  std::vector<TJSONPair> FPairs;
};

// Appends AText as a quoted JSON string: " \ and control characters escaped, "/" as
// "\/" when AEscapeSlash (the object model's texts), and with AAsciiOnly everything
// above 127 as \uXXXX (UTF-16 units, lower-case hex).
void JSONQuoteString(std::string& AOut, std::string_view AText, bool AAsciiOnly, bool AEscapeSlash = true);
// True when AText reads back unchanged from any quoted form: well-formed UTF-8 without
// control characters (a malformed byte is written as U+FFFD).
bool JSONTextRoundTrips(std::string_view AText);

}  // namespace vantrel
