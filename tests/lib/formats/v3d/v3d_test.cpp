// ".v3d" files: the header, the four body variants read back equal (and by an
// independent Python reader), and the errors of short, truncated and corrupt files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "../model_test_support.h"
#include "lib/formats/v3d/v3d_types.h"
#include "platform/rtl/zlib_streams.h"
#include "support/test_support.h"
#include "support/tiff_files.h"

namespace vantrel {
namespace {

using testing::EnsureModelUnits;
using testing::MakeSampleModel;
using testing::ModelText;

// One body variant: a trace name, the body format and the option set, which the tests below loop
// over through CVariants.
struct TVariant {
  const char* Name;
  TVantrelV3DFormat Format;
  TVantrelV3DOptions Options;
};

// The four combinations of format and zipping; the zipped BSON entry also sets MaxCompression, so
// compressed bodies at two levels are read back.
const TVariant CVariants[] = {
    {"json", TVantrelV3DFormat::JSONFormat, {}},
    {"json_zipped", TVantrelV3DFormat::JSONFormat, {TVantrelV3DOption::Zipped}},
    {"bson", TVantrelV3DFormat::BSONFormat, {}},
    {"bson_zipped", TVantrelV3DFormat::BSONFormat, {TVantrelV3DOption::Zipped, TVantrelV3DOption::MaxCompression}},
};

// Saves AModel through a fresh exporter into an in-memory stream and returns the whole image, the
// 32-byte header followed by the body.
TBytes Save(TModelDef& AModel, TVantrelV3DFormat AFormat, TVantrelV3DOptions AOptions) {
  TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
  LExporter->SetFormat(AFormat);
  LExporter->SetOptions(AOptions);
  TBytesStream LStream;
  LExporter->SaveToStream(&AModel, LStream);
  return LStream.Bytes();
}

// Reads a model from AData through a pointer stream over the vector's own bytes, so AData must
// outlive the call; "m.v3d" is the name under which a given package keeps the asset. The caller
// owns the returned model.
std::unique_ptr<TModelDef> Load(const TBytes& AData, TVantrelAssetsPackage* APackage = nullptr) {
  TPointerStream LStream(AData.data(), int64_t(AData.size()));
  TObjectPtr<TVantrelLoaderV3D> LLoader(New<TVantrelLoaderV3D>());
  return std::unique_ptr<TModelDef>(LLoader->LoadModelDefFromStream(&LStream, APackage, "m.v3d"));
}

class V3DTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureModelUnits(); }
};

// For every variant the format byte at offset 24 and the options byte at offset 28 must hold what
// was asked, and the model read back must print the same text as the one saved.
TEST_F(V3DTest, EveryBodyVariantReadsBackEqual) {
  auto LModel = MakeSampleModel(6);
  const std::string LExpected = ModelText(*LModel);
  for (const TVariant& LVariant : CVariants) {
    SCOPED_TRACE(LVariant.Name);
    const TBytes LData = Save(*LModel, LVariant.Format, LVariant.Options);
    // A body must follow the header, so the image is longer than V3DHeaderSize.
    ASSERT_GT(LData.size(), size_t(V3DHeaderSize));
    EXPECT_EQ(LData[24], uint8_t(LVariant.Format));
    EXPECT_EQ(LData[28], uint8_t(LVariant.Options.Bits()));
    auto LRead = Load(LData);
    EXPECT_EQ(ModelText(*LRead), LExpected);
    // Once the load has returned, no loader may still be recorded for this thread.
    EXPECT_EQ(TVantrelLoader::GetCurrentLoaderThreadInfo().Loader, nullptr);
  }
}

