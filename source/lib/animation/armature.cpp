/*
 * Skins meshes with joint hierarchies. Loading an armature definition creates its joint
 * components, either one root joint or the skeleton roots each controller names, and maps joint
 * definitions to joints. It registers each controller's target meshes and fills their vertex-joint
 * weights. Each render, AnimateSkin checks the model's current animation, prepares the joints'
 * matrices for the step and has SkinMesh write new positions into every registered mesh's vertex
 * buffer. SkinMesh reads a flattened, cached form of each mesh's vertex-joint list, rebuilt when
 * the list's version, its controller or the joint map version changes. Free notifications drop
 * freed meshes together with their cached skins, and freed skeleton roots.
 */
#include "lib/animation/armature.h"

#include <algorithm>
#include <cstring>

#include "lib/animation/animation.h"
#include "lib/animation/joint.h"
#include "lib/defs/def_types.h"
#include "lib/defs/def_types_utils.h"
#include "lib/formats/model.h"
#include "lib/scene/mesh.h"
#include "platform/rtl/log.h"

namespace vantrel {

// Shared by all armatures; each construction takes the next value with an atomic add, so two
// armatures never get the same index, even when built on different threads.
std::atomic<int> ArmatureCounter{0};

// A mesh's vertex-joint list flattened for the skinning loop: per vertex its bind
// position, the share of weight no joint takes, and a run of (joint number, weight)
// pairs; the joints by number. Made again when the list or any of its records, the
// controller or the joint map changes.
struct TVantrelArmature::TCompiledSkin {
  struct TVertex {
    TPoint3D Position;
    // A vertex with no joint records keeps the whole of its bind position.
    float Rest = 1;
    // First and Count pick this vertex's run out of JointOf and WeightOf.
    uint32_t First = 0;
    uint32_t Count = 0;
  };
  TVantrelMesh* Mesh = nullptr;
  uint64_t ListVersion = 0;
  const TControllerDef* Controller = nullptr;
  uint64_t MapVersion = ~uint64_t(0);
  std::vector<TVantrelJoint*> Joints;
  std::vector<TVertex> Vertices;
  std::vector<uint32_t> JointOf;
  std::vector<float> WeightOf;
  // The joints' skinning matrices of the current pass, by joint number.
  std::vector<TMatrix3D> Matrices;
  // Set after the first length-mismatch warning, so each compiled skin logs it once.
  bool SizeWarned = false;
};

namespace {

// The weights add up as the joints are taken in order, in double precision and stored
// in single precision after each step.
float AddWeight(float ASum, float AWeight) { return float(double(ASum) + AWeight); }

}  // namespace

TClass TVantrelArmature::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelArmature>("TVantrelArmature", "Vantrel.Armature", TVantrelTransform::ClassInfo()).Build();
  return LInfo;
}

void TVantrelArmature::Construct(TComponent* AOwner) {
  TVantrelTransform::Construct(AOwner);
  // Frustum culling is switched off for the armature.
  SetFrustumCullingCheck(false);
  ArmatureIndex = ArmatureCounter.fetch_add(1);
}

TVantrelArmature::TVantrelArmature() = default;
TVantrelArmature::~TVantrelArmature() = default;

void TVantrelArmature::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelTransform::Notification(AComponent, AOperation);
  if (AOperation != opRemove || !AComponent) return;
  // Only a freed mesh that was registered drops its compiled skins; a freed skeleton root is
  // removed from FSkeletons in the next step.
  if (std::erase(FMeshes, static_cast<TVantrelMesh*>(dynamic_cast<TVantrelMesh*>(AComponent))) > 0)
    std::erase_if(FCompiledSkins, [AComponent](const auto& LSkin) { return LSkin->Mesh == AComponent; });
  std::erase(FSkeletons, static_cast<TVantrelTransform*>(dynamic_cast<TVantrelTransform*>(AComponent)));
}

void TVantrelArmature::AddSkeleton(TVantrelTransform* ARoot) {
  // No duplicate check; DoDuplicate checks before adding.
  FSkeletons.push_back(ARoot);
  FreeNotification(ARoot);
}

void TVantrelArmature::AddMesh(TVantrelMesh* AMesh) {
  FMeshes.push_back(AMesh);
  FreeNotification(AMesh);
}

