// Texture assets of model definitions, the pictures textures hand out, the bitmap
// cache, and uniform-buffer entries as typed property values.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/defs/def_types.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

// A bitmap whose texture takes wrap modes, as the rendering context's texture bitmap does.
class TWrapBitmap : public TBitmap, public ITextureBitmapWraps {
 public:
  // Records the three wrap modes in S, T, R order, so a test can compare what the texture passed.
  void SetTextureWraps(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT, TVantrelTextureWrap AWrapR) override {
    Wraps = {AWrapS, AWrapT, AWrapR};
  }
  // Empty until SetTextureWraps runs.
  std::vector<TVantrelTextureWrap> Wraps;
};

// A texture asset as the assets manager keeps one: names, flags, a picture loaded on
// first request (here: a 2x2 test picture for any file), and its JSON object.
class TTestTextureAsset : public TObject, public ITextureAsset {
 public:
  // Alive counts live instances; the fixture resets it in SetUp and expects zero in TearDown, so
  // every asset made in a test must be freed by its end.
  TTestTextureAsset() { ++Alive; }
  ~TTestTextureAsset() override { --Alive; }
  static inline int Alive = 0;

  std::string Filename() const override { return FFilename; }
  std::string OriginalFilename() const override { return FOriginal; }
  bool IsStandalone() const override { return FStandalone; }
  void SetIsStandalone(bool AValue) override { FStandalone = AValue; }
  bool Cached() const override { return FCached; }
  // The picture is made on the first request as a TWrapBitmap. It is painted only when the asset
  // has an original name and NoPicture is false; otherwise it stays empty, which texture lookups
  // treat as not yet loaded.
  TBitmap* Bitmap() override {
    if (!FBitmap) {
      FBitmap.reset(New<TWrapBitmap>());
      if (!FOriginal.empty() && !NoPicture) PaintTestPicture(FBitmap.get());
    }
    return FBitmap.get();
  }
  TTextureBitmapOrientation& BitmapOrientation() override { return FOrientation; }
  // Takes ownership of ABitmap, marks the asset cached and standalone, and clears its orientation.
  // An empty name throws first, so the asset does not take the bitmap.
  void ImportFromCachedBitmap(const std::string& AFilename, TBitmap* ABitmap) override {
    if (AFilename.empty()) throw Exception("AssetsManager.TextureAsset - filename empty");
    SetNames(AFilename);
    FCached = true;
    FStandalone = true;
    FBitmap.reset(ABitmap);
    FOrientation = {};
  }
  // ImportedBy records which import ran and with which path: "file:" here, and "stream:" or
  // "deferred:" below depending on whether a stream was passed.
  void ImportFromFile(const std::string& AFilename) override {
    SetNames(AFilename);
    ImportedBy = "file:" + AFilename;
  }
  void ImportFromStream(const std::string& AFilename, TStream* AStream) override {
    if (AFilename.empty()) throw Exception("AssetsManager.TextureAsset - filename empty");
    SetNames(AFilename);
    ImportedBy = std::string(AStream ? "stream:" : "deferred:") + AFilename;
  }
  // Writes the type, the GUID and the URL-encoded original name, so the read side can recreate the
  // asset by Id and name.
  std::unique_ptr<TJSONObject> ToJSON() const override {
    auto LResult = std::make_unique<TJSONObject>();
    LResult->AddPair("Type", "Vantrel.AssetsManager.TVantrelTextureAsset");
    LResult->AddPair("Id", Id.ToString());
    LResult->AddPair("OriginalFilename", TURLEncoding::Encode(FOriginal));
    return LResult;
  }
  // A missing Id keeps the current GUID; the original name is URL-decoded and also sets the bare
  // file name.
  void FromJSON(const TJSONObject* AValue) override {
    Id = TCustomDef::ReadJSONGUID(AValue, "Id", Id);
    SetNames(TURLEncoding::Decode(TCustomDef::ReadJSONString(AValue, "OriginalFilename", "")));
  }

  // Corners: top-left red, top-right green, bottom-left blue, bottom-right white.
  static void PaintTestPicture(TBitmap* ABitmap) {
    ABitmap->SetSize(2, 2);
    ABitmap->SetPixel(0, 0, 0xFFFF0000);
    ABitmap->SetPixel(1, 0, 0xFF00FF00);
    ABitmap->SetPixel(0, 1, 0xFF0000FF);
    ABitmap->SetPixel(1, 1, 0xFFFFFFFF);
  }
  // Filename is the last element of the original path as ExtractFileName gives it.
  void SetNames(const std::string& AOriginal) {
    FOriginal = AOriginal;
    FFilename = ExtractFileName(AOriginal);
  }

