// The ".dae" loader: documents in any encoding and archives holding one, assets
// packages, further animation files, and model components built from the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "dae_test_support.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/collada/dae_loader.h"
#include "lib/formats/model.h"
#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/utils/zip.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/log.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using ::testing::HasSubstr;

// The only input is VERTEX at offset 0, so each corner takes a single index and "0 1 2" is one
// triangle of the square.
const std::string kBody = testing::DAESquareGeometry(
    "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>");

// The text's bytes as they are, with no byte order mark added.
std::vector<uint8_t> Bytes(const std::string& AText) { return std::vector<uint8_t>(AText.begin(), AText.end()); }

// The byte order mark FE FF or FF FE comes first. Each UTF-16 code unit is then split into its
// high and low bytes, in the order the mark announces.
std::vector<uint8_t> Utf16(const std::string& AText, bool ABigEndian) {
  std::vector<uint8_t> R = ABigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
  for (char16_t C : Utf8ToUtf16(AText)) {
    const uint8_t LHigh = uint8_t(C >> 8), LLow = uint8_t(C & 0xFF);
    R.push_back(ABigEndian ? LHigh : LLow);
    R.push_back(ABigEndian ? LLow : LHigh);
  }
  return R;
}

// The zip writes into LStream. The inner block ends the zip's life before the stream's bytes are
// taken, so Close has finished the archive.
std::vector<uint8_t> Archive(const std::vector<std::pair<std::string, std::string>>& AEntries) {
  TBytesStream LStream;
  {
    TVantrelZipFile LZip;
    LZip.Open(LStream, zmWrite);
    for (const auto& [LName, LContent] : AEntries) LZip.Add(TBytes(LContent.begin(), LContent.end()), LName);
    LZip.Close();
  }
  return LStream.Bytes();
}

TVantrelLoader* DAELoader() { return TVantrelLoader::GetLoaderByExtension(".dae"); }

std::unique_ptr<TModelDef> Load(std::vector<uint8_t> ABytes, const std::string& APath = "m.dae") {
  TBytesStream LStream(std::move(ABytes));
  return std::unique_ptr<TModelDef>(DAELoader()->LoadModelDefFromStream(&LStream, testing::AllOptions(APath)));
}

TEST(DAELoader, IsRegisteredForTheExtension) {
  ASSERT_NE(DAELoader(), nullptr);
  EXPECT_NE(dynamic_cast<TVantrelLoaderDAE*>(TVantrelLoader::GetLoaderByExtension(".DAE")), nullptr);
}

TEST(DAELoader, DocumentsInEveryEncodingAndForm) {
  // Non-ASCII names survive whatever the encoding.
  const std::string LDocument = testing::DAEDocument(testing::DAESquareGeometry("", "Flügel"));
  const std::string LBare = LDocument.substr(LDocument.find("<COLLADA"));
  // These forms cover UTF-8 with none, one or two BOMs, and UTF-16 in both byte orders with the
  // declaration changed to match. They also cover no declaration, a leading comment, and archives
  // whose entry named ".dae" (in either case) holds the document beside other entries.
  const std::vector<std::vector<uint8_t>> LForms = {
      Bytes(LDocument),
      Bytes("\xEF\xBB\xBF" + LDocument),
      Bytes("\xEF\xBB\xBF\xEF\xBB\xBF" + LDocument),  // read so always
      Utf16(StringReplace(LDocument, "utf-8", "utf-16", rfReplaceAll), false),
      Utf16(StringReplace(LDocument, "utf-8", "utf-16", rfReplaceAll), true),
      Bytes(LBare),  // no declaration
      Bytes("  <!-- made by hand -->\n" + LBare),
      Archive({{"readme.txt", "x"}, {".dae", LDocument}}),
      Archive({{".DAE", LDocument}}),
  };
  for (size_t I = 0; I < LForms.size(); ++I) {
    SCOPED_TRACE(I);
    auto LModel = Load(LForms[I]);
    ASSERT_TRUE(dynamic_cast<TDAEModel*>(LModel.get()));
    EXPECT_NE(static_cast<TDAEModel*>(LModel.get())->FindMesh("Flügel", false), nullptr);
    // After each load, success or failure, the thread's current loader is cleared.
    EXPECT_EQ(TVantrelLoader::GetCurrentLoaderThreadInfo().Loader, nullptr);
  }
}

