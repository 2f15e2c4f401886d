#include "platform/fmx/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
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
      {LPngClaim, "a PNG chunk that runs past its data"},
      {LCut(LPng, LPng.size() - 20), "a PNG chunk that runs past its data"},  // inside the data chunk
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
  LBitmap->Clear(0xFF123456);
  for (const auto& C : LCases) {
    std::string LMessage;
    const std::string LStderr = testing::StderrDuring([&] {
      try {
        LBitmap->LoadFromBytes(C.Data);
      } catch (const EBitmapLoadingFailed& E) {
        LMessage = E.Message();
      }
    });
    EXPECT_NE(LMessage.find(C.Reason), std::string::npos) << C.Name << ": " << LMessage;
    EXPECT_EQ(LMessage.rfind("Loading bitmap failed (", 0), 0u) << C.Name << ": " << LMessage;
    EXPECT_EQ(LStderr, "") << C.Name << ": libtiff's own messages stay off the console";
  }
  EXPECT_EQ(LBitmap->Width(), 2);
  EXPECT_EQ(LBitmap->GetPixel(1, 1), 0xFF123456u);
  // The strip that is present decodes when the header claims no more than it holds.
  LBitmap->LoadFromBytes(testing::ClaimingTiff(10, 10, 100, LStrip));
  EXPECT_EQ(LBitmap->GetPixel(9, 9), 0xFF808080u);
}

}  // namespace
}  // namespace vantrel
