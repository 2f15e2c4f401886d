// Assets, groups, archive references, packages and the assets manager: archives written
// and read back, the layout unzip sees, the package scan's edge cases, file names with
// placeholders, events, and saves that keep the old archive when they fail.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "lib/context/texturing.h"
#include "lib/formats/imaging.h"
#include "lib/formats/imaging_dds.h"
#include "lib/utils/dialogue_system.h"
#include "lib/utils/zip.h"
#include "model_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/log.h"
#include "support/test_support.h"
#include "support/tiff_files.h"

namespace vantrel {
namespace {

using testing::EnsureModelUnits;
using testing::MakeSampleModel;
using testing::ModelText;

std::string RunCommand(const std::string& ACommand) {
  FILE* LPipe = popen(ACommand.c_str(), "r");
  if (!LPipe) return {};
  std::string LOutput;
  std::array<char, 4096> LBuffer;
  while (size_t LRead = fread(LBuffer.data(), 1, LBuffer.size(), LPipe)) LOutput.append(LBuffer.data(), LRead);
  pclose(LPipe);
  return LOutput;
}

std::string EntryText(TVantrelArchiveReference* AArchive, const std::string& APath) {
  TBytesStream LData;
  TZipHeader LHeader;
  AArchive->ReadToStream(APath, &LData, LHeader);
  return std::string(LData.Bytes().begin(), LData.Bytes().end());
}

// A picture file with a 2x2 pattern.
void WritePicture(const std::string& AFile, TAlphaColor AColor) {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(2, 2));
  LBitmap->Clear(AColor);
  LBitmap->SetPixel(1, 1, 0xFF0000FF);
  LBitmap->SaveToFile(AFile);
}

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureModelUnits();
    FManager.reset(New<TVantrelAssetsManager>(nullptr));
  }
  std::string PathOf(const std::string& AName) const { return (FDir / AName).string(); }
  void WriteFile(const std::string& AName, const std::string& AContent) {
    TStringStream(AContent).SaveToFile(PathOf(AName));
  }
  // 300,000 bytes that deflate cannot make smaller.
  void WriteNoise(const std::string& AName) {
    std::string LNoise(300000, '\0');
    uint32_t LSeed = 7;
    for (char& C : LNoise) C = char((LSeed = LSeed * 1103515245u + 12345u) >> 24);
    WriteFile(AName, LNoise);
  }
  // A hand-made archive of name -> content.
  void WriteArchive(const std::string& AName, const std::vector<std::pair<std::string, std::string>>& AEntries) {
    TVantrelZipFile LZip;
    LZip.Open(PathOf(AName), zmWrite);
    for (const auto& [LName, LContent] : AEntries) LZip.Add(TBytes(LContent.begin(), LContent.end()), LName);
    LZip.Close();
  }
  // The sample model as a ".v3d" file whose material uses skin.png beside it.
  std::string WriteTexturedModel() {
    WritePicture(PathOf("skin.png"), 0xFF00FF00);
    auto LModel = MakeSampleModel();
    LModel->Filename = PathOf("m.v3d");
    TMaterialDef* LMaterial = LModel->FindMaterialById("Stahl");
    TObjectPtr<TVantrelTextureAsset> LTexture(New<TVantrelTextureAsset>(nullptr));
    LTexture->ImportFromFile(PathOf("skin.png"));
    LTexture->SetIsStandalone(true);  // handed over to the texture definition
    LMaterial->AddTexture(TColorChannelDef::Diffuse, LTexture.release(), true);
    TVantrelV3DExporter::SaveModelDefToFile(LModel.get(), PathOf("m.v3d"), TVantrelV3DFormat::JSONFormat, {});
    return PathOf("m.v3d");
  }

  // The package saved into a stream and read by a package of another manager (AOther).
  static TVantrelAssetsPackage* SavedAndRead(TVantrelAssetsPackage* APackage,
                                             TObjectPtr<TVantrelAssetsManager>& AOther) {
    TBytesStream LSaved;
    APackage->SaveToStream(LSaved);
    AOther.reset(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LRead = AOther->AddEmptyPackage("Read");
    LSaved.SetPosition(0);
    LRead->LoadFromStream(LSaved);
    return LRead;
  }

  testing::TempDir FDir;
  TObjectPtr<TVantrelAssetsManager> FManager;
};

// ---- packages written and read back ---------------------------------------------------

TEST_F(AssetsTest, APackageSavedAndReloadedKeepsGUIDsNamesAndBytes) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Level");
  LPackage->SetFilename(PathOf("level.zip"));
  ASSERT_TRUE(FileExists(PathOf("level.zip")));
  WriteFile("step.wav", std::string("RIFF\0\x01\x02 wave bytes", 18));
  WriteFile("notes.txt", "some notes");
  WritePicture(PathOf("stone.png"), 0xFF808080);
  TVantrelAsset* LSound = LPackage->AddAssetFromFile(PathOf("step.wav"));
  TVantrelAsset* LNotes = LPackage->AddAssetFromFile(PathOf("notes.txt"));
  TVantrelAsset* LStone = LPackage->AddAssetFromFile(PathOf("stone.png"));
  TVantrelAsset* LModel = LPackage->AddAssetFromFile(WriteTexturedModel());
  ASSERT_NE(dynamic_cast<TVantrelAudioAsset*>(LSound), nullptr);
  ASSERT_NE(dynamic_cast<TVantrelMiscAsset*>(LNotes), nullptr);
  ASSERT_NE(dynamic_cast<TVantrelTextureAsset*>(LStone), nullptr);
  ASSERT_NE(dynamic_cast<TVantrelModelAsset*>(LModel), nullptr);
  const std::string LModelText = ModelText(*static_cast<TVantrelModelAsset*>(LModel)->Model());
  LPackage->SaveToFile(PathOf("level.zip"), false);

  TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LRead = LOther->LoadPackageFromFile(PathOf("level.zip"));
  EXPECT_EQ(LRead->DisplayName(), "level.zip");
  for (TVantrelAsset* LAsset : {LSound, LNotes, LStone, LModel}) {
    TVantrelAsset* LCopy = LRead->GetAssetFromId(LAsset->GetAssetClass()->GetGroupId(), LAsset->Id());
    ASSERT_NE(LCopy, nullptr) << LAsset->Filename();
    EXPECT_EQ(LCopy->Filename(), LAsset->Filename());
    EXPECT_EQ(LCopy->GetAssetClass(), LAsset->GetAssetClass());
    EXPECT_EQ(LCopy->State(), asLoaded);
  }
  auto* LSoundCopy = static_cast<TVantrelStreamAsset*>(LRead->GetAssetFromId(2, LSound->Id()));
  const TBytes LSoundBytes(LSoundCopy->Stream()->Memory(), LSoundCopy->Stream()->Memory() + LSoundCopy->Stream()->Size());
  EXPECT_EQ(std::string(LSoundBytes.begin(), LSoundBytes.end()), std::string("RIFF\0\x01\x02 wave bytes", 18));
  TBitmap* LPicture = static_cast<TVantrelTextureAsset*>(LRead->GetAssetFromId(1, LStone->Id()))->Bitmap();
  ASSERT_NE(LPicture, nullptr);
  EXPECT_EQ(LPicture->GetPixel(0, 0), 0xFF808080u);
  EXPECT_EQ(LPicture->GetPixel(1, 1), 0xFF0000FFu);
  auto* LModelCopy = static_cast<TVantrelModelAsset*>(LRead->GetAssetFromId(0, LModel->Id()));
  ASSERT_NE(LModelCopy->Model(), nullptr);
  EXPECT_EQ(ModelText(*LModelCopy->Model()), LModelText);
}

TEST_F(AssetsTest, UnzipListsTheGroupAndAssetLayout) {
  if (RunCommand("command -v unzip").empty()) GTEST_SKIP() << "unzip missing";
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Level");
  LPackage->SetFilename(PathOf("layout.zip"));
  WriteFile("a.txt", "text");
  TVantrelAsset* LText = LPackage->AddAssetFromFile(PathOf("a.txt"));
  TVantrelAsset* LModel = LPackage->AddAssetFromFile(WriteTexturedModel());
  LPackage->SaveToFile(PathOf("layout.zip"), false);
  const std::string LList = RunCommand("unzip -l '" + PathOf("layout.zip") + "'");
  const std::string LModelFolder = "MODEL/" + LModel->Id().ToString();
  auto* LSkin = static_cast<TVantrelModelAsset*>(LModel)->GetSubGroup(1)->Assets()->Assets().at(0);
  const std::string LSkinFolder = LModelFolder + "/TEXTURE/" + LSkin->Id().ToString();
  for (const std::string& LEntry :
       {std::string("MODEL/group.json"), LModelFolder + "/asset.json", LModelFolder + "/m.v3d",
        LModelFolder + "/TEXTURE/group.json", LSkinFolder + "/asset.json", LSkinFolder + "/skin.png",
        std::string("TEXTURE/group.json"), std::string("AUDIO/group.json"), std::string("SKILLS/group.json"),
        "MISC/" + LText->Id().ToString() + "/asset.json", "MISC/" + LText->Id().ToString() + "/a.txt"})
    EXPECT_NE(LList.find(LEntry), std::string::npos) << LEntry << "\n" << LList;
  // Sub-groups without assets leave nothing behind.
  EXPECT_EQ(LList.find(LModelFolder + "/AUDIO/"), std::string::npos);
  EXPECT_EQ(LList.find(".tmp"), std::string::npos);
}

TEST_F(AssetsTest, ModelImportWritesV3DDataAndReloadsWithoutItsSource) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Cache");
  LPackage->SetFilename(PathOf("models.zip"));
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->AddAssetFromFile(WriteTexturedModel()));
  ASSERT_NE(LAsset, nullptr);
  const std::string LText = ModelText(*LAsset->Model());
  TVantrelArchiveReference* LArchive = LPackage->Archive();
  const std::string LFolder = "MODEL/" + LAsset->Id().ToString();
  const std::string LJson = EntryText(LArchive, LFolder + "/asset.json");
  EXPECT_NE(LJson.find("\"Extension\":\".v3d\""), std::string::npos) << LJson;
  EXPECT_NE(LJson.find("\"Type\":\"Vantrel.AssetsManager.TVantrelModelAsset\""), std::string::npos) << LJson;
  EXPECT_NE(LJson.find("\"path\":\"MODEL\\/"), std::string::npos) << "solidus escaped: " << LJson;
  const std::string LContent = EntryText(LArchive, LFolder + "/m.v3d");
  ASSERT_GT(LContent.size(), 32u);
  EXPECT_EQ(LContent.substr(0, 10), "Vantrel3D ");
  EXPECT_EQ(LContent[24], 1) << "JSON";
  EXPECT_EQ(LContent[28], 0) << "neither zipped nor beautified";
  EXPECT_EQ(LContent[32], '{');
  LPackage->SaveToFile(PathOf("models.zip"), false);

  std::filesystem::remove(PathOf("m.v3d"));
  std::filesystem::remove(PathOf("skin.png"));
  TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LRead = LOther->LoadPackageFromFile(PathOf("models.zip"));
  auto* LCopy = dynamic_cast<TVantrelModelAsset*>(LRead->FindAsset("m.v3d", false));
  ASSERT_NE(LCopy, nullptr);
  ASSERT_NE(LCopy->Model(), nullptr);
  EXPECT_EQ(ModelText(*LCopy->Model()), LText);
  EXPECT_EQ(LCopy->Model()->Package(), LRead);
  EXPECT_EQ(LCopy->Model()->Asset(), LCopy);
  // The texture came along in the model's own TEXTURE group, decoded from the archive.
  TVantrelAssetsGroup* LTextures = LCopy->GetSubGroup(1);
  ASSERT_EQ(LTextures->Assets()->Count(), 1);
  auto* LSkin = static_cast<TVantrelTextureAsset*>(LTextures->Assets()->Assets()[0]);
  ASSERT_NE(LSkin->Bitmap(), nullptr);
  EXPECT_EQ(LSkin->Bitmap()->GetPixel(0, 0), 0xFF00FF00u);
  // Loading the model through the package reads no file.
  TObjectPtr<TVantrelModel> LModel(TVantrelModel::LoadNewModelFromFile(nullptr, LRead, PathOf("m.v3d"), {}));
  EXPECT_EQ(LModel->Def(), LCopy->Model());
}

