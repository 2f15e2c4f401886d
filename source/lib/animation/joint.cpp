/*
 * The skeleton joint node: each joint keeps its child joints in a list and, for each skin
 * controller, one slot each of local bind, inverse bind and current offset matrix, chosen by the
 * controller's index. Loading from a joint definition builds the whole subtree of joints, maps
 * each to its definition in the armature and fills the local bind slots. The armature then works
 * top-down through these joints: inverse bind matrices first, vertex joint weights gathered from
 * the controller's joint references, and offset matrices refreshed from the joints' current
 * placement before skinning. Rendering can draw each joint as a cube with a line to its parent
 * joint.
 */
#include "lib/animation/joint.h"

#include <algorithm>

#include "lib/animation/animation.h"
#include "lib/animation/armature.h"
#include "lib/defs/def_types.h"
#include "lib/defs/def_types_utils.h"
#include "lib/formats/model.h"
#include "platform/fmx/context3d.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

bool ValidSlot(int AIndex) { return AIndex >= 0 && AIndex < VantrelJointMaxControllers; }

// A null controller or an index outside the slots reads as identity, so the getters never throw.
const TMatrix3D& SlotOrIdentity(const TVantrelJointLocalTransform& ASlots, const TControllerDef* ACtrl) {
  const int LIndex = ACtrl ? ACtrl->Index() : -1;
  return ValidSlot(LIndex) ? ASlots[size_t(LIndex)] : TMatrix3D::Identity;
}

// Unlike reading, writing a slot with a null controller or an out-of-range index throws, naming
// AWhat in the message.
void WriteSlot(TVantrelJointLocalTransform& ASlots, const TControllerDef* ACtrl, const TMatrix3D& AMatrix,
               const char* AWhat) {
  const int LIndex = ACtrl ? ACtrl->Index() : -1;
  if (!ValidSlot(LIndex))
    throw Exception(Format("invalid controller index to set %s in HAnim joint - max. 16 controllers allowed", AWhat));
  ASlots[size_t(LIndex)] = AMatrix;
}

}  // namespace

TClass TVantrelJoint::ClassInfo() {
  // Built once, on first call, and shared by every later call.
  static const TClass LInfo =
      TClassBuilder<TVantrelJoint>("TVantrelJoint", "Vantrel.Joint", TVantrelTransform::ClassInfo())
          .Field("FLocalBindTransform", &TVantrelJoint::FLocalBindTransform)
          .Field("FInverseBindTransform", &TVantrelJoint::FInverseBindTransform)
          .Field("FCurrentOffsetMatrix", &TVantrelJoint::FCurrentOffsetMatrix)
          .Field("FSkinned", &TVantrelJoint::FSkinned)
          .Field("FShowJoint", &TVantrelJoint::FShowJoint)
          .Field("FJointRenderColor", &TVantrelJoint::FJointRenderColor)
          .Field("FJointRenderSize", &TVantrelJoint::FJointRenderSize)
          .Build();
  return LInfo;
}

void TVantrelJoint::Construct(TComponent* AOwner) {
  TVantrelTransform::Construct(AOwner);
  // Every slot starts as identity, so a controller that never writes a slot leaves that joint's
  // matrices neutral.
  FLocalBindTransform.fill(TMatrix3D::Identity);
  FInverseBindTransform.fill(TMatrix3D::Identity);
  FCurrentOffsetMatrix.fill(TMatrix3D::Identity);
  SetFrustumCullingCheck(false);
}

void TVantrelJoint::BeforeDestruction() {
  // Nothing keeps a joint that is gone: its parent joint's list, and the armature's map
  // and skeleton roots (found while the parent chain is still whole).
  if (auto* LParent = dynamic_cast<TVantrelJoint*>(Parent())) LParent->RemoveJoint(this);
  if (TVantrelArmature* LArmature = Armature()) LArmature->UnlinkJoint(this);
  TVantrelTransform::BeforeDestruction();
}

// Only the list of child pointers is dropped; the child joints themselves are not deleted here.
TVantrelJoint::~TVantrelJoint() { ClearJoints(); }

TJointDef* TVantrelJoint::JointDef() const { return dynamic_cast<TJointDef*>(Def()); }

// The value reaches the whole subtree through the child lists.
void TVantrelJoint::SetShowJoint(bool AValue) {
  FShowJoint = AValue;
  if (FJoints)
    for (TVantrelJoint* LJoint : *FJoints) LJoint->SetShowJoint(AValue);
}

void TVantrelJoint::SetJointRenderColor(TAlphaColor AValue) {
  FJointRenderColor = AValue;
  if (FJoints)
    for (TVantrelJoint* LJoint : *FJoints) LJoint->SetJointRenderColor(AValue);
}

