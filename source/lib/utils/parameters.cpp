// Typed parameter maps and their JSON form.
#include "lib/utils/parameters.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lib/xml/node.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/json.h"

namespace vantrel {

namespace {

// One row per record type a parameter can carry: the name written to JSON and XML, the getter of
// its type info, how many 4-byte components are read from the start of the record, and whether
// those are int32 or float.
struct TRecordKind {
  const char* Name;
  const TRecordTypeInfo* (*Type)();
  size_t Count;
  bool Integer;  // TPoint holds integers, the others floats in memory order
};

template <class R>
const TRecordTypeInfo* RecordType() {
  return GetTypeInfo(static_cast<const R*>(nullptr));
}

constexpr TRecordKind KRecords[] = {
    {"TPoint", &RecordType<TPoint>, 2, true},
    {"TPointF", &RecordType<TPointF>, 2, false},
    {"TPoint3D", &RecordType<TPoint3D>, 3, false},
    {"TVector3D", &RecordType<TVector3D>, 4, false},
    {"TQuaternion3D", &RecordType<TQuaternion3D>, 4, false},
    {"TMatrix", &RecordType<TMatrix>, 9, false},
    {"TMatrix3D", &RecordType<TMatrix3D>, 16, false},
    {"TAlphaColorF", &RecordType<TAlphaColorF>, 4, false},
};

// JSON has no NaN or infinity, and the 15 digits written of a number next to the largest
// double are beyond it: such a value would not come back as what it was.
std::unique_ptr<TJSONValue> NumberOf(double AValue) {
  const std::string LText = FloatToStr(AValue);
  double LBack;
  const auto LRead = std::from_chars(LText.data(), LText.data() + LText.size(), LBack);
  // from_chars reports an error for text it cannot parse or whose value overflows; a NaN or
  // infinity is refused by isfinite whatever its text.
  if (!std::isfinite(AValue) || LRead.ec != std::errc())
    throw EConvertError(Format("%s has no JSON form that reads back", LText));
  return TJSONNumber::FromText(LText);
}

std::unique_ptr<TJSONValue> ValueToJSON(const TValue& AValue) {
  switch (AValue.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      // Written from the value's own text rather than through a double, so an Int64 such as 2^53 +
      // 1 keeps its last digit.
      return TJSONNumber::FromText(AValue.ToString());
    case TTypeKind::tkChar:
    case TTypeKind::tkString:
      return std::make_unique<TJSONString>(AValue.AsString());
    case TTypeKind::tkEnumeration:
      // Booleans are enumerations here, so IsBoolean must be checked before the ordinal path.
      if (AValue.IsBoolean()) return std::make_unique<TJSONBool>(AValue.AsBoolean());
      return std::make_unique<TJSONNumber>(AValue.AsOrdinal());
    case TTypeKind::tkFloat:
      return NumberOf(AValue.AsDouble());
    case TTypeKind::tkRecord: {
      std::string LClass;
      std::vector<double> LNumbers;
      // A record missing from KRecords breaks out of the switch and is written as JSON null.
      if (!ParameterRecordToNumbers(AValue, LClass, LNumbers)) break;
      auto LArray = std::make_unique<TJSONArray>();
      // Each component goes through NumberOf, so a non-finite float component raises
      // EConvertError; ToJSON adds the key to the message.
      for (double LNumber : LNumbers) LArray->Add(NumberOf(LNumber));
      auto LObject = std::make_unique<TJSONObject>();
      LObject->AddPair("Class", LClass);
      LObject->AddPair("FloatArrayValue", std::move(LArray));
      return LObject;
    }
    default:
      break;
  }
  return std::make_unique<TJSONNull>();
}

// Text without '.', ',', 'e' or 'E' tries a 32-bit, then a 64-bit integer: "42" gives an Integer,
// "3000000000" an Int64, and a longer digit string falls through to a Double, as does "1e3"
// (1000).
TValue NumberFromJSON(const std::string& AText) {
  if (AText.find_first_of(".,eE") == std::string::npos) {
    int32_t LInteger;
    if (TryStrToInt(AText, LInteger)) return TValue::From(LInteger);
    int64_t LInt64;
    if (TryStrToInt64(AText, LInt64)) return TValue::From(LInt64);
  }
  // A decimal comma becomes a point before TextToDouble reads it.
  return TValue::From(TJSONNumber::TextToDouble(StringReplace(AText, ",", ".", rfReplaceAll)));
}

// AValue must not be null. JSON null and arrays give the empty value, as does an object without a
// string "Class" and an array "FloatArrayValue".
TValue ValueFromJSON(const TJSONValue* AValue) {
  switch (AValue->Kind()) {
    case TJSONKind::Number:
      return NumberFromJSON(static_cast<const TJSONNumber*>(AValue)->Text());
    case TJSONKind::True:
    case TJSONKind::False:
      return TValue::From(AValue->Kind() == TJSONKind::True);
    case TJSONKind::String:
      return TValue::From(static_cast<const TJSONString*>(AValue)->Text());
    case TJSONKind::Object: {
      const auto* LObject = static_cast<const TJSONObject*>(AValue);
      const auto* LClass = dynamic_cast<const TJSONString*>(LObject->GetValue("Class"));
      const auto* LArray = dynamic_cast<const TJSONArray*>(LObject->GetValue("FloatArrayValue"));
      if (!LClass || !LArray) return TValue();
      std::vector<double> LNumbers;
      for (const auto& LItem : *LArray) LNumbers.push_back(LItem->AsType<TJSONNumber>().AsDouble());
      // An unknown class name gives the empty value; a component out of its type's range raises
      // EConvertError from ParameterRecordFromNumbers.
      return ParameterRecordFromNumbers(LClass->Text(), LNumbers);
    }
    default:
      return TValue();
  }
}

// The text a parameter is stored as, and the type name it needs for reading back
// (empty when the typing rule gives its type anyway).
std::string ParameterText(const TValue& AValue, std::string& AType) {
  AType.clear();
  std::string LClass;
  std::vector<double> LNumbers;
  switch (AValue.Kind()) {
    case TTypeKind::tkUnknown:
    case TTypeKind::tkClass:
    case TTypeKind::tkMethod:
      return {};
    case TTypeKind::tkRecord: {
      if (!ParameterRecordToNumbers(AValue, LClass, LNumbers)) return {};
      std::string LText;
      // Components are joined by ';' in table order: a TPointF (1.5, 2) gives "1.5;2" with the
      // type "TPointF".
      for (double LNumber : LNumbers) LText += (LText.empty() ? "" : ";") + FloatToStr(LNumber);
      AType = LClass;
      return LText;
    }
    default:
      break;
  }
  // A Single is always tagged, and a TDateTime is tagged "datetime" only when its text parses back
  // as a date, else "double"; any other value is tagged only when the typing rule would read its
  // text back as another kind.
  const std::string LText = VxValueToString(AValue);
  if (AValue.TypeInfo() == TypeInfoSingle()) {
    AType = "single";
  } else if (AValue.TypeInfo() == TypeInfoDateTime()) {
    TDateTime LRead;
    AType = TryStrToDateTime(LText, LRead) ? "datetime" : "double";
  } else {
    const TValue LRead = VxStringToValue(LText);
    // The second test also tags a string whose text the typing rule reads as the empty value.
    if (LRead.Kind() != AValue.Kind() || (AValue.Kind() == TTypeKind::tkString && LRead.IsEmpty())) {
      switch (AValue.Kind()) {
        case TTypeKind::tkString:
        case TTypeKind::tkChar: AType = "string"; break;
        case TTypeKind::tkInt64: AType = "int64"; break;
        case TTypeKind::tkFloat: AType = "double"; break;
        default: break;  // enumeration names stay texts
      }
    }
  }
  return LText;
}

[[noreturn]] void RaiseBadParameter(const std::string& AName, const std::string& AText, const std::string& AType) {
  throw EConvertError(Format("invalid parameter \"%s\" - \"%s\" is not a valid %s value", AName, AText, AType));
}

// The reverse of ParameterText: the type is tested as empty, string, datetime, int64, double or
// single, and any other name is taken as a record name. A text that does not read as its type
// raises through RaiseBadParameter.
TValue ParameterValue(const std::string& AName, const std::string& AText, const std::string& AType) {
  if (AType.empty()) return VxStringToValue(AText);
  if (AType == "string") return TValue::From(AText);
  if (AType == "datetime") {
    TDateTime LValue;
    if (!TryStrToDateTime(AText, LValue)) RaiseBadParameter(AName, AText, AType);
    return TValue::From(LValue);
  }
  if (AType == "int64") {
    int64_t LValue;
    if (!TryStrToInt64(AText, LValue)) RaiseBadParameter(AName, AText, AType);
    return TValue::From(LValue);
  }
  if (AType == "double" || AType == "single") {
    double LValue;
    if (!TryStrToFloat(AText, LValue)) RaiseBadParameter(AName, AText, AType);
    return AType == "single" ? TValue::From(float(LValue)) : TValue::From(LValue);
  }
  // Record text is split at each ';'; an empty text gives no numbers, hence a record of zeros.
  // Example: "3;4" as "TPoint" gives X = 3, Y = 4.
  std::vector<double> LNumbers;
  if (!AText.empty()) {
    size_t LStart = 0;
    while (true) {
      const size_t LEnd = AText.find(';', LStart);
      double LValue;
      if (!TryStrToFloat(AText.substr(LStart, LEnd - LStart), LValue)) RaiseBadParameter(AName, AText, AType);
      LNumbers.push_back(LValue);
      if (LEnd == std::string::npos) break;
      LStart = LEnd + 1;
    }
  }
  TValue LRecord;
  try {
    // Numbers beyond the record's count are ignored; a range error is raised again with the
    // parameter's name and text.
    LRecord = ParameterRecordFromNumbers(AType, LNumbers);
  } catch (const EConvertError& E) {
    throw EConvertError(Format("invalid parameter \"%s\" - \"%s\" is not a valid %s value: %s", AName, AText, AType,
                               E.Message()));
  }
  if (LRecord.IsEmpty()) throw EConvertError(Format("invalid parameter \"%s\" - unknown type \"%s\"", AName, AType));
  return LRecord;
}

}  // namespace

// Matches on the exact type info pointer, then copies Count 4-byte components from the record's
// start with memcpy; an int32 converts to double exactly. AClass and ANumbers are left untouched
// when no row matches.
bool ParameterRecordToNumbers(const TValue& AValue, std::string& AClass, std::vector<double>& ANumbers) {
  for (const TRecordKind& LKind : KRecords) {
    const TRecordTypeInfo* LType = LKind.Type();
    if (AValue.TypeInfo() != LType) continue;
    AClass = LKind.Name;
    ANumbers.clear();
    const void* LData = AValue.RecordData(LType);
    for (size_t I = 0; I < LKind.Count; ++I) {
      if (LKind.Integer) {
        int32_t LValue;
        std::memcpy(&LValue, static_cast<const char*>(LData) + I * sizeof(int32_t), sizeof(int32_t));
        ANumbers.push_back(LValue);
      } else {
        float LValue;
        std::memcpy(&LValue, static_cast<const char*>(LData) + I * sizeof(float), sizeof(float));
        ANumbers.push_back(LValue);
      }
    }
    return true;
  }
  return false;
}

namespace {

EConvertError OutOfComponentRange(double ANumber, std::string_view AClass, const std::string& AMin,
                                  const std::string& AMax) {
  return EConvertError(Format("%s is out of the range of a %s component (%s to %s)", FloatToStr(ANumber),
                              std::string(AClass), AMin, AMax));
}

}  // namespace

// Starts from a zeroed buffer of the record's size and writes at most Count components, so surplus
// numbers are ignored.
TValue ParameterRecordFromNumbers(std::string_view AClass, const std::vector<double>& ANumbers) {
  for (const TRecordKind& LKind : KRecords) {
    if (AClass != LKind.Name) continue;
    const TRecordTypeInfo* LType = LKind.Type();
    std::vector<char> LData(LType->Size(), 0);
    for (size_t I = 0; I < LKind.Count && I < ANumbers.size(); ++I) {
      if (LKind.Integer) {
        // Only what a 32-bit integer holds: anything else would come back as another number.
        const double LRounded = std::nearbyint(ANumbers[I]);
        // The test is written negated so that a NaN, failing both comparisons, raises too; 3e9
        // also raises, being above 2147483647.
        if (!(LRounded >= double(INT32_MIN) && LRounded <= double(INT32_MAX)))
          throw OutOfComponentRange(ANumbers[I], AClass, IntToStr(INT32_MIN), IntToStr(INT32_MAX));
        const int32_t LValue = int32_t(LRounded);
        std::memcpy(LData.data() + I * sizeof(int32_t), &LValue, sizeof(int32_t));
      } else {
        // A finite number beyond a Single would become an infinity, which no form writes back.
        const float LValue = float(ANumbers[I]);
        // 1e39 narrows to infinity and raises; 1e-50 narrows to 0 and is kept, and an input
        // already infinite or NaN is stored as it is.
        if (std::isinf(LValue) && std::isfinite(ANumbers[I]))
          throw OutOfComponentRange(ANumbers[I], AClass, FloatToStr(-FLT_MAX), FloatToStr(FLT_MAX));
        std::memcpy(LData.data() + I * sizeof(float), &LValue, sizeof(float));
      }
    }
    return TValue::FromRecord(LType, LData.data());
  }
  return TValue();
}

// The self-test must come before Clear, which would otherwise empty the source it is about to
// copy. Only this map's FLock is held during the copy.
void TVantrelParametersMap::Assign(const TVantrelParametersMap* ASource) {
  if (ASource == this) return;
  Clear();
  if (!ASource) return;
  std::lock_guard LGuard(FLock);
  for (const auto& LPair : *ASource) AddOrSetValue(LPair.Key, LPair.Value);
}

std::string PointToText(const TPointF& APoint) { return FloatToStr(APoint.X) + ";" + FloatToStr(APoint.Y); }

TPointF PointFromText(std::string_view AText) {
  const size_t LSplit = AText.find(';');
  if (LSplit == std::string_view::npos || AText.find(';', LSplit + 1) != std::string_view::npos) return {};
  return TPointF(float(StrToFloatDef(AText.substr(0, LSplit), 0)), float(StrToFloatDef(AText.substr(LSplit + 1), 0)));
}

void DefineJSONProperty(TFiler& AFiler, const std::string& AName, std::function<std::unique_ptr<TJSONObject>()> AWrite,
                        std::function<void(const TJSONObject*)> ARead, bool AStrict) {
  AFiler.DefineProperty(
      AName,
      [ARead, AStrict](TReader& AReader) {
        // LValue owns the parsed tree, so the object passed to ARead is valid only during that
        // call.
        const auto LValue = TJSONObject::ParseJSONValue(AReader.ReadString());
        const auto* LObject = LValue ? LValue->TryAs<TJSONObject>() : nullptr;
        if (!LObject && AStrict) RaiseInvalidCast();
        ARead(LObject);
      },
      [AWrite](TWriter& AWriter) { AWriter.WriteString(AWrite()->ToString()); }, true);
}

// The raw pointer is taken before the array moves into the object, and stays valid as long as the
// returned object keeps it.
std::unique_ptr<TJSONObject> NewKeyValuesJSON(TJSONArray*& AValues) {
  auto LValues = std::make_unique<TJSONArray>();
  AValues = LValues.get();
  auto LResult = std::make_unique<TJSONObject>();
  LResult->AddPair("Values", std::move(LValues));
  return LResult;
}

// Items are appended in call order; a repeated key is not checked and adds a second item.
void AddKeyValueJSON(TJSONArray& AValues, const std::string& AKey, std::unique_ptr<TJSONValue> AValue) {
  auto LItem = std::make_unique<TJSONObject>();
  LItem->AddPair("Key", AKey);
  LItem->AddPair("Value", std::move(AValue));
  AValues.Add(std::move(LItem));
}

void ForEachKeyValueJSON(const TJSONObject* AData,
                         const std::function<void(const std::string& AKey, const TJSONValue& AValue)>& AVisit) {
  const auto* LValues = AData ? dynamic_cast<const TJSONArray*>(AData->GetValue("Values")) : nullptr;
  if (!LValues) return;
  for (const auto& LItem : *LValues) {
    const auto* LObject = dynamic_cast<const TJSONObject*>(LItem.get());
    if (!LObject) continue;
    const auto* LKey = dynamic_cast<const TJSONString*>(LObject->GetValue("Key"));
    const TJSONValue* LValue = LObject->GetValue("Value");
    if (LKey && LValue) AVisit(LKey->Text(), *LValue);
  }
}

// Entries go in the map's iteration order; a conversion error is raised again, prefixed with the
// parameter's key.
std::unique_ptr<TJSONObject> TVantrelParametersMap::ToJSON() const {
  TJSONArray* LValues;
  std::unique_ptr<TJSONObject> LResult = NewKeyValuesJSON(LValues);
  for (const auto& LPair : *this) {
    std::unique_ptr<TJSONValue> LValue;
    try {
      LValue = ValueToJSON(LPair.Value);
    } catch (const EConvertError& E) {
      throw EConvertError(Format("invalid parameter \"%s\" - %s", LPair.Key, E.Message()));
    }
    AddKeyValueJSON(*LValues, LPair.Key, std::move(LValue));
  }
  return LResult;
}

// Clear comes first, so null or malformed data leaves an empty map; a repeated key keeps its last
// value through AddOrSetValue.
void TVantrelParametersMap::FromJSON(const TJSONObject* AData) {
  Clear();
  ForEachKeyValueJSON(AData, [this](const std::string& AKey, const TJSONValue& AValue) {
    AddOrSetValue(AKey, ValueFromJSON(&AValue));
  });
}

}  // namespace vantrel

