// The loader registry and the loading pipeline.
#include "lib/formats/loader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "lib/formats/assets_manager.h"
#include "lib/formats/model.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

// Only the format readers read this flag, through FillMeshDef, and they read it on every call. A
// change therefore takes effect on the next LoadDefFromData and leaves meshes already filled as
// they are.
bool MeshSplitEnabled = false;
// While splitting is on, this must be at least 3. With the default 0, FillMeshDef sends any
// non-empty index list to SplitIntoSubMeshes, and that raises because no triangle fits.
int MeshSplitMaxIndices = 0;

namespace {

// Each thread has its own record, so loads running on different threads do not see each other's
// loader or options.
thread_local TVantrelLoaderThreadInfo GThreadInfo;

// The holder is a function-local static, so it exists on first call whatever the order of static
// initialisation. The registry inside it is made by GetLoaderRegistry and freed by FinalizeLoader.
std::unique_ptr<TVantrelLoaderRegistry>& RegistryHolder() {
  static std::unique_ptr<TVantrelLoaderRegistry> LRegistry;
  return LRegistry;
}

// The source of a load as its open format asks: the file, or an empty stream for data
// to be downloaded (fetched elsewhere).
std::unique_ptr<TStream> OpenSource(const TVantrelLoadOptions& AOptions, const char* AOperation, uint16_t AMode) {
  // The open format alone picks the stream kind. The caller owns the returned stream and keeps it
  // alive for the reader's whole run.
  switch (AOptions.FileInfo.OpenFormat) {
    case fofLocal:
      return std::make_unique<TFileStream>(AOptions.FileInfo.PathOrUID, AMode);
    case fofDownload:
      // A download source gets an empty memory stream: the reader sees no bytes here, because the
      // data is fetched elsewhere.
      return std::make_unique<TMemoryStream>();
  }
  // Any other open format ends here, and the message names the public operation that asked.
  throw Exception(Format("TVantrelLoader.%s : open format not supported", AOperation));
}

// Model files are only read: opened read-only (a read-only file loads too), shared.
constexpr uint16_t ReadShared = fmOpenRead | fmShareDenyNone;

// Unlike GetLoaderByExtension, this raises instead of returning null. The message names the file's
// path or UID, not the extension that failed.
TVantrelLoader* LoaderFor(const TVantrelLoadOptions& AOptions, const std::string& AExt) {
  TVantrelLoader* LLoader = TVantrelLoader::GetLoaderByExtension(AExt);
  if (!LLoader) throw EVantrelLoaderException(Format("model format not supported: %s", AOptions.FileInfo.PathOrUID));
  return LLoader;
}

// Works on a copy, so the caller's options keep their original extension while the chosen loader
// sees the resolved one.
TVantrelLoadOptions WithExtension(const TVantrelLoadOptions& AOptions, const std::string& AExt) {
  TVantrelLoadOptions LOptions = AOptions;
  LOptions.FileInfo.Ext = AExt;
  return LOptions;
}

// A definition the pipeline read on behalf of a package asset that held none: the
// asset keeps it (and so must the definition's package link, so that models built from
// it leave it to the asset).
void HandToAsset(TVantrelModelAsset* AAsset, TModelDef* ADef) {
  // Nothing to do without both pointers. Skipping when the asset already holds ADef avoids setting
  // the same model twice.
  if (!AAsset || !ADef || AAsset->Model() == ADef) return;
  // The package link is filled in only when the definition has none and the asset sits in a group.
  // BuildModel's failure path then sees a package and leaves the definition alone.
  if (!ADef->Package() && AAsset->Group()) ADef->SetPackage(AAsset->Group()->Package());
  AAsset->SetModel(ADef);
}

// Null for a null model and for a definition that is not a TModelDef, so HandToAsset then does
// nothing.
TModelDef* DefOf(TVantrelModel* AModel) { return AModel ? dynamic_cast<TModelDef*>(AModel->Def()) : nullptr; }

// Builds AModel (or a new model of AOwner) from ADef: the pipeline's last step. A new
// model that fails to build is freed, and with it the definition it took; a definition
// the pipeline read (AReadHere) that no model took goes too.
TVantrelModel* BuildModel(TComponent* AOwner, TVantrelModel* AModel, TModelDef* ADef,
                          const TVantrelLoadOptions& AOptions, bool AReadHere) {
  // Either the caller's existing model or a new one owned by AOwner. In the second case LNew holds
  // it until the build has fully succeeded.
  TVantrelModel* LModel = AModel;
  TObjectPtr<TVantrelModel> LNew;
  if (!LModel) {
    LNew.reset(New<TVantrelModel>(AOwner));
    LModel = LNew.get();
  }
  try {
    // Errors from here propagate to the caller. A new model is freed by LNew on unwinding.
    LModel->LoadFromDefinition(ADef);
  } catch (...) {
    // The definition was handed over: a model that never took it must not leak it.
    if (AReadHere && LModel->Def() != ADef && !ADef->Package()) delete ADef;
    // The original exception is rethrown unchanged, after the definition's fate is settled.
    throw;
  }
  // Animations are cached only after a successful build, and only when caching flags were asked
  // for. If caching throws, LNew still frees a new model.
  if (!AOptions.Caching.IsEmpty()) ADef->CacheAnimations({}, AOptions.Caching, LModel);
  // From here a new model belongs to AOwner and the caller; LNew no longer frees it.
  LNew.release();
  return LModel;
}

// Splits the index run AIndices (3 per triangle) into parts of whole triangles, at most
// AMax indices each, every part with its own vertices (those it uses, in order of first
// use) and indices rebased onto them.
void SplitIntoSubMeshes(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                        const std::vector<uint32_t>& AIndices, int AMax) {
  try {
    // Raised inside the try, so it reaches the caller with the "failed to split up mesh" prefix
    // like every other error of the split.
    if (AMax < 3) throw Exception(Format("at most %d indices per mesh leave no room for a triangle", AMax));
    // One default material is made for the whole mesh and referenced by every part.
    TMaterialDef* LMaterial = ACache->DoOnCreateDefaultMaterial(ADef);
    // AMax is rounded down to whole triangles, so no triangle straddles two parts. For example,
    // AMax 100 gives 99 indices per part.
    const size_t LPerPart = size_t(AMax / 3) * 3;
    const size_t LTotal = AIndices.size();
    // Rounds up, so a short last part is kept. For example, 250 indices at 99 per part make 3
    // parts of 99, 99 and 52.
    const size_t LParts = (LTotal + LPerPart - 1) / LPerPart;
    // Maps a source vertex index to its position within the current part; UINT32_MAX means the
    // vertex is not yet in this part.
    std::vector<uint32_t> LRemap(AVertices.size(), UINT32_MAX);
    std::vector<TVertexData> LPartVertices;
    std::vector<uint32_t> LPartIndices;
    for (size_t LPart = 0; LPart < LParts; ++LPart) {
      // Each part is a child mesh of ADef and is added to it before it is filled.
      auto* LSub = new TMeshDef(ADef);
      // Parts are named after the parent with a running number from 0, e.g. "<id>_0", "<id>_1".
      LSub->SetId(Format("%s_%d", ADef->Id(), int64_t(LPart)));
      ADef->AddMesh(LSub);
      ACache->DoOnCreateSubMesh(ADef, LSub);
      const size_t LFirst = LPart * LPerPart;
      const size_t LLast = std::min(LTotal, LFirst + LPerPart);
      LPartVertices.clear();
      LPartIndices.clear();
      for (size_t I = LFirst; I < LLast; ++I) {
        const uint32_t LIndex = AIndices[I];
        // Checked before LRemap is indexed, so a bad index raises instead of reading past the
        // table.
        if (LIndex >= AVertices.size())
          throw Exception(Format("index %d refers to no vertex (%d vertices)", int64_t(LIndex),
                                 int64_t(AVertices.size())));
        // A vertex is copied into the part on its first use there, and later uses reuse its new
        // position. For example, indices 7, 3, 7 give vertices v7, v3 and indices 0, 1, 0.
        if (LRemap[LIndex] == UINT32_MAX) {
          LRemap[LIndex] = uint32_t(LPartVertices.size());
          LPartVertices.push_back(AVertices[LIndex]);
        }
        LPartIndices.push_back(LRemap[LIndex]);
      }
      // Forget this part's numbering before the next part reuses the table.
      for (size_t I = LFirst; I < LLast; ++I) LRemap[AIndices[I]] = UINT32_MAX;
      // Vertices and indices are added as whole arrays from position 0. The indices are already
      // rebased, so the index offset is 0.
      LSub->AddVertices(LPartVertices, 0, int(LPartVertices.size()));
      LSub->AddIndices(LPartIndices, 0, int(LPartIndices.size()), 0);
      ACache->DoOnCreateMaterialRef(LSub, LMaterial);
    }
  } catch (const Exception& E) {
    // Only Exception is caught here; the message gains a prefix and the original exception object
    // is not kept.
    throw Exception("failed to split up mesh into multiple meshes - " + E.Message());
  }
}

// For a plain index list, the count is its length.
size_t IndexCount(const std::vector<uint32_t>& AIndices) { return AIndices.size(); }
// For triangles, the count is three indices per triangle, which is what MeshSplitMaxIndices is
// compared with.
size_t IndexCount(const std::vector<TTriangleIndex>& AIndices) { return AIndices.size() * 3; }

// A plain list needs no flattening; it is copied as it is.
std::vector<uint32_t> Flattened(const std::vector<uint32_t>& AIndices) { return AIndices; }
// The triangles' indices are laid out one after another in triangle order, which is the layout
// SplitIntoSubMeshes expects.
std::vector<uint32_t> Flattened(const std::vector<TTriangleIndex>& AIndices) {
  std::vector<uint32_t> LFlat;
  LFlat.reserve(AIndices.size() * 3);
  for (const TTriangleIndex& LTriangle : AIndices) LFlat.insert(LFlat.end(), LTriangle.begin(), LTriangle.end());
  return LFlat;
}

// Both forms of LoadDefFromData: triangles or a plain index list.
template <class TIndices>
void FillMeshDef(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                 const TIndices& AIndices) {
  // With no vertices, nothing is added and nothing is calculated, not even normals.
  if (!ADef || !ACache || AVertices.empty()) return;
  // Negative maxima count as 0, so size_t never wraps. Only a count strictly above the maximum
  // splits: 300 indices with maximum 99 split, 99 do not.
  if (MeshSplitEnabled && IndexCount(AIndices) > size_t(std::max(MeshSplitMaxIndices, 0))) {
    SplitIntoSubMeshes(ADef, ACache, AVertices, Flattened(AIndices), MeshSplitMaxIndices);
  } else {
    // Without splitting, the mesh takes all vertices and indices in their own form, with one
    // default material.
    ADef->AddVertices(AVertices, 0, int(AVertices.size()));
    ADef->AddIndices(AIndices, 0, int(AIndices.size()), 0);
    TMaterialDef* LMaterial = ACache->DoOnCreateDefaultMaterial(ADef);
    ACache->DoOnCreateMaterialRef(ADef, LMaterial);
  }
  // Runs after either branch, so split and unsplit meshes both get missing normals, tangents and
  // texture coordinates filled in.
  TVantrelLoader::AutoCalculateVertexData(ADef, ACache);
}

}  // namespace