// Every way of importing a model into a package files one asset, in the group asked for,
// that alone owns its definition: the package is saved and read back with the same
// assets, and the manager then frees everything once (the sanitizer build sees a
// definition freed twice).
TEST_F(AssetsTest, EveryImportPathFilesOneAssetThatOwnsItsModel) {
  const std::string LFile = WriteTexturedModel();
  TBytesStream LData;
  LData.LoadFromFile(LFile);
  struct TCase {
    const char* Name;
    bool IntoOwner;  // into the MODEL sub-group of a model asset imported first
    std::function<TVantrelAsset*(TVantrelAssetsPackage&, TVantrelAsset*)> Import;
  };
  const auto LStream = [&LData]() -> TStream* {
    LData.SetPosition(0);
    return &LData;
  };
  const std::vector<TCase> LCases = {
      {"package, file", false, [&](TVantrelAssetsPackage& P, TVantrelAsset*) { return P.AddAssetFromFile(LFile); }},
      {"package, stream", false,
       [&](TVantrelAssetsPackage& P, TVantrelAsset*) { return P.GetAssetFromStream(0, "m.v3d", LStream()); }},
      {"group, stream", false,
       [&](TVantrelAssetsPackage& P, TVantrelAsset*) {
         return P.GetGroup(0)->GetAssetFromStream("m.v3d", LStream(), false);
       }},
      {"sub-asset, file", true,
       [&](TVantrelAssetsPackage&, TVantrelAsset* O) { return O->GetSubAssetFromFile(0, LFile); }},
      {"sub-asset, stream", true,
       [&](TVantrelAssetsPackage&, TVantrelAsset* O) { return O->GetSubAssetFromStream(0, "m.v3d", LStream()); }},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
    TVantrelAsset* LOwner = nullptr;
    if (LCase.IntoOwner) LOwner = LPackage->GetAssetFromStream(0, "owner.v3d", LStream());
    auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LCase.Import(*LPackage, LOwner));
    ASSERT_NE(LAsset, nullptr);
    TVantrelAssetsGroup* LGroup = LOwner ? LOwner->GetSubGroup(0) : LPackage->GetGroup(0);
    EXPECT_EQ(LAsset->Group(), LGroup);
    ASSERT_EQ(LGroup->Assets()->Count(), 1);
    EXPECT_EQ(LPackage->GetGroup(0)->Assets()->Count(), 1) << "no second asset in the package's MODEL group";
    ASSERT_NE(LAsset->Model(), nullptr);
    EXPECT_EQ(LAsset->Model()->Asset(), LAsset);
    EXPECT_EQ(LAsset->Model()->Package(), LPackage);
    EXPECT_EQ(LAsset->Filename(), "m.v3d");
    // Asking again finds the asset instead of importing anew.
    EXPECT_EQ(LCase.Import(*LPackage, LOwner), LAsset);
    const std::string LText = ModelText(*LAsset->Model());

    TObjectPtr<TVantrelAssetsManager> LOther;
    TVantrelAssetsPackage* LRead = SavedAndRead(LPackage, LOther);
    ASSERT_EQ(LRead->GetGroup(0)->Assets()->Count(), 1);
    TVantrelAsset* LReadOwner = LOwner ? LRead->GetGroup(0)->Assets()->Assets()[0] : nullptr;
    TVantrelAssetsGroup* LReadGroup = LReadOwner ? LReadOwner->GetSubGroup(0) : LRead->GetGroup(0);
    ASSERT_EQ(LReadGroup->Assets()->Count(), 1);
    auto* LCopy = dynamic_cast<TVantrelModelAsset*>(LReadGroup->Assets()->Assets()[0]);
    ASSERT_NE(LCopy, nullptr);
    ASSERT_NE(LCopy->Model(), nullptr);
    EXPECT_EQ(ModelText(*LCopy->Model()), LText);
    LOther.reset();
    LManager.reset();
  }
}

// An asset imported again takes the new model; when reading the new one fails it keeps
// the one it had.
TEST_F(AssetsTest, AModelAssetImportedAgainTakesTheNewModelOrKeepsItsOwn) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Cache");
  TBytesStream LData;
  LData.LoadFromFile(WriteTexturedModel());
  LData.SetPosition(0);
  auto* LAsset = static_cast<TVantrelModelAsset*>(LPackage->GetAssetFromStream(0, "m.v3d", &LData));
  TModelDef* LFirst = LAsset->Model();
  ASSERT_NE(LFirst, nullptr);
  auto LOther = MakeSampleModel(6, "Zweites");
  TBytesStream LOtherData;
  {
    TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
    LExporter->SaveToStream(LOther.get(), LOtherData);
  }
  LOtherData.SetPosition(0);
  LAsset->ImportFromStream("m.v3d", &LOtherData, {});
  ASSERT_NE(LAsset->Model(), nullptr);
  EXPECT_EQ(LAsset->Model()->Asset(), LAsset);
  EXPECT_EQ(ModelText(*LAsset->Model()), ModelText(*LOther));
  EXPECT_EQ(LPackage->GetGroup(0)->Assets()->Count(), 1);
  TModelDef* LSecond = LAsset->Model();
  TStringStream LBroken("Vantrel3D not a model");
  EXPECT_THROW(LAsset->ImportFromStream("m.v3d", &LBroken, {}), Exception);
  EXPECT_EQ(LAsset->Model(), LSecond);
  EXPECT_EQ(LPackage->GetGroup(0)->Assets()->Count(), 1);
}

// A package read while user load options are active reads each model asset's content
// into that asset, whatever package or asset the options name: no second asset owning
// the same definition, nothing filed in another package, and the manager frees
// everything once (the sanitizer build sees a definition freed twice).
TEST_F(AssetsTest, UserLoadOptionsReadEachModelIntoItsOwnAsset) {
  TBytesStream LData;
  LData.LoadFromFile(WriteTexturedModel());
  TBytesStream LSaved;
  std::string LText;
  {
    TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Level");
    LData.SetPosition(0);
    TVantrelAsset* LOwner = LPackage->GetAssetFromStream(0, "m.v3d", &LData);
    LData.SetPosition(0);
    LOwner->GetSubAssetFromStream(0, "part.v3d", &LData);
    LText = ModelText(*static_cast<TVantrelModelAsset*>(LOwner)->Model());
    LPackage->SaveToStream(LSaved);
  }
  enum TNamed { NoPackage, ThisPackage, OtherPackage, OtherAsset };
  for (TNamed LNamed : {NoPackage, ThisPackage, OtherPackage, OtherAsset}) {
    SCOPED_TRACE(int(LNamed));
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LOther = LManager->AddEmptyPackage("Other");
    LData.SetPosition(0);
    auto* LOtherAsset = static_cast<TVantrelModelAsset*>(LOther->GetAssetFromStream(0, "other.v3d", &LData));
    TModelDef* LOtherModel = LOtherAsset->Model();
    TVantrelAssetsPackage* LRead = LManager->AddEmptyPackage("Read");
    TVantrelLoadOptions LOptions;
    LOptions.TextureLimits = {64, 64};
    if (LNamed == ThisPackage) LOptions.Package = LRead;
    if (LNamed == OtherPackage || LNamed == OtherAsset) LOptions.Package = LOther;
    if (LNamed == OtherAsset) LOptions.Asset = LOtherAsset;
    LRead->SetUserLoadOptions(LOptions);
    LSaved.SetPosition(0);
    LRead->LoadFromStream(LSaved);

    EXPECT_EQ(LOther->GetGroup(0)->Assets()->Count(), 1) << "nothing filed in the other package";
    EXPECT_EQ(LOtherAsset->Model(), LOtherModel);
    ASSERT_EQ(LRead->GetGroup(0)->Assets()->Count(), 1);
    auto* LOwner = dynamic_cast<TVantrelModelAsset*>(LRead->GetGroup(0)->Assets()->Assets()[0]);
    ASSERT_NE(LOwner, nullptr);
    ASSERT_EQ(LOwner->GetSubGroup(0)->Assets()->Count(), 1);
    auto* LPart = dynamic_cast<TVantrelModelAsset*>(LOwner->GetSubGroup(0)->Assets()->Assets()[0]);
    ASSERT_NE(LPart, nullptr);
    for (TVantrelModelAsset* LAsset : {LOwner, LPart}) {
      ASSERT_NE(LAsset->Model(), nullptr) << LAsset->Filename();
      EXPECT_NE(LAsset->Model(), LOtherModel);
      EXPECT_EQ(LAsset->Model()->Asset(), LAsset) << LAsset->Filename();
      EXPECT_EQ(LAsset->Model()->Package(), LRead) << LAsset->Filename();
      EXPECT_EQ(ModelText(*LAsset->Model()), LText) << LAsset->Filename();
    }
    LManager.reset();
  }
}

TEST_F(AssetsTest, AFailedSaveLeavesThePreviousArchive) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Big");
  WriteNoise("noise.txt");
  LPackage->AddAssetFromFile(PathOf("noise.txt"));
  WriteFile("old.zip", "the previous archive");
  {
    testing::TFileSizeLimit LFull(100000);
    EXPECT_THROW(LPackage->SaveToFile(PathOf("old.zip"), false), Exception);
  }
  TStringStream LKept;
  LKept.LoadFromFile(PathOf("old.zip"));
  EXPECT_EQ(LKept.DataString(), "the previous archive");
  for (const auto& LEntry : std::filesystem::directory_iterator(FDir.Path()))
    EXPECT_EQ(LEntry.path().string().find(".tmp"), std::string::npos) << LEntry.path();
  LPackage->SaveToFile(PathOf("old.zip"), false);
  EXPECT_GT(std::filesystem::file_size(PathOf("old.zip")), 300000u);
}

// ---- archive references -------------------------------------------------------------

TEST_F(AssetsTest, TwoCachePackagesShareOneInMemoryArchive) {
  TVantrelAssetsPackage* LFirst = FManager->AddEmptyPackage("Cache");
  TVantrelAssetsPackage* LSecond = FManager->AddEmptyPackage("Cache");
  EXPECT_EQ(FManager->GetPackage("Cache"), LFirst);
  EXPECT_EQ(FManager->GetPackageIndex("cache"), -1);
  EXPECT_EQ(FManager->GetPackageIndex(TGUID::NewGuid()), -1);
  TVantrelArchiveReference* LArchive = LFirst->Archive();
  EXPECT_EQ(LSecond->Archive(), LArchive);
  EXPECT_NE(dynamic_cast<TVantrelInMemoryArchiveReference*>(LArchive), nullptr);
  EXPECT_EQ(LArchive->Id(), "Cache");
  EXPECT_EQ(LArchive->RefCount(), 2);
  LFirst->Close();
  EXPECT_EQ(FManager->ArchiveReferences()->GetArchive("Cache"), LArchive);
  WriteFile("a.txt", "x");
  EXPECT_NE(LSecond->AddAssetFromFile(PathOf("a.txt")), nullptr);
  LSecond->Close();
  EXPECT_FALSE(FManager->ArchiveReferences()->ArchiveExists("Cache"));
}

