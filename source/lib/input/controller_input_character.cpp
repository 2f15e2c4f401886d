/*
 * Builds the base character controller, a scene dummy that turns input-controller hot keys and
 * device events into calls on the posture, movement and menu handlers that subclasses implement.
 * Linking an input controller fills FHotKeys from the DefaultHotKeys table by name and binds each
 * item's OnTriggered, and the mouse and game-pad events, to closures over this object, each tagged
 * with this object as owner. Unlinking, destruction and the remove notification clear only
 * bindings with that tag and reset FHotKeys, since items left in an old controller may be freed by
 * its list. The file also keeps the state set with its exclusions, clamps the tuning setters,
 * computes mouse-look angles, and picks the observer for trigger-point checks.
 */
#include "lib/input/controller_input_character.h"

#include "lib/input/controller_input.h"
#include "lib/input/controller_input_trigger_point.h"
#include "lib/scene/controls.h"
#include "lib/scene/transform.h"
#include "lib/utils/math.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/rtl_math.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

using K = TVantrelInputDeviceType;
// Marks a trigger-on-activate value that RegisterHotKeys must not write, so the item keeps
// whatever value it already had, such as one stored by the form.
constexpr int8_t Kept = -1;

// One default hot key: its name, its combination, its trigger modes (Kept: the item's
// own value stays), its lock time, and whether it is switched off.
struct TDefaultHotKey {
  // Also the name the item is looked up or created under in the input controller, and the name
  // HotKeyName returns for this kind.
  const char* Name;
  K Device;
  int64_t Code;
  // 1 turns trigger-on-activate on, 0 turns it off, Kept leaves it unchanged.
  int8_t OnActivate;
  bool OnDeactivate;
  uint32_t LockTime;
  bool Disabled = false;
};

// Maps a pad button number to an input code above GamePadBase; 0 stays 0 so a row without a button
// gets no pad offset, e.g. Pad(3) is GamePadBase + 3 but Pad(0) is 0.
constexpr int64_t Pad(int64_t AButton) { return AButton == 0 ? 0 : input_code::GamePadBase + AButton; }

// In kind order. The pad's cross serves both movement and the menu, and the left stick
// button both crawling and aiming.
const TDefaultHotKey DefaultHotKeys[CharacterControllerHotKeyCount] = {
    {"UNKNOWN", K::Keyboard, 0, 0, false, 0},
    {"KEY_FORWARD", K::Keyboard, 87, 1, true, 0},
    {"KEY_BACKWARD", K::Keyboard, 83, 1, true, 0},
    {"KEY_LEFT", K::Keyboard, 65, 1, true, 0},
    {"KEY_RIGHT", K::Keyboard, 68, 1, true, 0},
    {"KEY_JUMP", K::Keyboard, 32, 1, false, 0},
    {"KEY_CROUCH", K::Keyboard, 162, Kept, true, 0},
    {"KEY_CRAWL", K::Keyboard, 165, Kept, true, 0},
    {"KEY_BOOST", K::Keyboard, 160, 1, true, 0},
    {"KEY_AIM", K::Keyboard, 164, 1, true, 0},
    {"KEY_CUSTOM1", K::Keyboard, 81, 0, true, 100},
    {"KEY_CUSTOM2", K::Keyboard, 69, 0, true, 100},
    {"KEY_CUSTOM3", K::Keyboard, 70, 0, true, 100},
    {"KEY_CUSTOM4", K::Keyboard, 67, 0, true, 100},
    {"KEY_START", K::Keyboard, 27, 0, true, 100},
    {"KEY_MODE", K::Keyboard, 19, 0, true, 100},
    {"KEY_BACK", K::Keyboard, 8, 0, true, 100},
    {"KEY_MENU_UP", K::Keyboard, 38, 0, true, 100},
    {"KEY_MENU_DOWN", K::Keyboard, 40, 0, true, 100},
    {"KEY_MENU_LEFT", K::Keyboard, 37, 0, true, 100},
    {"KEY_MENU_RIGHT", K::Keyboard, 39, 0, true, 100},
    {"MOUSE_DRAG_MOVE", K::Mouse, 0, 0, false, 0, true},
    {"MOUSE_LEFTBUTTON", K::Mouse, input_code::MouseLButton, 0, true, 10},
    {"MOUSE_MIDDLEBUTTON", K::Mouse, input_code::MouseMButton, 0, true, 10},
    {"MOUSE_RIGHTBUTTON", K::Mouse, input_code::MouseRButton, 0, true, 10},
    {"GAMEPAD_MOVE", K::GamePad, Pad(0), 0, false, 0, true},
    {"GAMEPAD_MOVE_FORWARD", K::GamePad, Pad(3), 1, true, 0},
    {"GAMEPAD_MOVE_BACKWARD", K::GamePad, Pad(4), 1, true, 0},
    {"GAMEPAD_MOVE_LEFT", K::GamePad, Pad(5), 1, true, 0},
    {"GAMEPAD_MOVE_RIGHT", K::GamePad, Pad(6), 1, true, 0},
    {"GAMEPAD_JUMP", K::GamePad, Pad(13), 1, false, 0},
    {"GAMEPAD_CROUCH", K::GamePad, Pad(11), Kept, true, 0},
    {"GAMEPAD_CRAWL", K::GamePad, Pad(10), Kept, true, 0},
    {"GAMEPAD_BOOST", K::GamePad, Pad(12), 1, true, 0},
    {"GAMEPAD_AIM", K::GamePad, Pad(10), 1, true, 0},
    {"GAMEPAD_BUTTONA", K::GamePad, Pad(14), 0, true, 100},
    {"GAMEPAD_BUTTONB", K::GamePad, Pad(15), 0, true, 100},
    {"GAMEPAD_BUTTONX", K::GamePad, Pad(17), 0, true, 100},
    {"GAMEPAD_BUTTONY", K::GamePad, Pad(18), 0, true, 100},
    {"GAMEPAD_START", K::GamePad, Pad(7), 0, true, 100},
    {"GAMEPAD_MODE", K::GamePad, Pad(8), 0, true, 100},
    {"GAMEPAD_BACK", K::GamePad, Pad(9), 0, true, 100},
    {"GAMEPAD_MENU_UP", K::GamePad, Pad(3), 0, true, 100},
    {"GAMEPAD_MENU_DOWN", K::GamePad, Pad(4), 0, true, 100},
    {"GAMEPAD_MENU_LEFT", K::GamePad, Pad(5), 0, true, 100},
    {"GAMEPAD_MENU_RIGHT", K::GamePad, Pad(6), 0, true, 100},
};