  // Every asset gets a fresh GUID, which package lookups and round trips match on.
  TGUID Id = TGUID::NewGuid();
  std::string ImportedBy;
  // When set, Bitmap() leaves the picture empty.
  bool NoPicture = false;

 private:
  std::string FFilename, FOriginal;
  bool FStandalone = false;
  bool FCached = false;
  TObjectPtr<TBitmap> FBitmap;
  TTextureBitmapOrientation FOrientation;
};

// A package with one texture group (owner assets are not modelled: the tests pass none).
class TTestPackage : public TObject {
 public:
  TTestPackage() = default;
  // The package holds the new asset; its name is set, its Id stays the fresh GUID.
  TTestTextureAsset* Add(const std::string& AFilename) {
    Textures.emplace_back(new TTestTextureAsset());
    Textures.back()->SetNames(AFilename);
    return Textures.back().get();
  }
  // Owning pointers: removing an entry frees its asset.
  std::vector<TObjectPtr<TTestTextureAsset>> Textures;
  // When false, AddEmptyAsset refuses to add and returns null.
  bool HasTextureGroup = true;
};

// The asset service a model calls to create assets, find package assets by Id, and add empty ones;
// the fixture installs it as the current service.
class TTestAssetService : public TTextureAssetService {
 public:
  TObject* CreateTextureAsset() override { return new TTestTextureAsset(); }
  // The package is taken to be a TTestPackage. The lookup compares GUIDs only and returns null
  // when none matches.
  TObject* GetOwnerAssetFromId(TObject* APackage, TObject*, int AGroup, const TGUID& AId) override {
    EXPECT_EQ(AGroup, TextureGroup);
    for (auto& LAsset : static_cast<TTestPackage*>(APackage)->Textures)
      if (LAsset->Id == AId) return LAsset.get();
    return nullptr;
  }
  // Appends a nameless asset with the requested GUID, unless the package has no texture group.
  TObject* AddEmptyAsset(TObject* APackage, TObject*, int, const TGUID& AId) override {
    auto* LPackage = static_cast<TTestPackage*>(APackage);
    if (!LPackage->HasTextureGroup) return nullptr;
    TTestTextureAsset* LAsset = LPackage->Add("");
    LAsset->Id = AId;
    return LAsset;
  }
};

class TextureAssets : public ::testing::Test {
 protected:
  // The previous current service is saved so TearDown can restore it even when a test sets Current
  // to null.
  void SetUp() override {
    FSaved = TTextureAssetService::Current;
    TTextureAssetService::Current = &FService;
    TTestTextureAsset::Alive = 0;
  }
  // Restored before the Alive check, so a failing count does not leave the test service installed.
  void TearDown() override {
    TTextureAssetService::Current = FSaved;
    EXPECT_EQ(TTestTextureAsset::Alive, 0) << "every standalone asset dies with its model";
  }
  // Standalone by default, so the model that registers the asset also frees it.
  static TTestTextureAsset* NewAsset(const std::string& AOriginal, bool AStandalone = true) {
    auto* LAsset = new TTestTextureAsset();
    LAsset->SetNames(AOriginal);
    LAsset->SetIsStandalone(AStandalone);
    return LAsset;
  }
  // The model written and read back; its file name (stored with it) locates its files.
  static std::unique_ptr<TModelDef> RoundTrip(TModelDef& AModel, const std::string& AFilename,
                                               TObject* APackage = nullptr) {
    // The file name is set before writing so it is stored in the text; reading then resolves
    // relative asset names against it.
    AModel.Filename = AFilename;
    const std::string LText = AModel.ToJSON()->ToString();
    auto LValue = TJSONObject::ParseJSONValue(LText, true);
    auto LResult = std::make_unique<TModelDef>(nullptr, APackage);
    LResult->FromJSON(&LValue->AsType<TJSONObject>());
    return LResult;
  }
  // Null when the texture has no asset or its asset is not a test asset.
  static TTestTextureAsset* AssetOf(const TTextureDef* ATexture) {
    return dynamic_cast<TTestTextureAsset*>(ATexture->AssetRef());
  }

  TTestAssetService FService;
  TTextureAssetService* FSaved = nullptr;
};

