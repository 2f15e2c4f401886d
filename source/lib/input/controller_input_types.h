// The vocabulary every part of the input controller shares: device kinds, activation
// modes, mouse states and game-pad buttons, and the input codes that name every key,
// button, axis and pseudo-event of every device in one number space. A code shows its
// device: keyboard codes are the virtual-key codes (1..254), mouse codes 2^20 + n,
// game-pad codes 2^21 + n.
#pragma once

#include <cstdint>

#include "platform/rtl/set.h"
#include "platform/rtl/type_info.h"

namespace vantrel {

enum class TVantrelInputDeviceType : uint8_t { Keyboard, Mouse, GamePad };
using TVantrelInputDeviceTypes = TSet<TVantrelInputDeviceType>;

enum class TVantrelInputMode : uint8_t { Activated, Deactivated };

enum class TVantrelMouseState : uint8_t {
  LButtonDown,
  LButtonUp,
  RButtonDown,
  RButtonUp,
  MButtonDown,
  MButtonUp,
  X1ButtonDown,
  X1ButtonUp,
  X2ButtonDown,
  X2ButtonUp,
  LButtonDblClick,
  RButtonDblClick,
  MButtonDblClick,
  X1ButtonDblClick,
  X2ButtonDblClick,
  MouseMove,
  MouseWheel
};
// As a set of held buttons it uses only the five ...Down members.
using TVantrelMouseStates = TSet<TVantrelMouseState>;

enum class TVantrelGamePadButton : uint8_t {
  None,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  StartButton,
  ModeButton,
  BackButton,
  LeftThumbStick,
  RightThumbStick,
  LeftShoulder,
  RightShoulder,
  ButtonA,
  ButtonB,
  ButtonX,
  ButtonY
};
using TVantrelGamePadButtons = TSet<TVantrelGamePadButton>;

const TEnumTypeInfo* GetTypeInfo(const TVantrelInputDeviceType*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelInputMode*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelMouseState*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelGamePadButton*);

// The hot-key kinds and character states shared by everything that reacts to a
// character: its controllers, the animation transitions and the sounds they play.
enum TVantrelCharacterControllerHotKey : uint8_t {
  UnknownHotKey,
  KeyboardMoveForward,
  KeyboardMoveBackward,
  KeyboardMoveLeft,
  KeyboardMoveRight,
  KeyboardJump,
  KeyboardCrouch,
  KeyboardCrawl,
  KeyboardBoost,
  KeyboardAim,
  KeyboardCustomAction1,
  KeyboardCustomAction2,
  KeyboardCustomAction3,
  KeyboardCustomAction4,
  KeyboardStart,
  KeyboardMode,
  KeyboardBack,
  KeyboardMenuUp,
  KeyboardMenuDown,
  KeyboardMenuLeft,
  KeyboardMenuRight,
  MouseDragMove,
  MouseLeftButton,
  MouseMiddleButton,
  MouseRightButton,
  GamePadMove,
  GamePadMoveForward,
  GamePadMoveBackward,
  GamePadMoveLeft,
  GamePadMoveRight,
  GamePadJump,
  GamePadCrouch,
  GamePadCrawl,
  GamePadBoost,
  GamePadAim,
  GamePadButtonA,
  GamePadButtonB,
  GamePadButtonX,
  GamePadButtonY,
  GamePadStart,
  GamePadMode,
  GamePadBack,
  GamePadMenuUp,
  GamePadMenuDown,
  GamePadMenuLeft,
  GamePadMenuRight
};
inline constexpr int CharacterControllerHotKeyCount = 46;

enum TVantrelCharacterControllerState : uint8_t {
  fpIdle,
  fpMoving,
  fpRotating,
  fpRotateMoving,
  fpBoost,
  fpCrouching,
  fpCrawling,
  fpJumping,
  fpAiming,
  fpPushing,
  fpPulling,
  fpCustomAction,
  fpClick,
  fpStart,
  fpMode,
  fpBack,
  fpNavigation
};
inline constexpr int CharacterControllerStateCount = 17;
// State n in bit n; stored files and peers see the low 32 bits ([fpJumping] is 128).
using TVantrelCharacterControllerStates = TSet<TVantrelCharacterControllerState>;

const TEnumTypeInfo* GetTypeInfo(const TVantrelCharacterControllerHotKey*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelCharacterControllerState*);

// The code of a game-pad button (2^21 + n); -1 for None.
int64_t GamePadButtonToCode(TVantrelGamePadButton AButton);

// Input codes.
namespace input_code {
inline constexpr int64_t MouseBase = int64_t(1) << 20;
inline constexpr int64_t GamePadBase = int64_t(1) << 21;

inline constexpr int64_t MousePosition = MouseBase + 1;  // the only persistent message
inline constexpr int64_t MouseLButton = MouseBase + 2, MouseLButtonDblClick = MouseBase + 3;
inline constexpr int64_t MouseRButton = MouseBase + 4, MouseRButtonDblClick = MouseBase + 5;
inline constexpr int64_t MouseMButton = MouseBase + 6, MouseMButtonDblClick = MouseBase + 7;
inline constexpr int64_t MouseX1Button = MouseBase + 8, MouseX1ButtonDblClick = MouseBase + 9;
inline constexpr int64_t MouseX2Button = MouseBase + 10, MouseX2ButtonDblClick = MouseBase + 11;
inline constexpr int64_t MouseWheel = MouseBase + 12;

inline constexpr int64_t GamePadConnected = GamePadBase + 1, GamePadDisconnected = GamePadBase + 2;
inline constexpr int64_t GamePadLeftTrigger = GamePadBase + 32, GamePadRightTrigger = GamePadBase + 33;
inline constexpr int64_t GamePadLeftThumb = GamePadBase + 48, GamePadRightThumb = GamePadBase + 49;
}  // namespace input_code

}  // namespace vantrel
