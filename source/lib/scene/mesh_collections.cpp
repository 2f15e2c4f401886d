/*
 * Instance items keep a pose (position, rotation angles in degrees, scale, rotation centre) and
 * turn it into a transform matrix; rotation is held as a quaternion that each angle change adds an
 * increment to. The instances collection gathers those matrices into a cache whose slot 0 is
 * always the identity and whose items follow from slot 1. It then hands the cache to the owning
 * mesh's UpdateSubMeshInstanceCaches. The cache can also be written directly, without items. The
 * overview collections list the materials, sub-meshes and behaviours of a mesh tree by reference,
 * and clear a reference when its component is removed.
 */
#include "lib/scene/mesh_collections.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lib/scene/mesh.h"
#include "lib/scene/transform_helpers.h"
#include "lib/utils/math.h"
#include "platform/fmx/material.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Raised by GetInstance and SetInstance for an index outside the cache, not outside the items.
constexpr char SGetInstanceFailed[] = "failed to get instance transformation - invalid instance index";
constexpr char SSetInstanceFailed[] = "failed to set instance transformation - invalid instance index";
// Rotation increments are given in degrees; the quaternion constructor takes radians.
constexpr float DegToRad(float ADegrees) { return ADegrees * (std::numbers::pi_v<float> / 180.0f); }

// An angle in degrees mapped into [0, 360).
float NormalizeAngle(float AAngle) {
  // trunc drops whole turns toward zero, so a negative angle keeps its sign and then gets 360
  // added: -90 gives -90 - 360*0 = -90, then 270; 725 gives 5; 360 gives 0.
  float LResult = AAngle - 360.0f * std::trunc(AAngle / 360.0f);
  if (LResult < 0) LResult += 360.0f;
  return LResult;
}

// Axis 0 is X and 1 is Y; any other value reads Z, and SetComponent writes Z the same way.
float Component(const TPoint3D& P, int AAxis) { return AAxis == 0 ? P.X : AAxis == 1 ? P.Y : P.Z; }

void SetComponent(TPoint3D& P, int AAxis, float AValue) {
  (AAxis == 0 ? P.X : AAxis == 1 ? P.Y : P.Z) = AValue;
}

// Unit rotation axes, indexed like Component.
const TPoint3D Axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

// ---------------------------------------------------------------------------
// TVantrelMeshInstance

TClass TVantrelMeshInstance::ClassInfo() {
  // Built once, on the first call; registers the five pose properties under these names.
  static const TClass LInfo =
      TClassBuilder<TVantrelMeshInstance>("TVantrelMeshInstance", "Vantrel.Mesh", TCollectionItem::ClassInfo())
          .Property("DisplayName", &TVantrelMeshInstance::DisplayName, &TVantrelMeshInstance::SetDisplayName)
          .Property("Position", &TVantrelMeshInstance::Position, &TVantrelMeshInstance::SetPosition)
          .Property("RotationAngle", &TVantrelMeshInstance::RotationAngle, &TVantrelMeshInstance::SetRotationAngle)
          .Property("Scale", &TVantrelMeshInstance::Scale, &TVantrelMeshInstance::SetScale)
          .Property("RotationCenter", &TVantrelMeshInstance::RotationCenter, &TVantrelMeshInstance::SetRotationCenter)
          .Build();
  return LInfo;
}

// Position, scale and rotation centre share one handler that rebuilds the matrix. The rotation
// angle instead turns each change into a quaternion increment, either per axis or for all axes.
// Scale starts at 1 so that a new item is neutral.
void TVantrelMeshInstance::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  FTransform = TMatrix3D::Identity;
  FQuaternion = TQuaternion3D::Identity;
  auto LMatrix = [this](TObject* ASender) { MatrixChanged(ASender); };
  FPosition.reset(new TPosition3D());
  FPosition->OnChange = LMatrix;
  FRotationAngle.reset(new TPosition3D());
  FRotationAngle->OnChange = [this](TObject* ASender) { RotationChanged(ASender); };
  FRotationAngle->OnChangeX = [this](TObject* ASender) { RotationXChanged(ASender); };
  FRotationAngle->OnChangeY = [this](TObject* ASender) { RotationYChanged(ASender); };
  FRotationAngle->OnChangeZ = [this](TObject* ASender) { RotationZChanged(ASender); };
  FScale.reset(new TPosition3D(TPoint3D(1, 1, 1)));
  FScale->OnChange = LMatrix;
  FRotationCenter.reset(new TPosition3D());
  FRotationCenter->OnChange = LMatrix;
  FSavedRotationAngle = TPoint3D::Zero;
  CollectionChanged();
}

