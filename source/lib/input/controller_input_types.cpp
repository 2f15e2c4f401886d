/*
 * Builds the runtime name tables for the shared input enums and maps game-pad buttons into the
 * common input-code number space. Each table is a function-local static, so it is built once, on
 * the first call, and every later call returns the same pointer. The names are listed in the
 * enum's declaration order, so the name at position n belongs to the value n, and the last
 * argument passes the enum's one-byte size.
 */
#include "lib/input/controller_input_types.h"

namespace vantrel {

// The parameter is never read; only its pointer type selects which overload, and so which table,
// is returned.
const TEnumTypeInfo* GetTypeInfo(const TVantrelInputDeviceType*) {
  static const TEnumTypeInfo LInfo("TVantrelInputDeviceType", {"Keyboard", "Mouse", "GamePad"},
                                   sizeof(TVantrelInputDeviceType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelInputMode*) {
  static const TEnumTypeInfo LInfo("TVantrelInputMode", {"Activated", "Deactivated"}, sizeof(TVantrelInputMode));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelMouseState*) {
  // Seventeen names: five Down/Up pairs, then the five double-click states, then move and wheel.
  // They must stay aligned with the header's enum order.
  static const TEnumTypeInfo LInfo(
      "TVantrelMouseState",
      {"LButtonDown", "LButtonUp", "RButtonDown", "RButtonUp", "MButtonDown", "MButtonUp", "X1ButtonDown",
       "X1ButtonUp", "X2ButtonDown", "X2ButtonUp", "LButtonDblClick", "RButtonDblClick", "MButtonDblClick",
       "X1ButtonDblClick", "X2ButtonDblClick", "MouseMove", "MouseWheel"},
      sizeof(TVantrelMouseState));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelGamePadButton*) {
  static const TEnumTypeInfo LInfo(
      "TVantrelGamePadButton",
      {"None", "DPadUp", "DPadDown", "DPadLeft", "DPadRight", "StartButton", "ModeButton", "BackButton",
       "LeftThumbStick", "RightThumbStick", "LeftShoulder", "RightShoulder", "ButtonA", "ButtonB", "ButtonX",
       "ButtonY"},
      sizeof(TVantrelGamePadButton));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelCharacterControllerHotKey*) {
  // Forty-six names, one per hot key, matching CharacterControllerHotKeyCount. A new hot key needs
  // its name inserted at the same position as its enum value, or every later name shifts by one.
  static const TEnumTypeInfo LInfo(
      "TVantrelCharacterControllerHotKey",
      {"UnknownHotKey",         "KeyboardMoveForward",   "KeyboardMoveBackward",  "KeyboardMoveLeft",
       "KeyboardMoveRight",     "KeyboardJump",          "KeyboardCrouch",        "KeyboardCrawl",
       "KeyboardBoost",         "KeyboardAim",           "KeyboardCustomAction1", "KeyboardCustomAction2",
       "KeyboardCustomAction3", "KeyboardCustomAction4", "KeyboardStart",         "KeyboardMode",
       "KeyboardBack",          "KeyboardMenuUp",        "KeyboardMenuDown",      "KeyboardMenuLeft",
       "KeyboardMenuRight",     "MouseDragMove",         "MouseLeftButton",       "MouseMiddleButton",
       "MouseRightButton",      "GamePadMove",           "GamePadMoveForward",    "GamePadMoveBackward",
       "GamePadMoveLeft",       "GamePadMoveRight",      "GamePadJump",           "GamePadCrouch",
       "GamePadCrawl",          "GamePadBoost",          "GamePadAim",            "GamePadButtonA",
       "GamePadButtonB",        "GamePadButtonX",        "GamePadButtonY",        "GamePadStart",
       "GamePadMode",           "GamePadBack",           "GamePadMenuUp",         "GamePadMenuDown",
       "GamePadMenuLeft",       "GamePadMenuRight"},
      sizeof(TVantrelCharacterControllerHotKey));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelCharacterControllerState*) {
  // Seventeen names, matching CharacterControllerStateCount, with the fp prefix kept as in the
  // enum.
  static const TEnumTypeInfo LInfo(
      "TVantrelCharacterControllerState",
      {"fpIdle", "fpMoving", "fpRotating", "fpRotateMoving", "fpBoost", "fpCrouching", "fpCrawling", "fpJumping",
       "fpAiming", "fpPushing", "fpPulling", "fpCustomAction", "fpClick", "fpStart", "fpMode", "fpBack",
       "fpNavigation"},
      sizeof(TVantrelCharacterControllerState));
  return &LInfo;
}

int64_t GamePadButtonToCode(TVantrelGamePadButton AButton) {
  // Button n sits at 2^21 + n + 2 up to the right shoulder; 2^21 + 16 is skipped, so the
  // face buttons sit one further on.
  using B = TVantrelGamePadButton;
  // None is the only button with no code. Every real code lies above 2^21, so -1 cannot collide
  // with one.
  if (AButton == B::None) return -1;
  const int64_t N = static_cast<int64_t>(AButton);
  // Worked values: DPadUp (1) gives 2^21 + 3, RightShoulder (11) gives 2^21 + 13, ButtonB (13)
  // gives 2^21 + 15, ButtonX (14) gives 2^21 + 17 and ButtonY (15) gives 2^21 + 18. Starting at +3
  // keeps clear of GamePadConnected and GamePadDisconnected at +1 and +2.
  return input_code::GamePadBase + (AButton >= B::ButtonX ? N + 3 : N + 2);
}

}  // namespace vantrel
