// The loader registry and the loading pipeline: choosing the loader by extension, the
// package short cut, the thread record, splitting meshes and limiting texture sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "lib/formats/model.h"
#include "model_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/log.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::EnsureModelUnits;
using testing::MakeSampleModel;
using testing::ModelText;

// A stand-in for a second format: counts its reads and hands out sample models.
class TFakeDaeLoader : public TVantrelLoader {
 public:
  // Built once in a function-local static and returned on each call; the parent given is
  // TVantrelLoader's class record.
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TFakeDaeLoader>("TFakeDaeLoader", "Tests", TVantrelLoader::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  using TVantrelLoader::LoadModelDefFromStream;
  // Never reads AStream. Each call counts a read, records the extension the pipeline chose, and
  // returns a fresh sample definition with id "dae-model" whose Filename is the requested path.
  // Tests compare Reads to tell a real load from the package short cut.
  TModelDef* LoadModelDefFromStream(TStream* AStream, const TVantrelLoadOptions& AOptions) override {
    // Holds the thread record for the length of the call;
    // TheThreadRecordKeepsTheLastOptionsButNoLoader shows that afterwards the record keeps these
    // options but its Loader is back to nullptr.
    TThreadLoaderScope LScope(this, AOptions);
    ++Reads;
    LastExt = AOptions.FileInfo.Ext;
    (void)AStream;
    auto LModel = MakeSampleModel(2, "dae-model");
    LModel->Filename = AOptions.FileInfo.PathOrUID;
    // As every format does: a model read for a package is filed there as its model asset.
    auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(AOptions.Package);
    // Without a package, the caller owns the returned definition, as the unique_ptr holders in the
    // tests show.
    if (!LPackage) return LModel.release();
    LModel->SetPackage(LPackage);
    auto* LAsset = dynamic_cast<TVantrelModelAsset*>(AOptions.Asset);
    // An asset passed in the options is reused; otherwise a new one is added to the package's
    // first group under the requested path, where a later load of the same path finds it.
    if (!LAsset)
      LAsset = dynamic_cast<TVantrelModelAsset*>(
          LPackage->GetGroup(0)->AddEmptyAsset(AOptions.FileInfo.PathOrUID, AOptions.FileInfo.StrictFilename));
    // Released before SetModel, so the unique_ptr no longer frees the definition once the asset
    // holds it; the same pointer is returned to the caller.
    TModelDef* LResult = LModel.release();
    LAsset->SetModel(LResult);
    return LResult;
  }
  // This is picked by the model's own extension, not the animation file's: with Filename
  // "hero.DAE", a "walk.v3d" stream still lands here. A null model yields nullptr; otherwise an
  // empty animation named "walk" is added to the model.
  TAnimationDef* LoadAnimationDefFromStream(TModelDef* AModel, TStream*, const std::string& AFileName) override {
    ++AnimationReads;
    LastAnimationFile = AFileName;
    return AModel ? AModel->AddEmptyAnimation("walk") : nullptr;
  }
  // These are the counters and last-seen values the tests compare after each pipeline call; a
  // fresh loader is made for each test, so they start at zero.
  int Reads = 0;
  int AnimationReads = 0;
  std::string LastExt;
  std::string LastAnimationFile;
};

class LoaderTest : public ::testing::Test {
 protected:
  // Each test gets its own fake registered under ".dae", so counts never carry across tests.
  void SetUp() override {
    EnsureModelUnits();
    FDae = New<TFakeDaeLoader>();
    TVantrelLoader::GetLoaderRegistry().Add(".dae", FDae);
  }
  // The registry entry is removed before the loader is freed, so the registry never points at a
  // freed object.
  void TearDown() override {
    TVantrelLoader::GetLoaderRegistry().Remove(".dae");
    FDae->Free();
  }
  // A ".v3d" file (and an empty ".dae" file) with the sample model.
  std::string WriteModel(const std::string& AName) {
    const std::string LFile = (FDir / AName).string();
    auto LModel = MakeSampleModel();
    if (ExtractFileExt(AName) == ".v3d")
      TVantrelV3DExporter::SaveModelDefToFile(LModel.get(), LFile, TVantrelV3DFormat::JSONFormat, {});
    else
      TStringStream("<COLLADA/>").SaveToFile(LFile);
    return LFile;
  }

