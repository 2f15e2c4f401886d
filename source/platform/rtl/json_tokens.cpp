/*
 * Provides JSON token handling: a number classifier, Base64 and hex helpers, typed access to a
 * token's value, a pull reader that parses JSON text from a stream, and writers that check token
 * order before rendering. TJsonWriter keeps the shared state, FState plus a stack of open
 * containers, and every subclass override calls it first so a refused token changes nothing.
 * TJsonTextWriter renders accepted tokens into a string buffer that Flush hands to a stream, and
 * TJsonObjectWriter builds a TJSONValue tree instead. WriteToken links the two sides by copying
 * the reader's current token, or its whole subtree, through the writer's virtual calls.
 */
#include "platform/rtl/json_tokens.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vantrel {

namespace {

// Shared by Depth, Skip and WriteToken to count nesting levels.
bool IsStartToken(TJsonToken AToken) {
  return AToken == TJsonToken::StartObject || AToken == TJsonToken::StartArray ||
         AToken == TJsonToken::StartConstructor;
}

bool IsEndToken(TJsonToken AToken) {
  return AToken == TJsonToken::EndObject || AToken == TJsonToken::EndArray ||
         AToken == TJsonToken::EndConstructor;
}

// The array is indexed by the enum value, so its order must match the declaration of TState; it is
// used only in error messages.
const char* StateName(TJsonWriter::TState AState) {
  static const char* const names[] = {"Start", "Property", "ObjectStart", "Object", "ArrayStart",
                                      "Array", "ConstructorStart", "Constructor", "Closed", "Error"};
  return names[size_t(AState)];
}

// std::to_chars with no precision gives the shortest text that reads back to the same double, so
// 0.1 prints as "0.1". NaN and infinity are refused before formatting because JSON has no spelling
// for them.
std::string ShortestDouble(double AValue) {
  if (!std::isfinite(AValue)) throw EJsonWriterException("JSON cannot hold NaN or infinite numbers");
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  return std::string(buf, r.ptr);
}

}  // namespace

// Checks that the whole of AText matches the JSON number grammar and sets AToken to Integer when
// there is no fraction or exponent and the value fits in int64_t, otherwise to Float. A partial
// match returns false: "01" consumes the lone "0", then stops at "1", which fails the end check.
bool ReadJsonNumber(std::string_view AText, TJsonToken& AToken, int64_t& AInteger, double& AFloat) {
  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  const char* first = AText.data();
  const char* last = first + AText.size();
  const char* p = first;
  // Advances p over a run of decimal digits and reports whether at least one was found.
  auto digits = [&] {
    const char* start = p;
    while (p != last && *p >= '0' && *p <= '9') ++p;
    return p != start;
  };
  if (p != last && *p == '-') ++p;
  // A leading zero stands alone; digits after it are not consumed here, so they are rejected
  // later.
  if (p != last && *p == '0') {
    ++p;
  } else if (!digits()) {
    return false;
  }
  bool isFloat = false;
  if (p != last && *p == '.') {
    ++p;
    if (!digits()) return false;
    isFloat = true;
  }
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != last && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return false;
    isFloat = true;
  }
  // Trailing text after a valid prefix rejects the whole input.
  if (p != last) return false;
  // "-0" is a negative zero, which no integer holds: it reads as the float it was written from.
  if (!isFloat && AText != "-0") {
    // Out-of-range integers such as "9223372036854775808" make from_chars report an error, so they
    // fall through and are read as Float.
    auto r = std::from_chars(first, last, AInteger);
    if (r.ec == std::errc() && r.ptr == last) {
      AToken = TJsonToken::Integer;
      return true;
    }
  }
  // AFloat is zeroed first so it holds a defined value whatever from_chars reports; the grammar
  // was already checked above, so its result is not tested.
  AFloat = 0;
  std::from_chars(first, last, AFloat);
  AToken = TJsonToken::Float;
  return true;
}

// Subtracts the UnixDateDelta day offset, scales days to milliseconds and rounds to the nearest
// integer; for example, a value of UnixDateDelta + 0.5 gives 0.5 * MSecsPerDay. UnixMsToDateTime
// runs the same steps in reverse without rounding.
int64_t DateTimeToUnixMs(TDateTime AValue) { return int64_t(std::llround((AValue - UnixDateDelta) * MSecsPerDay)); }
TDateTime UnixMsToDateTime(int64_t AMilliseconds) { return double(AMilliseconds) / MSecsPerDay + UnixDateDelta; }

// Indexed by the enum value, so the order must match the declaration of TJsonToken.
const char* JsonTokenName(TJsonToken AToken) {
  static const char* const names[] = {
      "None", "StartObject", "StartArray", "StartConstructor", "PropertyName", "Comment", "Raw", "Integer",
      "Float", "String", "Boolean", "Null", "Undefined", "EndObject", "EndArray", "EndConstructor", "Date",
      "Bytes", "Oid", "RegEx", "DBRef", "CodeWScope", "MinKey", "MaxKey"};
  return names[size_t(AToken)];
}

// Writes each byte as two lowercase hex digits, high nibble first; byte 0x3A gives "3a".
std::string TJsonOid::AsString() const {
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : Bytes) {
    text.push_back(hex[b >> 4]);
    text.push_back(hex[b & 15]);
  }
  return text;
}

