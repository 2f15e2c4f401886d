// A small scene that plays animation definitions for the bake: a model component with
// one mesh component per mesh definition, one armature component per skin controller
// that skins its mesh on the processor (linear blend of joint matrices), and one
// animation per animation definition whose key animations set joint transforms from
// the stages' interpolators. Frames go into buffer sets that keep in memory what would
// be uploaded. Used by the bake's tests and benchmark.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/defs/def_types_animation_cache.h"
#include "lib/defs/def_types_mesh_buffer.h"
#include "platform/rtl/construction.h"

namespace vantrel::testing {

// A buffer set that keeps the bytes pushed into each component.
class TMemoryMeshBuffer : public TCustomMeshBufferObject {
 public:
  // FStatic is only stored; neither the destructor nor ClearAll deletes it.
  explicit TMemoryMeshBuffer(TCustomMeshBufferObject* AStatic) : FStatic(AStatic) {}
  // ClearAll frees the compressed streams, which this object owns.
  ~TMemoryMeshBuffer() override { ClearAll(); }

  TVantrelPrimitivesKind Kind() const override { return FKind; }
  void SetKind(TVantrelPrimitivesKind AValue) override { FKind = AValue; }
  float LineWidth() const override { return FLineWidth; }
  void SetLineWidth(float AValue) override { FLineWidth = AValue; }
  TCustomMeshBufferObject* StaticBuffer() const override { return FStatic; }
  void SetStaticBuffer(TCustomMeshBufferObject* AValue) override { FStatic = AValue; }
  // A component counts as available once anything was pushed to it, even zero bytes, because
  // operator[] in PushData creates the entry.
  bool ComponentAvailable(TMeshBufferComponent AIndex) const override { return Pushed.count(AIndex) > 0; }
  // Copies ASize bytes and replaces whatever was pushed to the same component before.
  void PushData(TMeshBufferComponent AIndex, const void* AData, intptr_t ASize) override {
    const auto* P = static_cast<const uint8_t*>(AData);
    Pushed[AIndex].assign(P, P + ASize);
  }
  // A null buffer pushes nothing, so the component stays unavailable.
  void PushData(TMeshBufferComponent AIndex, const TVertexBuffer* ABuffer) override {
    if (ABuffer) PushData(AIndex, ABuffer->Buffer(), intptr_t(ABuffer->Size()));
  }
  bool GetIsCompressed(TMeshBufferComponent AIndex) const override { return FCompressed[int(AIndex)] != nullptr; }
  TMemoryStream* GetCompressed(TMeshBufferComponent AIndex) const override { return FCompressed[int(AIndex)]; }
  // Takes ownership of AValue and frees the stream it replaces; nullptr simply clears the slot.
  void SetCompressed(TMeshBufferComponent AIndex, TMemoryStream* AValue) override {
    delete FCompressed[int(AIndex)];
    FCompressed[int(AIndex)] = AValue;
  }
  // Needs a stream set for AIndex. It is rewound so the whole stream is read, and the caller owns
  // the returned stream.
  TMemoryStream* Decompress(TMeshBufferComponent AIndex) override {
    FCompressed[int(AIndex)]->SetPosition(0);
    return TAnimationFrameCompression::Decompress(*FCompressed[int(AIndex)]).release();
  }
  // No buffer object is ever attached, so both calls do nothing.
  void AssignBufferObject(TCustomMeshBufferObject*) override {}
  void ClearAssignedBufferObject() override {}
  // Slots are reset to null after delete, so a later SetCompressed or the destructor frees nothing
  // twice.
  void ClearAll() override {
    Pushed.clear();
    for (TMemoryStream*& S : FCompressed) {
      delete S;
      S = nullptr;
    }
  }

  // Public so tests can read each component's last pushed bytes.
  std::map<TMeshBufferComponent, std::vector<uint8_t>> Pushed;

