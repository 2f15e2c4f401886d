#include "platform/fmx/bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/fmx/canvas.h"
#include "support/test_support.h"
#include "support/tiff_files.h"

namespace vantrel {
namespace {

TEST(BitmapTest, MapGivesPackedBgraRowsWithStraightAlpha) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(3, 2));
  LBitmap->SetPixel(2, 1, 0x80112233);
  TBitmapData LData;
  ASSERT_TRUE(LBitmap->Map(TMapAccess::Read, LData));
  EXPECT_EQ(LData.Pitch, 12);
  const uint8_t* P = LData.GetScanline(1) + 2 * 4;
  EXPECT_EQ(P[0], 0x33);  // B
  EXPECT_EQ(P[1], 0x22);  // G
  EXPECT_EQ(P[2], 0x11);  // R
  EXPECT_EQ(P[3], 0x80);  // A, colours not premultiplied
  EXPECT_EQ(LData.GetPixel(2, 1), 0x80112233u);
  LBitmap->Unmap(LData);
  EXPECT_EQ(LBitmap->GetPixel(-1, 0), 0u);
  EXPECT_EQ(LBitmap->GetPixel(3, 0), 0u);
}

TEST(BitmapTest, OnChangeFiresOnWritesButNotOnReads) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
  TObjectPtr<TBitmap> LOther(New<TBitmap>(4, 4));
  int LChanges = 0;
  LBitmap->OnChange = [&](TObject*) { ++LChanges; };
  TBitmapData LData;
  LBitmap->Map(TMapAccess::Read, LData);
  LBitmap->Unmap(LData);
  EXPECT_EQ(LChanges, 0);
  LBitmap->Map(TMapAccess::Write, LData);
  LBitmap->Unmap(LData);
  EXPECT_EQ(LChanges, 1);
  LBitmap->SetSize(5, 5);
  EXPECT_EQ(LChanges, 2);
  LBitmap->SetSize(5, 5);  // unchanged
  EXPECT_EQ(LChanges, 2);
  LBitmap->Assign(LOther.get());
  EXPECT_EQ(LChanges, 3);
  EXPECT_EQ(LBitmap->Width(), 4);
  LBitmap->Canvas()->BeginScene();
  LBitmap->Canvas()->BeginScene();
  LBitmap->Canvas()->EndScene();
  EXPECT_EQ(LChanges, 3);  // only the outermost scene end
  LBitmap->Canvas()->EndScene();
  EXPECT_EQ(LChanges, 4);
}

TEST(BitmapTest, FlipsMirrorThePixels) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 3));
  LBitmap->SetPixel(0, 0, 0xFF0000FF);
  LBitmap->FlipVertical();
  EXPECT_EQ(LBitmap->GetPixel(0, 2), 0xFF0000FFu);
  EXPECT_EQ(LBitmap->GetPixel(0, 0), 0u);
  LBitmap->FlipHorizontal();
  EXPECT_EQ(LBitmap->GetPixel(1, 2), 0xFF0000FFu);
  EXPECT_EQ(LBitmap->GetPixel(0, 2), 0u);
}

TEST(BitmapTest, AssignCopiesAndRefusesForeignSources) {
  TObjectPtr<TBitmap> LSource(New<TBitmap>(2, 2));
  LSource->Clear(0xFF00FF00);
  TObjectPtr<TBitmap> LCopy(New<TBitmap>());
  LCopy->Assign(LSource.get());
  LSource->SetPixel(0, 0, 0);
  EXPECT_EQ(LCopy->GetPixel(0, 0), 0xFF00FF00u);  // a copy, not shared pixels
  TObjectPtr<TStrings> LStrings(New<TStrings>());
  EXPECT_THROW(LCopy->Assign(LStrings.get()), EConvertError);
}

// A new size starts transparent black whatever was written before, for small bitmaps and
// frame-sized ones alike, growing and shrinking; copies and resized pictures keep their pixels.
TEST(BitmapTest, ANewSizeStartsTransparentBlackAndCopiesKeepTheirPixels) {
  auto AllZero = [](const TBitmap& ABitmap) {
    const uint8_t* P = ABitmap.Bits();
    for (size_t I = 0; I < size_t(ABitmap.Width()) * ABitmap.Height() * 4; ++I)
      if (P[I] != 0) return false;
    return true;
  };
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(3, 3));
  for (const auto& [W, H] : {std::pair{3, 2}, {640, 360}, {1280, 720}, {8, 8}, {1280, 720}, {2, 2}, {640, 360}}) {
    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
    LBitmap->Clear(0xFF336699);
    LBitmap->SetSize(W, H);
    EXPECT_TRUE(AllZero(*LBitmap));
    LBitmap->SetPixel(W - 1, H - 1, 0xFF102030);
    EXPECT_EQ(LBitmap->GetPixel(W - 1, H - 1), 0xFF102030u);
  }
  // A copy of a large bitmap, freed before and after its source.
  for (bool LSourceFirst : {true, false}) {
    TObjectPtr<TBitmap> LSource(New<TBitmap>(1280, 720));
    LSource->Clear(0x80402010);
    TObjectPtr<TBitmap> LCopy(New<TBitmap>(4, 4));
    LCopy->Assign(LSource.get());
    if (LSourceFirst) LSource.reset();
    EXPECT_EQ(LCopy->GetPixel(1279, 719), 0x80402010u);
    LCopy->Resize(640, 360);
    EXPECT_EQ(LCopy->GetPixel(639, 359), 0x80402010u);
    LCopy.reset();
    if (LSource) {
      EXPECT_EQ(LSource->GetPixel(0, 0), 0x80402010u);
    }
  }
}

