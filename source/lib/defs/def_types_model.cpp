// The model definition: root of the tree, owner of materials, behaviours, lights,
// cameras and metadata, and the two-pass reader of a whole model.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "lib/defs/def_types.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Gives null when AKey is absent, so callers skip that section. A value that is present is taken
// as an array through AsType.
const TJSONArray* ModelSection(const TJSONObject* AValue, std::string_view AKey) {
  const TJSONValue* LValue = AValue->GetValue(AKey);
  return LValue ? &LValue->AsType<TJSONArray>() : nullptr;
}

// A linear search by exact Id. A list that was never created gives null, and when two items share
// an id the first one listed wins.
template <class T>
T* FindInList(const TObjectList<T>* AList, std::string_view AId) {
  if (AList)
    for (T* LItem : *AList)
      if (LItem->Id() == AId) return LItem;
  return nullptr;
}

// A null list writes no key at all, so a model without cameras has no Cameras pair. A list that
// exists but is empty writes an empty array.
template <class T>
void WriteSection(TJSONObject& AJSON, const char* AKey, const TObjectList<T>* AList) {
  if (!AList) return;
  auto LArray = std::make_unique<TJSONArray>();
  for (T* LItem : *AList) LArray->Add(LItem->ToJSON());
  AJSON.AddPair(AKey, std::move(LArray));
}

// Turns "/" into a backslash and a run of backslashes into one, so names written on either system compare.
std::string NormalizeAssetPath(std::string_view APath) {
  std::string LResult;
  LResult.reserve(APath.size());
  // Example: "a//b/c" gives "a\b\c". The first "/" becomes a backslash and is kept, the second
  // would repeat it and is skipped. A leading run such as "//x" gives "\x", because the first
  // backslash meets an empty result.
  for (char C : APath) {
    if (C == '/') C = '\\';
    if (C == '\\' && !LResult.empty() && LResult.back() == '\\') continue;
    LResult += C;
  }
  return LResult;
}

// The listed asset equal to AAsset: the same object, else the same original file name,
// else the same file name; exact names, or normalised ones reduced to the last element.
// An asset without a name equals no other by name.
TObject* FindTextureAsset(const std::vector<TObject*>& AList, TObject* AAsset, bool ANormalized) {
  // Anything that is not a texture asset matches nothing, not even itself.
  auto* LAsset = dynamic_cast<ITextureAsset*>(AAsset);
  if (!LAsset) return nullptr;
  for (TObject* LItem : AList)
    if (LItem == AAsset) return LItem;
  const auto LOriginal = [ANormalized](ITextureAsset* A) {
    return ANormalized ? NormalizeAssetPath(A->OriginalFilename()) : A->OriginalFilename();
  };
  const auto LName = [ANormalized](ITextureAsset* A) {
    return ANormalized ? ExtractFileName(NormalizeAssetPath(A->Filename())) : A->Filename();
  };
  // Normalising the original file name only evens out the separators and keeps the whole path. The
  // plain file name is also cut to its last element, so "C:/a/wood.png" and "D:\b\\wood.png" both
  // compare as "wood.png".
  if (const std::string LWanted = LOriginal(LAsset); !LWanted.empty())
    for (TObject* LItem : AList)
      if (LOriginal(TextureAssetOf(LItem)) == LWanted) return LItem;
  if (const std::string LWanted = LName(LAsset); !LWanted.empty())
    for (TObject* LItem : AList)
      if (LName(TextureAssetOf(LItem)) == LWanted) return LItem;
  return nullptr;
}

// An existing list's instance size plus its entries' sizes.
template <class T>
int64_t SectionSize(const TObjectList<T>* AList) {
  // A list that was never created counts zero, without even its instance size.
  if (!AList) return 0;
  int64_t LSize = int64_t(sizeof(*AList));
  for (const T* LItem : *AList) LSize += LItem->GetSize();
  return LSize;
}

}  // namespace

// The id is built from the object's address, so two live models do not share it. The unregistered
// materials and the behaviours are built with true, which is the owning mode that AddMaterial and
// Unlist switch off and back on.
TModelDef::TModelDef(TMeshDef* AOwner, TObject* APackage)
    : TMeshDef(AOwner), FPackage(APackage), FMetaData(std::make_unique<TModelMetaDef>()),
      FUnregisteredMaterials(true), FBehaviours(true) {
  SetId("Model_" + IntToStr(int64_t(reinterpret_cast<intptr_t>(this))));
}

