// The model component: what a new model holds, loading through Source with the model
// kept in the form as "BinaryData" and "TextureCache", the package link, definition
// properties, segments, searches and the debug dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "lib/materials/default.h"
#include "lib/scene/camera.h"
#include "lib/scene/group.h"
#include "lib/scene/light.h"
#include "lib/utils/duplication.h"
#include "model_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/material.h"
#include "platform/rtl/log.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::EnsureModelUnits;
using testing::MakeSampleModel;

// The model's JSON text with GUIDs blanked: a picture from the form cache is a new asset.
std::string ModelTextWithoutGuids(const TModelDef& AModel) {
  static const std::regex LGuid("\\{[0-9A-F-]{36}\\}");
  return std::regex_replace(testing::ModelText(AModel), LGuid, "{GUID}");
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureModelUnits(); }
  std::string PathOf(const std::string& AName) const { return (FDir / AName).string(); }
  std::string WriteModel(const std::string& AName, bool ATextured = false) {
    auto LModel = MakeSampleModel(4);
    LModel->Filename = PathOf(AName);
    if (ATextured) {
      TObjectPtr<TBitmap> LPicture(New<TBitmap>(2, 2));
      LPicture->Clear(0xFF204060);
      LPicture->SaveToFile(PathOf("skin.png"));
      TObjectPtr<TVantrelTextureAsset> LTexture(New<TVantrelTextureAsset>(nullptr));
      LTexture->ImportFromFile(PathOf("skin.png"));
      LTexture->SetIsStandalone(true);  // handed over to the texture definition
      LModel->FindMaterialById("Stahl")->AddTexture(TColorChannelDef::Diffuse, LTexture.release(), true);
    }
    TVantrelV3DExporter::SaveModelDefToFile(LModel.get(), PathOf(AName), TVantrelV3DFormat::JSONFormat, {});
    return PathOf(AName);
  }
  static int MeshCount(TVantrelModel& AModel) { return int(AModel.Meshes().size()); }

  testing::TempDir FDir;
};

TEST_F(ModelTest, ANewModelIsEmpty) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  EXPECT_FALSE(LModel->Wireframe());
  EXPECT_FALSE(LModel->HitTest());
  auto* LMaterial = dynamic_cast<TColorMaterialSource*>(LModel->WireframeMaterial());
  ASSERT_NE(LMaterial, nullptr);
  EXPECT_EQ(LMaterial->Color(), 0xFFFFFF00u);
  EXPECT_FALSE(LMaterial->Stored());
  EXPECT_EQ(LModel->Interpolators()->Count(), 0);
  EXPECT_EQ(LModel->Def(), nullptr);
  EXPECT_EQ(LModel->MetaData(), nullptr);
  EXPECT_FALSE(LModel->ShowJoints());
}

TEST_F(ModelTest, LoadingBuildsTheMeshesAndClearEmptiesTheModel) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->LoadFromFile(nullptr, WriteModel("m.v3d"), {});
  ASSERT_NE(LModel->Def(), nullptr);
  EXPECT_EQ(LModel->QualifiedName(), "Modell-Grün");
  EXPECT_FALSE(LModel->Name().empty());
  EXPECT_EQ(MeshCount(*LModel), 1);
  EXPECT_NE(LModel->MetaData(), nullptr);
  LModel->Clear();
  EXPECT_EQ(LModel->Def(), nullptr);
  EXPECT_EQ(MeshCount(*LModel), 0);
  EXPECT_EQ(LModel->ChildrenCount(), 0);
  EXPECT_NE(LModel->WireframeMaterial(), nullptr);
  EXPECT_THROW(TVantrelModel::LoadNewModelFromFile(nullptr, nullptr, PathOf("x.abc"), {}), EVantrelLoaderException);
}