// A save that fails part way (a full disk) leaves the file that was there, in every format.
TEST(BitmapTest, AFileSaveFailingPartWayKeepsTheOldFile) {
  testing::TempDir LDir;
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(64, 64));
  uint32_t LSeed = 3;
  for (int Y = 0; Y < 64; ++Y)
    for (int X = 0; X < 64; ++X) LBitmap->SetPixel(X, Y, 0xFF000000u | ((LSeed = LSeed * 1103515245u + 12345u) >> 8));
  for (const char* LName : {"a.png", "a.bmp", "a.jpg"}) {
    const testing::TRefusedSave LSave =
        testing::FullDiskSave((LDir / LName).string(), [&](const std::string& AFile) { LBitmap->SaveToFile(AFile); });
    EXPECT_FALSE(LSave.Message.empty()) << LName;
    EXPECT_TRUE(LSave.FileKept) << LName;
  }
}

TEST(BitmapTest, FilesRoundTripByExtension) {
  testing::TempDir LDir;
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(8, 4));
  LBitmap->Clear(0xFFFF0000);
  LBitmap->SetPixel(7, 3, 0x400000FF);
  LBitmap->SaveToFile((LDir / "a.png").string());
  TObjectPtr<TBitmap> LBack(New<TBitmap>());
  LBack->LoadFromFile((LDir / "a.png").string());
  EXPECT_EQ(LBack->Width(), 8);
  EXPECT_EQ(LBack->Height(), 4);
  EXPECT_EQ(LBack->GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(LBack->GetPixel(7, 3), 0x400000FFu);  // PNG keeps alpha exactly
  for (const char* LName : {"a.bmp", "a.jpg"}) {
    LBitmap->SaveToFile((LDir / LName).string());
    LBack->LoadFromFile((LDir / LName).string());
    const TAlphaColor LPixel = LBack->GetPixel(1, 1);
    EXPECT_GT(RedOf(LPixel), 200) << LName;
    EXPECT_LT(BlueOf(LPixel), 60) << LName;
  }
  EXPECT_THROW(LBitmap->SaveToFile((LDir / "a.xyz").string()), EBitmapSavingFailed);
}

TEST(BitmapTest, BadInputRaisesAndKeepsThePicture) {
  testing::TempDir LDir;
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
  LBitmap->Clear(0xFF123456);
  const std::vector<uint8_t> LGarbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_THROW(LBitmap->LoadFromBytes(LGarbage), EBitmapLoadingFailed);
  std::vector<uint8_t> LTruncated = LBitmap->SaveToPngBytes();
  LTruncated.resize(LTruncated.size() / 2);
  EXPECT_THROW(LBitmap->LoadFromBytes(LTruncated), EBitmapLoadingFailed);
  EXPECT_THROW(LBitmap->LoadFromBytes(std::vector<uint8_t>()), EBitmapLoadingFailed);
  EXPECT_THROW(LBitmap->LoadFromFile((LDir / "missing.png").string()), EBitmapLoadingFailed);
  // Formats that are no picture format of the engine: a 16-bit PGM cut short (its reader
  // read past the data), a PGM without rows.
  for (const std::string& LPgm : {std::string("P5 5 2  2255\x13\0\x08\0\0\0\x80\0\x8a", 21), std::string("P5 2 0\n255\n")})
    EXPECT_THROW(LBitmap->LoadFromBytes(std::vector<uint8_t>(LPgm.begin(), LPgm.end())), EBitmapLoadingFailed);
  // A BMP header of 88 bytes that asks for 16,711,683 x 3 pixels: wider than any texture.
  std::vector<uint8_t> LWide = {'B', 'M', 0x5A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 0x03, 0, 0xFF, 0,
                                0x03, 0, 0, 0, 0x01, 0, 0x18, 0, 0, 0, 0, 0, 0x24, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  LWide.resize(88, 0x80);
  EXPECT_THROW(LBitmap->LoadFromBytes(LWide), EBitmapLoadingFailed);
  // A GIF of 37 bytes whose screen is 16,000 x 16,000 pixels: more than a bitmap holds
  // (decoding it would take gigabytes).
  const std::vector<uint8_t> LHugeGif = {'G', 'I', 'F', '8', '9', 'a', 0x80, 0x3E, 0x80, 0x3E, 0x80, 0, 0,
                                         0, 0, 0, 0xFF, 0xFF, 0xFF, ',', 0, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E,
                                         0, 2, 2, 0x44, 0x01, 0, ';'};
  try {
    LBitmap->LoadFromBytes(LHugeGif);
    ADD_FAILURE() << "loaded";
  } catch (const EBitmapLoadingFailed& E) {
    EXPECT_NE(E.Message().find("16000x16000"), std::string::npos) << E.Message();
  }
  EXPECT_EQ(LBitmap->Width(), 2);
  EXPECT_EQ(LBitmap->Height(), 2);
  EXPECT_EQ(LBitmap->GetPixel(1, 1), 0xFF123456u);
}

// Headers that claim more than their data holds are refused before anything is made: a
// BMP's rows stand in the file as they are (the decoder would invent them, hundreds of
// megabytes of zeros), bottom-up or top-down; a PNG chunk tells its length (the decoder
// would make room for gigabytes). By bytes and by file. A BMP that lacks less than a row
// and a PNG without the check sum of its end marker still read.
TEST(BitmapTest, HeadersClaimingMoreThanTheirDataAreRefused) {
  // 4172 x 11779 pixels of 24 bits in 95 bytes.
  std::vector<uint8_t> LBmpClaim = {
      0x42, 0x4D, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x4C,
      0x10, 0x00, 0x00, 0x03, 0x2E, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x50, 0x00, 0xC8, 0xA0,
      0x89, 0x50, 0x4E, 0x47, 0x1A, 0x00, 0x00, 0x12, 0x0D, 0x49, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xC8, 0x50, 0x00, 0xC8, 0xA0, 0x89, 0x50, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x50, 0xC8, 0x50, 0x50,
      0xC8, 0xA0, 0x50, 0xC8, 0x00, 0x00, 0x00, 0x00, 0xA1, 0xC8, 0x50, 0xA0, 0xC8, 0xA0, 0xE0, 0xC8, 0x00, 0x00, 0x00};
  std::vector<uint8_t> LBmpTopDownClaim = LBmpClaim;
  const int32_t LUp = -11779;
  std::memcpy(&LBmpTopDownClaim[22], &LUp, 4);
  // A 3 x 2 PNG whose data chunk claims 2,046,820,372 bytes.
  const std::vector<uint8_t> LPngClaim = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9D, 0x74, 0x66, 0x1A, 0x7A, 0x00, 0x00,
      0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0xAE, 0x42, 0x60, 0x82};

  testing::TempDir LDir;
  TObjectPtr<TBitmap> LSaved(New<TBitmap>(5, 40));
  LSaved->Clear(0xFF00FF00);
  const auto LFile = [&](const char* AName) {
    LSaved->SaveToFile((LDir / AName).string());
    std::ifstream LIn((LDir / AName).string(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(LIn)), std::istreambuf_iterator<char>());
  };
  const std::vector<uint8_t> LBmp = LFile("whole.bmp"), LPng = LFile("whole.png");
  const auto LCut = [](const std::vector<uint8_t>& ABytes, size_t AKeep) {
    return std::vector<uint8_t>(ABytes.begin(), ABytes.begin() + std::ptrdiff_t(AKeep));
  };
  std::vector<uint8_t> LBmpTopDown = LBmp;
  const int32_t LDown = -40;
  std::memcpy(&LBmpTopDown[22], &LDown, 4);

  struct TCase {
    std::vector<uint8_t> Bytes;
    const char* Refusal;  // nullptr: the picture reads
  } const LCases[] = {
      {LBmpClaim, "a BMP whose rows lie beyond its data"},
      {LBmpTopDownClaim, "a BMP whose rows lie beyond its data"},
      {LCut(LBmp, LBmp.size() / 2), "a BMP whose rows lie beyond its data"},
      {LPngClaim, "reaches past the end of the data"},
      {LCut(LPng, LPng.size() - 20), "reaches past the end of the data"},  // inside the data chunk
      {LBmp, nullptr},
      {LCut(LBmp, LBmp.size() - 1), nullptr},
      {LBmpTopDown, nullptr},
      {LPng, nullptr},
      {LCut(LPng, LPng.size() - 4), nullptr}};
  for (const TCase& LCase : LCases) {
    std::ofstream((LDir / "b.pic").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(LCase.Bytes.data()), std::streamsize(LCase.Bytes.size()));
    for (bool LFromFile : {false, true}) {
      SCOPED_TRACE(std::to_string(LCase.Bytes.size()) + (LFromFile ? " bytes, file" : " bytes"));
      TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
      const auto LLoad = [&] {
        LFromFile ? LBitmap->LoadFromFile((LDir / "b.pic").string()) : LBitmap->LoadFromBytes(LCase.Bytes);
      };
      if (!LCase.Refusal) {
        ASSERT_NO_THROW(LLoad());
        EXPECT_EQ(LBitmap->Width(), 5);
        EXPECT_EQ(LBitmap->Height(), 40);
        EXPECT_EQ(LBitmap->GetPixel(4, 20), 0xFF00FF00u);
        continue;
      }
      try {
        LLoad();
        ADD_FAILURE() << "loaded";
      } catch (const EBitmapLoadingFailed& E) {
        if (!LFromFile) {
          EXPECT_NE(E.Message().find(LCase.Refusal), std::string::npos) << E.Message();
        }
      }
      EXPECT_EQ(LBitmap->Width(), 2);
    }
  }
}

