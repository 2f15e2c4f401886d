// Geometry of the model definition tree: custom mesh, mesh, vertex group and mesh
// instance definitions, their JSON members, and the generators of normals, tangents
// and texture coordinates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "lib/defs/def_types.h"
#include "lib/utils/math.h"
#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

// Reads and writes the geometry of mesh definitions as JSON, keeps their CPU vertex and index
// buffers, and keeps an optional GPU buffer object in step with those buffers. TCustomMeshDef
// holds a vertex source, an index source, a vertex index map, a material reference and its
// instances; ToJSON writes one value array per vertex component, and FromJSON checks every array
// against the declared counts before it allocates a buffer. For a static mesh the GPU set is built
// by calls queued to the main thread, and FreeMeshBufferObject moves any deletion off other
// threads onto that thread. TMeshDef adds child meshes, a BVH for ray casts, baking of transforms
// into vertices, and generators for normals, tangents and texture coordinates. TVertexGroupDef
// keeps its own indices but takes its vertices from its owning mesh.
const char* const CPointArrays[] = {"Positions", "Normals", "Binormals", "Tangents"};
// Parallel to CPointArrays entry by entry, so ToJSON and FromJSON pair a JSON array name with its
// vertex component by the same index A; both arrays hold three values per vertex.
const TVertexFormat CPointFormats[] = {TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::BiNormal,
                                       TVertexFormat::Tangent};
// Texture coordinate arrays hold two numbers per vertex, and channel C pairs with TexFormat(C).
const char* const CTexArrays[] = {"TexCoord0", "TexCoord1", "TexCoord2", "TexCoord3"};
// Packed colour arrays hold one integer per vertex, and channel C pairs with ColorFormat(C).
const char* const CColorArrays[] = {"Color0", "Color1", "Color2", "Color3"};
// Floating-point colour arrays hold four numbers per vertex (R, G, B, A), and channel C pairs with
// ColorFFormat(C).
const char* const CColorFArrays[] = {"ColorF0", "ColorF1", "ColorF2", "ColorF3"};

// The four channels follow each other in TVertexFormat, so channel 0 gives TexCoord0 and channel 3
// gives TexCoord3; every caller here keeps AChannel below 4.
TVertexFormat TexFormat(int AChannel) { return static_cast<TVertexFormat>(int(TVertexFormat::TexCoord0) + AChannel); }
TVertexFormat ColorFormat(int AChannel) { return static_cast<TVertexFormat>(int(TVertexFormat::Color0) + AChannel); }
TVertexFormat ColorFFormat(int AChannel) {
  return static_cast<TVertexFormat>(int(TVertexFormat::ColorF0) + AChannel);
}

// An ordinal of the file that names no value: the default, and a log line.
template <class E>
E CheckedOrdinal(int32_t AValue, int ACount, E ADefault, const char* AWhat) {
  // Values in [0, ACount) map straight onto the enum. For the index format, where ACount is 2, a
  // stored 5 or -1 logs a warning and returns the default instead of throwing.
  if (AValue >= 0 && AValue < ACount) return static_cast<E>(AValue);
  Log.d("<WARNING> TCustomMeshDef.FromJSON - invalid %s %d, using default", AWhat, AValue);
  return ADefault;
}

// The numbers of a value array that must hold AComponents per vertex, or nil when it is empty.
const TJSONArray* CheckedValueArray(const TJSONObject& AVertices, const char* AName, int AVertexCount,
                                    int AComponents) {
  const TJSONValue* LValue = AVertices.GetValue(AName);
  if (!LValue) return nullptr;
  const TJSONArray& LArray = LValue->AsType<TJSONArray>();
  // An empty array counts as absent, so its component is left zero rather than failing the length
  // check below.
  if (LArray.Count() == 0) return nullptr;
  // Computed in 64 bits so a large count times four components cannot overflow int. For example,
  // 1000 vertices with 3 components need exactly 3000 values.
  const int64_t LExpected = int64_t(AVertexCount) * AComponents;
  if (LArray.Count() != LExpected)
    throw Exception(Format("invalid json data length for \"%s\" - %d values expected, but %d found", AName,
                           LExpected, LArray.Count()));
  return &LArray;
}

// The numbers of a value array as 32-bit floats (each read as a double, then rounded).
std::vector<float> ArrayFloats(const TJSONArray& AArray) {
  std::vector<float> LValues;
  LValues.reserve(size_t(AArray.Count()));
  // Each number is parsed from its text as a double and then narrowed to float.
  AArray.ForEachNumberText(
      [&](std::string_view AText) { LValues.push_back(static_cast<float>(TJSONNumber::TextToDouble(AText))); });
  return LValues;
}

// The numbers of a value array as integers (see TCustomDef::JSONNumberToInteger).
std::vector<int64_t> ArrayIntegers(const TJSONArray& AArray) {
  std::vector<int64_t> LValues;
  LValues.reserve(size_t(AArray.Count()));
  AArray.ForEachNumberText([&](std::string_view AText) { LValues.push_back(TCustomDef::JSONNumberToInteger(AText)); });
  return LValues;
}

// The bytes of a buffer given as byte text, which must fill the AExpected bytes its count
// makes: checked before the buffer is made, so that a few bytes of text cannot stand for a
// buffer of hundreds of megabytes (nor leave most of it zero).
std::vector<uint8_t> BytesText(const TJSONValue* AValue, int64_t AExpected, const char* AName) {
  std::vector<uint8_t> LBytes;
  StrToBytes(AValue->Value(), LBytes);
  // The size check runs on the decoded bytes before any caller allocates the target buffer, so a
  // short or long text throws without making a buffer.
  if (int64_t(LBytes.size()) != AExpected)
    throw Exception(Format("invalid json data length for \"%s\" - %d bytes expected, but %d found", AName, AExpected,
                           int64_t(LBytes.size())));
  return LBytes;
}

// Index i of a triangle list, read whatever the buffer's format.
inline uint32_t Idx(const TIndexBuffer& ABuffer, int AIndex) { return ABuffer.Indices(AIndex); }

// Multiplies the direction as a row vector by the upper-left 3×3 of M only, leaving out the
// translation row, so a direction is turned and scaled but never moved.
TPoint3D TransformDirection(const TPoint3D& D, const TMatrix3D& M) {
  return {D.X * M.m11 + D.Y * M.m21 + D.Z * M.m31, D.X * M.m12 + D.Y * M.m22 + D.Z * M.m32,
          D.X * M.m13 + D.Y * M.m23 + D.Z * M.m33};
}

}  // namespace

// ---------------------------------------------------------------------------
// TMeshInstanceDef

std::unique_ptr<TJSONObject> TMeshInstanceDef::ToJSON() const {
  auto LResult = TCustomDef::ToJSON();
  // The mesh reference is written only when one is set; FromJSON here does not read it back.
  if (FMeshRef) LResult->AddPair("MeshRef", FMeshRef->Id());
  // Points are stored as text with a space between the coordinates, which ReadJSONPoint3D reads
  // back.
  LResult->AddPair("Position", Point3DToStr(Position, ' '));
  LResult->AddPair("Scale", Point3DToStr(Scale, ' '));
  LResult->AddPair("RotationAngle", Point3DToStr(RotationAngle, ' '));
  LResult->AddPair("RotationCenter", Point3DToStr(RotationCenter, ' '));
  return LResult;
}

void TMeshInstanceDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // A missing position reads as the origin.
  Position = ReadJSONPoint3D(AValue, "Position", TPoint3D());
  // A missing scale is the neutral one, not a collapsed (invisible) instance.
  Scale = ReadJSONPoint3D(AValue, "Scale", TPoint3D(1, 1, 1));
  // Missing rotation members read as zero angles about the origin.
  RotationAngle = ReadJSONPoint3D(AValue, "RotationAngle", TPoint3D());
  RotationCenter = ReadJSONPoint3D(AValue, "RotationCenter", TPoint3D());
}

// ---------------------------------------------------------------------------
// TCustomMeshDef

TCustomMeshDef::TCustomMeshDef(TCustomDef* AOwner)
    : TTransformDef(AOwner),
      FVertexFormat{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0, TVertexFormat::TexCoord0,
                    TVertexFormat::BiNormal, TVertexFormat::Tangent},
      FInstances(true) {}

TCustomMeshDef::~TCustomMeshDef() {
  // Queued buffer work must not reach a definition that is gone (waits for a running one).
  TThread::RemoveQueuedEvents(this);
  // A linked external buffer is detached first, which also frees the linked wrapper set; the next
  // line frees any owned set that is still left.
  UnlinkMeshBuffer();
  // An empty holder returns at once; otherwise the set is deleted now on the main thread, or
  // queued to it.
  FreeMeshBufferObject(std::move(FBufferObject));
  FInstances.Clear();
  FOwner = nullptr;
}

// The definition takes ownership of AValue and drops the previous material reference it held.
void TCustomMeshDef::SetMaterial(TMaterialRefDef* AValue) { FMaterial.reset(AValue); }

void TCustomMeshDef::BoundingBoxChanged() {
  // The box is recomputed right away instead of waiting for the next read.
  FBoundingBoxUpdateNeeded = true;
  GetBoundingBox();
}