void TVantrelMeshInstance::CollectionChanged() {
  // Only an instances collection is told; an item in any other collection changes nothing there.
  if (auto* LCollection = dynamic_cast<TVantrelMeshInstances*>(Collection())) LCollection->Changed();
}

// Decomposes ATransform into translation, scale and rotation and writes them without firing
// handlers, so that FTransform stays exactly the given matrix. The rotation centre goes to zero
// because the decomposition has none.
void TVantrelMeshInstance::SetTransform(const TMatrix3D& ATransform) {
  FTransform = ATransform;
  FPosition->SetPoint3DNoChange(MatrixToTranslation(ATransform));
  FScale->SetPoint3DNoChange(MatrixToScale(ATransform));
  FRotationCenter->SetPoint3DNoChange(TPoint3D::Zero);
  FQuaternion = MatrixToRotation(ATransform);
  FRotationAngle->SetPoint3DNoChange(QuaternionToEuler(FQuaternion, SceneRotationOrder));
  FSavedRotationAngle = TPoint3D::Zero;
  CollectionChanged();
}

// Skipped while the item is being assigned. The matrix is rebuilt with an identity quaternion, so
// rotation drops out whatever the shown angles were.
void TVantrelMeshInstance::ResetRotationAngle() {
  if (FUpdating > 0) return;
  FQuaternion = TQuaternion3D::Identity;
  MatrixChanged(this);
  FRotationAngle->SetPoint3DNoChange(TPoint3D::Zero);
  FSavedRotationAngle = TPoint3D::Zero;
}

// Composes scale, then rotation, then translation. A part is left out when Differs finds it within
// tolerance of neutral: scale within 0.0001 of 1, centre and position within 0.001 of 0.
void TVantrelMeshInstance::MatrixChanged(TObject*) {
  if (FUpdating > 0) return;
  TMatrix3D T = TMatrix3D::Identity;
  const TPoint3D LScale = FScale->Point();
  if (Differs(LScale, 1, 0.0001f)) T = T * TMatrix3D::CreateScaling(LScale);
  // All three angles are near zero, so the pose counts as unrotated; clearing the quaternion and
  // saved angles keeps accumulated increments from lingering.
  if (!Differs(FRotationAngle->Point(), 0, 0.0001f)) {
    FSavedRotationAngle = TPoint3D::Zero;
    FQuaternion = TQuaternion3D::Identity;
  } else {
    TMatrix3D R = TMatrix3D(FQuaternion);
    const TPoint3D LCenter = FRotationCenter->Point();
    // Rotates about the centre: shift the centre to the origin, rotate, then shift back.
    if (Differs(LCenter, 0, 0.001f))
      R = TMatrix3D::CreateTranslation(-LCenter) * R * TMatrix3D::CreateTranslation(LCenter);
    T = T * R;
  }
  const TPoint3D LPosition = FPosition->Point();
  if (Differs(LPosition, 0, 0.001f)) T = T * TMatrix3D::CreateTranslation(LPosition);
  FTransform = T;
  CollectionChanged();
}

// The increment is the written angle minus the last saved one, normalized into [0, 360). For
// example, saved 350 and written 10 give NormalizeAngle(-340) = 20, so a further 20 degrees about
// that axis is multiplied onto the quaternion. Equal angles give 0 and change nothing.
void TVantrelMeshInstance::AxisRotationChanged(int AAxis) {
  if (FUpdating > 0) return;
  const float LWritten = Component(FRotationAngle->Point(), AAxis);
  const float LDelta = NormalizeAngle(LWritten - Component(FSavedRotationAngle, AAxis));
  if (LDelta == 0) return;
  FQuaternion = FQuaternion * TQuaternion3D(Axes[AAxis], DegToRad(LDelta));
  MatrixChanged(this);
  // The raw written value is saved for the next delta, while the shown angle is replaced by its
  // normalized form without firing handlers.
  SetComponent(FSavedRotationAngle, AAxis, LWritten);
  TPoint3D LAngles = FRotationAngle->Point();
  SetComponent(LAngles, AAxis, NormalizeAngle(LWritten));
  FRotationAngle->SetPoint3DNoChange(LAngles);
}

