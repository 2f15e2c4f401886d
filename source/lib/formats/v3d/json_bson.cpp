/*
 * Writes and reads BSON through the JSON token model: each TBsonWriter token method calls the
 * TJsonWriter base first, so a token out of place raises before any byte goes out, and then emits
 * the element bytes. An opened container writes a zero length and gets a TBsonContainer node that
 * counts the value bytes written directly into it. When CloseContainer finds Top() at zero, Flush
 * walks that tree, adds up the sizes and seeks back to patch each length, so the stream must be
 * seekable. TBsonReader keeps a stack of container contexts; Consume checks every read against the
 * current container's length before the read. ReadStep returns one token per call: a name and then
 * its value for documents, and values alone for arrays.
 */
#include "lib/formats/v3d/json_bson.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantrel {

namespace {

// The messages for the tokens BSON has no form for, and for reader faults; the code-with-scope
// message takes a token name through %s.
const char SBsonComment[] = "JSON-Kommentar kann nicht als BSON geschrieben werden";
const char SBsonConstructor[] = "JSON-Konstruktor kann nicht als BSON geschrieben werden";
const char SBsonRaw[] = "Roh-JSON kann nicht als BSON geschrieben werden";
const char SBsonUnexpectedObjectEnd[] = "Unerwartetes Ende des Objekt-Byte-Wertes";
const char SBsonReadPastContainer[] = "Nach Ende des aktuellen Container-Kontexts gelesen";
const char SBsonCodeWScope[] = "Fehler beim Lesen von Code mit Gültigkeitsbereich. Unerwartetes Token: %s";

// The BSON element type bytes; MinKey is 0xFF, so it and MaxKey sit outside the run 0x01 to 0x12.
enum : uint8_t {
  btDouble = 0x01, btString = 0x02, btDocument = 0x03, btArray = 0x04, btBinary = 0x05,
  btUndefined = 0x06, btOid = 0x07, btBoolean = 0x08, btDateTime = 0x09, btNull = 0x0A,
  btRegEx = 0x0B, btDBPointer = 0x0C, btCode = 0x0D, btSymbol = 0x0E, btCodeWScope = 0x0F,
  btInt32 = 0x10, btTimestamp = 0x11, btInt64 = 0x12, btMaxKey = 0x7F, btMinKey = 0xFF
};

// The token a scope value or element type would be read as, for messages.
TJsonToken TokenOfType(uint8_t AType) {
  // Timestamp maps to Integer because the reader hands it out as a 64-bit integer; an unknown type
  // gives None.
  switch (AType) {
    case btDouble: return TJsonToken::Float;
    case btString: case btCode: case btSymbol: return TJsonToken::String;
    case btDocument: return TJsonToken::StartObject;
    case btArray: return TJsonToken::StartArray;
    case btBinary: return TJsonToken::Bytes;
    case btUndefined: return TJsonToken::Undefined;
    case btOid: return TJsonToken::Oid;
    case btBoolean: return TJsonToken::Boolean;
    case btDateTime: return TJsonToken::Date;
    case btNull: return TJsonToken::Null;
    case btRegEx: return TJsonToken::RegEx;
    case btDBPointer: return TJsonToken::DBRef;
    case btCodeWScope: return TJsonToken::CodeWScope;
    case btInt32: case btTimestamp: case btInt64: return TJsonToken::Integer;
    case btMaxKey: return TJsonToken::MaxKey;
    case btMinKey: return TJsonToken::MinKey;
    default: return TJsonToken::None;
  }
}

}  // namespace

// --- TBsonWriter -------------------------------------------------------------------

TBsonWriter::TBsonWriter(TBinaryWriter& ABinaryWriter) : FWriter(&ABinaryWriter) {}

// FWriter points at the writer created and owned here, so both constructors leave FWriter set.
TBsonWriter::TBsonWriter(TStream& AStream)
    : FOwnedWriter(std::make_unique<TBinaryWriter>(AStream)), FWriter(FOwnedWriter.get()) {}

// Closing here gives a document still open its lengths. Errors are swallowed, so call Close to see
// them.
TBsonWriter::~TBsonWriter() {
  try {
    if (WriteState() != TState::Closed) Close();
  } catch (...) {
    // Nothing to report to from a destructor; call Close to see errors.
  }
}

