// The GPU copy of a mesh's geometry as the definitions see it. Definitions sit below the
// rendering context, so they hold their buffer sets through this abstract class; the
// rendering context implements it (TMeshBufferObject) and installs its creator at start-up.
#pragma once

#include <cstdint>

namespace vantrel {

class TMemoryStream;
class TVertexBuffer;
// The primitive kinds of the rendering context's records (Triangles is 2).
enum class TVantrelPrimitivesKind : int32_t;

// The parts of a mesh's GPU copy: one per vertex component (the values 0 to 15 are those of
// TVertexFormat), all vertex data as it is laid out, and the indices.
enum class TMeshBufferComponent : uint8_t {
  Vertex, Normal, Color0, Color1, Color2, Color3, ColorF0, ColorF1, ColorF2, ColorF3,
  TexCoord0, TexCoord1, TexCoord2, TexCoord3, BiNormal, Tangent, All, Indices
};
inline constexpr int MeshBufferComponentCount = 18;

class TCustomMeshBufferObject {
 public:
  virtual ~TCustomMeshBufferObject() = default;

  virtual TVantrelPrimitivesKind Kind() const = 0;
  virtual void SetKind(TVantrelPrimitivesKind AValue) = 0;
  virtual float LineWidth() const = 0;
  virtual void SetLineWidth(float AValue) = 0;
  // The set that supplies vertices and indices a set of its own does not hold (may be itself).
  virtual TCustomMeshBufferObject* StaticBuffer() const = 0;
  virtual void SetStaticBuffer(TCustomMeshBufferObject* AValue) = 0;
  bool IsStaticBufferAvailable() const { return StaticBuffer() != nullptr; }

  virtual bool ComponentAvailable(TMeshBufferComponent AIndex) const = 0;
  // Uploads raw bytes into one component.
  virtual void PushData(TMeshBufferComponent AIndex, const void* AData, intptr_t ASize) = 0;
  // Uploads one component taken from a vertex buffer (All: the buffer's bytes as they are).
  virtual void PushData(TMeshBufferComponent AIndex, const TVertexBuffer* ABuffer) = 0;

  // Compressed copies (zlib streams) kept in memory instead of on the GPU. SetCompressed takes
  // ownership of AValue (null drops the copy); Decompress gives a new stream at position 0,
  // owned by the caller.
  virtual bool GetIsCompressed(TMeshBufferComponent AIndex) const = 0;
  virtual TMemoryStream* GetCompressed(TMeshBufferComponent AIndex) const = 0;
  virtual void SetCompressed(TMeshBufferComponent AIndex, TMemoryStream* AValue) = 0;
  virtual TMemoryStream* Decompress(TMeshBufferComponent AIndex) = 0;

  // Shares every GPU buffer and copy of ABuffer without owning them; ClearAssignedBufferObject
  // forgets what was shared.
  virtual void AssignBufferObject(TCustomMeshBufferObject* ABuffer) = 0;
  virtual void ClearAssignedBufferObject() = 0;
  virtual void ClearAll() = 0;
};

// Makes a buffer set; installed by the rendering context at start-up, null before.
using TMeshBufferObjectClass = TCustomMeshBufferObject* (*)(TCustomMeshBufferObject* AStaticBuffer);
extern TMeshBufferObjectClass MeshBufferObjectClass;

// A new buffer set through the installed class; raises when no class is installed.
TCustomMeshBufferObject* CreateMeshBufferObject(TCustomMeshBufferObject* AStaticBuffer);

}  // namespace vantrel
