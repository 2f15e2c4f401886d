// Real DDS and TGA files made by other programs decode to their reference
// pictures, malformed ones are refused, and files travel both ways between this
// engine and ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "imaging_test_support.h"
#include "support/test_support.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vantrel::testing {

// Decodes any format stb_image can read and always asks for four channels, so the picture is RGBA
// whatever N reports. On failure it returns false and leaves APicture untouched. Otherwise it
// copies W*H*4 bytes and then frees stb's buffer.
bool LoadReferencePicture(const std::filesystem::path& AFile, TReferencePicture& APicture) {
  int W, H, N;
  stbi_uc* LData = stbi_load(AFile.string().c_str(), &W, &H, &N, 4);
  if (!LData) return false;
  APicture.Width = W;
  APicture.Height = H;
  APicture.RGBA.assign(LData, LData + static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  stbi_image_free(LData);
  return true;
}

}  // namespace vantrel::testing

namespace vantrel {
namespace {

using testing::TReferencePicture;
using testing::TTestImages;
using F = TImageFormat;

// Returns an empty path when no test data directory is configured, so the skip macro can test for
// emptiness instead of looking in a relative "images" folder.
std::filesystem::path ImagesDir() {
  const std::filesystem::path LDir = testing::TestDataDir();
  return LDir.empty() ? LDir : LDir / "images";
}

// Skips the test when the directory is missing or has no EXPECTED.md. The caller supplies the
// semicolon, and the macro must run before any file is opened.
#define SKIP_WITHOUT_TEST_DATA()                                              \
  if (ImagesDir().empty() || !std::filesystem::exists(ImagesDir() / "EXPECTED.md")) \
  GTEST_SKIP() << "shared test images not present"

// The stream is not checked, so a missing file gives an empty vector rather than an error.
std::vector<uint8_t> ReadAll(const std::filesystem::path& APath) {
  std::ifstream LFile(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(LFile), std::istreambuf_iterator<char>()};
}

// The first image of a file as 8-bit RGBA.
TReferencePicture ToRGBA(const TImageData& AImage) {
  // Works on a copy, so the caller's image keeps its format. A8R8G8B8 keeps its bytes in memory as
  // blue, green, red, alpha, so the loop swaps the first and third byte of each pixel: stored 30,
  // 20, 10, 255 becomes RGBA 10, 20, 30, 255.
  TImageData LCopy;
  DuplicateImage(AImage, LCopy);
  ConvertImageFormat(LCopy, F::A8R8G8B8);
  TReferencePicture P;
  P.Width = LCopy.Width;
  P.Height = LCopy.Height;
  P.RGBA.resize(static_cast<size_t>(LCopy.Size));
  for (int32_t K = 0; K < LCopy.Size; K += 4) {
    P.RGBA[static_cast<size_t>(K)] = LCopy.Bits[K + 2];
    P.RGBA[static_cast<size_t>(K + 1)] = LCopy.Bits[K + 1];
    P.RGBA[static_cast<size_t>(K + 2)] = LCopy.Bits[K];
    P.RGBA[static_cast<size_t>(K + 3)] = LCopy.Bits[K + 3];
  }
  ReleaseImage(LCopy);
  return P;
}

// Largest difference of any channel (255 when the sizes differ); AChannels 3
// ignores alpha, AOpaqueOnly compares only the pixels A shows opaque.
int MaxDifference(const TReferencePicture& A, const TReferencePicture& B, int AChannels = 4,
                  bool AOpaqueOnly = false) {
  // 255 is the largest possible channel difference, so pictures of different sizes fail every
  // tolerance used here.
  if (A.Width != B.Width || A.Height != B.Height || A.RGBA.size() != B.RGBA.size()) return 255;
  int LMax = 0;
  for (size_t K = 0; K < A.RGBA.size(); ++K) {
    // K - K % 4 + 3 is the alpha byte of the pixel that holds K; for K = 6 it is 7. Only A's alpha
    // decides, so pixels that are transparent in B alone are still compared.
    if (AOpaqueOnly && A.RGBA[K - K % 4 + 3] != 255) continue;
    // With AChannels 3 the alpha byte, where K % 4 == 3, is left out.
    if (static_cast<int>(K % 4) < AChannels) LMax = std::max(LMax, std::abs(A.RGBA[K] - B.RGBA[K]));
  }
  return LMax;
}

bool LoadFile(TImageFileFormat& AFormat, const std::filesystem::path& APath, TTestImages& AOut) {
  return AFormat.LoadFromFile(APath.string(), AOut.Images);
}

TEST(RealImageFiles, DecodeToTheirReferencePictures) {
  SKIP_WITHOUT_TEST_DATA();
  TDDSFileFormat LDds;
  TTargaFileFormat LTga;
  const struct {
    const char* File;
    const char* Reference;
  } LCases[] = {
      {"dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", "dxt1-rgb-4bbp-noalpha_MipMaps-1.png"},
      {"dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds", "dxt3-argb-8bbp-explicitalpha_MipMaps-1.png"},
      {"dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png"},
      {"ati1.dds", "ati1.png"},
      {"ati2.dds", "bc5_unorm.png"},
      {"uncompressed_l.dds", "uncompressed_l.png"},
      {"uncompressed_la.dds", "uncompressed_la.png"},
      {"hopper.dds", "hopper.png"},
      {"bgr15.dds", "bgr15.png"},
      {"uncompressed_rgb.dds", "uncompressed_rgb.png"},
      {"200x32_p_bl_raw_origin.tga", "tga/common/200x32_p.png"},
      {"cross_scan_line.tga", "cross_scan_line.png"},
      {"p_16.tga", "p_16.png"},
  };
  for (const auto& C : LCases) {
    const std::filesystem::path LPath = ImagesDir() / C.File;
    TTestImages L;
    // The reader follows the file's extension. The cast gives both branches of the conditional the
    // base type.
    const bool LIsDds = LPath.extension() == ".dds";
    ASSERT_TRUE(LoadFile(LIsDds ? static_cast<TImageFileFormat&>(LDds) : LTga, LPath, L)) << C.File;
    TReferencePicture LRef;
    ASSERT_TRUE(testing::LoadReferencePicture(ImagesDir() / C.Reference, LRef)) << C.Reference;
    // Only the first image is compared, and each channel may differ from the reference by at most
    // 1.
    EXPECT_LE(MaxDifference(ToRGBA(L.Images[0]), LRef), 1) << C.File;
  }
}

TEST(RealImageFiles, CommonTargaVariants) {
  SKIP_WITHOUT_TEST_DATA();
  TTargaFileFormat LTga;
  int LCount = 0;
  for (const auto& LEntry : std::filesystem::directory_iterator(ImagesDir() / "tga" / "common")) {
    const std::string LName = LEntry.path().filename().string();
    if (LEntry.path().extension() != ".tga") continue;
    // {w}x{h}_{mode}_{origin}_{compression}.tga -> {w}x{h}_{mode}.png
    const size_t LThird = LName.find('_', LName.find('_') + 1);
    // LThird is the position of the second underscore. For "200x32_p_bl_raw.tga" the first
    // underscore is at 6 and the second at 8, so the reference is "200x32_p.png".
    const std::string LReference = LName.substr(0, LThird) + ".png";
    TTestImages L;
    ASSERT_TRUE(LoadFile(LTga, LEntry.path(), L)) << LName;
    TReferencePicture LRef;
    ASSERT_TRUE(testing::LoadReferencePicture(LEntry.path().parent_path() / LReference, LRef)) << LReference;
    EXPECT_LE(MaxDifference(ToRGBA(L.Images[0]), LRef), 1) << LName;
    // Files whose names contain "_p_" must stay colour-mapped after loading, not be widened to
    // true colour.
    if (LName.find("_p_") != std::string::npos) {
      EXPECT_EQ(L.Images[0].Format, F::Index8) << LName;
    }
    ++LCount;
  }
  // The count catches a directory that has lost or gained files, because the loop by itself passes
  // on an empty directory.
  EXPECT_EQ(LCount, 24);
}

TEST(RealImageFiles, SinglePixelsAndSizes) {
  SKIP_WITHOUT_TEST_DATA();
  TTargaFileFormat LTga;
  // Reads one pixel of the first image as R, G, B, A integers at byte offset (Y * Width + X) * 4;
  // pixel (1, 0) starts at offset 4.
  const auto LPixel = [&](const char* AFile, int X, int Y) {
    TTestImages L;
    EXPECT_TRUE(LoadFile(LTga, ImagesDir() / AFile, L)) << AFile;
    const TReferencePicture P = ToRGBA(L.Images[0]);
    const size_t K = (static_cast<size_t>(Y) * static_cast<size_t>(P.Width) + static_cast<size_t>(X)) * 4;
    return std::vector<int>{P.RGBA[K], P.RGBA[K + 1], P.RGBA[K + 2], P.RGBA[K + 3]};
  };
  // 5-bit red 21 widens to 173 by bit replication (another decoder's 172 is within one).
  const std::vector<int> LFirst = LPixel("rgba16.tga", 0, 0);
  // The near check accepts both 172 and 173.
  EXPECT_NEAR(LFirst[0], 172, 1);
  EXPECT_EQ(LFirst[1], 0);
  EXPECT_EQ(LFirst[2], 255);
  const std::vector<int> LSecond = LPixel("rgba16.tga", 1, 0);
  EXPECT_EQ(LSecond[0], 0);
  EXPECT_EQ(LSecond[1], 255);
  EXPECT_NEAR(LSecond[2], 82, 1);
  // The two files are read at the same point and must give different green values there, so each
  // file's declared origin decides which stored pixel lands at that point.
  EXPECT_EQ(std::vector<int>(LPixel("rgb32rle_top_right.tga", 90, 90)).at(1), 0);
  EXPECT_EQ(std::vector<int>(LPixel("rgb32rle_bottom_right.tga", 90, 90)).at(1), 255);
  EXPECT_EQ(LPixel("rgb32rle_bottom_right.tga", 90, 90)[0], 0);

  // Both files must load at the square sizes listed with them.
  for (const auto& [LFile, LSize] : {std::pair{"tga_id_field.tga", 100}, std::pair{"rgb32rle.tga", 199}}) {
    TTestImages L;
    ASSERT_TRUE(LoadFile(LTga, ImagesDir() / LFile, L));
    EXPECT_EQ(L.Images[0].Width, LSize);
    EXPECT_EQ(L.Images[0].Height, LSize);
  }
  TTestImages LLa;
  ASSERT_TRUE(LoadFile(LTga, ImagesDir() / "la.tga", LLa));
  EXPECT_EQ(LLa.Images[0].Format, F::A8Gray8);
  int LClear = 0;
  // Each A8Gray8 pixel is two bytes, so starting at 1 with step 2 visits the second byte of every
  // pixel. Exactly 559 of those bytes must be zero.
  for (int32_t K = 1; K < LLa.Images[0].Size; K += 2) LClear += LLa.Images[0].Bits[K] == 0;
  EXPECT_EQ(LClear, 559);

  TDDSFileFormat LDds;
  TTestImages L4142;
  ASSERT_TRUE(LoadFile(LDds, ImagesDir() / "dxt5-colorblock-alpha-issue-4142.dds", L4142));
  const TReferencePicture P = ToRGBA(L4142.Images[0]);
  // Byte offsets 0 and 4 are the first two pixels, and none of their red, green or blue bytes may
  // be zero.
  for (int K : {0, 4})
    for (int C = 0; C < 3; ++C) EXPECT_NE(P.RGBA[static_cast<size_t>(K + C)], 0) << K << " " << C;
  TTestImages LZeroMasks;
  // Only loading is checked for this file; its pixels are not compared.
  EXPECT_TRUE(LoadFile(LDds, ImagesDir() / "zero_mask_totals.dds", LZeroMasks));
  TTestImages LHopper;
  ASSERT_TRUE(LoadFile(LDds, ImagesDir() / "hopper.dds", LHopper));
  // The file must give 8 images, and the last one must be 1 pixel wide.
  EXPECT_EQ(LHopper.Images.size(), 8u);
  EXPECT_EQ(LHopper.Images[7].Width, 1);
}

// Raises expects an EImagingError. NotLoaded expects the load to return false without throwing.
enum class TFileOutcome { Raises, NotLoaded };

TEST(RealImageFiles, InvalidAndUnsupportedFilesAreRefused) {
  SKIP_WITHOUT_TEST_DATA();
  const struct {
    const char* File;
    TFileOutcome Outcome;
  } LCases[] = {
      // Pixel formats this reader does not decode: not loaded, no error.
      {"bc1.dds", TFileOutcome::NotLoaded},
      {"bc4u.dds", TFileOutcome::NotLoaded},
      {"bc5s.dds", TFileOutcome::NotLoaded},
      {"bc7-argb-8bpp_MipMaps-1.dds", TFileOutcome::NotLoaded},
      {"argb-32bpp_MipMaps-1.dds", TFileOutcome::NotLoaded},
      {"palette.dds", TFileOutcome::NotLoaded},
      {"unsupported_bitcount.dds", TFileOutcome::NotLoaded},
      {"unimplemented_dxgi_format.dds", TFileOutcome::NotLoaded},
      {"unimplemented_pixel_format.dds", TFileOutcome::NotLoaded},
      {"unimplemented_pfflags.dds", TFileOutcome::NotLoaded},
      {"timeout-52d106579505547091ef69b58341351a37c23e31.dds", TFileOutcome::NotLoaded},
      // Broken files: a clear error, at once.
      {"timeout-041dd17dfde800360a47a172269df127af138c6b.dds", TFileOutcome::Raises},
      {"timeout-755a4d204f4208e3597ac3391edebee196462bd0.dds", TFileOutcome::Raises},
      {"timeout-c60a3d7314213624607bfb3e38d551a8b24a7435.dds", TFileOutcome::Raises},
      {"cross_scan_line_truncated.tga", TFileOutcome::Raises},
      {"p_8.tga", TFileOutcome::Raises},
      {"hopper.png", TFileOutcome::Raises},
  };
  for (const auto& C : LCases) {
    const std::filesystem::path LPath = ImagesDir() / C.File;
    std::unique_ptr<TImageFileFormat> LFormat;
    // Anything not ending in .tga goes to the DDS reader, so hopper.png must be refused by that
    // reader with an error.
    if (LPath.extension() == ".tga")
      LFormat = std::make_unique<TTargaFileFormat>();
    else
      LFormat = std::make_unique<TDDSFileFormat>();
    TTestImages L;
    if (C.Outcome == TFileOutcome::Raises) {
      EXPECT_THROW(LoadFile(*LFormat, LPath, L), EImagingError) << C.File;
    } else {
      // Starts as true, so a call that throws before assigning still fails the check for false.
      bool LResult = true;
      EXPECT_NO_THROW(LResult = LoadFile(*LFormat, LPath, L)) << C.File;
      EXPECT_FALSE(LResult) << C.File;
    }
    // However a file is refused, no image may be left in the list.
    EXPECT_TRUE(L.Images.empty()) << C.File;
  }

  // Cut-down copies of a good file.
  const std::vector<uint8_t> LDxt5 = ReadAll(ImagesDir() / "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds");
  TDDSFileFormat LDds;
  // The three buffers are the first 119 bytes of the file, the file without its last 100 bytes,
  // and the DDS magic followed by four zero bytes. Each must raise; none may simply return false.
  const std::vector<std::vector<uint8_t>> LBroken = {
      std::vector<uint8_t>(LDxt5.begin(), LDxt5.begin() + 119),
      std::vector<uint8_t>(LDxt5.begin(), LDxt5.end() - 100),
      {'D', 'D', 'S', ' ', 0, 0, 0, 0},
  };
  for (const std::vector<uint8_t>& LData : LBroken) {
    TTestImages L;
    EXPECT_THROW(LDds.LoadFromMemory(LData.data(), static_cast<int64_t>(LData.size()), L.Images), EImagingError)
        << LData.size();
  }
}

// ---------------------------------------------------------------------------
// ImageMagick, both ways.

bool HaveImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// ImageMagick runs single-threaded: with two OpenMP threads its decoding now and then
// leaves a stray transparent pixel, which would be blamed on our files.
int RunQuietly(const std::string& ACommand) {
  // Output and errors are discarded. The result is std::system's status, which is 0 when the
  // command succeeded.
  return std::system(("MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 " + ACommand + " >/dev/null 2>&1").c_str());
}

// ImageMagick's decoding of a file as 8-bit RGBA.
bool MagickRGBA(const std::filesystem::path& AFile, TReferencePicture& APicture, const testing::TempDir& ADir) {
  // The PNG goes into the temporary directory under the input's stem plus "-magick", so it never
  // overwrites the file being checked. PNG32: makes ImageMagick write 8-bit RGBA.
  const std::filesystem::path LPng = ADir / (AFile.stem().string() + "-magick.png");
  // ImageMagick keeps a TGA file's stored row order unless asked to orient it.
  if (RunQuietly("convert '" + AFile.string() + "' -auto-orient -depth 8 'PNG32:" + LPng.string() + "'") != 0)
    return false;
  // ImageMagick's PNG is then decoded the same way as the stored reference pictures.
  return testing::LoadReferencePicture(LPng, APicture);
}

TEST(ImageMagickExchange, TheirFilesReadEqual) {
  // The test is skipped when convert cannot be found by the shell.
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert not installed";
  testing::TempDir LDir;
  // A source picture with colour, gradients and transparency.
  TReferencePicture LSource;
  // The picture is 64 by 64, with red X*4, green Y*4, blue (X+Y)*2, and the first eight columns
  // fully transparent. At (63, 63) it is 252, 252, 252, 255.
  LSource.Width = 64;
  LSource.Height = 64;
  for (int Y = 0; Y < 64; ++Y)
    for (int X = 0; X < 64; ++X)
      LSource.RGBA.insert(LSource.RGBA.end(), {static_cast<uint8_t>(X * 4), static_cast<uint8_t>(Y * 4),
                                               static_cast<uint8_t>((X + Y) * 2), static_cast<uint8_t>(X < 8 ? 0 : 255)});
  const std::filesystem::path LRaw = LDir / "source.rgba";
  {
    // The stream closes at the end of this block, so the bytes are written out before convert
    // reads the file.
    std::ofstream LOut(LRaw, std::ios::binary);
    LOut.write(reinterpret_cast<const char*>(LSource.RGBA.data()), static_cast<std::streamsize>(LSource.RGBA.size()));
  }
  // Raw RGBA data carries no dimensions, so -size and -depth tell convert how to read it. Each
  // case appends its own options and output name.
  const std::string LIn = "convert -size 64x64 -depth 8 'rgba:" + LRaw.string() + "' ";
  const struct {
    const char* Name;
    const char* Options;
    int Tolerance;  // against ImageMagick's own decoding of the file
  } LCases[] = {
      {"plain.tga", "", 0},
      {"rle.tga", "-compress RLE", 0},
      {"rgb.tga", "-alpha off", 0},
      {"gray.tga", "-colorspace Gray -alpha off", 0},
      {"palette.tga", "-alpha off -colors 200 -type Palette", 0},
      {"bottomup.tga", "-orient BottomLeft", 0},
      {"argb.dds", "-define dds:compression=none -define dds:mipmaps=0", 0},
      {"rgb.dds", "-alpha off -define dds:compression=none -define dds:mipmaps=0", 0},
      {"dxt1.dds", "-alpha off -define dds:compression=dxt1 -define dds:mipmaps=0", 1},
      {"dxt5.dds", "-define dds:compression=dxt5 -define dds:mipmaps=0", 1},
      {"mips.dds", "-define dds:compression=dxt5 -define dds:mipmaps=3", 1},
  };
  TDDSFileFormat LDds;
  TTargaFileFormat LTga;
  for (const auto& C : LCases) {
    const std::filesystem::path LFile = LDir / C.Name;
    // ImageMagick picks the output format from the extension of the output name.
    ASSERT_EQ(RunQuietly(LIn + C.Options + " '" + LFile.string() + "'"), 0) << C.Name;
    TTestImages L;
    const bool LIsDds = LFile.extension() == ".dds";
    ASSERT_TRUE(LoadFile(LIsDds ? static_cast<TImageFileFormat&>(LDds) : LTga, LFile, L)) << C.Name;
    TReferencePicture LTheirs;
    // The expected picture is ImageMagick's own reading of the file, not the source, so DXT
    // compression loss is not counted against this reader.
    ASSERT_TRUE(MagickRGBA(LFile, LTheirs, LDir)) << C.Name;
    EXPECT_LE(MaxDifference(ToRGBA(L.Images[0]), LTheirs), C.Tolerance) << C.Name;
    // dds:mipmaps=3 adds three levels below 64: 32, 16 and 8. That gives four images, the last one
    // 8 wide.
    if (std::string(C.Name) == "mips.dds") {
      ASSERT_EQ(L.Images.size(), 4u);
      EXPECT_EQ(L.Images[3].Width, 8);
    }
  }
}

TEST(ImageMagickExchange, OurFilesReadEqualThere) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert not installed";
  testing::TempDir LDir;
  testing::TTestImage LColour(40, 24, F::A8R8G8B8);
  for (int32_t K = 0; K < LColour.Image.Size; K += 4) {
    const int32_t P = K / 4, X = P % 40, Y = P / 40;
    // The bytes go in memory order, which ToRGBA reads as blue X*6, green Y*10, red 255-X*3, and
    // alpha 0 in the first four columns, else 200+Y. Every value fits in a byte; for example, (39,
    // 23) gives 234, 230, 138, 223.
    const uint8_t LPixel[4] = {static_cast<uint8_t>(X * 6), static_cast<uint8_t>(Y * 10),
                               static_cast<uint8_t>(255 - X * 3), static_cast<uint8_t>(X < 4 ? 0 : 200 + Y)};
    std::memcpy(LColour.Image.Bits + K, LPixel, 4);
  }
  const struct {
    const char* Name;
    F Format;
    bool RLE;
  } LCases[] = {
      {"ours-argb.tga", F::A8R8G8B8, false}, {"ours-rle.tga", F::A8R8G8B8, true},
      {"ours-rgb.tga", F::R8G8B8, true},     {"ours-gray.tga", F::Gray8, false},
      {"ours-index.tga", F::Index8, true},   {"ours-argb.dds", F::A8R8G8B8, false},
      {"ours-xrgb.dds", F::X8R8G8B8, false}, {"ours-565.dds", F::R5G6B5, false},
      {"ours-gray.dds", F::Gray8, false},    {"ours-dxt1.dds", F::DXT1, false},
      {"ours-dxt5.dds", F::DXT5, false},
  };
  for (const auto& C : LCases) {
    testing::TTestImage I;
    // Each case converts a fresh copy, so one case's lossy conversion does not feed into the next.
    DuplicateImage(LColour.Image, I.Image);
    ASSERT_TRUE(ConvertImageFormat(I.Image, C.Format));
    const std::filesystem::path LFile = LDir / C.Name;
    std::unique_ptr<TImageFileFormat> LFormat;
    if (LFile.extension() == ".tga") {
      auto LTga = std::make_unique<TTargaFileFormat>();
      // Only the Targa writer takes the RLE flag; the DDS cases leave it unused.
      LTga->SetUseRLE(C.RLE);
      LFormat = std::move(LTga);
    } else {
      LFormat = std::make_unique<TDDSFileFormat>();
    }
    ASSERT_TRUE(LFormat->SaveToFile(LFile.string(), TDynImageDataArray{I.Image})) << C.Name;
    TReferencePicture LTheirs;
    ASSERT_TRUE(MagickRGBA(LFile, LTheirs, LDir)) << C.Name;
    // The colour map of a TGA file keeps no alpha, and ImageMagick shows DXT1's
    // transparent texels opaque black.
    const int LChannels = C.Format == F::Index8 || C.Format == F::DXT1 ? 3 : 4;
    // Our side is the converted image, after any loss from R5G6B5 or DXT, so only the file writing
    // and ImageMagick's reading are measured. For DXT1, only the pixels our image shows as opaque
    // are compared.
    EXPECT_LE(MaxDifference(ToRGBA(I.Image), LTheirs, LChannels, C.Format == F::DXT1), 1) << C.Name;
  }
}

}  // namespace
}  // namespace vantrel