TEST_F(ModelTest, SourceLoadsOnceAndKeepsTheModelAsBinaryData) {
  const std::string LFile = WriteModel("m.v3d");
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetSource(LFile);
  ASSERT_NE(LModel->Def(), nullptr);
  ASSERT_NE(LModel->BinaryData(), nullptr);
  const uint8_t* LImage = LModel->BinaryData()->Memory();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LImage), 10), "Vantrel3D ");
  EXPECT_EQ(LImage[24], 0) << "BSON";
  EXPECT_EQ(LImage[28], 2) << "zipped, not beautified";
  // The same name again reloads from the stored image without the file.
  std::filesystem::remove(LFile);
  const std::string LText = ModelTextWithoutGuids(*static_cast<TModelDef*>(LModel->Def()));
  LModel->SetSource(LFile);
  ASSERT_NE(LModel->Def(), nullptr);
  EXPECT_EQ(ModelTextWithoutGuids(*static_cast<TModelDef*>(LModel->Def())), LText);
  EXPECT_EQ(MeshCount(*LModel), 1);
  // Another name drops the image and reads that file; a missing one is reported.
  TLogCapture LLog;
  LModel->SetSource(PathOf("gone.v3d"));
  EXPECT_EQ(LModel->Def(), nullptr);
  EXPECT_EQ(LModel->BinaryData(), nullptr);
  EXPECT_TRUE(LLog.Contains("Failed to load model data: Cannot open file"));
}

TEST_F(ModelTest, AFormKeepsTheModelWithItsPictures) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetName("Hero");
  LModel->SetSource(WriteModel("m.v3d", true));
  ASSERT_NE(LModel->TextureCache(), nullptr);
  ASSERT_EQ(LModel->TextureCache()->Count(), 1);
  const std::string LText = ModelTextWithoutGuids(*static_cast<TModelDef*>(LModel->Def()));
  const std::string LForm = TWriter::WriteComponent(LModel.get());
  EXPECT_NE(LForm.find("BinaryData = {"), std::string::npos) << LForm.substr(0, 400);
  EXPECT_NE(LForm.find("TextureCache = <"), std::string::npos);
  std::filesystem::remove(PathOf("m.v3d"));
  std::filesystem::remove(PathOf("skin.png"));

  TObjectPtr<TComponent> LRead(TReader::ReadComponent(LForm));
  auto* LCopy = dynamic_cast<TVantrelModel*>(LRead.get());
  ASSERT_NE(LCopy, nullptr);
  ASSERT_NE(LCopy->Def(), nullptr);
  EXPECT_EQ(ModelTextWithoutGuids(*static_cast<TModelDef*>(LCopy->Def())), LText);
  EXPECT_EQ(MeshCount(*LCopy), 1);
  // The texture's picture came from the form, not from a file.
  TModelDef* LDef = static_cast<TModelDef*>(LCopy->Def());
  ASSERT_FALSE(LDef->TextureAssets().empty());
  TBitmap* LPicture = TextureAssetOf(LDef->TextureAssets()[0])->Bitmap();
  ASSERT_NE(LPicture, nullptr);
  EXPECT_EQ(LPicture->GetPixel(1, 1), 0xFF204060u);
}