// The archive's error, told the file and, once the archive is open, the entry looked for.
TEST(DAELoader, ArchivesWithoutTheEntryFailWithTheArchiveError) {
  const struct {
    std::vector<uint8_t> Data;
    const char* Path;
    const char* Context;
  } kCases[] = {
      {Archive({{"model.dae", testing::DAEDocument(kBody)}}), "/models/m.dae", " [file \"m.dae\", archive entry \".dae\"]"},
      {Archive({{"model.dae", testing::DAEDocument(kBody)}}), "", " [archive entry \".dae\"]"},
      {Bytes("PK\x03\x04 and no archive after the signature"), "/models/m.dae", " [file \"m.dae\"]"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Context);
    try {
      Load(C.Data, C.Path);
      ADD_FAILURE() << "loaded";
    } catch (const EZipException& E) {
      // The archive's own exception propagates with the file and entry appended, so the message
      // must end with exactly that context.
      EXPECT_TRUE(EndsStr(C.Context, E.Message())) << E.Message();
    }
  }
  EXPECT_EQ(TVantrelLoader::GetCurrentLoaderThreadInfo().Loader, nullptr);
}

class DAELoaderFiles : public ::testing::Test {
 protected:
  // The body is wrapped into a full document, saved under the temporary directory, and the full
  // path is returned for the loaders.
  std::string Write(const std::string& AName, const std::string& ABody) {
    const std::string LPath = (FDir / AName).string();
    TStringStream(testing::DAEDocument(ABody)).SaveToFile(LPath);
    return LPath;
  }
  std::string Animation(const std::string& AName, float AX) {
    return Write(AName, Format("<library_animations><animation id=\"a\"><source id=\"t\"><float_array count=\"1\">0"
                               "</float_array></source><source id=\"m\"><float_array count=\"16\">1 0 0 %g 0 1 0 0 0 "
                               "0 1 0 0 0 0 1</float_array><technique_common><accessor stride=\"16\"/>"
                               "</technique_common></source><sampler id=\"s\"><input semantic=\"INPUT\" "
                               "source=\"#t\"/><input semantic=\"OUTPUT\" source=\"#m\"/></sampler><channel "
                               "source=\"#s\" target=\"n/transform\"/></animation></library_animations>",
                               AX));
  }
  testing::TempDir FDir;
};

TEST_F(DAELoaderFiles, FurtherAnimationFilesAndTheirFailures) {
  const std::string LModel =
      Write("m.dae", kBody + "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry "
                             "url=\"#g\"/></node></visual_scene></library_visual_scenes>");
  TVantrelLoadOptions LOptions = testing::AllOptions(LModel);
  // The first path does not exist and the second does. The missing file is logged once and loading
  // continues with the next file.
  LOptions.AdditionalAnimations = {(FDir / "missing.dae").string(), Animation("run.dae", 2)};
  TLogCapture LLog;
  std::unique_ptr<TModelDef> LDef(DAELoader()->LoadModelDefFromFile(LOptions));
  EXPECT_EQ(LLog.Count("failed to load animation from file implicitly:\r\x13"), 1);
  EXPECT_TRUE(LLog.Contains("missing.dae"));
  // Only run.dae loaded, and its id is its file name.
  ASSERT_EQ(LDef->Animations()->Count(), 1);
  EXPECT_EQ(LDef->Animations()->Items(0)->Id(), "run.dae");
  // Animations by the loader of their file's extension.
  TAnimationDef* LIdle = TVantrelLoader::LoadUndefinedAnimationDefFromFile(LDef.get(), Animation("idle.dae", 1));
  EXPECT_EQ(LIdle->Id(), "idle.dae");
  // The stage animating node "n" refers to the mesh "g" that the node instances.
  EXPECT_EQ(LIdle->Stages()->Items(0)->Reference(), static_cast<TDAEModel*>(LDef.get())->FindMesh("g", true));
  // A null model and stream give nullptr rather than an exception.
  EXPECT_EQ(DAELoader()->LoadAnimationDefFromStream(nullptr, nullptr, "x.dae"), nullptr);
  // Another format's definition takes no COLLADA animation.
  TModelDef LOther;
  TFileStream LStream(Animation("walk.dae", 3), fmOpenRead);
  try {
    // A plain TModelDef is not a TDAEModel, so the COLLADA animation cannot be attached to it and
    // the loader throws.
    DAELoader()->LoadAnimationDefFromStream(&LOther, &LStream, "walk.dae");
    FAIL();
  } catch (const Exception& E) {
    EXPECT_THAT(E.Message(), HasSubstr("TVantrelLoaderDAE.LoadAnimationDefFromStream() failed - TModelDef is not "
                                       "compatible with TDAEModel\r\n\r\nWARNING #1"));
  }
}

