// Definition base, property lists, transforms, metadata, behaviours and vertex data
// of the model definition tree.
#include "lib/defs/def_types.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "platform/fmx/record_types.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/time.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {

namespace {

// True when the number text holds a decimal point, a comma or an exponent mark, so "1e5" counts as
// fractional just as "2.5" does; JSONNumberToInteger and JSONToRttiValue use it to decide between
// whole and floating-point reading.
bool HasFractionText(std::string_view AText) {
  return AText.find_first_of(".,eE") != std::string_view::npos;
}

// A JSON number for a floating-point value that reads back as floating point.
std::unique_ptr<TJSONValue> FloatToJSON(double AValue) {
  TJSONNumber LNumber(AValue);
  std::string LText = LNumber.Text();
  // A finite value whose text has no '.' gets ".0" before any exponent: 3.0 written as "3" becomes
  // "3.0", and "1e+20" becomes "1.0e+20". HasFractionText then sees it as floating point on
  // reading. NaN and infinities are left as the number class writes them.
  if (std::isfinite(AValue) && LText.find('.') == std::string::npos) {
    const size_t LExp = LText.find_first_of("eE");
    LText.insert(LExp == std::string::npos ? LText.size() : LExp, ".0");
  }
  return TJSONNumber::FromText(LText);
}

// Writes the {"RecordType": name, "Value": [numbers]} shape that JSONToRttiValue reads back, each
// element going through FloatToJSON so it stays floating point.
std::unique_ptr<TJSONValue> NumberArrayToJSON(const std::string& ARecordType, const float* AValues, int ACount) {
  auto LObject = std::make_unique<TJSONObject>();
  LObject->AddPair("RecordType", ARecordType);
  auto LArray = std::make_unique<TJSONArray>();
  for (int I = 0; I < ACount; ++I) LArray->Add(FloatToJSON(AValues[I]));
  LObject->AddPair("Value", std::move(LArray));
  return LObject;
}

template <class R>
bool IsRecord(const TValue& AValue) {
  // Matches by identity of the type-info pointer, which the GetTypeInfo overload for R returns
  // when given a null R pointer as a tag.
  return AValue.TypeInfo() == GetTypeInfo(static_cast<const R*>(nullptr));
}

}  // namespace

const TRecordTypeInfo* GetTypeInfo(const TUBOUniformDef*) {
  // Built once on first call; a function-local static is initialised once, even when several
  // threads call it.
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TUBOUniformDef>("TUBOUniformDef")
                                            .Field("Name", &TUBOUniformDef::Name)
                                            .Field("DataType", &TUBOUniformDef::DataType)
                                            .Field("Layout", &TUBOUniformDef::Layout)
                                            .Field("ArrayLength", &TUBOUniformDef::ArrayLength)
                                            .Field("ValueAsString", &TUBOUniformDef::ValueAsString)
                                            .Build();
  return LInfo;
}

// ---------------------------------------------------------------------------
// TCustomDef

int64_t TCustomDef::GetSize() const { return InstanceSize() + StringByteSize(FId); }

TObject* TCustomDef::GetAssetsPackage() const {
  throw Exception(Format("TODO: override TCustomDef.GetAssetsPackage() in %s", ClassName()));
}

std::unique_ptr<TJSONObject> TCustomDef::ToJSON() const {
  auto LResult = std::make_unique<TJSONObject>();
  // The qualified class name is the "Type" text that ReadChildElements compares against to choose
  // which class to create.
  LResult->AddPair("Type", QualifiedClassName());
  LResult->AddPair("Id", FId);
  return LResult;
}

// Keeps the current Id when "Id" is absent or is not a JSON string.
void TCustomDef::FromJSON(TModelDef*, const TJSONObject* AValue) { FId = ReadJSONString(AValue, "Id", FId); }

bool TCustomDef::LateResolveFromJSON(TModelDef*, const TJSONObject*) { return true; }

int64_t TCustomDef::JSONNumberToInteger(std::string_view ANumberText) {
  // Whole text goes straight to a 64-bit parse. Fractional or exponent text is parsed as a double
  // and rounded to the nearest integer, so "1e3" gives 1000.
  if (!HasFractionText(ANumberText)) return TJSONNumber::TextToInt64(ANumberText);
  const double LRounded = std::nearbyint(TJSONNumber::TextToDouble(ANumberText));
  // NaN fails both comparisons.
  if (LRounded >= -9223372036854775808.0 && LRounded < 9223372036854775808.0) return static_cast<int64_t>(LRounded);
  throw EConvertError(Format(SInvalidInteger, std::string(ANumberText)));
}

int32_t TCustomDef::JSONNumberToInt32(const TJSONNumber& ANumber) {
  const int64_t LValue = JSONNumberToInteger(ANumber);
  // Narrows through the 64-bit reading: "2.6" gives 3, while "3000000000" raises EConvertError
  // quoting the number's own text.
  if (LValue < INT32_MIN || LValue > INT32_MAX) throw EConvertError(Format(SInvalidInteger, ANumber.Text()));
  return static_cast<int32_t>(LValue);
}

// Takes any kind of value through its Value() text; a missing key or a null object gives the
// default. The point, matrix and colour readers build on this.
std::string TCustomDef::ReadJSONText(const TJSONObject* AValue, std::string_view AKey, const std::string& ADefault) {
  const TJSONValue* LValue = AValue ? AValue->GetValue(AKey) : nullptr;
  return LValue ? LValue->Value() : ADefault;
}

std::string TCustomDef::ReadJSONString(const TJSONObject* AValue, std::string_view AKey,
                                       const std::string& ADefault) {
  const TJSONValue* LValue = AValue ? AValue->GetValue(AKey) : nullptr;
  // Unlike ReadJSONText, a value that is present but not a JSON string (for example a number)
  // gives the default.
  const TJSONString* LString = LValue ? LValue->TryAs<TJSONString>() : nullptr;
  return LString ? LString->Text() : ADefault;
}

double TCustomDef::ReadJSONFloat(const TJSONObject* AValue, std::string_view AKey, double ADefault) {
  const TJSONValue* LValue = AValue ? AValue->GetValue(AKey) : nullptr;
  const TJSONNumber* LNumber = LValue ? LValue->TryAs<TJSONNumber>() : nullptr;
  return LNumber ? LNumber->AsDouble() : ADefault;
}

int32_t TCustomDef::ReadJSONInteger(const TJSONObject* AValue, std::string_view AKey, int32_t ADefault) {
  const TJSONValue* LValue = AValue ? AValue->GetValue(AKey) : nullptr;
  const TJSONNumber* LNumber = LValue ? LValue->TryAs<TJSONNumber>() : nullptr;
  // A missing key or a non-number gives the default. A number that does not fit in int32 raises
  // instead of falling back.
  return LNumber ? JSONNumberToInt32(*LNumber) : ADefault;
}

bool TCustomDef::ReadJSONBoolean(const TJSONObject* AValue, std::string_view AKey, bool ADefault) {
  const TJSONValue* LValue = AValue ? AValue->GetValue(AKey) : nullptr;
  const TJSONBool* LBool = LValue ? LValue->TryAs<TJSONBool>() : nullptr;
  return LBool ? LBool->AsBoolean() : ADefault;
}