// With the tree dropped and no parent, a later element head writes only its type byte.
void TBsonWriter::Close() {
  TJsonWriter::Close();
  FRoot.reset();
  FParent = nullptr;
}

// The stored name is cleared as well, or it would label the first element of the next document.
void TBsonWriter::Rewind() {
  TJsonWriter::Rewind();
  FRoot.reset();
  FParent = nullptr;
  FPropertyName.clear();
}

// Bytes written here are not counted. Only the length placeholder and the end byte use it, and the
// +5 in ComputeSizes accounts for both.
void TBsonWriter::Put(const void* AData, int64_t ACount) {
  if (ACount > 0) FWriter->Write(AData, ACount);
}

// Counted bytes add to the open container's ValuesSize. At the root, with no parent, nothing is
// counted.
void TBsonWriter::WriteBytes(const void* AData, int64_t ACount) {
  Put(AData, ACount);
  if (FParent) FParent->ValuesSize += ACount;
}

// Records the stream position and size and the parent's counters, so Rollback can undo a partly
// written element.
TBsonWriter::TMark TBsonWriter::Mark() {
  TMark LMark;
  LMark.Position = Stream().Position();
  LMark.Size = Stream().Size();
  if (FParent) {
    LMark.ValuesSize = FParent->ValuesSize;
    LMark.Index = FParent->Index;
  }
  return LMark;
}

// The stream is truncated only when the mark was at its end (Size equal to Position). Otherwise it
// only seeks back, so later bytes are kept.
void TBsonWriter::Rollback(const TMark& AMark) {
  TStream& LStream = Stream();
  if (LStream.Position() != AMark.Position) {
    if (AMark.Size == AMark.Position) LStream.SetSize(AMark.Position);
    LStream.Seek(AMark.Position, soBeginning);
  }
  if (FParent) {
    FParent->ValuesSize = AMark.ValuesSize;
    FParent->Index = AMark.Index;
  }
}

// The text goes out with its terminating zero: "ab" is 3 bytes.
void TBsonWriter::WriteCString(const std::string& AText) {
  // A zero byte would end the name early and corrupt every element after it.
  if (AText.find('\0') != std::string::npos)
    throw EJsonWriterException("A BSON name or pattern cannot contain a zero character");
  WriteBytes(AText.c_str(), int64_t(AText.size()) + 1);
}

// Size must stay below INT32_MAX so that size+1 fits. "ab" goes out as the length 3, then 'a', 'b'
// and 0: 7 counted bytes.
void TBsonWriter::WriteBsonString(const std::string& AText) {
  if (AText.size() >= size_t(std::numeric_limits<int32_t>::max()))
    throw EJsonWriterException("BSON string too long");
  WriteInt32(int32_t(AText.size() + 1));
  WriteBytes(AText.c_str(), int64_t(AText.size()) + 1);
}

// An array element is named by its index in decimal ("0", "1", ...), taken from Index++. An object
// element is named by the last property name.
void TBsonWriter::WriteElementHead(uint8_t AType) {
  WriteByte(AType);
  if (!FParent) return;
  if (FParent->IsArray)
    WriteCString(std::to_string(FParent->Index++));
  else
    WriteCString(FPropertyName);
}