 private:
  TVantrelPrimitivesKind FKind{};
  float FLineWidth = 1;
  TCustomMeshBufferObject* FStatic;
  // One owned stream per component, indexed by the component's int value; all slots start null.
  TMemoryStream* FCompressed[MeshBufferComponentCount] = {};
};

// Installs the memory buffer sets for the lifetime of the object.
class TMemoryMeshBuffers {
 public:
  // Saves the current factory and installs one that wraps the given static buffer in a
  // TMemoryMeshBuffer. The destructor puts the saved factory back, so nested instances must end in
  // reverse order.
  TMemoryMeshBuffers() : FPrevious(MeshBufferObjectClass) {
    MeshBufferObjectClass = [](TCustomMeshBufferObject* AStatic) -> TCustomMeshBufferObject* {
      return new TMemoryMeshBuffer(AStatic);
    };
  }
  ~TMemoryMeshBuffers() { MeshBufferObjectClass = FPrevious; }

 private:
  TMeshBufferObjectClass FPrevious;
};

// ---------------------------------------------------------------------------

class TSceneMesh : public IVantrelMesh {
 public:
  // Copies the definition's vertices and indices into its own mesh data, then builds one child for
  // each child def that is a TMeshDef. Other transform children, and everything below them, are
  // skipped.
  explicit TSceneMesh(TMeshDef* ADef) : FDef(ADef), FData(New<TMeshData>()) {
    if (const TVertexBuffer* LVertices = ADef->GetVertexSource()) FData->VertexBuffer().Assign(*LVertices);
    if (const TIndexBuffer* LIndices = ADef->GetIndexSource()) FData->IndexBuffer().Assign(*LIndices);
    if (const TObjectList<TTransformDef>* LChildren = ADef->Children())
      for (TTransformDef* LChild : *LChildren)
        if (auto* LMesh = dynamic_cast<TMeshDef*>(LChild)) FMeshes.push_back(std::make_unique<TSceneMesh>(LMesh));
  }
  TCustomDef* Def() const override { return FDef; }
  TMeshData* MeshData() override { return FData.get(); }
  int MeshesCount() const override { return int(FMeshes.size()); }
  // AIndex must be in [0, MeshesCount()); it is not checked.
  IVantrelMesh* Meshes(int AIndex) const override { return FMeshes[size_t(AIndex)].get(); }

  // Every mesh of the tree below and including this one.
  void Collect(std::vector<TSceneMesh*>& AList) {
    // Pre-order: each mesh comes before its children, in child order. The bake test relies on
    // this, where Body comes before Hat.
    AList.push_back(this);
    for (auto& LMesh : FMeshes) LMesh->Collect(AList);
  }

 private:
  TMeshDef* FDef;
  TObjectPtr<TMeshData> FData;
  std::vector<std::unique_ptr<TSceneMesh>> FMeshes;
};

// The joints' animated local matrices, shared by the model's animations and armatures.
using TJointPose = std::map<const TJointDef*, TMatrix3D>;

// Multiplies local matrices from the joint up through its parents, so the joint's own matrix comes
// first in the row-vector product. A pose entry replaces the def's Transform. Example: Hips posed
// at translation (5, 0, 0) under no parent gives that same translation. A null joint gives
// identity.
inline TMatrix3D JointGlobal(const TJointDef* AJoint, const TJointPose& APose) {
  TMatrix3D LResult = TMatrix3D::Identity;
  for (const TJointDef* LNode = AJoint; LNode; LNode = LNode->Parent()) {
    auto LLocal = APose.find(LNode);
    LResult = LResult * (LLocal != APose.end() ? LLocal->second : LNode->Transform());
  }
  return LResult;
}

// Skins the mesh of one controller: each vertex is the weighted sum of its bind
// position moved by its joints' current global matrices relative to their bind pose.
class TSceneArmature : public TComponent, public IVantrelArmature {
 public:
  // Stores the pointers without owning them; APose is the model's FPose and must outlive this
  // armature. The per-vertex joint list is built once here, at identity.
  void Setup(TControllerDef* AController, TSceneMesh* AMesh, const TJointPose* APose) {
    FController = AController;
    FMesh = AMesh;
    FPose = APose;
    TSkinDef* LSkin = AController->Skin();
    FJoints = LSkin->GenerateVertexJoints(TMatrix3D::Identity, nullptr);
    LSkin->ApplyVertexJointsRelation(FJoints.get());
  }

