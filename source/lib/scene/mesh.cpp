/*
 * Implements the engine mesh, its vertex-group variant and the building of control trees from
 * definitions. A mesh draws from its own mesh data, or from its definition's GPU buffers when that
 * definition is static; Render picks the model's cached frame, the static buffers or the mesh
 * data. Child meshes join FMeshes, which many setters and the material helpers walk recursively,
 * and the material, behaviour and sub-mesh overview collections are rebuilt lazily once
 * FOverviewsStale is set and they no longer match the tree. LoadFromDefinition and
 * CheckDefinitionHierarchy refuse a bad definition before anything changes;
 * BuildChildrenFromDefinition then creates the child controls and frees all of them if one fails.
 * A process-wide registry records which mesh built each geometry definition of its own, so that a
 * definition shared by copies is deleted only by its last holder.
 */
#include "lib/scene/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "lib/context/context.h"
#include "lib/context/mesh_buffers.h"
#include "lib/defs/def_types_utils.h"
#include "lib/scene/group.h"
#include "lib/utils/geometry.h"
#include "platform/fmx/material.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

constexpr char SMeshDataNotSet[] = "internal TMeshData not set";
constexpr char SMeshCreateFailed[] = "TVantrelMesh.Create(): ";
constexpr char SRenderObjectFailed[] = "failed to render object \"%s\" : %s";
constexpr char SRenderFailed[] = "TVantrelMesh.Render(): %s";
constexpr char SLoadFailed[] = "TVantrelMesh.LoadFromDefinition(): %s";
constexpr char SNotSupportedInHierarchy[] = "todo: %s type not supported yet in hierarchy";
constexpr char SInvalidVertexIndex[] = "failed to set vertices in mesh - invalid index";
constexpr char SAddObjectFailed[] = "TVantrelMesh.DoAddObject(): %s";
constexpr char SInsertObjectFailed[] = "TVantrelMesh.DoInsertObject(): %s";
constexpr char SRemoveObjectFailed[] = "TVantrelMesh.DoRemoveObject(): %s";
constexpr char SNoParentMesh[] = "vertex group \"%s\" has no parent mesh to take its vertices from";
// Arguments in order: the bad index, the definition's Id, the vertex count.
constexpr char SIndexOutOfRange[] = "index %d of \"%s\" is out of range of its %d vertices";

constexpr TAlphaColor DesignBoxColor = 0xFF6495ED;
constexpr TAlphaColor FocusedDesignBoxColor = 0xFFFFFF00;
// Length of each normal and tangent debug line, in the mesh data's own units.
constexpr float NormalLineLength = 0.25f;
// Tolerance under which UniteBoxes treats a box as empty.
constexpr float EmptyBoxEpsilon = 0.0001f;

// The definitions meshes built for their own geometry (CreateOwnGeometryDef), with the
// mesh that built each: it holds its definition, shown or not, until it goes.
struct TGeometryBuilders {
  // Guards the map: meshes on different threads may build or destroy definitions.
  std::mutex Lock;
  // Keyed by definition; the value is the mesh that built it.
  std::unordered_map<const TCustomDef*, const TVantrelMesh*> Meshes;
};

TGeometryBuilders& GeometryBuilders() {
  // Allocated once and never deleted, so it stays usable by meshes torn down after static objects
  // are destroyed.
  static auto* LBuilders = new TGeometryBuilders();
  return *LBuilders;
}

// How many meshes hold a definition (show it, or built it): a standalone definition is
// freed by the last mesh that lets it go, so copies sharing it never free it twice.
int DefinitionHolderCount(const TCustomDef* ADef) {
  // Controls showing the definition come first; the registry lock is taken only afterwards.
  int LCount = TVantrelControl::HoldersShowing(ADef);
  TGeometryBuilders& LBuilders = GeometryBuilders();
  std::lock_guard LLock(LBuilders.Lock);
  // The building mesh adds one more unless ListedUnder(ADef) holds for it, which keeps it from
  // being counted twice.
  if (auto LIt = LBuilders.Meshes.find(ADef); LIt != LBuilders.Meshes.end())
    LCount += !LIt->second->ListedUnder(ADef);
  return LCount;
}

void ForgetGeometryBuilder(const TCustomDef* ADef) {
  TGeometryBuilders& LBuilders = GeometryBuilders();
  std::lock_guard LLock(LBuilders.Lock);
  // Erasing a definition that is not registered does nothing.
  LBuilders.Meshes.erase(ADef);
}

// The union of two boxes, where an empty box gives way to the other.
TBoundingBox UniteBoxes(const TBoundingBox& A, const TBoundingBox& B) {
  // When both boxes are empty, B is returned.
  if (A.IsEmpty(EmptyBoxEpsilon)) return B;
  if (B.IsEmpty(EmptyBoxEpsilon)) return A;
  return {std::min(A.Left, B.Left),   std::min(A.Top, B.Top),       std::min(A.Near, B.Near),
          std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom), std::max(A.Far, B.Far)};
}

// The direction part of a matrix (no translation).
TPoint3D TransformDirection(const TPoint3D& V, const TMatrix3D& M) {
  // Points are row vectors times the matrix, so the fourth row, the translation, is left out here.
  return {V.X * M.m11 + V.Y * M.m21 + V.Z * M.m31, V.X * M.m12 + V.Y * M.m22 + V.Z * M.m32,
          V.X * M.m13 + V.Y * M.m23 + V.Z * M.m33};
}

// The mesh's OnRender handler, recognisable as the mesh's own so that a copy gets its own.
struct TDebugLinesHandler {
  // A named functor rather than a lambda, so that DoDuplicate can recognise it through
  // target<TDebugLinesHandler>() and see which mesh it draws.
  TVantrelMesh* Mesh;
  void operator()(TObject* ASender, TContext3D* AContext) const { Mesh->RenderDebugLines(ASender, AContext); }
};

int VertexCountOf(const TCustomMeshDef* ADef) {
  // A null definition or one without a vertex source counts as 0 vertices.
  const TVertexBuffer* LVertices = ADef ? ADef->GetVertexSource() : nullptr;
  return LVertices ? LVertices->Length() : 0;
}

// Raises for the first index of ADef that does not name one of AVertexCount vertices.
void CheckIndices(const TMeshDef* ADef, int AVertexCount) {
  const TIndexBuffer* LIndices = ADef->GetIndexSource();
  // Each index is compared unsigned against the count, so a count of 0 refuses every index; with 8
  // vertices, index 8 raises "index 8 ... out of range of its 8 vertices".
  for (int I = 0; LIndices && I < LIndices->Length(); ++I)
    if (LIndices->Indices(I) >= uint32_t(AVertexCount))
      throw Exception(Format(SIndexOutOfRange, int64_t(LIndices->Indices(I)), ADef->Id(), AVertexCount));
}

// A vertex group draws its parent's vertices; a mesh its own, when it has any (without
// them it keeps the data it has).
void CheckMeshIndices(const TMeshDef* ADef, const TCustomMeshDef* AParent) {
  if (dynamic_cast<const TVertexGroupDef*>(ADef)) {
    if (!AParent) throw Exception(Format(SNoParentMesh, ADef->Id()));
    // A vertex group's indices are bounded by its parent's vertex count, not its own.
    CheckIndices(ADef, VertexCountOf(AParent));
  } else if (const int LCount = VertexCountOf(ADef); LCount > 0) {
    // A plain mesh with no vertices of its own skips the check, so its indices are not tested
    // here.
    CheckIndices(ADef, LCount);
  }
}

}  // namespace

// Walks the tree depth first; each child is checked as under a segment exactly when the child
// itself is a segment. Only siblings are compared for duplicate Ids; the same Id under two
// different parents passes.
void CheckDefinitionHierarchy(const TTransformDef* ADef, bool AUnderSegment) {
  // The children that register in the new control's dictionary (all but groups), by Id.
  std::set<std::string> LNames;
  for (int I = 0; I < ADef->ChildCount(); ++I) {
    const TTransformDef* LChild = ADef->Children()->Items(I);
    // Groups are allowed only outside segments, the same rule BuildChildrenFromDefinition uses
    // when creating controls.
    const bool LSupported = dynamic_cast<const TMeshDef*>(LChild) || dynamic_cast<const TSegmentDef*>(LChild) ||
                            (!AUnderSegment && dynamic_cast<const TGroupDef*>(LChild));
    if (!LSupported) throw Exception(Format(SNotSupportedInHierarchy, LChild->ClassName()));
    // A group does not build its children.
    if (dynamic_cast<const TGroupDef*>(LChild)) continue;
    // A second sibling with the same Id raises through RaiseControlExists, naming the parent's Id.
    if (!LNames.insert(LChild->Id()).second) RaiseControlExists(LChild->Id(), ADef->Id());
    // Outside a segment the parent is passed only when it is a mesh definition; otherwise the
    // parent is null and a vertex-group child raises. Example: a parent with 8 vertices and a
    // group child holding index 9 raises before anything is built.
    if (auto* LMesh = dynamic_cast<const TMeshDef*>(LChild))
      CheckMeshIndices(LMesh, AUnderSegment ? nullptr : dynamic_cast<const TCustomMeshDef*>(ADef));
    CheckDefinitionHierarchy(LChild, dynamic_cast<const TSegmentDef*>(LChild) != nullptr);
  }
}

// Shared by all meshes; when empty, loading a definition creates no material source.
TMeshMaterialFactory TVantrelMesh::MaterialFactory;

const TTypeInfo* GetTypeInfo(const std::vector<TPoint3D>*) {
  // Type records for the property system: only a name and the size of the C++ type are given.
  static const TRecordTypeInfo LInfo("TArray<TPoint3D>", sizeof(std::vector<TPoint3D>));
  return &LInfo;
}

