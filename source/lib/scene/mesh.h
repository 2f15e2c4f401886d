// The scene node that draws geometry. A mesh owns its mesh data, loads geometry,
// transform, settings, instances and material from a mesh definition, and draws itself
// with its material source through the engine's rendering context. Meshes form a tree of
// sub-meshes that most settings pass down. A static mesh keeps no copy of its geometry:
// it draws from the GPU buffers of its definition. Primitives, sky box, terrain and the
// model derive from it; a vertex group draws an index subset of its parent's vertices.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/defs/def_types_animation_cache.h"
#include "lib/scene/mesh_collections.h"
#include "lib/scene/transform.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TMaterialSource;
class TCustomMeshBufferObject;
class TControllerDef;
class TVertexJointsList;
class TVantrelMesh;

// Vertex positions by vertex index, as Vertices takes them.
using TVertexDataDictionary = TDictionary<int32_t, TVertexData>;
const TTypeInfo* GetTypeInfo(const std::vector<TPoint3D>*);
const TTypeInfo* GetTypeInfo(const TVertexDataDictionary*);

// What a mesh reads of the model it belongs to. The model component (a mesh itself)
// implements it; a mesh's model is the nearest ancestor that does.
class IVantrelMeshModel {
 public:
  virtual ~IVantrelMeshModel() = default;
  virtual bool Wireframe() const = 0;
  virtual TMaterialSource* WireframeMaterial() const = 0;
  // The baked frame of ADef for the current animation of the model's animation manager
  // (AFrame may be null: the animation has no frame to give). False when the model has no
  // manager or the manager no animation: the mesh then draws as without a model.
  virtual bool GetCurrentCachedFrame(TMeshDef* ADef, TCustomMeshBufferObject*& AFrame) = 0;
};

// What the mesh tree's material operations set on and ask of an engine material source
// (the default material source of the materials implements it; other sources are passed
// over). Render passes and material behaviours are components of the layers above.
class IVantrelMeshMaterialSource {
 public:
  virtual ~IVantrelMeshMaterialSource() = default;
  virtual TComponent* GetEnvironmentPass() const = 0;
  virtual void SetEnvironmentPass(TComponent* AValue) = 0;
  virtual void SetEnvironment(bool AValue) = 0;
  virtual void SetReflectionPower(float AValue) = 0;
  virtual void SetReflections(bool AValue) = 0;
  virtual void SetRefractionPower(float AValue) = 0;
  virtual void SetRefractions(bool AValue) = 0;
  virtual void SetAOBias(float AValue) = 0;
  virtual void SetRoughnessBias(float AValue) = 0;
  virtual void SetMetallicBias(float AValue) = 0;
  virtual void AttachMaterialBehaviour(TFmxObject* ABehaviour) = 0;
  virtual void DetachMaterialBehaviour(TFmxObject* ABehaviour) = 0;
  virtual bool MaterialBehaviourAttached(TFmxObject* ABehaviour) const = 0;
  // The behaviours of the source's behaviour items, in item order (unassigned ones left out).
  virtual std::vector<TFmxObject*> MaterialBehaviours() const = 0;
};

// Makes the material source for a mesh definition's material reference, owned by AOwner
// (null when there is none to make). The materials plug theirs in at start-up; until then
// meshes load without material sources.
using TMeshMaterialFactory =
    std::function<TMaterialSource*(TComponent* AOwner, TModelDef* AModel, TMaterialRefDef* AReference)>;

class TVantrelMesh : public TVantrelTransform, public virtual IVantrelMesh {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Raises "TVantrelMesh.Create(): ..." when the mesh data cannot be given its layout.
  void Construct(TComponent* AOwner) override;
  // A mesh that owns its definition (one of no model) clears the Def of its whole control
  // tree and frees it, when it is the last mesh to hold it (copies share it), taking it
  // from every control built from it wherever that was moved. A definition the mesh built
  // for its own geometry goes with it too, shown or not.
  void BeforeDestruction() override;
  ~TVantrelMesh() override;
  void Loaded() override;

