// libFuzzer target for ".v3d" model files: the input is read as a model image (header,
// zipped or plain JSON or BSON body, the model definition), then written back in the
// four body variants. Exceptions are clean refusals; crashes, sanitizer reports and
// hangs are faults.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lib/formats/assets_manager.h"
#include "lib/formats/exporter.h"
#include "lib/formats/loader.h"
#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/formats/v3d/v3d_loader.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  static const bool LReady = [] {
    InitializeExporter();
    InitializeLoader();
    InitializeAssetsManager();
    InitializeV3DExporter();
    InitializeV3DLoader();
    return true;
  }();
  (void)LReady;
  TPointerStream LInput(AData, int64_t(ASize));
  try {
    TObjectPtr<TVantrelLoaderV3D> LLoader(New<TVantrelLoaderV3D>());
    std::unique_ptr<TModelDef> LModel(LLoader->LoadModelDefFromStream(&LInput, nullptr, "fuzz.v3d"));
    for (bool LBinary : {false, true})
      for (bool LZipped : {false, true}) {
        TBytesStream LOut;
        WriteModelImage(LModel.get(), LOut, LBinary, LZipped);
      }
  } catch (const Exception&) {
  }
  return 0;
}