// Climbs through joint parents only: the first parent that is neither a joint nor an armature ends
// the search with null.
TVantrelArmature* TVantrelJoint::Armature() const {
  TFmxObject* LParent = Parent();
  if (auto* LArmature = dynamic_cast<TVantrelArmature*>(LParent)) return LArmature;
  if (auto* LJoint = dynamic_cast<TVantrelJoint*>(LParent)) return LJoint->Armature();
  return nullptr;
}

bool TVantrelJoint::IsSkeletonRoot() const {
  const TVantrelArmature* LArmature = Armature();
  if (!LArmature) return false;
  const auto& LRoots = LArmature->Skeletons();
  // A linear search of the armature's root list.
  return std::find(LRoots.begin(), LRoots.end(), this) != LRoots.end();
}

TMatrix3D TVantrelJoint::GetLocalBindTransform(const TControllerDef* AIndex) const {
  return SlotOrIdentity(FLocalBindTransform, AIndex);
}

TMatrix3D TVantrelJoint::GetInverseBindTransform(const TControllerDef* AIndex) const {
  return SlotOrIdentity(FInverseBindTransform, AIndex);
}

TMatrix3D TVantrelJoint::GetCurrentOffsetMatrix(const TControllerDef* AIndex) const {
  return SlotOrIdentity(FCurrentOffsetMatrix, AIndex);
}

void TVantrelJoint::SetLocalBindTransformMatrix(const TControllerDef* ACtrl, const TMatrix3D& AMatrix) {
  WriteSlot(FLocalBindTransform, ACtrl, AMatrix, "LocalBindTransform");
}

// The list is made on first use; adding a joint already in it changes nothing.
void TVantrelJoint::AddJoint(TVantrelJoint* AJoint) {
  if (!FJoints) FJoints = std::make_unique<std::vector<TVantrelJoint*>>();
  if (std::find(FJoints->begin(), FJoints->end(), AJoint) == FJoints->end()) FJoints->push_back(AJoint);
}

void TVantrelJoint::RemoveJoint(TVantrelJoint* AJoint) {
  // Removes every copy of the pointer; the list stays allocated even when empty.
  if (FJoints) std::erase(*FJoints, AJoint);
}

// Depth-first: a child is compared before its own subtree is searched, and that whole subtree
// before the next sibling. Null entries are skipped.
TVantrelJoint* TVantrelJoint::FindJoint(const TJointDef* ADef) const {
  if (!FJoints) return nullptr;
  for (TVantrelJoint* LJoint : *FJoints) {
    if (!LJoint) continue;
    if (LJoint->Def() == ADef) return LJoint;
    if (TVantrelJoint* LFound = LJoint->FindJoint(ADef)) return LFound;
  }
  return nullptr;
}

void TVantrelJoint::ClearJoints() { FJoints.reset(); }

void TVantrelJoint::PrepareSkinAnimation() {
  // Has no work of its own here and only passes the call down the subtree.
  if (FJoints)
    for (TVantrelJoint* LJoint : *FJoints)
      if (LJoint) LJoint->PrepareSkinAnimation();
}

void TVantrelJoint::LoadFromDefinition(TCustomDef* ADef) {
  if (!ADef) throw Exception("failed to load joint instance - definition missing");
  auto* LDef = dynamic_cast<TJointDef*>(ADef);
  if (!LDef) RaiseInvalidCast();
  TVantrelTransform::LoadFromDefinition(LDef);
  // A qualified name set earlier is kept; the component name is always replaced by the sanitized
  // id.
  if (QualifiedName().empty()) SetQualifiedName(LDef->Id());
  SetName(SanitizeComponentName(LDef->Id()));
  FSkinned = true;
  TVantrelArmature* LArmature = Armature();
  if (LDef->Joints()) {
    TVantrelModel* LModel = LArmature ? ParentAsModel(LArmature) : nullptr;
    for (const auto& LPair : *LDef->Joints()) {
      TJointDef* LChildDef = LPair.Value;
      auto* LJoint = New<TVantrelJoint>(static_cast<TComponent*>(this));
      LJoint->SetStored(false);
      // The parent is set before loading so Armature() resolves inside the child's own load,
      // letting its children be linked too.
      LJoint->SetParent(this);
      LJoint->LoadFromDefinition(LChildDef);
      AddJoint(LJoint);
      if (LArmature) LArmature->LinkJoint(LChildDef, LJoint);
      if (LModel) LModel->ResolvingSegment(LChildDef->Id(), LJoint);
    }
  }
  // Every controller slot gets the same local bind: this definition's transform.
  if (TArmatureDef* LArmatureDef = LDef->Armature())
    for (TControllerDef* LController : LArmatureDef->Controllers())
      SetLocalBindTransformMatrix(LController, LDef->Transform());
  // Runs once for each joint loaded, so the armature prepares again as the tree grows.
  if (LArmature) LArmature->PrepareSkinAnimation();
}

