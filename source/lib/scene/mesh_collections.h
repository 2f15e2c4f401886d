// The collections a mesh owns. Instances are extra placements of the mesh for one
// instanced draw: each item has its own position, scale, rotation and rotation centre,
// and the collection keeps the matrices ready for the context (element 0 belongs to the
// mesh itself, which writes its own matrix there before every draw). The overviews list
// the material sources, sub-meshes and material behaviours found in a mesh tree; the mesh
// rebuilds them from its tree, so they are never a source of truth (except that setting a
// behaviour item attaches its behaviour).
#pragma once

#include <string>
#include <vector>

#include "platform/fmx/classes.h"
#include "platform/fmx/controls3d.h"

namespace vantrel {

class TVantrelMesh;
class TMaterialSource;

class TVantrelMeshInstance : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;

  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }
  const TMatrix3D& Transform() const { return FTransform; }
  // Takes position, scale and rotation from the matrix (rotation centre 0).
  void SetTransform(const TMatrix3D& ATransform);
  TPosition3D* Position() const { return FPosition.get(); }
  void SetPosition(TPosition3D* AValue) { FPosition->Assign(AValue); }
  // Degrees; a change rotates by the difference to the angle applied last.
  TPosition3D* RotationAngle() const { return FRotationAngle.get(); }
  void SetRotationAngle(TPosition3D* AValue) { FRotationAngle->Assign(AValue); }
  TPosition3D* Scale() const { return FScale.get(); }
  void SetScale(TPosition3D* AValue) { FScale->Assign(AValue); }
  TPosition3D* RotationCenter() const { return FRotationCenter.get(); }
  void SetRotationCenter(TPosition3D* AValue) { FRotationCenter->Assign(AValue); }
  const TQuaternion3D& Quaternion() const { return FQuaternion; }

  virtual void ResetRotationAngle();
  // The transform from scale, rotation (about the centre) and position.
  virtual void MatrixChanged(TObject* ASender);

 protected:
  virtual void RotationChanged(TObject* ASender);
  virtual void RotationXChanged(TObject*) { AxisRotationChanged(0); }
  virtual void RotationYChanged(TObject*) { AxisRotationChanged(1); }
  virtual void RotationZChanged(TObject*) { AxisRotationChanged(2); }
  void AssignTo(TPersistent* ADest) override;

 private:
  void AxisRotationChanged(int AAxis);
  void CollectionChanged();

  std::string FName;
  TMatrix3D FTransform = TMatrix3D::Identity;
  TObjectPtr<TPosition3D> FPosition;
  TQuaternion3D FQuaternion = TQuaternion3D::Identity;
  TObjectPtr<TPosition3D> FRotationAngle;
  TPoint3D FSavedRotationAngle;
  TObjectPtr<TPosition3D> FScale;
  TObjectPtr<TPosition3D> FRotationCenter;
  int FUpdating = 0;
};

class TVantrelMeshInstances : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TPersistent* AOwner, TClass AItemClass) override;

  TVantrelMeshInstance* Items(int AIndex) const { return static_cast<TVantrelMeshInstance*>(TCollection::Items(AIndex)); }

  // With ACreateItem a new item with the transform (its index); else a raw matrix appended
  // to the cache behind the mesh's own element (its cache index), dropped at the next change.
  int AddInstance(const TMatrix3D& ATransform, bool ACreateItem, const std::string& AName);
  // An item index while there are items, else a cache index; False when out of range.
  bool DeleteInstance(int AIndex);
  void ClearInstances();
  // Cache elements; an index outside the cache raises.
  TMatrix3D GetInstance(int AIndex) const;
  void SetInstance(int AIndex, const TMatrix3D& AValue);

  // The items changed: the cache is rebuilt.
  void Changed();
  // Identity for the mesh, then each item's transform; hands the cache on to the sub-meshes.
  void UpdateInstanceCache();
  // The cache as AInstances each multiplied by ABaseTransform (sub-meshes share the top
  // mesh's instances this way).
  void UpdateInstanceCache(const TMatrix3D& ABaseTransform, const std::vector<TMatrix3D>& AInstances);
  const std::vector<TMatrix3D>& ToArray();

  bool CacheUpdated() const { return FCacheUpdated; }
  void SetCacheUpdated(bool AValue) { FCacheUpdated = AValue; }
  // At least one element (the mesh's own).
  TMatrix3D* CachedInstancesPtr();
  int CachedInstancesCount();

 protected:
  void Update(TCollectionItem* AItem) override;

 private:
  std::vector<TMatrix3D> FCachedInstances;
  bool FCacheUpdated = false;
};

