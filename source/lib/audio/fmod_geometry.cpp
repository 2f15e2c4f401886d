/*
 * Wraps an occlusion geometry handle from the audio library and exposes its transform, its
 * activity flag and its polygons. Each accessor passes FHandle to the matching FMOD_Geometry_*
 * entry point. It either reads the value through FMODGetValue or hands the result code to
 * FMODCheckResult, so a failing call surfaces as an Exception carrying the library's text. Create
 * makes an empty geometry on a system, sized by polygon and vertex limits; CreateFromData rebuilds
 * one from a block that Save wrote. Polygons are added with AddPolygon and then addressed by index
 * to read or change their attributes and vertices.
 */
#include "lib/audio/fmod_geometry.h"

#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_system.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

// Releases only a non-null handle that this object owns; a wrapper whose FOwnsHandle is false
// leaves the geometry to whoever holds it.
TVantrelFMODGeometry::~TVantrelFMODGeometry() {
  if (FHandle && FOwnsHandle) FMODReleaseQuietly(FMOD_Geometry_Release, FHandle);
}

std::shared_ptr<TVantrelFMODGeometry> TVantrelFMODGeometry::Create(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                   int32_t AMaxPolygons, int32_t AMaxVertices) {
  // The two limits fix how many polygons and vertices later AddPolygon calls may use, and
  // MaxPolygons reports them back unchanged.
  return FMODCreate<TVantrelFMODGeometry>(FMOD_System_CreateGeometry, FMODHandleOf(ASystem), AMaxPolygons, AMaxVertices);
}

std::shared_ptr<TVantrelFMODGeometry> TVantrelFMODGeometry::CreateFromData(
    const std::shared_ptr<TVantrelFMODSystem>& ASystem, const void* AData, int32_t ADatasize) {
  // ADatasize is the byte count of AData, the size that Save reported when it wrote the block.
  return FMODCreate<TVantrelFMODGeometry>(FMOD_System_LoadGeometry, FMODHandleOf(ASystem), AData, ADatasize);
}

void* TVantrelFMODGeometry::UserData() const {
  return FMODGetValue<void*>(FMOD_Geometry_GetUserData, FHandle);
}

void TVantrelFMODGeometry::SetUserData(void* AValue) { FMODCheckResult(FMOD_Geometry_SetUserData(FHandle, AValue)); }

bool TVantrelFMODGeometry::Active() const {
  // The library reports the flag as an integer, so any nonzero value counts as active.
  return FMODGetValue<int32_t>(FMOD_Geometry_GetActive, FHandle) != 0;
}

void TVantrelFMODGeometry::SetActive(bool AValue) {
  FMODCheckResult(FMOD_Geometry_SetActive(FHandle, FMODBool(AValue)));
}

TVantrelFMODOrientation TVantrelFMODGeometry::Rotation() const {
  TVantrelFMODOrientation R;
  // One call fills both vectors, and FMOD_VECTOR is TPoint3D, so the record's fields serve
  // directly as the library's out-parameters.
  FMODCheckResult(FMOD_Geometry_GetRotation(FHandle, &R._Forward, &R.Up));
  return R;
}

void TVantrelFMODGeometry::SetRotation(const TVantrelFMODOrientation& AValue) {
  FMODCheckResult(FMOD_Geometry_SetRotation(FHandle, &AValue._Forward, &AValue.Up));
}

TPoint3D TVantrelFMODGeometry::Position() const {
  TPoint3D R;
  FMODCheckResult(FMOD_Geometry_GetPosition(FHandle, &R));
  return R;
}

void TVantrelFMODGeometry::SetPosition(const TPoint3D& AValue) {
  FMODCheckResult(FMOD_Geometry_SetPosition(FHandle, &AValue));
}

TPoint3D TVantrelFMODGeometry::Scale() const {
  TPoint3D R;
  FMODCheckResult(FMOD_Geometry_GetScale(FHandle, &R));
  return R;
}

