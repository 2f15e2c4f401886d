// The GPU copy of one mesh: a buffer object per vertex component used, one for all the
// interleaved vertex data and one for the indices, zlib-compressed copies kept in memory
// (baked animation frames), the primitive kind and line width to draw with, and the static
// buffer set that supplies what a frame of its own does not hold. Static mesh definitions
// own one; the OpenGL context draws from it.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>

#include "lib/context/buffers.h"
#include "lib/defs/def_types_mesh_buffer.h"

namespace vantrel {

class TMeshBufferObject : public TCustomMeshBufferObject {
 public:
  explicit TMeshBufferObject(TMeshBufferObject* AStaticBuffer = nullptr);
  ~TMeshBufferObject() override;
  TMeshBufferObject(const TMeshBufferObject&) = delete;
  TMeshBufferObject& operator=(const TMeshBufferObject&) = delete;

  TVantrelPrimitivesKind Kind() const override { return FKind; }
  void SetKind(TVantrelPrimitivesKind AValue) override { FKind = AValue; }
  float LineWidth() const override { return FLineWidth; }
  void SetLineWidth(float AValue) override { FLineWidth = AValue; }
  TMeshBufferObject* StaticBuffer() const override { return FStaticBuffer; }
  // Only mesh buffer objects can be static buffers; anything else clears it.
  void SetStaticBuffer(TCustomMeshBufferObject* AValue) override;

  // The component's buffer object, created on first request (element array for Indices).
  TBufferObject* GetComponent(TMeshBufferComponent AIndex);
  bool ComponentAvailable(TMeshBufferComponent AIndex) const override;
  void PushData(TMeshBufferComponent AIndex, const void* AData, intptr_t ASize) override;
  // Raises for Indices ("failed to push index data to mesh buffer object").
  void PushData(TMeshBufferComponent AIndex, const TVertexBuffer* ABuffer) override;

  bool GetIsCompressed(TMeshBufferComponent AIndex) const override;
  TMemoryStream* GetCompressed(TMeshBufferComponent AIndex) const override;
  void SetCompressed(TMeshBufferComponent AIndex, TMemoryStream* AValue) override;
  // Raises when the component has no compressed copy.
  TMemoryStream* Decompress(TMeshBufferComponent AIndex) override;

  // Bind the static buffer's All or Indices buffer object and return its size in bytes;
  // raise when no static buffer is set.
  intptr_t BindStaticVertices();
  void UnbindStaticVertices();
  intptr_t BindStaticIndices();
  void UnbindStaticIndices();

  void AssignBufferObject(TCustomMeshBufferObject* ABuffer) override;
  void ClearAssignedBufferObject() override;
  // Frees the component buffers and compressed copies this object owns and forgets all.
  void ClearAll() override;

 private:
  intptr_t BindStatic(TMeshBufferComponent AIndex, const char* AMessage);
  void UnbindStatic(TMeshBufferComponent AIndex, const char* AMessage);

  TVantrelPrimitivesKind FKind;
  float FLineWidth = 1.0f;
  TBufferObject* FComponents[MeshBufferComponentCount] = {};
  TMemoryStream* FCompressed[MeshBufferComponentCount] = {};
  // Entries created or handed over here; shared ones (AssignBufferObject) are never freed here.
  std::bitset<MeshBufferComponentCount> FOwnsComponent;
  std::bitset<MeshBufferComponentCount> FOwnsCompressed;
  TMeshBufferObject* FStaticBuffer;
  TMemoryStream* FTempMemStream = nullptr;
  bool FOwnsTempMemStream = false;
  std::recursive_mutex FLock;
};

// Installs TMeshBufferObject as the class definitions make their buffer sets with, and back.
void InitializeMeshBuffers();
void FinalizeMeshBuffers();

}  // namespace vantrel
