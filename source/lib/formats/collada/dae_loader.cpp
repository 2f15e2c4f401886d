// The ".dae" loader. Documents are told from archives by their first bytes (a ZIP
// archive starts with a local file header); XML is read with its byte-order mark or
// declared encoding, whatever it starts with. A load connects the definition with the
// assets package of its options only once it has been read completely, so that a
// failed load leaves no half-read model in the package.
#include "lib/formats/collada/dae_loader.h"

#include <memory>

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
  if (LPackage && !LAsset) LAsset = AddEmptyModelAsset(LPackage, AOptions);
  LDef->SetAsset(LAsset);
  LDef->LoadFromStream(LDocument, AOptions.FileInfo.PathOrUID, AOptions);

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
