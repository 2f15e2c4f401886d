// The ".v3d" reader.
#include "lib/formats/v3d/v3d_loader.h"

#include <atomic>
#include <memory>

#include "lib/formats/assets_manager.h"
#include "lib/formats/v3d/json_bson.h"
#include "lib/formats/v3d/v3d_types.h"
#include "platform/rtl/json.h"
#include "platform/rtl/json_tokens.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {

namespace {

// Numbers each loaded definition's id; it is atomic so concurrent loads get distinct numbers, and
// it is reset by InitializeV3DLoader.
std::atomic<int> GDefinitionsRead{0};
// The registered reader is owned here and freed by FinalizeV3DLoader.
TVantrelLoaderV3D* GLoader = nullptr;

}  // namespace

TBytes ReadV3DBody(TStream& AStream, bool AZipped, int64_t ALimit) {
  TBytes LBody;
  if (AZipped) {
    // A few kilobytes of deflated zeros inflate to gigabytes: the body stops at the
    // limit instead of taking every byte the machine has.
    TZDecompressionStream LInflate(AStream, ZWindowBitsAuto);
    uint8_t LBlock[64 * 1024];
    for (;;) {
      const int64_t LRead = LInflate.Read(LBlock, sizeof(LBlock));
      // A read of zero or less ends the inflated data.
      if (LRead <= 0) break;
      // The check subtracts the size already held rather than adding LRead to it, so it cannot
      // overflow; with a limit of 100 and 90 held, a 20-byte block raises, while exactly reaching
      // the limit is accepted.
      if (LRead > ALimit - int64_t(LBody.size()))
        throw Exception(Format("failed to read V3D body - it inflates to more than %d bytes", ALimit));
      LBody.insert(LBody.end(), LBlock, LBlock + LRead);
    }
    return LBody;
  }
  // An uncompressed body is the rest of the stream, with no limit; a stream at or past its end
  // gives an empty body.
  const int64_t LRest = AStream.Size() - AStream.Position();
  if (LRest > 0) {
    LBody.resize(size_t(LRest));
    AStream.ReadBuffer(LBody.data(), LRest);
  }
  return LBody;
}

namespace {

std::unique_ptr<TJSONObject> ParseBody(const TBytes& ABody, TVantrelV3DFormat AFormat) {
  switch (AFormat) {
    case TVantrelV3DFormat::BSONFormat: {
      std::unique_ptr<TJSONValue> LValue;
      // An empty body leaves LValue null, so it fails the object check below.
      if (!ABody.empty()) {
        TPointerStream LInput(ABody.data(), int64_t(ABody.size()));
        TBsonReader LReader(LInput);
        TJsonObjectWriter LTree;
        try {
          // WriteToken pulls the whole document from the reader into the tree.
          LTree.WriteToken(LReader);
        } catch (const EBsonDepthException&) {
          // Too deep to be a model, as deeper JSON text is.
          throw Exception("failed to read bson data");
        }
        LValue = LTree.ExtractJSON();
      }
      // The root must be an object; a document that is an array or a scalar is refused.
      if (!LValue || !LValue->TryAs<TJSONObject>()) throw Exception("failed to read bson data");
      return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(LValue.release()));
    }
    case TVantrelV3DFormat::JSONFormat: {
      std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(ABody, false);
      if (!LValue) throw Exception("failed to read json data");
      // Called only for its check; the result is discarded.
      LValue->AsType<TJSONObject>();
      return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(LValue.release()));
    }
  }
  throw Exception("invalid V3D format set");
}

}  // namespace

TClass TVantrelLoaderV3D::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelLoaderV3D>("TVantrelLoaderV3D", "Vantrel.V3D.Loader", TVantrelLoader::ClassInfo()).Build();
  return LInfo;
}

TModelDef* TVantrelLoaderV3D::LoadModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) {
  // The scope lasts for the whole load.
  TThreadLoaderScope LScope(this, AOptions);
  TVantrelAssetsPackage* LPackage = nullptr;
  TVantrelModelAsset* LAsset = ModelAssetOfLoad(AOptions, LPackage);
  // A model the package holds already is returned without reading, even when AStream is null.
  if (LAsset && LAsset->Model()) return LAsset->Model();

  if (!AStream) throw Exception("failed to read V3D header - no stream given");
  TVantrelV3DHeader LHeader;
  // Read rather than ReadBuffer, so a short stream yields a message with the counts.
  const int64_t LRead = AStream->Read(&LHeader, sizeof(LHeader));
  if (LRead != int64_t(sizeof(LHeader)))
    throw Exception(Format("failed to read V3D header - %d of %d bytes present", LRead, V3DHeaderSize));
  const bool LZipped = LHeader.GetOptions().Contains(TVantrelV3DOption::Zipped);
  // The format is checked before the body is read, so an unknown format never inflates anything.
  if (LHeader.Format != uint32_t(TVantrelV3DFormat::BSONFormat) &&
      LHeader.Format != uint32_t(TVantrelV3DFormat::JSONFormat))
    throw Exception("invalid V3D format set");
  std::unique_ptr<TJSONObject> LJson;
  {
    // The body lives in an inner scope, so its bytes are freed once they have been parsed.
    const TBytes LBody = ReadV3DBody(*AStream, LZipped);
    LJson = ParseBody(LBody, TVantrelV3DFormat(LHeader.Format));
  }

  auto LDef = std::make_unique<TModelDef>(nullptr, LPackage);
  LDef->ApplyBitmapCache(AOptions.BitmapCache);
  // The asset is created before FromJSON, so it stays behind when FromJSON raises.
  if (LPackage && !LAsset) LAsset = AddEmptyModelAsset(LPackage, AOptions);
  LDef->SetAsset(LAsset);
  LDef->Filename = AOptions.FileInfo.PathOrUID;
  // The counter is incremented before use, so the first id is "V3DModel1".
  LDef->SetId("V3DModel" + IntToStr(++GDefinitionsRead));
  LDef->FromJSON(LJson.get());
  LJson.reset();
  if (LPackage) {
    LDef->SetPackage(LPackage);
    if (!LAsset) LAsset = AddEmptyModelAsset(LPackage, AOptions);
    // With a package, the asset is given the model; without one, the caller owns the returned
    // definition.
    TModelDef* LResult = LDef.release();
    if (LAsset) LAsset->SetModel(LResult);
    return LResult;
  }
  return LDef.release();
}

TVantrelModel* TVantrelLoaderV3D::LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                                      const TVantrelLoadOptions& AOptions) {
  return TVantrelLoader::LoadModelFromStream(AOwner, AStream, AOptions);
}

void TVantrelLoaderV3D::LoadExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                                    const TVantrelLoadOptions& AOptions) {
  TVantrelLoader::LoadExistingModelFromStream(AModel, AStream, AOptions);
}

void InitializeV3DLoader() {
  // Resetting the counter restarts the ids at V3DModel1.
  GDefinitionsRead = 0;
  GLoader = New<TVantrelLoaderV3D>();
  TVantrelLoader::GetLoaderRegistry().Add(".v3d", GLoader);
}

void FinalizeV3DLoader() {
  // The extension is removed before the reader is freed, so the registry never holds a freed
  // reader.
  TVantrelLoader::GetLoaderRegistry().Remove(".v3d");
  FreeAndNil(GLoader);
}

}  // namespace vantrel