TEST_F(AssetsTest, ArchiveReferenceEntryOperations) {
  TVantrelArchiveReferences* LReferences = FManager->ArchiveReferences();
  TVantrelArchiveReference* LArchive = LReferences->CreateArchiveByFilename(PathOf("refs.zip"));
  TStringStream LData("group");
  LArchive->AddFromStream(LData, "model/GROUP.JSON");
  EXPECT_TRUE(LArchive->FileExists("MODEL/group.json"));
  EXPECT_FALSE(LArchive->IsOpened()) << "closed between steps";
  LData.SetPosition(0);
  LArchive->AddFromStream(LData, "model/GROUP.JSON");
  EXPECT_EQ(LArchive->FileNames().size(), 2u) << "an entry is not replaced";
  LArchive->DeleteFile("model/group.json");
  EXPECT_EQ(LArchive->FileNames().size(), 1u);
  TZipHeader LHeader;
  EXPECT_THROW(LArchive->ReadToStream("missing", &LData, LHeader), Exception);
  // Shared by name; a stream given for a known identifier is ignored.
  TVantrelArchiveReference* LMemory = LReferences->CreateArchiveInMemory("mem");
  TStringStream LIgnored("not a zip");
  EXPECT_EQ(LReferences->CreateArchiveByStream("mem", &LIgnored), LMemory);
  EXPECT_EQ(LMemory->RefCount(), 2);
  EXPECT_EQ(LMemory->FileNames().size(), 0u);
  LReferences->CloseArchive("mem");
  EXPECT_EQ(LReferences->GetArchive("mem"), nullptr);
  LArchive->DecRef();
  EXPECT_EQ(LReferences->Count(), 0);
}

// A reference keeps what it knows of its archive between steps only while the archive is
// as it left it: a file another writer changed, or an in-memory image applied anew, is
// read again.
TEST_F(AssetsTest, ArchiveStepsSeeChangesMadeBetweenThem) {
  TVantrelArchiveReferences* LReferences = FManager->ArchiveReferences();
  TVantrelArchiveReference* LFile = LReferences->CreateArchiveByFilename(PathOf("shared.zip"));
  TStringStream LData("ours");
  LFile->AddFromStream(LData, "ours.txt");
  EXPECT_TRUE(LFile->FileExists("ours.txt"));
  {
    TVantrelZipFile LOther;
    LOther.Open(PathOf("shared.zip"), zmReadWrite);
    LOther.Add(TBytes{'x'}, "theirs.txt");
    LOther.Close();
  }
  EXPECT_TRUE(LFile->FileExists("theirs.txt"));
  LData.SetPosition(0);
  LFile->AddFromStream(LData, "more.txt");
  EXPECT_EQ(LFile->FileNames(), (std::vector<std::string>{"ours.txt", "theirs.txt", "more.txt"}));
  {
    TVantrelZipFile LCheck;
    LCheck.Open(PathOf("shared.zip"), zmRead);
    EXPECT_EQ(LCheck.FileNames(), LFile->FileNames());
  }

  auto* LMemory = static_cast<TVantrelInMemoryArchiveReference*>(LReferences->CreateArchiveInMemory("mem"));
  LData.SetPosition(0);
  LMemory->AddFromStream(LData, "first.txt");
  EXPECT_TRUE(LMemory->FileExists("first.txt"));
  TBytesStream LImage;
  {
    TVantrelZipFile LZip;
    LZip.Open(LImage, zmWrite);
    LZip.Add(TBytes{'y'}, "other.txt");
    LZip.Close();
  }
  LImage.SetPosition(0);
  LMemory->ApplyStream(&LImage);
  EXPECT_EQ(LMemory->FileNames(), std::vector<std::string>{"other.txt"});
  LFile->DecRef();
  LMemory->DecRef();
}

// The names that begin with a prefix (its exact text), in archive order, follow the
// entries added and deleted, also while the archive stays open between the steps.
TEST_F(AssetsTest, NamesUnderAPrefixFollowTheArchive) {
  using TNames = std::vector<std::string>;
  TVantrelArchiveReference* LArchive = FManager->ArchiveReferences()->CreateArchiveInMemory("prefix");
  LArchive->Open();
  for (const std::string LName : {"A/b/1", "A/bc/2", "a/b/3", "A/b\\4", "A/b/5"}) {
    TStringStream LData(LName);
    LArchive->AddFromStream(LData, LName);
  }
  EXPECT_EQ(LArchive->FileNames("A/b/"), (TNames{"A/b/1", "A/b/5"}));
  TStringStream LData("0");
  LArchive->AddFromStream(LData, "A/b/0");
  EXPECT_EQ(LArchive->FileNames("A/b/"), (TNames{"A/b/1", "A/b/5", "A/b/0"}));
  LArchive->DeleteFile("a/B/1");
  EXPECT_EQ(LArchive->FileNames("A/b/"), (TNames{"A/b/5", "A/b/0"}));
  LArchive->Close();
  EXPECT_EQ(LArchive->FileNames("A/b"), (TNames{"A/bc/2", "A/b\\4", "A/b/5", "A/b/0"}));
  EXPECT_EQ(LArchive->FileNames(""), LArchive->FileNames());
  LArchive->DecRef();
}

// ---- the scan -------------------------------------------------------------------------

std::string GroupJson(const std::string& ADescr, const std::string& AClass) {
  std::string LResult = "{\"Id\":0,\"Descr\":\"" + ADescr + "\",\"Version\":\"1.3\"";
  if (!AClass.empty()) LResult += ",\"AssetClass\":\"Vantrel.AssetsManager." + AClass + "\"";
  return LResult + "}";
}

std::string AssetJson(const std::string& AClass, const std::string& AId, const std::string& AFile) {
  std::string LResult = "{\"Type\":\"Vantrel.AssetsManager." + AClass + "\"";
  if (!AId.empty()) LResult += ",\"Id\":\"" + AId + "\"";
  return LResult + ",\"Filename\":\"" + AFile + "\",\"Extension\":\".txt\"}";
}

TEST_F(AssetsTest, TheScanFollowsTheArchive) {
  const std::string LId = TGUID::NewGuid().ToString();
  const std::string LOther = TGUID::NewGuid().ToString();
  WriteArchive("scan.zip", {
                               {"MODELS/group.json", GroupJson("MODELS", "TVantrelModelAsset")},
                               {"TEXTURE/group.json", GroupJson("TEXTURE", "TVantrelTextureAsset")},
                               {"AUDIO/group.json", GroupJson("AUDIO", "TVantrelAudioAsset")},
                               {"VIDEO/group.json", GroupJson("VIDEO", "TVantrelVideoAsset")},
                               {"MISC/group.json", GroupJson("MISC", "TVantrelMiscAsset")},
                               {"MISC/" + LId + "/asset.json", AssetJson("TVantrelMiscAsset", LId, "a.txt")},
                               {"MISC/" + LId + "/a.txt", "alpha"},
                               {"MISC\\" + LId + "\\asset.json", AssetJson("TVantrelMiscAsset", LId, "a.txt")},
                               {"MISC/" + LOther + "/asset.json", AssetJson("TNoSuchAsset", LOther, "b.txt")},
                               {"SKILLS/" + LOther + "/asset.json", AssetJson("TVantrelSkillsAsset", LOther, "c.ssf")},
                               {"NOCLASS/group.json", GroupJson("NOCLASS", "")},
                           });
  TLogCapture LLog;
  TVantrelAssetsPackage* LPackage = FManager->LoadPackageFromFile(PathOf("scan.zip"));
  // Groups in archive order, then the missing standard ones.
  ASSERT_EQ(LPackage->Groups()->Count(), 11);
  EXPECT_EQ(LPackage->Groups()->Items(0)->DisplayName(), "MODELS");
  EXPECT_EQ(LPackage->Groups()->Items(4)->DisplayName(), "MISC");
  EXPECT_EQ(LPackage->Groups()->Items(5)->DisplayName(), "MODEL");
  EXPECT_EQ(LPackage->GetGroup(0)->DisplayName(), "MODELS");
  EXPECT_FALSE(LLog.Contains("invalid group id")) << "the plural name matches";
  EXPECT_EQ(LPackage->GetGroup("NOCLASS"), nullptr);
  // The asset listed twice is one asset; the unknown type and the SKILLS entry without
  // its group.json are passed over.
  TVantrelAssetsGroup* LMisc = LPackage->GetGroup("MISC");
  ASSERT_EQ(LMisc->Assets()->Count(), 1);
  auto* LAsset = static_cast<TVantrelMiscAsset*>(LMisc->GetAssetFromId(TGUID::Create(LId)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(LAsset->Stream()->Memory()), size_t(LAsset->Stream()->Size())), "alpha");
  EXPECT_EQ(LAsset->State(), asLoaded);
  EXPECT_EQ(LPackage->GetGroup("SKILLS")->Assets()->Count(), 0);
  EXPECT_TRUE(LLog.Contains("already exists in group \"MISC\""));
  EXPECT_EQ(LPackage->FindAssetByArchivePath("MISC/" + LId + "/a.txt"), LAsset);
  EXPECT_EQ(LPackage->FindAssetByArchivePath("MISC/" + LId), nullptr);
  EXPECT_EQ(LPackage->FindAssetByArchivePath("MISC/not-a-guid/a.txt"), nullptr);
}

// The groups below AGroup, their assets by file name (sorted) and the assets' sub-groups,
// one a line, indented by level.
std::string AssetTree(TVantrelAssetsGroup* AGroup, const std::string& AIndent = "") {
  std::string LResult = AIndent + AGroup->DisplayName() + "\n";
  std::vector<TVantrelAsset*> LAssets = AGroup->Assets() ? AGroup->Assets()->Assets() : std::vector<TVantrelAsset*>();
  std::sort(LAssets.begin(), LAssets.end(),
            [](const TVantrelAsset* A, const TVantrelAsset* B) { return A->Filename() < B->Filename(); });
  for (TVantrelAsset* LAsset : LAssets) {
    LResult += AIndent + "- " + LAsset->Filename() + "\n";
    for (int I = 0; I < LAsset->SubGroups()->Count(); ++I)
      LResult += AssetTree(LAsset->SubGroups()->Items(I), AIndent + "    ");
  }
  return LResult;
}

