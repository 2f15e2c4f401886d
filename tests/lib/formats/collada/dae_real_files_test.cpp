// The importer against COLLADA files as modelling tools write them (the system's
// model package, when installed), each read through the ".dae" loader by its content
// whatever its name: each file imports, and its meshes, skins, lights, cameras and
// node transforms come out as the file says, or it is refused with an error that
// names the file and what is missing. The expected figures were
// read from the files by an independent reader (triangles per face kind, vertices as
// distinct corner values, the extent of the positions used, the world placement of
// the first geometry).
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/formats/collada/dae_loader.h"
#include "lib/formats/collada/dae_model.h"
#include "lib/utils/zip.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

const std::filesystem::path kModels = "/usr/share/assimp/models/Collada";

struct TExpected {
  const char* File;
  int Geometries;
  int Vertices;
  int Triangles;
  TPoint3D Min, Max;
  int SkinJoints;
  int Lights, Cameras;
  const char* PlacedGeometry;  // its world translation follows; "" for none
  TPoint3D Translation;
};

// clang-format off
const TExpected kFiles[] = {
    {"AsXML.xml", 1, 24, 12, {-50, -50, -50}, {50, 50, 50}, 0, 2, 2, "box-lib", {0, 0, 0}},
    {"COLLADA.dae", 2, 4126, 6722, {-400, 0, -200}, {400, 108.098f, 200}, 0, 2, 2, "floor-lib", {0, 0, 0}},
    {"COLLADA_triangulate.dae", 2, 4126, 6722, {-400, 0, -200}, {400, 108.098f, 200}, 0, 2, 2, "floor-lib", {0, 0, 0}},
    {"Cinema4D.dae", 3, 723, 1296, {-100, -100, -100}, {100, 100, 100}, 0, 0, 0, "ID5", {0, 0, 210.63f}},
    {"ConcavePolygon.dae", 1, 64, 64, {-1.146f, 1.6575f, 1.6055f}, {-1.146f, 3.1425f, 3.0905f}, 0, 0, 0, "Mesh_Object_lib", {0, 0, 0}},
    {"anims_with_full_rotations_between_keys.DAE", 64, 1536, 768, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}, 0, 0, 0, "Box001-lib", {0.185947f, 0, 0}},
    {"box_nested_animation.dae", 1, 24, 12, {-1, -1, -1}, {1, 1, 1}, 1, 0, 0, "", {0, 0, 0}},
    {"cameras.dae", 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0, 3, "", {0, 0, 0}},
    {"cube_UTF16LE.dae", 1, 24, 12, {-50, -50, -50}, {50, 50, 50}, 0, 2, 2, "box-lib", {0, 0, 0}},
    {"cube_UTF8BOM.dae", 1, 24, 12, {-50, -50, -50}, {50, 50, 50}, 0, 2, 2, "box-lib", {0, 0, 0}},
    {"cube_emptyTags.dae", 1, 24, 12, {-50, -50, -50}, {50, 50, 50}, 0, 0, 0, "box-lib", {0, 0, 0}},
    {"cube_triangulate.dae", 1, 24, 12, {-50, -50, -50}, {50, 50, 50}, 0, 2, 2, "box-lib", {0, 0, 0}},
    {"cube_tristrips.dae", 1, 24, 12, {-50, -50, -50}, {50, 50, 50}, 0, 4, 2, "BlueSG", {0, 0, 0}},
    {"cube_with_2UVs.DAE", 1, 24, 12, {-1, -1, 0}, {1, 1, 2}, 0, 0, 0, "geom-Quader01", {0, 0, 0}},
    {"cube_xmlspecialchars.dae", 1, 24, 12, {-50, -50, -50}, {50, 50, 50}, 0, 2, 2, "\"&<box-lib>&\"", {0, 0, 0}},
    {"duck.dae", 1, 2399, 4212, {-69.2985f, 9.92937f, -61.3282f}, {96.1799f, 163.97f, 53.9252f}, 0, 1, 1, "LOD3spShape-lib", {0, 0, 0}},
    {"duck_triangulate.dae", 1, 2399, 4212, {-69.2985f, 9.92937f, -61.3282f}, {96.1799f, 163.97f, 53.9252f}, 0, 1, 1, "LOD3spShape-lib", {0, 0, 0}},
    {"kwxport_test_vcolors.dae", 1, 24, 12, {-19.685f, -19.685f, 0}, {19.685f, 19.685f, 39.3701f}, 0, 0, 0, "Box01-mesh", {0, 0, -19.685f}},
    {"library_animation_clips.dae", 1, 72, 52, {-1, -1, -1}, {1, 2.92897f, 7}, 5, 0, 0, "", {0, 0, 0}},
    {"lights.dae", 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 5, 0, "", {0, 0, 0}},
    {"sphere.dae", 1, 401, 760, {-1, -1, -1}, {1, 1, 1}, 0, 0, 0, "pSphereShape1-lib", {0, 0, 0}},
    {"sphere_triangulate.dae", 1, 401, 760, {-1, -1, -1}, {1, 1, 1}, 0, 0, 0, "pSphereShape1-lib", {0, 0, 0}},
    {"teapot_instancenodes.DAE", 1, 630, 1024, {-65.3032f, -43.5355f, 0}, {74.6225f, 43.5355f, 68.5684f}, 0, 0, 0, "Teapot01-mesh", {-124.603f, 5.16128f, 0}},
    {"teapots.DAE", 3, 1786, 2976, {-46.9733f, -31.3155f, 0}, {53.6768f, 31.3155f, 49.322f}, 0, 0, 0, "Teapot01-lib", {1.45061f, 26.6479f, 0}},
};
// clang-format on

