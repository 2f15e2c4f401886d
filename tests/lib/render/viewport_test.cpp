// The viewport end to end: a form with a viewport, a camera, a light and a mesh draws its
// picture headless, on demand and paced by the frame timer.
#include <gtest/gtest.h>

#include "lib/render/render_test_support.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using testing::ViewportTest;

TEST_F(ViewportTest, AManualFrameShowsTheLitSphereOnTheBackground) {
  MakeScene();
  TVantrelTextureBitmap* LFrame = RenderOnce();
  ASSERT_NE(LFrame, nullptr);
  ASSERT_EQ(LFrame->Width(), FormWidth);
  ASSERT_EQ(LFrame->Height(), FormHeight);
  testing::SaveOpaque(*LFrame, "render_viewport_manual.png");
  const TAlphaColor LCentre = Centre();
  EXPECT_GT(testing::Red(LCentre), 120);
  EXPECT_LT(testing::Green(LCentre), 40);
  EXPECT_LT(testing::Blue(LCentre), 40);
  EXPECT_LT(testing::Luma(Corner()), 8);
  EXPECT_EQ(FViewport->RenderedFrames(), 1);
}

}  // namespace
}  // namespace vantrel
