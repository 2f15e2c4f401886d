// libFuzzer target for asset packages: the input is loaded as a package archive (ZIP
// with group.json and asset.json descriptions, model and stream content), its assets
// are walked (pictures decoded), and the package is written back. Exceptions are clean
// refusals; crashes, sanitizer reports and hangs are faults.
#include <cstddef>
#include <cstdint>

#include "lib/formats/assets_manager.h"
#include "lib/formats/exporter.h"
#include "lib/formats/loader.h"
#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/formats/v3d/v3d_loader.h"
#include "platform/rtl/streams.h"

namespace {

void WalkAssets(vantrel::TVantrelAssetsGroupCollection* AGroups) {
  using namespace vantrel;
  for (int I = 0; AGroups && I < AGroups->Count(); ++I) {
    const TVantrelAssetTable* LTable = AGroups->Items(I)->Assets();
    if (!LTable) continue;
    for (TVantrelAsset* LAsset : LTable->Assets()) {
      if (auto* LTexture = dynamic_cast<TVantrelTextureAsset*>(LAsset)) LTexture->Bitmap();
      WalkAssets(LAsset->SubGroups());
    }
  }
}

}  // namespace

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
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  try {
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Fuzz");
    TPointerStream LInput(AData, int64_t(ASize));
    LPackage->LoadFromStream(LInput);
    WalkAssets(LPackage->Groups());
    TBytesStream LOut;
    LPackage->SaveToStream(LOut);
  } catch (const Exception&) {
  }
  return 0;
}