TEST_F(V3DTest, FreshExporterWritesBeautifiedJsonWithTheHeaderOfItsCreation) {
  auto LModel = MakeSampleModel();
  TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
  EXPECT_EQ(LExporter->Format(), TVantrelV3DFormat::JSONFormat);
  EXPECT_TRUE(LExporter->Beautified());
  EXPECT_FALSE(LExporter->Zipped());
  TBytesStream LFirst, LSecond;
  LExporter->SaveToStream(LModel.get(), LFirst);
  LExporter->SaveToStream(LModel.get(), LSecond);
  const TBytes& LData = LFirst.Bytes();
  // The header as checked here: the text "Vantrel3D " in bytes 0 to 9, a 32-bit version at 12
  // equal to 4, an 8-byte stamp at 16, the 32-bit format at 24 equal to 1 for JSON, and the
  // options byte at 28, which a fresh exporter sets to 4 with Beautified on and Zipped off. memcpy
  // reads the 32-bit fields in the machine's byte order without assuming alignment.
  EXPECT_EQ(std::string(LData.begin(), LData.begin() + 10), "Vantrel3D ");
  uint32_t LVersion = 0, LFormat = 0;
  std::memcpy(&LVersion, &LData[12], 4);
  std::memcpy(&LFormat, &LData[24], 4);
  EXPECT_EQ(LVersion, 4u);
  EXPECT_EQ(LFormat, 1u);
  EXPECT_EQ(LData[28], 4);
  // The stamp is the exporter's creation time: both saves carry the same bytes.
  EXPECT_EQ(std::memcmp(&LData[16], &LSecond.Bytes()[16], 8), 0);
  // The body begins right after the 32-byte header; the indented object must open with "Type" at
  // four spaces, with either line ending accepted.
  const std::string LBody(LData.begin() + 32, LData.end());
  EXPECT_EQ(LBody.rfind("{\r\n    \"Type\"", 0) == 0 || LBody.rfind("{\n    \"Type\"", 0) == 0, true) << LBody.substr(0, 40);
  EXPECT_NE(LBody.find("Würfel"), std::string::npos) << "UTF-8 kept as it is";
  EXPECT_NE(uint8_t(LBody[0]), 0xEF) << "no byte-order mark";
}

TEST_F(V3DTest, ZippedBodyIsAZlibStreamAndAGzipWrapperReadsToo) {
  auto LModel = MakeSampleModel();
  const TBytes LZipped = Save(*LModel, TVantrelV3DFormat::JSONFormat, {TVantrelV3DOption::Zipped});
  // Byte 32 is the first body byte, and 0x78 is how a zlib stream header starts.
  EXPECT_EQ(LZipped[32], 0x78);
  // The same body with a gzip wrapper.
  const TBytes LPlain = Save(*LModel, TVantrelV3DFormat::JSONFormat, {});
  // The gzip image keeps the zipped file's header, so its options still say Zipped, and takes as
  // body the plain JSON body compressed with gzip window bits; 0x1F opens the gzip magic, and the
  // loader must still read the same model.
  TBytes LGzip(LZipped.begin(), LZipped.begin() + 32);
  const TBytes LBody(LPlain.begin() + 32, LPlain.end());
  const TBytes LWrapped = ZCompressBytes(LBody, zcDefault, ZWindowBitsGZip);
  LGzip.insert(LGzip.end(), LWrapped.begin(), LWrapped.end());
  EXPECT_EQ(LGzip[32], 0x1F);
  EXPECT_EQ(ModelText(*Load(LGzip)), ModelText(*LModel));
}

TEST_F(V3DTest, AZippedBodyStopsAtItsLimitInsteadOfInflatingWithoutEnd) {
  // 8 MB of zeros deflate to a few kilobytes: a body like this may not take what it
  // claims past the limit.
  const TBytes LZeros(8 << 20, 0);
  // 8 << 20 is 8,388,608 zero bytes; at zcMax they shrink below 64 KB, so a small body can claim a
  // very large output.
  const TBytes LDeflated = ZCompressBytes(LZeros, zcMax);
  ASSERT_LT(LDeflated.size(), 64u * 1024);
  struct TCase {
    int64_t Limit;
    bool Reads;
  };
  // Worked on the 8,388,608 zeros: a limit of 1 MB and one of 8,388,607, a single byte short, are
  // refused with the message naming that limit, while a limit equal to the inflated size returns
  // the zeros whole. Each case reads a fresh stream from position 0.
  for (const TCase& LCase : {TCase{1 << 20, false}, TCase{(8 << 20) - 1, false}, TCase{8 << 20, true}}) {
    SCOPED_TRACE(LCase.Limit);
    TPointerStream LStream(LDeflated.data(), int64_t(LDeflated.size()));
    if (LCase.Reads) {
      EXPECT_EQ(ReadV3DBody(LStream, true, LCase.Limit), LZeros);
      continue;
    }
    try {
      ReadV3DBody(LStream, true, LCase.Limit);
      ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "failed to read V3D body - it inflates to more than " + std::to_string(LCase.Limit) + " bytes");
    }
  }
  // The whole loader uses the 32-bit limit: such a body inflates and is refused as BSON.
  auto LModel = MakeSampleModel();
  // A zipped BSON header is kept and its body replaced by the deflated zeros; the loader inflates
  // all 8 MB within its own limit, and the BSON reader then finds a document length of 0 in the
  // first four bytes and refuses it.
  TBytes LData = Save(*LModel, TVantrelV3DFormat::BSONFormat, {TVantrelV3DOption::Zipped});
  LData.resize(32);
  LData.insert(LData.end(), LDeflated.begin(), LDeflated.end());
  try {
    Load(LData);
    ADD_FAILURE() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Invalid BSON length 0");
  }
}

