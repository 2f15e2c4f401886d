// Visual items: pictures of the templates in one image list per level of detail.
#include <gtest/gtest.h>

#include <filesystem>

#include "inventory_fixture.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/img_list.h"
#include "platform/rtl/log.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// The share of a picture's pixels that are close to a colour.
double ShareOf(const TBitmap& ABitmap, TAlphaColor AColor) {
  int LHits = 0;
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    for (int X = 0; X < ABitmap.Width(); ++X) {
      const TAlphaColor P = ABitmap.GetPixel(X, Y);
      bool LClose = true;
      for (int Shift : {0, 8, 16, 24})
        if (std::abs(int((P >> Shift) & 0xFF) - int((AColor >> Shift) & 0xFF)) > 24) LClose = false;
      LHits += LClose;
    }
  return double(LHits) / double(ABitmap.Width() * ABitmap.Height());
}

void WritePicture(const std::filesystem::path& AFile, TAlphaColor AColor, int ASize) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(ASize, ASize));
  LBitmap->Clear(AColor);
  LBitmap->SaveToFile(AFile.string());
}

class InventoryVisuals : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pictures lie beside the inventory's file, named relative to it.
    WritePicture(FDir / "log0.png", TAlphaColors::Red, 2);
    WritePicture(FDir / "plank0.png", TAlphaColors::Lime, 16);
    WritePicture(FDir / "log2.png", TAlphaColors::Blue, 300);
    TObjectPtr<TVantrelInventory> LOriginal(testing::MakeWorkshop());
    const std::string LFile = (FDir / "workshop.iff").string();
    LOriginal->SaveToFile(LFile);
    FInventory.reset(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
    FInventory->LoadFromFile(LFile);
  }
  testing::TempDir FDir;
  TObjectPtr<TVantrelInventory> FInventory;
};

TEST_F(InventoryVisuals, ImageListsShowEachItemsPictureAtItsPlace) {
  TLogCapture LLog;
  TImageList* LSmall = FInventory->GetImageList(0);
  ASSERT_EQ(LSmall->Count(), 2);
  EXPECT_FALSE(FInventory->ImageListModified(0));
  EXPECT_EQ(FInventory->GetImageList(0), LSmall);  // kept until flagged
  const TSizeF LSize(24, 24);
  TBitmap* LLog0 = LSmall->Bitmap(LSize, 0);
  TBitmap* LPlank0 = LSmall->Bitmap(LSize, FInventory->FindItemTemplate("plank")->ImageIndex());
  ASSERT_TRUE(LLog0 && LPlank0);
  LPlank0->SaveToFile("inventory_plank_lod0.png");
  EXPECT_GT(ShareOf(*LLog0, TAlphaColors::Red), 0.9);
  EXPECT_GT(ShareOf(*LPlank0, TAlphaColors::Lime), 0.9);
  EXPECT_EQ(LLog.Count("<WARNING>"), 0);

  // Level 1 has no pictures: both keep their places, empty, with a warning each that
  // shows the path tried last.
  TImageList* LMedium = FInventory->GetImageList(1);
  EXPECT_EQ(LMedium->Count(), 2);
  EXPECT_EQ(LLog.Count("<WARNING> [LOD #1] visual item #"), 2);
  EXPECT_TRUE(LLog.Contains("visual item #0 - image not found: " + (FDir / "log1.png").string()));
  TBitmap* LLarge = FInventory->GetImageList(2)->Bitmap(TSizeF(128, 128), 0);
  ASSERT_NE(LLarge, nullptr);
  EXPECT_GT(ShareOf(*LLarge, TAlphaColors::Blue), 0.9);
  LLarge->SaveToFile("inventory_log_lod2.png");
}

TEST_F(InventoryVisuals, AHandlerSuppliesThePicturesInstead) {
  TLogCapture LLog;
  int LCalls = 0;
  FInventory->OnLoadResource = [&](TVantrelInventory*, int32_t AIndex, const std::string& AResource,
                                   TVantrelInventoryVisualItem* AItem, TBitmap* ABitmap) {
    ++LCalls;
    EXPECT_EQ(AResource, AItem->GetResource(AIndex));
    ABitmap->SetSize(8, 8);
    ABitmap->Clear(TAlphaColors::Blue);
  };
  TImageList* LList = FInventory->GetImageList(1);
  EXPECT_EQ(LCalls, 2);
  EXPECT_EQ(LLog.Count("<WARNING>"), 0);
  EXPECT_GT(ShareOf(*LList->Bitmap(TSizeF(64, 64), 1), TAlphaColors::Blue), 0.9);
}