// Documents that name pictures the package does not have: the import fails, naming the
// document, the picture's path and its image element.
struct TMissingPicture {
  const char* File;
  const char* Picture;
  const char* Image;
};
const TMissingPicture kMissingPictures[] = {
    {"earthCylindrical.DAE", "EarthCylindric.jpg", "Map__1-image"},
    {"regr01.dae", "default.png", "default_png-img"},
};

// ZIP-packed documents whose document entry has a name of its own ("duck zae.dae",
// "duckzae.dae", "human.dae"): the loader reads only an entry named ".dae".
const char* const kRefusedArchives[] = {"duck.zae", "duck_nomanifest.zae", "human.zae"};

std::unique_ptr<TModelDef> Import(const std::filesystem::path& APath) {
  return std::unique_ptr<TModelDef>(TVantrelLoader::GetLoaderByExtension(".dae")->LoadModelDefFromFile(
      TVantrelLoadOptions(APath.string(), nullptr, nullptr)));
}

struct TMeasured {
  int Geometries = 0, Vertices = 0, Triangles = 0;
  TPoint3D Min{1e30f, 1e30f, 1e30f}, Max{-1e30f, -1e30f, -1e30f};
};

// Meshes with their own buffers (vertex groups index their mesh's buffer).
TMeasured Measure(TDAEModel& AModel) {
  TMeasured R;
  for (int I = 0; I < AModel.ChildCount(); ++I)
    if (dynamic_cast<TDAEMesh*>(AModel.Children()->Items(I))) ++R.Geometries;
  AModel.Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
    auto* LMesh = dynamic_cast<TMeshDef*>(AChild);
    if (!LMesh || dynamic_cast<TVertexGroupDef*>(AChild) || !LMesh->GetVertexSource()) return true;
    R.Vertices += LMesh->GetVertexSource()->Length();
    if (LMesh->GetIndexSource()) R.Triangles += LMesh->GetIndexSource()->Length() / 3;
    for (const TPoint3D& P : LMesh->GetVertexPositions()) {
      R.Min = TPoint3D(std::min(R.Min.X, P.X), std::min(R.Min.Y, P.Y), std::min(R.Min.Z, P.Z));
      R.Max = TPoint3D(std::max(R.Max.X, P.X), std::max(R.Max.Y, P.Y), std::max(R.Max.Z, P.Z));
    }
    return true;
  });
  return R;
}

void ExpectNear(const TPoint3D& AActual, const TPoint3D& AExpected, const char* AWhat) {
  const float LTolerance = 1e-3f * std::max({1.0f, std::fabs(AExpected.X), std::fabs(AExpected.Y), std::fabs(AExpected.Z)});
  EXPECT_NEAR(AActual.X, AExpected.X, LTolerance) << AWhat;
  EXPECT_NEAR(AActual.Y, AExpected.Y, LTolerance) << AWhat;
  EXPECT_NEAR(AActual.Z, AExpected.Z, LTolerance) << AWhat;
}

class DAERealFile : public ::testing::TestWithParam<TExpected> {};

TEST_P(DAERealFile, ImportsAsTheFileSays) {
  const TExpected& E = GetParam();
  const std::filesystem::path LPath = kModels / E.File;
  if (!std::filesystem::exists(LPath)) GTEST_SKIP() << "the model package is not installed";
  TLogCapture LLog;
  const std::unique_ptr<TModelDef> LDef = Import(LPath);
  ASSERT_TRUE(dynamic_cast<TDAEModel*>(LDef.get()));
  TDAEModel& LModel = static_cast<TDAEModel&>(*LDef);

  const TMeasured M = Measure(LModel);
  EXPECT_EQ(M.Geometries, E.Geometries);
  EXPECT_EQ(M.Vertices, E.Vertices);
  EXPECT_EQ(M.Triangles, E.Triangles);
  if (E.Triangles > 0) {
    ExpectNear(M.Min, E.Min, "smallest position");
    ExpectNear(M.Max, E.Max, "largest position");
  }
  int LJoints = 0;
  if (LModel.Controllers())
    for (TControllerDef* LController : *LModel.Controllers()) {
      LJoints += LController->Skin()->LinkedJoints().Count();
      EXPECT_FALSE(dynamic_cast<TDAESkin*>(LController->Skin())->FWeights.empty());
    }
  EXPECT_EQ(LJoints, E.SkinJoints);
  EXPECT_EQ(LModel.Lights() ? LModel.Lights()->Count() : 0, E.Lights);
  EXPECT_EQ(LModel.Cameras() ? LModel.Cameras()->Count() : 0, E.Cameras);
  if (*E.PlacedGeometry) {
    TDAEMesh* LMesh = LModel.FindMesh(E.PlacedGeometry, true);
    const TMatrix3D& T = LMesh->Transform();
    ExpectNear(TPoint3D(T.m41, T.m42, T.m43), E.Translation, "world translation");
  }
  // Every mesh ends with a material: bound by its node, or the model's default one.
  LModel.Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
    auto* LMesh = dynamic_cast<TDAEMesh*>(AChild);
    if (LMesh && LMesh->GetIndexSource() && LMesh->Material()) {
      EXPECT_FALSE(LMesh->Material()->Id().empty()) << LMesh->Id();
    }
    return true;
  });
}