// Type information for the state enum, found through a null pointer of that type; it gives the
// name of each state by ordinal for the string conversions below.
const TEnumTypeInfo* StateTypeInfo() {
  return GetTypeInfo(static_cast<const TVantrelCharacterControllerState*>(nullptr));
}

// The postures that exclude each other.
constexpr TVantrelCharacterControllerStates Postures{fpBoost, fpCrouching, fpCrawling, fpAiming, fpPushing, fpPulling};

// Both limits of a range clamped to lo..hi, each on its own.
TPointF ClampLimits(const TPointF& AValue, float ALo, float AHi) {
  // Each limit is clamped on its own and never swapped, so (200, -200) with -180..180 becomes
  // (180, -180).
  return {ClampSingleInline(AValue.X, ALo, AHi), ClampSingleInline(AValue.Y, ALo, AHi)};
}

}  // namespace

TQuaternion3D CharacterLookQuaternion(float AYaw, float APitch, float ARoll) {
  // Inputs are in degrees; the matrices take radians.
  const auto LRadians = [](float ADegrees) { return float(DegToRad(ADegrees)); };
  // The product is built as Z times X times Y, using the roll, pitch and yaw in that order.
  return TQuaternion3D(TMatrix3D::CreateRotationZ(LRadians(ARoll)) * TMatrix3D::CreateRotationX(LRadians(APitch)) *
                       TMatrix3D::CreateRotationY(LRadians(AYaw)));
}

