// A skinned model for the animation tests and benchmarks: model definitions built in
// memory (a strip of vertices, a joint chain, joint tracks) and loaded into the model
// component.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/animation/animation.h"
#include "lib/animation/animation_units.h"
#include "lib/animation/armature.h"
#include "lib/animation/joint.h"
#include "lib/context/context_units.h"
#include "lib/defs/def_types.h"
#include "lib/formats/formats_units.h"
#include "lib/formats/model.h"
#include "lib/materials/materials_units.h"
#include "lib/render/render_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/units.h"

namespace vantrel::testing {

// Starts the units of every folder the model component and its animations need (once:
// units started already are left alone).
inline void StartAnimationUnits() {
  RegisterPlatformFmxUnits();
  RegisterLibUtilsUnits();
  RegisterLibContextUnits();
  RegisterLibSceneUnits();
  RegisterLibMaterialsUnits();
  RegisterLibRenderUnits();
  RegisterLibFormatsUnits();
  RegisterLibAnimationUnits();
  TUnits::InitializeAll();
}

// A mesh definition from positions (triangles over consecutive triples of a strip).
inline TMeshDef* NewStripDef(const std::string& AId, TTransformDef* AOwner, const std::vector<TPoint3D>& APositions) {
  auto* LDef = new TMeshDef(AOwner);
  LDef->SetId(AId);
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, int(APositions.size()));
  for (size_t I = 0; I < APositions.size(); ++I) {
    LVertices.SetVertices(int(I), APositions[I]);
    LVertices.SetNormals(int(I), TPoint3D(0, 0, -1));
  }
  std::vector<uint32_t> LIndices;
  for (uint32_t I = 0; I + 2 < APositions.size(); ++I) LIndices.insert(LIndices.end(), {I, I + 1, I + 2});
  TIndexBuffer LIndexBuffer(int(LIndices.size()), TIndexFormat::UInt32);
  for (size_t I = 0; I < LIndices.size(); ++I) LIndexBuffer.SetIndices(int(I), LIndices[I]);
  LDef->SetVertices(&LVertices);
  LDef->SetIndices(&LIndexBuffer);
  AOwner->AddChild(LDef);
  return LDef;
}

// A joint definition below AParent (or the armature's root when AParent is null).
inline TJointDef* NewJointDef(TArmatureDef* AArmature, TJointDef* AParent, const std::string& AId,
                              const TMatrix3D& ATransform) {
  auto* LJoint = new TJointDef(AArmature);
  LJoint->SetId(AId);
  LJoint->SetTransform(ATransform);
  if (AParent) {
    LJoint->SetParent(AParent);
    AParent->AddJoint(LJoint);
  } else {
    AArmature->SetRoot(LJoint);
  }
  return LJoint;
}

// A transformation track of one joint with keys (normalised time, local matrix).
inline TTransformationInterpolatorDef* AddJointTrack(TAnimationDef* AAnimation, TJointDef* AJoint, float ADuration,
                                                     const std::vector<std::pair<float, TMatrix3D>>& AKeys) {
  auto* LStage = new TAnimationStageDef(AAnimation);
  LStage->SetId(AJoint->Id() + "_stage");
  LStage->SetReference(AJoint);
  auto* LTrack = new TTransformationInterpolatorDef(LStage);
  LTrack->SetId(AJoint->Id() + "_track");
  LTrack->Duration = ADuration;
  LTrack->Loop = true;
  for (const auto& [LTime, LValue] : AKeys) LTrack->AddKey(LTime, LValue, TInterpolationType::Linear);
  LStage->AddInterpolator(LTrack);
  AAnimation->AddStage(LStage);
  return LTrack;
}

// A model component built from ADef (which it leaves to the caller); freed with the
// returned pointer.
inline TObjectPtr<TVantrelModel> LoadTestModel(TModelDef* ADef) {
  ADef->IsStandalone = true;
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(static_cast<TComponent*>(nullptr)));
  LModel->LoadFromDefinition(ADef);
  return LModel;
}

inline TVantrelArmature* ArmatureOf(const TVantrelModel* AModel) {
  return dynamic_cast<TVantrelArmature*>(AModel->GetFirstArmature());
}

inline TVantrelMesh* SubMeshOf(const TVantrelModel* AModel, const std::string& AName) {
  return dynamic_cast<TVantrelMesh*>(AModel->FindControlByDeepSearch(AName));
}

inline TVantrelAnimationManager* ManagerOf(const TVantrelModel* AModel) { return AnimationManagerOf(AModel); }

}  // namespace vantrel::testing
