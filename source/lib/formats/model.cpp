// The model component.
#include "lib/formats/model.h"

#include <functional>

#include "lib/defs/def_types_utils.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/exporter.h"
#include "lib/formats/loader.h"
#include "lib/materials/default.h"
#include "lib/scene/camera.h"
#include "lib/scene/group.h"
#include "lib/scene/light.h"
#include "lib/formats/dialogs.h"
#include "lib/utils/duplication.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/material.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/threads.h"

namespace vantrel {

// Process-wide animation service; every method below reads it through Animations(), and a null
// value means the model runs without animation support, so most calls into it are guarded.
TVantrelModelAnimationService* TVantrelModelAnimationService::Current = nullptr;

namespace {

// Color given to the color material that CreateWireframeMaterial makes when the model has no
// wireframe material yet.
constexpr TAlphaColor CWireframeColor = 0xFFFFFF00;

// Reads the static on each call, so clearing or replacing the service takes effect on the next
// call. Callers must allow for nullptr.
TVantrelModelAnimationService* Animations() { return TVantrelModelAnimationService::Current; }

// Every control below AObject in the children tree forgets its definition.
void ForgetChildDefinitions(TFmxObject* AObject) {
  // Depth-first walk of the parent/child tree, not the ownership tree; children that are not
  // Vantrel controls are still walked, so controls nested below them are reached.
  for (TFmxObject* LChild : AObject->ChildList()) {
    if (auto* LControl = dynamic_cast<TVantrelControl*>(LChild)) LControl->SetDef(nullptr);
    ForgetChildDefinitions(LChild);
  }
}

// The mesh and every mesh of its sub-mesh lists forget their definitions.
void ForgetMeshDefinitions(TVantrelMesh* AMesh) {
  AMesh->SetDef(nullptr);
  // Walks a copy of the sub-mesh list, so a change to the list made while a mesh forgets its
  // definition does not disturb the loop.
  for (TVantrelMesh* LMesh : std::vector<TVantrelMesh*>(AMesh->Meshes())) ForgetMeshDefinitions(LMesh);
}

// A model owns a definition that belongs to no package and to nobody else.
bool OwnsDefinition(const TModelDef* ADef) { return ADef && !ADef->Package() && !ADef->IsStandalone; }

// Called once the model has let go of ADef: copies of a model share its definition, so the
// last model showing it frees it, and the others keep their model when the first goes.
void FreeDefinitionOfNoOtherModel(TModelDef* ADef) {
  // Example: two models share a definition and the first clears. It is no longer a user, but
  // HasUsers is still true, so nothing is freed. When the second model clears, the definition is
  // deleted. Package or standalone definitions are never deleted here.
  if (OwnsDefinition(ADef) && !ADef->HasUsers()) delete ADef;
}

}  // namespace

// Built once per process as a function-local static. It publishes the three properties that
// streaming and the designer read and write through their setters, with TVantrelMesh as the base
// class.
TClass TVantrelModel::ClassInfo() {
  using T = TVantrelModel;
  static const TClass LInfo = TClassBuilder<T>("TVantrelModel", "Vantrel.Model", TVantrelMesh::ClassInfo())
                                  .Property("AssetsManager", &T::AssetsManager, &T::SetAssetsManager)
                                  .Property("PackageName", &T::PackageName, &T::SetPackageName)
                                  .Property("Source", &T::Source, &T::SetSource)
                                  .Build();
  return LInfo;
}

// The base mesh is constructed first because CreateModelObjects and SetHitTest act on it. A new
// model starts with wireframe off and with its interpolator dictionary, animation manager (only
// when a service exists) and wireframe material already made.
void TVantrelModel::Construct(TComponent* AOwner) {
  TVantrelMesh::Construct(AOwner);
  FWireframe = false;
  CreateModelObjects();
  SetHitTest(false);
}

void TVantrelModel::BeforeDestruction() {
  // LoadFromDefinition queues a call that captures this. Removing it first keeps that call from
  // running on a destroyed model.
  TThread::RemoveQueuedEvents(this);
  LinkPackage(nullptr);
  FBinaryData.reset();
  FreeAndNil(FTextureCache);
  FreeAnimationManager();
  FreeInterpolators();
  FreeWireframeMaterial();
  ForgetChildDefinitions(this);
  // The definition is read before the base class tears down and is freed only afterwards, and only
  // if no other model still shows it.
  TModelDef* LDef = ModelDef();
  TVantrelMesh::BeforeDestruction();
  FreeDefinitionOfNoOtherModel(LDef);
}

TVantrelModel::~TVantrelModel() = default;

// ---- properties ------------------------------------------------------------------

bool TVantrelModel::GetCurrentCachedFrame(TMeshDef* ADef, TCustomMeshBufferObject*& AFrame) {
  // Cleared first, so callers always see nullptr when the result is false.
  AFrame = nullptr;
  if (!FAnimationManager || !Animations()) return false;
  return Animations()->GetCurrentCachedFrame(FAnimationManager, ADef, AFrame);
}

bool TVantrelModel::ShowJoints() const {
  // GetFirstArmature returns nullptr when there is no service, so the call below only runs with a
  // service present. Only the first armature's flag is reported.
  TComponent* LArmature = GetFirstArmature();
  return LArmature && Animations()->ShowJoints(LArmature);
}

void TVantrelModel::SetShowJoints(bool AValue) {
  // Applies the flag to every owned armature, not just the first; a no-op without a service.
  if (!Animations()) return;
  for (int I = 0; I < ComponentCount(); ++I)
    if (Animations()->IsArmature(Components(I))) Animations()->SetShowJoints(Components(I), AValue);
}

TAlphaColor TVantrelModel::JointsColor() const {
  TComponent* LArmature = GetFirstArmature();
  // Returns 0 when the model owns no armature or no service is set.
  return LArmature ? Animations()->JointsRenderColor(LArmature) : 0;
}

void TVantrelModel::SetJointsColor(TAlphaColor AValue) {
  if (!Animations()) return;
  for (int I = 0; I < ComponentCount(); ++I)
    if (Animations()->IsArmature(Components(I))) Animations()->SetJointsRenderColor(Components(I), AValue);
}

TModelMetaDef* TVantrelModel::MetaData() const {
  TModelDef* LDef = ModelDef();
  return LDef ? LDef->MetaData() : nullptr;
}

// ---- the model's objects -----------------------------------------------------------

void TVantrelModel::FreeAnimationManager() {
  // The field is cleared before Free, so the opRemove notification that the free may raise no
  // longer matches FAnimationManager and does not unlink it a second time.
  TComponent* LManager = FAnimationManager;
  FAnimationManager = nullptr;
  if (LManager) LManager->Free();
}

void TVantrelModel::FreeWireframeMaterial() {
  TMaterialSource* LMaterial = FWireframeMat;
  FWireframeMat = nullptr;
  if (LMaterial) LMaterial->Free();
}

void TVantrelModel::CreateAnimationManager() {
  // An existing manager is reused with its animations emptied. This is the path Clear takes
  // through CreateModelObjects.
  if (FAnimationManager) {
    if (Animations()) Animations()->ClearAnimations(FAnimationManager);
    return;
  }
  if (!Animations()) return;
  FAnimationManager = Animations()->CreateAnimationManager(this);
}

void TVantrelModel::CreateInterpolators() {
  // Reuses the dictionary when present, so names registered earlier are dropped but the object
  // stays.
  if (FInterpolators)
    FInterpolators->Clear();
  else
    FInterpolators = std::make_unique<TVantrelModelInterpolators>();
}

void TVantrelModel::CreateWireframeMaterial() {
  // Keeps any wireframe material already set, whatever its kind. A new one has no owner and is not
  // streamed. The free notification lets Notification unlink it if something else frees it.
  if (FWireframeMat) return;
  auto* LMaterial = New<TColorMaterialSource>(nullptr);
  LMaterial->SetStored(false);
  LMaterial->SetColor(CWireframeColor);
  FWireframeMat = LMaterial;
  FreeNotification(LMaterial);
}

void TVantrelModel::CreateModelObjects() {
  // Interpolators first, then the animation manager, then the wireframe material. Each step reuses
  // what survives, so Clear and Construct share this path.
  CreateInterpolators();
  CreateAnimationManager();
  CreateWireframeMaterial();
}

void TVantrelModel::Clear() {
  // The definition pointer is taken before ForgetMeshDefinitions drops the model as its user, then
  // freed only if no other model still uses it.
  TModelDef* LDef = ModelDef();
  ForgetMeshDefinitions(this);
  FreeDefinitionOfNoOtherModel(LDef);
  if (FAnimationManager && Animations()) Animations()->ClearAnimations(FAnimationManager);
  if (FInterpolators) FInterpolators->Clear();
  // Names are collected first because RemoveControl changes the Controls() map being iterated.
  std::vector<std::string> LNames;
  for (const auto& LPair : Controls()) LNames.push_back(LPair.Key);
  for (const std::string& LName : LNames) RemoveControl(LName);
  DeleteChildren();
  // Components of the service's animation classes survive, so the animation manager is kept and
  // reused by CreateModelObjects below. Without a service the list is empty and every owned
  // component is destroyed.
  std::vector<TClass> LKeep;
  if (Animations()) LKeep = Animations()->AnimationClasses();
  DestroyComponentsButIgnoreClass(LKeep);
  CreateModelObjects();
}

// ---- the pipeline -------------------------------------------------------------------

void TVantrelModel::LoadFromFile(TVantrelAssetsPackage* APackage, const std::string& AFilename,
                                 TAnimationCachingFlags ACaching) {
  // The load methods only forward to TVantrelLoader. The instance overloads fill this model; the
  // static LoadNew... overloads return a new model owned by AOwner.
  TVantrelLoader::LoadUndefinedExistingModelFromFile(this, APackage, AFilename, ACaching);
}

void TVantrelModel::LoadFromFile(const TVantrelLoadOptions& AOptions) {
  TVantrelLoader::LoadUndefinedExistingModelFromFile(this, AOptions);
}

void TVantrelModel::LoadFromStream(TVantrelAssetsPackage* APackage, TStream* AStream, const std::string& APath,
                                   TAnimationCachingFlags ACaching) {
  TVantrelLoader::LoadUndefinedExistingModelFromStream(this, APackage, AStream, APath, ACaching);
}

void TVantrelModel::LoadFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) {
  TVantrelLoader::LoadUndefinedExistingModelFromStream(this, AStream, AOptions);
}

