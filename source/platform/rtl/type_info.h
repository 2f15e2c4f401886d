// Run-time descriptions of the types that travel through typed values and published
// properties: integers, floats, characters, text, enumerations with their value
// names, sets, records with their fields (the rendering context uploads records
// field by field), static arrays, classes and events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/rtl/set.h"

namespace vantrel {

enum class TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkInt64,
  tkFloat,
  tkChar,
  tkString,
  tkEnumeration,
  tkSet,
  tkRecord,
  tkArray,
  tkClass,
  tkMethod,
};

class TTypeInfo {
 public:
  TTypeInfo(std::string AName, TTypeKind AKind, size_t ASize)
      : FName(std::move(AName)), FKind(AKind), FSize(ASize) {}
  TTypeInfo(const TTypeInfo&) = delete;
  TTypeInfo& operator=(const TTypeInfo&) = delete;
  virtual ~TTypeInfo() = default;

  const std::string& Name() const { return FName; }
  TTypeKind Kind() const { return FKind; }
  size_t Size() const { return FSize; }

 private:
  std::string FName;
  TTypeKind FKind;
  size_t FSize;
};

// Integer and Int64 kinds, with the range of the C++ type behind them. Some integer
// types also have names for their values (colours: "claWhite"); their text form
// accepts those names and the form writer prefers them.
class TIntegerTypeInfo : public TTypeInfo {
 public:
  using TIdentToInt = bool (*)(std::string_view AIdent, int64_t& AValue);
  using TIntToIdent = bool (*)(int64_t AValue, std::string& AIdent);

  TIntegerTypeInfo(std::string AName, TTypeKind AKind, size_t ASize, int64_t AMin, uint64_t AMax,
                   TIdentToInt AIdentToInt = nullptr, TIntToIdent AIntToIdent = nullptr)
      : TTypeInfo(std::move(AName), AKind, ASize),
        MinValue(AMin),
        MaxValue(AMax),
        IdentToInt(AIdentToInt),
        IntToIdent(AIntToIdent) {}
  bool InRange(int64_t AValue) const {
    return AValue >= MinValue && (AValue < 0 || static_cast<uint64_t>(AValue) <= MaxValue);
  }
  const int64_t MinValue;
  const uint64_t MaxValue;
  const TIdentToInt IdentToInt;
  const TIntToIdent IntToIdent;
};

enum class TFloatType : uint8_t { ftSingle, ftDouble };

class TFloatTypeInfo : public TTypeInfo {
 public:
  TFloatTypeInfo(std::string AName, TFloatType AFloatType)
      : TTypeInfo(std::move(AName), TTypeKind::tkFloat,
                  AFloatType == TFloatType::ftSingle ? sizeof(float) : sizeof(double)),
        FloatType(AFloatType) {}
  const TFloatType FloatType;
};

// An enumeration: ordinals 0..Count-1 with their names. Boolean and LongBool are
// enumerations too (False, True); IsBoolean tells them from the others.
class TEnumTypeInfo : public TTypeInfo {
 public:
  TEnumTypeInfo(std::string AName, std::initializer_list<std::string_view> ANames, size_t ASize,
                bool AIsBoolean = false);

  int Count() const { return static_cast<int>(FNames.size()); }
  bool IsBoolean() const { return FIsBoolean; }
  // The name of an ordinal; an ordinal out of range gives its decimal text.
  std::string ValueName(int64_t AOrdinal) const;
  // Case-insensitive, the value names first, then the alias names registered for the
  // enumeration; -1 when nothing has that name.
  int ValueOf(std::string_view AName) const;
  const std::vector<std::string>& Names() const { return FNames; }

 private:
  std::vector<std::string> FNames;
  bool FIsBoolean;
};

// Alias names of enumeration values: units register names that older files or
// callers use for a value (each pair: ordinal, alias), and take them back at exit.
// Registering again for an enumeration adds to its aliases.
void AddEnumElementAliases(const TEnumTypeInfo* AType,
                           std::initializer_list<std::pair<int, std::string_view>> AAliases);
