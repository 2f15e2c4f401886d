// COLLADA documents on their way through assets packages and model components: what the
// importer makes of small, odd documents is filed once, saved, read back, and built into
// models as often as asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dae_test_support.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/model.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

TBytesStream DocumentStream(const std::string& ADocument) {
  return TBytesStream(std::vector<uint8_t>(ADocument.begin(), ADocument.end()));
}

// The 128-byte document of a joint whose id is the byte 0x99 alone (not UTF-8).
const std::string CNonUTF8Joint =
    "<COLLADA><library_visual_scenes><visual_scene><node id=\"\x99\" type=\"JOINT\"></node></visual_scene>"
    "</library_visual_scenes></COLLADA>";

// Imported into a package from a stream and from a file, saved, and read back by another
// manager: the package that was written is the package that is read, and the joint's id
// reads back with U+FFFD for the byte that is no text. What was read saves and reads
// back unchanged.
TEST(DAEPackages, AJointWhoseIdIsNotUTF8SurvivesTheRoundTrip) {
  ASSERT_EQ(CNonUTF8Joint.size(), 128u);
  testing::TempDir LDir;
  const std::string LFile = (LDir / "file.dae").string();
  TStringStream(CNonUTF8Joint).SaveToFile(LFile);
  TBytesStream LDocument = DocumentStream(CNonUTF8Joint);
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
  ASSERT_NE(LPackage->GetAssetFromStream(0, "stream.dae", &LDocument), nullptr);
  ASSERT_NE(LPackage->AddAssetFromFile(LFile), nullptr);
  EXPECT_EQ(LPackage->GetGroup(0)->Assets()->Count(), 2);

  std::string LTexts[2];
  TVantrelAssetsPackage* LSource = LPackage;
  std::vector<TObjectPtr<TVantrelAssetsManager>> LReaders;
  for (int LRound = 0; LRound < 2; ++LRound) {
    SCOPED_TRACE(LRound);
    TBytesStream LSaved;
    LSource->SaveToStream(LSaved);
    LReaders.emplace_back(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LRead = LReaders.back()->AddEmptyPackage("Read");
    LSaved.SetPosition(0);
    LRead->LoadFromStream(LSaved);
    int LIndex = 0;
    for (const char* LName : {"stream.dae", "file.dae"}) {
      auto* LCopy = dynamic_cast<TVantrelModelAsset*>(LRead->FindAsset(LName, false));
      ASSERT_NE(LCopy, nullptr) << LName;
      ASSERT_NE(LCopy->Model(), nullptr) << LName;
      const std::string LText = LCopy->Model()->ToJSON()->ToString();
      EXPECT_NE(LText.find("\xEF\xBF\xBD"), std::string::npos) << LText;
      if (LRound == 0) LTexts[LIndex] = LText;
      EXPECT_EQ(LText, LTexts[LIndex]);
      ++LIndex;
    }
    LSource = LRead;
  }
}

// Two lights or two cameras imported and made into a model, twice: each model gets its
// two, and the imported definition keeps its two.
TEST(DAEPackages, TwoLightsAndTwoCamerasBuildIntoModelsAgainAndAgain) {
  struct TCase {
    const char* Name;
    std::string Document;
    bool Lights;
  };
  const TCase LCases[] = {
      {"lights", "<COLLADA><library_lights><light/><light/></library_lights></COLLADA>", true},
      {"cameras",
       "<COLLADA><library_cameras><camera><optics><technique_common><perspective><xfov>1</xfov></perspective>"
       "</technique_common></optics></camera><camera><optics><technique_common><perspective><xfov>1</xfov>"
       "</perspective></technique_common></optics></camera></library_cameras></COLLADA>",
       false},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TVantrelLoadOptions LOptions("two.dae", nullptr, nullptr);
    LOptions.ImportLights = LCase.Lights;
    LOptions.ImportCameras = !LCase.Lights;
    TBytesStream LDocument = DocumentStream(LCase.Document);
    std::unique_ptr<TModelDef> LDef(TVantrelLoader::LoadUndefinedModelDefFromStream(&LDocument, LOptions));
    ASSERT_NE(LDef, nullptr);
    LDef->IsStandalone = true;  // kept here, not by the models
    const auto LListed = [&] { return LCase.Lights ? LDef->Lights()->Count() : LDef->Cameras()->Count(); };
    ASSERT_EQ(LListed(), 2);
    const std::string LBefore = LDef->ToJSON()->ToString();
    for (int LBuild = 0; LBuild < 2; ++LBuild) {
      TObjectPtr<TVantrelModel> LModel(New<TVantrelModel>(nullptr));
      LModel->LoadFromDefinition(LDef.get());
      int LMade = 0;
      for (TFmxObject* LChild : LModel->ChildList())
        if (LCase.Lights ? dynamic_cast<TVantrelLight*>(LChild) != nullptr
                         : dynamic_cast<TVantrelCamera*>(LChild) != nullptr)
          ++LMade;
      EXPECT_EQ(LMade, 2);
      EXPECT_EQ(LListed(), 2);
      EXPECT_EQ(LDef->ToJSON()->ToString(), LBefore);
    }
  }
}

}  // namespace
}  // namespace vantrel