// Only the format at 24 and the options at 28 steer reading: the magic text, the version at 12 and
// the stamp in bytes 16 to 23 are overwritten, and the BSON model still reads back equal.
TEST_F(V3DTest, HeaderFieldsButFormatAndOptionsAreNotExamined) {
  auto LModel = MakeSampleModel();
  TBytes LData = Save(*LModel, TVantrelV3DFormat::BSONFormat, {});
  std::memcpy(&LData[0], "SomethingX", 10);
  LData[12] = 99;
  std::memset(&LData[16], 0xFF, 8);
  EXPECT_EQ(ModelText(*Load(LData)), ModelText(*LModel));
}

TEST_F(V3DTest, ShortTruncatedAndCorruptImagesRaiseClearErrors) {
  auto LModel = MakeSampleModel(20);
  // Builds a header-only image: a fresh header with the given format and a raw options byte, no
  // body, as the base for the hand-made images below.
  const auto LHeaderOnly = [](TVantrelV3DFormat AFormat, uint8_t AOptions) {
    TVantrelV3DHeader LHeader = TVantrelV3DHeader::Create(false, AFormat);
    LHeader.Options = AOptions;
    TBytes LData(sizeof(LHeader));
    std::memcpy(LData.data(), &LHeader, sizeof(LHeader));
    return LData;
  };
  TBytes LZipped = Save(*LModel, TVantrelV3DFormat::BSONFormat, {TVantrelV3DOption::Zipped});
  // Keeping half of the zipped image cuts its zlib stream part way.
  TBytes LTruncatedZip(LZipped.begin(), LZipped.begin() + std::ptrdiff_t(LZipped.size() / 2));
  TBytes LCorruptZip = LZipped;
  // XOR with 0x5A over bytes 40 to 59 damages compressed data eight bytes into the body and leaves
  // the header intact.
  for (size_t I = 40; I < 60; ++I) LCorruptZip[I] ^= 0x5A;
  TBytes LBson = Save(*LModel, TVantrelV3DFormat::BSONFormat, {});
  // Dropping the last 9 bytes of the BSON image and the last 5 of the JSON image leaves bodies
  // that end early.
  TBytes LTruncatedBson(LBson.begin(), LBson.begin() + std::ptrdiff_t(LBson.size() - 9));
  TBytes LJson = Save(*LModel, TVantrelV3DFormat::JSONFormat, {});
  TBytes LTruncatedJson(LJson.begin(), LJson.begin() + std::ptrdiff_t(LJson.size() - 5));
  TBytes LArrayBody = LHeaderOnly(TVantrelV3DFormat::JSONFormat, 0);
  // "[1, 2]" is valid JSON but not an object, so it fails at the cast with "Invalid class
  // typecast" rather than at parsing.
  for (char C : std::string("[1, 2]")) LArrayBody.push_back(uint8_t(C));
  TBytes LUnknownFormat = LJson;
  // A format of 7 at offset 24 matches neither known format.
  LUnknownFormat[24] = 7;
  // Bodies nested deeper than the readers take (the 3.2 MB BSON image of 400,000 levels
  // among them): refused with the format's message, not by exhausting the stack.
  const auto LTextImage = [&](int ALevels) {
    // Nests ALevels objects, each opened by {"a": around the number 1, then closes them all;
    // LTextImage(2) gives {"a":{"a":1}}.
    TBytes LData = LHeaderOnly(TVantrelV3DFormat::JSONFormat, 0);
    for (int I = 0; I < ALevels; ++I) LData.insert(LData.end(), {'{', '"', 'a', '"', ':'});
    LData.push_back('1');
    LData.insert(LData.end(), size_t(ALevels), '}');
    return LData;
  };
  // Deflates everything after the 32-byte header and rebuilds the image as the header with only
  // the Zipped bit in the options byte, followed by the compressed bytes.
  const auto LZip = [](TBytes AImage) {
    TBytesStream LBody;
    {
      // The inner scope ends LDeflate before LBody is read, so whatever it finishes on destruction
      // is already in LBody.
      TZCompressionStream LDeflate(LBody);
      LDeflate.WriteBuffer(AImage.data() + 32, int64_t(AImage.size() - 32));
    }
    AImage.resize(32);
    AImage[28] = uint8_t(1u << unsigned(TVantrelV3DOption::Zipped));
    // The copy is bounded by LBody.Size(), not by the length of LBody.Bytes().
    AImage.insert(AImage.end(), LBody.Bytes().begin(), LBody.Bytes().begin() + LBody.Size());
    return AImage;
  };
  // JSONMaxDepth is the deepest nesting the readers take: one level more must be refused, and
  // exactly this many must read, as checked after the loop.
  const int LDeepest = int(JSONMaxDepth);

  struct TCase {
    const char* Name;
    TBytes Data;
    const char* Message;  // null: only the class matters
  };
  const TCase LCases[] = {
      {"empty", {}, "failed to read V3D header - 0 of 32 bytes present"},
      {"short header", TBytes(10, 0), "failed to read V3D header - 10 of 32 bytes present"},
      {"json header only", LHeaderOnly(TVantrelV3DFormat::JSONFormat, 0), "failed to read json data"},
      {"bson header only", LHeaderOnly(TVantrelV3DFormat::BSONFormat, 0), "failed to read bson data"},
      {"unknown format", LUnknownFormat, "invalid V3D format set"},
      {"truncated json", LTruncatedJson, "failed to read json data"},
      {"json array", LArrayBody, "Invalid class typecast"},
      {"truncated bson", LTruncatedBson, nullptr},
      {"truncated zlib", LTruncatedZip, nullptr},
      {"corrupt zlib", LCorruptZip, nullptr},
      {"bson, one level too deep", testing::DeepBsonModelImage(LDeepest + 1), "failed to read bson data"},
      {"bson, 400,000 levels", testing::DeepBsonModelImage(400000), "failed to read bson data"},
      {"zipped bson, 400,000 levels", LZip(testing::DeepBsonModelImage(400000)), "failed to read bson data"},
      {"json, 400,000 levels", LTextImage(400000), "failed to read json data"},
  };
  // Every case must throw an Exception; a null Message checks only the class, the messages of
  // truncated or corrupt BSON and zlib data not being pinned.
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    try {
      Load(LCase.Data);
      ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
      if (LCase.Message) {
        EXPECT_EQ(E.Message(), LCase.Message);
      }
    }
    // Even after a failed load no loader may be left recorded for the thread.
    EXPECT_EQ(TVantrelLoader::GetCurrentLoaderThreadInfo().Loader, nullptr);
  }
  // The deepest nesting taken reads, in both forms; the model simply has no "a".
  EXPECT_NE(Load(testing::DeepBsonModelImage(LDeepest)), nullptr);
  EXPECT_NE(Load(LTextImage(LDeepest)), nullptr);
}