void RemoveEnumElementAliases(const TEnumTypeInfo* AType);

// A set over an enumeration, held as a bit mask.
class TSetTypeInfo : public TTypeInfo {
 public:
  TSetTypeInfo(const TEnumTypeInfo* AElementType, size_t ASize);
  const TEnumTypeInfo* ElementType() const { return FElementType; }
  // "a,b" (or "[a,b]" with brackets), in ordinal order.
  std::string ToText(uint64_t ABits, bool ABrackets) const;
  // Reads "[a, b]" or "a,b" (names case-insensitive, blanks ignored); false on an
  // unknown name or bad brackets.
  bool TryFromText(std::string_view AText, uint64_t& ABits) const;

 private:
  const TEnumTypeInfo* FElementType;
};

// A static array field: Count elements of ElementType, packed.
class TArrayTypeInfo : public TTypeInfo {
 public:
  TArrayTypeInfo(const TTypeInfo* AElementType, size_t ACount);
  const TTypeInfo* ElementType() const { return FElementType; }
  size_t Count() const { return FCount; }

 private:
  const TTypeInfo* FElementType;
  size_t FCount;
};

// One field of a record, in declaration order.
struct TRecordField {
  std::string Name;
  const TTypeInfo* FieldType;
  size_t Offset;
};

// A record (plain struct) with its fields, as the rendering context walks them to
// upload arrays of structures and as typed values carry them.
class TRecordTypeInfo : public TTypeInfo {
 public:
  TRecordTypeInfo(std::string AName, size_t ASize, std::vector<TRecordField> AFields = {})
      : TTypeInfo(std::move(AName), TTypeKind::tkRecord, ASize), FFields(std::move(AFields)) {}
  const std::vector<TRecordField>& Fields() const { return FFields; }
  const TRecordField* FindField(std::string_view AName) const;

 private:
  std::vector<TRecordField> FFields;
};

// An event type: the C++ signature identifies it.
class TMethodTypeInfo : public TTypeInfo {
 public:
  TMethodTypeInfo(std::string AName, std::type_index ASignature, size_t ASize)
      : TTypeInfo(std::move(AName), TTypeKind::tkMethod, ASize), FSignature(ASignature) {}
  std::type_index Signature() const { return FSignature; }

 private:
  std::type_index FSignature;
};

// Types the run-time library describes itself.
const TIntegerTypeInfo* TypeInfoShortInt();
const TIntegerTypeInfo* TypeInfoByte();
const TIntegerTypeInfo* TypeInfoSmallInt();
const TIntegerTypeInfo* TypeInfoWord();
const TIntegerTypeInfo* TypeInfoInteger();
const TIntegerTypeInfo* TypeInfoCardinal();
const TIntegerTypeInfo* TypeInfoInt64();
const TIntegerTypeInfo* TypeInfoUInt64();
const TFloatTypeInfo* TypeInfoSingle();
const TFloatTypeInfo* TypeInfoDouble();
const TTypeInfo* TypeInfoChar();
const TTypeInfo* TypeInfoString();
const TEnumTypeInfo* TypeInfoBoolean();
// A 32-bit Boolean as C-style interfaces and shader blocks store it (0 or 1 here).
const TEnumTypeInfo* TypeInfoLongBool();

// Records by name, for readers that meet a record type by its name ("TPoint3D").
// The unit that declares a record registers it at start-up.
void RegisterRecordType(const TRecordTypeInfo* AInfo);
void UnregisterRecordType(const TRecordTypeInfo* AInfo);
const TRecordTypeInfo* FindRecordType(std::string_view AName);

template <class T>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<TSet<E>> : std::true_type {};

template <class T>
struct IsStdFunction : std::false_type {};
template <class TSig>
struct IsStdFunction<std::function<TSig>> : std::true_type {};