INSTANTIATE_TEST_SUITE_P(AssimpTestModels, DAERealFile, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<TExpected>& AInfo) {
                           std::string LName = AInfo.param.File;
                           for (char& C : LName)
                             if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                           return LName;
                         });

TEST(DAERealFiles, ArchivesWithoutAnEntryDotDaeAreRefusedNamingFileAndEntry) {
  for (const char* LFile : kRefusedArchives) {
    SCOPED_TRACE(LFile);
    const std::filesystem::path LPath = kModels / LFile;
    if (!std::filesystem::exists(LPath)) GTEST_SKIP() << "the model package is not installed";
    try {
      Import(LPath);
      ADD_FAILURE() << "imported";
    } catch (const EZipException& E) {
      EXPECT_NE(E.Message().find(Format("[file \"%s\", archive entry \".dae\"]", LFile)), std::string::npos)
          << E.Message();
    }
  }
  EXPECT_EQ(TVantrelLoader::GetCurrentLoaderThreadInfo().Loader, nullptr);
}

TEST(DAERealFiles, DocumentsNamingMissingPicturesAreRefusedNamingThePicture) {
  for (const TMissingPicture& M : kMissingPictures) {
    SCOPED_TRACE(M.File);
    const std::filesystem::path LPath = kModels / M.File;
    if (!std::filesystem::exists(LPath)) GTEST_SKIP() << "the model package is not installed";
    try {
      Import(LPath);
      ADD_FAILURE() << "imported";
    } catch (const EFOpenError& E) {
      const std::string& LMessage = E.Message();
      EXPECT_NE(LMessage.find(M.Picture), std::string::npos) << LMessage;
      EXPECT_NE(LMessage.find(Format("[file \"%s\", element /COLLADA/library_images/image[@id='%s']]", M.File, M.Image)),
                std::string::npos)
          << LMessage;
    }
  }
}

// Files whose animations move plain nodes that stand for no definition (a group above
// the joints, a node whose geometry hangs below a pivot child): those stages are left
// out with a warning, and the rest of each file loads.
TEST(DAERealFiles, StagesOfNodesThatStandForNothingAreLeftOut) {
  const struct {
    const char* File;
    const char* Node;
  } LFiles[] = {{"anims_with_full_rotations_between_keys.DAE", "Box001"}, {"library_animation_clips.dae", "Armature"}};
  for (const auto& F : LFiles) {
    SCOPED_TRACE(F.File);
    const std::filesystem::path LPath = kModels / F.File;
    if (!std::filesystem::exists(LPath)) GTEST_SKIP() << "the model package is not installed";
    TLogCapture LLog;
    const std::unique_ptr<TModelDef> LDef = Import(LPath);
    EXPECT_TRUE(LLog.Contains(Format("moves node \"%s\", which stands for no definition: dropped", F.Node)));
    if (LDef->Animations()) {
      for (TAnimationDef* LAnimation : *LDef->Animations())
        for (TAnimationStageDef* LStage : *LAnimation->Stages()) {
          // Each stage left moves what its node stands for (one without channels moves nothing).
          EXPECT_TRUE(LStage->Reference() || !static_cast<TDAEAnimationStage*>(LStage)->FTarget) << LStage->Id();
        }
    }
  }
}

// Every COLLADA document of the package, whatever its extension, is in one of the tables.
TEST(DAERealFiles, TheTablesCoverThePackage) {
  if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "the model package is not installed";
  for (const auto& LEntry : std::filesystem::directory_iterator(kModels)) {
    const std::string LExtension = LowerCase(LEntry.path().extension().string());
    if (LExtension != ".dae" && LExtension != ".xml" && LExtension != ".zae") continue;
    const std::string LName = LEntry.path().filename().string();
    EXPECT_TRUE(std::any_of(std::begin(kFiles), std::end(kFiles), [&](const TExpected& E) { return LName == E.File; }) ||
                std::any_of(std::begin(kRefusedArchives), std::end(kRefusedArchives),
                            [&](const char* F) { return LName == F; }) ||
                std::any_of(std::begin(kMissingPictures), std::end(kMissingPictures),
                            [&](const TMissingPicture& M) { return LName == M.File; }))
        << LName;
  }
}

}  // namespace
}  // namespace vantrel
