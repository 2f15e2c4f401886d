#include "platform/fmx/canvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// Clips, matrices and saved states set before a scene's first drawing hold for it, as they
// do for drawings after the first; a restore takes back the clip and the matrix of its save.
TEST(CanvasTest, StatesSetBeforeTheFirstDrawingHoldForIt) {
  for (bool LDrawFirst : {false, true}) {
    SCOPED_TRACE(LDrawFirst);
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>(20, 20));
    LBitmap->Clear(TAlphaColors::White);
    TCanvas* LCanvas = LBitmap->Canvas();
    ASSERT_TRUE(LCanvas->BeginScene());
    LCanvas->Fill.Color = TAlphaColors::Black;
    if (LDrawFirst) LCanvas->FillRect(TRectF(19, 19, 20, 20), 1);
    LCanvas->SaveState();
    LCanvas->SetMatrix(TMatrix::CreateTranslation(5, 5));
    LCanvas->IntersectClipRect(TRectF(0, 0, 5, 5));
    LCanvas->SaveState();
    LCanvas->SetMatrix(TMatrix::CreateTranslation(8, 8));
    LCanvas->IntersectClipRect(TRectF(0, 0, 4, 4));
    LCanvas->Fill.Color = TAlphaColors::Red;
    LCanvas->FillRect(TRectF(-20, -20, 40, 40), 1);  // only (8..10, 8..10): both clips
    LCanvas->RestoreState();
    LCanvas->Fill.Color = TAlphaColors::Blue;
    LCanvas->FillRect(TRectF(0, 0, 1, 1), 1);  // at (5, 5), under the first clip
    LCanvas->RestoreState();
    LCanvas->Fill.Color = TAlphaColors::Lime;
    LCanvas->FillRect(TRectF(0, 0, 1, 1), 1);  // at the origin, nothing clipped
    LCanvas->EndScene();
    EXPECT_EQ(LBitmap->GetPixel(9, 9), TAlphaColors::Red);
    EXPECT_EQ(LBitmap->GetPixel(10, 10), TAlphaColors::White);
    EXPECT_EQ(LBitmap->GetPixel(7, 7), TAlphaColors::White);
    EXPECT_EQ(LBitmap->GetPixel(5, 5), TAlphaColors::Blue);
    EXPECT_EQ(LBitmap->GetPixel(0, 0), TAlphaColors::Lime);
    EXPECT_EQ(CountNear(*LBitmap, TRectF(0, 0, 20, 20), TAlphaColors::Red, 0), 4);
  }
}

// A scene that draws nothing writes nothing back: what was put into the bitmap meanwhile stays.
TEST(CanvasTest, ASceneThatDrawsNothingLeavesTheBitmapAsItIs) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(4, 4));
  TCanvas* LCanvas = LBitmap->Canvas();
  ASSERT_TRUE(LCanvas->BeginScene());
  LCanvas->SaveState();
  LCanvas->IntersectClipRect(TRectF(0, 0, 2, 2));
  LCanvas->RestoreState();
  LBitmap->SetPixel(1, 1, TAlphaColors::Red);
  LCanvas->Flush();
  LCanvas->EndScene();
  EXPECT_EQ(LBitmap->GetPixel(1, 1), TAlphaColors::Red);
}

// A clear as the scene's first drawing sets every pixel it may: all of them, or only those
// inside a clip set before it, the rest keeping what the bitmap held.
TEST(CanvasTest, AFirstClearReplacesWhatItsClipLetsItReach) {
  for (bool LClipped : {false, true}) {
    SCOPED_TRACE(LClipped);
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>(6, 6));
    LBitmap->Clear(0x80FFFFFF);
    TCanvas* LCanvas = LBitmap->Canvas();
    ASSERT_TRUE(LCanvas->BeginScene());
    if (LClipped) LCanvas->IntersectClipRect(TRectF(0, 0, 2, 2));
    LCanvas->Clear(TAlphaColors::Red);
    LCanvas->EndScene();
    EXPECT_EQ(LBitmap->GetPixel(1, 1), TAlphaColors::Red);
    EXPECT_EQ(LBitmap->GetPixel(4, 4), LClipped ? 0x80FFFFFF : TAlphaColors::Red);
  }
}