// The pictures the model keeps for its form outlive every definition they were taken
// from: reloading from the stored image and writing the form again, after a load from a
// file and after a read from a form, still find them.
TEST_F(ModelTest, KeptPicturesOutliveTheDefinitionsTheyCameFrom) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetName("Hero");
  LModel->SetSource(WriteModel("m.v3d", true));
  std::filesystem::remove(PathOf("m.v3d"));
  std::filesystem::remove(PathOf("skin.png"));
  const auto LPicture = [](TVantrelModel& AModel) {
    auto* LDef = static_cast<TModelDef*>(AModel.Def());
    if (!LDef || LDef->TextureAssets().empty()) return 0u;
    return TextureAssetOf(LDef->TextureAssets()[0])->Bitmap()->GetPixel(1, 1);
  };
  const auto LReload = [](TVantrelModel& AModel) {
    TMemoryStream LImage;
    LImage.CopyFrom(*AModel.BinaryData(), 0);
    AModel.SetBinaryData(&LImage);
  };
  const auto LFormPicture = [](TVantrelModel& AModel) {
    TObjectPtr<TComponent> LRead(TReader::ReadComponent(TWriter::WriteComponent(&AModel)));
    auto* LCopy = dynamic_cast<TVantrelModel*>(LRead.get());
    if (!LCopy || !LCopy->TextureCache() || LCopy->TextureCache()->Count() != 1) return 0u;
    return LCopy->TextureCache()->Items(0)->Bitmap()->GetPixel(1, 1);
  };

  LReload(*LModel);
  EXPECT_EQ(LPicture(*LModel), 0xFF204060u) << "reloaded after a load from a file";
  TObjectPtr<TComponent> LRead(TReader::ReadComponent(TWriter::WriteComponent(LModel.get())));
  LModel.reset();
  auto* LCopy = dynamic_cast<TVantrelModel*>(LRead.get());
  ASSERT_NE(LCopy, nullptr);
  EXPECT_EQ(LPicture(*LCopy), 0xFF204060u);
  for (int LRound = 0; LRound < 2; ++LRound) {
    LReload(*LCopy);
    EXPECT_EQ(LPicture(*LCopy), 0xFF204060u) << "reload " << LRound;
    EXPECT_EQ(LFormPicture(*LCopy), 0xFF204060u) << "form " << LRound;
  }
  LCopy->Clear();
  EXPECT_EQ(LFormPicture(*LCopy), 0xFF204060u) << "written after its definition is gone";
  LCopy->LoadFromBinaryData();
  EXPECT_EQ(LPicture(*LCopy), 0xFF204060u);
}

// "BinaryData" nested deeper than the readers take, set in code and then read from the
// form that keeps it: both refuse it with the reader's message.
TEST_F(ModelTest, BinaryDataNestedTooDeepIsRefused) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetName("Hero");
  LModel->SetSource(WriteModel("m.v3d"));
  const TBytes LDeep = testing::DeepBsonModelImage(int(JSONMaxDepth) + 1);
  TBytesStream LImage(LDeep);
  try {
    LModel->SetBinaryData(&LImage);
    ADD_FAILURE() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to read bson data");
  }
  ASSERT_NE(LModel->BinaryData(), nullptr);
  ASSERT_EQ(LModel->BinaryData()->Size(), int64_t(LDeep.size()));
  const std::string LForm = TWriter::WriteComponent(LModel.get());
  try {
    TObjectPtr<TComponent> LRead(TReader::ReadComponent(LForm));
    ADD_FAILURE() << "no error";
  } catch (const Exception& E) {
    EXPECT_NE(E.Message().find("failed to read bson data"), std::string::npos) << E.Message();
  }
}

TEST_F(ModelTest, EmptyBinaryDataLeavesTheModelEmpty) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetSource(WriteModel("m.v3d"));
  TMemoryStream LEmpty;
  LModel->SetBinaryData(&LEmpty);
  LModel->LoadFromBinaryData();
  EXPECT_EQ(LModel->Def(), nullptr);
  EXPECT_EQ(MeshCount(*LModel), 0);
}

TEST_F(ModelTest, APackageLinkLoadsThroughThePackage) {
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  LManager->SetName("Assets");
  TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
  const std::string LFile = WriteModel("m.v3d");
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetAssetsManager(LManager.get());
  LModel->SetPackageName("Cache");
  EXPECT_EQ(LModel->Package(), LPackage);
  LModel->SetSource(LFile);
  ASSERT_NE(LModel->Def(), nullptr);
  EXPECT_EQ(static_cast<TModelDef*>(LModel->Def())->Package(), LPackage);
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->FindAsset(LFile, true));
  ASSERT_NE(LAsset, nullptr);
  EXPECT_EQ(LAsset->Model(), LModel->Def());
  EXPECT_EQ(LModel->BinaryData(), nullptr) << "a package model is not kept in the form";
  // A second model of the same source reuses the package's definition.
  std::filesystem::remove(LFile);
  TObjectPtr<TVantrelModel> LSecond(New<TVantrelModel>(nullptr));
  LSecond->SetAssetsManager(LManager.get());
  LSecond->SetPackageName("Cache");
  LSecond->SetSource(LFile);
  EXPECT_EQ(LSecond->Def(), LModel->Def());
  LSecond.reset();
  EXPECT_EQ(LAsset->Model(), LModel->Def()) << "the package keeps its definition";
  // The manager going first unlinks the model.
  LManager.reset();
  EXPECT_EQ(LModel->AssetsManager(), nullptr);
  EXPECT_EQ(LModel->PackageName(), "");
  EXPECT_EQ(LModel->Def(), nullptr);
}