TClass TVantrelCharacterController::ClassInfo() {
  using C = TVantrelCharacterController;
  // Built once on first call and shared. Each Default applies to the property just before it,
  // matching the values AfterConstruction sets; the two angle limits are not listed here because
  // DefineProperties streams them.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelCharacterController", "Vantrel.Controller.Input.Character", TDummy::ClassInfo())
          .Property("Camera", &C::Camera, &C::SetCamera)
          .Property("InputController", &C::InputController, &C::SetInputController)
          .Property("TriggerPoints", &C::TriggerPoints, &C::SetTriggerPoints)
          .Property("AudioManagerController", &C::AudioManagerController, &C::SetAudioManagerController)
          .Property("LockXAxis", &C::LockXAxis, &C::SetLockXAxis)
          .Property("LockYAxis", &C::LockYAxis, &C::SetLockYAxis)
          .Property("LockZAxis", &C::LockZAxis, &C::SetLockZAxis)
          .Property("MoveSideways", &C::MoveSideways, &C::SetMoveSideways)
          .Default(true)
          .Property("RotateOnSideways", &C::RotateOnSideways, &C::SetRotateOnSideways)
          .Default(false)
          .Property("Speed", &C::Speed, &C::SetSpeed)
          .Property("SidewayRotationSpeed", &C::SidewayRotationSpeed, &C::SetSidewayRotationSpeed)
          .Property("CrouchingSpeedReduction", &C::CrouchingSpeedReduction, &C::SetCrouchingSpeedReduction)
          .Property("CrawlingSpeedReduction", &C::CrawlingSpeedReduction, &C::SetCrawlingSpeedReduction)
          .Property("RunningSpeedBoost", &C::RunningSpeedBoost, &C::SetRunningSpeedBoost)
          .Property("JumpingHeight", &C::JumpingHeight, &C::SetJumpingHeight)
          .Property("CrouchingHeight", &C::CrouchingHeight, &C::SetCrouchingHeight)
          .Property("CrawlingHeight", &C::CrawlingHeight, &C::SetCrawlingHeight)
          .Property("JumpingAnimationTime", &C::JumpingAnimationTime, &C::SetJumpingAnimationTime)
          .Property("CrouchingAnimationTime", &C::CrouchingAnimationTime, &C::SetCrouchingAnimationTime)
          .Property("CrawlingAnimationTime", &C::CrawlingAnimationTime, &C::SetCrawlingAnimationTime)
          .Event("OnIdle", &C::OnIdle)
          .Event("OnMove", &C::OnMove)
          .Event("OnRotate", &C::OnRotate)
          .Event("OnBoost", &C::OnBoost)
          .Event("OnCrouch", &C::OnCrouch)
          .Event("OnCrawl", &C::OnCrawl)
          .Event("OnJump", &C::OnJump)
          .Event("OnAim", &C::OnAim)
          .Event("OnPush", &C::OnPush)
          .Event("OnPull", &C::OnPull)
          .Event("OnCustomAction", &C::OnCustomAction)
          .Event("OnClick", &C::OnClick)
          .Event("OnStart", &C::OnStart)
          .Event("OnMode", &C::OnMode)
          .Event("OnBack", &C::OnBack)
          .Event("OnNavigate", &C::OnNavigate)
          .Event("OnChangeSize", &C::OnChangeSize)
          .Event("OnHotKey", &C::OnHotKey)
          .Event("OnTriggerPoint", &C::OnTriggerPoint)
          .Build();
  return LInfo;
}

void TVantrelCharacterController::AfterConstruction() {
  TDummy::AfterConstruction();
  // Starts disabled while designing, so design-time input does not drive the character.
  FEnabled = !IsDesigning();
  FCamera = nullptr;
  FInputController = nullptr;
  // No items belong to this controller until an input controller is linked.
  FHotKeys.fill(nullptr);
  FTriggerPoints = nullptr;
  FAudioManagerController = nullptr;
  FLastPos = TPointF(0, 0);
  FLastMovePos = TPointF(0, 0);
  FRotationDelta = TPointF(0, 0);
  FLockXAxis = FLockYAxis = FLockZAxis = false;
  // Yaw may cover a full turn; pitch stops at straight up or down.
  FCameraYAngleLimit = TPointF(-180, 180);
  FCameraXAngleLimit = TPointF(-90, 90);
  FMoveSideways = true;
  FRotateOnSideways = false;
  FSpeed = 0.25f;
  FSidewayRotationSpeed = 1.0f;
  FCrouchingSpeedReduction = 0.75f;
  FCrawlingSpeedReduction = 0.9f;
  FRunningSpeedBoost = 1.75f;
  FJumpingHeight = 2.0f;
  FCrouchingHeight = 0.5f;
  FCrawlingHeight = 0.25f;
  FJumpingAnimationTime = FCrouchingAnimationTime = FCrawlingAnimationTime = 0.25f;
  FAdjustJumpingPosition = FAdjustCrouchingPosition = FAdjustCrawlingPosition = true;
  // A fresh controller is idle and in no posture.
  FStates = {fpIdle};
}

void TVantrelCharacterController::BeforeDestruction() {
  // Removes the items before unbinding, so the unbind pass over the controller's list only meets
  // items this controller did not register.
  UnregisterHotKeys();
  if (FInputController) UnbindInputController(FInputController);
  TDummy::BeforeDestruction();
}

TVantrelCharacterController::~TVantrelCharacterController() = default;