TPoint3D TCustomDef::ReadJSONPoint3D(const TJSONObject* AValue, std::string_view AKey, const TPoint3D& ADefault) {
  const std::string LText = ReadJSONText(AValue, AKey, "");
  // An absent key or empty text gives ADefault; any other text goes to StrToPoint3D.
  return LText.empty() ? ADefault : StrToPoint3D(LText);
}

TMatrix3D TCustomDef::ReadJSONMatrix3D(const TJSONObject* AValue, std::string_view AKey,
                                       const TMatrix3D& ADefault) {
  const std::string LText = ReadJSONText(AValue, AKey, "");
  if (LText.empty()) return ADefault;
  // Elements a short text does not give come from the identity.
  TMatrix3D LResult = TMatrix3D::Identity;
  StrToMatrix3D(LText, LResult);
  return LResult;
}

TAlphaColorF TCustomDef::ReadJSONAlphaColorF(const TJSONObject* AValue, std::string_view AKey,
                                             const TAlphaColorF& ADefault) {
  const std::string LText = ReadJSONText(AValue, AKey, "");
  if (LText.empty()) return ADefault;
  const TVector3D V = StrToVector3D(LText);
  // The fourth component of the text becomes alpha, so "1 0 0 0.5" is half-transparent red.
  return {V.X, V.Y, V.Z, V.W};
}

TGUID TCustomDef::ReadJSONGUID(const TJSONObject* AValue, std::string_view AKey, const TGUID& ADefault) {
  const std::string LText = ReadJSONString(AValue, AKey, "");
  // Only a JSON string is read, and an empty one gives ADefault; otherwise the text must be
  // something TGUID::Create accepts.
  return LText.empty() ? ADefault : TGUID::Create(LText);
}

bool TCustomDef::HasJSONValue(const TJSONObject* AValue, std::string_view AKey) {
  return AValue && AValue->GetValue(AKey) != nullptr;
}

std::unique_ptr<TJSONValue> TCustomDef::RttiValueToJSON(const TValue& AValue) {
  // A colour is an integer of its own type: its record form keeps it a colour.
  if (AValue.TypeInfo() == TypeInfoAlphaColor()) {
    const auto C = static_cast<TAlphaColor>(AValue.AsInt64());
    auto LObject = std::make_unique<TJSONObject>();
    LObject->AddPair("RecordType", "TAlphaColor");
    auto LArray = std::make_unique<TJSONArray>();
    // Four whole channel values in R, G, B, A order, the order JSONToRttiValue passes back to
    // MakeAlphaColor.
    LArray->Add(int64_t(RedOf(C))).Add(int64_t(GreenOf(C))).Add(int64_t(BlueOf(C))).Add(int64_t(AlphaOf(C)));
    LObject->AddPair("Value", std::move(LArray));
    return LObject;
  }
  switch (AValue.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      // An unsigned 64-bit value above the signed range is written as its own digits.
      if (AValue.TypeInfo() == TypeInfoUInt64()) return std::make_unique<TJSONNumber>(uint64_t(AValue.AsInt64()));
      return std::make_unique<TJSONNumber>(AValue.AsInt64());
    case TTypeKind::tkFloat:
      return FloatToJSON(AValue.AsDouble());
    case TTypeKind::tkEnumeration:
      if (AValue.IsBoolean()) {
        if (AValue.AsBoolean()) return std::make_unique<TJSONTrue>();
        return std::make_unique<TJSONFalse>();
      }
      // An enumeration other than Boolean is written as its name through ToString.
      return std::make_unique<TJSONString>(AValue.ToString());
    case TTypeKind::tkChar:
    case TTypeKind::tkString:
      return std::make_unique<TJSONString>(AValue.AsString());
    case TTypeKind::tkRecord: {
      // Each known record becomes a RecordType/Value object whose element count matches the
      // CCounts table in JSONToRttiValue, so it reads back as the same record.
      if (IsRecord<TPoint>(AValue)) {
        const TPoint P = AValue.AsType<TPoint>();
        auto LObject = std::make_unique<TJSONObject>();
        LObject->AddPair("RecordType", "TPoint");
        auto LArray = std::make_unique<TJSONArray>();
        LArray->Add(int64_t(P.X)).Add(int64_t(P.Y));
        LObject->AddPair("Value", std::move(LArray));
        return LObject;
      }
      if (IsRecord<TPointF>(AValue)) {
        const TPointF P = AValue.AsType<TPointF>();
        const float V[] = {P.X, P.Y};
        return NumberArrayToJSON("TPointF", V, 2);
      }
      if (IsRecord<TPoint3D>(AValue)) {
        const TPoint3D P = AValue.AsType<TPoint3D>();
        const float V[] = {P.X, P.Y, P.Z};
        return NumberArrayToJSON("TPoint3D", V, 3);
      }
      if (IsRecord<TVector3D>(AValue)) {
        const TVector3D P = AValue.AsType<TVector3D>();
        const float V[] = {P.X, P.Y, P.Z, P.W};
        return NumberArrayToJSON("TVector3D", V, 4);
      }
      if (IsRecord<TMatrix>(AValue)) {
        const TMatrix M = AValue.AsType<TMatrix>();
        const float V[] = {M.m11, M.m12, M.m13, M.m21, M.m22, M.m23, M.m31, M.m32, M.m33};
        return NumberArrayToJSON("TMatrix", V, 9);
      }
      if (IsRecord<TMatrix3D>(AValue)) {
        const TMatrix3D M = AValue.AsType<TMatrix3D>();
        // All 16 elements are copied in memory order starting from m[0][0]; JSONToRttiValue
        // restores them with memcpy in the same order.
        return NumberArrayToJSON("TMatrix3D", &M.m[0][0], 16);
      }
      if (IsRecord<TAlphaColorF>(AValue)) {
        const TAlphaColorF C = AValue.AsType<TAlphaColorF>();
        const float V[] = {C.R, C.G, C.B, C.A};
        return NumberArrayToJSON("TAlphaColorF", V, 4);
      }
      if (IsRecord<TUBOUniformDef>(AValue)) {
        const TUBOUniformDef U = AValue.AsType<TUBOUniformDef>();
        auto LObject = std::make_unique<TJSONObject>();
        LObject->AddPair("RecordType", "TUBOUniformDef");
        LObject->AddPair("Name", U.Name);
        LObject->AddPair("DataType", int64_t(U.DataType));
        LObject->AddPair("Layout", int64_t(U.Layout));
        LObject->AddPair("ArrayLength", int64_t(U.ArrayLength));
        LObject->AddPair("ValueAsString", U.ValueAsString);
        return LObject;
      }
      // A record not listed here is kept only as its ToString text, and reads back as a string.
      return std::make_unique<TJSONString>(AValue.ToString());
    }
    case TTypeKind::tkUnknown:
      // Only an untyped value becomes JSON null. Any other unlisted kind becomes its ToString
      // text.
      return std::make_unique<TJSONNull>();
    default:
      return std::make_unique<TJSONString>(AValue.ToString());
  }
}

