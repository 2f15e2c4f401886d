// The scene node that holds a model's skeleton and deforms its skinned meshes on the CPU.
// Loading builds the skeleton roots with their joint trees, finds the meshes each skin
// controller deforms, gathers every vertex's joint weights and computes the joints'
// inverse bind matrices. Each rendering then skins: the joints' skinning matrices are
// brought up to date once per controller and every skinned vertex position is rewritten
// by linear blend skinning, unless the current animation draws baked frames or is not
// running. Frame baking calls the same skinning with buffers of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/defs/def_types_animation_cache.h"
#include "lib/scene/transform.h"
#include "platform/fmx/colors.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TControllerDef;
class TJointDef;
class TArmatureDef;
class TVantrelJoint;
class TVantrelMesh;
class TVertexJointsList;
struct TVertexJoints;

// The armature number of the next armature made in the process.
extern std::atomic<int> ArmatureCounter;

class TVantrelArmature : public TVantrelTransform, public IVantrelArmature {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelArmature();
  ~TVantrelArmature() override;
  // No frustum culling; numbered from ArmatureCounter.
  void Construct(TComponent* AOwner) override;

  // The skeleton root joints, in the order made; not owned here.
  const std::vector<TVantrelTransform*>& Skeletons() const { return FSkeletons; }
  // The skinned meshes, in the order found; not owned.
  const std::vector<TVantrelMesh*>& Meshes() const { return FMeshes; }
  int ArmatureIndex = 0;
  // Whether any root joint shows its cube (false without roots); setting passes the value
  // to every joint.
  bool ShowJoints() const;
  void SetShowJoints(bool AValue);
  // The first root joint's colour ($FFFFFFFF without roots); setting colours every joint.
  TAlphaColor JointsRenderColor() const;
  void SetJointsRenderColor(TAlphaColor AValue);

  // Maps ADef to AJoint unless ADef is mapped already.
  void LinkJoint(const TJointDef* ADef, TVantrelJoint* AJoint);
  TVantrelJoint* FindJoint(const TJointDef* ADef) const;
  bool IsSkeletonRootLoaded(const TJointDef* ADef) const;

  void LoadFromDefinition(TCustomDef* ADef) override;
  void LoadChildrenFromDefinition(TCustomDef* ADef) override { (void)ADef; }
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  void CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl);
  virtual void PrepareSkinAnimation();
  virtual void PrepareSkinAnimationStep(const TControllerDef* ACtrl);
  // Skins every mesh for the model's current animation: into the buffer of the mesh's
  // definition in AMeshBuffers when given and held there, else into the mesh's own.
  void AnimateSkin(TAnimationMeshBuffers* AMeshBuffers) override;
  void DebugOut();

  // Linear blend skinning of one vertex for a controller: the part of the weight its
  // joints do not take stays at the bind position.
  TPoint3D SkinVertex(const TVertexJoints& AVertex, const TControllerDef* ACtrl) const;

 protected:
  void Render() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  friend class TVantrelJoint;
  struct TCompiledSkin;
  // A joint that goes away: its map entry gives no joint any more.
  void UnlinkJoint(TVantrelJoint* AJoint);
  void AddSkeleton(TVantrelTransform* ARoot);
  void AddMesh(TVantrelMesh* AMesh);
  void LoadRootJoint(TArmatureDef* ADef);
  void LoadControllers(TArmatureDef* ADef);
  TVantrelJoint* LoadSkeletonJoint(TJointDef* ADef);
  // The vertex-joint list of a mesh as flat arrays of joint numbers and weights.
  TCompiledSkin& CompiledSkin(TVantrelMesh* AMesh, const TVertexJointsList& AList);
  void SkinMesh(TVantrelMesh* AMesh, TVertexBuffer& ABuffer, bool AUseTransform, const TMatrix3D& AMatrix);

  std::vector<TVantrelTransform*> FSkeletons;
  std::vector<TVantrelMesh*> FMeshes;
  TDictionary<const TJointDef*, TVantrelJoint*> FJointMap;
  uint64_t FJointMapVersion = 0;
  std::vector<std::unique_ptr<TCompiledSkin>> FCompiledSkins;
};

void InitializeArmature();
void FinalizeArmature();

}  // namespace vantrel
