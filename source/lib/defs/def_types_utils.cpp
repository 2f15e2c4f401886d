// Text conversions and component names of the model definition tree.
#include "lib/defs/def_types_utils.h"

#include <cmath>

#include "platform/fmx/classes.h"
#include "platform/fmx/fmx_object.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

const char* const CFlippingNames[] = {"Vertical", "Horizontal"};
const char* const CVertexFormatNames[] = {"Vertex",    "Normal",    "Color0",    "Color1",
                                          "Color2",    "Color3",    "ColorF0",   "ColorF1",
                                          "ColorF2",   "ColorF3",   "TexCoord0", "TexCoord1",
                                          "TexCoord2", "TexCoord3", "BiNormal",  "Tangent"};

// Calls AItem for every item of AText split at ASep, empty items included.
template <class F>
void SplitItems(std::string_view AText, char ASep, F&& AItem) {
  // Every separator closes an item, so "a,,b" gives "a", "" and "b", a trailing separator gives a
  // final empty item, and empty text gives one empty item.
  size_t LStart = 0;
  while (true) {
    const size_t LEnd = AText.find(ASep, LStart);
    AItem(AText.substr(LStart, LEnd == std::string_view::npos ? std::string_view::npos : LEnd - LStart));
    if (LEnd == std::string_view::npos) break;
    LStart = LEnd + 1;
  }
}

// The numbers of a list, trimmed, blank items skipped, unparsable ones 0.
template <class F>
void ForEachNumber(std::string_view AText, char ASep, F&& ANumber) {
  // Trimming first and then skipping blank items lets runs of spaces act as one separator: "1  2"
  // with ' ' yields 1 and 2 only.
  SplitItems(AText, ASep, [&](std::string_view AItem) {
    const std::string LItem = Trim(AItem);
    if (!LItem.empty()) ANumber(LItem);
  });
}

float ItemToSingle(const std::string& AItem) {
  double LValue = 0;
  if (!TryStrToFloat(AItem, LValue)) return 0;
  return static_cast<float>(LValue);
}

int32_t ItemToInteger(const std::string& AItem) {
  int32_t LValue = 0;
  return TryStrToInt(AItem, LValue) ? LValue : 0;
}

// Any comma anywhere makes the whole text comma-separated, so "1, 2, 3" splits at commas and is
// trimmed, while "1 2 3" splits at spaces.
char PointSeparator(std::string_view AText) { return AText.find(',') != std::string_view::npos ? ',' : ' '; }

// Up to ACount numbers of a point-like text into AValues.
void ReadPointNumbers(std::string_view AText, float* AValues, int ACount) {
  // The index counts every number, but only the first ACount are stored: extra numbers are
  // dropped, and missing ones leave the caller's zero defaults.
  int LIndex = 0;
  ForEachNumber(AText, PointSeparator(AText), [&](const std::string& AItem) {
    if (LIndex < ACount) AValues[LIndex] = ItemToSingle(AItem);
    ++LIndex;
  });
}

template <class E, size_t N>
TSet<E> StrToSet(std::string_view AText, const char* const (&ANames)[N]) {
  TSet<E> LResult;
  if (AText.empty()) return LResult;
  // Items are compared as they stand, without trimming; a name that matches no table entry adds
  // nothing to the set.
  SplitItems(AText, ',', [&](std::string_view AItem) {
    for (size_t I = 0; I < N; ++I)
      if (SameText(AItem, ANames[I])) {
        LResult.Include(static_cast<E>(I));
        break;
      }
  });
  return LResult;
}

template <class E, size_t N>
std::string SetToStr(TSet<E> ASet, const char* const (&ANames)[N]) {
  std::string LResult;
  // Names come out in table order, joined by a bare comma, which is the form StrToSet splits
  // again.
  for (size_t I = 0; I < N; ++I)
    if (ASet.Contains(static_cast<E>(I))) {
      if (!LResult.empty()) LResult += ',';
      LResult += ANames[I];
    }
  return LResult;
}

}  // namespace