TVantrelModel* TVantrelModel::LoadNewModelFromFile(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                   const std::string& AFilename, TAnimationCachingFlags ACaching) {
  return TVantrelLoader::LoadUndefinedModelFromFile(AOwner, APackage, AFilename, ACaching);
}

TVantrelModel* TVantrelModel::LoadNewModelFromFile(TComponent* AOwner, const TVantrelLoadOptions& AOptions) {
  return TVantrelLoader::LoadUndefinedModelFromFile(AOwner, AOptions);
}

TVantrelModel* TVantrelModel::LoadNewModelFromStream(TComponent* AOwner, TVantrelAssetsPackage* APackage,
                                                     TStream* AStream, const std::string& APath,
                                                     TAnimationCachingFlags ACaching) {
  return TVantrelLoader::LoadUndefinedModelFromStream(AOwner, APackage, AStream, APath, ACaching);
}

TVantrelModel* TVantrelModel::LoadNewModelFromStream(TComponent* AOwner, TStream* AStream,
                                                     const TVantrelLoadOptions& AOptions) {
  return TVantrelLoader::LoadUndefinedModelFromStream(AOwner, AStream, AOptions);
}

TVantrelModel* TVantrelModel::LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef,
                                                  TAnimationCachingFlags ACaching) {
  // Builds a model from an already loaded definition instead of reading a file or stream.
  return TVantrelLoader::LoadModelFromDef(AOwner, ADef, ACaching);
}