// Lazily recomputes the box from every vertex position transformed by FTransform and keeps the
// per-axis minimum and maximum. With an identity transform, vertices (0,0,0) and (2,-1,3) give min
// (0,-1,0) and max (2,0,3).
TBoundingBox TCustomMeshDef::GetBoundingBox() {
  if (FBoundingBoxUpdateNeeded) {
    const TVertexBuffer* LVertices = FVertexSource.get();
    // A missing or empty buffer gives the empty box rather than a box around the origin.
    if (LVertices && LVertices->Size() != 0 && LVertices->Length() > 0) {
      TPoint3D LMin = LVertices->Vertices(0) * FTransform;
      TPoint3D LMax = LMin;
      for (int I = 1; I < LVertices->Length(); ++I) {
        const TPoint3D P = LVertices->Vertices(I) * FTransform;
        LMin = {std::min(LMin.X, P.X), std::min(LMin.Y, P.Y), std::min(LMin.Z, P.Z)};
        LMax = {std::max(LMax.X, P.X), std::max(LMax.Y, P.Y), std::max(LMax.Z, P.Z)};
      }
      // Normalize is applied to the finished min/max pair before it is cached.
      FBoundingBox = TBoundingBox(LMin, LMax).Normalize();
    } else {
      FBoundingBox = TBoundingBox::Empty();
    }
    // The flag is cleared only here, so later reads return the cached box until BoundingBoxChanged
    // or an edit sets the flag again.
    FBoundingBoxUpdateNeeded = false;
  }
  return FBoundingBox;
}

// Rebuilds the format from one sample vertex. Positions, normals, binormals and tangents are
// always included, plus one texture channel per coordinate and one floating-point colour per
// colour, up to four each. A vertex with two coordinates and one colour gives those four,
// TexCoord0, TexCoord1 and ColorF0; packed colours are never chosen.
void TCustomMeshDef::SetVertexFormatByVertexData(const TVertexData* AVertex) {
  if (!AVertex) return;
  TVertexFormats LFormat{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::BiNormal,
                         TVertexFormat::Tangent};
  for (size_t I = 0; I < AVertex->TexCoords.size() && I < 4; ++I) LFormat.Include(TexFormat(int(I)));
  for (size_t I = 0; I < AVertex->Colors.size() && I < 4; ++I) LFormat.Include(ColorFFormat(int(I)));
  FVertexFormat = LFormat;
}

// ---- GPU buffer link ----------------------------------------------------------------

namespace {
// The primitive kind a new buffer set starts with when there is none to carry over.
constexpr auto CTrianglesKind = static_cast<TVantrelPrimitivesKind>(2);
}  // namespace

// Takes ownership of the set. The deletion is queued with no owner object, so a mesh destructor's
// RemoveQueuedEvents(this) does not drop it.
void FreeMeshBufferObject(std::unique_ptr<TCustomMeshBufferObject> ASet) {
  if (!ASet) return;
  // GPU objects belong to the main thread's GL context.
  if (TThread::IsMainThread()) return ASet.reset();
  TCustomMeshBufferObject* LSet = ASet.release();
  TThread::Queue(nullptr, [LSet] { delete LSet; });
}

bool TCustomMeshDef::HasGeometry() const {
  // A mesh counts as having geometry only when both buffers exist and both hold at least one
  // entry.
  return FVertexSource && FIndexSource && FVertexSource->Length() != 0 && FIndexSource->Length() != 0;
}

// ASet must not be null. All vertex components are pushed first, then the raw index bytes together
// with their byte size.
void TCustomMeshDef::PushBuffers(TCustomMeshBufferObject* ASet) const {
  if (FVertexSource) ASet->PushData(TMeshBufferComponent::All, FVertexSource.get());
  if (FIndexSource) ASet->PushData(TMeshBufferComponent::Indices, FIndexSource->Buffer(), intptr_t(FIndexSource->Size()));
}

void TCustomMeshDef::MakeBufferObject(TVantrelPrimitivesKind AKind) {
  // Without a rendering context there is no GPU copy to make.
  if (!MeshBufferObjectClass) return;
  std::unique_ptr<TCustomMeshBufferObject> LSet(CreateMeshBufferObject(nullptr));
  LSet->SetKind(AKind);
  PushBuffers(LSet.get());
  LSet->SetStaticBuffer(LSet.get());
  // std::exchange installs the new set and hands the previous one to FreeMeshBufferObject, so old
  // GPU objects are released on the main thread.
  FreeMeshBufferObject(std::exchange(FBufferObject, std::move(LSet)));
}

// The call is queued with this mesh as its owner, so the destructor's RemoveQueuedEvents(this)
// removes it if it has not run yet.
void TCustomMeshDef::QueueBufferCall(std::function<void()> AProc) { TThread::Queue(this, std::move(AProc)); }

void TCustomMeshDef::SetIsStatic(bool AValue) {
  // Turning static off frees the GPU set immediately and clears the flag; no queued call is
  // needed.
  if (!AValue) {
    FreeMeshBufferObject(std::move(FBufferObject));
    FIsStatic = false;
    return;
  }
  // A mesh that is already static and already has a set is left as it is.
  if (FIsStatic && FBufferObject) return;
  TVantrelPrimitivesKind LKind = CTrianglesKind;
  // The old set's primitive kind is carried over to the rebuild. The old set is freed in a queued
  // call placed ahead of the build call.
  if (FBufferObject) {
    LKind = FBufferObject->Kind();
    QueueBufferCall([this] { FreeMeshBufferObject(std::move(FBufferObject)); });
  }
  // Without geometry, FIsStatic is left as it was, so a later SetIsStatic(true) tries again.
  if (!HasGeometry()) return;
  FIsStatic = true;
  QueueBufferCall([this, LKind] {
    // Both flags are checked again when the call runs, because SetIsStatic(false) or
    // LinkMeshBuffer may run between queueing and running; a linked mesh keeps the set it was
    // given.
    if (FIsStatic && !FBuffersLinked) MakeBufferObject(LKind);
  });
}

void TCustomMeshDef::RefreshMeshBuffer(bool ASync) {
  // Only a static mesh that already has a set and geometry is refreshed; every other case returns
  // without queueing anything.
  if (!FIsStatic || !FBufferObject || !HasGeometry()) return;
  auto LPush = [this] {
    // What is held when the call runs; the set may be gone by then.
    if (FBufferObject && HasGeometry()) PushBuffers(FBufferObject.get());
  };
  // With ASync the push runs later on the queue; otherwise it runs now on the calling thread.
  if (ASync)
    QueueBufferCall(LPush);
  else
    LPush();
}

void TCustomMeshDef::UpdateMeshBuffer() {
  // The current set, if any, is dropped at once while its kind is kept. A rebuild is queued only
  // when the mesh is static and has geometry.
  TVantrelPrimitivesKind LKind = CTrianglesKind;
  if (FBufferObject) {
    LKind = FBufferObject->Kind();
    FreeMeshBufferObject(std::move(FBufferObject));
  }
  if (FIsStatic && HasGeometry())
    QueueBufferCall([this, LKind] {
      if (FIsStatic && !FBuffersLinked) MakeBufferObject(LKind);
    });
}

void TCustomMeshDef::LinkMeshBuffer(TCustomMeshBufferObject* ABufferObject, TVertexBuffer* AVertices,
                                    TIndexBuffer* AIndices) {
  // Any earlier link is undone first, and the owned set and buffers are dropped before the new
  // ones are taken.
  UnlinkMeshBuffer();
  FreeMeshBufferObject(std::move(FBufferObject));
  FVertexSource.reset();
  FIndexSource.reset();
  // Set before the new sources, so that queued builds, which test FBuffersLinked, do not replace
  // the wrapper made here.
  FBuffersLinked = true;
  if (MeshBufferObjectClass) {
    // The new wrapper set is bound to the caller's buffer object when one is given; with a null
    // ABufferObject it stays unbound.
    FBufferObject.reset(CreateMeshBufferObject(nullptr));
    if (ABufferObject) FBufferObject->AssignBufferObject(ABufferObject);
  }
  // The sources now refer to the caller's buffers through Borrow; UnlinkMeshBuffer resets them
  // again.
  FVertexSource.Borrow(AVertices);
  FIndexSource.Borrow(AIndices);
  FIsStatic = true;
}

void TCustomMeshDef::UnlinkMeshBuffer() {
  // Only a linked mesh is changed; otherwise the call does nothing, so the destructor can always
  // call it.
  if (!FBuffersLinked) return;
  if (FBufferObject) {
    // The assigned external object is detached from the wrapper before the wrapper is freed.
    FBufferObject->ClearAssignedBufferObject();
    FreeMeshBufferObject(std::move(FBufferObject));
  }
  // After unlinking, the mesh has no vertex or index source until new ones are set.
  FVertexSource.reset();
  FIndexSource.reset();
  FBuffersLinked = false;
}

void TCustomMeshDef::CreateVertexSource(TVertexFormats AFormat) {
  // The declared format follows the new empty buffer, unlike SetVertices, which leaves
  // FVertexFormat unchanged.
  FVertexFormat = AFormat;
  FVertexSource = std::make_unique<TVertexBuffer>(AFormat, 0);
}

void TCustomMeshDef::CreateIndexSource(TIndexFormat AFormat) {
  FIndexFormat = AFormat;
  FIndexSource = std::make_unique<TIndexBuffer>(0, AFormat);
}

void TCustomMeshDef::SetVertices(const TVertexBuffer* AVertices) {
  if (AVertices) {
    // The copy uses the source buffer's own format; FVertexFormat is not updated to match.
    FVertexSource = std::make_unique<TVertexBuffer>(AVertices->Format(), 0);
    FVertexSource->Assign(*AVertices);
  } else {
    // A null source leaves an empty buffer in the declared format rather than no buffer.
    FVertexSource = std::make_unique<TVertexBuffer>(FVertexFormat, 0);
  }
}