// Used only for values of fixed small size; the whole element is composed in LOut.
void TBsonWriter::WriteElement(uint8_t AType, const void* AValue, int AValueCount) {
  // Documents hold many small elements: each is composed in one place, with the array
  // index written into it, and goes out as one write.
  constexpr size_t KMost = 96;
  // The slow path is taken when the type byte, the name, its zero and the value exceed 96 bytes. A
  // 90-character name with an 8-byte value gives 90+2+8=100, so it goes that way. It is also taken
  // when the name holds a zero, so that WriteCString raises.
  const bool LNamed = FParent && !FParent->IsArray;
  if (LNamed && (FPropertyName.size() + 2 + size_t(AValueCount) > KMost ||
                 std::memchr(FPropertyName.data(), 0, FPropertyName.size()))) {
    WriteElementHead(AType);
    WriteBytes(AValue, AValueCount);
    return;
  }
  // For an array, LCount becomes the digit count plus 1 for the type byte. With Index 12, "12"
  // gives LCount 3, the zero goes at LOut[3], and LCount becomes 4.
  uint8_t LOut[KMost];
  size_t LCount = 0;
  LOut[LCount++] = AType;
  if (LNamed) {
    std::memcpy(LOut + 1, FPropertyName.c_str(), FPropertyName.size() + 1);
    LCount += FPropertyName.size() + 1;
  } else if (FParent) {
    char* LIndex = reinterpret_cast<char*>(LOut + 1);
    LCount = size_t(std::to_chars(LIndex, LIndex + 16, FParent->Index++).ptr - LIndex) + 1;
    LOut[LCount++] = 0;
  }
  // The constant sizes let memcpy compile to fixed moves; the default covers any other count.
  switch (AValueCount) {
    case 0: break;
    case 1: std::memcpy(LOut + LCount, AValue, 1); break;
    case 4: std::memcpy(LOut + LCount, AValue, 4); break;
    case 8: std::memcpy(LOut + LCount, AValue, 8); break;
    default: std::memcpy(LOut + LCount, AValue, size_t(AValueCount));
  }
  LCount += size_t(AValueCount);
  // One counted write adds the whole element to the parent's ValuesSize.
  WriteBytes(LOut, int64_t(LCount));
}

// The root container has no element head; only nested containers are named elements of their
// parent.
void TBsonWriter::WriteContainerHead(bool AIsArray) {
  if (FParent) WriteElementHead(AIsArray ? btArray : btDocument);
}

// Position is taken after the head, so it points at the length placeholder that ComputeSizes
// overwrites. The parent owns its children, and FParent is a raw pointer into that tree.
void TBsonWriter::OpenContainer(bool AIsArray) {
  WriteContainerHead(AIsArray);
  auto container = std::make_unique<TBsonContainer>();
  container->Parent = FParent;
  container->Position = Position();
  container->IsArray = AIsArray;
  TBsonContainer* raw = container.get();
  if (FParent)
    FParent->Children.push_back(std::move(container));
  else
    FRoot = std::move(container);
  FParent = raw;
  // The placeholder is not counted in the parent; the child's whole size is added to the parent in
  // ComputeSizes.
  const int32_t Length = 0;  // filled in by Flush
  Put(&Length, 4);
}

// The end byte goes out uncounted, and control returns to the parent. Only the outermost close
// triggers the length patching.
void TBsonWriter::CloseContainer() {
  const uint8_t End = 0;
  Put(&End, 1);
  FParent = FParent->Parent;
  if (Top() == 0) Flush();
}

// Size is the counted value bytes, plus 5 for the length and the end byte, plus each child's size,
// found recursively. For {"a": int32}, the element is 1+2+4=7 bytes, so the size is 12.
int64_t TBsonWriter::ComputeSizes(TBsonContainer& AContainer) {
  int64_t size = AContainer.ValuesSize + 5;
  for (auto& child : AContainer.Children) size += ComputeSizes(*child);
  if (size > std::numeric_limits<int32_t>::max()) throw EJsonWriterException("BSON document too large");
  // Each length is written in place at the container's recorded position; the caller restores the
  // stream position.
  TStream& stream = FWriter->BaseStream();
  stream.Seek(AContainer.Position, soBeginning);
  FWriter->Write(int32_t(size));
  return size;
}

// Flush can also run while a document is open. It writes provisional end zeros for each open
// container, patches the lengths, then seeks back, so later writes start over the provisional
// bytes.
void TBsonWriter::Flush() {
  if (!FRoot) return;
  TStream& stream = FWriter->BaseStream();
  const int64_t position = stream.Position();
  TBsonContainer* pending = nullptr;
  int64_t pendingSize = 0;
  // A name written without its value yet gets a null element, so that the patched document parses.
  if (WriteState() == TState::Property && FParent) {
    // The pending name gets a provisional null, so the document reads completely.
    pending = FParent;
    pendingSize = FParent->ValuesSize;
    WriteElementHead(btNull);
  }
  // These zeros bypass counting, matching the +5 per container; after the root is closed FParent
  // is null and none are written.
  for (TBsonContainer* c = FParent; c; c = c->Parent) FWriter->Write(uint8_t(0));
  ComputeSizes(*FRoot);
  // The provisional null's bytes are uncounted again, so the real value that follows is not
  // counted twice.
  if (pending) pending->ValuesSize = pendingSize;
  stream.Seek(position, soBeginning);
}

