// The ".v3d" reader: header, body (inflated when zipped), JSON text or BSON, then the
// model definition. With an assets package in the options, a model the package holds
// already is returned without reading, and a model read is filed as its model asset.
#pragma once

#include <cstdint>

#include "lib/formats/loader.h"

namespace vantrel {

class TVantrelLoaderV3D : public TVantrelLoader {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TVantrelLoader::LoadExistingModelFromStream;
  using TVantrelLoader::LoadModelDefFromStream;
  using TVantrelLoader::LoadModelFromStream;
  // Reads the image from AStream's position. A stream shorter than the header, a body
  // that is not a JSON object, an unknown body format and corrupt compressed data raise;
  // nothing of a failed read stays behind but an empty model asset made for it.
  TModelDef* LoadModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) override;
  TVantrelModel* LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                     const TVantrelLoadOptions& AOptions) override;
  void LoadExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                   const TVantrelLoadOptions& AOptions) override;
};

// The most bytes a zipped body may inflate to: a BSON document counts its length in
// 32 bits, and a JSON text of that size is far beyond any model.
constexpr int64_t V3DMaxBodySize = INT32_MAX;
// The body from AStream's position: inflated (zlib or gzip wrapper) when zipped, else
// the rest of the stream. A zipped body inflating past ALimit raises instead of growing.
TBytes ReadV3DBody(TStream& AStream, bool AZipped, int64_t ALimit = V3DMaxBodySize);

// Creates the reader and registers it under ".v3d"; Finalize frees it.
void InitializeV3DLoader();
void FinalizeV3DLoader();

}  // namespace vantrel