void TCustomMeshDef::SetIndices(const TIndexBuffer* AIndices) {
  if (AIndices) {
    // The copy uses the source's index format; FIndexFormat is not updated, and a null source
    // gives an empty buffer in FIndexFormat.
    FIndexSource = std::make_unique<TIndexBuffer>(0, AIndices->Format());
    FIndexSource->Assign(*AIndices);
  } else {
    FIndexSource = std::make_unique<TIndexBuffer>(0, FIndexFormat);
  }
}

namespace {

// Writes ACount vertices taken from AVertices starting at AIndex into buffer rows starting at
// AFirst, and only the components the buffer's format has. Texture and colour channels beyond a
// vertex's own lists are left untouched. The caller keeps AIndex + ACount within the vector.
void WriteVertices(TVertexBuffer& ABuffer, int AFirst, const std::vector<TVertexData>& AVertices, int AIndex,
                   int ACount) {
  for (int K = 0; K < ACount; ++K) {
    const TVertexData& V = AVertices[size_t(AIndex + K)];
    const int I = AFirst + K;
    if (ABuffer.HasFormat(TVertexFormat::Vertex)) ABuffer.SetVertices(I, V.Position);
    if (ABuffer.HasFormat(TVertexFormat::Normal)) ABuffer.SetNormals(I, V.Normal);
    if (ABuffer.HasFormat(TVertexFormat::BiNormal)) ABuffer.SetBiNormals(I, V.Binormal);
    if (ABuffer.HasFormat(TVertexFormat::Tangent)) ABuffer.SetTangents(I, V.Tangent);
    for (int C = 0; C < 4 && C < int(V.TexCoords.size()); ++C)
      if (ABuffer.HasFormat(TexFormat(C))) ABuffer.SetTexCoord(C, I, V.TexCoords[size_t(C)]);
    // Colours go where the buffer keeps them: floating point, else packed.
    for (int C = 0; C < 4 && C < int(V.Colors.size()); ++C) {
      if (ABuffer.HasFormat(ColorFFormat(C)))
        ABuffer.SetColorF(C, I, V.Colors[size_t(C)]);
      else if (ABuffer.HasFormat(ColorFormat(C)))
        ABuffer.SetColor(C, I, V.Colors[size_t(C)].ToAlphaColor());
    }
  }
}

}  // namespace

void TCustomMeshDef::AddVertices(const std::vector<TVertexData>& AVertices, int AIndex, int ACount) {
  // The old source is dropped first, so an empty vector leaves the mesh with no vertex source at
  // all.
  FVertexSource.reset();
  if (AVertices.empty()) return;
  // The format comes from the first element of the vector, not from AVertices[AIndex]. With AIndex
  // 10 and ACount 5, rows 0 to 4 receive elements 10 to 14.
  SetVertexFormatByVertexData(&AVertices[0]);
  FVertexSource = std::make_unique<TVertexBuffer>(FVertexFormat, ACount);
  WriteVertices(*FVertexSource, 0, AVertices, AIndex, ACount);
}

void TCustomMeshDef::AppendVertices(const std::vector<TVertexData>& AVertices, int AIndex, int ACount) {
  if (AVertices.empty()) return;
  // FVertexFormat is updated from the sample, but an existing buffer keeps its own format, so only
  // the components it already has are written.
  SetVertexFormatByVertexData(&AVertices[0]);
  int LFirst = 0;
  if (FVertexSource) {
    LFirst = FVertexSource->Length();
    FVertexSource->SetLength(LFirst + ACount);
  } else {
    FVertexSource = std::make_unique<TVertexBuffer>(FVertexFormat, ACount);
  }
  WriteVertices(*FVertexSource, LFirst, AVertices, AIndex, ACount);
}

void TCustomMeshDef::AddIndices(const std::vector<uint32_t>& AIndices, int AIndex, int ACount, int AOffset) {
  // A fresh empty buffer of FIndexFormat replaces the old one before appending, so this replaces
  // rather than adds.
  FIndexSource = std::make_unique<TIndexBuffer>(0, FIndexFormat);
  AppendIndices(AIndices, AIndex, ACount, AOffset);
}

void TCustomMeshDef::AddIndices(const std::vector<TTriangleIndex>& ATriangles, int AIndex, int ACount,
                                int AOffset) {
  FIndexSource = std::make_unique<TIndexBuffer>(0, FIndexFormat);
  AppendIndices(ATriangles, AIndex, ACount, AOffset);
}

void TCustomMeshDef::AppendIndices(const std::vector<uint32_t>& AIndices, int AIndex, int ACount, int AOffset) {
  if (!FIndexSource) FIndexSource = std::make_unique<TIndexBuffer>(0, FIndexFormat);
  const int LFirst = FIndexSource->Length();
  FIndexSource->SetLength(LFirst + ACount);
  // Each stored index is the source index minus AOffset, which rebases indices into a buffer whose
  // vertices begin at AOffset. For example, source index 105 with AOffset 100 is stored as 5.
  for (int K = 0; K < ACount; ++K)
    FIndexSource->SetIndices(LFirst + K, AIndices[size_t(AIndex + K)] - uint32_t(AOffset));
}

void TCustomMeshDef::AppendIndices(const std::vector<TTriangleIndex>& ATriangles, int AIndex, int ACount,
                                   int AOffset) {
  if (!FIndexSource) FIndexSource = std::make_unique<TIndexBuffer>(0, FIndexFormat);
  const int LFirst = FIndexSource->Length();
  // ACount counts triangles, so the buffer grows by 3 × ACount entries, the corners of each
  // triangle in order.
  FIndexSource->SetLength(LFirst + 3 * ACount);
  for (int K = 0; K < ACount; ++K)
    for (int C = 0; C < 3; ++C)
      FIndexSource->SetIndices(LFirst + 3 * K + C, ATriangles[size_t(AIndex + K)][size_t(C)] - uint32_t(AOffset));
}

std::vector<TPoint3D> TCustomMeshDef::GetVertexPositions() const {
  std::vector<TPoint3D> LResult;
  // Without a vertex source the result is an empty list.
  if (!FVertexSource) return LResult;
  LResult.resize(size_t(FVertexSource->Length()));
  for (int I = 0; I < FVertexSource->Length(); ++I) LResult[size_t(I)] = FVertexSource->Vertices(I);
  return LResult;
}

void TCustomMeshDef::AddVertexIndexMap(const TVertexIndexMap& AMap, int AOffset) {
  // An offset of zero replaces the whole map with a copy; any other offset merges into the
  // existing map.
  if (AOffset == 0) {
    FVertexIndexMap.Assign(&AMap);
    return;
  }
  AppendVertexIndexMap(AMap, AOffset);
}

// Each index is shifted by AOffset before it is added. For example, key 7 with [2, 3] and offset
// 10 adds 12 and 13 under key 7.
void TCustomMeshDef::AppendVertexIndexMap(const TVertexIndexMap& AMap, int AOffset) {
  // Source positions shared with indices appended before merge into one entry.
  for (const auto& LPair : AMap)
    for (uint32_t LIndex : LPair.Value) FVertexIndexMap.AddIndex(LPair.Key, LIndex + uint32_t(AOffset));
}

void TCustomMeshDef::SetMaterialReference(TMaterialDef* AMaterial) {
  // A null material changes nothing. Setting the reference directly means this material needs no
  // late resolve.
  if (!AMaterial) return;
  if (!FMaterial) FMaterial = std::make_unique<TMaterialRefDef>();
  FMaterial->SetId(AMaterial->Id());
  FMaterial->SetReference(AMaterial);
}

// Estimates memory use from the base size, the buffer object sizes plus their data bytes, and the
// material reference's instance size.
int64_t TCustomMeshDef::GetSize() const {
  int64_t LSize = TCustomDef::GetSize();
  if (FVertexSource) LSize += int64_t(sizeof(TVertexBuffer)) + int64_t(FVertexSource->Size());
  if (FIndexSource) LSize += int64_t(sizeof(TIndexBuffer)) + int64_t(FIndexSource->Size());
  if (FMaterial) LSize += FMaterial->InstanceSize();
  return LSize;
}

namespace {

// The declared components a buffer lacks that are written as zeros: a reader takes the
// arrays of a document only when they fill at least a sixteenth of the declared vertex
// (it reads a missing array as zeros too), so when the buffer's own components fill less,
// missing ones are added until they do.
TVertexFormats ZeroFilledComponents(const TVertexBuffer& ABuffer, TVertexFormats ADeclared) {
  // The list order fixes the order in which missing components get zero-filled: points (3 values),
  // texture coordinates (2), packed colours (1), then floating-point colours (4).
  std::vector<std::pair<TVertexFormat, int64_t>> LComponents;  // and their values a vertex
  for (TVertexFormat F : CPointFormats) LComponents.emplace_back(F, 3);
  for (int C = 0; C < 4; ++C) LComponents.emplace_back(TexFormat(C), 2);
  for (int C = 0; C < 4; ++C) LComponents.emplace_back(ColorFormat(C), 1);
  for (int C = 0; C < 4; ++C) LComponents.emplace_back(ColorFFormat(C), 4);
  const int64_t LSize = VertexSize(ADeclared);
  int64_t LBacked = 0;  // bytes of a declared vertex the arrays fill, four a value
  for (const auto& [F, N] : LComponents)
    if (ADeclared.Contains(F) && ABuffer.HasFormat(F)) LBacked += 4 * N;
  TVertexFormats LZeros;
  for (const auto& [F, N] : LComponents) {
    // For example, a declared vertex of 160 bytes whose buffer has only TexCoord0 is backed by 8
    // bytes, and 16 × 8 = 128 is below 160. Vertex, first in order, is then added, giving 20 bytes
    // and 320 ≥ 160, so the loop stops. An empty buffer adds nothing.
    if (ABuffer.Length() == 0 || LSize <= 16 * LBacked) break;
    if (!ADeclared.Contains(F) || ABuffer.HasFormat(F)) continue;
    LZeros.Include(F);
    LBacked += 4 * N;
  }
  return LZeros;
}

}  // namespace