// The base is called first, so a name out of place raises before it is stored for the next element
// head.
void TBsonWriter::WritePropertyName(const std::string& AName) {
  TJsonWriter::WritePropertyName(AName);
  FPropertyName = AName;
}

void TBsonWriter::WriteStartObject() {
  TJsonWriter::WriteStartObject();
  OpenContainer(false);
}

void TBsonWriter::WriteEndObject() {
  TJsonWriter::WriteEndObject();
  CloseContainer();
}

void TBsonWriter::WriteStartArray() {
  TJsonWriter::WriteStartArray();
  OpenContainer(true);
}

void TBsonWriter::WriteEndArray() {
  TJsonWriter::WriteEndArray();
  CloseContainer();
}

// A null element has no value bytes, only its type and name.
void TBsonWriter::WriteNull() {
  TJsonWriter::WriteNull();
  WriteElement(btNull, nullptr, 0);
}

// Undefined, MinKey and MaxKey are head-only elements as well, written through WriteElementHead.
void TBsonWriter::WriteUndefined() {
  TJsonWriter::WriteUndefined();
  WriteElementHead(btUndefined);
}

void TBsonWriter::WriteMinKey() {
  TJsonWriter::WriteMinKey();
  WriteElementHead(btMinKey);
}

void TBsonWriter::WriteMaxKey() {
  TJsonWriter::WriteMaxKey();
  WriteElementHead(btMaxKey);
}

// Code is stored exactly like a string, only with its own type byte.
void TBsonWriter::WriteCode(const std::string& ACode) {
  TJsonWriter::WriteCode(ACode);
  WriteElementHead(btCode);
  WriteBsonString(ACode);
}

// These tokens have no BSON form and always raise, before the base writer's state changes.
void TBsonWriter::WriteComment(const std::string&) { throw EJsonWriterException(SBsonComment); }
void TBsonWriter::WriteStartConstructor(const std::string&) { throw EJsonWriterException(SBsonConstructor); }
void TBsonWriter::WriteRaw(const std::string&) { throw EJsonWriterException(SBsonRaw); }
void TBsonWriter::WriteRawValue(const std::string&) { throw EJsonWriterException(SBsonRaw); }

void TBsonWriter::WriteValue(const std::string& AValue) {
  // With Null handling, an empty string becomes a null element. The check comes before the base
  // call, so the base sees only the null token.
  if (AValue.empty() && EmptyValueHandling() == TJsonEmptyValueHandling::Null) return WriteNull();
  TJsonWriter::WriteValue(AValue);
  WriteElementHead(btString);
  WriteBsonString(AValue);
}

void TBsonWriter::WriteValue(int32_t AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElement(btInt32, &AValue, 4);
}

// The bits are kept, so 4294967295 is stored as the int32 -1.
void TBsonWriter::WriteValue(uint32_t AValue) { WriteValue(int32_t(AValue)); }

void TBsonWriter::WriteValue(int64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElement(btInt64, &AValue, 8);
}

// The same holds for uint64: values above INT64_MAX are stored as negative int64. A float is
// widened to a double.
void TBsonWriter::WriteValue(uint64_t AValue) { WriteValue(int64_t(AValue)); }
void TBsonWriter::WriteValue(float AValue) { WriteValue(double(AValue)); }

void TBsonWriter::WriteValue(double AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElement(btDouble, &AValue, 8);
}

void TBsonWriter::WriteValue(bool AValue) {
  TJsonWriter::WriteValue(AValue);
  const uint8_t LByte = AValue ? 1 : 0;
  WriteElement(btBoolean, &LByte, 1);
}

// A char becomes a one-character string, and a uint8 becomes an int32.
void TBsonWriter::WriteValue(char AValue) { WriteValue(std::string(1, AValue)); }
void TBsonWriter::WriteValue(uint8_t AValue) { WriteValue(int32_t(AValue)); }