void TVantrelFMODGeometry::SetScale(const TPoint3D& AValue) { FMODCheckResult(FMOD_Geometry_SetScale(FHandle, &AValue)); }

int32_t TVantrelFMODGeometry::NumPolygons() const {
  return FMODGetValue<int32_t>(FMOD_Geometry_GetNumPolygons, FHandle);
}

TVantrelFMODMaxPolygons TVantrelFMODGeometry::MaxPolygons() const {
  TVantrelFMODMaxPolygons R;
  // These are the limits given at creation, not the amounts in use; NumPolygons gives the current
  // polygon count.
  FMODCheckResult(FMOD_Geometry_GetMaxPolygons(FHandle, &R.MaxPolygons, &R.MaxVertices));
  return R;
}

TVantrelFMODPolygonAttributes TVantrelFMODGeometry::GetPolygonAttributes(int32_t AIndex) const {
  TVantrelFMODPolygonAttributes R;
  int32_t LDoubleSided = 0;
  // DoubleSided arrives as an integer in LDoubleSided and is mapped to bool after the call,
  // because the record's bool cannot stand in for the library's int pointer.
  FMODCheckResult(FMOD_Geometry_GetPolygonAttributes(FHandle, AIndex, &R.DirectOcclusion, &R.ReverbOcclusion,
                                                     &LDoubleSided));
  R.DoubleSided = LDoubleSided != 0;
  return R;
}

void TVantrelFMODGeometry::SetPolygonAttributes(int32_t AIndex, const TVantrelFMODPolygonAttributes& AValue) {
  FMODCheckResult(FMOD_Geometry_SetPolygonAttributes(FHandle, AIndex, AValue.DirectOcclusion, AValue.ReverbOcclusion,
                                                     FMODBool(AValue.DoubleSided)));
}

void TVantrelFMODGeometry::AddPolygon(TVantrelFMODPolygon& APolygon) {
  // The check runs before the library sees the polygon, so it never reads past Vertices; for
  // example, NumVertices 4 with three vertices fails here.
  FMODCheckCount("Polygon vertices", APolygon.NumVertices, APolygon.Vertices.size());
  // Empty vectors go as nullptr rather than the data() of an empty vector; with PolygonIndex
  // empty, the library gets nowhere to write the new polygon's index.
  FMODCheckResult(FMOD_Geometry_AddPolygon(FHandle, APolygon.DirectOcclusion, APolygon.ReverbOcclusion,
                                           FMODBool(APolygon.DoubleSided), APolygon.NumVertices,
                                           APolygon.Vertices.empty() ? nullptr : APolygon.Vertices.data(),
                                           APolygon.PolygonIndex.empty() ? nullptr : APolygon.PolygonIndex.data()));
}

int32_t TVantrelFMODGeometry::GetPolygonNumVertices(int32_t AIndex) const {
  return FMODGetValue<int32_t>(FMOD_Geometry_GetPolygonNumVertices, FHandle, AIndex);
}

void TVantrelFMODGeometry::SetPolygonVertex(int32_t AIndex, int32_t AVertexIndex, const TPoint3D& AVertex) {
  // AVertexIndex counts within the polygon, from 0 to GetPolygonNumVertices(AIndex) - 1, and a
  // failing result raises.
  FMODCheckResult(FMOD_Geometry_SetPolygonVertex(FHandle, AIndex, AVertexIndex, &AVertex));
}

TPoint3D TVantrelFMODGeometry::GetPolygonVertex(int32_t AIndex, int32_t AVertexIndex) const {
  TPoint3D R;
  FMODCheckResult(FMOD_Geometry_GetPolygonVertex(FHandle, AIndex, AVertexIndex, &R));
  return R;
}

void TVantrelFMODGeometry::Save(void* AData, int32_t* ADataSize) const {
  // A caller first calls with AData null to size a buffer, then calls again to fill it; the bytes
  // written are what CreateFromData takes back.
  FMODCheckResult(FMOD_Geometry_Save(FHandle, AData, ADataSize));
}

}  // namespace vantrel
