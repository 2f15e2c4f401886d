/*
 * Exercises TValue, which holds a value of any described type and remembers that type, through
 * construction from C++ types, kind and type-name queries, text output, checked conversions,
 * parsing text by type and equality. Enum and record types get their type info from the
 * GetTypeInfo overloads next to them; records are described by TRecordBuilder with field names,
 * offsets and field types, and can be registered by name for lookup. Conversions either succeed or
 * raise EInvalidCast, and parsing failures raise EConvertError.
 */
#include "platform/rtl/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/rtl/sysutils.h"

namespace vantrel {

enum TTestColor { tcRed, tcGreen, tcBlue };
// Names are listed in ordinal order, so index 2 is tcBlue, matching its enum value, and parsed
// names map to these ordinals.
const TEnumTypeInfo* GetTypeInfo(const TTestColor*) {
  // Built once on first call, so every lookup returns the same address and type-info comparisons
  // by pointer hold.
  static const TEnumTypeInfo LInfo("TTestColor", {"tcRed", "tcGreen", "tcBlue"}, sizeof(TTestColor));
  return &LInfo;
}

struct TTestPoint {
  float X, Y;
};
const TRecordTypeInfo* GetTypeInfo(const TTestPoint*) {
  // Built once; each Field takes a member pointer from which the field's offset and type are
  // derived.
  static const TRecordTypeInfo* LInfo =
      TRecordBuilder<TTestPoint>("TTestPoint").Field("X", &TTestPoint::X).Field("Y", &TTestPoint::Y).Build();
  return LInfo;
}

// A record whose members own memory: carried as a C++ object, not as bytes.
struct TTestNamed {
  std::string Name;
  int32_t Count = 0;
  // Items is not given to the builder below.
  std::vector<int> Items;
  bool operator==(const TTestNamed&) const = default;
};
const TRecordTypeInfo* GetTypeInfo(const TTestNamed*) {
  // Only Name and Count are described, so the type info lists two fields.
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TTestNamed>("TTestNamed")
                                            .Field("Name", &TTestNamed::Name)
                                            .Field("Count", &TTestNamed::Count)
                                            .Build();
  return LInfo;
}

namespace {

TEST(ValueTest, EmptyValueConvertsToDefaultsAndPrintsEmpty) {
  TValue LValue;
  EXPECT_TRUE(LValue.IsEmpty());
  // An empty value prints a placeholder but converts to zero, empty text or false rather than
  // raising, and has no type name.
  EXPECT_EQ(LValue.ToString(), "(empty)");
  EXPECT_EQ(LValue.AsInteger(), 0);
  EXPECT_EQ(LValue.AsString(), "");
  EXPECT_FALSE(LValue.AsBoolean());
  EXPECT_EQ(LValue.AsDouble(), 0.0);
  EXPECT_EQ(LValue.TypeName(), "");
}

TEST(ValueTest, KindsTypeNamesAndText) {
  struct TCase {
    TValue Value;
    TTypeKind Kind;
    const char* TypeName;
    const char* Text;
  };
  // Each row gives the expected kind, type name and text; Single, Double and TDateTime share the
  // float kind and differ only in name. 0.1f widened to double is 0.10000000149011612, printed to
  // 15 significant digits; 45358 is 2024-03-07 and the .5 is noon.
  const TCase LCases[] = {
      {TValue::From<int32_t>(-42), TTypeKind::tkInteger, "Integer", "-42"},
      {TValue::From<int64_t>(int64_t(1) << 40), TTypeKind::tkInt64, "Int64", "1099511627776"},
      {TValue::From(0.1f), TTypeKind::tkFloat, "Single", "0.100000001490116"},
      {TValue::From(2.5), TTypeKind::tkFloat, "Double", "2.5"},
      {TValue::From(TDateTime(45358.5)), TTypeKind::tkFloat, "TDateTime", "2024-03-07 12:00:00"},
      {TValue::From('x'), TTypeKind::tkChar, "Char", "x"},
      {TValue::From("text"), TTypeKind::tkString, "string", "text"},
      {TValue::From(true), TTypeKind::tkEnumeration, "Boolean", "True"},
      {TValue::From(tcBlue), TTypeKind::tkEnumeration, "TTestColor", "tcBlue"},
      {TValue::From(TSet<TTestColor>{tcRed, tcBlue}), TTypeKind::tkSet, "set of TTestColor", "[tcRed,tcBlue]"},
      {TValue::From(TSet<TTestColor>{}), TTypeKind::tkSet, "set of TTestColor", "[]"},
      {TValue::From(TTestPoint{1, 2}), TTypeKind::tkRecord, "TTestPoint", "(record)"},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.TypeName);
    EXPECT_EQ(LCase.Value.Kind(), LCase.Kind);
    EXPECT_EQ(LCase.Value.TypeName(), LCase.TypeName);
    // Sets print member names inside brackets with commas and no spaces, true prints as True, and
    // records print a fixed marker.
    EXPECT_EQ(LCase.Value.ToString(), LCase.Text);
  }
}

TEST(ValueTest, AllowedConversions) {
  // Integer widths convert both ways and to Double when the value fits.
  EXPECT_EQ(TValue::From<int32_t>(7).AsDouble(), 7.0);
  EXPECT_EQ(TValue::From<int32_t>(7).AsInt64(), 7);
  EXPECT_EQ(TValue::From<int64_t>(7).AsInteger(), 7);
  EXPECT_EQ(TValue::From(0.5).AsSingle(), 0.5f);
  EXPECT_EQ(TValue::From('c').AsString(), "c");
  EXPECT_EQ(TValue::From(tcGreen).AsOrdinal(), 1);
  EXPECT_EQ(TValue::From(tcGreen).AsType<TTestColor>(), tcGreen);
  EXPECT_EQ((TValue::From(TSet<TTestColor>{tcGreen}).AsType<TSet<TTestColor>>()), TSet<TTestColor>{tcGreen});
  const TTestPoint LPoint = TValue::From(TTestPoint{3, 4}).AsType<TTestPoint>();
  EXPECT_EQ(LPoint.X, 3);
  EXPECT_EQ(LPoint.Y, 4);
  // Cast re-types a value: true recast as LongBool keeps ordinal 1.
  EXPECT_EQ(TValue::From(true).Cast(TypeInfoLongBool()).AsOrdinal(), 1);
  EXPECT_EQ(TValue::From<int32_t>(3).Cast(TypeInfoDouble()).TypeName(), "Double");
  // A date-time is a number of days that knows it is one.
  EXPECT_EQ(TValue::From(TDateTime(2.25)).AsDouble(), 2.25);
  EXPECT_EQ(TValue::From(2.25).AsType<TDateTime>(), 2.25);
  EXPECT_EQ(TValue::From(2.25).Cast(TypeInfoDateTime()).TypeName(), "TDateTime");
  // Same number, different types, so the values are unequal.
  EXPECT_FALSE(TValue::From(TDateTime(2.25)) == TValue::From(2.25));
}

TEST(ValueTest, ForbiddenConversionsRaiseInvalidCast) {
  const TValue LText = TValue::From("12");
  const TValue LInt = TValue::From<int32_t>(12);
  const TValue LFloat = TValue::From(1.5);
  const TValue LBool = TValue::From(true);
  EXPECT_THROW(LText.AsInteger(), EInvalidCast);   // text is never parsed
  EXPECT_THROW(LText.AsDouble(), EInvalidCast);
  EXPECT_THROW(LText.AsBoolean(), EInvalidCast);
  EXPECT_THROW(LInt.AsString(), EInvalidCast);
  EXPECT_THROW(LInt.AsBoolean(), EInvalidCast);
  EXPECT_THROW(LFloat.AsInteger(), EInvalidCast);  // no silent truncation
  EXPECT_THROW(LFloat.AsString(), EInvalidCast);
  // Booleans do not count as numbers even though their ordinal is 1.
  EXPECT_THROW(LBool.AsInteger(), EInvalidCast);
  EXPECT_THROW(LBool.AsDouble(), EInvalidCast);
  // An ordinary enumeration cannot stand in for a Boolean.
  EXPECT_THROW(TValue::From(tcRed).AsBoolean(), EInvalidCast);
  EXPECT_THROW(TValue::From(TTestPoint{}).AsType<TTestColor>(), EInvalidCast);
  EXPECT_THROW(TValue::From<int64_t>(int64_t(1) << 40).AsInteger(), EInvalidCast);  // out of range
  // 300 exceeds uint8_t's maximum of 255, so the narrowing is refused rather than wrapped.
  EXPECT_THROW(TValue::From<int32_t>(300).AsType<uint8_t>(), EInvalidCast);
  // The message is fixed text, checked here for one failing conversion.
  try {
    LText.AsInteger();
  } catch (const EInvalidCast& E) {
    EXPECT_EQ(E.Message(), "Invalid class typecast");
  }
}

TEST(ValueTest, FromTextByType) {
  EXPECT_EQ(TValue::FromText(TypeInfoInteger(), "-17").AsInteger(), -17);
  EXPECT_EQ(TValue::FromText(TypeInfoSingle(), "0.25").AsSingle(), 0.25f);
  EXPECT_EQ(TValue::FromText(TypeInfoBoolean(), "true").AsBoolean(), true);
  // Enumeration names match without regard to case.
  EXPECT_EQ(TValue::FromText(TypeInfo<TTestColor>(), "TCBLUE").AsOrdinal(), 2);
  // Set bits follow ordinals: tcGreen (1) sets bit 1 = 2 and tcBlue (2) sets bit 2 = 4, giving 6.
  EXPECT_EQ(TValue::FromText(TypeInfo<TSet<TTestColor>>(), "[tcGreen, tcBlue]").AsSetBits(), 6u);
  // Brackets are optional: tcRed and tcGreen give 1 + 2 = 3.
  EXPECT_EQ(TValue::FromText(TypeInfo<TSet<TTestColor>>(), "tcRed,tcGreen").AsSetBits(), 3u);
  EXPECT_EQ(TValue::FromText(TypeInfo<TSet<TTestColor>>(), "[]").AsSetBits(), 0u);
  // Trailing letters, empty text, a fraction and a value past the 32-bit range are each refused.
  for (const char* LBad : {"12a", "", "1.5", "99999999999"})
    EXPECT_THROW(TValue::FromText(TypeInfoInteger(), LBad), EConvertError) << LBad;
  // Only a point is taken as the decimal separator.
  EXPECT_THROW(TValue::FromText(TypeInfoDouble(), "1,5"), EConvertError);
  EXPECT_THROW(TValue::FromText(TypeInfo<TTestColor>(), "tcPink"), EConvertError);
  // An unclosed bracket and an empty name between commas are refused.
  EXPECT_THROW(TValue::FromText(TypeInfo<TSet<TTestColor>>(), "[tcRed"), EConvertError);
  EXPECT_THROW(TValue::FromText(TypeInfo<TSet<TTestColor>>(), "[tcRed,,tcBlue]"), EConvertError);
}

TEST(ValueTest, FloatTextRoundTripsExactly) {
  // Each value's printed text must parse back to exactly the same double, including tiny, huge and
  // 15-digit values.
  for (double LValue : {0.1, -1234.5678, 1e-7, 3.0e20, 123456789012345.0}) {
    const TValue LBack = TValue::FromText(TypeInfoDouble(), TValue::From(LValue).ToString());
    EXPECT_EQ(LBack.AsDouble(), LValue) << LValue;
  }
  // The same holds for Single: its printed text must come back as the same float.
  const TValue LSingle = TValue::FromText(TypeInfoSingle(), TValue::From(0.1f).ToString());
  EXPECT_EQ(LSingle.AsSingle(), 0.1f);
}

TEST(ValueTest, EqualityComparesTypeAndValue) {
  EXPECT_EQ(TValue::From<int32_t>(1), TValue::From<int32_t>(1));
  // Equal numbers in different integer types differ, since type is part of equality.
  EXPECT_FALSE(TValue::From<int32_t>(1) == TValue::From<int64_t>(1));
  // Record equality looks at the data, so points differing only in Y are unequal.
  EXPECT_FALSE(TValue::From(TTestPoint{1, 2}) == TValue::From(TTestPoint{1, 3}));
  EXPECT_EQ(TValue(), TValue());
}

TEST(RecordTypeTest, FieldsInOrderWithOffsetsKindsAndSize) {
  struct TLightRec {
    float Position[4];
    int32_t Enabled;
    double Power;
    TTestColor Color;
  };
  // A field takes either a member pointer, from which type and offset are derived, or an explicit
  // type and offset, used here to describe an int32_t as LongBool; the test owns and frees what
  // Build returns.
  const std::unique_ptr<const TRecordTypeInfo> LOwned(TRecordBuilder<TLightRec>("TLightRec")
                                                          .Field("Position", &TLightRec::Position)
                                                          .Field("Enabled", TypeInfoLongBool(), offsetof(TLightRec, Enabled))
                                                          .Field("Power", &TLightRec::Power)
                                                          .Field("Color", &TLightRec::Color)
                                                          .Build());
  const TRecordTypeInfo* LInfo = LOwned.get();
  // Size matches sizeof, padding included.
  EXPECT_EQ(LInfo->Size(), sizeof(TLightRec));
  ASSERT_EQ(LInfo->Fields().size(), 4u);
  const auto& LPosition = LInfo->Fields()[0];
  EXPECT_EQ(LPosition.Offset, offsetof(TLightRec, Position));
  ASSERT_EQ(LPosition.FieldType->Kind(), TTypeKind::tkArray);
  // A C array member becomes an array type carrying its element type and count.
  const auto* LArray = static_cast<const TArrayTypeInfo*>(LPosition.FieldType);
  EXPECT_EQ(LArray->ElementType(), TypeInfoSingle());
  EXPECT_EQ(LArray->Count(), 4u);
  EXPECT_EQ(LInfo->Fields()[1].FieldType, TypeInfoLongBool());
  EXPECT_EQ(LInfo->Fields()[2].Offset, offsetof(TLightRec, Power));
  EXPECT_EQ(LInfo->Fields()[2].FieldType, TypeInfoDouble());
  EXPECT_EQ(LInfo->Fields()[3].Offset, offsetof(TLightRec, Color));
  EXPECT_EQ(LInfo->Fields()[3].FieldType, TypeInfo<TTestColor>());
  // Field lookup ignores case, and an unknown name gives null.
  EXPECT_EQ(LInfo->FindField("power"), &LInfo->Fields()[2]);
  EXPECT_EQ(LInfo->FindField("Missing"), nullptr);
}

TEST(RecordTypeTest, RegistryFindsRecordsByName) {
  const TRecordTypeInfo* LInfo = static_cast<const TRecordTypeInfo*>(TypeInfo<TTestPoint>());
  // Building a record type does not register it; lookup by name fails until RegisterRecordType.
  EXPECT_EQ(FindRecordType("TTestPoint"), nullptr);
  RegisterRecordType(LInfo);
  EXPECT_EQ(FindRecordType("TTestPoint"), LInfo);
  const TTestPoint LPoint{5, 6};
  // Builds a value from the record at the given address, described by the type found by name.
  const TValue LValue = TValue::FromRecord(FindRecordType("TTestPoint"), &LPoint);
  EXPECT_EQ(LValue.AsType<TTestPoint>().Y, 6);
  // Unregistering removes the name again so the registry is as it was before the test.
  UnregisterRecordType(LInfo);
  EXPECT_EQ(FindRecordType("TTestPoint"), nullptr);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(ValueTest, RecordsWithStringsTravelAsObjects) {
  std::string LLong(200, 'n');  // beyond any small-string buffer
  TValue LValue = TValue::From(TTestNamed{LLong, 3, {1, 2, 3}});
  {
    // A copy of the value outlives the original and shares nothing mutable.
    const TValue LCopy = LValue;
    // The original is replaced by an empty value before the copy is read.
    LValue = TValue();
    // Items comes back although the type info never describes it, so the whole object is carried,
    // not just the listed fields.
    const TTestNamed LBack = LCopy.AsType<TTestNamed>();
    EXPECT_EQ(LBack.Name, LLong);
    EXPECT_EQ(LBack.Count, 3);
    EXPECT_EQ(LBack.Items, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(LCopy.Kind(), TTypeKind::tkRecord);
    EXPECT_EQ(LCopy.TypeName(), "TTestNamed");
    EXPECT_EQ(LCopy.ToString(), "(record)");
    // RecordData gives the address of the stored object when asked with the matching record type.
    const auto* LData =
        static_cast<const TTestNamed*>(LCopy.RecordData(static_cast<const TRecordTypeInfo*>(TypeInfo<TTestNamed>())));
    EXPECT_EQ(LData->Name, LLong);
  }
  EXPECT_EQ(TValue::From(TTestNamed{"a", 1, {}}), TValue::From(TTestNamed{"a", 1, {}}));
  EXPECT_FALSE(TValue::From(TTestNamed{"a", 1, {}}) == TValue::From(TTestNamed{"b", 1, {}}));
  // Records of different types are never equal, and casting between them raises.
  EXPECT_FALSE(TValue::From(TTestNamed{}) == TValue::From(TTestPoint{}));
  EXPECT_THROW(TValue::From(TTestNamed{}).AsType<TTestPoint>(), EInvalidCast);
  EXPECT_THROW(TValue::From(TTestPoint{}).AsType<TTestNamed>(), EInvalidCast);
  // An empty value converts to a default-constructed record.
  EXPECT_EQ(TValue().AsType<TTestNamed>().Name, "");
}

}  // namespace
}  // namespace vantrel
