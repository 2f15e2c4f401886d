// The scene component that shows a loaded model: a mesh that builds its cameras,
// lights, child meshes, armatures and animations from a model definition and owns an
// animation manager. It is the user's entry to the loading pipeline, links to an assets
// manager and package by name, and can keep its model inside the form description: the
// published Source loads a file, and the model then lives in the form as a compressed
// ".v3d" image ("BinaryData") with the pictures it uses ("TextureCache").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/formats/assets_manager.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/messaging.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TMemoryStream;
class TStream;
class TMaterialSource;
class TVantrelAssetsManager;
class TVantrelAssetsPackage;
class TVantrelModel;
class TVantrelTransform;
class TCustomMeshBufferObject;

// What the model needs of its animation objects (the animation manager, animations,
// armatures and named property animations), whose classes live in the animation folder
// above this one. The animation unit installs its implementation at start-up; until
// then models build no armatures or animations and have no manager.
class TVantrelModelAnimationService {
 public:
  virtual ~TVantrelModelAnimationService() = default;
  // A new manager owned by AModel, marked as its sub-component.
  virtual TComponent* CreateAnimationManager(TVantrelModel* AModel) = 0;
  // Removes (and frees) every animation of the manager.
  virtual void ClearAnimations(TComponent* AManager) = 0;
  virtual int AnimationCount(TComponent* AManager) = 0;
  // The current animation's identifier; empty when none plays.
  virtual std::string CurrentAnimationId(TComponent* AManager) = 0;
  virtual void PlayAnimation(TComponent* AManager, const std::string& AId) = 0;
  // A new animation of the manager, parented to AModel, added under ADef's Id and
  // loaded from ADef.
  virtual TComponent* AddAnimation(TComponent* AManager, TVantrelModel* AModel, TAnimationDef* ADef) = 0;
  // The baked frame of ADef for the manager's current animation (see IVantrelMeshModel).
  virtual bool GetCurrentCachedFrame(TComponent* AManager, TMeshDef* ADef, TCustomMeshBufferObject*& AFrame) = 0;
  // The classes of the manager and its animations: they survive a model's Clear.
  virtual std::vector<TClass> AnimationClasses() = 0;

  // A new armature owned by AModel, not stored, parented to it, loaded from ADef.
  virtual TComponent* CreateArmature(TVantrelModel* AModel, TArmatureDef* ADef) = 0;
  virtual bool IsArmature(const TComponent* AComponent) = 0;
  virtual bool ShowJoints(const TComponent* AArmature) = 0;
  virtual void SetShowJoints(TComponent* AArmature, bool AValue) = 0;
  virtual TAlphaColor JointsRenderColor(const TComponent* AArmature) = 0;
  virtual void SetJointsRenderColor(TComponent* AArmature, TAlphaColor AValue) = 0;

  // The definition a named property animation of the model was built from.
  virtual const TCustomDef* InterpolatorDef(const TComponent* AInterpolator) = 0;

  // The installed service, or null.
  static TVantrelModelAnimationService* Current;
};

// Named property animations of a model (not owned).
using TVantrelModelInterpolators = TDictionary<std::string, TComponent*>;

// Sent (through the default message manager, the model as sender) on the main thread when
// a model has loaded a definition (on another thread: once the main thread takes its
// queued calls): what was sized after the model follows its size.
class TVantrelModelLoadedMessage : public TMessageBase {};

