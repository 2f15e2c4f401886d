// TValue conversions and text.
#include "platform/rtl/value.h"

#include <cinttypes>
#include <cstdio>

#include "platform/rtl/class_registry.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Both integer kinds keep their value in FInt, so code that reads FInt treats them alike.
bool IsIntegerKind(TTypeKind AKind) { return AKind == TTypeKind::tkInteger || AKind == TTypeKind::tkInt64; }

const TIntegerTypeInfo* AsIntegerType(const TTypeInfo* AType) {
  // An unchecked downcast: both callers reach it only for types whose kind is tkInteger or
  // tkInt64.
  return static_cast<const TIntegerTypeInfo*>(AType);
}

}  // namespace

TObject* value_detail::CheckClass(TObject* AObject, const TTypeInfo* AClassType) {
  // A null object passes unchecked; a non-null one must inherit from the class AClassType
  // describes, or EInvalidCast is raised.
  if (AObject && !AObject->InheritsFrom(static_cast<TClass>(AClassType))) RaiseInvalidCast();
  return AObject;
}

TValue TValue::FromOrdinal(const TTypeInfo* AType, int64_t AOrdinal) {
  TValue LResult;
  LResult.FType = AType;
  // AOrdinal is stored without a range check against AType; FromText and Cast check the range
  // before calling this.
  LResult.FInt = AOrdinal;
  return LResult;
}

TValue TValue::FromSetBits(const TSetTypeInfo* AType, uint64_t ABits) {
  TValue LResult;
  LResult.FType = AType;
  LResult.FBits = ABits;
  return LResult;
}

TValue TValue::FromFloat(const TFloatTypeInfo* AType, double AValue) {
  TValue LResult;
  LResult.FType = AType;
  // For a Single type the value is rounded to float precision, so 0.1 is stored as
  // 0.100000001490116..., the same number a float holds.
  LResult.FFloat = AType->FloatType == TFloatType::ftSingle ? static_cast<float>(AValue) : AValue;
  return LResult;
}

TValue TValue::FromRecord(const TRecordTypeInfo* AType, const void* AData) {
  TValue LResult;
  LResult.FType = AType;
  LResult.FRecord.resize(AType->Size());
  // AData must supply AType->Size() bytes; a zero-size record skips the copy, so AData is then not
  // read.
  if (AType->Size() > 0) std::memcpy(LResult.FRecord.data(), AData, AType->Size());
  return LResult;
}

TValue TValue::FromObject(const TTypeInfo* AClassType, TObject* AObject) {
  TValue LResult;
  LResult.FType = AClassType;
  LResult.FObject = value_detail::CheckClass(AObject, AClassType);
  return LResult;
}

TValue TValue::FromText(const TTypeInfo* AType, std::string_view AText) {
  switch (AType->Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
      const TIntegerTypeInfo* LType = AsIntegerType(AType);
      int64_t LValue = 0;
      // Decimal text is tried first; only when that fails are the type's optional IdentToInt names
      // looked up, on trimmed text. Either way the result must lie in AType's range, or the text
      // is rejected as if unreadable.
      const bool LRead = TryStrToInt64(AText, LValue) || (LType->IdentToInt && LType->IdentToInt(Trim(AText), LValue));
      if (!LRead || !LType->InRange(LValue)) throw EConvertError(Format(SInvalidInteger, AText));
      return FromOrdinal(AType, LValue);
    }
    case TTypeKind::tkFloat: {
      double LValue = 0;
      if (!TryStrToFloat(AText, LValue)) throw EConvertError(Format(SInvalidFloat, AText));
      return FromFloat(static_cast<const TFloatTypeInfo*>(AType), LValue);
    }
    case TTypeKind::tkChar:
      // Exactly one byte is required and the text is not trimmed, so " a" fails.
      if (AText.size() != 1) throw EConvertError(Format("'%s' is not a valid character", AText));
      return FromOrdinal(AType, AText[0]);
    case TTypeKind::tkString: {
      TValue LResult;
      LResult.FType = AType;
      LResult.FString = AText;
      return LResult;
    }
    case TTypeKind::tkEnumeration: {
      // ValueOf returns a negative number for an unknown name; surrounding spaces are trimmed
      // first.
      const int LValue = static_cast<const TEnumTypeInfo*>(AType)->ValueOf(Trim(AText));
      if (LValue < 0) throw EConvertError(Format("'%s' is not a valid %s value", AText, AType->Name()));
      return FromOrdinal(AType, LValue);
    }
    case TTypeKind::tkSet: {
      uint64_t LBits = 0;
      if (!static_cast<const TSetTypeInfo*>(AType)->TryFromText(AText, LBits))
        throw EConvertError(Format("'%s' is not a valid %s value", AText, AType->Name()));
      return FromSetBits(static_cast<const TSetTypeInfo*>(AType), LBits);
    }
    default:
      // Records, classes and any other kind have no text form.
      throw EConvertError(Format("Cannot convert text to %s", AType->Name()));
  }
}

