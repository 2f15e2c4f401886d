// Texture definitions hand out the rendering context's texture bitmaps: copies are made of
// the installed OpenGL bitmap class, and a definition's sampler wraps reach the GL texture.
#include <gtest/gtest.h>

#include <array>

#include "lib/context/context_gles_test_support.h"
#include "lib/context/context_types_opengl.h"
#include "lib/context/texturing_opengl.h"
#include "lib/defs/def_types.h"
#include "platform/fmx/colors.h"
#include "platform/gl/gl_api.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using W = TVantrelTextureWrap;

// A loaded texture asset holding the picture it shares with its textures.
class TPictureAsset : public TObject, public ITextureAsset {
 public:
  explicit TPictureAsset(TBitmap* APicture) : FPicture(APicture) {
    FPicture->SetSize(2, 2);
    FPicture->Clear(TAlphaColors::Red);
    FPicture->SetPixel(0, 0, TAlphaColors::Blue);
  }
  std::string Filename() const override { return "picture.png"; }
  std::string OriginalFilename() const override { return "/assets/picture.png"; }
  bool IsStandalone() const override { return false; }
  void SetIsStandalone(bool) override {}
  bool Cached() const override { return false; }
  TBitmap* Bitmap() override { return FPicture.get(); }
  TTextureBitmapOrientation& BitmapOrientation() override { return FOrientation; }
  void ImportFromCachedBitmap(const std::string&, TBitmap*) override {}
  void ImportFromFile(const std::string&) override {}
  void ImportFromStream(const std::string&, TStream*) override {}
  std::unique_ptr<TJSONObject> ToJSON() const override { return std::make_unique<TJSONObject>(); }
  void FromJSON(const TJSONObject*) override {}

 private:
  TObjectPtr<TBitmap> FPicture;
  TTextureBitmapOrientation FOrientation;
};

std::unique_ptr<TTextureDef> TextureOf(TPictureAsset& AAsset, TTextureFlippings AFlips, W AWrapS, W AWrapT) {
  auto LTexture = std::make_unique<TTextureDef>(nullptr, TColorChannelDef::Diffuse, &AAsset);
  LTexture->Flipping = AFlips;
  LTexture->Sampler().WrapS = AWrapS;
  LTexture->Sampler().WrapT = AWrapT;
  return LTexture;
}

// The wrap parameters GL holds for the bitmap's 2D texture (made when needed).
std::array<GLint, 2> GLWraps(TBitmap* ABitmap) {
  auto* LBitmap = dynamic_cast<TVantrelTextureBitmap*>(ABitmap);
  if (!LBitmap) return {0, 0};
  TVantrelTexture* T = LBitmap->VantrelTexture();
  if (T->Handle() == 0) T->Initialize();
  GLint LPrevious = 0, LS = 0, LT = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &LPrevious);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(T->Handle()));
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &LS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &LT);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(LPrevious));
  return {LS, LT};
}

class TextureDefBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
    ASSERT_EQ(DrainGLErrors(), 0u);
  }
  void TearDown() override {
    if (!testing::SharedContextReady) return;
    EXPECT_EQ(DrainGLErrors(), 0u) << "a GL error was left behind";
  }
};

TEST_F(TextureDefBitmapTest, ASharedContextBitmapTakesTheSamplersWrapsIntoGL) {
  TPictureAsset LAsset(TVantrelTextureBitmap::Create());
  auto LTexture = TextureOf(LAsset, {}, W::Repeated, W::MirroredRepeat);
  LTexture->Sampler().WrapR = W::ClampToBorder;
  TBitmap* LShared = LTexture->GetAssetBitmapInstance(false);
  ASSERT_EQ(LShared, LAsset.Bitmap());
  auto* LBitmap = dynamic_cast<TVantrelTextureBitmap*>(LShared);
  EXPECT_EQ(LBitmap->WrapR(), W::ClampToBorder);
  EXPECT_EQ((GLWraps(LShared)), (std::array<GLint, 2>{GL_REPEAT, GL_MIRRORED_REPEAT}));
  EXPECT_EQ(LBitmap->VantrelTexture()->WrapR(), W::ClampToBorder);

  // The GL texture exists now: changed wraps reach it without remaking it.
  const auto LHandle = LBitmap->VantrelTexture()->Handle();
  LTexture->Sampler().WrapS = W::ClampToEdge;
  LTexture->Sampler().WrapT = W::Repeated;
  LTexture->GetAssetBitmapInstance(false);
  EXPECT_EQ(LBitmap->VantrelTexture()->Handle(), LHandle);
  EXPECT_EQ((GLWraps(LShared)), (std::array<GLint, 2>{GL_CLAMP_TO_EDGE, GL_REPEAT}));
}