  static TMeshMaterialFactory MaterialFactory;

  // ---- properties --------------------------------------------------------------------
  TVantrelControl* Model() { return GetModel(); }
  TMeshData* MeshData() override { return GetMeshData(); }
  // What frame baking reads of a mesh: its definition and its sub-meshes.
  TCustomDef* Def() const override { return TVantrelControl::Def(); }
  int MeshesCount() const override { return int(FMeshes.size()); }
  IVantrelMesh* Meshes(int AIndex) const override { return FMeshes.at(size_t(AIndex)); }
  TVantrelMeshInstances* Instances() const { return FInstances.get(); }
  // Copies the items of AValue.
  void SetInstances(TVantrelMeshInstances* AValue);
  TMeshWrapMode WrapMode() const { return FWrapMode; }
  bool ShowNormals() const { return FShowNormals; }
  void SetShowNormals(bool AValue) { FShowNormals = AValue; }
  TAlphaColor NormalsColor() const { return FNormalsColor; }
  void SetNormalsColor(TAlphaColor AValue) { FNormalsColor = AValue; }
  TMaterialSource* MaterialSource() const { return GetMaterialSource(); }
  const std::string& ReferencedName() const { return FReferencedName; }
  void SetReferencedName(const std::string& AValue) { FReferencedName = AValue; }
  TVertexJointsList* VertexJoints() const { return FVertexJoints.get(); }
  // Sub-meshes (not owned by the list).
  const std::vector<TVantrelMesh*>& Meshes() const { return FMeshes; }
  bool FlatShading() const { return FFlatShading; }
  void SetFlatShading(bool AValue);
  // The overviews of the mesh tree, brought up to date when asked for after a change.
  TVantrelMeshMaterialCollection* Materials() const;
  TVantrelMeshBehaviourCollection* Behaviours() const;
  TVantrelMeshCollection* MeshCollection() const;
  bool IsStatic() const { return GetIsStatic(); }
  std::vector<TPoint3D> Coordinates() const { return GetCoordinates(); }
  TVertexDataDictionary Vertices() const { return GetVertices(); }