  // Each call is counted first, and it throws when the count reaches ThrowAtSkin; the default of
  // −1 never matches. It writes into the mesh's own vertex buffer unless AMeshBuffers holds a
  // buffer for this mesh's def.
  void AnimateSkin(TAnimationMeshBuffers* AMeshBuffers) override {
    ++SkinCount;
    if (ThrowAtSkin == SkinCount) throw Exception("skinning failed");
    auto* LDef = static_cast<const TMeshDef*>(FMesh->Def());
    TVertexBuffer* LTarget = &FMesh->MeshData()->VertexBuffer();
    if (AMeshBuffers)
      if (TVertexBuffer* const* LBuffer = AMeshBuffers->Find(LDef)) LTarget = *LBuffer;
    // Each joint's skinning matrix is built once per call, as the inverse of its bind global times
    // its current global. Example: bind identity and Hips posed at x + 3 move vertex (1, 0, 0)
    // with weight 1 to (4, 0, 0).
    std::map<const TJointDef*, TMatrix3D> LMatrices;
    for (int V = 0; V < FJoints->Count(); ++V) {
      const TVertexJoints& LVertex = *FJoints->GetItemPtr(V);
      TPoint3D LSum(0, 0, 0);
      for (int J = 0; J < LVertex.JointsCount; ++J) {
        const TJointDef* LJoint = LVertex.JointsArray[size_t(J)];
        auto LFound = LMatrices.find(LJoint);
        if (LFound == LMatrices.end())
          LFound = LMatrices.emplace(LJoint, LJoint->EvaluateGlobalTransformation().Inverse() * JointGlobal(LJoint, *FPose))
                       .first;
        const TPoint3D P = LVertex.Position * LFound->second;
        // Weights are summed as given, with no normalizing, so weights that do not add up to 1
        // scale the position.
        LSum = LSum + P * LVertex.WeightsArray[size_t(J)];
      }
      // Entry V of the joint list is written to vertex V of the target.
      LTarget->SetVertices(V, LSum);
    }
  }

  int SkinCount = 0;
  int ThrowAtSkin = -1;

 private:
  TControllerDef* FController = nullptr;
  TSceneMesh* FMesh = nullptr;
  const TJointPose* FPose = nullptr;
  std::unique_ptr<TVertexJointsList> FJoints;
};

// One track: a transformation interpolator setting its stage's joint.
class TSceneKeyAnimation : public IPropertyKeyAnimation {
 public:
  TSceneKeyAnimation(const TJointDef* AJoint, const TTransformationInterpolatorDef* ATrack, TJointPose* APose)
      : FJoint(AJoint), FTrack(ATrack), FPose(APose) {}
  // Removing the entry makes JointGlobal fall back to the joint's rest Transform.
  void ResetCaching() override {
    ++ResetCount;
    FPose->erase(FJoint);
  }
  void Step(float ATime) {
    float LKey = 0;
    TInterpolationType LInterpolation{};
    TMatrix3D LValue;
    // When no key can be computed, the joint keeps its previous pose entry.
    if (FTrack->ComputeInterpolatedKey(ATime, LKey, LInterpolation, LValue)) (*FPose)[FJoint] = LValue;
  }
  int ResetCount = 0;