// Layout: an int32 length of the data alone (the subtype excluded), the subtype byte, then the
// data.
void TBsonWriter::WriteValue(const std::vector<uint8_t>& AValue, TJsonBinaryType ABinaryType) {
  if (AValue.empty() && EmptyValueHandling() == TJsonEmptyValueHandling::Null) return WriteNull();
  if (AValue.size() >= size_t(std::numeric_limits<int32_t>::max()))
    throw EJsonWriterException("BSON binary value too long");
  TJsonWriter::WriteValue(AValue, ABinaryType);
  WriteElementHead(btBinary);
  WriteInt32(int32_t(AValue.size()));
  WriteByte(uint8_t(ABinaryType));
  WriteBytes(AValue.data(), int64_t(AValue.size()));
}

// D1, D2 and D3 are copied in host memory order as 16 bytes with the UUID subtype.
void TBsonWriter::WriteValue(const TGUID& AValue) {
  // Memory order: the first three fields little-endian, then the eight bytes.
  std::vector<uint8_t> bytes(16);
  std::memcpy(bytes.data(), &AValue.D1, 4);
  std::memcpy(bytes.data() + 4, &AValue.D2, 2);
  std::memcpy(bytes.data() + 6, &AValue.D3, 2);
  std::memcpy(bytes.data() + 8, AValue.D4.data(), 8);
  WriteValue(bytes, TJsonBinaryType::UUID);
}

// Stored as an int64 count of milliseconds since the Unix epoch.
void TBsonWriter::WriteDateTime(TDateTime AValue) {
  TJsonWriter::WriteDateTime(AValue);
  WriteElementHead(btDateTime);
  WriteInt64(DateTimeToUnixMs(AValue));  // milliseconds kept
}

void TBsonWriter::WriteValue(const TJsonOid& AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementHead(btOid);
  WriteBytes(AValue.Bytes.data(), 12);
}

// Pattern and options are both C strings, so a zero in either raises.
void TBsonWriter::WriteValue(const TJsonRegEx& AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementHead(btRegEx);
  WriteCString(AValue.RegEx);
  WriteCString(AValue.Options);
}

// A DBPointer is the reference as a BSON string, followed by the 12 id bytes.
void TBsonWriter::WriteValue(const TJsonDBRef& AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementHead(btDBPointer);
  WriteBsonString(AValue.Ref);
  WriteBytes(AValue.Id.Bytes.data(), 12);
}

// The scope is built in its own stream because its length is needed before its bytes go out. Every
// scope value is written as a string.
void TBsonWriter::WriteValue(const TJsonCodeWScope& AValue) {
  TJsonWriter::WriteValue(AValue);
  WriteElementHead(btCodeWScope);
  // Built aside: total length, code string, then the scope document of strings.
  TBytesStream scope;
  {
    TBinaryWriter w(scope);
    w.Write(int32_t(0));
    for (const auto& item : AValue.Scope) {
      if (item.Ident.find('\0') != std::string::npos)
        throw EJsonWriterException("A BSON name or pattern cannot contain a zero character");
      w.Write(uint8_t(btString));
      w.Write(item.Ident.c_str(), int64_t(item.Ident.size()) + 1);
      w.Write(int32_t(item.Value.size() + 1));
      w.Write(item.Value.c_str(), int64_t(item.Value.size()) + 1);
    }
    w.Write(uint8_t(0));
  }
  std::vector<uint8_t> scopeBytes = scope.Bytes();
  const int32_t scopeSize = int32_t(scopeBytes.size());
  // The scope's first 4 bytes, reserved by Write(int32_t(0)), are patched with its own size.
  std::memcpy(scopeBytes.data(), &scopeSize, 4);
  // The total counts itself, the code's length field, the code with its zero, and the scope. Code
  // "x" with an empty scope gives 4+4+2+5=15.
  const int32_t total = int32_t(4 + 4 + AValue.Code.size() + 1 + scopeBytes.size());
  WriteInt32(total);
  WriteBsonString(AValue.Code);
  WriteBytes(scopeBytes.data(), int64_t(scopeBytes.size()));
}

// --- TBsonReader -------------------------------------------------------------------

TBsonReader::TBsonReader(TStream& AStream, bool AReadAsRootValuesArray)
    : FStream(AStream), FReader(AStream), FStart(AStream.Position()), FReadRootValueAsArray(AReadAsRootValuesArray) {}

// The state is set to Error before throwing, so a later Read returns false with no token.
void TBsonReader::Fail(const std::string& AMessage) {
  SetState(TState::Error);
  throw EJsonReaderException(AMessage, FStream.Position());
}

