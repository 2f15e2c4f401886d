// The cube primitive: a unit box centred on the origin whose faces are split into quads,
// drawn from a private static mesh definition (the mesh matrix scales it to the control's
// size). The sphere, the capsule and the sky box build on what it defines here.
#pragma once

#include <cstdint>

#include "lib/scene/mesh.h"

namespace vantrel {

// Hands the mesh data's geometry to the mesh's definition as static GPU geometry and
// empties the mesh data; the definition ends static also when a step raises.
void ApplyMeshToStaticDefinition(TVantrelMesh& AMesh);

class TVantrelCube : public TVantrelMesh {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // Quads along each side, 1..1024.
  int32_t SubdivisionsWidth() const { return FSubdivisionsWidth; }
  void SetSubdivisionsWidth(int32_t AValue);
  int32_t SubdivisionsHeight() const { return FSubdivisionsHeight; }
  void SetSubdivisionsHeight(int32_t AValue);
  int32_t SubdivisionsDepth() const { return FSubdivisionsDepth; }
  void SetSubdivisionsDepth(int32_t AValue);

  // Faces -Y, +Y, +Z, -Z, +X, -X in that order of groups, each quad with its own four
  // vertices in the face's colour; static: handed to the definition.
  virtual void RebuildMesh(bool AIsStatic);

 protected:
  void Resize3D() override;

 private:
  void SetSubdivisions(int32_t& AField, int32_t AValue);
  int32_t FSubdivisionsWidth = 1;
  int32_t FSubdivisionsHeight = 1;
  int32_t FSubdivisionsDepth = 1;
};

void InitializeCube();
void FinalizeCube();

}  // namespace vantrel
