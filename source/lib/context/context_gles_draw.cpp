// The batch draw of the OpenGL context: the vertex attribute layout every program of the
// engine reads (locations bound when programs link), the primitive kinds as GL modes,
// the GL draw call itself with the draw statistics, and the clean-up that leaves no vertex
// attribute enabled behind a draw.
#include "lib/context/context_gles.h"

#include <utility>

#include "lib/context/context_types_opengl.h"
#include "lib/context/mesh_buffers.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/streams.h"
#include "platform/gl/gl_api.h"

namespace vantrel {

namespace {

constexpr char SDrawFailed[] = "Exception in TVantrelContextOpenGLES.DoDrawPrimitivesBatch(): ";
constexpr char SInvalidIndexSize[] = "DrawElements(2): invalid index size";
constexpr char SInvalidInstancedIndexSize[] = "DrawElements(1): invalid index size";
constexpr char SEmptyBuffer[] = "failed to draw buffer - buffer object empty";
constexpr char SNoMeshBuffer[] = "cache used, but no meshbuffer object found ...";
constexpr char SInflatedTooSmall[] = "decompressed vertex data too small: %d bytes for %d vertices of %d bytes";

GLenum GLPrimitiveMode(TPrimitivesKind AKind) {
  switch (static_cast<TVantrelPrimitivesKind>(AKind)) {
    case TVantrelPrimitivesKind::Points:
      return GL_POINTS;
    case TVantrelPrimitivesKind::Lines:
      return GL_LINES;
    case TVantrelPrimitivesKind::LineLoop:
      return GL_LINE_LOOP;
    case TVantrelPrimitivesKind::LineStrip:
      return GL_LINE_STRIP;
    case TVantrelPrimitivesKind::TriangleStrip:
      return GL_TRIANGLE_STRIP;
    case TVantrelPrimitivesKind::TriangleFan:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

bool IsLineMode(GLenum AMode) { return AMode == GL_LINES || AMode == GL_LINE_LOOP || AMode == GL_LINE_STRIP; }

// Where a vertex element goes: location, components, type, normalised.
struct TAttributeLayout {
  GLint Location;
  GLint Components;
  GLenum Type;
  GLboolean Normalized;
};

bool AttributeOf(TVertexFormat AFormat, TAttributeLayout& ALayout) {
  switch (AFormat) {
    case TVertexFormat::Vertex:
      ALayout = {0, 3, GL_FLOAT, GL_FALSE};
      return true;
    case TVertexFormat::Normal:
      ALayout = {1, 3, GL_FLOAT, GL_FALSE};
      return true;
    case TVertexFormat::Color0:
    case TVertexFormat::Color1:
    case TVertexFormat::Color2:
    case TVertexFormat::Color3:
      ALayout = {2 + (static_cast<int>(AFormat) - static_cast<int>(TVertexFormat::Color0)), 4, GL_UNSIGNED_BYTE,
                 GL_TRUE};
      return true;
    case TVertexFormat::ColorF0:
    case TVertexFormat::ColorF1:
    case TVertexFormat::ColorF2:
    case TVertexFormat::ColorF3:
      ALayout = {2 + (static_cast<int>(AFormat) - static_cast<int>(TVertexFormat::ColorF0)), 4, GL_FLOAT, GL_FALSE};
      return true;
    case TVertexFormat::TexCoord0:
    case TVertexFormat::TexCoord1:
    case TVertexFormat::TexCoord2:
    case TVertexFormat::TexCoord3:
      ALayout = {6 + (static_cast<int>(AFormat) - static_cast<int>(TVertexFormat::TexCoord0)), 2, GL_FLOAT, GL_FALSE};
      return true;
    case TVertexFormat::BiNormal:
      ALayout = {10, 3, GL_FLOAT, GL_FALSE};
      return true;
    case TVertexFormat::Tangent:
      ALayout = {11, 3, GL_FLOAT, GL_FALSE};
      return true;
  }
  return false;
}

// The locations the running draw enabled (draws run on the GL context's thread only).
uint32_t EnabledAttributes = 0;

void EnableAttribute(GLuint ALocation) {
  glEnableVertexAttribArray(ALocation);
  EnabledAttributes |= 1u << ALocation;
}

void SetAttribute(const TAttributeLayout& ALayout, int AStride, const uint8_t* AAddress) {
  EnableAttribute(static_cast<GLuint>(ALayout.Location));
  glVertexAttribPointer(static_cast<GLuint>(ALayout.Location), ALayout.Components, ALayout.Type, ALayout.Normalized,
                        AStride, AAddress);
}

// An attribute's address: ABase plus AOffset bytes. ABase is null for a bound buffer,
// whose attributes GL takes as offsets; adding to a null pointer is undefined, so the
// sum is formed as an integer.
const uint8_t* AttributeAddress(const uint8_t* ABase, size_t AOffset) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(ABase) + AOffset);
}

// Positions from the first Vertex element, APositionStride bytes apart from APositionBase.
void SetPositionAttribute(const TVertexDeclaration& ADeclaration, const uint8_t* APositionBase,
                          int APositionStride, bool AAtElementOffset) {
  for (const TVertexElement& LElement : ADeclaration)
    if (LElement.Format == TVertexFormat::Vertex) {
      SetAttribute({0, 3, GL_FLOAT, GL_FALSE}, APositionStride, AttributeAddress(APositionBase, AAtElementOffset ? LElement.Offset : 0));
      return;
    }
}

// Every element but the positions, in declaration order, from ABase.
void SetOtherAttributes(const TVertexDeclaration& ADeclaration, const uint8_t* ABase, int AStride) {
  for (const TVertexElement& LElement : ADeclaration) {
    TAttributeLayout L{};
    if (LElement.Format == TVertexFormat::Vertex || !AttributeOf(LElement.Format, L)) continue;
    SetAttribute(L, AStride, AttributeAddress(ABase, LElement.Offset));
  }
}

}  // namespace

// One GL draw's arguments, so that the layered passes can repeat it.
struct TVantrelContextOpenGLES::TBatch {
  TVantrelContextOpenGLES* Context;
  TMeshBufferObject* Cache;
  GLenum Mode;
  int VertexCount;
  int IndexSize;
  int IndexCount;
  const void* Indices;
  void Draw() const;
};

namespace {

// Clean-up on a path that is already failing: its own failure must not hide the first one.
template <class F>
void Quietly(F AStep) {
  try {
    AStep();
  } catch (const Exception&) {
  }
}

// Vertices read from an inflated copy must all be there.
void CheckInflatedSize(TMemoryStream& AStream, int AVertexCount, int AVertexSize) {
  if (AVertexCount < 0 || AStream.Size() < int64_t(AVertexCount) * AVertexSize)
    throw Exception(Format(SInflatedTooSmall, int(AStream.Size()), AVertexCount, AVertexSize));
}

// Every location of 0..15 a draw enabled is disabled again; the others were never enabled
// by a draw, so the whole range is left disabled without a call per location.
void DisableAttributes() {
  for (GLuint I = 0; EnabledAttributes != 0; ++I, EnabledAttributes >>= 1)
    if (EnabledAttributes & 1u) glDisableVertexAttribArray(I);
}

}  // namespace

void TVantrelContextOpenGLES::DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices,
                                                    const void* AIndices, const TVertexDeclaration& ADeclaration,
                                                    int AVertexSize, int AVertexCount, int AIndexSize,
                                                    int AIndexCount) {
  if (!Valid()) return;
  // The cache serves this one draw, also when it fails.
  TMeshBufferObject* const LCache = FCurrentCache;
  FCurrentCache = nullptr;
  TCacheBindings LBound;
  try {
    GLenum LMode;
    float LLineWidth = 1.0f;
    if (LCache) {
      LMode = GLPrimitiveMode(static_cast<TPrimitivesKind>(LCache->Kind()));
      LLineWidth = LCache->LineWidth();
      BindCacheVertices(LCache, LBound, ADeclaration, static_cast<const uint8_t*>(AVertices), AVertexSize,
                        AVertexCount);
    } else {
      // Client memory: nothing to draw from without vertices, or without indices to read.
      if (!AVertices || (AIndexCount > 0 && !AIndices)) return;
      LMode = GLPrimitiveMode(AKind);
      const auto* LBase = static_cast<const uint8_t*>(AVertices);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      SetPositionAttribute(ADeclaration, LBase, AVertexSize, true);
      SetOtherAttributes(ADeclaration, LBase, AVertexSize);
    }
    if (IsLineMode(LMode)) glLineWidth(LLineWidth);
    // One reference captured: the call fits the function object's own storage (no allocation).
    const TBatch LBatch{this, LCache, LMode, AVertexCount, AIndexSize, AIndexCount, AIndices};
    DrawLayeredPasses([&LBatch] { LBatch.Draw(); });
    if (LMode == GL_LINES) glLineWidth(1.0f);
    DisableAttributes();
    ReleaseCacheBindings(LBound, true);
  } catch (const Exception& E) {
    DisableAttributes();
    ReleaseCacheBindings(LBound, false);
    throw Exception(SDrawFailed + E.Message());
  }
}