  TFakeDaeLoader* FDae = nullptr;
  testing::TempDir FDir;
};

// The registry key is the lower-cased extension including its dot: ".DAE" and the result of
// ExtractFileExt match, the bare "dae" does not, and ".v3d" has its own loader registered.
TEST_F(LoaderTest, LoadersAreFoundByLowerCasedExtensionWithItsDot) {
  EXPECT_EQ(TVantrelLoader::GetLoaderByExtension(".DAE"), FDae);
  EXPECT_EQ(TVantrelLoader::GetLoaderByExtension(ExtractFileExt("C.DAE")), FDae);
  EXPECT_EQ(TVantrelLoader::GetLoaderByExtension(".dae"), FDae);
  EXPECT_EQ(TVantrelLoader::GetLoaderByExtension("dae"), nullptr);
  EXPECT_NE(TVantrelLoader::GetLoaderByExtension(".v3d"), nullptr);
}

// The hint names a unit built from the extension text as given: the file name "a.xyz" yields
// ".xyz" and so "Vantrel.xyz.Loader", while the explicit "dae" without a dot finds no loader (see
// the test above) and yields "Vantreldae.Loader". The existing-model and animation paths raise the
// message without the hint.
TEST_F(LoaderTest, UnsupportedFormatsRaiseTheirTexts) {
  TStringStream LStream("x");
  try {
    TVantrelLoader::LoadUndefinedModelDefFromStream(&LStream, nullptr, "a.xyz", "");
    FAIL();
  } catch (const EVantrelLoaderException& E) {
    EXPECT_EQ(E.Message(), "model format not supported: a.xyz - check if unit is included \"Vantrel.xyz.Loader");
  }
  try {
    TVantrelLoader::LoadUndefinedModelDefFromStream(&LStream, nullptr, "a.dae", "dae");
    FAIL();
  } catch (const EVantrelLoaderException& E) {
    EXPECT_EQ(E.Message(), "model format not supported: a.dae - check if unit is included \"Vantreldae.Loader");
  }
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  try {
    TVantrelLoader::LoadUndefinedExistingModelFromStream(LModel.get(), nullptr, &LStream, "b.obj", {});
    FAIL();
  } catch (const EVantrelLoaderException& E) {
    EXPECT_EQ(E.Message(), "model format not supported: b.obj");
  }
  try {
    TVantrelLoader::LoadUndefinedAnimationDefFromFile(nullptr, "walk.fbx");
    FAIL();
  } catch (const EVantrelLoaderException& E) {
    EXPECT_EQ(E.Message(), "model format not supported: walk.fbx");
  }
}

// An existing model loads through the file's own ".dae" loader despite the ".v3d" option, so
// LastExt reads ".dae" and the model shows the fake's "dae-model".
TEST_F(LoaderTest, AnExplicitV3DExtensionGivesWayToTheFileOwnOnlyForExistingModels) {
  const std::string LDae = WriteModel("c.dae");
  TVantrelLoadOptions LOptions(LDae, ".v3d", nullptr, nullptr);
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  TVantrelLoader::LoadUndefinedExistingModelFromFile(LModel.get(), LOptions);
  EXPECT_EQ(FDae->Reads, 1);
  EXPECT_EQ(FDae->LastExt, ".dae");
  EXPECT_EQ(LModel->Def()->Id(), "dae-model");
  // The new-model operation keeps the explicit extension: the ".v3d" reader fails on the
  // COLLADA text.
  EXPECT_THROW(TVantrelLoader::LoadUndefinedModelFromFile(nullptr, LOptions), Exception);
  EXPECT_EQ(FDae->Reads, 1);
}

TEST_F(LoaderTest, AnimationStreamsAreReadByTheModelFormatLoader) {
  auto LModel = MakeSampleModel();
  LModel->Filename = "hero.DAE";
  TStringStream LStream("x");
  TAnimationDef* LAnimation = TVantrelLoader::LoadUndefinedAnimationDefFromStream(LModel.get(), &LStream, "walk.v3d");
  ASSERT_NE(LAnimation, nullptr);
  EXPECT_EQ(FDae->AnimationReads, 1);
  EXPECT_EQ(FDae->LastAnimationFile, "walk.v3d");
  // The ".v3d" format carries no animations of its own.
  EXPECT_EQ(TVantrelLoader::LoadUndefinedAnimationDefFromFile(LModel.get(), WriteModel("a.v3d")), nullptr);
}

// The first load reads the file once and files the definition in the package; each later request
// for the same path in this test is answered from the asset.
TEST_F(LoaderTest, APackageModelIsReusedWithoutReading) {
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
  const std::string LDae = WriteModel("c.dae");
  TModelDef* LFirst = TVantrelLoader::LoadUndefinedModelDefFromFile(LPackage, LDae);
  ASSERT_NE(LFirst, nullptr);
  EXPECT_EQ(FDae->Reads, 1);
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->FindAsset("c.dae", false));
  ASSERT_NE(LAsset, nullptr);
  EXPECT_EQ(LAsset->Model(), LFirst);
  TStringStream LUnread("never read");
  EXPECT_EQ(TVantrelLoader::LoadUndefinedModelDefFromStream(&LUnread, LPackage, LDae, ""), LFirst);
  // Position 0 shows the stream handed in was never touched, because the package already held the
  // path.
  EXPECT_EQ(LUnread.Position(), 0);
  // Models built from it leave it to the package.
  {
    TObjectPtr<TVantrelModel> LModel(TVantrelLoader::LoadUndefinedModelFromFile(nullptr, LPackage, LDae, {}));
    EXPECT_EQ(LModel->Def(), LFirst);
  }
  // Freeing the model built from the package definition neither frees nor replaces it: the asset
  // still holds LFirst, and the fake was read only once.
  EXPECT_EQ(FDae->Reads, 1);
  EXPECT_EQ(LAsset->Model(), LFirst);
}

