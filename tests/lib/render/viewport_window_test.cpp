// The same form in a real window: on a virtual X server of the test's own, the SDL window
// of a form with a viewport shows the picture the viewport rendered headless. The window's
// pixels are read back from the X server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "lib/render/render_test_support.h"
#include "platform/window/sdl_window.h"
#include "support/xvfb.h"

namespace vantrel {
namespace {

// The X side lives at the end of the file, away from the X headers' macros.
bool ReadWindow(SDL_Window* AWindow, TBitmap& APicture);
bool XReadBackAvailable();

TEST(ViewportWindowTest, TheWindowShowsTheHeadlessPicture) {
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  const std::string LXvfb = testing::FindProgram("Xvfb");
  if (LXvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!XReadBackAvailable()) GTEST_SKIP() << "built without X11";
  testing::TXvfb LServer(LXvfb);
  if (LServer.Display.empty()) GTEST_SKIP() << "Xvfb did not start";
  LServer.Use();
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ASSERT_TRUE(StartPlatformWindows());
  struct TStop {
    ~TStop() { StopPlatformWindows(); }
  } LStop;

  auto* LForm = New<TForm>(static_cast<TComponent*>(&Application()));
  TObjectPtr<TForm> LOwned(LForm);
  LForm->SetClientSize(96, 72);
  auto* LViewport = New<TVantrelViewport>(LForm);
  // A sphere lit from the camera's side; its colour differs between the two halves of the
  // picture only through the light, so any flip or offset of the window shows.
  auto* LCamera = New<TVantrelCamera>(LForm);
  LCamera->SetParent(LViewport);
  LCamera->Position()->SetPoint(TPoint3D(0, 0, -4));
  LViewport->SetCamera(LCamera);
  LViewport->SetUsingDesignCamera(false);
  auto* LLight = New<TVantrelLight>(LForm);
  LLight->SetParent(LViewport);
  LLight->RotationAngle()->SetPoint(TPoint3D(-30, 20, 0));
  auto* LMaterial = New<TVantrelLambertMaterialSource>(LForm);
  LMaterial->SetUseTexture0(false);
  LMaterial->SetColor(0xFF40A0FF);
  auto* LSphere = New<TVantrelSphere>(LForm);
  LSphere->SetSize(2, 2, 2);
  LSphere->Position()->SetPoint(TPoint3D(0.4f, 0, 0));
  LSphere->SetMaterialSource(LMaterial);
  LSphere->SetParent(LViewport);
  // The refresh rate comes from SDL now that a display exists (a virtual server may not
  // report one: 0 then, which the frame step treats as unknown).
  LViewport->UpdateDisplayRefreshRate();
  SDL_DisplayMode LMode{};
  ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &LMode), 0);
  EXPECT_EQ(LViewport->Diagnostics().DisplayRefreshRate, LMode.refresh_rate);

  LForm->Show();
  ASSERT_TRUE(testing::PumpUntil([&] { return LForm->Handle() && LViewport->RenderedFrames() >= 3; }));
  // Without the timer each paint of the form renders the frame it shows.
  LViewport->SetUseFixedFrameRate(false);
  const int64_t LFrames = LViewport->RenderedFrames();
  LForm->Invalidate();
  ASSERT_TRUE(testing::PumpUntil([&] { return LViewport->RenderedFrames() > LFrames && !LForm->NeedsPaint(); }));
  testing::PumpFor(0.2);
  auto* LWindow = static_cast<SDL_Window*>(LForm->Handle());
  TObjectPtr<TBitmap> LShown(New<TBitmap>());
  ASSERT_TRUE(ReadWindow(LWindow, *LShown));
  testing::SaveOpaque(*LShown, "render_window_xvfb.png");
  const TBitmap& LFrame = *LViewport->FrameBitmap();
  testing::SaveOpaque(LFrame, "render_window_headless.png");
  ASSERT_EQ(LShown->Width(), LFrame.Width());
  ASSERT_EQ(LShown->Height(), LFrame.Height());
  int LDiffering = 0;
  int LMaxDifference = 0;
  for (int Y = 0; Y < LFrame.Height(); ++Y)
    for (int X = 0; X < LFrame.Width(); ++X) {
      const TAlphaColor A = LShown->GetPixel(X, Y), B = LFrame.GetPixel(X, Y);
      const int D = std::max({std::abs(testing::Red(A) - testing::Red(B)), std::abs(testing::Green(A) - testing::Green(B)),
                              std::abs(testing::Blue(A) - testing::Blue(B))});
      LMaxDifference = std::max(LMaxDifference, D);
      if (D > 2) ++LDiffering;
    }
  EXPECT_EQ(LDiffering, 0) << "largest difference " << LMaxDifference;
  // The picture is not empty: the sphere shows on the black background.
  EXPECT_GT(testing::Luma(LFrame.GetPixel(56, 36)), 40);
  EXPECT_LT(testing::Luma(LFrame.GetPixel(2, 2)), 8);
}

}  // namespace
}  // namespace vantrel

#ifdef VANTREL_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantrel {
namespace {

bool XReadBackAvailable() { return true; }

bool ReadWindow(SDL_Window* AWindow, TBitmap& APicture) {
  SDL_SysWMinfo LInfo;
  SDL_VERSION(&LInfo.version);
  if (!AWindow || !SDL_GetWindowWMInfo(AWindow, &LInfo) || LInfo.subsystem != SDL_SYSWM_X11) return false;
  ::Display* LDisplay = XOpenDisplay(std::getenv("DISPLAY"));
  if (!LDisplay) return false;
  XWindowAttributes LAttributes;
  XGetWindowAttributes(LDisplay, LInfo.info.x11.window, &LAttributes);
  XImage* LImage = XGetImage(LDisplay, LInfo.info.x11.window, 0, 0, unsigned(LAttributes.width),
                             unsigned(LAttributes.height), AllPlanes, ZPixmap);
  if (!LImage) {
    XCloseDisplay(LDisplay);
    return false;
  }
  APicture.SetSize(LImage->width, LImage->height);
  for (int Y = 0; Y < LImage->height; ++Y)
    for (int X = 0; X < LImage->width; ++X)
      APicture.SetPixel(X, Y, TAlphaColor(0xFF000000 | (XGetPixel(LImage, X, Y) & 0xFFFFFF)));
  XDestroyImage(LImage);
  XCloseDisplay(LDisplay);
  return true;
}

}  // namespace
}  // namespace vantrel
#else
namespace vantrel {
namespace {
bool XReadBackAvailable() { return false; }
bool ReadWindow(SDL_Window*, TBitmap&) { return false; }
}  // namespace
}  // namespace vantrel
#endif