// An asset reads the entries that begin with its folder's exact text and "/", in archive
// order: a sub-group whose name begins with another's ("Tex", "Texture") keeps its own
// assets, a sub-asset reads the levels below it itself, and a name in another letter case
// or with "\\" after the folder is not the folder's. Saved and read again, the package
// holds the same tree.
TEST_F(AssetsTest, AnAssetReadsTheEntriesBelowItsOwnFolder) {
  std::vector<std::string> LIds;
  for (int I = 1; I <= 6; ++I) LIds.push_back(TGUID::NewGuid().ToString());
  const std::string LTop = "MISC/" + LIds[0];
  std::vector<std::pair<std::string, std::string>> LEntries;
  const auto Add = [&](const std::string& AFolder, const std::string& AId, const std::string& AFile) {
    LEntries.emplace_back(AFolder + "/" + AId + "/asset.json", AssetJson("TVantrelMiscAsset", AId, AFile));
    LEntries.emplace_back(AFolder + "/" + AId + "/" + AFile, AFile);
  };
  LEntries.emplace_back("MISC/group.json", GroupJson("MISC", "TVantrelMiscAsset"));
  Add("MISC", LIds[0], "top.txt");
  LEntries.emplace_back(LTop + "/Texture/group.json", GroupJson("Texture", "TVantrelMiscAsset"));
  Add(LTop + "/Texture", LIds[1], "texture.txt");
  LEntries.emplace_back(LTop + "/Tex/group.json", GroupJson("Tex", "TVantrelMiscAsset"));
  Add(LTop + "/Tex", LIds[2], "tex.txt");
  LEntries.emplace_back(LTop + "/Tex/" + LIds[2] + "/Deep/group.json", GroupJson("Deep", "TVantrelMiscAsset"));
  Add(LTop + "/Tex/" + LIds[2] + "/Deep", LIds[3], "deep.txt");
  Add(LTop + "/Texture", LIds[4], "texture2.txt");
  LEntries.emplace_back("misc/" + LIds[0] + "/Lower/group.json", GroupJson("Lower", "TVantrelMiscAsset"));
  Add("misc/" + LIds[0] + "/Lower", LIds[5], "lower.txt");
  LEntries.emplace_back(LTop + "\\Back\\group.json", GroupJson("Back", "TVantrelMiscAsset"));
  WriteArchive("tree.zip", LEntries);

  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Tree");
  std::vector<std::string> LAdded;
  LPackage->OnModify() = [&LAdded](TObject*, TVantrelPackageEvent AEvent, TObject* AItem) {
    if (auto* LAsset = dynamic_cast<TVantrelAsset*>(AItem); LAsset && AEvent == TVantrelPackageEvent::AssetAdd)
      LAdded.push_back(LAsset->Filename());
  };
  LPackage->LoadFromFile(PathOf("tree.zip"));
  EXPECT_EQ(LAdded, (std::vector<std::string>{"top.txt", "texture.txt", "tex.txt", "deep.txt", "texture2.txt"}));
  const std::string LTree = AssetTree(LPackage->GetGroup("MISC"));
  EXPECT_EQ(LTree,
            "MISC\n"
            "- top.txt\n"
            "    Texture\n"
            "    - texture.txt\n"
            "    - texture2.txt\n"
            "    Tex\n"
            "    - tex.txt\n"
            "        Deep\n"
            "        - deep.txt\n");
  TObjectPtr<TVantrelAssetsManager> LOther;
  EXPECT_EQ(AssetTree(SavedAndRead(LPackage, LOther)->GetGroup("MISC")), LTree);
}

// Entries in a folder without its group.json (or with one that describes no group) are
// passed over when the package is read. Saving writes that group's group.json: the entries that belong to none of its assets go
// with it, or the next read would take them for assets (one of another kind, here, ending
// the whole read), and the package reads back as it was saved.
TEST_F(AssetsTest, EntriesPassedOverDoNotComeBackWhenThePackageIsSaved) {
  const std::string LId = TGUID::NewGuid().ToString();
  const std::string LStray = TGUID::NewGuid().ToString();
  WriteArchive("stray.zip", {{"MISC/group.json", GroupJson("MISC", "TVantrelMiscAsset")},
                             {"MISC/" + LId + "/asset.json", AssetJson("TVantrelMiscAsset", LId, "a.txt")},
                             {"MISC/" + LId + "/a.txt", "alpha"},
                             {"SKILLS/" + LStray + "/asset.json", AssetJson("TVantrelMiscAsset", LStray, "b.txt")},
                             {"SKILLS/" + LStray + "/b.txt", "beta"},
                             {"SKILLS/notes.txt", "gamma"},
                             // A group.json that holds no JSON object describes no group either.
                             {"AUDIO/group.json", "not json"},
                             {"AUDIO/" + LStray + "/asset.json", AssetJson("TVantrelMiscAsset", LStray, "b.txt")}});
  TVantrelAssetsPackage* LPackage = FManager->LoadPackageFromFile(PathOf("stray.zip"));
  EXPECT_EQ(LPackage->GetGroup("SKILLS")->Assets()->Count(), 0);
  // A skill file added since the read is kept.
  WriteFile("tree.ssf", "<skills/>");
  TVantrelAsset* LSkills = LPackage->AddAssetFromFile(PathOf("tree.ssf"));
  ASSERT_NE(LSkills, nullptr);
  LPackage->SaveToFile(PathOf("stray.zip"), false);

  TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LRead = LOther->LoadPackageFromFile(PathOf("stray.zip"));
  EXPECT_EQ(LRead->GetGroup("MISC")->Assets()->Count(), 1);
  ASSERT_EQ(LRead->GetGroup("SKILLS")->Assets()->Count(), 1);
  EXPECT_NE(LRead->GetGroup("SKILLS")->GetAssetFromId(LSkills->Id()), nullptr);
  TVantrelZipFile LZip;
  LZip.Open(PathOf("stray.zip"), zmRead);
  for (const std::string& LName : LZip.FileNames()) {
    EXPECT_EQ(LName.find(LStray), std::string::npos) << LName;
    EXPECT_NE(LName, "SKILLS/notes.txt");
  }
  EXPECT_GE(LZip.IndexOf("MISC/" + LId + "/a.txt"), 0);
}

// Entry names compare without regard to letter case, so "MiSC/..." and "MISC/group.json"
// are one group; so are the entries of a folder whose group.json names the group otherwise.
// Saved and read again, the package has the same groups.
TEST_F(AssetsTest, FoldersOfOneGroupMakeOneGroup) {
  const std::string LId = TGUID::NewGuid().ToString();
  const std::string LOther = TGUID::NewGuid().ToString();
  WriteArchive("cases.zip", {{"MISC/group.json", GroupJson("MISC", "TVantrelMiscAsset")},
                             {"MiSC/" + LId + "/asset.json", AssetJson("TVantrelMiscAsset", LId, "a.txt")},
                             {"misc/" + LId + "/a.txt", "alpha"},
                             {"EXTRA/group.json", GroupJson("MISC", "TVantrelMiscAsset")},
                             {"EXTRA/" + LOther + "/asset.json", AssetJson("TVantrelMiscAsset", LOther, "b.txt")},
                             {"EXTRA/" + LOther + "/b.txt", "beta"}});
  auto Groups = [](TVantrelAssetsPackage* APackage) {
    std::vector<std::string> LNames;
    for (int I = 0; I < APackage->Groups()->Count(); ++I)
      LNames.push_back(APackage->Groups()->Items(I)->DisplayName() + ":" +
                       std::to_string(APackage->Groups()->Items(I)->Assets()->Count()));
    std::sort(LNames.begin(), LNames.end());
    return LNames;
  };
  TVantrelAssetsPackage* LPackage = FManager->LoadPackageFromFile(PathOf("cases.zip"));
  const std::vector<std::string> LRead = Groups(LPackage);
  EXPECT_EQ(std::count(LRead.begin(), LRead.end(), "MISC:2"), 1) << ::testing::PrintToString(LRead);
  EXPECT_EQ(std::count_if(LRead.begin(), LRead.end(), [](const std::string& N) { return N.rfind("MISC:", 0) == 0; }), 1);
  LPackage->SaveToFile(PathOf("cases.zip"), false);
  TObjectPtr<TVantrelAssetsManager> LOther2(New<TVantrelAssetsManager>(nullptr));
  EXPECT_EQ(Groups(LOther2->LoadPackageFromFile(PathOf("cases.zip"))), LRead);
}

// What a package reads does not depend on where the archive lists a group.json: the
// assets of a folder named after a group read before or after it are the group's, as its
// next save writes them. A damaged archive (broken names, an entry past its end) whose
// folder of a group's name holds an unreadable asset.json is refused when read, not
// after it was saved.
TEST_F(AssetsTest, AGroupReadsTheFolderOfItsNameWhereverItsDescriptionLies) {
  const std::string LId = TGUID::NewGuid().ToString();
  const std::pair<std::string, std::string> LGroup{"EXTRA/group.json", GroupJson("MISC", "TVantrelMiscAsset")};
  const std::vector<std::pair<std::string, std::string>> LAsset = {
      {"MISC/" + LId + "/asset.json", AssetJson("TVantrelMiscAsset", LId, "a.txt")}, {"MISC/" + LId + "/a.txt", "alpha"}};
  for (bool LGroupFirst : {true, false}) {
    std::vector<std::pair<std::string, std::string>> LEntries = LAsset;
    LEntries.insert(LGroupFirst ? LEntries.begin() : LEntries.end(), LGroup);
    WriteArchive("order.zip", LEntries);
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->LoadPackageFromFile(PathOf("order.zip"));
    EXPECT_NE(LPackage->GetGroup("MISC")->GetAssetFromId(TGUID::Create(LId)), nullptr) << LGroupFirst;
  }
  TVantrelAssetsPackage* LDamaged = FManager->AddEmptyPackage("Damaged");
  TFileStream LInput((testing::SourceDir() / "tests/lib/formats/fixtures/damaged_names.zip").string(), fmOpenRead);
  EXPECT_THROW(LDamaged->LoadFromStream(LInput), EZipException);
}

TEST_F(AssetsTest, GroupsOutOfTheStandardOrderKeepTheirAssetsAndAMissingIdEndsTheLoad) {
  const std::string LId = TGUID::NewGuid().ToString();
  WriteArchive("custom.zip", {{"CUSTOM/group.json", GroupJson("CUSTOM", "TVantrelMiscAsset")},
                              {"CUSTOM/" + LId + "/asset.json", AssetJson("TVantrelMiscAsset", LId, "a.txt")},
                              {"CUSTOM/" + LId + "/a.txt", "alpha"}});
  TLogCapture LLog;
  TVantrelAssetsPackage* LPackage = FManager->LoadPackageFromFile(PathOf("custom.zip"));
  EXPECT_EQ(LPackage->Groups()->Items(0)->DisplayName(), "CUSTOM");
  EXPECT_EQ(LPackage->Groups()->Items(0)->Assets()->Count(), 1);
  // Index lookups still find the standard groups by their names.
  EXPECT_EQ(LPackage->GetGroup(0)->DisplayName(), "MODEL");
  EXPECT_TRUE(LLog.Contains("invalid group id <> name correlation found for \"MODEL\""));

  WriteArchive("noid.zip", {{"MISC/group.json", GroupJson("MISC", "TVantrelMiscAsset")},
                            {"MISC/" + LId + "/asset.json", AssetJson("TVantrelMiscAsset", "", "a.txt")}});
  LLog.Clear();
  try {
    FManager->LoadPackageFromFile(PathOf("noid.zip"));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to load asset - id not set");
  }
  WriteArchive("noaid.zip", {{"MISC/group.json", "{\"Descr\":\"MISC\",\"AssetClass\":\"Vantrel.AssetsManager.TVantrelMiscAsset\"}"}});
  try {
    FManager->LoadPackageFromFile(PathOf("noaid.zip"));
    FAIL();
  } catch (const EVantrelAssetsException& E) {
    EXPECT_EQ(E.Message(), "failed to read group from json - missing \"Id\" field");
  }
  WriteArchive("broken.zip", {{"MISC/group.json", "not json"}});
  EXPECT_NO_THROW(FManager->LoadPackageFromFile(PathOf("broken.zip")));
}

// The groups of a package as "name:assets", with the bytes of each stream asset, sorted.
std::vector<std::string> PackageSummary(TVantrelAssetsPackage* APackage) {
  std::vector<std::string> LLines;
  for (int I = 0; I < APackage->Groups()->Count(); ++I) {
    TVantrelAssetsGroup* LGroup = APackage->Groups()->Items(I);
    LLines.push_back(LGroup->DisplayName() + ":" + std::to_string(LGroup->Assets()->Count()));
    for (TVantrelAsset* LAsset : LGroup->Assets()->Assets())
      if (auto* LStream = dynamic_cast<TVantrelStreamAsset*>(LAsset))
        LLines.push_back(LGroup->DisplayName() + "/" + LAsset->Filename() + " " +
                         std::string(reinterpret_cast<const char*>(LStream->Stream()->Memory()),
                                     size_t(LStream->Stream()->Size())));
  }
  std::sort(LLines.begin(), LLines.end());
  return LLines;
}