// Whatever frees a package's definition, the models showing it empty instead of keeping
// pointers into it; those that remembered a removed package forget it. (Run under ASan.)
TEST_F(ModelTest, ModelsLetGoOfDefinitionsAndPackagesThatGo) {
  struct TCase {
    const char* Name;
    bool PackageGoes;
    std::function<void(TObjectPtr<TVantrelAssetsManager>&, TVantrelModelAsset*)> Remove;
  };
  const std::vector<TCase> LCases = {
      {"RemovePackage", true, [](auto& AManager, auto*) { AManager->RemovePackage("Cache"); }},
      {"ClearPackages", true, [](auto& AManager, auto*) { AManager->ClearPackages(); }},
      {"manager freed", true, [](auto& AManager, auto*) { AManager.reset(); }},
      {"package Clear", false, [](auto& AManager, auto*) { AManager->GetPackage("Cache")->Clear(false); }},
      {"asset removed", false, [](auto&, auto* AAsset) { AAsset->Group()->RemoveAsset(AAsset); }},
      {"definition replaced", false,
       [](auto&, auto* AAsset) { AAsset->SetModel(MakeSampleModel(2, "Neu").release()); }},
  };
  const std::string LFile = WriteModel("m.v3d");
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
    // One model linked by name, one loaded straight from the package, one of another
    // package's model that must stay as it is.
    TObjectPtr<TVantrelModel> LNamed(New<TVantrelModel>(nullptr));
    LNamed->SetAssetsManager(LManager.get());
    LNamed->SetPackageName("Cache");
    LNamed->SetSource(LFile);
    TObjectPtr<TVantrelModel> LDirect(New<TVantrelModel>(nullptr));
    LDirect->LoadFromFile(LPackage, LFile, TAnimationCachingFlags());
    TVantrelAssetsPackage* LOther = LManager->AddEmptyPackage("Other");
    TObjectPtr<TVantrelModel> LBystander(New<TVantrelModel>(nullptr));
    LBystander->LoadFromFile(LOther, LFile, TAnimationCachingFlags());
    auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->FindAsset(LFile, true));
    ASSERT_NE(LAsset, nullptr);
    ASSERT_EQ(LNamed->Def(), LAsset->Model());
    ASSERT_EQ(LDirect->Def(), LAsset->Model());
    ASSERT_EQ(MeshCount(*LDirect), 1);

    LCase.Remove(LManager, LAsset);
    for (TVantrelModel* LModel : {LNamed.get(), LDirect.get()}) {
      EXPECT_EQ(LModel->Def(), nullptr);
      EXPECT_EQ(MeshCount(*LModel), 0);
      EXPECT_EQ(LModel->ChildrenCount(), 0);
      // A package that goes is forgotten; one that stays is still the model's.
      EXPECT_EQ(LModel->Package(), LCase.PackageGoes ? nullptr : LPackage);
    }
    if (LManager && LManager->GetPackage("Other")) {
      EXPECT_NE(LBystander->Def(), nullptr);
      EXPECT_EQ(MeshCount(*LBystander), 1);
    }
    // The emptied models load again and go in any order without touching what went.
    LDirect->LoadFromDefinition(MakeSampleModel(2, "Frisch").release());
    EXPECT_EQ(MeshCount(*LDirect), 1);
    LNamed.reset();
    LManager.reset();
    LDirect.reset();
    LBystander.reset();
  }
}

