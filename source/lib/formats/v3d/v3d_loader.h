// The ".v3d" reader: header, body (inflated when zipped), JSON text or BSON, then the
// model definition. With an assets package in the options, a model the package holds
// already is returned without reading, and a model read is filed as its model asset.
#pragma once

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

// Creates the reader and registers it under ".v3d"; Finalize frees it.
void InitializeV3DLoader();
void FinalizeV3DLoader();

}  // namespace vantrel