TVantrelModel* TVantrelModel::LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef,
                                                  const TVantrelLoadOptions& AOptions) {
  return TVantrelLoader::LoadModelFromDef(AOwner, ADef, AOptions);
}

TComponent* TVantrelModel::AddAnimationFromFile(const std::string& AFilename, TAnimationCachingFlags ACaching) {
  // The animation is read against the current model definition, which may be nullptr if nothing is
  // loaded.
  return AddLoadedAnimation(TVantrelLoader::LoadUndefinedAnimationDefFromFile(ModelDef(), AFilename), ACaching);
}

TComponent* TVantrelModel::AddAnimationFromStream(TStream* AStream, const std::string& AFileName,
                                                  TAnimationCachingFlags ACaching) {
  return AddLoadedAnimation(TVantrelLoader::LoadUndefinedAnimationDefFromStream(ModelDef(), AStream, AFileName),
                            ACaching);
}

TComponent* TVantrelModel::AddLoadedAnimation(TAnimationDef* AAnimation, TAnimationCachingFlags ACaching) {
  // A failed load returns nullptr before anything is changed.
  if (!AAnimation) return nullptr;
  TComponent* LResult = nullptr;
  if (FAnimationManager && Animations()) LResult = Animations()->AddAnimation(FAnimationManager, this, AAnimation);
  // Caching runs only for an uncached animation, non-empty flags and a loaded model definition. It
  // passes a one-item list with the animation's id, so it can happen even when no manager was
  // available and the result is nullptr.
  if (!AAnimation->IsCached() && !ACaching.IsEmpty() && ModelDef())
    ModelDef()->CacheAnimations({TValue::From(AAnimation->Id())}, ACaching, this);
  return LResult;
}

void TVantrelModel::LoadFromDefinition(TCustomDef* ADef) {
  // A null definition is ignored; a definition of another kind raises an invalid-cast error.
  if (!ADef) return;
  auto* LModelDef = dynamic_cast<TModelDef*>(ADef);
  if (!LModelDef) RaiseInvalidCast();
  LoadFromDefinition(LModelDef);
}