void TVantrelCharacterController::SetEnabled(bool AValue) {
  FEnabled = AValue;
  // The input controller is written only when its state differs from the new value.
  if (FInputController && FInputController->Enabled() != AValue) FInputController->SetEnabled(AValue);
}

void TVantrelCharacterController::SetCamera(TCamera* AValue) {
  // A null value only drops the link; the old camera keeps its place and parent.
  Relink(FCamera, AValue);
  if (!AValue) return;
  // Puts the camera at LinkedCameraY of the current height, e.g. a height of 1 gives (0, -2, 0),
  // and clears its target so the look comes from ApplyRotation alone.
  AValue->Position()->SetPoint(TPoint3D(0, LinkedCameraY(Height()), 0));
  AValue->SetTarget(nullptr);
  // Reparenting makes the camera follow the controller's moves.
  if (AValue->Parent() != this) AValue->SetParent(this);
}

void TVantrelCharacterController::SetInputController(TVantrelInputController* AValue) {
  if (AValue != FInputController) {
    // The items registered so far belong to the controller left behind: they no longer
    // call this one, and its list may free them at any time.
    if (FInputController) UnbindInputController(FInputController);
    // Cleared even when the new value is null, so GetHotKey and GetHotKeyType stop seeing the old
    // items.
    FHotKeys.fill(nullptr);
  }
  // Registration runs even when the same controller is set again, so it rebuilds its items and
  // rebinds its events.
  Relink(FInputController, AValue);
  UpdateInputHandlers();
  RegisterHotKeys();
  RegisterMouseEvents();
  RegisterGamePadEvents();
}

void TVantrelCharacterController::SetTriggerPoints(TVantrelTriggerPointManager* AValue) {
  Relink(FTriggerPoints, AValue);
}

void TVantrelCharacterController::SetAudioManagerController(TComponent* AValue) {
  // A component that does not implement the sound interface is ignored and the previous link
  // stays.
  if (AValue && !dynamic_cast<IVantrelCharacterSoundDispatcher*>(AValue)) return;
  Relink(FAudioManagerController, AValue);
}

void TVantrelCharacterController::SetCameraYAngleLimit(const TPointF& AValue) {
  FCameraYAngleLimit = ClampLimits(AValue, -180, 180);
}

void TVantrelCharacterController::SetCameraXAngleLimit(const TPointF& AValue) {
  FCameraXAngleLimit = ClampLimits(AValue, -90, 90);
}

void TVantrelCharacterController::SetCrouchingSpeedReduction(float AValue) {
  // A fraction of speed, held to 0..1.
  FCrouchingSpeedReduction = ClampSingle(AValue, 0, 1);
}

void TVantrelCharacterController::SetCrawlingSpeedReduction(float AValue) {
  FCrawlingSpeedReduction = ClampSingle(AValue, 0, 1);
}

void TVantrelCharacterController::SetRunningSpeedBoost(float AValue) {
  // At least 1, so boosting never slows the character.
  FRunningSpeedBoost = ClampSingle(AValue, 1, 1000);
}

void TVantrelCharacterController::SetJumpingHeight(float AValue) {
  // Each height and time setter clamps, then calls its posture's animation update so the change
  // takes effect at once.
  FJumpingHeight = ClampSingle(AValue, -100, 100);
  UpdateJumpingAnimation();
}

void TVantrelCharacterController::SetCrouchingHeight(float AValue) {
  FCrouchingHeight = ClampSingle(AValue, -100, 100);
  UpdateCrouchingAnimation();
}

void TVantrelCharacterController::SetCrawlingHeight(float AValue) {
  FCrawlingHeight = ClampSingle(AValue, -100, 100);
  UpdateCrawlingAnimation();
}

void TVantrelCharacterController::SetJumpingAnimationTime(float AValue) {
  FJumpingAnimationTime = ClampSingle(AValue, 0, 10);
  UpdateJumpingAnimation();
}

void TVantrelCharacterController::SetCrouchingAnimationTime(float AValue) {
  FCrouchingAnimationTime = ClampSingle(AValue, 0, 10);
  UpdateCrouchingAnimation();
}

void TVantrelCharacterController::SetCrawlingAnimationTime(float AValue) {
  FCrawlingAnimationTime = ClampSingle(AValue, 0, 10);
  UpdateCrawlingAnimation();
}

