// How files become models. Every model format is read by a descendant of
// TVantrelLoader, one instance registered under the lower-case extension it reads; the
// rest of the engine asks the registry, never a format class. The class operations turn
// a file, a stream or a model definition into a definition, a new model component or an
// existing one, and skip the reading when the load options name an assets package that
// already holds the model. The thread's current load lives in a thread-local record, so
// that code deep inside a load (texture assets) sees its options.
#pragma once

#include <string>
#include <vector>

#include "lib/defs/def_types.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TStream;
class TBitmap;
class TComponent;
class TVantrelModel;
class TVantrelAssetsPackage;
class TVantrelModelAsset;
class TVantrelLoader;

// No loader for an extension.
class EVantrelLoaderException : public Exception {
 public:
  using Exception::Exception;
};

// The load running on a thread: Loader is set exactly while a format reader reads;
// Options keeps a copy of the last load's options.
struct TVantrelLoaderThreadInfo {
  TVantrelLoader* Loader = nullptr;
  TVantrelLoadOptions Options;
};

// Loaders by lower-case extension with its dot; the registry does not own them.
using TVantrelLoaderRegistry = TDictionary<std::string, TVantrelLoader*>;

// Splitting of large meshes by the format readers (off unless an application turns it
// on): a mesh whose index count exceeds MeshSplitMaxIndices is cut into sub-meshes of
// whole triangles, at most that many indices each.
extern bool MeshSplitEnabled;
extern int MeshSplitMaxIndices;