// ---------------------------------------------------------------------------

TClass TVantrelLoader::ClassInfo() {
  // Built once on first call and shared by every later call.
  static const TClass LInfo =
      TClassBuilder<TVantrelLoader>("TVantrelLoader", "Vantrel.Loader", TObject::ClassInfo()).Build();
  return LInfo;
}

void TVantrelLoader::Construct() {
  TObject::Construct();
  // The default lets LoadModelFromFile hand the format a stream. A format that opens its files
  // itself clears this flag and then gets a null stream for local files.
  FLoadFromStreamAllowed = true;
}

TModelDef* TVantrelLoader::LoadModelDefFromFile(const TVantrelLoadOptions& AOptions) {
  // The stream lives until this function returns; the format's reader must not keep it.
  std::unique_ptr<TStream> LStream = OpenSource(AOptions, "LoadModelDefFromFile", ReadShared);
  return LoadModelDefFromStream(LStream.get(), AOptions);
}

TVantrelModel* TVantrelLoader::LoadModelFromFile(TComponent* AOwner, const TVantrelLoadOptions& AOptions) {
  // Here a local file goes to the reader as a null stream. Download sources still get their empty
  // stream.
  if (!FLoadFromStreamAllowed && AOptions.FileInfo.OpenFormat == fofLocal)
    return LoadModelFromStream(AOwner, nullptr, AOptions);
  std::unique_ptr<TStream> LStream = OpenSource(AOptions, "LoadModelFromFile", ReadShared);
  return LoadModelFromStream(AOwner, LStream.get(), AOptions);
}