// A mesh moved out of a model still shows a part of the model's definition; whoever frees
// that definition (the last model showing it, the package holding it) makes the moved mesh
// let go of it too. Under AddressSanitizer its later use would otherwise read freed memory.
TEST_F(ModelTest, AMeshMovedOutOfAModelLetsGoOfTheDefinitionWhenItIsFreed) {
  const std::string LFile = WriteModel("m.v3d");
  const std::vector<std::pair<const char*, std::function<void(TObjectPtr<TVantrelModel>&,
                                                             TObjectPtr<TVantrelAssetsManager>&)>>>
      LCases = {
          {"model freed", [](auto& AModel, auto&) { AModel.reset(); }},
          {"model cleared", [](auto& AModel, auto&) { AModel->Clear(); }},
          {"package removed", [](auto&, auto& AManager) { AManager->RemovePackage("Cache"); }},
      };
  for (const auto& [LName, LFree] : LCases) {
    SCOPED_TRACE(LName);
    const bool LFromPackage = std::string(LName) == "package removed";
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LFromPackage ? LManager->AddEmptyPackage("Cache") : nullptr;
    TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
    LModel->LoadFromFile(LPackage, LFile, {});
    ASSERT_EQ(MeshCount(*LModel), 1);
    TVantrelMesh* LBody = LModel->Meshes().at(0);
    ASSERT_NE(LBody->Def(), nullptr);
    TObjectPtr<TVantrelMesh> LOther(New<TVantrelMesh>(nullptr));
    LModel->MoveControlTo(LBody, LOther.get());
    ASSERT_EQ(LBody->Parent(), LOther.get());
    LFree(LModel, LManager);
    EXPECT_EQ(LBody->Def(), nullptr);
    // The moved mesh keeps its own geometry and works on.
    const TBoundingBox LBox = LBody->GetBoundingBox();
    EXPECT_GT(LBox.Right - LBox.Left, 0);
    LBody->SetIsStatic(true);
    LBody->SetFlatShading(true);
    LOther.reset();
    LModel.reset();
  }
}

TEST_F(ModelTest, CamerasAndLightsOfTheDefinitionAreBuilt) {
  auto LDef = MakeSampleModel();
  auto* LCamera = new TCameraDef(LDef.get());
  LCamera->SetId("Eye");
  auto* LLight = new TLightDef(LDef.get());
  LLight->SetId("Sun");
  TObjectPtr<TVantrelModel> LModel(TVantrelModel::LoadNewModelFromDef(nullptr, LDef.release(), TAnimationCachingFlags()));
  int LCameras = 0, LLights = 0;
  for (TFmxObject* LChild : LModel->ChildList()) {
    if (auto* LFound = dynamic_cast<TVantrelCamera*>(LChild)) {
      ++LCameras;
      EXPECT_EQ(LFound->Def()->Id(), "Eye");
      EXPECT_FALSE(LFound->Stored());
      EXPECT_EQ(LFound->Owner(), LModel.get());
    }
    if (dynamic_cast<TVantrelLight*>(LChild)) ++LLights;
  }
  EXPECT_EQ(LCameras, 1);
  EXPECT_EQ(LLights, 1);
}

