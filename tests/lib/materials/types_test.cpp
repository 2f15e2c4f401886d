// The bitmap and texture pools: entry settings, the pool's updates, assignment from one
// pool to the other, and that the material's texture pool never keeps a texture whose
// picture went away.
#include "lib/materials/types.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/materials/default.h"
#include "lib/materials/material_test_fixtures.h"

namespace vantrel {
namespace {

// A bitmap pool with an update counter.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPool.reset(New<TVantrelBitmapPool>(static_cast<TPersistent*>(nullptr), TVantrelBitmapPoolEntry::ClassInfo()));
    FPool->OnUpdate = [this](TObject* ASender) { FSenders.push_back(ASender); };
  }
  TObjectPtr<TVantrelBitmapPool> FPool;
  std::vector<TObject*> FSenders;
};

TEST_F(PoolTest, ANewEntryUpdatesThePoolWhenMadeAndWhenNamed) {
  TVantrelBitmapPoolEntry* E = FPool->Add();
  EXPECT_EQ(FSenders, std::vector<TObject*>{E});
  E->SetDisplayName("Texture0");
  EXPECT_EQ(FSenders.size(), 2u);
  // The defaults of a bitmap entry.
  EXPECT_EQ(E->Tiling().X, 1.0f);
  EXPECT_EQ(E->InternalFormat(), TPixelFormatEx::RGBA8);
  EXPECT_EQ(E->Format(), TPixelFormatEx::BGRA);
  EXPECT_EQ(E->DataType(), dtUnsignedByte);
  EXPECT_EQ(E->WrapS(), TVantrelTextureWrap::Clamp);
  EXPECT_EQ(E->ShaderKind(), TContextShaderKind::PixelShader);
  EXPECT_EQ(E->Bitmap()->Components(), TPixelFormatEx::RGBA8);
  // A pool without a handler takes changes silently.
  FPool->OnUpdate = nullptr;
  E->SetTiling(TPointF(2, 2));
  E->SetWrapT(TVantrelTextureWrap::Repeated);
  EXPECT_EQ(E->Bitmap()->WrapT(), TVantrelTextureWrap::Repeated);
}

TEST_F(PoolTest, PixelFormatsAndWraps) {
  TVantrelBitmapPoolEntry* E = FPool->Add();
  // An empty picture takes every format anew.
  E->SetPixelFormat(TVantrelTextureKind::CubeMap, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, true);
  EXPECT_EQ(E->TextureKind(), TVantrelTextureKind::CubeMap);
  EXPECT_TRUE(E->ProtectFormatSettings());
  // A picture made in the same formats keeps everything, the kind too.
  E->Bitmap()->SetSize(2, 2);
  const size_t LUpdates = FSenders.size();
  E->SetPixelFormat(TVantrelTextureKind::Texture2D, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, false);
  EXPECT_EQ(E->TextureKind(), TVantrelTextureKind::CubeMap);
  EXPECT_EQ(FSenders.size(), LUpdates);

  struct TCase {
    TVantrelTextureKind Kind;
    bool OneWrapSetsR, ThreeWrapsSetR;
  };
  for (const TCase& C : {TCase{TVantrelTextureKind::Array2D, true, false}, TCase{TVantrelTextureKind::Texture3D, true, true},
                         TCase{TVantrelTextureKind::Texture2D, false, false}, TCase{TVantrelTextureKind::CubeMap, false, false}}) {
    TVantrelBitmapPoolEntry* W = FPool->Add();
    W->SetTextureKind(C.Kind);
    W->Bitmap()->SetWrapR(TVantrelTextureWrap::Clamp);
    W->SetTextureWrapping(TVantrelTextureWrap::Repeated);
    EXPECT_EQ(W->Bitmap()->WrapR() == TVantrelTextureWrap::Repeated, C.OneWrapSetsR) << int(C.Kind);
    W->Bitmap()->SetWrapR(TVantrelTextureWrap::Clamp);
    W->SetTextureWrapping(TVantrelTextureWrap::MirroredRepeat, TVantrelTextureWrap::MirroredRepeat,
                          TVantrelTextureWrap::MirroredRepeat);
    EXPECT_EQ(W->Bitmap()->WrapR() == TVantrelTextureWrap::MirroredRepeat, C.ThreeWrapsSetR) << int(C.Kind);
    EXPECT_EQ(W->WrapR(), TVantrelTextureWrap::MirroredRepeat);
    EXPECT_EQ(W->Bitmap()->WrapS(), TVantrelTextureWrap::MirroredRepeat);
  }
}