void TVantrelLoader::LoadExistingModelFromFile(TVantrelModel* AModel, TVantrelAssetsPackage* APackage,
                                               const std::string& AFilename, TAnimationCachingFlags ACaching) {
  // Builds options from the path, caching and package, with no asset.
  LoadExistingModelFromFile(AModel, TVantrelLoadOptions(AFilename, ACaching, APackage, nullptr));
}

void TVantrelLoader::LoadExistingModelFromFile(TVantrelModel* AModel, const TVantrelLoadOptions& AOptions) {
  // Unlike ReadShared, this opens with fmOpenRead alone, without the share flag.
  std::unique_ptr<TStream> LStream = OpenSource(AOptions, "LoadExistingModelFromFile", fmOpenRead);
  LoadExistingModelFromStream(AModel, LStream.get(), AOptions);
}

TVantrelModel* TVantrelLoader::LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                                   const TVantrelLoadOptions& AOptions) {
  // This definition was read here, so BuildModel gets AReadHere true and frees it if no model
  // takes it.
  TModelDef* LDef = LoadModelDefFromStream(AStream, AOptions);
  return BuildModel(AOwner, nullptr, LDef, AOptions, true);
}

void TVantrelLoader::LoadExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                                 const TVantrelLoadOptions& AOptions) {
  TModelDef* LDef = LoadModelDefFromStream(AStream, AOptions);
  // There is no owner because the existing model is filled in place; the return value is not
  // needed.
  BuildModel(nullptr, AModel, LDef, AOptions, true);
}