TModelDef::~TModelDef() {
  // Users hear of the free before any part is released, so their reactions still see a whole
  // model.
  TellUsersOfFree();
  FMetaData.reset();
  FBehaviours.Clear();
  // Materials first leave the dictionary, then they are freed.
  std::vector<TMaterialDef*> LMaterials;
  for (const auto& LPair : FMaterials) LMaterials.push_back(LPair.Value);
  FMaterials.Clear();
  for (TMaterialDef* LMaterial : LMaterials) delete LMaterial;
  FUnregisteredMaterials.Clear();
  // Only standalone assets are freed there; the others just leave the lists.
  ClearTextureAssets();
  FLights.reset();
  FCameras.reset();
  FControllers.reset();
  FArmatures.reset();
  // The current animation is dropped before the list that holds it is freed.
  FCurrentAnimation = nullptr;
  FAnimations.reset();
  // Children go last, after every list that may point into the tree.
  ClearChildren();
}

// Null and duplicate users are ignored, so each user is told of the free once.
void TModelDef::AddUser(IModelDefUser* AUser) {
  if (AUser && std::find(FUsers.begin(), FUsers.end(), AUser) == FUsers.end()) FUsers.push_back(AUser);
}

// Removes every occurrence; a user that is not listed is a no-op.
void TModelDef::RemoveUser(IModelDefUser* AUser) { std::erase(FUsers, AUser); }

namespace {
// Stored atomically, so one thread can install the process-wide hook while another model is being
// freed. Null means no hook.
std::atomic<TModelDefFreeingProc> GModelDefFreeing{nullptr};
}  // namespace

void SetModelDefFreeingProc(TModelDefFreeingProc AProc) { GModelDefFreeing.store(AProc); }

void TModelDef::TellUsersOfFree() {
  // Taken one at a time from the live list: a user's reaction may free or unlink others.
  while (!FUsers.empty()) {
    IModelDefUser* LUser = FUsers.back();
    FUsers.pop_back();
    // The user is popped before the call, so a user that calls RemoveUser from its callback finds
    // itself already gone and is never told twice.
    LUser->ModelDefFreeing(this);
  }
  // The global hook runs once per freed model, after every user has been told.
  if (TModelDefFreeingProc LProc = GModelDefFreeing.load()) LProc(this);
}

void TModelDef::AddMaterial(const std::string& AId, TMaterialDef* AMaterial) {
  FMaterials.Add(AId, AMaterial);
  // A material that registers while it sits in the unregistered list moves over.
  if (FUnregisteredMaterials.IndexOf(AMaterial) >= 0) {
    // Ownership is off only for the removal, so the material leaves the list without being freed.
    // Switching it back on keeps the remaining unregistered materials dying with the model.
    FUnregisteredMaterials.SetOwnsObjects(false);
    FUnregisteredMaterials.Remove(AMaterial);
    FUnregisteredMaterials.SetOwnsObjects(true);
  }
}

// Compares exact names. TryGetTextureAsset compares normalised ones, so an asset can be absent
// here and still be found there.
bool TModelDef::TextureAssetExists(TObject* AAsset) const {
  return FindTextureAsset(FTextureAssets, AAsset, false) != nullptr;
}

// Objects that are not texture assets are ignored. An asset equal to none of the listed ones is
// appended.
void TModelDef::RegisterTextureAsset(TObject* AAsset) {
  ITextureAsset* LAsset = TextureAssetOf(AAsset);
  if (!LAsset) return;
  if (!TextureAssetExists(AAsset)) {
    FTextureAssets.push_back(AAsset);
    return;
  }
  // An equal asset is listed; a standalone one still has to die with the model.
  if (LAsset->IsStandalone() && std::find(FTextureAssets.begin(), FTextureAssets.end(), AAsset) == FTextureAssets.end() &&
      std::find(FUnlistedStandaloneAssets.begin(), FUnlistedStandaloneAssets.end(), AAsset) ==
          FUnlistedStandaloneAssets.end())
    FUnlistedStandaloneAssets.push_back(AAsset);
}

