// One joint of a skeleton: a transform node that key animations move, and that keeps for
// each of up to 16 skin controllers its bind pose, inverse bind pose and the skinning
// matrix of the current pose, which the armature's CPU skinning multiplies vertices with.
// A joint hands its vertex weights to the meshes' vertex-joint lists while the armature
// loads, and can draw itself as a small cube with a line to its parent joint.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "lib/scene/transform.h"
#include "platform/fmx/colors.h"

namespace vantrel {

class TContext3D;
class TControllerDef;
class TJointDef;
class TTransformDef;
class TVertexJointsList;
class TVantrelArmature;

// One matrix per skin controller, by the controller's Index.
inline constexpr int VantrelJointMaxControllers = 16;
using TVantrelJointLocalTransform = std::array<TMatrix3D, VantrelJointMaxControllers>;

class TVantrelJoint : public TVantrelTransform {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Every controller slot holds the identity; no frustum culling.
  void Construct(TComponent* AOwner) override;
  // Leaves the parent joint's child list and the armature's tables.
  void BeforeDestruction() override;
  ~TVantrelJoint() override;

  // Set once loaded from a joint definition.
  bool Skinned() const { return FSkinned; }
  // Setting either passes the value down to every joint below.
  bool ShowJoint() const { return FShowJoint; }
  void SetShowJoint(bool AValue);
  TAlphaColor JointRenderColor() const { return FJointRenderColor; }
  void SetJointRenderColor(TAlphaColor AValue);
  const TPoint3D& JointRenderSize() const { return FJointRenderSize; }
  void SetJointRenderSize(const TPoint3D& AValue) { FJointRenderSize = AValue; }
  // The child joints, in the order added; null before the first one.
  const std::vector<TVantrelJoint*>* Joints() const { return FJoints.get(); }
  // The nearest armature up the parent chain.
  TVantrelArmature* Armature() const;
  bool IsSkeletonRoot() const;

  // The matrices of a controller's slot; the identity for an index outside 0..15.
  TMatrix3D GetLocalBindTransform(const TControllerDef* AIndex) const;
  TMatrix3D GetInverseBindTransform(const TControllerDef* AIndex) const;
  TMatrix3D GetCurrentOffsetMatrix(const TControllerDef* AIndex) const;
  // The current offset matrix of slot AIndex, without checks (the skinning loop).
  const TMatrix3D& CurrentOffsetMatrix(int AIndex) const { return FCurrentOffsetMatrix[size_t(AIndex)]; }

  virtual void RenderJoint(TContext3D* AContext);
  // Raises for an index outside 0..15.
  virtual void SetLocalBindTransformMatrix(const TControllerDef* ACtrl, const TMatrix3D& AMatrix);
  // Raises "failed to load joint instance - definition missing" without a definition;
  // builds the joints below from the definition's children.
  void LoadFromDefinition(TCustomDef* ADef) override;
  void LoadChildrenFromDefinition(TCustomDef* ADef) override { (void)ADef; }
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;

  // Appends AJoint unless listed.
  void AddJoint(TVantrelJoint* AJoint);
  // Depth first among the joints below (not this one).
  TVantrelJoint* FindJoint(const TJointDef* ADef) const;
  void ClearJoints();
  void PrepareSkinAnimation();
  // The joint's pose relative to its armature.
  TMatrix3D GetSkeletonTransformMatrix() const;
  // The inverse bind matrices of this subtree for a controller.
  void CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl, const TMatrix3D& AParentBindTransform);
  // The skinning matrices of this subtree for the current pose.
  void PrepareSkinAnimationStep(const TControllerDef* ACtrl);
  // Gives the vertices of AVertices the weights of this subtree's joint references.
  void ApplyJointInfoToArmature(const TControllerDef* ACtrl, TVertexJointsList* AVertices,
                                const TTransformDef* ATransform);
  void DebugOut(const std::string& ATab);

 protected:
  void Render() override;

 private:
  friend class TVantrelArmature;
  void RemoveJoint(TVantrelJoint* AJoint);
  TJointDef* JointDef() const;
  void PrepareSkinAnimationStep(size_t AIndex, const TMatrix3D& AArmatureInverse, const TMatrix3D& ATargetInverse);

  TVantrelJointLocalTransform FLocalBindTransform;
  TVantrelJointLocalTransform FInverseBindTransform;
  TVantrelJointLocalTransform FCurrentOffsetMatrix;
  bool FSkinned = false;
  bool FShowJoint = false;
  TAlphaColor FJointRenderColor = 0xFFFF0000;
  TPoint3D FJointRenderSize{0.25f, 0.25f, 0.25f};
  std::unique_ptr<std::vector<TVantrelJoint*>> FJoints;
};

void InitializeJoint();
void FinalizeJoint();

}  // namespace vantrel
