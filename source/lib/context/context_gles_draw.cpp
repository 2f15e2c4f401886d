// The batch draw of the OpenGL context: the vertex attribute layout every program of the
// engine reads (locations bound when programs link), the primitive kinds as GL modes,
// the GL draw call itself with the draw statistics, and the clean-up that leaves no vertex
// attribute enabled behind a draw.
#include "lib/context/context_gles.h"

#include "platform/fmx/mesh.h"
#include "platform/gl/gl_api.h"

namespace vantrel {

namespace {

constexpr char SDrawFailed[] = "Exception in TVantrelContextOpenGLES.DoDrawPrimitivesBatch(): ";
constexpr char SInvalidIndexSize[] = "DrawElements(2): invalid index size";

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

void SetAttribute(const TAttributeLayout& ALayout, int AStride, const uint8_t* AAddress) {
  glEnableVertexAttribArray(static_cast<GLuint>(ALayout.Location));
  glVertexAttribPointer(static_cast<GLuint>(ALayout.Location), ALayout.Components, ALayout.Type, ALayout.Normalized,
                        AStride, AAddress);
}

// Positions from the first Vertex element, APositionStride bytes apart from APositionBase.
void SetPositionAttribute(const TVertexDeclaration& ADeclaration, const uint8_t* APositionBase,
                          int APositionStride, bool AAtElementOffset) {
  for (const TVertexElement& LElement : ADeclaration)
    if (LElement.Format == TVertexFormat::Vertex) {
      SetAttribute({0, 3, GL_FLOAT, GL_FALSE}, APositionStride, APositionBase + (AAtElementOffset ? LElement.Offset : 0));
      return;
    }
}

// Every element but the positions, in declaration order, from ABase.
void SetOtherAttributes(const TVertexDeclaration& ADeclaration, const uint8_t* ABase, int AStride) {
  for (const TVertexElement& LElement : ADeclaration) {
    TAttributeLayout L{};
    if (LElement.Format == TVertexFormat::Vertex || !AttributeOf(LElement.Format, L)) continue;
    SetAttribute(L, AStride, ABase + LElement.Offset);
  }
}

}  // namespace

// One GL draw's arguments, so that the layered passes can repeat it.
struct TVantrelContextOpenGLES::TBatch {
  TVantrelContextOpenGLES* Context;
  GLenum Mode;
  int VertexCount;
  int IndexSize;
  int IndexCount;
  const void* Indices;
  void Draw() const { Context->DrawBatch(Mode, VertexCount, IndexSize, IndexCount, Indices); }
};

namespace {

void DisableAttributes() {
  for (GLuint I = 0; I < 16; ++I) glDisableVertexAttribArray(I);
}

}  // namespace

void TVantrelContextOpenGLES::DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices,
                                                    const void* AIndices, const TVertexDeclaration& ADeclaration,
                                                    int AVertexSize, int AVertexCount, int AIndexSize,
                                                    int AIndexCount) {
  if (!Valid()) return;
  try {
    // Client memory: nothing to draw from without vertices, or without indices to read.
    if (!AVertices || (AIndexCount > 0 && !AIndices)) return;
    const auto* LBase = static_cast<const uint8_t*>(AVertices);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    SetPositionAttribute(ADeclaration, LBase, AVertexSize, true);
    SetOtherAttributes(ADeclaration, LBase, AVertexSize);
    const GLenum LMode = GLPrimitiveMode(AKind);
    if (IsLineMode(LMode)) glLineWidth(1.0f);
    // One reference captured: the call fits the function object's own storage (no allocation).
    const TBatch LBatch{this, LMode, AVertexCount, AIndexSize, AIndexCount, AIndices};
    DrawLayeredPasses([&LBatch] { LBatch.Draw(); });
    DisableAttributes();
  } catch (const Exception& E) {
    DisableAttributes();
    throw Exception(SDrawFailed + E.Message());
  }
}

void TVantrelContextOpenGLES::DrawBatch(uint32_t AMode, int AVertexCount, int AIndexSize, int AIndexCount,
                                        const void* AIndices) {
  const int LInstances = FInstanceCount;
  GlobalDrawCalls.fetch_add(1, std::memory_order_relaxed);
  GlobalDrawInstances.fetch_add(LInstances > 0 ? LInstances : 1, std::memory_order_relaxed);
  if (LInstances > 0) {
    GlobalTotalVertexCount.fetch_add(int64_t(AVertexCount) * LInstances, std::memory_order_relaxed);
    GlobalTotalIndexCount.fetch_add(int64_t(AIndexCount) * LInstances, std::memory_order_relaxed);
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

}  // namespace vantrel