// True as soon as any joint root shows its joint; roots that are not joints are ignored.
bool TVantrelArmature::ShowJoints() const {
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot); LJoint && LJoint->ShowJoint()) return true;
  return false;
}

void TVantrelArmature::SetShowJoints(bool AValue) {
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot)) LJoint->SetShowJoint(AValue);
}

// Reads the colour of the first joint root; with none, a fixed colour is returned.
TAlphaColor TVantrelArmature::JointsRenderColor() const {
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot)) return LJoint->JointRenderColor();
  return 0xFFFFFFFF;
}

void TVantrelArmature::SetJointsRenderColor(TAlphaColor AValue) {
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot)) LJoint->SetJointRenderColor(AValue);
}

void TVantrelArmature::LinkJoint(const TJointDef* ADef, TVantrelJoint* AJoint) {
  // The first joint linked for a definition is kept; the version changes only when an entry is
  // added, which makes compiled skins rebuild.
  if (FJointMap.ContainsKey(ADef)) return;
  FJointMap.Add(ADef, AJoint);
  ++FJointMapVersion;
}

void TVantrelArmature::UnlinkJoint(TVantrelJoint* AJoint) {
  // The definition keys stay, with a null joint, so FindJoint and the skinning loops see the joint
  // as gone and move nothing for it.
  for (auto& LPair : FJointMap)
    if (LPair.Value == AJoint) LPair.Value = nullptr;
  std::erase(FSkeletons, static_cast<TVantrelTransform*>(AJoint));
  ++FJointMapVersion;
}

TVantrelJoint* TVantrelArmature::FindJoint(const TJointDef* ADef) const {
  TVantrelJoint* const* LFound = FJointMap.Find(ADef);
  return LFound ? *LFound : nullptr;
}

bool TVantrelArmature::IsSkeletonRootLoaded(const TJointDef* ADef) const {
  return std::any_of(FSkeletons.begin(), FSkeletons.end(), [ADef](TVantrelTransform* LRoot) {
    return LRoot && LRoot->Def() == static_cast<const TCustomDef*>(ADef);
  });
}

// ---------------------------------------------------------------------------
// Loading.

void TVantrelArmature::LoadFromDefinition(TCustomDef* ADef) {
  if (!ADef) return;
  TVantrelTransform::LoadFromDefinition(ADef);
  // A qualified name that is already set is kept. The model then resolves the armature's id to
  // this component.
  if (QualifiedName().empty()) SetQualifiedName(ADef->Id());
  SetName(SanitizeComponentName(ADef->Id()));
  if (TVantrelModel* LModel = ParentAsModel(this)) LModel->ResolvingSegment(ADef->Id(), this);
  auto* LDef = dynamic_cast<TArmatureDef*>(ADef);
  // A definition that is not an armature definition raises.
  if (!LDef) RaiseInvalidCast();
  // Without controllers only the definition's root joint is loaded.
  if (LDef->Controllers().empty())
    LoadRootJoint(LDef);
  else
    LoadControllers(LDef);
}

TVantrelJoint* TVantrelArmature::LoadSkeletonJoint(TJointDef* ADef) {
  // The joint is owned by and parented to the armature. It is loaded from its definition before it
  // is linked and listed as a skeleton root.
  auto* LJoint = New<TVantrelJoint>(static_cast<TComponent*>(this));
  LJoint->SetStored(false);
  LJoint->SetParent(this);
  LJoint->LoadFromDefinition(ADef);
  LinkJoint(ADef, LJoint);
  AddSkeleton(LJoint);
  return LJoint;
}

void TVantrelArmature::LoadRootJoint(TArmatureDef* ADef) {
  if (!ADef->Root()) {
    Log.d("armature definition `%s` without controller or root joint", ADef->Id());
    return;
  }
  TVantrelJoint* LJoint = LoadSkeletonJoint(ADef->Root());
  if (TVantrelModel* LModel = ParentAsModel(this)) LModel->ResolvingSegment(ADef->Root()->Id(), LJoint);
}