TObject* TModelDef::TryGetTextureAsset(TObject* AAsset) const {
  return FindTextureAsset(FTextureAssets, AAsset, true);
}

void TModelDef::ClearTextureAssets() {
  // Both lists are emptied before anything is freed; the moved-from vector is cleared explicitly
  // as well.
  std::vector<TObject*> LAssets = std::move(FTextureAssets);
  LAssets.insert(LAssets.end(), FUnlistedStandaloneAssets.begin(), FUnlistedStandaloneAssets.end());
  FTextureAssets.clear();
  FUnlistedStandaloneAssets.clear();
  for (TObject* LAsset : LAssets)
    if (TextureAssetOf(LAsset)->IsStandalone()) LAsset->Free();
}

// Replaces the cache contents with one entry per listed asset, keyed by original file name. Each
// entry refers to the asset's bitmap, and unlisted standalone assets are not cached.
void TModelDef::RequestBitmapCache(TVantrelBitmapCache* ACache) const {
  if (!ACache) return;
  ACache->Clear();
  for (TObject* LAsset : FTextureAssets) {
    ITextureAsset* LTexture = TextureAssetOf(LAsset);
    ACache->Add()->SetBitmapReference(LTexture->OriginalFilename(), LTexture->Bitmap());
  }
}

void TModelDef::ApplyBitmapCache(TVantrelBitmapCache* ACache) {
  if (!ACache) return;
  TTextureAssetService* LService = TTextureAssetService::Current;
  // An empty cache is accepted even without a service. A non-empty one needs a service to create
  // assets.
  if (!LService && ACache->Count() > 0)
    throw Exception("failed to apply bitmap cache - no texture asset service installed");
  for (int I = 0; I < ACache->Count(); ++I) {
    TVantrelBitmapCacheEntry* LEntry = ACache->Items(I);
    // The smart pointer frees the new asset if the copy or the import raises.
    TObjectPtr<TObject> LObject(LService->CreateTextureAsset());
    ITextureAsset* LAsset = TextureAssetOf(LObject.get());
    // The asset gets a copy and the entry keeps its picture: the cache outlives this
    // definition (its user reloads from it and stores it), and a picture the entry only
    // refers to belongs to somebody else.
    TObjectPtr<TBitmap> LCopy(New<TBitmap>());
    LCopy->Assign(LEntry->Bitmap());
    LAsset->ImportFromCachedBitmap(LEntry->Filename(), LCopy.get());
    // The copy is released only after the import has returned, so a failing import still frees it
    // here.
    LCopy.release();
    // Appended directly, without RegisterTextureAsset's equality check; the model now holds the
    // asset.
    FTextureAssets.push_back(LObject.release());
  }
}

TMaterialDef* TModelDef::FindMaterialById(std::string_view AId) const {
  TMaterialDef* const* LMaterial = FMaterials.Find(std::string(AId));
  return LMaterial ? *LMaterial : nullptr;
}

TMaterialBehaviourDef* TModelDef::AddNewMaterialBehaviour() {
  auto* LBehaviour = new TMaterialBehaviourDef();
  FBehaviours.Add(LBehaviour);
  return LBehaviour;
}

TBehaviourDef* TModelDef::FindBehaviourById(std::string_view AUniqueId) const {
  return FindInList(&FBehaviours, AUniqueId);
}

// An unknown id passes null to IndexOf. Only created behaviours are ever added, so the result is
// -1.
int TModelDef::IndexOfBehaviourById(std::string_view AUniqueId) const {
  return FBehaviours.IndexOf(FindBehaviourById(AUniqueId));
}

TBehaviourDef* TModelDef::GetBehaviour(const TBehaviourRefDef* ARef) const {
  return ARef ? FindBehaviourById(ARef->Id()) : nullptr;
}

void TModelDef::RemoveBehaviour(const TBehaviourRefDef* ARef) {
  if (ARef) RemoveBehaviourById(ARef->Id());
}

void TModelDef::RemoveBehaviourById(std::string_view AUniqueId) {
  // The list owns its items, so removal also frees the behaviour. An unknown id does nothing.
  if (TBehaviourDef* LBehaviour = FindBehaviourById(AUniqueId)) FBehaviours.Remove(LBehaviour);
}