const TTypeInfo* GetTypeInfo(const TVertexDataDictionary*) {
  static const TRecordTypeInfo LInfo("TDictionary<Integer,TVertexData>", sizeof(TVertexDataDictionary));
  return &LInfo;
}

// ---------------------------------------------------------------------------
// Life cycle.

TClass TVantrelMesh::ClassInfo() {
  // Each Default or Stored call applies to the property just before it; Materials, MeshCollection,
  // Coordinates and Vertices are not streamed.
  static const TClass LInfo =
      TClassBuilder<TVantrelMesh>("TVantrelMesh", "Vantrel.Mesh", TVantrelTransform::ClassInfo())
          .Property("FrustumCullingCheck", &TVantrelControl::FrustumCullingCheck, &TVantrelMesh::SetFrustumCullingCheck)
          .Default(true)
          .Property("WrapMode", &TVantrelMesh::WrapMode, &TVantrelMesh::SetWrapMode)
          .Default(TMeshWrapMode::Original)
          .Property("MaterialSource", &TVantrelMesh::MaterialSource, &TVantrelMesh::SetMaterialSource)
          .Property("Instances", &TVantrelMesh::Instances, &TVantrelMesh::SetInstances)
          .ReadOnly("Materials", &TVantrelMesh::Materials)
          .Stored(false)
          .ReadOnly("Behaviours", &TVantrelMesh::Behaviours)
          .ReadOnly("MeshCollection", &TVantrelMesh::MeshCollection)
          .Stored(false)
          .Property("Coordinates", &TVantrelMesh::Coordinates, &TVantrelMesh::SetCoordinates)
          .Stored(false)
          .Property("Vertices", &TVantrelMesh::Vertices, &TVantrelMesh::SetVertices)
          .Stored(false)
          .Field("FModel", &TVantrelMesh::FModel)
          .Field("FData", &TVantrelMesh::FData)
          .Field("FInstances", &TVantrelMesh::FInstances)
          .Field("FWrapMode", &TVantrelMesh::FWrapMode)
          .Field("FShowNormals", &TVantrelMesh::FShowNormals)
          .Field("FNormalsColor", &TVantrelMesh::FNormalsColor)
          .Field("FMaterialSource", &TVantrelMesh::FMaterialSource)
          .Field("FReferencedName", &TVantrelMesh::FReferencedName)
          .Field("FFlatShading", &TVantrelMesh::FFlatShading)
          .Build();
  return LInfo;
}

void TVantrelMesh::Construct(TComponent* AOwner) {
  TVantrelTransform::Construct(AOwner);
  // Mesh data is created before anything else; instances and behaviours are created only when not
  // already present.
  FData.reset(new TMeshData());
  if (!FInstances) FInstances.reset(New<TVantrelMeshInstances>(this, TVantrelMeshInstance::ClassInfo()));
  if (!FBehaviours)
    FBehaviours.reset(New<TVantrelMeshBehaviourCollection>(this, TVantrelMeshBehaviourCollectionItem::ClassInfo()));
  FWrapMode = TMeshWrapMode::Original;
  FShowNormals = false;
  FNormalsColor = 0xFFFF0000;
  try {
    if (!FData) throw EAbort(SMeshDataNotSet);
    // The layout buffer, with the formats CreateVertexBuffer lists, lives only for this block and
    // is freed on leaving it.
    std::unique_ptr<TVertexBuffer> LLayout(CreateVertexBuffer());
    DirtyHackApplyMeshDataBuffers(FData.get(), LLayout.get(), nullptr);
  } catch (const Exception& E) {
    // Any Exception from the setup is raised again with the prefix "TVantrelMesh.Create(): "
    // before its message.
    throw Exception(SMeshCreateFailed + E.Message());
  }
  // The debug-lines handler is installed only after the setup succeeded.
  InstallDebugLines();
}

// Replaces whatever OnRender handler was set before.
void TVantrelMesh::InstallDebugLines() { OnRender = TDebugLinesHandler{this}; }

void TVantrelMesh::BeforeDestruction() {
  // A copy made by the duplicator took its definition without telling anyone.
  ListShownDefinition();
  // Steps in order: list the shown definition, find whether it is standalone, forget the own
  // geometry definition if it is the one shown, free or drop the shown one, then deal with an own
  // definition that was no longer shown.
  TCustomDef* LDef = Def();
  auto* LMeshDef = dynamic_cast<TMeshDef*>(LDef);
  // Standalone: a mesh definition that is not a model, belongs to no model and has no owner
  // reference, so only the meshes holding it can free it.
  const bool LStandalone = LMeshDef && !dynamic_cast<TModelDef*>(LMeshDef) && !LMeshDef->Model() &&
                           !LMeshDef->GetOwnerRef();
  // The geometry definition the mesh built goes the way of the one shown when it is that one.
  if (FOwnGeometryDef && FOwnGeometryDef == LDef) ForgetGeometryBuilder(std::exchange(FOwnGeometryDef, nullptr));
  if (LStandalone) {
    // Nothing below keeps pointing into the definition once it goes.
    std::function<void(TFmxObject*)> LClear = [&LClear](TFmxObject* AObject) {
      // Every engine control in the sub-tree, this mesh included, loses its definition pointer;
      // the lambda holds a reference to itself to recurse.
      if (auto* LControl = dynamic_cast<TVantrelControl*>(AObject)) LControl->SetDef(nullptr);
      for (TFmxObject* LChild : AObject->ChildList()) LClear(LChild);
    };
    // Counted before LClear runs, since clearing changes which controls show the definition; 1 or
    // less means this mesh is its only holder.
    const bool LLastHolder = DefinitionHolderCount(LMeshDef) <= 1;
    LClear(this);
    if (LLastHolder) {
      // Nor anything built from it and moved elsewhere since.
      ForgetDefinitionTree(LMeshDef);
      // Only the last holder deletes it; other copies that shared it have already lost their
      // pointer or still show it.
      delete LMeshDef;
    }
  } else {
    // A definition owned by a model or an owner is only let go of, never deleted here.
    SetDef(nullptr);
  }
  // One it built and shows no longer (it loaded another): freed unless meshes show it,
  // which then free it with the last of them.
  if (FOwnGeometryDef) {
    // Reached only when the own definition was not the one shown; when it was, the exchange above
    // already cleared the field, so it is never handled twice.
    TMeshDef* LOwn = std::exchange(FOwnGeometryDef, nullptr);
    ForgetGeometryBuilder(LOwn);
    // Meshes still showing it keep it alive; the last of them frees it through the standalone
    // branch above.
    if (DefinitionHolderCount(LOwn) == 0) delete LOwn;
  }
  // Joints go before the base teardown.
  ClearVertexJoints();
  TVantrelTransform::BeforeDestruction();
}

TVantrelMesh::~TVantrelMesh() = default;

TMeshDef* TVantrelMesh::CreateOwnGeometryDef() {
  // Shown and recorded as built by this mesh; the mesh keeps responsibility for it until
  // BeforeDestruction.
  auto* LDef = new TMeshDef();
  SetDef(LDef);
  FOwnGeometryDef = LDef;
  TGeometryBuilders& LBuilders = GeometryBuilders();
  std::lock_guard LLock(LBuilders.Lock);
  // Recorded under the registry lock, which DefinitionHolderCount and ForgetGeometryBuilder also
  // take.
  LBuilders.Meshes[LDef] = this;
  return LDef;
}

void TVantrelMesh::Loaded() {
  TVantrelTransform::Loaded();
  // Joins the parent mesh's list once streaming is done, then refreshes instances and behaviours
  // and marks overviews stale up the chain.
  AttachToParentMesh();
  FInstances->Changed();
  if (FBehaviours) FBehaviours->Changed();
  OverviewsChanged();
}

void TVantrelMesh::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelTransform::Notification(AComponent, AOperation);
  if (AOperation == opRemove) {
    // References to a removed component are dropped so that none is left pointing at it.
    if (AComponent == FModel) FModel = nullptr;
    if (AComponent == FMaterialSource) FMaterialSource = nullptr;
    // A sub-mesh that goes away leaves the list, whether it was a child or only owned here.
    if (!FMeshes.empty() && AComponent->IsDestroying())
      if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AComponent)) std::erase(FMeshes, LMesh);
  }
  // A mesh that is itself being destroyed skips the collection updates and stays with its flag as
  // it was.
  if (IsDestroying()) return;
  if (FMaterials) FMaterials->Notification(AComponent, AOperation);
  if (FBehaviours) FBehaviours->Notification(AComponent, AOperation);
  if (FMeshCollection) FMeshCollection->Notification(AComponent, AOperation);
  // Any other notification marks the overviews stale; RefreshCollections rebuilds them only when
  // they no longer match the tree.
  FOverviewsStale = true;
}

void TVantrelMesh::OverviewsChanged() {
  // Walks up only through mesh parents: a mesh under a segment under another mesh does not mark
  // the outer mesh.
  for (TVantrelMesh* LMesh = this; LMesh; LMesh = dynamic_cast<TVantrelMesh*>(LMesh->Parent()))
    LMesh->FOverviewsStale = true;
}

TVantrelMeshMaterialCollection* TVantrelMesh::Materials() const {
  // The const getter refreshes through a const_cast; one refresh serves all three collections.
  if (FOverviewsStale) const_cast<TVantrelMesh*>(this)->RefreshCollections();
  return FMaterials.get();
}

TVantrelMeshBehaviourCollection* TVantrelMesh::Behaviours() const {
  if (FOverviewsStale) const_cast<TVantrelMesh*>(this)->RefreshCollections();
  return FBehaviours.get();
}

TVantrelMeshCollection* TVantrelMesh::MeshCollection() const {
  if (FOverviewsStale) const_cast<TVantrelMesh*>(this)->RefreshCollections();
  return FMeshCollection.get();
}