void TVantrelArmature::LoadControllers(TArmatureDef* ADef) {
  TVantrelModel* LModel = ParentAsModel(this);
  for (TControllerDef* LController : ADef->Controllers()) {
    if (!LController) continue;
    const TSkinDef* LSkin = LController->Skin();
    // Holds one slot per skeleton reference, null for a reference without a joint; LApplyWeights
    // skips the null slots.
    std::vector<TVantrelJoint*> LRoots;
    if (LSkin)
      for (TJointRefDef* LRef : LSkin->Skeletons()) {
        TJointDef* LJointDef = LRef ? LRef->Joint() : nullptr;
        if (!LJointDef) {
          LRoots.push_back(nullptr);
          continue;
        }
        // A root another controller made already serves this one too, so that this
        // controller's meshes get their weights from it.
        if (IsSkeletonRootLoaded(LJointDef))
          LRoots.push_back(FindJoint(LJointDef));
        else
          LRoots.push_back(LoadSkeletonJoint(LJointDef));
      }
    // The target is looked up by the controller target's id. If no control has that name but the
    // model itself does, the model is used, with a warning. Otherwise the model's hierarchy is
    // dumped and loading throws.
    const std::string LName = LController->Target() ? LController->Target()->Id() : std::string();
    TComponent* LFound = LModel && !LName.empty() ? LModel->FindControlByDeepSearch(LName) : nullptr;
    TVantrelTransform* LTarget = nullptr;
    if (LFound) {
      LTarget = dynamic_cast<TVantrelTransform*>(LFound);
      if (!LTarget) RaiseInvalidCast();
    } else if (LModel && LModel->Name() == LName) {
      Log.d("<WARNING> Armature controller using model instance \"%s\" as target!", LName);
      LTarget = LModel;
    } else {
      if (LModel) LModel->DebugOut(true);
      throw Exception(Format("failed to link target to armature - control `%s` not found", LName));
    }
    auto* LMesh = dynamic_cast<TVantrelMesh*>(LTarget);
    // A target that is not a mesh gets no weights, but any skeleton roots loaded above remain.
    if (!LMesh) continue;
    // Every skeleton root of this controller writes its joint weights into the mesh's vertex-joint
    // list.
    auto LApplyWeights = [&](TVantrelMesh* AMesh, const TTransformDef* ATransform) {
      for (TVantrelJoint* LRoot : LRoots)
        if (LRoot) LRoot->ApplyJointInfoToArmature(LController, AMesh->VertexJoints(), ATransform);
    };
    const TMeshData* LData = LMesh->MeshData();
    // A mesh that has sub-meshes and no vertices of its own is skinned through its sub-meshes.
    // Each sub-mesh gets its weights with its own mesh definition as transform. Sub-meshes that
    // already have vertex joints are registered but keep them.
    if (LMesh->MeshesCount() > 0 && (!LData || LData->VertexBuffer().Length() == 0)) {
      for (TVantrelMesh* LSub : LMesh->Meshes()) {
        AddMesh(LSub);
        if (LSub->VertexJointsExist()) continue;
        LSub->GenerateVertexJoints(LController, TMatrix3D::Identity);
        LApplyWeights(LSub, dynamic_cast<TMeshDef*>(LSub->Def()));
      }
      CalculateInverseBindTransformMatrix(LController);
    } else {
      AddMesh(LMesh);
      // A mesh that already has vertex joints is registered but keeps them, and this controller's
      // inverse bind matrices are not computed for it.
      if (LMesh->VertexJointsExist()) continue;
      LMesh->GenerateVertexJoints(LController, TMatrix3D::Identity);
      LApplyWeights(LMesh, nullptr);
      CalculateInverseBindTransformMatrix(LController);
    }
  }
}

void TVantrelArmature::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  TVantrelTransform::DoDuplicate(ASource, ADuplicator);
  // The copy skins the copies of the source's meshes with the copies of its roots.
  auto* LSource = dynamic_cast<TVantrelArmature*>(ASource);
  // Roots and meshes of the source are mapped through the duplicator's object map. Unmapped ones,
  // and ones already present, are skipped.
  if (!LSource || !ADuplicator) return;
  auto LCopyOf = [ADuplicator](TObject* AObject) -> TObject* {
    TObject* const* LCopy = ADuplicator->ObjectMap().Find(AObject);
    return LCopy ? *LCopy : nullptr;
  };
  for (TVantrelTransform* LRoot : LSource->FSkeletons)
    if (auto* LCopy = dynamic_cast<TVantrelTransform*>(LCopyOf(LRoot));
        LCopy && std::find(FSkeletons.begin(), FSkeletons.end(), LCopy) == FSkeletons.end())
      AddSkeleton(LCopy);
  for (TVantrelMesh* LMesh : LSource->FMeshes)
    if (auto* LCopy = dynamic_cast<TVantrelMesh*>(LCopyOf(LMesh));
        LCopy && std::find(FMeshes.begin(), FMeshes.end(), LCopy) == FMeshes.end())
      AddMesh(LCopy);
}

