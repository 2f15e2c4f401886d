// The asset kinds: textures (pictures decoded on first use), models (definitions
// stored as V3D data) and the stream-held kinds (the file's bytes unchanged).
#include <memory>

#include "lib/context/texturing.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/assets_manager_internal.h"
#include "lib/formats/exporter.h"
#include "lib/formats/imaging.h"
#include "lib/formats/imaging_dds.h"
#include "lib/formats/imaging_import.h"
#include "lib/formats/imaging_tga.h"
#include "lib/formats/loader.h"
#include "lib/utils/dialogue_system.h"
#include "lib/utils/inventory.h"
#include "lib/utils/skill_system.h"
#include "lib/utils/zip.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

using namespace assets_detail;

namespace {

// The remaining bytes of AStream.
TBytes RestOf(TStream& AStream) {
  TBytes LBytes;
  // The bytes from the stream's current position to its end. For example, a 100-byte stream at
  // position 40 yields 60 bytes. A position at or past the end yields an empty buffer and reads
  // nothing.
  const int64_t LRest = AStream.Size() - AStream.Position();
  if (LRest > 0) {
    LBytes.resize(size_t(LRest));
    AStream.ReadBuffer(LBytes.data(), LRest);
  }
  return LBytes;
}

// A new picture of the texture-bitmap class of the running context; without one (no
// context started) the platform's texture bitmap.
TBitmap* NewTextureBitmap() {
  // An abstract class means no running context supplies its own texture bitmap. The platform class
  // is then built through its class info and cast to TBitmap.
  if (!VantrelTextureBitmapClass->IsAbstract()) return TVantrelTextureBitmap::Create();
  return static_cast<TBitmap*>(TTextureBitmap::ClassInfo()->Create());
}

// Raised both for an extension outside the decoded lists and for data a DDS or TGA reader rejects,
// so either case surfaces as one assets exception naming the extension.
[[noreturn]] void RaiseUnsupportedTexture(const std::string& AExtension) {
  throw EVantrelAssetsException(Format("AssetsManager.TextureAsset - unsupported file format \"%s\"", AExtension));
}

// The first image of a DDS or TGA file, as 32-bit picture.
template <class TFormat>
void DecodeWithImaging(const TBytes& AData, const std::string& AExtension, TBitmap* ABitmap) {
  TFormat LFormat;
  TDynImageDataArray LImages;
  // The reader may return several images. Only the first becomes the picture, and the whole array
  // is released on every path below.
  const bool LLoaded = LFormat.LoadFromMemory(AData.data(), int64_t(AData.size()), LImages, true);
  if (!LLoaded || LImages.empty()) {
    ReleaseImages(LImages);
    // Data the reader does not take is no picture of that format.
    RaiseUnsupportedTexture(AExtension);
  }
  // The conversion may throw, so the images are released before rethrowing and are not left behind
  // by a failed conversion.
  try {
    ImageToBitmap(LImages[0], ABitmap);
  } catch (...) {
    ReleaseImages(LImages);
    throw;
  }
  ReleaseImages(LImages);
}

// Decodes AData into ABitmap by the lower-case extension: DDS and TGA through the
// imaging readers, the other listed kinds through the platform's codecs.
void DecodePicture(const TBytes& AData, const std::string& AExtension, TBitmap* ABitmap) {
  // Matching is exact, so the extension must already be lower case: ".DDS" would fall through to
  // the unsupported branch. Both callers lower-case the extension before passing it.
  if (AExtension == ".dds") {
    DecodeWithImaging<TDDSFileFormat>(AData, AExtension, ABitmap);
  } else if (AExtension == ".tga") {
    DecodeWithImaging<TTargaFileFormat>(AData, AExtension, ABitmap);
  } else if (AExtension == ".bmp" || AExtension == ".gif" || AExtension == ".jpg" || AExtension == ".jpeg" ||
             AExtension == ".png" || AExtension == ".tif" || AExtension == ".tiff") {
    // Here the extension only picks the branch; the platform codec reads the bytes themselves.
    ABitmap->LoadFromBytes(AData);
  } else {
    RaiseUnsupportedTexture(AExtension);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture assets.

TClass TVantrelTextureAsset::ClassInfo() {
  // Built once, on the first call, with TVantrelAsset's class info as parent.
  static const TClass LInfo = TClassBuilder<TVantrelTextureAsset>("TVantrelTextureAsset", "Vantrel.AssetsManager",
                                                                  TVantrelAsset::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelAssetClass TVantrelTextureAsset::AssetClass() {
  // The function-local static gives one kind object per class, and the returned pointer stays
  // valid for the life of the program.
  static const TVantrelAssetKind<TVantrelTextureAsset> LClass;
  return &LClass;
}

// Setting null frees the cached picture. SetCachedBitmap is the path by which this class frees it.
TVantrelTextureAsset::~TVantrelTextureAsset() { SetCachedBitmap(nullptr); }

std::vector<std::string> TVantrelTextureAsset::GetSupportedExtensions() {
  return {".bmp", ".jpg", ".jpeg", ".dds", ".gif", ".png", ".tif", ".tiff", ".tga"};
}

void TVantrelTextureAsset::SetCachedBitmap(TBitmap* ABitmap) {
  // Setting the picture already held does nothing; without this check the held bitmap would be
  // freed while still in use. Otherwise the old picture is freed only after the field points at
  // the new one, and the orientation is cleared with every change.
  if (FCachedBitmap == ABitmap) return;
  TBitmap* LOld = FCachedBitmap;
  FCachedBitmap = ABitmap;
  FOrientation = {};
  if (LOld) LOld->Free();
}

void TVantrelTextureAsset::ApplyTextureLimits(TBitmap* ABitmap) const {
  // Limits apply only on a loader thread. Elsewhere LInfo.Loader is null and the picture keeps its
  // full size. A limit of (0,0) means none, while a nonzero value on either axis triggers the
  // resize.
  const TVantrelLoaderThreadInfo LInfo = TVantrelLoader::GetCurrentLoaderThreadInfo();
  if (!LInfo.Loader) return;
  const TPoint& LLimits = LInfo.Options.TextureLimits;
  if (LLimits.X != 0 || LLimits.Y != 0) TVantrelLoader::LimitTextureSize(ABitmap, LLimits);
}

TVantrelAsset* TVantrelTextureAsset::ImportFromFile(TVantrelAssetClass ASelf, TVantrelAssetsGroup* AGroup,
                                                    const std::string& AFilename, TAssetImportFlags AFlags) {
  // No stream is passed, so the name is recorded without decoding and the picture is read from
  // disk later, when Bitmap() is called.
  return ASelf->ImportFromStream(AGroup, AFilename, nullptr, AFlags);
}

TVantrelAsset* TVantrelTextureAsset::ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                                      TStream* AStream, TAssetImportFlags AFlags) {
  // Without a group nothing is created. The asset is freed if the import or the filing throws, and
  // it is handed back only after both succeed.
  if (!AGroup) return nullptr;
  TObjectPtr<TVantrelTextureAsset> LAsset(New<TVantrelTextureAsset>(AGroup));
  LAsset->ImportFromStream(AFilename, AStream, AFlags);
  AGroup->FileAsset(LAsset.get());
  return LAsset.release();
}

void TVantrelTextureAsset::ImportFromFile(const std::string& AFilename, TAssetImportFlags AFlags) {
  // The stream lives only for this call; fmShareDenyNone lets other readers keep the file open
  // meanwhile.
  TFileStream LStream(AFilename, fmOpenRead | fmShareDenyNone);
  ImportFromStream(AFilename, &LStream, AFlags);
}

void TVantrelTextureAsset::ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) {
  if (AFilename.empty()) throw EVantrelAssetsException("AssetsManager.TextureAsset - filename empty");
  FOriginalFilename = AFilename;
  FFilename = ExtractFileName(AFilename);
  // Decoding happens only when the Cached flag and a stream are both given, and it reads from the
  // stream's current position. Otherwise Bitmap() loads the picture when it is first asked for.
  if (AFlags.Contains(TAssetImportFlag::Cached) && AStream) {
    TObjectPtr<TBitmap> LBitmap(NewTextureBitmap());
    DecodePicture(RestOf(*AStream), LowerCase(ExtractFileExt(AFilename)), LBitmap.get());
    ApplyTextureLimits(LBitmap.get());
    // The new picture replaces the cached one only after decoding and limiting succeed, so a
    // failed decode leaves the previous picture in place.
    SetCachedBitmap(LBitmap.release());
    FCached = true;
  }
  if (FGroup) {
    TVantrelAssetsPackage* LPackage = FGroup->Package();
    TVantrelArchiveReference* LArchive = LPackage ? LPackage->Archive() : nullptr;
    // The asset is written only while its asset.json is absent from the archive. The unit holds
    // the archive's lock and keeps it open for the whole save.
    if (LArchive && !LArchive->FileExists(GetAssetJsonPath(GetArchivePath()))) {
      TArchiveUnit LUnit(*LArchive);
      SaveToArchive(LArchive, GetArchivePath());
    }
  } else if (FExtension.empty()) {
    // Only an asset without a group takes its extension from the file name here, and only if none
    // is set yet.
    FExtension = ExtractFileExt(AFilename);
  }
}

// The cached picture now belongs to the asset and is freed when replaced or on destruction.
// Nothing is written to an archive.
void TVantrelTextureAsset::ImportFromCachedBitmap(const std::string& AFilename, TBitmap* ABitmap) {
  if (AFilename.empty()) throw EVantrelAssetsException("AssetsManager.TextureAsset - filename empty");
  FOriginalFilename = AFilename;
  FFilename = ExtractFileName(AFilename);
  FExtension = ExtractFileExt(AFilename);
  FCached = true;
  FIsStandalone = true;
  SetCachedBitmap(ABitmap);
}

TBitmap* TVantrelTextureAsset::Bitmap() {
  if (FExtension.empty()) {
    // The extension is derived from the file name once. For example, "wall.PNG" gives ".PNG"; a
    // name ending in a bare "." is refused by the size check.
    FExtension = TPath::GetExtension(FFilename);
    if (FExtension.empty())
      throw EVantrelAssetsException(
          Format("AssetsManager.TextureAsset exception - missing file extension `%s`", FExtension));
    if (FExtension.size() < 2 || FExtension[0] != '.')
      throw EVantrelAssetsException(
          Format("AssetsManager.TextureAsset exception - invalid file extension `%s`", FExtension));
  }
  // The lookup order is: a non-empty cached picture, then the archive's stored content, then the
  // original file.
  if (FCached && FCachedBitmap && !FCachedBitmap->IsEmpty()) return FCachedBitmap;

  if (FGroup) {
    if (TVantrelAssetsPackage* LPackage = FGroup->Package()) {
      TVantrelArchiveReference* LArchive = LPackage->Archive();
      // If the archive has no content entry, or it yields no bitmap, the original file is tried
      // next.
      if (LArchive->FileExists(ContentPath(GetArchivePath())))
        if (TBitmap* LBitmap = LoadBitmapFromArchive(LArchive)) {
          SetCachedBitmap(LBitmap);
          FCached = true;
          return LBitmap;
        }
    }
  }
  return LoadBitmapFromFile();
}

TBitmap* TVantrelTextureAsset::LoadBitmapFromFile() {
  std::string LFile = FOriginalFilename;
  // The full original path is tried first, then the bare file name, which resolves against the
  // working directory. Each miss is logged, and null is returned when neither exists.
  if (!FileExists(LFile)) {
    vantrel::Log.d("failed to load texture %s (\"%s\") [%s]", LFile, FFilename, FId.ToString());
    LFile = ExtractFileName(FOriginalFilename);
    if (!FileExists(LFile)) {
      vantrel::Log.d("failed to load texture %s (\"%s\") [%s]", LFile, FFilename, FId.ToString());
      return nullptr;
    }
  }
  TObjectPtr<TBitmap> LBitmap(NewTextureBitmap());
  // Lower-cased so DecodePicture's exact comparisons match; the stored extension keeps that form
  // afterwards.
  FExtension = LowerCase(FExtension);
  TBytes LData;
  {
    // The inner block closes the file before the slower decode runs.
    TFileStream LStream(LFile, fmOpenRead | fmShareDenyNone);
    LData = RestOf(LStream);
  }
  DecodePicture(LData, FExtension, LBitmap.get());
  ApplyTextureLimits(LBitmap.get());
  SetCachedBitmap(LBitmap.release());
  FCached = true;
  return FCachedBitmap;
}

TBitmap* TVantrelTextureAsset::LoadBitmapFromArchive(TVantrelArchiveReference* AArchive) {
  if (!AArchive) return nullptr;
  // SaveToArchive stores the content as PNG, and the platform codec reads it whatever the asset's
  // extension. The caller owns the returned bitmap.
  const std::string LPath = ContentPath(GetArchivePath());
  if (!AArchive->FileExists(LPath)) return nullptr;
  TBytesStream LData;
  TZipHeader LHeader;
  AArchive->ReadToStream(LPath, &LData, LHeader);
  TObjectPtr<TBitmap> LBitmap(NewTextureBitmap());
  LBitmap->LoadFromBytes(LData.Bytes());
  return LBitmap.release();
}

void TVantrelTextureAsset::SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) {
  // A call made while this asset is already being stored returns at once.
  if (FState == asStoring) return;
  FState = asStoring;
  if (!AArchive) return;
  // A picture already stored is never written again.
  const std::string LContent = ContentPath(AFolder);
  if (AArchive->FileExists(LContent)) return;
  try {
    // The picture first: one that cannot be decoded fails the save before anything of the
    // asset is written, and a failed import leaves the archive as it was. The description
    // still carries the extension the asset had before its picture was read.
    std::string LExtension = FExtension;
    // Bitmap() may fill FExtension from the file name, and lower-case it when reading the file.
    TBitmap* LBitmap = Bitmap();
    // After the swap FExtension holds the value from before Bitmap() ran, which goes into the
    // description, and LExtension holds the one Bitmap() left. That value is put back whether the
    // base save succeeds or throws. For example, an empty extension on "rock.JPG" writes "" and
    // ends as ".jpg".
    std::swap(FExtension, LExtension);
    try {
      TVantrelAsset::SaveToArchive(AArchive, AFolder);
    } catch (...) {
      FExtension = LExtension;
      throw;
    }
    FExtension = LExtension;
    // The content is always PNG bytes, whatever the source format. With no bitmap (no file found)
    // only the description is written.
    if (LBitmap) {
      TBytesStream LPng(LBitmap->SaveToPngBytes());
      ReplaceEntry(*AArchive, LContent, LPng);
    }
  } catch (...) {
    // A failed save returns the state to asUndef so a later call tries again.
    FState = asUndef;
    throw;
  }
  FState = asStored;
}

int64_t TVantrelTextureAsset::GetSize() const { return TVantrelAsset::GetSize(); }

std::unique_ptr<TJSONObject> TVantrelTextureAsset::ToJSON() const {
  std::unique_ptr<TJSONObject> LResult = TVantrelAsset::ToJSON();
  // The name is stored URL-encoded, and FromJSON decodes the same key back.
  LResult->AddPair("OriginalFilename", TURLEncoding::Encode(FFilename));
  return LResult;
}

void TVantrelTextureAsset::FromJSON(const TJSONObject* AValue) {
  TVantrelAsset::FromJSON(AValue);
  bool LFound = false;
  const std::string LOriginal = JsonText(AValue, "OriginalFilename", LFound);
  // An absent key leaves FOriginalFilename unchanged.
  if (LFound) FOriginalFilename = TURLEncoding::Decode(LOriginal);
}

// ---------------------------------------------------------------------------
// Model assets.

TClass TVantrelModelAsset::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelModelAsset>("TVantrelModelAsset", "Vantrel.AssetsManager", TVantrelAsset::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelAssetClass TVantrelModelAsset::AssetClass() {
  static const TVantrelAssetKind<TVantrelModelAsset> LClass;
  return &LClass;
}

void TVantrelModelAsset::Construct(TVantrelAssetsGroup* AGroup) {
  TVantrelAsset::Construct(AGroup);
  // Every model asset starts with one sub-group per standard group, indices 0 to
  // StandardGroupCount - 1.
  for (int I = 0; I < StandardGroupCount; ++I) AddSubGroup(StandardGroup(I).AssetClass);
}

TVantrelModelAsset::~TVantrelModelAsset() {
  // The definition's texture assets live in this asset's sub-groups: it goes first.
  delete FModel;
  FModel = nullptr;
}

std::vector<std::string> TVantrelModelAsset::GetSupportedExtensions() {
  return {".obj", ".v3d", ".dae", ".stl", ".x3d", ".x3dvz", ".x3dz", ".fbx", ".gltf", ".glb", ".babylon", ".ply",
          ".skp"};
}

void TVantrelModelAsset::SetModel(TModelDef* AValue) {
  // An asset frees its definition: one that another model asset holds would be freed twice.
  if (AValue && AValue->Asset() != this) {
    auto* LOwner = dynamic_cast<TVantrelModelAsset*>(AValue->Asset());
    if (LOwner && LOwner->FModel == AValue)
      throw EVantrelAssetsException(Format("model definition of \"%s\" belongs to asset \"%s\"",
                                           AValue->Filename, LOwner->Filename()));
  }
  TModelDef* LOld = FModel;
  FModel = AValue;
  // The old definition is freed unless it is the one being set again, so re-setting the held
  // definition keeps it alive.
  if (LOld && LOld != AValue) delete LOld;
  if (!AValue) return;
  AValue->SetAsset(this);
  // While FReadingFromArchive is positive (during an import or read), each hand-over skips the
  // archive update; the caller saves once afterwards.
  if (FReadingFromArchive <= 0) UpdateInArchive();
}

TModelDef* TVantrelModelAsset::ReleaseModel() {
  TModelDef* LModel = FModel;
  FModel = nullptr;
  // The definition no longer names an asset that may be freed before it.
  if (LModel && LModel->Asset() == this) LModel->SetAsset(nullptr);
  return LModel;
}

TVantrelAsset* TVantrelModelAsset::ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                                    TStream* AStream, TAssetImportFlags AFlags) {
  // Unlike the texture kind, which returns null, a missing group throws here.
  if (!AGroup) throw Exception(Format("autocreated asset not found for %s", AFilename));
  // The asset is made in AGroup (which need not be the package's MODEL group) and the
  // loader files the model in it: one asset per file, whatever the group.
  TObjectPtr<TVantrelModelAsset> LAsset(New<TVantrelModelAsset>(AGroup));
  LAsset->ImportFromStream(AFilename, AStream, AFlags);
  AGroup->FileAsset(LAsset.get());
  return LAsset.release();
}

void TVantrelModelAsset::ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) {
  (void)AFlags;
  TakeImportedName(AFilename, "TextureAsset");
  TVantrelAssetsPackage* LPackage = FGroup ? FGroup->Package() : nullptr;
  // This asset is named to the loader as the one to file the model in; unnamed, the
  // loader would file a second asset for the file, owning the same definition. What the
  // asset held before goes once the new model is read, and stays when reading fails.
  std::unique_ptr<TModelDef> LPrevious(ReleaseModel());
  TModelDef* LModel = nullptr;
  ++FReadingFromArchive;  // written once below, not on each hand-over
  try {
    LModel = TVantrelLoader::LoadUndefinedModelDefFromStream(AStream, TVantrelLoadOptions(AFilename, "", LPackage, this));
  } catch (...) {
    --FReadingFromArchive;
    // The previous definition comes back only if the loader left none in place. If the loader had
    // already handed one over, that one stays and LPrevious frees the old one as it unwinds.
    if (!FModel && LPrevious) {
      FModel = LPrevious.release();
      FModel->SetAsset(this);
    }
    throw;
  }
  --FReadingFromArchive;
  // The loader may already have handed a definition to this asset through SetModel. If it returns
  // a different one, the handed-over one is freed and the returned one kept.
  if (LModel != FModel) {
    delete FModel;
    FModel = LModel;
  }
  // The previous definition is freed only now, after the new model has been read.
  LPrevious.reset();
  if (LPackage) {
    TVantrelArchiveReference* LArchive = LPackage->Archive();
    TArchiveUnit LUnit(*LArchive);
    SaveToArchive(LArchive, FGroup->GetArchivePath());
  }
}

void TVantrelModelAsset::SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) {
  (void)AFolder;
  if (FState == asStoring) return;
  FState = asStoring;
  try {
    // Model content is always stored as V3D, whatever the source file was. The extension is set
    // before the base save so the description records ".v3d".
    FExtension = ".v3d";
    TVantrelAsset::SaveToArchive(AArchive, AFolder);
    if (AArchive) {
      // The definition as compact, uncompressed JSON; an asset without one stores an
      // empty content file (nothing to rebuild).
      TMemoryStream LData;
      if (FModel) WriteModelImage(FModel, LData, false, false);
      ReplaceEntry(*AArchive, ContentPath(GetArchivePath()), LData);
    }
  } catch (...) {
    FState = asUndef;
    throw;
  }
  FState = asStored;
}