TEST_F(TextureAssets, LookupsBySameObjectOriginalAndBareName) {
  TModelDef LModel;
  TTestTextureAsset* LWood = NewAsset("C:\\assets\\wood.png");
  TTestTextureAsset* LStone = NewAsset("/data/stone.png");
  // Registering the same object a second time adds nothing, so the list holds two assets.
  LModel.RegisterTextureAsset(LWood);
  LModel.RegisterTextureAsset(LStone);
  LModel.RegisterTextureAsset(LWood);
  ASSERT_EQ(LModel.TextureAssets().size(), 2u);

  // Stack objects compared by name only; their constructors and destructors keep Alive balanced
  // within the test.
  TTestTextureAsset LSameOriginal, LSlashes, LBareOnly, LOther, LNameless;
  LSameOriginal.SetNames("/data/stone.png");
  LSlashes.SetNames("C:/assets//wood.png");
  LBareOnly.SetNames("textures\\wood.png");
  LOther.SetNames("/data/grass.png");
  struct TCase {
    const char* What;
    TObject* Asset;
    bool Exists;
    TObject* Found;
  };
  // Lookup tries the object itself first, then the original name with path delimiters and doubled
  // separators made equal, then the bare file name in any folder. An asset with no names, or a
  // null pointer, finds nothing.
  const TCase LCases[] = {
      {"same object", LWood, true, LWood},
      {"same original name", &LSameOriginal, true, LStone},
      {"original name with other delimiters", &LSlashes, true, LWood},
      {"same bare name in another folder", &LBareOnly, true, LWood},
      {"other name", &LOther, false, nullptr},
      {"no names", &LNameless, false, nullptr},
      {"null", nullptr, false, nullptr},
  };
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(LModel.TryGetTextureAsset(C.Asset), C.Found);
    EXPECT_EQ(LModel.TextureAssetExists(C.Asset), C.Exists);
  }

  // Anything but a texture asset is refused by registration and found by no lookup.
  TTestPackage LNotAnAsset;
  // An object that is not a texture asset is neither found nor reported as present.
  EXPECT_FALSE(LModel.TextureAssetExists(&LNotAnAsset));
  EXPECT_EQ(LModel.TryGetTextureAsset(&LNotAnAsset), nullptr);
  EXPECT_THROW(LModel.RegisterTextureAsset(&LNotAnAsset), EInvalidCast);
  // Registering null is ignored without an error, and the list keeps its size.
  LModel.RegisterTextureAsset(nullptr);
  EXPECT_EQ(LModel.TextureAssets().size(), 2u);
}

TEST_F(TextureAssets, StandaloneAssetsDieWithTheModelPackageAssetsStay) {
  TTestPackage LPackage;
  // The package owns this asset and it is not standalone, so the model must not free it.
  TTestTextureAsset* LShared = LPackage.Add("/p/shared.png");
  {
    TModelDef LModel(nullptr, &LPackage);
    auto* LMaterial = new TMaterialDef(&LModel, "m");
    // The material's constructor with the model as owner lets the model free it; textures point at
    // assets without the model owning package ones.
    LMaterial->AddTexture(TColorChannelDef::Diffuse, LShared, false);
    // A texture handing its own asset over, and a second one of the same file: the
    // second is not listed, but is still freed with the model.
    TTextureDef* LOwn = LMaterial->AddTexture(TColorChannelDef::Normal, nullptr, false);
    // IsAssetOwner is set before SetAssetRef so that the setter treats the new asset as owned.
    LOwn->IsAssetOwner = true;
    LOwn->SetAssetRef(NewAsset("/p/normal.png", false));
    EXPECT_TRUE(AssetOf(LOwn)->IsStandalone()) << "the setter marks an owned asset standalone";
    // Same file name as the previous owned asset, so registration finds the first and does not
    // list this one.
    TTextureDef* LDuplicate = LMaterial->AddTexture(TColorChannelDef::Specular, nullptr, false);
    LDuplicate->IsAssetOwner = true;
    LDuplicate->SetAssetRef(NewAsset("/p/normal.png", false));
    EXPECT_EQ(LModel.TextureAssets().size(), 2u);
    // Three live assets: the package's, plus both owned ones, of which the model lists only the
    // first.
    EXPECT_EQ(TTestTextureAsset::Alive, 3);
  }
  // Leaving the block frees the model and with it both owned assets; the package asset is left
  // unchanged.
  EXPECT_EQ(TTestTextureAsset::Alive, 1) << "only the package's asset is left";
  EXPECT_FALSE(LShared->IsStandalone());

  TModelDef LModel;
  LModel.RegisterTextureAsset(NewAsset("/a.png"));
  // After ClearTextureAssets the list is empty, and the next registration builds it again.
  LModel.ClearTextureAssets();
  EXPECT_TRUE(LModel.TextureAssets().empty());
  LModel.RegisterTextureAsset(NewAsset("/b.png"));
  EXPECT_EQ(LModel.TextureAssets().size(), 1u) << "the list is made again after clearing";
}