// Mode 0444 makes the file read-only; both the definition load and the model load must succeed
// with read access alone, and the definition equals the sample it was written from.
TEST_F(LoaderTest, ReadOnlyModelFilesLoad) {
  const std::string LFile = WriteModel("ro.v3d");
  ASSERT_EQ(chmod(LFile.c_str(), 0444), 0);
  std::unique_ptr<TModelDef> LDef(TVantrelLoader::LoadUndefinedModelDefFromFile(nullptr, LFile));
  EXPECT_EQ(ModelText(*LDef), ModelText(*MakeSampleModel()));
  TObjectPtr<TVantrelModel> LModel(TVantrelLoader::LoadUndefinedModelFromFile(nullptr, nullptr, LFile, {}));
  EXPECT_NE(LModel->Def(), nullptr);
}

// A download is still routed by the extension of the address, here ".dae" to the fake; an
// open-format value the function does not handle raises an error that names the function instead.
TEST_F(LoaderTest, DownloadsAndUnknownOpenFormats) {
  TVantrelLoadOptions LOptions("https://example.invalid/m.dae", nullptr, nullptr);
  LOptions.FileInfo.OpenFormat = fofDownload;
  std::unique_ptr<TModelDef> LDef(TVantrelLoader::LoadUndefinedModelDefFromFile(LOptions));
  EXPECT_EQ(FDae->Reads, 1);
  LOptions.FileInfo.OpenFormat = TVantrelFileOpenFormat(7);
  try {
    TVantrelLoader::LoadUndefinedModelDefFromFile(LOptions);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "TVantrelLoader.LoadUndefinedModelDefFromFile : open format not supported");
  }
}