TValue TCustomDef::JSONToRttiValue(const TJSONValue* AValue) {
  // A missing value and a JSON null both read back as the string "null", not as an empty TValue.
  if (!AValue) return TValue::From(std::string("null"));
  switch (AValue->Kind()) {
    case TJSONKind::Number: {
      const auto& LNumber = AValue->AsType<TJSONNumber>();
      // Fractional text ("2.5", "1e3") gives a double. Whole numbers go on to choose among UInt64,
      // Int64 and Int32.
      if (HasFractionText(LNumber.Text())) return TValue::From(LNumber.AsDouble());
      // An Integer, or a 64-bit integer where an Integer cannot hold the number whole;
      // digits above the signed 64-bit range that an unsigned one holds read as UInt64.
      const std::string& LText = LNumber.Text();
      if (!LText.empty() && LText[0] != '-') {
        // "18446744073709551615" parses here and is above INT64_MAX, so it becomes UInt64. Text
        // with trailing characters, or any value that fits int64, falls through to the signed
        // path.
        uint64_t LUnsigned = 0;
        const auto [LEnd, LError] = std::from_chars(LText.data(), LText.data() + LText.size(), LUnsigned);
        if (LError == std::errc() && LEnd == LText.data() + LText.size() &&
            LUnsigned > uint64_t(std::numeric_limits<int64_t>::max()))
          return TValue::From(LUnsigned);
      }
      const int64_t LInt = LNumber.AsInt64();
      // "5000000000" lies outside int32 and becomes Int64, while "-5" becomes Int32.
      if (LInt < INT32_MIN || LInt > INT32_MAX) return TValue::From(LInt);
      return TValue::From(static_cast<int32_t>(LInt));
    }
    case TJSONKind::True:
      return TValue::From(true);
    case TJSONKind::False:
      return TValue::From(false);
    case TJSONKind::Array:
      // An array keeps only its JSON text, as a string.
      return TValue::From(AValue->ToString());
    case TJSONKind::String:
      return TValue::From(AValue->AsType<TJSONString>().Text());
    case TJSONKind::Null:
      return TValue::From(std::string("null"));
    case TJSONKind::Object:
      break;
  }
  const auto& LObject = AValue->AsType<TJSONObject>();
  const TJSONValue* LTypeValue = LObject.GetValue("RecordType");
  const TJSONString* LType = LTypeValue ? LTypeValue->TryAs<TJSONString>() : nullptr;
  // An object with no string "RecordType" is kept as its JSON text, the same way an array is.
  if (!LType) return TValue::From(AValue->ToString());
  const std::string& LName = LType->Text();
  if (LName == "TUBOUniformDef") {
    // Its members sit in the object itself; members of another kind leave zero/empty.
    TUBOUniformDef LUniform;
    // The uniform's fields sit beside "RecordType", matching what RttiValueToJSON writes for
    // TUBOUniformDef.
    LUniform.Name = ReadJSONString(&LObject, "Name", "");
    LUniform.DataType = ReadJSONInteger(&LObject, "DataType", 0);
    LUniform.Layout = ReadJSONInteger(&LObject, "Layout", 0);
    LUniform.ArrayLength = ReadJSONInteger(&LObject, "ArrayLength", 0);
    LUniform.ValueAsString = ReadJSONString(&LObject, "ValueAsString", "");
    return TValue::From(LUniform);
  }
  // Number of array elements each record type must carry; the same counts RttiValueToJSON writes.
  static const std::pair<const char*, int> CCounts[] = {{"TPoint", 2},  {"TPointF", 2},    {"TPoint3D", 3},
                                                        {"TVector3D", 4}, {"TMatrix", 9},  {"TMatrix3D", 16},
                                                        {"TAlphaColor", 4}, {"TAlphaColorF", 4}};
  // Every record but the uniform carries "Value", a record of an unknown name too.
  const TJSONValue* LData = LObject.GetValue("Value");
  if (!LData)
    throw Exception(Format("Missing value in RecordType \"%s\" in JSONToRttiValue of %s", LName, "TCustomDef"));
  int LCount = -1;
  for (const auto& [LRecord, LLength] : CCounts)
    if (LName == LRecord) LCount = LLength;
  if (LCount < 0)
    throw Exception(Format("Unsupported RecordType \"%s\" found in JSONToRttiValue of %s", LName, "TCustomDef"));
  const TJSONArray* LArray = LData->TryAs<TJSONArray>();
  // "Value" must be an array of exactly the table's count: a TPoint3D with two elements raises
  // here.
  if (!LArray || LArray->Count() != LCount)
    throw Exception(
        Format("Unexpected value type in RecordType \"%s\" found in JSONToRttiValue of %s", LName, "TCustomDef"));
  // TPoint and TAlphaColor elements are read as integers and need JSON numbers. Every other record
  // reads its elements as floats.
  const bool LIntegral = LName == "TPoint" || LName == "TAlphaColor";
  float LFloats[16];
  int64_t LInts[4];
  for (int I = 0; I < LCount; ++I) {
    const TJSONNumber* LNumber = LArray->Items(I)->TryAs<TJSONNumber>();
    if (LIntegral) {
      if (!LNumber)
        throw Exception(Format("TCustomDef.JSONToRttiValue(%s) - unexpected value found \"%s\"", LName,
                               LArray->ToString()));
      // Each element must fit int32. The four colour channels are then cast to bytes when the
      // colour is built.
      LInts[I] = JSONNumberToInt32(*LNumber);
    } else {
      LFloats[I] = static_cast<float>(LArray->Items(I)->AsType<TJSONNumber>().AsDouble());
    }
  }
  if (LName == "TPoint") return TValue::From(TPoint(int32_t(LInts[0]), int32_t(LInts[1])));
  if (LName == "TAlphaColor")
    return TValue::FromOrdinal(TypeInfoAlphaColor(), MakeAlphaColor(uint8_t(LInts[0]), uint8_t(LInts[1]),
                                                                    uint8_t(LInts[2]), uint8_t(LInts[3])));
  if (LName == "TPointF") return TValue::From(TPointF(LFloats[0], LFloats[1]));
  if (LName == "TPoint3D") return TValue::From(TPoint3D(LFloats[0], LFloats[1], LFloats[2]));
  if (LName == "TVector3D") return TValue::From(TVector3D(LFloats[0], LFloats[1], LFloats[2], LFloats[3]));
  if (LName == "TAlphaColorF") return TValue::From(TAlphaColorF(LFloats[0], LFloats[1], LFloats[2], LFloats[3]));
  if (LName == "TMatrix") {
    TMatrix M;
    M.m11 = LFloats[0]; M.m12 = LFloats[1]; M.m13 = LFloats[2];
    M.m21 = LFloats[3]; M.m22 = LFloats[4]; M.m23 = LFloats[5];
    M.m31 = LFloats[6]; M.m32 = LFloats[7]; M.m33 = LFloats[8];
    return TValue::From(M);
  }
  // Only TMatrix3D can reach this point: every other name in CCounts has already returned above.
  TMatrix3D M;
  std::memcpy(&M.m[0][0], LFloats, sizeof(float) * 16);
  return TValue::From(M);
}

// ---------------------------------------------------------------------------
// TProperties

int64_t TProperties::GetSize() const { return int64_t(sizeof(TProperties)) + 44 * int64_t(Count()); }