TAnimationDef* TVantrelLoader::LoadAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename) {
  // The file is closed when this stack stream goes out of scope, after the reader returns.
  TFileStream LStream(AFilename, fmOpenRead | fmShareDenyNone);
  return LoadAnimationDefFromStream(AModel, &LStream, AFilename);
}

TAnimationDef* TVantrelLoader::LoadAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                                          const std::string& AFileName) {
  (void)AModel;
  (void)AStream;
  (void)AFileName;
  // The base reads no animations, whatever it is given.
  return nullptr;
}

TModelDef* TVantrelLoader::LoadModelDefFromStream(TStream* AStream, TVantrelAssetsPackage* APackage,
                                                  const std::string& APath) {
  // Each convenience overload only builds the options and forwards to the options form.
  return LoadModelDefFromStream(AStream, TVantrelLoadOptions(APath, APackage, nullptr));
}

TModelDef* TVantrelLoader::LoadModelDefFromFile(TVantrelAssetsPackage* APackage, const std::string& AFilename) {
  return LoadModelDefFromFile(TVantrelLoadOptions(AFilename, APackage, nullptr));
}

TVantrelModel* TVantrelLoader::LoadModelFromFile(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                 const std::string& AFilename, TAnimationCachingFlags ACaching) {
  return LoadModelFromFile(AOwner, TVantrelLoadOptions(AFilename, ACaching, APackage, nullptr));
}

TVantrelModel* TVantrelLoader::LoadModelFromStream(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                   TStream* AStream, const std::string& APath,
                                                   TAnimationCachingFlags ACaching) {
  return LoadModelFromStream(AOwner, AStream, TVantrelLoadOptions(APath, ACaching, APackage, nullptr));
}

void TVantrelLoader::LoadExistingModelFromStream(TVantrelModel* AModel, TVantrelAssetsPackage* APackage,
                                                 TStream* AStream, const std::string& APath,
                                                 TAnimationCachingFlags ACaching) {
  LoadExistingModelFromStream(AModel, AStream, TVantrelLoadOptions(APath, ACaching, APackage, nullptr));
}

// ---------------------------------------------------------------------------
// Registry and thread record.

TVantrelLoaderRegistry& TVantrelLoader::GetLoaderRegistry() {
  // The registry is created on first access, so formats can register at any time before
  // FinalizeLoader.
  std::unique_ptr<TVantrelLoaderRegistry>& LRegistry = RegistryHolder();
  if (!LRegistry) LRegistry = std::make_unique<TVantrelLoaderRegistry>();
  return *LRegistry;
}

TVantrelLoader* TVantrelLoader::GetLoaderByExtension(const std::string& AExt) {
  // Unlike GetLoaderRegistry, this never creates the registry: before it exists, every extension
  // finds nothing.
  const std::unique_ptr<TVantrelLoaderRegistry>& LRegistry = RegistryHolder();
  if (!LRegistry) return nullptr;
  // The key is lower-cased, so ".DAE" finds the loader registered under ".dae".
  TVantrelLoader* const* LFound = LRegistry->Find(LowerCase(AExt));
  return LFound ? *LFound : nullptr;
}

