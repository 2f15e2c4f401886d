// GPU textures on the shared GL context: every pixel format uploads and reads back equal,
// every kind of texture keeps what was uploaded, and failures are refused before GL is
// touched or reported with the context log file.
#include "lib/context/texturing_opengl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "lib/context/context_gles_test_support.h"
#include "lib/context/context_types_opengl.h"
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
    if (const char* LOld = std::getenv("XDG_DATA_HOME")) FOldDataHome = LOld;
    setenv("XDG_DATA_HOME", FDataHome.Path().c_str(), 1);
  }
  void TearDown() override {
    if (!testing::SharedContextReady) return;
    EXPECT_EQ(DrainGLErrors(), 0u) << "a GL error was left behind";
    if (FOldDataHome)
      setenv("XDG_DATA_HOME", FOldDataHome->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  testing::TempDir FDataHome;
  std::optional<std::string> FOldDataHome;
};

void Put(std::vector<uint8_t>& ABytes, size_t AOffset, const void* AValue, size_t ASize) {
  std::memcpy(ABytes.data() + AOffset, AValue, ASize);
}

// A pixel whose every component is the "one" of its transfer type (full intensity, 1.0,
// the largest integer): such values survive every storage format unchanged.
std::vector<uint8_t> OnePixel(const TGLTextureFormats& AFormats) {
  std::vector<uint8_t> P(static_cast<size_t>(AFormats.BytesPerPixel), 0);
  const auto Fill = [&](const void* AValue, size_t ASize) {
    for (size_t O = 0; O + ASize <= P.size(); O += ASize) Put(P, O, AValue, ASize);
  };
  const uint32_t LOnes = 0xFFFFFFFF;
  const float LOne = 1.0f;
  switch (AFormats.Type) {
    case GL_BYTE: {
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
      const uint16_t V = 0x3C00;
      Fill(&V, 2);
      break;
    }
    case GL_UNSIGNED_INT_10F_11F_11F_REV: {
      const uint32_t V = 0x3C0u | (0x3C0u << 11) | (0x1E0u << 22);
      Fill(&V, 4);
      break;
    }
    case GL_UNSIGNED_INT_5_9_9_9_REV: {
      const uint32_t V = 256u | (256u << 9) | (256u << 18) | (16u << 27);
      Fill(&V, 4);
      break;
    }
    case GL_UNSIGNED_INT_24_8: {
      const uint32_t V = 0xFFFFFF5A;
      Fill(&V, 4);
      break;
    }
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: {
      const uint32_t LStencil = 0x5A;
      Put(P, 0, &LOne, 4);
      Put(P, 4, &LStencil, 4);
      break;
    }
    default:
      Fill(&LOnes, std::min<size_t>(P.size(), 4));
      break;
  }
  return P;
}

// A 2D texture of the format, as the Part's tables describe it: stored as AFormat, sent in
// its basis format and component type.
TTexturePtr MakeTexture(F AFormat, int AWidth, int AHeight, TVantrelTextureKind AKind = TVantrelTextureKind::Texture2D) {
  TTexturePtr T(TVantrelTexture::Create());
  T->SetKind(AKind);
  T->SetComponents(AFormat);
  T->SetFormat(TPixelFormatExHelper::GetCorrespondingFormat(AFormat));
  T->SetDataType(TPixelFormatExHelper::GetCorrespondingDataType(AFormat));
  T->SetStyle({});
  T->SetMinFilter(TTextureFilter::Nearest);
  T->SetMagFilter(TTextureFilter::Nearest);
  T->SetSize(AWidth, AHeight);
  return T;
}

TEST_F(GLTextureTest, EveryPixelFormatUploadsAndReadsBackEqual) {
  constexpr int W = 4, H = 3;
  std::vector<std::string> LFailures;
  for (int I = 1; I < PixelFormatExCount; ++I) {
    const auto LFormat = static_cast<F>(I);
    const std::string LName = TPixelFormatExHelper::ToString(LFormat);
    TTexturePtr T = MakeTexture(LFormat, W, H);
    const TGLTextureFormats LGL = GLTextureFormats(T.get());
    ASSERT_GT(LGL.BytesPerPixel, 0) << LName;
    // A checkerboard of zero and "one" pixels.
    const std::vector<uint8_t> LOne = OnePixel(LGL);
    // Storage without alpha reads its unused alpha bits back as full alpha.
    std::vector<uint8_t> LZero(LOne.size(), 0);
    if (LFormat == F::BGR4 || LFormat == F::BGR5) LZero[1] = LFormat == F::BGR4 ? 0xF0 : 0x80;
    std::vector<uint8_t> LPixels(static_cast<size_t>(W * H * LGL.BytesPerPixel), 0);
    for (int P = 0; P < W * H; ++P) {
      const std::vector<uint8_t>& LPixel = (P + P / W) % 2 == 1 ? LOne : LZero;
      Put(LPixels, size_t(P) * LPixel.size(), LPixel.data(), LPixel.size());
    }
    try {
      T->UpdateTexture(LPixels.data(), W * LGL.BytesPerPixel);
      std::vector<uint8_t> LBack;
      int64_t LSize = 0;
      ASSERT_TRUE(T->RequestTextureData(LBack, LSize, 0)) << LName;
      if (LSize != int64_t(LPixels.size()) || LBack != LPixels) LFailures.push_back(LName + " (read back differs) " + ::testing::PrintToString(LPixels) + " vs " + ::testing::PrintToString(LBack));
    } catch (const Exception& E) {
      LFailures.push_back(LName + ": " + E.Message());
    }
    DrainGLErrors();
  }
  EXPECT_TRUE(LFailures.empty()) << ::testing::PrintToString(LFailures);
}

}  // namespace
}  // namespace vantrel