// The format always gives seven decimals, so 1.5 is written as "1.5000000".
std::string PreciseFloatToStr(double AValue) { return FormatFloat("0.0000000", AValue); }

TPoint3D StrToPoint3D(std::string_view AText) {
  float LValues[3] = {0, 0, 0};
  // A short text fills from the front, so "1 2" gives the point (1, 2, 0).
  ReadPointNumbers(AText, LValues, 3);
  return {LValues[0], LValues[1], LValues[2]};
}

TVector3D StrToVector3D(std::string_view AText) {
  float LValues[4] = {0, 0, 0, 0};
  // A W left out of the text stays 0, so "1,2,3" gives W = 0.
  ReadPointNumbers(AText, LValues, 4);
  return {LValues[0], LValues[1], LValues[2], LValues[3]};
}

TVector3D StrToVector3DPrecise(std::string_view AText) { return StrToVector3D(AText); }

TQuaternion3D StrToQuaternion3D(std::string_view AText) {
  const TVector3D V = StrToVector3DPrecise(AText);
  // Quaternion3DToStr writes the imaginary X, Y and Z first and the real part fourth.
  return TQuaternion3D(V.X, V.Y, V.Z, V.W);
}

TPointF StrToPointF(std::string_view AText) {
  float LValues[2] = {0, 0};
  ReadPointNumbers(AText, LValues, 2);
  return {LValues[0], LValues[1]};
}

std::vector<int32_t> StrToIntegerArray(std::string_view AText) {
  std::vector<int32_t> LResult;
  // Only spaces separate items here, so "1,2" is read as a single item.
  ForEachNumber(AText, ' ', [&](const std::string& AItem) { LResult.push_back(ItemToInteger(AItem)); });
  return LResult;
}

std::vector<float> StrToSingleArray(std::string_view AText) {
  std::vector<float> LResult;
  ForEachNumber(AText, ' ', [&](const std::string& AItem) { LResult.push_back(ItemToSingle(AItem)); });
  return LResult;
}

void StrToBytes(std::string_view AText, std::vector<uint8_t>& ABytes) {
  ABytes.clear();
  ForEachNumber(AText, ' ', [&](const std::string& AItem) {
    // Only the low eight bits are kept: 256 becomes 0 and -1 becomes 255.
    ABytes.push_back(static_cast<uint8_t>(ItemToInteger(AItem) & 0xFF));
  });
}

void StrToMatrix3D(std::string_view AText, TMatrix3D& AMatrix) {
  const std::vector<float> LValues = StrToSingleArray(AText);
  if (LValues.empty()) {
    AMatrix = TMatrix3D::Identity;
    return;
  }
  // Row-major fill: the number at index 5 goes to m[1][1]. Numbers after the 16th are ignored.
  for (size_t I = 0; I < LValues.size() && I < 16; ++I) AMatrix.m[I / 4][I % 4] = LValues[I];
}

std::vector<TMatrix3D> StrToMatrix3DArray(std::string_view AText) {
  const std::vector<float> LValues = StrToSingleArray(AText);
  // Numbers that do not complete a group of 16 are dropped, so 20 numbers give one matrix.
  std::vector<TMatrix3D> LResult(LValues.size() / 16);
  for (size_t K = 0; K < LResult.size(); ++K)
    for (int I = 0; I < 16; ++I) LResult[K].m[I % 4][I / 4] = LValues[K * 16 + I];
  return LResult;
}

std::vector<TPoint3D> StrToPoint3DArray(std::string_view AText) {
  return SingleArrayToPoint3DArray(StrToSingleArray(AText));
}

std::vector<TPoint3D> SingleArrayToPoint3DArray(const std::vector<float>& AValues) {
  // One or two leftover numbers are dropped, so 7 values give 2 points.
  std::vector<TPoint3D> LResult(AValues.size() / 3);
  for (size_t I = 0; I < LResult.size(); ++I)
    LResult[I] = {AValues[I * 3], AValues[I * 3 + 1], AValues[I * 3 + 2]};
  return LResult;
}