void TVantrelModelAsset::ReadContentFromArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) {
  if (!AArchive) return;
  TMemoryStream LData;
  TZipHeader LHeader;
  AArchive->ReadToStream(ContentPath(AFolder), &LData, LHeader);
  // The current definition goes before reading, so an empty content entry leaves the asset with no
  // model.
  delete FModel;
  FModel = nullptr;
  if (LData.Size() == 0) return;
  // The content is this asset's model, whatever package or asset user load options name:
  // named elsewhere, the loader would file it in a second asset (or another package) that
  // owned the same definition.
  TVantrelLoadOptions LOptions = GetLoadOptions();
  LOptions.Package = FGroup ? FGroup->Package() : nullptr;
  LOptions.Asset = this;
  TModelDef* LModel = TVantrelLoader::LoadUndefinedModelDefFromStream(&LData, LOptions);
  // As in the import, a definition the loader returns that differs from the one handed over
  // replaces it.
  if (LModel != FModel) {
    delete FModel;
    FModel = LModel;
  }
  // Ties the definition to the package of the asset's group.
  if (FModel && FGroup) FModel->SetPackage(FGroup->Package());
}

// The held definition's size counts toward the asset's size.
int64_t TVantrelModelAsset::GetSize() const { return TVantrelAsset::GetSize() + (FModel ? FModel->GetSize() : 0); }

