// Mesh geometry as the scene and the renderers hand it around: interleaved vertex
// buffers whose layout is chosen per mesh, 16- or 32-bit index buffers, and the mesh
// data that pairs them with normals, tangents, a cached bounding box and ray casts.
// TCustomMesh is the 3D control that draws one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/fmx/classes.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/types.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/set.h"

namespace vantrel {

class TContext3D;
class TMaterial;
class TMaterialSource;

// The components a vertex may hold. They are stored interleaved in this order.
enum class TVertexFormat : uint8_t {
  Vertex,     // TPoint3D, 12 bytes
  Normal,     // TPoint3D, 12 bytes
  Color0,     // TAlphaColor, 4 bytes each
  Color1,
  Color2,
  Color3,
  ColorF0,    // TAlphaColorF, 16 bytes each
  ColorF1,
  ColorF2,
  ColorF3,
  TexCoord0,  // TPointF, 8 bytes each
  TexCoord1,
  TexCoord2,
  TexCoord3,
  BiNormal,   // TPoint3D, 12 bytes
  Tangent,    // TPoint3D, 12 bytes
};
using TVertexFormats = TSet<TVertexFormat>;
inline constexpr int VertexFormatCount = 16;

// Bytes of one component.
int VertexFormatSize(TVertexFormat AFormat);
// Bytes of one vertex of the given layout.
int VertexSize(TVertexFormats AFormats);
// Byte offset of AFormat inside a vertex; -1 when the layout does not hold it.
int VertexFormatOffset(TVertexFormats AFormats, TVertexFormat AFormat);

// One component of a vertex layout and where it sits in a vertex.
struct TVertexElement {
  TVertexFormat Format = TVertexFormat::Vertex;
  int Offset = 0;
};

// A vertex layout as the context reads it: the present components in storage order.
class TVertexDeclaration : public std::vector<TVertexElement> {
 public:
  using std::vector<TVertexElement>::vector;
};

// The layout of the given components, with their offsets.
TVertexDeclaration GetVertexDeclarations(TVertexFormats AFormats);

// ---------------------------------------------------------------------------

// Vertices stored interleaved, one record of VertexSize() bytes per vertex. Only the
// components of the layout can be read or written; asking for another one raises
// EArgumentException, and a vertex index outside 0..Length-1 raises EListError.
// Changing Length keeps the vertices that remain (new ones are zero).
class TVertexBuffer {
 public:
  explicit TVertexBuffer(TVertexFormats AFormat, int ALength = 0);

  TVertexFormats Format() const { return FFormat; }
  const TVertexDeclaration& GetVertexDeclarations() const { return FDeclarations; }
  int Length() const { return FLength; }
  void SetLength(int AValue);
  // Bytes of one vertex and of the whole buffer.
  int VertexSize() const { return FVertexSize; }
  size_t Size() const { return FData.size(); }
  // The raw bytes (nullptr while empty).
  const uint8_t* Buffer() const { return FData.empty() ? nullptr : FData.data(); }
  uint8_t* Buffer() {
    ++FVersion;
    return FData.empty() ? nullptr : FData.data();
  }
  bool HasFormat(TVertexFormat AFormat) const { return FFormat.Contains(AFormat); }
  // Byte offset of the component in a vertex; -1 when absent.
  int Offset(TVertexFormat AFormat) const { return FOffsets[static_cast<int>(AFormat)]; }

  // Takes layout and contents of ASource.
  void Assign(const TVertexBuffer& ASource);

  TPoint3D Vertices(int AIndex) const { return Get<TPoint3D>(TVertexFormat::Vertex, AIndex); }
  void SetVertices(int AIndex, const TPoint3D& AValue) { Set(TVertexFormat::Vertex, AIndex, AValue); }
  TPoint3D Normals(int AIndex) const { return Get<TPoint3D>(TVertexFormat::Normal, AIndex); }
  void SetNormals(int AIndex, const TPoint3D& AValue) { Set(TVertexFormat::Normal, AIndex, AValue); }
  TPoint3D BiNormals(int AIndex) const { return Get<TPoint3D>(TVertexFormat::BiNormal, AIndex); }
  void SetBiNormals(int AIndex, const TPoint3D& AValue) { Set(TVertexFormat::BiNormal, AIndex, AValue); }
  TPoint3D Tangents(int AIndex) const { return Get<TPoint3D>(TVertexFormat::Tangent, AIndex); }
  void SetTangents(int AIndex, const TPoint3D& AValue) { Set(TVertexFormat::Tangent, AIndex, AValue); }
  // AChannel 0..3 selects Color0..Color3, ColorF0..ColorF3, TexCoord0..TexCoord3.
  TAlphaColor Color(int AChannel, int AIndex) const;
  void SetColor(int AChannel, int AIndex, TAlphaColor AValue);
  TAlphaColorF ColorF(int AChannel, int AIndex) const;
  void SetColorF(int AChannel, int AIndex, const TAlphaColorF& AValue);
  TPointF TexCoord(int AChannel, int AIndex) const;
  void SetTexCoord(int AChannel, int AIndex, const TPointF& AValue);
  TAlphaColor Color0(int AIndex) const { return Color(0, AIndex); }
  void SetColor0(int AIndex, TAlphaColor AValue) { SetColor(0, AIndex, AValue); }
  TPointF TexCoord0(int AIndex) const { return TexCoord(0, AIndex); }
  void SetTexCoord0(int AIndex, const TPointF& AValue) { SetTexCoord(0, AIndex, AValue); }