TTextureFlippings StrToTextureFlippings(std::string_view AText) {
  return StrToSet<TTextureFlipping>(AText, CFlippingNames);
}

TVertexFormats StrToVertexFormats(std::string_view AText) {
  return StrToSet<TVertexFormat>(AText, CVertexFormatNames);
}

std::string Point3DToStr(const TPoint3D& P, char ASep) {
  return PreciseFloatToStr(P.X) + ASep + PreciseFloatToStr(P.Y) + ASep + PreciseFloatToStr(P.Z);
}

std::string Vector3DToStr(const TVector3D& V, bool AWithW, char ASep) {
  // Four decimals here, against seven in the Precise writers.
  std::string LResult = FormatFloat("0.0000", V.X) + ASep + FormatFloat("0.0000", V.Y) + ASep +
                        FormatFloat("0.0000", V.Z);
  if (AWithW) LResult += ASep + FormatFloat("0.0000", V.W);
  return LResult;
}

std::string Vector3DToStrPrecise(const TVector3D& V, char ASep) {
  return PreciseFloatToStr(V.X) + ASep + PreciseFloatToStr(V.Y) + ASep + PreciseFloatToStr(V.Z) + ASep +
         PreciseFloatToStr(V.W);
}

std::string Quaternion3DToStr(const TQuaternion3D& Q, char ASep) {
  return Vector3DToStrPrecise(TVector3D(Q.ImagPart.X, Q.ImagPart.Y, Q.ImagPart.Z, Q.RealPart), ASep);
}

std::string PointFToStr(const TPointF& P, char ASep) {
  return PreciseFloatToStr(P.X) + ASep + PreciseFloatToStr(P.Y);
}

std::string IntegerArrayToStr(const std::vector<int32_t>& AValues, char ASep) {
  std::string LResult;
  for (size_t I = 0; I < AValues.size(); ++I) {
    if (I > 0) LResult += ASep;
    LResult += IntToStr(AValues[I]);
  }
  return LResult;
}

std::string SingleArrayToStr(const std::vector<float>& AValues, char ASep) {
  std::string LResult;
  for (size_t I = 0; I < AValues.size(); ++I) {
    if (I > 0) LResult += ASep;
    LResult += PreciseFloatToStr(AValues[I]);
  }
  return LResult;
}

std::string Matrix3DToStr(const TMatrix3D& M, TStringBuilder* ABuilder, char ASep) {
  TStringBuilder LOwn;
  // With a caller's builder, the text is appended to what it already holds, and the returned
  // string is the builder's whole content.
  TStringBuilder& LBuilder = ABuilder ? *ABuilder : LOwn;
  for (int I = 0; I < 16; ++I) {
    if (I > 0) LBuilder.Append(ASep);
    LBuilder.Append(PreciseFloatToStr(M.m[I / 4][I % 4]));
  }
  return LBuilder.ToString();
}

std::string Point3DArrayToStr(const std::vector<TPoint3D>& APoints, char ASep) {
  std::string LResult;
  for (size_t I = 0; I < APoints.size(); ++I) {
    if (I > 0) LResult += ASep;
    // Coordinates inside a point are always separated by spaces; ASep only separates the points,
    // so ' ' gives a flat list that StrToPoint3DArray reads back.
    LResult += Point3DToStr(APoints[I], ' ');
  }
  return LResult;
}

std::string BytesToStr(const uint8_t* AData, int64_t ALen) {
  std::string LResult;
  if (!AData || ALen <= 0) return LResult;
  // Four characters per byte is the largest case: three digits and a space.
  LResult.reserve(size_t(ALen) * 4);
  for (int64_t I = 0; I < ALen; ++I) {
    LResult += IntToStr(AData[I]);
    // Every byte is followed by a space, the last one too, so {1, 2} gives "1 2 ".
    LResult += ' ';
  }
  return LResult;
}

std::string TextureFlippingsToStr(TTextureFlippings S) { return SetToStr(S, CFlippingNames); }