// ---------------------------------------------------------------------------
// Sub-mesh list.

void TVantrelMesh::AttachToParentMesh() {
  auto* LParent = dynamic_cast<TVantrelMesh*>(Parent());
  // A mesh already listed, or without a mesh parent, is left as it is, so repeated calls add it
  // only once.
  if (!LParent || std::find(LParent->FMeshes.begin(), LParent->FMeshes.end(), this) != LParent->FMeshes.end()) return;
  LParent->FMeshes.push_back(this);
  LParent->OverviewsChanged();
  // The whole sub-tree draws at the top mesh's instances, also when it joins after them.
  const std::vector<TMatrix3D>& LInstances = LParent->FInstances->ToArray();
  // A parent with at most one instance matrix leaves the joining mesh's instance cache as it is.
  if (LInstances.size() > 1) {
    FInstances->UpdateInstanceCache(TMatrix3D::Identity, LInstances);
    UpdateSubMeshInstanceCaches(TMatrix3D::Identity, LInstances);
  }
}

void TVantrelMesh::DetachFromParentMesh() {
  // std::erase returns how many entries it removed, so the overviews are marked only when the mesh
  // was actually listed.
  if (auto* LParent = dynamic_cast<TVantrelMesh*>(Parent()); LParent && std::erase(LParent->FMeshes, this))
    LParent->OverviewsChanged();
}

// A child added to or taken from a mesh joins or leaves that mesh's sub-mesh list.
void TVantrelMesh::DoAddObject(TFmxObject* AObject) {
  try {
    // Appending means inserting at the current child count through the base class.
    TVantrelTransform::DoInsertObject(ChildrenCount(), AObject);
    // The absolute matrix is recalculated and the control repainted only when a viewport is among
    // the ancestors.
    if (FindAncestorViewport(this)) {
      RecalcAbsolute();
      Repaint();
    }
    // The child joins the sub-mesh list only after insertion, since AttachToParentMesh reads its
    // Parent().
    if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AObject)) LMesh->AttachToParentMesh();
  } catch (const Exception& E) {
    // Any Exception is raised again with the method's name in front of its message.
    throw Exception(Format(SAddObjectFailed, E.Message()));
  }
}

void TVantrelMesh::DoInsertObject(int AIndex, TFmxObject* AObject) {
  try {
    TVantrelTransform::DoInsertObject(AIndex, AObject);
    if (FindAncestorViewport(this)) {
      RecalcAbsolute();
      Repaint();
    }
    if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AObject)) LMesh->AttachToParentMesh();
  } catch (const Exception& E) {
    throw Exception(Format(SInsertObjectFailed, E.Message()));
  }
}

void TVantrelMesh::DoRemoveObject(TFmxObject* AObject) {
  try {
    // The child leaves the list before the base removal, while its parent is still this mesh.
    if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AObject); LMesh && std::erase(FMeshes, LMesh)) OverviewsChanged();
    TVantrelTransform::DoRemoveObject(AObject);
    if (FindAncestorViewport(this)) {
      RecalcAbsolute();
      Repaint();
    }
  } catch (const Exception& E) {
    throw Exception(Format(SRemoveObjectFailed, E.Message()));
  }
}

void TVantrelMesh::ForEachInTree(const std::function<void(TVantrelMesh*)>& AProc) {
  // Pre-order: the mesh itself first, then each sub-tree in list order.
  AProc(this);
  // A copy: an operation may change the list.
  const std::vector<TVantrelMesh*> LMeshes = FMeshes;
  for (TVantrelMesh* LMesh : LMeshes) LMesh->ForEachInTree(AProc);
}

// ---------------------------------------------------------------------------
// Settings.

void TVantrelMesh::SetInstances(TVantrelMeshInstances* AValue) { FInstances->Assign(AValue); }

void TVantrelMesh::SetWrapMode(TMeshWrapMode AValue) {
  FWrapMode = AValue;
  // Each setter of this kind passes its value down the sub-mesh tree, each sub-mesh's setter
  // recursing in turn.
  for (TVantrelMesh* LMesh : FMeshes) LMesh->SetWrapMode(AValue);
  Repaint();
}

void TVantrelMesh::SetFrustumCullingCheck(bool AValue) {
  TVantrelTransform::SetFrustumCullingCheck(AValue);
  for (TVantrelMesh* LMesh : FMeshes) LMesh->SetFrustumCullingCheck(AValue);
}

void TVantrelMesh::SetTwoSide(bool AValue) {
  TControl3D::SetTwoSide(AValue);
  for (TVantrelMesh* LMesh : FMeshes) LMesh->SetTwoSide(AValue);
}

void TVantrelMesh::SetOpacityValue(float AValue) {
  // Values above 1 make the mesh opaque at opacity 1; exactly 1 leaves it non-opaque at opacity 1.
  if (AValue > 1.0f) {
    SetOpaque(true);
    SetOpacity(1.0f);
  } else {
    SetOpaque(false);
    SetOpacity(AValue);
  }
  // Sub-meshes receive the original value, so each applies the same rule itself.
  for (TVantrelMesh* LMesh : FMeshes) LMesh->SetOpacityValue(AValue);
}

void TVantrelMesh::SetVisibility(bool AValue) {
  SetVisible(AValue);
  for (TVantrelMesh* LMesh : FMeshes) LMesh->SetVisibility(AValue);
}

void TVantrelMesh::SetHitTestValue(bool AValue) {
  SetHitTest(AValue);
  for (TVantrelMesh* LMesh : FMeshes) LMesh->SetHitTestValue(AValue);
}

void TVantrelMesh::SetFlatShading(bool AValue) {
  FFlatShading = AValue;
  // The definition's normals are recalculated first, then the mesh data's own.
  if (TMeshDef* LDef = MeshDef()) {
    if (AValue)
      LDef->CalcFaceNormals(true, true);
    else
      LDef->CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmSlowest, 0.001f, true);
  }
  // A vertex group's vertices are its parent's, whose normals come from all of the
  // parent's triangles, not from the group's share of them.
  if (!FData->SharesVertexBuffer()) {
    // True gives face normals, false smooth normals.
    if (AValue)
      FData->CalcFaceNormals(true);
    else
      FData->CalcSmoothNormals(TCalculateNormalMethod::Slowest, 0.001f);
  }
  // Tangents follow the new normals through the whole sub-tree.
  ComputeTangentsAndBinormals();
  // Recurses over a copy of the list, as ComputeTangentsAndBinormals also walks the tree.
  for (TVantrelMesh* LMesh : std::vector<TVantrelMesh*>(FMeshes)) LMesh->SetFlatShading(AValue);
}

void TVantrelMesh::SetMaterialSource(TMaterialSource* AValue) {
  // Setting the same source again changes nothing and marks nothing stale.
  if (FMaterialSource == AValue) return;
  FMaterialSource = AValue;
  // Free notification lets Notification clear the field when the source goes away.
  if (AValue) FreeNotification(AValue);
  OverviewsChanged();
}

void TVantrelMesh::ApplyMaterialSource(TMaterialSource* ASource) {
  ForEachInTree([ASource](TVantrelMesh* AMesh) {
    // Sets the field directly, bypassing the setter's equality check, so every mesh in the tree is
    // marked stale even when it had this source already.
    AMesh->FMaterialSource = ASource;
    if (ASource) AMesh->FreeNotification(ASource);
    AMesh->OverviewsChanged();
  });
}

void TVantrelMesh::ApplyMaterialToAll(TMaterialSource* AMaterial) {
  // Through the setter: meshes that already have this material are not marked stale.
  ForEachInTree([AMaterial](TVantrelMesh* AMesh) { AMesh->SetMaterialSource(AMaterial); });
}

void TVantrelMesh::SolveTangents(TMeshData* AData) {
  // A null mesh data is ignored.
  if (AData) TMeshDef::CalcTangentBinormals(&AData->VertexBuffer(), &AData->IndexBuffer());
}

void TVantrelMesh::ComputeTangentsAndBinormals() {
  ForEachInTree([](TVantrelMesh* AMesh) {
    // The definition's tangents are computed for every mesh that has one.
    if (TMeshDef* LDef = AMesh->MeshDef()) LDef->CalcTangentBinormals(false);
    // A vertex group's vertices are its parent's, solved with all of the parent's triangles.
    if (!AMesh->FData->SharesVertexBuffer()) SolveTangents(AMesh->FData.get());
  });
}

void TVantrelMesh::ComputeAllNormalsAndTangents() {
  if (TMeshDef* LDef = MeshDef()) {
    // Face normals are forced on the definition, regardless of FFlatShading.
    LDef->CalcFaceNormals(true, true);
    LDef->CalcTangentBinormals(false);
  }
  // Shared vertex buffers are skipped, as in SetFlatShading.
  if (!FData->SharesVertexBuffer()) FData->CalcFaceNormals(true);
  ComputeTangentsAndBinormals();
  // Recurses over a copy of the list.
  for (TVantrelMesh* LMesh : std::vector<TVantrelMesh*>(FMeshes)) LMesh->ComputeAllNormalsAndTangents();
}

IVantrelMeshMaterialSource* TVantrelMesh::EngineMaterialSource() const {
  // Null when no source is set or when the source does not implement the engine interface.
  return dynamic_cast<IVantrelMeshMaterialSource*>(FMaterialSource);
}