  // ---- virtual operations ------------------------------------------------------------
  virtual void SetWrapMode(TMeshWrapMode AValue);
  virtual bool GetIsStatic() const;
  // Static: the definition's GPU buffers are built and the own geometry dropped; dynamic
  // again: the geometry is reloaded from the definition. Passed down the tree.
  virtual void SetIsStatic(bool AValue);
  virtual std::vector<TPoint3D> GetCoordinates() const;
  // Positions by definition-level vertex (through the definition's vertex index map);
  // raises "failed to set vertices in mesh - invalid index" before writing anything when
  // an index has no vertex to go to.
  virtual void SetCoordinates(const std::vector<TPoint3D>& AValue);
  // Always empty: vertices are only written through it.
  virtual TVertexDataDictionary GetVertices() const { return {}; }
  // Raises "failed to set vertices in mesh - invalid index" before writing anything for an
  // index outside the vertices.
  virtual void SetVertices(const TVertexDataDictionary& AValue);
  virtual TVantrelControl* GetModel();
  virtual TMeshData* GetMeshData() { return FData.get(); }
  virtual TMaterialSource* GetMaterialSource() const { return FMaterialSource; }
  virtual void SetMaterialSource(TMaterialSource* AValue);
  virtual void UpdateSubMeshInstanceCaches(const TMatrix3D& ABaseTransform, const std::vector<TMatrix3D>& AInstances);
  // A new empty vertex buffer with position, normal, colour, texture coordinate, binormal
  // and tangent; the caller owns it.
  virtual TVertexBuffer* CreateVertexBuffer();
  // The mesh's OnRender handler: wireframe of the model, normal and tangent lines.
  virtual void RenderDebugLines(TObject* ASender, TContext3D* AContext);
  virtual void AttachToParentMesh();
  virtual void DetachFromParentMesh();
  virtual void LoadMeshDataFromDefinition(TMeshDef* ADef, TMeshData* AData);
  virtual void GenerateVertexJoints(TControllerDef* AController, const TMatrix3D& ABindShapeMatrix);
  virtual bool VertexJointsExist() const { return FVertexJoints != nullptr; }
  virtual void ClearVertexJoints();
  // Mesh-data space to the control's space, as WrapMode places the data.
  virtual TMatrix3D GetMeshMatrix();
  // The geometry's box in mesh-data space, united with the sub-meshes'.
  virtual TBoundingBox GetUnwrappedBoundingBox();
  // The nearest hit of a ray given in this control's space with the mesh and its sub-meshes
  // (those that take hits); point and normal in absolute space.
  virtual bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection,
                                TPoint3D& ANormal);
  virtual void SetTwoSide(bool AValue);
  // Above 1 makes the mesh opaque at opacity 1; anything else translucent at that opacity.
  virtual void SetOpacityValue(float AValue);
  virtual void SetVisibility(bool AValue);
  virtual void SetHitTestValue(bool AValue);

  // ---- overrides ---------------------------------------------------------------------
  void SetFrustumCullingCheck(bool AValue) override;
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  // A copy of a mesh drawing the geometry it builds itself keeps its own definition and
  // takes the source's geometry into it: editing the copy never reshapes the source.
  void FieldsDuplicated(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  // Raises "TVantrelMesh.LoadFromDefinition(): ..." on any failure.
  void LoadFromDefinition(TCustomDef* ADef) override;
  void StoreToDefinition(TCustomDef* ADef) override;
  TBoundingBox GetBoundingBox() override;
  void LoadChildrenFromDefinition(TCustomDef* ADef) override;
  void ApplyDefinitionProperties(TTransformDef* ADef) override;
  // The platform's ray cast in local space, through the mesh geometry.
  bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection) override;

  // ---- tree operations ---------------------------------------------------------------
  void ApplyMaterialSource(TMaterialSource* ASource);
  void ApplyMaterialToAll(TMaterialSource* AMaterial);
  void ComputeTangentsAndBinormals();
  static void SolveTangents(TMeshData* AData);
  void ComputeAllNormalsAndTangents();
  void SetEnvironmentMapping(TComponent* ARenderPass, float AReflections, float ARefractions);
  void UnsetEnvironmentMapping(TComponent* ARenderPass);
  void UnsetAllEnvironmentMappings();
  void SetPBRProperties(float AReflections, float ARefractions, float AAOBias, float ARoughness, float AMetalness);
  void AttachMaterialBehaviour(TFmxObject* ABehaviour);
  void DetachMaterialBehaviour(TFmxObject* ABehaviour);
  bool MaterialBehaviourAttached(TFmxObject* ABehaviour);

  // ---- instances ---------------------------------------------------------------------
  TMatrix3D GetInstance(int AIndex) const { return FInstances->GetInstance(AIndex); }
  void SetInstance(int AIndex, const TMatrix3D& AValue) { FInstances->SetInstance(AIndex, AValue); }
  void ClearInstances() { FInstances->ClearInstances(); }
  int AddInstance(const TMatrix3D& ATransform) { return FInstances->AddInstance(ATransform, false, ""); }
  int AddInstanceItem(const std::string& AName, const TMatrix3D& ATransform) {
    return FInstances->AddInstance(ATransform, true, AName);
  }
  TVantrelMeshInstance* AddInstanceItem(const std::string& AName);
  bool DeleteInstance(int AIndex);

  // ---- overviews ---------------------------------------------------------------------
  void RefreshMaterialCollection();
  void RefreshBehaviourCollection();
  void RefreshMeshCollection();

 protected:
  void Render() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // A mesh holds the definition it shows: the last to go frees a standalone one.
  bool HoldsShownDefinition() const override { return true; }
  void DoAddObject(TFmxObject* AObject) override;
  void DoInsertObject(int AIndex, TFmxObject* AObject) override;
  void DoRemoveObject(TFmxObject* AObject) override;
  // The mesh tree below (this mesh first, then the sub-meshes in list order).
  void ForEachInTree(const std::function<void(TVantrelMesh*)>& AProc);
  // The mesh's material source as an engine material source, or null.
  IVantrelMeshMaterialSource* EngineMaterialSource() const;
  // The model this mesh belongs to as the model interface, or null.
  IVantrelMeshModel* ModelHooks();
  // The definition as a mesh definition, or null.
  TMeshDef* MeshDef() const;
  // For meshes that build their own geometry (primitives, sky box, terrain): a new
  // standalone definition, made the mesh's definition, that holds the geometry built (freed
  // with the mesh like any standalone definition it shows).
  TMeshDef* CreateOwnGeometryDef();

 private:
  void DrawMesh(TContext3D& AContext);
  // Marks the overviews for a refresh when they are next asked for: every component
  // notification reaches every mesh, and a refresh walks the whole tree.
  // The overviews of this mesh and of the meshes above it.
  void OverviewsChanged();
  void RefreshCollections();
  void SyncMeshCollection();
  void InstallDebugLines();

  TVantrelControl* FModel = nullptr;
  TObjectPtr<TMeshData> FData;
  TObjectPtr<TVantrelMeshInstances> FInstances;
  TMeshWrapMode FWrapMode = TMeshWrapMode::Original;
  bool FShowNormals = false;
  TAlphaColor FNormalsColor = 0xFFFF0000;
  TMaterialSource* FMaterialSource = nullptr;
  std::string FReferencedName;
  std::unique_ptr<TVertexJointsList> FVertexJoints;
  std::vector<TVantrelMesh*> FMeshes;
  bool FFlatShading = false;
  TObjectPtr<TVantrelMeshMaterialCollection> FMaterials;
  TObjectPtr<TVantrelMeshBehaviourCollection> FBehaviours;
  TObjectPtr<TVantrelMeshCollection> FMeshCollection;
  // The definition made by CreateOwnGeometryDef: the mesh frees it when it goes, also
  // after it loaded another one (unless other meshes show it then).
  TMeshDef* FOwnGeometryDef = nullptr;
  // SetIsStatic(True) emptied the mesh data: SetIsStatic(False) refills it.
  bool FDataEmptied = false;
  bool FOverviewsStale = true;
};

