// GPU textures on the shared GL context: every pixel format uploads and reads back equal,
// every kind of texture keeps what was uploaded, and failures are refused before GL is
// touched or reported with the context log file.
#include "lib/context/texturing_opengl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/context_types_opengl.h"
#include "platform/fmx/canvas.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/shader.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using F = TPixelFormatEx;
using TTexturePtr = TObjectPtr<TVantrelTexture>;
using TBitmapPtr = TObjectPtr<TVantrelTextureBitmap>;

// The context log file of failed creations goes to a folder of the test's own.
class GLTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
    ASSERT_EQ(DrainGLErrors(), 0u);
    // The previous XDG_DATA_HOME is saved so TearDown can put it back; the optional stays empty
    // when the variable was unset.
    if (const char* LOld = std::getenv("XDG_DATA_HOME")) FOldDataHome = LOld;
    // The overwrite flag 1 replaces any existing value, so failed texture creations write the
    // context log file into this test's own temporary folder.
    setenv("XDG_DATA_HOME", FDataHome.Path().c_str(), 1);
  }
  void TearDown() override {
    if (!testing::SharedContextReady) return;
    EXPECT_EQ(DrainGLErrors(), 0u) << "a GL error was left behind";
    // An empty optional means the variable did not exist before SetUp, so it is removed rather
    // than set to an empty string.
    if (FOldDataHome)
      setenv("XDG_DATA_HOME", FOldDataHome->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  // Each test gets a fresh folder, so a log file found there can only come from that test.
  testing::TempDir FDataHome;
  std::optional<std::string> FOldDataHome;
};

// The caller must make sure that AOffset + ASize fits inside ABytes; the copy does no bounds
// check.
void Put(std::vector<uint8_t>& ABytes, size_t AOffset, const void* AValue, size_t ASize) {
  std::memcpy(ABytes.data() + AOffset, AValue, ASize);
}

// A pixel whose every component is the "one" of its transfer type (full intensity, 1.0,
// the largest integer): such values survive every storage format unchanged.
std::vector<uint8_t> OnePixel(const TGLTextureFormats& AFormats) {
  // BytesPerPixel comes from the format tables, so the pixel is exactly one texel wide in its
  // transfer layout.
  std::vector<uint8_t> P(static_cast<size_t>(AFormats.BytesPerPixel), 0);
  const auto Fill = [&](const void* AValue, size_t ASize) {
    // AValue is written into each whole ASize slot. For example, 8 bytes per pixel with a 2-byte
    // half float gives four copies at offsets 0, 2, 4 and 6. Trailing bytes too short for a slot
    // stay zero.
    for (size_t O = 0; O + ASize <= P.size(); O += ASize) Put(P, O, AValue, ASize);
  };
  const uint32_t LOnes = 0xFFFFFFFF;
  const float LOne = 1.0f;
  // The component type picks which "one" is written, so the value stays exact both in the storage
  // format and when it is read back.
  switch (AFormats.Type) {
    case GL_BYTE: {
      // Signed types use their largest positive value, because a signed normalized format cannot
      // hold all bits set.
      const int8_t V = 127;
      Fill(&V, 1);
      break;
    }
    case GL_SHORT: {
      const int16_t V = 32767;
      Fill(&V, 2);
      break;
    }
    case GL_INT: {
      const int32_t V = 0x7FFFFFFF;
      Fill(&V, 4);
      break;
    }
    case GL_FLOAT:
      Fill(&LOne, 4);
      break;
    case GL_HALF_FLOAT: {
      // This is the IEEE half-precision bit pattern of 1.0, written once for each 2-byte
      // component.
      const uint16_t V = 0x3C00;
      Fill(&V, 2);
      break;
    }
    case GL_UNSIGNED_INT_10F_11F_11F_REV: {
      // The three packed unsigned floats sit in GL's packed layout: red in bits 0–10, green in
      // bits 11–21 and blue in the 10-bit field from bit 22.
      const uint32_t V = 0x3C0u | (0x3C0u << 11) | (0x1E0u << 22);
      Fill(&V, 4);
      break;
    }
    case GL_UNSIGNED_INT_5_9_9_9_REV: {
      // In the shared-exponent layout, three 9-bit mantissas sit at bits 0, 9 and 18, with the
      // 5-bit exponent from bit 27.
      const uint32_t V = 256u | (256u << 9) | (256u << 18) | (16u << 27);
      Fill(&V, 4);
      break;
    }
    case GL_UNSIGNED_INT_24_8: {
      // The upper 24 bits are the depth field with every bit set, and the low 8 bits hold the
      // stencil byte.
      const uint32_t V = 0xFFFFFF5A;
      Fill(&V, 4);
      break;
    }
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: {
      // A float depth followed by a 32-bit word that holds the stencil in its low byte makes the
      // 8-byte texel of this layout.
      const uint32_t LStencil = 0x5A;
      Put(P, 0, &LOne, 4);
      Put(P, 4, &LStencil, 4);
      break;
    }
    default:
      // Every other type gets bytes of all ones, written in chunks of at most four bytes or of the
      // whole pixel when it is smaller.
      Fill(&LOnes, std::min<size_t>(P.size(), 4));
      break;
  }
  return P;
}

// A 2D texture of the format, as the format tables describe it: stored as AFormat, sent in
// its basis format and component type.
TTexturePtr MakeTexture(F AFormat, int AWidth, int AHeight, TVantrelTextureKind AKind = TVantrelTextureKind::Texture2D) {
  // The components, basis format and data type all come from the same format, so upload and
  // storage always agree the way the tables say.
  TTexturePtr T(TVantrelTexture::Create());
  T->SetKind(AKind);
  T->SetComponents(AFormat);
  T->SetFormat(TPixelFormatExHelper::GetCorrespondingFormat(AFormat));
  T->SetDataType(TPixelFormatExHelper::GetCorrespondingDataType(AFormat));
  T->SetStyle({});
  // Nearest filters make a sample return one stored texel exactly, with no blending between
  // neighbours.
  T->SetMinFilter(TTextureFilter::Nearest);
  T->SetMagFilter(TTextureFilter::Nearest);
  T->SetSize(AWidth, AHeight);
  return T;
}

TEST_F(GLTextureTest, EveryPixelFormatUploadsAndReadsBackEqual) {
  constexpr int W = 4, H = 3;
  std::vector<std::string> LFailures;
  // Every format value from 1 up to PixelFormatExCount is walked through; value 0 is skipped.
  for (int I = 1; I < PixelFormatExCount; ++I) {
    const auto LFormat = static_cast<F>(I);
    const std::string LName = TPixelFormatExHelper::ToString(LFormat);
    TTexturePtr T = MakeTexture(LFormat, W, H);
    // The GL transfer description is derived from the texture's own settings, so the byte size per
    // pixel matches what UpdateTexture will send.
    const TGLTextureFormats LGL = GLTextureFormats(T.get());
    ASSERT_GT(LGL.BytesPerPixel, 0) << LName;
    // A checkerboard of zero and "one" pixels.
    const std::vector<uint8_t> LOne = OnePixel(LGL);
    // Storage without alpha reads its unused alpha bits back as full alpha.
    std::vector<uint8_t> LZero(LOne.size(), 0);
    // Byte 1 is the high byte of the native 16-bit pixel. It holds the alpha bits of these
    // formats, which are set so the zero pixel matches what GL reads back.
    if (LFormat == F::BGR4 || LFormat == F::BGR5) LZero[1] = LFormat == F::BGR4 ? 0xF0 : 0x80;
    std::vector<uint8_t> LPixels(static_cast<size_t>(W * H * LGL.BytesPerPixel), 0);
    for (int P = 0; P < W * H; ++P) {
      // For W = 4, the pixels in row 0 go zero, one, zero, one. In row 1, P = 4 gives 4 + 1 = 5,
      // which is odd, so that row starts with a one and the pattern alternates between rows.
      const std::vector<uint8_t>& LPixel = (P + P / W) % 2 == 1 ? LOne : LZero;
      Put(LPixels, size_t(P) * LPixel.size(), LPixel.data(), LPixel.size());
    }
    try {
      // The pitch is a tightly packed row: 4 pixels × BytesPerPixel.
      T->UpdateTexture(LPixels.data(), W * LGL.BytesPerPixel);
      std::vector<uint8_t> LBack;
      int64_t LSize = 0;
      // A failed read stops the whole test, because the later formats could not be compared
      // either.
      ASSERT_TRUE(T->RequestTextureData(LBack, LSize, 0)) << LName;
      // A size mismatch or any differing byte is recorded with the read bytes, so a single run
      // lists every format that failed.
      if (LSize != int64_t(LPixels.size()) || LBack != LPixels)
        LFailures.push_back(LName + " read back " + ::testing::PrintToString(LBack));
    } catch (const Exception& E) {
      // Exceptions from creation or upload are collected instead of being thrown, so the loop goes
      // on to the next format.
      LFailures.push_back(LName + ": " + E.Message());
    }
    // Any GL error left by one format is cleared here, so it is not blamed on the next format or
    // flagged by TearDown.
    DrainGLErrors();
  }
  EXPECT_TRUE(LFailures.empty()) << ::testing::PrintToString(LFailures);
}


template <class T>
std::vector<uint8_t> BytesOf(std::initializer_list<T> AValues) {
  // This copies the native byte image of the values. For example, three uint16_t values give 6
  // bytes in the machine's byte order.
  std::vector<uint8_t> R(AValues.size() * sizeof(T));
  std::memcpy(R.data(), std::data(AValues), R.size());
  return R;
}

std::vector<uint8_t> ReadBack(TVantrelTexture* ATexture, int ALevel = 0) {
  std::vector<uint8_t> LBytes;
  int64_t LSize = 0;
  // EXPECT records a failed request but still returns what was read, so the caller's comparison
  // still runs.
  EXPECT_TRUE(ATexture->RequestTextureData(LBytes, LSize, ALevel));
  // The reported size must match the bytes actually returned.
  EXPECT_EQ(LSize, int64_t(LBytes.size()));
  return LBytes;
}

TEST_F(GLTextureTest, DistinctValuesKeepTheirChannelsAndPlaces) {
  struct TCase {
    F Format;
    std::vector<uint8_t> Pixels;  // one row
  };
  const TCase Cases[] = {
      {F::RGBA8, {1, 2, 3, 4, 250, 128, 7, 9, 60, 61, 62, 63}},
      {F::RGB8, {1, 2, 3, 250, 128, 7}},
      {F::RGBA32F, BytesOf<float>({0.25f, -3.5f, 1e6f, 7.0f, 1.0f, 0.0f, -0.125f, 3.0f})},
      {F::RGB565, BytesOf<uint16_t>({0xF81F, 0x07E0, 0x1234})},
      {F::BGR5_A1, BytesOf<uint16_t>({0x8000 | 0x1234, 0x7C1F})},
      {F::RGB10_A2, BytesOf<uint32_t>({0xC0000000u | (1023u << 20) | 512u, 0x3FF})},
      {F::Depth16, BytesOf<uint16_t>({0x1234, 0xFEDC, 0x0001})},
      {F::Depth24Stencil8, BytesOf<uint32_t>({0x123456A5, 0xABCDEF01})},
      {F::Depth32Stencil8, BytesOf<uint32_t>({0x3F000000, 0x17, 0x3E800000, 0xFE})},
      {F::RG8_SNORM, BytesOf<int8_t>({-127, 5, 100, -3})},
      {F::R16I, BytesOf<int16_t>({-30000, 12345, -1})},
      {F::RGBA8UI, {0, 1, 2, 3, 255, 254, 253, 252}},
  };
  // Each case is a single row of distinct values, so channels that are swapped or moved show up as
  // differing bytes.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(TPixelFormatExHelper::ToString(C.Format));
    // The overload that takes the format triple gives BytesPerPixel without making a texture.
    const TGLTextureFormats LGL = GLTextureFormats(C.Format, TPixelFormatExHelper::GetCorrespondingFormat(C.Format),
                                                   TPixelFormatExHelper::GetCorrespondingDataType(C.Format));
    ASSERT_EQ(C.Pixels.size() % size_t(LGL.BytesPerPixel), 0u);
    // For example, RGBA8 has 12 bytes / 4 = 3 pixels, and RGBA32F has 32 bytes / 16 = 2 pixels.
    const int W = int(C.Pixels.size()) / LGL.BytesPerPixel;
    TTexturePtr T = MakeTexture(C.Format, W, 1);
    // The pitch is the whole row's byte count, because the texture is only one row high.
    T->UpdateTexture(C.Pixels.data(), int(C.Pixels.size()));
    EXPECT_EQ(ReadBack(T.get()), C.Pixels);
  }
}