// The same as AxisRotationChanged for a whole-point write, applying increments in X, Y, Z order.
// If no axis moved, the matrix is not rebuilt and the saved angles stay as they are.
void TVantrelMeshInstance::RotationChanged(TObject*) {
  if (FUpdating > 0) return;
  const TPoint3D LWritten = FRotationAngle->Point();
  TPoint3D LNormalized = LWritten;
  bool LChanged = false;
  for (int LAxis = 0; LAxis < 3; ++LAxis) {
    const float LDelta = NormalizeAngle(Component(LWritten, LAxis) - Component(FSavedRotationAngle, LAxis));
    if (LDelta == 0) continue;
    FQuaternion = FQuaternion * TQuaternion3D(Axes[LAxis], DegToRad(LDelta));
    SetComponent(LNormalized, LAxis, NormalizeAngle(Component(LWritten, LAxis)));
    LChanged = true;
  }
  if (!LChanged) return;
  FSavedRotationAngle = LWritten;
  FRotationAngle->SetPoint3DNoChange(LNormalized);
  MatrixChanged(this);
}

void TVantrelMeshInstance::AssignTo(TPersistent* ADest) {
  // A destination that is not a mesh instance goes to the base class's assignment.
  auto* LDest = dynamic_cast<TVantrelMeshInstance*>(ADest);
  if (!LDest) {
    TCollectionItem::AssignTo(ADest);
    return;
  }
  // The copy holds exactly the source's pose and transform; then the source's own matrix
  // is made again from its pose, which brings its collection's cache up to date.
  ++LDest->FUpdating;
  LDest->FName = FName;
  LDest->FTransform = FTransform;
  LDest->FPosition->SetPoint3DNoChange(FPosition->Point());
  LDest->FQuaternion = FQuaternion;
  LDest->FRotationAngle->SetPoint3DNoChange(FRotationAngle->Point());
  LDest->FSavedRotationAngle = FSavedRotationAngle;
  LDest->FScale->SetPoint3DNoChange(FScale->Point());
  LDest->FRotationCenter->SetPoint3DNoChange(FRotationCenter->Point());
  --LDest->FUpdating;
  MatrixChanged(this);
}

// ---------------------------------------------------------------------------
// TVantrelMeshInstances

TClass TVantrelMeshInstances::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelMeshInstances>("TVantrelMeshInstances", "Vantrel.Mesh", TOwnedCollection::ClassInfo())
          .Build();
  return LInfo;
}

// Starts stale, so the first read builds the cache from the items.
void TVantrelMeshInstances::Construct(TPersistent* AOwner, TClass AItemClass) {
  TOwnedCollection::Construct(AOwner, AItemClass);
  FCacheUpdated = false;
}

// With ACreateItem, a collection item is added and its item index is returned; that index is one
// less than its slot in the cache. Otherwise the matrix is appended to the cache alone, after
// seeding the identity slot: on an empty cache the result is [I, T] and the call returns 1.
// Marking the cache as up to date keeps ToArray from rebuilding over it.
int TVantrelMeshInstances::AddInstance(const TMatrix3D& ATransform, bool ACreateItem, const std::string& AName) {
  if (ACreateItem) {
    auto* LItem = static_cast<TVantrelMeshInstance*>(Add());
    LItem->SetTransform(ATransform);
    LItem->SetDisplayName(AName);
    return LItem->Index();
  }
  FCacheUpdated = true;
  if (FCachedInstances.empty()) FCachedInstances.push_back(TMatrix3D::Identity);
  FCachedInstances.push_back(ATransform);
  return static_cast<int>(FCachedInstances.size()) - 1;
}

// With items present, AIndex is an item index. Without items it is a cache slot: slot 0 is reset
// to the identity rather than removed, and a cache of one slot is kept unchanged but still
// reported as deleted.
bool TVantrelMeshInstances::DeleteInstance(int AIndex) {
  if (Count() > 0) {
    if (AIndex < 0 || AIndex >= Count()) return false;
    Delete(AIndex);
    return true;
  }
  const int LLength = static_cast<int>(FCachedInstances.size());
  if (AIndex < 0 || AIndex >= LLength) return false;
  if (LLength == 1) return true;
  if (AIndex == LLength - 1)
    FCachedInstances.pop_back();
  else if (AIndex == 0)
    FCachedInstances[0] = TMatrix3D::Identity;
  else
    FCachedInstances.erase(FCachedInstances.begin() + AIndex);
  return true;
}