std::unique_ptr<TJSONObject> TCustomMeshDef::ToJSON() const {
  auto LResult = TTransformDef::ToJSON();
  LResult->AddPair("IsStatic", FIsStatic);
  // The declared format is written, and it can name more components than the buffer holds; the
  // reader zero-fills those, within the one-sixteenth check.
  LResult->AddPair("VertexFormat", VertexFormatsToStr(FVertexFormat));
  const TVertexBuffer* LVertices = FVertexSource.get();
  const int LCount = LVertices ? LVertices->Length() : 0;
  LResult->AddPair("VertexCount", int64_t(LCount));
  // The writer always uses "Values" arrays, never byte text.
  LResult->AddPair("VerticesDataType", "Values");
  auto LData = std::make_unique<TJSONObject>();
  if (LVertices) {
    // These components are written as zero arrays so that the file passes FromJSON's one-sixteenth
    // check.
    const TVertexFormats LZeros = ZeroFilledComponents(*LVertices, FVertexFormat);
    const auto LWritten = [&](TVertexFormat AFormat) { return LVertices->HasFormat(AFormat) || LZeros.Contains(AFormat); };
    for (int A = 0; A < 4; ++A) {
      auto LArray = std::make_unique<TJSONArray>();
      // A component that is neither held nor zero-filled is written as an empty array, which the
      // reader treats as absent.
      if (LWritten(CPointFormats[A])) {
        for (int I = 0; I < LCount; ++I) {
          TPoint3D P(0, 0, 0);
          if (LVertices->HasFormat(CPointFormats[A]))
            std::memcpy(&P, LVertices->ComponentPtr(CPointFormats[A], I), sizeof(P));
          LArray->AddSingle(P.X);
          LArray->AddSingle(P.Y);
          LArray->AddSingle(P.Z);
        }
      }
      LData->AddPair(CPointArrays[A], std::move(LArray));
    }
    for (int C = 0; C < 4; ++C) {
      auto LArray = std::make_unique<TJSONArray>();
      if (LWritten(TexFormat(C)))
        for (int I = 0; I < LCount; ++I) {
          const TPointF T = LVertices->HasFormat(TexFormat(C)) ? LVertices->TexCoord(C, I) : TPointF(0, 0);
          LArray->AddSingle(T.X);
          LArray->AddSingle(T.Y);
        }
      LData->AddPair(CTexArrays[C], std::move(LArray));
    }
    for (int C = 0; C < 4; ++C) {
      auto LArray = std::make_unique<TJSONArray>();
      if (LWritten(ColorFormat(C)))
        for (int I = 0; I < LCount; ++I)
          LArray->AddInteger(LVertices->HasFormat(ColorFormat(C)) ? int64_t(LVertices->Color(C, I)) : 0);
      LData->AddPair(CColorArrays[C], std::move(LArray));
    }
    // Floating-point colours are kept too (four numbers per vertex), only where present.
    for (int C = 0; C < 4; ++C) {
      // Unlike the other groups, a floating-point colour channel that is not written is left out
      // entirely rather than written as an empty array.
      if (!LWritten(ColorFFormat(C))) continue;
      auto LArray = std::make_unique<TJSONArray>();
      for (int I = 0; I < LCount; ++I) {
        const TAlphaColorF F = LVertices->HasFormat(ColorFFormat(C)) ? LVertices->ColorF(C, I) : TAlphaColorF{0, 0, 0, 0};
        LArray->AddSingle(F.R);
        LArray->AddSingle(F.G);
        LArray->AddSingle(F.B);
        LArray->AddSingle(F.A);
      }
      LData->AddPair(CColorFArrays[C], std::move(LArray));
    }
  }
  LResult->AddPair("Vertices", std::move(LData));
  // The format is stored as its ordinal, which CheckedOrdinal validates on reading.
  LResult->AddPair("IndexFormat", int64_t(static_cast<int>(FIndexFormat)));
  const TIndexBuffer* LIndices = FIndexSource.get();
  LResult->AddPair("IndexCount", int64_t(LIndices ? LIndices->Length() : 0));
  LResult->AddPair("IndicesDataType", "Values");
  auto LIndexArray = std::make_unique<TJSONArray>();
  if (LIndices)
    for (int I = 0; I < LIndices->Length(); ++I) LIndexArray->AddInteger(int64_t(LIndices->Indices(I)));
  LResult->AddPair("Indices", std::move(LIndexArray));
  auto LMap = std::make_unique<TJSONObject>();
  for (const auto& LPair : FVertexIndexMap) {
    auto LList = std::make_unique<TJSONArray>();
    for (uint32_t LIndex : LPair.Value) LList->Add(int64_t(LIndex));
    // JSON object keys are text, so each key is written as a decimal string, which FromJSON parses
    // back with range checks.
    LMap->AddPair(IntToStr(LPair.Key), std::move(LList));
  }
  LResult->AddPair("VertexIndexMap", std::move(LMap));
  LResult->AddPair("FaceOrientation", int64_t(static_cast<int>(FFaceOrientation)));
  // Only the material's id is written; a missing material is written as JSON null, which FromJSON
  // skips.
  if (FMaterial)
    LResult->AddPair("Material", FMaterial->Id());
  else
    LResult->AddPair("Material", std::make_unique<TJSONNull>());
  auto LInstances = std::make_unique<TJSONArray>();
  for (TMeshInstanceDef* LInstance : FInstances) LInstances->Add(LInstance->ToJSON());
  LResult->AddPair("Instances", std::move(LInstances));
  return LResult;
}

void TCustomMeshDef::ReadIndicesFromJSON(const TJSONObject* AValue) {
  // An ordinal outside 0..1 logs a warning and falls back to UInt32.
  FIndexFormat = CheckedOrdinal(ReadJSONInteger(AValue, "IndexFormat", 0), 2, TIndexFormat::UInt32, "index format");
  const int32_t LCount = ReadJSONInteger(AValue, "IndexCount", 0);
  // With a zero or negative count, or no "Indices" member, the existing index source is left
  // untouched.
  if (LCount <= 0) return;
  const TJSONValue* LData = AValue->GetValue("Indices");
  if (!LData) return;
  // Any data type other than "Values", including a missing one, is read as byte text.
  const bool LValues = ReadJSONText(AValue, "IndicesDataType", "") == "Values" &&
                       HasJSONValue(AValue, "IndicesDataType");
  if (!LValues) {
    const std::vector<uint8_t> LBytes =
        BytesText(LData, int64_t(LCount) * (FIndexFormat == TIndexFormat::UInt16 ? 2 : 4), "Indices");
    auto LBuffer = std::make_unique<TIndexBuffer>(LCount, FIndexFormat);
    std::memcpy(LBuffer->Buffer(), LBytes.data(), LBytes.size());
    FIndexSource = std::move(LBuffer);
    return;
  }
  const TJSONArray* LArray = LData->TryAs<TJSONArray>();
  if (!LArray) throw Exception("invalid json data type for \"Indices\"");
  // The array length must equal IndexCount exactly; neither extra nor missing entries are allowed.
  if (LArray->Count() != LCount)
    throw Exception(Format("invalid json data length for \"%s\" - %d values expected, but %d found", "Indices",
                           int64_t(LCount), LArray->Count()));
  std::vector<uint32_t> LIndices(static_cast<size_t>(LCount));
  uint32_t LMax = 0;
  const std::vector<int64_t> LNumbers = ArrayIntegers(*LArray);
  for (int I = 0; I < LCount; ++I) {
    const int64_t LIndex = LNumbers[size_t(I)];
    // Each index must fit in 32 bits unsigned; a negative or larger value throws before any buffer
    // is made.
    if (LIndex < 0 || LIndex > int64_t(std::numeric_limits<uint32_t>::max()))
      throw Exception(Format("invalid vertex index %d in \"Indices\"", LIndex));
    LIndices[size_t(I)] = uint32_t(LIndex);
    LMax = std::max(LMax, uint32_t(LIndex));
  }
  // 16-bit index lists that reach past 65535 are kept whole in 32 bits.
  if (FIndexFormat == TIndexFormat::UInt16 && LMax > 0xFFFF) FIndexFormat = TIndexFormat::UInt32;
  auto LBuffer = std::make_unique<TIndexBuffer>(LCount, FIndexFormat);
  for (int I = 0; I < LCount; ++I) LBuffer->SetIndices(I, LIndices[size_t(I)]);
  FIndexSource = std::move(LBuffer);
}

void TCustomMeshDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  // The declared format is read before the vertices, because the byte length and every component
  // check below depend on it.
  FVertexFormat = StrToVertexFormats(ReadJSONString(AValue, "VertexFormat", ""));
  const int32_t LVertexCount = ReadJSONInteger(AValue, "VertexCount", 0);
  // A zero or negative count skips the vertices and leaves the existing vertex source as it is.
  if (LVertexCount > 0) {
    const bool LValues = HasJSONValue(AValue, "VerticesDataType") &&
                         ReadJSONText(AValue, "VerticesDataType", "") == "Values";
    if (const TJSONValue* LData = AValue->GetValue("Vertices")) {
      if (!LValues) {
        const std::vector<uint8_t> LBytes =
            BytesText(LData, int64_t(LVertexCount) * VertexSize(FVertexFormat), "Vertices");
        auto LBuffer = std::make_unique<TVertexBuffer>(FVertexFormat, LVertexCount);
        std::memcpy(LBuffer->Buffer(), LBytes.data(), LBytes.size());
        FVertexSource = std::move(LBuffer);
      } else {
        const TJSONObject* LObject = LData->TryAs<TJSONObject>();
        if (!LObject) throw Exception("invalid json data type for \"Vertices\"");
        // Every array checked against the count before the buffer is made, and the buffer
        // must be backed by the values: a few bytes of text cannot stand for a buffer of
        // gigabytes. A declared component without its array is kept as zeros (files leave
        // out what their writer never wrote, floating-point colours among them, and the
        // writer writes the arrays of the buffer it holds, which may have fewer components
        // than the format names), but the arrays of the declared components must hold at
        // least a sixteenth of the buffer: positions alone back the widest vertex (160
        // bytes against 12), while a large count with one array of a value a vertex is
        // refused.
        const TJSONArray* LPoints[4];
        const TJSONArray* LTexs[4];
        const TJSONArray* LColors[4];
        const TJSONArray* LColorFs[4];
        // LAny notes whether any array exists at all, even one for an undeclared component;
        // LBacked counts only declared ones.
        bool LAny = false;
        int64_t LBacked = 0;  // bytes of the buffer the arrays fill, four a value
        const auto Back = [&](const TJSONArray* AArray, TVertexFormat AFormat) {
          LAny = LAny || AArray;
          if (AArray && FVertexFormat.Contains(AFormat)) LBacked += 4 * int64_t(AArray->Count());
        };
        for (int I = 0; I < 4; ++I) {
          LPoints[I] = CheckedValueArray(*LObject, CPointArrays[I], LVertexCount, 3);
          LTexs[I] = CheckedValueArray(*LObject, CTexArrays[I], LVertexCount, 2);
          LColors[I] = CheckedValueArray(*LObject, CColorArrays[I], LVertexCount, 1);
          LColorFs[I] = CheckedValueArray(*LObject, CColorFArrays[I], LVertexCount, 4);
          Back(LPoints[I], CPointFormats[I]);
          Back(LTexs[I], TexFormat(I));
          Back(LColors[I], ColorFormat(I));
          Back(LColorFs[I], ColorFFormat(I));
        }
        const int64_t LBufferSize = int64_t(LVertexCount) * VertexSize(FVertexFormat);
        if (!LAny && LBufferSize > 0)
          throw Exception(Format("invalid json data length for \"Vertices\" - %d vertices expected, but no values found",
                                 int64_t(LVertexCount)));
        // For example, 1000 vertices of 160 bytes need 160000 bytes. A positions array of 3000
        // values backs 12000 bytes, and 16 × 12000 = 192000 passes. A lone packed colour array
        // backs 4000 bytes, and 64000 is refused.
        if (LBufferSize > 16 * LBacked)
          throw Exception(Format("invalid json data length for \"Vertices\" - %d vertices of %d bytes expected, but "
                                 "the arrays of their components hold only %d values",
                                 int64_t(LVertexCount), int64_t(VertexSize(FVertexFormat)), LBacked / 4));
        auto LBuffer = std::make_unique<TVertexBuffer>(FVertexFormat, LVertexCount);
        for (int A = 0; A < 4; ++A) {
          const TJSONArray* LArray = LPoints[A];
          // Arrays for components the format does not declare are checked above but never written.
          if (!LArray || !LBuffer->HasFormat(CPointFormats[A])) continue;
          const std::vector<float> F = ArrayFloats(*LArray);
          for (int I = 0; I < LVertexCount; ++I) {
            // Array values are grouped three at a time per vertex: entries 3I, 3I+1 and 3I+2 give
            // vertex I's coordinates.
            const TPoint3D P(F[3 * I], F[3 * I + 1], F[3 * I + 2]);
            std::memcpy(LBuffer->ComponentPtr(CPointFormats[A], I), &P, sizeof(P));
          }
        }
        for (int C = 0; C < 4; ++C) {
          const TJSONArray* LArray = LTexs[C];
          if (!LArray || !LBuffer->HasFormat(TexFormat(C))) continue;
          const std::vector<float> F = ArrayFloats(*LArray);
          for (int I = 0; I < LVertexCount; ++I) LBuffer->SetTexCoord(C, I, TPointF(F[2 * I], F[2 * I + 1]));
        }
        for (int C = 0; C < 4; ++C) {
          const TJSONArray* LArray = LColors[C];
          if (!LArray || !LBuffer->HasFormat(ColorFormat(C))) continue;
          const std::vector<int64_t> V = ArrayIntegers(*LArray);
          // Each integer is taken as a packed TAlphaColor value as it is.
          for (int I = 0; I < LVertexCount; ++I) LBuffer->SetColor(C, I, TAlphaColor(V[size_t(I)]));
        }
        for (int C = 0; C < 4; ++C) {
          const TJSONArray* LArray = LColorFs[C];
          if (!LArray || !LBuffer->HasFormat(ColorFFormat(C))) continue;
          const std::vector<float> F = ArrayFloats(*LArray);
          for (int I = 0; I < LVertexCount; ++I)
            LBuffer->SetColorF(C, I, TAlphaColorF(F[4 * I], F[4 * I + 1], F[4 * I + 2], F[4 * I + 3]));
        }
        FVertexSource = std::move(LBuffer);
      }
    }
  }
  ReadIndicesFromJSON(AValue);
  // The map is read whenever it is there, as it is written whenever the definition holds
  // one: a definition with a map and no index buffer must not lose the map on its way
  // through a file.
  if (const TJSONValue* LMapValue = AValue->GetValue("VertexIndexMap")) {
    // The map member must be a JSON object whose keys are vertex ordinals in the 32-bit unsigned
    // range; any other key throws.
    for (const TJSONPair& LPair : LMapValue->AsType<TJSONObject>()) {
      int64_t LKey = 0;
      if (!TryStrToInt64(LPair.Name(), LKey) || LKey < 0 || LKey > int64_t(std::numeric_limits<uint32_t>::max()))
        throw Exception(
            Format("unexpected value in VertexIndexMap - ordinal values expected, but \"%s\" found", LPair.Name()));
      std::vector<uint32_t> LList;
      // Each list's numbers become the indices stored under that key.
      for (int64_t LIndex : ArrayIntegers(LPair.JsonValue()->AsType<TJSONArray>())) LList.push_back(uint32_t(LIndex));
      FVertexIndexMap.Add(uint32_t(LKey), std::move(LList));
    }
  }
  // Ordinals 0 to 2 are accepted; any other value logs a warning and falls back to FrontFace.
  FFaceOrientation = CheckedOrdinal(ReadJSONInteger(AValue, "FaceOrientation", 0), 3, TFaceOrientation::FrontFace,
                                    "face orientation");
  // Only a string id creates a reference; a null or missing material leaves FMaterial as it was.
  if (const TJSONValue* LMaterial = AValue->GetValue("Material"); LMaterial && LMaterial->TryAs<TJSONString>()) {
    FMaterial = std::make_unique<TMaterialRefDef>();
    FMaterial->SetId(LMaterial->AsType<TJSONString>().Text());
    if (AModel) {
      FMaterial->SetReference(AModel->FindMaterialById(FMaterial->Id()));
      // A material not found yet is registered for late resolve with this JSON object, for a
      // material that appears later in the file.
      if (!FMaterial->Reference()) AModel->AddLateResolve(FMaterial.get(), AValue);
    }
  }
  if (const TJSONValue* LInstances = AValue->GetValue("Instances"))
    if (const TJSONArray* LArray = LInstances->TryAs<TJSONArray>())
      for (const auto& LItem : *LArray) {
        // Items that are not JSON objects are skipped without an error.
        const TJSONObject* LObject = LItem->TryAs<TJSONObject>();
        if (!LObject) continue;
        auto LInstance = std::make_unique<TMeshInstanceDef>(this);
        LInstance->FromJSON(AModel, LObject);
        // The instance is created with this mesh as its owner and handed to FInstances.
        FInstances.Add(LInstance.release());
      }
}

// ---------------------------------------------------------------------------
// TMeshDef

TMeshDef::TMeshDef(TCustomDef* AOwner) : TCustomMeshDef(AOwner) { FBoundingBoxUpdateNeeded = true; }

// Each child mesh frees its own hierarchy when it goes: the subtree is not walked here.
TMeshDef::~TMeshDef() { FBVH.reset(); }

void TMeshDef::SetVertices(const TVertexBuffer* AVertices) {
  // The hierarchy was built from the old geometry, so it is dropped before the buffers change.
  FBVH.reset();
  TCustomMeshDef::SetVertices(AVertices);
}

void TMeshDef::SetIndices(const TIndexBuffer* AIndices) {
  FBVH.reset();
  TCustomMeshDef::SetIndices(AIndices);
}

// Gathers this mesh and every mesh below it breadth first, then reverses the list so the deepest
// come first and this mesh comes last. For A with children B and C, and B with child D, the
// gathered A, B, C, D is returned as D, C, B, A.
std::vector<TMeshDef*> TMeshDef::MeshesBelowFirst() {
  std::vector<TMeshDef*> LMeshes{this};
  for (size_t I = 0; I < LMeshes.size(); ++I) LMeshes[I]->ForEachChildMesh([&](TMeshDef* AMesh) { LMeshes.push_back(AMesh); });
  std::reverse(LMeshes.begin(), LMeshes.end());
  return LMeshes;
}

