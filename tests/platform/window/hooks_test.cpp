/*
 * Checks the low-level keyboard and mouse hooks. Events posted on any thread are queued on every
 * active hook of their kind and reach OnPreExecute only when the hook is dispatched. Also covers
 * the record of held mouse buttons, refused hook creation, and the cursor position kept through
 * the window layer.
 */
#include "platform/window/hooks.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

TEST(HooksTest, EveryActiveHookGetsEachEventOnTheThreadThatPumps) {
  TLowLevelKeyboardHook A, B;
  int LQueued = 0;
  A.OnEventQueued = [&] { ++LQueued; };
  std::vector<std::string> LSeen;
  auto Record = [&](const char* AName, TLowLevelKeyboardHook& AHook) {
    AHook.OnPreExecute = [&, AName](THook*, THookMessage& AMsg) {
      LSeen.push_back(std::string(AName) + " " + std::to_string(AMsg.Msg) + " " +
                      std::to_string(AHook.HookStruct().vkCode) + " " + std::to_string(AHook.HookStruct().flags));
      AMsg.Result = 0;
    };
  };
  Record("A", A);
  Record("B", B);
  // This event is posted before any hook is active, so it is queued nowhere and never shows in
  // LSeen.
  PostKeyboardHookEvent(WM_KEYDOWN, 87, 26, 5);  // nobody listens yet
  A.SetActive(true);
  B.SetActive(true);
  EXPECT_EQ(InstalledHookCount(WH_KEYBOARD_LL), 2);
  EXPECT_EQ(InstalledHookCount(WH_MOUSE_LL), 0);
  // Posting from another thread only queues the events; OnPreExecute runs later, inside
  // DispatchMessage on this thread.
  std::thread([] {
    PostKeyboardHookEvent(WM_KEYDOWN, 87, 26, 6);
    PostKeyboardHookEvent(WM_SYSKEYUP, 164, 226, 7);
  }).join();
  EXPECT_EQ(LQueued, 2);
  EXPECT_TRUE(A.PeekMessage());
  EXPECT_TRUE(A.PeekMessage());  // peeking leaves it queued
  while (A.DispatchMessage()) {
  }
  B.SetActive(false);  // undelivered events go with the hook
  EXPECT_FALSE(B.PeekMessage());
  EXPECT_FALSE(B.DispatchMessage());
  // Only A's two events appear. The WM_SYSKEYUP entry carries flags 128, while the key-down
  // carries 0.
  EXPECT_EQ(LSeen, (std::vector<std::string>{"A 256 87 0", "A 261 164 128"}));
}

TEST(HooksTest, MouseEventsCarryTheButtonsHeldAfterThem) {
  ReleaseHeldMouseButtons();
  TLowLevelMouseHook H;
  H.SetActive(true);
  // The X button number goes in the high word of the mouse data, as Windows places it.
  PostMouseHookEvent(WM_XBUTTONDOWN, TPoint(1, 2), uint32_t(XBUTTON2) << 16, 1);
  PostMouseHookEvent(WM_LBUTTONDOWN, TPoint(3, 4), 0, 2);
  PostMouseHookEvent(WM_XBUTTONUP, TPoint(3, 4), uint32_t(XBUTTON2) << 16, 3);
  // The held-button record changes as each event is posted, before any dispatch.
  EXPECT_TRUE(GetHeldMouseButtons().Left);
  EXPECT_FALSE(GetHeldMouseButtons().X2);
  std::vector<std::string> LSeen;
  H.OnPreExecute = [&](THook*, THookMessage& AMsg) {
    const THeldMouseButtons& S = H.HeldButtons();
    LSeen.push_back(std::to_string(AMsg.Msg) + " " + std::to_string(H.HookStruct().pt.X) + " " +
                    std::to_string(S.Left) + std::to_string(S.X2));
  };
  while (H.DispatchMessage()) {
  }
  // Each dispatched event sees the buttons held right after it: 523 (X button down) shows X2 only,
  // 513 adds Left, and 524 releases X2.
  EXPECT_EQ(LSeen, (std::vector<std::string>{"523 1 01", "513 3 11", "524 3 10"}));
  // Held buttons outlive the hook, so the test clears them at both ends.
  ReleaseHeldMouseButtons();
  EXPECT_FALSE(GetHeldMouseButtons().Left);
}

TEST(HooksTest, ARefusedHookRaisesWithItsClassName) {
  SetHooksRefused(true);
  TLowLevelMouseHook H;
  try {
    H.SetActive(true);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "TLowLevelMouseHook CREATION FAILED!");
  }
  SetHooksRefused(false);
  // A refused SetActive leaves the hook inactive, and the hook activates normally once hooks are
  // allowed again.
  EXPECT_FALSE(H.Active());
  H.SetActive(true);
  EXPECT_TRUE(H.Active());
}

TEST(HooksTest, CursorMovesGoThroughTheWindowLayer) {
  TPoint LWarped;
  SetCursorWarpProc([&](const TPoint& P) { LWarped = P; });
  SetSystemCursorPos(TPoint(30, 40));
  // The callback captures LWarped by reference, so it is cleared before the test ends.
  SetCursorWarpProc(nullptr);
  EXPECT_EQ(LWarped, TPoint(30, 40));
  EXPECT_EQ(GetSystemCursorPos(), TPoint(30, 40));
  PostMouseHookEvent(WM_MOUSEMOVE, TPoint(5, 6), 0, 1);
  // A posted mouse move updates the kept cursor position just as a warp does.
  EXPECT_EQ(GetSystemCursorPos(), TPoint(5, 6));
}

}  // namespace
}  // namespace vantrel