// Removes every item and leaves only the identity slot, already marked up to date.
void TVantrelMeshInstances::ClearInstances() {
  Clear();
  FCachedInstances.assign(1, TMatrix3D::Identity);
  FCacheUpdated = true;
}

// Reads the cache as it stands, without rebuilding or seeding it, so an empty cache raises for
// every index.
TMatrix3D TVantrelMeshInstances::GetInstance(int AIndex) const {
  if (AIndex < 0 || AIndex >= static_cast<int>(FCachedInstances.size())) throw Exception(SGetInstanceFailed);
  return FCachedInstances[size_t(AIndex)];
}

// Writes the cache only. The items keep their transforms, so the next rebuild from the items
// replaces this value.
void TVantrelMeshInstances::SetInstance(int AIndex, const TMatrix3D& AValue) {
  if (FCachedInstances.empty()) FCachedInstances.push_back(TMatrix3D::Identity);
  if (AIndex < 0 || AIndex >= static_cast<int>(FCachedInstances.size())) throw Exception(SSetInstanceFailed);
  FCachedInstances[size_t(AIndex)] = AValue;
}

void TVantrelMeshInstances::Changed() { TCollection::Changed(); }

// An item change rebuilds the cache at once, and through it the sub-meshes' caches.
void TVantrelMeshInstances::Update(TCollectionItem*) {
  FCacheUpdated = false;
  UpdateInstanceCache();
}

// Produces the identity followed by each item's transform in item order: two items A and B give
// [I, A, B]. Without an owning mesh the cache is only stored.
void TVantrelMeshInstances::UpdateInstanceCache() {
  if (FCacheUpdated) return;
  FCachedInstances.assign(1, TMatrix3D::Identity);
  FCachedInstances.reserve(size_t(Count()) + 1);
  for (int I = 0; I < Count(); ++I) FCachedInstances.push_back(Items(I)->Transform());
  FCacheUpdated = true;
  if (auto* LMesh = dynamic_cast<TVantrelMesh*>(GetOwner()))
    LMesh->UpdateSubMeshInstanceCaches(TMatrix3D::Identity, FCachedInstances);
}

void TVantrelMeshInstances::UpdateInstanceCache(const TMatrix3D& ABaseTransform,
                                                const std::vector<TMatrix3D>& AInstances) {
  // Takes the length of AInstances and multiplies each entry by ABaseTransform on the right. It is
  // marked up to date so that its own items do not overwrite it on the next read.
  FCachedInstances.resize(AInstances.size());
  for (size_t I = 0; I < AInstances.size(); ++I) FCachedInstances[I] = AInstances[I] * ABaseTransform;
  FCacheUpdated = true;
}

// Rebuilds only when stale, so matrices written directly survive until an item changes.
const std::vector<TMatrix3D>& TVantrelMeshInstances::ToArray() {
  if (!FCacheUpdated) UpdateInstanceCache();
  return FCachedInstances;
}

// Seeds the identity so the pointer never refers to an empty buffer; it stays valid only until the
// cache is resized.
TMatrix3D* TVantrelMeshInstances::CachedInstancesPtr() {
  if (FCachedInstances.empty()) FCachedInstances.push_back(TMatrix3D::Identity);
  return FCachedInstances.data();
}

int TVantrelMeshInstances::CachedInstancesCount() {
  if (FCachedInstances.empty()) FCachedInstances.push_back(TMatrix3D::Identity);
  return static_cast<int>(FCachedInstances.size());
}

// ---------------------------------------------------------------------------
// Overviews.