// PNG allows IDAT chunks without data; one before the picture's data (as some writers
// stream their output) changes nothing of the picture.
TEST(BitmapTest, APngWithAnEmptyDataChunkLoads) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(3, 2));
  LBitmap->Clear(0xFF204080);
  LBitmap->SetPixel(2, 1, 0x80FF0000);
  std::vector<uint8_t> LPng = LBitmap->SaveToPngBytes();
  // After the signature (8 bytes) and the header chunk (8 + 13 + 4 bytes): length 0, type,
  // and the CRC-32 of the type.
  const std::vector<uint8_t> LEmpty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
  LPng.insert(LPng.begin() + 33, LEmpty.begin(), LEmpty.end());
  TObjectPtr<TBitmap> LBack(New<TBitmap>());
  LBack->LoadFromBytes(LPng);
  ASSERT_EQ(LBack->Width(), 3);
  ASSERT_EQ(LBack->Height(), 2);
  EXPECT_EQ(LBack->GetPixel(0, 0), 0xFF204080u);
  EXPECT_EQ(LBack->GetPixel(2, 1), 0x80FF0000u);
}

TEST(BitmapTest, ResizeScalesThePicture) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 1));
  LBitmap->SetPixel(0, 0, 0xFFFF0000);
  LBitmap->SetPixel(1, 0, 0xFF0000FF);
  LBitmap->Resize(8, 2);
  EXPECT_EQ(LBitmap->Width(), 8);
  EXPECT_EQ(LBitmap->GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(LBitmap->GetPixel(7, 1), 0xFF0000FFu);
  const TAlphaColor LMiddle = LBitmap->GetPixel(4, 0);
  EXPECT_GT(RedOf(LMiddle), 0);
  EXPECT_GT(BlueOf(LMiddle), 0);
}

// A picture with every channel varying: colour bands across, alpha (0, 128 or 255) by
// row band, so that orientation, channel order and alpha all show.
uint32_t TiffTestPixel(int X, int Y) {
  static const uint32_t CBands[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF203040};
  const uint32_t LAlpha = Y < 7 ? 0xFF : Y < 14 ? 0x80 : 0x00;
  return (CBands[X % 37 * 5 / 37] & 0x00FFFFFF) | LAlpha << 24;
}

bool NearlyEqual(TAlphaColor A, TAlphaColor B) {
  if (AlphaOf(A) != AlphaOf(B)) return false;
  if (AlphaOf(A) == 0) return true;  // no colour survives full transparency
  for (int LShift : {16, 8, 0})
    if (std::abs(int((A >> LShift) & 0xFF) - int((B >> LShift) & 0xFF)) > 1) return false;
  return true;
}

