// Token-based JSON writing and reading. A writer is a state machine that accepts only
// token sequences forming valid JSON structure and hands each token to its output
// (text, BSON, a JSON object tree); a reader yields a token stream from its input
// (text, BSON). WriteToken copies a whole token stream from a reader to a writer, which
// is how model bodies are converted between their text and binary forms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/rtl/json.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/time.h"

namespace vantrel {

enum class TJsonToken : uint8_t {
  None, StartObject, StartArray, StartConstructor, PropertyName, Comment, Raw, Integer,
  Float, String, Boolean, Null, Undefined, EndObject, EndArray, EndConstructor, Date,
  Bytes, Oid, RegEx, DBRef, CodeWScope, MinKey, MaxKey
};
// "StartObject", "PropertyName", ...
const char* JsonTokenName(TJsonToken AToken);

// How a JSON text reader takes the text of one number: an Integer token (AInteger) when it
// has no fraction or exponent and fits 64 bits, a Float token (AFloat) otherwise. False
// when AText is not exactly one JSON number.
bool ReadJsonNumber(std::string_view AText, TJsonToken& AToken, int64_t& AInteger, double& AFloat);

class EJsonException : public Exception {
 public:
  using Exception::Exception;
};
class EJsonWriterException : public EJsonException {
 public:
  using EJsonException::EJsonException;
};
// Position: the byte offset in the input where the fault was found (-1 when unknown).
class EJsonReaderException : public EJsonException {
 public:
  explicit EJsonReaderException(std::string AMessage, int64_t APosition = -1)
      : EJsonException(std::move(AMessage)), Position(APosition) {}
  int64_t Position;
};

// The extended values of binary JSON.
struct TJsonOid {
  std::array<uint8_t, 12> Bytes{};
  std::string AsString() const;  // 24 lower-case hex digits
  bool operator==(const TJsonOid&) const = default;
};
struct TJsonRegEx {
  std::string RegEx;
  std::string Options;
  bool operator==(const TJsonRegEx&) const = default;
};
struct TJsonDBRef {
  std::string DB;
  std::string Ref;
  TJsonOid Id;
  bool operator==(const TJsonDBRef&) const = default;
};
struct TJsonCodeWScope {
  struct TScopeItem {
    std::string Ident;
    std::string Value;
    bool operator==(const TScopeItem&) const = default;
  };
  std::string Code;
  std::vector<TScopeItem> Scope;
  bool operator==(const TJsonCodeWScope&) const = default;
};

enum class TJsonBinaryType : uint8_t { Generic = 0, Function = 1, BinaryOld = 2, UUIDOld = 3, UUID = 4, MD5 = 5, UserDefined = 0x80 };

// The value that goes with a token.
struct TJsonTokenValue {
  struct TDate {
    TDateTime Value;
  };
  std::variant<std::monostate, std::string, int64_t, double, bool, std::vector<uint8_t>, TDate, TJsonOid,
               TJsonRegEx, TJsonDBRef, TJsonCodeWScope>
      Data;

  const std::string& AsString() const;  // String, PropertyName, Comment, Raw
  int64_t AsInt64() const;
  double AsDouble() const;  // Float, and Integer widened
  bool AsBoolean() const;
  const std::vector<uint8_t>& AsBytes() const;
  TDateTime AsDateTime() const;
  const TJsonOid& AsOid() const;
  const TJsonRegEx& AsRegEx() const;
  const TJsonDBRef& AsDBRef() const;
  const TJsonCodeWScope& AsCodeWScope() const;
};

enum class TJsonEmptyValueHandling : uint8_t { Empty, Null };
enum class TJsonFormatting : uint8_t { None, Indented };

class TJsonReader;

// The writer state machine. Derived writers override the Write... operations, call the
// base first for its checks and bookkeeping, then emit.
class TJsonWriter {
 public:
  enum class TState : uint8_t { Start, Property, ObjectStart, Object, ArrayStart, Array, ConstructorStart,
                                Constructor, Closed, Error };
  enum class TContainer : uint8_t { None, Object, Array, Constructor };

