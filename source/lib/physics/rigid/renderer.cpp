// Debug drawing of the physics state.
#include "lib/physics/rigid/renderer.h"

#include <cmath>

namespace vantrel {

namespace {

uint32_t Channel(float V) {
  const float C = V < 0.0f ? 0.0f : (V > 1.0f ? 1.0f : V);
  return static_cast<uint32_t>(std::lround(C * 255.0f));
}

}  // namespace

uint32_t TRigidColorF::ToAlphaColor() const {
  return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

void TRigidRender::Line(float x, float y, float z) {
  if (Context) Context->DrawLine(FPenPosition, {x, y, z}, 1.0f, FPenColor.ToAlphaColor());
}

void TRigidRender::Point() {
  if (Context) Context->DrawCube(FPenPosition, {0.1f, 0.1f, 0.1f}, 1.0f, FPenColor.ToAlphaColor());
}

void TRigidRender::Triangle(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz) {
  if (!Context) return;
  const uint32_t Color = FPenColor.ToAlphaColor();
  const TRigidVec3 A(ax, ay, az), B(bx, by, bz), C(cx, cy, cz);
  Context->DrawLine(A, B, 1.0f, Color);
  Context->DrawLine(B, C, 1.0f, Color);
  Context->DrawLine(C, A, 1.0f, Color);
}

}  // namespace vantrel