class TVantrelLoader : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct() override;

  // ---- the format's operations ---------------------------------------------------
  // Every format reads a definition from a stream (null when the loader opens its
  // sources itself), bracketed by SetCurrentThreadLoader / UnsetCurrentThreadLoader.
  virtual TModelDef* LoadModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) = 0;
  virtual TModelDef* LoadModelDefFromFile(const TVantrelLoadOptions& AOptions);
  virtual TVantrelModel* LoadModelFromFile(TComponent* AOwner, const TVantrelLoadOptions& AOptions);
  virtual void LoadExistingModelFromFile(TVantrelModel* AModel, TVantrelAssetsPackage* APackage,
                                         const std::string& AFilename, TAnimationCachingFlags ACaching);
  virtual void LoadExistingModelFromFile(TVantrelModel* AModel, const TVantrelLoadOptions& AOptions);
  virtual TVantrelModel* LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                             const TVantrelLoadOptions& AOptions);
  virtual void LoadExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                           const TVantrelLoadOptions& AOptions);
  virtual TAnimationDef* LoadAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename);
  // Formats that carry animations read one here; the base has none (null).
  virtual TAnimationDef* LoadAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                                    const std::string& AFileName);

  // Conveniences: options from the path, package and caching given.
  TModelDef* LoadModelDefFromStream(TStream* AStream, TVantrelAssetsPackage* APackage, const std::string& APath);
  TModelDef* LoadModelDefFromFile(TVantrelAssetsPackage* APackage, const std::string& AFilename);
  TVantrelModel* LoadModelFromFile(TComponent* AOwner, TVantrelAssetsPackage* APackage, const std::string& AFilename,
                                   TAnimationCachingFlags ACaching);
  TVantrelModel* LoadModelFromStream(TComponent* AOwner, TVantrelAssetsPackage* APackage, TStream* AStream,
                                     const std::string& APath, TAnimationCachingFlags ACaching);
  void LoadExistingModelFromStream(TVantrelModel* AModel, TVantrelAssetsPackage* APackage, TStream* AStream,
                                   const std::string& APath, TAnimationCachingFlags ACaching);

  // ---- registry and thread record -----------------------------------------------
  static TVantrelLoaderRegistry& GetLoaderRegistry();
  // The loader of AExt lower-cased; null when none ("dae" without its dot finds none).
  static TVantrelLoader* GetLoaderByExtension(const std::string& AExt);
  static void SetCurrentThreadLoader(TVantrelLoader* ALoader, const TVantrelLoadOptions& AOptions);
  static void UnsetCurrentThreadLoader();
  static TVantrelLoaderThreadInfo GetCurrentLoaderThreadInfo();
  // Calls UnsetCurrentThreadLoader on every way out of a reader.
  class TThreadLoaderScope {
   public:
    TThreadLoaderScope(TVantrelLoader* ALoader, const TVantrelLoadOptions& AOptions) {
      SetCurrentThreadLoader(ALoader, AOptions);
    }
    ~TThreadLoaderScope() { UnsetCurrentThreadLoader(); }
    TThreadLoaderScope(const TThreadLoaderScope&) = delete;
    TThreadLoaderScope& operator=(const TThreadLoaderScope&) = delete;
  };

  // ---- loading by extension (the loader is chosen by the options' extension) ------
  static TModelDef* LoadUndefinedModelDefFromFile(const TVantrelLoadOptions& AOptions);
  static TModelDef* LoadUndefinedModelDefFromFile(TVantrelAssetsPackage* APackage, const std::string& AFilename);
  static TModelDef* LoadUndefinedModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions);
  static TModelDef* LoadUndefinedModelDefFromStream(TStream* AStream, TVantrelAssetsPackage* APackage,
                                                    const std::string& APath, const std::string& AExt);
  static TVantrelModel* LoadUndefinedModelFromFile(TComponent* AOwner, const TVantrelLoadOptions& AOptions);
  static TVantrelModel* LoadUndefinedModelFromFile(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                   const std::string& AFilename, TAnimationCachingFlags ACaching);
  static TVantrelModel* LoadUndefinedModelFromStream(TComponent* AOwner, TStream* AStream,
                                                     const TVantrelLoadOptions& AOptions);
  static TVantrelModel* LoadUndefinedModelFromStream(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                     TStream* AStream, const std::string& APath,
                                                     TAnimationCachingFlags ACaching);
  static void LoadUndefinedExistingModelFromFile(TVantrelModel* AModel, const TVantrelLoadOptions& AOptions);
  static void LoadUndefinedExistingModelFromFile(TVantrelModel* AModel, TVantrelAssetsPackage* APackage,
                                                 const std::string& AFilename, TAnimationCachingFlags ACaching);
  static void LoadUndefinedExistingModelFromStream(TVantrelModel* AModel, TStream* AStream,
                                                   const TVantrelLoadOptions& AOptions);
  static void LoadUndefinedExistingModelFromStream(TVantrelModel* AModel, TVantrelAssetsPackage* APackage,
                                                   TStream* AStream, const std::string& APath,
                                                   TAnimationCachingFlags ACaching);

  // ---- from a definition (null ADef: null, AModel untouched) ---------------------
  static TVantrelModel* LoadModelFromDef(TComponent* AOwner, TModelDef* ADef, const TVantrelLoadOptions& AOptions);
  static TVantrelModel* LoadModelFromDef(TComponent* AOwner, TModelDef* ADef, TAnimationCachingFlags ACaching);
  static void LoadExistingModelFromDef(TVantrelModel* AModel, TModelDef* ADef, const TVantrelLoadOptions& AOptions);
  static void LoadExistingModelFromDef(TVantrelModel* AModel, TModelDef* ADef, TAnimationCachingFlags ACaching);

  // ---- animations ------------------------------------------------------------------
  // The loader of the file's extension.
  static TAnimationDef* LoadUndefinedAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename);
  // The loader of the model's own format (its Filename's extension).
  static TAnimationDef* LoadUndefinedAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                                            const std::string& AFileName);

  // ---- shared routines of the format readers ---------------------------------------
  // The model asset the options name, else the package's asset for the file (a model
  // asset only); null otherwise.
  static TVantrelModelAsset* FindExistingAssetInPackage(const TVantrelLoadOptions& AOptions);
  // The package's new empty model asset (group 0) for the options' file; null without
  // such a group; an asset of another class raises EInvalidCast.
  static TVantrelModelAsset* AddEmptyModelAsset(TVantrelAssetsPackage* APackage, const TVantrelLoadOptions& AOptions);
  // The package of a load (the options' Package, which must be an assets package) and
  // the model asset of its file: the options' Asset, else the one group 0 holds for the
  // file, else null. Wrong classes raise EInvalidCast.
  static TVantrelModelAsset* ModelAssetOfLoad(const TVantrelLoadOptions& AOptions, TVantrelAssetsPackage*& APackage);
  // Fills ADef from the cache's vertices and indices (split when splitting is on), then
  // fills in missing normals, tangents and texture coordinates.
  static void LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache);
  static void LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                              const std::vector<TTriangleIndex>& AIndices);
  static void LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                              const std::vector<uint32_t>& AIndices);
  static void AutoCalculateVertexData(TMeshDef* ADef, TVertexCache* ACache);
  // Scales a picture larger than ALimits (X: width, Y: height; 0 = no limit on that
  // axis) down to fit both, keeping its aspect (no side below 1 pixel); true when scaled.
  static bool LimitTextureSize(TBitmap* ABitmap, const TPoint& ALimits);
  // The same on a picture file, written back when scaled.
  static bool LimitTextureSize(const std::string& AFileName, const TPoint& ALimits);
  // Every .jpg, .jpeg and .png file below ADir.
  static void LimitTextureSizes(const std::string& ADir, const TPoint& ALimits);

 protected:
  bool FLoadFromStreamAllowed = true;
};

// The registry's lifetime: it is made on first use and freed here, after the formats
// have removed their loaders.
void InitializeLoader();
void FinalizeLoader();

}  // namespace vantrel