// Positions from the first source the cache holds: its compressed positions, its compressed
// vertices, its position buffer, its vertex buffer. The other attributes come with the whole
// vertices, or else from the static buffer's vertices (the client arrays without one).
void TVantrelContextOpenGLES::BindCacheVertices(TMeshBufferObject* ACache, TCacheBindings& ABound,
                                                const TVertexDeclaration& ADeclaration, const uint8_t* AVertices,
                                                int AVertexSize, int AVertexCount) {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  auto OthersFromStaticVertices = [&] {
    const uint8_t* LBase = AVertices;
    if (ACache->IsStaticBufferAvailable()) {
      ACache->BindStaticVertices();
      ABound.StaticVertices = ACache;
      LBase = nullptr;  // offsets into the bound buffer
    } else {
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    SetOtherAttributes(ADeclaration, LBase, AVertexSize);
  };
  if (ACache->GetIsCompressed(TMeshBufferComponent::Vertex)) {
    ABound.Inflated.reset(ACache->Decompress(TMeshBufferComponent::Vertex));
    CheckInflatedSize(*ABound.Inflated, AVertexCount, 12);
    SetPositionAttribute(ADeclaration, ABound.Inflated->Memory(), 12, false);
    OthersFromStaticVertices();
  } else if (ACache->GetIsCompressed(TMeshBufferComponent::All)) {
    ABound.Inflated.reset(ACache->Decompress(TMeshBufferComponent::All));
    CheckInflatedSize(*ABound.Inflated, AVertexCount, AVertexSize);
    SetPositionAttribute(ADeclaration, ABound.Inflated->Memory(), AVertexSize, true);
    SetOtherAttributes(ADeclaration, ABound.Inflated->Memory(), AVertexSize);
  } else if (ACache->ComponentAvailable(TMeshBufferComponent::Vertex)) {
    TBufferObject* LPositions = ACache->GetComponent(TMeshBufferComponent::Vertex);
    ABound.Positions = LPositions;
    if (LPositions->Bind() < 1) throw Exception(SEmptyBuffer);
    SetPositionAttribute(ADeclaration, nullptr, 12, false);
    OthersFromStaticVertices();
  } else {
    if (!ACache->ComponentAvailable(TMeshBufferComponent::All)) throw Exception(SNoMeshBuffer);
    // The cache's own vertices: for a static mesh they are the static buffer's, and a frame
    // that holds its whole vertices draws those, not the mesh's.
    TBufferObject* LVertices = ACache->GetComponent(TMeshBufferComponent::All);
    ABound.Vertices = LVertices;
    if (LVertices->Bind() < 1) throw Exception(SEmptyBuffer);
    SetPositionAttribute(ADeclaration, nullptr, AVertexSize, true);
    SetOtherAttributes(ADeclaration, nullptr, AVertexSize);
  }
}

void TVantrelContextOpenGLES::ReleaseCacheBindings(TCacheBindings& ABound, bool ACheckErrors) {
  ABound.Inflated.reset();
  auto Check = [&] {
    if (!ACheckErrors) return;
    const GLenum LError = DrainGLErrors();
    if (LError != GL_NO_ERROR)
      RaiseContextException(this, SContextMethodError, Format("DoDrawPrimitivesBatch: Error = %d", int(LError)));
  };
  // Each is forgotten before it is unbound, so a failing unbind is not repeated.
  if (TMeshBufferObject* LCache = std::exchange(ABound.StaticVertices, nullptr)) {
    ACheckErrors ? LCache->UnbindStaticVertices() : Quietly([&] { LCache->UnbindStaticVertices(); });
    Check();
  }
  for (TBufferObject** LBuffer : {&ABound.Vertices, &ABound.Positions})
    if (TBufferObject* B = std::exchange(*LBuffer, nullptr)) {
      ACheckErrors ? B->Unbind() : Quietly([&] { B->Unbind(); });
      Check();
    }
}

void TVantrelContextOpenGLES::TBatch::Draw() const {
  if (!Cache) {
    Context->DrawBatch(Mode, VertexCount, IndexSize, IndexCount, Indices);
    return;
  }
  // The indices of the static buffer, bound for this pass only.
  const intptr_t LBytes = Cache->BindStaticIndices();
  try {
    const int LCount = IndexSize > 0 ? static_cast<int>(LBytes / IndexSize) : 0;
    if (LCount > 0) Context->DrawBatch(Mode, VertexCount, IndexSize, LCount, nullptr);
  } catch (...) {
    Quietly([&] { Cache->UnbindStaticIndices(); });
    throw;
  }
  Cache->UnbindStaticIndices();
}

void TVantrelContextOpenGLES::DrawBatch(uint32_t AMode, int AVertexCount, int AIndexSize, int AIndexCount,
                                        const void* AIndices) {
  RunBeforeNextDraw();
  const int LInstances = FInstanceCount;
  GlobalDrawCalls.fetch_add(1, std::memory_order_relaxed);
  GlobalDrawInstances.fetch_add(LInstances > 0 ? LInstances : 1, std::memory_order_relaxed);
  if (LInstances > 0) {
    GlobalTotalVertexCount.fetch_add(int64_t(AVertexCount) * LInstances, std::memory_order_relaxed);
    GlobalTotalIndexCount.fetch_add(int64_t(AIndexCount) * LInstances, std::memory_order_relaxed);
    DrawInstanced(AMode, AIndexSize, AIndexCount, AIndices);
    return;
  }
  if (AIndexSize == 2) {
    if (AIndexCount <= 0)
      glDrawArrays(AMode, 0, AVertexCount);
    else
      glDrawElements(AMode, AIndexCount, GL_UNSIGNED_SHORT, AIndices);
  } else if (AIndexSize == 4) {
    // 32-bit indices are always supported here; without indices nothing is drawn.
    if (AIndexCount > 0) glDrawElements(AMode, AIndexCount, GL_UNSIGNED_INT, AIndices);
  } else {
    throw Exception(SInvalidIndexSize);
  }
}

// The batch once per model matrix of the instance buffer (one matrix row per location 12..15);
// instancing ends with the draw, also when it fails.
void TVantrelContextOpenGLES::DrawInstanced(uint32_t AMode, int AIndexSize, int AIndexCount, const void* AIndices) {
  CreateInstanceBuffer();
  FInstanceVAO->Bind();
  try {
    for (GLuint R = 0; R < 4; ++R) {
      EnableAttribute(12 + R);
      glVertexAttribPointer(12 + R, 4, GL_FLOAT, GL_FALSE, sizeof(TMatrix3D),
                            reinterpret_cast<const void*>(uintptr_t(R) * sizeof(TVector3D)));
      glVertexAttribDivisor(12 + R, 1);
    }
    if (AIndexSize != 2 && AIndexSize != 4) throw Exception(SInvalidInstancedIndexSize);
    if (AIndexCount > 0)
      glDrawElementsInstanced(AMode, AIndexCount, AIndexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, AIndices,
                              FInstanceCount);
  } catch (...) {
    EndInstancing();
    throw;
  }
  EndInstancing();
}

void TVantrelContextOpenGLES::EndInstancing() {
  for (GLuint R = 0; R < 4; ++R) glVertexAttribDivisor(12 + R, 0);
  Quietly([&] { FInstanceVAO->Unbind(); });
  UnsetInstances();
}

}  // namespace vantrel