TEST_F(TextureAssets, StandaloneAssetsResolveBesideTheModelAndAreShared) {
  TModelDef LModel;
  auto* LMaterial = new TMaterialDef(&LModel, "m");
  // The relative name is kept as given and resolved against the model's file name only when the
  // model is read.
  TTestTextureAsset* LWood = NewAsset("tex/wood.png");
  LMaterial->AddTexture(TColorChannelDef::Diffuse, LWood, true);
  // A second texture of the same file with an asset of its own, and an absolute path.
  TTestTextureAsset* LAgain = NewAsset("tex/wood.png");
  TTestTextureAsset* LAbsolute = NewAsset("/srv/stone.png");
  LMaterial->AddTexture(TColorChannelDef::Ambient, LAgain, true);
  LMaterial->AddTexture(TColorChannelDef::Normal, LAbsolute, true);

  // No package is passed, so the read model creates its own assets through the service.
  const auto LRead = RoundTrip(LModel, "/models/robot.v3d");
  const TMaterialDef* LReadMaterial = LRead->FindMaterialById("m");
  ASSERT_NE(LReadMaterial, nullptr);
  const auto& LTextures = *LReadMaterial->Textures();
  ASSERT_EQ(LTextures.Count(), 3);
  TTestTextureAsset* LFirst = AssetOf(LTextures.Items(0));
  ASSERT_NE(LFirst, nullptr);
  // A new asset that keeps the GUID written with the original.
  EXPECT_NE(LFirst, LWood) << "a model without package makes its own assets";
  EXPECT_EQ(LFirst->Id, LWood->Id);
  EXPECT_TRUE(LTextures.Items(0)->IsAssetOwner);
  EXPECT_TRUE(LFirst->IsStandalone());
  // "tex/wood.png" joined to the folder of "/models/robot.v3d" gives "/models/tex/wood.png".
  // "deferred:" shows ImportFromStream ran without a stream.
  EXPECT_EQ(LFirst->ImportedBy, "deferred:/models/tex/wood.png") << "relative names sit beside the model";
  // The second wood texture finds the first read asset by name, so it shares it and does not own
  // it.
  EXPECT_EQ(AssetOf(LTextures.Items(1)), LFirst) << "the same file shares one asset";
  EXPECT_FALSE(LTextures.Items(1)->IsAssetOwner);
  EXPECT_EQ(AssetOf(LTextures.Items(2))->ImportedBy, "deferred:/srv/stone.png");
  EXPECT_EQ(LRead->TextureAssets().size(), 2u);
  // Five live assets: the three held by the source model and the two the read model made, one for
  // both wood textures and one for stone.
  EXPECT_EQ(TTestTextureAsset::Alive, 5);

  // Written again, the texture carries its asset's own object.
  const auto LJSON = LTextures.Items(0)->ToJSON();
  const auto& LAsset = LJSON->GetValue("Asset")->AsType<TJSONObject>();
  EXPECT_EQ(LAsset.GetValue("Id")->Value(), LWood->Id.ToString());
  EXPECT_EQ(LAsset.GetValue("OriginalFilename")->Value(), TURLEncoding::Encode("/models/tex/wood.png"));
}

TEST_F(TextureAssets, PackageAssetsAreFoundOrAddedAndLoadedFromTheModelFolder) {
  testing::TempDir LDir;
  // A real file named bark.png sits in the temporary folder, which the read below uses as the
  // model's folder.
  std::ofstream((LDir / "bark.png").string()) << "x";
  TTestPackage LPackage;
  TTestTextureAsset* LKnown = LPackage.Add("/p/known.png");
  TModelDef LSource;
  auto* LMaterial = new TMaterialDef(&LSource, "m");
  // A package asset, written by GUID so the read finds it in the same package.
  LMaterial->AddTexture(TColorChannelDef::Diffuse, LKnown, false);
  TTestTextureAsset* LElsewhere = NewAsset("C:\\old\\place\\bark.png");
  // A standalone asset whose recorded path holds no file; only its bare name exists beside the
  // model.
  LMaterial->AddTexture(TColorChannelDef::Normal, LElsewhere, true);
  const TGUID LElsewhereId = LElsewhere->Id;
  {
    // Reading with the package makes assets package members, found or added there, instead of
    // standalone ones.
    const auto LRead = RoundTrip(LSource, (LDir / "model.v3d").string(), &LPackage);
    const auto& LTextures = *LRead->FindMaterialById("m")->Textures();
    EXPECT_EQ(AssetOf(LTextures.Items(0)), LKnown) << "found in the package by its identifier";
    TTestTextureAsset* LAdded = AssetOf(LTextures.Items(1));
    ASSERT_EQ(LPackage.Textures.size(), 2u);
    EXPECT_EQ(LAdded, LPackage.Textures[1].get()) << "added to the package's texture group";
    EXPECT_EQ(LAdded->Id, LElsewhereId);
    // The recorded path has no file, but the model's folder has bark.png, so the asset is imported
    // by file from there.
    EXPECT_EQ(LAdded->ImportedBy, "file:" + (LDir / "bark.png").string()) << "a missing file is looked for beside the model";
    EXPECT_FALSE(LAdded->IsStandalone());
  }
  // Freeing the read model left both package assets in place.
  EXPECT_EQ(LPackage.Textures.size(), 2u) << "the model frees no package asset";

  // A missing file everywhere is only recorded, to load on first request.
  LElsewhere->SetNames("/nowhere/gone.png");
  // Popping frees the added asset, so the next read cannot find the GUID and must add an asset
  // again.
  LPackage.Textures.pop_back();
  {
    const auto LRead = RoundTrip(LSource, (LDir / "model.v3d").string(), &LPackage);
    EXPECT_EQ(AssetOf(LRead->FindMaterialById("m")->Textures()->Items(1))->ImportedBy,
              "deferred:" + (LDir / "gone.png").string());
  }
  // This drops the asset the second read added, leaving only the known one; with no texture group,
  // AddEmptyAsset returns null and the read fails.
  LPackage.Textures.pop_back();
  LPackage.HasTextureGroup = false;
  try {
    // The file name has no folder; the error comes before any file lookup matters.
    RoundTrip(LSource, "model.v3d", &LPackage);
    ADD_FAILURE() << "a package without texture group cannot take the asset";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to load asset " + LElsewhereId.ToString() +
                               " - the package has no texture assets group");
  }
}