void TVantrelLoader::SetCurrentThreadLoader(TVantrelLoader* ALoader, const TVantrelLoadOptions& AOptions) {
  // Options are copied, so the record stays valid after the caller's options are gone.
  GThreadInfo.Loader = ALoader;
  GThreadInfo.Options = AOptions;
}

// Only the loader is cleared; Options keep the last load's values.
void TVantrelLoader::UnsetCurrentThreadLoader() { GThreadInfo.Loader = nullptr; }

// Returns a copy of this thread's record, not a reference.
TVantrelLoaderThreadInfo TVantrelLoader::GetCurrentLoaderThreadInfo() { return GThreadInfo; }

// ---------------------------------------------------------------------------
// Loading by extension.

TVantrelModelAsset* TVantrelLoader::FindExistingAssetInPackage(const TVantrelLoadOptions& AOptions) {
  // An asset named in the options wins over any lookup, but only if it is a model asset.
  if (auto* LAsset = dynamic_cast<TVantrelModelAsset*>(AOptions.Asset)) return LAsset;
  auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(AOptions.Package);
  if (!LPackage) return nullptr;
  // A package without an archive is refreshed before the lookup.
  if (!LPackage->HasArchive()) LPackage->Refresh();
  // A match of another asset class yields null rather than an error.
  return dynamic_cast<TVantrelModelAsset*>(
      LPackage->FindAsset(AOptions.FileInfo.PathOrUID, AOptions.FileInfo.StrictFilename));
}

TVantrelModelAsset* TVantrelLoader::AddEmptyModelAsset(TVantrelAssetsPackage* APackage,
                                                       const TVantrelLoadOptions& AOptions) {
  // New model assets always go into group 0.
  TVantrelAssetsGroup* LGroup = APackage->GetGroup(0);
  TVantrelAsset* LNew =
      LGroup ? LGroup->AddEmptyAsset(AOptions.FileInfo.PathOrUID, AOptions.FileInfo.StrictFilename) : nullptr;
  if (!LNew) return nullptr;
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LNew);
  // Unlike the lookups above, a non-model asset here raises instead of yielding null.
  if (!LAsset) RaiseInvalidCast();
  return LAsset;
}

TVantrelModelAsset* TVantrelLoader::ModelAssetOfLoad(const TVantrelLoadOptions& AOptions,
                                                     TVantrelAssetsPackage*& APackage) {
  // Cleared first, so the caller sees null on every early return.
  APackage = nullptr;
  if (!AOptions.Package) return nullptr;
  APackage = dynamic_cast<TVantrelAssetsPackage*>(AOptions.Package);
  // A package of the wrong class raises, while a missing package only returns null.
  if (!APackage) RaiseInvalidCast();
  if (auto* LAsset = dynamic_cast<TVantrelModelAsset*>(AOptions.Asset)) return LAsset;
  TVantrelAssetsGroup* LGroup = APackage->GetGroup(0);
  TVantrelAsset* LFound =
      LGroup ? LGroup->FindAssetByFilename(AOptions.FileInfo.PathOrUID, AOptions.FileInfo.StrictFilename) : nullptr;
  if (!LFound) return nullptr;
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LFound);
  if (!LAsset) RaiseInvalidCast();
  return LAsset;
}

TModelDef* TVantrelLoader::LoadUndefinedModelDefFromFile(const TVantrelLoadOptions& AOptions) {
  // A model the package holds needs no source file.
  TVantrelModelAsset* LAsset = FindExistingAssetInPackage(AOptions);
  // A stored definition is returned as it is, and no source is opened.
  if (LAsset && LAsset->Model()) return LAsset->Model();
  std::unique_ptr<TStream> LStream = OpenSource(AOptions, "LoadUndefinedModelDefFromFile", ReadShared);
  return LoadUndefinedModelDefFromStream(LStream.get(), AOptions);
}

TModelDef* TVantrelLoader::LoadUndefinedModelDefFromFile(TVantrelAssetsPackage* APackage,
                                                         const std::string& AFilename) {
  return LoadUndefinedModelDefFromFile(TVantrelLoadOptions(AFilename, APackage, nullptr));
}