// ---------------------------------------------------------------------------
// Skinning.

void TVantrelArmature::CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl) {
  // Only roots that are joints take part, here and in the two Prepare methods below.
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot))
      LJoint->CalculateInverseBindTransformMatrix(ACtrl, TMatrix3D::Identity);
}

void TVantrelArmature::PrepareSkinAnimation() {
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot)) LJoint->PrepareSkinAnimation();
}

void TVantrelArmature::PrepareSkinAnimationStep(const TControllerDef* ACtrl) {
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot)) LJoint->PrepareSkinAnimationStep(ACtrl);
}

// Adds the weighted positions each joint's offset matrix gives, plus the bind position times the
// weight no joint takes. Example: weights 0.6 and 0.3 leave 0.1, so a tenth of the bind position
// stays. A joint that is gone still adds its weight to the sum but moves nothing.
TPoint3D TVantrelArmature::SkinVertex(const TVertexJoints& AVertex, const TControllerDef* ACtrl) const {
  TVector3D LAcc(0, 0, 0, 0);
  const TVector3D LPosition(AVertex.Position.X, AVertex.Position.Y, AVertex.Position.Z, 1);
  float LSum = 0;
  for (int J = 0; J < AVertex.JointsCount; ++J) {
    const float LWeight = AVertex.WeightsArray[size_t(J)];
    LSum = AddWeight(LSum, LWeight);
    if (const TVantrelJoint* LJoint = FJointMap.Items(AVertex.JointsArray[size_t(J)])) {
      const TVector3D LMoved = LPosition * LJoint->GetCurrentOffsetMatrix(ACtrl);
      LAcc = TVector3D(LAcc.X + LMoved.X * LWeight, LAcc.Y + LMoved.Y * LWeight, LAcc.Z + LMoved.Z * LWeight, 0);
    }
  }
  return AVertex.Position * (1 - LSum) + TPoint3D(LAcc.X, LAcc.Y, LAcc.Z);
}

// Finds the mesh's compiled skin or adds one. The stored form is reused while list version,
// controller and joint map version all match, and rebuilt otherwise.
TVantrelArmature::TCompiledSkin& TVantrelArmature::CompiledSkin(TVantrelMesh* AMesh, const TVertexJointsList& AList) {
  auto LFound = std::find_if(FCompiledSkins.begin(), FCompiledSkins.end(),
                             [AMesh](const auto& LSkin) { return LSkin->Mesh == AMesh; });
  if (LFound == FCompiledSkins.end()) {
    FCompiledSkins.push_back(std::make_unique<TCompiledSkin>());
    LFound = std::prev(FCompiledSkins.end());
    (*LFound)->Mesh = AMesh;
  }
  TCompiledSkin& LSkin = **LFound;
  // A list's version is unique to it and changes with every edit of its records.
  if (LSkin.ListVersion == AList.Version() && LSkin.Controller == AList.Controller() &&
      LSkin.MapVersion == FJointMapVersion)
    return LSkin;
  LSkin.ListVersion = AList.Version();
  LSkin.Controller = AList.Controller();
  LSkin.MapVersion = FJointMapVersion;
  LSkin.Joints.clear();
  LSkin.Vertices.assign(size_t(AList.Count()), {});
  LSkin.JointOf.clear();
  LSkin.WeightOf.clear();
  // Joints are numbered by first appearance. Example: vertex 0 with A 0.5 and B 0.5, vertex 1 with
  // B 1.0 gives Joints [A, B], JointOf [0, 1, 1], WeightOf [0.5, 0.5, 1], runs (First 0, Count 2)
  // and (First 2, Count 1), and Rest 0 for both.
  TDictionary<const TVantrelJoint*, uint32_t> LNumbers;
  for (int I = 0; I < AList.Count(); ++I) {
    const TVertexJoints& LRecord = AList.Item(I);
    TCompiledSkin::TVertex& LVertex = LSkin.Vertices[size_t(I)];
    LVertex.Position = LRecord.Position;
    LVertex.First = uint32_t(LSkin.JointOf.size());
    float LSum = 0;
    for (int J = 0; J < LRecord.JointsCount; ++J) {
      const float LWeight = LRecord.WeightsArray[size_t(J)];
      LSum = AddWeight(LSum, LWeight);
      // A joint definition the armature does not know is an error; a joint that went
      // away moves nothing.
      const TVantrelJoint* LJoint = FJointMap.Items(LRecord.JointsArray[size_t(J)]);
      if (!LJoint) continue;
      uint32_t LNumber;
      if (!LNumbers.TryGetValue(LJoint, LNumber)) {
        LNumber = uint32_t(LSkin.Joints.size());
        LNumbers.Add(LJoint, LNumber);
        LSkin.Joints.push_back(const_cast<TVantrelJoint*>(LJoint));
      }
      LSkin.JointOf.push_back(LNumber);
      LSkin.WeightOf.push_back(LWeight);
    }
    LVertex.Count = uint32_t(LSkin.JointOf.size()) - LVertex.First;
    LVertex.Rest = 1 - LSum;
  }
  // One matrix slot per numbered joint; SkinMesh fills them each pass.
  LSkin.Matrices.resize(LSkin.Joints.size());
  return LSkin;
}