// A bitmap set up the way render passes do it.
TBitmapPtr MakeBitmap(TVantrelTextureKind AKind, int AWidth, int AHeight, int ADepth = 0) {
  TBitmapPtr B(TVantrelTextureBitmap::Create());
  // BeginSetup and EndSetup bracket the settings, so they are applied together.
  B->BeginSetup();
  B->SetKind(AKind);
  B->SetStyle({});
  B->Set3DSize(AWidth, AHeight, ADepth);
  B->SetMinFilter(TTextureFilter::Nearest);
  B->SetMagFilter(TTextureFilter::Nearest);
  // The depth defaults to 0 for kinds that have no layers.
  B->EndSetup();
  return B;
}

std::vector<uint8_t> Ramp(size_t ASize, uint8_t AStart) {
  std::vector<uint8_t> R(ASize);
  for (size_t I = 0; I < ASize; ++I) R[I] = uint8_t(AStart + I * 7);
  return R;
}

TEST_F(GLTextureTest, VolumesAndArraysKeepEveryLayer) {
  for (TVantrelTextureKind LKind : {TVantrelTextureKind::Texture3D, TVantrelTextureKind::Array2D}) {
    SCOPED_TRACE(int(LKind));
    TBitmapPtr B = MakeBitmap(LKind, 4, 2, 3);
    // Layered bitmaps keep no pixel buffer of their own, so the volume bytes below are the only
    // source.
    EXPECT_EQ(B->Buffer(), nullptr) << "layered data comes from the caller";
    // 4 wide × 2 high × 3 layers × 4 bytes per pixel = 96 bytes.
    const std::vector<uint8_t> LVolume = Ramp(4 * 2 * 3 * 4, 1);
    B->UpdateBuffer(LVolume.data(), int64_t(LVolume.size()));
    TVantrelTexture* T = B->VantrelTexture();
    ASSERT_NE(T->Handle(), 0u);
    uint32_t LBinding = 0, LTarget = 0;
    // GetBindingAndKind reports the GL target the texture was made for, which shows the kind was
    // honoured.
    T->GetBindingAndKind(LBinding, LTarget);
    EXPECT_EQ(LTarget, LKind == TVantrelTextureKind::Array2D ? uint32_t(GL_TEXTURE_2D_ARRAY) : uint32_t(GL_TEXTURE_3D));
    EXPECT_EQ(ReadBack(T), LVolume);

    // Two layers from the start are replaced; the third stays.
    const std::vector<uint8_t> LTwo = Ramp(4 * 2 * 2 * 4, 100);
    // Two layers of 4×2×4 = 32 bytes each make 64 bytes, which replace layers 0 and 1.
    B->Update3DSlice(2, LTwo.data(), int64_t(LTwo.size()));
    std::vector<uint8_t> LExpected = LTwo;
    // The expected texture is the 64 new bytes followed by bytes 64–95 of the original volume,
    // which are the untouched third layer.
    LExpected.insert(LExpected.end(), LVolume.begin() + LTwo.size(), LVolume.end());
    EXPECT_EQ(ReadBack(T), LExpected);

    // More layers than the texture has, or fewer bytes than the layers, are refused.
    EXPECT_THROW(B->Update3DSlice(4, LVolume.data(), int64_t(LVolume.size())), EContext3DException);
    // One byte short of two full layers is also refused, before anything is written.
    EXPECT_THROW(B->Update3DSlice(2, LTwo.data(), int64_t(LTwo.size()) - 1), EContext3DException);
    // Neither refused call changed the stored layers.
    EXPECT_EQ(ReadBack(T), LExpected);
  }
}