TEST_F(V3DTest, DefinitionsReadOneAfterAnotherGetConsecutiveIds) {
  auto LModel = MakeSampleModel();
  // A body without "Id" keeps the reader's id.
  auto LJson = LModel->ToJSON();
  // The loop removes every "Id" pair, duplicates included, until RemovePair reports none, so the
  // body carries no id.
  while (LJson->RemovePair("Id")) {
  }
  TVantrelV3DHeader LHeader = TVantrelV3DHeader::Create(false, TVantrelV3DFormat::JSONFormat);
  TBytes LData(sizeof(LHeader));
  std::memcpy(LData.data(), &LHeader, sizeof(LHeader));
  const std::string LText = LJson->ToString();
  LData.insert(LData.end(), LText.begin(), LText.end());
  // Two loads of the same bytes draw ids from one counter: "V3DModel" is eight characters, so
  // substr(8) leaves the number, and V3DModel12 must be followed by V3DModel13.
  const std::string LFirst = Load(LData)->Id();
  const std::string LSecond = Load(LData)->Id();
  ASSERT_EQ(LFirst.rfind("V3DModel", 0), 0u) << LFirst;
  EXPECT_EQ(std::stoi(LSecond.substr(8)), std::stoi(LFirst.substr(8)) + 1);
}

