// Debug drawing of the physics state.
#include "lib/physics/rigid/renderer.h"

#include <cmath>
#include <cstring>

#include "platform/fmx/context3d.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"

namespace vantrel {

namespace {

// Clamps to [0, 1] and rounds: 0.5 gives lround(127.5) = 128, -0.2 gives 0, 1.3 gives 255.
uint32_t Channel(float V) {
  const float C = V < 0.0f ? 0.0f : (V > 1.0f ? 1.0f : V);
  return static_cast<uint32_t>(std::lround(C * 255.0f));
}

}  // namespace

uint32_t TRigidColorF::ToAlphaColor() const {
  // Alpha in the top byte, then red, green and blue: (r 1, g 0, b 0, a 1) gives 0xFFFF0000.
  return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

void TRigidRender::Line(float x, float y, float z) {
  // Without a context nothing is drawn; the pen position is not moved either way.
  if (Context) Context->DrawLine(FPenPosition, {x, y, z}, 1.0f, FPenColor.ToAlphaColor());
}

void TRigidRender::Point() {
  if (Context) Context->DrawCube(FPenPosition, {0.1f, 0.1f, 0.1f}, 1.0f, FPenColor.ToAlphaColor());
}

void TRigidRender::Triangle(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz) {
  if (!Context) return;
  const uint32_t Color = FPenColor.ToAlphaColor();
  const TRigidVec3 A(ax, ay, az), B(bx, by, bz), C(cx, cy, cz);
  // Three edges only, in the pen colour; the triangle is not filled.
  Context->DrawLine(A, B, 1.0f, Color);
  Context->DrawLine(B, C, 1.0f, Color);
  Context->DrawLine(C, A, 1.0f, Color);
}

TRigidContext3DDraw::TRigidContext3DDraw(TContext3D* AContext) : FContext(AContext) {}

TRigidContext3DDraw::~TRigidContext3DDraw() = default;

void TRigidContext3DDraw::DrawLine(const TRigidVec3& AFrom, const TRigidVec3& ATo, float AOpacity, uint32_t AColor) {
  if (FContext) FContext->DrawLine(RigidVecToPoint(AFrom), RigidVecToPoint(ATo), AOpacity, AColor);
}

void TRigidContext3DDraw::DrawCube(const TRigidVec3& ACentre, const TRigidVec3& ASize, float AOpacity,
                                   uint32_t AColor) {
  if (FContext) FContext->DrawCube(RigidVecToPoint(ACentre), RigidVecToPoint(ASize), AOpacity, AColor);
}

void TRigidContext3DDraw::DrawLines(const std::vector<TRigidVec3>& AVertices, const std::vector<int32_t>& AIndices,
                                    float AOpacity, uint32_t AColor) {
  // Nothing is drawn without a context, without vertices, or with fewer than two indices.
  if (!FContext || AVertices.empty() || AIndices.size() < 2) return;
  const int LVertexCount = static_cast<int>(AVertices.size());
  // Buffers are resized only when the count changes, so lists of the same size reuse their memory
  // frame after frame.
  if (FLineVertices.Length() != LVertexCount) FLineVertices.SetLength(LVertexCount);
  for (int I = 0; I < LVertexCount; ++I) *FLineVertices.VerticesPtr(I) = RigidVecToPoint(AVertices[static_cast<size_t>(I)]);
  // Whole segments only; an index outside the vertices would make the GPU read past them.
  const size_t LCount = AIndices.size() & ~size_t(1);
  if (FLineIndices.Length() != static_cast<int>(LCount)) FLineIndices.SetLength(static_cast<int>(LCount));
  uint8_t* LIndices = FLineIndices.Buffer();
  for (size_t I = 0; I < LCount; ++I) {
    const int32_t LIndex = AIndices[I];
    // An index outside the vertices becomes 0, so its segment ends at the first vertex; each value
    // is copied as four bytes into the UInt32 index buffer.
    const uint32_t LChecked = LIndex >= 0 && LIndex < LVertexCount ? static_cast<uint32_t>(LIndex) : 0u;
    std::memcpy(LIndices + I * sizeof(uint32_t), &LChecked, sizeof(uint32_t));
  }
  // Made once and recoloured on every call, since each list may come in a different colour.
  if (!FLineMaterial) FLineMaterial.reset(New<TColorMaterial>());
  FLineMaterial->SetColor(AColor);
  FContext->DrawLines(FLineVertices, FLineIndices, FLineMaterial.get(), AOpacity);
}

TMatrix3D TRigidContext3DDraw::CurrentMatrix() const {
  // Without a context the identity is reported.
  return FContext ? FContext->CurrentMatrix() : TMatrix3D::Identity;
}

void TRigidContext3DDraw::SetMatrix(const TMatrix3D& AMatrix) {
  if (FContext) FContext->SetMatrix(AMatrix);
}

}  // namespace vantrel