std::string VertexFormatsToStr(TVertexFormats S) { return SetToStr(S, CVertexFormatNames); }

std::string SanitizeComponentName(std::string_view AName) {
  std::string LResult;
  size_t LIndex = 0;
  while (LIndex < AName.size()) {
    // NextCodePoint advances LIndex past the whole code point, so a multi-byte character becomes a
    // single "_".
    const char32_t C = NextCodePoint(AName, LIndex);
    const bool LValid = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
    LResult += LValid ? static_cast<char>(C) : '_';
  }
  // Trace: "3d-box" becomes "3d_box", then "_3d_box". An empty name stays empty.
  if (!LResult.empty() && LResult[0] >= '0' && LResult[0] <= '9') LResult.insert(LResult.begin(), '_');
  return LResult;
}

bool IsComponentNameFree(TComponent* AStart, std::string_view AName) {
  const std::string LName(AName);
  TComponent* LCurrent = AStart;
  while (true) {
    // The platform keeps its clone hook installed at all times (answering "free" when no
    // clone is running), so a "taken" from it decides and a "free" lets the tree decide.
    if (IsUniqueGlobalComponentNameProc && !IsUniqueGlobalComponentNameProc(LCurrent, LName)) return false;
    // The global components are checked at every step of the walk.
    if (FindGlobalComponent(AName)) return false;
    // A null start means only the hook and the global check apply.
    if (!LCurrent) return true;
    if (LCurrent->FindComponent(AName)) return false;
    // Owner is followed before Parent, and Parent only for TFmxObject instances; the walk ends at
    // the first component that has neither.
    if (LCurrent->Owner())
      LCurrent = LCurrent->Owner();
    else if (auto* LObject = dynamic_cast<TFmxObject*>(LCurrent); LObject && LObject->Parent())
      LCurrent = LObject->Parent();
    else
      return true;
  }
}

std::string UniqueComponentName(TComponent* AStart, std::string_view AName) {
  std::string LName = SanitizeComponentName(AName);
  while (!IsComponentNameFree(AStart, LName)) LName += "_1";
  return LName;
}

float LastArrayValue(const std::vector<float>& AValues) {
  if (AValues.empty()) throw EArgumentException("LastArrayValue: empty array");
  return AValues.back();
}

std::vector<float> NormalizeByLastValue(const std::vector<float>& AValues) {
  // The last element becomes 1: {1, 2, 4} turns into {0.25, 0.5, 1}. An empty array throws in
  // LastArrayValue before any output is built.
  const float LFactor = 1.0f / LastArrayValue(AValues);
  std::vector<float> LResult(AValues.size());
  for (size_t I = 0; I < AValues.size(); ++I) LResult[I] = AValues[I] * LFactor;
  return LResult;
}

void DirtyHackApplyMeshDataBuffers(TMeshData* AMeshData, const TVertexBuffer* AVertexBuffer,
                                   const TIndexBuffer* AIndexBuffer) {
  if (!AMeshData) return;
  try {
    if (AVertexBuffer) {
      try {
        // The mesh first gets an empty buffer in the source's format, and Assign then copies the
        // contents into it. A failure while creating that buffer is reported as an EAbort with its
        // own message.
        AMeshData->VertexBuffer() = TVertexBuffer(AVertexBuffer->Format(), 0);
      } catch (const Exception& E) {
        throw EAbort("failed to copy vertex data to buffer: " + std::string(E.Message()));
      }
      AMeshData->VertexBuffer().Assign(*AVertexBuffer);
    }
    // A null or empty index buffer leaves the mesh's current indices as they are.
    if (AIndexBuffer && AIndexBuffer->Length() > 0) AMeshData->IndexBuffer().Assign(*AIndexBuffer);
  } catch (const Exception& E) {
    throw Exception("DirtyHackApplyMeshDataBuffers() : " + std::string(E.Message()));
  }
  // This is reached only when no exception was thrown, so a failed copy never flags the bounds for
  // an update.
  AMeshData->BoundingBoxNeedsUpdate();
}

}  // namespace vantrel