namespace {

using TFloat4 = float __attribute__((vector_size(16)));

// Reads row R of the matrix as four consecutive floats; memcpy avoids alignment demands on the
// matrix.
inline TFloat4 Row(const TMatrix3D& M, int R) {
  TFloat4 LRow;
  std::memcpy(&LRow, M.m[R], sizeof(LRow));
  return LRow;
}

}  // namespace

void TVantrelArmature::SkinMesh(TVantrelMesh* AMesh, TVertexBuffer& ABuffer, bool AUseTransform,
                                const TMatrix3D& AMatrix) {
  const TVertexJointsList* LList = AMesh->VertexJoints();
  if (!LList || ABuffer.Length() == 0 || !ABuffer.HasFormat(TVertexFormat::Vertex)) return;
  TCompiledSkin& LSkin = CompiledSkin(AMesh, *LList);
  const TControllerDef* LController = LList->Controller();
  // Each joint's matrix is fetched once per pass instead of once per weighted vertex.
  for (size_t J = 0; J < LSkin.Joints.size(); ++J)
    LSkin.Matrices[J] = LSkin.Joints[J]->GetCurrentOffsetMatrix(LController);

  // One record per vertex is expected; a buffer of another length is skinned as far as
  // both reach.
  const int LCount = std::min(int(LSkin.Vertices.size()), ABuffer.Length());
  // Example: a buffer of 100 vertices with 98 records skins 98 of them and leaves the other two
  // unchanged.
  if (LCount != ABuffer.Length() || LCount != int(LSkin.Vertices.size())) {
    if (!LSkin.SizeWarned)
      Log.d("<WARNING> Armature %s: %d vertex-joint records for %d vertices of %s", QualifiedName(),
            int(LSkin.Vertices.size()), ABuffer.Length(), AMesh->Name());
    LSkin.SizeWarned = true;
  }
  // Positions go where the buffer's layout keeps them: a positions-only buffer is a packed
  // array of points, a mesh's own buffer interleaves them with its other attributes.
  const size_t LStride = size_t(ABuffer.VertexSize());
  uint8_t* LOut = ABuffer.Buffer() + ABuffer.Offset(TVertexFormat::Vertex);
  const TMatrix3D* LMatrices = LSkin.Matrices.data();
  const uint32_t* LJointOf = LSkin.JointOf.data();
  const float* LWeightOf = LSkin.WeightOf.data();
  const TFloat4 LT0 = Row(AMatrix, 0), LT1 = Row(AMatrix, 1), LT2 = Row(AMatrix, 2), LT3 = Row(AMatrix, 3);
  for (int I = 0; I < LCount; ++I) {
    const TCompiledSkin::TVertex& LVertex = LSkin.Vertices[size_t(I)];
    const float X = LVertex.Position.X, Y = LVertex.Position.Y, Z = LVertex.Position.Z;
    TFloat4 LAcc = {0, 0, 0, 0};
    for (uint32_t K = LVertex.First, LEnd = LVertex.First + LVertex.Count; K < LEnd; ++K) {
      const TMatrix3D& M = LMatrices[LJointOf[K]];
      // The position is a row vector with w = 1 times M: X, Y and Z scale the first three rows and
      // the fourth row is added as the translation.
      const TFloat4 LMoved = X * Row(M, 0) + Y * Row(M, 1) + Z * Row(M, 2) + Row(M, 3);
      LAcc += LMoved * LWeightOf[K];
    }
    // The bind position enters with w = 0, so only the joint terms carry translation. With
    // AUseTransform the result is then moved as a point by AMatrix.
    TFloat4 LResult = TFloat4{X, Y, Z, 0} * LVertex.Rest + LAcc;
    if (AUseTransform) LResult = LResult[0] * LT0 + LResult[1] * LT1 + LResult[2] * LT2 + LT3;
    // Only the first three floats, the size of a TPoint3D, are written, so the buffer's other
    // attributes stay untouched.
    std::memcpy(LOut + size_t(I) * LStride, &LResult, sizeof(TPoint3D));
  }
}