void TVantrelMesh::SetEnvironmentMapping(TComponent* ARenderPass, float AReflections, float ARefractions) {
  TClass LPassClass = GetClass("Vantrel.Controller.TVantrelRenderPassController");
  // The pass class is looked up by its registered name; when it is not registered, or the
  // component is no such pass, nothing changes.
  if (!ARenderPass || !LPassClass || !ARenderPass->InheritsFrom(LPassClass)) return;
  ForEachInTree([&](TVantrelMesh* AMesh) {
    if (IVantrelMeshMaterialSource* S = AMesh->EngineMaterialSource()) {
      S->SetEnvironmentPass(ARenderPass);
      // Environment mapping is switched on and both powers set, while the reflection and
      // refraction flags are switched off.
      S->SetEnvironment(true);
      S->SetReflectionPower(AReflections);
      S->SetReflections(false);
      S->SetRefractionPower(ARefractions);
      S->SetRefractions(false);
    }
  });
}

namespace {
void ResetEnvironment(IVantrelMeshMaterialSource* S) {
  // Clears the pass and every environment setting back to off and zero.
  S->SetEnvironmentPass(nullptr);
  S->SetEnvironment(false);
  S->SetReflectionPower(0);
  S->SetReflections(false);
  S->SetRefractionPower(0);
  S->SetRefractions(false);
}
}  // namespace

void TVantrelMesh::UnsetEnvironmentMapping(TComponent* ARenderPass) {
  TClass LPassClass = GetClass("Vantrel.Controller.TVantrelRenderPassController");
  if (!ARenderPass || !LPassClass || !ARenderPass->InheritsFrom(LPassClass)) return;
  ForEachInTree([ARenderPass](TVantrelMesh* AMesh) {
    IVantrelMeshMaterialSource* S = AMesh->EngineMaterialSource();
    // Only sources bound to this pass are reset; others keep theirs.
    if (S && S->GetEnvironmentPass() == ARenderPass) ResetEnvironment(S);
  });
}

void TVantrelMesh::UnsetAllEnvironmentMappings() {
  ForEachInTree([](TVantrelMesh* AMesh) {
    if (IVantrelMeshMaterialSource* S = AMesh->EngineMaterialSource()) ResetEnvironment(S);
  });
}

void TVantrelMesh::SetPBRProperties(float AReflections, float ARefractions, float AAOBias, float ARoughness,
                                    float AMetalness) {
  ForEachInTree([&](TVantrelMesh* AMesh) {
    // Meshes whose source does not implement the engine interface are skipped.
    if (IVantrelMeshMaterialSource* S = AMesh->EngineMaterialSource()) {
      S->SetReflectionPower(AReflections);
      S->SetReflections(false);
      S->SetRefractionPower(ARefractions);
      S->SetRefractions(false);
      S->SetAOBias(AAOBias);
      S->SetRoughnessBias(ARoughness);
      S->SetMetallicBias(AMetalness);
    }
  });
}

void TVantrelMesh::AttachMaterialBehaviour(TFmxObject* ABehaviour) {
  ForEachInTree([ABehaviour](TVantrelMesh* AMesh) {
    // Attached to each engine source in the tree; FBehaviours is refreshed later through the stale
    // flag.
    if (IVantrelMeshMaterialSource* S = AMesh->EngineMaterialSource()) S->AttachMaterialBehaviour(ABehaviour);
  });
}

void TVantrelMesh::DetachMaterialBehaviour(TFmxObject* ABehaviour) {
  ForEachInTree([ABehaviour](TVantrelMesh* AMesh) {
    if (IVantrelMeshMaterialSource* S = AMesh->EngineMaterialSource()) S->DetachMaterialBehaviour(ABehaviour);
  });
}

