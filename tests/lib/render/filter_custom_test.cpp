// The engine's image filters replace the platform's at start-up and draw on the filter
// manager's engine context: each one's output size and pixels follow its geometry and
// weights (transforms, crop, blur spacing, glow strength, reflection fade, page turn).
#include "lib/render/filter_custom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "lib/context/context_gles_test_support.h"
#include "platform/fmx/bitmap.h"

namespace vantrel {
namespace {

int Red(TAlphaColor C) { return int((C >> 16) & 0xFF); }
int Green(TAlphaColor C) { return int((C >> 8) & 0xFF); }
int Blue(TAlphaColor C) { return int(C & 0xFF); }
int Alpha(TAlphaColor C) { return int(C >> 24); }

TObjectPtr<TBitmap> Picture(int W, int H, const std::function<TAlphaColor(int, int)>& AColor) {
  TObjectPtr<TBitmap> B(New<TBitmap>(W, H));
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->SetPixel(X, Y, AColor(X, Y));
  return B;
}

// Each pixel tells where it is: red = x, green = 2y.
TObjectPtr<TBitmap> Coordinates(int W, int H) {
  return Picture(W, H, [](int X, int Y) { return MakeAlphaColor(uint8_t(X), uint8_t(2 * Y), 40); });
}

class FilterCustomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  }

  TObjectPtr<TBitmap> Apply(const char* AName, const TBitmap& AInput,
                            const std::function<void(TFilter&)>& ASetup = nullptr) {
    TObjectPtr<TFilter> LFilter(TFilterManager::FilterByName(AName));
    EXPECT_NE(LFilter, nullptr) << AName;
    TObjectPtr<TBitmap> LOutput(New<TBitmap>());
    if (!LFilter) return LOutput;
    if (ASetup) ASetup(*LFilter);
    LFilter->SetInput(AInput);
    LFilter->ApplyToBitmap(*LOutput);
    return LOutput;
  }

  static void SetFloat(TFilter& F, const char* AName, float AValue) {
    TFilterValue V;
    V.Float = AValue;
    F.SetValue(AName, V);
  }
  static void SetPoint(TFilter& F, const char* AName, TPointF AValue) {
    TFilterValue V;
    V.Point = AValue;
    F.SetValue(AName, V);
  }
};

TEST_F(FilterCustomTest, TheEightFiltersReplaceTheRegistryByCategory) {
  EXPECT_EQ(TFilterManager::FilterNames("Geometry"),
            (std::vector<std::string>{"AffineTransform", "PerspectiveTransform", "Crop"}));
  EXPECT_EQ(TFilterManager::FilterNames("Blur"), (std::vector<std::string>{"GaussianBlur"}));
  EXPECT_EQ(TFilterManager::FilterNames("Style"),
            (std::vector<std::string>{"GlowFilter", "InnerGlowFilter", "ReflectionFilter"}));
  EXPECT_EQ(TFilterManager::FilterNames("Transition"), (std::vector<std::string>{"SwipeTransition"}));
  TObjectPtr<TFilter> LBlur(TFilterManager::FilterByName("GaussianBlur"));
  EXPECT_NE(dynamic_cast<TVantrelGaussianBlurFilter*>(LBlur.get()), nullptr);
  EXPECT_EQ(LBlur->PassCount(), 2);
  EXPECT_FLOAT_EQ(LBlur->Value("BlurAmount").Float, 1);
  TObjectPtr<TFilter> LGlow(TFilterManager::FilterByName("GlowFilter"));
  EXPECT_EQ(LGlow->Value("Color").Color, 0xFFFFD700u);
  EXPECT_FLOAT_EQ(LGlow->Value("BlurAmount").Float, 0.7f);
  TObjectPtr<TFilter> LSwipe(TFilterManager::FilterByName("SwipeTransition"));
  EXPECT_FLOAT_EQ(LSwipe->Value("Deep").Float, 50);
  EXPECT_EQ(LSwipe->Value("MousePoint").Point, TPointF(5, 5));
}

TEST(AffineMatrixTest, ProductsPointsAndInverses) {
  const TAffineMatrix R = TAffineMatrix::Rotation(float(M_PI / 2));
  const TPointF P = R.Transform({1, 0});
  EXPECT_NEAR(P.X, 0, 1e-6);
  EXPECT_NEAR(P.Y, 1, 1e-6);
  const TAffineMatrix M = TAffineMatrix::Translation(3, -2) * TAffineMatrix::Scaling(2, 4) * R;
  EXPECT_NEAR(M.Determinant(), 8, 1e-5);
  const TPointF Q = (M * M.Inverse()).Transform({5, 7});
  EXPECT_NEAR(Q.X, 5, 1e-4);
  EXPECT_NEAR(Q.Y, 7, 1e-4);
  // A singular matrix has the identity as its inverse.
  const TAffineMatrix I = TAffineMatrix::Zero().Inverse();
  EXPECT_EQ(I.m11, 1);
  EXPECT_EQ(I.m22, 1);
  EXPECT_EQ(I.m33, 1);
  EXPECT_EQ(I.m31, 0);
  // A projective w other than 0 or 1 is divided out.
  TAffineMatrix LProjective;
  LProjective.m13 = 1;
  const TPointF D = LProjective.Transform({1, 4});
  EXPECT_FLOAT_EQ(D.X, 0.5f);
  EXPECT_FLOAT_EQ(D.Y, 2);
}