// A sub-mesh that draws an index subset of its parent mesh's vertices.
class TVantrelVertexGroup : public TVantrelMesh {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The group's indices, with its parent mesh's vertex buffer itself (shared, not
  // copied). Raises when the group has no parent mesh to take it from.
  void Construct(TComponent* AOwner) override;
  // Puts back the vertex buffer its mesh data was made with, so that the parent's
  // shared buffer goes with the parent.
  ~TVantrelVertexGroup() override;
  void LoadMeshDataFromDefinition(TMeshDef* ADef, TMeshData* AData) override;
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;

 private:
  // The vertex buffer its own mesh data was made with.
  std::shared_ptr<TVertexBuffer> FStoredVertexBuffer;
};

// ---------------------------------------------------------------------------

// Raises "todo: <class> type not supported yet in hierarchy" for a definition below ADef that
// cannot be built: meshes, segments and groups under a mesh, meshes and segments under a
// segment (groups do not build their children). Raises as well, before anything is built,
// for two children that would register under one name, a vertex group with no parent mesh
// (one below a segment) and an index past the vertices a mesh or vertex group draws.
void CheckDefinitionHierarchy(const TTransformDef* ADef, bool AUnderSegment);
// Builds, parents and loads AParent's children from ADef's children (not stored with the
// form, owned by AParent); a failure frees those built so far.
void BuildChildrenFromDefinition(TVantrelControl* AParent, TCustomDef* ADef, bool AUnderSegment);

TMeshData* GetMeshDataOf(TCustomMesh* AMesh);
TMatrix3D GetMeshMatrixOf(TCustomMesh* AMesh);
// The nearest object up the parent chain (from the parent) that is an AClass.
TFmxObject* FindAncestorOfClass(const TFmxObject* AObject, TClass AClass);
TFmxObject* FindAncestorViewport(const TFmxObject* AObject);

void InitializeMesh();
void FinalizeMesh();

}  // namespace vantrel