 private:
  const TJointDef* FJoint;
  const TTransformationInterpolatorDef* FTrack;
  TJointPose* FPose;
};

class TSceneAnimation : public IVantrelAnimation, public ISkeletonKeyAnimation {
 public:
  // One key animation is made for each transformation interpolator of each stage whose reference
  // is a joint, in stage order and then track order. All other stages and tracks are ignored.
  TSceneAnimation(TAnimationDef* ADef, TJointPose* APose) {
    for (TAnimationStageDef* LStage : *ADef->Stages())
      if (auto* LJoint = dynamic_cast<const TJointDef*>(LStage->Reference()))
        for (TCustomDef* LInter : *LStage->Interpolators())
          if (auto* LTrack = dynamic_cast<const TTransformationInterpolatorDef*>(LInter))
            FKeys.push_back(std::make_unique<TSceneKeyAnimation>(LJoint, LTrack, APose));
  }
  void Start() override { Running = true; }
  void Stop() override { Running = false; }
  ISkeletonKeyAnimation* Skeleton() const override { return const_cast<TSceneAnimation*>(this); }
  int InterpolatorsCount() const override { return int(FKeys.size()); }
  IPropertyKeyAnimation* Interpolators(int AIndex) const override { return FKeys[size_t(AIndex)].get(); }
  // OnStep fires before the keys step, so it sees the pose of the previous step. When two tracks
  // drive the same joint, the later one wins.
  void ProcessAnimationRemote(float ATime, float ADeltaTime) override {
    Times.push_back(ATime);
    Deltas.push_back(ADeltaTime);
    if (OnStep) OnStep();
    for (auto& LKey : FKeys) LKey->Step(ATime);
  }

  bool Running = false;
  std::vector<float> Times, Deltas;
  std::function<void()> OnStep;

 private:
  std::vector<std::unique_ptr<TSceneKeyAnimation>> FKeys;
};

class TSceneModel : public TComponent, public IVantrelModel, public IVantrelAnimationManager {
 public:
  ~TSceneModel() override {
    // Reports destruction through Freed when the test has set it.
    if (Freed) *Freed = true;
  }

  // The root is built from the model def itself, and armatures and animations are then attached to
  // it.
  void LoadFromDefinition(TModelDef* ADef) override {
    FRoot = std::make_unique<TSceneMesh>(ADef);
    std::vector<TSceneMesh*> LMeshes;
    FRoot->Collect(LMeshes);
    // For each controller, one armature is made per mesh whose def is the controller's target.
    // Armatures are owned components of this model, so Armature(i) finds them in creation order.
    if (TObjectList<TControllerDef>* LControllers = ADef->Controllers())
      for (TControllerDef* LController : *LControllers)
        for (TSceneMesh* LMesh : LMeshes)
          if (LMesh->Def() == LController->Target()) {
            auto* LArmature = New<TSceneArmature>(this);
            LArmature->Setup(LController, LMesh, &FPose);
          }
    if (TObjectList<TAnimationDef>* LAnimations = ADef->Animations())
      for (TAnimationDef* LAnimation : *LAnimations)
        FAnimations[LAnimation->Id()] = std::make_unique<TSceneAnimation>(LAnimation, &FPose);
  }
  TCustomDef* Def() const override { return FRoot ? FRoot->Def() : nullptr; }
  // These three require LoadFromDefinition to have run, unlike Def, which checks FRoot.
  TMeshData* MeshData() override { return FRoot->MeshData(); }
  int MeshesCount() const override { return FRoot->MeshesCount(); }
  IVantrelMesh* Meshes(int AIndex) const override { return FRoot->Meshes(AIndex); }
  IVantrelAnimationManager* AnimationManager() const { return const_cast<TSceneModel*>(this); }
  // The lookup is by Id, not by pointer.
  IVantrelAnimation* GetAnimation(const TAnimationDef* ADef) const override {
    auto LFound = FAnimations.find(ADef->Id());
    return LFound != FAnimations.end() ? LFound->second.get() : nullptr;
  }

  TSceneAnimation* Animation(const std::string& AId) const {
    auto LFound = FAnimations.find(AId);
    return LFound != FAnimations.end() ? LFound->second.get() : nullptr;
  }
  // After this, GetAnimation returns nullptr for the id, so the bake sees an animation with no
  // player.
  void DropAnimation(const std::string& AId) { FAnimations.erase(AId); }
  // Returns null for a component that is not an armature.
  TSceneArmature* Armature(int AIndex) const { return dynamic_cast<TSceneArmature*>(Components(AIndex)); }
  bool* Freed = nullptr;

 private:
  std::unique_ptr<TSceneMesh> FRoot;
  // Armatures and animations hold pointers to this map, so it lives exactly as long as the model.
  TJointPose FPose;
  std::map<std::string, std::unique_ptr<TSceneAnimation>> FAnimations;
};

}  // namespace vantrel::testing