// Writes a "Properties" array of {"Name", "Value"} objects in list order, each value converted by
// RttiValueToJSON.
void TProperties::ToJSON(TJSONObject* AJSON) const {
  auto LArray = std::make_unique<TJSONArray>();
  for (const auto& LPair : *this) {
    auto LEntry = std::make_unique<TJSONObject>();
    LEntry->AddPair("Name", LPair.Key);
    LEntry->AddPair("Value", TCustomDef::RttiValueToJSON(LPair.Value));
    LArray->Add(std::move(LEntry));
  }
  AJSON->AddPair("Properties", std::move(LArray));
}

void TProperties::FromJSON(const TJSONObject* AValue) {
  // Emptied first, so an absent or non-array "Properties" leaves no properties at all.
  Clear();
  const TJSONValue* LValue = AValue ? AValue->GetValue("Properties") : nullptr;
  const TJSONArray* LArray = LValue ? LValue->TryAs<TJSONArray>() : nullptr;
  if (!LArray) return;
  for (const auto& LItem : *LArray) {
    const TJSONObject* LEntry = LItem->TryAs<TJSONObject>();
    if (!LEntry) continue;
    const TJSONValue* LName = LEntry->GetValue("Name");
    const TJSONValue* LData = LEntry->GetValue("Value");
    // An entry that is not an object, that has no string "Name", or that has no "Value" is skipped
    // rather than raising.
    if (!LName || !LName->TryAs<TJSONString>() || !LData) continue;
    // Names are trimmed before they are added.
    Add(Trim(LName->AsType<TJSONString>().Text()), TCustomDef::JSONToRttiValue(LData));
  }
}

// ---------------------------------------------------------------------------
// References

std::unique_ptr<TJSONObject> TBehaviourRefDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  LResult->AddPair("Name", FDisplayName);
  // The reference is written only when it was resolved.
  if (FReference) LResult->AddPair("Reference", FReference->Id());
  return LResult;
}

void TBehaviourRefDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  FDisplayName = ReadJSONString(AValue, "Name", "");
  // The behaviour is looked up by this definition's own Id. If that behaviour has not been read
  // yet, the result is null and LateResolveFromJSON tries again.
  FReference = AModel ? AModel->FindBehaviourById(Id()) : nullptr;
}

bool TBehaviourRefDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject*) {
  // Retries only an unresolved reference, and always reports success.
  if (!FReference && AModel) FReference = AModel->FindBehaviourById(Id());
  return true;
}

std::unique_ptr<TJSONObject> TMaterialRefDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  if (FReference) LResult->AddPair("Reference", FReference->Id());
  return LResult;
}

bool TMaterialRefDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject*) {
  // The material is looked up by this definition's own Id, once, after the whole model has been
  // read.
  if (!FReference && AModel) FReference = AModel->FindMaterialById(Id());
  return true;
}

// ---------------------------------------------------------------------------
// TTransformDef

TTransformDef::TTransformDef(TCustomDef* AOwner) { TTransformDef::SetOwnerDef(AOwner); }

namespace {
// Children lists freed below this many nested destructors wait for the outermost one:
// a chain of nodes far deeper than the stack takes is freed without deeper recursion.
constexpr int CNestedFrees = 256;
// Per-thread depth of TTransformDef destructors that are currently freeing their children.
thread_local int GNestedFrees = 0;
// Set only while an outermost destructor is running: it points at that destructor's local list of
// deferred children lists.
thread_local std::vector<std::unique_ptr<TObjectList<TTransformDef>>>* GWaitingLists = nullptr;
}  // namespace

TTransformDef::~TTransformDef() {
  if (!FChildren) return;
  // Deep in the chain, the children list is handed to the outermost destructor instead of being
  // freed here. With a limit of 256, a chain of 1000 nodes therefore frees roughly 256 levels in
  // each round.
  if (GWaitingLists && GNestedFrees >= CNestedFrees) {
    GWaitingLists->push_back(std::move(FChildren));
    return;
  }
  std::vector<std::unique_ptr<TObjectList<TTransformDef>>> LWaiting;
  // The first destructor on a thread to free children owns the waiting list. Nested destructors
  // only add to it.
  const bool LOutermost = !GWaitingLists;
  if (LOutermost) GWaitingLists = &LWaiting;
  ++GNestedFrees;
  // Freeing the list runs the children's destructors, which come back into this function with the
  // depth raised by one.
  FChildren.reset();
  --GNestedFrees;
  if (!LOutermost) return;
  // Deferred lists are freed one at a time, with the depth back at zero. Each free can defer
  // deeper lists into the same vector, so the loop runs until no list is waiting.
  while (!LWaiting.empty()) {
    std::unique_ptr<TObjectList<TTransformDef>> LList = std::move(LWaiting.back());
    LWaiting.pop_back();
    LList.reset();
  }
  GWaitingLists = nullptr;
}

void TTransformDef::SetOwnerDef(TCustomDef* ADef) {
  FOwner = ADef;
  // The owner's Id is kept next to the pointer so that LateResolveOwner can find the owner again
  // if the pointer is cleared.
  FOwnerId = ADef ? ADef->Id() : std::string();
}

TTransformDef* TTransformDef::GetOwner() const {
  if (!FOwner) return nullptr;
  // An owner that is not a transform (a model, for example) raises an invalid-cast error rather
  // than returning null.
  auto* LOwner = dynamic_cast<TTransformDef*>(FOwner);
  if (!LOwner) RaiseInvalidCast();
  return LOwner;
}

std::string TTransformDef::GetQualifiedComponentName() {
  std::string LName = UniqueComponentName(nullptr, Id());
  // FCopyCount 2 adds "_Copy2" to the unique name; a count of 0 or below adds nothing.
  if (FCopyCount > 0) LName += "_Copy" + IntToStr(FCopyCount);
  return LName;
}

TModelDef* TTransformDef::GetModel() const {
  // Climbs owner by owner until it reaches a model. It returns null when an owner is neither a
  // model nor a transform, or when there is no owner.
  if (auto* LModel = dynamic_cast<TModelDef*>(FOwner)) return LModel;
  if (auto* LOwner = dynamic_cast<TTransformDef*>(FOwner)) return LOwner->GetModel();
  return nullptr;
}

void TTransformDef::LateResolveOwner(TModelDef* AModel) {
  // Resolves only when an owner Id was read and no pointer is set yet; if the Id is still unknown,
  // FOwner stays null.
  if (!FOwnerId.empty() && !FOwner && AModel) FOwner = AModel->FindDefById(FOwnerId);
}

std::string TTransformDef::SanitizedComponentName(const char* APrefix) const {
  const std::string LName = SanitizeComponentName(Id());
  // When sanitising leaves nothing, the name becomes the prefix followed by this object's address
  // in decimal, which is unique among live objects.
  return LName.empty() ? APrefix + IntToStr(int64_t(reinterpret_cast<intptr_t>(this))) : LName;
}

struct TTransformDef::TChildIndex {
  // Mirrors FChildren as a pointer set, but only once there are more than CUnindexedChildren
  // children. Below that it does not exist.
  std::unordered_set<const TTransformDef*> Items;
};

namespace {
// Up to this many children a walk of the list is as quick as an index.
constexpr int CUnindexedChildren = 16;
}  // namespace

bool TTransformDef::HasChild(const TTransformDef* ATransform) const {
  if (!FChildren) return false;
  // With fewer than 17 children this is a linear IndexOf; after that it is a hash lookup.
  return FChildIndex ? FChildIndex->Items.contains(ATransform) : FChildren->IndexOf(ATransform) >= 0;
}