namespace {

template <class T>
bool Unlist(TObjectList<T>* AList, const TTransformDef* ADef) {
  if (!AList) return false;
  // Ownership is off around the Remove, so the definition leaves the list without being freed and
  // the caller holds it afterwards. The result is true only when it was listed.
  AList->SetOwnsObjects(false);
  const bool LListed = AList->Remove(static_cast<const T*>(ADef)) >= 0;
  AList->SetOwnsObjects(true);
  return LListed;
}

}  // namespace

// Appends ADef to the owning list unless it is there; held elsewhere, it leaves that
// holder first, so that one list or node owns it.
template <class T>
void TModelDef::ListOnce(std::unique_ptr<TObjectList<T>>& AList, T* ADef) {
  // The list is created on first use, even when ADef turns out to be null or already listed.
  if (!AList) AList = std::make_unique<TObjectList<T>>(true);
  if (!ADef || AList->IndexOf(ADef) >= 0) return;
  // Leaving the previous holder before the Add means the definition never has two owners at once.
  ADef->LeaveHolder();
  AList->Add(ADef);
  // The mark is this model's token, which UnlistLightOrCamera compares before clearing it.
  ADef->FListedIn = FListToken;
}

void TModelDef::AddLight(TLightDef* ALight) { ListOnce(FLights, ALight); }

void TModelDef::AddCamera(TCameraDef* ACamera) { ListOnce(FCameras, ACamera); }

void TModelDef::UnlistLightOrCamera(TTransformDef* ADef) {
  bool LListed = false;
  // Both lists are tried by dynamic type, and the definition is not freed. The mark is cleared
  // only when it was removed here and still carries this model's token, so a mark set by another
  // model survives.
  if (dynamic_cast<const TLightDef*>(ADef)) LListed = Unlist(FLights.get(), ADef);
  if (dynamic_cast<const TCameraDef*>(ADef)) LListed = Unlist(FCameras.get(), ADef);
  if (LListed && ADef->FListedIn.lock() == FListToken) ADef->FListedIn.reset();
}

TLightDef* TModelDef::GetLight(int AIndex) const {
  // A missing list or an index out of range gives null rather than raising; the same holds for
  // GetCamera.
  return FLights && AIndex >= 0 && AIndex < FLights->Count() ? FLights->Items(AIndex) : nullptr;
}

TCameraDef* TModelDef::GetCamera(int AIndex) const {
  return FCameras && AIndex >= 0 && AIndex < FCameras->Count() ? FCameras->Items(AIndex) : nullptr;
}

TLightDef* TModelDef::FindLightById(std::string_view AId) const { return FindInList(FLights.get(), AId); }

TCameraDef* TModelDef::FindCameraById(std::string_view AId) const { return FindInList(FCameras.get(), AId); }

void TModelDef::AddArmature(TArmatureDef* AArmature) {
  // Unlike ListOnce, the armature is not taken from a previous holder and gets no mark; only
  // duplicates are refused.
  if (!FArmatures) FArmatures = std::make_unique<TObjectList<TArmatureDef>>(true);
  if (FArmatures->IndexOf(AArmature) < 0) FArmatures->Add(AArmature);
}

TArmatureDef* TModelDef::FindArmatureById(std::string_view AId) const {
  // An empty id never matches, even an armature with an empty id.
  return AId.empty() ? nullptr : FindInList(FArmatures.get(), AId);
}

TArmatureDef* TModelDef::GetArmatureBySkeleton(const TJointDef* ASkeletonJoint) const {
  if (!ASkeletonJoint) return nullptr;
  // The joint's own armature link wins. Otherwise the answer is the first listed armature whose
  // root is this joint.
  if (TArmatureDef* LOwn = ASkeletonJoint->Armature()) return LOwn;
  if (FArmatures)
    for (TArmatureDef* LArmature : *FArmatures)
      if (LArmature->Root() == ASkeletonJoint) return LArmature;
  return nullptr;
}