TEST_F(GLTextureTest, EachCubeFaceKeepsItsPicture) {
  TBitmapPtr B = MakeBitmap(TVantrelTextureKind::CubeMap, 4, 4);
  // LFace only describes the source pixels: RGBA8 storage sent as BGRA bytes.
  TTexturePtr LFace = MakeTexture(F::RGBA8, 4, 4);
  LFace->SetFormat(F::BGRA);
  std::vector<std::vector<uint8_t>> LFaces;
  for (int I = 0; I < 6; ++I) {
    LFaces.push_back(Ramp(4 * 4 * 4, uint8_t(I * 40)));
    // A pitch of 16 is one 4-pixel row of 4-byte pixels. Each face ramp starts at I·40, so the
    // faces differ.
    B->UpdateCubeMapFace(static_cast<TVantrelCubeMapFace>(I), LFace.get(), LFaces.back().data(), 16);
  }
  TVantrelTexture* T = B->VantrelTexture();
  for (int I = 0; I < 6; ++I) {
    // The attached face selects which face ReadBack returns.
    B->SetAttachedCubeMapFace(static_cast<TVantrelCubeMapFace>(I));
    EXPECT_EQ(T->AttachedCubeMapFace(), static_cast<TVantrelCubeMapFace>(I));
    EXPECT_EQ(ReadBack(T), LFaces[size_t(I)]) << "face " << I;
  }
  // Whole-image uploads are not for cube maps; layer uploads only for layered kinds.
  const std::vector<uint8_t> LOther(4 * 4 * 4, 0xEE);
  // After the loop the attached face is 5. These two calls must leave every face unchanged, so
  // face 5 still reads back its own picture.
  B->UpdateBuffer(LOther.data(), int64_t(LOther.size()));
  B->Update3DSlice(1, LOther.data(), int64_t(LOther.size()));
  EXPECT_EQ(ReadBack(T), LFaces[5]);
}

