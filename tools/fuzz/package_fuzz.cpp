// libFuzzer target for asset packages: the input is loaded as a package archive (ZIP
// with group.json and asset.json descriptions, model and stream content), its assets
// are walked (pictures decoded), and the package is written back; that must load again
// with the same groups and assets (tools/fuzz/round_trip.h). Exceptions of the first
// loading are clean refusals; crashes, sanitizer reports and hangs are faults.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "lib/formats/assets_manager.h"
#include "lib/formats/exporter.h"
#include "lib/formats/loader.h"
#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/formats/v3d/v3d_loader.h"
#include "platform/rtl/streams.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

// Walks the assets (pictures decoded); the listing of groups and assets it returns
// (group names; class, id, file name of each asset), in sorted order since a package keeps
// its groups in the order of its archive's entries, which writing changes, is what a
// written package must give back.
std::string WalkAssets(TVantrelAssetsGroupCollection* AGroups, bool ADecode) {
  std::vector<std::string> LGroups;
  for (int I = 0; AGroups && I < AGroups->Count(); ++I) {
    std::vector<std::string> LAssets;
    if (const TVantrelAssetTable* LTable = AGroups->Items(I)->Assets())
      for (TVantrelAsset* LAsset : LTable->Assets()) {
        if (auto* LTexture = dynamic_cast<TVantrelTextureAsset*>(LAsset); LTexture && ADecode) LTexture->Bitmap();
        LAssets.push_back(LAsset->ClassName() + " " + LAsset->Id().ToString() + " \"" + LAsset->Filename() + "\" " +
                          WalkAssets(LAsset->SubGroups(), ADecode));
      }
    std::sort(LAssets.begin(), LAssets.end());
    std::string LGroup = AGroups->Items(I)->DisplayName() + " {";
    for (const std::string& A : LAssets) LGroup += A;
    LGroups.push_back(LGroup + "} ");
  }
  std::sort(LGroups.begin(), LGroups.end());
  std::string LListing;
  for (const std::string& G : LGroups) LListing += G;
  return LListing;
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
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  std::string LListing;
  TBytesStream LOut;
  try {
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Fuzz");
    TPointerStream LInput(AData, int64_t(ASize));
    LPackage->LoadFromStream(LInput);
    LListing = WalkAssets(LPackage->Groups(), true);
    LPackage->SaveToStream(LOut);
  } catch (const Exception&) {
    return 0;
  }
  fuzz::ReadBack("asset package", [&] {
    TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LBack = LOther->AddEmptyPackage("Fuzz");
    LOut.SetPosition(0);
    LBack->LoadFromStream(LOut);
    fuzz::SameAgain("asset package", LListing, WalkAssets(LBack->Groups(), false));
  });
  return 0;
}