TEST_F(FilterCustomTest, AffineKeepsThePictureAtRestAndTurnsItsSizeWithTheRotation) {
  TObjectPtr<TBitmap> LInput = Coordinates(200, 100);
  TObjectPtr<TBitmap> LSame = Apply("AffineTransform", *LInput, [](TFilter& F) { SetPoint(F, "Center", {100, 50}); });
  ASSERT_EQ(LSame->Width(), 200);
  ASSERT_EQ(LSame->Height(), 100);
  for (const TPoint& P : {TPoint(0, 0), TPoint(199, 0), TPoint(57, 33), TPoint(199, 99)})
    EXPECT_EQ(LSame->GetPixel(P.X, P.Y), LInput->GetPixel(P.X, P.Y)) << P.X << "," << P.Y;

  // Left half red, right half blue: a quarter turn (clockwise on the screen) puts red on
  // top and blue below.
  TObjectPtr<TBitmap> LHalves =
      Picture(200, 100, [](int X, int) { return X < 100 ? TAlphaColor(0xFFFF0000) : TAlphaColor(0xFF0000FF); });
  TObjectPtr<TBitmap> LTurned = Apply("AffineTransform", *LHalves, [](TFilter& F) {
    SetPoint(F, "Center", {100, 50});
    SetFloat(F, "Rotation", 90);
  });
  ASSERT_EQ(LTurned->Width(), 100);
  ASSERT_EQ(LTurned->Height(), 200);
  LTurned->SaveToFile("filter_affine_turned.png");
  EXPECT_EQ(LTurned->GetPixel(50, 40), 0xFFFF0000u);
  EXPECT_EQ(LTurned->GetPixel(50, 160), 0xFF0000FFu);

  // Half the scale halves the output.
  TObjectPtr<TBitmap> LHalf = Apply("AffineTransform", *LHalves, [](TFilter& F) { SetFloat(F, "Scale", 0.5f); });
  EXPECT_EQ(LHalf->Width(), 100);
  EXPECT_EQ(LHalf->Height(), 50);
}

TEST_F(FilterCustomTest, PerspectiveMapsThePictureOntoItsCornersAndADegenerateQuadOntoNothing) {
  TObjectPtr<TBitmap> LInput = Coordinates(64, 48);
  TObjectPtr<TBitmap> LSame = Apply("PerspectiveTransform", *LInput, [](TFilter& F) {
    SetPoint(F, "TopRight", {64, 0});
    SetPoint(F, "BottomRight", {64, 48});
    SetPoint(F, "BottomLeft", {0, 48});
  });
  ASSERT_EQ(LSame->Width(), 64);
  ASSERT_EQ(LSame->Height(), 48);
  for (const TPoint& P : {TPoint(0, 0), TPoint(63, 0), TPoint(20, 30), TPoint(63, 47)})
    EXPECT_EQ(LSame->GetPixel(P.X, P.Y), LInput->GetPixel(P.X, P.Y)) << P.X << "," << P.Y;

  // A trapezoid narrower at the top: the top corners of the output stay empty.
  TObjectPtr<TBitmap> LWhite = Picture(64, 48, [](int, int) { return TAlphaColor(0xFFFFFFFF); });
  TObjectPtr<TBitmap> LTrapezoid = Apply("PerspectiveTransform", *LWhite, [](TFilter& F) {
    SetPoint(F, "TopLeft", {16, 0});
    SetPoint(F, "TopRight", {48, 0});
    SetPoint(F, "BottomRight", {64, 48});
    SetPoint(F, "BottomLeft", {0, 48});
  });
  LTrapezoid->SaveToFile("filter_perspective_trapezoid.png");
  ASSERT_EQ(LTrapezoid->Width(), 64);
  ASSERT_EQ(LTrapezoid->Height(), 48);
  EXPECT_EQ(Alpha(LTrapezoid->GetPixel(2, 2)), 0);
  EXPECT_EQ(Alpha(LTrapezoid->GetPixel(61, 2)), 0);
  EXPECT_EQ(LTrapezoid->GetPixel(32, 2), 0xFFFFFFFFu);
  EXPECT_EQ(LTrapezoid->GetPixel(2, 45), 0xFFFFFFFFu);

  // Four corners on one point: a zero matrix, an identity inverse and no output.
  TObjectPtr<TFilter> LFilter(TFilterManager::FilterByName("PerspectiveTransform"));
  for (const char* LCorner : {"TopLeft", "TopRight", "BottomRight", "BottomLeft"}) SetPoint(*LFilter, LCorner, {10, 10});
  LFilter->SetInput(*LInput);
  TObjectPtr<TBitmap> LNothing(New<TBitmap>(5, 5));
  LFilter->ApplyToBitmap(*LNothing);
  EXPECT_TRUE(LNothing->IsEmpty());
  auto* LPerspective = static_cast<TVantrelPerspectiveFilter*>(LFilter.get());
  EXPECT_EQ(LPerspective->Matrix().m11, 0);
  EXPECT_EQ(LPerspective->Matrix().m33, 0);
  EXPECT_EQ(LPerspective->InvMatrix().m11, 1);
  EXPECT_EQ(LPerspective->InvMatrix().m22, 1);
  EXPECT_EQ(LPerspective->InvMatrix().m33, 1);
}