TJointDef* TModelDef::FindJointById(std::string_view AName) const {
  // Armatures are searched in list order, and the first one holding a joint with that id answers.
  if (FArmatures)
    for (TArmatureDef* LArmature : *FArmatures)
      if (TJointDef* LJoint = LArmature->FindJointById(AName)) return LJoint;
  return nullptr;
}

void TModelDef::AddController(TControllerDef* AController) {
  if (!FControllers) FControllers = std::make_unique<TObjectList<TControllerDef>>(true);
  // FIndex is set to the count before the Add, so the third controller added gets 2.
  AController->FIndex = FControllers->Count();
  FControllers->Add(AController);
}

TControllerDef* TModelDef::FindControllerById(std::string_view AName, bool AThrowException) const {
  if (FControllers)
    for (TControllerDef* LController : *FControllers)
      if (SameText(LController->Id(), AName) || SameText("#" + LController->Id(), AName)) return LController;
  if (AThrowException) throw Exception(Format("controller with id \"%s\" not found", std::string(AName)));
  return nullptr;
}

TControllerDef* TModelDef::FindControllerByTransform(const TTransformDef* ATransform, bool AThrowException) const {
  if (FControllers)
    for (TControllerDef* LController : *FControllers)
      if (LController->Target() == ATransform) return LController;
  if (AThrowException)
    throw Exception(Format(FControllers ? "controller for mesh \"%s\" not found" : "controller for transform \"%s\" not found",
                           ATransform ? ATransform->Id() : std::string()));
  return nullptr;
}

void TModelDef::AddAnimation(TAnimationDef* AAnimation) {
  if (!FAnimations) FAnimations = std::make_unique<TObjectList<TAnimationDef>>(true);
  FAnimations->Add(AAnimation);
}

// The animation is owned by the animation list through AddAnimation.
TAnimationDef* TModelDef::AddEmptyAnimation(const std::string& AId) {
  auto* LAnimation = new TAnimationDef(this);
  LAnimation->SetId(AId);
  AddAnimation(LAnimation);
  return LAnimation;
}

TAnimationDef* TModelDef::FindAnimationById(std::string_view AName) const {
  return FindInList(FAnimations.get(), AName);
}

void TModelDef::CalcFaceNormals(bool PropagateFaceNormalsToVertices) {
  // Runs on each mesh that ForEachChildMesh visits; the same holds for the two methods below.
  ForEachChildMesh([&](TMeshDef* AMesh) { AMesh->CalcFaceNormals(PropagateFaceNormalsToVertices, true); });
}

void TModelDef::CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon) {
  ForEachChildMesh([&](TMeshDef* AMesh) { AMesh->CalcSmoothNormals(AMethod, AWeldEpsilon, true); });
}

void TModelDef::CalcTangentBinormals() {
  ForEachChildMesh([](TMeshDef* AMesh) { AMesh->CalcTangentBinormals(true); });
}

// The search order settles which definition wins when ids collide: the model itself, then the
// tree, lights, cameras, animations, controllers (case-insensitive, "#" allowed), armatures, and
// last the joints.
TCustomDef* TModelDef::FindDefById(std::string_view AId) const {
  if (Id() == AId) return const_cast<TModelDef*>(this);
  if (TCustomDef* LDef = FindChildById(AId, false)) return LDef;
  if (TCustomDef* LDef = FindLightById(AId)) return LDef;
  if (TCustomDef* LDef = FindCameraById(AId)) return LDef;
  if (TCustomDef* LDef = FindAnimationById(AId)) return LDef;
  if (TCustomDef* LDef = FindControllerById(AId, false)) return LDef;
  if (TCustomDef* LDef = FindArmatureById(AId)) return LDef;
  return FindJointById(AId);
}

void TModelDef::AddLateResolve(TCustomDef* ADef, const TJSONObject* AValue) {
  // Records only while FromJSON runs; at any other time the call is ignored.
  if (FLateResolveList) FLateResolveList->emplace_back(ADef, AValue);
}

