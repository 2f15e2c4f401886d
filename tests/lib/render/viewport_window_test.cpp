// The same form in a real window: on a virtual X server of the test's own, the SDL window
// of a form with a viewport shows the picture the viewport rendered headless. The window's
// pixels are read back from the X server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "lib/render/render_test_support.h"
#include "platform/window/sdl_window.h"
#include "support/xvfb.h"

namespace vantrel {
namespace {

// The X side lives at the end of the file, away from the X headers' macros.
bool ReadWindow(SDL_Window* AWindow, TBitmap& APicture);
bool XReadBackAvailable();
// Presses (or releases) the left mouse button of the X server at a point of the window,
// as a user's mouse would: the pointer moves there first.
bool FakeClick(SDL_Window* AWindow, int AX, int AY, bool ADown);
bool XTestAvailable();

// A form of 96 x 72 with a viewport on a virtual X server of the test's own, in a real
// window: a camera 4 units in front of the origin, a light and a sphere of diameter 2.
class TWindowScene {
 public:
  // Empty when the scene could be made, else why not (the test skips).
  std::string Start() {
    if (!testing::SharedContextReady) return "no usable GL context on this machine";
    const std::string LXvfb = testing::FindProgram("Xvfb");
    if (LXvfb.empty()) return "Xvfb is not installed";
    FServer = std::make_unique<testing::TXvfb>(LXvfb);
    if (FServer->Display.empty()) return "Xvfb did not start";
    FServer->Use();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!StartPlatformWindows()) return "the window system did not start";
    FStarted = true;
    Form = New<TForm>(static_cast<TComponent*>(&Application()));
    FOwned.reset(Form);
    Form->SetClientSize(96, 72);
    Viewport = New<TVantrelViewport>(Form);
    auto* LCamera = New<TVantrelCamera>(Form);
    LCamera->SetParent(Viewport);
    LCamera->Position()->SetPoint(TPoint3D(0, 0, -4));
    Viewport->SetCamera(LCamera);
    Viewport->SetUsingDesignCamera(false);
    Light = New<TVantrelLight>(Form);
    Light->SetParent(Viewport);
    Material = New<TVantrelLambertMaterialSource>(Form);
    Material->SetUseTexture0(false);
    Sphere = New<TVantrelSphere>(Form);
    Sphere->SetSize(2, 2, 2);
    Sphere->SetMaterialSource(Material);
    Sphere->SetParent(Viewport);
    return "";
  }
  ~TWindowScene() {
    FOwned.reset();
    if (FStarted) StopPlatformWindows();
  }

  TForm* Form = nullptr;
  TVantrelViewport* Viewport = nullptr;
  TVantrelLight* Light = nullptr;
  TVantrelLambertMaterialSource* Material = nullptr;
  TVantrelSphere* Sphere = nullptr;

 private:
  std::unique_ptr<testing::TXvfb> FServer;
  bool FStarted = false;
  TObjectPtr<TForm> FOwned;
};

TEST(ViewportWindowTest, TheWindowShowsTheHeadlessPicture) {
  if (!XReadBackAvailable()) GTEST_SKIP() << "built without X11";
  TWindowScene LScene;
  if (const std::string LWhy = LScene.Start(); !LWhy.empty()) GTEST_SKIP() << LWhy;
  TForm* LForm = LScene.Form;
  TVantrelViewport* LViewport = LScene.Viewport;
  // A sphere lit from the camera's side; its colour differs between the two halves of the
  // picture only through the light, so any flip or offset of the window shows.
  LScene.Light->RotationAngle()->SetPoint(TPoint3D(-30, 20, 0));
  LScene.Material->SetColor(0xFF40A0FF);
  LScene.Sphere->Position()->SetPoint(TPoint3D(0.4f, 0, 0));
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

// A real click, through the X server and the window's events, reaches the sphere under it.
TEST(ViewportWindowTest, ARealClickOnASphereFiresItsMouseDown) {
  if (!XTestAvailable()) GTEST_SKIP() << "built without the X test extension";
  TWindowScene LScene;
  if (const std::string LWhy = LScene.Start(); !LWhy.empty()) GTEST_SKIP() << LWhy;
  TForm* LForm = LScene.Form;
  TVantrelViewport* LViewport = LScene.Viewport;
  TVantrelSphere* LSphere = LScene.Sphere;
  LScene.Material->SetColor(0xFFFF0000);
  LSphere->Position()->SetPoint(TPoint3D(1, 0, 0));
  LSphere->SetHitTest(true);
  int LDowns = 0, LUps = 0, LViewportDowns = 0;
  TPointF LAt;
  LSphere->OnMouseDown = [&](TObject*, TMouseButton AButton, TShiftState, float AX, float AY, const TVector3D&,
                             const TVector3D&) {
    if (AButton == mbLeft) ++LDowns;
    LAt = TPointF(AX, AY);
  };
  LSphere->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, float, float, const TVector3D&, const TVector3D&) {
    ++LUps;
  };
  LViewport->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, float, float) { ++LViewportDowns; };