TEST_F(FilterCustomTest, CropCutsTheRectangleOut) {
  TObjectPtr<TBitmap> LInput = Coordinates(200, 100);
  TObjectPtr<TBitmap> LCrop = Apply("Crop", *LInput, [](TFilter& F) {
    SetPoint(F, "LeftTop", {10, 20});
    SetPoint(F, "RightBottom", {110, 70});
  });
  ASSERT_EQ(LCrop->Width(), 100);
  ASSERT_EQ(LCrop->Height(), 50);
  for (const TPoint& P : {TPoint(0, 0), TPoint(99, 0), TPoint(0, 49), TPoint(99, 49), TPoint(45, 12)})
    EXPECT_EQ(LCrop->GetPixel(P.X, P.Y), LInput->GetPixel(P.X + 10, P.Y + 20)) << P.X << "," << P.Y;
  // Ends given the wrong way round leave nothing.
  TObjectPtr<TBitmap> LEmpty = Apply("Crop", *LInput, [](TFilter& F) { SetPoint(F, "LeftTop", {160, 160}); });
  EXPECT_TRUE(LEmpty->IsEmpty());
}

TEST_F(FilterCustomTest, BlurTapsLieBlurAmountPixelsApart) {
  // One white column on black: the blur spreads it over 19 taps, two pixels apart at
  // BlurAmount 2; a plain picture stays as it is.
  TObjectPtr<TBitmap> LLine =
      Picture(100, 8, [](int X, int) { return X == 50 ? TAlphaColor(0xFFFFFFFF) : TAlphaColor(0xFF000000); });
  for (int LAmount : {1, 2}) {
    TObjectPtr<TBitmap> LOut = Apply("GaussianBlur", *LLine, [&](TFilter& F) { SetFloat(F, "BlurAmount", float(LAmount)); });
    ASSERT_EQ(LOut->Width(), 100);
    std::vector<int> LLit;
    for (int X = 0; X < 100; ++X)
      if (Red(LOut->GetPixel(X, 4)) > 0) LLit.push_back(X);
    ASSERT_EQ(LLit.size(), 19u) << "BlurAmount " << LAmount;
    EXPECT_EQ(LLit.front(), 50 - 10 * LAmount);
    EXPECT_EQ(LLit.back(), 50 + 8 * LAmount);
    // The centre tap's weight.
    EXPECT_NEAR(Red(LOut->GetPixel(50, 4)), 0.06369559 * 255, 1.01);
  }
  TObjectPtr<TBitmap> LGrey = Picture(40, 30, [](int, int) { return TAlphaColor(0xFF808080); });
  TObjectPtr<TBitmap> LSame = Apply("GaussianBlur", *LGrey);
  EXPECT_NEAR(Red(LSame->GetPixel(0, 0)), 0x80, 1);
  EXPECT_NEAR(Green(LSame->GetPixel(20, 15)), 0x80, 1);
}