void TTransformDef::ChildLeaving(const TTransformDef* ATransform) {
  // Keeps the index, the vertex-group counter and the child's holder link in step with the list
  // before the child is removed from it.
  if (FChildIndex) FChildIndex->Items.erase(ATransform);
  if (dynamic_cast<const TVertexGroupDef*>(ATransform)) --FVertexGroupChildren;
  // The link is cleared only when this node is the recorded holder, so a stale call cannot detach
  // the child from another parent.
  if (ATransform && ATransform->FHeldBy == this) const_cast<TTransformDef*>(ATransform)->FHeldBy = nullptr;
}

void TTransformDef::LeaveHolder() {
  // Detaches without freeing: ExtractChild gives ownership back to the caller.
  if (FHeldBy) FHeldBy->ExtractChild(this);
  FHeldBy = nullptr;
  // The model is reached through a weak pointer, so a model that no longer exists is skipped.
  if (std::shared_ptr<TModelDef*> LModel = FListedIn.lock()) (*LModel)->UnlistLightOrCamera(this);
  FListedIn.reset();
}

namespace {
bool IsLightOrCamera(const TTransformDef* ADef) {
  return dynamic_cast<const TLightDef*>(ADef) || dynamic_cast<const TCameraDef*>(ADef);
}
}  // namespace

int TTransformDef::AddChild(TTransformDef* ATransform) {
  // The list owns its items: removing or clearing a child frees it, except through ExtractChild.
  if (!FChildren) FChildren = std::make_unique<TObjectList<TTransformDef>>(true);
  // A child that is already present is not added twice; the call returns -1 and the list is
  // unchanged.
  if (HasChild(ATransform)) return -1;
  // A light or camera is owned by the tree from now on: it leaves the node or list that
  // held it, and the lists of its own model and of this node's model (edited directly).
  if (ATransform && IsLightOrCamera(ATransform)) {
    ATransform->LeaveHolder();
    if (TModelDef* LModel = ATransform->GetModel()) LModel->UnlistLightOrCamera(ATransform);
    auto* LThisModel = dynamic_cast<TModelDef*>(this);
    if (TModelDef* LModel = LThisModel ? LThisModel : GetModel()) LModel->UnlistLightOrCamera(ATransform);
  }
  // A null child is stored, but it gets no holder link.
  const int LIndex = FChildren->Add(ATransform);
  if (ATransform) ATransform->FHeldBy = this;
  if (FChildIndex) {
    FChildIndex->Items.insert(ATransform);
  } else if (FChildren->Count() > CUnindexedChildren) {
    FChildIndex = std::make_unique<TChildIndex>();
    FChildIndex->Items.insert(FChildren->begin(), FChildren->end());
  }
  // The count of vertex-group children is what later tells a mesh to render by vertex groups.
  if (dynamic_cast<const TVertexGroupDef*>(ATransform)) ++FVertexGroupChildren;
  return LIndex;
}

void TTransformDef::RemoveChild(TTransformDef* ATransform) {
  if (!HasChild(ATransform)) return;
  ChildLeaving(ATransform);
  FChildren->Remove(ATransform);
}

TTransformDef* TTransformDef::ExtractChild(TTransformDef* ATransform) {
  if (!HasChild(ATransform)) return nullptr;
  ChildLeaving(ATransform);
  // Ownership is switched off only for this Remove, so the child survives and the caller must free
  // it.
  FChildren->SetOwnsObjects(false);
  FChildren->Remove(ATransform);
  FChildren->SetOwnsObjects(true);
  return ATransform;
}

void TTransformDef::ClearChildren() {
  if (!FChildren) return;
  // The index and the counter are reset directly, because Clear frees every child without going
  // through ChildLeaving.
  FChildIndex.reset();
  FVertexGroupChildren = 0;
  FChildren->Clear();
}

TTransformDef* TTransformDef::FindChildById(std::string_view AId, bool AThrowException) const {
  if (FChildren) {
    for (TTransformDef* LChild : *FChildren) {
      // Matches the Id itself or the Id written with a leading "#", so "#Arm" finds the child
      // whose Id is "Arm".
      if (SameText(LChild->Id(), AId) || SameText("#" + LChild->Id(), AId)) return LChild;
      // Depth-first: a child's whole subtree is searched before its next sibling. Nested calls
      // never raise, so only the top call can throw.
      if (TTransformDef* LFound = LChild->FindChildById(AId, false)) return LFound;
    }
  }
  if (AThrowException) throw Exception(Format("transform with id \"%s\" not found", std::string(AId)));
  return nullptr;
}

void TTransformDef::AddMesh(TMeshDef* AMesh) { AddChild(AMesh); }

TMatrix3D TTransformDef::GetAbsoluteTransformation() const {
  // Row vectors: a child's point is moved by its own matrix first, then by its owner's.
  const TTransformDef* LOwner = GetOwner();
  // Recurses up the owner chain. With owner matrix O and own matrix T, the result is T*O, and at
  // the root it is T alone.
  return LOwner ? FTransform * LOwner->GetAbsoluteTransformation() : FTransform;
}

void TTransformDef::Traverse(bool ADeepTraverse, const TTransformTraverseProc& AProc) {
  if (!FChildren || !AProc) return;
  const int LCount = FChildren->Count();
  // Both the starting count and the current count bound the loop, so a callback that removes
  // children never reads past the end.
  for (int I = 0; I < LCount && I < FChildren->Count(); ++I) {
    TTransformDef* LChild = FChildren->Items(I);
    // A false result stops this level only. When it is returned inside a nested deep traversal,
    // the parent level moves on to its next child.
    if (!AProc(this, I, LChild)) return;
    if (ADeepTraverse) LChild->Traverse(true, AProc);
  }
}

namespace {
// "Children" arrays still to be filled: the outermost node written fills them one after
// another, so a tree nested far deeper than the stack takes is written without recursion.
// Only the child being written for such an array leaves its own children waiting; any
// other node written meanwhile (a joint of an armature, another tree) fills its own.
struct TChildrenToWrite {
  // The array to fill, and the children that will fill it.
  TJSONArray* Array;
  const TObjectList<TTransformDef>* Children;
};
// Per-thread list of arrays still waiting to be filled. It is set only while an outermost ToJSON
// is running.
thread_local std::vector<TChildrenToWrite>* GChildrenToWrite = nullptr;
// The child that the outermost loop is writing at this moment; only that child defers its own
// children.
thread_local const TTransformDef* GChildBeingWritten = nullptr;
}  // namespace