void TVantrelModel::LoadFromDefinition(TModelDef* ADef) {
  if (!ADef) return;
  // SetDef registers the model as a user of the definition and links its package before any child
  // is built.
  SetDef(ADef);
  // Names already set on the model win; the definition only fills empty ones.
  if (QualifiedName().empty()) SetQualifiedName(ADef->Id());
  if (Name().empty()) SetName(ADef->GetQualifiedComponentName());
  ADef->IncCopyCount();
  // Cameras and lights: owned by the model, not stored with the form. Each is made
  // without owner and then handed to the model: made by a model that shows a definition,
  // it would add a definition of its own to that definition's list while the list is
  // walked here (and to every later build).
  std::vector<std::pair<TControl3D*, TTransformDef*>> LPlaced;
  // Each camera or light is owned by the model, excluded from streaming and parented to the model
  // first. LPlaced keeps the pairs for the reparenting pass below.
  const auto LMake = [this, &LPlaced](auto* AControl, auto* AControlDef) {
    InsertComponent(AControl);
    AControl->SetStored(false);
    AControl->SetParent(this);
    AControl->LoadFromDefinition(AControlDef);
    LPlaced.push_back({AControl, AControlDef});
  };
  if (ADef->Cameras())
    for (TCameraDef* LCamera : *ADef->Cameras()) LMake(New<TVantrelCamera>(nullptr), LCamera);
  if (ADef->Lights())
    for (TLightDef* LLight : *ADef->Lights()) LMake(New<TVantrelLight>(nullptr), LLight);
  LoadChildrenFromDefinition(ADef);
  // Armatures are built only after LoadChildrenFromDefinition, so the child nodes they refer to
  // already exist.
  if (Animations() && ADef->Armatures())
    for (TArmatureDef* LArmature : *ADef->Armatures()) Animations()->CreateArmature(this, LArmature);
  // A camera or light defined under a node of the model goes under that node's control.
  for (const auto& [LControl, LControlDef] : LPlaced)
    if (TCustomDef* LOwner = LControlDef->GetOwnerRef())
      if (auto* LParent = dynamic_cast<TControl3D*>(FindGlobalComponent(LOwner->Id()))) LControl->SetParent(LParent);
  // Animations are bound after armatures and children so they can reach the nodes they drive.
  if (Animations() && FAnimationManager && ADef->Animations())
    for (TAnimationDef* LAnimation : *ADef->Animations()) Animations()->AddAnimation(FAnimationManager, this, LAnimation);
  // Applied last, because it may play the current animation and link an assets manager, both of
  // which need the built tree.
  ApplyDefinitionProperties(ADef);
  // The listeners live on the main thread: a model loaded on another thread tells them
  // there, unless it is gone before (it takes the call with it).
  TThread::Queue(this, [this] { TMessageManager::DefaultManager().SendMessage(this, TVantrelModelLoadedMessage()); });
}

// ---- source, binary data, package --------------------------------------------------

void TVantrelModel::CreateTextureCache() {
  // Created on first need and owned by the model.
  if (!FTextureCache)
    FTextureCache = New<TVantrelBitmapCache>(this, TVantrelBitmapCacheEntry::ClassInfo());
}

void TVantrelModel::EmptyBinaryData() {
  // Makes sure the stream exists and is empty, so later writes always start from position 0 of an
  // empty stream.
  if (!FBinaryData) FBinaryData = std::make_unique<TMemoryStream>();
  FBinaryData->Clear();
}

void TVantrelModel::SetSource(const std::string& AValue) {
  // Always clears, even when the source is unchanged. Example: setting the same source again keeps
  // FBinaryData, so with no package name the model reloads from those bytes instead of the file.
  Clear();
  if (AValue != FSource) {
    FBinaryData.reset();
    FreeAndNil(FTextureCache);
  }
  FSource = AValue;
  // Without a package name the source is a file path, and stored binary data takes precedence over
  // reading the file.
  if (FPackageName.empty()) {
    if (FBinaryData && FBinaryData->Size() > 0) {
      LoadFromBinaryData();
      return;
    }
    // While the form is being read, loading is left to the BinaryData property reader in
    // DefineProperties.
    if (ComponentState().Contains(csReading) || FSource.empty()) return;
    TVantrelLoadOptions LOptions(FSource, TAnimationCachingFlags(), nullptr, nullptr);
    LOptions.FileInfo.StrictFilename = true;
    // At design time the user may change the options before loading.
    if (IsDesigning()) LOptions = TLoadOptionsForm::Execute(LOptions);
    // The load's own error is shown here, as the model's, before the progress window
    // would show it as its work's.
    TProgressForm::Open("Loading model ...", [this, &LOptions](TProgressForm*) {
      try {
        LoadFromFile(LOptions);
      } catch (const Exception& E) {
        ShowMessage("Failed to load model data: " + E.Message());
      }
    });
    // After a successful load the model is stored as binary data, so the form can later be
    // reopened without the file.
    if (ModelDef()) {
      try {
        UpdateBinaryData();
      } catch (const Exception& E) {
        ShowMessage("Failed to store model data in binary storage: " + E.Message());
      }
    }
    return;
  }
  // With a package name the source is an asset in the resolved package. Without a manager, source
  // or package, nothing loads and the model stays cleared.
  TVantrelAssetsPackage* LPackage = FAssetsManager && !FSource.empty() ? Package() : nullptr;
  if (!LPackage) return;
  TVantrelLoadOptions LOptions(FSource, ".v3d", LPackage, nullptr);
  LOptions.FileInfo.StrictFilename = true;
  LOptions.Asset = TVantrelLoader::FindExistingAssetInPackage(LOptions);
  // The options dialog appears only at design time and only when the asset is not already in the
  // package.
  if (IsDesigning() && !LOptions.Asset) LOptions = TLoadOptionsForm::Execute(LOptions);
  LoadFromFile(LOptions);
}