// Tools that append to archives list a name twice (or in another letter case). A save
// replaces every record of a name it writes, so the package reads back what it held, not
// an older record behind the new one (an old group's name, or data of a method no reader
// takes). Saved as another file, the package leaves the file it was opened from as it was;
// saved there, it reads back the same.
TEST_F(AssetsTest, ANameListedTwiceIsReplacedEverywhereAndOtherFilesAreSavedAsCopies) {
  const std::string LId = TGUID::NewGuid().ToString();
  const std::vector<std::pair<std::string, std::string>> LBase = {
      {"MISC/group.json", GroupJson("MISC", "TVantrelMiscAsset")},
      {"MISC/" + LId + "/asset.json", AssetJson("TVantrelMiscAsset", LId, "a.txt")},
      {"MISC/" + LId + "/a.txt", "alpha"},
      {"EXTRA/group.json", GroupJson("EXTRA", "TVantrelMiscAsset")}};
  const struct {
    const char* Name;
    std::pair<std::string, std::string> Again;
    uint16_t Method;  // of the second record; 8 as written
  } LCases[] = {
      {"a group.json twice", {"EXTRA/group.json", GroupJson("STALE", "TVantrelMiscAsset")}, 8},
      {"again in another letter case", {"extra/GROUP.JSON", GroupJson("STALE", "TVantrelMiscAsset")}, 8},
      {"again with a method no reader takes", {"MISC/" + LId + "/a.txt", "omega"}, 4096},
  };
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    std::vector<std::pair<std::string, std::string>> LEntries = LBase;
    LEntries.push_back(LCase.Again);
    WriteArchive("twice.zip", LEntries);
    if (LCase.Method != 8) {
      std::vector<uint8_t> LBytes = testing::ReadFileBytes(PathOf("twice.zip"));
      TVantrelZipFile LZip;
      LZip.Open(PathOf("twice.zip"), zmRead);
      const uint32_t LLocal = LZip.FileInfo(LZip.FileCount() - 1).LocalHeaderOffset;
      LZip.Close();
      size_t LCentral = LBytes.size();
      while (!(LBytes[--LCentral] == 'P' && LBytes[LCentral + 1] == 'K' && LBytes[LCentral + 2] == 1)) {
      }
      std::memcpy(&LBytes[LLocal + 8], &LCase.Method, 2);
      std::memcpy(&LBytes[LCentral + 10], &LCase.Method, 2);
      TBytesStream(TBytes(LBytes.begin(), LBytes.end())).SaveToFile(PathOf("twice.zip"));
    }
    const std::vector<uint8_t> LOpened = testing::ReadFileBytes(PathOf("twice.zip"));
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->LoadPackageFromFile(PathOf("twice.zip"));
    const std::vector<std::string> LHeld = PackageSummary(LPackage);
    ASSERT_NE(std::find(LHeld.begin(), LHeld.end(), "EXTRA:0"), LHeld.end()) << ::testing::PrintToString(LHeld);
    ASSERT_NE(std::find(LHeld.begin(), LHeld.end(), "MISC/a.txt alpha"), LHeld.end());

    LPackage->SaveToFile(PathOf("copy.zip"), false);
    EXPECT_EQ(testing::ReadFileBytes(PathOf("twice.zip")), LOpened) << "the opened file is changed";
    TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
    EXPECT_EQ(PackageSummary(LOther->LoadPackageFromFile(PathOf("copy.zip"))), LHeld);

    TObjectPtr<TVantrelAssetsManager> LFromStream;
    EXPECT_EQ(PackageSummary(SavedAndRead(LPackage, LFromStream)), LHeld);
    EXPECT_EQ(testing::ReadFileBytes(PathOf("twice.zip")), LOpened) << "the opened file is changed";

    LPackage->SaveToFile(PathOf("twice.zip"), false);
    TObjectPtr<TVantrelAssetsManager> LThird(New<TVantrelAssetsManager>(nullptr));
    EXPECT_EQ(PackageSummary(LThird->LoadPackageFromFile(PathOf("twice.zip"))), LHeld);
  }
}

// A stream that takes AHold bytes and then fails, as a full disk does.
class TFullStream : public TBytesStream {
 public:
  explicit TFullStream(int64_t AHold) : FHold(AHold) {}
  int64_t Write(const void* ABuffer, int64_t ACount) override {
    if (Position() + ACount > FHold) throw EInOutError("disk full", 28);
    return TBytesStream::Write(ABuffer, ACount);
  }

 private:
  int64_t FHold;
};

// A file-bound package saved elsewhere (as another file, into a stream) is written into a
// copy of its archive on disk, which becomes the new file or is copied into the stream and
// goes: the opened file keeps its bytes, what was added after opening is saved too, and a
// failure half-way (a full disk, a stream that fails) leaves every file as it was and no
// copy behind.
TEST_F(AssetsTest, AFileBoundPackageIsSavedElsewhereThroughACopyOnDisk) {
  std::filesystem::create_directories(FDir / "out");
  WriteFile("a.txt", "alpha");
  WriteFile("b.txt", "beta");
  WriteNoise("noise.txt");
  {
    TObjectPtr<TVantrelAssetsManager> LMaker(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LMade = LMaker->AddEmptyPackage("Level");
    LMade->SetFilename(PathOf("level.zip"));
    LMade->AddAssetFromFile(PathOf("a.txt"));
  }
  TVantrelAssetsPackage* LPackage = FManager->LoadPackageFromFile(PathOf("level.zip"));
  ASSERT_NE(LPackage->AddAssetFromFile(PathOf("b.txt")), nullptr);
  const std::vector<std::string> LHeld = PackageSummary(LPackage);
  ASSERT_NE(std::find(LHeld.begin(), LHeld.end(), "MISC/b.txt beta"), LHeld.end()) << ::testing::PrintToString(LHeld);
  std::vector<uint8_t> LOpened = testing::ReadFileBytes(PathOf("level.zip"));
  auto LNoCopiesLeft = [&] {
    for (const std::filesystem::path& LFolder : {FDir.Path(), FDir / "out"})
      for (const auto& LEntry : std::filesystem::directory_iterator(LFolder))
        EXPECT_NE(LEntry.path().extension(), ".tmp") << LEntry.path();
  };
  auto LReadFile = [](const std::string& AFile) {
    TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
    return PackageSummary(LOther->LoadPackageFromFile(AFile));
  };

  WriteFile("out/copy.zip", "the previous archive");
  LPackage->SaveToFile(PathOf("out/copy.zip"), false);
  EXPECT_EQ(LReadFile(PathOf("out/copy.zip")), LHeld);
  EXPECT_EQ(testing::ReadFileBytes(PathOf("level.zip")), LOpened) << "the opened file is changed";
  TObjectPtr<TVantrelAssetsManager> LFromStream;
  EXPECT_EQ(PackageSummary(SavedAndRead(LPackage, LFromStream)), LHeld);
  EXPECT_EQ(testing::ReadFileBytes(PathOf("level.zip")), LOpened) << "the opened file is changed";
  LNoCopiesLeft();

  // A stream that fails half-way.
  TFullStream LFull(100);
  EXPECT_THROW(LPackage->SaveToStream(LFull), EInOutError);
  EXPECT_EQ(testing::ReadFileBytes(PathOf("level.zip")), LOpened);
  LNoCopiesLeft();

  // A disk that fills up half-way, for the file and for the copy beside the package.
  ASSERT_NE(LPackage->AddAssetFromFile(PathOf("noise.txt")), nullptr);
  LOpened = testing::ReadFileBytes(PathOf("level.zip"));
  WriteFile("out/copy.zip", "the previous archive");
  {
    testing::TFileSizeLimit LFull(100000);
    EXPECT_THROW(LPackage->SaveToFile(PathOf("out/copy.zip"), false), Exception);
    try {
      TBytesStream LStream;
      LPackage->SaveToStream(LStream);
    } catch (const Exception&) {
    }
  }
  EXPECT_EQ(testing::ReadFileBytes(PathOf("level.zip")), LOpened);
  TStringStream LKept;
  LKept.LoadFromFile(PathOf("out/copy.zip"));
  EXPECT_EQ(LKept.DataString(), "the previous archive");
  LNoCopiesLeft();

  // The same package still saves, everywhere.
  const std::vector<std::string> LNow = PackageSummary(LPackage);
  LPackage->SaveToFile(PathOf("out/copy.zip"), false);
  EXPECT_EQ(LReadFile(PathOf("out/copy.zip")), LNow);
  LPackage->SaveToFile(PathOf("level.zip"), false);
  EXPECT_EQ(LReadFile(PathOf("level.zip")), LNow);
  LNoCopiesLeft();
}

// A package saves under any name the file system takes, the longest included, whether it
// lives in memory or is bound to a file and saved as another.
TEST_F(AssetsTest, APackageSavesUnderANameOfTwoHundredFiftyCharacters) {
  WriteFile("a.txt", "alpha");
  const std::string LLong = std::string(246, 'p') + ".zip";
  ASSERT_EQ(LLong.size(), 250u);
  TVantrelAssetsPackage* LMemory = FManager->AddEmptyPackage("Memory");
  ASSERT_NE(LMemory->AddAssetFromFile(PathOf("a.txt")), nullptr);
  TVantrelAssetsPackage* LBound = FManager->AddEmptyPackage("Bound");
  LBound->SetFilename(PathOf("level.zip"));
  ASSERT_NE(LBound->AddAssetFromFile(PathOf("a.txt")), nullptr);
  for (TVantrelAssetsPackage* LPackage : {LMemory, LBound}) {
    SCOPED_TRACE(LPackage->DisplayName());
    std::filesystem::remove(PathOf(LLong));
    const std::vector<std::string> LHeld = PackageSummary(LPackage);
    for (int LTime = 0; LTime < 2; ++LTime) {  // a new file, then one replaced
      ASSERT_NO_THROW(LPackage->SaveToFile(PathOf(LLong), false));
      TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
      EXPECT_EQ(PackageSummary(LOther->LoadPackageFromFile(PathOf(LLong))), LHeld);
    }
  }
}

// Runs AProc as a user whom a folder of mode 0555 keeps out: this one, or for root (who
// writes anywhere) a child process that drops to the unprivileged user 65534. Returns
// what AProc returns.
std::string AsAnUnprivilegedUser(const std::function<std::string()>& AProc) {
  if (geteuid() != 0) return AProc();
  int LPipe[2];
  if (pipe(LPipe) != 0) return "no pipe";
  const pid_t LChild = fork();
  if (LChild == 0) {
    close(LPipe[0]);
    const bool LDropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    const std::string LText = LDropped ? AProc() : "the user cannot be changed";
    if (write(LPipe[1], LText.data(), LText.size()) < 0) _exit(1);
    _exit(0);
  }
  close(LPipe[1]);
  std::string LText;
  char LBuffer[4096];
  for (ssize_t N; (N = read(LPipe[0], LBuffer, sizeof LBuffer)) > 0;) LText.append(LBuffer, size_t(N));
  close(LPipe[0]);
  waitpid(LChild, nullptr, 0);
  return LText;
}

// A save into a stream needs no room beside the package: the copy it writes into lies in
// the system's temporary folder and goes. The package's folder may be one this user
// cannot write in (a package installed with the game), or the package's name may leave
// no room for a longer one beside it.
TEST_F(AssetsTest, AFileBoundPackageSavesIntoAStreamWithoutWritingBesideIt) {
  WriteFile("a.txt", "alpha");
  WriteFile("b.txt", "beta");
  std::filesystem::create_directories(FDir / "temp");
  std::filesystem::permissions(FDir / "temp", std::filesystem::perms::all);
  testing::TScopedEnvironment LTemp("TMPDIR", PathOf("temp").c_str());
  const struct {
    const char* Name;
    std::string Folder, File;
    bool ReadOnly;
  } LCases[] = {
      {"a folder this user cannot write in", "installed", "level.zip", true},
      {"a name of 250 characters", "long", std::string(246, 'n') + ".zip", false},
  };
  auto LText = [](const std::vector<std::string>& ALines) {
    std::string R;
    for (const std::string& L : ALines) R += L + "\n";
    return R;
  };
  for (const auto& C : LCases) {
    std::filesystem::create_directories(FDir / C.Folder);
    const std::string LFile = PathOf(C.Folder + "/" + C.File);
    {
      TObjectPtr<TVantrelAssetsManager> LMaker(New<TVantrelAssetsManager>(nullptr));
      TVantrelAssetsPackage* LMade = LMaker->AddEmptyPackage("Level");
      LMade->SetFilename(LFile);
      LMade->AddAssetFromFile(PathOf("a.txt"));
    }
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->LoadPackageFromFile(LFile);
    ASSERT_NE(LPackage->AddAssetFromFile(PathOf("b.txt")), nullptr) << C.Name;
    const std::string LHeld = LText(PackageSummary(LPackage));
    const std::vector<uint8_t> LOpened = testing::ReadFileBytes(LFile);
    auto LSave = [&]() -> std::string {
      try {
        TObjectPtr<TVantrelAssetsManager> LOther;
        return LText(PackageSummary(SavedAndRead(LPackage, LOther)));
      } catch (const Exception& E) {
        return E.Message();
      }
    };
    if (C.ReadOnly) {
      std::filesystem::permissions(FDir / C.Folder, std::filesystem::perms(0555));
      EXPECT_EQ(AsAnUnprivilegedUser(LSave), LHeld) << C.Name;
      std::filesystem::permissions(FDir / C.Folder, std::filesystem::perms(0755));
    } else {
      EXPECT_EQ(LSave(), LHeld) << C.Name;
    }
    EXPECT_EQ(testing::ReadFileBytes(LFile), LOpened) << C.Name << ": the opened file is changed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir / C.Folder), {}), 1) << C.Name;
    EXPECT_TRUE(std::filesystem::is_empty(FDir / "temp")) << C.Name << ": a copy is left";
  }
}

// A texture whose picture cannot be decoded fails its import, as the decoder says, and
// leaves the package as it was: nothing of it in the archive (the first texture of a
// package, or one more), and a save of the package reads back the textures it holds.
TEST_F(AssetsTest, AFailedTextureImportLeavesThePackageAsItWas) {
  WritePicture(PathOf("good.png"), 0xFF336699);
  WriteFile("broken.png", "this is not a png");
  ASSERT_TRUE(testing::WriteTiffFile(PathOf("whole.tif"), 8, 4, [](int, int) { return 0xFF102030u; }));
  std::vector<uint8_t> LCut = testing::ReadFileBytes(PathOf("whole.tif"));
  LCut.resize(LCut.size() / 2);
  TBytesStream(TBytes(LCut.begin(), LCut.end())).SaveToFile(PathOf("damaged.tif"));
  for (const bool LOnFile : {false, true})
    for (const char* LBroken : {"broken.png", "damaged.tif"})
      for (const bool LFirst : {true, false}) {
        SCOPED_TRACE(std::string(LBroken) + (LOnFile ? " on file" : " in memory") + (LFirst ? ", first" : ", second"));
        std::filesystem::remove(PathOf("textures.zip"));
        TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
        TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Textures");
        if (LOnFile) LPackage->SetFilename(PathOf("textures.zip"));
        if (!LFirst) {
          ASSERT_NE(LPackage->AddAssetFromFile(PathOf("good.png")), nullptr);
        }
        const std::vector<std::string> LBefore = LPackage->Archive()->FileNames();
        EXPECT_THROW(LPackage->AddAssetFromFile(PathOf(LBroken)), EBitmapLoadingFailed);
        EXPECT_EQ(LPackage->Archive()->FileNames(), LBefore);
        EXPECT_EQ(LPackage->GetGroup(1)->Assets()->Count(), LFirst ? 0 : 1);

        TObjectPtr<TVantrelAssetsManager> LOther;
        TVantrelAssetsPackage* LRead = SavedAndRead(LPackage, LOther);
        ASSERT_EQ(LRead->GetGroup(1)->Assets()->Count(), LFirst ? 0 : 1);
        if (!LFirst) {
          auto* LGood = static_cast<TVantrelTextureAsset*>(LRead->FindAsset("good.png", false));
          ASSERT_NE(LGood, nullptr);
          ASSERT_NE(LGood->Bitmap(), nullptr);
          EXPECT_EQ(LGood->Bitmap()->GetPixel(0, 0), 0xFF336699u);
        }
      }
}

// ---- file names -------------------------------------------------------------------------

TEST_F(AssetsTest, PlaceholdersExpand) {
  const std::string LDocs = IncludeTrailingPathDelimiter(TPath::GetDocumentsPath());
  EXPECT_EQ(TVantrelAssetsPackage::ExpandFilename("{docs}game.zip"), LDocs + "game.zip");
  EXPECT_EQ(TVantrelAssetsPackage::ExpandFilename("{DOCS}game.zip"), LDocs + "game.zip");
  EXPECT_EQ(TVantrelAssetsPackage::ExpandFilename("{Foo}x.zip"), "{FOO}x.zip");
  EXPECT_EQ(TVantrelAssetsPackage::ExpandFilename("a/{DOCS"), "a/{DOCS");
  EXPECT_EQ(TVantrelAssetsPackage::ExpandFilename("{DOCS}/game.zip"), LDocs + "/game.zip");
  EXPECT_EQ(TVantrelAssetsPackage::ExpandFilename("{ASSETS}a\\b.zip"),
            IncludeTrailingPathDelimiter(TPath::GetHomePath()) + "assets/a/b.zip");
  EXPECT_EQ(TVantrelAssetsPackage::ExpandFilename("{LIB}{LIB}"),
            IncludeTrailingPathDelimiter(TPath::GetLibraryPath()) + IncludeTrailingPathDelimiter(TPath::GetLibraryPath()));
}

TEST_F(AssetsTest, FileNamesResolveUnderTheProgramFolderAndNeedWriteAccess) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("P");
  // A missing file in a writable folder becomes an empty package archive.
  LPackage->SetFilename(PathOf("new.zip"));
  EXPECT_TRUE(FileExists(PathOf("new.zip")));
  EXPECT_EQ(LPackage->Groups()->Count(), 10);
  EXPECT_TRUE(LPackage->HasArchive());
  try {
    LPackage->SetFilename(PathOf("missing/dir/p.zip"));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Failed to read/write package - missing write-access in folder: " + PathOf("missing/dir/"));
  }
  EXPECT_EQ(LPackage->Filename(), "");
  // A relative name lives beside the program; without a manager nothing is loaded.
  TObjectPtr<TVantrelAssetsPackageCollection> LLoose(
      New<TVantrelAssetsPackageCollection>(nullptr, TVantrelAssetsPackage::ClassInfo()));
  auto* LFree = static_cast<TVantrelAssetsPackage*>(LLoose->Add());
  LFree->SetFilename("fm1-test-never-made.zip");
  EXPECT_FALSE(FileExists(IncludeTrailingPathDelimiter(TPath::GetLibraryPath()) + "fm1-test-never-made.zip"));
  try {
    LFree->Archive();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "missing assets manager reference in package");
  }
}