// Every context failure goes through the context's error routine: one log line and one
// call of the error hook, which an application may collect failures with.
TEST_F(GLTextureTest, AShortUploadIsRefusedThroughTheContextsErrorRoutine) {
  TTexturePtr T = MakeTexture(F::RGBA8, 4, 4);
  std::vector<uint8_t> LPixels(4 * 4 * 4, 0x80);
  // This is a valid first upload with a 16-byte pitch, so a GL texture exists before the refusals
  // are tried.
  T->UpdateTexture(LPixels.data(), 4 * 4);
  ASSERT_NE(T->Handle(), 0u);
  std::vector<std::pair<int, std::string>> LHooked;
  // The hook is a process-wide function that captures the local LHooked by reference.
  ContextErrorHook = [&](TObject*, int AKind, const std::string& AMessage) { LHooked.emplace_back(AKind, AMessage); };
  TLogCapture LLog;
  const std::string LRefusal = "Pixel-Daten können nicht für 'TOpenGLVantrelTexture' zu Textur hochgeladen werden.";
  // Rows closer than a row apart, then an own buffer (which the upload reads instead of
  // the bits given) shorter than the picture.
  const std::function<void()> LUploads[] = {[&] { T->UpdateTexture(LPixels.data(), 4 * 4 - 1); },
                                            [&] {
                                              // The texture's own buffer is preferred over the
                                              // given bits; 8 bytes cover far less than 4×4×4 =
                                              // 64.
                                              T->SetBuffer(LPixels.data());
                                              T->SetBufferSize(8);
                                              T->UpdateTexture(LPixels.data(), 4 * 4);
                                            }};
  for (const auto& LUpload : LUploads) {
    try {
      LUpload();
      ADD_FAILURE() << "no exception";
    } catch (const EContext3DException& E) {
      EXPECT_EQ(E.Message(), LRefusal);
    }
  }
  // The hook is cleared before the assertions below, so an early return cannot leave it pointing
  // at the destroyed LHooked.
  ContextErrorHook = nullptr;
  // LPixels is destroyed before T, so the texture must stop referring to it.
  T->SetBuffer(nullptr);
  ASSERT_EQ(LHooked.size(), 2u);
  for (const auto& [LKind, LMessage] : LHooked) {
    EXPECT_EQ(LKind, 0);
    EXPECT_EQ(LMessage, "[Context Exception]: " + LRefusal);
  }
  // There is exactly one log line for each refused upload.
  EXPECT_EQ(LLog.Count("[Context Exception]: " + LRefusal), 2);
}

TEST_F(GLTextureTest, BadSizesAreRefusedBeforeAnythingIsMade) {
  TBitmapPtr LCube = MakeBitmap(TVantrelTextureKind::CubeMap, 8, 8);
  std::vector<uint8_t> LPixels(512 * 512 * 4, 0x80);
  // 512×256 is not square, and 384 is not a power of 2, so both face sizes are refused.
  for (auto [W, H] : {std::pair{512, 256}, std::pair{384, 384}}) {
    TTexturePtr LFace = MakeTexture(F::RGBA8, W, H);
    try {
      LCube->UpdateCubeMapFace(TVantrelCubeMapFace::PositiveY, LFace.get(), LPixels.data(), 0);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(),
                "Invalid cube map face texture size! Cubemap texture needs to be even and dimension must be a power "
                "of 2 (2^x).");
    }
    // The refusal comes before the cube bitmap takes the face's size.
    EXPECT_EQ(LCube->Width(), 8) << "nothing is resized";
    EXPECT_EQ(LCube->TextureReference(), nullptr) << "no texture is made";
  }
  TTexturePtr LFace = MakeTexture(F::RGBA8, 512, 512);
  LFace->SetFormat(F::BGRA);
  // A square power-of-two face is accepted, and the cube takes its 512×512 size.
  LCube->UpdateCubeMapFace(TVantrelCubeMapFace::PositiveY, LFace.get(), LPixels.data(), 0);
  EXPECT_EQ(LCube->Width(), 512);
  ASSERT_NE(LCube->TextureReference(), nullptr);

  // A buffer smaller than the picture, or rows closer than a row apart, are never read.
  TBitmapPtr B = MakeBitmap(TVantrelTextureKind::Texture2D, 4, 4);
  TLogCapture LLog;
  try {
    // A 4×4 RGBA picture needs 64 bytes, so 63 is refused.
    B->UpdateBuffer(LPixels.data(), 4 * 4 * 4 - 1);
    ADD_FAILURE() << "no exception";
  } catch (const EContext3DException& E) {
    EXPECT_EQ(E.Message(), "Cannot upload texture for TOpenGLVantrelTextureBitmap");
  }
  EXPECT_EQ(B->TextureReference(), nullptr);
  // A row of 512 pixels × 4 bytes is 2048 bytes, so a pitch of 2044 would overlap rows and is
  // refused.
  EXPECT_THROW(LCube->UpdateCubeMapFace(TVantrelCubeMapFace::NegativeX, LFace.get(), LPixels.data(), 512 * 4 - 4),
               EContext3DException);

  // Without GPU storage there is nothing to clear, regenerate or read.
  TTexturePtr T = MakeTexture(F::RGBA8, 4, 4);
  // T has never been uploaded, so its handle is 0; Clear and GenerateMipMap must return without
  // touching GL.
  T->Clear();
  T->GenerateMipMap();
  std::vector<uint8_t> LBytes{1, 2, 3};
  int64_t LSize = 99;
  // The read fails and resets both outputs, here from three bytes and a size of 99 down to empty
  // and 0.
  EXPECT_FALSE(T->RequestTextureData(LBytes, LSize, 0));
  EXPECT_TRUE(LBytes.empty());
  EXPECT_EQ(LSize, 0);
}