void TMeshDef::AcquireBVH() {
  // Only meshes that lack a hierarchy build one; existing ones are kept.
  for (TMeshDef* LMesh : MeshesBelowFirst()) LMesh->AcquireOwnBVH();
}

void TMeshDef::AcquireOwnBVH() {
  // An existing hierarchy is kept, so after a geometry change it must be dropped first, as
  // UpdateBVH and SetVertices do.
  if (FBVH) return;
  std::vector<TPoint3D> LPositions;
  if (const TVertexBuffer* LSource = GetVertexSource()) {
    LPositions.resize(size_t(LSource->Length()));
    for (int I = 0; I < LSource->Length(); ++I) LPositions[size_t(I)] = LSource->Vertices(I);
  }
  std::vector<uint32_t> LIndices;
  if (const TIndexBuffer* LSource = GetIndexSource()) {
    LIndices.resize(size_t(LSource->Length()));
    for (int I = 0; I < LSource->Length(); ++I) LIndices[size_t(I)] = LSource->Indices(I);
  }
  // The identity matrix keeps the hierarchy in the mesh's local space; missing sources give empty
  // position or index lists.
  FBVH = std::make_unique<TBVHGeometry>(LPositions, LIndices, TMatrix3D::Identity);
  BuildBVHAccelerator(FBVH.get());
}

void TMeshDef::UpdateBVH() {
  // Only this mesh's hierarchy is reset; child meshes keep theirs, because AcquireOwnBVH returns
  // early for them.
  FBVH.reset();
  AcquireBVH();
}

void TMeshDef::ReleaseBVH() {
  // The whole subtree's hierarchies are dropped.
  for (TMeshDef* LMesh : MeshesBelowFirst()) LMesh->FBVH.reset();
}

bool TMeshDef::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TMatrix3D& AMeshMatrix,
                                const TMatrix3D& AAbsoluteMatrix, TPoint3D& AIntersection, TPoint3D& ANormal) {
  AIntersection = TPoint3D();
  ANormal = TPoint3D();
  const TVertexBuffer* LVertices = GetVertexSource();
  const TIndexBuffer* LIndices = GetIndexSource();
  if (!LVertices || !LIndices || LVertices->Size() == 0 || LIndices->Size() == 0) return false;
  // The ray is moved into mesh space with the inverse of the mesh matrix.
  const TMatrix3D LInverse = AMeshMatrix.Inverse();
  // A w of 0 keeps the direction free of the matrix's translation.
  const TVector3D LDir = TVector3D(ARayDir.X, ARayDir.Y, ARayDir.Z, 0) * LInverse;
  TRaycastData LRay;
  LRay._Set(ARayPos * LInverse, TPoint3D(LDir.X, LDir.Y, LDir.Z).Normalize(), 1000);
  const auto LAnswer = [&](const TRaycastResult& AHit) {
    // The hit point and the normal are taken back to world space, first by the mesh matrix and
    // then by the absolute matrix; the normal uses w = 0 and is normalized.
    AIntersection = AHit.Point * AMeshMatrix * AAbsoluteMatrix;
    const TVector3D N = TVector3D(AHit.Normal.X, AHit.Normal.Y, AHit.Normal.Z, 0) * AMeshMatrix * AAbsoluteMatrix;
    ANormal = TPoint3D(N.X, N.Y, N.Z).Normalize();
  };
  TRaycastResult LHit;
  if (FBVH) {
    // With a hierarchy, its single answer is used and the triangle loop below is skipped.
    if (!FBVH->Raycast(LRay, LHit)) return false;
    LAnswer(LHit);
    return true;
  }
  TRaycastResult LBoxHit;
  // Without a hierarchy, a miss on the cached bounding box ends the test before any triangle is
  // tried.
  if (!TAABB::FromBoundingBox(GetBoundingBox()).Raycast(LRay, LBoxHit)) return false;
  bool LResult = false;
  // Starting value for the nearest distance; hits at or beyond it are ignored.
  float LBest = 100000;
  const int LCount = LVertices->Length();
  for (int T = 0; T < LIndices->Length() / 3; ++T) {
    const uint32_t I0 = LIndices->Indices(3 * T), I1 = LIndices->Indices(3 * T + 1), I2 = LIndices->Indices(3 * T + 2);
    // Triangles with an index past the vertex count are skipped rather than read.
    if (I0 >= uint32_t(LCount) || I1 >= uint32_t(LCount) || I2 >= uint32_t(LCount)) continue;
    // The corners are passed in reverse index order (I2, I1, I0).
    const TTriangle LTriangle(LVertices->Vertices(int(I2)), LVertices->Vertices(int(I1)), LVertices->Vertices(int(I0)));
    // Only hits in front of the ray origin that are nearer than the best so far replace the
    // answer, so the nearest triangle wins.
    if (!LTriangle.Raycast(LRay, &LHit) || LHit.T < 0 || LHit.T >= LBest) continue;
    LAnswer(LHit);
    LBest = LHit.T;
    LResult = true;
  }
  return LResult;
}

void TMeshDef::ForEachChildMesh(const std::function<void(TMeshDef*)>& AProc) const {
  if (!FChildren) return;
  // Children that are not meshes are passed over.
  for (TTransformDef* LChild : *FChildren)
    if (auto* LMesh = dynamic_cast<TMeshDef*>(LChild)) AProc(LMesh);
}

// True when the counter of vertex group children is positive.
bool TMeshDef::HasVertexGroups() const { return FVertexGroupChildren > 0; }

void TMeshDef::SetIsStatic(bool AValue) {
  TCustomMeshDef::SetIsStatic(AValue);
  // The static setting is passed down to every child mesh.
  ForEachChildMesh([AValue](TMeshDef* AMesh) { AMesh->SetIsStatic(AValue); });
}

void TMeshDef::AddMesh(TMeshDef* AMesh) {
  AddChild(AMesh);
  // The vertex-group render flag is recomputed after each change of children.
  FRenderByVertexGroups = HasVertexGroups();
}

void TMeshDef::RemoveMesh(TMeshDef* AMesh) {
  RemoveChild(AMesh);
  FRenderByVertexGroups = HasVertexGroups();
}

TMeshDef* TMeshDef::FindMeshById(std::string_view AName, bool AThrowException) const {
  TTransformDef* LFound = FindChildById(AName, AThrowException);
  if (!LFound) return nullptr;
  // A child found by id that is not a mesh throws when AThrowException is set, and otherwise
  // returns null like a miss.
  if (auto* LMesh = dynamic_cast<TMeshDef*>(LFound)) return LMesh;
  if (AThrowException)
    throw Exception(Format("transform with id \"%s\" found, but not a mesh node", std::string(AName)));
  return nullptr;
}

void TMeshDef::ApplyToMeshData(TMeshData* AData) {
  if (!AData || !FVertexSource) return;
  DirtyHackApplyMeshDataBuffers(AData, FVertexSource.get(), FIndexSource.get());
  // Indices are copied, and normals and tangents generated, only when there is an index source and
  // a non-empty vertex buffer.
  if (!FIndexSource || AData->VertexBuffer().Size() == 0) return;
  AData->IndexBuffer().Assign(*FIndexSource);
  TVertexBuffer& LBuffer = AData->VertexBuffer();
  if (LBuffer.Length() < 1) return;
  // Vertex 0 serves as a marker: a zero normal there (within 1e-7) is taken to mean no normals
  // were given, so face normals are computed; tangents are tested the same way.
  if (LBuffer.HasFormat(TVertexFormat::Normal) && IsZeroPoint3D(LBuffer.Normals(0), 1e-7f))
    AData->CalcFaceNormals(true);
  if (LBuffer.HasFormat(TVertexFormat::Tangent) && IsZeroPoint3D(LBuffer.Tangents(0), 1e-7f))
    CalcTangentBinormals(AData);
}

void TMeshDef::ApplyFromMeshData(const TMeshData* AData) {
  if (!AData) return;
  SetVertices(&AData->VertexBuffer());
  SetIndices(&AData->IndexBuffer());
  BoundingBoxChanged();
}

void TMeshDef::ApplyToMeshDef(TMeshDef* ADef, TCopyVertexOptions AOptions) const {
  if (!ADef) return;
  // The target's hierarchy no longer matches once its geometry is replaced, so it is dropped
  // first.
  ADef->ReleaseBVH();
  // The target's map is only cleared when this mesh has one; this mesh's map is not copied.
  if (!FVertexIndexMap.IsEmpty()) ADef->VertexIndexMap().Clear();
  ADef->SetVertices(GetVertexSource());
  ADef->SetIndices(GetIndexSource());
  TVertexBuffer* LBuffer = ADef->GetVertexSource();
  if (LBuffer && LBuffer->HasFormat(TVertexFormat::Vertex))
    for (int I = 0; I < LBuffer->Length(); ++I) {
      TPoint3D P = LBuffer->Vertices(I);
      // The swaps are applied in order YZ, YX, XZ. All three on (1,2,3) give (1,3,2), then
      // (3,1,2), then (2,1,3); normals are left as they were.
      if (AOptions.Contains(TCopyVertexOption::ExchangeYZ)) std::swap(P.Y, P.Z);
      if (AOptions.Contains(TCopyVertexOption::ExchangeYX)) std::swap(P.Y, P.X);
      if (AOptions.Contains(TCopyVertexOption::ExchangeXZ)) std::swap(P.X, P.Z);
      LBuffer->SetVertices(I, P);
    }
  ADef->BoundingBoxChanged();
  // A static target draws from its GPU copy: it takes the new geometry too.
  ADef->UpdateMeshBuffer();
}