// ---- groups and assets ---------------------------------------------------------------------

TEST_F(AssetsTest, GroupsFindAddAndClearAssets) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("G");
  TVantrelAssetsGroup* LTextures = LPackage->GetGroup(1);
  TVantrelAsset* LShort = LTextures->AddEmptyAsset("b.png", false);
  TVantrelAsset* LLong = LTextures->AddEmptyAsset("D:\\x\\c.png", true);
  EXPECT_EQ(LTextures->FindAssetByFilename("C:\\a\\b.png", false), LShort);
  EXPECT_EQ(LTextures->FindAssetByFilename("C:\\a\\c.png", false), LLong);
  EXPECT_EQ(LTextures->FindAssetByFilename("C:\\a\\b.png", true), nullptr);
  EXPECT_EQ(LTextures->FindAssetByFilename("D:\\x\\c.png", true), LLong);
  // The class must be the group's exactly.
  TObjectPtr<TVantrelAsset> LPlain(New<TVantrelMiscAsset>(LTextures));
  try {
    LTextures->AddAsset(LPlain.get());
    FAIL();
  } catch (const EVantrelAssetsException& E) {
    EXPECT_EQ(E.Message(),
              "failed to add existing asset - invalid group class Vantrel.AssetsManager.TVantrelTextureAsset <> "
              "Vantrel.AssetsManager.TVantrelMiscAsset");
  }
  TLogCapture LLog;
  EXPECT_FALSE(LTextures->AddAsset(LShort));
  EXPECT_EQ(LLog.Count("already exists in group \"TEXTURE\""), 1);
  EXPECT_EQ(LTextures->Assets()->Count(), 2);
  // Clearing without an archive frees the assets and deletes nothing.
  EXPECT_FALSE(LPackage->HasArchive());
  LTextures->Clear(true);
  EXPECT_EQ(LTextures->Assets()->Count(), 0);
  EXPECT_FALSE(LPackage->HasArchive());
  try {
    LPackage->GetAssetFromId(12, TGUID::Create("{11111111-2222-3333-4444-555555555555}"));
    FAIL();
  } catch (const EVantrelAssetsException& E) {
    EXPECT_EQ(E.Message(), "invalid group name \"12\" for asset \"{11111111-2222-3333-4444-555555555555}\"");
  }
}

// A table frees what it holds: an asset of one group (of another package or a model
// asset's sub-group) is refused by a second one, and a definition of one model asset by
// a second asset, so removing either package in either order frees each once.
TEST_F(AssetsTest, AnAssetAndAModelHaveOneOwner) {
  const std::string LFile = WriteTexturedModel();
  for (bool LFirstGoesFirst : {true, false}) {
    SCOPED_TRACE(LFirstGoesFirst);
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LA = LManager->AddEmptyPackage("A");
    TVantrelAssetsPackage* LB = LManager->AddEmptyPackage("B");
    TVantrelAsset* LX = LA->GetGroup(0)->AddEmptyAsset("x.v3d", false);
    EXPECT_THROW(LB->GetGroup(0)->AddAsset(LX), EVantrelAssetsException);
    auto* LModel = dynamic_cast<TVantrelModelAsset*>(LA->AddAssetFromFile(LFile));
    ASSERT_NE(LModel, nullptr);
    EXPECT_THROW(LModel->GetSubGroup(0)->AddAsset(LX), EVantrelAssetsException);
    EXPECT_FALSE(LA->GetGroup(0)->AddAsset(LX));  // its own group: held already
    EXPECT_EQ(LB->GetGroup(0)->Assets()->Count(), 0);
    EXPECT_EQ(LModel->GetSubGroup(0)->Assets()->Count(), 0);
    // Under a new id the asset is still filed once, under that id only; another asset's id
    // is refused.
    const int LCount = LA->GetGroup(0)->Assets()->Count();
    const TGUID LOld = LX->Id(), LNew = TGUID::NewGuid();
    LX->SetId(LNew);
    EXPECT_FALSE(LA->GetGroup(0)->AddAsset(LX));
    EXPECT_EQ(LA->GetGroup(0)->Assets()->Count(), LCount);
    EXPECT_EQ(LA->GetGroup(0)->Assets()->Find(LNew), LX);
    EXPECT_FALSE(LA->GetGroup(0)->Assets()->ContainsKey(LOld));
    ASSERT_EQ(LModel->Group(), LA->GetGroup(0));
    EXPECT_THROW(LX->SetId(LModel->Id()), EVantrelAssetsException);
    EXPECT_EQ(LA->GetGroup(0)->Assets()->Find(LModel->Id()), LModel);

    TModelDef* LDef = LModel->Model();
    auto* LCopy = dynamic_cast<TVantrelModelAsset*>(LB->GetGroup(0)->AddEmptyAsset("copy.v3d", false));
    ASSERT_NE(LCopy, nullptr);
    EXPECT_THROW(LCopy->SetModel(LDef), EVantrelAssetsException);
    EXPECT_EQ(LCopy->Model(), nullptr);
    EXPECT_EQ(LDef->Asset(), LModel);
    EXPECT_EQ(LModel->Model(), LDef);

    // An asset made for one group but filed in none goes to that group only; one made
    // for none goes to the first table that takes it.
    TObjectPtr<TVantrelAsset> LMadeForA(New<TVantrelModelAsset>(LA->GetGroup(0)));
    EXPECT_THROW(LB->GetGroup(0)->AddAsset(LMadeForA.get()), EVantrelAssetsException);
    ASSERT_TRUE(LA->GetGroup(0)->AddAsset(LMadeForA.get()));
    LMadeForA.release();
    TObjectPtr<TVantrelAsset> LLoose(New<TVantrelModelAsset>(nullptr));
    ASSERT_TRUE(LB->GetGroup(0)->AddAsset(LLoose.get()));
    TVantrelAsset* LFiled = LLoose.release();
    EXPECT_THROW(LA->GetGroup(0)->AddAsset(LFiled), EVantrelAssetsException);
    // Once removed from its table an asset is gone; until then only its table holds it.
    LManager->RemovePackage(LFirstGoesFirst ? "A" : "B");
    LManager->RemovePackage(LFirstGoesFirst ? "B" : "A");
    LManager.reset();
  }
}