// The container's last byte is kept for its terminating zero. With Length 12 and Position 4,
// reading 8 bytes (12 > 11) fails but 7 bytes pass. With an empty stack, nothing is checked.
void TBsonReader::Consume(int64_t ACount) {
  if (FStack.empty()) return;
  TContainerContext& ctx = FStack.back();
  if (int64_t(ctx.Position) + ACount > int64_t(ctx.Length) - 1)
    Fail("BSON element runs past the end of its document");
  ctx.Position += int32_t(ACount);
}

// Strings require at least 1 (their zero), binaries 0, and code with scope 14.
int32_t TBsonReader::ReadLength(int32_t AMinimum) {
  Consume(4);
  const int32_t length = FReader.ReadInt32();
  if (length < AMinimum) Fail(Format("Invalid BSON length %d", length));
  return length;
}

// The length is at least 1 by ReadLength(1) in every caller, so back() exists; the zero is dropped
// from the result.
std::string TBsonReader::ReadRawString(int32_t ALength) {
  Consume(ALength);
  std::vector<uint8_t> bytes = FReader.ReadBytes(ALength);
  if (bytes.back() != 0) Fail("BSON string not terminated");
  return std::string(bytes.begin(), bytes.end() - 1);
}

std::string TBsonReader::ReadBsonString() { return ReadRawString(ReadLength(1)); }

// Each byte is counted first, so a name with no zero fails at the container's end instead of
// running on.
std::string TBsonReader::ReadCString() {
  std::string text;
  for (;;) {
    Consume(1);
    const uint8_t b = FReader.ReadByte();
    if (b == 0) return text;
    text.push_back(char(b));
  }
}

// The target is checked against the stream size; EReadError is turned into a failure by Read and
// Skip.
void TBsonReader::SkipBytes(int64_t ACount) {
  Consume(ACount);
  const int64_t target = FStream.Position() + ACount;
  if (target > FStream.Size()) throw EReadError(SReadError);
  FStream.Seek(target, soBeginning);
}

// A nested length must fit what is left of the parent before its end byte. With parent Length 30
// and Position 10, it may be at most 19. The root's length is checked only for the minimum of 5.
void TBsonReader::PushContext(uint8_t AType) {
  if (FStack.size() >= JSONMaxDepth) {
    SetState(TState::Error);
    throw EBsonDepthException(Format("BSON document nested deeper than %d levels", int(JSONMaxDepth)),
                              FStream.Position());
  }
  int32_t length;
  if (FStack.empty()) {
    length = FReader.ReadInt32();
    if (length < 5) Fail(Format("Invalid BSON length %d", length));
  } else {
    // The nested container must fit in what is left of its parent.
    const TContainerContext& parent = FStack.back();
    length = FReader.ReadInt32();
    if (length < 5 || int64_t(length) > int64_t(parent.Length) - 1 - parent.Position)
      Fail(Format("Invalid BSON length %d", length));
  }
  // Position starts at 4 because the length has been read. The parent is not charged now; it is
  // advanced by the child's whole length when the child is popped.
  FStack.push_back({AType, length, 4});
}