TModelDef* TVantrelLoader::LoadUndefinedModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) {
  TVantrelModelAsset* LAsset = FindExistingAssetInPackage(AOptions);
  // The same shortcut applies when called directly with a stream; the stream is then not read.
  if (LAsset && LAsset->Model()) return LAsset->Model();
  // GetExtension decides which registered loader reads the stream.
  const std::string LExt = AOptions.GetExtension();
  TVantrelLoader* LLoader = GetLoaderByExtension(LExt);
  if (!LLoader)
    throw EVantrelLoaderException(Format("model format not supported: %s - check if unit is included \"Vantrel%s.Loader",
                                         AOptions.FileInfo.PathOrUID, LExt));
  // The chosen loader sees the resolved extension in its options.
  TModelDef* LDef = LLoader->LoadModelDefFromStream(AStream, WithExtension(AOptions, LExt));
  // The read definition goes to the asset only if the reader left it empty; a reader that filled
  // the asset keeps its own choice.
  if (LAsset && !LAsset->Model()) HandToAsset(LAsset, LDef);
  return LDef;
}

TModelDef* TVantrelLoader::LoadUndefinedModelDefFromStream(TStream* AStream, TVantrelAssetsPackage* APackage,
                                                           const std::string& APath, const std::string& AExt) {
  return LoadUndefinedModelDefFromStream(AStream, TVantrelLoadOptions(APath, AExt, APackage, nullptr));
}

TVantrelModel* TVantrelLoader::LoadUndefinedModelFromFile(TComponent* AOwner, const TVantrelLoadOptions& AOptions) {
  TVantrelModelAsset* LAsset = FindExistingAssetInPackage(AOptions);
  // Built from the package's definition with AReadHere false, so a failed build never frees the
  // asset's definition.
  if (LAsset && LAsset->Model()) return LoadModelFromDef(AOwner, LAsset->Model(), AOptions);
  const std::string LExt = AOptions.GetExtension();
  // The format's own LoadModelFromFile opens the source, which may be a null stream for formats
  // that read files themselves.
  TVantrelModel* LModel = LoaderFor(AOptions, LExt)->LoadModelFromFile(AOwner, WithExtension(AOptions, LExt));
  // The model's definition is handed over only when it is a TModelDef.
  if (LAsset && !LAsset->Model()) HandToAsset(LAsset, DefOf(LModel));
  return LModel;
}

TVantrelModel* TVantrelLoader::LoadUndefinedModelFromFile(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                          const std::string& AFilename,
                                                          TAnimationCachingFlags ACaching) {
  return LoadUndefinedModelFromFile(AOwner, TVantrelLoadOptions(AFilename, ACaching, APackage, nullptr));
}

TVantrelModel* TVantrelLoader::LoadUndefinedModelFromStream(TComponent* AOwner, TStream* AStream,
                                                            const TVantrelLoadOptions& AOptions) {
  TVantrelModelAsset* LAsset = FindExistingAssetInPackage(AOptions);
  if (LAsset && LAsset->Model()) return LoadModelFromDef(AOwner, LAsset->Model(), AOptions);
  const std::string LExt = AOptions.GetExtension();
  TVantrelModel* LModel =
      LoaderFor(AOptions, LExt)->LoadModelFromStream(AOwner, AStream, WithExtension(AOptions, LExt));
  if (LAsset && !LAsset->Model()) HandToAsset(LAsset, DefOf(LModel));
  return LModel;
}

TVantrelModel* TVantrelLoader::LoadUndefinedModelFromStream(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                            TStream* AStream, const std::string& APath,
                                                            TAnimationCachingFlags ACaching) {
  return LoadUndefinedModelFromStream(AOwner, AStream, TVantrelLoadOptions(APath, ACaching, APackage, nullptr));
}

void TVantrelLoader::LoadUndefinedExistingModelFromFile(TVantrelModel* AModel, const TVantrelLoadOptions& AOptions) {
  TVantrelModelAsset* LAsset = FindExistingAssetInPackage(AOptions);
  if (LAsset && LAsset->Model()) {
    LoadExistingModelFromDef(AModel, LAsset->Model(), AOptions);
    return;
  }
  // The model component asks for ".v3d" when it hopes for a package's stored model;
  // without one the source file's own extension decides.
  TVantrelLoadOptions LOptions = AOptions;
  if (LOptions.FileInfo.Ext == ".v3d") LOptions.FileInfo.Ext.clear();
  const std::string LExt = LOptions.GetExtension();
  // Fills the existing model in place through the format's own file path.
  LoaderFor(LOptions, LExt)->LoadExistingModelFromFile(AModel, WithExtension(LOptions, LExt));
  if (LAsset && !LAsset->Model()) HandToAsset(LAsset, DefOf(AModel));
}