// A definition with two cameras and two lights, built into two models and into one of
// them again after emptying it: every build makes exactly its cameras and lights, and no
// build changes the definition it reads.
TEST_F(ModelTest, BuildingFromADefinitionNeverChangesIt) {
  auto LDef = MakeSampleModel();
  LDef->IsStandalone = true;  // kept by the test, not by the models
  for (const char* LId : {"Eye", "Spy"}) {
    auto* LCamera = new TCameraDef(LDef.get());
    LCamera->SetId(LId);
  }
  for (const char* LId : {"Sun", "Moon"}) {
    auto* LLight = new TLightDef(LDef.get());
    LLight->SetId(LId);
  }
  const std::string LBefore = testing::ModelText(*LDef);
  const auto LExpectBuilt = [&](TVantrelModel& AModel) {
    std::vector<std::string> LCameras, LLights;
    for (TFmxObject* LChild : AModel.ChildList()) {
      if (auto* LCamera = dynamic_cast<TVantrelCamera*>(LChild)) LCameras.push_back(LCamera->Def()->Id());
      if (auto* LLight = dynamic_cast<TVantrelLight*>(LChild)) LLights.push_back(LLight->Def()->Id());
    }
    EXPECT_EQ(LCameras, (std::vector<std::string>{"Eye", "Spy"}));
    EXPECT_EQ(LLights, (std::vector<std::string>{"Sun", "Moon"}));
    EXPECT_EQ(LDef->Cameras()->Count(), 2);
    EXPECT_EQ(LDef->Lights()->Count(), 2);
    EXPECT_EQ(testing::ModelText(*LDef), LBefore);
  };
  TObjectPtr<TVantrelModel> LFirst(New<TVantrelModel>(nullptr));
  LFirst->LoadFromDefinition(LDef.get());
  LExpectBuilt(*LFirst);
  TObjectPtr<TVantrelModel> LSecond(New<TVantrelModel>(nullptr));
  LSecond->LoadFromDefinition(LDef.get());
  LExpectBuilt(*LSecond);
  LSecond->Clear();
  LSecond->LoadFromDefinition(LDef.get());
  LExpectBuilt(*LSecond);
  // Freeing the models, in either order, leaves the definition whole.
  LFirst.reset();
  EXPECT_EQ(testing::ModelText(*LDef), LBefore);
  LSecond.reset();
  EXPECT_EQ(testing::ModelText(*LDef), LBefore);
}

// Copies of a model that shows a definition with a camera and a light: each copy has its
// camera and light, showing the definition's; the definition (saved with the model)
// gains nothing, whichever goes first.
TEST_F(ModelTest, CopiesOfAModelLeaveItsDefinitionAlone) {
  auto LDef = MakeSampleModel();
  LDef->IsStandalone = true;  // kept by the test, not by the models
  (new TCameraDef(LDef.get()))->SetId("Eye");
  (new TLightDef(LDef.get()))->SetId("Sun");
  const std::string LBefore = testing::ModelText(*LDef);
  for (bool LSourceFirst : {true, false}) {
    TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
    auto* LModel = New<TVantrelModel>(LRoot.get());
    LModel->LoadFromDefinition(LDef.get());
    std::vector<TComponent*> LCopies;
    for (int I = 0; I < 3; ++I) LCopies.push_back(LModel->Duplicate(LRoot.get(), false));
    EXPECT_EQ(testing::ModelText(*LDef), LBefore);
    for (TComponent* LCopy : LCopies) {
      auto* LCamera = dynamic_cast<TVantrelCamera*>(FindComponentByExactClass(LCopy, TVantrelCamera::ClassInfo()));
      auto* LLight = dynamic_cast<TVantrelLight*>(FindComponentByExactClass(LCopy, TVantrelLight::ClassInfo()));
      ASSERT_TRUE(LCamera && LLight);
      EXPECT_EQ(LCamera->Def(), LDef->Cameras()->Items(0));
      EXPECT_EQ(LLight->Def(), LDef->Lights()->Items(0));
    }
    if (LSourceFirst) LModel->Free();
    for (TComponent* LCopy : LCopies) LCopy->Free();
    if (!LSourceFirst) LModel->Free();
    EXPECT_EQ(testing::ModelText(*LDef), LBefore);
  }
}

