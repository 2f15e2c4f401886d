#include "lib/formats/v3d/json.h"

namespace vantrel {

detail::TJsonStreamReaderSource::TJsonStreamReaderSource(const TJSONObject& AJsonObject) {
  const std::string text = AJsonObject.ToJSON();
  FSourceStream.WriteBuffer(text.data(), int64_t(text.size()));
  FSourceStream.SetPosition(0);
}

TJsonStreamReader::TJsonStreamReader(const TJSONObject& AJsonObject)
    : detail::TJsonStreamReaderSource(AJsonObject), TJsonTextReader(FSourceStream) {}

namespace {

// Replaying the tree straight into the writer gives the same tokens as reading its JSON
// text back, without making and reading that text: names and strings whose text reads back
// unchanged go as they are, and numbers as the text reader takes them. A number whose text
// is already what the writer makes of its value (an integer without sign of zero, or a
// fraction of at most 15 significant digits without exponent or trailing zero, so that it
// is the only such text of its double) is copied without being converted twice. Anything
// else (a malformed number or string) makes the replay give up.
struct TReplay {
  TJsonStringWriter& Writer;

  // Integers of up to 18 digits fit 64 bits; a fraction needs a digit before its point and,
  // below 1, a non-zero first decimal, or the writer may choose the exponent form.
  static bool IsWritersOwnText(std::string_view AText, bool& AInteger) {
    const char* p = AText.data();
    const char* end = p + AText.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* intFirst = p;
    if (p == end || *p < '0' || *p > '9' || (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')) return false;
    while (p != end && *p >= '0' && *p <= '9') ++p;
    const size_t intDigits = size_t(p - intFirst);
    if (p == end) {
      AInteger = true;
      return intDigits <= 18 && !(negative && intDigits == 1 && *intFirst == '0');
    }
    if (*p != '.') return false;
    const char* fracFirst = ++p;
    while (p != end && *p >= '0' && *p <= '9') ++p;
    const size_t fracDigits = size_t(p - fracFirst);
    if (p != end || fracDigits == 0 || p[-1] == '0') return false;
    const bool belowOne = intDigits == 1 && *intFirst == '0';
    if (belowOne && *fracFirst == '0') return false;
    AInteger = false;
    return (belowOne ? 0 : intDigits) + fracDigits <= 15;
  }

  bool Number(std::string_view AText) {
    bool integer;
    if (IsWritersOwnText(AText, integer)) {
      Writer.WriteNumberText(AText, integer);
      return true;
    }
    TJsonToken token;
    int64_t whole;
    double value;
    if (!ReadJsonNumber(AText, token, whole, value)) return false;
    if (token == TJsonToken::Integer) {
      Writer.WriteValue(whole);
    } else {
      Writer.WriteValue(value);
    }
    return true;
  }

  bool Value(const TJSONValue& AValue) {
    switch (AValue.Kind()) {
      case TJSONKind::Object: {
        Writer.WriteStartObject();
        for (const TJSONPair& pair : static_cast<const TJSONObject&>(AValue)) {
          if (!JSONTextRoundTrips(pair.Name())) return false;
          Writer.WritePropertyName(pair.Name());
          if (!Value(*pair.JsonValue())) return false;
        }
        Writer.WriteEndObject();
        return true;
      }
      case TJSONKind::Array: {
        const auto& array = static_cast<const TJSONArray&>(AValue);
        Writer.WriteStartArray();
        bool ok = true;
        if (array.IsNumberRun()) {
          array.ForEachNumberText([&](std::string_view AText) { ok = ok && Number(AText); });
        } else {
          for (const auto& item : array)
            if (!(ok = Value(*item))) break;
        }
        if (!ok) return false;
        Writer.WriteEndArray();
        return true;
      }
      case TJSONKind::Number: return Number(static_cast<const TJSONNumber&>(AValue).Text());
      case TJSONKind::String: {
        const std::string& text = static_cast<const TJSONString&>(AValue).Text();
        if (!JSONTextRoundTrips(text)) return false;
        Writer.WriteValue(text);
        return true;
      }
      case TJSONKind::True: Writer.WriteValue(true); return true;
      case TJSONKind::False: Writer.WriteValue(false); return true;
      case TJSONKind::Null: Writer.WriteNull(); return true;
    }
    return false;
  }
};

}  // namespace

std::string FormatJsonIndented(const TJSONObject& AJsonObject) {
  {
    TJsonStringWriter writer;
    writer.SetFormatting(TJsonFormatting::Indented);
    if (TReplay{writer}.Value(AJsonObject)) return writer.TakeText();
  }
  TJsonStreamReader reader(AJsonObject);
  TJsonStringWriter writer;
  writer.SetFormatting(TJsonFormatting::Indented);
  writer.WriteToken(reader);
  return writer.ToString();
}

}  // namespace vantrel
