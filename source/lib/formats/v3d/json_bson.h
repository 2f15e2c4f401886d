// BSON on the token framework: a writer that emits a BSON document for the tokens
// written to it, and a reader that turns a BSON document into tokens. ".v3d" files keep
// their binary body this way; the byte layout is the published BSON one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/json_tokens.h"
#include "platform/rtl/streams.h"

namespace vantrel {

class TBsonWriter : public TJsonWriter {
 public:
  // Writes into ABinaryWriter, which stays the caller's.
  explicit TBsonWriter(TBinaryWriter& ABinaryWriter);
  // Writes into AStream (the stream stays the caller's; it must be seekable).
  explicit TBsonWriter(TStream& AStream);
  ~TBsonWriter() override;

  TBinaryWriter& Writer() { return *FWriter; }

  void Close() override;
  void Rewind() override;
  // Writes every container size known so far, leaving a complete, readable document
  // behind the current position; later writes overwrite the provisional bytes.
  void Flush() override;

  void WritePropertyName(const std::string& AName) override;
  void WriteStartObject() override;
  void WriteEndObject() override;
  void WriteStartArray() override;
  void WriteEndArray() override;
  void WriteNull() override;
  void WriteUndefined() override;
  void WriteMinKey() override;
  void WriteMaxKey() override;
  void WriteCode(const std::string& ACode) override;
  // Refused: BSON has no comments, constructors or raw JSON.
  void WriteComment(const std::string& AComment) override;
  void WriteStartConstructor(const std::string& AName) override;
  void WriteRaw(const std::string& AJson) override;
  void WriteRawValue(const std::string& AJson) override;

  using TJsonWriter::WriteValue;
  void WriteValue(const std::string& AValue) override;
  void WriteValue(int32_t AValue) override;
  void WriteValue(uint32_t AValue) override;
  void WriteValue(int64_t AValue) override;
  void WriteValue(uint64_t AValue) override;
  void WriteValue(float AValue) override;
  void WriteValue(double AValue) override;
  void WriteValue(bool AValue) override;
  void WriteValue(char AValue) override;
  void WriteValue(uint8_t AValue) override;
  void WriteValue(const std::vector<uint8_t>& AValue, TJsonBinaryType ABinaryType = TJsonBinaryType::Generic) override;
  void WriteValue(const TGUID& AValue) override;
  void WriteDateTime(TDateTime AValue) override;
  void WriteValue(const TJsonOid& AValue) override;
  void WriteValue(const TJsonRegEx& AValue) override;
  void WriteValue(const TJsonDBRef& AValue) override;
  void WriteValue(const TJsonCodeWScope& AValue) override;

 protected:
  struct TBsonContainer {
    TBsonContainer* Parent = nullptr;
    int64_t Position = 0;    // stream position of the container's int32 length
    int64_t ValuesSize = 0;  // bytes of its own elements (nested containers excluded)
    std::vector<std::unique_ptr<TBsonContainer>> Children;
    bool IsArray = false;
    int Index = 0;  // the next element's name inside an array
  };

  // Element header: type byte and name (none at the outermost level).
  void WriteElementHead(uint8_t AType);
  // The type byte and name of an object or array inside a container; nothing for the
  // outermost one.
  void WriteContainerHead(bool AIsArray);
  // Header and AValueCount value bytes as one write.
  void WriteElement(uint8_t AType, const void* AValue, int AValueCount);
  // Raw value bytes, counted into the current container.
  void WriteBytes(const void* AData, int64_t ACount);
  void WriteInt32(int32_t AValue) { WriteBytes(&AValue, 4); }
  void WriteInt64(int64_t AValue) { WriteBytes(&AValue, 8); }
  void WriteByte(uint8_t AValue) { WriteBytes(&AValue, 1); }
  void WriteCString(const std::string& AText);
  void WriteBsonString(const std::string& AText);
  TStream& Stream() { return FWriter->BaseStream(); }
  // Counts ACount value bytes written to the stream past the writer into the current
  // container.
  void CountBytes(int64_t ACount) {
    if (FParent) FParent->ValuesSize += ACount;
  }

  // Where the writer stands: Rollback goes back there when what was written after it
  // cannot be finished, taking its bytes out of a stream they ended.
  struct TMark {
    int64_t Position = 0;
    int64_t Size = 0;
    int64_t ValuesSize = 0;
    int Index = 0;
  };
  TMark Mark();
  void Rollback(const TMark& AMark);

 private:
  void Put(const void* AData, int64_t ACount);
  int64_t Position() { return Stream().Position(); }

  void OpenContainer(bool AIsArray);
  void CloseContainer();
  int64_t ComputeSizes(TBsonContainer& AContainer);

  std::unique_ptr<TBinaryWriter> FOwnedWriter;
  TBinaryWriter* FWriter;
  std::unique_ptr<TBsonContainer> FRoot;
  TBsonContainer* FParent = nullptr;
  std::string FPropertyName;
};

// A BSON document nested deeper than JSONMaxDepth levels: refused as deeper JSON text is.
class EBsonDepthException : public EJsonReaderException {
 public:
  using EJsonReaderException::EJsonReaderException;
};

class TBsonReader : public TJsonReader {
 public:
  // Reads the document at AStream's position; AStream stays the caller's.
  TBsonReader(TStream& AStream, bool AReadAsRootValuesArray = false);

  bool Read() override;
  void Skip() override;
  void Close() override;
  void Rewind() override;

  bool ReadRootValueAsArray() const { return FReadRootValueAsArray; }
  void SetReadRootValueAsArray(bool AValue) { FReadRootValueAsArray = AValue; }
  TBinaryReader& Reader() { return FReader; }

 private:
  struct TContainerContext {
    uint8_t Type;      // 0x03 document or 0x04 array
    int32_t Length;    // as declared
    int32_t Position;  // bytes consumed, the length field included
  };

  bool ReadStep();
  void ReadElementValue(uint8_t AType);
  void PushContext(uint8_t AType);
  // Accounts ACount bytes to the current container; raises when they would run past it.
  void Consume(int64_t ACount);
  int32_t ReadLength(int32_t AMinimum);
  std::string ReadRawString(int32_t ALength);
  std::string ReadBsonString();
  std::string ReadCString();
  void ReadCodeWScope();
  void SkipBytes(int64_t ACount);
  [[noreturn]] void Fail(const std::string& AMessage);

  TStream& FStream;
  TBinaryReader FReader;
  int64_t FStart;
  bool FReadRootValueAsArray;
  uint8_t FCurrentElementType = 0;
  std::vector<TContainerContext> FStack;
};

}  // namespace vantrel