// The layouts modelling tools write, read from a file and from its bytes alike.
TEST(BitmapTest, TiffPicturesOfEveryCommonLayoutDecode) {
  using testing::TTiffCompression;
  using testing::TTiffKind;
  const testing::TTiffLayout LLayouts[] = {
      {},
      {TTiffKind::RGBA},
      {TTiffKind::Gray},
      {TTiffKind::Palette},
      {TTiffKind::RGB16},
      {TTiffKind::RGB, TTiffCompression::LZW},
      {TTiffKind::RGBA, TTiffCompression::Deflate},
      {TTiffKind::RGB, TTiffCompression::PackBits},
      {TTiffKind::RGBA, TTiffCompression::LZW, true},
      {TTiffKind::RGB, TTiffCompression::None, false, true},
      {TTiffKind::RGB16, TTiffCompression::Deflate, false, true},
      {TTiffKind::RGB, TTiffCompression::None, false, false, true},
      {TTiffKind::RGBA, TTiffCompression::None, false, false, false, true},
  };
  testing::TempDir LDir;
  constexpr int W = 37, H = 21;
  for (const testing::TTiffLayout& LLayout : LLayouts) {
    const std::string LFile = (LDir / (LLayout.Name() + ".tif")).string();
    ASSERT_TRUE(testing::WriteTiffFile(LFile, W, H, TiffTestPixel, LLayout)) << LLayout.Name();
    TObjectPtr<TBitmap> LByFile(New<TBitmap>()), LByBytes(New<TBitmap>());
    LByFile->LoadFromFile(LFile);
    LByBytes->LoadFromBytes(testing::ReadFileBytes(LFile));
    for (TBitmap* LBitmap : {LByFile.get(), LByBytes.get()}) {
      ASSERT_EQ(LBitmap->Width(), W) << LLayout.Name();
      ASSERT_EQ(LBitmap->Height(), H) << LLayout.Name();
      int LWrong = 0;
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          const TAlphaColor LWanted = testing::TiffStoredColor(LLayout.Kind, TiffTestPixel(X, Y));
          if (!NearlyEqual(LBitmap->GetPixel(X, Y), LWanted) && ++LWrong <= 3)
            ADD_FAILURE() << LLayout.Name() << " (" << X << ", " << Y << "): " << std::hex << LBitmap->GetPixel(X, Y)
                          << " wanted " << LWanted;
        }
      EXPECT_EQ(LWrong, 0) << LLayout.Name();
    }
  }
}

// ABitmap refuses AData with the bitmap's loading error holding AReason, prints nothing
// of a decoder's own to the console, and keeps the picture it held.
void ExpectRefused(TBitmap& ABitmap, const char* AName, const std::vector<uint8_t>& AData, const char* AReason) {
  ABitmap.SetSize(2, 2);
  ABitmap.Clear(0xFF123456);
  std::string LMessage;
  const std::string LStderr = testing::StderrDuring([&] {
    try {
      ABitmap.LoadFromBytes(AData);
    } catch (const EBitmapLoadingFailed& E) {
      LMessage = E.Message();
    }
  });
  EXPECT_NE(LMessage.find(AReason), std::string::npos) << AName << ": " << LMessage;
  EXPECT_EQ(LMessage.rfind("Loading bitmap failed (", 0), 0u) << AName << ": " << LMessage;
  EXPECT_EQ(LStderr, "") << AName << ": a decoder's own messages stay off the console";
  EXPECT_EQ(ABitmap.Width(), 2) << AName;
  EXPECT_EQ(ABitmap.GetPixel(1, 1), 0xFF123456u) << AName;
}

TEST(BitmapTest, DamagedOrHostileTiffRaisesItsReasonAndKeepsThePicture) {
  testing::TempDir LDir;
  const std::string LFile = (LDir / "whole.tif").string();
  ASSERT_TRUE(testing::WriteTiffFile(LFile, 64, 64, TiffTestPixel));
  std::vector<uint8_t> LCut = testing::ReadFileBytes(LFile);
  LCut.resize(LCut.size() / 2);
  const std::vector<uint8_t> LStrip(100, 0x80);
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    const char* Reason;
  } LCases[] = {
      {"a header claiming 100000 x 100000 pixels", testing::ClaimingTiff(100000, 100000, 100, LStrip),
       "TIFF: 100000 x 100000 pixels is larger than 16384 x 16384"},
      {"a strip reaching past the end", testing::ClaimingTiff(4000, 4000, 16000000, LStrip), "cut short"},
      {"no pixels", testing::ClaimingTiff(0, 16, 100, LStrip), "TIFF: Computed scanline size is zero"},
      {"a file cut in half", LCut, "TIFF: "},
      {"only the signature", {'I', 'I', 42, 0}, "TIFF: "},
      {"a directory offset past the end", {'M', 'M', 0, 42, 0x7F, 0, 0, 0}, "TIFF: "},
  };
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
  for (const auto& C : LCases) ExpectRefused(*LBitmap, C.Name, C.Data, C.Reason);
  // The strip that is present decodes when the header claims no more than it holds.
  LBitmap->LoadFromBytes(testing::ClaimingTiff(10, 10, 100, LStrip));
  EXPECT_EQ(LBitmap->GetPixel(9, 9), 0xFF808080u);
}

