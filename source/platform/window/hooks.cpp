// The keyboard and mouse sources and the hooks they feed.
#include "platform/window/hooks.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Every installed hook, by kind, and the mouse state the posted events leave behind.
struct THookSources {
  // Guards the hook lists and all the state below. Post takes each hook's own queue lock while
  // this one is held, so the order is always this lock first.
  std::mutex Lock;
  std::vector<THook*> Keyboard;
  std::vector<THook*> Mouse;
  // When set, activating any hook throws.
  bool Refused = false;
  THeldMouseButtons Held;
  TPoint Cursor;
  std::function<void(const TPoint&)> Warp;
  // The cursor counts as shown while this is zero or more.
  int CursorCount = 0;
  std::function<void(bool)> ShowCursor;

  // Any hook type other than WH_KEYBOARD_LL selects the mouse list.
  std::vector<THook*>& ListOf(int AHookType) { return AHookType == WH_KEYBOARD_LL ? Keyboard : Mouse; }
};

THookSources& Sources() {
  static THookSources LSources;
  return LSources;
}

// The high word of the mouse data names the extra button: XBUTTON1 means X1, and any other value
// means X2.
void TrackButtons(THeldMouseButtons& AHeld, uint32_t AMessage, uint32_t AMouseData) {
  const bool LFirstExtra = (AMouseData >> 16) == XBUTTON1;
  switch (AMessage) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      AHeld.Left = true;
      break;
    case WM_LBUTTONUP:
      AHeld.Left = false;
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      AHeld.Right = true;
      break;
    case WM_RBUTTONUP:
      AHeld.Right = false;
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      AHeld.Middle = true;
      break;
    case WM_MBUTTONUP:
      AHeld.Middle = false;
      break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      (LFirstExtra ? AHeld.X1 : AHeld.X2) = true;
      break;
    case WM_XBUTTONUP:
      (LFirstExtra ? AHeld.X1 : AHeld.X2) = false;
      break;
    default:
      break;
  }
}

}  // namespace

// Removal happens under the sources lock, so a Post loop that is running cannot reach this hook
// after the destructor returns.
THook::~THook() {
  // Nothing may post to a hook that is going away.
  std::lock_guard LLock(Sources().Lock);
  auto& LList = Sources().ListOf(FHookType);
  LList.erase(std::remove(LList.begin(), LList.end(), this), LList.end());
}

void THook::SetActive(bool AValue) {
  THookSources& S = Sources();
  {
    std::lock_guard LLock(S.Lock);
    if (AValue == Active()) return;
    auto& LList = S.ListOf(FHookType);
    if (AValue) {
      // The throw comes before the push, so the hook stays inactive.
      if (S.Refused) throw Exception(Format("%s CREATION FAILED!", FClassName));
      LList.push_back(this);
    } else {
      LList.erase(std::remove(LList.begin(), LList.end(), this), LList.end());
    }
    FActive.store(AValue, std::memory_order_release);
  }
  // The queue is cleared after the sources lock is dropped. Once the hook has left the list
  // nothing can post to it, so events left over from before are discarded.
  if (!AValue) {
    std::lock_guard LLock(FQueueLock);
    FQueue.clear();
  }
}

bool THook::PeekMessage() const {
  std::lock_guard LLock(FQueueLock);
  return !FQueue.empty();
}

// One event is popped into FCurrent under the queue lock. The handlers then run without that lock,
// so they can peek or post. Returns false when the queue is empty.
bool THook::DispatchMessage() {
  {
    std::lock_guard LLock(FQueueLock);
    if (FQueue.empty()) return false;
    FCurrent = FQueue.front();
    FQueue.pop_front();
  }
  THookMessage& LMessage = FCurrent.Message;
  if (OnPreExecute) OnPreExecute(this, LMessage);
  if (OnPostExecute) OnPostExecute(this, LMessage);
  return true;
}

void THook::Post(const THookEvent& AEvent) {
  {
    std::lock_guard LLock(FQueueLock);
    FQueue.push_back(AEvent);
  }
  // When called from the Post functions below, the sources lock is still held here. That mutex is
  // not recursive, so OnEventQueued must not call the functions of this file that take it.
  if (OnEventQueued) OnEventQueued();
}