  TJsonWriter() = default;
  TJsonWriter(const TJsonWriter&) = delete;
  TJsonWriter& operator=(const TJsonWriter&) = delete;
  virtual ~TJsonWriter() = default;

  virtual void WriteStartObject();
  virtual void WriteEndObject();
  virtual void WriteStartArray();
  virtual void WriteEndArray();
  virtual void WriteStartConstructor(const std::string& AName);
  virtual void WriteEndConstructor();
  virtual void WritePropertyName(const std::string& AName);
  // Closes the innermost open container.
  void WriteEnd();

  virtual void WriteNull();
  virtual void WriteUndefined();
  virtual void WriteMinKey();
  virtual void WriteMaxKey();
  virtual void WriteRaw(const std::string& AJson);
  virtual void WriteRawValue(const std::string& AJson);
  virtual void WriteComment(const std::string& AComment);
  virtual void WriteCode(const std::string& ACode);

  virtual void WriteValue(const std::string& AValue);
  void WriteValue(const char* AValue) { WriteValue(std::string(AValue)); }
  virtual void WriteValue(int32_t AValue);
  virtual void WriteValue(uint32_t AValue);
  virtual void WriteValue(int64_t AValue);
  virtual void WriteValue(uint64_t AValue);
  virtual void WriteValue(float AValue);
  virtual void WriteValue(double AValue);
  virtual void WriteValue(bool AValue);
  virtual void WriteValue(char AValue);
  virtual void WriteValue(uint8_t AValue);
  virtual void WriteValue(const std::vector<uint8_t>& AValue, TJsonBinaryType ABinaryType = TJsonBinaryType::Generic);
  virtual void WriteValue(const TGUID& AValue);
  virtual void WriteDateTime(TDateTime AValue);
  virtual void WriteValue(const TJsonOid& AValue);
  virtual void WriteValue(const TJsonRegEx& AValue);
  virtual void WriteValue(const TJsonDBRef& AValue);
  virtual void WriteValue(const TJsonCodeWScope& AValue);

  // Copies the reader's current token (reading first when it has none yet) and, for a
  // property name or a container start, everything up to the end of that value.
  void WriteToken(TJsonReader& AReader, bool AWriteChildren = true);

  // Closes every open container, then refuses further tokens.
  virtual void Close();
  virtual void Flush() {}
  // Forgets everything written; the writer starts again.
  virtual void Rewind();

  TState WriteState() const { return FState; }
  // The number of open containers.
  int Top() const { return int(FStack.size()); }
  TJsonEmptyValueHandling EmptyValueHandling() const { return FEmptyValueHandling; }
  void SetEmptyValueHandling(TJsonEmptyValueHandling AValue) { FEmptyValueHandling = AValue; }
  TJsonFormatting Formatting() const { return FFormatting; }
  void SetFormatting(TJsonFormatting AValue) { FFormatting = AValue; }

 protected:
  // Checks that a token may come now and updates the state; raises EJsonWriterException
  // otherwise. Derived writers call it through the base Write... operations.
  void InternalWriteValue(TJsonToken AToken);
  void InternalWriteStart(TJsonToken AToken, TContainer AContainer);
  void InternalWriteEnd(TContainer AContainer);
  void InternalWritePropertyName();
  // The innermost open container and whether it already holds an element.
  TContainer Peek() const { return FStack.empty() ? TContainer::None : FStack.back().Kind; }
  bool CurrentHasElements() const { return !FStack.empty() && FStack.back().HasElements; }

 private:
  struct TFrame {
    TContainer Kind;
    bool HasElements;
  };
  void AutoComplete(TJsonToken AToken);
  void RaiseInvalidToken(TJsonToken AToken);
  void WriteTokenValue(TJsonReader& AReader);

  TState FState = TState::Start;
  std::vector<TFrame> FStack;
  TJsonEmptyValueHandling FEmptyValueHandling = TJsonEmptyValueHandling::Empty;
  TJsonFormatting FFormatting = TJsonFormatting::None;
};

// JSON text, compact or indented (4 spaces per level, ": " between name and value, LF
// line breaks), with en-US numbers. Output collects in Text() or, when a stream is
// given, in that stream as UTF-8.
class TJsonTextWriter : public TJsonWriter {
 public:
  TJsonTextWriter() = default;
  explicit TJsonTextWriter(TStream& AStream) : FStream(&AStream) {}
  ~TJsonTextWriter() override;