TEST_F(DAELoaderFiles, PackagesKeepTheModelOnceRead) {
  const std::string LPath = Write("c.dae", kBody);
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
  TModelDef* LFirst = TVantrelLoader::LoadUndefinedModelDefFromFile(LPackage, LPath);
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->FindAsset("c.dae", false));
  ASSERT_NE(LAsset, nullptr);
  EXPECT_EQ(LAsset->Model(), LFirst);
  EXPECT_EQ(LFirst->Package(), LPackage);
  // The package's definition comes back, whatever the stream holds.
  TStringStream LOther("not a document at all");
  // The package already holds a model for this path, so that definition is returned and the
  // stream, which is not a document, is never parsed.
  EXPECT_EQ(DAELoader()->LoadModelDefFromStream(&LOther, TVantrelLoadOptions(LPath, LPackage, nullptr)), LFirst);
  // A failed load leaves no model in the package.
  const std::string LBroken = Write("broken.dae", "<library_materials><material id=\"m\"><instance_effect url=\"#x\"/>"
                                                  "</material></library_materials>");
  // The material points at effect "#x", which the document does not define, so loading throws
  // EDAEError.
  EXPECT_THROW(TVantrelLoader::LoadUndefinedModelDefFromFile(LPackage, LBroken), EDAEError);
  EXPECT_EQ(LPackage->FindAsset("broken.dae", false), nullptr);
  EXPECT_EQ(TVantrelLoader::GetCurrentLoaderThreadInfo().Loader, nullptr);
}

TEST_F(DAELoaderFiles, AFailedLoadLeavesNothingInThePackage) {
  // A 2 × 2 picture saved beside the document, which init_from names by its bare file name.
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(2, 2));
  LPicture->SaveToFile((FDir / "skin.png").string());
  // The picture goes into the package before the material's missing effect fails the load.
  const std::string LImages = "<library_images><image id=\"i\"><init_from>skin.png</init_from></image></library_images>";
  const std::string LPath =
      Write("broken.dae", LImages + "<library_materials><material id=\"m\"><instance_effect url=\"#x\"/></material>"
                                    "</library_materials>");
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
  TVantrelAssetsGroup* LModels = LPackage->GetGroup(0);
  // This snapshot of the package archive's file names lets each failed load be shown to leave the
  // archive unchanged.
  const std::vector<std::string> LEntries = LPackage->Archive()->FileNames();
  // Counts the assets in all sub-groups of an asset. SubGroups may be null, which counts as zero.
  auto LSubAssets = [](TVantrelAsset* AAsset) {
    int LCount = 0;
    for (int I = 0; AAsset->SubGroups() && I < AAsset->SubGroups()->Count(); ++I)
      if (const TVantrelAssetTable* LTable = AAsset->SubGroups()->Items(I)->Assets()) LCount += LTable->Count();
    return LCount;
  };
  // Each call opens a new stream on the document and loads it into the package, with AAsset
  // (possibly null) as the asset to fill.
  auto LFromStream = [&](TVantrelAsset* AAsset) {
    TFileStream LStream(LPath, fmOpenRead);
    return DAELoader()->LoadModelDefFromStream(&LStream, TVantrelLoadOptions(LPath, LPackage, AAsset));
  };
  EXPECT_THROW(TVantrelLoader::LoadUndefinedModelDefFromFile(LPackage, LPath), EDAEError);
  EXPECT_EQ(LPackage->FindAsset("broken.dae", false), nullptr);
  EXPECT_EQ(LModels->Assets() ? LModels->Assets()->Count() : 0, 0);
  EXPECT_EQ(LPackage->Archive()->FileNames(), LEntries);
  EXPECT_THROW(LFromStream(nullptr), EDAEError);
  EXPECT_EQ(LPackage->FindAsset("broken.dae", false), nullptr);
  EXPECT_EQ(LPackage->Archive()->FileNames(), LEntries);
  // An asset the caller names stays, without the pictures the failed load imported for it.
  TVantrelAsset* LGiven = LModels->AddEmptyAsset("given.dae", false);
  const std::vector<std::string> LWithGiven = LPackage->Archive()->FileNames();
  EXPECT_THROW(LFromStream(LGiven), EDAEError);
  EXPECT_EQ(LPackage->FindAsset("given.dae", false), LGiven);
  EXPECT_EQ(LSubAssets(LGiven), 0);
  EXPECT_EQ(LPackage->Archive()->FileNames(), LWithGiven);
  LModels->RemoveAsset(LGiven);
  // Mended, the document goes into the package with its picture.
  Write("broken.dae", LImages);
  TModelDef* LModel = TVantrelLoader::LoadUndefinedModelDefFromFile(LPackage, LPath);
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->FindAsset("broken.dae", false));
  ASSERT_NE(LAsset, nullptr);
  EXPECT_EQ(LAsset->Model(), LModel);
  // The single sub-asset is the picture imported from skin.png.
  EXPECT_EQ(LSubAssets(LAsset), 1);
}