// The description of a C++ type. Enumerations and records declare theirs next to
// the type as `const TEnumTypeInfo* GetTypeInfo(const TFoo*)` (found by argument-
// dependent lookup); classes through their static ClassInfo().
template <class T>
const TTypeInfo* TypeInfo();

namespace type_info_detail {
template <class E>
const TSetTypeInfo* SetTypeInfo() {
  static const TSetTypeInfo LInfo(static_cast<const TEnumTypeInfo*>(TypeInfo<E>()), sizeof(TSet<E>));
  return &LInfo;
}
template <class E, size_t N>
const TArrayTypeInfo* ArrayTypeInfo() {
  static const TArrayTypeInfo LInfo(TypeInfo<E>(), N);
  return &LInfo;
}
template <class F>
const TMethodTypeInfo* MethodTypeInfo() {
  static const TMethodTypeInfo LInfo("TMethod", std::type_index(typeid(F)), sizeof(F));
  return &LInfo;
}
}  // namespace type_info_detail

template <class T>
const TTypeInfo* TypeInfo() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) return TypeInfoBoolean();
  else if constexpr (std::is_same_v<U, char>) return TypeInfoChar();
  else if constexpr (std::is_same_v<U, int8_t>) return TypeInfoShortInt();
  else if constexpr (std::is_same_v<U, uint8_t>) return TypeInfoByte();
  else if constexpr (std::is_same_v<U, int16_t>) return TypeInfoSmallInt();
  else if constexpr (std::is_same_v<U, uint16_t>) return TypeInfoWord();
  else if constexpr (std::is_same_v<U, int32_t>) return TypeInfoInteger();
  else if constexpr (std::is_same_v<U, uint32_t>) return TypeInfoCardinal();
  else if constexpr (std::is_same_v<U, int64_t>) return TypeInfoInt64();
  else if constexpr (std::is_same_v<U, uint64_t>) return TypeInfoUInt64();
  else if constexpr (std::is_same_v<U, float>) return TypeInfoSingle();
  else if constexpr (std::is_same_v<U, double>) return TypeInfoDouble();
  else if constexpr (std::is_same_v<U, std::string>) return TypeInfoString();
  else if constexpr (IsSet<U>::value) return type_info_detail::SetTypeInfo<typename U::ElementType>();
  else if constexpr (std::is_array_v<U>)
    return type_info_detail::ArrayTypeInfo<std::remove_extent_t<U>, std::extent_v<U>>();
  else if constexpr (IsStdFunction<U>::value) return type_info_detail::MethodTypeInfo<U>();
  else if constexpr (std::is_pointer_v<U>) return std::remove_pointer_t<U>::ClassInfo();
  else return GetTypeInfo(static_cast<const U*>(nullptr));
}

// Describes a record from its members:
//   static const TRecordTypeInfo* LInfo = TRecordBuilder<TLightRec>("TLightRec")
//       .Field("Position", &TLightRec::Position).Field("Enabled", &TLightRec::Enabled).Build();
template <class R>
class TRecordBuilder {
 public:
  explicit TRecordBuilder(std::string AName) : FName(std::move(AName)) {}
  template <class F>
  TRecordBuilder& Field(std::string AName, F R::*AMember) {
    static const R LProbe{};
    const size_t LOffset = static_cast<size_t>(reinterpret_cast<const char*>(&(LProbe.*AMember)) -
                                               reinterpret_cast<const char*>(&LProbe));
    FFields.push_back({std::move(AName), TypeInfo<F>(), LOffset});
    return *this;
  }
  // A field whose C++ type differs from its described type (a LongBool in an int32_t).
  TRecordBuilder& Field(std::string AName, const TTypeInfo* AType, size_t AOffset) {
    FFields.push_back({std::move(AName), AType, AOffset});
    return *this;
  }
  // The description lives as long as the program.
  const TRecordTypeInfo* Build() { return new TRecordTypeInfo(std::move(FName), sizeof(R), std::move(FFields)); }

 private:
  std::string FName;
  std::vector<TRecordField> FFields;
};

}  // namespace vantrel