  void WriteStartObject() override;
  void WriteEndObject() override;
  void WriteStartArray() override;
  void WriteEndArray() override;
  void WriteStartConstructor(const std::string& AName) override;
  void WriteEndConstructor() override;
  void WritePropertyName(const std::string& AName) override;
  void WriteNull() override;
  void WriteUndefined() override;
  void WriteMinKey() override;
  void WriteMaxKey() override;
  void WriteRaw(const std::string& AJson) override;
  void WriteRawValue(const std::string& AJson) override;
  void WriteComment(const std::string& AComment) override;
  void WriteCode(const std::string& ACode) override;
  using TJsonWriter::WriteValue;
  void WriteValue(const std::string& AValue) override;
  void WriteValue(int32_t AValue) override { WriteValue(int64_t(AValue)); }
  void WriteValue(uint32_t AValue) override { WriteValue(uint64_t(AValue)); }
  void WriteValue(int64_t AValue) override;
  void WriteValue(uint64_t AValue) override;
  void WriteValue(float AValue) override;
  void WriteValue(double AValue) override;
  void WriteValue(bool AValue) override;
  void WriteValue(char AValue) override { WriteValue(std::string(1, AValue)); }
  void WriteValue(uint8_t AValue) override { WriteValue(uint64_t(AValue)); }
  void WriteValue(const std::vector<uint8_t>& AValue, TJsonBinaryType ABinaryType = TJsonBinaryType::Generic) override;
  void WriteValue(const TGUID& AValue) override;
  void WriteDateTime(TDateTime AValue) override;
  void WriteValue(const TJsonOid& AValue) override;
  void WriteValue(const TJsonRegEx& AValue) override;
  void WriteValue(const TJsonDBRef& AValue) override;
  void WriteValue(const TJsonCodeWScope& AValue) override;
  void Flush() override;
  void Rewind() override;

  // A number given by text that is already what this writer makes of the number's value
  // (as an Integer token, or a Float one), written as it stands.
  void WriteNumberText(std::string_view AText, bool AInteger);

  // The text written so far (when writing to a stream: what has not been flushed yet).
  const std::string& Text() const { return FText; }
  // The same, handed over: the writer's text is empty afterwards.
  std::string TakeText() { return std::exchange(FText, std::string()); }

 private:
  void BeforeValue();
  void BeforeEnd();
  void Indent(int ALevel);
  void WriteValueText(std::string_view AText, TJsonToken AToken);  // a scalar's text as it stands
  TStream* FStream = nullptr;
  std::string FText;
};

// Reads tokens; derived readers implement Read.
class TJsonReader {
 public:
  enum class TState : uint8_t { Start, Complete, Property, ObjectStart, Object, ArrayStart, Array, Closed,
                                PostValue, ConstructorStart, Constructor, Error, Finished };

  TJsonReader() = default;
  TJsonReader(const TJsonReader&) = delete;
  TJsonReader& operator=(const TJsonReader&) = delete;
  virtual ~TJsonReader() = default;

  // Advances to the next token; false at the end of the input (token None).
  virtual bool Read() = 0;
  // On a property name: moves past its value; on a container start: to its end token.
  virtual void Skip();
  virtual void Close();
  virtual void Rewind();

  TJsonToken TokenType() const { return FToken; }
  const TJsonTokenValue& Value() const { return FValue; }
  TState CurrentState() const { return FState; }
  // Open containers around the current token (a start token counts inside its parent).
  int Depth() const;

 protected:
  void SetToken(TJsonToken AToken);
  template <class T>
  void SetToken(TJsonToken AToken, T&& AValue) {
    FValue.Data = std::forward<T>(AValue);
    SetTokenState(AToken);
  }
  void SetState(TState AState) { FState = AState; }
  // StartObject, StartArray or StartConstructor of the innermost open container; None at the root.
  TJsonToken CurrentContainer() const;

