// SDL2 windows for forms.
#include "platform/window/sdl_window.h"

#include <SDL.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>

#include "platform/fmx/canvas.h"
#include "platform/fmx/messaging.h"
#include "platform/rtl/log.h"
#include "platform/rtl/threads.h"
#include "platform/window/game_pads.h"
#include "platform/window/hooks.h"
#include "platform/window/keys.h"

namespace vantrel {

namespace {

std::unique_ptr<TSDLWindowService> GService;
// Other threads wake the main loop through the service; it goes only under this lock, so a
// wake-up never reaches a service that is gone. (While the main thread waits, SDL passes a
// wake-up on as a message to one of its windows, sent from the waking thread on a display
// connection of its own: the display may serve it after that window was destroyed, which
// TDisplayErrorFilter lets pass.)
std::mutex GWakeLock;

SDL_Window* WindowOf(const TCommonCustomForm* AForm) { return static_cast<SDL_Window*>(AForm->Handle()); }

TMouseButton ButtonOf(uint8_t AButton) {
  switch (AButton) {
    case SDL_BUTTON_RIGHT:
      return mbRight;
    case SDL_BUTTON_MIDDLE:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

// The mouse-hook message of an SDL button press or release, and the high word of its
// mouse data (which extra button).
uint32_t MouseHookMessage(const SDL_MouseButtonEvent& AButton, uint32_t& AMouseData) {
  const bool LDown = AButton.type == SDL_MOUSEBUTTONDOWN;
  const bool LDouble = LDown && AButton.clicks == 2;
  AMouseData = 0;
  switch (AButton.button) {
    case SDL_BUTTON_LEFT:
      return LDouble ? WM_LBUTTONDBLCLK : LDown ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
      return LDouble ? WM_RBUTTONDBLCLK : LDown ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE:
      return LDouble ? WM_MBUTTONDBLCLK : LDown ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
      AMouseData = uint32_t(AButton.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2) << 16;
      return LDouble ? WM_XBUTTONDBLCLK : LDown ? WM_XBUTTONDOWN : WM_XBUTTONUP;
    default:
      return 0;
  }
}

// Feeds the low-level hooks of the input handler threads.
void PostToHooks(const SDL_Event& E) {
  switch (E.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const uint16_t LKey = ScancodeToVirtualKey(E.key.keysym.scancode);
      if (LKey == 0) break;
      // Keys pressed with Alt held (and Alt itself) are "system" keys.
      const bool LSystem = (E.key.keysym.mod & KMOD_ALT) != 0 || LKey == 164 || LKey == 165;
      const uint32_t LMessage = E.type == SDL_KEYDOWN ? (LSystem ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                                      : (LSystem ? WM_SYSKEYUP : WM_KEYUP);
      PostKeyboardHookEvent(LMessage, LKey, static_cast<uint32_t>(E.key.keysym.scancode), E.key.timestamp);
      break;
    }
    case SDL_MOUSEMOTION:
      PostMouseHookEvent(WM_MOUSEMOVE, TPoint(E.motion.x, E.motion.y), 0, E.motion.timestamp);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      uint32_t LData = 0;
      if (const uint32_t LMessage = MouseHookMessage(E.button, LData))
        PostMouseHookEvent(LMessage, TPoint(E.button.x, E.button.y), LData, E.button.timestamp);
      break;
    }
    case SDL_MOUSEWHEEL: {
      int LX = 0, LY = 0;
      SDL_GetMouseState(&LX, &LY);
      int LNotches = E.wheel.y;
      if (E.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) LNotches = -LNotches;
      const auto LDelta = static_cast<uint16_t>(static_cast<int16_t>(LNotches * WHEEL_DELTA));
      PostMouseHookEvent(WM_MOUSEWHEEL, TPoint(LX, LY), uint32_t(LDelta) << 16, E.wheel.timestamp);
      break;
    }
    default:
      break;
  }
}

}  // namespace

TSDLWindowService::TSDLWindowService() {
  // A window only shows a bitmap the engine already rendered. A GL-backed window surface
  // would make a GLX context current on the main thread, where the engine's own EGL
  // context lives, and X refuses that (BadAccess, which ends the program). The
  // environment variable of the same hint still decides where it is set.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Closing a window is the form's to decide (a window without a close button, or one
  // under a modal form, stays): the program quits when its main form closes, not when
  // SDL sees the last window asked to close.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A click that gives a window the focus also acts on what it hits, as on the desktop
  // platform: SDL would drop a press that comes within moments of the focus (with a window
  // manager, every click on a window that is not active; a modal window that has just
  // opened, too).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw Exception(Format("SDL video could not start: %s", SDL_GetError()));
  // When the display cannot be reached SDL falls back to a driver that shows nothing
  // ("offscreen", or "dummy" and its "evdev" variant): its windows would never be seen, so
  // that counts as no display, unless that driver was asked for by name. Any other driver
  // (X11, Wayland, a console's KMS) shows its windows.
  const char* LStarted = SDL_GetCurrentVideoDriver();
  const std::string LDriver = LStarted ? LStarted : "";
  const bool LShowsNothing = LDriver.empty() || LDriver == "offscreen" || LDriver == "dummy" || LDriver == "evdev";
  const char* LAsked = std::getenv("SDL_VIDEODRIVER");
  // Only an X display needs the filter of its errors.
  if (LDriver != "x11") FDisplayErrors.Drop();
  if (LShowsNothing && !(LAsked && *LAsked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    throw Exception(Format("SDL video could not start: no display could be opened (only the \"%s\" driver started)",
                           LDriver));
  }
  FWakeEvent = SDL_RegisterEvents(1);
  // Without game controller support the game pads simply report no controller.
  if (!StartSdlGamePads()) Log.d("<WARNING> SDL game controllers could not start: %s", std::string(SDL_GetError()));
}

TSDLWindowService::~TSDLWindowService() {
  StopSdlGamePads();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void TSDLWindowService::CreateHandle(TCommonCustomForm* AForm) {
  if (AForm->Handle()) return;
  const std::string LTitle = AForm->Caption().empty() ? Application().Title() : AForm->Caption();
  // Every window opens centred on the screen (the platform's choice for the default
  // positions too); the border style decides whether it can be resized and whether it is
  // a tool window.
  uint32_t LFlags = SDL_WINDOW_SHOWN;
  switch (AForm->BorderStyle()) {
    case TFmxFormBorderStyle::None:
      LFlags |= SDL_WINDOW_BORDERLESS;
      break;
    case TFmxFormBorderStyle::Sizeable:
      LFlags |= SDL_WINDOW_RESIZABLE;
      break;
    case TFmxFormBorderStyle::ToolWindow:
      LFlags |= SDL_WINDOW_UTILITY;
      break;
    case TFmxFormBorderStyle::SizeToolWin:
      LFlags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_UTILITY;
      break;
    case TFmxFormBorderStyle::Single:
      break;
  }
  SDL_Window* LWindow = SDL_CreateWindow(LTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         std::max(AForm->ClientWidth(), 1), std::max(AForm->ClientHeight(), 1), LFlags);
  if (!LWindow) throw Exception(Format("The window could not be created: %s", SDL_GetError()));
  SDL_SetWindowData(LWindow, "form", AForm);
  AForm->SetHandle(LWindow);
  AForm->Invalidate();
}

void TSDLWindowService::DestroyHandle(TCommonCustomForm* AForm) {
  if (SDL_Window* LWindow = WindowOf(AForm)) SDL_DestroyWindow(LWindow);
  AForm->SetHandle(nullptr);
}

void TSDLWindowService::BringToFront(TCommonCustomForm* AForm) {
  if (SDL_Window* LWindow = WindowOf(AForm)) SDL_RaiseWindow(LWindow);
}

void TSDLWindowService::SetCaption(TCommonCustomForm* AForm, const std::string& ACaption) {
  if (SDL_Window* LWindow = WindowOf(AForm)) SDL_SetWindowTitle(LWindow, ACaption.c_str());
}

void TSDLWindowService::SetClientSize(TCommonCustomForm* AForm, int AWidth, int AHeight) {
  SDL_Window* LWindow = WindowOf(AForm);
  if (!LWindow) return;
  int LWidth = 0, LHeight = 0;
  SDL_GetWindowSize(LWindow, &LWidth, &LHeight);
  if (LWidth != AWidth || LHeight != AHeight) SDL_SetWindowSize(LWindow, std::max(AWidth, 1), std::max(AHeight, 1));
}

void TSDLWindowService::Present(TCommonCustomForm* AForm) {
  SDL_Window* LWindow = WindowOf(AForm);
  TBitmap* LBitmap = AForm->Bitmap();
  if (!LWindow || LBitmap->IsEmpty()) return;
  SDL_Surface* LTarget = SDL_GetWindowSurface(LWindow);
  if (!LTarget) return;
  // The bitmap's BGRA bytes are SDL's ARGB8888 on a little-endian machine.
  SDL_Surface* LSource = SDL_CreateRGBSurfaceWithFormatFrom(LBitmap->Bits(), LBitmap->Width(), LBitmap->Height(), 32,
                                                            LBitmap->Width() * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!LSource) return;
  SDL_SetSurfaceBlendMode(LSource, SDL_BLENDMODE_NONE);
  SDL_BlitSurface(LSource, nullptr, LTarget, nullptr);
  SDL_FreeSurface(LSource);
  SDL_UpdateWindowSurface(LWindow);
}

TCommonCustomForm* TSDLWindowService::FormOfWindow(uint32_t AWindowId) const {
  SDL_Window* LWindow = SDL_GetWindowFromID(AWindowId);
  return LWindow ? static_cast<TCommonCustomForm*>(SDL_GetWindowData(LWindow, "form")) : nullptr;
}

TCommonCustomForm* TSDLWindowService::InputFormOfWindow(uint32_t AWindowId) const {
  TCommonCustomForm* LForm = FormOfWindow(AWindowId);
  return LForm && Screen().AcceptsInput(LForm) ? LForm : nullptr;
}

void TSDLWindowService::DispatchEvent(const void* ASdlEvent) {
  const SDL_Event& E = *static_cast<const SDL_Event*>(ASdlEvent);
  PostToHooks(E);
  HandleSdlGamePadEvent(&E);
  switch (E.type) {
    case SDL_DISPLAYEVENT:
      TMessageManager::DefaultManager().SendMessage(nullptr, TDisplayChangedMessage());
      break;
    case SDL_QUIT:
      if (TCommonCustomForm* LMain = Application().MainForm()) LMain->Close();
      Application().Terminate();
      break;
    case SDL_WINDOWEVENT:
      if (TCommonCustomForm* LForm = FormOfWindow(E.window.windowID)) {
        switch (E.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            // A window without a system menu has no close button; one under a modal form
            // waits for it.
            if (LForm->BorderIcons().Contains(biSystemMenu) && Screen().AcceptsInput(LForm)) LForm->Close();
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            LForm->SetClientSize(E.window.data1, E.window.data2);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            LForm->Invalidate();
            break;
          default:
            break;
        }
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      FModState = E.key.keysym.mod;
      if (TCommonCustomForm* LForm = InputFormOfWindow(E.key.windowID)) {
        uint16_t LKey = ScancodeToVirtualKey(E.key.keysym.scancode);
        char32_t LChar = 0;
        const TShiftState LShift = ShiftStateFromSdl(E.key.keysym.mod, SDL_GetMouseState(nullptr, nullptr));
        if (LKey == 0) break;
        if (E.type == SDL_KEYDOWN)
          LForm->KeyDown(LKey, LChar, LShift);
        else
          LForm->KeyUp(LKey, LChar, LShift);
      }
      break;
    case SDL_TEXTINPUT: {
      // Characters arrive apart from key presses, as a key of code 0. The form is found
      // again for each: a handler of the one before may have freed or disabled it.
      const auto* P = reinterpret_cast<const unsigned char*>(E.text.text);
      while (*P) {
        char32_t LChar = *P++;
        int LMore = LChar >= 0xF0 ? 3 : LChar >= 0xE0 ? 2 : LChar >= 0xC0 ? 1 : 0;
        if (LMore) LChar &= 0x3F >> LMore;
        while (LMore-- > 0 && (*P & 0xC0) == 0x80) LChar = (LChar << 6) | (*P++ & 0x3F);
        TCommonCustomForm* LForm = InputFormOfWindow(E.text.windowID);
        if (!LForm) break;
        uint16_t LKey = 0;
        LForm->KeyDown(LKey, LChar, ShiftStateFromSdl(FModState, 0));
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (TCommonCustomForm* LForm = InputFormOfWindow(E.button.windowID)) {
        TShiftState LShift = ShiftStateFromSdl(FModState, SDL_GetMouseState(nullptr, nullptr));
        if (E.button.clicks > 1) LShift.Include(ssDouble);
        if (E.type == SDL_MOUSEBUTTONDOWN)
          LForm->MouseDown(ButtonOf(E.button.button), LShift, float(E.button.x), float(E.button.y));
        else
          LForm->MouseUp(ButtonOf(E.button.button), LShift, float(E.button.x), float(E.button.y));
      }
      break;
    case SDL_MOUSEMOTION:
      if (TCommonCustomForm* LForm = InputFormOfWindow(E.motion.windowID))
        LForm->MouseMove(ShiftStateFromSdl(FModState, E.motion.state), float(E.motion.x), float(E.motion.y));
      break;
    case SDL_MOUSEWHEEL:
      if (TCommonCustomForm* LForm = InputFormOfWindow(E.wheel.windowID)) {
        bool LHandled = false;
        // One notch is 120, as the engine's input code expects.
        LForm->MouseWheel(ShiftStateFromSdl(FModState, 0), E.wheel.y * 120, LHandled);
      }
      break;
    default:
      break;
  }
}

void TSDLWindowService::HandleEvents(int ATimeoutMs) {
  SDL_Event LEvent;
  bool LGot = ATimeoutMs > 0 ? SDL_WaitEventTimeout(&LEvent, ATimeoutMs) != 0 : SDL_PollEvent(&LEvent) != 0;
  while (LGot) {
    if (LEvent.type != FWakeEvent) {
      try {
        DispatchEvent(&LEvent);
      } catch (...) {
        Application().HandleException(std::current_exception());
      }
    }
    LGot = SDL_PollEvent(&LEvent) != 0;
  }
}

void TSDLWindowService::Wake() {
  SDL_Event LEvent{};
  LEvent.type = FWakeEvent;
  SDL_PushEvent(&LEvent);
}

bool DisplayAvailable() {
  const char* LHeadless = std::getenv("VANTREL_HEADLESS");
  if (LHeadless && *LHeadless && std::string(LHeadless) != "0") return false;
  const char* LDisplay = std::getenv("DISPLAY");
  const char* LWayland = std::getenv("WAYLAND_DISPLAY");
  return (LDisplay && *LDisplay) || (LWayland && *LWayland);
}

bool StartPlatformWindows(bool AForceHeadless) {
  if (GService) return true;
  if (AForceHeadless || !DisplayAvailable()) return false;
  try {
    GService = std::make_unique<TSDLWindowService>();
  } catch (const Exception& E) {
    Log.d("<WARNING> %s; running without windows", E.Message());
    return false;
  }
  SetWindowService(GService.get());
  // Forms shown before the windows started (offscreen) show in windows from now on.
  for (int I = 0; I < Screen().FormCount(); ++I)
    if (TCommonCustomForm* LForm = Screen().Forms(I); LForm->Visible() && !LForm->Handle()) {
      GService->CreateHandle(LForm);
      LForm->Invalidate();
    }
  TThread::SetWakeMainThread([] {
    std::lock_guard LLock(GWakeLock);  // the service is stopped under it too
    if (GService) GService->Wake();
  });
  // The mouse handler thread asks for the cursor to move; SDL moves it on the main thread,
  // inside the window that has the mouse (or the keyboard).
  SetCursorWarpProc([](const TPoint& APoint) {
    TThread::Queue(nullptr, [APoint] {
      if (!GService) return;
      SDL_Window* LWindow = SDL_GetMouseFocus();
      if (!LWindow) LWindow = SDL_GetKeyboardFocus();
      if (LWindow) SDL_WarpMouseInWindow(LWindow, APoint.X, APoint.Y);
    });
  });
  SetCursorShowProc([](bool AVisible) {
    TThread::Queue(nullptr, [AVisible] {
      if (GService) SDL_ShowCursor(AVisible ? SDL_ENABLE : SDL_DISABLE);
    });
  });
  return true;
}

void StopPlatformWindows() {
  if (!GService) return;
  SetCursorWarpProc(nullptr);
  SetCursorShowProc(nullptr);
  ReleaseHeldMouseButtons();
  TThread::SetWakeMainThread(nullptr);
  for (int I = 0; I < Screen().FormCount(); ++I)
    if (TCommonCustomForm* LForm = Screen().Forms(I); LForm->Handle()) GService->DestroyHandle(LForm);
  SetWindowService(nullptr);
  std::lock_guard LLock(GWakeLock);
  GService.reset();
}

int PrimaryDisplayRefreshRate() {
  auto Query = [] {
    SDL_DisplayMode LMode{};
    return SDL_GetCurrentDisplayMode(0, &LMode) == 0 ? LMode.refresh_rate : 0;
  };
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return Query();
  if (!DisplayAvailable()) return 0;
  // Starting SDL's video only to ask costs a connection to the display: once per display.
  static std::mutex LLock;
  static std::map<std::string, int> LKnown;
  const char* LDisplay = std::getenv("DISPLAY");
  const std::string LKey = LDisplay ? LDisplay : "";
  std::lock_guard LGuard(LLock);
  if (auto LIt = LKnown.find(LKey); LIt != LKnown.end()) return LIt->second;
  int LRate = 0;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    LRate = Query();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  LKnown[LKey] = LRate;
  return LRate;
}

bool LeftAltKeyDown() { return GService && (SDL_GetModState() & KMOD_LALT) != 0; }

void SaveClientAreaToPng(TCommonCustomForm* AForm, const std::string& AFileName) {
  // Painted where the form keeps its client area, as its own paint does: a frame-sized
  // bitmap of its own per picture written would only add to the memory a run needs. Inside
  // a scene of that bitmap (a frame being drawn) the picture gets a bitmap of its own.
  TBitmap* LPicture = AForm->Bitmap();
  TObjectPtr<TBitmap> LOwn;
  if (LPicture->Canvas()->BeginSceneCount() > 0) {
    LOwn.reset(New<TBitmap>());
    LPicture = LOwn.get();
  }
  AForm->PaintTo(LPicture);
  LPicture->SaveToFile(AFileName);
}

}  // namespace vantrel