TEST_F(InventoryVisuals, AHandlerThatFreesTheItemItPaintsLeavesOnePicturePerItemLeft) {
  FInventory->ClearVisualItems();
  for (int I = 0; I < 5; ++I) FInventory->AddVisualItem(-1, "item" + IntToStr(I), "", "", "", "");
  FInventory->OnLoadResource = [](TVantrelInventory*, int32_t, const std::string&, TVantrelInventoryVisualItem* AItem,
                                  TBitmap*) {
    if (AItem->DisplayName() != "item0" && AItem->DisplayName() != "item3") AItem->Free();
  };
  const auto Names = [](const TImageList& AList) {
    std::vector<std::string> LNames;
    for (int I = 0; I < AList.Source()->Count(); ++I) LNames.push_back(AList.Source()->Items(I)->Name());
    return LNames;
  };
  const std::vector<std::string> LLeft = {"item0", "item3"};
  EXPECT_EQ(Names(*FInventory->GetImageList(0)), LLeft);
  EXPECT_EQ(FInventory->GetImageList(0)->Count(), 2);
  // An item freed directly, outside any handler, flags the lists too.
  FInventory->OnLoadResource = nullptr;
  FInventory->VisualItems()->Items(0)->Free();
  EXPECT_EQ(Names(*FInventory->GetImageList(0)), std::vector<std::string>{"item3"});
}

TEST_F(InventoryVisuals, AHandlerThatAsksForTheListBeingBuiltGetsItWhole) {
  // Five items, each painted by the handler, which looks at the list it is filling (and
  // at another level's) before it paints: the list stays the one being built, with one
  // picture per item in item order, and the bitmap handed over stays valid.
  FInventory->ClearVisualItems();
  const TAlphaColor LColors[] = {TAlphaColors::Red, TAlphaColors::Lime, TAlphaColors::Blue, TAlphaColors::Yellow,
                                 TAlphaColors::White};
  for (int I = 0; I < 5; ++I) FInventory->AddVisualItem(-1, "item" + IntToStr(I), "", "", "", "");
  TImageList* LSeen = nullptr;
  FInventory->OnLoadResource = [&](TVantrelInventory* AInventory, int32_t AIndex, const std::string&,
                                   TVantrelInventoryVisualItem* AItem, TBitmap* ABitmap) {
    TImageList* LNow = AInventory->GetImageList(AIndex);
    if (AIndex == 0) {
      if (LSeen) {
        EXPECT_EQ(LNow, LSeen);
      }
      LSeen = LNow;
    }
    AInventory->SetImageListModified(AIndex);  // and asks once more, flagged
    EXPECT_EQ(AInventory->GetImageList(AIndex), LNow);
    if (AIndex == 0) AInventory->GetImageList(1);
    ABitmap->SetSize(8, 8);
    ABitmap->Clear(LColors[AItem->Index()]);
  };
  TImageList* LList = FInventory->GetImageList(0);
  EXPECT_EQ(LList, LSeen);
  ASSERT_EQ(LList->Count(), 5);
  for (int I = 0; I < 5; ++I) EXPECT_GT(ShareOf(*LList->Bitmap(TSizeF(8, 8), I), LColors[I]), 0.9) << I;
  EXPECT_EQ(FInventory->GetImageList(1)->Count(), 5);
  // The flag a handler set asks for a new build next time.
  EXPECT_TRUE(FInventory->ImageListModified(0));
  FInventory->OnLoadResource = nullptr;
}

TEST_F(InventoryVisuals, FlagsAndSizesFollowTheItems) {
  FInventory->GetImageList(0);
  FInventory->RemoveVisualItem("nobody");  // still flags the lists
  EXPECT_TRUE(FInventory->ImageListModified(0));
  // Two items of one name show their own pictures.
  FInventory->AddVisualItem(0, "log", "plank0.png", "", "", "");
  TImageList* LList = FInventory->GetImageList(0);
  ASSERT_EQ(LList->Count(), 3);
  EXPECT_GT(ShareOf(*LList->Bitmap(TSizeF(24, 24), 0), TAlphaColors::Lime), 0.9);
  EXPECT_GT(ShareOf(*LList->Bitmap(TSizeF(24, 24), 1), TAlphaColors::Red), 0.9);
  TVantrelInventoryVisualItemCollection* LItems = FInventory->VisualItems();
  EXPECT_EQ(LItems->ImageLOD2Size(), TPoint(128, 128));
  LItems->SetImageLODSize(2, TPoint(10, 10));
  EXPECT_EQ(LItems->ImageLOD2Size(), TPoint(10, 10));
  LItems->SetImageLODSize(0, TPoint(0, 0));
  EXPECT_EQ(LItems->ImageLOD2Size(), TPoint(128, 128));  // all three back to their defaults
  LItems->Exchange(0, 2);
  EXPECT_EQ(LItems->Items(0)->DisplayName(), "plank");
  EXPECT_FALSE(FInventory->ImageListModified(0));  // moving an item sets no flag
  FInventory->ClearVisualItems();
  EXPECT_EQ(FInventory->GetImageList(0)->Count(), 0);
}

}  // namespace
}  // namespace vantrel