TVantrelLoadOptions TVantrelModelAsset::GetLoadOptions() {
  TVantrelAssetsPackage* LPackage = FGroup ? FGroup->Package() : nullptr;
  // Active user options win, with the path and extension filled from the asset where the options
  // leave them empty. For example, options with an empty Ext get this asset's FExtension.
  if (LPackage && LPackage->UserLoadOptionsActive()) {
    TVantrelLoadOptions LOptions = LPackage->UserLoadOptions();
    if (LOptions.FileInfo.PathOrUID.empty()) LOptions.FileInfo.PathOrUID = FFilename;
    if (LOptions.FileInfo.Ext.empty()) LOptions.FileInfo.Ext = FExtension;
    return LOptions;
  }
  return TVantrelLoadOptions(FFilename, FExtension, LPackage, this);
}

// ---------------------------------------------------------------------------
// Stream-held assets.

TClass TVantrelStreamAsset::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelStreamAsset>("TVantrelStreamAsset", "Vantrel.AssetsManager", TVantrelAsset::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelAssetClass TVantrelStreamAsset::AssetClass() {
  static const TVantrelAbstractAssetKind<TVantrelStreamAsset> LClass;
  return &LClass;
}

void TVantrelStreamAsset::Construct(TVantrelAssetsGroup* AGroup) {
  TVantrelAsset::Construct(AGroup);
  // Each stream asset starts with an empty memory stream, so the reading, saving and sizing code
  // below finds FStream set.
  FStream = std::make_unique<TMemoryStream>();
}

TVantrelStreamAsset::~TVantrelStreamAsset() = default;

TVantrelAsset* TVantrelStreamAsset::ImportKindFromStream(TVantrelAssetClass AKind, TVantrelAssetsGroup* AGroup,
                                                         const std::string& AFilename, TStream* AStream,
                                                         TAssetImportFlags AFlags) {
  // Both a group and a stream are required; otherwise null is returned and nothing is created.
  // AKind builds the concrete kind.
  if (!AGroup || !AStream) return nullptr;
  TObjectPtr<TVantrelAsset> LAsset(AKind->Create(AGroup));
  LAsset->ImportFromStream(AFilename, AStream, AFlags);
  AGroup->FileAsset(LAsset.get());
  return LAsset.release();
}

void TVantrelStreamAsset::ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) {
  (void)AFlags;
  if (AFilename.empty()) throw EVantrelAssetsException("AssetsManager.AudioAsset - filename empty");
  FFilename = ExtractFileName(AFilename);
  FExtension = TPath::GetExtension(AFilename);
  // For example, "song.MP3" gives ".MP3", lower-cased to ".mp3" before the kind's check. A name
  // with no extension fails the size test.
  if (FExtension.size() < 2 || FExtension[0] != '.')
    throw EVantrelAssetsException("AssetsManager.AudioAsset exception - invalid file extension");
  FExtension = LowerCase(FExtension);
  if (!GetAssetClass()->IsExtensionSupported(FExtension))
    throw EVantrelAssetsException(Format("AssetsManager.AudioAsset - unsupported file format \"%s\"", FExtension));
  // Without a stream the asset keeps its current bytes. Either way the position is rewound so the
  // next reader starts at the first byte.
  if (AStream) CopyStreamContent(*AStream, AStream->Size(), *FStream);
  FStream->SetPosition(0);
  FCached = true;
  if (FGroup) {
    TVantrelAssetsPackage* LPackage = FGroup->Package();
    if (TVantrelArchiveReference* LArchive = LPackage ? LPackage->Archive() : nullptr) {
      TArchiveUnit LUnit(*LArchive);
      // Saved into the group's folder of the archive while the unit holds its lock.
      SaveToArchive(LArchive, FGroup->GetArchivePath());
    }
  }
}