  // The address of a component of a vertex, for code that fills buffers in bulk.
  // Writing through it is fine; the buffer counts the access as a change.
  void* ComponentPtr(TVertexFormat AFormat, int AIndex);
  const void* ComponentPtr(TVertexFormat AFormat, int AIndex) const;
  TPoint3D* VerticesPtr(int AIndex) { return static_cast<TPoint3D*>(ComponentPtr(TVertexFormat::Vertex, AIndex)); }
  TPoint3D* NormalsPtr(int AIndex) { return static_cast<TPoint3D*>(ComponentPtr(TVertexFormat::Normal, AIndex)); }
  TPointF* TexCoord0Ptr(int AIndex) { return static_cast<TPointF*>(ComponentPtr(TVertexFormat::TexCoord0, AIndex)); }

  // Raised by every write or length change; caches derived from the contents (the
  // mesh's bounding box) compare it.
  uint64_t Version() const { return FVersion; }

 private:
  template <class T>
  T Get(TVertexFormat AFormat, int AIndex) const {
    T LValue;
    std::memcpy(&LValue, ComponentPtr(AFormat, AIndex), sizeof(T));
    return LValue;
  }
  template <class T>
  void Set(TVertexFormat AFormat, int AIndex, const T& AValue) {
    std::memcpy(ComponentPtr(AFormat, AIndex), &AValue, sizeof(T));
  }

  TVertexFormats FFormat;
  TVertexDeclaration FDeclarations;
  int FOffsets[VertexFormatCount];
  int FVertexSize = 0;
  int FLength = 0;
  std::vector<uint8_t> FData;
  uint64_t FVersion = 0;
};

// ---------------------------------------------------------------------------

enum class TIndexFormat : uint8_t { UInt16, UInt32 };

// Triangle (or line, point) indices, 16 or 32 bits each. An index outside 0..Length-1
// raises EListError; a value that does not fit the format raises
// EArgumentOutOfRangeException instead of being cut to its low bits.
class TIndexBuffer {
 public:
  explicit TIndexBuffer(int ALength = 0, TIndexFormat AFormat = TIndexFormat::UInt16);

  TIndexFormat Format() const { return FFormat; }
  // Bytes of one index.
  int IndexSize() const { return FFormat == TIndexFormat::UInt16 ? 2 : 4; }
  int Length() const { return FLength; }
  // Keeps the indices that remain; new ones are zero.
  void SetLength(int AValue);
  size_t Size() const { return FData.size(); }
  const uint8_t* Buffer() const { return FData.empty() ? nullptr : FData.data(); }
  uint8_t* Buffer() { return FData.empty() ? nullptr : FData.data(); }
  void Assign(const TIndexBuffer& ASource);

  uint32_t Indices(int AIndex) const;
  void SetIndices(int AIndex, uint32_t AValue);

 private:
  TIndexFormat FFormat;
  int FLength = 0;
  std::vector<uint8_t> FData;
};

// ---------------------------------------------------------------------------

// How CalcSmoothNormals joins the faces around a vertex.
enum class TCalculateNormalMethod : uint8_t {
  // Faces meeting at the vertex's position (within the weld distance), whatever
  // vertices they use there.
  Default,
  // Faces that use the vertex itself.
  Fastest,
  // As Default, but faces with the same direction count once, so that a flat
  // area made of many triangles does not outweigh its neighbours.
  Slowest,
};

// What a mesh holds for rendering: a vertex buffer (position, normal, texture
// coordinate, binormal and tangent by default) and a 32-bit triangle list.
class TMeshData : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TMeshData();

