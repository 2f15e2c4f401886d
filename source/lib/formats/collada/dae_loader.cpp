// The ".dae" loader. Documents are told from archives by their first bytes (a ZIP
// archive starts with a local file header); XML is read with its byte-order mark or
// declared encoding, whatever it starts with. A load connects the definition with the
// assets package of its options only once it has been read completely, and a failed
// load takes out of the package whatever it had added there (its model asset, the
// pictures imported for it).
#include "lib/formats/collada/dae_loader.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "lib/formats/assets_manager.h"
#include "lib/formats/collada/dae_model.h"
#include "lib/utils/zip.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

TVantrelLoaderDAE* GLoader = nullptr;

// The stream itself when it holds XML; the extracted document when it is a ZIP archive.
// An archive that cannot be read, or holds no entry ".dae", raises the archive's error,
// told which file it was and what was looked for in it.
TStream& DocumentStream(TStream& AStream, const std::string& APath, std::unique_ptr<TStream>& AExtracted) {
  uint8_t LSignature[4] = {};
  AStream.SetPosition(0);
  const int64_t LRead = AStream.Read(LSignature, sizeof(LSignature));
  AStream.SetPosition(0);
  if (LRead < 4 || LSignature[0] != 'P' || LSignature[1] != 'K' || LSignature[2] != 3 || LSignature[3] != 4)
    return AStream;
  TVantrelZipFile LArchive;
  auto LEntry = std::make_unique<TBytesStream>();
  std::string LContext = APath.empty() ? std::string() : Format("file \"%s\"", ExtractFileName(APath));
  try {
    LArchive.Open(AStream, zmRead);
    LContext += LContext.empty() ? "archive entry \".dae\"" : ", archive entry \".dae\"";
    LArchive.Extract(".dae", *LEntry);
  } catch (EZipException& E) {
    if (!LContext.empty()) E.SetMessage(E.Message() + " [" + LContext + "]");
    throw;
  }
  LArchive.Close();
  LEntry->SetPosition(0);
  AExtracted = std::move(LEntry);
  return *AExtracted;
}

// What a load adds to a package below its model asset: the asset itself when the load
// made it, the pictures imported into its sub-groups, and what those wrote below the
// asset's folder in the package's archive. Undo takes all of it out again, so that a
// failed load leaves the package as it found it.
class TPackageAdditions {
 public:
  TPackageAdditions(TVantrelAssetsPackage* APackage, TVantrelModelAsset* AAsset, bool AMadeAsset)
      : FPackage(APackage), FAsset(AAsset), FMadeAsset(AMadeAsset) {
    if (!FPackage || !FAsset) return;
    FFolder = FAsset->GetArchivePath() + "/";
    if (FMadeAsset) return;
    FSubAssets = SubAssets();
    if (FPackage->HasArchive())
      for (std::string& LName : FPackage->Archive()->FileNames(FFolder)) FEntries.insert(std::move(LName));
  }

  void Undo() noexcept {
    if (!FPackage || !FAsset) return;
    try {
      if (FPackage->HasArchive()) {
        TVantrelArchiveReference* LArchive = FPackage->Archive();
        for (const std::string& LName : LArchive->FileNames(FFolder))
          if (!FEntries.contains(LName)) LArchive->DeleteFile(LName);
      }
      if (FMadeAsset) {
        FAsset->Group()->RemoveAsset(FAsset);
        return;
      }
      for (const auto& [LGroup, LSubAsset] : SubAssets())
        if (!FSubAssets.contains({LGroup, LSubAsset})) LGroup->RemoveAsset(LSubAsset);
    } catch (const std::exception& E) {
      // The load's own error is the one the caller gets.
      Log.d("DAE: a failed load could not take its additions out of package \"%s\": %s", FPackage->DisplayName(),
            std::string(E.what()));
    }
  }

 private:
  using TSubAsset = std::pair<TVantrelAssetsGroup*, TVantrelAsset*>;

  std::set<TSubAsset> SubAssets() const {
    std::set<TSubAsset> LResult;
    TVantrelAssetsGroupCollection* LGroups = FAsset->SubGroups();
    for (int I = 0; LGroups && I < LGroups->Count(); ++I) {
      TVantrelAssetsGroup* LGroup = LGroups->Items(I);
      if (LGroup->Assets())
        for (TVantrelAsset* LSubAsset : LGroup->Assets()->Assets()) LResult.insert({LGroup, LSubAsset});
    }
    return LResult;
  }

