// Built-in type descriptions, enumeration and set text, and the record registry.
#include "platform/rtl/type_info.h"

#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/time.h"

namespace vantrel {

// Copies each view into an owned string, since the views in the list need not outlive the call.
TEnumTypeInfo::TEnumTypeInfo(std::string AName, std::initializer_list<std::string_view> ANames,
                             size_t ASize, bool AIsBoolean)
    : TTypeInfo(std::move(AName), TTypeKind::tkEnumeration, ASize), FIsBoolean(AIsBoolean) {
  FNames.reserve(ANames.size());
  for (std::string_view LName : ANames) FNames.emplace_back(LName);
}

std::string TEnumTypeInfo::ValueName(int64_t AOrdinal) const {
  // Out-of-range ordinals: Booleans report "True" even for negatives, and other enumerations give
  // decimal text, so 7 gives "7".
  if (AOrdinal >= 0 && AOrdinal < Count()) return FNames[static_cast<size_t>(AOrdinal)];
  if (FIsBoolean) return "True";  // any non-zero LongBool is true
  return IntToStr(AOrdinal);
}

namespace {

// Process-wide alias lists keyed by the enumeration's address; every access takes Lock.
struct TEnumAliases {
  std::mutex Lock;
  std::unordered_map<const TEnumTypeInfo*, std::vector<std::pair<int, std::string>>> Entries;
};

TEnumAliases& EnumAliases() {
  // A function-local static is built on its first call, so registrations made during other units'
  // static initialisation find it ready.
  static TEnumAliases LAliases;
  return LAliases;
}

}  // namespace

void AddEnumElementAliases(const TEnumTypeInfo* AType,
                           std::initializer_list<std::pair<int, std::string_view>> AAliases) {
  // A null type is ignored.
  if (!AType) return;
  TEnumAliases& LAliases = EnumAliases();
  std::lock_guard LGuard(LAliases.Lock);
  // operator[] creates the list on first use and later calls append to it. A duplicate alias
  // stays, and ValueOf takes the first match.
  auto& LEntries = LAliases.Entries[AType];
  for (const auto& [LOrdinal, LName] : AAliases) LEntries.emplace_back(LOrdinal, std::string(LName));
}

void RemoveEnumElementAliases(const TEnumTypeInfo* AType) {
  TEnumAliases& LAliases = EnumAliases();
  std::lock_guard LGuard(LAliases.Lock);
  // Erasing a type with no aliases changes nothing.
  LAliases.Entries.erase(AType);
}

int TEnumTypeInfo::ValueOf(std::string_view AName) const {
  // Value names win over aliases with the same text; the lock is taken only when no value name
  // matches.
  for (size_t I = 0; I < FNames.size(); ++I)
    if (SameText(FNames[I], AName)) return static_cast<int>(I);
  TEnumAliases& LAliases = EnumAliases();
  std::lock_guard LGuard(LAliases.Lock);
  const auto LFound = LAliases.Entries.find(this);
  if (LFound != LAliases.Entries.end())
    for (const auto& [LOrdinal, LName] : LFound->second)
      if (SameText(LName, AName)) return LOrdinal;
  return -1;
}

// Named "set of " plus the element name; AElementType must not be null, since its name is read
// here.
TSetTypeInfo::TSetTypeInfo(const TEnumTypeInfo* AElementType, size_t ASize)
    : TTypeInfo("set of " + AElementType->Name(), TTypeKind::tkSet, ASize), FElementType(AElementType) {}

std::string TSetTypeInfo::ToText(uint64_t ABits, bool ABrackets) const {
  std::string LResult;
  if (ABrackets) LResult += '[';
  bool LFirst = true;
  for (int I = 0; I < 64; ++I) {
    if ((ABits & (uint64_t(1) << I)) == 0) continue;
    if (!LFirst) LResult += ',';
    LFirst = false;
    LResult += FElementType->ValueName(I);
  }
  if (ABrackets) LResult += ']';
  return LResult;
}

bool TSetTypeInfo::TryFromText(std::string_view AText, uint64_t& ABits) const {
  std::string LText = Trim(AText);
  std::string_view LBody = LText;
  // A leading '[' needs a trailing ']', and a trailing ']' without a '[' is rejected.
  if (!LBody.empty() && LBody.front() == '[') {
    if (LBody.back() != ']') return false;
    LBody = LBody.substr(1, LBody.size() - 2);
  } else if (!LBody.empty() && LBody.back() == ']') {
    return false;
  }
  uint64_t LBits = 0;
  // An empty or blank body is the empty set.
  if (!Trim(LBody).empty()) {
    size_t LStart = 0;
    // The <= bound also reads the item after the last comma, so a trailing comma gives an empty
    // item that must still be a known name.
    while (LStart <= LBody.size()) {
      size_t LEnd = LBody.find(',', LStart);
      if (LEnd == std::string_view::npos) LEnd = LBody.size();
      const int LValue = FElementType->ValueOf(Trim(LBody.substr(LStart, LEnd - LStart)));
      // Ordinals must fit the 64-bit mask; a repeated name just sets the same bit again.
      if (LValue < 0 || LValue >= 64) return false;
      LBits |= uint64_t(1) << LValue;
      LStart = LEnd + 1;
    }
  }
  // ABits is written only on success.
  ABits = LBits;
  return true;
}

// Three floats give "array[0..2] of Single" and 12 bytes.
TArrayTypeInfo::TArrayTypeInfo(const TTypeInfo* AElementType, size_t ACount)
    : TTypeInfo("array[0.." + IntToStr(static_cast<int64_t>(ACount) - 1) + "] of " + AElementType->Name(),
                TTypeKind::tkArray, AElementType->Size() * ACount),
      FElementType(AElementType),
      FCount(ACount) {}

const TRecordField* TRecordTypeInfo::FindField(std::string_view AName) const {
  for (const TRecordField& LField : FFields)
    if (SameText(LField.Name, AName)) return &LField;
  return nullptr;
}

namespace {

template <class T>
const TIntegerTypeInfo* IntegerInfo(const char* AName) {
  // There is one static per T, and AName is used only on the first call. Eight-byte types are
  // tkInt64, and the maximum goes through uint64_t so that UInt64's top value fits.
  static const TIntegerTypeInfo LInfo(AName, sizeof(T) == 8 ? TTypeKind::tkInt64 : TTypeKind::tkInteger,
                                      sizeof(T), static_cast<int64_t>(std::numeric_limits<T>::min()),
                                      static_cast<uint64_t>(std::numeric_limits<T>::max()));
  return &LInfo;
}

struct TRecordRegistry {
  std::mutex Lock;
  std::unordered_map<std::string, const TRecordTypeInfo*> ByName;
};

TRecordRegistry& Records() {
  static TRecordRegistry LRegistry;
  return LRegistry;
}

}  // namespace

const TIntegerTypeInfo* TypeInfoShortInt() { return IntegerInfo<int8_t>("ShortInt"); }
const TIntegerTypeInfo* TypeInfoByte() { return IntegerInfo<uint8_t>("Byte"); }
const TIntegerTypeInfo* TypeInfoSmallInt() { return IntegerInfo<int16_t>("SmallInt"); }
const TIntegerTypeInfo* TypeInfoWord() { return IntegerInfo<uint16_t>("Word"); }
const TIntegerTypeInfo* TypeInfoInteger() { return IntegerInfo<int32_t>("Integer"); }
const TIntegerTypeInfo* TypeInfoCardinal() { return IntegerInfo<uint32_t>("Cardinal"); }
const TIntegerTypeInfo* TypeInfoInt64() { return IntegerInfo<int64_t>("Int64"); }
const TIntegerTypeInfo* TypeInfoUInt64() { return IntegerInfo<uint64_t>("UInt64"); }

const TFloatTypeInfo* TypeInfoSingle() {
  static const TFloatTypeInfo LInfo("Single", TFloatType::ftSingle);
  return &LInfo;
}

const TFloatTypeInfo* TypeInfoDouble() {
  static const TFloatTypeInfo LInfo("Double", TFloatType::ftDouble);
  return &LInfo;
}

const TFloatTypeInfo* TypeInfoDateTime() {
  // A separate object from TypeInfoDouble with the same float kind, so the description pointer
  // tells a date-time from a plain double.
  static const TFloatTypeInfo LInfo("TDateTime", TFloatType::ftDouble);
  return &LInfo;
}

// Found by argument-dependent lookup when TypeInfo<TDateTime> is called.
const TFloatTypeInfo* GetTypeInfo(const TDateTime*) { return TypeInfoDateTime(); }

const TTypeInfo* TypeInfoChar() {
  static const TTypeInfo LInfo("Char", TTypeKind::tkChar, sizeof(char));
  return &LInfo;
}

const TTypeInfo* TypeInfoString() {
  static const TTypeInfo LInfo("string", TTypeKind::tkString, sizeof(std::string));
  return &LInfo;
}

const TEnumTypeInfo* TypeInfoBoolean() {
  // IsBoolean makes ValueName print "True" for any out-of-range ordinal.
  static const TEnumTypeInfo LInfo("Boolean", {"False", "True"}, sizeof(bool), true);
  return &LInfo;
}

const TEnumTypeInfo* TypeInfoLongBool() {
  static const TEnumTypeInfo LInfo("LongBool", {"False", "True"}, sizeof(int32_t), true);
  return &LInfo;
}

void RegisterRecordType(const TRecordTypeInfo* AInfo) {
  TRecordRegistry& LRegistry = Records();
  std::lock_guard LGuard(LRegistry.Lock);
  // Registering a second record of the same name replaces the first.
  LRegistry.ByName[AInfo->Name()] = AInfo;
}

void UnregisterRecordType(const TRecordTypeInfo* AInfo) {
  TRecordRegistry& LRegistry = Records();
  std::lock_guard LGuard(LRegistry.Lock);
  auto LIt = LRegistry.ByName.find(AInfo->Name());
  // Removes the entry only if it still points to AInfo, so unregistering a replaced description
  // leaves the newer one in place.
  if (LIt != LRegistry.ByName.end() && LIt->second == AInfo) LRegistry.ByName.erase(LIt);
}

const TRecordTypeInfo* FindRecordType(std::string_view AName) {
  TRecordRegistry& LRegistry = Records();
  std::lock_guard LGuard(LRegistry.Lock);
  // An exact, case-sensitive name match; returns null when the name is absent.
  auto LIt = LRegistry.ByName.find(std::string(AName));
  return LIt == LRegistry.ByName.end() ? nullptr : LIt->second;
}

}  // namespace vantrel