// The thread record is per thread: the worker starts with no loader, keeps "t.dae" as its last
// options after the load, and the main thread's record never sees that path.
TEST_F(LoaderTest, TheThreadRecordKeepsTheLastOptionsButNoLoader) {
  std::thread([&] {
    EXPECT_EQ(TVantrelLoader::GetCurrentLoaderThreadInfo().Loader, nullptr);
    TStringStream LStream("x");
    std::unique_ptr<TModelDef> LDef(TVantrelLoader::LoadUndefinedModelDefFromStream(&LStream, nullptr, "t.dae", ""));
    const TVantrelLoaderThreadInfo LInfo = TVantrelLoader::GetCurrentLoaderThreadInfo();
    EXPECT_EQ(LInfo.Loader, nullptr);
    EXPECT_EQ(LInfo.Options.FileInfo.PathOrUID, "t.dae");
  }).join();
  EXPECT_NE(TVantrelLoader::GetCurrentLoaderThreadInfo().Options.FileInfo.PathOrUID, "t.dae");
}

// ---- mesh data ----------------------------------------------------------------------

TVertexData VertexNo(int I) {
  // Only X is set, to I, so that Parts can tell which source vertex ended up in which part.
  TVertexData V;
  V.Position = {float(I), 0, 0};
  return V;
}

// Sets the global split switch and limit for one scope; the destructor puts back disabled and 0,
// so tests declared later run unsplit. Nested instances both reset to those values, not to the
// outer instance's.
struct TSplitSettings {
  TSplitSettings(bool AEnabled, int AMax) {
    MeshSplitEnabled = AEnabled;
    MeshSplitMaxIndices = AMax;
  }
  ~TSplitSettings() {
    MeshSplitEnabled = false;
    MeshSplitMaxIndices = 0;
  }
};

// Declares normals, tangents and texture coordinates present and records each sub-mesh id in
// creation order, so a test can check how many parts a split made and what they are named.
class TQuietCache : public TVertexCache {
 public:
  TQuietCache() {
    NormalsAvailable = TangentsAvailable = TexCoordsAvailable = true;
  }
  void DoOnCreateSubMesh(TMeshDef*, TMeshDef* ASubMesh) override { SubMeshes.push_back(ASubMesh->Id()); }
  std::vector<std::string> SubMeshes;
};

// Parts as (first vertex position of each part's vertices, index list).
std::vector<std::pair<std::vector<int>, std::vector<uint32_t>>> Parts(TMeshDef& ADef) {
  std::vector<std::pair<std::vector<int>, std::vector<uint32_t>>> LResult;
  // Children are visited in order; each entry pairs the part's vertex numbers (the truncated X
  // written by VertexNo) with its index list.
  for (TTransformDef* LChild : *ADef.Children()) {
    auto* LMesh = dynamic_cast<TMeshDef*>(LChild);
    std::vector<int> LVertices;
    for (int I = 0; I < LMesh->GetVertexSource()->Length(); ++I)
      LVertices.push_back(int(LMesh->GetVertexSource()->Vertices(I).X));
    std::vector<uint32_t> LIndices;
    for (int I = 0; I < LMesh->GetIndexSource()->Length(); ++I) LIndices.push_back(LMesh->GetIndexSource()->Indices(I));
    LResult.push_back({LVertices, LIndices});
  }
  return LResult;
}

// Without a TSplitSettings in scope, splitting is off: 50 triangles stay as 150 indices in the
// mesh itself, with no child meshes.
TEST_F(LoaderTest, MeshesAreNotSplitByDefault) {
  std::vector<TVertexData> LVertices;
  std::vector<TTriangleIndex> LTriangles;
  for (int T = 0; T < 50; ++T) {
    for (int K = 0; K < 3; ++K) LVertices.push_back(VertexNo(3 * T + K));
    LTriangles.push_back({uint32_t(3 * T), uint32_t(3 * T + 1), uint32_t(3 * T + 2)});
  }
  TMeshDef LDef;
  TQuietCache LCache;
  TVantrelLoader::LoadDefFromData(&LDef, &LCache, LVertices, LTriangles);
  EXPECT_EQ(LDef.ChildCount(), 0);
  EXPECT_EQ(LDef.GetIndexSource()->Length(), 150);
}