// Packs each group of three bytes into 24 bits and emits four 6-bit characters. A tail of two
// bytes gives three characters plus one "=", and a tail of one byte gives two characters plus
// "=="; empty input gives an empty string. The reserve call allocates the exact final length.
std::string EncodeBase64(const std::vector<uint8_t>& ABytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((ABytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Testing i + 2 < size, rather than i < size - 2, avoids unsigned wrap-around when fewer than
  // two bytes remain.
  for (; i + 2 < ABytes.size(); i += 3) {
    const uint32_t v = (uint32_t(ABytes[i]) << 16) | (uint32_t(ABytes[i + 1]) << 8) | ABytes[i + 2];
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  if (i < ABytes.size()) {
    uint32_t v = uint32_t(ABytes[i]) << 16;
    if (i + 1 < ABytes.size()) v |= uint32_t(ABytes[i + 1]) << 8;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    // The third character exists only when two tail bytes remain; otherwise it becomes padding.
    out.push_back(i + 1 < ABytes.size() ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// --- TJsonTokenValue ---------------------------------------------------------------

namespace {
// Returns the alternative of type T if Data holds it; otherwise it calls RaiseInvalidCast, and no
// return statement follows that call.
template <class T>
const T& Get(const TJsonTokenValue& AValue) {
  if (const T* p = std::get_if<T>(&AValue.Data)) return *p;
  RaiseInvalidCast();
}
}  // namespace

const std::string& TJsonTokenValue::AsString() const { return Get<std::string>(*this); }
int64_t TJsonTokenValue::AsInt64() const { return Get<int64_t>(*this); }
double TJsonTokenValue::AsDouble() const {
  // Integer tokens widen to double, so a caller asking for a double accepts 42 as 42.0; every
  // other accessor needs an exact type match.
  if (const int64_t* p = std::get_if<int64_t>(&Data)) return double(*p);
  return Get<double>(*this);
}
bool TJsonTokenValue::AsBoolean() const { return Get<bool>(*this); }
const std::vector<uint8_t>& TJsonTokenValue::AsBytes() const { return Get<std::vector<uint8_t>>(*this); }
TDateTime TJsonTokenValue::AsDateTime() const { return Get<TDate>(*this).Value; }
const TJsonOid& TJsonTokenValue::AsOid() const { return Get<TJsonOid>(*this); }
const TJsonRegEx& TJsonTokenValue::AsRegEx() const { return Get<TJsonRegEx>(*this); }
const TJsonDBRef& TJsonTokenValue::AsDBRef() const { return Get<TJsonDBRef>(*this); }
const TJsonCodeWScope& TJsonTokenValue::AsCodeWScope() const { return Get<TJsonCodeWScope>(*this); }

// --- TJsonWriter -------------------------------------------------------------------

void TJsonWriter::RaiseInvalidToken(TJsonToken AToken) {
  // The state is captured before it becomes Error, so the message names the state in which the
  // token arrived. Once in Error, values and property names are refused.
  const TState state = FState;
  FState = TState::Error;
  throw EJsonWriterException(Format("Token %s in state %s would result in an invalid JSON object",
                                    JsonTokenName(AToken), StateName(state)));
}

// A value or a container start is allowed only where a value is expected: at the root (Start),
// after a property name, or inside an array or constructor. In ObjectStart or Object a property
// name must come first, and Closed or Error refuse the token.
void TJsonWriter::AutoComplete(TJsonToken AToken) {
  switch (FState) {
    case TState::Start:
    case TState::Property:
    case TState::ArrayStart:
    case TState::Array:
    case TState::ConstructorStart:
    case TState::Constructor:
      break;
    default:
      RaiseInvalidToken(AToken);
  }
  // Marks the enclosing container as non-empty; the text writer uses this flag to decide whether a
  // closing bracket goes on its own line.
  if (!FStack.empty()) FStack.back().HasElements = true;
}

// The state after a value (or a whole container) is complete.
void TJsonWriter::InternalWriteValue(TJsonToken AToken) {
  // After a value, the state returns to the post-value state of the enclosing container. At the
  // root it becomes Closed, so a second root value is refused.
  AutoComplete(AToken);
  switch (Peek()) {
    case TContainer::None: FState = TState::Closed; break;  // the root value is complete
    case TContainer::Object: FState = TState::Object; break;
    case TContainer::Array: FState = TState::Array; break;
    case TContainer::Constructor: FState = TState::Constructor; break;
  }
}

void TJsonWriter::InternalWriteStart(TJsonToken AToken, TContainer AContainer) {
  AutoComplete(AToken);
  // The new frame starts with HasElements false until its first element or property name arrives.
  FStack.push_back({AContainer, false});
  FState = AContainer == TContainer::Object  ? TState::ObjectStart
           : AContainer == TContainer::Array ? TState::ArrayStart
                                             : TState::ConstructorStart;
}

void TJsonWriter::InternalWriteEnd(TContainer AContainer) {
  const TJsonToken token = AContainer == TContainer::Object  ? TJsonToken::EndObject
                           : AContainer == TContainer::Array ? TJsonToken::EndArray
                                                             : TJsonToken::EndConstructor;
  // The closing token must match the innermost container. Closing an object straight after a
  // property name is refused, because that name has no value: StartObject, PropertyName, EndObject
  // raises.
  if (Peek() != AContainer || FState == TState::Property) RaiseInvalidToken(token);
  FStack.pop_back();
  switch (Peek()) {
    case TContainer::None: FState = TState::Closed; break;
    case TContainer::Object: FState = TState::Object; break;
    case TContainer::Array: FState = TState::Array; break;
    case TContainer::Constructor: FState = TState::Constructor; break;
  }
}

void TJsonWriter::InternalWritePropertyName() {
  if (FState != TState::ObjectStart && FState != TState::Object) RaiseInvalidToken(TJsonToken::PropertyName);
  // The frame is marked non-empty as soon as a name is written, so the comma for the next member
  // is decided before the value arrives.
  FStack.back().HasElements = true;
  FState = TState::Property;
}

void TJsonWriter::WriteStartObject() { InternalWriteStart(TJsonToken::StartObject, TContainer::Object); }
void TJsonWriter::WriteEndObject() { InternalWriteEnd(TContainer::Object); }
void TJsonWriter::WriteStartArray() { InternalWriteStart(TJsonToken::StartArray, TContainer::Array); }
void TJsonWriter::WriteEndArray() { InternalWriteEnd(TContainer::Array); }
void TJsonWriter::WriteStartConstructor(const std::string&) {
  InternalWriteStart(TJsonToken::StartConstructor, TContainer::Constructor);
}
void TJsonWriter::WriteEndConstructor() { InternalWriteEnd(TContainer::Constructor); }
void TJsonWriter::WritePropertyName(const std::string&) { InternalWritePropertyName(); }

// Closes whatever container is innermost through the virtual end methods, so subclasses still emit
// their brackets.
void TJsonWriter::WriteEnd() {
  switch (Peek()) {
    case TContainer::Object: WriteEndObject(); break;
    case TContainer::Array: WriteEndArray(); break;
    case TContainer::Constructor: WriteEndConstructor(); break;
    case TContainer::None: throw EJsonWriterException("No container is open");
  }
}

void TJsonWriter::WriteNull() { InternalWriteValue(TJsonToken::Null); }
void TJsonWriter::WriteUndefined() { InternalWriteValue(TJsonToken::Undefined); }
void TJsonWriter::WriteMinKey() { InternalWriteValue(TJsonToken::MinKey); }
void TJsonWriter::WriteMaxKey() { InternalWriteValue(TJsonToken::MaxKey); }
void TJsonWriter::WriteRaw(const std::string&) {}
void TJsonWriter::WriteRawValue(const std::string&) { InternalWriteValue(TJsonToken::Raw); }
void TJsonWriter::WriteComment(const std::string&) {
  // Comments are accepted anywhere before the writer is closed and leave the state unchanged.
  if (FState == TState::Closed || FState == TState::Error) RaiseInvalidToken(TJsonToken::Comment);
}
void TJsonWriter::WriteCode(const std::string&) { InternalWriteValue(TJsonToken::String); }
void TJsonWriter::WriteValue(const std::string&) { InternalWriteValue(TJsonToken::String); }
void TJsonWriter::WriteValue(int32_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(uint32_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(int64_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(uint64_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(float) { InternalWriteValue(TJsonToken::Float); }
void TJsonWriter::WriteValue(double) { InternalWriteValue(TJsonToken::Float); }
void TJsonWriter::WriteValue(bool) { InternalWriteValue(TJsonToken::Boolean); }
void TJsonWriter::WriteValue(char) { InternalWriteValue(TJsonToken::String); }
void TJsonWriter::WriteValue(uint8_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(const std::vector<uint8_t>&, TJsonBinaryType) { InternalWriteValue(TJsonToken::Bytes); }
void TJsonWriter::WriteValue(const TGUID&) { InternalWriteValue(TJsonToken::Bytes); }
void TJsonWriter::WriteDateTime(TDateTime) { InternalWriteValue(TJsonToken::Date); }
void TJsonWriter::WriteValue(const TJsonOid&) { InternalWriteValue(TJsonToken::Oid); }
void TJsonWriter::WriteValue(const TJsonRegEx&) { InternalWriteValue(TJsonToken::RegEx); }
void TJsonWriter::WriteValue(const TJsonDBRef&) { InternalWriteValue(TJsonToken::DBRef); }
void TJsonWriter::WriteValue(const TJsonCodeWScope&) { InternalWriteValue(TJsonToken::CodeWScope); }

// A dangling property name is given a null value so that its object can be closed; then containers
// are closed innermost first. The loop stops if the writer is already in Error, and the state ends
// up Closed in either case. With an object open and a pending name "a", the text writer produces
// {"a":null}.
void TJsonWriter::Close() {
  if (FState == TState::Property) WriteNull();
  while (!FStack.empty() && FState != TState::Error) WriteEnd();
  FState = TState::Closed;
}

// Clears the container stack so that the writer can start a new root value.
void TJsonWriter::Rewind() {
  FStack.clear();
  FState = TState::Start;
}

// Maps the reader's current token to the matching writer call, using the accessor for that token's
// value type. An accessor raises if the value does not hold that type; None writes nothing, and
// bytes are always written as Generic.
void TJsonWriter::WriteTokenValue(TJsonReader& AReader) {
  const TJsonTokenValue& v = AReader.Value();
  switch (AReader.TokenType()) {
    case TJsonToken::None: break;
    case TJsonToken::StartObject: WriteStartObject(); break;
    case TJsonToken::StartArray: WriteStartArray(); break;
    case TJsonToken::StartConstructor: WriteStartConstructor(v.AsString()); break;
    case TJsonToken::PropertyName: WritePropertyName(v.AsString()); break;
    case TJsonToken::Comment: WriteComment(v.AsString()); break;
    case TJsonToken::Raw: WriteRawValue(v.AsString()); break;
    case TJsonToken::Integer: WriteValue(v.AsInt64()); break;
    case TJsonToken::Float: WriteValue(v.AsDouble()); break;
    case TJsonToken::String: WriteValue(v.AsString()); break;
    case TJsonToken::Boolean: WriteValue(v.AsBoolean()); break;
    case TJsonToken::Null: WriteNull(); break;
    case TJsonToken::Undefined: WriteUndefined(); break;
    case TJsonToken::EndObject: WriteEndObject(); break;
    case TJsonToken::EndArray: WriteEndArray(); break;
    case TJsonToken::EndConstructor: WriteEndConstructor(); break;
    case TJsonToken::Date: WriteDateTime(v.AsDateTime()); break;
    case TJsonToken::Bytes: WriteValue(v.AsBytes(), TJsonBinaryType::Generic); break;
    case TJsonToken::Oid: WriteValue(v.AsOid()); break;
    case TJsonToken::RegEx: WriteValue(v.AsRegEx()); break;
    case TJsonToken::DBRef: WriteValue(v.AsDBRef()); break;
    case TJsonToken::CodeWScope: WriteValue(v.AsCodeWScope()); break;
    case TJsonToken::MinKey: WriteMinKey(); break;
    case TJsonToken::MaxKey: WriteMaxKey(); break;
  }
}

// Copies the current token, reading first if the reader has not started. With AWriteChildren set
// it keeps reading until the nesting level returns to zero. A property name or comment at level
// zero continues, so a name is copied together with its value. For [1,[2]] the levels go 1, 1, 2,
// 2, 1, 0, and the copy stops on the outer EndArray, leaving the reader on that token.
void TJsonWriter::WriteToken(TJsonReader& AReader, bool AWriteChildren) {
  if (AReader.TokenType() == TJsonToken::None && !AReader.Read()) return;
  int level = 0;
  do {
    const TJsonToken token = AReader.TokenType();
    WriteTokenValue(AReader);
    if (!AWriteChildren) return;
    if (IsStartToken(token)) ++level;
    else if (IsEndToken(token)) --level;
    if (level <= 0 && token != TJsonToken::PropertyName && token != TJsonToken::Comment) return;
  } while (AReader.Read());
}

// --- TJsonTextWriter ---------------------------------------------------------------

TJsonTextWriter::~TJsonTextWriter() {
  // A destructor must not throw, so a failing final Flush is swallowed.
  try {
    Flush();
  } catch (...) {
  }
}

void TJsonTextWriter::Indent(int ALevel) {
  // Indentation exists only in Indented mode: a newline plus four spaces per level.
  if (Formatting() != TJsonFormatting::Indented) return;
  FText.push_back('\n');
  FText.append(size_t(ALevel) * 4, ' ');
}

// Separator and line break before an element of an array (or the root value).
void TJsonTextWriter::BeforeValue() {
  // An array or constructor element gets a comma if an element came before it and is then indented
  // to Top(). Object members get their separator from WritePropertyName, so the Property and Start
  // states add nothing here.
  const TState state = WriteState();
  if (state == TState::Array || state == TState::Constructor) FText.push_back(',');
  if (state == TState::ArrayStart || state == TState::Array || state == TState::ConstructorStart ||
      state == TState::Constructor)
    Indent(Top());
}

void TJsonTextWriter::BeforeEnd() {
  if (CurrentHasElements()) Indent(Top() - 1);
}

void TJsonTextWriter::WriteNumberText(std::string_view AText, bool AInteger) {
  WriteValueText(AText, AInteger ? TJsonToken::Integer : TJsonToken::Float);
}

void TJsonTextWriter::WriteValueText(std::string_view AText, TJsonToken AToken) {
  // Validate first, so nothing is written for a refused token.
  const size_t mark = FText.size();
  BeforeValue();
  try {
    InternalWriteValue(AToken);
  } catch (...) {
    FText.resize(mark);
    throw;
  }
  FText.append(AText);
}

void TJsonTextWriter::WriteStartObject() {
  // Same rollback as in WriteValueText: separator text written for a refused start is removed.
  const size_t mark = FText.size();
  BeforeValue();
  try {
    TJsonWriter::WriteStartObject();
  } catch (...) {
    FText.resize(mark);
    throw;
  }
  FText.push_back('{');
}

void TJsonTextWriter::WriteStartArray() {
  const size_t mark = FText.size();
  BeforeValue();
  try {
    TJsonWriter::WriteStartArray();
  } catch (...) {
    FText.resize(mark);
    throw;
  }
  FText.push_back('[');
}

void TJsonTextWriter::WriteStartConstructor(const std::string& AName) {
  const size_t mark = FText.size();
  BeforeValue();
  try {
    TJsonWriter::WriteStartConstructor(AName);
  } catch (...) {
    FText.resize(mark);
    throw;
  }
  FText.append("new ").append(AName).push_back('(');
}

void TJsonTextWriter::WriteEndObject() {
  // HasElements must be read before the base class pops the frame. An empty object closes as "{}",
  // while a non-empty one puts "}" on a new line indented to Top() as it stands after the pop.
  const bool hadElements = CurrentHasElements();
  TJsonWriter::WriteEndObject();
  if (hadElements) Indent(Top());
  FText.push_back('}');
}

void TJsonTextWriter::WriteEndArray() {
  const bool hadElements = CurrentHasElements();
  TJsonWriter::WriteEndArray();
  if (hadElements) Indent(Top());
  FText.push_back(']');
}

void TJsonTextWriter::WriteEndConstructor() {
  TJsonWriter::WriteEndConstructor();
  FText.push_back(')');
}

void TJsonTextWriter::WritePropertyName(const std::string& AName) {
  // The state is read before the base call changes it to Property; a comma is needed only when the
  // object already had a member (state Object rather than ObjectStart).
  const TState state = WriteState();
  TJsonWriter::WritePropertyName(AName);
  if (state == TState::Object) FText.push_back(',');
  Indent(Top());
  JSONQuoteString(FText, AName, false, false);
  // Indented output adds a space after the colon; compact output writes ":" alone.
  FText.append(Formatting() == TJsonFormatting::Indented ? ": " : ":");
}

void TJsonTextWriter::WriteNull() { WriteValueText("null", TJsonToken::Null); }
void TJsonTextWriter::WriteUndefined() { WriteValueText("undefined", TJsonToken::Undefined); }
void TJsonTextWriter::WriteMinKey() { WriteValueText("MinKey", TJsonToken::MinKey); }
void TJsonTextWriter::WriteMaxKey() { WriteValueText("MaxKey", TJsonToken::MaxKey); }
void TJsonTextWriter::WriteRaw(const std::string& AJson) { FText.append(AJson); }
void TJsonTextWriter::WriteRawValue(const std::string& AJson) { WriteValueText(AJson, TJsonToken::Raw); }
void TJsonTextWriter::WriteComment(const std::string& AComment) {
  TJsonWriter::WriteComment(AComment);
  FText.append("/*").append(AComment).append("*/");
}
void TJsonTextWriter::WriteCode(const std::string& ACode) { WriteValue(ACode); }

void TJsonTextWriter::WriteValue(const std::string& AValue) {
  // With empty-value handling set to Null, an empty string is written as null instead of "".
  if (AValue.empty() && EmptyValueHandling() == TJsonEmptyValueHandling::Null) return WriteNull();
  std::string text;
  JSONQuoteString(text, AValue, false, false);
  WriteValueText(text, TJsonToken::String);
}

void TJsonTextWriter::WriteValue(int64_t AValue) {
  // 24 bytes hold the 19 digits of the largest int64_t plus a sign; the uint64_t overload needs 20
  // digits.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  WriteValueText(std::string(buf, r.ptr), TJsonToken::Integer);
}

void TJsonTextWriter::WriteValue(uint64_t AValue) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  WriteValueText(std::string(buf, r.ptr), TJsonToken::Integer);
}

void TJsonTextWriter::WriteValue(float AValue) {
  if (!std::isfinite(AValue)) throw EJsonWriterException("JSON cannot hold NaN or infinite numbers");
  char buf[32];
  // Formatting as float, not as a widened double, keeps the shortest float text, so 0.1f prints
  // "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  WriteValueText(std::string(buf, r.ptr), TJsonToken::Float);
}

void TJsonTextWriter::WriteValue(double AValue) { WriteValueText(ShortestDouble(AValue), TJsonToken::Float); }
void TJsonTextWriter::WriteValue(bool AValue) { WriteValueText(AValue ? "true" : "false", TJsonToken::Boolean); }

void TJsonTextWriter::WriteValue(const std::vector<uint8_t>& AValue, TJsonBinaryType) {
  if (AValue.empty() && EmptyValueHandling() == TJsonEmptyValueHandling::Null) return WriteNull();
  // Bytes are written as a quoted Base64 string; an empty vector may become null, following the
  // string rule.
  WriteValueText("\"" + EncodeBase64(AValue) + "\"", TJsonToken::Bytes);
}

void TJsonTextWriter::WriteValue(const TGUID& AValue) { WriteValue(AValue.ToString()); }
// Dates are written as integer Unix milliseconds, not as strings.
void TJsonTextWriter::WriteDateTime(TDateTime AValue) { WriteValue(int64_t(DateTimeToUnixMs(AValue))); }
void TJsonTextWriter::WriteValue(const TJsonOid& AValue) { WriteValue(AValue.AsString()); }
void TJsonTextWriter::WriteValue(const TJsonRegEx& AValue) {
  // A regex becomes the string "/pattern/options".
  WriteValue("/" + AValue.RegEx + "/" + AValue.Options);
}
void TJsonTextWriter::WriteValue(const TJsonDBRef& AValue) { WriteValue(AValue.Ref); }
void TJsonTextWriter::WriteValue(const TJsonCodeWScope& AValue) { WriteValue(AValue.Code); }

void TJsonTextWriter::Flush() {
  // Without a stream the text keeps growing in FText; after a write the buffer is cleared so the
  // same text is never sent twice.
  if (FStream && !FText.empty()) {
    FStream->WriteBuffer(FText.data(), int64_t(FText.size()));
    FText.clear();
  }
}

void TJsonTextWriter::Rewind() {
  TJsonWriter::Rewind();
  // Unflushed text is discarded along with the writer state.
  FText.clear();
}

// --- TJsonReader -------------------------------------------------------------------

TJsonToken TJsonReader::CurrentContainer() const {
  // The stack holds the start token of each open container, so the top names the innermost one.
  return FStack.empty() ? TJsonToken::None : FStack.back();
}

int TJsonReader::Depth() const {
  const int depth = int(FStack.size());
  // A start token has already pushed its own frame, so one is subtracted. The start and end tokens
  // of a container then report the same depth: on an outer "{" and its "}" Depth is 0, and on its
  // member names it is 1.
  return IsStartToken(FToken) ? depth - 1 : depth;
}

void TJsonReader::SetToken(TJsonToken AToken) {
  FValue.Data = std::monostate{};
  SetTokenState(AToken);
}

// Start tokens push a frame and enter the matching start state. End tokens pop one and then, like
// any value, move to PostValue, or to Finished when no container remains open. None and Comment
// leave the state unchanged.
void TJsonReader::SetTokenState(TJsonToken AToken) {
  FToken = AToken;
  switch (AToken) {
    case TJsonToken::StartObject: FStack.push_back(AToken); FState = TState::ObjectStart; break;
    case TJsonToken::StartArray: FStack.push_back(AToken); FState = TState::ArrayStart; break;
    case TJsonToken::StartConstructor: FStack.push_back(AToken); FState = TState::ConstructorStart; break;
    case TJsonToken::PropertyName: FState = TState::Property; break;
    case TJsonToken::None:
    case TJsonToken::Comment: break;
    case TJsonToken::EndObject:
    case TJsonToken::EndArray:
    case TJsonToken::EndConstructor:
      if (!FStack.empty()) FStack.pop_back();
      [[fallthrough]];
    default: FState = FStack.empty() ? TState::Finished : TState::PostValue; break;
  }
}

void TJsonReader::Skip() {
  // On a property name, moves to its value first. If that value is a container, it reads until the
  // end token at the same depth and leaves the reader on that end token; a scalar value is left as
  // the current token.
  if (FToken == TJsonToken::PropertyName) Read();
  if (IsStartToken(FToken)) {
    const int depth = Depth();
    while (Read()) {
      if (IsEndToken(FToken) && Depth() == depth) break;
    }
  }
}

void TJsonReader::Close() {
  // With state Closed, later calls to Read return false and the token stays None.
  FState = TState::Closed;
  FToken = TJsonToken::None;
  FValue.Data = std::monostate{};
}

void TJsonReader::Rewind() {
  FState = TState::Start;
  FToken = TJsonToken::None;
  FValue.Data = std::monostate{};
  // Unlike Close, Rewind also clears the container stack so parsing can restart from the root.
  FStack.clear();
}

// --- TJsonTextReader ---------------------------------------------------------------

TJsonTextReader::TJsonTextReader(TStream& AStream)
    : FStream(AStream), FStart(AStream.Position()), FBuffer(64 * 1024) {
  // FStart records where the JSON begins so that Rewind can seek back to it. Once the first byte
  // matches, the other marker bytes are required too, and a mismatch fails.
  if (Peek() == 0xEF) {
    // Skip a UTF-8 byte-order mark.
    static const int bom[3] = {0xEF, 0xBB, 0xBF};
    for (int expected : bom)
      if (Next() != expected) Fail("Unexpected character");
  }
}

void TJsonTextReader::Rewind() {
  TJsonReader::Rewind();
  // The buffered bytes belong to the old position, so the buffer is emptied and the byte offset
  // restarts at zero.
  FStream.SetPosition(FStart);
  FBufPos = FBufLen = 0;
  FOffset = 0;
}

int TJsonTextReader::Peek() {
  // Refills the buffer from the stream when it is used up; a read of zero or fewer bytes means end
  // of input and returns -1. Peek never consumes a byte.
  if (FBufPos == FBufLen) {
    const int64_t n = FStream.Read(FBuffer.data(), int64_t(FBuffer.size()));
    FBufPos = 0;
    FBufLen = n > 0 ? size_t(n) : 0;
    if (FBufLen == 0) return -1;
  }
  return FBuffer[FBufPos];
}

int TJsonTextReader::Next() {
  const int c = Peek();
  // At end of input nothing advances; FOffset counts consumed bytes and is the position reported
  // by Fail.
  if (c >= 0) {
    ++FBufPos;
    ++FOffset;
  }
  return c;
}

void TJsonTextReader::SkipWhitespace() {
  for (;;) {
    const int c = Peek();
    // Only the four whitespace characters of JSON are skipped.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') Next();
    else return;
  }
}

void TJsonTextReader::Fail(const std::string& AWhat) {
  // The Error state makes later calls to Read return false without parsing, and the exception
  // carries the byte offset.
  SetState(TState::Error);
  throw EJsonReaderException(Format("%s at byte %d of the JSON text", AWhat, FOffset), FOffset);
}

namespace {
// Encodes a code point as one to four bytes according to its range; U+00E9 gives 0xC3 0xA9 (0xE9
// >> 6 = 3, then 0xE9 & 0x3F = 0x29).
void AppendUTF8(std::string& AOut, uint32_t ACode) {
  if (ACode < 0x80) {
    AOut.push_back(char(ACode));
  } else if (ACode < 0x800) {
    AOut.push_back(char(0xC0 | (ACode >> 6)));
    AOut.push_back(char(0x80 | (ACode & 0x3F)));
  } else if (ACode < 0x10000) {
    AOut.push_back(char(0xE0 | (ACode >> 12)));
    AOut.push_back(char(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(char(0x80 | (ACode & 0x3F)));
  } else {
    AOut.push_back(char(0xF0 | (ACode >> 18)));
    AOut.push_back(char(0x80 | ((ACode >> 12) & 0x3F)));
    AOut.push_back(char(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(char(0x80 | (ACode & 0x3F)));
  }
}
}  // namespace

// Called after the opening quote is consumed; reads up to the closing quote and decodes escapes.
// Other bytes of 0x20 and above are copied unchanged.
std::string TJsonTextReader::ReadString() {
  std::string text;
  // Reads exactly four hex digits in either case and fails on anything else.
  auto hex4 = [this]() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = Peek();
      v <<= 4;
      if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
      else Fail("Bad \\u escape");
      Next();
    }
    return v;
  };
  for (;;) {
    const int c = Peek();
    if (c < 0) Fail("Unterminated string");
    // JSON requires raw control characters below 0x20 to be escaped.
    if (c < 0x20) Fail("Control character in string");
    Next();
    if (c == '"') return text;
    if (c != '\\') {
      text.push_back(char(c));
      continue;
    }
    const int e = Peek();
    // The escape letter is validated before it is consumed, so the error offset points at the bad
    // letter.
    if (e != 'u' && e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
      Fail("Bad escape sequence");
    Next();
    switch (e) {
      case '"': text.push_back('"'); break;
      case '\\': text.push_back('\\'); break;
      case '/': text.push_back('/'); break;
      case 'b': text.push_back('\b'); break;
      case 'f': text.push_back('\f'); break;
      case 'n': text.push_back('\n'); break;
      case 'r': text.push_back('\r'); break;
      case 't': text.push_back('\t'); break;
      case 'u': {
        uint32_t code = hex4();
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (Peek() != '\\') Fail("Lone surrogate in \\u escape");
          Next();
          if (Peek() != 'u') Fail("Lone surrogate in \\u escape");
          Next();
          const uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) Fail("Lone surrogate in \\u escape");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          Fail("Lone surrogate in \\u escape");
        }
        AppendUTF8(text, code);
        break;
      }
      default: Fail("Bad escape sequence");
    }
  }
}

// Collects characters that follow the JSON number grammar and stops at the first one that does not
// fit, leaving it for the container logic. "01" reads only "0", and the "1" then fails as a
// missing ",". "-" alone fails because no digits follow.
void TJsonTextReader::ReadNumber() {
  std::string text;
  auto digits = [&]() {
    size_t n = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      text.push_back(char(Next()));
      ++n;
    }
    return n;
  };
  if (Peek() == '-') text.push_back(char(Next()));
  if (Peek() == '0') {
    text.push_back(char(Next()));
  } else if (digits() == 0) {
    Fail("Bad number");
  }
  if (Peek() == '.') {
    text.push_back(char(Next()));
    if (digits() == 0) Fail("Bad number");
  }
  if (Peek() == 'e' || Peek() == 'E') {
    text.push_back(char(Next()));
    if (Peek() == '+' || Peek() == '-') text.push_back(char(Next()));
    if (digits() == 0) Fail("Bad number");
  }
  TJsonToken token;
  int64_t integer;
  double value;
  // The text already matches the grammar here, so the result of ReadJsonNumber is not checked.
  ReadJsonNumber(text, token, integer, value);
  if (token == TJsonToken::Integer) return SetToken(token, integer);
  SetToken(token, value);
}

void TJsonTextReader::ReadLiteral(const char* AWord) {
  // The caller has already consumed the first letter, so the check starts at AWord + 1. The byte
  // after the word is not examined here; "truex" fails later at the "x".
  for (const char* p = AWord + 1; *p; ++p) {
    if (Peek() != *p) Fail("Unexpected character");
    Next();
  }
}

void TJsonTextReader::ReadValue(int AFirst) {
  // Dispatches on the first byte; only standard JSON value forms are recognised. Fail always
  // throws, so the -1 and default cases never fall through.
  switch (AFirst) {
    case '{': Next(); return SetToken(TJsonToken::StartObject);
    case '[': Next(); return SetToken(TJsonToken::StartArray);
    case '"': Next(); return SetToken(TJsonToken::String, ReadString());
    case 't': Next(); ReadLiteral("true"); return SetToken(TJsonToken::Boolean, true);
    case 'f': Next(); ReadLiteral("false"); return SetToken(TJsonToken::Boolean, false);
    case 'n': Next(); ReadLiteral("null"); return SetToken(TJsonToken::Null);
    case -1: Fail("Unexpected end of JSON text");
    default:
      if (AFirst == '-' || (AFirst >= '0' && AFirst <= '9')) return ReadNumber();
      Fail("Unexpected character");
  }
}

bool TJsonTextReader::Read() {
  switch (CurrentState()) {
    case TState::Closed:
    case TState::Error:
      SetToken(TJsonToken::None);
      return false;
    case TState::Finished:
      // Only whitespace may follow the root value. The state stays Finished, so repeated calls
      // keep returning false.
      SkipWhitespace();
      if (Peek() >= 0) Fail("Unexpected text after the JSON value");
      SetToken(TJsonToken::None);
      SetState(TState::Finished);
      return false;
    case TState::Start:
      SkipWhitespace();
      // Input that is empty or all whitespace ends quietly with None instead of raising an error.
      if (Peek() < 0) {
        SetToken(TJsonToken::None);
        return false;
      }
      ReadValue(Peek());
      return true;
    case TState::Property:
      SkipWhitespace();
      // The colon was consumed along with the name, so the next token is the member's value.
      ReadValue(Peek());
      return true;
    default: break;
  }
  // Inside a container: ObjectStart, ArrayStart or PostValue.
  SkipWhitespace();
  // Inside a container the next token is either the closing bracket or, after the first element, a
  // comma followed by an element. For [1,2] the calls yield StartArray, 1, 2, EndArray, then
  // false.
  const bool inObject = CurrentContainer() == TJsonToken::StartObject;
  const bool first = CurrentState() == TState::ObjectStart || CurrentState() == TState::ArrayStart;
  int c = Peek();
  if (c < 0) Fail("Unexpected end of JSON text");
  // A closing bracket right after the start gives an empty container. A trailing comma, as in
  // [1,], fails because ReadValue then sees "]".
  if (c == (inObject ? '}' : ']')) {
    Next();
    SetToken(inObject ? TJsonToken::EndObject : TJsonToken::EndArray);
  } else {
    if (!first) {
      if (c != ',') Fail("Expected ',' or a closing bracket");
      Next();
      SkipWhitespace();
      c = Peek();
    }
    if (!inObject) {
      ReadValue(c);
    } else {
      // An object member yields only PropertyName here; its value comes from the next Read, in
      // state Property.
      if (c != '"') Fail("Expected a property name");
      Next();
      std::string name = ReadString();
      SkipWhitespace();
      if (Peek() != ':') Fail("Expected ':'");
      Next();
      SetToken(TJsonToken::PropertyName, std::move(name));
    }
  }
  return true;
}

// --- TJsonObjectWriter ---------------------------------------------------------------

void TJsonObjectWriter::Add(std::unique_ptr<TJSONValue> AValue) {
  // The first value written with no container open becomes the root. Otherwise the value goes into
  // the innermost array, or into the innermost object under the pending FName, which the move
  // consumes.
  if (FOpen.empty()) {
    FRoot = std::move(AValue);
    return;
  }
  TJSONValue* top = FOpen.back();
  if (top->Kind() == TJSONKind::Array)
    static_cast<TJSONArray*>(top)->Add(std::move(AValue));
  else
    static_cast<TJSONObject*>(top)->AddPair(std::move(FName), std::move(AValue));
}

void TJsonObjectWriter::WriteStartObject() {
  // The base call validates first, so a refused start builds nothing. The container is attached to
  // its parent before it is pushed, so it nests one level below that parent. The raw pointer stays
  // valid because the tree owns the node.
  TJsonWriter::WriteStartObject();
  auto obj = std::make_unique<TJSONObject>();
  TJSONValue* raw = obj.get();
  Add(std::move(obj));
  FOpen.push_back(raw);
}
void TJsonObjectWriter::WriteStartArray() {
  TJsonWriter::WriteStartArray();
  auto arr = std::make_unique<TJSONArray>();
  TJSONValue* raw = arr.get();
  Add(std::move(arr));
  FOpen.push_back(raw);
}
void TJsonObjectWriter::WriteEndObject() {
  // The pop comes after validation, so a mismatched end leaves FOpen in step with the base stack.
  TJsonWriter::WriteEndObject();
  FOpen.pop_back();
}
void TJsonObjectWriter::WriteEndArray() {
  TJsonWriter::WriteEndArray();
  FOpen.pop_back();
}
void TJsonObjectWriter::WritePropertyName(const std::string& AName) {
  TJsonWriter::WritePropertyName(AName);
  FName = AName;
}
void TJsonObjectWriter::WriteNull() {
  TJsonWriter::WriteNull();
  // Null, Undefined, MinKey and MaxKey all become TJSONNull in the tree.
  Add(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteUndefined() {
  TJsonWriter::WriteUndefined();
  Add(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteMinKey() {
  TJsonWriter::WriteMinKey();
  Add(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteMaxKey() {
  TJsonWriter::WriteMaxKey();
  Add(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteCode(const std::string& ACode) { WriteValue(ACode); }
void TJsonObjectWriter::WriteValue(const std::string& AValue) {
  if (AValue.empty() && EmptyValueHandling() == TJsonEmptyValueHandling::Null) return WriteNull();
  TJsonWriter::WriteValue(AValue);
  Add(std::make_unique<TJSONString>(AValue));
}
void TJsonObjectWriter::WriteValue(int64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  Add(std::make_unique<TJSONNumber>(AValue));
}
void TJsonObjectWriter::WriteValue(uint64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  Add(std::make_unique<TJSONNumber>(AValue));
}
void TJsonObjectWriter::WriteValue(double AValue) {
  // Non-finite numbers are refused before the base call, so the writer state does not change.
  if (!std::isfinite(AValue)) throw EJsonWriterException("JSON cannot hold NaN or infinite numbers");
  TJsonWriter::WriteValue(AValue);
  Add(std::make_unique<TJSONNumber>(AValue));
}
void TJsonObjectWriter::WriteValue(bool AValue) {
  TJsonWriter::WriteValue(AValue);
  if (AValue) Add(std::make_unique<TJSONTrue>());
  else Add(std::make_unique<TJSONFalse>());
}
void TJsonObjectWriter::WriteValue(const std::vector<uint8_t>& AValue, TJsonBinaryType) {
  if (AValue.empty() && EmptyValueHandling() == TJsonEmptyValueHandling::Null) return WriteNull();
  // Bytes are stored as their Base64 string, which then follows the empty-string rule.
  WriteValue(EncodeBase64(AValue));
}
void TJsonObjectWriter::WriteValue(const TGUID& AValue) { WriteValue(AValue.ToString()); }
// Dates are stored as integer Unix milliseconds.
void TJsonObjectWriter::WriteDateTime(TDateTime AValue) { WriteValue(DateTimeToUnixMs(AValue)); }
void TJsonObjectWriter::WriteValue(const TJsonOid& AValue) { WriteValue(AValue.AsString()); }
void TJsonObjectWriter::WriteValue(const TJsonRegEx& AValue) { WriteValue("/" + AValue.RegEx + "/" + AValue.Options); }
void TJsonObjectWriter::WriteValue(const TJsonDBRef& AValue) { WriteValue(AValue.Ref); }
void TJsonObjectWriter::WriteValue(const TJsonCodeWScope& AValue) { WriteValue(AValue.Code); }

void TJsonObjectWriter::Rewind() {
  TJsonWriter::Rewind();
  // Destroys any tree not yet extracted and drops the pending name along with the state.
  FRoot.reset();
  FOpen.clear();
  FName.clear();
}

std::unique_ptr<TJSONValue> TJsonObjectWriter::ExtractJSON() {
  // The open-container pointers point into the tree being handed out, so they are cleared and
  // later writes cannot reach it.
  FOpen.clear();
  return std::move(FRoot);
}

}  // namespace vantrel
