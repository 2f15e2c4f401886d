/*
 * Defines the sphere mesh control. Its class info registers the two subdivision properties,
 * construction sets their defaults and builds the mesh, and each setter clamps its value and
 * rebuilds. RebuildMesh fills the mesh data with a sphere grid, solves the tangents and, when
 * static, applies the mesh to the definition.
 */
#include "lib/scene/sphere.h"

#include "lib/scene/cube.h"
#include "lib/scene/terrain_utils.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

TClass TVantrelSphere::ClassInfo() {
  // Built once, on the first call; the defaults 16 and 12 match the values Construct sets.
  static const TClass LInfo =
      TClassBuilder<TVantrelSphere>("TVantrelSphere", "Vantrel.Sphere", TVantrelMesh::ClassInfo())
          .Property("SubdivisionsAxes", &TVantrelSphere::SubdivisionsAxes, &TVantrelSphere::SetSubdivisionsAxes)
          .Default(16)
          .Property("SubdivisionsHeight", &TVantrelSphere::SubdivisionsHeight,
                    &TVantrelSphere::SetSubdivisionsHeight)
          .Default(12)
          .Field("FSubdivisionsAxes", &TVantrelSphere::FSubdivisionsAxes)
          .Field("FSubdivisionsHeight", &TVantrelSphere::FSubdivisionsHeight)
          .Build();
  return LInfo;
}

void TVantrelSphere::Construct(TComponent* AOwner) {
  TVantrelMesh::Construct(AOwner);
  FSubdivisionsAxes = 16;
  FSubdivisionsHeight = 12;
  // The geometry definition is created before RebuildMesh, which applies the mesh to it when
  // called as static.
  CreateOwnGeometryDef();
  RebuildMesh(true);
}

void TVantrelSphere::SetSubdivisionsAxes(int32_t AValue) {
  // The check compares the unclamped value, so setting 200 while already at 128 still clamps to
  // 128 and rebuilds.
  if (FSubdivisionsAxes == AValue) return;
  FSubdivisionsAxes = EnsureRange(AValue, 3, 128);
  RebuildMesh(true);
}

void TVantrelSphere::SetSubdivisionsHeight(int32_t AValue) {
  if (FSubdivisionsHeight == AValue) return;
  // Values below two rings are raised, e.g. 1 becomes 2.
  FSubdivisionsHeight = EnsureRange(AValue, 2, 128);
  RebuildMesh(true);
}

void TVantrelSphere::Resize3D() {
  // Absolute state is recalculated before the base resize runs.
  RecalcAbsolute();
  TVantrelMesh::Resize3D();
}

void TVantrelSphere::RebuildMesh(bool AIsStatic) {
  TMeshData* LData = MeshData();
  // Nothing is built while no mesh data exists.
  if (!LData) return;
  BuildSphereGrid(LData, FSubdivisionsAxes, FSubdivisionsHeight);
  SolveTangents(LData);
  if (AIsStatic) ApplyMeshToStaticDefinition(*this);
}

void InitializeSphere() { RegisterClass(TVantrelSphere::ClassInfo()); }
void FinalizeSphere() { UnRegisterClass(TVantrelSphere::ClassInfo()); }

}  // namespace vantrel
