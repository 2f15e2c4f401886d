#include "lib/formats/v3d/bson_writer.h"

namespace vantrel {

TVantrelBSONWriter::TVantrelBSONWriter(TStream& pStream)
    : TBsonWriter(pStream), FFormat(TFormatSettings::Invariant()) {}

void TVantrelBSONWriter::WriteJsonObject(const TJSONObject& pObject) {
  WriteStartObject();
  try {
    for (const TJSONPair& pair : pObject) {
      WritePropertyName(pair.Name());
      WriteJsonValue(*pair.JsonValue());
    }
  } catch (...) {
    try {
      WriteEndObject();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  WriteEndObject();
}

void TVantrelBSONWriter::WriteJsonArray(const TJSONArray& pArray) {
  WriteStartArray();
  try {
    for (const auto& item : pArray) WriteJsonValue(*item);
  } catch (...) {
    try {
      WriteEndArray();
    } catch (...) {
    }
    throw;
  }
  WriteEndArray();
}

TVantrelBSONWriter::TNumberKind TVantrelBSONWriter::ConvertNumber(const TJSONNumber& ANumber, double& ADouble,
                                                                  int32_t& AInt32, int64_t& AInt64) {
  const std::string& text = ANumber.Text();
  if (TryStrToFloat(text, ADouble, TFormatSettings::Invariant())) return TNumberKind::Double;
  if (TryStrToInt(text, AInt32)) return TNumberKind::Int32;
  if (TryStrToInt64(text, AInt64)) return TNumberKind::Int64;
  throw Exception("failed to read number value");
}

void TVantrelBSONWriter::WriteJsonValue(const TJSONValue& pValue) {
  if (const auto* obj = pValue.TryAs<TJSONObject>()) return WriteJsonObject(*obj);
  if (pValue.TryAs<TJSONNull>()) return WriteNull();
  if (const auto* arr = pValue.TryAs<TJSONArray>()) return WriteJsonArray(*arr);
  if (const auto* num = pValue.TryAs<TJSONNumber>()) {
    double d;
    int32_t i32;
    int64_t i64;
    switch (ConvertNumber(*num, d, i32, i64)) {
      case TNumberKind::Double: return WriteValue(d);
      case TNumberKind::Int32: return WriteValue(i32);
      case TNumberKind::Int64: return WriteValue(i64);
    }
  }
  if (const auto* b = pValue.TryAs<TJSONBool>()) return WriteValue(b->AsBoolean());
  if (const auto* s = pValue.TryAs<TJSONString>()) return WriteValue(s->Text());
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
