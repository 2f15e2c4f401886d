// The capsule primitive: two hemispheres of Radius joined by a cylinder band, spanning the
// control's Height (it is as tall as its Height), drawn from a private static mesh
// definition.
#pragma once

#include <cstdint>

#include "lib/scene/mesh.h"

namespace vantrel {

class TVantrelCapsule : public TVantrelMesh {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // 0.01..1000; the cylinder between the hemispheres is Height - 2 Radius long (none when
  // the capsule is not taller than its two caps).
  float Radius() const { return FRadius; }
  virtual void SetRadius(float AValue);
  // Segments around and rings per hemisphere, 1..1024.
  int32_t Segments() const { return FSegments; }
  virtual void SetSegments(int32_t AValue);
  int32_t Rings() const { return FRings; }
  virtual void SetRings(int32_t AValue);

  void RebuildCapsuleMesh();
  // The geometry is built at the control's size (Height tall, caps of Radius): the
  // original wrap draws it as it is, where it would scale a unit-sized mesh to the size.
  TMatrix3D GetMeshMatrix() override;

 protected:
  // The shape depends on Width and Height: a resize rebuilds.
  void Resize3D() override;

 private:
  float FRadius = 0.25f;
  int32_t FSegments = 32;
  int32_t FRings = 8;
};

void InitializeCapsule();
void FinalizeCapsule();

}  // namespace vantrel
