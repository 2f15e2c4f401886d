// libFuzzer target for ".v3d" model files: the input is read as a model image (header,
// zipped or plain JSON or BSON body, the model definition), then written back in the
// four body variants; each must read back as a model whose JSON is the first one's (the
// image's header carries the time it was written) (tools/fuzz/round_trip.h). Exceptions of the first reading are clean refusals;
// crashes, sanitizer reports and hangs are faults.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/formats/assets_manager.h"
#include "lib/formats/exporter.h"
#include "lib/formats/loader.h"
#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/formats/v3d/v3d_loader.h"
#include "platform/rtl/streams.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

std::unique_ptr<TModelDef> ReadModel(TStream& AInput) {
  TObjectPtr<TVantrelLoaderV3D> LLoader(New<TVantrelLoaderV3D>());
  return std::unique_ptr<TModelDef>(LLoader->LoadModelDefFromStream(&AInput, nullptr, "fuzz.v3d"));
}

std::string Image(TModelDef* AModel, bool ABinary, bool AZipped) {
  TBytesStream LOut;
  WriteModelImage(AModel, LOut, ABinary, AZipped);
  return std::string(LOut.Bytes().begin(), LOut.Bytes().begin() + LOut.Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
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
  std::unique_ptr<TModelDef> LModel;
  try {
    LModel = ReadModel(LInput);
  } catch (const Exception&) {
    return 0;
  }
  if (!LModel) return 0;
  const std::string LJson = LModel->ToJSON()->ToJSON();
  for (bool LBinary : {false, true})
    for (bool LZipped : {false, true}) {
      const std::string LWhat = std::string(".v3d image, ") + (LBinary ? "BSON" : "JSON") + (LZipped ? ", zipped" : "");
      const std::string LWritten = Image(LModel.get(), LBinary, LZipped);
      fuzz::ReadBack(LWhat.c_str(), [&] {
        TPointerStream LBack(LWritten.data(), int64_t(LWritten.size()));
        std::unique_ptr<TModelDef> LAgain = ReadModel(LBack);
        fuzz::Check(LAgain != nullptr, LWhat.c_str(), "read back as no model");
        fuzz::SameAgain(LWhat.c_str(), LJson, LAgain->ToJSON()->ToJSON());
      });
    }
  return 0;
}