TEST_F(TextureAssets, WithoutAssetsManagerOrModelTheAssetObjectIsKept) {
  // The asset object carries an unknown "Extra" member, which shows whether it is kept word for
  // word.
  const char* LTexture = R"({"Type": "Vantrel.DefTypes.TTextureDef", "Id": "t",
      "Asset": {"Type": "TVantrelTextureAsset", "Id": "{00000000-0000-0000-0000-000000000001}", "Extra": [1]}})";
  const auto LValue = TJSONObject::ParseJSONValue(LTexture, true);
  const auto& LObject = LValue->AsType<TJSONObject>();
  const std::string LAssetText = LObject.GetValue("Asset")->ToString();

  TMaterialDef LLoose;  // a material outside any model
  TTextureDef LOutside(&LLoose);
  // With no model and a material outside any model, no asset is made and the JSON object is kept
  // as read.
  LOutside.FromJSON(nullptr, &LObject);
  EXPECT_EQ(LOutside.AssetRef(), nullptr);
  EXPECT_EQ(LOutside.ToJSON()->GetValue("Asset")->ToString(), LAssetText);

  // With no current service, reading inside a model also keeps the object as read.
  TTextureAssetService::Current = nullptr;
  TModelDef LModel;
  TTextureDef LNoManager(new TMaterialDef(&LModel, "m"));
  LNoManager.FromJSON(&LModel, &LObject);
  EXPECT_EQ(LNoManager.ToJSON()->GetValue("Asset")->ToString(), LAssetText);

  // The identifier must be a GUID.
  TTextureAssetService::Current = &FService;
  TTextureDef LBadId(&LLoose);
  // An Id that is not a GUID fails conversion while the asset is read.
  const auto LBad = TJSONObject::ParseJSONValue(R"({"Asset": {"Type": "TVantrelTextureAsset", "Id": "x"}})", true);
  EXPECT_THROW(LBadId.FromJSON(nullptr, &LBad->AsType<TJSONObject>()), EConvertError);
  // A texture without a material cannot reach a package and throws with this message.
  TTextureDef LNoMaterial;
  try {
    LNoMaterial.FromJSON(nullptr, &LObject);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to get package - material of TTextureDef not assigned");
  }
}

