// Helpers of the character tests: a scene root with an input controller that reads no
// device (its hot keys are triggered by hand on the main thread) and an event log.
#pragma once

#include <string>
#include <vector>

#include "input_test_support.h"
#include "lib/input/controller_input.h"
#include "lib/input/controller_input_character.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/test_viewport.h"

namespace vantrel::testing {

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
