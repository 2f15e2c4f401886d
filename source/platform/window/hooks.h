// Low-level keyboard and mouse hooks, as the input handler threads read the devices.
//
// The engine's input handlers expect system-wide hooks that a thread installs and then
// services by pumping its own message queue. Here the devices are the engine's own
// windows: the window layer feeds every SDL key and mouse event to the keyboard and
// mouse sources below (tests feed them directly), and each source hands a copy of the
// event to every installed hook of its kind. A hook keeps its events until the thread
// that services it pumps them (PeekMessage / DispatchMessage), so the callbacks run on
// that thread, as hook callbacks do. Only events of the engine's windows are seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/fmx/types.h"

namespace vantrel {

// Message ids of keyboard and mouse events.
inline constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                          WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                          WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                          WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_XBUTTONDOWN = 0x020B,
                          WM_XBUTTONUP = 0x020C, WM_XBUTTONDBLCLK = 0x020D;
// The high word of a mouse event's data for the two extra buttons; one wheel notch.
inline constexpr uint16_t XBUTTON1 = 1, XBUTTON2 = 2;
inline constexpr int WHEEL_DELTA = 120;
// Hook kinds.
inline constexpr int WH_KEYBOARD_LL = 13, WH_MOUSE_LL = 14;

// What a keyboard hook sees of one key event.
struct TKBDLLHookStruct {
  uint32_t vkCode = 0;    // virtual-key code
  uint32_t scanCode = 0;  // the SDL scancode of the key
  uint32_t flags = 0;     // 0x80 for a release
  uint32_t time = 0;      // milliseconds
  uintptr_t dwExtraInfo = 0;
};

// What a mouse hook sees of one mouse event.
struct TMSLLHookStruct {
  TPoint pt;               // window-client pixels (the engine's "screen")
  uint32_t mouseData = 0;  // high word: wheel delta, or XBUTTON1/XBUTTON2
  uint32_t flags = 0;
  uint32_t time = 0;  // milliseconds
  uintptr_t dwExtraInfo = 0;
};

// The hook call's message: Msg is the event's message id, WParam repeats it, LParam
// carries the device's raw detail (the scancode of a key, the mouse data of a mouse
// event). A Result of 0 passes the event on.
struct THookMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class THook;
using THookNotify = std::function<void(THook* AHook, THookMessage& AHookMsg)>;

// Mouse buttons held down.
struct THeldMouseButtons {
  bool Left = false, Right = false, Middle = false, X1 = false, X2 = false;
};

// One event as a hook queues it: the message, the record of its device and, for the
// mouse, the buttons held once the event had happened.
struct THookEvent {
  THookMessage Message;
  TKBDLLHookStruct Key;
  TMSLLHookStruct Mouse;
  THeldMouseButtons Held;
};

// A low-level hook. Created and serviced by one thread; Active may also be switched off
// from another thread (removing it at once).
class THook {
 public:
  virtual ~THook();
  THook(const THook&) = delete;
  THook& operator=(const THook&) = delete;

  int HookType() const { return FHookType; }
  bool Active() const { return FActive.load(std::memory_order_acquire); }
  // Installs the hook (it receives every event from then on) or removes it, dropping the
  // events it has not delivered. Raises Exception "<class> CREATION FAILED!" when hooks
  // are refused.
  void SetActive(bool AValue);

  // Called on the servicing thread for each event, before and after the hook's own step.
  THookNotify OnPreExecute;
  THookNotify OnPostExecute;
  // Called on the thread that posts an event, right after it was queued for this hook,
  // so that the servicing thread can wake; it must not block. Set it before Active.
  std::function<void()> OnEventQueued;

  // The servicing thread's message pump: whether an event waits (it stays queued).
  bool PeekMessage() const;
  // Delivers the oldest waiting event to OnPreExecute and OnPostExecute; false when none
  // waits. An exception of a callback propagates; the event is consumed.
  bool DispatchMessage();

  // The source side: queues an event for the servicing thread.
  void Post(const THookEvent& AEvent);

 protected:
  THook(int AHookType, const char* AClassName) : FHookType(AHookType), FClassName(AClassName) {}
  // The event being delivered.
  THookEvent FCurrent;

 private:
  const int FHookType;
  const char* const FClassName;
  std::atomic<bool> FActive{false};
  mutable std::mutex FQueueLock;
  std::deque<THookEvent> FQueue;
};

class TLowLevelKeyboardHook : public THook {
 public:
  TLowLevelKeyboardHook() : THook(WH_KEYBOARD_LL, "TLowLevelKeyboardHook") {}
  // The record of the event being delivered.
  const TKBDLLHookStruct& HookStruct() const { return FCurrent.Key; }
};

class TLowLevelMouseHook : public THook {
 public:
  TLowLevelMouseHook() : THook(WH_MOUSE_LL, "TLowLevelMouseHook") {}
  const TMSLLHookStruct& HookStruct() const { return FCurrent.Mouse; }
  // The buttons held right after the event being delivered.
  const THeldMouseButtons& HeldButtons() const { return FCurrent.Held; }
};

// ---------------------------------------------------------------------------
// The device sources (any thread).

// Hands a key event (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP) to every active
// keyboard hook. ATime is in milliseconds.
void PostKeyboardHookEvent(uint32_t AMessage, uint32_t AVirtualKey, uint32_t AScanCode, uint32_t ATime);
// Hands a mouse event (WM_MOUSEMOVE .. WM_XBUTTONDBLCLK) to every active mouse hook and
// keeps the held buttons up to date.
void PostMouseHookEvent(uint32_t AMessage, const TPoint& APoint, uint32_t AMouseData, uint32_t ATime);

// The mouse buttons held now, as the posted events left them.
THeldMouseButtons GetHeldMouseButtons();
// Forgets the held buttons (a window that lost the mouse).
void ReleaseHeldMouseButtons();

// Moves the cursor: through the procedure the window layer installs (it warps the
// pointer inside the engine's window), and remembers the position.
void SetSystemCursorPos(const TPoint& APoint);
TPoint GetSystemCursorPos();
void SetCursorWarpProc(std::function<void(const TPoint&)> AProc);

// The cursor's display counter: each call raises (AShow) or lowers it by one, and the
// cursor shows while it is 0 or more. Returns the new count. The window layer installs
// the procedure that shows or hides the pointer.
int ShowSystemCursor(bool AShow);
int SystemCursorCount();
void SetCursorShowProc(std::function<void(bool)> AProc);

// The number of active hooks of a kind (WH_KEYBOARD_LL or WH_MOUSE_LL).
int InstalledHookCount(int AHookType);

// While true, activating a hook fails as a refused system hook does.
void SetHooksRefused(bool AValue);

}  // namespace vantrel