void TVantrelCharacterController::SetCharacterHeight(float AValue) {
  // A height that comes after the camera (a model loaded after the form linked them) places
  // the camera as linking it would have; a camera placed otherwise since stays.
  const float LLinkedY = LinkedCameraY(Height());
  SetHeight(ClampSingle(AValue, 0, 1000));
  // The comparison is exact. Example: height 1 to 1.5 with the camera still at Y -2 moves it to
  // -3; a camera at any other Y stays put.
  if (FCamera && FCamera->Position()->Y() == LLinkedY) FCamera->Position()->SetY(LinkedCameraY(Height()));
  UpdateJumpingAnimation();
  UpdateCrouchingAnimation();
  UpdateCrawlingAnimation();
}

// ---- states -------------------------------------------------------------------------------

TVantrelHotKeyItem* TVantrelCharacterController::GetHotKey(TVantrelCharacterControllerHotKey AIndex) const {
  // Kinds past the table have no item.
  if (AIndex >= CharacterControllerHotKeyCount) return nullptr;
  TVantrelHotKeyItem* LItem = FHotKeys[AIndex];
  // Only while the linked controller still holds it: its list may have freed it.
  if (!LItem || !FInputController || FInputController->IndexOfHotKey(LItem) < 0) return nullptr;
  // The item can be used only while this check holds; it may be freed later by the input
  // controller's list.
  return LItem;
}

TVantrelCharacterControllerHotKey TVantrelCharacterController::GetHotKeyType(const TVantrelHotKeyItem* AItem) const {
  // The search runs over the slots as stored; it does not check that the item is still in the
  // controller.
  if (!AItem) return UnknownHotKey;
  for (int I = 0; I < CharacterControllerHotKeyCount; ++I)
    if (FHotKeys[I] == AItem) return static_cast<TVantrelCharacterControllerHotKey>(I);
  return UnknownHotKey;
}

void TVantrelCharacterController::AddState(TVantrelCharacterControllerState AState) {
  TVantrelCharacterControllerStates LStates = FStates;
  LStates.Include(AState);
  // Moving and idle replace each other: adding fpMoving to [fpIdle] gives [fpMoving].
  if (AState == fpMoving) LStates.Exclude(fpIdle);
  if (AState == fpIdle) LStates.Exclude(fpMoving);
  // A posture drops every other posture but keeps the rest, e.g. AddState(fpBoost) on [fpMoving,
  // fpCrouching] gives [fpMoving, fpBoost].
  if (Postures.Contains(AState)) LStates = (LStates - Postures) + TVantrelCharacterControllerStates{AState};
  // The result goes through the virtual SetStates, so subclasses see every change.
  SetStates(LStates);
}

void TVantrelCharacterController::RemoveState(TVantrelCharacterControllerState AState) {
  TVantrelCharacterControllerStates LStates = FStates;
  LStates.Exclude(AState);
  // Unlike AddState, removing a state never adds one back, so removing fpIdle can leave neither
  // idle nor moving.
  SetStates(LStates);
}

void TVantrelCharacterController::Push(bool AEnabled) {
  // No hot key item and a freshly created raw input, so the handler cannot rely on an item here.
  DoOnPush(nullptr, TVantrelHotKeyRaw::Create(),
           AEnabled ? TVantrelInputMode::Activated : TVantrelInputMode::Deactivated);
}

void TVantrelCharacterController::Pull(bool AEnabled) {
  DoOnPull(nullptr, TVantrelHotKeyRaw::Create(),
           AEnabled ? TVantrelInputMode::Activated : TVantrelInputMode::Deactivated);
}

std::string TVantrelCharacterController::GetStatesString(TVantrelCharacterControllerStates AStates) {
  std::string LResult = "[";
  // States are listed in ordinal order, whatever order they were added in.
  for (int I = 0; I < CharacterControllerStateCount; ++I) {
    if (!AStates.Contains(static_cast<TVantrelCharacterControllerState>(I))) continue;
    // The buffer holds only "[" until the first name, so commas go between names only.
    if (LResult.size() > 1) LResult += ',';
    LResult += StateTypeInfo()->ValueName(I);
  }
  return LResult + "]";
}