TEST_F(FilterCustomTest, GlowFillsTheBlurredShapeWithItsColour) {
  // Opaque everywhere: the 15 glow weights sum to 1.0690757, so gold's green 215 becomes
  // about 230 and red and alpha saturate.
  TObjectPtr<TBitmap> LOpaque = Picture(48, 32, [](int, int) { return TAlphaColor(0xFF204060); });
  TObjectPtr<TBitmap> LGlow = Apply("GlowFilter", *LOpaque);
  const TAlphaColor C = LGlow->GetPixel(24, 16);
  EXPECT_EQ(Red(C), 255);
  EXPECT_NEAR(Green(C), 215 * 1.0690757, 1.01);
  EXPECT_EQ(Blue(C), 0);
  EXPECT_EQ(Alpha(C), 255);
  TObjectPtr<TBitmap> LClear = Picture(48, 32, [](int, int) { return TAlphaColor(0x00FFFFFF); });
  TObjectPtr<TBitmap> LNone = Apply("GlowFilter", *LClear);
  EXPECT_TRUE(testing::AllPixelsAre(*LNone, 0));

  // Inner glow: nothing deep inside an opaque shape, the colour along its inner border.
  TObjectPtr<TBitmap> LSquare = Picture(48, 48, [](int X, int Y) {
    return X >= 8 && X < 40 && Y >= 8 && Y < 40 ? TAlphaColor(0xFFFFFFFF) : TAlphaColor(0);
  });
  TObjectPtr<TBitmap> LInner = Apply("InnerGlowFilter", *LSquare, [](TFilter& F) { SetFloat(F, "BlurAmount", 1); });
  LInner->SaveToFile("filter_inner_glow.png");
  EXPECT_EQ(Alpha(LInner->GetPixel(24, 24)), 0);
  EXPECT_GT(Alpha(LInner->GetPixel(24, 9)), 40);
  EXPECT_GT(Red(LInner->GetPixel(24, 9)), 40);
  EXPECT_EQ(Alpha(LInner->GetPixel(2, 2)), 0);
}

TEST_F(FilterCustomTest, ReflectionShowsThePictureUpsideDownFadingOut) {
  TObjectPtr<TBitmap> LInput = Coordinates(32, 64);
  TObjectPtr<TBitmap> LOut = Apply("ReflectionFilter", *LInput);
  ASSERT_EQ(LOut->Height(), 64);
  // The top row shows the bottom row at (nearly) full strength; the lower half is empty.
  const TAlphaColor LTop = LOut->GetPixel(20, 0), LBottomOfInput = LInput->GetPixel(20, 63);
  EXPECT_NEAR(Red(LTop), Red(LBottomOfInput), 2);
  EXPECT_NEAR(Green(LTop), Green(LBottomOfInput), 4);
  EXPECT_GT(Alpha(LTop), 240);
  // A quarter down, half strength.
  EXPECT_NEAR(Alpha(LOut->GetPixel(20, 16)), 128, 6);
  for (int Y : {32, 40, 63}) EXPECT_EQ(LOut->GetPixel(20, Y), 0u) << Y;
}

TEST_F(FilterCustomTest, SwipeShowsThePageItsBackAndTheTargetBeneath) {
  TObjectPtr<TBitmap> LPage = Picture(64, 64, [](int, int) { return TAlphaColor(0xFFFF0000); });
  TObjectPtr<TBitmap> LTarget = Picture(64, 64, [](int, int) { return TAlphaColor(0xFF00FF00); });
  TObjectPtr<TBitmap> LBack = Picture(64, 64, [](int, int) { return TAlphaColor(0xFF0000FF); });
  TObjectPtr<TFilter> LFilter(TFilterManager::FilterByName("SwipeTransition"));
  SetPoint(*LFilter, "CornerPoint", {64, 64});
  SetPoint(*LFilter, "MousePoint", {30, 34});
  SetFloat(*LFilter, "Deep", 5);
  TFilterValue V;
  V.Bitmap = LTarget.get();
  LFilter->SetValue("Target", V);
  V.Bitmap = LBack.get();
  LFilter->SetValue("Back", V);
  LFilter->SetInput(*LPage);
  TObjectPtr<TBitmap> LOut(New<TBitmap>());
  LFilter->ApplyToBitmap(*LOut);
  LOut->SaveToFile("filter_swipe.png");
  ASSERT_EQ(LOut->Width(), 64);
  // The turned corner is the bottom-right one: the page stays at the top left, the target
  // shows in the corner it uncovered, and the page's back lies between fold and mouse point.
  EXPECT_EQ(LOut->GetPixel(4, 4), 0xFFFF0000u);
  EXPECT_EQ(LOut->GetPixel(60, 60), 0xFF00FF00u);
  EXPECT_EQ(LOut->GetPixel(36, 40), 0xFF0000FFu);
  auto* LSwipe = static_cast<TVantrelSwipeFilter*>(LFilter.get());
  EXPECT_EQ(LSwipe->A1Point(), TPointF(1, 1));
  EXPECT_NEAR(LSwipe->APoint().X, 30.0f / 64, 1e-6);
  EXPECT_NEAR(LSwipe->Length(), 5.0f / 64, 1e-6);
}

}  // namespace
}  // namespace vantrel
