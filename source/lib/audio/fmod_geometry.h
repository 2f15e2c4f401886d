// The wrapper of an occlusion geometry: polygons that dampen the sound of 3D
// channels whose path to the listener crosses them.
#pragma once

#include <memory>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_intf_geometry.h"

namespace vantrel {

class TVantrelFMODSystem;

class TVantrelFMODGeometry : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;
  ~TVantrelFMODGeometry() override;

  static std::shared_ptr<TVantrelFMODGeometry> Create(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                      int32_t AMaxPolygons, int32_t AMaxVertices);
  // From a block that Save wrote.
  static std::shared_ptr<TVantrelFMODGeometry> CreateFromData(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                              const void* AData, int32_t ADatasize);

  void* UserData() const;
  void SetUserData(void* AValue);
  bool Active() const;
  void SetActive(bool AValue);
  TVantrelFMODOrientation Rotation() const;
  void SetRotation(const TVantrelFMODOrientation& AValue);
  TPoint3D Position() const;
  void SetPosition(const TPoint3D& AValue);
  TPoint3D Scale() const;
  void SetScale(const TPoint3D& AValue);
  int32_t NumPolygons() const;
  TVantrelFMODMaxPolygons MaxPolygons() const;

  TVantrelFMODPolygonAttributes GetPolygonAttributes(int32_t AIndex) const;
  void SetPolygonAttributes(int32_t AIndex, const TVantrelFMODPolygonAttributes& AValue);
  // NumVertices must not exceed the vertices given; the new polygon's index goes
  // to the first element of PolygonIndex, when there is one.
  void AddPolygon(TVantrelFMODPolygon& APolygon);
  int32_t GetPolygonNumVertices(int32_t AIndex) const;
  void SetPolygonVertex(int32_t AIndex, int32_t AVertexIndex, const TPoint3D& AVertex);
  TPoint3D GetPolygonVertex(int32_t AIndex, int32_t AVertexIndex) const;
  // With AData null, ADataSize receives the size of the block; else it gives the
  // capacity of AData and receives the size written.
  void Save(void* AData, int32_t* ADataSize) const;
};

}  // namespace vantrel