TEST_F(GLTextureTest, AFailedCreationWritesTheContextLogFile) {
  TTexturePtr T = MakeTexture(F::RGBA8, 4, 1);
  T->SetFormat(F::BGRA);
  const int LMax = TVantrelContext::PlatformClass()->PlatformMaxTextureSize();
  ASSERT_GT(LMax, 0);
  // One texel wider than the platform maximum makes the GL creation fail.
  T->SetSize(LMax + 1, 1);
  std::vector<uint8_t> LRow(size_t(LMax + 1) * 4);
  const std::string LMessage = Format(
      "Textur für '%s' kann nicht erstellt werden.",
      "TOpenGLVantrelTexture (Error = 1281) internal-format=RGBA8, format=BGRA, type=UnsignedByte");
  try {
    T->UpdateTexture(LRow.data(), int(LRow.size()));
    ADD_FAILURE() << "no exception";
  } catch (const EContext3DException& E) {
    EXPECT_EQ(E.Message(), LMessage);
  }
  // The failed creation leaves no handle behind.
  EXPECT_EQ(T->Handle(), 0u);

  // The log file lands under the XDG_DATA_HOME that SetUp pointed at FDataHome.
  std::ifstream LFile(FDataHome / "vantrel3d.context.log", std::ios::binary);
  ASSERT_TRUE(LFile) << "no context log file";
  const std::string LText((std::istreambuf_iterator<char>(LFile)), std::istreambuf_iterator<char>());
  std::vector<std::string> LLines;
  // Only text that ends with CR LF becomes a line; anything after the last CR LF is dropped here.
  for (size_t P = 0, N; (N = LText.find("\r\n", P)) != std::string::npos; P = N + 2) LLines.push_back(LText.substr(P, N - P));
  ASSERT_EQ(LLines.size(), 13u);
  // The total length equals the sum of the lines plus two bytes each, which proves nothing trails
  // the last CR LF and no line ends with a bare LF.
  EXPECT_EQ(LText.size(), [&] {
    size_t S = 0;
    for (const std::string& L : LLines) S += L.size() + 2;
    return S;
  }()) << "every line ends with CR LF";
  EXPECT_EQ(LLines[0], "Error: " + LMessage);
  EXPECT_EQ(LLines[1], "Vendor-Name: " + std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))));
  EXPECT_EQ(LLines[5], "MaxTextureSize: " + std::to_string(LMax));
  // The driver's count of texture units over all stages, not the platform's fixed 8.
  GLint LUnits = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &LUnits);
  EXPECT_EQ(LLines[7], "TextureUnitCount: " + std::to_string(LUnits));
  const char* LNames[] = {"Error", "Vendor-Name", "Renderer-Name", "Version", "Extensions", "MaxTextureSize",
                          "MaxTexture3DSize", "TextureUnitCount", "MaxTextureImageUnits",
                          "MaxVertexShaderUniformBlocks", "MaxFragmentShaderUniformBlocks", "MaxUniformBlockSize",
                          "MaxDrawBuffers"};
  // rfind(prefix, 0) == 0 is a starts-with test: every line begins with its fixed key and ": " in
  // this order.
  for (size_t I = 0; I < 13; ++I) EXPECT_EQ(LLines[I].rfind(std::string(LNames[I]) + ": ", 0), 0u) << LLines[I];

  // A texture without a pixel format is not made at all, and reports nothing.
  std::filesystem::remove(FDataHome / "vantrel3d.context.log");
  TObjectPtr<TTexture> LPlain(New<TTexture>());
  LPlain->SetPixelFormat(TPixelFormat::None);
  LPlain->SetSize(4, 4);
  // With no pixel format nothing is created, so both the handle and the log file stay absent.
  LPlain->Initialize();
  EXPECT_EQ(LPlain->Handle(), 0u);
  EXPECT_FALSE(std::filesystem::exists(FDataHome / "vantrel3d.context.log"));
}

TEST_F(GLTextureTest, AContextLogThatCannotBeWrittenWholeLeavesTheLastOne) {
  const std::string LLog = (FDataHome / "vantrel3d.context.log").string();
  WriteContextLogFile("first");
  const std::string LFirst = testing::FileBytes(LLog);
  ASSERT_EQ(LFirst.rfind("Error: first\r\n", 0), 0u);
  {
    // Once the write reaches half the first report's size it cannot go on, so the second report
    // can never be complete.
    testing::TFileSizeLimit LFull(LFirst.size() / 2);  // the disk fills half way through
    WriteContextLogFile("second");
  }
  // The incomplete second report must not replace the complete first one.
  EXPECT_TRUE(testing::FileBytes(LLog) == LFirst) << "the last report is kept whole";
  // Exactly one directory entry means no partial or temporary file was left behind.
  const auto LFiles = std::distance(std::filesystem::directory_iterator(FDataHome.Path()), {});
  EXPECT_EQ(LFiles, 1) << "nothing left beside it";
  // With the limit's scope ended, a new report is written normally again.
  WriteContextLogFile("third");
  EXPECT_EQ(testing::FileBytes(LLog).rfind("Error: third\r\n", 0), 0u);
}