TEST_F(TextureDefBitmapTest, CopiesAreContextBitmaps) {
  // The asset's own picture is a plain platform bitmap; copies are the context's.
  TPictureAsset LAsset(New<TBitmap>());
  auto LFirst = TextureOf(LAsset, {}, W::ClampToEdge, W::ClampToEdge);
  ASSERT_EQ(LFirst->GetAssetBitmapInstance(false), LAsset.Bitmap());

  // A texture that wants the picture flipped gets a copy of its own, with its wraps.
  auto LFlipped = TextureOf(LAsset, {TTextureFlipping::Vertical}, W::MirroredRepeat, W::Repeated);
  TBitmap* LOwn = LFlipped->GetAssetBitmapInstance(false);
  ASSERT_NE(LOwn, LAsset.Bitmap());
  EXPECT_EQ(LOwn->ClassName(), "TOpenGLVantrelTextureBitmap");
  EXPECT_EQ(LOwn->GetPixel(0, 1), TAlphaColors::Blue);
  EXPECT_EQ(LOwn->GetPixel(0, 0), TAlphaColors::Red);
  EXPECT_EQ((GLWraps(LOwn)), (std::array<GLint, 2>{GL_MIRRORED_REPEAT, GL_REPEAT}));

  // A copy the caller asked for is the context's too; it takes no wraps.
  TObjectPtr<TBitmap> LCopy(LFirst->GetAssetBitmapInstance(true));
  auto* LCopyBitmap = dynamic_cast<TVantrelTextureBitmap*>(LCopy.get());
  ASSERT_NE(LCopyBitmap, nullptr);
  EXPECT_EQ(LCopyBitmap->ClassName(), "TOpenGLVantrelTextureBitmap");
  EXPECT_EQ(LCopyBitmap->WrapS(), W::ClampToEdge);
  EXPECT_EQ(LCopy->GetPixel(0, 0), TAlphaColors::Blue);
}

}  // namespace

// Runs without a GL context: only the class references are looked at.
TEST(TextureDefBitmapClass, TheOpenGLUnitInstallsAndRemovesItsBitmapClass) {
  ASSERT_EQ(TTextureDef::BitmapInstanceClass, TOpenGLVantrelTextureBitmap::ClassInfo());
  FinalizeTexturingOpenGL();
  EXPECT_EQ(TTextureDef::BitmapInstanceClass, nullptr);
  TPictureAsset LAsset(New<TBitmap>());
  auto LTexture = TextureOf(LAsset, {}, W::Repeated, W::Repeated);
  TObjectPtr<TBitmap> LCopy(LTexture->GetAssetBitmapInstance(true));
  EXPECT_EQ(LCopy->ClassName(), "TTextureBitmap");

  // A class installed by someone else is left alone.
  TTextureDef::BitmapInstanceClass = TBitmap::ClassInfo();
  InitializeTexturingOpenGL();
  EXPECT_EQ(TTextureDef::BitmapInstanceClass, TOpenGLVantrelTextureBitmap::ClassInfo());
  TTextureDef::BitmapInstanceClass = TBitmap::ClassInfo();
  FinalizeTexturingOpenGL();
  EXPECT_EQ(TTextureDef::BitmapInstanceClass, TBitmap::ClassInfo());
  InitializeTexturingOpenGL();
  EXPECT_EQ(TTextureDef::BitmapInstanceClass, TOpenGLVantrelTextureBitmap::ClassInfo());
}

}  // namespace vantrel