void TVantrelStreamAsset::SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) {
  if (FState == asStoring) return;
  FState = asStoring;
  try {
    TVantrelAsset::SaveToArchive(AArchive, AFolder);
    // The bytes go into the archive straight from the asset's stream: a copy would
    // hold a second image of them in memory for every save.
    if (AArchive) {
      ReplaceEntry(*AArchive, ContentPath(GetArchivePath()), *FStream);
      // The stream is rewound after the write, on success and on failure alike, so later readers
      // start at the first byte.
      FStream->SetPosition(0);
    }
  } catch (...) {
    FStream->SetPosition(0);
    FState = asUndef;
    throw;
  }
  FState = asStored;
}

void TVantrelStreamAsset::ReadContentFromArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) {
  if (!AArchive) return;
  TMemoryStream LData;
  TZipHeader LHeader;
  AArchive->ReadToStream(ContentPath(AFolder), &LData, LHeader);
  // The asset's bytes are replaced by the entry's; an empty entry leaves an empty stream.
  CopyStreamContent(LData, LData.Size(), *FStream);
  FStream->SetPosition(0);
}

// The size is the description's size plus the bytes held.
int64_t TVantrelStreamAsset::GetSize() const { return TVantrelAsset::GetSize() + (FStream ? FStream->Size() : 0); }

