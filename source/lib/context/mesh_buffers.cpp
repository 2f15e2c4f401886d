/*
 * Keeps the GPU buffer objects of one mesh, one per component slot, together with the compressed
 * copies kept in memory per slot. Each slot also carries an ownership bit, so that sets shared
 * through AssignBufferObject are never freed twice. Component buffers are created lazily on first
 * request. Pushed data is bound, uploaded and then unbound, and vertex formats other than Vertex
 * or All first pass through a reused temporary memory stream. A recursive mutex guards pushing,
 * decompressing, static binding and clearing, so a locked method can call another locked one.
 */
#include "lib/context/mesh_buffers.h"

#include <memory>

#include "lib/defs/def_types_animation_cache.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// Messages raised by the pushing, static-binding and decompressing methods below.
constexpr char SPushIndexData[] = "failed to push index data to mesh buffer object";
constexpr char SBindVertices[] = "failed to bind vertices - static buffer not assigned";
constexpr char SUnbindVertices[] = "failed to unbind vertices - static buffer not assigned";
constexpr char SBindIndices[] = "failed to bind indices - static buffer not assigned";
constexpr char SUnbindIndices[] = "failed to unbind indices - static buffer not assigned";
constexpr char SNoCompressedData[] = "failed to decompress mesh buffer component %d - no compressed data";

// Turns a component enum into its array index; callers compare the result against
// MeshBufferComponentCount before indexing.
size_t Slot(TMeshBufferComponent AIndex) { return static_cast<size_t>(AIndex); }

}  // namespace

TMeshBufferObject::TMeshBufferObject(TMeshBufferObject* AStaticBuffer)
    : FKind(TVantrelPrimitivesKind::Triangles), FStaticBuffer(AStaticBuffer) {}

// Owned buffers are freed first, then the temporary stream, and that stream is freed only when
// this object made it rather than borrowing it through AssignBufferObject.
TMeshBufferObject::~TMeshBufferObject() {
  ClearAll();
  FStaticBuffer = nullptr;
  if (FOwnsTempMemStream) delete FTempMemStream;
}

void TMeshBufferObject::SetStaticBuffer(TCustomMeshBufferObject* AValue) {
  // A value of any other class casts to null and so clears the static buffer.
  FStaticBuffer = dynamic_cast<TMeshBufferObject*>(AValue);
}

TBufferObject* TMeshBufferObject::GetComponent(TMeshBufferComponent AIndex) {
  const size_t I = Slot(AIndex);
  // An out-of-range slot yields null instead of creating anything; BindStatic turns that null into
  // -1.
  if (I >= MeshBufferComponentCount) return nullptr;
  if (!FComponents[I]) {
    // Indices go to an element-array target and every other component to an array target. The new
    // buffer is marked as owned, so ClearAll frees it.
    FComponents[I] = TBufferObject::Create(TBufferUsage::StaticDraw, AIndex == TMeshBufferComponent::Indices
                                                                        ? TBufferBindingTarget::ElementArray
                                                                        : TBufferBindingTarget::_Array);
    FOwnsComponent.set(I);
  }
  return FComponents[I];
}

bool TMeshBufferObject::ComponentAvailable(TMeshBufferComponent AIndex) const {
  const size_t I = Slot(AIndex);
  return I < MeshBufferComponentCount && FComponents[I] != nullptr;
}

void TMeshBufferObject::PushData(TMeshBufferComponent AIndex, const void* AData, intptr_t ASize) {
  std::lock_guard LLock(FLock);
  TBufferObject* LBuffer = GetComponent(AIndex);
  if (!LBuffer) return;
  // The buffer is unbound whether Push returns or throws, so no binding is left behind after a
  // failed upload.
  LBuffer->Bind();
  try {
    LBuffer->Push(AData, ASize);
  } catch (...) {
    LBuffer->Unbind();
    throw;
  }
  LBuffer->Unbind();
}

void TMeshBufferObject::PushData(TMeshBufferComponent AIndex, const TVertexBuffer* ABuffer) {
  std::lock_guard LLock(FLock);
  if (!ABuffer) return;
  // Creates the component's buffer up front; an Indices request still raises after this.
  GetComponent(AIndex);
  switch (AIndex) {
    case TMeshBufferComponent::Vertex:
    case TMeshBufferComponent::All:
      PushData(AIndex, ABuffer->Buffer(), intptr_t(ABuffer->Size()));
      break;
    case TMeshBufferComponent::Indices:
      throw Exception(SPushIndexData);
    // Other component kinds are re-encoded per vertex format into the temporary stream, and then
    // that stream's bytes are uploaded through the raw PushData, which re-locks the recursive
    // mutex.
    default: {
      if (!FTempMemStream) {
        FTempMemStream = new TMemoryStream();
        FOwnsTempMemStream = true;
      } else {
        FTempMemStream->SetSize(0);
        FTempMemStream->Seek(0, TSeekOrigin::soBeginning);
      }
      TAnimationFrameCompression::SetSourceStream(static_cast<TVertexFormat>(AIndex), ABuffer, *FTempMemStream);
      PushData(AIndex, FTempMemStream->Memory(), intptr_t(FTempMemStream->Size()));
      break;
    }
  }
}

bool TMeshBufferObject::GetIsCompressed(TMeshBufferComponent AIndex) const { return GetCompressed(AIndex) != nullptr; }

TMemoryStream* TMeshBufferObject::GetCompressed(TMeshBufferComponent AIndex) const {
  const size_t I = Slot(AIndex);
  return I < MeshBufferComponentCount ? FCompressed[I] : nullptr;
}