void TVantrelModel::LoadFromBinaryData() {
  // Clears first, so an empty or missing stream leaves an empty model.
  Clear();
  if (!FBinaryData || FBinaryData->Size() == 0) return;
  FBinaryData->SetPosition(0);
  TVantrelLoadOptions LOptions(FSource, ".v3d", nullptr, nullptr);
  // Passes the texture cache so textures stored with the form are taken from it instead of their
  // files.
  LOptions.BitmapCache = FTextureCache;
  LoadFromStream(FBinaryData.get(), LOptions);
}

void TVantrelModel::SetBinaryData(TStream* AStream) {
  EmptyBinaryData();
  // A null or empty stream leaves FBinaryData empty without clearing the model.
  if (AStream && AStream->Size() > 0) {
    // The whole stream is copied from its start, and the caller's position is restored afterwards.
    const int64_t LPosition = AStream->Position();
    AStream->SetPosition(0);
    FBinaryData->CopyFrom(*AStream, AStream->Size());
    AStream->SetPosition(LPosition);
    FBinaryData->SetPosition(0);
    // Loads only when a source is set; otherwise the bytes are kept for a later SetSource.
    if (!FSource.empty()) LoadFromBinaryData();
  }
}

void TVantrelModel::UpdateBinaryData() {
  TModelDef* LDef = ModelDef();
  if (!LDef) return;
  CreateTextureCache();
  // Fills the cache with the definition's bitmaps before the image is written.
  LDef->RequestBitmapCache(FTextureCache);
  // The cache is reloaded from and stored after this definition is gone: it keeps copies.
  for (int I = 0; I < FTextureCache->Count(); ++I) FTextureCache->Items(I)->KeepOwnCopy();
  EmptyBinaryData();
  // Writes the model image into the emptied stream, then rewinds it so a reader starts at offset
  // 0.
  WriteModelImage(LDef, *FBinaryData, true, true);
  FBinaryData->SetPosition(0);
}

TVantrelAssetsPackage* TVantrelModel::Package() {
  // A package that owns the definition takes precedence and is linked on every call. The lookup by
  // name runs only while no package is linked.
  if (TModelDef* LDef = ModelDef())
    if (auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(LDef->Package())) LinkPackage(LPackage);
  if (!FPackage && FAssetsManager && !FPackageName.empty()) LinkPackage(FAssetsManager->GetPackage(FPackageName));
  return FPackage;
}

void TVantrelModel::ReloadFromPackage() {
  // Re-sets the current source when a manager and package are linked. With no package it only
  // clears; with a package but no manager or source it leaves the model unchanged.
  if (FAssetsManager && FPackage && !FSource.empty())
    SetSource(std::string(FSource));
  else if (!FPackage)
    Clear();
}

void TVantrelModel::SetAssetsManager(TVantrelAssetsManager* AValue) {
  // Detaching drops the package name, the package link and the loaded model, and returns without
  // reloading.
  if (FAssetsManager && !AValue) {
    FAssetsManager->RemoveFreeNotification(this);
    FAssetsManager = nullptr;
    FPackageName.clear();
    LinkPackage(nullptr);
    Clear();
    return;
  }
  // Changing managers unlinks the old package. Free notifications move to the new manager, then
  // the package is resolved and the source reloaded.
  if (AValue != FAssetsManager) LinkPackage(nullptr);
  if (FAssetsManager) FAssetsManager->RemoveFreeNotification(this);
  FAssetsManager = AValue;
  if (FAssetsManager) FAssetsManager->FreeNotification(this);
  Package();
  ReloadFromPackage();
}

void TVantrelModel::SetPackageName(const std::string& AValue) {
  // Clearing the name unloads the model. Any other value, even an unchanged one, re-resolves the
  // package and reloads.
  if (!FPackageName.empty() && AValue.empty()) {
    LinkPackage(nullptr);
    FPackageName = AValue;
    Clear();
    return;
  }
  LinkPackage(nullptr);
  FPackageName = AValue;
  Package();
  ReloadFromPackage();
}

// ---- interpolators and searches -----------------------------------------------------

void TVantrelModel::AddInterpolator(const std::string& AName, TComponent* AInterpolator) {
  // After an unlink or free the model starts a new dictionary.
  if (!FInterpolators) FInterpolators = std::make_unique<TVantrelModelInterpolators>();
  // Names are unique per model: a duplicate throws and the first registration stays.
  if (FInterpolators->ContainsKey(AName))
    throw Exception(Format("interpolator %s already exists in %s", AName, QualifiedName()));
  FInterpolators->Add(AName, AInterpolator);
}

TComponent* TVantrelModel::FindInterpolator(const std::string& AName) const {
  if (!FInterpolators) return nullptr;
  // Returns nullptr when no dictionary exists or the name is absent.
  TComponent* const* LFound = FInterpolators->Find(AName);
  return LFound ? *LFound : nullptr;
}

