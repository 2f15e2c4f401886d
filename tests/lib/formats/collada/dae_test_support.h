// Small COLLADA documents for the importer's tests: a document around a body, loading
// it into a model, and the geometry most tests need.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/formats/collada/dae_model.h"
#include "platform/rtl/streams.h"

namespace vantrel::testing {

inline std::string DAEDocument(const std::string& ABody, const std::string& AVersion = "1.4.1") {
  const std::string LNamespace = AVersion == "1.5.0" ? "http://www.collada.org/2008/03/COLLADASchema"
                                                     : "http://www.collada.org/2005/11/COLLADASchema";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA xmlns=\"" + LNamespace + "\" version=\"" + AVersion +
         "\">" + ABody + "</COLLADA>";
}

inline TVantrelLoadOptions AllOptions(const std::string& APath = "test.dae") {
  return TVantrelLoadOptions(APath, nullptr, nullptr);
}

inline void LoadDAE(TDAEModel& AModel, const std::string& ABody, const TVantrelLoadOptions& AOptions = AllOptions(),
                    const std::string& APath = "test.dae") {
  TBytesStream LStream(std::vector<uint8_t>(ABody.begin(), ABody.end()));
  AModel.LoadFromStream(LStream, APath, AOptions);
}

inline std::unique_ptr<TDAEModel> LoadDAE(const std::string& ABody, const TVantrelLoadOptions& AOptions = AllOptions()) {
  auto LModel = std::make_unique<TDAEModel>();
  LoadDAE(*LModel, DAEDocument(ABody), AOptions);
  return LModel;
}

// A "source" of float values with the given accessor parameters.
inline std::string DAESource(const std::string& AId, const std::string& AValues, int ACount,
                             const std::vector<std::string>& AParams) {
  std::string LParams;
  for (const std::string& P : AParams) LParams += "<param name=\"" + P + "\" type=\"float\"/>";
  return "<source id=\"" + AId + "\"><float_array id=\"" + AId + "-array\">" + AValues +
         "</float_array><technique_common><accessor source=\"#" + AId + "-array\" count=\"" + std::to_string(ACount) +
         "\" stride=\"" + std::to_string(AParams.size()) + "\">" + LParams + "</accessor></technique_common></source>";
}

// A geometry "g" over the unit square's corners (0,0,0) (1,0,0) (1,1,0) (0,1,0),
// with one normal (up unless given) and texture coordinates equal to x, y; APrimitives
// follow the "vertices" element "g-v" inside the mesh.
inline std::string DAESquareGeometry(const std::string& APrimitives, const std::string& AId = "g",
                                     const std::string& ANormal = "0 0 1") {
  return "<library_geometries><geometry id=\"" + AId + "\" name=\"Square\"><mesh>" +
         DAESource(AId + "-pos", "0 0 0  1 0 0  1 1 0  0 1 0", 4, {"X", "Y", "Z"}) +
         DAESource(AId + "-nrm", ANormal, 1, {"X", "Y", "Z"}) +
         DAESource(AId + "-uv", "0 0  1 0  1 1  0 1", 4, {"S", "T"}) + "<vertices id=\"" + AId +
         "-v\"><input semantic=\"POSITION\" source=\"#" + AId + "-pos\"/></vertices>" + APrimitives +
         "</mesh></geometry></library_geometries>";
}

// Positions of the triangles of a mesh, each triangle as a sorted set of corners.
inline std::vector<std::set<std::tuple<float, float, float>>> DAETriangles(TMeshDef* AMesh) {
  std::vector<std::set<std::tuple<float, float, float>>> R;
  TVertexBuffer* V = AMesh->GetVertexSource();
  TIndexBuffer* I = AMesh->GetIndexSource();
  if (!V || !I) return R;
  for (int K = 0; K + 2 < I->Length(); K += 3) {
    std::set<std::tuple<float, float, float>> T;
    for (int C = 0; C < 3; ++C) {
      const TPoint3D P = V->Vertices(I->Indices(K + C));
      T.insert({P.X, P.Y, P.Z});
    }
    R.push_back(T);
  }
  return R;
}

}  // namespace vantrel::testing