// Copies of a model loaded from a file share its definition: whichever goes first, or is
// emptied by a new source, the others keep showing the model, and the last one to let go
// frees the definition (the sanitizer build sees it freed twice or left behind).
TEST_F(ModelTest, CopiesOfALoadedModelOutliveTheOriginal) {
  const std::string LFile = WriteModel("m.v3d");
  enum TLetGo { SourceFreed, SourceCleared, CopyFreedFirst };
  for (TLetGo LLetGo : {SourceFreed, SourceCleared, CopyFreedFirst}) {
    SCOPED_TRACE(int(LLetGo));
    TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
    auto* LModel = New<TVantrelModel>(LRoot.get());
    LModel->SetSource(LFile);
    ASSERT_NE(LModel->Def(), nullptr);
    ASSERT_EQ(static_cast<TModelDef*>(LModel->Def())->Package(), nullptr);
    const std::string LText = testing::ModelText(*static_cast<TModelDef*>(LModel->Def()));
    std::vector<TVantrelModel*> LCopies;
    for (int I = 0; I < 2; ++I) LCopies.push_back(static_cast<TVantrelModel*>(LModel->Duplicate(LRoot.get(), false)));
    switch (LLetGo) {
      case SourceFreed: LModel->Free(); break;
      case SourceCleared: LModel->SetSource(""); break;
      case CopyFreedFirst:
        LCopies.front()->Free();
        LCopies.erase(LCopies.begin());
        LCopies.push_back(LModel);
        break;
    }
    for (TVantrelModel* LCopy : LCopies) {
      ASSERT_NE(LCopy->Def(), nullptr);
      EXPECT_EQ(testing::ModelText(*static_cast<TModelDef*>(LCopy->Def())), LText);
      EXPECT_EQ(MeshCount(*LCopy), 1);
    }
    LCopies[0]->Free();
    ASSERT_NE(LCopies[1]->Def(), nullptr);
    EXPECT_EQ(MeshCount(*LCopies[1]), 1);
    LCopies[1]->Free();
  }
}

TEST_F(ModelTest, DefinitionPropertiesGoBothWays) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetWireframe(true);
  static_cast<TColorMaterialSource*>(LModel->WireframeMaterial())->SetColor(0xFF00FF00);
  TModelDef LDef;
  LModel->StoreToDefinition(&LDef);
  EXPECT_EQ(LDef.Properties().Items("WireframeMaterial").AsType<std::string>(), "Color");
  EXPECT_TRUE(LDef.Properties().Items("Wireframe").AsType<bool>());

  TObjectPtr<TVantrelModel> LOther(New<TVantrelModel>(nullptr));
  LOther->ApplyDefinitionProperties(&LDef);
  EXPECT_TRUE(LOther->Wireframe());
  auto* LMaterial = dynamic_cast<TColorMaterialSource*>(LOther->WireframeMaterial());
  ASSERT_NE(LMaterial, nullptr);
  EXPECT_EQ(LMaterial->Color(), 0xFF00FF00u);
  TModelDef LPlain;
  LOther->ApplyDefinitionProperties(&LPlain);
  EXPECT_EQ(LOther->WireframeMaterial(), nullptr);
  // A default material source as wireframe material, with its diffuse colour.
  LDef.Properties().AddOrSetValue("WireframeMaterial", TValue::From(std::string("Default")));
  LDef.Properties().AddOrSetValue("WireframeColor", TValue::From(TAlphaColorF(0, 0, 1, 1)));
  LOther->ApplyDefinitionProperties(&LDef);
  auto* LDefault = dynamic_cast<TVantrelDefaultMaterialSource*>(LOther->WireframeMaterial());
  ASSERT_NE(LDefault, nullptr);
  EXPECT_EQ(LDefault->Color(), 0xFF0000FFu);
  EXPECT_EQ(LDefault->Owner(), LOther.get());
  TModelDef LStored;
  LOther->StoreToDefinition(&LStored);
  EXPECT_EQ(LStored.Properties().Items("WireframeMaterial").AsType<std::string>(), "Default");
}