  TVantrelAssetsPackage* FPackage;
  TVantrelModelAsset* FAsset;
  bool FMadeAsset;
  std::string FFolder;
  std::set<TSubAsset> FSubAssets;
  std::set<std::string> FEntries;
};

}  // namespace

TClass TVantrelLoaderDAE::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelLoaderDAE>("TVantrelLoaderDAE", "Vantrel.DAE.Loader", TVantrelLoader::ClassInfo()).Build();
  return LInfo;
}

TModelDef* TVantrelLoaderDAE::LoadModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) {
  TThreadLoaderScope LScope(this, AOptions);
  TVantrelAssetsPackage* LPackage = nullptr;
  TVantrelModelAsset* LAsset = ModelAssetOfLoad(AOptions, LPackage);
  if (LAsset && LAsset->Model()) return LAsset->Model();
  if (!AStream) throw Exception("failed to read DAE document - no stream given");

  std::unique_ptr<TStream> LExtracted;
  TStream& LDocument = DocumentStream(*AStream, AOptions.FileInfo.PathOrUID, LExtracted);
  auto LDef = std::make_unique<TDAEModel>(nullptr, LPackage);
  LDef->ApplyBitmapCache(AOptions.BitmapCache);
  const bool LMadeAsset = LPackage && !LAsset;
  if (LMadeAsset) LAsset = AddEmptyModelAsset(LPackage, AOptions);
  TPackageAdditions LAdditions(LPackage, LAsset, LMadeAsset);
  LDef->SetAsset(LAsset);
  try {
    LDef->LoadFromStream(LDocument, AOptions.FileInfo.PathOrUID, AOptions);
  } catch (...) {
    // The definition goes first: it refers to the pictures it imported.
    LDef.reset();
    LAdditions.Undo();
    throw;
  }

  for (const std::string& LFile : AOptions.AdditionalAnimations) {
    try {
      LoadAnimationDefFromFile(LDef.get(), LFile);
    } catch (const Exception&) {
      // One broken animation file does not cost the model.
      Log.d("failed to load animation from file implicitly:\r\x13%s", LFile);
    }
  }
  TModelDef* LResult = LDef.release();
  if (LPackage) LResult->SetPackage(LPackage);
  if (LAsset) LAsset->SetModel(LResult);
  return LResult;
}

TVantrelModel* TVantrelLoaderDAE::LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                                      const TVantrelLoadOptions& AOptions) {
  return TVantrelLoader::LoadModelFromStream(AOwner, AStream, AOptions);
}

void TVantrelLoaderDAE::LoadExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                                    const TVantrelLoadOptions& AOptions) {
  TVantrelLoader::LoadExistingModelFromStream(AModel, AStream, AOptions);
}

TAnimationDef* TVantrelLoaderDAE::LoadAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                                             const std::string& AFileName) {
  if (!AModel) return nullptr;
  if (!AStream) throw Exception("failed to read DAE animation - no stream given");
  std::unique_ptr<TStream> LExtracted;
  TStream& LDocument = DocumentStream(*AStream, AFileName, LExtracted);
  auto* LModel = dynamic_cast<TDAEModel*>(AModel);
  if (!LModel)
    throw Exception(Format(
        "TVantrelLoaderDAE.LoadAnimationDefFromStream() failed - %s is not compatible with TDAEModel\r\n\r\n"
        "WARNING #1: In case you are working with an embedded model,\r\n"
        "you need to setup a model file with all animations before embedding into your project!\r\n\r\n"
        "WARNING #2: It is not allowed to apply a DAE animation file onto another fileformat!",
        AModel->ClassName()));
  return LModel->AddAnimationFromStream(LDocument, AFileName);
}

void InitializeDAELoader() {
  GLoader = New<TVantrelLoaderDAE>();
  TVantrelLoader::GetLoaderRegistry().Add(".dae", GLoader);
}

void FinalizeDAELoader() {
  TVantrelLoader::GetLoaderRegistry().Remove(".dae");
  FreeAndNil(GLoader);
}

}  // namespace vantrel