// Frame baking plays the model's animations through IVantrelModel.
// The model hears when the definition it shows or the package it remembers goes, and
// lets go of both (see ModelDefFreeing and PackageRemoving).
class TVantrelModel : public TVantrelMesh,
                      public IVantrelMeshModel,
                      public IVantrelModel,
                      private IModelDefUser,
                      private IVantrelPackageUser {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;
  ~TVantrelModel() override;

  // ---- properties --------------------------------------------------------------
  bool Wireframe() const override { return FWireframe; }
  void SetWireframe(bool AValue) { FWireframe = AValue; }
  TMaterialSource* WireframeMaterial() const override { return FWireframeMat; }
  const TVantrelModelInterpolators* Interpolators() const { return FInterpolators.get(); }
  TComponent* AnimationManager() const { return FAnimationManager; }
  bool GetCurrentCachedFrame(TMeshDef* ADef, TCustomMeshBufferObject*& AFrame) override;
  TMemoryStream* BinaryData() const { return GetBinaryData(); }
  TVantrelBitmapCache* TextureCache() const { return FTextureCache; }
  bool ShowJoints() const;
  void SetShowJoints(bool AValue);
  TAlphaColor JointsColor() const;
  void SetJointsColor(TAlphaColor AValue);
  TModelMetaDef* MetaData() const;

  // ---- virtual operations added by the model ------------------------------------
  virtual TVantrelAssetsManager* AssetsManager() const { return FAssetsManager; }
  virtual void SetAssetsManager(TVantrelAssetsManager* AValue);
  // The definition's package, else the linked manager's package named PackageName.
  virtual TVantrelAssetsPackage* Package();
  virtual const std::string& PackageName() const { return FPackageName; }
  virtual void SetPackageName(const std::string& AValue);
  virtual const std::string& Source() const { return FSource; }
  // Loads the file (or the package's stored model) and keeps it as "BinaryData".
  virtual void SetSource(const std::string& AValue);
  virtual TMemoryStream* GetBinaryData() const { return FBinaryData.get(); }
  virtual void SetBinaryData(TStream* AStream);
  virtual void LoadFromBinaryData();
  virtual void UnlinkWireframeMaterial() { FWireframeMat = nullptr; }
  // The model alone holds its interpolator dictionary: forgetting it frees it (the
  // interpolators themselves are not the dictionary's).
  virtual void UnlinkInterpolators() { FInterpolators.reset(); }
  virtual void UnlinkAnimationManager() { FAnimationManager = nullptr; }
  virtual void FreeAnimationManager();
  virtual void FreeInterpolators() { FInterpolators.reset(); }
  virtual void FreeWireframeMaterial();
  virtual void CreateAnimationManager();
  virtual void CreateInterpolators();
  virtual void CreateWireframeMaterial();
  virtual void CreateModelObjects();
  // Empties the model: definitions, animations, sub-meshes, children and owned
  // components (the animation objects survive, emptied).
  virtual void Clear();

  // The pipeline with this model (not cleared first).
  virtual void LoadFromFile(TVantrelAssetsPackage* APackage, const std::string& AFilename,
                            TAnimationCachingFlags ACaching);
  virtual void LoadFromFile(const TVantrelLoadOptions& AOptions);
  virtual void LoadFromStream(TVantrelAssetsPackage* APackage, TStream* AStream, const std::string& APath,
                              TAnimationCachingFlags ACaching);
  virtual void LoadFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions);
  static TVantrelModel* LoadNewModelFromFile(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                             const std::string& AFilename, TAnimationCachingFlags ACaching);
  static TVantrelModel* LoadNewModelFromFile(TComponent* AOwner, const TVantrelLoadOptions& AOptions);
  static TVantrelModel* LoadNewModelFromStream(TComponent* AOwner, TVantrelAssetsPackage* APackage, TStream* AStream,
                                               const std::string& APath, TAnimationCachingFlags ACaching);
  static TVantrelModel* LoadNewModelFromStream(TComponent* AOwner, TStream* AStream,
                                               const TVantrelLoadOptions& AOptions);
  static TVantrelModel* LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef, TAnimationCachingFlags ACaching);
  static TVantrelModel* LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef, const TVantrelLoadOptions& AOptions);
  // An animation read from the file (by the loader of its extension) or the stream (by
  // the loader of the model's format); null when it yields none or there is no manager.
  virtual TComponent* AddAnimationFromFile(const std::string& AFilename, TAnimationCachingFlags ACaching);
  virtual TComponent* AddAnimationFromStream(TStream* AStream, const std::string& AFileName,
                                             TAnimationCachingFlags ACaching);
  void LoadFromDefinition(TModelDef* ADef) override;

  // ---- public operations --------------------------------------------------------
  // Raises "interpolator %s already exists in %s" for a name present.
  void AddInterpolator(const std::string& AName, TComponent* AInterpolator);
  TComponent* FindInterpolator(const std::string& AName) const;
  TComponent* FindInterpolatorByDef(const TCustomDef* ADef) const;
  // Moves what the segment "<AId>_Seg" holds under AObj and disposes of the segment.
  void ResolvingSegment(const std::string& AId, TVantrelTransform* AObj);
  // The model's definition as compressed BSON ".v3d" image, with its pictures cached.
  void UpdateBinaryData();
  TComponent* GetFirstArmature() const;
  // The model's tree in the debug log, one line per object.
  void DebugOut(bool ACompHierarchy);

  // ---- overrides -------------------------------------------------------------------
  void LoadFromDefinition(TCustomDef* ADef) override;
  void StoreToDefinition(TCustomDef* ADef) override;
  void ApplyDefinitionProperties(TTransformDef* ADef) override;
  TComponent* FindControlByDeepSearch(const std::string& AName) const override;
  TComponent* FindControlByDefDeepSearch(const TCustomDef* ADef) const override;
  void FindControlsByDeepSearch(const std::string& AName, TVantrelFoundControls* AResult) const override;
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  void DefineProperties(TFiler& AFiler) override;
  // Follows the shown model definition, so that its free reaches the model.
  void SetDef(TCustomDef* AValue) override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  // An animation definition a loader read: played by the manager, baked when asked.
  TComponent* AddLoadedAnimation(TAnimationDef* AAnimation, TAnimationCachingFlags ACaching);
  void ReadTextureCache(TReader& AReader);
  void WriteTextureCache(TWriter& AWriter);
  // Step 3 of the setters of the assets manager and the package name.
  void ReloadFromPackage();
  TModelDef* ModelDef() const { return dynamic_cast<TModelDef*>(Def()); }
  void CreateTextureCache();
  void EmptyBinaryData();
  // Remembers APackage (null forgets) and follows it, so that its removal reaches the model.
  void LinkPackage(TVantrelAssetsPackage* APackage);
  // The shown definition or the remembered package goes: the model empties, as when it
  // loses its package link, and nothing keeps pointing into what goes.
  void ModelDefFreeing(TModelDef* ADef) override;
  void PackageRemoving(TVantrelAssetsPackage* APackage) override;
  void DropDefinition();

  bool FWireframe = false;
  TMaterialSource* FWireframeMat = nullptr;
  std::unique_ptr<TVantrelModelInterpolators> FInterpolators;
  TComponent* FAnimationManager = nullptr;
  TVantrelAssetsManager* FAssetsManager = nullptr;
  TVantrelAssetsPackage* FPackage = nullptr;
  TModelDef* FShownDef = nullptr;
  std::string FPackageName;
  std::string FSource;
  std::unique_ptr<TMemoryStream> FBinaryData;
  TVantrelBitmapCache* FTextureCache = nullptr;
};

// Registers the model for form streaming by name.
void InitializeModel();
void FinalizeModel();

}  // namespace vantrel
