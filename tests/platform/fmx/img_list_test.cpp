/*
 * Checks the image list by asking it for composed bitmaps by size and destination index. MakeList
 * builds two named 4x4 one-colour sources, each with one destination layer naming it. The tests
 * cover lookup by name, caching, a bad index or zero size, and a layer naming no source.
 */
#include "platform/fmx/img_list.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A list with two 4x4 sources (red, blue) and a destination per source.
TObjectPtr<TImageList> MakeList() {
  TObjectPtr<TImageList> LList(New<TImageList>(nullptr));
  const std::pair<const char*, TAlphaColor> LSources[] = {{"Sword", TAlphaColors::Red}, {"Shield", TAlphaColors::Blue}};
  for (const auto& [LName, LColor] : LSources) {
    TCustomSourceItem* LSource = LList->Source()->Add();
    LSource->SetName(LName);
    LSource->MultiResBitmap()->SetWidth(4);
    LSource->MultiResBitmap()->SetHeight(4);
    TCustomBitmapItem* LItem = LSource->MultiResBitmap()->Add();
    LItem->Bitmap()->SetSize(4, 4);
    LItem->Bitmap()->Clear(LColor);
    TLayer* LLayer = LList->Destination()->Add()->Layers()->Add();
    LLayer->SetName(LName);
    // Right and bottom of 4 make the layer take the whole 4x4 source.
    LLayer->SourceRect()->SetRight(4);
    LLayer->SourceRect()->SetBottom(4);
  }
  return LList;
}

TEST(ImageListTest, DestinationsComposeTheirSourcesAtTheAskedSize) {
  auto LList = MakeList();
  ASSERT_EQ(LList->Count(), 2);
  EXPECT_EQ(LList->Source()->Find("shield"), LList->Source()->Items(1));
  EXPECT_EQ(LList->Source()->Items(0)->DisplayName(), "Sword");
  // 16x8 is larger than the source and not square, yet its corner pixel (15, 7) is still blue.
  TBitmap* LShield = LList->Bitmap(TSizeF(16, 8), 1);
  ASSERT_TRUE(LShield);
  EXPECT_EQ(LShield->Width(), 16);
  EXPECT_EQ(LShield->Height(), 8);
  EXPECT_EQ(LShield->GetPixel(15, 7), TAlphaColors::Blue);
  EXPECT_EQ(LList->Bitmap(TSizeF(16, 8), 1), LShield);  // cached
  EXPECT_EQ(LList->Bitmap(TSizeF(16, 8), 2), nullptr);
  EXPECT_EQ(LList->Bitmap(TSizeF(0, 8), 0), nullptr);
}

TEST(ImageListTest, MissingSourcesLeaveATransparentPictureAndCachesClear) {
  auto LList = MakeList();
  LList->Destination()->Items(0)->Layers()->Items(0)->SetName("Missing");
  // The cached red picture must go, or the renamed layer would still show it.
  LList->ClearCache(-1);
  TBitmap* LEmpty = LList->Bitmap(TSizeF(4, 4), 0);
  ASSERT_TRUE(LEmpty);
  EXPECT_EQ(LEmpty->GetPixel(1, 1), TAlphaColors::Null);
  LList->Destination()->Items(0)->Layers()->Items(0)->SetName("Sword");
  LList->UpdateImmediately();
  EXPECT_EQ(LList->Bitmap(TSizeF(4, 4), 0)->GetPixel(1, 1), TAlphaColors::Red);
}

}  // namespace
}  // namespace vantrel