// A drawn bitmap keeps its colours whether every pixel is opaque (read where it is) or
// some are not (blended by their alpha), and drawing a bitmap into itself reads the
// pixels it holds at that moment of the scene.
TEST(CanvasTest, DrawnBitmapsKeepTheirColoursOpaqueOrNot) {
  for (TAlphaColor LSecond : {TAlphaColor(0xFF00FF00), TAlphaColor(0x8000FF00)}) {
    SCOPED_TRACE(LSecond);
    TObjectPtr<TBitmap> LSource(New<TBitmap>(2, 1));
    LSource->SetPixel(0, 0, 0xFF102030);
    LSource->SetPixel(1, 0, LSecond);
    TObjectPtr<TBitmap> LTarget(New<TBitmap>(2, 1));
    TCanvas* LCanvas = LTarget->Canvas();
    ASSERT_TRUE(LCanvas->BeginScene());
    LCanvas->Clear(TAlphaColors::White);
    LCanvas->DrawBitmap(LSource.get(), TRectF(0, 0, 2, 1), TRectF(0, 0, 2, 1), 1, true);
    LCanvas->EndScene();
    EXPECT_EQ(LTarget->GetPixel(0, 0), 0xFF102030u);
    const TAlphaColor P = LTarget->GetPixel(1, 0);
    EXPECT_NEAR(RedOf(P), LSecond == 0xFF00FF00 ? 0 : 127, 2);
    EXPECT_EQ(GreenOf(P), 255);
    EXPECT_EQ(LSource->GetPixel(0, 0), 0xFF102030u) << "the source is left as it was";
  }
  TObjectPtr<TBitmap> LSelf(New<TBitmap>(2, 1));
  LSelf->SetPixel(0, 0, 0xFF0000FF);
  LSelf->SetPixel(1, 0, 0xFFFF0000);
  TCanvas* LCanvas = LSelf->Canvas();
  ASSERT_TRUE(LCanvas->BeginScene());
  LCanvas->DrawBitmap(LSelf.get(), TRectF(0, 0, 1, 1), TRectF(1, 0, 2, 1), 1, true);
  LCanvas->EndScene();
  EXPECT_EQ(LSelf->GetPixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(LSelf->GetPixel(1, 0), 0xFF0000FFu);
}

// A scene draws on the bitmap's own memory (no frame-sized surface beside it): an opaque
// drawing is in the bitmap before the scene ends, and a flush in the middle changes nothing
// of how the drawing after it blends.
TEST(CanvasTest, ASceneDrawsOnTheBitmapsOwnMemoryAndAFlushChangesNoBlend) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(8, 4));
  const uint8_t* LBits = LBitmap->Bits();
  TCanvas* LCanvas = LBitmap->Canvas();
  ASSERT_TRUE(LCanvas->BeginScene());
  LCanvas->Clear(TAlphaColors::White);
  LCanvas->Fill.Color = TAlphaColors::Red;
  LCanvas->FillRect(TRectF(0, 0, 4, 4), 1);
  EXPECT_EQ(LBitmap->GetPixel(1, 1), TAlphaColors::Red) << "drawn where the bitmap keeps its pixels";
  EXPECT_EQ(LBitmap->Bits(), LBits);
  LCanvas->EndScene();
  // 0x80204060, then 0x8000FF00 over it, then 0x40FF0000 over that.
  auto Blended = [](bool AFlush) {
    TObjectPtr<TBitmap> B(New<TBitmap>(4, 1));
    B->Clear(0x80204060);
    TCanvas* C = B->Canvas();
    EXPECT_TRUE(C->BeginScene());
    C->Fill.Color = 0x8000FF00;
    C->FillRect(TRectF(0, 0, 4, 1), 1);
    if (AFlush) C->Flush();
    C->Fill.Color = 0x40FF0000;
    C->FillRect(TRectF(0, 0, 4, 1), 1);
    C->EndScene();
    return B->GetPixel(2, 0);
  };
  const TAlphaColor LPlain = Blended(false), LFlushed = Blended(true);
  EXPECT_NEAR(GreenOf(LPlain), 132, 3);
  EXPECT_NEAR(RedOf(LPlain), 86, 3);
  EXPECT_NEAR(RedOf(LFlushed), RedOf(LPlain), 2);
  EXPECT_NEAR(GreenOf(LFlushed), GreenOf(LPlain), 2);
  EXPECT_NEAR(BlueOf(LFlushed), BlueOf(LPlain), 2);
  EXPECT_EQ(AlphaOf(LFlushed), AlphaOf(LPlain));
}