void TMeshDef::ApplyTransformationMatrixToVertices(const TMatrix3D& ATransform, bool AModifyVertices) {
  // An all-zero transform is treated as identity, so combining with it does not collapse the mesh.
  if (IsZeroMatrix3D(FTransform)) FTransform = TMatrix3D::Identity;
  const TMatrix3D C = FTransform * ATransform;
  // Without baking, only the combined matrix is stored and the vertices are left as they are.
  if (!AModifyVertices) {
    FTransform = C;
    return;
  }
  // Child meshes get the combined matrix C baked in, which includes this mesh's own transform.
  ForEachChildMesh([&C](TMeshDef* AMesh) { AMesh->ApplyTransformationMatrixToVertices(C, true); });
  TVertexBuffer* LBuffer = FVertexSource.get();
  if (LBuffer && LBuffer->Length() > 0) {
    // Normals follow the inverse transpose, so they stay perpendicular under non-uniform scale.
    const TMatrix3D LInverse = C.Inverse();
    TMatrix3D LNormalMatrix = TMatrix3D::Identity;
    for (int R = 0; R < 3; ++R)
      for (int K = 0; K < 3; ++K) LNormalMatrix.m[R][K] = LInverse.m[K][R];
    for (int I = 0; I < LBuffer->Length(); ++I) {
      if (LBuffer->HasFormat(TVertexFormat::Vertex)) LBuffer->SetVertices(I, LBuffer->Vertices(I) * C);
      if (LBuffer->HasFormat(TVertexFormat::Normal))
        LBuffer->SetNormals(I, TransformDirection(LBuffer->Normals(I), LNormalMatrix).Normalize());
      if (LBuffer->HasFormat(TVertexFormat::Tangent))
        LBuffer->SetTangents(I, TransformDirection(LBuffer->Tangents(I), C).Normalize());
      if (LBuffer->HasFormat(TVertexFormat::BiNormal))
        LBuffer->SetBiNormals(I, TransformDirection(LBuffer->BiNormals(I), C).Normalize());
    }
  }
  // Reset to identity once C is baked in, so the transform is not applied a second time.
  FTransform = TMatrix3D::Identity;
  BoundingBoxChanged();
}

void TMeshDef::MoveVerticesToPivot() {
  // The centre covers this mesh and all child meshes, and the translation moves it to the origin.
  // A box from (2,0,0) to (4,2,2) has centre (3,1,1) and is moved by (-3,-1,-1).
  const TPoint3D LCenter = GetCombinedBoundingBox().CenterPoint();
  ApplyTransformationMatrixToVertices(TMatrix3D::CreateTranslation(-LCenter), true);
}

TBoundingBox TMeshDef::GetCombinedBoundingBox() {
  TBoundingBox R = GetBoundingBox();
  ForEachChildMesh([&R](TMeshDef* AMesh) {
    const TBoundingBox B = AMesh->GetCombinedBoundingBox();
    // An empty own box is replaced by the child's box; otherwise the two are joined.
    R = R.IsEmpty(0.0001f) ? B : R.Union(B);
  });
  return R;
}

T3DPolygon TMeshDef::To3D(const TPolygon& APoly) {
  T3DPolygon LResult(APoly.size());
  // Each 2D point becomes a 3D point on the z = 0 plane.
  for (size_t I = 0; I < APoly.size(); ++I) LResult[I] = TPoint3D(APoly[I].X, APoly[I].Y, 0);
  return LResult;
}

// Triangulates the polygon as a fan from corner 0, and every triangle gets three new, unshared
// vertices. A pentagon (N = 5) gives triangles (0,1,2), (0,2,3) and (0,3,4): 9 vertices and 9
// indices.
void TMeshDef::AddPolygon(const T3DPolygon& APoly, const TPolygon& ATexCoords, const T3DPolygon& ANormals) {
  const int N = int(APoly.size());
  if (N < 3) throw Exception("invalid polygon length - at least 3 vertices needed");
  if (!ATexCoords.empty() && int(ATexCoords.size()) != N)
    throw Exception(
        "invalid polygon texture coordinates length - number of texture coordinates not equal to number of vertices");
  if (!ANormals.empty() && int(ANormals.size()) != N)
    throw Exception("invalid polygon normals length - number of normals not equal to number of vertices");
  if (!FVertexSource) FVertexSource = std::make_unique<TVertexBuffer>(FVertexFormat, 0);
  if (!FIndexSource) FIndexSource = std::make_unique<TIndexBuffer>(0, FIndexFormat);
  TVertexBuffer& LVertices = *FVertexSource;
  const int LFirstVertex = LVertices.Length();
  const int LFirstIndex = FIndexSource->Length();
  // Three new vertices and three new indices per fan triangle.
  const int LNew = 3 * (N - 2);
  LVertices.SetLength(LFirstVertex + LNew);
  FIndexSource->SetLength(LFirstIndex + LNew);
  const bool LHasNormals = LVertices.HasFormat(TVertexFormat::Normal);
  for (int J = 1; J <= N - 2; ++J) {
    const int LCorners[3] = {0, J, J + 1};
    const int LBase = LFirstVertex + 3 * (J - 1);
    for (int K = 0; K < 3; ++K) {
      const int V = LBase + K;
      if (LVertices.HasFormat(TVertexFormat::Vertex)) LVertices.SetVertices(V, APoly[size_t(LCorners[K])]);
      if (!ATexCoords.empty() && LVertices.HasFormat(TVertexFormat::TexCoord0))
        LVertices.SetTexCoord0(V, ATexCoords[size_t(LCorners[K])]);
      if (!ANormals.empty() && LHasNormals) LVertices.SetNormals(V, ANormals[size_t(LCorners[K])]);
      FIndexSource->SetIndices(LFirstIndex + 3 * (J - 1) + K, uint32_t(V));
    }
    // With no normals given, each triangle gets one flat normal from its three corners on all
    // three of its vertices.
    if (ANormals.empty() && LHasNormals) {
      const TPoint3D LNormal = GetNormalVectorFromPoints(APoly[0], APoly[size_t(J)], APoly[size_t(J + 1)]);
      for (int K = 0; K < 3; ++K) LVertices.SetNormals(LBase + K, LNormal);
    }
  }
  // Setting the flag makes the box used below include the new vertices.
  FBoundingBoxUpdateNeeded = true;
  // Without given texture coordinates, only the new vertices get generated coordinates.
  if (ATexCoords.empty()) CalcTextureCoordinates(LFirstVertex, LVertices.Length() - 1);
}

int64_t TMeshDef::GetSize() const {
  int64_t LSize = TCustomMeshDef::GetSize();
  if (FChildren)
    for (TTransformDef* LChild : *FChildren) LSize += int64_t(sizeof(*FChildren)) + LChild->GetSize();
  return LSize;
}

void TMeshDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  TCustomMeshDef::FromJSON(AModel, AValue);
  // Child meshes are read from the "Meshes" member after this mesh's own members.
  ReadChildArray(AModel, AValue->GetValue("Meshes"));
  FRenderByVertexGroups = HasVertexGroups();
}

// ---------------------------------------------------------------------------
// Normals, tangents and texture coordinates

void TMeshDef::CalcTextureCoordinates() {
  // An empty buffer gives a stop index of -1, below the start, so nothing is written.
  if (FVertexSource) CalcTextureCoordinates(0, FVertexSource->Length() - 1);
}

void TMeshDef::CalcTextureCoordinates(int AStartIdx, int AStopIdx) {
  if (FVertexSource) CalcTextureCoordinates(FVertexSource.get(), GetBoundingBox(), AStartIdx, AStopIdx);
}

void TMeshDef::CalcTextureCoordinates(TVertexBuffer* AVertexBuffer, const TBoundingBox& ABoundingBox,
                                      int AStartIdx, int AStopIdx) {
  // Nothing is written without TexCoord0 in the format or with an empty range.
  if (!AVertexBuffer || AStopIdx < AStartIdx || !AVertexBuffer->HasFormat(TVertexFormat::TexCoord0)) return;
  constexpr double CPi = 3.141592653589793;
  const TPoint3D C = ABoundingBox.CenterPoint();
  for (int I = std::max(AStartIdx, 0); I <= AStopIdx && I < AVertexBuffer->Length(); ++I) {
    const TPoint3D D = (AVertexBuffer->Vertices(I) - C).Normalize();
    // Maps the direction from the box centre onto [0,1] with u = asin(x)/π + 0.5 and v = asin(y)/π
    // + 0.5. A vertex straight along +X from the centre gives u = 1 and v = 0.5.
    AVertexBuffer->SetTexCoord0(I, TPointF(float(std::asin(double(D.X)) / CPi + 0.5),
                                           float(std::asin(double(D.Y)) / CPi + 0.5)));
  }
}

