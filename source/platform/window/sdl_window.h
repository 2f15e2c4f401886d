// Forms in SDL2 windows: each visible form gets a window whose client area shows the
// form's painted bitmap; keyboard and mouse events go to the form as virtual-key
// codes and client coordinates. Without a display (no DISPLAY / WAYLAND_DISPLAY, or
// VANTREL_HEADLESS=1) no service is installed and forms run offscreen.
#pragma once

#include <string>

#include "platform/fmx/forms.h"
#include "platform/window/display_errors.h"

namespace vantrel {

class TSDLWindowService : public IFMXWindowService {
 public:
  TSDLWindowService();
  ~TSDLWindowService() override;

  void CreateHandle(TCommonCustomForm* AForm) override;
  void DestroyHandle(TCommonCustomForm* AForm) override;
  void SetCaption(TCommonCustomForm* AForm, const std::string& ACaption) override;
  void SetClientSize(TCommonCustomForm* AForm, int AWidth, int AHeight) override;
  void Present(TCommonCustomForm* AForm) override;
  void HandleEvents(int ATimeoutMs) override;
  void Wake() override;
  void BringToFront(TCommonCustomForm* AForm) override;

  // Handles one SDL event (tests feed events through SDL_PushEvent or directly).
  void DispatchEvent(const void* ASdlEvent);

 private:
  // First: it is in place before SDL's video starts and after it quit.
  TDisplayErrorFilter FDisplayErrors;
  TCommonCustomForm* FormOfWindow(uint32_t AWindowId) const;
  // The form of the window when it may take input now (no other form is modal).
  TCommonCustomForm* InputFormOfWindow(uint32_t AWindowId) const;
  uint32_t FWakeEvent = 0;
  // The modifier keys held as of the events handled so far: SDL's own state runs ahead of
  // the queue (a Ctrl-click's release of Ctrl is read in with the click), so the mouse and
  // text events take the state the key events before them left.
  uint16_t FModState = 0;
};

// True when a window can be shown: a display is set and VANTREL_HEADLESS is not.
bool DisplayAvailable();
// Installs the SDL window service when a display is available (or AForceHeadless is
// false and SDL's video starts); returns whether windows are in use.
bool StartPlatformWindows(bool AForceHeadless = false);
void StopPlatformWindows();

// The refresh rate of the primary display in Hz; 0 when it cannot be read (no display).
// Without running windows the display is asked once (per display name) and remembered.
int PrimaryDisplayRefreshRate();
// The left Alt key is held (in the engine's windows; false without windows).
bool LeftAltKeyDown();

// Paints AForm's client area and writes it as a PNG (the headless picture).
void SaveClientAreaToPng(TCommonCustomForm* AForm, const std::string& AFileName);

}  // namespace vantrel