// An opaque picture drawn over the whole canvas replaces every pixel, so a clear before it
// is left out and nothing is converted at the scene's end: every other order of steps still
// gives each pixel what the steps say, whatever the clips, the matrix, a flush, a clear
// after the picture or a picture that is not opaque everywhere.
TEST(CanvasTest, AnOpaquePictureOverTheWholeCanvasGivesWhatEachOrderOfStepsSays) {
  constexpr int W = 40, H = 3;
  const auto Frame = [](int X, int Y) { return TAlphaColor(0xFF000000u | uint32_t(X * 6) << 16 | uint32_t(Y * 80) << 8 | 7); };
  // The picture is wider than the canvas: its right part can be drawn too.
  const auto MakeFrame = [&](int ATransparentAt) {
    TObjectPtr<TBitmap> B(New<TBitmap>(W + 8, H));
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W + 8; ++X) B->SetPixel(X, Y, Frame(X, Y));
    if (ATransparentAt >= 0) B->SetPixel(ATransparentAt, 1, 0x00000000);
    return B;
  };
  const TRectF LAll(0, 0, W, H);
  struct TCase {
    const char* Name;
    int TransparentAt;  // a pixel of row 1 of the picture with alpha 0, or -1
    std::function<void(TCanvas&, TBitmap&)> Steps;
    std::function<TAlphaColor(int X, int Y)> Expected;
  };
  const TCase LCases[] = {
      {"clear, picture", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.Clear(TAlphaColors::White);
         C.DrawBitmap(&F, LAll, LAll, 1, true);
       },
       Frame},
      {"clear, clip, picture", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.Clear(TAlphaColors::White);
         C.IntersectClipRect(TRectF(0, 0, 10, H));
         C.DrawBitmap(&F, LAll, LAll, 1, true);
       },
       [&](int X, int Y) { return X < 10 ? Frame(X, Y) : TAlphaColors::White; }},
      {"clip, picture", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.IntersectClipRect(TRectF(0, 0, 10, H));
         C.DrawBitmap(&F, LAll, LAll, 1, true);
       },
       [&](int X, int Y) { return X < 10 ? Frame(X, Y) : TAlphaColor(0x40102030); }},
      {"clear, flush", -1, [&](TCanvas& C, TBitmap&) {
         C.Clear(TAlphaColors::White);
         C.Flush();
       },
       [](int, int) { return TAlphaColors::White; }},
      {"clear, flush, picture", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.Clear(TAlphaColors::White);
         C.Flush();
         C.DrawBitmap(&F, LAll, LAll, 1, true);
       },
       Frame},
      {"clear, moved picture", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.Clear(TAlphaColors::White);
         C.SetMatrix(TMatrix::CreateTranslation(1, 0));
         C.DrawBitmap(&F, LAll, LAll, 1, true);
       },
       [&](int X, int Y) { return X == 0 ? TAlphaColors::White : Frame(X - 1, Y); }},
      {"clear, the picture's right part", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.Clear(TAlphaColors::White);
         C.DrawBitmap(&F, TRectF(8, 0, W + 8, H), LAll, 1, true);
       },
       [&](int X, int Y) { return Frame(X + 8, Y); }},
      {"clear, half-opaque picture", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.Clear(TAlphaColors::Black);
         C.DrawBitmap(&F, LAll, LAll, 0.5f, true);
       },
       [&](int X, int Y) {
         const TAlphaColor P = Frame(X, Y);
         return TAlphaColor(0xFF000000u | uint32_t((RedOf(P) + 1) / 2) << 16 | uint32_t((GreenOf(P) + 1) / 2) << 8 |
                            uint32_t((BlueOf(P) + 1) / 2));
       }},
      {"clear, picture, clear half-transparent", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.Clear(TAlphaColors::White);
         C.DrawBitmap(&F, LAll, LAll, 1, true);
         C.Clear(0x80FF0000);
       },
       [](int, int) { return TAlphaColor(0x80FF0000); }},
      {"picture, clear half-transparent", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.DrawBitmap(&F, LAll, LAll, 1, true);
         C.Clear(0x80FF0000);
       },
       [](int, int) { return TAlphaColor(0x80FF0000); }},
      {"picture, half-transparent rectangle", -1,
       [&](TCanvas& C, TBitmap& F) {
         C.DrawBitmap(&F, LAll, LAll, 1, true);
         C.Fill.Color = 0x80000000;
         C.FillRect(TRectF(0, 0, 1, 1), 1);
       },
       [&](int X, int Y) {
         if (X > 0 || Y > 0) return Frame(X, Y);
         const TAlphaColor P = Frame(0, 0);
         return TAlphaColor(0xFF000000u | uint32_t(RedOf(P) * 127 / 255) << 16 | uint32_t(GreenOf(P) * 127 / 255) << 8 |
                            uint32_t(BlueOf(P) * 127 / 255));
       }},
  };
  std::vector<TCase> LAllCases(std::begin(LCases), std::end(LCases));
  // A transparent pixel anywhere in a row (first, at and around a block's end, last) shows
  // the clear through it.
  for (int LAt : {0, 15, 16, 17, W - 1})
    LAllCases.push_back({"clear, picture with a hole", LAt,
                         [&](TCanvas& C, TBitmap& F) {
                           C.Clear(TAlphaColors::White);
                           C.DrawBitmap(&F, LAll, LAll, 1, true);
                         },
                         [&, LAt](int X, int Y) { return X == LAt && Y == 1 ? TAlphaColors::White : Frame(X, Y); }});
  for (const TCase& LCase : LAllCases) {
    SCOPED_TRACE(std::string(LCase.Name) + " " + std::to_string(LCase.TransparentAt));
    TObjectPtr<TBitmap> LFrame = MakeFrame(LCase.TransparentAt);
    TObjectPtr<TBitmap> LTarget(New<TBitmap>(W, H));
    LTarget->Clear(0x40102030);
    TCanvas* LCanvas = LTarget->Canvas();
    ASSERT_TRUE(LCanvas->BeginScene());
    LCase.Steps(*LCanvas, *LFrame);
    LCanvas->EndScene();
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const TAlphaColor LWant = LCase.Expected(X, Y), LGot = LTarget->GetPixel(X, Y);
        ASSERT_NEAR(RedOf(LGot), RedOf(LWant), 1) << X << "," << Y;
        ASSERT_NEAR(GreenOf(LGot), GreenOf(LWant), 1) << X << "," << Y;
        ASSERT_NEAR(BlueOf(LGot), BlueOf(LWant), 1) << X << "," << Y;
        ASSERT_EQ(AlphaOf(LGot), AlphaOf(LWant)) << X << "," << Y;
      }
  }
}

TEST(CanvasTest, EmptyBitmapCannotBeginAScene) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  EXPECT_FALSE(LBitmap->Canvas()->BeginScene());
  EXPECT_EQ(LBitmap->Canvas()->BeginSceneCount(), 0);
}

}  // namespace
}  // namespace vantrel