  TVertexBuffer& VertexBuffer() { return *FVertices; }
  const TVertexBuffer& VertexBuffer() const { return *FVertices; }
  // Makes this mesh data use the vertex buffer object of AOwner (null: a new empty buffer
  // of its own again, of the same layout): edits of either show in both, and the buffer
  // lives as long as one of them uses it. Assign and Clear give back a borrowed buffer
  // first, so that they never write into the owner's.
  void ShareVertexBuffer(TMeshData* AOwner);
  // Whether the vertex buffer is another mesh data's.
  bool SharesVertexBuffer() const { return FSharesVertices; }
  // The vertex buffer object itself, and putting one back as this mesh data's own (a
  // mesh data that lent out its buffer, or took one, gets the one it was made with).
  std::shared_ptr<TVertexBuffer> VertexBufferObject() const { return FVertices; }
  void RestoreVertexBuffer(std::shared_ptr<TVertexBuffer> ABuffer);
  TIndexBuffer& IndexBuffer() { return FIndexBuffer; }
  const TIndexBuffer& IndexBuffer() const { return FIndexBuffer; }

  // Copies another mesh data's buffers; anything else goes to the base rules.
  void Assign(TPersistent* ASource) override;
  void Clear();

  // The box around the vertex positions, computed again only after the vertices
  // changed (or after BoundingBoxNeedsUpdate). The empty box without vertices.
  TBoundingBox BoundingBox() const;
  void BoundingBoxNeedsUpdate() { FBoxValid = false; }

  // Draws the triangles through AContext with AMaterial at AOpacity; nothing without
  // vertices or indices.
  void Render(TContext3D& AContext, TMaterial* AMaterial, float AOpacity) const;

  // The unit normal of each triangle: (P2 - P0) x (P1 - P0) of its corners. With
  // APropagateToVertices, each vertex gets the normalised area-weighted sum of the
  // normals of the triangles that use it (smooth where triangles share vertices, flat
  // where they do not). Triangles with indices beyond the vertices are skipped.
  std::vector<TPoint3D> CalcFaceNormals(bool APropagateToVertices = true);
  // Vertex normals from the faces around each vertex (see TCalculateNormalMethod),
  // weighted by area except with Slowest. Vertices closer than AWeldEpsilon count as one
  // position; a triangle with two corners welded together adds nothing.
  void CalcSmoothNormals(TCalculateNormalMethod AMethod = TCalculateNormalMethod::Default,
                         float AWeldEpsilon = 0.001f);
  // Per-vertex tangents and binormals from positions and TexCoord0 (needs Normal,
  // Tangent and BiNormal in the layout; otherwise nothing happens). Each vertex
  // gets the normalised sum over its triangles, made orthogonal to its normal.
  void CalcTangentBinormals();

  // The hit of the ray nearest to its start with the triangles, both sides counted,
  // the positions scaled by (AWidth, AHeight, ADepth). False when no triangle is met
  // in front of the start.
  bool RayCastIntersect(float AWidth, float AHeight, float ADepth, const TPoint3D& ARayPos,
                        const TPoint3D& ARayDir, TPoint3D& AIntersection) const;

  // Fired by Assign and Clear.
  std::function<void(TObject*)> OnChanged;

 private:
  void Changed();
  // (P2 - P0) x (P1 - P0) of each triangle: its normal times twice its area.
  std::vector<TPoint3D> FaceCrossProducts() const;

  std::shared_ptr<TVertexBuffer> FVertices;
  bool FSharesVertices = false;
  TIndexBuffer FIndexBuffer;
  mutable TBoundingBox FBox;
  mutable bool FBoxValid = false;
  mutable uint64_t FBoxVersion = 0;
};

// ---------------------------------------------------------------------------

// How a mesh's data is placed in the control's box.
enum class TMeshWrapMode : uint8_t {
  // As the data stands.
  Original,
  // Scaled alike on every axis to fit the box, centred.
  Fit,
  // Scaled on each axis to fill the box, centred.
  Stretch,
  // As the data stands; the control takes the size of the data's box.
  Resize,
};
const TEnumTypeInfo* GetTypeInfo(const TMeshWrapMode*);

// A 3D control that draws mesh data with the material of a material source.
class TCustomMesh : public TControl3D {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  ~TCustomMesh() override;

  TMeshData* Data() const { return FData.get(); }
  void SetData(TMeshData* AValue) { FData->Assign(AValue); }
  TMaterialSource* MaterialSource() const { return FMaterialSource; }
  void SetMaterialSource(TMaterialSource* AValue);
  TMeshWrapMode WrapMode() const { return FWrapMode; }
  void SetWrapMode(TMeshWrapMode AValue);
  // Data space to the control's local space, as WrapMode places the data.
  TMatrix3D GetMeshMatrix() const;

  // Against the triangles, in local space.
  bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection) override;

 protected:
  void Render() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void DataChanged(TObject* ASender);

 private:
  TObjectPtr<TMeshData> FData;
  TMaterialSource* FMaterialSource = nullptr;
  int FMaterialHandler = 0;
  TMeshWrapMode FWrapMode = TMeshWrapMode::Stretch;
};

}  // namespace vantrel