// A group takes another group's name and class but stays where it lives: a package's
// group copied from a model asset's sub-group (of this package or of another manager's,
// freed before or after the copy) keeps its own archive folder, and a sub-group copied
// from a package's group stays under its asset. Imports into the copy are written there.
TEST_F(AssetsTest, ACopiedGroupStaysInItsOwnPackageAndAsset) {
  TBytesStream LData;
  LData.LoadFromFile(WriteTexturedModel());
  for (bool LSourceFirst : {true, false}) {
    SCOPED_TRACE(LSourceFirst);
    TObjectPtr<TVantrelAssetsManager> LSourceManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LSource = LSourceManager->AddEmptyPackage("Source");
    LData.SetPosition(0);
    TVantrelAsset* LSourceOwner = LSource->GetAssetFromStream(0, "m.v3d", &LData);
    TObjectPtr<TVantrelAssetsManager> LCopyManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LCopy = LCopyManager->AddEmptyPackage("Copy");
    LData.SetPosition(0);
    TVantrelAsset* LCopyOwner = LCopy->GetAssetFromStream(0, "c.v3d", &LData);
    const std::string LOwnerFolder = "MODEL/" + LCopyOwner->Id().ToString();

    TVantrelAssetsGroup* LTop = LCopy->GetGroup(1);
    LTop->Assign(LSourceOwner->GetSubGroup(1));
    EXPECT_EQ(LTop->OwnerAsset(), nullptr);
    EXPECT_EQ(LTop->GetArchivePath(), "TEXTURE");
    TVantrelAssetsGroup* LSub = LCopyOwner->GetSubGroup(2);
    LSub->Assign(LCopy->GetGroup(2));
    EXPECT_EQ(LSub->OwnerAsset(), LCopyOwner);
    EXPECT_EQ(LSub->GetArchivePath(), LOwnerFolder + "/AUDIO");
    TVantrelAssetsGroup* LOwnSub = LCopy->GetGroup(4);
    LOwnSub->Assign(LCopyOwner->GetSubGroup(4));
    EXPECT_EQ(LOwnSub->GetArchivePath(), "MISC");

    if (LSourceFirst) LSourceManager.reset();
    TStringStream LSound("RIFF sound");
    TVantrelAsset* LImported = LSub->GetAssetFromStream("step.wav", &LSound, false);
    ASSERT_NE(LImported, nullptr);
    EXPECT_EQ(LImported->GetArchivePath(), LOwnerFolder + "/AUDIO/" + LImported->Id().ToString());
    EXPECT_EQ(LTop->GetArchivePath(), "TEXTURE");
    LCopyManager.reset();
    LSourceManager.reset();
  }
}

TEST_F(AssetsTest, AssetClassesByNameAndExtension) {
  EXPECT_EQ(TVantrelAsset::GetSupportedAssetClass(".PNG"), nullptr);
  EXPECT_EQ(TVantrelAsset::GetSupportedAssetClass(".png"), TVantrelTextureAsset::AssetClass());
  EXPECT_EQ(TVantrelAsset::GetSupportedAssetClass(".dae"), TVantrelModelAsset::AssetClass());
  EXPECT_EQ(FindAssetClass("Vantrel.AssetsManager.TVantrelSkillsAsset"), TVantrelSkillsAsset::AssetClass());
  EXPECT_EQ(TVantrelAudioAsset::AssetClass()->GetSupportedExtensions().size(), 21u);
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("N");
  auto* LGroup = static_cast<TVantrelAssetsGroup*>(LPackage->Groups()->Add());
  LGroup->SetDisplayName("EXTRA");
  EXPECT_EQ(LGroup->AssetClassName(), "TVantrelAsset");
  LPackage->GetGroup(1)->SetAssetClass(nullptr);
  EXPECT_EQ(LPackage->GetGroup(1)->AssetClassName(), "TVantrelTextureAsset");
  EXPECT_EQ(LPackage->GetGroup(1)->AssetClass(), TVantrelTextureAsset::AssetClass());
  LGroup->SetAssetClassName("TVantrelAudioAsset");
  EXPECT_EQ(LGroup->AssetClass(), TVantrelAudioAsset::AssetClass());
  LGroup->SetAssetClassName("TVantrelAssetsManager");
  EXPECT_EQ(LGroup->AssetClass(), TVantrelAudioAsset::AssetClass()) << "another registered class changes nothing";
  LGroup->SetAssetClassName("TNothing");
  EXPECT_EQ(LGroup->AssetClass(), TVantrelAsset::AssetClass());
  TObjectPtr<TVantrelAsset> LLoose(New<TVantrelAsset>(nullptr));
  try {
    LLoose->AddSubAssetFromFile("/x/x.xyz");
    FAIL();
  } catch (const EVantrelAssetsException& E) {
    EXPECT_EQ(E.Message(), "no valid asset subgroup for this media type found: /x/x.xyz [\".xyz\"]");
  }
}

TEST_F(AssetsTest, ModelAssetsLogTheirTenSubGroups) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("L");
  TVantrelAsset* LModel = LPackage->GetGroup(0)->AddEmptyAsset("m.dae", false);
  const std::string LLog = LModel->Log("  ");
  EXPECT_EQ(LLog.rfind("  m.dae ()\r\n", 0), 0u) << LLog;
  EXPECT_NE(LLog.find("    MODEL (TVantrelModelAsset)\r\n"), std::string::npos) << LLog;
  EXPECT_NE(LLog.find("    SKILLS (TVantrelSkillsAsset)\r\n"), std::string::npos) << LLog;
}

TEST_F(AssetsTest, PackageEventsComeInPairsInTheirOrder) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("E");
  std::vector<std::string> LEvents;
  const auto LRecord = [&LEvents](const char* AWhen) {
    return [&LEvents, AWhen](TObject*, TVantrelPackageEvent AEvent, TObject* AItem) {
      LEvents.push_back(std::string(AWhen) + std::to_string(int(AEvent)) + (AItem ? "+" : "-"));
    };
  };
  LPackage->OnModifyBefore = LRecord("b");
  LPackage->OnModify() = LRecord("a");
  WriteFile("a.txt", "x");
  TVantrelAsset* LAsset = LPackage->GetAssetFromFile(4, PathOf("a.txt"));
  EXPECT_EQ(LEvents, (std::vector<std::string>{"b12-", "a12+"}));
  LEvents.clear();
  LPackage->GetGroup(4)->RemoveAsset(LAsset);
  EXPECT_EQ(LEvents, (std::vector<std::string>{"b13+", "a13-"}));
  LEvents.clear();
  LPackage->SetDisplayName("F");
  LPackage->AddGroup(TVantrelAudioAsset::AssetClass());
  LPackage->GetGroup(2)->Clear(false);
  EXPECT_EQ(LEvents, (std::vector<std::string>{"b3+", "a3+", "b8-", "b10+", "b14+", "a14+", "a10+"}));
}

// A package's event handler may free the whole assets manager, at any event of an import,
// a rename, a removal or a clearing: the step stops (EAbort) or ends, and nothing freed
// is touched.
TEST_F(AssetsTest, AnEventHandlerMayFreeTheManager) {
  WriteFile("a.txt", "alpha");
  {
    TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("P");
    LPackage->AddAssetFromFile(PathOf("a.txt"));
    LPackage->SaveToFile(PathOf("p.zip"), false);
  }
  using TStep = std::function<void(TVantrelAssetsPackage*)>;
  const std::vector<std::pair<const char*, TStep>> LSteps = {
      {"import", [&](TVantrelAssetsPackage* P) { P->AddAssetFromFile(PathOf("a.txt")); }},
      {"rename", [](TVantrelAssetsPackage* P) { P->SetDisplayName("Q"); }},
      {"remove", [](TVantrelAssetsPackage* P) { P->GetGroup(4)->RemoveAsset(P->GetGroup(4)->Assets()->Assets()[0]); }},
      {"clear", [](TVantrelAssetsPackage* P) { P->Clear(false); }}};
  for (const auto& [LWhat, LStep] : LSteps) {
    for (int LAt = 1;; ++LAt) {
      auto* LManager = New<TVantrelAssetsManager>(nullptr);
      TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("P");
      LPackage->LoadFromFile(PathOf("p.zip"));
      int LEvents = 0;
      const auto LHandler = [&](TObject*, TVantrelPackageEvent, TObject*) {
        if (++LEvents == LAt) {
          LManager->Free();
          LManager = nullptr;
        }
      };
      LPackage->OnModifyBefore = LHandler;
      LPackage->OnModifyAfter = LHandler;
      try {
        LStep(LPackage);
      } catch (const EAbort&) {
        EXPECT_EQ(LManager, nullptr) << LWhat << " " << LAt;
      }
      if (LManager) {
        LManager->Free();
        break;  // every event of the step was tried
      }
    }
  }
}

// ---- asset kinds --------------------------------------------------------------------------

TEST_F(AssetsTest, StreamAssetsKeepTheirBytesAndCheckTheirExtension) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("S");
  TVantrelAssetsGroup* LAudio = LPackage->GetGroup(2);
  TStringStream LData("0123456789");
  auto* LStep = static_cast<TVantrelStreamAsset*>(TVantrelAudioAsset::ImportFromStream(LAudio, "x/step.WAV", &LData, {}));
  EXPECT_EQ(LStep->Extension(), ".wav");
  EXPECT_TRUE(LStep->Cached());
  TStringStream LShort("abc");
  LStep->ImportFromStream("step.wav", &LShort, {});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(LStep->Stream()->Memory()), size_t(LStep->Stream()->Size())), "abc");
  const struct {
    const char* Name;
    const char* Message;
  } LErrors[] = {{"step.wav5", "AssetsManager.AudioAsset - unsupported file format \".wav5\""},
                 {"step", "AssetsManager.AudioAsset exception - invalid file extension"},
                 {"", "AssetsManager.AudioAsset - filename empty"}};
  for (const auto& LError : LErrors) {
    TStringStream LAny("a");
    try {
      TVantrelAudioAsset::ImportFromStream(LAudio, LError.Name, &LAny, {});
      ADD_FAILURE() << LError.Name;
    } catch (const EVantrelAssetsException& E) {
      EXPECT_EQ(E.Message(), LError.Message);
    }
  }
  EXPECT_EQ(TVantrelAudioAsset::ImportFromStream(LAudio, "a.wav", nullptr, {}), nullptr);
}