void TVantrelArmature::AnimateSkin(TAnimationMeshBuffers* AMeshBuffers) {
  TVantrelAnimationManager* LManager = AnimationManagerOf(ParentAsModel(this));
  TVantrelAnimation* LCurrent = LManager ? LManager->Current() : nullptr;
  TAnimationDef* LCurrentDef = LCurrent ? LCurrent->Def() : nullptr;
  // With no current animation the skin is always computed. A cacheable animation whose baked
  // frames are ready is skipped; one still baking is skinned even while stopped. A non-cacheable
  // animation is skinned only while running.
  if (LCurrent) {
    if (LCurrentDef && LCurrentDef->IsCacheable()) {
      // Baked frames are drawn instead.
      if (LCurrentDef->BufferingState() == TAnimationBufferingState::Ready) return;
    } else if (!LCurrent->IsRunning()) {
      return;
    }
  }
  auto* LDef = dynamic_cast<TArmatureDef*>(Def());
  if (LDef)
    for (TControllerDef* LController : LDef->Controllers()) PrepareSkinAnimationStep(LController);
  // Without a current animation the transform flag is on but the matrix is the identity, so
  // positions are not moved by it.
  const bool LUseTransform = LCurrent ? LCurrent->UseTransform() : true;
  const TMatrix3D LMatrix = LCurrent ? LCurrent->TransformMatrix() : TMatrix3D::Identity;
  for (size_t I = 0; I < FMeshes.size(); ++I) {
    TVantrelMesh* LMesh = FMeshes[I];
    TVertexBuffer* LBuffer = nullptr;
    // A buffer given for the mesh's definition is written in place of the mesh's own vertex
    // buffer; meshes without either are skipped.
    if (AMeshBuffers)
      if (auto* LMeshDef = dynamic_cast<const TMeshDef*>(LMesh->Def()))
        if (TVertexBuffer* const* LFound = AMeshBuffers->Find(LMeshDef)) LBuffer = *LFound;
    if (!LBuffer && LMesh->MeshData()) LBuffer = &LMesh->MeshData()->VertexBuffer();
    if (LBuffer) SkinMesh(LMesh, *LBuffer, LUseTransform, LMatrix);
  }
}

void TVantrelArmature::Render() {
  TVantrelTransform::Render();
  // Skins into each mesh's own buffer after the base render.
  AnimateSkin(nullptr);
}

void TVantrelArmature::DebugOut() {
  Log.d("Armature::%s", QualifiedName());
  for (TVantrelTransform* LRoot : FSkeletons)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LRoot)) LJoint->DebugOut("    ");
}

// The class registers for streaming when its unit starts and unregisters when it ends.
void InitializeArmature() { RegisterClass(TVantrelArmature::ClassInfo()); }
void FinalizeArmature() { UnRegisterClass(TVantrelArmature::ClassInfo()); }

}  // namespace vantrel
