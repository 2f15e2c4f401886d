// Debug drawing of the physics state (collider outlines, broad-phase boxes, contact
// points) through a small pen record over a 3D drawing context.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/physics/rigid/transform.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/construction.h"

namespace vantrel {

class TContext3D;
class TColorMaterial;

// Colour with four components in 0..1.
struct TRigidColorF {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
  // 32-bit ARGB as the drawing context takes it.
  uint32_t ToAlphaColor() const;
};

// What debug drawing needs of a 3D drawing context. Coordinates pass through the
// context's current matrix, which the application leaves as its render event found it
// (world space for a control at the origin).
class IRigidDrawContext {
 public:
  virtual ~IRigidDrawContext() = default;
  virtual void DrawLine(const TRigidVec3& AFrom, const TRigidVec3& ATo, float AOpacity, uint32_t AColor) = 0;
  virtual void DrawCube(const TRigidVec3& ACentre, const TRigidVec3& ASize, float AOpacity, uint32_t AColor) = 0;
  // Line segments between pairs of indexed vertices, drawn under the current matrix.
  virtual void DrawLines(const std::vector<TRigidVec3>& AVertices, const std::vector<int32_t>& AIndices,
                         float AOpacity, uint32_t AColor) = 0;
  virtual TMatrix3D CurrentMatrix() const = 0;
  virtual void SetMatrix(const TMatrix3D& AMatrix) = 0;
};

// The drawing interface over a platform 3D context: what a render event hands out
// (the engine's OpenGL context during a frame, or an offscreen one).
class TRigidContext3DDraw : public IRigidDrawContext {
 public:
  explicit TRigidContext3DDraw(TContext3D* AContext);
  ~TRigidContext3DDraw() override;
  TRigidContext3DDraw(const TRigidContext3DDraw&) = delete;
  TRigidContext3DDraw& operator=(const TRigidContext3DDraw&) = delete;

  TContext3D* Context() const { return FContext; }
  void DrawLine(const TRigidVec3& AFrom, const TRigidVec3& ATo, float AOpacity, uint32_t AColor) override;
  void DrawCube(const TRigidVec3& ACentre, const TRigidVec3& ASize, float AOpacity, uint32_t AColor) override;
  void DrawLines(const std::vector<TRigidVec3>& AVertices, const std::vector<int32_t>& AIndices, float AOpacity,
                 uint32_t AColor) override;
  TMatrix3D CurrentMatrix() const override;
  void SetMatrix(const TMatrix3D& AMatrix) override;

 private:
  TContext3D* FContext;
  // The colour material of indexed line lists, made on first use.
  TObjectPtr<TColorMaterial> FLineMaterial;
  // The buffers line lists are handed to the context in, kept from one list to the next:
  // a large mesh's outline is drawn every frame without taking fresh memory each time.
  TVertexBuffer FLineVertices{TVertexFormats{TVertexFormat::Vertex}};
  TIndexBuffer FLineIndices{0, TIndexFormat::UInt32};
};

struct TRigidRender {
  TRigidColorF FPenColor;
  TRigidVec3 FPenPosition;
  TRigidVec3 FScale;
  TRigidVec3 FTriNormal;
  IRigidDrawContext* Context = nullptr;

  void SetPenColor(float r, float g, float b, float a) { FPenColor = {r, g, b, a}; }
  void SetPenPosition(float x, float y, float z) { FPenPosition = {x, y, z}; }
  void SetPenPosition(const TRigidVec3& P) { FPenPosition = P; }
  void SetScale(float x, float y, float z) { FScale = {x, y, z}; }
  void SetTriNormal(float nx, float ny, float nz) { FTriNormal = {nx, ny, nz}; }
  void SetTriNormal(const TRigidVec3& N) { FTriNormal = N; }
  // A line from the pen position; the pen stays where it was.
  void Line(float x, float y, float z);
  // A cube of edge 0.1 at the pen position.
  void Point();
  // The outline of a triangle.
  void Triangle(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz);
  void Triangle(const TRigidVec3& A, const TRigidVec3& B, const TRigidVec3& C) {
    Triangle(A.X, A.Y, A.Z, B.X, B.Y, B.Z, C.X, C.Y, C.Z);
  }
};
using PRigidRender = TRigidRender*;

}  // namespace vantrel