bool TVantrelMesh::MaterialBehaviourAttached(TFmxObject* ABehaviour) {
  // Depth first, stopping at the first mesh that has the behaviour.
  if (IVantrelMeshMaterialSource* S = EngineMaterialSource(); S && S->MaterialBehaviourAttached(ABehaviour))
    return true;
  for (TVantrelMesh* LMesh : FMeshes)
    if (LMesh->MaterialBehaviourAttached(ABehaviour)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Static buffering and geometry.

TMeshDef* TVantrelMesh::MeshDef() const { return dynamic_cast<TMeshDef*>(Def()); }

bool TVantrelMesh::GetIsStatic() const {
  // Only a mesh definition can be static; without one the mesh counts as dynamic.
  const auto* LDef = dynamic_cast<const TCustomMeshDef*>(Def());
  return LDef && LDef->IsStatic();
}

void TVantrelMesh::SetIsStatic(bool AValue) {
  auto* LDef = dynamic_cast<TCustomMeshDef*>(Def());
  // Without a mesh definition nothing changes, sub-meshes included.
  if (!LDef) return;
  const bool LWasStatic = LDef->IsStatic();
  LDef->SetIsStatic(AValue);
  if (AValue) {
    // The box is computed while the geometry is still in the mesh data, before the buffers are
    // emptied.
    FData->BoundingBoxNeedsUpdate();
    (void)FData->BoundingBox();
    DoParentChanged(Parent());
    // A vertex group's vertices are its parent's, which the parent keeps or drops itself.
    if (!FData->SharesVertexBuffer()) FData->VertexBuffer().SetLength(0);
    // The index buffer is always emptied, a vertex group's too.
    FData->IndexBuffer().SetLength(0);
    // Records that the data was emptied even if the definition stayed dynamic, so that switching
    // back restores it.
    FDataEmptied = true;
  } else if (LWasStatic || FDataEmptied) {
    // Also what was emptied while the definition stayed dynamic (one without geometry of
    // its own, as a vertex group's) comes back.
    LoadMeshDataFromDefinition(MeshDef(), FData.get());
    // Example: a vertex group whose definition never was static reloads when set dynamic after
    // having been emptied.
    FDataEmptied = false;
  }
  // Recurses over a copy of the list.
  for (TVantrelMesh* LMesh : std::vector<TVantrelMesh*>(FMeshes)) LMesh->SetIsStatic(AValue);
}

std::vector<TPoint3D> TVantrelMesh::GetCoordinates() const {
  std::vector<TPoint3D> LResult;
  // Empty when there is no mesh data or its vertex buffer has no position format.
  if (!FData || !FData->VertexBuffer().HasFormat(TVertexFormat::Vertex)) return LResult;
  const TVertexBuffer& LBuffer = FData->VertexBuffer();
  LResult.reserve(size_t(LBuffer.Length()));
  for (int I = 0; I < LBuffer.Length(); ++I) LResult.push_back(LBuffer.Vertices(I));
  return LResult;
}

void TVantrelMesh::SetCoordinates(const std::vector<TPoint3D>& AValue) {
  // An empty list changes nothing.
  if (AValue.empty()) return;
  TMeshDef* LDef = MeshDef();
  // Without a mesh definition nothing is written; the mesh is only repainted.
  if (!LDef) {
    Repaint();
    return;
  }
  TVertexBuffer& LBuffer = FData->VertexBuffer();
  // Maps an index of the incoming list to the buffer vertices made from it.
  const TVertexIndexMap& LMap = LDef->VertexIndexMap();
  // Where each coordinate goes, all checked before one is written.
  std::vector<std::pair<int, int>> LWrites;
  for (size_t I = 0; I < AValue.size(); ++I) {
    // A mapped index writes every vertex made from it; an unmapped one writes the vertex of the
    // same index.
    if (const std::vector<uint32_t>* LTargets = LMap.Find(static_cast<uint32_t>(I))) {
      for (uint32_t LTarget : *LTargets) LWrites.emplace_back(static_cast<int>(LTarget), static_cast<int>(I));
    } else {
      LWrites.emplace_back(static_cast<int>(I), static_cast<int>(I));
    }
  }
  // Every target is checked before any is written. Example: map 0 to {0, 5} with 2 values gives
  // writes (0,0), (5,0), (1,1); on a 4-vertex buffer vertex 5 raises and the buffer stays
  // untouched.
  for (const auto& [LVertex, LSource] : LWrites)
    if (LVertex < 0 || LVertex >= LBuffer.Length()) throw Exception(SInvalidVertexIndex);
  for (const auto& [LVertex, LSource] : LWrites) LBuffer.SetVertices(LVertex, AValue[size_t(LSource)]);
  // Marked stale so the next read recomputes the box.
  FData->BoundingBoxNeedsUpdate();
  Repaint();
}

void TVantrelMesh::SetVertices(const TVertexDataDictionary& AValue) {
  if (AValue.IsEmpty()) return;
  // Only the position of each entry is used; all keys are checked before any is written.
  TVertexBuffer& LBuffer = FData->VertexBuffer();
  for (const auto& LPair : AValue)
    if (LPair.Key < 0 || LPair.Key >= LBuffer.Length()) throw Exception(SInvalidVertexIndex);
  for (const auto& LPair : AValue) LBuffer.SetVertices(LPair.Key, LPair.Value.Position);
  FData->BoundingBoxNeedsUpdate();
  Repaint();
}

void TVantrelMesh::LoadMeshDataFromDefinition(TMeshDef* ADef, TMeshData* AData) {
  // Does nothing when either argument is null; the vertex group override adds the sharing.
  if (ADef && AData) ADef->ApplyToMeshData(AData);
}

TVantrelControl* TVantrelMesh::GetModel() {
  // A found model is cached, so later calls skip the walk.
  if (FModel) return FModel;
  TVantrelControl* LFound = nullptr;
  if (auto* LParent = dynamic_cast<TVantrelMesh*>(Parent())) {
    // Walks up through mesh parents until one implements the model interface; a non-mesh parent
    // stops the search.
    if (dynamic_cast<IVantrelMeshModel*>(LParent))
      LFound = LParent;
    else
      LFound = LParent->GetModel();
  }
  if (LFound) {
    FModel = LFound;
    // Free notification lets Notification clear the cache when the model goes; a failed search
    // caches nothing and is retried on the next call.
    FreeNotification(LFound);
  }
  return LFound;
}

IVantrelMeshModel* TVantrelMesh::ModelHooks() { return dynamic_cast<IVantrelMeshModel*>(GetModel()); }

void TVantrelMesh::GenerateVertexJoints(TControllerDef* AController, const TMatrix3D& ABindShapeMatrix) {
  // Joints are generated once; existing ones stay until ClearVertexJoints, and a controller
  // without a skin changes nothing.
  if (FVertexJoints || !AController || !AController->Skin()) return;
  FVertexJoints = AController->Skin()->GenerateVertexJoints(ABindShapeMatrix, MeshDef());
}

void TVantrelMesh::ClearVertexJoints() {
  // The joints are cleared before being released.
  if (FVertexJoints) FVertexJoints->Clear();
  FVertexJoints.reset();
}

TVertexBuffer* TVantrelMesh::CreateVertexBuffer() {
  // The caller owns the returned buffer.
  return new TVertexBuffer(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0,
                                          TVertexFormat::TexCoord0, TVertexFormat::BiNormal, TVertexFormat::Tangent});
}

// ---------------------------------------------------------------------------
// Instances and overviews.

TVantrelMeshInstance* TVantrelMesh::AddInstanceItem(const std::string& AName) {
  // The new item takes the given display name.
  auto* LItem = static_cast<TVantrelMeshInstance*>(FInstances->Add());
  LItem->SetDisplayName(AName);
  return LItem;
}

bool TVantrelMesh::DeleteInstance(int AIndex) {
  // Out-of-range indices return false without raising.
  if (AIndex < 0 || AIndex >= FInstances->Count()) return false;
  FInstances->Delete(AIndex);
  return true;
}

void TVantrelMesh::UpdateSubMeshInstanceCaches(const TMatrix3D& ABaseTransform,
                                               const std::vector<TMatrix3D>& AInstances) {
  // Passes the same base transform and instance list down the whole sub-tree.
  for (TVantrelMesh* LMesh : FMeshes) {
    LMesh->FInstances->UpdateInstanceCache(ABaseTransform, AInstances);
    LMesh->UpdateSubMeshInstanceCaches(ABaseTransform, AInstances);
  }
}

void TVantrelMesh::RefreshMaterialCollection() {
  if (!FMaterials) FMaterials.reset(New<TVantrelMeshMaterialCollection>(this, TVantrelMeshMaterialCollectionItem::ClassInfo()));
  // Cleared, then filled only when TryBeginUpdate succeeds; otherwise the collection stays empty
  // until the next refresh.
  FMaterials->Clear();
  if (FMaterials->TryBeginUpdate()) {
    TVantrelMeshMaterialCollection::Update(FMaterials.get(), this);
    FMaterials->EndUpdate();
  }
}

void TVantrelMesh::RefreshBehaviourCollection() {
  if (!FBehaviours)
    FBehaviours.reset(New<TVantrelMeshBehaviourCollection>(this, TVantrelMeshBehaviourCollectionItem::ClassInfo()));
  FBehaviours->Clear();
  if (FBehaviours->TryBeginUpdate()) {
    TVantrelMeshBehaviourCollection::Update(FBehaviours.get(), this);
    FBehaviours->EndUpdate();
  }
}

void TVantrelMesh::RefreshMeshCollection() {
  if (!FMeshCollection) FMeshCollection.reset(New<TVantrelMeshCollection>(this, TVantrelMeshCollectionItem::ClassInfo()));
  // Rebuilt from scratch, without an update bracket.
  FMeshCollection->Clear();
  TVantrelMeshCollection::Update(FMeshCollection.get(), this);
}

namespace {

// The mesh tree (the mesh first, then the sub-meshes in list order), without allocating:
// every component notification walks it.
template <class F>
void VisitTree(TVantrelMesh* AMesh, F& AVisit) {
  AVisit(AMesh);
  // Goes through the Meshes() accessor; each mesh is visited before its sub-meshes.
  for (TVantrelMesh* LMesh : AMesh->Meshes()) VisitTree(LMesh, AVisit);
}

// Whether the overview holds, in order, each distinct reference the tree yields (in the
// order the tree first yields it), and nothing else.
template <class TYield>
bool OverviewMatchesTree(TVantrelMesh* ARoot, const TCollection* AOverview, TYield AYield) {
  // Without an overview there is nothing to match, so the first call always builds it.
  if (!AOverview) return false;
  auto Held = [AOverview](int AIndex) { return static_cast<TVantrelOverviewItem*>(AOverview->Items(AIndex))->Reference(); };
  int LMatched = 0;
  bool LMatch = true;
  auto LTake = [&](TComponent* AReference) {
    // Null references are ignored, and nothing is looked at after the first mismatch.
    if (!AReference || !LMatch) return;
    // A reference met before is skipped. Example: the tree yields A, B, A, C and the overview
    // holds A, B, C: a match. Overview A, C fails at B; A, B, C, D fails because only 3 of 4 items
    // matched.
    for (int K = 0; K < LMatched; ++K)
      if (Held(K) == AReference) return;  // met before
    if (LMatched < AOverview->Count() && Held(LMatched) == AReference)
      ++LMatched;
    else
      LMatch = false;
  };
  auto LVisit = [&](TVantrelMesh* AMesh) { AYield(AMesh, LTake); };
  VisitTree(ARoot, LVisit);
  return LMatch && LMatched == AOverview->Count();
}

}  // namespace

void TVantrelMesh::RefreshCollections() {
  // The overviews are rebuilt only when the tree no longer matches them, and the sub-mesh
  // overview follows a mesh added or removed in place.
  FOverviewsStale = false;
  // The material overview follows each mesh's material source in tree order.
  if (!OverviewMatchesTree(this, FMaterials.get(), [](TVantrelMesh* AMesh, auto& ATake) { ATake(AMesh->FMaterialSource); }))
    RefreshMaterialCollection();
  // The behaviour overview follows the behaviours of each engine material source in tree order.
  if (!OverviewMatchesTree(this, FBehaviours.get(), [](TVantrelMesh* AMesh, auto& ATake) {
        if (IVantrelMeshMaterialSource* S = AMesh->EngineMaterialSource())
          for (TFmxObject* B : S->MaterialBehaviours()) ATake(B);
      }))
    RefreshBehaviourCollection();
  SyncMeshCollection();
}

void TVantrelMesh::SyncMeshCollection() {
  TVantrelMeshCollection* C = FMeshCollection.get();
  // A missing collection, or one in the middle of an update, is rebuilt in full.
  if (!C || C->Updating() > 0) {
    RefreshMeshCollection();
    return;
  }
  const int LHeld = C->Count();
  const int LMeshes = static_cast<int>(FMeshes.size());
  int I = 0;
  while (I < LHeld && I < LMeshes && C->Items(I)->Mesh() == FMeshes[size_t(I)]) ++I;
  // Same items in the same order: nothing to do.
  if (I == LHeld && I == LMeshes) return;
  // Example: held [A] and meshes [A, B, C]: B and C are appended.
  if (I == LHeld) {
    // Meshes appended: the items a rebuild would add after the ones held.
    C->BeginUpdate();
    for (int K = I; K < LMeshes; ++K) C->AddReference(FMeshes[size_t(K)]);
    C->EndUpdate();
    return;
  }
  if (LHeld == LMeshes + 1) {
    // Compares held items shifted by one. Example: held [A, B, C], meshes [A, C]: I = 1, item 2 is
    // C, so item 1 is deleted.
    int J = I;
    while (J < LMeshes && C->Items(J + 1)->Mesh() == FMeshes[size_t(J)]) ++J;
    if (J == LMeshes) {
      C->Delete(I);  // one mesh gone
      return;
    }
  }
  // Any other change, such as a reorder or several removals, rebuilds the whole collection.
  RefreshMeshCollection();
}

// ---------------------------------------------------------------------------
// Bounding boxes and picking.

TMatrix3D TVantrelMesh::GetMeshMatrix() {
  TBoundingBox B;
  // Resize ends at the identity either way: either the box fails the test below, or the switch has
  // no case for it and S, T1 and T2 keep their neutral values.
  if (FWrapMode == TMeshWrapMode::Resize) {
    B = TBoundingBox::Empty();
  } else if (auto* LDef = dynamic_cast<TCustomMeshDef*>(Def()); LDef && LDef->IsStatic()) {
    // A static mesh takes its box from the definition, since its mesh data may have been emptied.
    B = LDef->GetBoundingBox();
    // The box moves towards +Y by half its height: Top -1 and Bottom 1 become 0 and 2. Only Fit
    // and Stretch read the box's position.
    const float LHalf = B.Height() / 2;
    B.Top += LHalf;
    B.Bottom += LHalf;
  } else {
    B = FData->BoundingBox();
  }
  // An inverted box gives the identity.
  if (B.Left > B.Right || B.Top > B.Bottom || B.Near > B.Far) return TMatrix3D::Identity;
  const float W = Width(), H = Height(), D = Depth();
  TPoint3D S(1, 1, 1), T1, T2;
  switch (FWrapMode) {
    case TMeshWrapMode::Original:
      // Scales the geometry by the control's size: the unit cube becomes a box of W by H by D.
      S = {W, H, D};
      break;
    case TMeshWrapMode::Fit: {
      // Under a mesh parent, the parent's whole unwrapped box is used, so the sub-meshes share one
      // scale.
      if (auto* LParent = dynamic_cast<TVantrelMesh*>(Parent())) B = LParent->GetUnwrappedBoundingBox();
      const TBoundingBox LTarget(TPoint3D(-W / 2, -H / 2, -D / 2), TPoint3D(W / 2, H / 2, D / 2));
      float R = 1;
      TBoundingBox F = B;
      if (LTarget.Width() > 0 && LTarget.Height() > 0 && LTarget.Depth() > 0) {
        // Example: B of 4 x 2 x 2 and a target of 2 x 2 x 2 give R = 2, scale 0.5, and a fitted
        // box from (-1, -0.5, -0.5) to (1, 0.5, 0.5).
        R = std::max({B.Width() / LTarget.Width(), B.Height() / LTarget.Height(), B.Depth() / LTarget.Depth()});
        // A zero, negative, NaN or infinite ratio gives the identity.
        if (!(R > 0) || !std::isfinite(R)) return TMatrix3D::Identity;
        const TPoint3D LHalf(B.Width() / R / 2, B.Height() / R / 2, B.Depth() / R / 2);
        const TPoint3D LCenter = LTarget.CenterPoint();
        F = TBoundingBox(LCenter - LHalf, LCenter + LHalf);
      }
      // B's near corner goes to the origin, is scaled, then moved to the fitted box's near corner;
      // with a flat target, R stays 1 and F equals B.
      S = {1 / R, 1 / R, 1 / R};
      T1 = -B.TopLeftNear();
      T2 = F.TopLeftNear();
      break;
    }
    case TMeshWrapMode::Stretch: {
      // Axes thinner than 0.0001 keep a scale of 1; the others stretch so the box fills W by H by
      // D centred on the origin.
      if (B.Width() > 0.0001f) S.X = W / B.Width();
      if (B.Height() > 0.0001f) S.Y = H / B.Height();
      if (B.Depth() > 0.0001f) S.Z = D / B.Depth();
      T1 = -B.TopLeftNear();
      T2 = {-W / 2, -H / 2, -D / 2};
      break;
    }
    default:
      break;
  }
  // Row vectors apply the matrices left to right: T1, then the scale, then T2.
  return TMatrix3D::CreateTranslation(T1) * TMatrix3D::CreateScaling(S) * TMatrix3D::CreateTranslation(T2);
}

TBoundingBox TVantrelMesh::GetBoundingBox() {
  // Own box first, taken through the mesh matrix; each sub-mesh's box then goes through its
  // absolute matrix and this mesh's inverse, so the union is in this mesh's local space.
  TBoundingBox LBox;
  if (auto* LDef = dynamic_cast<TCustomMeshDef*>(Def()))
    LBox = LDef->GetBoundingBox();
  else
    LBox = FData->BoundingBox().Normalize();
  // Empty boxes give way in the union, so an empty sub-mesh does not pull the box towards its
  // origin.
  LBox = TransformBoundingBox(LBox, GetMeshMatrix());
  // Each sub-mesh's box in its own space, brought into this one.
  for (TVantrelMesh* LMesh : FMeshes)
    LBox = UniteBoxes(LBox, TransformBoundingBox(LMesh->GetBoundingBox(), LMesh->AbsoluteMatrix() * InvAbsoluteMatrix()));
  return LBox;
}

TBoundingBox TVantrelMesh::GetUnwrappedBoundingBox() {
  TBoundingBox LBox;
  // Raw geometry boxes: no mesh matrix and no sub-mesh transforms are applied.
  if (auto* LDef = dynamic_cast<TCustomMeshDef*>(Def()))
    LBox = LDef->GetBoundingBox();
  else
    LBox = FData->BoundingBox();
  // Sub-mesh boxes are added without any transform.
  for (TVantrelMesh* LMesh : FMeshes) LBox = UniteBoxes(LBox, LMesh->GetUnwrappedBoundingBox());
  return LBox;
}

bool TVantrelMesh::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection,
                                    TPoint3D& ANormal) {
  // Defaults returned when nothing is hit.
  AIntersection = TPoint3D::Zero;
  ANormal = TPoint3D(0, -1, 0);
  bool LResult = false;
  // Hits farther than 1,000,000 units from the ray's start are ignored; nearer ones replace
  // farther ones.
  float LBest = 1000000.0f;
  const TMatrix3D& LAbsolute = AbsoluteMatrix();
  // The ray arrives in this mesh's local space and is compared in world space.
  const TPoint3D LWorldPos = ARayPos * LAbsolute;
  const TPoint3D LWorldDir = TransformDirection(ARayDir, LAbsolute);
  auto Take = [&](const TPoint3D& AHit, const TPoint3D& ANormalAtHit) {
    // Hits from the sub-meshes and from this mesh are all ranked by world distance.
    const float LDistance = LWorldPos.Distance(AHit);
    if (LDistance >= LBest) return;
    LBest = LDistance;
    AIntersection = AHit;
    ANormal = ANormalAtHit;
    LResult = true;
  };
  for (TVantrelMesh* LMesh : FMeshes) {
    // Sub-meshes with hit testing off are skipped.
    if (!LMesh->HitTest()) continue;
    // Each sub-mesh gets the ray in its own local space and answers with a world-space hit.
    TPoint3D LHit, LNormal;
    // The ray in the sub-mesh's own space.
    if (LMesh->RayCastIntersect(LWorldPos * LMesh->InvAbsoluteMatrix(),
                                TransformDirection(LWorldDir, LMesh->InvAbsoluteMatrix()), LHit, LNormal))
      Take(LHit, LNormal);
  }
  if (TMeshDef* LDef = MeshDef()) {
    TPoint3D LHit, LNormal;
    // The definition intersects the local ray with both matrices given.
    if (LDef->RayCastIntersect(ARayPos, ARayDir, GetMeshMatrix(), LAbsolute, LHit, LNormal)) Take(LHit, LNormal);
  } else {
    const TMatrix3D LMeshMatrix = GetMeshMatrix();
    // Without a mesh definition, the ray is brought into the mesh data's space through the inverse
    // mesh matrix.
    const TMatrix3D LToData = LMeshMatrix.Inverse();
    TPoint3D LHit;
    if (FData->RayCastIntersect(1, 1, 1, ARayPos * LToData, TransformDirection(ARayDir, LToData), LHit)) {
      // The hit returns to world space through the mesh matrix, then the absolute matrix.
      const TPoint3D LWorldHit = LHit * LMeshMatrix * LAbsolute;
      // The normal stands in as the direction from the hit back to the ray's start.
      Take(LWorldHit, (LWorldPos - LWorldHit).Normalize());
    }
  }
  return LResult;
}