// A total of 14 is the smallest possible: 4 for the total, 4 for the string length, 1 for an empty
// code's zero, and 5 for an empty scope. start is the offset of the total field.
void TBsonReader::ReadCodeWScope() {
  const int32_t total = ReadLength(14);
  const int32_t start = FStack.back().Position - 4;
  TJsonCodeWScope value;
  value.Code = ReadBsonString();
  // The scope: a document of names with primitive values, kept as text.
  const int32_t scopeLength = ReadLength(5);
  int32_t used = 4;
  // used counts the scope's bytes after its length; each element adds its type byte and what its
  // name and value consumed.
  while (used < scopeLength - 1) {
    Consume(1);
    const uint8_t type = FReader.ReadByte();
    const int32_t before = FStack.back().Position;
    TJsonCodeWScope::TScopeItem item;
    item.Ident = ReadCString();
    switch (type) {
      case btString: case btCode: case btSymbol: item.Value = ReadBsonString(); break;
      case btInt32: Consume(4); item.Value = IntToStr(FReader.ReadInt32()); break;
      case btInt64: case btTimestamp: Consume(8); item.Value = IntToStr(FReader.ReadInt64()); break;
      case btDouble: {
        Consume(8);
        char buf[32];
        // to_chars without a format gives the shortest text that reads back to the same double.
        auto r = std::to_chars(buf, buf + sizeof buf, FReader.ReadDouble());
        item.Value.assign(buf, r.ptr);
        break;
      }
      case btBoolean: Consume(1); item.Value = FReader.ReadByte() ? "true" : "false"; break;
      case btNull: item.Value = "null"; break;
      case btUndefined: item.Value = "undefined"; break;
      // Only primitive scope values are taken; anything else fails, naming the token it would have
      // been.
      default: Fail(Format(SBsonCodeWScope, JsonTokenName(TokenOfType(type))));
    }
    used += 1 + (FStack.back().Position - before);
    value.Scope.push_back(std::move(item));
  }
  if (used != scopeLength - 1) Fail("Code with scope: the scope does not fill its length");
  Consume(1);
  if (FReader.ReadByte() != 0) Fail(SBsonUnexpectedObjectEnd);
  // The bytes consumed since start must equal the total, or the value is rejected.
  if (FStack.back().Position - start != total) Fail("Code with scope: wrong total length");
  SetToken(TJsonToken::CodeWScope, std::move(value));
}

// Each fixed-size value is counted with Consume before its bytes are read.
void TBsonReader::ReadElementValue(uint8_t AType) {
  switch (AType) {
    case btDouble: Consume(8); return SetToken(TJsonToken::Float, FReader.ReadDouble());
    case btString:
    case btCode:
    case btSymbol: return SetToken(TJsonToken::String, ReadBsonString());
    case btDocument:
      PushContext(btDocument);
      return SetToken(TJsonToken::StartObject);
    case btArray:
      PushContext(btArray);
      return SetToken(TJsonToken::StartArray);
    case btBinary: {
      int32_t length = ReadLength(0);
      Consume(1);
      const uint8_t subtype = FReader.ReadByte();
      // An old-style binary repeats its length inside: an outer length of 10 must hold an inner
      // length of 6.
      if (subtype == uint8_t(TJsonBinaryType::BinaryOld)) {
        const int32_t inner = ReadLength(0);
        if (inner != length - 4) Fail("Invalid BSON length in old binary value");
        length = inner;
      }
      Consume(length);
      return SetToken(TJsonToken::Bytes, FReader.ReadBytes(length));
    }
    case btUndefined: return SetToken(TJsonToken::Undefined);
    case btOid: {
      TJsonOid oid;
      Consume(12);
      FReader.BaseStream().ReadBuffer(oid.Bytes.data(), 12);
      return SetToken(TJsonToken::Oid, oid);
    }
    case btBoolean: Consume(1); return SetToken(TJsonToken::Boolean, FReader.ReadByte() != 0);
    case btDateTime:
      Consume(8);
      return SetToken(TJsonToken::Date, TJsonTokenValue::TDate{UnixMsToDateTime(FReader.ReadInt64())});
    case btNull: return SetToken(TJsonToken::Null);
    case btRegEx: {
      TJsonRegEx regex;
      regex.RegEx = ReadCString();
      regex.Options = ReadCString();
      return SetToken(TJsonToken::RegEx, std::move(regex));
    }
    case btDBPointer: {
      TJsonDBRef ref;
      ref.Ref = ReadBsonString();
      Consume(12);
      FReader.BaseStream().ReadBuffer(ref.Id.Bytes.data(), 12);
      return SetToken(TJsonToken::DBRef, std::move(ref));
    }
    case btCodeWScope: return ReadCodeWScope();
    case btInt32: Consume(4); return SetToken(TJsonToken::Integer, int64_t(FReader.ReadInt32()));
    case btTimestamp:
    case btInt64: Consume(8); return SetToken(TJsonToken::Integer, FReader.ReadInt64());
    case btMaxKey: return SetToken(TJsonToken::MaxKey);
    case btMinKey: return SetToken(TJsonToken::MinKey);
    default:
      Fail("Unknown BSON element type 0x" + IntToHex(uint32_t(AType), 2));
  }
}

