// Field tables of the value records.
#include "platform/fmx/record_types.h"

#include <string>

namespace vantrel {

namespace {

// A row-by-row float matrix: fields m11, m12, ... in memory order.
template <class R>
const TRecordTypeInfo* MatrixInfo(const char* AName, int ASize) {
  // Fields are named "m" plus the 1-based row and column, at offset (I * ASize + J) *
  // sizeof(float). For example, with ASize 4, I = 1 and J = 2 give "m23" at (1 * 4 + 2) * 4 = 24
  // bytes. The record is thus described as ASize * ASize packed floats, row by row.
  TRecordBuilder<R> LBuilder(AName);
  for (int I = 0; I < ASize; ++I)
    for (int J = 0; J < ASize; ++J)
      LBuilder.Field("m" + std::to_string(I + 1) + std::to_string(J + 1), TypeInfoSingle(),
                     static_cast<size_t>(I * ASize + J) * sizeof(float));
  return LBuilder.Build();
}

}  // namespace

const TRecordTypeInfo* GetTypeInfo(const TPoint*) {
  // Each table is a function-local static, so it is built on the first call and every later call
  // returns the same pointer.
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TPoint>("TPoint").Field("X", &TPoint::X).Field("Y", &TPoint::Y).Build();
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TPointF*) {
  static const TRecordTypeInfo* LInfo =
      TRecordBuilder<TPointF>("TPointF").Field("X", &TPointF::X).Field("Y", &TPointF::Y).Build();
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TPoint3D*) {
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TPoint3D>("TPoint3D")
                                            .Field("X", &TPoint3D::X)
                                            .Field("Y", &TPoint3D::Y)
                                            .Field("Z", &TPoint3D::Z)
                                            .Build();
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TVector3D*) {
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TVector3D>("TVector3D")
                                            .Field("X", &TVector3D::X)
                                            .Field("Y", &TVector3D::Y)
                                            .Field("Z", &TVector3D::Z)
                                            .Field("W", &TVector3D::W)
                                            .Build();
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TQuaternion3D*) {
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TQuaternion3D>("TQuaternion3D")
                                            .Field("ImagPart", &TQuaternion3D::ImagPart)
                                            .Field("RealPart", &TQuaternion3D::RealPart)
                                            .Build();
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TMatrix*) {
  // Size 3 gives nine fields, m11 to m33.
  static const TRecordTypeInfo* LInfo = MatrixInfo<TMatrix>("TMatrix", 3);
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TMatrix3D*) {
  // Size 4 gives sixteen fields, m11 to m44.
  static const TRecordTypeInfo* LInfo = MatrixInfo<TMatrix3D>("TMatrix3D", 4);
  return LInfo;
}

const TRecordTypeInfo* GetTypeInfo(const TAlphaColorF*) {
  static const TRecordTypeInfo* LInfo = TRecordBuilder<TAlphaColorF>("TAlphaColorF")
                                            .Field("R", &TAlphaColorF::R)
                                            .Field("G", &TAlphaColorF::G)
                                            .Field("B", &TAlphaColorF::B)
                                            .Field("A", &TAlphaColorF::A)
                                            .Build();
  return LInfo;
}

namespace {
// The array is rebuilt on every call, but each GetTypeInfo returns its cached pointer, so a given
// index always yields the same info. The first call also builds any table not built yet.
const TRecordTypeInfo* AllRecords(size_t AIndex) {
  const TRecordTypeInfo* const LInfos[] = {
      GetTypeInfo(static_cast<const TPoint*>(nullptr)),       GetTypeInfo(static_cast<const TPointF*>(nullptr)),
      GetTypeInfo(static_cast<const TPoint3D*>(nullptr)),     GetTypeInfo(static_cast<const TVector3D*>(nullptr)),
      GetTypeInfo(static_cast<const TQuaternion3D*>(nullptr)), GetTypeInfo(static_cast<const TMatrix*>(nullptr)),
      GetTypeInfo(static_cast<const TMatrix3D*>(nullptr)),    GetTypeInfo(static_cast<const TAlphaColorF*>(nullptr)),
  };
  // Eight entries; index 8 or above gives null, which ends the loops below.
  return AIndex < std::size(LInfos) ? LInfos[AIndex] : nullptr;
}
}  // namespace

void InitializeRecordTypes() {
  // The loop condition declares LInfo and stops at the first null, so all eight records are
  // registered in table order.
  for (size_t I = 0; const TRecordTypeInfo* LInfo = AllRecords(I); ++I) RegisterRecordType(LInfo);
}

void FinalizeRecordTypes() {
  // Unregisters the same pointers that were registered, in the same order rather than in reverse.
  for (size_t I = 0; const TRecordTypeInfo* LInfo = AllRecords(I); ++I) UnregisterRecordType(LInfo);
}

}  // namespace vantrel