// A JPEG made by hand, small enough to read: every 8x8 block of a component holds one
// flat level (its DC coefficient only), quantized by 1, with tables that hold just the
// codes used. Four components with AAdobe make Adobe's CMYK (stored inverted); a
// progressive file sends the DC coefficients in one scan, less their lowest bit (which
// is 0), as encoders do, and the (empty) AC bands of each component in a scan of its own;
// with ARefined, a last scan then sends the DC coefficients' lowest bit.
std::vector<uint8_t> HandMadeJpeg(const std::vector<uint8_t>& ALevels, int AWidth, int AHeight,
                                  bool AProgressive = false, bool AAdobe = false, bool ARefined = false) {
  std::vector<uint8_t> R = {0xFF, 0xD8};
  auto LSegment = [&](uint8_t AMarker, const std::vector<uint8_t>& ABody) {
    R.insert(R.end(), {0xFF, AMarker, uint8_t((ABody.size() + 2) >> 8), uint8_t(ABody.size() + 2)});
    R.insert(R.end(), ABody.begin(), ABody.end());
  };
  const int N = int(ALevels.size());
  if (AAdobe) LSegment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
  std::vector<uint8_t> LTable = {0x00};
  LTable.resize(65, 1);
  LSegment(0xDB, LTable);
  std::vector<uint8_t> LFrame = {8, uint8_t(AHeight >> 8), uint8_t(AHeight), uint8_t(AWidth >> 8), uint8_t(AWidth),
                                 uint8_t(N)};
  for (int C = 0; C < N; ++C) LFrame.insert(LFrame.end(), {uint8_t(C + 1), 0x11, 0});
  LSegment(AProgressive ? 0xC2 : 0xC0, LFrame);
  // DC: the twelve sizes of a difference, four bits each; AC: end of block, one bit.
  std::vector<uint8_t> LDc = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint8_t S = 0; S < 12; ++S) LDc.push_back(S);
  LSegment(0xC4, LDc);
  LSegment(0xC4, {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
  const int LBlocks = ((AWidth + 7) / 8) * ((AHeight + 7) / 8);
  auto LScan = [&](const std::vector<int>& AComponents, uint8_t AStart, uint8_t AEnd, bool ADc, bool AAc,
                   int ALowBit = 0, bool ARefine = false) {
    std::vector<uint8_t> LHeader = {uint8_t(AComponents.size())};
    for (int C : AComponents) LHeader.insert(LHeader.end(), {uint8_t(C + 1), 0x00});
    LHeader.insert(LHeader.end(), {AStart, AEnd, uint8_t(ARefine ? 0x10 : ALowBit)});
    LSegment(0xDA, LHeader);
    uint32_t LBits = 0;
    int LCount = 0;
    auto LPut = [&](uint32_t AValue, int ASize) {
      for (int I = ASize - 1; I >= 0; --I) {
        LBits = (LBits << 1) | ((AValue >> I) & 1);
        if (++LCount < 8) continue;
        R.push_back(uint8_t(LBits));
        if (uint8_t(LBits) == 0xFF) R.push_back(0);
        LBits = 0;
        LCount = 0;
      }
    };
    for (int B = 0; B < LBlocks; ++B)
      for (int C : AComponents) {
        if (ADc) {
          const int LDiff = B == 0 ? (int(ALevels[size_t(C)]) - 128) * 8 >> ALowBit : 0;
          int LSize = 0;
          while ((std::abs(LDiff) >> LSize) != 0) ++LSize;
          LPut(uint32_t(LSize), 4);
          LPut(uint32_t(LDiff >= 0 ? LDiff : LDiff + (1 << LSize) - 1), LSize);
        }
        if (AAc || ARefine) LPut(0, 1);  // end of block; the lowest bit (0)
      }
    if (LCount > 0) LPut(0xFF, 8 - LCount);
  };
  std::vector<int> LAll(size_t(N), 0);
  for (int C = 0; C < N; ++C) LAll[size_t(C)] = C;
  if (!AProgressive) {
    LScan(LAll, 0, 63, true, true);
  } else {
    LScan(LAll, 0, 0, true, false, 1);
    for (int C = 0; C < N; ++C) LScan({C}, 1, 63, false, true);
    if (ARefined) LScan(LAll, 0, 0, false, false, 0, true);
  }
  R.insert(R.end(), {0xFF, 0xD9});
  return R;
}

// Where a hand-made JPEG's frame gives its height (then its width), big-endian: after the
// start marker, the quantization table and the frame's marker, length and precision.
constexpr size_t KHandMadeJpegHeight = 2 + (4 + 65) + (4 + 1);

// Where each scan of a hand-made JPEG begins (its marker) and ends (the next marker; a
// 0xFF within the data is followed by 0).
std::vector<std::pair<size_t, size_t>> JpegScans(const std::vector<uint8_t>& AData) {
  std::vector<std::pair<size_t, size_t>> R;
  for (size_t I = 2; I + 3 < AData.size();) {
    if (AData[I + 1] != 0xDA) {
      I += 2 + size_t(AData[I + 2] << 8 | AData[I + 3]);
      continue;
    }
    size_t LEnd = I + 2 + size_t(AData[I + 2] << 8 | AData[I + 3]);
    while (!(AData[LEnd] == 0xFF && AData[LEnd + 1] != 0)) ++LEnd;
    R.emplace_back(I, LEnd);
    I = LEnd;
  }
  return R;
}

// The hand-made JPEG with its scan AScan sent ATimes more, right after it.
std::vector<uint8_t> WithScanRepeated(std::vector<uint8_t> AData, size_t AScan, int ATimes) {
  const auto [LBegin, LEnd] = JpegScans(AData).at(AScan);
  const std::vector<uint8_t> LScan(AData.begin() + ptrdiff_t(LBegin), AData.begin() + ptrdiff_t(LEnd));
  for (int I = 0; I < ATimes; ++I) AData.insert(AData.begin() + ptrdiff_t(LEnd), LScan.begin(), LScan.end());
  return AData;
}

// The hand-made JPEG whose first scan gives its band as ending at coefficient AEnd.
std::vector<uint8_t> WithBandEnd(std::vector<uint8_t> AData, uint8_t AEnd) {
  const size_t LScan = JpegScans(AData).at(0).first;
  AData[LScan + 4 + 1 + 2 * size_t(AData[LScan + 4]) + 1] = AEnd;
  return AData;
}

// An arithmetic-coded progressive JPEG of ASide x ASide pixels, AComponents components,
// quantized by 1, that sends AScans scans of the DC coefficients of every component and
// no data: the decoder reads the missing data as zeros.
std::vector<uint8_t> ArithmeticProgressiveJpeg(int ASide, int AComponents, int AScans) {
  std::vector<uint8_t> R = {0xFF, 0xD8};
  auto LSegment = [&](uint8_t AMarker, const std::vector<uint8_t>& ABody) {
    R.insert(R.end(), {0xFF, AMarker, uint8_t((ABody.size() + 2) >> 8), uint8_t(ABody.size() + 2)});
    R.insert(R.end(), ABody.begin(), ABody.end());
  };
  std::vector<uint8_t> LTable = {0x00};
  LTable.resize(65, 1);
  LSegment(0xDB, LTable);
  std::vector<uint8_t> LFrame = {8, uint8_t(ASide >> 8), uint8_t(ASide), uint8_t(ASide >> 8), uint8_t(ASide),
                                 uint8_t(AComponents)};
  std::vector<uint8_t> LScan = {uint8_t(AComponents)};
  for (int C = 1; C <= AComponents; ++C) {
    LFrame.insert(LFrame.end(), {uint8_t(C), 0x11, 0});
    LScan.insert(LScan.end(), {uint8_t(C), 0});
  }
  LScan.insert(LScan.end(), {0, 0, 0});
  LSegment(0xCA, LFrame);
  for (int I = 0; I < AScans; ++I) LSegment(0xDA, LScan);
  R.insert(R.end(), {0xFF, 0xD9});
  return R;
}

// Loads AData into ABitmap; a loading error is a failure of the case AName.
bool Loads(TBitmap& ABitmap, const char* AName, const std::vector<uint8_t>& AData) {
  try {
    ABitmap.LoadFromBytes(AData);
    return true;
  } catch (const Exception& E) {
    ADD_FAILURE() << AName << ": " << E.Message();
    return false;
  }
}

void ExpectNear(TAlphaColor AColor, int AR, int AG, int AB, const char* AName) {
  EXPECT_NEAR(RedOf(AColor), AR, 2) << AName;
  EXPECT_NEAR(GreenOf(AColor), AG, 2) << AName;
  EXPECT_NEAR(BlueOf(AColor), AB, 2) << AName;
  EXPECT_EQ(AlphaOf(AColor), 255) << AName;
}

TEST(BitmapTest, JpegPicturesOfEveryCommonKindDecode) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    int Width, Height, R, G, B;
  } LCases[] = {
      {"grey", HandMadeJpeg({200}, 8, 8), 8, 8, 200, 200, 200},
      {"colour, two blocks wide", HandMadeJpeg({76, 85, 255}, 16, 8), 16, 8, 254, 0, 0},
      {"a size that is no multiple of the blocks", HandMadeJpeg({100, 200, 128}, 10, 3), 10, 3, 100, 75, 228},
      {"progressive", HandMadeJpeg({50}, 8, 16, true), 8, 16, 50, 50, 50},
      {"progressive colour", HandMadeJpeg({76, 85, 255}, 9, 9, true), 9, 9, 254, 0, 0},
      {"Adobe CMYK", HandMadeJpeg({255, 0, 128, 255}, 8, 8, false, true), 8, 8, 255, 0, 128},
      // Warnings that lose nothing: a sequential scan whose band is given as the DC
      // coefficient alone (some cameras write such files), a progressive scan sent twice.
      {"a sequential scan of band 0 to 0", WithBandEnd(HandMadeJpeg({76, 85, 255}, 16, 8), 0), 16, 8, 254, 0, 0},
      {"a sequential scan of band 0 to 62", WithBandEnd(HandMadeJpeg({200}, 8, 8), 62), 8, 8, 200, 200, 200},
      {"a progressive scan sent twice", WithScanRepeated(HandMadeJpeg({76, 85, 255}, 9, 9, true), 0, 1), 9, 9, 254, 0,
       0},
      // Many scans of a few bytes each (each coefficient refined bit by bit).
      {"100 scans", WithScanRepeated(HandMadeJpeg({50}, 8, 8, true), 1, 98), 8, 8, 50, 50, 50},
      {"694 scans", WithScanRepeated(HandMadeJpeg({50}, 8, 8, true), 1, 692), 8, 8, 50, 50, 50},
  };
  for (const auto& C : LCases) {
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    if (!Loads(*LBitmap, C.Name, C.Data)) continue;
    ASSERT_EQ(LBitmap->Width(), C.Width) << C.Name;
    ASSERT_EQ(LBitmap->Height(), C.Height) << C.Name;
    ExpectNear(LBitmap->GetPixel(0, 0), C.R, C.G, C.B, C.Name);
    ExpectNear(LBitmap->GetPixel(C.Width - 1, C.Height - 1), C.R, C.G, C.B, C.Name);
  }
}