TMatrix3D TVantrelJoint::GetSkeletonTransformMatrix() const {
  const TVantrelArmature* LArmature = Armature();
  // The joint's absolute matrix taken into the armature's space; without an armature it stays
  // absolute.
  return LArmature ? AbsoluteMatrix() * LArmature->InvAbsoluteMatrix() : AbsoluteMatrix();
}

void TVantrelJoint::CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl,
                                                        const TMatrix3D& AParentBindTransform) {
  // The inverse bind in the file is used only when the reference has one and there is either no
  // armature or the skin's bind shape is identity; otherwise it is composed. Example: root local
  // bind translates by (0,1,0) under identity, so bind (0,1,0), inverse (0,-1,0); a child
  // translating by (0,2,0) gets bind (0,3,0), inverse (0,-3,0).
  if (!ACtrl) return;
  const TJointRefDef* LRef = ACtrl->GetJointRef(JointDef());
  bool LGiven = false;
  if (LRef && LRef->IsInvBindMatrixAvailable()) {
    const TSkinDef* LSkin = ACtrl->Skin();
    LGiven = !Armature() || (LSkin && LSkin->BindShapeMatrixIsIdentity());
  }
  TMatrix3D LBind;
  if (LGiven) {
    WriteSlot(FInverseBindTransform, ACtrl, LRef->InvBindMatrix(), "InverseBindTransform");
    // The bind itself, not its inverse, is handed down so children compose on it either way.
    LBind = LRef->InvBindMatrix().Inverse();
  } else {
    LBind = GetLocalBindTransform(ACtrl) * AParentBindTransform;
    WriteSlot(FInverseBindTransform, ACtrl, LBind.Inverse(), "InverseBindTransform");
  }
  // Walks owned components, not the child joint list.
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(Components(I)))
      LJoint->CalculateInverseBindTransformMatrix(ACtrl, LBind);
}

void TVantrelJoint::PrepareSkinAnimationStep(const TControllerDef* ACtrl) {
  const int LIndex = ACtrl ? ACtrl->Index() : -1;
  if (!ValidSlot(LIndex))
    throw Exception("invalid controller index to set CurrentOffsetMatrix in HAnim joint - max. 16 controllers allowed");
  // The armature inverse and the skin target's inverse are shared by the whole subtree; either is
  // identity when missing.
  const TSkinDef* LSkin = ACtrl->Skin();
  const TTransformDef* LTarget = LSkin ? LSkin->Target() : nullptr;
  const TVantrelArmature* LArmature = Armature();
  // What every joint of the subtree shares is worked out once.
  PrepareSkinAnimationStep(size_t(LIndex), LArmature ? LArmature->InvAbsoluteMatrix() : TMatrix3D::Identity,
                           LTarget ? LTarget->Transform().Inverse() : TMatrix3D::Identity);
}

void TVantrelJoint::PrepareSkinAnimationStep(size_t AIndex, const TMatrix3D& AArmatureInverse,
                                             const TMatrix3D& ATargetInverse) {
  // Offset = inverse bind × placement in armature space × target inverse. At bind pose the first
  // two cancel, leaving only the target inverse.
  FCurrentOffsetMatrix[AIndex] = FInverseBindTransform[AIndex] * (AbsoluteMatrix() * AArmatureInverse) * ATargetInverse;
  // A child without a joint definition still gets its own offset, but the recursion stops below
  // it, so its children keep their earlier offsets.
  if (JointDef() && FJoints)
    for (TVantrelJoint* LJoint : *FJoints)
      if (LJoint) LJoint->PrepareSkinAnimationStep(AIndex, AArmatureInverse, ATargetInverse);
}