 private:
  void SetTokenState(TJsonToken AToken);
  TJsonToken FToken = TJsonToken::None;
  TJsonTokenValue FValue;
  TState FState = TState::Start;
  std::vector<TJsonToken> FStack;  // StartObject / StartArray / StartConstructor
};

// Reads JSON text (UTF-8; a leading byte-order mark is skipped) from a stream. Integers
// that fit 64 bits are Integer tokens, other numbers Float. Malformed text raises
// EJsonReaderException with the byte offset.
class TJsonTextReader : public TJsonReader {
 public:
  explicit TJsonTextReader(TStream& AStream);
  bool Read() override;
  void Rewind() override;

 private:
  int Peek();
  int Next();
  void SkipWhitespace();
  [[noreturn]] void Fail(const std::string& AWhat);
  std::string ReadString();
  void ReadNumber();
  void ReadLiteral(const char* AWord);
  void ReadValue(int AFirst);

  TStream& FStream;
  int64_t FStart;
  std::vector<uint8_t> FBuffer;
  size_t FBufPos = 0;
  size_t FBufLen = 0;
  int64_t FOffset = 0;  // bytes consumed
};

// Builds a JSON object tree from the tokens written to it. Extended values map to
// JSON: Bytes as base64 text, Oid as 24 hex digits, Date as Unix milliseconds, RegEx as
// "/pattern/options", DBRef as its Ref, CodeWScope as its code, Undefined/MinKey/MaxKey
// as null.
class TJsonObjectWriter : public TJsonWriter {
 public:
  TJsonObjectWriter() = default;

  void WriteStartObject() override;
  void WriteEndObject() override;
  void WriteStartArray() override;
  void WriteEndArray() override;
  void WritePropertyName(const std::string& AName) override;
  void WriteNull() override;
  void WriteUndefined() override;
  void WriteMinKey() override;
  void WriteMaxKey() override;
  void WriteCode(const std::string& ACode) override;
  using TJsonWriter::WriteValue;
  void WriteValue(const std::string& AValue) override;
  void WriteValue(int32_t AValue) override { WriteValue(int64_t(AValue)); }
  void WriteValue(uint32_t AValue) override { WriteValue(int64_t(AValue)); }
  void WriteValue(int64_t AValue) override;
  void WriteValue(uint64_t AValue) override;
  void WriteValue(float AValue) override { WriteValue(double(AValue)); }
  void WriteValue(double AValue) override;
  void WriteValue(bool AValue) override;
  void WriteValue(char AValue) override { WriteValue(std::string(1, AValue)); }
  void WriteValue(uint8_t AValue) override { WriteValue(int64_t(AValue)); }
  void WriteValue(const std::vector<uint8_t>& AValue, TJsonBinaryType ABinaryType = TJsonBinaryType::Generic) override;
  void WriteValue(const TGUID& AValue) override;
  void WriteDateTime(TDateTime AValue) override;
  void WriteValue(const TJsonOid& AValue) override;
  void WriteValue(const TJsonRegEx& AValue) override;
  void WriteValue(const TJsonDBRef& AValue) override;
  void WriteValue(const TJsonCodeWScope& AValue) override;
  void Rewind() override;

  // The finished (or partial) tree; null before anything was written.
  TJSONValue* JSON() const { return FRoot.get(); }
  std::unique_ptr<TJSONValue> ExtractJSON();

 private:
  void Add(std::unique_ptr<TJSONValue> AValue);
  std::unique_ptr<TJSONValue> FRoot;
  std::vector<TJSONValue*> FOpen;
  std::string FName;
};

// Milliseconds since 1970-01-01 UTC, as binary JSON stores dates (the TDateTime taken as UTC).
int64_t DateTimeToUnixMs(TDateTime AValue);
TDateTime UnixMsToDateTime(int64_t AMilliseconds);

// Base64 (standard alphabet, padded), as JSON carries bytes.
std::string EncodeBase64(const std::vector<uint8_t>& ABytes);

}  // namespace vantrel