std::unique_ptr<TJSONObject> TTransformDef::ToJSON() const {
  // Cleared at once, so that any other ToJSON reached while this node is written fills its own
  // children instead of deferring.
  const bool LWaits = GChildBeingWritten == this;
  GChildBeingWritten = nullptr;
  auto LResult = TCustomDef::ToJSON();
  if (FOwner)
    LResult->AddPair("Owner", FOwner->Id());
  else
    LResult->AddPair("Owner", std::make_unique<TJSONNull>());
  FProperties.ToJSON(LResult.get());
  LResult->AddPair("Transform", Matrix3DToStr(FTransform, nullptr, ' '));
  // A node without a children list writes no "Children" member at all; an empty list writes [].
  if (!FChildren) return LResult;
  auto LArray = std::make_unique<TJSONArray>();
  // The raw array pointer stays valid after the move into LResult, because the array lives on the
  // heap.
  const TChildrenToWrite LOwn{LArray.get(), FChildren.get()};
  LResult->AddPair("Children", std::move(LArray));
  // The array is returned empty for now. The outermost call fills it later in place, once this
  // object is already inside its parent's array.
  if (LWaits) {
    GChildrenToWrite->push_back(LOwn);
    return LResult;
  }
  std::vector<TChildrenToWrite> LWaiting{LOwn};
  struct TGuard {
    std::vector<TChildrenToWrite>* Outer;
    ~TGuard() {
      GChildrenToWrite = Outer;
      GChildBeingWritten = nullptr;
    }
  } LGuard{GChildrenToWrite};
  // The guard restores the outer list, and the current-child marker, when this call returns or
  // throws.
  GChildrenToWrite = &LWaiting;
  // LIFO order of arrays, but each array is filled in full and in child order before the next one
  // is taken.
  while (!LWaiting.empty()) {
    const TChildrenToWrite LNext = LWaiting.back();
    LWaiting.pop_back();
    for (TTransformDef* LChild : *LNext.Children) {
      // Marks the child, so that its ToJSON defers its grandchildren into LWaiting instead of
      // recursing.
      GChildBeingWritten = LChild;
      LNext.Array->Add(LChild->ToJSON());
      GChildBeingWritten = nullptr;
    }
  }
  return LResult;
}

void TTransformDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // A node built with an owner keeps it and only fills the Id. Otherwise it reads "Owner"; an Id
  // not found yet, or a null "Owner", leaves FOwner null.
  if (!FOwner) {
    FOwnerId = ReadJSONString(AValue, "Owner", "");
    if (!FOwnerId.empty() && AModel) FOwner = AModel->FindDefById(FOwnerId);
  } else if (FOwnerId.empty()) {
    FOwnerId = FOwner->Id();
  }
  FProperties.FromJSON(AValue);
  // A missing "Transform" keeps the current matrix.
  FTransform = ReadJSONMatrix3D(AValue, "Transform", FTransform);
  // AValue must not be null here, unlike in the readers above.
  ReadChildArray(AModel, AValue->GetValue("Children"));
}

namespace {
// Children arrays read below this many nested arrays wait for the outermost one of the
// same model, which reads them one after another: a tree nested far deeper than the
// stack takes is read without deeper recursion.
constexpr int CNestedReads = 64;
struct TChildrenToRead {
  TTransformDef* Node;
  TModelDef* Model;
  const TJSONArray* Array;
};
struct TReadingTree {
  TModelDef* Model;
  std::vector<TChildrenToRead> Waiting;
  int Nested = 0;
};
thread_local TReadingTree* GReadingTree = nullptr;
}  // namespace

void TTransformDef::ReadChildArray(TModelDef* AModel, const TJSONValue* AArray) {
  // A missing or non-array "Children" adds nothing.
  const TJSONArray* LArray = AArray ? AArray->TryAs<TJSONArray>() : nullptr;
  if (!LArray) return;
  // Defers only for the same model. A read for another model, or with no read running, becomes an
  // outermost read of its own.
  if (TReadingTree* LTree = GReadingTree; LTree && LTree->Model == AModel) {
    // From depth 64 on, the array is queued along with its node and is read after the current
    // outermost array is done.
    if (LTree->Nested >= CNestedReads) {
      LTree->Waiting.push_back({this, AModel, LArray});
      return;
    }
    // The depth is lowered again on return or throw by LDepth's destructor.
    ++LTree->Nested;
    struct TDepth {
      TReadingTree* Tree;
      ~TDepth() { --Tree->Nested; }
    } LDepth{LTree};
    ReadChildElements(AModel, *LArray);
    return;
  }
  // The outermost array of this model's tree (another tree being read on this thread
  // waits until this one is done).
  TReadingTree LTree{AModel, {{this, AModel, LArray}}};
  struct TGuard {
    TReadingTree* Outer;
    ~TGuard() { GReadingTree = Outer; }
  } LGuard{GReadingTree};
  // The guard puts back any outer read state when this read finishes or fails.
  GReadingTree = &LTree;
  for (size_t I = 0; I < LTree.Waiting.size(); ++I) {
    // Copied, since a push_back during the read can reallocate Waiting.
    const TChildrenToRead LNext = LTree.Waiting[I];
    // Each queued array starts again at depth 1, so another 63 levels are read recursively before
    // anything is deferred again.
    LTree.Nested = 1;
    LNext.Node->ReadChildElements(LNext.Model, *LNext.Array);
    // A mesh read before its children were renders by vertex groups when one came.
    if (I > 0)
      if (auto* LMesh = dynamic_cast<TMeshDef*>(LNext.Node)) LMesh->SetRenderByVertexGroups(LNext.Node->FVertexGroupChildren > 0);
  }
}

void TTransformDef::ReadChildElements(TModelDef* AModel, const TJSONArray& AArray) {
  for (const auto& LItem : AArray) {
    // Every element must be an object.
    const TJSONObject& LElement = LItem->AsType<TJSONObject>();
    // A missing or unknown "Type" creates a TMeshDef.
    const std::string LType = ReadJSONString(&LElement, "Type", "");
    std::unique_ptr<TTransformDef> LChild;
    // Lights and cameras made here are children of this node, not entries of the
    // model's lists, so they get their defaults without registering.
    if (LType == "Vantrel.DefTypes.TTransformDef")
      LChild = std::make_unique<TTransformDef>(this);
    else if (LType == "Vantrel.DefTypes.TSegmentDef")
      LChild = std::make_unique<TSegmentDef>(this);
    else if (LType == "Vantrel.DefTypes.TArmatureDef") {
      // These classes are built without an owner, and then given this node as owner through
      // SetOwnerDef.
      LChild = std::make_unique<TArmatureDef>(nullptr);
      LChild->SetOwnerDef(this);
    } else if (LType == "Vantrel.DefTypes.TJointDef") {
      LChild = std::make_unique<TJointDef>(nullptr);
      LChild->SetOwnerDef(this);
    } else if (LType == "Vantrel.DefTypes.TSkinDef") {
      // A skin read as a node has no controller: its references link to none.
      LChild = std::make_unique<TSkinDef>(nullptr);
      LChild->SetOwnerDef(this);
    } else if (LType == "Vantrel.DefTypes.TVertexGroupDef")
      LChild = std::make_unique<TVertexGroupDef>(this);
    else if (LType == "Vantrel.DefTypes.TLightDef")
      LChild.reset(new TLightDef(this, TLightDef::TBare{}));
    else if (LType == "Vantrel.DefTypes.TCameraDef")
      LChild.reset(new TCameraDef(this, TCameraDef::TBare{}));
    else
      LChild = std::make_unique<TMeshDef>(this);
    // If FromJSON throws, the unique_ptr frees the child before it is ever added.
    LChild->FromJSON(AModel, &LElement);
    // AddChild takes ownership. A light or camera also leaves any model list it was entered in.
    AddChild(LChild.release());
  }
}

// ---------------------------------------------------------------------------
// TSegmentDef, TGroupDef