TEST_F(V3DTest, APackageHoldingTheModelAnswersWithoutReading) {
  TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
  TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
  auto LModel = MakeSampleModel();
  const TBytes LData = Save(*LModel, TVantrelV3DFormat::JSONFormat, {});
  TPointerStream LStream(LData.data(), int64_t(LData.size()));
  TObjectPtr<TVantrelLoaderV3D> LLoader(New<TVantrelLoaderV3D>());
  // The first load reads the stream and registers the model as an asset named "m.v3d" in the
  // package's first group, asset and model pointing at each other.
  TModelDef* LFirst = LLoader->LoadModelDefFromStream(&LStream, LPackage, "m.v3d");
  ASSERT_NE(LFirst, nullptr);
  EXPECT_EQ(LFirst->Package(), LPackage);
  auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->GetGroup(0)->FindAssetByFilename("m.v3d", false));
  ASSERT_NE(LAsset, nullptr);
  EXPECT_EQ(LAsset->Model(), LFirst);
  EXPECT_EQ(LFirst->Asset(), LAsset);
  // Rewound to 0, a second load with the same package and name returns the same model and leaves
  // the position at 0, so it answered from the package without reading.
  LStream.SetPosition(0);
  EXPECT_EQ(LLoader->LoadModelDefFromStream(&LStream, LPackage, "m.v3d"), LFirst);
  EXPECT_EQ(LStream.Position(), 0) << "the stream was not touched";
}

TEST_F(V3DTest, SaveModelDefToFileWritesTheFormatAsked) {
  testing::TempDir LDir;
  auto LModel = MakeSampleModel();
  const std::string LFile = (LDir / "out.v3d").string();
  TVantrelV3DExporter::SaveModelDefToFile(LModel.get(), LFile, TVantrelV3DFormat::BSONFormat,
                                          {TVantrelV3DOption::Zipped, TVantrelV3DOption::FastestCompression});
  TMemoryStream LStream;
  LStream.LoadFromFile(LFile);
  // The byte at 24 is 0 for BSON, and the options byte must hold 2 | 8 for Zipped with
  // FastestCompression; the file is then read back without a package.
  EXPECT_EQ(LStream.Memory()[24], 0);
  EXPECT_EQ(LStream.Memory()[28], 2 | 8);
  std::unique_ptr<TModelDef> LRead(TVantrelLoader::LoadUndefinedModelDefFromFile(nullptr, LFile));
  EXPECT_EQ(ModelText(*LRead), ModelText(*LModel));
}

