// The API-independent side of the context's fixed-function settings, instancing, picking
// into the world, diagnostics, and the upload of arrays of records to shader uniforms
// field by field (the records' field tables say what each field is).
#include <cmath>
#include <cstring>

#include "lib/context/context.h"
#include "lib/context/buffers.h"
#include "lib/context/shader.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

// Raised when the type is missing or not a record. This also covers array fields whose element
// type is not a record, because those recurse with the element type.
constexpr char SStructTypeNotFound[] =
    "TVantrelContext.DoSetShaderVariableArrayOfStruct - structure type not found by RTTI!";
constexpr char SStructFieldsMissing[] = "TVantrelContext.DoSetShaderVariableArrayOfStruct - structure fields missing";
constexpr char SStructFieldNotSupported[] = "structure field \"%s\" - type not supported in shader language!";

// memcpy reads a value from any byte offset inside a record without needing alignment.
template <class T>
T Read(const uint8_t* AData) {
  T LValue;
  std::memcpy(&LValue, AData, sizeof(T));
  return LValue;
}

// An integer of 1, 2, 4 or 8 bytes, signed when its type has negative values.
int64_t ReadInteger(const uint8_t* AData, size_t ASize, bool ASigned) {
  // Sizes 1, 2 and 4 honour ASigned; for example, byte 0xFF gives -1 signed and 255 unsigned. Any
  // other size is read as a signed 8-byte value.
  switch (ASize) {
    case 1:
      return ASigned ? Read<int8_t>(AData) : Read<uint8_t>(AData);
    case 2:
      return ASigned ? Read<int16_t>(AData) : Read<uint16_t>(AData);
    case 4:
      return ASigned ? Read<int32_t>(AData) : Read<uint32_t>(AData);
    default:
      return Read<int64_t>(AData);
  }
}

// A stable number for an object in the log.
int ObjectNumber(const void* AObject) {
  // Drops the low four address bits and keeps 31 bits, so the result is a non-negative int. For
  // example, an object at 0x1230 logs as 0x123, which is 291.
  return static_cast<int>((reinterpret_cast<uintptr_t>(AObject) >> 4) & 0x7FFFFFFF);
}

}  // namespace

// ---- forwarding of the fixed-function settings -----------------------------------------

void TVantrelContext::SetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail,
                                           TStencilOpEx AFrontFaceZPass, TStencilOpEx ABackFaceFail,
                                           TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                                           uint32_t AFrontStencilMask, uint32_t ABackStencilMask) {
  // Each public setter forwards its arguments unchanged to the matching Do* method.
  DoSetTwoSidedRendering(AFrontFaceFail, AFrontFaceZFail, AFrontFaceZPass, ABackFaceFail, ABackFaceZFail,
                         ABackFaceZPass, AFrontStencilMask, ABackStencilMask);
}

void TVantrelContext::SetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) {
  DoSetPolygonOffsetFill(AMode, AFactor, AUnits);
}

void TVantrelContext::SetSmoothMode(const TSmoothSetting& ASetting) { DoSetSmoothMode(ASetting); }

void TVantrelContext::SetPointSprites(bool AEnabled) { DoSetPointSprites(AEnabled); }

void TVantrelContext::SetPointSpriteTextureMode() { DoSetPointSpriteTextureMode(); }

void TVantrelContext::ClearEx(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) {
  DoClearEx(ATarget, AColor, ADepth, AStencil);
}

void TVantrelContext::ClearBufferFloat(int ABuf, const float* APtr) { DoClearBufferFloat(ABuf, APtr); }

// The colour is converted to float components and passed to the float overload.
void TVantrelContext::DrawScreenRectangle(TAlphaColor AColor) { DrawScreenRectangle(TAlphaColorF::Create(AColor)); }

uint32_t TVantrelContext::MemoryBarrierFlagsToBits(TMemoryBarrierFlags AFlags) {
  uint32_t LBits = 0;
  // Walks flag ordinals from 0 up to ShaderStorageBarrierBit and ORs the bits of each flag
  // present; an empty set gives 0.
  for (int I = 0; I <= static_cast<int>(TMemoryBarrierFlag::ShaderStorageBarrierBit); ++I)
    if (AFlags.Contains(static_cast<TMemoryBarrierFlag>(I))) LBits |= MemoryBarrierFlagToBits(static_cast<TMemoryBarrierFlag>(I));
  return LBits;
}