void TMeshBufferObject::SetCompressed(TMeshBufferComponent AIndex, TMemoryStream* AValue) {
  // Ownership of AValue passes in at once. If the index is out of range, the unique_ptr frees
  // AValue on return.
  std::unique_ptr<TMemoryStream> LValue(AValue);
  const size_t I = Slot(AIndex);
  if (I >= MeshBufferComponentCount) return;
  // Storing the pointer already held is a no-op; releasing here keeps the stored stream from being
  // deleted.
  if (FCompressed[I] == AValue) {
    (void)LValue.release();
    return;
  }
  // The previous stream is freed only when owned; a shared one is just replaced. A null AValue
  // clears the slot and its ownership bit.
  if (FOwnsCompressed.test(I)) delete FCompressed[I];
  FCompressed[I] = LValue.release();
  FOwnsCompressed.set(I, FCompressed[I] != nullptr);
}

TMemoryStream* TMeshBufferObject::Decompress(TMeshBufferComponent AIndex) {
  std::lock_guard LLock(FLock);
  TMemoryStream* LSource = GetCompressed(AIndex);
  if (!LSource) throw Exception(Format(SNoCompressedData, int(Slot(AIndex))));
  // Decompression reads from the start of the stored stream regardless of where a previous reader
  // left it. The caller takes ownership of the returned stream.
  LSource->Seek(0, TSeekOrigin::soBeginning);
  return TAnimationFrameCompression::Decompress(*LSource).release();
}

intptr_t TMeshBufferObject::BindStatic(TMeshBufferComponent AIndex, const char* AMessage) {
  std::lock_guard LLock(FLock);
  // Only this object's lock is held; GetComponent on the static buffer may create that buffer's
  // component there.
  if (!FStaticBuffer) throw Exception(AMessage);
  TBufferObject* LBuffer = FStaticBuffer->GetComponent(AIndex);
  return LBuffer ? LBuffer->Bind() : -1;
}

void TMeshBufferObject::UnbindStatic(TMeshBufferComponent AIndex, const char* AMessage) {
  std::lock_guard LLock(FLock);
  if (!FStaticBuffer) throw Exception(AMessage);
  if (TBufferObject* LBuffer = FStaticBuffer->GetComponent(AIndex)) LBuffer->Unbind();
}

intptr_t TMeshBufferObject::BindStaticVertices() { return BindStatic(TMeshBufferComponent::All, SBindVertices); }
void TMeshBufferObject::UnbindStaticVertices() { UnbindStatic(TMeshBufferComponent::All, SUnbindVertices); }
intptr_t TMeshBufferObject::BindStaticIndices() { return BindStatic(TMeshBufferComponent::Indices, SBindIndices); }
void TMeshBufferObject::UnbindStaticIndices() { UnbindStatic(TMeshBufferComponent::Indices, SUnbindIndices); }

void TMeshBufferObject::AssignBufferObject(TCustomMeshBufferObject* ABuffer) {
  auto* LSource = dynamic_cast<TMeshBufferObject*>(ABuffer);
  // A null argument, an argument of another class, and self-assignment all leave the object
  // unchanged.
  if (!LSource || LSource == this) return;
  // What this object owned so far would be lost behind the shared references.
  ClearAll();
  if (FOwnsTempMemStream) delete FTempMemStream;
  FKind = LSource->FKind;
  FLineWidth = LSource->FLineWidth;
  for (int I = 0; I < MeshBufferComponentCount; ++I) {
    FComponents[I] = LSource->FComponents[I];
    FCompressed[I] = LSource->FCompressed[I];
  }
  // Every pointer copied above stays unowned here, so ClearAll and the destructor of this object
  // never free the source's buffers.
  FOwnsComponent.reset();
  FOwnsCompressed.reset();
  FStaticBuffer = LSource->FStaticBuffer;
  FTempMemStream = LSource->FTempMemStream;
  FOwnsTempMemStream = false;
}

void TMeshBufferObject::ClearAssignedBufferObject() {
  for (int I = 0; I < MeshBufferComponentCount; ++I) {
    // Only borrowed entries are dropped; owned buffers and compressed copies stay in place.
    if (!FOwnsComponent.test(I)) FComponents[I] = nullptr;
    if (!FOwnsCompressed.test(I)) FCompressed[I] = nullptr;
  }
  FStaticBuffer = nullptr;
  if (!FOwnsTempMemStream) FTempMemStream = nullptr;
}

void TMeshBufferObject::ClearAll() {
  std::lock_guard LLock(FLock);
  for (int I = 0; I < MeshBufferComponentCount; ++I) {
    // Owned entries are deleted and every slot is nulled, but the static buffer and the temporary
    // stream are left untouched.
    if (FOwnsComponent.test(I)) delete FComponents[I];
    if (FOwnsCompressed.test(I)) delete FCompressed[I];
    FComponents[I] = nullptr;
    FCompressed[I] = nullptr;
  }
  FOwnsComponent.reset();
  FOwnsCompressed.reset();
}

namespace {
TCustomMeshBufferObject* NewMeshBufferObject(TCustomMeshBufferObject* AStaticBuffer) {
  return new TMeshBufferObject(dynamic_cast<TMeshBufferObject*>(AStaticBuffer));
}
}  // namespace

void InitializeMeshBuffers() { MeshBufferObjectClass = &NewMeshBufferObject; }

void FinalizeMeshBuffers() {
  // Resets the factory only while it still points here, so a factory installed later by other code
  // stays in place.
  if (MeshBufferObjectClass == &NewMeshBufferObject) MeshBufferObjectClass = nullptr;
}

}  // namespace vantrel