// Reading has two passes. The first builds each section in a fixed order, and the second resolves
// each definition in reading order once all of them exist. That way a reference to a definition
// that is read later can still be found.
void TModelDef::FromJSON(const TJSONObject* AValue) {
  std::vector<std::pair<TCustomDef*, const TJSONObject*>> LLateResolve;
  FLateResolveList = &LLateResolve;
  struct TGuard {
    TModelDef* Model;
    // The destructor also runs when reading raises, so the pointer never outlives the local
    // vector.
    ~TGuard() { Model->FLateResolveList = nullptr; }
  } LGuard{this};

  Filename = TURLEncoding::Decode(ReadJSONString(AValue, "Filename", ""));

  if (const TJSONArray* LArray = ModelSection(AValue, "Behaviours"))
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      std::string LType = ReadJSONString(&LObject, "Type", "TMaterialBehaviourDef");
      const std::string LQualified = LType;
      // The prefix is 17 characters, so "Vantrel.DefTypes.TMaterialBehaviourDef" and
      // "TMaterialBehaviourDef" are both accepted. A Type that is absent counts as the latter.
      if (LType.starts_with("Vantrel.DefTypes.")) LType.erase(0, 17);
      if (LType != "TMaterialBehaviourDef")
        throw Exception(Format("reading model data failed - unsupported behaviour class \"%s\" found", LQualified));
      TMaterialBehaviourDef* LBehaviour = AddNewMaterialBehaviour();
      LBehaviour->FromJSON(this, &LObject);
      AddLateResolve(LBehaviour, &LObject);
    }

  if (const TJSONArray* LArray = ModelSection(AValue, "Materials"))
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      // Held by the model from the start, so a failing read leaks nothing; it moves to
      // the dictionary when it registers under its identifier.
      auto* LMaterial = new TMaterialDef(this, "");
      FUnregisteredMaterials.Add(LMaterial);
      LMaterial->FromJSON(this, &LObject);
      AddLateResolve(LMaterial, &LObject);
    }

  // The tree is read after materials and before controllers, which look their target up in it by
  // id.
  TMeshDef::FromJSON(this, AValue);

  if (const TJSONArray* LArray = ModelSection(AValue, "Lights"))
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      auto* LLight = new TLightDef(this);
      LLight->FromJSON(this, &LObject);
      AddLateResolve(LLight, &LObject);
    }

  if (const TJSONArray* LArray = ModelSection(AValue, "Cameras"))
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      auto* LCamera = new TCameraDef(this);
      LCamera->FromJSON(this, &LObject);
      AddLateResolve(LCamera, &LObject);
    }

  const TJSONArray* LArmatures = nullptr;
  // The Armatures key wins; Humanoids is read only when Armatures is not an array.
  if (IsJSONValueOfClass<TJSONArray>(AValue, "Armatures"))
    LArmatures = &AValue->GetValue("Armatures")->AsType<TJSONArray>();
  else if (IsJSONValueOfClass<TJSONArray>(AValue, "Humanoids"))
    LArmatures = &AValue->GetValue("Humanoids")->AsType<TJSONArray>();
  if (LArmatures)
    for (const auto& LItem : *LArmatures) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      auto* LArmature = new TArmatureDef(this);
      // Listed before its FromJSON, so the owning list frees it if reading raises. Controllers and
      // animations follow the same order.
      AddArmature(LArmature);
      LArmature->FromJSON(this, &LObject);
      AddLateResolve(LArmature, &LObject);
    }

  if (const TJSONArray* LArray = ModelSection(AValue, "Controllers"))
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      std::string LTargetId = ReadJSONString(&LObject, "Target", "");
      // Target falls back to Mesh. The controller's own Id is read only for the error messages.
      if (LTargetId.empty()) LTargetId = ReadJSONString(&LObject, "Mesh", "");
      const std::string LId = ReadJSONString(&LObject, "Id", "");
      if (LTargetId.empty()) throw Exception(Format("failed to load controller %s - mesh id not set", LId));
      // Only the tree is searched, so a light or camera cannot be a controller target.
      TTransformDef* LTarget = FindChildById(LTargetId, false);
      if (!LTarget) throw Exception(Format("failed to load controller %s - mesh %s not found", LId, LTargetId));
      auto* LController = new TControllerDef(LTarget);
      AddController(LController);
      LController->FromJSON(this, &LObject);
      AddLateResolve(LController, &LObject);
    }

  if (const TJSONArray* LArray = ModelSection(AValue, "Animations"))
    for (const auto& LItem : *LArray) {
      const TJSONObject& LObject = LItem->AsType<TJSONObject>();
      auto* LAnimation = new TAnimationDef(this);
      AddAnimation(LAnimation);
      LAnimation->FromJSON(this, &LObject);
      AddLateResolve(LAnimation, &LObject);
    }

  if (!FMetaData) FMetaData = std::make_unique<TModelMetaDef>();
  // Without a MetaData key, the existing metadata is left as it is.
  if (const TJSONValue* LMeta = AValue->GetValue("MetaData")) FMetaData->FromJSON(this, &LMeta->AsType<TJSONObject>());

  // Runs only after every section has been built.
  for (const auto& [LDef, LObject] : LLateResolve) LDef->LateResolveFromJSON(this, LObject);
  RefuseOwnerLoops();
}