// Start opens the root as an object, or as an array when so chosen. Property reads the value whose
// type was saved with the name. Object and Array are not valid reader states here and raise.
bool TBsonReader::ReadStep() {
  switch (CurrentState()) {
    case TState::Start:
      PushContext(FReadRootValueAsArray ? btArray : btDocument);
      SetToken(FReadRootValueAsArray ? TJsonToken::StartArray : TJsonToken::StartObject);
      return true;
    case TState::Property:
      ReadElementValue(FCurrentElementType);
      return true;
    case TState::ObjectStart:
    case TState::ArrayStart:
    case TState::PostValue:
      // With no open container the document has ended, and no further token is given.
      if (!FStack.empty()) break;
      [[fallthrough]];
    case TState::Complete:
    case TState::Closed:
    case TState::Error:
    case TState::Finished:
    case TState::ConstructorStart:
    case TState::Constructor:
      SetToken(TJsonToken::None);
      return false;
    case TState::Object:
    case TState::Array:
      throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  }
  TContainerContext& ctx = FStack.back();
  if (ctx.Position < ctx.Length - 1) {
    Consume(1);
    const uint8_t type = FReader.ReadByte();
    std::string name = ReadCString();
    // Array elements drop their index name and go straight to the value, so arrays never yield
    // PropertyName tokens.
    if (ctx.Type == btArray) {
      ReadElementValue(type);
    } else {
      FCurrentElementType = type;
      SetToken(TJsonToken::PropertyName, std::move(name));
    }
    return true;
  }
  // The end byte is read but not counted. Its parent then advances by the child's whole Length,
  // which covers the length field and the end byte; an empty document (Length 5, Position 4)
  // advances its parent by 5.
  if (ctx.Position == ctx.Length - 1) {
    if (FReader.ReadByte() != 0) Fail(SBsonUnexpectedObjectEnd);
    const TContainerContext popped = ctx;
    FStack.pop_back();
    if (!FStack.empty()) FStack.back().Position += popped.Length;
    SetToken(popped.Type == btArray ? TJsonToken::EndArray : TJsonToken::EndObject);
    return true;
  }
  // Position beyond Length-1 means the counts went wrong; Fail always throws, so nothing falls off
  // the end.
  Fail(SBsonReadPastContainer);
}

// Data that end inside a document become an error, not a shorter document.
bool TBsonReader::Read() {
  try {
    return ReadStep();
  } catch (const EReadError&) {
    // The data end inside the document: a truncated body is an error, not a short one.
    Fail("Unexpected end of BSON data");
  }
}

// At a name, strings, binaries and code with scope are passed over by length and leave an empty
// token of their kind. Other types are read by ReadStep, which also opens a container.
void TBsonReader::Skip() {
  try {
    if (TokenType() == TJsonToken::PropertyName) {
      switch (FCurrentElementType) {
        case btString:
        case btCode:
        case btSymbol: {
          const int32_t length = ReadLength(1);
          SkipBytes(length);
          SetToken(TJsonToken::String, std::string());
          break;
        }
        case btBinary: {
          const int32_t length = ReadLength(0);
          // The binary length leaves out the subtype byte, hence +1.
          SkipBytes(int64_t(length) + 1);
          SetToken(TJsonToken::Bytes, std::vector<uint8_t>());
          break;
        }
        case btCodeWScope: {
          const int32_t length = ReadLength(14);
          // The code-with-scope length includes its own 4 bytes, already consumed.
          SkipBytes(int64_t(length) - 4);
          SetToken(TJsonToken::CodeWScope, TJsonCodeWScope());
          break;
        }
        default: ReadStep(); break;
      }
    }
    // At a container start, everything up to its end byte is passed over, and ReadStep then gives
    // the end token.
    if (TokenType() == TJsonToken::StartObject || TokenType() == TJsonToken::StartArray) {
      TContainerContext& ctx = FStack.back();
      const int64_t rest = int64_t(ctx.Length) - 1 - ctx.Position;
      SkipBytes(rest);
      ReadStep();
    }
  } catch (const EReadError&) {
    Fail("Unexpected end of BSON data");
  }
}

void TBsonReader::Close() {
  TJsonReader::Close();
  FStack.clear();
}

// The stream goes back to where it stood when the reader was made.
void TBsonReader::Rewind() {
  TJsonReader::Rewind();
  FStack.clear();
  FStream.SetPosition(FStart);
}

}  // namespace vantrel