TEST_F(AssetsTest, GameplayAssetsBuildTheirComponentsOnFirstUse) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("Talk");
  auto* LAsset = static_cast<TVantrelDialogueAsset*>(LPackage->GetGroup(5)->AddEmptyAsset("talk.dlg", false));
  EXPECT_EQ(LAsset->DialogueSystem(), nullptr);
  TStringStream LFile("<?xml version=\"1.0\"?><dialogues id=\"intro\"><dialogue id=\"hello\"/></dialogues>");
  LAsset->ImportFromStream("talk.dlg", &LFile, {});
  TVantrelDialogueSystem* LSystem = LAsset->DialogueSystem();
  ASSERT_NE(LSystem, nullptr);
  EXPECT_EQ(LSystem->Id(), "intro");
  EXPECT_EQ(LAsset->DialogueSystem(), LSystem);
  // The skill system's reader errors pass on; the system stays with the asset.
  auto* LSkills = static_cast<TVantrelSkillsAsset*>(LPackage->GetGroup(9)->AddEmptyAsset("s.ssf", false));
  TStringStream LBad("<skillsystem/>");
  LSkills->ImportFromStream("s.ssf", &LBad, {});
  EXPECT_THROW(LSkills->SkillSystem(), Exception);
  EXPECT_NE(LSkills->SkillSystem(), nullptr);
  auto* LStock = static_cast<TVantrelInventoryAsset*>(LPackage->GetGroup(6)->AddEmptyAsset("i.iff", false));
  EXPECT_EQ(LStock->Inventory(), nullptr);
}

TEST_F(AssetsTest, TexturesDecodeOnFirstUseAndAreStoredAsPNG) {
  WritePicture(PathOf("Skin.PNG"), 0xFF112233);
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("T");
  TVantrelAssetsGroup* LTextures = LPackage->GetGroup(1);
  auto* LAsset = static_cast<TVantrelTextureAsset*>(LTextures->GetAssetFromFile(PathOf("Skin.PNG"), false));
  EXPECT_EQ(LAsset->Filename(), "Skin.PNG");
  EXPECT_EQ(LAsset->OriginalFilename(), PathOf("Skin.PNG"));
  // The import wrote the group, the asset.json (before the picture was read: without
  // extension) and the picture as PNG.
  TVantrelArchiveReference* LArchive = LPackage->Archive();
  const std::string LFolder = "TEXTURE/" + LAsset->Id().ToString();
  EXPECT_TRUE(LArchive->FileExists("TEXTURE/group.json"));
  EXPECT_NE(EntryText(LArchive, LFolder + "/asset.json").find("\"Extension\":\"\""), std::string::npos);
  EXPECT_EQ(EntryText(LArchive, LFolder + "/Skin.PNG").substr(1, 3), "PNG");
  EXPECT_EQ(LAsset->Extension(), ".png");
  ASSERT_NE(LAsset->Bitmap(), nullptr);
  EXPECT_NE(dynamic_cast<TTextureBitmap*>(LAsset->Bitmap()), nullptr) << "a context texture bitmap";
  EXPECT_EQ(LAsset->Bitmap()->GetPixel(0, 0), 0xFF112233u);
  // A stored picture is never written again, not even its asset.json.
  const size_t LCount = LArchive->FileNames().size();
  LAsset->SetState(asStored);
  LAsset->SaveToArchive(LArchive, LAsset->GetArchivePath());
  EXPECT_EQ(LArchive->FileNames().size(), LCount);
  EXPECT_EQ(LAsset->State(), asStoring);
}

TEST_F(AssetsTest, DDSTexturesAreDecodedAndStoredAsPNGUnderTheirName) {
  TImageData LImage;
  ASSERT_TRUE(CreateImage(4, 4, TImageFormat::R8G8B8, LImage));
  for (int I = 0; I < 16 * 3; I += 3) {
    LImage.Bits[I] = 0x10;      // blue
    LImage.Bits[I + 1] = 0x80;  // green
    LImage.Bits[I + 2] = 0xF0;  // red
  }
  TDDSFileFormat LDDS;
  TDynImageDataArray LImages{LImage};
  ASSERT_TRUE(LDDS.SaveToFile(PathOf("skin.dds"), LImages));
  ReleaseImage(LImage);
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("D");
  auto* LAsset = static_cast<TVantrelTextureAsset*>(LPackage->GetAssetFromFile(1, PathOf("skin.dds")));
  ASSERT_NE(LAsset->Bitmap(), nullptr);
  EXPECT_EQ(LAsset->Bitmap()->GetPixel(3, 3), 0xFFF08010u) << "24-bit pixels converted, not copied raw";
  const std::string LStored = EntryText(LPackage->Archive(), LAsset->GetArchivePath() + "/skin.dds");
  EXPECT_EQ(LStored.substr(1, 3), "PNG");
  // Read back from the archive alone.
  std::filesystem::remove(PathOf("skin.dds"));
  TObjectPtr<TBitmap> LDecoded(LAsset->LoadBitmapFromArchive(LPackage->Archive()));
  ASSERT_NE(LDecoded, nullptr);
  EXPECT_EQ(LDecoded->GetPixel(0, 0), 0xFFF08010u);
}

// TIFF, as modelling tools save textures: decoded from the file on first use or from a
// stream at import, stored as PNG; a damaged one is refused with libtiff's reason, as an
// error a caller sees (not the silent abort of the asset errors).
TEST_F(AssetsTest, TiffTexturesDecodeByFileAndByStreamAndAreStoredAsPNG) {
  const auto LPixel = [](int X, int Y) { return X < 4 ? 0xFFE02010u : Y < 2 ? 0xFF10E020u : 0x801020FFu; };
  testing::TTiffLayout LLayout;
  LLayout.Kind = testing::TTiffKind::RGBA;
  LLayout.Compression = testing::TTiffCompression::LZW;
  ASSERT_TRUE(testing::WriteTiffFile(PathOf("Skin.TIF"), 8, 4, LPixel, LLayout));
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("T");
  auto* LAsset = static_cast<TVantrelTextureAsset*>(LPackage->GetAssetFromFile(1, PathOf("Skin.TIF")));
  ASSERT_NE(LAsset->Bitmap(), nullptr);
  EXPECT_EQ(LAsset->Extension(), ".tif");
  EXPECT_EQ(LAsset->Bitmap()->GetPixel(0, 0), 0xFFE02010u);
  EXPECT_EQ(LAsset->Bitmap()->GetPixel(7, 0), 0xFF10E020u);
  EXPECT_EQ(LAsset->Bitmap()->GetPixel(7, 3), 0x801020FFu);
  std::filesystem::remove(PathOf("Skin.TIF"));
  TObjectPtr<TBitmap> LStored(LAsset->LoadBitmapFromArchive(LPackage->Archive()));
  ASSERT_NE(LStored, nullptr);
  EXPECT_EQ(EntryText(LPackage->Archive(), LAsset->GetArchivePath() + "/Skin.TIF").substr(1, 3), "PNG");
  EXPECT_EQ(LStored->GetPixel(7, 3), 0x801020FFu);

  ASSERT_TRUE(testing::WriteTiffFile(PathOf("bark.tiff"), 8, 4, LPixel));
  TFileStream LStream(PathOf("bark.tiff"), fmOpenRead);
  TObjectPtr<TVantrelTextureAsset> LCached(New<TVantrelTextureAsset>(nullptr));
  LCached->ImportFromStream(PathOf("bark.tiff"), &LStream, {TAssetImportFlag::Cached});
  ASSERT_NE(LCached->Bitmap(), nullptr);
  EXPECT_EQ(LCached->Bitmap()->GetPixel(7, 3), 0xFF1020FFu);

  std::vector<uint8_t> LCut = testing::ReadFileBytes(PathOf("bark.tiff"));
  LCut.resize(LCut.size() / 2);
  TBytesStream(LCut).SaveToFile(PathOf("cut.tif"));
  TObjectPtr<TVantrelTextureAsset> LDamaged(New<TVantrelTextureAsset>(nullptr));
  LDamaged->ImportFromStream(PathOf("cut.tif"), nullptr, {});
  try {
    LDamaged->Bitmap();
    FAIL() << "a damaged TIFF file decodes";
  } catch (const EAbort&) {
    FAIL() << "a damaged TIFF file is refused silently";
  } catch (const EBitmapLoadingFailed& E) {
    EXPECT_EQ(E.Message().rfind("Loading bitmap failed (TIFF: ", 0), 0u) << E.Message();
  }
  EXPECT_FALSE(LDamaged->Cached());
}

TEST_F(AssetsTest, TextureErrorsAndMissingPictures) {
  WriteFile("pic.j", "jjj");
  TObjectPtr<TVantrelTextureAsset> LAsset(New<TVantrelTextureAsset>(nullptr));
  LAsset->ImportFromStream(PathOf("pic.j"), nullptr, {});
  try {
    LAsset->Bitmap();
    FAIL();
  } catch (const EVantrelAssetsException& E) {
    EXPECT_EQ(E.Message(), "AssetsManager.TextureAsset - unsupported file format \".j\"");
  }
  EXPECT_THROW(LAsset->ImportFromStream("", nullptr, {}), EVantrelAssetsException);
  TObjectPtr<TVantrelTextureAsset> LGone(New<TVantrelTextureAsset>(nullptr));
  LGone->ImportFromStream("/nowhere/gone.png", nullptr, {});
  TLogCapture LLog;
  EXPECT_EQ(LGone->Bitmap(), nullptr);
  EXPECT_EQ(LLog.Count("failed to load texture"), 2);
  EXPECT_EQ(LGone->Bitmap(), nullptr);
  EXPECT_EQ(LLog.Count("failed to load texture"), 4) << "a later read tries again";
}

TEST_F(AssetsTest, TextureLimitsOfTheRunningLoadApply) {
  TObjectPtr<TBitmap> LBig(New<TBitmap>(64, 32));
  LBig->SaveToFile(PathOf("big.png"));
  TObjectPtr<TVantrelTextureAsset> LAsset(New<TVantrelTextureAsset>(nullptr));
  LAsset->ImportFromStream(PathOf("big.png"), nullptr, {});
  TVantrelLoadOptions LOptions("m.v3d", nullptr, nullptr);
  LOptions.TextureLimits = TPoint(16, 16);
  {
    TObjectPtr<TVantrelLoaderV3D> LLoader(New<TVantrelLoaderV3D>());
    TVantrelLoader::TThreadLoaderScope LScope(LLoader.get(), LOptions);
    ASSERT_NE(LAsset->Bitmap(), nullptr);
  }
  EXPECT_EQ(LAsset->Bitmap()->Width(), 16);
  EXPECT_EQ(LAsset->Bitmap()->Height(), 8);
}

TEST_F(AssetsTest, ManagerSizesAndPackageAssignment) {
  TVantrelAssetsPackage* LPackage = FManager->AddEmptyPackage("A");
  WriteFile("a.txt", "12345");
  LPackage->AddAssetFromFile(PathOf("a.txt"));
  EXPECT_GT(FManager->GetSize(), int64_t(sizeof(TVantrelAssetsManager)) + 5);
  TObjectPtr<TVantrelAssetsManager> LCopy(New<TVantrelAssetsManager>(nullptr));
  LCopy->SetPackages(FManager->Packages());
  TVantrelAssetsPackage* LAssigned = LCopy->GetPackage("A");
  ASSERT_NE(LAssigned, nullptr);
  EXPECT_EQ(LAssigned->GUID(), LPackage->GUID());
  EXPECT_EQ(LAssigned->Groups()->Count(), 10);
  EXPECT_EQ(LAssigned->GetGroup(4)->Assets()->Count(), 0) << "groups come without assets";
  FManager->RemovePackage(LPackage->GUID());
  EXPECT_EQ(FManager->GetPackage("A"), nullptr);
}

}  // namespace
}  // namespace vantrel