TComponent* TVantrelModel::FindInterpolatorByDef(const TCustomDef* ADef) const {
  // Linear scan, comparing each interpolator's definition as reported by the service. Without a
  // service nothing matches.
  if (!FInterpolators || !Animations()) return nullptr;
  for (const auto& LPair : *FInterpolators)
    if (Animations()->InterpolatorDef(LPair.Value) == ADef) return LPair.Value;
  return nullptr;
}

TComponent* TVantrelModel::FindControlByDeepSearch(const std::string& AName) const {
  // Interpolators are searched before the mesh tree, so an interpolator hides a control with the
  // same name.
  if (TComponent* LFound = FindInterpolator(AName)) return LFound;
  return TVantrelMesh::FindControlByDeepSearch(AName);
}

TComponent* TVantrelModel::FindControlByDefDeepSearch(const TCustomDef* ADef) const {
  if (TComponent* LFound = FindInterpolatorByDef(ADef)) return LFound;
  return TVantrelMesh::FindControlByDefDeepSearch(ADef);
}

void TVantrelModel::FindControlsByDeepSearch(const std::string& AName, TVantrelFoundControls* AResult) const {
  // An empty name returns before the result check, so an empty name with a null result does not
  // throw.
  if (AName.empty()) return;
  if (!AResult) throw Exception("result list not assigned");
  if (TComponent* LFound = FindInterpolator(AName)) AResult->AddOrSetValue(LFound, false);
  TVantrelMesh::FindControlsByDeepSearch(AName, AResult);
}

void TVantrelModel::ResolvingSegment(const std::string& AId, TVantrelTransform* AObj) {
  // Looks up the segment named after the id. Example: AId "Arm" searches for "Arm_Seg". A missing
  // segment or null target does nothing.
  auto* LSegment = dynamic_cast<TVantrelSegment*>(FindControlByDeepSearch(Format("%s_Seg", AId)));
  if (!LSegment || !AObj) return;
  // Walks from the last index down, since each move removes the component from the segment's list
  // and lower indexes stay valid.
  for (int I = LSegment->ComponentCount() - 1; I >= 0; --I) {
    TComponent* LComponent = LSegment->Components(I);
    if (auto* LControl = dynamic_cast<TVantrelControl*>(LComponent)) {
      LSegment->MoveControlTo(LControl, AObj);
    } else {
      // Non-control components change owner to AObj, and those in the object tree also move under
      // it as children.
      AObj->InsertComponent(LComponent);
      if (auto* LObject = dynamic_cast<TFmxObject*>(LComponent)) LObject->SetParent(AObj);
    }
  }
  // The emptied segment leaves its parent's control map before it is freed.
  if (auto* LParent = dynamic_cast<TVantrelControl*>(LSegment->Parent())) LParent->RemoveControl(LSegment);
  LSegment->Free();
}

TComponent* TVantrelModel::GetFirstArmature() const {
  // Returns the first owned component the service calls an armature, in ownership order; nullptr
  // without a service.
  if (!Animations()) return nullptr;
  for (int I = 0; I < ComponentCount(); ++I)
    if (Animations()->IsArmature(Components(I))) return Components(I);
  return nullptr;
}

void TVantrelModel::DebugOut(bool ACompHierarchy) {
  // std::function lets the lambda call itself. The identity logged is the component's address, and
  // each level indents four more spaces.
  std::function<void(TComponent*, const std::string&)> LWalk = [&](TComponent* AItem, const std::string& AIndent) {
    const int64_t LIdentity = int64_t(reinterpret_cast<intptr_t>(AItem));
    auto* LControl = dynamic_cast<TControl3D*>(AItem);
    if (LControl && !ACompHierarchy)
      Log.d("%s[%d]%s (%s) [%s]", AIndent, LIdentity, AItem->Name(), AItem->ClassName(),
            Matrix3DToStr(LControl->AbsoluteMatrix(), nullptr, ' '));
    else
      Log.d("%s[%d]%s (%s)", AIndent, LIdentity, AItem->Name(), AItem->ClassName());
    const std::string LDeeper = AIndent + "    ";
    // ACompHierarchy walks the ownership tree; otherwise it walks the parent/child tree and logs
    // each 3D control's absolute matrix.
    if (ACompHierarchy) {
      for (int I = 0; I < AItem->ComponentCount(); ++I) LWalk(AItem->Components(I), LDeeper);
    } else if (auto* LObject = dynamic_cast<TFmxObject*>(AItem)) {
      for (TFmxObject* LChild : LObject->ChildList()) LWalk(LChild, LDeeper);
    }
  };
  LWalk(this, "");
}

// ---- definitions -----------------------------------------------------------------------