TClass TVantrelReadOnlyCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelReadOnlyCollection>("TVantrelReadOnlyCollection", "Vantrel.Mesh",
                                                                        TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// A removed component's item keeps its place but loses its reference, so DisplayName turns empty;
// other operations are ignored.
void TVantrelReadOnlyCollection::Notification(TComponent* AComponent, TOperation AOperation) {
  if (AOperation != opRemove) return;
  for (int I = 0; I < Count(); ++I) {
    auto* LItem = static_cast<TVantrelOverviewItem*>(Items(I));
    if (LItem->Reference() == AComponent) LItem->SetReferenceValue(nullptr);
  }
}

// Keeps its own count next to the base class's so that TryBeginUpdate can see an update already
// running; EndUpdate never lowers it below zero.
void TVantrelReadOnlyCollection::BeginUpdate() {
  TOwnedCollection::BeginUpdate();
  ++FUpdating;
}

void TVantrelReadOnlyCollection::EndUpdate() {
  if (FUpdating > 0) --FUpdating;
  TOwnedCollection::EndUpdate();
}

// Refuses to nest: returns false and begins nothing when an update is already open.
bool TVantrelReadOnlyCollection::TryBeginUpdate() {
  if (FUpdating > 0) return false;
  BeginUpdate();
  return true;
}

// Linear search over the items, so building an overview costs about the square of its size.
bool TVantrelReadOnlyCollection::ReferenceExists(const TComponent* AComponent) const {
  for (int I = 0; I < Count(); ++I)
    if (static_cast<TVantrelOverviewItem*>(Items(I))->Reference() == AComponent) return true;
  return false;
}

void TVantrelReadOnlyCollection::AddReference(TComponent* AComponent) {
  static_cast<TVantrelOverviewItem*>(Add())->SetReferenceValue(AComponent);
}

TClass TVantrelOverviewItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelOverviewItem>("TVantrelOverviewItem", "Vantrel.Mesh", TCollectionItem::ClassInfo())
          .Property("DisplayName", &TVantrelOverviewItem::DisplayName, &TVantrelOverviewItem::SetDisplayName)
          .Build();
  return LInfo;
}

void TVantrelOverviewItem::AssignTo(TPersistent* ADest) {
  auto* LDest = dynamic_cast<TVantrelOverviewItem*>(ADest);
  // Only an item of the exact same class takes the reference; anything else goes to the base
  // class.
  if (!LDest || LDest->ClassType() != ClassType()) {
    TCollectionItem::AssignTo(ADest);
    return;
  }
  LDest->SetReferenceValue(Reference());
}

// Material overview.

TClass TVantrelMeshMaterialCollectionItem::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelMeshMaterialCollectionItem>(
                                  "TVantrelMeshMaterialCollectionItem", "Vantrel.Mesh", TVantrelOverviewItem::ClassInfo())
                                  .ReadOnly("Material", &TVantrelMeshMaterialCollectionItem::Material)
                                  .Build();
  return LInfo;
}

std::string TVantrelMeshMaterialCollectionItem::DisplayName() const { return FMaterial ? FMaterial->Name() : ""; }
TComponent* TVantrelMeshMaterialCollectionItem::Reference() const { return FMaterial; }
void TVantrelMeshMaterialCollectionItem::SetReferenceValue(TComponent* AValue) {
  FMaterial = dynamic_cast<TMaterialSource*>(AValue);
}

TClass TVantrelMeshMaterialCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelMeshMaterialCollection>(
                                  "TVantrelMeshMaterialCollection", "Vantrel.Mesh", TVantrelReadOnlyCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

bool TVantrelMeshMaterialCollection::MaterialExists(const TMaterialSource* AMaterial) const {
  return ReferenceExists(AMaterial);
}



// Walks the tree depth-first and lists each material source once, however many meshes share it.
// Items are only ever added; removal comes through Notification.
void TVantrelMeshMaterialCollection::Update(TVantrelMeshMaterialCollection* ACollection, TVantrelMesh* AMesh) {
  if (!ACollection || !AMesh) return;
  if (TMaterialSource* LSource = AMesh->MaterialSource(); LSource && !ACollection->MaterialExists(LSource))
    ACollection->AddReference(LSource);
  for (TVantrelMesh* LMesh : AMesh->Meshes()) Update(ACollection, LMesh);
}

// Mesh overview.

TClass TVantrelMeshCollectionItem::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelMeshCollectionItem>("TVantrelMeshCollectionItem", "Vantrel.Mesh",
                                                                        TVantrelOverviewItem::ClassInfo())
                                  .ReadOnly("Mesh", &TVantrelMeshCollectionItem::Mesh)
                                  .Build();
  return LInfo;
}

