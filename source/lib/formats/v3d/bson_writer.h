// Writes a JSON object tree as one BSON document: the binary body of ".v3d" files.
#pragma once

#include <memory>

#include "lib/formats/v3d/json_bson.h"
#include "platform/rtl/json.h"

namespace vantrel {

class TVantrelBSONWriter : public TBsonWriter {
 public:
  explicit TVantrelBSONWriter(TStream& pStream);
  ~TVantrelBSONWriter() override;

  // An object or array is written in one pass over the tree, forward in blocks, each
  // container's length filled in when it ends (in the stream, where its block has gone
  // out already: the stream must be seekable); a tree that cannot be written (a name with a zero character, a number text that reads
  // as no number) raises and leaves nothing of itself there. Nesting is followed without
  // recursion, so any depth the tree has is written.
  void WriteJsonObject(const TJSONObject& pObject);
  void WriteJsonArray(const TJSONArray& pArray);
  // Any value as one element. Every number becomes a double (0x01) when its text reads
  // as one, which every JSON number text does.
  void WriteJsonValue(const TJSONValue& pValue);
  // Only the value bytes of a primitive value: no type byte, no name.
  void WriteRawJsonValue(const TJSONValue& pValue);

 private:
  enum class TNumberKind { Double, Int32, Int64 };
  class TTreeEncoder;
  // The number's value in the first form its text converts to; raises when none does.
  static TNumberKind ConvertNumber(std::string_view ANumberText, double& ADouble, int32_t& AInt32, int64_t& AInt64);
  // The same for a number node, whose value is mostly known since its making.
  static TNumberKind ConvertNumber(const TJSONNumber& ANumber, double& ADouble, int32_t& AInt32, int64_t& AInt64) {
    return ANumber.KnownDouble(ADouble) ? TNumberKind::Double : ConvertNumber(ANumber.Text(), ADouble, AInt32, AInt64);
  }
  // A number element.
  void WriteNumber(const TJSONNumber& ANumber);
  // An object or array, with the writer's state checks as for its tokens.
  void WriteTree(const TJSONValue& AContainer);
  TFormatSettings FFormat;
  // Kept between trees: its memory (up to a size) and its stack of open containers.
  std::unique_ptr<TTreeEncoder> FEncoder;
};

}  // namespace vantrel