namespace {

// WParam carries the message itself and LParam carries the detail value.
THookEvent NewEvent(uint32_t AMessage, uint32_t ADetail) {
  THookEvent LEvent;
  LEvent.Message.Msg = AMessage;
  LEvent.Message.WParam = AMessage;
  LEvent.Message.LParam = static_cast<intptr_t>(ADetail);
  return LEvent;
}

}  // namespace

void PostKeyboardHookEvent(uint32_t AMessage, uint32_t AVirtualKey, uint32_t AScanCode, uint32_t ATime) {
  THookEvent LEvent = NewEvent(AMessage, AScanCode);
  LEvent.Key.vkCode = AVirtualKey;
  LEvent.Key.scanCode = AScanCode;
  // Set only for the two key-up messages.
  LEvent.Key.flags = (AMessage == WM_KEYUP || AMessage == WM_SYSKEYUP) ? 0x80u : 0u;
  LEvent.Key.time = ATime;
  THookSources& S = Sources();
  std::lock_guard LLock(S.Lock);
  for (THook* LHook : S.Keyboard) LHook->Post(LEvent);
}

void PostMouseHookEvent(uint32_t AMessage, const TPoint& APoint, uint32_t AMouseData, uint32_t ATime) {
  THookEvent LEvent = NewEvent(AMessage, AMouseData);
  LEvent.Mouse.pt = APoint;
  LEvent.Mouse.mouseData = AMouseData;
  LEvent.Mouse.time = ATime;
  THookSources& S = Sources();
  std::lock_guard LLock(S.Lock);
  // The held buttons are updated before the copy, so each event carries the button state after it.
  TrackButtons(S.Held, AMessage, AMouseData);
  LEvent.Held = S.Held;
  // Only moves change the stored cursor, not clicks.
  if (AMessage == WM_MOUSEMOVE) S.Cursor = APoint;
  for (THook* LHook : S.Mouse) LHook->Post(LEvent);
}

THeldMouseButtons GetHeldMouseButtons() {
  std::lock_guard LLock(Sources().Lock);
  return Sources().Held;
}

void ReleaseHeldMouseButtons() {
  std::lock_guard LLock(Sources().Lock);
  Sources().Held = {};
}

void SetSystemCursorPos(const TPoint& APoint) {
  std::function<void(const TPoint&)> LWarp;
  {
    std::lock_guard LLock(Sources().Lock);
    Sources().Cursor = APoint;
    LWarp = Sources().Warp;
  }
  // The warp callback runs outside the lock, so it may call back into this file.
  if (LWarp) LWarp(APoint);
}

TPoint GetSystemCursorPos() {
  std::lock_guard LLock(Sources().Lock);
  return Sources().Cursor;
}

void SetCursorWarpProc(std::function<void(const TPoint&)> AProc) {
  std::lock_guard LLock(Sources().Lock);
  Sources().Warp = std::move(AProc);
}

int ShowSystemCursor(bool AShow) {
  std::function<void(bool)> LShow;
  int LCount;
  {
    std::lock_guard LLock(Sources().Lock);
    // Starting from 0, hiding gives -1, so the cursor is hidden. Showing again gives 0, so it is
    // shown.
    LCount = Sources().CursorCount += AShow ? 1 : -1;
    LShow = Sources().ShowCursor;
  }
  if (LShow) LShow(LCount >= 0);
  return LCount;
}

int SystemCursorCount() {
  std::lock_guard LLock(Sources().Lock);
  return Sources().CursorCount;
}

void SetCursorShowProc(std::function<void(bool)> AProc) {
  std::lock_guard LLock(Sources().Lock);
  Sources().ShowCursor = std::move(AProc);
}

int InstalledHookCount(int AHookType) {
  std::lock_guard LLock(Sources().Lock);
  return static_cast<int>(Sources().ListOf(AHookType).size());
}

void SetHooksRefused(bool AValue) {
  std::lock_guard LLock(Sources().Lock);
  Sources().Refused = AValue;
}

}  // namespace vantrel