void TMeshDef::CalcFaceNormals(bool PropagateFaceNormalsToVertices, bool ASubMeshes) {
  if (ASubMeshes)
    ForEachChildMesh([&](TMeshDef* AMesh) { AMesh->CalcFaceNormals(PropagateFaceNormalsToVertices, true); });
  if (!FIndexSource || !FVertexSource) return;
  TVertexBuffer& LVertices = *FVertexSource;
  const TIndexBuffer& LIndices = *FIndexSource;
  const int LCount = LIndices.Length() / 3;
  FFaceNormals.assign(size_t(LCount), TPoint3D());
  for (int T = 0; T < LCount; ++T) {
    const uint32_t I0 = Idx(LIndices, 3 * T), I1 = Idx(LIndices, 3 * T + 1), I2 = Idx(LIndices, 3 * T + 2);
    const TPoint3D P0 = LVertices.Vertices(int(I0)), P1 = LVertices.Vertices(int(I1)),
                   P2 = LVertices.Vertices(int(I2));
    // The face normal is (P1 − P0) × (P1 − P2), normalized.
    const TPoint3D N = (P1 - P0).CrossProduct(P1 - P2).Normalize();
    FFaceNormals[size_t(T)] = N;
    // When propagating, a vertex shared by several triangles keeps the normal of the last triangle
    // that writes it.
    if (PropagateFaceNormalsToVertices && LVertices.HasFormat(TVertexFormat::Normal)) {
      LVertices.SetNormals(int(I0), N);
      LVertices.SetNormals(int(I2), N);
      LVertices.SetNormals(int(I1), N);
    }
  }
}

void TMeshDef::CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon, bool ASubMeshes) {
  if (ASubMeshes)
    ForEachChildMesh([&](TMeshDef* AMesh) { AMesh->CalcSmoothNormals(AMethod, AWeldEpsilon, true); });
  if (!FIndexSource || !FVertexSource) return;
  // Face normals are recomputed for this mesh and the meshes below it without touching their
  // vertex normals.
  CalcFaceNormals(false, true);
  TVertexBuffer& LVertices = *FVertexSource;
  if (!LVertices.HasFormat(TVertexFormat::Normal)) return;
  const TIndexBuffer& LIndices = *FIndexSource;
  const int LTriangles = LIndices.Length() / 3;
  const int LVertexCount = LVertices.Length();
  std::vector<TPoint3D> LNormals(static_cast<size_t>(LVertexCount));
  switch (AMethod) {
    case TMeshDefCalculateNormalMethod::cnmDefault:
      // Each vertex sums the face normals of every triangle with a corner within AWeldEpsilon of
      // its position, so split vertices at one position get the same normal. The cost is vertices
      // × triangles × 3 distance tests.
      for (int V = 0; V < LVertexCount; ++V) {
        const TPoint3D P = LVertices.Vertices(V);
        TPoint3D S;
        for (int T = 0; T < LTriangles; ++T)
          for (int K = 0; K < 3; ++K)
            if (LVertices.Vertices(int(Idx(LIndices, 3 * T + K))).Distance(P) <= AWeldEpsilon)
              S += FFaceNormals[size_t(T)];
        LNormals[size_t(V)] = S.Normalize();
      }
      break;
    case TMeshDefCalculateNormalMethod::cnmFastest:
      // Sums by index only; the weld distance is not used here.
      for (int T = 0; T < LTriangles; ++T)
        for (int K = 0; K < 3; ++K) LNormals[Idx(LIndices, 3 * T + K)] += FFaceNormals[size_t(T)];
      for (TPoint3D& N : LNormals) N = N.Normalize();
      break;
    // Corners are grouped by vertex index and by face normal rounded to a grid of 1/AWeldEpsilon.
    // Each group's sum is normalized before it is added to its vertex, so triangles with nearly
    // equal normals count once. With an epsilon of 0.01 the scale is 100, and (0, 0.004, 1) and
    // (0, 0, 1) share key (0, 0, 100).
    case TMeshDefCalculateNormalMethod::cnmSlowest: {
      const double LScale = AWeldEpsilon > 0 ? 1.0 / AWeldEpsilon : 10000.0;
      struct TKeyHash {
        size_t operator()(const std::array<int64_t, 4>& K) const {
          // Mixes the four key parts into one hash.
          return std::hash<int64_t>()(K[0] * 73856093 ^ K[1] * 19349663 ^ K[2] * 83492791 ^ K[3]);
        }
      };
      std::unordered_map<std::array<int64_t, 4>, size_t, TKeyHash> LKeys;
      std::vector<std::pair<uint32_t, TPoint3D>> LSums;
      for (int T = 0; T < LTriangles; ++T) {
        const TPoint3D N = FFaceNormals[size_t(T)];
        const int64_t RX = int64_t(std::nearbyint(N.X * LScale)), RY = int64_t(std::nearbyint(N.Y * LScale)),
                      RZ = int64_t(std::nearbyint(N.Z * LScale));
        for (int K = 0; K < 3; ++K) {
          const uint32_t V = Idx(LIndices, 3 * T + K);
          const auto [LIt, LNew] = LKeys.try_emplace({int64_t(V), RX, RY, RZ}, LSums.size());
          if (LNew)
            LSums.emplace_back(V, N);
          else
            LSums[LIt->second].second += N;
        }
      }
      for (const auto& [V, S] : LSums) LNormals[V] += S.Normalize();
      for (TPoint3D& N : LNormals) N = N.Normalize();
      break;
    }
  }
  // Every vertex normal is overwritten, including those of vertices that no triangle uses, which
  // end up with the normal of a zero sum.
  for (int V = 0; V < LVertexCount; ++V) LVertices.SetNormals(V, LNormals[size_t(V)]);
}

void TMeshDef::CalcTangentBinormals(TVertexBuffer* AVertexBuffer, const TIndexBuffer* AIndexBuffer) {
  if (!AVertexBuffer || !AIndexBuffer) return;
  TVertexBuffer& B = *AVertexBuffer;
  // All three of normals, tangents and binormals must be in the format, or nothing is written.
  if (!B.HasFormat(TVertexFormat::Normal) || !B.HasFormat(TVertexFormat::Tangent) ||
      !B.HasFormat(TVertexFormat::BiNormal))
    return;
  const bool LHasUV = B.HasFormat(TVertexFormat::TexCoord0);
  for (int T = 0; T < AIndexBuffer->Length() / 3; ++T) {
    const int I[3] = {int(Idx(*AIndexBuffer, 3 * T)), int(Idx(*AIndexBuffer, 3 * T + 1)),
                      int(Idx(*AIndexBuffer, 3 * T + 2))};
    const TPoint3D E1 = B.Vertices(I[1]) - B.Vertices(I[0]);
    const TPoint3D E2 = B.Vertices(I[2]) - B.Vertices(I[0]);
    const TPointF U0 = LHasUV ? B.TexCoord0(I[0]) : TPointF();
    const TPointF D1 = LHasUV ? B.TexCoord0(I[1]) - U0 : TPointF();
    const TPointF D2 = LHasUV ? B.TexCoord0(I[2]) - U0 : TPointF();
    const float LDet = float(double(D1.X) * D2.Y - double(D1.Y) * D2.X);
    // Degenerate texture coordinates, or a buffer without TexCoord0, give a determinant of 0 and
    // so zero tangent and binormal vectors.
    const float R = LDet != 0 ? 1.0f / LDet : 0.0f;
    const TPoint3D LTangent = (E1 * D2.Y - E2 * D1.Y) * R;
    // For example, edges (1,0,0) and (0,1,0) with UV steps (1,0) and (0,1) give a determinant of
    // 1, tangent (1,0,0) and binormal (0,1,0).
    const TPoint3D LBinormal = (E2 * D1.X - E1 * D2.X) * R;
    // The vectors are not averaged or normalized; a shared vertex keeps those of the last triangle
    // that writes it.
    for (int K = 0; K < 3; ++K) {
      B.SetTangents(I[K], LTangent);
      B.SetBiNormals(I[K], LBinormal);
    }
  }
}

void TMeshDef::CalcTangentBinormals(bool ASubMeshes) {
  // Child meshes are processed before this mesh when ASubMeshes is set.
  if (ASubMeshes) ForEachChildMesh([](TMeshDef* AMesh) { AMesh->CalcTangentBinormals(true); });
  CalcTangentBinormals(FVertexSource.get(), FIndexSource.get());
}

void TMeshDef::CalcTangentBinormals(TMeshData* AData) {
  if (AData) CalcTangentBinormals(&AData->VertexBuffer(), &AData->IndexBuffer());
}

// ---------------------------------------------------------------------------
// TVertexGroupDef

TVertexGroupDef::TVertexGroupDef(TCustomDef* AOwner) : TMeshDef(AOwner) {
  auto* LOwner = dynamic_cast<TCustomMeshDef*>(AOwner);
  // The group takes its index format from an owner that is a custom mesh, or UInt32 otherwise, and
  // starts with an empty index buffer of its own.
  CreateIndexSource(LOwner ? LOwner->IndexFormat() : TIndexFormat::UInt32);
}

TVertexBuffer* TVertexGroupDef::GetVertexSource() const {
  // A group without an owner has no vertices.
  if (!FOwner) return nullptr;
  auto* LOwner = dynamic_cast<TCustomMeshDef*>(FOwner);
  // An owner that is not a custom mesh raises an invalid cast instead of returning null.
  if (!LOwner) RaiseInvalidCast();
  return LOwner->GetVertexSource();
}

void TVertexGroupDef::ApplyToMeshData(TMeshData* AData) {
  // Only the group's own indices are handed over; the vertices come from the owning mesh.
  if (AData) DirtyHackApplyMeshDataBuffers(AData, nullptr, FIndexSource.get());
}

void TVertexGroupDef::FromJSON(TModelDef* AModel, const TJSONObject* AValue) {
  // The mesh reading already reads the group's index members.
  TMeshDef::FromJSON(AModel, AValue);
}

}  // namespace vantrel