bool TVantrelMesh::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection) {
  TPoint3D LNormal;
  if (!RayCastIntersect(ARayPos, ARayDir, AIntersection, LNormal)) return false;
  // Same search, with the hit turned back into this mesh's local space.
  AIntersection = AIntersection * InvAbsoluteMatrix();
  return true;
}

// ---------------------------------------------------------------------------
// Drawing.

void TVantrelMesh::Render() {
  TContext3D* LContext = Context();
  // Nothing is drawn without a valid context; any other context kind raises through
  // RaiseInvalidCast.
  if (!LContext || !LContext->Valid()) return;
  auto* LEngine = dynamic_cast<TVantrelContext*>(LContext);
  if (!LEngine) RaiseInvalidCast();
  IVantrelMeshModel* LModel = ModelHooks();
  const bool LIsModel = dynamic_cast<IVantrelMeshModel*>(this) != nullptr;
  // ModelHooks has just cached any model in FModel, so at design time the box is drawn for model
  // meshes and for meshes outside any model.
  if (IsDesigning() && (LIsModel || !FModel)) {
    const TBoundingBox LBox = GetBoundingBox();
    LContext->DrawCube(LBox.CenterPoint(), TPoint3D(LBox.Width(), LBox.Height(), LBox.Depth()), 1.0f,
                       IsFocused() ? FocusedDesignBoxColor : DesignBoxColor);
  }
  TMeshDef* LDef = MeshDef();
  // A definition that renders by vertex groups leaves the drawing to them.
  if (!LDef || LDef->RenderByVertexGroups()) return;
  try {
    // The buffers to draw from: the model's baked frame while its animation has one, else
    // a static definition's own GPU buffers.
    bool LChosen = false;
    if (LModel && LDef->Model()) {
      TCustomMeshBufferObject* LFrame = nullptr;
      // A cached frame is taken only when the model reports one for this definition.
      if (LModel->GetCurrentCachedFrame(LDef, LFrame) && LFrame) {
        LEngine->SetCurrentCache(dynamic_cast<TMeshBufferObject*>(LFrame));
        LChosen = true;
      }
    }
    // Without a frame, a static definition draws from its own buffer object.
    if (!LChosen && LDef->IsStatic())
      LEngine->SetCurrentCache(dynamic_cast<TMeshBufferObject*>(LDef->BufferObject()));
    // The base class renders first; a model mesh then stops, clearing the cache it may have set.
    TVantrelTransform::Render();
    if (LIsModel) {
      LEngine->SetCurrentCache(nullptr);
      return;
    }
    DrawMesh(*LEngine);
  } catch (const Exception& E) {
    // On failure the cache and instances are cleared, so the next draw starts clean.
    LEngine->SetCurrentCache(nullptr);
    LEngine->UnsetInstances();
    throw Exception(Format(SRenderFailed, E.Message()));
  }
}