// A model nested as deep as the readers take is written and read back; a deeper one is
// refused before anything is written, by stream and by file, the message naming the
// depth, and neither the writer nor freeing the tree recurses past the stack.
TEST_F(V3DTest, ModelsNestedDeeperThanTheReadersTakeAreRefusedOnWriting) {
  // A chain of meshes, or of joints of one armature.
  const auto LChain = [](int ALevels, bool AJoints) {
    // Builds a model ALevels deep: with AJoints, one armature whose root joint has one child per
    // further level, each child's parent set; otherwise a chain of meshes starting at the model,
    // each the only child of the one above.
    auto LModel = std::make_unique<TModelDef>();
    if (AJoints) {
      auto* LArmature = new TArmatureDef(LModel.get());
      LModel->AddArmature(LArmature);
      auto* LJoint = new TJointDef(LArmature);
      LArmature->SetRoot(LJoint);
      for (int I = 1; I < ALevels; ++I) {
        auto* LChild = new TJointDef(LArmature);
        LChild->SetParent(LJoint);
        LJoint->AddJoint(LChild);
        LJoint = LChild;
      }
      return LModel;
    }
    TTransformDef* LParent = LModel.get();
    for (int I = 0; I < ALevels; ++I) {
      auto* LMesh = new TMeshDef(LParent);
      LParent->AddChild(LMesh);
      LParent = LMesh;
    }
    return LModel;
  };
  // Counts the levels back by following the first child down from the top; -1 marks a model
  // without exactly one armature, and joints are followed through the first entry of each joint's
  // Joints map.
  const auto LLevels = [](const TModelDef& AModel, bool AJoints) {
    int LCount = 0;
    if (AJoints) {
      if (!AModel.Armatures() || AModel.Armatures()->Count() != 1) return -1;
      for (const TJointDef* LJoint = AModel.Armatures()->Items(0)->Root(); LJoint;
           LJoint = LJoint->Joints() ? LJoint->Joints()->begin()->Value : nullptr)
        ++LCount;
      return LCount;
    }
    for (const TTransformDef* LNode = &AModel; LNode->ChildCount() > 0; LNode = LNode->Children()->Items(0)) ++LCount;
    return LCount;
  };
  testing::TempDir LDir;
  const std::string LFile = (LDir / "deep.v3d").string();
  // For both chain kinds, depths of 5000 and 100000 must be refused in all four variants, each
  // through a fresh exporter.
  for (const bool LJoints : {false, true}) {
    for (int LDepth : {5000, 100000}) {
      auto LModel = LChain(LDepth, LJoints);
      for (const TVariant& LVariant : CVariants) {
        SCOPED_TRACE(std::string(LVariant.Name) + " " + std::to_string(LDepth) + (LJoints ? " joints" : " meshes"));
        TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
        LExporter->SetFormat(LVariant.Format);
        LExporter->SetOptions(LVariant.Options);
        TBytesStream LStream;
        try {
          LExporter->SaveToStream(LModel.get(), LStream);
          ADD_FAILURE() << "written";
        } catch (const Exception& E) {
          // sscanf must match the whole fixed text before the number, so a count of 1 means the
          // message has this form; the depth it names must exceed JSONMaxDepth, and the message
          // must also spell JSONMaxDepth.
          long long LNamed = 0;
          EXPECT_EQ(std::sscanf(E.Message().c_str(), "failed to write model data - nested at least %lld levels deep",
                                &LNamed),
                    1)
              << E.Message();
          EXPECT_GT(LNamed, int64_t(JSONMaxDepth)) << E.Message();
          EXPECT_NE(E.Message().find(std::to_string(JSONMaxDepth)), std::string::npos) << E.Message();
        }
        // The refusal comes before any byte is written: the stream stays empty, and SaveToFile
        // throws without leaving a file behind.
        EXPECT_EQ(LStream.Size(), 0);
        EXPECT_THROW(LExporter->SaveToFile(LModel.get(), LFile), Exception);
        EXPECT_FALSE(std::filesystem::exists(LFile));
      }
    }
    // A 4000-level chain of each kind is written in every variant and read back with all 4000
    // levels.
    auto LModel = LChain(4000, LJoints);
    for (const TVariant& LVariant : CVariants) {
      SCOPED_TRACE(std::string(LVariant.Name) + (LJoints ? " joints" : " meshes"));
      auto LRead = Load(Save(*LModel, LVariant.Format, LVariant.Options));
      EXPECT_EQ(LLevels(*LRead, LJoints), 4000);
    }
  }
}

TEST_F(V3DTest, LargeStringBuilderGrowsInBlocks) {
  // Worked through the checks: "abc" takes a first block of 4096; 5000 more characters bring the
  // position to 5003, past 4096, and the capacity to 4096 + 8192 = 12288; Clear drops both to 0.
  TLargeStringBuilder LBuilder(TEncoding::UTF8());
  LBuilder.Append("abc");
  EXPECT_EQ(LBuilder.Position(), 3);
  EXPECT_EQ(LBuilder.Capacity(), 4096);
  LBuilder.Append(std::string(5000, 'x'));
  EXPECT_EQ(LBuilder.Position(), 5003);
  EXPECT_EQ(LBuilder.Capacity(), 4096 + 8192);
  EXPECT_EQ(LBuilder.ToString().substr(0, 4), "abcx");
  LBuilder.Clear();
  EXPECT_EQ(LBuilder.Position(), 0);
  EXPECT_EQ(LBuilder.Capacity(), 0);
}