TEST_F(GLTextureTest, ABitmapsTextureUploadsFromTheSharedBuffer) {
  TBitmapPtr B(TVantrelTextureBitmap::Create());
  B->BeginSetup();
  B->SetSize(2, 2);
  B->SetComponents(F::RGBA32F);
  B->SetFormat(F::RGBA);
  B->SetDataType(dtFloat);
  B->SetStyle({});
  B->EndSetup();
  // 2×2 pixels × 16 bytes for RGBA32F make 64 bytes.
  ASSERT_EQ(B->BufferSize(), 2 * 2 * 16);
  const std::vector<uint8_t> LPixels = BytesOf<float>(
      {0.5f, 1.5f, -2.0f, 1.0f, 0.0f, 0.25f, 8.0f, 0.75f, 3.0f, 2.0f, 1.0f, 0.0f, -1.0f, -0.5f, 0.125f, 1.0f});
  // The pixels go straight into the bitmap's buffer, which the texture then reads from.
  std::memcpy(B->Buffer(), LPixels.data(), LPixels.size());
  TVantrelTexture* T = B->VantrelTexture();
  EXPECT_EQ(T->ClassName(), "TOpenGLVantrelTexture");
  EXPECT_EQ(T->Buffer(), B->Buffer()) << "shared, not copied";
  // -1 means the texture is not bound to any texture unit yet.
  EXPECT_EQ(T->TextureUnit(), -1);
  EXPECT_EQ(T->Components(), F::RGBA32F);
  EXPECT_EQ(ReadBack(T), LPixels);

  // Inside a scene of the bitmap's canvas the GPU texture stays; after it, it goes.
  ASSERT_TRUE(B->Canvas()->BeginScene());
  // During the canvas scene DestroyResources keeps the GPU texture, because the scene may still
  // draw with it.
  B->DestroyResources();
  EXPECT_EQ(B->TextureReference(), T);
  B->Canvas()->EndScene();
  // After EndScene the same call releases it.
  B->DestroyResources();
  EXPECT_EQ(B->TextureReference(), nullptr);
}

TEST_F(GLTextureTest, ClearingAndMipMaps) {
  TTexturePtr T = MakeTexture(F::RGBA8, 4, 4);
  T->SetFormat(F::BGRA);
  T->SetStyle({TTextureStyle::MipMaps});
  const std::vector<uint8_t> LPixels = Ramp(4 * 4 * 4, 3);
  T->UpdateTexture(LPixels.data(), 16);
  EXPECT_EQ(ReadBack(T.get()), LPixels);
  // For a 4×4 base, level 1 is 2×2 and level 2 is 1×1, so there are 16 and then 4 bytes of RGBA8.
  T->GenerateMipMap();
  EXPECT_EQ(ReadBack(T.get(), 1).size(), 2u * 2 * 4);
  EXPECT_EQ(ReadBack(T.get(), 2).size(), 4u);
  T->Clear();
  // Clear zeroes every byte of level 0.
  EXPECT_EQ(ReadBack(T.get()), std::vector<uint8_t>(LPixels.size(), 0));
}

TEST_F(GLTextureTest, AnImageVolumeWithMipMapsGetsACompleteChain) {
  TTexturePtr T = MakeTexture(F::RGBA8, 8, 8, TVantrelTextureKind::ImageTexture3D);
  T->SetDepth(4);
  // An 8×8×4 volume with 3 levels has level 1 at 4×4×2 and level 2 at 2×2×1.
  T->SetMipMapLevels(3);
  // Initialize makes storage for every level without any upload.
  T->Initialize();
  ASSERT_NE(T->Handle(), 0u);
  EXPECT_EQ(ReadBack(T.get(), 0).size(), 8u * 8 * 4 * 4);
  EXPECT_EQ(ReadBack(T.get(), 1).size(), 4u * 4 * 2 * 4);
  EXPECT_EQ(ReadBack(T.get(), 2).size(), 2u * 2 * 1 * 4);
  GLint LPrevious = 0;
  // The current 3D binding is saved and put back, so the query does not change state other code
  // relies on.
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &LPrevious);
  glBindTexture(GL_TEXTURE_3D, GLuint(T->Handle()));
  GLint LWidth2 = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 2, GL_TEXTURE_WIDTH, &LWidth2);
  glBindTexture(GL_TEXTURE_3D, GLuint(LPrevious));
  EXPECT_EQ(LWidth2, 2) << "each level has its own size";
}


// ---- sampling in shaders --------------------------------------------------------------

// A material that paints one texel of one texture: the +Y face of a cube map, the middle
// of the third layer of a volume, or the second layer of an array. The colour material's
// vertex stage places the geometry.
template <TVantrelTextureKind K>
class TSampleMaterial : public TColorMaterial {
 public:
  // The caller sets this before drawing; DoApply hands it to the shader variable Tex.
  TTexture* Texture = nullptr;