// ---- instancing -----------------------------------------------------------------------

void TVantrelContext::SetInstances(int AInstances, const void* AData) {
  // The count is kept even when it is below 1, but then no buffer is created or touched.
  FInstanceCount = AInstances;
  if (AInstances < 1) return;
  // The buffer is created on first use and kept for later calls.
  CreateInstanceBuffer();
  FInstanceVAO->Bind();
  try {
    // The byte size is the instance count times one matrix, computed in intptr_t so a large count
    // cannot overflow int.
    FInstanceVAO->Push(AData, intptr_t(AInstances) * intptr_t(sizeof(TMatrix3D)));
  } catch (...) {
    // Unbinds before rethrowing so a failed upload does not leave the instance buffer bound.
    FInstanceVAO->Unbind();
    throw;
  }
  FInstanceVAO->Unbind();
}

void TVantrelContext::CreateInstanceBuffer() {
  if (!FInstanceVAO) FInstanceVAO = TBufferObject::Create(TBufferUsage::StaticDraw, TBufferBindingTarget::_Array, this);
}

void TVantrelContext::FreeInstanceBuffer() {
  // Resetting to null lets CreateInstanceBuffer make a fresh buffer later.
  delete FInstanceVAO;
  FInstanceVAO = nullptr;
}

// ---- picking --------------------------------------------------------------------------

TPoint3D TVantrelContext::ScreenToWorld(const TPointF& AScreenPos, TProjection AProjection) {
  TVector3D LOrigin, LDirection;
  Pick(AScreenPos.X, AScreenPos.Y, AProjection, LOrigin, LDirection);
  // The origin is moved along the pick direction by its own length, W included. For example,
  // origin (0,0,5,0) with direction (0,0,-1) lands at (0,0,0).
  const float LLength = std::sqrt(LOrigin.X * LOrigin.X + LOrigin.Y * LOrigin.Y + LOrigin.Z * LOrigin.Z +
                                  LOrigin.W * LOrigin.W);
  return {LOrigin.X + LDirection.X * LLength, LOrigin.Y + LDirection.Y * LLength,
          LOrigin.Z + LDirection.Z * LLength};
}

// ---- diagnostics ----------------------------------------------------------------------

void TVantrelContext::SaveDebugBitmap(const TBitmap* ABitmap, const std::string& APath) {
  // A random file name plus ".bmp" is appended directly to APath, so a directory path needs its
  // trailing separator. A null bitmap writes nothing.
  if (ABitmap) ABitmap->SaveToFile(APath + TPath::GetRandomFileName() + ".bmp");
}

void TVantrelContext::LogTextureBinding(const std::string& AMsg, const void* AProgram, const void* ATexture,
                                        int AIndex) {
  // "?" marks a null program or texture in the log line.
  const std::string LProgram = AProgram ? IntToStr(ObjectNumber(AProgram)) : "?";
  const std::string LTexture = ATexture ? IntToStr(ObjectNumber(ATexture)) : "?";
  Log.d("%s - Program = %s, Texture = %s, Index = %d", AMsg, LProgram, LTexture, AIndex);
}

// ---- arrays of records ----------------------------------------------------------------

void TVantrelContext::SetShaderVariableArrayOfStruct(const std::string& AName, const TTypeInfo* AType, int ACount,
                                                     const void* AData) {
  // A local copy is passed because the worker advances, by reference, the pointer it is given.
  const auto* LData = static_cast<const uint8_t*>(AData);
  DoSetShaderVariableArrayOfStruct(AName, AType, ACount, LData);
}