void TVantrelMesh::DrawMesh(TContext3D& AContext) {
  auto& LEngine = static_cast<TVantrelContext&>(AContext);
  TMeshDef* LDef = MeshDef();
  // The definition's face orientation sets which faces the context draws.
  switch (LDef->FaceOrientation()) {
    case TFaceOrientation::FrontFace:
      AContext.SetContextState(csFrontFace);
      break;
    case TFaceOrientation::BackFace:
      AContext.SetContextState(csBackFace);
      break;
    case TFaceOrientation::TwoFace:
      AContext.SetContextState(csAllFace);
      break;
  }
  // Flat shading is switched on only for this draw and switched back on both the normal and the
  // failure path.
  if (FFlatShading) LEngine.SetFlatShading();
  try {
    AContext.SetMatrix(GetMeshMatrix() * AbsoluteMatrix());
    TMaterial* LMaterial = TMaterialSource::ValidMaterial(MaterialSource());
    try {
      TMatrix3D* LInstances = FInstances->CachedInstancesPtr();
      // Slot 0 of the cached instance array always receives the current matrix; the cache must
      // hold at least one slot.
      LInstances[0] = AContext.CurrentMatrix();
      LEngine.SetInstances(FInstances->CachedInstancesCount(), LInstances);
      // A static mesh keeps no geometry of its own: the definition's buffers describe what
      // the GPU copy holds.
      const TVertexBuffer& LOwnVertices = FData->VertexBuffer();
      // Own data is drawn when both buffers hold something; otherwise the definition's buffers are
      // drawn only while a cache is set, as for a static definition or a cached frame.
      if (LOwnVertices.Length() > 0 && FData->IndexBuffer().Length() > 0) {
        FData->Render(AContext, LMaterial, AbsoluteOpacity());
      } else if (LEngine.CurrentCache() && LDef->GetVertexSource() && LDef->GetIndexSource()) {
        AContext.DrawTriangles(*LDef->GetVertexSource(), *LDef->GetIndexSource(), LMaterial, AbsoluteOpacity());
      }
    } catch (const Exception& E) {
      // The message names the mesh, then gives the original error.
      throw Exception(Format(SRenderObjectFailed, Name(), E.Message()));
    }
  } catch (...) {
    if (FFlatShading) LEngine.SetSmoothShading();
    throw;
  }
  // The cache and instances are cleared after every successful draw too.
  if (FFlatShading) LEngine.SetSmoothShading();
  // Nothing drawn leaves nothing behind for the next draw.
  LEngine.SetCurrentCache(nullptr);
  LEngine.UnsetInstances();
}

void TVantrelMesh::RenderDebugLines(TObject* ASender, TContext3D* AContext) {
  (void)ASender;
  if (!AContext) return;
  const TVertexBuffer* LVertices = &FData->VertexBuffer();
  const TIndexBuffer* LIndices = &FData->IndexBuffer();
  // A static definition's buffers replace the mesh data, which was emptied.
  if (TMeshDef* LDef = MeshDef(); LDef && LDef->IsStatic()) {
    LVertices = LDef->GetVertexSource();
    LIndices = LDef->GetIndexSource();
  }
  // Missing or empty buffers draw nothing.
  if (!LVertices || !LIndices || LVertices->Length() == 0 || LIndices->Length() == 0) return;
  IVantrelMeshModel* LModel = ModelHooks();
  auto* LModelMesh = dynamic_cast<TVantrelMesh*>(GetModel());
  bool LShowNormals = FShowNormals;
  TAlphaColor LNormalColor = FNormalsColor;
  // Lines are drawn in the mesh data's space, as DrawMesh draws the triangles.
  AContext->SetMatrix(GetMeshMatrix() * AbsoluteMatrix());
  // Inside a model, the model's normal settings replace the mesh's own, and a wireframe is drawn
  // only when the model asks for one.
  if (LModel && LModelMesh) {
    if (LModel->Wireframe())
      AContext->DrawLines(*LVertices, *LIndices, TMaterialSource::ValidMaterial(LModel->WireframeMaterial()), 1.0f);
    LShowNormals = LModelMesh->ShowNormals();
    LNormalColor = LModelMesh->NormalsColor();
  }
  // Nothing is drawn without the flag or without normals in the buffer; below, a colour of
  // 0xFF112233 gives tangent lines of 0xFF332211.
  if (!LShowNormals || !LVertices->HasFormat(TVertexFormat::Normal)) return;
  // The tangent lines in the mesh's own colour with red and blue exchanged.
  const TAlphaColor LTangentColor =
      (FNormalsColor & 0xFF00FF00u) | ((FNormalsColor & 0x00FF0000u) >> 16) | ((FNormalsColor & 0x000000FFu) << 16);
  // Tangent lines are drawn only when the buffer has tangents.
  const bool LTangents = LVertices->HasFormat(TVertexFormat::Tangent);
  for (int I = 0; I < LVertices->Length(); ++I) {
    const TPoint3D P = LVertices->Vertices(I);
    AContext->DrawLine(P, P + LVertices->Normals(I) * NormalLineLength, 1.0f, LNormalColor);
    if (LTangents) AContext->DrawLine(P, P + LVertices->Tangents(I) * NormalLineLength, 1.0f, LTangentColor);
  }
}

// ---------------------------------------------------------------------------
// Definitions.

void TVantrelMesh::LoadFromDefinition(TCustomDef* ADef) {
  if (!ADef) return;
  try {
    // Everything that can be refused is refused before the mesh changes.
    auto* LTransformDef = dynamic_cast<TTransformDef*>(ADef);
    // The validation phase: kind, hierarchy, name and indices are all checked before the mesh
    // changes.
    if (!LTransformDef) throw Exception(SNoTransformDef);
    auto* LDef = dynamic_cast<TMeshDef*>(ADef);
    if (!LDef) RaiseInvalidCast();
    CheckDefinitionHierarchy(LDef, false);
    if (QualifiedName().empty()) CheckQualifiedName(LDef->Id());
    if (dynamic_cast<TVantrelVertexGroup*>(this)) {
      // The group shares the vertices of the mesh it is placed under.
      auto* LParent = dynamic_cast<TVantrelMesh*>(Parent());
      // A vertex group's indices are bounded by its parent's definition's vertex count or, when
      // the parent has no mesh definition, by the parent's own data.
      if (!LParent) throw Exception(Format(SNoParentMesh, LDef->Id()));
      const auto* LParentDef = dynamic_cast<const TCustomMeshDef*>(LParent->Def());
      CheckIndices(LDef, LParentDef ? VertexCountOf(LParentDef) : LParent->MeshData()->VertexBuffer().Length());
    } else if (!dynamic_cast<TVertexGroupDef*>(LDef)) {
      // A vertex-group definition loaded into a plain mesh skips the index check.
      CheckMeshIndices(LDef, nullptr);
    }

    TVantrelTransform::LoadFromDefinition(ADef);
    if (QualifiedName().empty()) SetQualifiedName(LDef->Id());
    SetName(LDef->GetQualifiedComponentName());
    LDef->IncCopyCount();
    // A static definition keeps its geometry in GPU buffers, so the mesh data is left as it is.
    if (!LDef->IsStatic()) LoadMeshDataFromDefinition(LDef, FData.get());
    ApplyLocalMatrix(this, LDef->Transform(), true, true, true, false);
    // Children load after this mesh's own data, which a vertex-group child shares and checks
    // against.
    LoadChildrenFromDefinition(LDef);
    if (TMaterialRefDef* LReference = LDef->Material()) {
      if (MaterialFactory) {
        TMaterialSource* LSource = nullptr;
        // The factory runs on the main thread through TThread::Synchronize and blocks until done,
        // so capturing by reference holds.
        TThread::Synchronize(nullptr, [&] { LSource = MaterialFactory(this, LDef->Model(), LReference); });
        if (LSource) SetMaterialSource(LSource);
      }
      if (TMaterialDef* LMaterial = LReference->Reference()) {
        // A material that uses opacity makes the mesh translucent; one that does not makes a
        // non-opaque mesh opaque again.
        if (LMaterial->UseOpacity) {
          SetOpaque(false);
          SetOpacity(LMaterial->Opacity);
        } else if (!Opaque()) {
          SetOpaque(true);
        }
        if (LMaterial->DoubleSided) {
          // The definition's face orientation changes too, so other meshes sharing the definition
          // draw both sides as well.
          LDef->SetFaceOrientation(TFaceOrientation::TwoFace);
          SetTwoSide(true);
        }
      }
    }
    OverviewsChanged();
  } catch (const Exception& E) {
    // Any Exception is raised again with the method's name in front.
    throw Exception(Format(SLoadFailed, E.Message()));
  }
}

void TVantrelMesh::ApplyDefinitionProperties(TTransformDef* ADef) {
  TVantrelTransform::ApplyDefinitionProperties(ADef);
  auto* LDef = dynamic_cast<TMeshDef*>(ADef);
  if (!LDef) RaiseInvalidCast();
  // Each property is read by name and applied only when present; the names match what
  // StoreToDefinition writes.
  const TProperties& P = ADef->Properties();
  // The wrap mode is stored as a 32-bit integer.
  if (const TValue* V = P.Find(std::string_view("WrapMode"))) SetWrapMode(static_cast<TMeshWrapMode>(V->AsType<int32_t>()));
  // The normals are worked out again only for a shading the mesh does not have yet: a
  // stored flag that changes nothing keeps the definition's own normals.
  if (const TValue* V = P.Find(std::string_view("FlatShading")); V && V->AsType<bool>() != FFlatShading)
    SetFlatShading(V->AsType<bool>());
  // Flag and colour are copied as stored, without repainting.
  if (const TValue* V = P.Find(std::string_view("ShowNormals"))) FShowNormals = V->AsType<bool>();
  if (const TValue* V = P.Find(std::string_view("NormalsColor"))) FNormalsColor = V->AsType<TAlphaColorF>().ToAlphaColor();
  // Instances are replaced only when the definition has some; an empty list keeps the current
  // ones.
  if (LDef->Instances().Count() > 0) {
    ClearInstances();
    for (int I = 0; I < LDef->Instances().Count(); ++I) {
      const TMeshInstanceDef* LInstance = LDef->Instances().Items(I);
      TVantrelMeshInstance* LItem = AddInstanceItem(LInstance->Id());
      LItem->Position()->SetPoint(LInstance->Position);
      LItem->Scale()->SetPoint(LInstance->Scale);
      LItem->RotationCenter()->SetPoint(LInstance->RotationCenter);
      LItem->RotationAngle()->SetPoint(LInstance->RotationAngle);
    }
  }
}

void TVantrelMesh::LoadChildrenFromDefinition(TCustomDef* ADef) { BuildChildrenFromDefinition(this, ADef, false); }