void TVantrelLoader::LoadUndefinedExistingModelFromFile(TVantrelModel* AModel, TVantrelAssetsPackage* APackage,
                                                        const std::string& AFilename,
                                                        TAnimationCachingFlags ACaching) {
  LoadUndefinedExistingModelFromFile(AModel, TVantrelLoadOptions(AFilename, ACaching, APackage, nullptr));
}

void TVantrelLoader::LoadUndefinedExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                                          const TVantrelLoadOptions& AOptions) {
  TVantrelModelAsset* LAsset = FindExistingAssetInPackage(AOptions);
  if (LAsset && LAsset->Model()) {
    LoadExistingModelFromDef(AModel, LAsset->Model(), AOptions);
    return;
  }
  const std::string LExt = AOptions.GetExtension();
  LoaderFor(AOptions, LExt)->LoadExistingModelFromStream(AModel, AStream, WithExtension(AOptions, LExt));
  // Same hand-over as the file form, taken from the model that was just filled.
  if (LAsset && !LAsset->Model()) HandToAsset(LAsset, DefOf(AModel));
}

void TVantrelLoader::LoadUndefinedExistingModelFromStream(TVantrelModel* AModel, TVantrelAssetsPackage* APackage,
                                                          TStream* AStream, const std::string& APath,
                                                          TAnimationCachingFlags ACaching) {
  LoadUndefinedExistingModelFromStream(AModel, AStream, TVantrelLoadOptions(APath, ACaching, APackage, nullptr));
}

// ---------------------------------------------------------------------------
// From a definition.

TVantrelModel* TVantrelLoader::LoadModelFromDef(TComponent* AOwner, TModelDef* ADef,
                                                const TVantrelLoadOptions& AOptions) {
  // A null definition gives a null model and makes no component.
  if (!ADef) return nullptr;
  return BuildModel(AOwner, nullptr, ADef, AOptions, false);
}

TVantrelModel* TVantrelLoader::LoadModelFromDef(TComponent* AOwner, TModelDef* ADef, TAnimationCachingFlags ACaching) {
  // The options have an empty path and no package or asset; only the caching flags take effect.
  return LoadModelFromDef(AOwner, ADef, TVantrelLoadOptions("", ACaching, nullptr, nullptr, nullptr));
}

void TVantrelLoader::LoadExistingModelFromDef(TVantrelModel* AModel, TModelDef* ADef,
                                              const TVantrelLoadOptions& AOptions) {
  if (!ADef) return;
  // The caller keeps ownership of ADef: AReadHere false means a failed build never frees it.
  BuildModel(nullptr, AModel, ADef, AOptions, false);
}

void TVantrelLoader::LoadExistingModelFromDef(TVantrelModel* AModel, TModelDef* ADef,
                                              TAnimationCachingFlags ACaching) {
  LoadExistingModelFromDef(AModel, ADef, TVantrelLoadOptions("", ACaching, nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Animations.

TAnimationDef* TVantrelLoader::LoadUndefinedAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename) {
  // The animation file's own extension picks the loader, which opens the file itself.
  TVantrelLoader* LLoader = GetLoaderByExtension(ExtractFileExt(AFilename));
  if (!LLoader) throw EVantrelLoaderException(Format("model format not supported: %s", AFilename));
  return LLoader->LoadAnimationDefFromFile(AModel, AFilename);
}

TAnimationDef* TVantrelLoader::LoadUndefinedAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                                                   const std::string& AFileName) {
  // A null model gives an empty file name, which finds no loader, so this raises.
  const std::string LModelFile = AModel ? AModel->Filename : std::string();
  TVantrelLoader* LLoader = GetLoaderByExtension(ExtractFileExt(LModelFile));
  if (!LLoader) throw EVantrelLoaderException(Format("model format not supported: %s", LModelFile));
  return LLoader->LoadAnimationDefFromStream(AModel, AStream, AFileName);
}

// ---------------------------------------------------------------------------
// Shared routines of the readers.

void TVantrelLoader::LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache) {
  // IndexKind picks between the cache's point index list and its triangle list; the two are never
  // merged.
  if (!ADef || !ACache) return;
  if (ACache->IndexKind == ikPointIndex)
    LoadDefFromData(ADef, ACache, ACache->Vertices, ACache->PointIndices);
  else
    LoadDefFromData(ADef, ACache, ACache->Vertices, ACache->Indices);
}

