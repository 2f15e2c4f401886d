// Helpers of the character tests: hot keys triggered by hand on the main thread, an event
// log, and a small model with the demo character's two animations.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "input_test_support.h"
#include "lib/animation/test_model.h"
#include "lib/input/controller_input.h"
#include "lib/input/controller_input_character.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/test_viewport.h"

namespace vantrel::testing {

// The demo character's animations on a small model: "c-idle.dae" and "c-run.dae", one
// second each, each moving the model's mesh along X. Other animations may be asked for by
// name and length; one of length 0 is a single pose (one key).
struct TCharacterModelDef {
  explicit TCharacterModelDef(const std::vector<std::pair<std::string, float>>& AAnimations = {{"c-idle.dae", 1},
                                                                                               {"c-run.dae", 1}}) {
    Model = std::make_unique<TModelDef>();
    Model->SetId("c.dae");
    Model->IsStandalone = true;
    Body = NewStripDef("body", Model.get(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    for (const auto& [LId, LLength] : AAnimations) {
      auto* LAnimation = new TAnimationDef(Model.get());
      LAnimation->SetId(LId);
      Model->AddAnimation(LAnimation);
      auto* LStage = new TAnimationStageDef(LAnimation);
      LStage->SetId(LId + "_stage");
      LStage->SetReference(Body);
      auto* LTrack = new TTransformationInterpolatorDef(LStage);
      LTrack->SetId(LId + "_track");
      LTrack->Duration = LLength;
      LTrack->Loop = true;
      LTrack->AddKey(0, TMatrix3D::Identity, TInterpolationType::Linear);
      if (LLength > 0) LTrack->AddKey(LLength, TMatrix3D::CreateTranslation({1, 0, 0}), TInterpolationType::Linear);
      LStage->AddInterpolator(LTrack);
      LAnimation->AddStage(LStage);
    }
  }
  std::unique_ptr<TModelDef> Model;
  TMeshDef* Body = nullptr;
};

// Triggers a hot key on the main thread as the hot-key thread's queued call does.
inline void Trigger(TVantrelHotKeyItem* AItem, TVantrelInputMode AMode) {
  ASSERT_NE(AItem, nullptr);
  AItem->Trigger(TVantrelHotKeyRaw::Create(), AMode);
}
inline void Press(TVantrelHotKeyItem* AItem) { Trigger(AItem, TVantrelInputMode::Activated); }
inline void Release(TVantrelHotKeyItem* AItem) { Trigger(AItem, TVantrelInputMode::Deactivated); }

inline std::string StatesText(TVantrelCharacterControllerStates AStates) {
  return TVantrelCharacterController::GetStatesString(AStates);
}

// Records a character controller's events as short lines ("Move KeyboardMoveForward").
class TCharacterEventLog {
 public:
  void Watch(TVantrelCharacterController* C) {
    auto LKind = [](TVantrelCharacterControllerHotKey K) {
      return GetTypeInfo(static_cast<const TVantrelCharacterControllerHotKey*>(nullptr))->ValueName(K);
    };
    auto LState = [](TVantrelCharacterControllerState S) {
      return GetTypeInfo(static_cast<const TVantrelCharacterControllerState*>(nullptr))->ValueName(S);
    };
    auto LMode = [](TVantrelInputMode M) { return std::string(M == TVantrelInputMode::Activated ? "+" : "-"); };
    C->OnHotKey = [=, this](TObject*, TVantrelCharacterControllerHotKey K, TVantrelHotKeyItem*,
                            TVantrelCharacterControllerStates S, TVantrelInputMode M) {
      Lines.push_back("HotKey " + LKind(K) + " " + StatesText(S) + LMode(M));
    };
    C->OnMove = [=, this](TObject*, TVantrelCharacterControllerHotKey K, const TPoint3D& D, float ASpeed) {
      Lines.push_back("Move " + LKind(K));
      LastDir = D;
      LastSpeed = ASpeed;
    };
    auto LEvent = [=, this](const std::string& AName) {
      return [=, this](TObject*, TVantrelCharacterControllerState S, TVantrelInputMode M) {
        Lines.push_back(AName + " " + LState(S) + LMode(M));
      };
    };
    C->OnIdle = LEvent("Idle");
    C->OnJump = LEvent("Jump");
    C->OnCrouch = LEvent("Crouch");
    C->OnCrawl = LEvent("Crawl");
    C->OnBoost = LEvent("Boost");
    C->OnStart = LEvent("Start");
    C->OnChangeSize = [this](TObject*) { Lines.push_back("ChangeSize"); };
  }
  // The lines so far, then forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> R;
    R.swap(Lines);
    return R;
  }

  std::vector<std::string> Lines;
  TPoint3D LastDir;
  float LastSpeed = 0;
};

}  // namespace vantrel::testing