namespace vantrel {

// The value and its type come from ParameterText; no attribute is set when the type is empty.
void TypedValueToXml(const TValue& AValue, TVx_XmlElement* ANode) {
  std::string LType;
  ANode->setRawValue(ParameterText(AValue, LType));
  if (!LType.empty()) ANode->setAttribute_raw("type", LType);
}

TValue TypedValueFromXml(const TVx_XmlElement* ANode, const std::string& AName) {
  return ParameterValue(AName, ANode->getRawValue(), ANode->attribute_raw("type"));
}

void ParametersToXml(const TVantrelParametersMap& AParameters, TVx_XmlElement* AParams,
                     std::string_view AKeyAttribute) {
  for (const auto& LPair : AParameters) {
    auto* LParam = new TVx_XmlElement(AParams->document(), AParams, "", "param");
    LParam->setAttribute_raw(AKeyAttribute, LPair.Key);
    TypedValueToXml(LPair.Value, LParam);
  }
}

void ParametersFromXml(const TVx_XmlElement* AParams, TVantrelParametersMap& AParameters,
                       std::string_view AKeyAttribute) {
  // A null element or one without children adds nothing; entries already in the map stay, unlike
  // FromJSON, which clears first.
  if (!AParams || !AParams->nodes()) return;
  for (const TVx_XmlElement* LParam : *AParams->nodes()) {
    if (LParam->name() != "param") continue;
    const std::string* LName = LParam->attributeRawPtr(AKeyAttribute);
    // A value that fails to read raises out of the loop, leaving the entries added before it.
    if (LName) AParameters.AddOrSetValue(*LName, TypedValueFromXml(LParam, *LName));
  }
}

}  // namespace vantrel