TEST_F(PoolTest, AssigningEntries) {
  TVantrelBitmapPoolEntry* E = FPool->Add();
  E->SetDisplayName("NormalMapTexture");
  E->SetTiling(TPointF(3, 4));
  E->SetIsDynamic(true);
  E->SetBorderColor(0xFF0000FF);
  E->Bitmap()->SetSize(2, 2);
  TObjectPtr<TVantrelTexturePool> LTextures(
      New<TVantrelTexturePool>(static_cast<TPersistent*>(nullptr), TVantrelTexturePoolEntry::ClassInfo()));
  TVantrelTexturePoolEntry* T = LTextures->Add();
  T->Assign(E);
  EXPECT_EQ(T->DisplayName(), "NormalMapTexture");
  EXPECT_EQ(T->Tiling().Y, 4.0f);
  EXPECT_TRUE(T->IsDynamic());
  EXPECT_EQ(T->GetBorderColor(), TAlphaColor(0xFF0000FF));
  EXPECT_EQ(T->Texture(), E->Bitmap()->ExistingTexture());
  EXPECT_EQ(LTextures->IndexOfTexture(T->Texture()), 0);
  EXPECT_EQ(LTextures->IndexOfTexture(nullptr), -1);
  // Entry to entry of the same pool kind; a copy of the picture, not the picture.
  TVantrelBitmapPoolEntry* F = FPool->Add();
  F->Assign(E);
  EXPECT_EQ(F->DisplayName(), "NormalMapTexture");
  EXPECT_EQ(F->Bitmap()->Width(), 2);
  EXPECT_NE(F->Bitmap(), E->Bitmap());
  // Anything else is refused.
  EXPECT_THROW(T->Assign(FPool.get()), Exception);
}

TEST_F(PoolTest, TheInternalFormatBringsACompatibleFormat) {
  TVantrelBitmapPoolEntry* E = FPool->Add();
  E->SetFormat(TPixelFormatEx::BGRA);
  E->SetInternalFormat(TPixelFormatEx::RGBA8);
  EXPECT_EQ(E->Format(), TPixelFormatExHelper::CompatibleFormat(TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA));
}

// The texture entry publishes its texture and the bitmap pool its update event, so that
// property access by name (duplication, animation, streaming) reaches them.
TEST_F(PoolTest, TheTextureAndTheUpdateEventArePublished) {
  TObjectPtr<TVantrelTexturePool> LTextures(
      New<TVantrelTexturePool>(static_cast<TPersistent*>(nullptr), TVantrelTexturePoolEntry::ClassInfo()));
  TVantrelTexturePoolEntry* T = LTextures->Add();
  const TPropertyInfo* LTexture = T->ClassType()->FindProperty("Texture");
  ASSERT_NE(LTexture, nullptr);
  TObjectPtr<TTexture> LGPU(New<TTexture>());
  LTexture->SetValue(*T, TValue::From(LGPU.get()));
  EXPECT_EQ(T->Texture(), LGPU.get());
  EXPECT_EQ(LTexture->GetValue(*T).AsObject(), LGPU.get());

  const TPropertyInfo* LOnUpdate = FPool->ClassType()->FindProperty("OnUpdate");
  ASSERT_NE(LOnUpdate, nullptr);
  EXPECT_EQ(LOnUpdate->PropType()->Kind(), TTypeKind::tkMethod);
  FPool->Add();
  ASSERT_EQ(FSenders.size(), 1u);
  // Cleared by name, the pool takes its changes silently.
  LOnUpdate->SetValue(*FPool, TValue());
  EXPECT_FALSE(FPool->OnUpdate);
  FPool->Add();
  EXPECT_EQ(FSenders.size(), 1u);
}

// ---- the material's side ------------------------------------------------------------------

using TexturePoolTest = testing::MaterialTest;

TEST_F(TexturePoolTest, TheTexturePoolMirrorsTheBitmapPoolAndLetsGoOfGoneTextures) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  S->SetUseTexture0(true);
  S->SetShadows(true);
  TVantrelTexturePool* T = S->DefaultMaterial()->Textures();
  ASSERT_EQ(T->Count(), S->Bitmaps()->Count());
  for (int I = 0; I < T->Count(); ++I) {
    EXPECT_EQ(T->Items(I)->DisplayName(), S->Bitmaps()->Items(I)->DisplayName());
    EXPECT_EQ(T->Items(I)->Texture(), S->Bitmaps()->Items(I)->Bitmap()->ExistingTexture());
  }
  // An entry freed behind the source's back takes its texture entry with it.
  TTexture* LGone = S->Bitmaps()->Items(0)->Bitmap()->ExistingTexture();
  ASSERT_NE(LGone, nullptr);
  S->Bitmaps()->Delete(0);
  EXPECT_EQ(T->IndexOfTexture(LGone), -1);
  EXPECT_EQ(T->Count(), S->Bitmaps()->Count());
  // A new picture (a change of the entry) gives the entry a new texture.
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(4, 4));
  S->SetUseTexture0(true);
  TVantrelBitmapPoolEntry* E = S->FindBitmapEntryByName("Texture0");
  E->SetBitmap(LPicture.get());
  TVantrelTexturePoolEntry* LEntry = S->DefaultMaterial()->FindTexturePoolEntryByName("Texture0");
  ASSERT_NE(LEntry, nullptr);
  EXPECT_EQ(LEntry->Texture(), E->Bitmap()->ExistingTexture());
  EXPECT_EQ(LEntry->Texture()->Width(), 4);
  // Clearing the pool leaves no texture entry behind.
  S->Bitmaps()->Clear();
  EXPECT_EQ(T->Count(), 0);
}

}  // namespace
}  // namespace vantrel