void TVantrelJoint::ApplyJointInfoToArmature(const TControllerDef* ACtrl, TVertexJointsList* AVertices,
                                             const TTransformDef* ATransform) {
  if (!ACtrl || !AVertices) return;
  if (const TJointRefDef* LRef = ACtrl->GetJointRef(JointDef())) {
    const TTransformDef* LTarget = ATransform ? ATransform : LRef->Target();
    // Returning here also skips this joint's children.
    if (!LTarget) {
      Log.d("TVantrelJoint.ApplyJointInfoToArmature - target not set for reference-joint %s",
            JointDef() ? JointDef()->Id() : std::string());
      return;
    }
    if (const auto* LMesh = dynamic_cast<const TMeshDef*>(LTarget)) {
      const TVertexIndexMap& LMap = LMesh->VertexIndexMap();
      const int LCount = AVertices->Count();
      // Indices and weights are paired up to the shorter list.
      const size_t LPairs = std::min(LRef->Indices.size(), LRef->Weights.size());
      for (size_t K = 0; K < LPairs; ++K) {
        const int32_t LVertex = LRef->Indices[K];
        const float LWeight = LRef->Weights[K];
        // Without a vertex index map, indices address the vertex list directly and one out of
        // range throws.
        if (LMap.IsEmpty()) {
          if (LVertex < 0 || LVertex >= LCount)
            throw Exception(Format("invalid index on TVertexJointsList (%d / %d", int(K), LCount));
          AVertices->GetItemPtr(LVertex)->Add(LRef->Joint(), LWeight);
        } else if (LVertex >= 0) {
          // With a map, each original vertex index gives its split copies, which all receive the
          // weight; for example vertex 5 split into copies 5 and 12 adds the weight to both.
          // Negative, unmapped or out-of-range indices are skipped silently.
          if (const std::vector<uint32_t>* LSplit = LMap.Find(uint32_t(LVertex)))
            for (uint32_t LCopy : *LSplit)
              if (LCopy < uint32_t(LCount)) AVertices->GetItemPtr(int(LCopy))->Add(LRef->Joint(), LWeight);
        }
      }
    }
  }
  if (FJoints)
    for (TVantrelJoint* LJoint : *FJoints) {
      // Unlike FindJoint, a null child here is an error.
      if (!LJoint) throw Exception("failed to ApplyJointInfoToArmature - joint is empty");
      LJoint->ApplyJointInfoToArmature(ACtrl, AVertices, ATransform);
    }
}

void TVantrelJoint::Render() {
  // The joint is drawn before the base class renders its children.
  RenderJoint(Context());
  TVantrelTransform::Render();
}

void TVantrelJoint::RenderJoint(TContext3D* AContext) {
  if (!FShowJoint || !AContext || !AContext->Valid()) return;
  const TMatrix3D LSaved = AContext->CurrentMatrix();
  try {
    // Identity matrix because the cube and line use absolute positions; the saved matrix is
    // restored whether drawing succeeds or throws.
    AContext->SetMatrix(TMatrix3D::Identity);
    const TPoint3D LPosition = AbsolutePosition();
    AContext->DrawCube(LPosition, FJointRenderSize, 1.0f, FJointRenderColor);
    const TJointDef* LDef = JointDef();
    // No line runs to a root joint.
    if (LDef && LDef->Parent() && LDef->Parent()->Parent())
      if (TVantrelArmature* LArmature = Armature())
        if (TVantrelJoint* LParent = LArmature->FindJoint(LDef->Parent()))
          AContext->DrawLine(LPosition, LParent->AbsolutePosition(), 1.0f, 0xFFFFFFFF);
  } catch (...) {
    AContext->SetMatrix(LSaved);
    throw;
  }
  AContext->SetMatrix(LSaved);
}

void TVantrelJoint::DebugOut(const std::string& ATab) {
  if (const TJointDef* LDef = JointDef()) {
    const TArmatureDef* LArmature = LDef->Armature();
    // Logs the definition's transform and the armature's controller count.
    Log.d("%s%s\n\rCurrent=[%s][controllers=%d]", ATab, QualifiedName(), Matrix3DToStr(LDef->Transform(), nullptr, ' '),
          LArmature ? int(LArmature->Controllers().size()) : 0);
  }
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* LJoint = dynamic_cast<TVantrelJoint*>(Components(I))) LJoint->DebugOut(ATab + "    ");
}

void TVantrelJoint::DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
  TVantrelTransform::DoDuplicate(ASource, ADuplicator);
  // After the base duplicate, the copy enters its parent joint's list and the armature's map, both
  // found through its own parent chain.
  if (auto* LParent = dynamic_cast<TVantrelJoint*>(Parent())) LParent->AddJoint(this);
  if (TVantrelArmature* LArmature = Armature())
    if (TJointDef* LDef = JointDef()) LArmature->LinkJoint(LDef, this);
}

// Registers the class info with the class registry; FinalizeJoint removes it.
void InitializeJoint() { RegisterClass(TVantrelJoint::ClassInfo()); }
void FinalizeJoint() { UnRegisterClass(TVantrelJoint::ClassInfo()); }

}  // namespace vantrel