// Damaged JPEG files, among them a Huffman table that declares more codes than a table
// holds (its counts add up past 256): each is refused with the decoder's reason, nothing
// is written past an array (the sanitizer build checks), and the picture stays.
TEST(BitmapTest, DamagedOrHostileJpegRaisesItsReasonAndKeepsThePicture) {
  std::vector<uint8_t> LTooManyCodes = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF, 0x03};
  LTooManyCodes.resize(23, 0);
  const std::vector<uint8_t> LWhole = HandMadeJpeg({76, 85, 255}, 64, 64);
  std::vector<uint8_t> LCut = LWhole;
  LCut.resize(LCut.size() - 20);
  // The scan's data: a difference of size 15, which no table of these holds.
  std::vector<uint8_t> LCorrupt = LWhole;
  LCorrupt[LCorrupt.size() - 30] = 0xF7;
  std::vector<uint8_t> LHuge = HandMadeJpeg({128}, 8, 8);
  const size_t LFrame = KHandMadeJpegHeight;
  LHuge[LFrame] = 0x4E;
  LHuge[LFrame + 1] = 0x20;
  LHuge[LFrame + 2] = 0x4E;
  LHuge[LFrame + 3] = 0x20;
  std::vector<uint8_t> LPadded = ArithmeticProgressiveJpeg(8192, 1, 188);
  LPadded.resize(LPadded.size() + 256 * 1024, 0);  // after the end marker
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    const char* Reason;
  } LCases[] = {
      {"a Huffman table of more than 256 codes", LTooManyCodes, "JPEG: Bogus Huffman table definition"},
      {"a file cut short", LCut, "JPEG: Premature end of JPEG file"},
      {"corrupt entropy-coded data", LCorrupt, "JPEG: Corrupt JPEG data"},
      {"a header claiming 20000 x 20000 pixels", LHuge, "a picture of 20000x20000 pixels"},
      {"only the start marker", {0xFF, 0xD8}, "JPEG: "},
      // Each scan passes over the whole picture, and an arithmetic-coded one needs no data:
      // a few hundred bytes could keep the decoder busy for seconds and take 650 MB.
      {"an arithmetic-coded progressive picture of 8192 x 8192 in 260 bytes", ArithmeticProgressiveJpeg(8192, 3, 12),
       "a picture of 8192x8192 pixels in 260 bytes, more than its data can hold"},
      {"100 scans over 8192 x 8192 pixels in 1492 bytes", ArithmeticProgressiveJpeg(8192, 3, 100),
       "JPEG: scans passing over 314572800 blocks, more than the 53387264 a picture of 8192x8192 pixels in 1492 bytes "
       "may take"},
      // Bytes that hold nothing buy no more than a few seconds of decoding.
      {"188 scans over 8192 x 8192 pixels padded to 265 KB", LPadded, "JPEG: scans passing over 197132288 blocks"},
  };
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
  for (const auto& C : LCases) ExpectRefused(*LBitmap, C.Name, C.Data, C.Reason);
  // By file, the loading error names the file.
  testing::TempDir LDir;
  const std::string LFile = (LDir / "tables.jpg").string();
  std::ofstream(LFile, std::ios::binary).write(reinterpret_cast<const char*>(LTooManyCodes.data()),
                                                std::streamsize(LTooManyCodes.size()));
  try {
    LBitmap->LoadFromFile(LFile);
    ADD_FAILURE() << "loaded";
  } catch (const EBitmapLoadingFailed& E) {
    EXPECT_NE(E.Message().find("tables.jpg"), std::string::npos) << E.Message();
  }
}

