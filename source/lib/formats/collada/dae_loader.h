// The ".dae" loader: COLLADA documents (or a ZIP archive holding one as its entry
// ".dae") become TDAEModel definitions, which the model component loads like any other
// model definition. Further animation files named by the load options, or added to a
// model later, become one animation each, named after their file.
#pragma once

#include "lib/formats/loader.h"

namespace vantrel {

class TVantrelLoaderDAE : public TVantrelLoader {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TVantrelLoader::LoadExistingModelFromStream;
  using TVantrelLoader::LoadModelDefFromStream;
  using TVantrelLoader::LoadModelFromStream;
  // A new TDAEModel read from the stream (from its first byte), or the definition the
  // options' package already holds for the file, without reading. A stream that starts
  // like a ZIP archive is one; anything else is XML in the encoding it declares.
  TModelDef* LoadModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) override;
  TVantrelModel* LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                     const TVantrelLoadOptions& AOptions) override;
  void LoadExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                   const TVantrelLoadOptions& AOptions) override;
  // The animations of a further document as a new animation of AModel, which must have
  // been read from a COLLADA document; null for a null model.
  TAnimationDef* LoadAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                            const std::string& AFileName) override;
};

// Creates the loader and registers it under ".dae"; Finalize takes it back and frees it.
void InitializeDAELoader();
void FinalizeDAELoader();

}  // namespace vantrel