TEST_F(DAELoaderFiles, ModelComponentsLoadTheDefinition) {
  const std::string LPath = Write("c.dae", kBody + "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\">"
                                                   "<instance_geometry url=\"#g\"/></node></visual_scene>"
                                                   "</library_visual_scenes>");
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  // Loading through the component creates its definition and one mesh for the node instancing "g".
  LModel->LoadFromFile(nullptr, LPath, {});
  ASSERT_NE(LModel->Def(), nullptr);
  EXPECT_TRUE(dynamic_cast<TDAEModel*>(LModel->Def()));
  EXPECT_EQ(LModel->Meshes().size(), 1u);
  // The loader can also build the component directly from the options.
  TObjectPtr<TVantrelModel> LBuilt(DAELoader()->LoadModelFromFile(nullptr, testing::AllOptions(LPath)));
  EXPECT_EQ(LBuilt->Meshes().size(), 1u);
}

TEST_F(DAELoaderFiles, ImportedModelsSurviveTheEnginesModelFile) {
  // Two polylists share the mesh's vertices as vertex groups; the character adds a skin
  // and joints.
  const std::string LInput = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
  // The groups file has two polylists sharing the square's vertices. The demo character adds a
  // skin, an armature and a controller.
  const std::string LGroups = Write(
      "groups.dae", testing::DAESquareGeometry("<polylist count=\"1\" material=\"A\">" + LInput +
                                               "<vcount>3</vcount><p>0 1 2</p></polylist><polylist count=\"1\" "
                                               "material=\"B\">" + LInput + "<vcount>3</vcount><p>0 2 3</p></polylist>"));
  for (const std::string& LFile : {LGroups, std::string(VANTREL_DEMO_ASSETS) + "/c.dae"}) {
    SCOPED_TRACE(LFile);
    std::unique_ptr<TModelDef> LImported(TVantrelLoader::LoadUndefinedModelDefFromFile(nullptr, LFile));
    const std::string LStored = (FDir / "stored.v3d").string();
    // The import is saved in the engine's JSON model format. The next line reads it back, with the
    // loader chosen by the ".v3d" extension.
    TVantrelV3DExporter::SaveModelDefToFile(LImported.get(), LStored, TVantrelV3DFormat::JSONFormat, {});
    std::unique_ptr<TModelDef> LRead(TVantrelLoader::LoadUndefinedModelDefFromFile(nullptr, LStored));
    // Builds a text summary: each mesh's id, its vertex and index counts (−1 when absent), and
    // whether it is a vertex group, followed by the controller count. Two models match when their
    // summaries are equal.
    auto LShape = [](TModelDef* AModel) {
      std::string LText;
      AModel->Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
        auto* LMesh = dynamic_cast<TMeshDef*>(AChild);
        if (LMesh)
          LText += Format("%s %d/%d %s; ", AChild->Id(), LMesh->GetVertexSource() ? LMesh->GetVertexSource()->Length() : -1,
                          LMesh->GetIndexSource() ? LMesh->GetIndexSource()->Length() : -1,
                          dynamic_cast<TVertexGroupDef*>(AChild) ? "group" : "mesh");
        return true;
      });
      return LText + Format("controllers %d", AModel->Controllers() ? AModel->Controllers()->Count() : 0);
    };
    EXPECT_EQ(LShape(LRead.get()), LShape(LImported.get()));
  }
}

}  // namespace
}  // namespace vantrel