TVantrelCharacterControllerStates TVantrelCharacterController::GetStatesValue(const std::string& AValue) {
  TVantrelCharacterControllerStates LResult;
  // Text without both brackets yields the empty set rather than an error.
  if (AValue.size() < 2 || AValue.front() != '[' || AValue.back() != ']') return LResult;
  const std::string_view LInner(AValue.data() + 1, AValue.size() - 2);
  size_t LStart = 0;
  // The <= lets the text after the last comma, or empty brackets, be read once; the loop stops
  // when LStart passes the end.
  while (LStart <= LInner.size()) {
    // A missing comma gives npos, which min turns into the end of the text.
    const size_t LEnd = std::min(LInner.find(',', LStart), LInner.size());
    // Example: inside "[fpMoving, fpBoost]" the first piece is "fpMoving"; the next starts at 9,
    // runs to the end at 17, and trims to "fpBoost".
    const std::string LName = Trim(LInner.substr(LStart, LEnd - LStart));
    for (int I = 0; I < CharacterControllerStateCount; ++I)
      if (StateTypeInfo()->ValueName(I) == LName) LResult.Include(static_cast<TVantrelCharacterControllerState>(I));
    LStart = LEnd + 1;
  }
  return LResult;
}

const std::string& TVantrelCharacterController::HotKeyName(TVantrelCharacterControllerHotKey AKind) {
  // Built once from the table and kept, so the returned reference stays valid.
  static const std::array<std::string, CharacterControllerHotKeyCount> LNames = [] {
    std::array<std::string, CharacterControllerHotKeyCount> R;
    for (int I = 0; I < CharacterControllerHotKeyCount; ++I) R[I] = DefaultHotKeys[I].Name;
    return R;
  }();
  // at throws std::out_of_range for a kind outside the table instead of reading past it.
  return LNames.at(AKind);
}

// ---- registration ---------------------------------------------------------------------------

TVantrelCharacterController::THotKeyHandler TVantrelCharacterController::DefaultHandler(
    TVantrelCharacterControllerHotKey AKind) {
  using C = TVantrelCharacterController;
  // Keyboard and game-pad kinds of the same action share one handler; the handler tells them apart
  // through the item it receives.
  switch (AKind) {
    case KeyboardMoveForward:
    case GamePadMoveForward:
      return &C::DoOnMoveForward;
    case KeyboardMoveBackward:
    case GamePadMoveBackward:
      return &C::DoOnMoveBackward;
    case KeyboardMoveLeft:
    case GamePadMoveLeft:
      return &C::DoOnMoveLeft;
    case KeyboardMoveRight:
    case GamePadMoveRight:
      return &C::DoOnMoveRight;
    case KeyboardJump:
    case GamePadJump:
      return &C::DoOnJump;
    case KeyboardCrouch:
    case GamePadCrouch:
      return &C::DoOnCrouch;
    case KeyboardCrawl:
    case GamePadCrawl:
      return &C::DoOnCrawl;
    case KeyboardBoost:
    case GamePadBoost:
      return &C::DoOnBoost;
    case KeyboardAim:
    case GamePadAim:
      return &C::DoOnAim;
    case KeyboardCustomAction1:
    case KeyboardCustomAction2:
    case KeyboardCustomAction3:
    case KeyboardCustomAction4:
    case GamePadButtonA:
    case GamePadButtonB:
    case GamePadButtonX:
    case GamePadButtonY:
      return &C::DoOnCustomAction;
    case KeyboardStart:
    case GamePadStart:
      return &C::DoOnStart;
    case KeyboardMode:
    case GamePadMode:
      return &C::DoOnMode;
    case KeyboardBack:
    case GamePadBack:
      return &C::DoOnBack;
    case KeyboardMenuUp:
    case GamePadMenuUp:
      return &C::DoOnMenuUp;
    case KeyboardMenuDown:
    case GamePadMenuDown:
      return &C::DoOnMenuDown;
    case KeyboardMenuLeft:
    case GamePadMenuLeft:
      return &C::DoOnMenuLeft;
    case KeyboardMenuRight:
    case GamePadMenuRight:
      return &C::DoOnMenuRight;
    case MouseLeftButton:
    case MouseMiddleButton:
    case MouseRightButton:
      return &C::DoOnClick;
    default:
      // Kinds without a handler still get an item and a default input in RegisterHotKeys but no
      // OnTriggered binding.
      return nullptr;
  }
}

void TVantrelCharacterController::UnregisterHotKeys() {
  if (!FInputController) return;
  // Slots are cleared by reference, so none points at an item after it is removed.
  for (TVantrelHotKeyItem*& LItem : FHotKeys) {
    if (LItem) FInputController->RemoveHotKey(LItem);
    LItem = nullptr;
  }
}

void TVantrelCharacterController::UpdateInputHandlers() {
  if (!FInputController) return;
  // Sets sensitivity 0 on mouse handlers and 10 on every other handler the controller has.
  for (TVantrelInputHandler* LHandler : FInputController->Handlers())
    LHandler->SetSensitivity(LHandler->Kind() == TVantrelInputDeviceType::Mouse ? 0 : 10);
}

