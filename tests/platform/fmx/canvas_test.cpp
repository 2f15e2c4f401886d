#include "platform/fmx/canvas.h"

#include <gtest/gtest.h>

#include "platform/fmx/bitmap.h"

namespace vantrel {
namespace {

// Pixels in ARect whose colour is close to AColor.
int CountNear(TBitmap& ABitmap, const TRectF& ARect, TAlphaColor AColor, int ATolerance = 40) {
  int LCount = 0;
  for (int Y = int(ARect.Top); Y < int(ARect.Bottom); ++Y)
    for (int X = int(ARect.Left); X < int(ARect.Right); ++X) {
      const TAlphaColor P = ABitmap.GetPixel(X, Y);
      if (std::abs(RedOf(P) - RedOf(AColor)) <= ATolerance && std::abs(GreenOf(P) - GreenOf(AColor)) <= ATolerance &&
          std::abs(BlueOf(P) - BlueOf(AColor)) <= ATolerance)
        ++LCount;
    }
  return LCount;
}

TEST(CanvasTest, RectanglesAndClearLandInTheBitmap) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(40, 20));
  TCanvas* LCanvas = LBitmap->Canvas();
  ASSERT_TRUE(LCanvas->BeginScene());
  LCanvas->Clear(TAlphaColors::White);
  LCanvas->Fill.Color = TAlphaColors::Red;
  LCanvas->FillRect(TRectF(0, 0, 10, 10), 1);
  LCanvas->Stroke.Color = TAlphaColors::Blue;
  LCanvas->Stroke.Thickness = 2;
  LCanvas->DrawRect(TRectF(20, 0, 40, 20), 1);
  LCanvas->EndScene();
  EXPECT_EQ(LBitmap->GetPixel(5, 5), TAlphaColors::Red);
  EXPECT_EQ(LBitmap->GetPixel(15, 15), TAlphaColors::White);
  EXPECT_EQ(LBitmap->GetPixel(20, 10), TAlphaColors::Blue);   // the outline
  EXPECT_EQ(LBitmap->GetPixel(30, 10), TAlphaColors::White);  // not filled
  EXPECT_EQ(LCanvas->BeginSceneCount(), 0);
}

TEST(CanvasTest, DrawBitmapScalesAndBlendsWithOpacity) {
  TObjectPtr<TBitmap> LSource(New<TBitmap>(2, 2));
  LSource->Clear(TAlphaColors::Black);
  TObjectPtr<TBitmap> LTarget(New<TBitmap>(20, 20));
  TCanvas* LCanvas = LTarget->Canvas();
  LCanvas->BeginScene();
  LCanvas->Clear(TAlphaColors::White);
  LCanvas->DrawBitmap(LSource.get(), TRectF(0, 0, 2, 2), TRectF(0, 0, 10, 10), 1, true);
  LCanvas->DrawBitmap(LSource.get(), TRectF(0, 0, 2, 2), TRectF(10, 10, 20, 20), 0.5f, true);
  LCanvas->EndScene();
  EXPECT_EQ(LTarget->GetPixel(9, 9), TAlphaColors::Black);
  EXPECT_EQ(LTarget->GetPixel(11, 2), TAlphaColors::White);
  EXPECT_NEAR(RedOf(LTarget->GetPixel(15, 15)), 128, 2);
}

TEST(CanvasTest, FillTextDrawsInsideItsRectAndAligns) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(200, 40));
  TCanvas* LCanvas = LBitmap->Canvas();
  LCanvas->BeginScene();
  LCanvas->Clear(TAlphaColors::Black);
  LCanvas->Fill.Color = TAlphaColors::White;
  LCanvas->FillText(TRectF(0, 0, 200, 40), "Wait", false, 1, {}, TTextAlign::Trailing);
  LCanvas->EndScene();
  EXPECT_GT(CountNear(*LBitmap, TRectF(150, 0, 200, 40), TAlphaColors::White), 10);
  EXPECT_EQ(CountNear(*LBitmap, TRectF(0, 0, 100, 40), TAlphaColors::White), 0);
}

TEST(CanvasTest, WordWrapBreaksLinesAtBlanks) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(40, 100));
  TCanvas* LCanvas = LBitmap->Canvas();
  const float LLine = LCanvas->TextHeight("X");
  ASSERT_GT(LLine, 5);
  LCanvas->BeginScene();
  LCanvas->Clear(TAlphaColors::Black);
  LCanvas->Fill.Color = TAlphaColors::White;
  LCanvas->FillText(TRectF(0, 0, 40, 100), "aaa bbb ccc", true, 1, {}, TTextAlign::Leading, TTextAlign::Leading);
  LCanvas->EndScene();
  // Three lines: ink in the third line band, none below it.
  EXPECT_GT(CountNear(*LBitmap, TRectF(0, 2 * LLine, 40, 3 * LLine), TAlphaColors::White, 100), 0);
  EXPECT_EQ(CountNear(*LBitmap, TRectF(0, 3 * LLine + 1, 40, 100), TAlphaColors::White, 100), 0);
}

TEST(CanvasTest, EmptyBitmapCannotBeginAScene) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  EXPECT_FALSE(LBitmap->Canvas()->BeginScene());
  EXPECT_EQ(LBitmap->Canvas()->BeginSceneCount(), 0);
}

}  // namespace
}  // namespace vantrel
