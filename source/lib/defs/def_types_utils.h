// Text forms of the numbers, vectors, matrices and sets of the model definition tree,
// component names made from definition identifiers, and the hand-over of definition
// buffers to a platform mesh. Every number here is written and read with fixed en-US
// rules, whatever the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fmx/colors.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/types.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/set.h"

namespace vantrel {

class TComponent;
class TStringBuilder;

enum class TTextureFlipping : uint8_t { Vertical, Horizontal };
using TTextureFlippings = TSet<TTextureFlipping>;

// Readers: unparsable items count as 0, blank text gives the zero value.
TPoint3D StrToPoint3D(std::string_view AText);
TVector3D StrToVector3D(std::string_view AText);
TVector3D StrToVector3DPrecise(std::string_view AText);
TQuaternion3D StrToQuaternion3D(std::string_view AText);
TPointF StrToPointF(std::string_view AText);
std::vector<int32_t> StrToIntegerArray(std::string_view AText);
std::vector<float> StrToSingleArray(std::string_view AText);
void StrToBytes(std::string_view AText, std::vector<uint8_t>& ABytes);
// Fills AMatrix row by row from the numbers of AText; elements without a number keep
// their value; a text without numbers gives the identity.
void StrToMatrix3D(std::string_view AText, TMatrix3D& AMatrix);
// Matrices of 16 numbers each, taken column by column.
std::vector<TMatrix3D> StrToMatrix3DArray(std::string_view AText);
std::vector<TPoint3D> StrToPoint3DArray(std::string_view AText);
std::vector<TPoint3D> SingleArrayToPoint3DArray(const std::vector<float>& AValues);
TTextureFlippings StrToTextureFlippings(std::string_view AText);
TVertexFormats StrToVertexFormats(std::string_view AText);

// Writers.
std::string Point3DToStr(const TPoint3D& P, char ASep);
std::string Vector3DToStr(const TVector3D& V, bool AWithW, char ASep);
std::string Vector3DToStrPrecise(const TVector3D& V, char ASep);
std::string Quaternion3DToStr(const TQuaternion3D& Q, char ASep);
std::string PointFToStr(const TPointF& P, char ASep);
std::string IntegerArrayToStr(const std::vector<int32_t>& AValues, char ASep);
std::string SingleArrayToStr(const std::vector<float>& AValues, char ASep);
std::string Matrix3DToStr(const TMatrix3D& M, TStringBuilder* ABuilder, char ASep);
std::string Point3DArrayToStr(const std::vector<TPoint3D>& APoints, char ASep);
std::string BytesToStr(const uint8_t* AData, int64_t ALen);
std::string TextureFlippingsToStr(TTextureFlippings S);
std::string VertexFormatsToStr(TVertexFormats S);

// The seven-decimal number text of points, matrices and number lists.
std::string PreciseFloatToStr(double AValue);

// Keeps A-Z, a-z, 0-9 and "_" (every other character, counted per code point, becomes
// "_") and puts "_" before a leading digit.
std::string SanitizeComponentName(std::string_view AName);
bool IsComponentNameFree(TComponent* AStart, std::string_view AName);
std::string UniqueComponentName(TComponent* AStart, std::string_view AName);
float LastArrayValue(const std::vector<float>& AValues);
std::vector<float> NormalizeByLastValue(const std::vector<float>& AValues);
// Gives AMeshData its own copies of the buffers.
void DirtyHackApplyMeshDataBuffers(TMeshData* AMeshData, const TVertexBuffer* AVertexBuffer,
                                   const TIndexBuffer* AIndexBuffer);

}  // namespace vantrel