// The picture's corner colours, row by row.
std::vector<TAlphaColor> Corners(const TBitmap* ABitmap) {
  // Order: top-left, top-right, bottom-left, bottom-right.
  return {ABitmap->GetPixel(0, 0), ABitmap->GetPixel(1, 0), ABitmap->GetPixel(0, 1), ABitmap->GetPixel(1, 1)};
}
// CLoaded is the painted test picture. CVertical has its rows swapped and CHorizontal its columns
// swapped, so a comparison shows which flip was applied.
const std::vector<TAlphaColor> CLoaded{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
const std::vector<TAlphaColor> CVertical{0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00};
const std::vector<TAlphaColor> CHorizontal{0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF0000FF};

TEST_F(TextureAssets, BitmapInstancesKeepEveryTexturesOrientation) {
  TModelDef LModel;
  auto* LMaterial = new TMaterialDef(&LModel, "m");
  TTestTextureAsset* LAsset = NewAsset("/t/wood.png");
  // FlipState shows this texture has vertical flipping; the sampler's S wrap is set before the
  // picture is requested so the wraps reach the bitmap.
  TTextureDef* LFlipped = LMaterial->AddTexture(TColorChannelDef::Diffuse, LAsset, true);
  LFlipped->Sampler().WrapS = TVantrelTextureWrap::Repeated;
  TTextureDef* LPlain = LMaterial->AddTexture(TColorChannelDef::Normal, LAsset, false);
  LPlain->Flipping = {};
  TTextureDef* LMirrored = LMaterial->AddTexture(TColorChannelDef::Specular, LAsset, false);
  LMirrored->Flipping = {TTextureFlipping::Horizontal};

  // Only the first texture may turn the shared asset picture in place; asking again leaves it as
  // it is.
  TBitmap* LShared = LFlipped->GetAssetBitmapInstance(false);
  EXPECT_EQ(LShared, LAsset->Bitmap()) << "the first texture turns the shared picture";
  EXPECT_EQ(Corners(LShared), CVertical);
  EXPECT_EQ(LFlipped->GetAssetBitmapInstance(false), LShared);
  EXPECT_EQ(Corners(LShared), CVertical) << "asking again flips nothing";
  EXPECT_EQ(LFlipped->FlipState(), TTextureFlippings{TTextureFlipping::Vertical});
  // The wraps reach the bitmap in S, T, R order; T and R keep ClampToEdge.
  EXPECT_EQ(static_cast<TWrapBitmap*>(LShared)->Wraps,
            (std::vector{TVantrelTextureWrap::Repeated, TVantrelTextureWrap::ClampToEdge,
                         TVantrelTextureWrap::ClampToEdge}));

  // Other orientations get pictures of their own; the shared one stays as it was.
  TBitmap* LPlainPicture = LPlain->GetAssetBitmapInstance(false);
  TBitmap* LMirroredPicture = LMirrored->GetAssetBitmapInstance(false);
  EXPECT_NE(LPlainPicture, LShared);
  EXPECT_EQ(Corners(LPlainPicture), CLoaded);
  EXPECT_EQ(Corners(LMirroredPicture), CHorizontal);
  EXPECT_EQ(LPlain->GetAssetBitmapInstance(false), LPlainPicture);
  EXPECT_EQ(Corners(LShared), CVertical);

  // A clone belongs to the caller and is the shared picture as it stands.
  TObjectPtr<TBitmap> LClone(LPlain->GetAssetBitmapInstance(true));
  EXPECT_NE(LClone.get(), LShared);
  EXPECT_NE(dynamic_cast<TTextureBitmap*>(LClone.get()), nullptr);
  EXPECT_EQ(Corners(LClone.get()), CVertical);

  // A texture without an asset has no picture and returns null without an error.
  TTextureDef LNone;
  EXPECT_EQ(LNone.GetAssetBitmapInstance(false), nullptr);
  TTestTextureAsset* LUnloaded = NewAsset("/t/late.png");
  // The asset keeps an empty picture, which counts as not yet loaded, so asking for an instance
  // throws.
  LUnloaded->NoPicture = true;
  TTextureDef* LLate = LMaterial->AddTexture(TColorChannelDef::AO, LUnloaded, true);
  try {
    LLate->GetAssetBitmapInstance(false);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(),
              "failed to request bitmap instance of texture asset - texture was not loaded physically yet");
  }
}

TEST_F(TextureAssets, CachedStandalonePicturesAreAlwaysCopied) {
  TModelDef LModel;
  auto* LMaterial = new TMaterialDef(&LModel, "m");
  TObjectPtr<TBitmap> LPicture(New<TBitmap>());
  TTestTextureAsset::PaintTestPicture(LPicture.get());
  auto* LAsset = new TTestTextureAsset();
  // The asset takes over the bitmap, so release hands ownership from the test pointer to the
  // asset.
  LAsset->ImportFromCachedBitmap("/c/cached.png", LPicture.release());
  TTextureDef* LTexture = LMaterial->AddTexture(TColorChannelDef::Diffuse, LAsset, true);
  // For a cached asset the texture always makes its own copy and keeps it, and returns the same
  // copy when asked again.
  TBitmap* LKept = LTexture->GetAssetBitmapInstance(false);
  EXPECT_NE(LKept, LAsset->Bitmap()) << "the texture keeps a copy; the caller frees nothing";
  EXPECT_EQ(LTexture->GetAssetBitmapInstance(false), LKept);
  // Although this texture was added like the flipped one above, its copy keeps the loaded
  // orientation and the asset's picture is not turned.
  EXPECT_EQ(Corners(LKept), CLoaded) << "no flips on a copy";
  EXPECT_EQ(Corners(LAsset->Bitmap()), CLoaded);
}

