#include "lib/formats/v3d/json.h"

namespace vantrel {

detail::TJsonStreamReaderSource::TJsonStreamReaderSource(const TJSONObject& AJsonObject) {
  const std::string text = AJsonObject.ToJSON();
  FSourceStream.WriteBuffer(text.data(), int64_t(text.size()));
  FSourceStream.SetPosition(0);
}

TJsonStreamReader::TJsonStreamReader(const TJSONObject& AJsonObject)
    : detail::TJsonStreamReaderSource(AJsonObject), TJsonTextReader(FSourceStream) {}

std::string FormatJsonIndented(const TJSONObject& AJsonObject) {
  TJsonStreamReader reader(AJsonObject);
  TJsonStringWriter writer;
  writer.SetFormatting(TJsonFormatting::Indented);
  writer.WriteToken(reader);
  return writer.ToString();
}

}  // namespace vantrel