void TVantrelModel::StoreToDefinition(TCustomDef* ADef) {
  // The base stores first. The bitmap cache goes only to model definitions, and properties only to
  // transform definitions. The keys written here are the ones ApplyDefinitionProperties reads.
  TVantrelMesh::StoreToDefinition(ADef);
  auto* LModelDef = dynamic_cast<TModelDef*>(ADef);
  if (FTextureCache && LModelDef) LModelDef->ApplyBitmapCache(FTextureCache);
  auto* LTransform = dynamic_cast<TTransformDef*>(ADef);
  if (!LTransform) return;
  TProperties& LProperties = LTransform->Properties();
  LProperties.AddOrSetValue("Wireframe", TValue::From(FWireframe));
  // Only color and default wireframe materials are recorded; any other kind leaves both wireframe
  // keys unwritten.
  if (auto* LColor = dynamic_cast<TColorMaterialSource*>(FWireframeMat)) {
    LProperties.AddOrSetValue("WireframeMaterial", TValue::From(std::string("Color")));
    LProperties.AddOrSetValue("WireframeColor", TValue::From(TAlphaColorF::Create(LColor->Color())));
  } else if (auto* LDefault = dynamic_cast<TVantrelDefaultMaterialSource*>(FWireframeMat)) {
    LProperties.AddOrSetValue("WireframeMaterial", TValue::From(std::string("Default")));
    LProperties.AddOrSetValue("WireframeColor", TValue::From(LDefault->DiffuseF()));
  }
  LProperties.AddOrSetValue("ShowJoints", TValue::From(ShowJoints()));
  LProperties.AddOrSetValue("JointsColor", TValue::From(TAlphaColorF::Create(JointsColor())));
  if (FAnimationManager) {
    LProperties.AddOrSetValue("AnimationManager", TValue::From(FAnimationManager->Name()));
    // Stored as an empty string when there is no animation service.
    LProperties.AddOrSetValue("CurrentAnimation",
                              TValue::From(Animations() ? Animations()->CurrentAnimationId(FAnimationManager)
                                                        : std::string()));
  }
  // Managers and packages are recorded by name and resolved again through the owner when applied.
  if (FAssetsManager) LProperties.AddOrSetValue("AssetsManager", TValue::From(FAssetsManager->Name()));
  LProperties.AddOrSetValue("PackageName", TValue::From(FPackageName));
  LProperties.AddOrSetValue("Source", TValue::From(FSource));
}

void TVantrelModel::ApplyDefinitionProperties(TTransformDef* ADef) {
  TVantrelMesh::ApplyDefinitionProperties(ADef);
  // Any wireframe material is freed even when ADef is null. A material exists afterwards only when
  // the wireframe flag is on and a material kind is stored.
  FreeWireframeMaterial();
  if (!ADef) return;
  const TProperties& LProperties = ADef->Properties();
  const auto LRead = [&LProperties](const char* AKey) -> const TValue* { return LProperties.Find(std::string(AKey)); };
  // Without the key, the previous wireframe flag is kept.
  if (const TValue* LValue = LRead("Wireframe")) FWireframe = LValue->AsType<bool>();
  if (FWireframe)
    if (const TValue* LKind = LRead("WireframeMaterial")) {
      const TValue* LColor = LRead("WireframeColor");
      const std::string LName = LKind->AsType<std::string>();
      if (LName == "Color") {
        CreateWireframeMaterial();
        if (LColor)
          static_cast<TColorMaterialSource*>(FWireframeMat)->SetColor(LColor->AsType<TAlphaColorF>().ToAlphaColor());
      } else if (LName == "Default") {
        // Unlike the color material, the default material is owned by and parented to the model.
        auto* LMaterial = New<TVantrelDefaultMaterialSource>(this);
        LMaterial->SetParent(this);
        FWireframeMat = LMaterial;
        if (LColor) LMaterial->SetColor(LColor->AsType<TAlphaColorF>().ToAlphaColor());
      }
    }
  if (const TValue* LValue = LRead("ShowJoints")) SetShowJoints(LValue->AsType<bool>());
  if (const TValue* LValue = LRead("JointsColor")) SetJointsColor(LValue->AsType<TAlphaColorF>().ToAlphaColor());
  // Played only when the manager already holds at least one animation.
  if (const TValue* LValue = LRead("CurrentAnimation"))
    if (FAnimationManager && Animations() && Animations()->AnimationCount(FAnimationManager) > 0)
      Animations()->PlayAnimation(FAnimationManager, LValue->AsType<std::string>());
  if (const TValue* LValue = LRead("AssetsManager"))
    if (!FAssetsManager && Owner()) {
      const std::string LName = LValue->AsType<std::string>();
      TComponent* LFound = Owner()->FindComponent(LName);
      if (!dynamic_cast<TVantrelAssetsManager*>(LFound))
        LFound = FindComponentByExactClass(Owner(), TVantrelAssetsManager::ClassInfo());
      if (auto* LManager = dynamic_cast<TVantrelAssetsManager*>(LFound)) SetAssetsManager(LManager);
    }
  // Assigned directly, without the setters, so no package lookup or load happens here.
  if (const TValue* LValue = LRead("PackageName")) FPackageName = LValue->AsType<std::string>();
  if (const TValue* LValue = LRead("Source")) FSource = LValue->AsType<std::string>();
}

// ---- components ----------------------------------------------------------------------

