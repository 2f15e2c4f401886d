// Writes a JSON object tree as one BSON document: the binary body of ".v3d" files.
#pragma once

#include "lib/formats/v3d/json_bson.h"
#include "platform/rtl/json.h"

namespace vantrel {

class TVantrelBSONWriter : public TBsonWriter {
 public:
  explicit TVantrelBSONWriter(TStream& pStream);

  void WriteJsonObject(const TJSONObject& pObject);
  void WriteJsonArray(const TJSONArray& pArray);
  // Any value as one element. Every number becomes a double (0x01) when its text reads
  // as one, which every JSON number text does.
  void WriteJsonValue(const TJSONValue& pValue);
  // Only the value bytes of a primitive value: no type byte, no name.
  void WriteRawJsonValue(const TJSONValue& pValue);

 private:
  enum class TNumberKind { Double, Int32, Int64 };
  // The number's value in the first form its text converts to; raises when none does.
  static TNumberKind ConvertNumber(std::string_view ANumberText, double& ADouble, int32_t& AInt32, int64_t& AInt64);
  // A number element from the number's text.
  void WriteNumber(std::string_view AText);
  // The elements of an array held as a run of ACount numbers' text, separated by commas.
  void WriteNumberRun(std::string_view AText, int ACount);
  template <class TBody>
  void Batched(TBody&& ABody);
  // Before a whole tree goes into a memory stream: room for all of it at once.
  void ReserveFor(const TJSONValue& AValue);
  TFormatSettings FFormat;
};

}  // namespace vantrel