  LForm->Show();
  ASSERT_TRUE(testing::PumpUntil([&] { return LForm->Handle() && LViewport->RenderedFrames() >= 2; }));
  auto* LWindow = static_cast<SDL_Window*>(LForm->Handle());
  const TPointF LOnSphere = LViewport->WorldToScreen(TPoint3D(1, 0, 0));
  ASSERT_GT(LOnSphere.X, 48) << "the sphere lies right of the middle";
  // Beside the sphere the viewport takes the click; on it, the sphere.
  ASSERT_TRUE(FakeClick(LWindow, 6, 6, true));
  ASSERT_TRUE(FakeClick(LWindow, 6, 6, false));
  ASSERT_TRUE(testing::PumpUntil([&] { return LViewportDowns == 1; }));
  ASSERT_TRUE(FakeClick(LWindow, int(LOnSphere.X), int(LOnSphere.Y), true));
  ASSERT_TRUE(testing::PumpUntil([&] { return LDowns == 1; }));
  ASSERT_TRUE(FakeClick(LWindow, int(LOnSphere.X), int(LOnSphere.Y), false));
  ASSERT_TRUE(testing::PumpUntil([&] { return LUps == 1; }));
  EXPECT_NEAR(LAt.X, int(LOnSphere.X), 1);
  EXPECT_NEAR(LAt.Y, int(LOnSphere.Y), 1);
  EXPECT_EQ(LViewportDowns, 1);
}

}  // namespace
}  // namespace vantrel

#ifdef VANTREL_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef VANTREL_HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif

namespace vantrel {
namespace {

bool XReadBackAvailable() { return true; }

#ifdef VANTREL_HAVE_XTEST
bool XTestAvailable() { return true; }

bool FakeClick(SDL_Window* AWindow, int AX, int AY, bool ADown) {
  SDL_SysWMinfo LInfo;
  SDL_VERSION(&LInfo.version);
  if (!AWindow || !SDL_GetWindowWMInfo(AWindow, &LInfo) || LInfo.subsystem != SDL_SYSWM_X11) return false;
  ::Display* LDisplay = XOpenDisplay(std::getenv("DISPLAY"));
  if (!LDisplay) return false;
  int LEvent = 0, LError = 0, LMajor = 0, LMinor = 0;
  bool LOk = XTestQueryExtension(LDisplay, &LEvent, &LError, &LMajor, &LMinor);
  // The window's point on the screen.
  int LRootX = 0, LRootY = 0;
  ::Window LChild = 0;
  LOk = LOk && XTranslateCoordinates(LDisplay, LInfo.info.x11.window, DefaultRootWindow(LDisplay), AX, AY, &LRootX,
                                     &LRootY, &LChild);
  LOk = LOk && XTestFakeMotionEvent(LDisplay, DefaultScreen(LDisplay), LRootX, LRootY, 0) &&
        XTestFakeButtonEvent(LDisplay, 1, ADown ? 1 : 0, 0);
  XSync(LDisplay, 0);
  XCloseDisplay(LDisplay);
  return LOk;
}
#else
bool XTestAvailable() { return false; }
bool FakeClick(SDL_Window*, int, int, bool) { return false; }
#endif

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
bool XTestAvailable() { return false; }
bool FakeClick(SDL_Window*, int, int, bool) { return false; }
}  // namespace
}  // namespace vantrel
#endif