void TVantrelModel::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelMesh::Notification(AComponent, AOperation);
  // Only removals matter here; other operations are left to the base class.
  if (AOperation != opRemove) return;
  if (AComponent == FWireframeMat) UnlinkWireframeMaterial();
  if (AComponent == FAnimationManager) UnlinkAnimationManager();
  // Runs on every removal. If the manager now returns a different package for the stored name, the
  // link and the name are dropped.
  if (!FPackageName.empty() && FAssetsManager) {
    TVantrelAssetsPackage* LNamed = FAssetsManager->GetPackage(FPackageName);
    if (LNamed && LNamed != FPackage) {
      LinkPackage(nullptr);
      FPackageName.clear();
    }
  }
  // Losing the manager goes through the detach branch of SetAssetsManager, which also clears the
  // model.
  if (AComponent == FAssetsManager) {
    LinkPackage(nullptr);
    FPackageName.clear();
    SetAssetsManager(nullptr);
  }
}

void TVantrelModel::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  TVantrelMesh::DoDuplicate(ASource, ADuplicator);
  auto* LSource = dynamic_cast<TVantrelModel*>(ASource);
  if (!LSource) return;
  // The copy shares the source model's manager and package. Its package name comes from the
  // package's display name, not from the source's name.
  FAssetsManager = LSource->FAssetsManager;
  if (FAssetsManager) FAssetsManager->FreeNotification(this);
  LinkPackage(LSource->FPackage);
  FPackageName = FPackage ? FPackage->DisplayName() : std::string();
}

void TVantrelModel::SetDef(TCustomDef* AValue) {
  // The base always records the definition. Only a model definition is tracked as shown, so a
  // definition of another kind counts as nullptr and releases the previous one.
  TVantrelMesh::SetDef(AValue);
  auto* LDef = dynamic_cast<TModelDef*>(AValue);
  if (LDef == FShownDef) return;
  if (FShownDef) FShownDef->RemoveUser(this);
  FShownDef = LDef;
  if (!LDef) return;
  LDef->AddUser(this);
  // A package's definition dies with its package: the model follows the package too.
  if (auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(LDef->Package())) LinkPackage(LPackage);
}

void TVantrelModel::LinkPackage(TVantrelAssetsPackage* APackage) {
  // Users are kept in step: the old package loses this model before the new one gains it, and
  // re-linking the same package does nothing.
  if (APackage == FPackage) return;
  if (FPackage) FPackage->RemoveUser(this);
  FPackage = APackage;
  if (FPackage) FPackage->AddUser(this);
}

void TVantrelModel::DropDefinition() {
  // Forgotten before Clear, which would otherwise free a definition without package.
  SetDef(nullptr);
  Clear();
}

void TVantrelModel::ModelDefFreeing(TModelDef* ADef) {
  // Ignored unless the definition being freed is the one shown.
  if (ADef != FShownDef) return;
  FShownDef = nullptr;  // the definition has let go of the model already
  DropDefinition();
}

void TVantrelModel::PackageRemoving(TVantrelAssetsPackage* APackage) {
  // The definition is dropped only if it belongs to the package being removed; a definition from
  // elsewhere stays.
  if (APackage != FPackage) return;
  FPackage = nullptr;  // the package has let go of the model already
  if (FShownDef && FShownDef->Package() == APackage) DropDefinition();
}

void TVantrelModel::DefineProperties(TFiler& AFiler) {
  TVantrelMesh::DefineProperties(AFiler);
  // The texture cache is written only when it exists. It is defined before BinaryData, so a stream
  // written here holds the cache ahead of the bytes that LoadFromBinaryData passes it to.
  AFiler.DefineProperty(
      "TextureCache", [this](TReader& AReader) { ReadTextureCache(AReader); },
      [this](TWriter& AWriter) { WriteTextureCache(AWriter); }, FTextureCache != nullptr);
  AFiler.DefineBinaryProperty(
      "BinaryData",
      [this](const std::vector<uint8_t>& AData) {
        // Reading replaces the stored bytes and loads the model from them at once.
        EmptyBinaryData();
        if (!AData.empty()) FBinaryData->WriteBuffer(AData.data(), int64_t(AData.size()));
        FBinaryData->SetPosition(0);
        LoadFromBinaryData();
      },
      [this](std::vector<uint8_t>& AData) {
        // Called only when the stream exists, since the property is written only in that case. It
        // copies the whole stream regardless of position.
        AData.assign(FBinaryData->Memory(), FBinaryData->Memory() + FBinaryData->Size());
      },
      FBinaryData != nullptr);
}

void TVantrelModel::ReadTextureCache(TReader& AReader) {
  // The cache is made before reading, because it may not exist yet on a fresh model.
  CreateTextureCache();
  AReader.ReadCollection(FTextureCache);
}

void TVantrelModel::WriteTextureCache(TWriter& AWriter) { AWriter.WriteCollection(FTextureCache); }

// ---------------------------------------------------------------------------

void InitializeModel() { RegisterClass(TVantrelModel::ClassInfo()); }

// Undoes the class registration made by InitializeModel.
void FinalizeModel() { UnRegisterClass(TVantrelModel::ClassInfo()); }

}  // namespace vantrel