std::string TVantrelMeshCollectionItem::DisplayName() const {
  if (!FMesh) return "";
  // A mesh with no component name is shown by its qualified name.
  return FMesh->Name().empty() ? FMesh->QualifiedName() : FMesh->Name();
}
TComponent* TVantrelMeshCollectionItem::Reference() const { return FMesh; }
void TVantrelMeshCollectionItem::SetReferenceValue(TComponent* AValue) { FMesh = dynamic_cast<TVantrelMesh*>(AValue); }

TClass TVantrelMeshCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelMeshCollection>("TVantrelMeshCollection", "Vantrel.Mesh",
                                                                    TVantrelReadOnlyCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

bool TVantrelMeshCollection::MeshExists(const TVantrelMesh* AMesh) const { return ReferenceExists(AMesh); }



// Unlike the material and behaviour overviews, lists only AMesh's direct sub-meshes. It does
// nothing while the collection is already updating, and the update is closed on both the normal
// and the raising path.
void TVantrelMeshCollection::Update(TVantrelMeshCollection* ACollection, TVantrelMesh* AMesh) {
  if (!ACollection || ACollection->Updating() >= 1 || !AMesh) return;
  ACollection->BeginUpdate();
  try {
    for (TVantrelMesh* LMesh : AMesh->Meshes())
      if (!ACollection->MeshExists(LMesh)) ACollection->AddReference(LMesh);
  } catch (...) {
    ACollection->EndUpdate();
    throw;
  }
  ACollection->EndUpdate();
}

// Behaviour overview.

TClass TVantrelMeshBehaviourCollectionItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelMeshBehaviourCollectionItem>("TVantrelMeshBehaviourCollectionItem", "Vantrel.Mesh",
                                                         TVantrelOverviewItem::ClassInfo())
          .Property("Behaviour", &TVantrelMeshBehaviourCollectionItem::Behaviour,
                    &TVantrelMeshBehaviourCollectionItem::SetBehaviour)
          .Build();
  return LInfo;
}

std::string TVantrelMeshBehaviourCollectionItem::DisplayName() const {
  if (!FBehaviour) return "";
  if (!FBehaviour->Name().empty()) return FBehaviour->Name();
  // Behaviours are named by their unique id when they have no component name.
  const TPropertyInfo* LId = FBehaviour->ClassType()->FindProperty("UniqueID");
  return LId ? LId->GetText(*FBehaviour) : "";
}

// Moves the attachment on the owning mesh: the old behaviour is detached before the new one is
// attached. Without an owning mesh only the field changes, as with SetReferenceValue, which never
// attaches.
void TVantrelMeshBehaviourCollectionItem::SetBehaviour(TFmxObject* AValue) {
  auto* LMesh = Collection() ? dynamic_cast<TVantrelMesh*>(Collection()->GetOwner()) : nullptr;
  if (FBehaviour && LMesh) LMesh->DetachMaterialBehaviour(FBehaviour);
  FBehaviour = AValue;
  if (AValue && LMesh) LMesh->AttachMaterialBehaviour(AValue);
}

TComponent* TVantrelMeshBehaviourCollectionItem::Reference() const { return FBehaviour; }
void TVantrelMeshBehaviourCollectionItem::SetReferenceValue(TComponent* AValue) {
  FBehaviour = dynamic_cast<TFmxObject*>(AValue);
}

TClass TVantrelMeshBehaviourCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelMeshBehaviourCollection>(
                                  "TVantrelMeshBehaviourCollection", "Vantrel.Mesh", TVantrelReadOnlyCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

bool TVantrelMeshBehaviourCollection::BehaviourExists(const TFmxObject* ABehaviour) const {
  return ReferenceExists(ABehaviour);
}



// Only sources that implement the engine material interface give behaviours; others are passed
// over. Unassigned entries are skipped, and the sub-meshes are visited recursively.
void TVantrelMeshBehaviourCollection::Update(TVantrelMeshBehaviourCollection* ACollection, TVantrelMesh* AMesh) {
  if (!ACollection || !AMesh) return;
  if (auto* LSource = dynamic_cast<IVantrelMeshMaterialSource*>(AMesh->MaterialSource()))
    for (TFmxObject* LBehaviour : LSource->MaterialBehaviours())
      if (LBehaviour && !ACollection->BehaviourExists(LBehaviour))
        ACollection->AddReference(LBehaviour);
  for (TVantrelMesh* LMesh : AMesh->Meshes()) Update(ACollection, LMesh);
}

}  // namespace vantrel