// A JPEG that lacks only its end marker holds every row, and loads, as viewers read it;
// one cut inside a scan, or between a progressive file's scans, lacks pixels and is refused.
TEST(BitmapTest, AJpegLackingOnlyItsEndMarkerLoads) {
  const auto LWithout = [](std::vector<uint8_t> AData, size_t ACut) {
    AData.resize(AData.size() - ACut);
    return AData;
  };
  const std::vector<uint8_t> LBaseline = HandMadeJpeg({76, 85, 255}, 64, 64);
  const std::vector<uint8_t> LProgressive = HandMadeJpeg({76, 85, 255}, 64, 64, true, false, true);
  const std::vector<uint8_t> LGrey = HandMadeJpeg({50}, 8, 16, true, false, true);
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
  } LLoaded[] = {{"baseline", LWithout(LBaseline, 2)},
                 {"progressive", LWithout(LProgressive, 2)},
                 {"progressive grey", LWithout(LGrey, 2)},
                 {"baseline, half the marker", LWithout(LBaseline, 1)}};
  for (const auto& C : LLoaded) {
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    if (!Loads(*LBitmap, C.Name, C.Data)) continue;
    const bool LGreyPicture = C.Data.size() < 200;
    ASSERT_EQ(LBitmap->Width(), LGreyPicture ? 8 : 64) << C.Name;
    if (LGreyPicture) {
      ExpectNear(LBitmap->GetPixel(7, 15), 50, 50, 50, C.Name);
    } else {
      ExpectNear(LBitmap->GetPixel(0, 0), 254, 0, 0, C.Name);
      ExpectNear(LBitmap->GetPixel(63, 63), 254, 0, 0, C.Name);
    }
  }
  // The scans of the progressive file, the last one the DC coefficients' lowest bits.
  const std::vector<std::pair<size_t, size_t>> LScans = JpegScans(LProgressive);
  ASSERT_EQ(LScans.size(), 5u);
  std::vector<uint8_t> LNoLastScan(LProgressive.begin(), LProgressive.begin() + std::ptrdiff_t(LScans[4].first));
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
  } LRefused[] = {{"baseline cut inside its scan", LWithout(LBaseline, 5)},
                  {"progressive cut inside its last scan", LWithout(LProgressive, 5)},
                  {"progressive without its last scan", LNoLastScan}};
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
  for (const auto& C : LRefused) ExpectRefused(*LBitmap, C.Name, C.Data, "JPEG: Premature end of JPEG file");
}

// The PNG decoder makes room for a chunk by its declared length before reading it: a
// chunk reaching past the end of the data is refused before it runs (70 bytes found by
// fuzzing declare an IDAT chunk of 1.5 GB, which took the decoder seconds and gigabytes).
// A file whose end chunk lacks only its CRC still holds the whole picture, and loads.
TEST(BitmapTest, APngChunkReachingPastTheEndIsRefusedBeforeDecoding) {
  const std::vector<uint8_t> LForged = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x60, 0x70, 0x00, 0x00, 0x5B, 0xCA, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60, 0xFF, 0xF2, 0x00, 0x00, 0x60, 0x70, 0x00, 0x00, 0x1D,
      0xF2, 0x38, 0x60, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(16, 16));
  LBitmap->Clear(0xFF405060);
  const std::vector<uint8_t> LWhole = LBitmap->SaveToPngBytes();
  std::vector<uint8_t> LCut = LWhole;
  LCut.resize(LCut.size() - 20);  // inside the data chunk
  ExpectRefused(*LBitmap, "a forged chunk length", LForged,
                "PNG: a chunk of 1539964941 bytes at offset 33 reaches past the end of the data (70 bytes)");
  ExpectRefused(*LBitmap, "a file cut short", LCut, "reaches past the end of the data");
  std::vector<uint8_t> LNoEndCrc = LWhole;
  LNoEndCrc.resize(LNoEndCrc.size() - 4);
  LBitmap->LoadFromBytes(LNoEndCrc);
  EXPECT_EQ(LBitmap->Width(), 16);
  EXPECT_EQ(LBitmap->GetPixel(15, 15), 0xFF405060u);
}