std::unique_ptr<TJSONObject> TSegmentDef::ToJSON() const {
  auto LResult = TTransformDef::ToJSON();
  LResult->AddPair("Reference", FReferenceId);
  return LResult;
}

void TSegmentDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  FReferenceId = ReadJSONString(AValue, "Reference", "");
  // Resolves only when the target has already been read; a target that appears later in the file
  // leaves FReference null.
  if (!FReferenceId.empty() && AModel) FReference = AModel->FindChildById(FReferenceId, false);
}

std::unique_ptr<TJSONObject> TGroupDef::ToJSON() const {
  auto LResult = TTransformDef::ToJSON();
  // Each optional member is written only when it is set.
  if (!Author.empty()) LResult->AddPair("Author", Author);
  // Written in the same "yyyy-mm-dd hh:nn:ss" form that ParseTimestamp accepts.
  if (Timestamp > 0) LResult->AddPair("Timestamp", FormatDateTime("yyyy-mm-dd hh:nn:ss", Timestamp));
  if (!Version.empty()) LResult->AddPair("Version", Version);
  if (!License.empty()) LResult->AddPair("License", License);
  if (!Link.empty()) LResult->AddPair("Link", Link);
  if (!Descr.empty()) LResult->AddPair("Descr", Descr);
  return LResult;
}

namespace {

// "yyyy-mm-dd hh:nn:ss" exactly; false for any other text.
bool ParseTimestamp(const std::string& AText, double& AValue) {
  // Wrong length, or any character after the seconds (caught by %c), makes sscanf return something
  // other than 6, and the text is rejected.
  int Y, Mo, D, H, Mi, S;
  char LTail;
  if (AText.size() != 19 ||
      std::sscanf(AText.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &Y, &Mo, &D, &H, &Mi, &S, &LTail) != 6)
    return false;
  TDateTime LDate, LTime;
  // Invalid fields fail here, for example month 0 or second 60.
  if (!TryEncodeDate(Y, Mo, D, LDate) || !TryEncodeTime(H, Mi, S, 0, LTime)) return false;
  AValue = LDate + LTime;
  return true;
}

}  // namespace

void TGroupDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  Author = ReadJSONString(AValue, "Author", "");
  // The default has month 0 and therefore fails to parse, so a missing "Timestamp" gives 0.
  const std::string LStamp = ReadJSONString(AValue, "Timestamp", "0000-00-00 00:00:00");
  // Any text that is not a valid timestamp sets 0; empty text leaves the current value.
  if (!LStamp.empty() && !ParseTimestamp(LStamp, Timestamp)) Timestamp = 0;
  Version = ReadJSONString(AValue, "Version", "");
  License = ReadJSONString(AValue, "License", "");
  Link = ReadJSONString(AValue, "Link", "");
  Descr = ReadJSONString(AValue, "Descr", "");
}

// ---------------------------------------------------------------------------
// TMetaDef

TValue TMetaDef::GetTag(const std::string& AIndex) const {
  const TValue* LValue = FTags.Find(AIndex);
  return LValue ? *LValue : TValue();
}

void TMetaDef::SetTag(const std::string& AIndex, const TValue& AValue) {
  // Only integers, characters, strings, floats and Booleans are allowed, the same kinds ToJSON can
  // write.
  bool LAllowed = false;
  switch (AValue.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
    case TTypeKind::tkChar:
    case TTypeKind::tkString:
    case TTypeKind::tkFloat:
      LAllowed = true;
      break;
    case TTypeKind::tkEnumeration:
      LAllowed = AValue.IsBoolean();
      break;
    default:
      break;
  }
  if (!LAllowed)
    throw Exception("TMetaDef.SetTag(): invalid meta tag type - only string, int, float and bool allowed");
  // Setting an existing name replaces its value.
  FTags.AddOrSetValue(AIndex, AValue);
}

std::string TMetaDef::GetTagAsString(const std::string& AIndex) const {
  const TValue* LValue = FTags.Find(AIndex);
  // A missing tag gives "", 0, 0.0 or false in the typed getters.
  return LValue ? LValue->AsString() : std::string();
}

int64_t TMetaDef::GetTagAsInt(const std::string& AIndex) const {
  const TValue* LValue = FTags.Find(AIndex);
  return LValue ? LValue->AsInt64() : 0;
}

double TMetaDef::GetTagAsFloat(const std::string& AIndex) const {
  const TValue* LValue = FTags.Find(AIndex);
  return LValue ? LValue->AsDouble() : 0.0;
}

bool TMetaDef::GetTagAsBool(const std::string& AIndex) const {
  const TValue* LValue = FTags.Find(AIndex);
  return LValue ? LValue->AsBoolean() : false;
}

std::unique_ptr<TJSONObject> TMetaDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  // Tags become members of the same object, after "Type" and "Id".
  for (const auto& LPair : FTags) {
    const TValue& V = LPair.Value;
    switch (V.Kind()) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkInt64:
        LResult->AddPair(LPair.Key, int64_t(V.AsInt64()));
        break;
      case TTypeKind::tkChar:
      case TTypeKind::tkString:
        LResult->AddPair(LPair.Key, V.AsString());
        break;
      case TTypeKind::tkEnumeration:
        if (V.IsBoolean()) LResult->AddPair(LPair.Key, V.AsBoolean());
        break;
      case TTypeKind::tkFloat:
        LResult->AddPair(LPair.Key, FloatToJSON(V.AsDouble()));
        break;
      default:
        break;
    }
  }
  return LResult;
}

void TMetaDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  // Emptied first; a null object leaves no tags and does not change the Id.
  Clear();
  if (!AValue) return;
  TCustomDef::FromJSON(AModel, AValue);
  // The first "Type" and the first "Id" are the definition's own (its frame); every other
  // member is a tag, a tag of one of those names too (written after the frame): a tag
  // survives a save and a reload, and the frame never comes back as a tag.
  bool LTypeSeen = false;
  bool LIdSeen = false;
  for (const TJSONPair& LPair : *AValue) {
    const bool LType = LPair.Name() == "Type";
    const bool LId = LPair.Name() == "Id";
    if ((LType && !LTypeSeen) || (LId && !LIdSeen)) {
      (LType ? LTypeSeen : LIdSeen) = true;
      continue;
    }
    // Tag names are trimmed, so " a" and "a" become the same tag and the later one wins.
    const std::string LName = Trim(LPair.Name());
    const TJSONValue* LValue = LPair.JsonValue();
    switch (LValue->Kind()) {
      case TJSONKind::Number: {
        const std::string LText = Trim(LValue->AsType<TJSONNumber>().Text());
        // Text with '.' or ',' becomes a float tag, and FloatToJSON always writes '.', so float
        // tags read back as floats.
        if (LText.find_first_of(".,") != std::string::npos) {
          SetTag(LName, TValue::From(StrToFloat(LText)));
        } else {
          int64_t LInt = 0;
          // Whole-number text that does not parse as int64 stores 0.
          if (!TryStrToInt64(LText, LInt)) LInt = 0;
          SetTag(LName, TValue::From(LInt));
        }
        break;
      }
      case TJSONKind::True:
      case TJSONKind::False:
        SetTag(LName, TValue::From(LValue->Kind() == TJSONKind::True));
        break;
      case TJSONKind::String:
        SetTag(LName, TValue::From(LValue->AsType<TJSONString>().Text()));
        break;
      // Arrays, objects and nulls are not tags and are skipped.
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// TExtensionDef, TBehaviourDef

int64_t TExtensionDef::GetSize() const { return TCustomDef::GetSize() + FProperties.GetSize(); }

std::unique_ptr<TJSONObject> TExtensionDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  FProperties.ToJSON(LResult.get());
  return LResult;
}

void TExtensionDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  FProperties.FromJSON(AValue);
}