void BuildChildrenFromDefinition(TVantrelControl* AParent, TCustomDef* ADef, bool AUnderSegment) {
  auto* LDef = dynamic_cast<TTransformDef*>(ADef);
  // A definition that is no transform, or has no child list, builds nothing.
  if (!LDef || !LDef->Children()) return;
  const int LCount = LDef->ChildCount();
  std::vector<TComponent*> LCreated;
  try {
    for (int I = 0; I < LCount; ++I) {
      TTransformDef* LChild = LDef->Children()->Items(I);
      TVantrelControl* LControl = nullptr;
      // The control class follows the child's kind; vertex groups are tested before meshes, as a
      // vertex-group definition also passes the mesh test.
      if (dynamic_cast<TVertexGroupDef*>(LChild))
        LControl = New<TVantrelVertexGroup>(static_cast<TComponent*>(AParent));
      else if (dynamic_cast<TMeshDef*>(LChild))
        LControl = New<TVantrelMesh>(static_cast<TComponent*>(AParent));
      else if (dynamic_cast<TSegmentDef*>(LChild))
        LControl = New<TVantrelSegment>(static_cast<TComponent*>(AParent));
      else if (!AUnderSegment && dynamic_cast<TGroupDef*>(LChild))
        LControl = New<TVantrelGroup>(static_cast<TComponent*>(AParent));
      else
        throw Exception(Format(SNotSupportedInHierarchy, LChild->ClassName()));
      LCreated.push_back(LControl);
      // Built controls are not streamed with their owner.
      LControl->SetStored(false);
      // A mesh parent takes a mesh child into its sub-mesh list here.
      LControl->SetParent(AParent);
      // The parent is set before loading, as a vertex group's load needs its Parent().
      LControl->LoadFromDefinition(LChild);
    }
  } catch (...) {
    // No half-built hierarchy stays behind.
    for (auto LIt = LCreated.rbegin(); LIt != LCreated.rend(); ++LIt) (*LIt)->Free();
    // Controls already created are freed in reverse order of creation before the exception travels
    // on.
    throw;
  }
}

void TVantrelMesh::StoreToDefinition(TCustomDef* ADef) {
  auto* LDef = dynamic_cast<TMeshDef*>(ADef);
  // A definition that is no mesh definition raises through RaiseInvalidCast before anything is
  // written.
  if (!LDef) RaiseInvalidCast();
  TVantrelTransform::StoreToDefinition(ADef);
  // The definition's instance list is cleared and refilled from the current instances.
  LDef->Instances().Clear();
  for (int I = 0; I < FInstances->Count(); ++I) {
    const TVantrelMeshInstance* LItem = FInstances->Items(I);
    auto* LInstance = new TMeshInstanceDef(LDef);
    LInstance->SetId(LItem->DisplayName());
    LInstance->Position = LItem->Position()->Point();
    LInstance->Scale = LItem->Scale()->Point();
    LInstance->RotationAngle = LItem->RotationAngle()->Point();
    LInstance->RotationCenter = LItem->RotationCenter()->Point();
    LDef->Instances().Add(LInstance);
  }
  TProperties& P = LDef->Properties();
  P.AddOrSetValue("WrapMode", TValue::From(static_cast<int32_t>(FWrapMode)));
  P.AddOrSetValue("FlatShading", TValue::From(FFlatShading));
  P.AddOrSetValue("ShowNormals", TValue::From(FShowNormals));
  // The colour is stored as a float colour, matching how ApplyDefinitionProperties reads it.
  P.AddOrSetValue("NormalsColor", TValue::From(TAlphaColorF::Create(FNormalsColor)));
}

void TVantrelMesh::FieldsDuplicated(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  TVantrelTransform::FieldsDuplicated(ASource, ADuplicator);
  auto* LSource = dynamic_cast<TVantrelMesh*>(ASource);
  // The definition field was copied from a source that draws its own geometry: the copy
  // goes back to its own definition, with the source's geometry and static state.
  if (!LSource || !FOwnGeometryDef || !LSource->FOwnGeometryDef || LSource->Def() != LSource->FOwnGeometryDef)
    return;
  // Example: a copied cube shows its own definition again, filled with the source's geometry
  // instead of sharing the source's.
  SetDef(FOwnGeometryDef);
  TMeshDef* LFrom = LSource->FOwnGeometryDef;
  LFrom->ApplyToMeshDef(FOwnGeometryDef, {});
  // The copy takes the source's static state after the geometry is copied.
  FOwnGeometryDef->SetIsStatic(LFrom->IsStatic());
}

void TVantrelMesh::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  TVantrelTransform::DoDuplicate(ASource, ADuplicator);
  auto* LSource = dynamic_cast<TVantrelMesh*>(ASource);
  // A source that is no mesh raises through RaiseInvalidCast.
  if (!LSource) RaiseInvalidCast();
  SetDef(Def());
  if (dynamic_cast<TVantrelMesh*>(Parent())) {
    // Under a mesh parent, the copy joins that parent's list through the usual path.
    AttachToParentMesh();
  } else if (auto* LOwner = dynamic_cast<TVantrelMesh*>(Owner());
             LOwner && std::find(LOwner->FMeshes.begin(), LOwner->FMeshes.end(), this) == LOwner->FMeshes.end()) {
    // With only a mesh owner, the copy joins the owner's list directly, without marking overviews.
    LOwner->FMeshes.push_back(this);
  }
  // References copied as plain fields: the copy asks to hear when they go away, as a set
  // reference would have.
  if (FMaterialSource) FreeNotification(FMaterialSource);
  // The model reference asks for free notification the same way as the material source.
  if (FModel) FreeNotification(FModel);
  // The source's mesh data is assigned to the copy's.
  FData->Assign(LSource->FData.get());
  // The source's own debug-lines handler would draw the source: the copy gets its own.
  if (const auto* LHandler = LSource->OnRender.target<TDebugLinesHandler>(); LHandler && LHandler->Mesh == LSource)
    InstallDebugLines();
  // Marked stale so the copy's overviews are rebuilt on first use.
  OverviewsChanged();
}

// ---------------------------------------------------------------------------
// TVantrelVertexGroup

TClass TVantrelVertexGroup::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelVertexGroup>("TVantrelVertexGroup", "Vantrel.Mesh", TVantrelMesh::ClassInfo()).Build();
  return LInfo;
}

void TVantrelVertexGroup::Construct(TComponent* AOwner) {
  TVantrelMesh::Construct(AOwner);
  // The data's own vertex buffer object is kept, so the destructor can restore it after sharing
  // the parent's.
  FStoredVertexBuffer = MeshData()->VertexBufferObject();
}

TVantrelVertexGroup::~TVantrelVertexGroup() {
  // Restored before the mesh data goes with the rest of the mesh.
  if (TMeshData* LData = MeshData()) LData->RestoreVertexBuffer(std::move(FStoredVertexBuffer));
}

void TVantrelVertexGroup::LoadMeshDataFromDefinition(TMeshDef* ADef, TMeshData* AData) {
  // The base load runs first; its vertex buffer is then replaced by the parent's.
  TVantrelMesh::LoadMeshDataFromDefinition(ADef, AData);
  if (!AData) return;
  // A group without a parent raises; one whose parent is no mesh raises through RaiseInvalidCast.
  if (!Parent()) throw Exception(Format(SNoParentMesh, Name()));
  auto* LParent = dynamic_cast<TVantrelMesh*>(Parent());
  if (!LParent) RaiseInvalidCast();
  // The parent's vertices themselves, not a copy: the group draws what the parent holds.
  AData->ShareVertexBuffer(LParent->MeshData());
  // The box is marked stale after the shared vertices replace the loaded ones.
  AData->BoundingBoxNeedsUpdate();
}

void TVantrelVertexGroup::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  TVantrelMesh::DoDuplicate(ASource, ADuplicator);
  auto* LSource = dynamic_cast<TVantrelVertexGroup*>(ASource);
  // Only a source that shares its parent's vertices makes the copy share too.
  if (!LSource || !LSource->MeshData()->SharesVertexBuffer()) return;
  // The copy draws its own parent's vertices, as the source draws its parent's.
  if (auto* LParent = dynamic_cast<TVantrelMesh*>(Parent())) MeshData()->ShareVertexBuffer(LParent->MeshData());
}

// ---------------------------------------------------------------------------

TMeshData* GetMeshDataOf(TCustomMesh* AMesh) { return AMesh ? AMesh->Data() : nullptr; }

// A null mesh gives the identity.
TMatrix3D GetMeshMatrixOf(TCustomMesh* AMesh) { return AMesh ? AMesh->GetMeshMatrix() : TMatrix3D::Identity; }

TFmxObject* FindAncestorOfClass(const TFmxObject* AObject, TClass AClass) {
  if (!AObject || !AClass) return nullptr;
  // Starts at the parent: the object itself is never tested.
  for (TFmxObject* LObject = AObject->Parent(); LObject; LObject = LObject->Parent())
    if (LObject->InheritsFrom(AClass)) return LObject;
  return nullptr;
}

TFmxObject* FindAncestorViewport(const TFmxObject* AObject) {
  // Looked up by registered name; when it is not registered the result is null.
  TClass LViewport = GetClass("Vantrel.Viewport.TVantrelViewport");
  return LViewport ? FindAncestorOfClass(AObject, LViewport) : nullptr;
}

// Mesh first, then vertex group; FinalizeMesh unregisters in the reverse order.
void InitializeMesh() { RegisterClasses({TVantrelMesh::ClassInfo(), TVantrelVertexGroup::ClassInfo()}); }

void FinalizeMesh() {
  UnRegisterClass(TVantrelVertexGroup::ClassInfo());
  UnRegisterClass(TVantrelMesh::ClassInfo());
}

}  // namespace vantrel
