// TValue: a value together with the description of its type. Published properties,
// model-definition property lists and tags pass values around in this form; the
// As... conversions accept only what the type allows and raise EInvalidCast
// ("Invalid class typecast") for anything else.
#pragma once

#include <cstdint>
#include <concepts>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/time.h"
#include "platform/rtl/type_info.h"

namespace vantrel {

class TObject;

[[noreturn]] void RaiseInvalidCast();

class TValue {
 public:
  TValue() = default;

  // A value of the C++ type T (integers, floats, bool, char, std::string, registered
  // enumerations, sets, records and object pointers). Plain records are held as their
  // bytes; records with members that own memory (strings, arrays) are held as a copy
  // of the C++ object, shared by copies of the value and never changed through it.
  template <class T>
  static TValue From(const T& AValue);
  static TValue From(const char* AValue) { return From(std::string(AValue)); }

  static TValue FromOrdinal(const TTypeInfo* AType, int64_t AOrdinal);
  static TValue FromSetBits(const TSetTypeInfo* AType, uint64_t ABits);
  static TValue FromFloat(const TFloatTypeInfo* AType, double AValue);
  // A plain record of the given type, copied from AData (AType->Size() bytes).
  static TValue FromRecord(const TRecordTypeInfo* AType, const void* AData);
  static TValue FromObject(const TTypeInfo* AClassType, TObject* AObject);
  // The text form of a value of AType, as the form format and property lists write
  // it: integers, en-US floats, text, enumeration names, sets "[a,b]" or "a,b",
  // Booleans "True"/"False". Raises EConvertError on text of the wrong shape.
  static TValue FromText(const TTypeInfo* AType, std::string_view AText);

  bool IsEmpty() const { return FType == nullptr; }
  const TTypeInfo* TypeInfo() const { return FType; }
  TTypeKind Kind() const { return FType ? FType->Kind() : TTypeKind::tkUnknown; }
  // "Integer", "Single", "TPoint3D", ...; "" for the empty value.
  std::string TypeName() const { return FType ? FType->Name() : std::string(); }
  bool IsBoolean() const;
  bool IsOrdinal() const;

  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  float AsSingle() const { return static_cast<float>(AsDouble()); }
  bool AsBoolean() const;
  std::string AsString() const;
  char AsChar() const;
  // Integers, characters, enumerations and Booleans.
  int64_t AsOrdinal() const;
  uint64_t AsSetBits() const;
  TObject* AsObject() const;
  // The record (AType must be the value's record type): its bytes, or the C++ object
  // of a record held as an object.
  const void* RecordData(const TRecordTypeInfo* AType) const;

  template <class T>
  T AsType() const;
  template <class T>
  bool IsType() const;

  // This value converted to AType under the same rules as AsType (integers widen to
  // floats, a character to text, an object to any class it inherits from).
  TValue Cast(const TTypeInfo* AType) const;

  // "(empty)", decimal integers, FloatToStr text, a date-time's DateTimeToStr text,
  // the text itself, enumeration names, sets in brackets, "(record)",
  // "(TClassName @ 0123ABCD)" for objects.
  std::string ToString() const;

  friend bool operator==(const TValue& A, const TValue& B);

  // A record held as a C++ object.
  class TObjectRecord {
   public:
    virtual ~TObjectRecord() = default;
    virtual const void* Data() const = 0;
    virtual bool Equals(const TObjectRecord& AOther) const = 0;
  };