void TVantrelLoader::LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                                     const std::vector<TTriangleIndex>& AIndices) {
  FillMeshDef(ADef, ACache, AVertices, AIndices);
}

void TVantrelLoader::LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                                     const std::vector<uint32_t>& AIndices) {
  FillMeshDef(ADef, ACache, AVertices, AIndices);
}

void TVantrelLoader::AutoCalculateVertexData(TMeshDef* ADef, TVertexCache* ACache) {
  if (!ADef || !ACache) return;
  const TVertexBuffer* LVertices = ADef->GetVertexSource();
  // A mesh with no vertex source or no vertices gets nothing calculated.
  if (!LVertices || LVertices->Length() < 1) return;
  // Only data the cache did not provide is calculated, so data read from the file is never
  // overwritten.
  if (!ACache->NormalsAvailable) ADef->CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmFastest, 0.001f, true);
  if (!ACache->TangentsAvailable) ADef->CalcTangentBinormals(false);
  if (!ACache->TexCoordsAvailable) ADef->CalcTextureCoordinates();
}

bool TVantrelLoader::LimitTextureSize(TBitmap* ABitmap, const TPoint& ALimits) {
  // A null or empty picture is left as it is and counts as not scaled.
  if (!ABitmap || ABitmap->IsEmpty()) return false;
  // 64-bit sizes keep the cross products below from overflowing for large pictures and limits.
  const int64_t W = ABitmap->Width();
  const int64_t H = ABitmap->Height();
  // A limit of 0 or below never triggers scaling on its axis.
  const bool LLimitX = ALimits.X > 0 && W > ALimits.X;
  const bool LLimitY = ALimits.Y > 0 && H > ALimits.Y;
  if (!LLimitX && !LLimitY) return false;
  // The axis that needs the smaller scale decides; the other follows, rounded down.
  // W / X >= H / Y  <=>  W * Y >= H * X (both limits set).
  const bool LByWidth = LLimitX && (!LLimitY || W * ALimits.Y >= H * ALimits.X);
  int LWidth, LHeight;
  if (LByWidth) {
    LWidth = ALimits.X;
    // The ratio passes through float before the multiplication, so the result follows float
    // precision.
    LHeight = int(std::floor(double(ALimits.X) * float(double(H) / double(W))));
  } else {
    LHeight = ALimits.Y;
    LWidth = int(std::floor(double(ALimits.Y) * float(double(W) / double(H))));
  }
  // Each side is kept at least 1 pixel. For example, 5000x1 with an X limit of 1000 floors height
  // to 0, which becomes 1.
  ABitmap->Resize(std::max(LWidth, 1), std::max(LHeight, 1));
  return true;
}

bool TVantrelLoader::LimitTextureSize(const std::string& AFileName, const TPoint& ALimits) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  // Any load error from the bitmap propagates to the caller.
  LBitmap->LoadFromFile(AFileName);
  if (!LimitTextureSize(LBitmap.get(), ALimits)) return false;
  // The file is rewritten only when scaling happened; a picture within limits is left untouched on
  // disk.
  LBitmap->SaveToFile(AFileName);
  return true;
}

void TVantrelLoader::LimitTextureSizes(const std::string& ADir, const TPoint& ALimits) {
  static const char* const CMasks[] = {"*.jpg", "*.jpeg", "*.png"};
  // Every file below ADir, subfolders included, is matched against the masks.
  for (const std::string& LFile : GetFiles(ADir, "*", true))
    for (const char* LMask : CMasks)
      if (MatchesMask(ExtractFileName(LFile), LMask)) {
        LimitTextureSize(LFile, ALimits);
        // A file that matches one mask is not checked against the rest, so it is scaled only once.
        break;
      }
}

// Makes the registry before any format registers, so GetLoaderByExtension can find loaders from
// the start.
void InitializeLoader() { TVantrelLoader::GetLoaderRegistry(); }

// Frees only the table, not the loaders it lists; after this, every extension finds nothing until
// the registry is made again.
void FinalizeLoader() { RegistryHolder().reset(); }

}  // namespace vantrel