TEST_F(TextureAssets, BitmapCacheEntriesOwnOrReferTheirPictures) {
  // The cache is built with the entry class it creates on Add.
  TObjectPtr<TVantrelBitmapCache> LCache(New<TVantrelBitmapCache>(nullptr, TVantrelBitmapCacheEntry::ClassInfo()));
  TObjectPtr<TBitmap> LSource(New<TBitmap>());
  TTestTextureAsset::PaintTestPicture(LSource.get());

  // A new entry owns its picture, so SetBitmap copies the source instead of keeping the pointer.
  TVantrelBitmapCacheEntry* LOwn = LCache->Add();
  LOwn->SetFilename("C:\\assets\\wood.png");
  EXPECT_FALSE(LOwn->IsOnlyRef());
  LOwn->SetBitmap(LSource.get());
  EXPECT_NE(LOwn->Bitmap(), LSource.get());
  EXPECT_EQ(Corners(LOwn->Bitmap()), CLoaded) << "the picture is copied";

  TVantrelBitmapCacheEntry* LRef = LCache->Add();
  // A reference entry keeps the caller's pointer and does not own it.
  LRef->SetBitmapReference("/other/wood.png", LSource.get());
  EXPECT_EQ(LRef->Bitmap(), LSource.get());
  TObjectPtr<TBitmap> LEmpty(New<TBitmap>());
  // SetBitmap on a reference is ignored, so the caller's picture stays as painted.
  LRef->SetBitmap(LEmpty.get());
  EXPECT_EQ(Corners(LSource.get()), CLoaded) << "a reference ignores new pictures";

  // Lookup first matches the whole name, then the first entry whose last path element matches
  // across both delimiter styles. A different extension finds nothing.
  EXPECT_EQ(LCache->FindBitmap("/other/wood.png"), LRef) << "an exact name first";
  EXPECT_EQ(LCache->FindBitmap("textures\\wood.png"), LOwn) << "then the first of the same last element";
  EXPECT_EQ(LCache->FindBitmap("wood.jpg"), nullptr);

  TVantrelBitmapCacheEntry* LCopy = LCache->Add();
  // Assign copies the picture but not the file name. Assigning from something that is not a cache
  // entry throws EConvertError.
  LCopy->Assign(LOwn);
  EXPECT_EQ(Corners(LCopy->Bitmap()), CLoaded);
  EXPECT_EQ(LCopy->Filename(), "");
  EXPECT_THROW(LCopy->Assign(LSource.get()), EConvertError);

  // Freeing the cache frees owned pictures only; the source picture still reads correctly
  // afterwards.
  LCache.reset();
  EXPECT_EQ(Corners(LSource.get()), CLoaded) << "freeing the cache leaves referred pictures alone";
}