// A header may claim any size up to a bitmap's limit, and the decoders make (and clear)
// the whole picture before they find its data missing: 43 bytes of GIF (found by fuzzing)
// whose screen is 5122 x 11776 pixels cost half a gigabyte. A large picture claiming more
// pixels than its data could hold in any encoding is refused before decoding, in every
// format. A GIF's screen far larger than its frame, and an arithmetic-coded JPEG, pack
// more into a byte, and load.
TEST(BitmapTest, APictureLargerThanItsDataCouldHoldIsRefusedBeforeDecoding) {
  const std::vector<uint8_t> LGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x14, 0x00, 0x2E, 0x00,
                                     0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,
                                     0x00, 0x00, 0x00, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
                                     0x02, 0x00, 0x00, 0x02, 0x03, 0x84, 0x0F, 0x05, 0x00, 0x3B};
  // 43 bytes of GIF: a screen of 5890 x 8450 around a small frame.
  const std::vector<uint8_t> LGifScreen = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x17, 0x02, 0x21, 0x81,
                                           0x08, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00,
                                           0x00, 0x00, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02,
                                           0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC4};
  // A BMP header of 54 bytes claiming 4000 x 4000 pixels of 24 bits, and no pixels.
  std::vector<uint8_t> LBmp = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0xA0, 0x0F, 0, 0,
                               0xA0, 0x0F, 0, 0, 1, 0, 24, 0};
  LBmp.resize(54, 0);
  std::vector<uint8_t> LJpeg = HandMadeJpeg({128}, 8, 8);
  const size_t LFrame = KHandMadeJpegHeight;
  LJpeg[LFrame] = 0x1F;  // 8000 x 8000 pixels
  LJpeg[LFrame + 1] = 0x40;
  LJpeg[LFrame + 2] = 0x1F;
  LJpeg[LFrame + 3] = 0x40;
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
  ExpectRefused(*LBitmap, "a GIF screen of 5122 x 11776", LGif,
                "a picture of 5122x11776 pixels in 43 bytes, more than its data can hold");
  ExpectRefused(*LBitmap, "a GIF screen of 5890 x 8450", LGifScreen,
                "a picture of 5890x8450 pixels in 43 bytes, more than its data can hold");
  ExpectRefused(*LBitmap, "a BMP without its pixels", LBmp, "a BMP whose rows lie beyond its data");
  ExpectRefused(*LBitmap, "a JPEG of one block claiming 8000 x 8000", LJpeg, "a picture of 8000x8000 pixels in");
  // Pictures that pack well still load: a PNG of one colour; 55 bytes of GIF as an image
  // tool writes them, a red frame of 16 x 16 at (10, 10) on a screen of 2000 x 2000; 110
  // bytes of arithmetic-coded JPEG, 4096 x 4096 of grey 100, as an encoder writes them
  // (the data ends after a few bytes, and the rest reads as zeros).
  TObjectPtr<TBitmap> LPlain(New<TBitmap>(2048, 2048));
  LPlain->Clear(0xFF336699);
  std::vector<uint8_t> LArithmetic = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  LArithmetic.resize(LArithmetic.size() + 64, 1);
  LArithmetic.insert(LArithmetic.end(), {0xFF, 0xC9, 0x00, 0x0B, 0x08, 0x10, 0x00, 0x10, 0x00, 0x01, 0x01, 0x11,
                                         0x00, 0xFF, 0xCC, 0x00, 0x06, 0x00, 0x10, 0x10, 0x05, 0xFF, 0xDA, 0x00,
                                         0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0x00, 0xE8, 0x55, 0xD1,
                                         0xD4, 0xFF, 0xD9});
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    int Side, At;
    TAlphaColor AtColor, CornerColor;
  } LLoads[] = {
      {"a PNG of one colour", LPlain->SaveToPngBytes(), 2048, 0, 0xFF336699, 0xFF336699},
      {"a GIF screen of 2000 x 2000 around a small frame",
       {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0xD0, 0x07, 0xD0, 0x07, 0xF0, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x0A, 0x00, 0x0A, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x02,
        0x0E, 0x84, 0x8F, 0xA9, 0xCB, 0xED, 0x0F, 0xA3, 0x9C, 0xB4, 0xDA, 0x8B, 0xB3, 0x3E, 0x05, 0x00, 0x3B},
       2000, 10, 0xFFFF0000, 0},
      {"an arithmetic-coded JPEG", LArithmetic, 4096, 0, 0xFF646464, 0xFF646464},
  };
  for (const auto& C : LLoads) {
    if (!Loads(*LBitmap, C.Name, C.Data)) continue;
    EXPECT_EQ(LBitmap->Width(), C.Side) << C.Name;
    EXPECT_EQ(LBitmap->Height(), C.Side) << C.Name;
    EXPECT_EQ(LBitmap->GetPixel(C.At, C.At), C.AtColor) << C.Name;
    EXPECT_EQ(LBitmap->GetPixel(C.Side - 1, C.Side - 1), C.CornerColor) << C.Name;
  }
}

// The seeds the picture fuzzer starts from are pictures this bitmap reads.
TEST(BitmapTest, EveryFuzzSeedLoads) {
  int LSeeds = 0;
  for (const auto& LEntry : std::filesystem::directory_iterator(testing::SourceDir() / "tools/fuzz/corpus/bitmap")) {
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    EXPECT_NO_THROW(LBitmap->LoadFromBytes(testing::ReadFileBytes(LEntry.path().string())))
        << LEntry.path().filename();
    EXPECT_GT(LBitmap->Width(), 0) << LEntry.path().filename();
    ++LSeeds;
  }
  EXPECT_GT(LSeeds, 0);
}

}  // namespace
}  // namespace vantrel
