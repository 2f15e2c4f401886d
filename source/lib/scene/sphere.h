// The sphere primitive: a unit latitude/longitude sphere centred on the origin, drawn from
// a private static mesh definition (the mesh matrix scales it to the control's size).
#pragma once

#include <cstdint>

#include "lib/scene/mesh.h"

namespace vantrel {

class TVantrelSphere : public TVantrelMesh {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // Segments around, 3..128.
  int32_t SubdivisionsAxes() const { return FSubdivisionsAxes; }
  void SetSubdivisionsAxes(int32_t AValue);
  // Rings from pole to pole, 2..128.
  int32_t SubdivisionsHeight() const { return FSubdivisionsHeight; }
  void SetSubdivisionsHeight(int32_t AValue);

  void RebuildMesh(bool AIsStatic);

 protected:
  void Resize3D() override;

 private:
  int32_t FSubdivisionsAxes = 16;
  int32_t FSubdivisionsHeight = 12;
};

void InitializeSphere();
void FinalizeSphere();

}  // namespace vantrel