void TModelDef::RefuseOwnerLoops() {
  // Every node of the tree and of the light, camera and armature lists; each owner chain
  // is followed until it reaches a node known to end, so the whole check is linear.
  std::vector<TTransformDef*> LPending{this};
  const auto LAddList = [&LPending](const auto* AList) {
    if (AList)
      for (auto* LItem : *AList) LPending.push_back(LItem);
  };
  LAddList(FLights.get());
  LAddList(FCameras.get());
  LAddList(FArmatures.get());
  // The walk that first met each node: a node met again in the same walk closes a loop,
  // one met in an earlier walk is known to end.
  std::unordered_map<const TTransformDef*, size_t> LWalkOf;
  for (size_t LWalk = 0; !LPending.empty(); ++LWalk) {
    TTransformDef* LNode = LPending.back();
    LPending.pop_back();
    if (const auto* LChildren = LNode->Children())
      for (TTransformDef* LChild : *LChildren) LPending.push_back(LChild);
    // A walk starts at each popped node and climbs owner links, recording the walk's number on
    // each new node. Example: A owns B and B owns A. Walk 0 from A records A and then B, meets A
    // again with walk 0, and raises. A node recorded by an earlier walk stops the climb.
    for (TTransformDef* LStep = LNode; LStep; LStep = dynamic_cast<TTransformDef*>(LStep->GetOwnerRef())) {
      const auto [LFound, LNew] = LWalkOf.try_emplace(LStep, LWalk);
      if (LNew) continue;
      if (LFound->second != LWalk) break;
      const std::string LId = LStep->Id();
      // The owner link is cut before raising, so the loop is already broken while the error
      // propagates.
      LStep->SetOwnerDef(nullptr);
      throw Exception(Format("reading model data failed - the owner of \"%s\" leads back to it", LId));
    }
  }
}

int64_t TModelDef::GetSize() const {
  // Adds materials (key and value), armatures, controllers and animations. Lights, cameras,
  // behaviours and texture assets are not added in this method.
  int64_t LSize = TMeshDef::GetSize() + StringByteSize(Filename);
  LSize += int64_t(sizeof(FMaterials));
  for (const auto& LPair : FMaterials) LSize += StringByteSize(LPair.Key) + LPair.Value->GetSize();
  return LSize + SectionSize(FArmatures.get()) + SectionSize(FControllers.get()) + SectionSize(FAnimations.get());
}

std::unique_ptr<TJSONObject> TModelDef::ToJSON() const {
  auto J = TMeshDef::ToJSON();
  J->AddPair("Filename", TURLEncoding::Encode(Filename));
  // Behaviours and Materials are always written, even when empty, and only materials registered
  // under an identifier appear. Armatures are always written under Armatures, never under
  // Humanoids.
  WriteSection(*J, "Behaviours", &FBehaviours);
  auto LMaterials = std::make_unique<TJSONArray>();
  for (const auto& LPair : FMaterials) LMaterials->Add(LPair.Value->ToJSON());
  J->AddPair("Materials", std::move(LMaterials));
  WriteSection(*J, "Lights", FLights.get());
  WriteSection(*J, "Cameras", FCameras.get());
  WriteSection(*J, "Armatures", FArmatures.get());
  WriteSection(*J, "Controllers", FControllers.get());
  WriteSection(*J, "Animations", FAnimations.get());
  J->AddPair("MetaData", FMetaData->ToJSON());
  return J;
}

}  // namespace vantrel