// An independent reader (Python: skip the header, inflate, parse JSON or BSON) reads our
// four variants to the same body.
TEST_F(V3DTest, APythonReaderReadsEveryVariant) {
  // The test is skipped where python3 with its zlib and json modules cannot run.
  if (std::system("python3 -c 'import zlib, json' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  testing::TempDir LDir;
  auto LModel = MakeSampleModel(4);
  const std::string LScript = (testing::SourceDir() / "tests/lib/formats/v3d/v3d_reader.py").string();
  std::string LFirst;
  for (const TVariant& LVariant : CVariants) {
    SCOPED_TRACE(LVariant.Name);
    const std::string LFile = (LDir / (std::string(LVariant.Name) + ".v3d")).string();
    TVantrelV3DExporter::SaveModelDefToFile(LModel.get(), LFile, LVariant.Format, LVariant.Options);
    // Script and file paths are wrapped in single quotes for the shell; the script's output is
    // read until end of file, and pclose must report exit status 0.
    FILE* LPipe = popen(("python3 '" + LScript + "' '" + LFile + "'").c_str(), "r");
    ASSERT_NE(LPipe, nullptr);
    std::string LOutput;
    std::array<char, 4096> LBuffer;
    while (size_t LRead = fread(LBuffer.data(), 1, LBuffer.size(), LPipe)) LOutput.append(LBuffer.data(), LRead);
    ASSERT_EQ(pclose(LPipe), 0) << LOutput;
    // The output must hold the UTF-8 name "Körper" and the model's id, and every variant must
    // print the same text as the first.
    EXPECT_NE(LOutput.find("\"Körper\""), std::string::npos);
    EXPECT_NE(LOutput.find(LModel->Id()), std::string::npos);
    if (LFirst.empty())
      LFirst = LOutput;
    else
      EXPECT_EQ(LOutput, LFirst);
  }
}

TEST_F(V3DTest, ExporterRegistryComparesExactlyAndOwnsItsWriters) {
  // Extension lookup is exact: ".v3d" is found and ".V3D" is not.
  EXPECT_NE(TVantrelExporter::GetExporter(".v3d"), nullptr);
  EXPECT_EQ(TVantrelExporter::GetExporter(".V3D"), nullptr);
  TObjectPtr<TVantrelV3DExporter> LFirst(New<TVantrelV3DExporter>());
  TObjectPtr<TVantrelV3DExporter> LSecond(New<TVantrelV3DExporter>());
  // release() hands each writer to the registry; registering LSecond under ".test" replaces
  // LFirst. Unregistering an unknown key is harmless, and unregistering ".test" removes its
  // writer.
  TVantrelExporter::RegisterExporter(".test", LFirst.release());
  TVantrelExporter* LKept = LSecond.get();
  TVantrelExporter::RegisterExporter(".test", LSecond.release());
  EXPECT_EQ(TVantrelExporter::GetExporter(".test"), LKept);
  TVantrelExporter::UnregisterExporter(".never", nullptr);
  TVantrelExporter::UnregisterExporter(".test", nullptr);
  EXPECT_EQ(TVantrelExporter::GetExporter(".test"), nullptr);
}

// The registry frees each writer once: the ".v3d" writer cannot answer to ".V3D" too,
// and stays usable whatever is dropped afterwards.
TEST_F(V3DTest, OneWriterIsNeverRegisteredUnderTwoExtensions) {
  TVantrelExporter* LWriter = TVantrelExporter::GetExporter(".v3d");
  ASSERT_NE(LWriter, nullptr);
  // The writer kept under ".v3d" cannot be registered under another key: EArgumentException, and
  // nothing is added. Registering it again under ".v3d" keeps it, and it still saves a model
  // afterwards.
  EXPECT_THROW(TVantrelExporter::RegisterExporter(".V3D", LWriter), EArgumentException);
  EXPECT_EQ(TVantrelExporter::GetExporter(".V3D"), nullptr);
  TVantrelExporter::RegisterExporter(".v3d", LWriter);  // the same key keeps it
  TVantrelExporter::UnregisterExporter(".V3D", nullptr);
  ASSERT_EQ(TVantrelExporter::GetExporter(".v3d"), LWriter);
  TMemoryStream LStream;
  auto LModel = testing::MakeSampleModel();
  LWriter->SaveToStream(LModel.get(), LStream);
  EXPECT_GT(LStream.Size(), 0);
}

// A model file save is whole or leaves the old file, through the registry's writer and
// the class function alike.
TEST_F(V3DTest, AFileSaveFailingPartWayKeepsTheOldFile) {
  testing::TempDir LDir;
  auto LModel = MakeSampleModel(6);
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> LSaves = {
      {"registry", [&](const std::string& AFile) { TVantrelExporter::GetExporter(".v3d")->SaveToFile(LModel.get(), AFile); }},
      {"class", [&](const std::string& AFile) {
         TVantrelV3DExporter::SaveModelDefToFile(LModel.get(), AFile, TVantrelV3DFormat::BSONFormat, {});
       }}};
  for (const auto& [LWhat, LSave] : LSaves) {
    // Each save runs through FullDiskSave; the result must carry an error message and report the
    // earlier file kept.
    const testing::TRefusedSave LResult = testing::FullDiskSave((LDir / (std::string(LWhat) + ".v3d")).string(), LSave);
    EXPECT_FALSE(LResult.Message.empty()) << LWhat;
    EXPECT_TRUE(LResult.FileKept) << LWhat;
  }
}

// The one triangle of the fuzz seeds' model, read whole: three vertices, three indices.
void ExpectSeedTriangle(const TModelDef* AModel) {
  // An ASSERT in this void helper returns from the helper only. The mesh found by id "mesh" must
  // have three vertices, the second at (1, 0, 0), and three indices.
  ASSERT_NE(AModel, nullptr);
  TMeshDef* LMesh = AModel->FindMeshById("mesh", true);
  ASSERT_NE(LMesh->GetVertexSource(), nullptr);
  ASSERT_EQ(LMesh->GetVertexSource()->Length(), 3);
  EXPECT_EQ(LMesh->GetVertexSource()->Vertices(1), TPoint3D(1, 0, 0));
  ASSERT_NE(LMesh->GetIndexSource(), nullptr);
  EXPECT_EQ(LMesh->GetIndexSource()->Length(), 3);
}

// The seeds the ".v3d" and package fuzzers start from load, their mesh included (by
// stream, and the package by file too), so that fuzzing starts inside the mesh reader
// instead of at its first refusal.
TEST_F(V3DTest, EveryFuzzSeedLoads) {
  const std::filesystem::path LCorpus = testing::SourceDir() / "tools/fuzz/corpus";
  int LSeeds = 0;
  // Every file under corpus/v3d must load by stream without throwing and hold the triangle; the
  // count checked after the loop keeps an empty folder from passing.
  for (const auto& LEntry : std::filesystem::directory_iterator(LCorpus / "v3d")) {
    SCOPED_TRACE(LEntry.path().filename().string());
    const std::vector<uint8_t> LBytes = testing::ReadFileBytes(LEntry.path().string());
    std::unique_ptr<TModelDef> LModel;
    EXPECT_NO_THROW(LModel = Load(TBytes(LBytes.begin(), LBytes.end())));
    ExpectSeedTriangle(LModel.get());
    ++LSeeds;
  }
  EXPECT_GT(LSeeds, 0);

  testing::TempDir LDir;
  // The package seed is copied into a temporary folder and loaded by file and by stream; its first
  // group must hold exactly one asset, a model asset with the triangle.
  std::filesystem::copy_file(LCorpus / "package/package.zip", LDir / "package.zip");
  const std::vector<uint8_t> LBytes = testing::ReadFileBytes((LDir / "package.zip").string());
  for (bool LByFile : {false, true}) {
    SCOPED_TRACE(LByFile ? "package by file" : "package by stream");
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = nullptr;
    if (LByFile) {
      EXPECT_NO_THROW(LPackage = LManager->LoadPackageFromFile((LDir / "package.zip").string()));
    } else {
      LPackage = LManager->AddEmptyPackage("Seed");
      TPointerStream LStream(LBytes.data(), int64_t(LBytes.size()));
      EXPECT_NO_THROW(LPackage->LoadFromStream(LStream));
    }
    ASSERT_NE(LPackage, nullptr);
    ASSERT_EQ(LPackage->GetGroup(0)->Assets()->Count(), 1);
    auto* LAsset = dynamic_cast<TVantrelModelAsset*>(LPackage->GetGroup(0)->Assets()->Assets()[0]);
    ASSERT_NE(LAsset, nullptr);
    ExpectSeedTriangle(LAsset->Model());
  }
}

}  // namespace
}  // namespace vantrel