// ---------------------------------------------------------------------------
// Overviews of a mesh tree.

class TVantrelReadOnlyCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Items referring to a component that goes away forget it.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);

  void BeginUpdate() override;
  void EndUpdate() override;
  // Opens an update bracket unless one is open already (False then, and nothing is done).
  bool TryBeginUpdate();
  int Updating() const { return FUpdating; }
  // A new item referring to AComponent.
  void AddReference(TComponent* AComponent);

 protected:
  bool ReferenceExists(const TComponent* AComponent) const;

 private:
  int FUpdating = 0;
};

// An overview item refers to one component; copying one copies the reference.
class TVantrelOverviewItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Display names are derived; writing one has no effect.
  void SetDisplayName(const std::string& AValue) override { (void)AValue; }
  // The component the item refers to.
  virtual TComponent* Reference() const = 0;

 protected:
  void AssignTo(TPersistent* ADest) override;
  // The plain store of the reference.
  virtual void SetReferenceValue(TComponent* AValue) = 0;
  friend class TVantrelReadOnlyCollection;
};

class TVantrelMeshMaterialCollectionItem : public TVantrelOverviewItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TMaterialSource* Material() const { return FMaterial; }
  std::string DisplayName() const override;

 protected:
  TComponent* Reference() const override;
  void SetReferenceValue(TComponent* AValue) override;

 private:
  TMaterialSource* FMaterial = nullptr;
};

class TVantrelMeshMaterialCollection : public TVantrelReadOnlyCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelMeshMaterialCollectionItem* Items(int AIndex) const {
    return static_cast<TVantrelMeshMaterialCollectionItem*>(TCollection::Items(AIndex));
  }
  bool MaterialExists(const TMaterialSource* AMaterial) const;
  // Adds the material sources of AMesh and its sub-meshes (recursively) not held yet.
  static void Update(TVantrelMeshMaterialCollection* ACollection, TVantrelMesh* AMesh);

 protected:
  using TVantrelReadOnlyCollection::Update;
};

class TVantrelMeshCollectionItem : public TVantrelOverviewItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelMesh* Mesh() const { return FMesh; }
  std::string DisplayName() const override;

 protected:
  TComponent* Reference() const override;
  void SetReferenceValue(TComponent* AValue) override;

 private:
  TVantrelMesh* FMesh = nullptr;
};

class TVantrelMeshCollection : public TVantrelReadOnlyCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelMeshCollectionItem* Items(int AIndex) const {
    return static_cast<TVantrelMeshCollectionItem*>(TCollection::Items(AIndex));
  }
  bool MeshExists(const TVantrelMesh* AMesh) const;
  // Adds the direct sub-meshes of AMesh not held yet (not theirs), unless an update runs.
  static void Update(TVantrelMeshCollection* ACollection, TVantrelMesh* AMesh);

 protected:
  using TVantrelReadOnlyCollection::Update;
};

class TVantrelMeshBehaviourCollectionItem : public TVantrelOverviewItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // A material behaviour (a component of the materials).
  TFmxObject* Behaviour() const { return FBehaviour; }
  // Detaches the old behaviour from the owning mesh's material source and attaches the new one.
  void SetBehaviour(TFmxObject* AValue);
  std::string DisplayName() const override;

 protected:
  TComponent* Reference() const override;
  void SetReferenceValue(TComponent* AValue) override;

 private:
  TFmxObject* FBehaviour = nullptr;
};

class TVantrelMeshBehaviourCollection : public TVantrelReadOnlyCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelMeshBehaviourCollectionItem* Items(int AIndex) const {
    return static_cast<TVantrelMeshBehaviourCollectionItem*>(TCollection::Items(AIndex));
  }
  bool BehaviourExists(const TFmxObject* ABehaviour) const;
  // Adds the behaviours of the engine material sources in AMesh's tree not held yet
  // (without attaching them).
  static void Update(TVantrelMeshBehaviourCollection* ACollection, TVantrelMesh* AMesh);
  // The platform's change notice, which the owning mesh gives after loading.
  using TVantrelReadOnlyCollection::Changed;

 protected:
  using TVantrelReadOnlyCollection::Update;
};

}  // namespace vantrel