TEST_F(LoaderTest, SplittingCutsWholeTrianglesWithTheirOwnVertices) {
  // With at most 6 indices a part takes two whole triangles: 7 triangles are 21 indices, cut as 6,
  // 6, 6 and 3, giving four parts named from the parent id "M" plus "_0" to "_3". Each part
  // renumbers its indices from 0 into its own vertex list, so part 3 holds vertices 18, 19, 20 as
  // 0, 1, 2.
  TSplitSettings LSplit(true, 6);
  std::vector<TVertexData> LVertices;
  std::vector<TTriangleIndex> LTriangles;
  for (int T = 0; T < 7; ++T) {
    for (int K = 0; K < 3; ++K) LVertices.push_back(VertexNo(3 * T + K));
    LTriangles.push_back({uint32_t(3 * T), uint32_t(3 * T + 1), uint32_t(3 * T + 2)});
  }
  TMeshDef LDef;
  LDef.SetId("M");
  TQuietCache LCache;
  TVantrelLoader::LoadDefFromData(&LDef, &LCache, LVertices, LTriangles);
  EXPECT_EQ(LCache.SubMeshes, (std::vector<std::string>{"M_0", "M_1", "M_2", "M_3"}));
  const auto LParts = Parts(LDef);
  ASSERT_EQ(LParts.size(), 4u);
  EXPECT_EQ(LParts[0].first, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(LParts[1].first, (std::vector<int>{6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(LParts[3].first, (std::vector<int>{18, 19, 20}));
  EXPECT_EQ(LParts[1].second, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(LParts[3].second, (std::vector<uint32_t>{0, 1, 2}));

  // Shared vertices and a maximum that is not a multiple of 3: triangles stay whole,
  // each part carries the vertices it uses.
  TSplitSettings LOdd(true, 7);
  std::vector<TVertexData> LQuad = {VertexNo(0), VertexNo(1), VertexNo(2), VertexNo(3)};
  // With a limit of 7 the first part takes 6 indices, since a third triangle would make 9. Part 0
  // keeps vertices 0 to 3 and its indices unchanged; the last triangle 3, 2, 1 goes alone and gets
  // its vertices in order of first use, so its indices become 0, 1, 2.
  std::vector<uint32_t> LIndices = {0, 1, 2, 0, 2, 3, 3, 2, 1};
  TMeshDef LShared;
  TVantrelLoader::LoadDefFromData(&LShared, &LCache, LQuad, LIndices);
  const auto LSharedParts = Parts(LShared);
  ASSERT_EQ(LSharedParts.size(), 2u);
  EXPECT_EQ(LSharedParts[0].first, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(LSharedParts[0].second, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(LSharedParts[1].first, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(LSharedParts[1].second, (std::vector<uint32_t>{0, 1, 2}));
}

// Four triangles are 12 indices; with a limit of 6, a triangle list and the same flat index list
// both give two parts.
TEST_F(LoaderTest, SplittingComparesIndexCountsInBothFormsAndRefusesTooSmallParts) {
  std::vector<TVertexData> LVertices;
  std::vector<TTriangleIndex> LTriangles;
  std::vector<uint32_t> LIndices;
  for (int T = 0; T < 4; ++T) {
    for (int K = 0; K < 3; ++K) {
      LVertices.push_back(VertexNo(3 * T + K));
      LIndices.push_back(uint32_t(3 * T + K));
    }
    LTriangles.push_back({uint32_t(3 * T), uint32_t(3 * T + 1), uint32_t(3 * T + 2)});
  }
  TQuietCache LCache;
  {
    TSplitSettings LSplit(true, 6);
    TMeshDef LByTriangles, LByIndices;
    TVantrelLoader::LoadDefFromData(&LByTriangles, &LCache, LVertices, LTriangles);
    TVantrelLoader::LoadDefFromData(&LByIndices, &LCache, LVertices, LIndices);
    EXPECT_EQ(LByTriangles.ChildCount(), 2);
    EXPECT_EQ(LByIndices.ChildCount(), 2);
  }
  // A limit of 2 is below the 3 indices of one triangle, so no cut keeps triangles whole and the
  // load raises; rfind at position 0 checks only the message prefix.
  TSplitSettings LTooSmall(true, 2);
  TMeshDef LDef;
  try {
    TVantrelLoader::LoadDefFromData(&LDef, &LCache, LVertices, LTriangles);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message().rfind("failed to split up mesh into multiple meshes - ", 0), 0u) << E.Message();
  }
}

// The plain TVertexCache is used here; with positions (0,0,0), (1,0,0) and (0,1,0) the triangle
// lies in the XY plane, so the filled-in normal points along Z. The absolute value accepts either
// sign.
TEST_F(LoaderTest, MissingVertexDataIsFilledIn) {
  std::vector<TVertexData> LVertices = {VertexNo(0), VertexNo(1), VertexNo(2)};
  LVertices[2].Position = {0, 1, 0};
  TMeshDef LDef;
  TVertexCache LCache;
  TVantrelLoader::LoadDefFromData(&LDef, &LCache, LVertices, std::vector<uint32_t>{0, 1, 2});
  const TPoint3D LNormal = LDef.GetVertexSource()->Normals(0);
  EXPECT_NEAR(std::abs(LNormal.Z), 1.0f, 1e-5f);
}

// Each bitmap is shrunk by one factor that fits both limits: 4000x2000 into 1024 square gives
// 1024x512, and 1000x3000 gives 341x1024 (1000 times 1024/3000 is 341.3). 5000x3 into 100 keeps a
// height of 1 rather than 0, and an X limit of 0 leaves only Y binding, so 300x200 becomes
// 150x100. A bitmap already within the limits returns false and keeps its size, and a null bitmap
// returns false.
TEST_F(LoaderTest, TextureLimitsKeepTheAspectAndFitBothAxes) {
  struct TCase {
    int W, H, X, Y;
    bool Scaled;
    int ResultW, ResultH;
  };
  const TCase LCases[] = {
      {4000, 2000, 1024, 1024, true, 1024, 512},   {1000, 3000, 1024, 1024, true, 341, 1024},
      {1024, 1024, 1024, 1024, false, 1024, 1024}, {400, 800, 128, 128, true, 64, 128},
      {5000, 3, 100, 100, true, 100, 1},           {300, 200, 0, 100, true, 150, 100},
  };
  for (const TCase& C : LCases) {
    SCOPED_TRACE(::testing::Message() << C.W << "x" << C.H);
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>(C.W, C.H));
    EXPECT_EQ(TVantrelLoader::LimitTextureSize(LBitmap.get(), TPoint(C.X, C.Y)), C.Scaled);
    EXPECT_EQ(LBitmap->Width(), C.ResultW);
    EXPECT_EQ(LBitmap->Height(), C.ResultH);
  }
  EXPECT_FALSE(TVantrelLoader::LimitTextureSize(nullptr, TPoint(1, 1)));
}

// The walk descends into subfolders and matches the upper-case ".PNG" file, shrinking 64x32 to
// 16x8; the ".bmp" file is outside the masks and keeps its 64-pixel width.
TEST_F(LoaderTest, TextureLimitsOnPictureFilesBelowAFolder) {
  std::filesystem::create_directories(FDir / "sub");
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(64, 32));
  LBitmap->SaveToFile((FDir / "sub" / "big.PNG").string());
  LBitmap->SaveToFile((FDir / "big.bmp").string());
  TVantrelLoader::LimitTextureSizes(FDir.Path().string(), TPoint(16, 16));
  LBitmap->LoadFromFile((FDir / "sub" / "big.PNG").string());
  EXPECT_EQ(LBitmap->Width(), 16);
  EXPECT_EQ(LBitmap->Height(), 8);
  LBitmap->LoadFromFile((FDir / "big.bmp").string());
  EXPECT_EQ(LBitmap->Width(), 64) << "not one of the masks";
}

}  // namespace
}  // namespace vantrel