void TVantrelCharacterController::RegisterHotKeys() {
  if (!FInputController) return;
  // Starts from empty slots so repeated registration does not leave stale items.
  UnregisterHotKeys();
  for (int I = 0; I < CharacterControllerHotKeyCount; ++I) {
    const TDefaultHotKey& LRow = DefaultHotKeys[I];
    const auto LKind = static_cast<TVantrelCharacterControllerHotKey>(I);
    // A same-named item already in the controller, such as one loaded with the form, is reused
    // rather than duplicated.
    TVantrelHotKeyItem* LItem = FInputController->GetOrAddHotKey(LRow.Name);
    FHotKeys[I] = LItem;
    // Lock time goes to 0 while the flags change, then takes the row's value at the end.
    LItem->SetLockTime(0);
    if (LRow.Disabled) LItem->SetEnabled(false);
    // Kept rows, crouch and crawl, keep the item's own trigger-on-activate.
    if (LRow.OnActivate != Kept) LItem->SetTriggerOnActivate(LRow.OnActivate != 0);
    LItem->SetTriggerOnDeactivate(LRow.OnDeactivate);
    LItem->SetLockTime(LRow.LockTime);
    // The closure calls through the member pointer, so a subclass override of the handler runs.
    // Assigning replaces whatever OnTriggered held before.
    if (THotKeyHandler LHandler = DefaultHandler(LKind))
      BindCharacterHandler(LItem->OnTriggered, this,
                           [this, LHandler](TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& AInput,
                                            TVantrelInputMode AMode) { (this->*LHandler)(AItem, AInput, AMode); });
    // A combination the form stored for the item is the user's choice: the default code
    // would turn it into a chord that no longer fires on its own.
    if (LItem->Combinations()->Count() == 0) LItem->GetOrAddInput(LRow.Device, LRow.Code);
  }
}

void TVantrelCharacterController::RegisterMouseEvents() {
  if (!FInputController) return;
  // Each binding overwrites the event's previous handler and is tagged with this object, so
  // UnbindInputController can find it.
  BindCharacterHandler(FInputController->OnMouseDown, this,
                       [this](TObject* S, TVantrelMouseStates AStates, TPointF& APos) { DoOnMouseDown(S, AStates, APos); });
  BindCharacterHandler(FInputController->OnMouseUp, this,
                       [this](TObject* S, TVantrelMouseStates AStates, TPointF& APos) { DoOnMouseUp(S, AStates, APos); });
  BindCharacterHandler(FInputController->OnMouseMove, this,
                       [this](TObject* S, TVantrelMouseStates AStates, TPointF& APos) { DoOnMouseMove(S, AStates, APos); });
}

void TVantrelCharacterController::RegisterGamePadEvents() {
  if (!FInputController) return;
  BindCharacterHandler(FInputController->OnGamePadFeedback, this,
                       [this](TObject* S, int64_t AState, TVantrelGamePadButtons AButtons, TPointF& APos,
                              uint64_t AFlags) { DoOnGamePadFeedback(S, AState, AButtons, APos, AFlags); });
}

void TVantrelCharacterController::UnbindInputController(TVantrelInputController* AController) {
  // A controller already being destroyed is skipped; its events are not touched.
  if (!AController || AController->IsDestroying()) return;
  UnbindCharacterHandler(AController->OnMouseDown, this);
  UnbindCharacterHandler(AController->OnMouseUp, this);
  UnbindCharacterHandler(AController->OnMouseMove, this);
  // The wheel event is cleared too when it holds a binding owned by this controller.
  UnbindCharacterHandler(AController->OnMouseWheel, this);
  UnbindCharacterHandler(AController->OnGamePadFeedback, this);
  TVantrelHotKeyCollection* LHotKeys = AController->HotKeys();
  // Runs over every item in the controller, not only those in FHotKeys, and clears a handler only
  // when its binding belongs to this controller.
  for (int I = 0; I < LHotKeys->Count(); ++I) UnbindCharacterHandler(LHotKeys->Items(I)->OnTriggered, this);
}

void TVantrelCharacterController::Notification(TComponent* AComponent, TOperation AOperation) {
  // Only removals matter; each cleared link goes through its setter so the setter's cleanup runs.
  TDummy::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  if (AComponent == FCamera) SetCamera(nullptr);
  // Its hot keys go with it.
  if (AComponent == FInputController) SetInputController(nullptr);
  if (AComponent == FTriggerPoints) SetTriggerPoints(nullptr);
  if (AComponent == FAudioManagerController) SetAudioManagerController(nullptr);
}