 private:
  const TTypeInfo* FType = nullptr;
  union {
    int64_t FInt = 0;
    double FFloat;
    uint64_t FBits;
    TObject* FObject;
  };
  std::string FString;
  std::vector<uint8_t> FRecord;
  std::shared_ptr<const TObjectRecord> FObjectRecord;
};

namespace value_detail {
template <class T>
struct IsObjectPointer : std::false_type {};
template <class T>
  requires std::is_base_of_v<TObject, T>
struct IsObjectPointer<T*> : std::true_type {};
// Checks that AObject may be handed out as a T (null passes).
TObject* CheckClass(TObject* AObject, const TTypeInfo* AClassType);

template <class R>
class TObjectRecordOf final : public TValue::TObjectRecord {
 public:
  explicit TObjectRecordOf(const R& AValue) : FValue(AValue) {}
  const void* Data() const override { return &FValue; }
  bool Equals(const TObjectRecord& AOther) const override {
    const auto* LOther = dynamic_cast<const TObjectRecordOf*>(&AOther);
    if (!LOther) return false;
    if constexpr (std::equality_comparable<R>)
      return FValue == LOther->FValue;
    else
      return this == LOther;
  }

 private:
  R FValue;
};
}  // namespace value_detail

template <class T>
TValue TValue::From(const T& AValue) {
  if constexpr (std::is_same_v<T, TValue>) {
    return AValue;
  } else {
    TValue LResult;
    LResult.FType = vantrel::TypeInfo<T>();
    if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T>)
      LResult.FInt = static_cast<int64_t>(AValue);
    else if constexpr (std::is_floating_point_v<T>)
      LResult.FFloat = AValue;
    else if constexpr (std::is_same_v<T, TDateTime>)
      LResult.FFloat = AValue.Value;
    else if constexpr (std::is_same_v<T, std::string>)
      LResult.FString = AValue;
    else if constexpr (IsSet<T>::value)
      LResult.FBits = AValue.Bits();
    else if constexpr (value_detail::IsObjectPointer<T>::value)
      LResult.FObject = AValue;
    else if constexpr (std::is_trivially_copyable_v<T>) {
      LResult.FRecord.resize(sizeof(T));
      std::memcpy(LResult.FRecord.data(), &AValue, sizeof(T));
    } else {
      static_assert(std::is_class_v<T> && std::is_copy_constructible_v<T>, "records are copyable structs");
      LResult.FObjectRecord = std::make_shared<const value_detail::TObjectRecordOf<T>>(AValue);
    }
    return LResult;
  }
}

template <class T>
T TValue::AsType() const {
  if constexpr (std::is_same_v<T, TValue>) {
    return *this;
  } else if constexpr (std::is_same_v<T, bool>) {
    return AsBoolean();
  } else if constexpr (std::is_same_v<T, char>) {
    return AsChar();
  } else if constexpr (std::is_integral_v<T>) {
    if (IsEmpty()) return T{};
    const int64_t LValue = AsInt64();
    if (!static_cast<const TIntegerTypeInfo*>(vantrel::TypeInfo<T>())->InRange(LValue)) RaiseInvalidCast();
    return static_cast<T>(LValue);
  } else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, TDateTime>) {
    return static_cast<T>(AsDouble());
  } else if constexpr (std::is_same_v<T, std::string>) {
    return AsString();
  } else if constexpr (value_detail::IsObjectPointer<T>::value) {
    return static_cast<T>(value_detail::CheckClass(AsObject(), vantrel::TypeInfo<T>()));
  } else {
    if (IsEmpty()) return T{};
    if (FType != vantrel::TypeInfo<T>()) RaiseInvalidCast();
    if constexpr (std::is_enum_v<T>)
      return static_cast<T>(FInt);
    else if constexpr (IsSet<T>::value)
      return T::FromBits(FBits);
    else if constexpr (std::is_trivially_copyable_v<T>) {
      T LResult;
      std::memcpy(&LResult, FRecord.data(), sizeof(T));
      return LResult;
    } else {
      if (!FObjectRecord) RaiseInvalidCast();
      return *static_cast<const T*>(FObjectRecord->Data());
    }
  }
}

template <class T>
bool TValue::IsType() const {
  if (IsEmpty()) return false;
  const TTypeInfo* LType = vantrel::TypeInfo<T>();
  if (LType == FType) return true;
  try {
    (void)Cast(LType);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace vantrel