bool TValue::IsBoolean() const {
  return Kind() == TTypeKind::tkEnumeration && static_cast<const TEnumTypeInfo*>(FType)->IsBoolean();
}

bool TValue::IsOrdinal() const {
  const TTypeKind LKind = Kind();
  return IsIntegerKind(LKind) || LKind == TTypeKind::tkChar || LKind == TTypeKind::tkEnumeration;
}

int32_t TValue::AsInteger() const {
  const int64_t LValue = AsInt64();
  if (LValue < INT32_MIN || LValue > INT32_MAX) RaiseInvalidCast();
  return static_cast<int32_t>(LValue);
}

int64_t TValue::AsInt64() const {
  // The empty value reads as 0 here rather than raising.
  if (IsEmpty()) return 0;
  if (!IsIntegerKind(Kind())) RaiseInvalidCast();
  return FInt;
}

double TValue::AsDouble() const {
  if (IsEmpty()) return 0;
  if (IsIntegerKind(Kind())) {
    // A UInt64 is stored bit for bit in FInt: 2^64-1 is held as -1, so it must be read as
    // unsigned, or it would give -1.0.
    if (FType == TypeInfoUInt64()) return static_cast<double>(static_cast<uint64_t>(FInt));
    return static_cast<double>(FInt);
  }
  if (Kind() != TTypeKind::tkFloat) RaiseInvalidCast();
  return FFloat;
}

bool TValue::AsBoolean() const {
  if (IsEmpty()) return false;
  if (!IsBoolean()) RaiseInvalidCast();
  // From<bool> stores 0 or 1, but any non-zero ordinal reads as true.
  return FInt != 0;
}

std::string TValue::AsString() const {
  switch (Kind()) {
    case TTypeKind::tkUnknown:
      return {};
    case TTypeKind::tkString:
      return FString;
    case TTypeKind::tkChar:
      return std::string(1, static_cast<char>(FInt));
    default:
      // Numbers and other kinds are refused here; ToString gives their text.
      RaiseInvalidCast();
  }
}

char TValue::AsChar() const {
  if (IsEmpty()) return '\0';
  if (Kind() == TTypeKind::tkChar) return static_cast<char>(FInt);
  // A one-character string converts to that character; empty or longer strings raise.
  if (Kind() == TTypeKind::tkString && FString.size() == 1) return FString[0];
  RaiseInvalidCast();
}

int64_t TValue::AsOrdinal() const {
  if (IsEmpty()) return 0;
  if (!IsOrdinal()) RaiseInvalidCast();
  return FInt;
}

uint64_t TValue::AsSetBits() const {
  if (IsEmpty()) return 0;
  if (Kind() != TTypeKind::tkSet) RaiseInvalidCast();
  return FBits;
}

TObject* TValue::AsObject() const {
  if (IsEmpty()) return nullptr;
  if (Kind() != TTypeKind::tkClass) RaiseInvalidCast();
  return FObject;
}

const void* TValue::RecordData(const TRecordTypeInfo* AType) const {
  if (FType != AType) RaiseInvalidCast();
  // A record stored as a C++ object is read through FObjectRecord; a plain record's bytes are in
  // FRecord.
  return FObjectRecord ? FObjectRecord->Data() : FRecord.data();
}