TEST_F(ModelTest, ResolvingASegmentMovesItsContentUnderTheNode) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  auto* LSegment = New<TVantrelSegment>(LModel.get());
  LSegment->SetParent(LModel.get());
  LModel->AddControl("arm_Seg", LSegment);
  auto* LFirst = New<TVantrelTransform>(LSegment);
  LFirst->SetParent(LSegment);
  LSegment->AddControl("a", LFirst);
  auto* LSecond = New<TVantrelTransform>(LSegment);
  LSecond->SetParent(LSegment);
  LSegment->AddControl("b", LSecond);
  auto* LPlain = New<TComponent>(LSegment);
  auto* LNode = New<TVantrelTransform>(LModel.get());
  LNode->SetParent(LModel.get());
  LModel->ResolvingSegment("arm", LNode);
  EXPECT_EQ(LFirst->Owner(), LNode);
  EXPECT_EQ(LSecond->Owner(), LNode);
  EXPECT_EQ(LPlain->Owner(), LNode);
  EXPECT_EQ(LFirst->Parent(), LNode);
  EXPECT_EQ(LModel->FindControlByDeepSearch("arm_Seg"), nullptr);
  EXPECT_EQ(LModel->FindComponent(""), nullptr);
  LModel->ResolvingSegment("none", LNode);
}

TEST_F(ModelTest, InterpolatorsAndSearches) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->SetQualifiedName("Hero");
  TObjectPtr<TComponent> LAnimation(New<TComponent>(nullptr));
  LModel->AddInterpolator("spin", LAnimation.get());
  try {
    LModel->AddInterpolator("spin", LAnimation.get());
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "interpolator spin already exists in Hero");
  }
  EXPECT_EQ(LModel->FindControlByDeepSearch("spin"), LAnimation.get());
  TVantrelFoundControls LFound;
  LModel->FindControlsByDeepSearch("spin", &LFound);
  EXPECT_TRUE(LFound.ContainsKey(LAnimation.get()));
  try {
    LModel->FindControlsByDeepSearch("spin", nullptr);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "result list not assigned");
  }
  LModel->FindControlsByDeepSearch("", nullptr);
}

// After the dictionary is unlinked or freed, the model has no interpolators and takes new
// ones as before; the interpolators it held stay alive (they are not the dictionary's).
TEST_F(ModelTest, InterpolatorsAreAddedAfterAnUnlinkOrFree) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  TObjectPtr<TComponent> LSpin(New<TComponent>(nullptr));
  TObjectPtr<TComponent> LSway(New<TComponent>(nullptr));
  for (const auto& LForget : {std::function<void()>([&] { LModel->UnlinkInterpolators(); }),
                              std::function<void()>([&] { LModel->FreeInterpolators(); })}) {
    LModel->AddInterpolator("spin", LSpin.get());
    LForget();
    EXPECT_EQ(LModel->FindInterpolator("spin"), nullptr);
    EXPECT_EQ(LModel->FindControlByDeepSearch("spin"), nullptr);
    LModel->AddInterpolator("sway", LSway.get());
    LModel->AddInterpolator("spin", LSpin.get());
    EXPECT_EQ(LModel->FindInterpolator("sway"), LSway.get());
    EXPECT_EQ(LModel->FindInterpolator("spin"), LSpin.get());
    ASSERT_NE(LModel->Interpolators(), nullptr);
    EXPECT_EQ(LModel->Interpolators()->Count(), 2);
    LModel->CreateInterpolators();  // empties what there is
    EXPECT_EQ(LModel->Interpolators()->Count(), 0);
  }
  LModel->UnlinkInterpolators();
  LModel->Clear();  // a new, empty dictionary
  ASSERT_NE(LModel->Interpolators(), nullptr);
  EXPECT_EQ(LModel->Interpolators()->Count(), 0);
}

TEST_F(ModelTest, DebugOutWritesOneIndentedLinePerObject) {
  TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
  LModel->LoadFromFile(nullptr, WriteModel("m.v3d"), {});
  TLogCapture LLog;
  LModel->DebugOut(false);
  const std::vector<std::string> LLines = LLog.Lines();
  ASSERT_EQ(LLines.size(), 2u);
  EXPECT_EQ(LLines[0].rfind("[", 0), 0u) << LLines[0];
  EXPECT_NE(LLines[0].find("(TVantrelModel) [1.0000000 0.0000000"), std::string::npos) << LLines[0];
  EXPECT_EQ(LLines[1].rfind("    [", 0), 0u) << LLines[1];
  EXPECT_NE(LLines[1].find("(TVantrelMesh)"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