void TVantrelContext::DoSetShaderVariableArrayOfStruct(const std::string& AName, const TTypeInfo* AType, int ACount,
                                                       const uint8_t*& AData) {
  // The call returns quietly without a context, a current program, a positive count or data; the
  // type is checked only after that.
  if (!IsContextAvailable() || !GetCurrentProgram() || ACount <= 0 || !AData) return;
  if (!AType || AType->Kind() != TTypeKind::tkRecord) throw Exception(SStructTypeNotFound);
  const auto* LRecord = static_cast<const TRecordTypeInfo*>(AType);
  if (LRecord->Fields().empty()) throw Exception(SStructFieldsMissing);
  for (int I = 0; I < ACount; ++I) {
    for (const TRecordField& LField : LRecord->Fields()) {
      // Uniform names follow array-of-struct syntax. For example, AName "Lights", index 2 and
      // field Diffuse give "Lights[2].Diffuse".
      const std::string LName = Format("%s[%d].%s", AName, I, LField.Name);
      // The field offset is relative to the current record, since AData moves forward one record
      // per element.
      const uint8_t* P = AData + LField.Offset;
      const TTypeInfo* T = LField.FieldType;
      switch (T->Kind()) {
        case TTypeKind::tkInteger: {
          const auto* LInteger = static_cast<const TIntegerTypeInfo*>(T);
          // Signedness is taken from the type's minimum value, and the value is narrowed to 32
          // bits for the shader's int.
          SetShaderVariableInt(LName, {static_cast<int32_t>(ReadInteger(P, T->Size(), LInteger->MinValue < 0))});
          break;
        }
        case TTypeKind::tkEnumeration: {
          const int64_t LOrdinal = ReadInteger(P, T->Size(), false);
          const bool LBoolean = static_cast<const TEnumTypeInfo*>(T)->IsBoolean();
          // Booleans become 0 or 1, so a stored 2 gives 1; other enumerations send their ordinal.
          SetShaderVariableInt(LName, {LBoolean ? int32_t(LOrdinal != 0) : static_cast<int32_t>(LOrdinal)});
          break;
        }
        case TTypeKind::tkFloat: {
          // Doubles are narrowed to float. The scalar goes out as the x of a vector whose other
          // components are zero.
          const float LValue = T->Size() == sizeof(double) ? float(Read<double>(P)) : Read<float>(P);
          DoSetShaderVariable(LName, std::vector<TVector3D>{TVector3D(LValue, 0, 0, 0)});
          break;
        }
        case TTypeKind::tkArray: {
          const auto* LArray = static_cast<const TArrayTypeInfo*>(T);
          const uint8_t* LElements = P;
          // Recurses with the field's full name as prefix, giving names such as
          // "Lights[0].Items[1].Value". LElements is a separate pointer, so the walk over the
          // outer record is not moved. Only arrays of records pass the recursion's type check.
          DoSetShaderVariableArrayOfStruct(LName, LArray->ElementType(), static_cast<int>(LArray->Count()), LElements);
          break;
        }
        case TTypeKind::tkRecord:
          // Known record types are matched by type identity and widened to four components. Points
          // get zero for the missing components, colours map RGBA to XYZW, and matrices go out as
          // mat4.
          if (T == GetTypeInfo(static_cast<const TPointF*>(nullptr))) {
            const auto V = Read<TPointF>(P);
            DoSetShaderVariable(LName, std::vector<TVector3D>{TVector3D(V.X, V.Y, 0, 0)});
          } else if (T == GetTypeInfo(static_cast<const TPoint3D*>(nullptr))) {
            const auto V = Read<TPoint3D>(P);
            DoSetShaderVariable(LName, std::vector<TVector3D>{TVector3D(V.X, V.Y, V.Z, 0)});
          } else if (T == GetTypeInfo(static_cast<const TVector3D*>(nullptr))) {
            DoSetShaderVariable(LName, std::vector<TVector3D>{Read<TVector3D>(P)});
          } else if (T == GetTypeInfo(static_cast<const TAlphaColorF*>(nullptr))) {
            const auto V = Read<TAlphaColorF>(P);
            DoSetShaderVariable(LName, std::vector<TVector3D>{TVector3D(V.R, V.G, V.B, V.A)});
          } else if (T == GetTypeInfo(static_cast<const TMatrix3D*>(nullptr))) {
            DoSetShaderVariableMat4(LName, Read<TMatrix3D>(P));
          } else {
            throw Exception(Format(SStructFieldNotSupported, LName));
          }
          break;
        default:
          throw Exception(Format(SStructFieldNotSupported, LName));
      }
    }
    // Advances by the record's full size to reach the next element.
    AData += LRecord->Size();
  }
  // Errors are checked once, after every field has been sent, and are reported under the top-level
  // name.
  if (HasAnyErrors()) RaiseContextException(this, SShaderVariableNotFound, AName);
}

}  // namespace vantrel