TValue TValue::Cast(const TTypeInfo* AType) const {
  // An empty value stays empty whatever AType is, and a value already of AType is returned
  // unchanged.
  if (IsEmpty() || FType == AType) return *this;
  const TTypeKind LKind = Kind();
  switch (AType->Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      // Only integer to integer, and the value must lie in AType's range.
      if (!IsIntegerKind(LKind) || !AsIntegerType(AType)->InRange(FInt)) RaiseInvalidCast();
      return FromOrdinal(AType, FInt);
    case TTypeKind::tkFloat:
      // AsDouble accepts integers and floats, so integers widen here; FromFloat rounds the result
      // for a Single target.
      return FromFloat(static_cast<const TFloatTypeInfo*>(AType), AsDouble());
    case TTypeKind::tkChar:
      return FromOrdinal(AType, AsChar());
    case TTypeKind::tkString:
      return FromText(AType, AsString());
    case TTypeKind::tkEnumeration:
      // Only Boolean to Boolean converts, with any non-zero ordinal becoming 1; other enumerations
      // raise.
      if (IsBoolean() && static_cast<const TEnumTypeInfo*>(AType)->IsBoolean())
        return FromOrdinal(AType, FInt != 0 ? 1 : 0);
      RaiseInvalidCast();
    case TTypeKind::tkClass:
      // AsObject requires a class value, and FromObject checks that a non-null object inherits
      // from the target class.
      return FromObject(AType, AsObject());
    default:
      RaiseInvalidCast();
  }
}

std::string TValue::ToString() const {
  switch (Kind()) {
    case TTypeKind::tkUnknown:
      return "(empty)";
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      // A UInt64 prints its unsigned reading, so a stored -1 shows as 18446744073709551615.
      if (FType == TypeInfoUInt64()) return std::to_string(static_cast<uint64_t>(FInt));
      return IntToStr(FInt);
    case TTypeKind::tkFloat:
      // Date-times are floats with their own type info and print as date text rather than a
      // number.
      if (FType == TypeInfoDateTime()) return DateTimeToStr(FFloat);
      return FloatToStr(FFloat);
    case TTypeKind::tkChar:
    case TTypeKind::tkString:
      return AsString();
    case TTypeKind::tkEnumeration:
      return static_cast<const TEnumTypeInfo*>(FType)->ValueName(FInt);
    case TTypeKind::tkSet:
      return static_cast<const TSetTypeInfo*>(FType)->ToText(FBits, true);
    case TTypeKind::tkRecord:
      return "(record)";
    case TTypeKind::tkClass: {
      if (!FObject) return "(empty)";
      char LAddress[24];
      // The object's address in hexadecimal, padded to 16 digits.
      std::snprintf(LAddress, sizeof(LAddress), "%016" PRIXPTR, reinterpret_cast<uintptr_t>(FObject));
      return "(" + FObject->ClassName() + " @ " + LAddress + ")";
    }
    default:
      return "(" + FType->Name() + ")";
  }
}

bool operator==(const TValue& A, const TValue& B) {
  // Values of different types are never equal, even when their stored numbers match.
  if (A.FType != B.FType) return false;
  switch (A.Kind()) {
    case TTypeKind::tkUnknown:
      return true;
    case TTypeKind::tkFloat:
      // A plain floating-point comparison: NaN is unequal to itself, and 0.0 equals -0.0.
      return A.FFloat == B.FFloat;
    case TTypeKind::tkString:
      return A.FString == B.FString;
    case TTypeKind::tkSet:
      return A.FBits == B.FBits;
    case TTypeKind::tkClass:
      return A.FObject == B.FObject;
    case TTypeKind::tkRecord:
    case TTypeKind::tkArray:
      // A record held as an object equals only another object-held record that Equals accepts;
      // plain records compare byte for byte.
      if (A.FObjectRecord || B.FObjectRecord)
        return A.FObjectRecord && B.FObjectRecord && A.FObjectRecord->Equals(*B.FObjectRecord);
      return A.FRecord == B.FRecord;
    default:
      // Integers, characters and enumerations compare their FInt.
      return A.FInt == B.FInt;
  }
}

}  // namespace vantrel