 protected:
  void DoInitialize() override {
    const std::string LName = "TextureSample" + std::to_string(int(K));
    // K picks both the sampler type and the coordinate. For a volume of 3 slices, slice i has its
    // centre at (i + 0.5)/3, so 2.5/3 is the centre of slice 2. For an array, the third component
    // is the layer index, so 1.0 is the second layer.
    const std::string LPixel = std::string("#version 430\n") +
                               (K == TVantrelTextureKind::CubeMap   ? "uniform samplerCube _Tex;\n"
                                : K == TVantrelTextureKind::Array2D ? "uniform sampler2DArray _Tex;\n"
                                                                    : "uniform sampler3D _Tex;\n") +
                               "layout(location = 0) out vec4 o_Color;\nvoid main() {\n  o_Color = texture(_Tex, " +
                               (K == TVantrelTextureKind::CubeMap   ? "vec3(0.0, 1.0, 0.0)"
                                : K == TVantrelTextureKind::Array2D ? "vec3(0.5, 0.5, 1.0)"
                                                                    : "vec3(0.5, 0.5, 2.5 / 3.0)") +
                               ");\n}\n";
    // The base colour material is set up first, so its vertex stage stays and only the pixel
    // shader is replaced.
    TColorMaterial::DoInitialize();
    // The shader declares Tex as a texture variable at slot 0, and DoApply sets it by that name.
    FPixelShader =
        testing::RegisterGLSLShader(LName + ".fps", TContextShaderKind::PixelShader, LPixel,
                                    {TContextShaderVariable("Tex", TContextShaderVariableKind::Texture, 0, 0)});
  }
  void DoApply(TContext3D* AContext) override {
    // The base apply runs before the texture is set, so its own variables are set first.
    TColorMaterial::DoApply(AContext);
    AContext->SetShaderVariable("Tex", Texture);
  }
};

// The colour a material paints at the middle of a small offscreen picture.
template <TVantrelTextureKind K>
TAlphaColor PaintedColour(TTexture* ATexture) {
  TObjectPtr<TTexture> LTarget(New<TTexture>());
  // A 16×16 render target is drawn offscreen without any window.
  LTarget->SetStyle({TTextureStyle::RenderTarget});
  LTarget->SetSize(16, 16);
  TObjectPtr<TContext3D> C(TContextManager::CreateFromTexture(LTarget.get(), TMultisample::None, true));
  TObjectPtr<TSampleMaterial<K>> LMaterial(New<TSampleMaterial<K>>());
  LMaterial->Texture = ATexture;
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 3);
  LVertices.SetVertices(0, {-2, -2, -1});
  LVertices.SetVertices(1, {2, -2, -1});
  LVertices.SetVertices(2, {0, 2, -1});
  TIndexBuffer LIndices(3, TIndexFormat::UInt16);
  for (int I = 0; I < 3; ++I) LIndices.SetIndices(I, uint32_t(I));
  auto* LContext = dynamic_cast<TVantrelContext*>(C.get());
  LContext->BeginSceneRendering();
  // The picture is cleared to opaque black first, so an undrawn middle pixel would not match any
  // layer colour.
  LContext->Clear(0xFF000000);
  // Both faces are drawn and the depth test is off, so neither winding nor depth can drop the
  // triangle.
  LContext->SetContextStates({cs3DScene, csAllFace, csZTestOff});
  LContext->DrawTriangles(LVertices, LIndices, LMaterial.get(), 1);
  LContext->EndSceneRendering();
  TObjectPtr<TBitmap> LPicture(New<TBitmap>());
  LContext->CopyToBitmap(LPicture.get());
  // The middle pixel of the 16×16 picture is read back.
  return LPicture->GetPixel(8, 8);
}

TEST_F(GLTextureTest, ShadersSampleCubeFacesVolumeAndArrayLayers) {
  // Layers and faces of one colour each (BGRA bytes); the shaders pick one of them.
  const auto Solid = [](size_t APixels, TAlphaColor AColour) {
    std::vector<uint8_t> R(APixels * 4);
    for (size_t I = 0; I < APixels; ++I) std::memcpy(R.data() + I * 4, &AColour, 4);
    return R;
  };
  const TAlphaColor LColours[6] = {0xFF102030, 0xFF405060, 0xFF70FF10, 0xFF00A0B0, 0xFFC0D0E0, 0xFF123456};

  TBitmapPtr LCube = MakeBitmap(TVantrelTextureKind::CubeMap, 4, 4);
  TTexturePtr LFace = MakeTexture(F::RGBA8, 4, 4);
  LFace->SetFormat(F::BGRA);
  for (int I = 0; I < 6; ++I) {
    const std::vector<uint8_t> LPixels = Solid(16, LColours[I]);
    LCube->UpdateCubeMapFace(static_cast<TVantrelCubeMapFace>(I), LFace.get(), LPixels.data(), 0);
  }
  EXPECT_EQ(PaintedColour<TVantrelTextureKind::CubeMap>(LCube->VantrelTexture()), LColours[2]);

  for (TVantrelTextureKind LKind : {TVantrelTextureKind::Texture3D, TVantrelTextureKind::Array2D}) {
    TBitmapPtr B = MakeBitmap(LKind, 2, 2, 3);
    std::vector<uint8_t> LVolume;
    // Layers 0, 1 and 2 get colours 3, 4 and 5, so the third slice of the volume is colour 5 and
    // array layer 1 is colour 4.
    for (int L = 0; L < 3; ++L) {
      const std::vector<uint8_t> LLayer = Solid(4, LColours[L + 3]);
      LVolume.insert(LVolume.end(), LLayer.begin(), LLayer.end());
    }
    B->UpdateBuffer(LVolume.data(), int64_t(LVolume.size()));
    if (LKind == TVantrelTextureKind::Texture3D)
      EXPECT_EQ(PaintedColour<TVantrelTextureKind::Texture3D>(B->VantrelTexture()), LColours[5]);
    else
      EXPECT_EQ(PaintedColour<TVantrelTextureKind::Array2D>(B->VantrelTexture()), LColours[4]);
  }
}