TExtensionDef* TExtensionDefList::FindExtensionById(std::string_view AId) const {
  // Exact Id match; the first one found is returned, and null if none matches.
  for (TExtensionDef* LItem : *this)
    if (LItem->Id() == AId) return LItem;
  return nullptr;
}

// Every new behaviour gets a fresh GUID as its Id; FromJSON replaces it when the JSON holds a
// string "Id".
TBehaviourDef::TBehaviourDef() { SetId(TGUID::NewGuid().ToString()); }

std::unique_ptr<TJSONObject> TBehaviourDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  LResult->AddPair("Type", std::string(ClassName()));
  LResult->AddPair("PrefabClass", FPrefabClass);
  FProperties.ToJSON(LResult.get());
  return LResult;
}

void TBehaviourDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // A missing "PrefabClass" gives "".
  FPrefabClass = ReadJSONString(AValue, "PrefabClass", "");
  FProperties.FromJSON(AValue);
}

// ---------------------------------------------------------------------------
// TVertexData, TVertexIndexMap

std::unique_ptr<TJSONObject> TVertexData::ToJSON() const {
  auto LResult = std::make_unique<TJSONObject>();
  // Points are written as space-separated text, which StrToPoint3D reads back.
  LResult->AddPair("Position", Point3DToStr(Position, ' '));
  LResult->AddPair("Normal", Point3DToStr(Normal, ' '));
  LResult->AddPair("Binormal", Point3DToStr(Binormal, ' '));
  LResult->AddPair("Tangent", Point3DToStr(Tangent, ' '));
  // Texture coordinates and colours are written only when present; FromJSON treats both as
  // optional.
  if (!TexCoords.empty()) {
    auto LArray = std::make_unique<TJSONArray>();
    for (const TPointF& P : TexCoords) LArray->Add(PointFToStr(P, ' '));
    LResult->AddPair("TexCoords", std::move(LArray));
  }
  if (!Colors.empty()) {
    auto LArray = std::make_unique<TJSONArray>();
    for (const TAlphaColorF& C : Colors) LArray->Add(Vector3DToStr(TVector3D(C.R, C.G, C.B, C.A), true, ' '));
    LResult->AddPair("Colors", std::move(LArray));
  }
  LResult->AddPair("SmoothGroup", int64_t(SmoothGroup));
  return LResult;
}

void TVertexData::FromJSON(const TJSONObject* AValue) {
  static const std::pair<const char*, const char*> CPoints[] = {
      {"Position", "position"}, {"Normal", "normal"}, {"Binormal", "binormal"}, {"Tangent", "tangent"}};
  TPoint3D* const LTargets[] = {&Position, &Normal, &Binormal, &Tangent};
  // All four points are required, and a missing one raises, naming it in lower case.
  for (int I = 0; I < 4; ++I) {
    const TJSONValue* LValue = AValue->GetValue(CPoints[I].first);
    if (!LValue)
      throw Exception(Format("failed to load vertexdata from json - %s not found", CPoints[I].second));
    *LTargets[I] = StrToPoint3D(LValue->Value());
  }
  // Lists are cleared first, so absent members leave them empty rather than stale.
  TexCoords.clear();
  if (const TJSONValue* LValue = AValue->GetValue("TexCoords"))
    for (const auto& LItem : LValue->AsType<TJSONArray>()) TexCoords.push_back(StrToPointF(LItem->Value()));
  Colors.clear();
  if (const TJSONValue* LValue = AValue->GetValue("Colors"))
    for (const auto& LItem : LValue->AsType<TJSONArray>()) {
      const TVector3D V = StrToVector3D(LItem->Value());
      Colors.push_back({V.X, V.Y, V.Z, V.W});
    }
  const TJSONValue* LSmooth = AValue->GetValue("SmoothGroup");
  if (!LSmooth) throw Exception("failed to load vertexdata from json - smoothgroup not found");
  const TJSONNumber* LNumber = LSmooth->TryAs<TJSONNumber>();
  if (!LNumber) throw Exception("failed to load vertexdata from json - smoothgroup contains invalid value");
  // "SmoothGroup" is required, must be a number, and must fit int32.
  SmoothGroup = TCustomDef::JSONNumberToInt32(*LNumber);
}

uint64_t TVertexData::GetHash() const {
  // The CRC-32 of a 104-byte block: the four points, the first two texture coordinates and
  // colours at most, the smoothing group and the flag byte, zeros after them.
  uint8_t LBlock[104] = {};
  size_t LPos = 0;
  auto Put = [&](const void* AData, size_t ASize) {
    std::memcpy(LBlock + LPos, AData, ASize);
    LPos += ASize;
  };
  // Raw bytes in a fixed order: 48 bytes of points, at most 16 of texture coordinates and 32 of
  // colours, then 4 and 1. That makes at most 101 bytes, within the 104-byte block.
  Put(&Position, 12);
  Put(&Normal, 12);
  Put(&Binormal, 12);
  Put(&Tangent, 12);
  // Only the first two texture coordinates and colours are hashed, while Equals compares all of
  // them; equal hashes therefore do not prove equal vertices.
  for (size_t I = 0; I < TexCoords.size() && I < 2; ++I) Put(&TexCoords[I], 8);
  for (size_t I = 0; I < Colors.size() && I < 2; ++I) Put(&Colors[I], 16);
  Put(&SmoothGroup, 4);
  // Only the low byte of the flags takes part.
  const uint8_t LFlags = static_cast<uint8_t>(Flags.Bits());
  Put(&LFlags, 1);
  // The whole zero-padded block is always hashed, so two vertices that differ only in how many
  // coordinates they have can still hash differently.
  return crc32(0, LBlock, sizeof(LBlock));
}

bool TVertexData::Equals(const TVertexData& V) const {
  if (!(Position == V.Position && Normal == V.Normal && Binormal == V.Binormal && Tangent == V.Tangent))
    return false;
  if (SmoothGroup != V.SmoothGroup || Flags != V.Flags) return false;
  // Every texture coordinate and colour is compared, in order.
  return TexCoords == V.TexCoords && Colors == V.Colors;
}

void TVertexIndexMap::AddIndex(uint32_t AOriginal, uint32_t ACurrent) {
  const auto [LList, LAdded] = TryEmplace(AOriginal);
  // An existing list for AOriginal is searched so that the same current index is never stored
  // twice.
  if (!LAdded)
    for (uint32_t LIndex : *LList)
      if (LIndex == ACurrent) return;
  LList->push_back(ACurrent);
}

void TVertexIndexMap::Assign(const TVertexIndexMap* AMap) {
  // Emptied first, so a null source leaves an empty map.
  Clear();
  if (!AMap) return;
  for (const auto& LPair : *AMap) Add(LPair.Key, LPair.Value);
}

}  // namespace vantrel