TEST_F(TextureAssets, PicturesSurviveAReloadThroughTheBitmapCache) {
  TObjectPtr<TVantrelBitmapCache> LCache(New<TVantrelBitmapCache>(nullptr, TVantrelBitmapCacheEntry::ClassInfo()));
  auto LOld = std::make_unique<TModelDef>();
  LOld->RegisterTextureAsset(NewAsset("/t/a.png"));
  LOld->RegisterTextureAsset(NewAsset("/t/b.png"));
  // One entry per registered asset, in order, each referring to the asset's own picture and named
  // by its original file name.
  LOld->RequestBitmapCache(LCache.get());
  ASSERT_EQ(LCache->Count(), 2);
  EXPECT_EQ(LCache->Items(1)->Filename(), "/t/b.png");
  EXPECT_EQ(LCache->Items(1)->Bitmap(), TextureAssetOf(LOld->TextureAssets()[1])->Bitmap());

  // A picture given to the cache by its user is copied into the new model's asset.
  TVantrelBitmapCacheEntry* LGiven = LCache->Add();
  LGiven->SetFilename("/t/c.png");
  TTestTextureAsset::PaintTestPicture(LGiven->Bitmap());
  TBitmap* LGivenPicture = LGiven->Bitmap();

  TVantrelLoadOptions LOptions("/t/model.v3d", nullptr, nullptr);
  LOptions.BitmapCache = LCache.get();
  auto LNew = std::make_unique<TModelDef>();
  // Each entry becomes a cached standalone asset holding its own copy of the entry's picture, in
  // cache order; the entries keep their reference or owned state.
  LNew->ApplyBitmapCache(LOptions.BitmapCache);
  ASSERT_EQ(LNew->TextureAssets().size(), 3u);
  for (int I = 0; I < 3; ++I) {
    ITextureAsset* LAsset = TextureAssetOf(LNew->TextureAssets()[size_t(I)]);
    EXPECT_TRUE(LAsset->IsStandalone() && LAsset->Cached());
    EXPECT_EQ(LAsset->OriginalFilename(), LCache->Items(I)->Filename());
    // The first two entries still refer to the old model's pictures, and the third still owns its
    // own.
    EXPECT_EQ(LCache->Items(I)->IsOnlyRef(), I < 2) << "every entry keeps what it held";
    EXPECT_NE(LAsset->Bitmap(), LCache->Items(I)->Bitmap()) << "the model has a copy";
  }
  ITextureAsset* LFirst = TextureAssetOf(LNew->TextureAssets()[0]);
  EXPECT_NE(LFirst->Bitmap(), TextureAssetOf(LOld->TextureAssets()[0])->Bitmap())
      << "a picture the old model still owns is copied, never shared by two owners";
  EXPECT_EQ(Corners(TextureAssetOf(LNew->TextureAssets()[2])->Bitmap()), CLoaded);

  // Freeing the old model leaves the new model's copy intact, and freeing the new model leaves the
  // cache's owned picture intact.
  LOld.reset();
  EXPECT_EQ(Corners(LFirst->Bitmap()), CLoaded);
  LNew.reset();
  EXPECT_EQ(Corners(LGivenPicture), CLoaded) << "the cache keeps its picture after the model is gone";
  LCache.reset();

  // A cache entry without a name: the asset refuses it and the entry keeps its picture.
  TObjectPtr<TVantrelBitmapCache> LNameless(
      New<TVantrelBitmapCache>(nullptr, TVantrelBitmapCacheEntry::ClassInfo()));
  // The entry has no file name and owns an empty picture.
  LNameless->Add();
  TModelDef LModel;
  // The asset refuses the empty name and throws. The entry stays an owner of its picture, and no
  // asset is registered.
  EXPECT_THROW(LModel.ApplyBitmapCache(LNameless.get()), Exception);
  EXPECT_FALSE(LNameless->Items(0)->IsOnlyRef());
  EXPECT_TRUE(LModel.TextureAssets().empty());
  // A null cache is ignored by both calls.
  LModel.ApplyBitmapCache(nullptr);
  LModel.RequestBitmapCache(nullptr);
  // Without a current service no asset can be created, so applying a non-empty cache throws.
  TTextureAssetService::Current = nullptr;
  EXPECT_THROW(LModel.ApplyBitmapCache(LNameless.get()), Exception);
}

TEST(Properties, UniformBufferEntriesRoundTrip) {
  TExtensionDef LExtension;
  // Name, data type, layout, array length and value string, in the order the JSON writes them.
  const TUBOUniformDef LUniform{"u_Lights[0].Color", 5, 2, 16, "1.0000 0.5000 0.2500 1.0000"};
  LExtension.Properties().Add("Uniform", TValue::From(LUniform));
  // The record is written as an object tagged with "RecordType" and its members in declaration
  // order.
  const std::string LText = LExtension.ToJSON()->ToString();
  EXPECT_NE(LText.find(R"({"RecordType":"TUBOUniformDef","Name":"u_Lights[0].Color","DataType":5,"Layout":2,)"
                       R"("ArrayLength":16,"ValueAsString":"1.0000 0.5000 0.2500 1.0000"})"),
            std::string::npos)
      << LText;
  TExtensionDef LRead;
  LRead.FromJSON(nullptr, &TJSONObject::ParseJSONValue(LText, true)->AsType<TJSONObject>());
  // The read property equals both the original record and the original property value.
  EXPECT_EQ(LRead.Properties().Items("Uniform").AsType<TUBOUniformDef>(), LUniform);
  EXPECT_EQ(LRead.Properties().Items("Uniform"), LExtension.Properties().Items("Uniform"));

  // Members of another kind stay zero or empty; rounded numbers; no "Value" needed.
  const auto LOther = TJSONObject::ParseJSONValue(
      R"({"RecordType": "TUBOUniformDef", "Name": 3, "DataType": "5", "Layout": 2.5, "ArrayLength": 3.5})", true);
  // Members whose JSON kind does not match fall back to zero or an empty string: the numeric Name
  // and the string DataType. Non-integral numbers round halves to the even neighbour, 2.5 to 2 and
  // 3.5 to 4. A missing member also stays empty.
  const TUBOUniformDef LPartial = TCustomDef::JSONToRttiValue(LOther.get()).AsType<TUBOUniformDef>();
  EXPECT_EQ(LPartial, (TUBOUniformDef{"", 0, 2, 4, ""}));
}

}  // namespace
}  // namespace vantrel