TEST_F(GLTextureTest, ATextureThatCannotBeMadeFailsItsShaderVariable) {
  TObjectPtr<TTexture> LTarget(New<TTexture>());
  LTarget->SetStyle({TTextureStyle::RenderTarget});
  LTarget->SetSize(8, 8);
  TObjectPtr<TContext3D> C(TContextManager::CreateFromTexture(LTarget.get(), TMultisample::None, true));
  TObjectPtr<TSampleMaterial<TVantrelTextureKind::Texture3D>> LMaterial(
      New<TSampleMaterial<TVantrelTextureKind::Texture3D>>());
  C->SetShaders(LMaterial->VertexShader(), LMaterial->PixelShader());
  TTexturePtr LVolume = MakeTexture(F::RGBA8, 4, 4, TVantrelTextureKind::Texture3D);
  LVolume->SetFormat(F::BGRA);
  // One slice deeper than the platform's 3D limit makes creation fail when the variable is set.
  LVolume->SetDepth(TVantrelContext::PlatformClass()->PlatformMaxTexture3DSize() + 1);
  TLogCapture LLog;
  try {
    // Setting the variable creates the texture first, and that failure is reported as this
    // exception.
    C->SetShaderVariable("Tex", LVolume.get());
    ADD_FAILURE() << "no exception";
  } catch (const EContext3DException& E) {
    EXPECT_EQ(E.Message(), "Failed to initialize texture: Textur für 'TOpenGLVantrelTexture (Error = 1281) "
                           "internal-format=RGBA8, format=BGRA, type=UnsignedByte' kann nicht erstellt werden.");
  }
  EXPECT_EQ(LVolume->Handle(), 0u);
  // This failure is also written to the context log file.
  EXPECT_TRUE(std::filesystem::exists(FDataHome / "vantrel3d.context.log"));
  // The shaders are unset again so the context holds nothing from this test.
  C->SetShaders(nullptr, nullptr);
}


TEST_F(GLTextureTest, ClearingWithoutClearTexImageWritesZeroBlocks) {
  // Drivers without glClearTexImage take the zero-block path.
  struct TRestore {
    // The GL entry point is saved and restored in the destructor, so a failing assertion cannot
    // leave it null for later tests.
    decltype(glClearTexImage) Saved = glClearTexImage;
    ~TRestore() { glClearTexImage = Saved; }
  } LRestore;
  // A null entry point sends Clear down its fallback path.
  glClearTexImage = nullptr;
  const std::vector<uint8_t> LFour = Ramp(4 * 4 * 4, 9);
  TBitmapPtr LCube = MakeBitmap(TVantrelTextureKind::CubeMap, 4, 4);
  TTexturePtr LFace = MakeTexture(F::RGBA8, 4, 4);
  LFace->SetFormat(F::BGRA);
  for (int I = 0; I < 6; ++I) LCube->UpdateCubeMapFace(static_cast<TVantrelCubeMapFace>(I), LFace.get(), LFour.data(), 0);
  // 4×2×2 pixels × 4 bytes make 64 bytes, the same size as LFour.
  TBitmapPtr LVolume = MakeBitmap(TVantrelTextureKind::Texture3D, 4, 2, 2);
  LVolume->UpdateBuffer(LFour.data(), int64_t(LFour.size()));
  TTexturePtr LFlat = MakeTexture(F::RGBA8, 4, 4);
  LFlat->SetFormat(F::BGRA);
  LFlat->UpdateTexture(LFour.data(), 16);
  // A cube map, a volume and a plain 2D texture each go through the fallback clear.
  for (TVantrelTexture* T : {LCube->VantrelTexture(), LVolume->VantrelTexture(), LFlat.get()}) {
    SCOPED_TRACE(int(T->Kind()));
    EXPECT_EQ(ReadBack(T), LFour);
    T->Clear();
    EXPECT_EQ(ReadBack(T), std::vector<uint8_t>(LFour.size(), 0));
  }
  // The cube was read through its attached face. Switching to another face checks that Clear
  // zeroed the other faces too.
  LCube->SetAttachedCubeMapFace(TVantrelCubeMapFace::NegativeZ);
  EXPECT_EQ(ReadBack(LCube->VantrelTexture()), std::vector<uint8_t>(LFour.size(), 0));
}


TEST_F(GLTextureTest, PlatformTexturesNeedNoInstalledHelpers) {
  // Programs that start the GL context without the texturing unit still get the
  // platform's textures, made and filled as before.
  struct TRestore {
    // The texturing unit is installed again when the test ends, however it ends, because the tests
    // after this one rely on it.
    ~TRestore() { InitializeTexturingOpenGL(); }
  } LRestore;
  FinalizeTexturingOpenGL();
  TObjectPtr<TTextureBitmap> LBitmap(New<TTextureBitmap>());
  LBitmap->SetSize(2, 2);
  LBitmap->SetPixel(1, 0, 0xFF336699);
  TTexture* T = LBitmap->Texture();
  ASSERT_NE(T, nullptr);
  // Without the unit, the bitmap gets the platform's own texture class instead of the context's.
  EXPECT_EQ(dynamic_cast<TVantrelTexture*>(T), nullptr);
  ASSERT_NE(T->Handle(), 0u);
  uint32_t LPixels[4] = {};
  GLint LPrevious = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &LPrevious);
  glBindTexture(GL_TEXTURE_2D, GLuint(T->Handle()));
  // Texel 1 is pixel (1, 0). BGRA bytes read as a native uint32_t give back the colour value that
  // was set.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, LPixels);
  glBindTexture(GL_TEXTURE_2D, GLuint(LPrevious));
  EXPECT_EQ(LPixels[1], 0xFF336699u);
  // The platform texture path writes no context log file.
  EXPECT_FALSE(std::filesystem::exists(FDataHome / "vantrel3d.context.log"));
}

}  // namespace
}  // namespace vantrel