// ---- look, trigger points, sound --------------------------------------------------------------

TPointF TVantrelCharacterController::ComputeRotation(const TPointF& ADelta, float AFactor) {
  // Example with factor 2: pitch 80 plus delta 10 gives 100, clamped to the upper X limit of 90.
  const TPointF d = ADelta * AFactor;
  // The yaw wraps around within the Y limits instead of stopping at them, so turning can continue
  // past a limit.
  const float LYaw = WrapValue(FRotationDelta.X + d.X, FCameraYAngleLimit.X, FCameraYAngleLimit.Y);
  const float LPitch = ClampSingleInline(FRotationDelta.Y + d.Y, FCameraXAngleLimit.X, FCameraXAngleLimit.Y);
  return {LYaw, LPitch};
}

void TVantrelCharacterController::ApplyRotation(const TPointF& ARotation) {
  // The pitch is negated before building the rotation, and roll is always 0.
  const TQuaternion3D q = CharacterLookQuaternion(ARotation.X, -ARotation.Y, 0);
  // OnRotate gets the camera's current rotation, or identity without a camera, then the new one
  // and the angles; when RaiseEvent returns false the camera keeps its rotation.
  if (!RaiseEvent(OnRotate, FCamera ? GetRotationQuaternion(FCamera) : TQuaternion3D::Identity, q, ARotation)) return;
  if (FCamera) SetRotationQuaternion(FCamera, q);
}

void TVantrelCharacterController::CheckTriggerPoints() {
  if (!FTriggerPoints || !FTriggerPoints->Enabled()) return;
  // Chooses the observer: the manager's related control, that control's camera when it is a
  // character controller with a camera, and otherwise this controller's camera.
  TControl3D* LObserver = FTriggerPoints->RelatedControl();
  if (auto* LCharacter = dynamic_cast<TVantrelCharacterController*>(LObserver); LCharacter && LCharacter->Camera())
    LObserver = LCharacter->Camera();
  if (!LObserver) LObserver = FCamera;
  if (!LObserver) return;
  TVantrelTriggerPoint* LPoint = nullptr;
  float LDistance = 0;
  // The points' handlers may free this controller.
  const TFreeWatch LWatch(this);
  if (FTriggerPoints->ClosestTriggerPoint(LObserver->AbsolutePosition(), LObserver->AbsoluteDirection(), LPoint,
                                          LDistance) &&
      !LWatch.Freed())
    RaiseEvent(OnTriggerPoint, FTriggerPoints, LPoint, LDistance);
}

void TVantrelCharacterController::DoDispatchSound(TVantrelCharacterControllerHotKey AKind,
                                                  TVantrelCharacterControllerStates AStates) {
  // A dispatch happens only when the linked component implements the interface; it gets the kind,
  // the states and this controller's absolute position.
  if (auto* LSound = dynamic_cast<IVantrelCharacterSoundDispatcher*>(FAudioManagerController))
    LSound->DispatchSound(AKind, AStates, AbsolutePosition());
}

void TVantrelCharacterController::DefineProperties(TFiler& AFiler) {
  TDummy::DefineProperties(AFiler);
  AFiler.DefineProperty(
      "CameraYAngleLimit",
      [this](TReader& AReader) {
        // Reading starts from the current value, and the result goes through the setter, so
        // streamed limits get the same clamping as limits set in code.
        TPointF LValue = FCameraYAngleLimit;
        ReadPointFField(AReader, LValue);
        SetCameraYAngleLimit(LValue);
      },
      [this](TWriter& AWriter) { WritePointFField(AWriter, FCameraYAngleLimit); }, true);
  AFiler.DefineProperty(
      "CameraXAngleLimit",
      [this](TReader& AReader) {
        TPointF LValue = FCameraXAngleLimit;
        ReadPointFField(AReader, LValue);
        SetCameraXAngleLimit(LValue);
      },
      [this](TWriter& AWriter) { WritePointFField(AWriter, FCameraXAngleLimit); }, true);
}

// Registers the class built in ClassInfo so it can be created by name when streamed.
void InitializeCharacterController() { RegisterClass(TVantrelCharacterController::ClassInfo()); }

// Removes the same class from the registry.
void FinalizeCharacterController() { UnRegisterClass(TVantrelCharacterController::ClassInfo()); }

}  // namespace vantrel