// Expands, for one kind, to its class info (with TVantrelStreamAsset as parent), its kind object
// and its extension list.
#define VANTREL_STREAM_ASSET_CLASS(Name, ...)                                                                  \
  TClass Name::ClassInfo() {                                                                                  \
    static const TClass LInfo =                                                                               \
        TClassBuilder<Name>(#Name, "Vantrel.AssetsManager", TVantrelStreamAsset::ClassInfo()).Build();        \
    return LInfo;                                                                                             \
  }                                                                                                           \
  TVantrelAssetClass Name::AssetClass() {                                                                     \
    static const TVantrelAssetKind<Name> LClass;                                                              \
    return &LClass;                                                                                           \
  }                                                                                                           \
  std::vector<std::string> Name::GetSupportedExtensions() { return {__VA_ARGS__}; }

// One expansion per kind. The lists are lower case, matching the lower-cased extension
// ImportFromStream checks.
VANTREL_STREAM_ASSET_CLASS(TVantrelAudioAsset, ".aiff", ".asf", ".asx", ".dls", ".flac", ".fsb", ".it", ".m3u",
                           ".midi", ".mod", ".mp2", ".mp3", ".ogg", ".pls", ".s3m", ".vag", ".wav", ".wax", ".wma",
                           ".xm", ".xma")
VANTREL_STREAM_ASSET_CLASS(TVantrelVideoAsset, ".mp4", ".mpg", ".mpeg")
VANTREL_STREAM_ASSET_CLASS(TVantrelMiscAsset, ".txt", ".json", ".xml", ".pdf")
VANTREL_STREAM_ASSET_CLASS(TVantrelDialogueAsset, ".dlg", ".dia")
VANTREL_STREAM_ASSET_CLASS(TVantrelInventoryAsset, ".iff")
VANTREL_STREAM_ASSET_CLASS(TVantrelScriptAsset, ".pas")
VANTREL_STREAM_ASSET_CLASS(TVantrelPrefabAsset, ".prefab", ".prefabz")
VANTREL_STREAM_ASSET_CLASS(TVantrelSkillsAsset, ".ssf")

#undef VANTREL_STREAM_ASSET_CLASS

namespace {

// The gameplay component of a stream-held asset: read from the asset's bytes on first
// use and kept by the asset; null while the bytes are empty.
template <class TComponentClass>
TComponentClass* BuildFromBytes(TComponentClass*& AComponent, TMemoryStream& ABytes) {
  // Built once: later calls return the same component even if the bytes change afterwards. With
  // empty bytes, null is returned and the build is tried again on the next call.
  if (AComponent) return AComponent;
  if (ABytes.Size() == 0) return nullptr;
  // Made without an owner; the asset's destructor frees it with FreeAndNil.
  AComponent = New<TComponentClass>(nullptr);
  // Rewound because imports and saves leave the stream's position wherever they finished.
  ABytes.SetPosition(0);
  AComponent->LoadFromStream(ABytes);
  return AComponent;
}

}  // namespace

// Frees the component built on first use, if any.
TVantrelDialogueAsset::~TVantrelDialogueAsset() { FreeAndNil(FDialogueSystem); }

TVantrelDialogueSystem* TVantrelDialogueAsset::DialogueSystem() { return BuildFromBytes(FDialogueSystem, *Stream()); }

TVantrelInventoryAsset::~TVantrelInventoryAsset() { FreeAndNil(FInventory); }

TVantrelInventory* TVantrelInventoryAsset::Inventory() { return BuildFromBytes(FInventory, *Stream()); }

TVantrelSkillsAsset::~TVantrelSkillsAsset() { FreeAndNil(FSkillSystem); }

TVantrelSkillSystem* TVantrelSkillsAsset::SkillSystem() { return BuildFromBytes(FSkillSystem, *Stream()); }

}  // namespace vantrel
