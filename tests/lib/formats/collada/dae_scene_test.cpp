// Scene import: node transformations in document order, node references within and
// across files (cycles refused), joints and armatures, skins with their weights and
// skeletons, and matrix animations bound to their joints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dae_test_support.h"
#include "platform/rtl/log.h"
#include "platform/rtl/type_info.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::DAEDocument;
using testing::DAESquareGeometry;
using testing::LoadDAE;
using ::testing::HasSubstr;

std::string Scene(const std::string& ANodes) {
  return "<library_visual_scenes><visual_scene id=\"s\">" + ANodes + "</visual_scene></library_visual_scenes>";
}

std::string SkinnedDocument(const std::string& AJointNames, const std::string& AWeights,
                            const std::string& AInstance = "<skeleton>#Arm_Hips</skeleton>");

// Runs the procedure and returns the message of any Exception it throws, or "no error" when it
// returns normally, so a HasSubstr check on a load that wrongly succeeds fails with that text.
// Exceptions of other types are not caught and end the test.
std::string ErrorOf(const std::function<void()>& AProc) {
  try {
    AProc();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "no error";
}

// ---------------------------------------------------------------------------
// Transformations

struct TTransformCase {
  // Used as the test-name suffix by the generator lambda at the end of the instantiation, so it
  // must be a valid identifier.
  const char* Name;
  // Transformation elements inserted into node "n" ahead of its instance_geometry, in the order
  // the document lists them.
  std::string Elements;
  // Point is multiplied as a row vector by the mesh's world transform; Expected is where it must
  // land.
  TPoint3D Point, Expected;
};

class DAETransforms : public ::testing::TestWithParam<TTransformCase> {};

// Loads a square geometry "g" placed by one node carrying the case's elements, and moves the
// case's point by the mesh transform that FindMesh returns. The tolerance allows for the small
// residue that sine and cosine of 90 degrees leave in float.
TEST_P(DAETransforms, ComposeInDocumentOrder) {
  auto LModel = LoadDAE(DAESquareGeometry("") +
                        Scene("<node id=\"n\">" + GetParam().Elements + "<instance_geometry url=\"#g\"/></node>"));
  const TPoint3D P = GetParam().Point * LModel->FindMesh("g", true)->Transform();
  EXPECT_NEAR(P.X, GetParam().Expected.X, 1e-5f);
  EXPECT_NEAR(P.Y, GetParam().Expected.Y, 1e-5f);
  EXPECT_NEAR(P.Z, GetParam().Expected.Z, 1e-5f);
}

// The element written last acts on the point first. TranslateThenRotate: (1,0,0) turned 90 degrees
// about z is (0,1,0), then moved by x 1 to (1,1,0). RotateThenTranslate: moved first to (2,0,0),
// then turned to (0,2,0). MatrixThenScale: scaled to (2,0,0), then the matrix adds 5 to x:
// (7,0,0). ScaleThenMatrix: (6,0,0) doubled is (12,0,0). Skew by 45 degrees adds tan 45 = 1 times
// y to x. "1,5" is read as 1.5.
INSTANTIATE_TEST_SUITE_P(
    Elements, DAETransforms,
    ::testing::Values(
        TTransformCase{"QuarterTurn", "<rotate>0 0 1 90</rotate>", {1, 0, 0}, {0, 1, 0}},
        TTransformCase{"TranslateThenRotate", "<translate>1 0 0</translate><rotate>0 0 1 90</rotate>", {1, 0, 0}, {1, 1, 0}},
        TTransformCase{"RotateThenTranslate", "<rotate>0 0 1 90</rotate><translate>1 0 0</translate>", {1, 0, 0}, {0, 2, 0}},
        TTransformCase{"TranslationsAddUp", "<translate>1 0 0</translate><translate>0 2 0</translate>", {0, 0, 0}, {1, 2, 0}},
        TTransformCase{"MatrixThenScale", "<matrix>1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1</matrix><scale>2 2 2</scale>", {1, 0, 0}, {7, 0, 0}},
        TTransformCase{"ScaleThenMatrix", "<scale>2 2 2</scale><matrix>1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1</matrix>", {1, 0, 0}, {12, 0, 0}},
        TTransformCase{"LookAt", "<lookat>0 0 5  0 0 0  0 1 0</lookat>", {0, 0, -1}, {0, 0, 4}},
        TTransformCase{"Skew", "<skew>45 0 1 0 1 0 0</skew>", {0, 1, 0}, {1, 1, 0}},
        TTransformCase{"CommaDecimals", "<translate>1,5 0 0</translate>", {0, 0, 0}, {1.5f, 0, 0}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The scene instances "#part" and resolves "#MID" although the ids are "Part" and "mid", so
// references match ids regardless of case. Origin: Part's x 1 inside top's z 1 gives (1,0,1).
TEST(DAENodes, NestedNodesAndReferencesPlaceMeshesInTheWorld) {
  const std::string LBody =
      DAESquareGeometry("") +
      "<library_nodes><node id=\"Part\"><translate>1 0 0</translate><instance_geometry url=\"#g\"/></node>"
      "</library_nodes>" +
      Scene("<node id=\"top\"><translate>0 0 1</translate><node id=\"mid\"><instance_node url=\"#part\"/></node></node>");
  auto LModel = LoadDAE(LBody);
  const TPoint3D P = TPoint3D(0, 0, 0) * LModel->FindMesh("g", true)->Transform();
  EXPECT_EQ(P, TPoint3D(1, 0, 1));
  // The instanced library node itself becomes mid's only child, not a copy under mid's id.
  TDAEVisualNode* LMid = LModel->ResolveNodeReference("#MID", true);
  ASSERT_EQ(LMid->FChildren.size(), 1u);
  EXPECT_EQ(LMid->FChildren[0]->FId, "Part");
  EXPECT_EQ(LModel->ResolveNodeReference("#PartSkeleton", true)->FId, "Part");
  // With the second argument true a reference that finds nothing raises this message; with false,
  // the next line shows that it returns nullptr instead.
  EXPECT_THAT(ErrorOf([&] { LModel->ResolveNodeReference("#nothing", true); }),
              HasSubstr("Mesh-ID #nothing nicht gefunden. Datei ist beschädigt."));
  EXPECT_EQ(LModel->ResolveNodeReference("#nothing", false), nullptr);
}

// Each case pairs a document with the start of the expected error text. A bracket after the
// message opens the file and element context that follows it.
TEST(DAENodes, ReferenceCyclesAreRefused) {
  const std::string LSelf = "<library_nodes><node id=\"X\"><instance_node url=\"#X\"/></node></library_nodes>";
  // The library cases show that nodes no scene places are checked for cycles too, and that an
  // unrelated scene does not change that.
  const std::pair<std::string, std::string> LCases[] = {
      // A node placing itself through a descendant.
      {Scene("<node id=\"a\"><node id=\"b\"><instance_node url=\"#a\"/></node></node>"),
       "node \"a\" instances itself through \"b\""},
      // Library nodes that no scene places: directly, or two through each other.
      {LSelf, "node \"X\" instances itself ["},
      {LSelf + Scene("<node id=\"Y\"/>"), "node \"X\" instances itself ["},
      {"<library_nodes><node id=\"P\"><instance_node url=\"#Q\"/></node><node id=\"Q\"><instance_node "
       "url=\"#P\"/></node></library_nodes>",
       "node \"P\" instances itself through \"Q\" ["}};
  // ErrorOf returns "no error" for a document that loads, so a cycle that goes unnoticed fails
  // here instead of recursing.
  for (const auto& LCase : LCases) EXPECT_THAT(ErrorOf([&] { LoadDAE(LCase.first); }), HasSubstr(LCase.second));
}

// With 40 doubling levels a search that followed every path would make about 2^40 visits, so
// finishing at all shows each node is looked at once. The loading itself must also not expand the
// paths, since nothing caps the placements here.
TEST(DAENodes, SearchesLookAtANodeOnceHoweverOftenItIsInstanced) {
  // Every level instances the one below twice: 2^40 paths to the leaf.
  std::string LLibrary = "<library_nodes><node id=\"n0\" sid=\"Leaf\"/>";
  for (int I = 1; I <= 40; ++I)
    LLibrary += Format("<node id=\"n%d\"><instance_node url=\"#n%d\"/><instance_node url=\"#n%d\"/></node>", I, I - 1,
                       I - 1);
  auto LModel = LoadDAE(LLibrary + "</library_nodes>");
  TDAEVisualNode* LTop = LModel->ResolveNodeReference("#n40", true);
  // n0 carries the sid "Leaf", found below n40 through 40 levels of instances.
  EXPECT_EQ(LTop->FindChildNodeBySid("Leaf")->FId, "n0");
  // The three searches by id, by sid-or-id and in the whole model must return nullptr for a name
  // nowhere in the document, after visiting every reachable node once.
  EXPECT_EQ(LTop->FindChildNodeById("nothing"), nullptr);
  EXPECT_EQ(LTop->FindChildNode("nothing"), nullptr);
  EXPECT_EQ(LModel->FindVisualNode("nothing"), nullptr);
}

// A skin's skeleton naming a node of another document that instances itself: that
// document is refused while it is read, naming the node.
TEST(DAENodes, ASkeletonNamingASelfInstancingNodeOfAnotherFileIsRefused) {
  // Temporary folder, so the relative name other.dae in the skeleton element is resolved next to
  // main.dae.
  testing::TempDir LDir;
  // Node X instances itself twice, so reading other.dae for the skeleton must stop at the cycle
  // rather than recurse.
  std::ofstream(LDir / "other.dae") << DAEDocument(
      "<library_nodes><node id=\"X\"><instance_node url=\"#X\"/><instance_node url=\"#X\"/></node>"
      "</library_nodes>");
  // Every one of the three vertices goes with joint 0 and weight 0 ("0 0" per vertex, JOINT at
  // offset 0, WEIGHT at offset 1); only the skeleton, naming a node in other.dae, differs from the
  // default.
  std::ofstream(LDir / "main.dae") << DAEDocument(SkinnedDocument(
      "Hips Spine",
      "<vertex_weights count=\"3\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><input "
      "semantic=\"WEIGHT\" source=\"#w\" offset=\"1\"/><vcount>1 1 1</vcount><v>0 0 0 0 0 0</v></vertex_weights>",
      "<skeleton>other.dae#X</skeleton>"));
  TDAEModel LModel;
  // The context names other.dae, the document being read when the cycle was found, not only
  // main.dae.
  EXPECT_THAT(ErrorOf([&] { LModel.LoadFromFile((LDir / "main.dae").string(), testing::AllOptions()); }),
              HasSubstr("node \"X\" instances itself [file \"other.dae\""));
}

// Two documents in the folder "xref" that place each other's node, each naming the
// other by its own spelling ("{dir}" stands for the folder's absolute path).
struct TFileCycleCase {
  const char* Name;
  // ToD is how c.dae spells the path to d.dae, and ToC how d.dae spells the path back to c.dae; a
  // "{dir}" prefix is replaced by the absolute folder path.
  std::string ToD, ToC;
};

// Makes test output print the case name instead of the raw bytes of the struct.
void PrintTo(const TFileCycleCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class DAEFileCycles : public ::testing::TestWithParam<TFileCycleCase> {};

// All spellings in the cases name the same two files, so the cycle must be detected from the
// file's identity, not from the text of the reference.
TEST_P(DAEFileCycles, AreRefusedAtOnceHoweverTheFilesAreSpelled) {
  testing::TempDir LDir;
  std::filesystem::create_directories(LDir / "xref");
  // Replaces the five characters "{dir}" with the absolute path of the xref folder; other
  // spellings pass through unchanged.
  auto LUrl = [&](std::string ASpelling) {
    if (ASpelling.starts_with("{dir}")) ASpelling.replace(0, 5, (LDir / "xref").string());
    return ASpelling;
  };
  // c.dae's node x places node y of d.dae, and d.dae's node y places node x of c.dae.
  std::ofstream(LDir / "xref/c.dae") << DAEDocument(
      Scene("<node id=\"x\"><instance_node url=\"" + LUrl(GetParam().ToD) + "#y\"/></node>"));
  std::ofstream(LDir / "xref/d.dae") << DAEDocument(
      Scene("<node id=\"y\"><instance_node url=\"" + LUrl(GetParam().ToC) + "#x\"/></node>"));
  TDAEModel LModel;
  // Loading c.dae reads d.dae for x's reference, and d.dae's reference back to c.dae closes the
  // cycle.
  const std::string LMessage =
      ErrorOf([&] { LModel.LoadFromFile((LDir / "xref/c.dae").string(), testing::AllOptions()); });
  // Refused where d.dae, read for c.dae, names c.dae again: one file deep, so the
  // message names the reference and the two documents, nothing more.
  EXPECT_THAT(LMessage, HasSubstr("node references form a cycle through the file \"" + LUrl(GetParam().ToC) +
                                  "\" [file \"d.dae\", element /COLLADA] [file \"c.dae\", element /COLLADA]"));
  // On failure only the first 600 characters are printed, so a runaway message stays readable.
  EXPECT_LT(LMessage.size(), 300u) << LMessage.substr(0, 600);
  // A failed import leaves no documents read for it behind in the model.
  EXPECT_TRUE(LModel.Models().empty());
}

// The C++ literals "..\\xref\\.\\c.dae" hold single backslashes; the last case mixes an absolute
// path with a relative one that leaves and re-enters xref.
INSTANTIATE_TEST_SUITE_P(Spellings, DAEFileCycles,
                         ::testing::Values(TFileCycleCase{"Alike", "d.dae", "c.dae"},
                                           TFileCycleCase{"DotAndParent", "./d.dae", "../xref/c.dae"},
                                           TFileCycleCase{"Backslashes", ".\\d.dae", "..\\xref\\.\\c.dae"},
                                           TFileCycleCase{"AbsoluteAndRelative", "{dir}/d.dae", "./../xref/c.dae"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A chain of documents f0.dae -> f1.dae -> ..., each placing the next one's node; the
// last names a node that is nowhere.
struct TDocumentChainCase {
  const char* Name;
  // Number of documents in the chain, f0.dae up to f(Documents-1).dae.
  int Documents;
  // The whole expected message, compared for equality rather than as a substring.
  std::string Message;
};

void PrintTo(const TDocumentChainCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class DAEDocumentChains : public ::testing::TestWithParam<TDocumentChainCase> {};

// Writes the chain so that fI.dae's node n places f(I+1).dae#n and the last document places
// "#gone", a node it does not have; the error surfaces when f0.dae is loaded.
TEST_P(DAEDocumentChains, FailuresNameTheInnermostAndOutermostDocuments) {
  testing::TempDir LDir;
  const int N = GetParam().Documents;
  for (int I = 0; I < N; ++I)
    std::ofstream(LDir / Format("f%d.dae", I)) << DAEDocument(Scene(Format(
        "<node id=\"n\"><instance_node url=\"%s\"/></node>", I + 1 < N ? Format("f%d.dae#n", I + 1) : "#gone")));
  TDAEModel LModel;
  const std::string LMessage =
      ErrorOf([&] { LModel.LoadFromFile((LDir / "f0.dae").string(), testing::AllOptions()); });
  EXPECT_EQ(LMessage, GetParam().Message);
}

// Builds one " [file \"fI.dae\", element /COLLADA]" per number in the given order; {1, 0} gives
// the f1.dae context followed by the f0.dae one.
std::string FileContexts(std::initializer_list<int> ADocuments) {
  std::string LText;
  for (int I : ADocuments) LText += Format(" [file \"f%d.dae\", element /COLLADA]", I);
  return LText;
}

// Six documents show every context, innermost (f5) first. Twelve keep the two innermost and two
// outermost and elide 12 - 4 = 8. With 70 documents reading stops below f64.dae, the chain counted
// so far is f0 to f64, 65 documents, and 65 - 4 = 61 are elided.
INSTANTIATE_TEST_SUITE_P(
    Depths, DAEDocumentChains,
    ::testing::Values(
        TDocumentChainCase{"Six", 6,
                           "Mesh-ID #gone nicht gefunden. Datei ist beschädigt." + FileContexts({5, 4, 3, 2, 1, 0})},
        TDocumentChainCase{"Twelve", 12,
                           "Mesh-ID #gone nicht gefunden. Datei ist beschädigt." + FileContexts({11, 10}) +
                               " [... 8 documents ...]" + FileContexts({1, 0})},
        // Documents read one inside the other without end would exhaust the stack.
        TDocumentChainCase{"BeyondTheLimit", 70,
                           "node references lead through more than 64 documents" + FileContexts({64, 63}) +
                               " [... 61 documents ...]" + FileContexts({1, 0})}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// parts.dae is reached as "parts.dae", "./parts.dae", "sub/../parts.dae" and, from sub/door.dae,
// as "../parts.dae"; all must resolve to one reading.
TEST(DAENodes, AFileReachedUnderSeveralSpellingsIsReadOnceForTheWholeImport) {
  testing::TempDir LDir;
  std::filesystem::create_directories(LDir / "sub");
  std::ofstream(LDir / "parts.dae") << DAEDocument(
      DAESquareGeometry("") + Scene("<node id=\"Wheel\"><instance_geometry url=\"#g\"/></node><node id=\"Door\"/>"));
  // A further document that uses a part of the same file.
  std::ofstream(LDir / "sub/door.dae") << DAEDocument(
      Scene("<node id=\"Frame\"><instance_node url=\"../parts.dae#Door\"/></node>"));
  std::ofstream(LDir / "car.dae") << DAEDocument(
      Scene("<node id=\"car\"><instance_node url=\"parts.dae#Wheel\"/><instance_node url=\"./parts.dae#Door\"/>"
            "<instance_node url=\"sub/../parts.dae#Wheel\"/><instance_node url=\"sub/door.dae#Frame\"/></node>"));
  TDAEModel LModel;
  LModel.LoadFromFile((LDir / "car.dae").string(), testing::AllOptions());
  // Documents read for references are kept in the order first referenced.
  ASSERT_EQ(LModel.Models().size(), 2u);  // parts.dae, then sub/door.dae
  TDAEModel* LParts = LModel.Models()[0].get();
  TDAEVisualNode* LCar = LModel.ResolveNodeReference("#car", true);
  ASSERT_EQ(LCar->FChildren.size(), 4u);
  EXPECT_EQ(LCar->FChildren[0]->FOwner, LParts);
  EXPECT_EQ(LCar->FChildren[1]->FOwner, LParts);
  // Two references to Wheel under different spellings yield the same node pointer, not two copies.
  EXPECT_EQ(LCar->FChildren[2], LCar->FChildren[0]);
  TDAEVisualNode* LFrame = LCar->FChildren[3];
  ASSERT_EQ(LFrame->FChildren.size(), 1u);
  // The Door that door.dae's Frame places is the very node car.dae placed, so door.dae used the
  // parts.dae already read for car.dae.
  EXPECT_EQ(LFrame->FChildren[0], LCar->FChildren[1]);
  // door.dae holds no documents of its own, since parts.dae is held once, by the top model.
  EXPECT_TRUE(LModel.Models()[1]->Models().empty());
}

// Every model read for the import, the first one's included.
std::vector<const TDAEModel*> ModelsOfTheImport(const TDAEModel& AModel) {
  std::vector<const TDAEModel*> LModels = {&AModel};
  for (size_t I = 0; I < LModels.size(); ++I)
    for (const auto& LSub : LModels[I]->Models()) LModels.push_back(LSub.get());
  return LModels;
}

// b.dae, read for a.dae, places one node of c.dae twice and another once, under three
// spellings; d.dae, read for a.dae after b.dae, places c.dae too. c.dae is read once,
// and every reference to one of its nodes finds the same node.
TEST(DAENodes, ADocumentReadForAReferenceReadsEachOfItsFilesOnce) {
  testing::TempDir LDir;
  std::filesystem::create_directories(LDir / "sub");
  std::ofstream(LDir / "c.dae") << DAEDocument(
      DAESquareGeometry("") + Scene("<node id=\"x\"><instance_geometry url=\"#g\"/></node><node id=\"y\"/>"));
  std::ofstream(LDir / "b.dae") << DAEDocument(
      Scene("<node id=\"n\"><instance_node url=\"c.dae#x\"/><instance_node url=\"./c.dae#y\"/>"
            "<instance_node url=\"sub/../c.dae#x\"/></node>"));
  std::ofstream(LDir / "sub/d.dae") << DAEDocument(Scene("<node id=\"m\"><instance_node url=\"../c.dae#y\"/></node>"));
  const std::string LTop = DAEDocument(
      Scene("<node id=\"a\"><instance_node url=\"b.dae#n\"/><instance_node url=\"sub/d.dae#m\"/></node>"));
  std::ofstream(LDir / "a.dae") << LTop;
  TDAEModel LFromFile;
  LFromFile.LoadFromFile((LDir / "a.dae").string(), testing::AllOptions());
  TDAEModel LFromStream;
  // The same text loaded from a stream under a.dae's path must resolve its relative references
  // against that path exactly as the file load does.
  testing::LoadDAE(LFromStream, LTop, testing::AllOptions(), (LDir / "a.dae").string());
  for (TDAEModel* LModel : {&LFromFile, &LFromStream}) {
    // Four means c.dae sits once in the tree: under b.dae, the first to reference it, and not
    // again under d.dae.
    EXPECT_EQ(ModelsOfTheImport(*LModel).size(), 4u);  // a, b, c and d, each read once
    ASSERT_EQ(LModel->Models().size(), 2u);
    TDAEModel* LB = LModel->Models()[0].get();
    ASSERT_EQ(LB->Models().size(), 1u);
    TDAEModel* LC = LB->Models()[0].get();
    EXPECT_TRUE(LModel->Models()[1]->Models().empty());
    TDAEVisualNode* LN = LB->ResolveNodeReference("#n", true);
    ASSERT_EQ(LN->FChildren.size(), 3u);
    EXPECT_EQ(LN->FChildren[0], LC->ResolveNodeReference("#x", true));
    EXPECT_EQ(LN->FChildren[2], LN->FChildren[0]);
    EXPECT_EQ(LN->FChildren[1], LC->ResolveNodeReference("#y", true));
    TDAEVisualNode* LM = LModel->Models()[1]->ResolveNodeReference("#m", true);
    ASSERT_EQ(LM->FChildren.size(), 1u);
    // d.dae's reference to c.dae#y finds the node b.dae's reference found, so documents read for
    // references share one reading.
    EXPECT_EQ(LM->FChildren[0], LN->FChildren[1]);
  }
}

// Documents f0.dae, f1.dae, ..., each placing the next one's node twice (the second
// time under another spelling): each is read once, however deep the chain.
TEST(DAENodes, AChainOfDocumentsEachPlacingTheNextTwiceReadsEachFileOnce) {
  testing::TempDir LDir;
  constexpr int KDocuments = 14;
  for (int I = 0; I < KDocuments; ++I) {
    const std::string LNext = Format("f%d.dae#n", I + 1);
    // Every document but the last places the next one's node twice, the second time through "./";
    // the last holds the geometry.
    std::ofstream(LDir / Format("f%d.dae", I)) << DAEDocument(
        I + 1 < KDocuments ? Scene("<node id=\"n\"><instance_node url=\"" + LNext + "\"/><instance_node url=\"./" +
                                   LNext + "\"/></node>")
                           : DAESquareGeometry("") + Scene("<node id=\"n\"><instance_geometry url=\"#g\"/></node>"));
  }
  TDAEModel LModel;
  LModel.LoadFromFile((LDir / "f0.dae").string(), testing::AllOptions());
  const std::vector<const TDAEModel*> LModels = ModelsOfTheImport(LModel);
  ASSERT_EQ(LModels.size(), size_t(KDocuments));
  // The tree order follows the chain, f0.dae first, checked by bare file name.
  for (int I = 0; I < KDocuments; ++I) EXPECT_EQ(ExtractFileName(LModels[size_t(I)]->Filename), Format("f%d.dae", I));
  // Both references of each document find the one node of the next.
  for (const TDAEModel* LRead : LModels) {
    TDAEVisualNode* LNode = const_cast<TDAEModel*>(LRead)->ResolveNodeReference("#n", true);
    // The last document's node places only geometry and has no child nodes, so it is skipped.
    if (LNode->FChildren.empty()) continue;
    ASSERT_EQ(LNode->FChildren.size(), 2u);
    EXPECT_EQ(LNode->FChildren[0], LNode->FChildren[1]);
  }
}

// self.dae names its own file in two spellings; those references must resolve within the document
// and not read a second copy. Origin: q's geometry under p's x 1 under top's z 1 gives (1,0,1).
TEST(DAENodes, ADocumentNamingItsOwnFileMeansItsOwnNodes) {
  testing::TempDir LDir;
  const std::string LText = DAEDocument(
      DAESquareGeometry("") +
      "<library_nodes><node id=\"p\"><translate>1 0 0</translate><instance_node url=\"self.dae#q\"/></node>"
      "<node id=\"q\"><instance_geometry url=\"#g\"/></node></library_nodes>" +
      Scene("<node id=\"top\"><translate>0 0 1</translate><instance_node url=\"./self.dae#p\"/></node>"));
  std::ofstream(LDir / "self.dae") << LText;
  TDAEModel LFromFile;
  LFromFile.LoadFromFile((LDir / "self.dae").string(), testing::AllOptions());
  // From a stream, under a path that names no file.
  TDAEModel LFromStream;
  // The stream's path names a file that does not exist, so the self-references can only succeed if
  // they are matched to the document itself rather than read from disk.
  testing::LoadDAE(LFromStream, LText, testing::AllOptions(), (LDir / "elsewhere/self.dae").string());
  for (TDAEModel* LModel : {&LFromFile, &LFromStream}) {
    EXPECT_TRUE(LModel->Models().empty());
    EXPECT_EQ(TPoint3D(0, 0, 0) * LModel->FindMesh("g", true)->Transform(), TPoint3D(1, 0, 1));
    EXPECT_EQ(LModel->ResolveNodeReference("#p", true)->FChildren[0], LModel->ResolveNodeReference("#q", true));
  }
}

// Two identical references to parts.dae#Wheel read parts.dae once and place the node from that
// reading.
TEST(DAENodes, ReferencesIntoOtherFilesLoadThemOnce) {
  testing::TempDir LDir;
  std::ofstream(LDir / "parts.dae") << DAEDocument(DAESquareGeometry("") +
                                                   Scene("<node id=\"Wheel\"><instance_geometry url=\"#g\"/></node>"));
  std::ofstream(LDir / "car.dae") << DAEDocument(
      Scene("<node id=\"car\"><instance_node url=\"parts.dae#Wheel\"/><instance_node url=\"parts.dae#Wheel\"/></node>"));
  TDAEModel LModel;
  LModel.LoadFromFile((LDir / "car.dae").string(), testing::AllOptions());
  ASSERT_EQ(LModel.Models().size(), 1u);
  TDAEVisualNode* LCar = LModel.ResolveNodeReference("#car", true);
  ASSERT_EQ(LCar->FChildren.size(), 2u);
  EXPECT_EQ(LCar->FChildren[0]->FId, "Wheel");
  // The placed node belongs to the document read for the reference, not to car.dae.
  EXPECT_EQ(LCar->FChildren[0]->FOwner, LModel.Models()[0].get());
}

// Two top-level joints, one typed "joint" in lowercase, give two armatures numbered Armature1 and
// Armature2 in document order. The root joint takes its id from the sid "Hips", not from the
// node's id or name.
TEST(DAENodes, JointsMakeArmatures) {
  const std::string LBody = Scene(
      "<node id=\"Arm_Hips\" name=\"Hips_Bone\" sid=\"Hips\" type=\"joint\"><node id=\"Arm_Tail\" name=\"Tail\" "
      "type=\"NODE\"/></node><node id=\"Other\" type=\"JOINT\"/>");
  auto LModel = LoadDAE(LBody);
  ASSERT_EQ(LModel->Armatures()->Count(), 2);
  TArmatureDef* LFirst = LModel->Armatures()->Items(0);
  EXPECT_EQ(LFirst->Id(), "Armature1");
  EXPECT_EQ(LModel->Armatures()->Items(1)->Id(), "Armature2");
  ASSERT_TRUE(LFirst->Root());
  EXPECT_EQ(LFirst->Root()->Id(), "Hips");
  // Tail is typed NODE and has no sid, yet as a child of a joint it becomes a joint too, with the
  // id "Tail" matching its name attribute.
  TJointDef* LTail = LFirst->FindJointById("Tail");  // a node below a joint is a joint
  ASSERT_TRUE(LTail);
  EXPECT_EQ(LTail->Parent(), LFirst->Root());
  EXPECT_EQ(LModel->Armatures()->Items(1)->Root()->Id(), "Other");
  EXPECT_TRUE(dynamic_cast<TDAEJointNode*>(LModel->FindVisualNode("Tail")));
  EXPECT_EQ(LModel->FindVisualNode("Hips")->GetSID(), "Hips");
  EXPECT_EQ(LModel->FindVisualNode("Tail")->GetSID(), "Tail");
}

// One model takes several failed loads; each error must carry the file name "bad.dae" without the
// folder part of the given path.
TEST(DAENodes, MalformedDocumentsFailClearly) {
  TDAEModel LModel;
  auto LLoad = [&](const std::string& AText) {
    return ErrorOf([&] { testing::LoadDAE(LModel, AText, testing::AllOptions(), "/x/bad.dae"); });
  };
  EXPECT_THAT(LLoad("<?xml version=\"1.0\"?><scene/>"), HasSubstr("the document element is not <COLLADA>"));
  EXPECT_THAT(LLoad("<?xml version=\"1.0\"?><COLLADA><asset>"), HasSubstr("[file \"bad.dae\""));
  // An empty text still fails with the file context rather than loading nothing.
  EXPECT_THAT(LLoad(""), HasSubstr("[file \"bad.dae\""));
  // Nodes nested beyond any real scene's depth.
  std::string LDeep;
  // 600 nested nodes pass the 512-level limit that the expected message names.
  for (int I = 0; I < 600; ++I) LDeep += "<node>";
  for (int I = 0; I < 600; ++I) LDeep += "</node>";
  EXPECT_THAT(LLoad(DAEDocument(Scene(LDeep))), HasSubstr("nodes nested deeper than 512 levels"));
  // Instances doubling with every level of the scene.
  std::string LLibrary = "<library_nodes><node id=\"n0\"/>";
  // Thirty doubling levels place n0 2^30 times; the expected message shows the load stops at a
  // placement limit instead of building them all.
  for (int I = 1; I <= 30; ++I)
    LLibrary += Format("<node id=\"n%d\"><instance_node url=\"#n%d\"/><instance_node url=\"#n%d\"/></node>", I, I - 1,
                       I - 1);
  LLibrary += "</library_nodes>";
  EXPECT_THAT(LLoad(DAEDocument(LLibrary + Scene("<node><instance_node url=\"#n30\"/></node>"))),
              HasSubstr("node instances place more than"));
}

// ---------------------------------------------------------------------------
// Skins

std::string SkinnedDocument(const std::string& AJointNames, const std::string& AWeights,
                            const std::string& AInstance) {
  // One triangle over vertices 0, 1, 2. The bind shape matrix moves by z 3; the 32 floats are two
  // inverse bind matrices, the second moving x by 2; the weights are 1, 0.25 and 0.75. Body's
  // instance_controller names "#Rig", the controller's name, while its id is "ctrl".
  return DAESquareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2"
                           "</p></triangles>") +
         "<library_controllers><controller id=\"ctrl\" name=\"Rig\"><skin source=\"#g\">"
         "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 3 0 0 0 1</bind_shape_matrix>"
         "<source id=\"j\"><Name_array id=\"j-a\" count=\"2\">" + AJointNames + "</Name_array></source>"
         "<source id=\"m\"><float_array id=\"m-a\" count=\"32\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1  1 0 0 2 0 1 0 0 0 0 1 0 "
         "0 0 0 1</float_array></source>"
         "<source id=\"w\"><float_array id=\"w-a\" count=\"3\">1 0.25 0.75</float_array></source>"
         "<joints><input semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/></joints>" +
         AWeights + "</skin></controller></library_controllers>" +
         Scene("<node id=\"Arm\"><node id=\"Arm_Hips\" sid=\"Hips\" type=\"JOINT\"><node id=\"Arm_Spine\" sid=\"Spine\" "
               "type=\"JOINT\"/></node></node><node id=\"Body\"><instance_controller url=\"#Rig\">" + AInstance +
               "</instance_controller></node>");
}

// Vertex 0 goes with Hips alone; vertex 1 with Hips and Spine; vertex 2 with the bind
// shape (-1), which moves nothing. WEIGHT comes before JOINT in each group.
const std::string kWeights =
    "<vertex_weights count=\"3\"><input semantic=\"WEIGHT\" source=\"#w\" offset=\"0\"/><input semantic=\"JOINT\" "
    "source=\"#j\" offset=\"1\"/><vcount>1 2 1</vcount><v>0 0  1 0 2 1  0 -1</v></vertex_weights>";

// Joint names split by a newline and spaces still give two ids. With WEIGHT at offset 0 and JOINT
// at 1, "0 0  1 0 2 1  0 -1" gives vertex 0 Hips at weight 1; vertex 1 Hips at 0.25 and Spine at
// 0.75; vertex 2 joint -1.
TEST(DAESkins, LinkJointsWeightsBindPosesAndSkeleton) {
  auto LModel = LoadDAE(SkinnedDocument("Hips\n        Spine", kWeights));
  ASSERT_EQ(LModel->Controllers()->Count(), 1);
  auto* LController = dynamic_cast<TDAEController*>(LModel->Controllers()->Items(0));
  EXPECT_EQ(LController->FArmature, "Rig");
  auto* LSkin = dynamic_cast<TDAESkin*>(LController->Skin());
  EXPECT_EQ(LSkin->FJointIds, (std::vector<std::string>{"Hips", "Spine"}));
  ASSERT_EQ(LSkin->LinkedJoints().Count(), 2);
  TJointRefDef* LHips = LSkin->LinkedJoints().Items(0);
  TJointRefDef* LSpine = LSkin->LinkedJoints().Items(1);
  EXPECT_EQ(LHips->Indices, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(LHips->Weights, (std::vector<float>{1, 0.25f}));
  EXPECT_EQ(LSpine->Indices, (std::vector<int32_t>{1}));
  EXPECT_EQ(LSpine->Weights, (std::vector<float>{0.75f}));
  EXPECT_EQ(LSpine->InvBindMatrix().m41, 2);  // the second matrix, read column by column
  // The bind shape's translation moves the skinned mesh, once.
  EXPECT_EQ(LModel->FindMesh("g", true)->Transform().m43, 3);
  // The skeleton element names #Arm_Hips, a linked joint, so its reference is Hips's own linked
  // reference.
  ASSERT_EQ(LSkin->Skeletons().size(), 1u);
  EXPECT_EQ(LSkin->Skeletons()[0], LHips);
  EXPECT_EQ(LModel->Armatures()->Items(0)->Controllers().front(), LController);
}

// LoadJoints matches each joint id of the skin against the sids below the armature node, keeping
// the nodes in the skin's joint order.
TEST(DAESkins, JointsLoadThroughTheArmaturesNodes) {
  auto LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights));
  auto* LController = dynamic_cast<TDAEController*>(LModel->Controllers()->Items(0));
  TDAEVisualNode* LArmature = LModel->ResolveNodeReference("#Arm", true);
  LController->LoadJoints(LModel.get(), LArmature);
  EXPECT_EQ(LController->FArmatureNode, LArmature);
  ASSERT_EQ(LController->FJointNodes.size(), 2u);
  EXPECT_EQ(LController->FJointNodes[0]->FId, "Arm_Hips");
  EXPECT_EQ(LController->FJointNodes[1]->FId, "Arm_Spine");
  EXPECT_EQ(LController->GetJointIndexById("Spine"), 1);
  // An empty id matches no joint and gives -1.
  EXPECT_EQ(LController->GetJointIndexById(""), -1);
  // A joint id with no node below the armature makes LoadJoints raise an Exception instead of
  // skipping it.
  dynamic_cast<TDAESkin*>(LController->Skin())->FJointIds.push_back("Ghost");
  EXPECT_THROW(LController->LoadJoints(LModel.get(), LArmature), Exception);
}

// The skeleton names #Arm, a plain node above the joints, so the skin gets a standalone reference
// to the joint reached there, Hips, which the skin's names ("Spine Spine") never link.
TEST(DAESkins, ASkeletonOutsideTheLinkedJointsGetsItsOwnReference) {
  auto LModel = LoadDAE(SkinnedDocument("Spine Spine", kWeights, "<skeleton>#Arm</skeleton>"));
  auto* LSkin = LModel->Controllers()->Items(0)->Skin();
  ASSERT_EQ(LSkin->Skeletons().size(), 1u);
  EXPECT_TRUE(LSkin->Skeletons()[0]->IsStandalone());
  EXPECT_EQ(LSkin->Skeletons()[0]->Joint()->Id(), "Hips");
  // Without any skeleton element the root of the joints' armature serves.
  LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights, ""));
  EXPECT_EQ(LModel->Armatures()->Items(0)->Controllers().size(), 1u);
}

// Ghost's weights are dropped with a logged warning, and Spine keeps its own: vertex 1 via joint
// index 1 and the second bind matrix (x 2), so indices into the sources keep their original
// positions.
TEST(DAESkins, AMissingJointLeavesTheOthersTheirWeightsAndMatrices) {
  TLogCapture LLog;
  auto LModel = LoadDAE(SkinnedDocument("Ghost Spine", kWeights));
  auto* LSkin = dynamic_cast<TDAESkin*>(LModel->Controllers()->Items(0)->Skin());
  EXPECT_TRUE(LLog.Contains("DAE file import: skin #g_skin failed to find joint with id Ghost"));
  ASSERT_EQ(LSkin->LinkedJoints().Count(), 1);
  TJointRefDef* LSpine = LSkin->LinkedJoints().Items(0);
  EXPECT_EQ(LSpine->Id(), "Spine");
  EXPECT_EQ(LSpine->Indices, (std::vector<int32_t>{1}));
  EXPECT_EQ(LSpine->InvBindMatrix().m41, 2);
}

// A skin naming three joint places over the joints Hips and Spine: place k has the
// inverse bind matrix translating x by k + 1 and moves vertex k with weight (k + 1) / 10.
std::string RepeatedJointsDocument(const std::string& ANames) {
  // Three matrices moving x by 1, 2 and 3, 48 floats in all, one per joint place in the
  // Name_array.
  std::string LMatrices;
  for (int K = 1; K <= 3; ++K) LMatrices += Format("1 0 0 %d 0 1 0 0 0 0 1 0 0 0 0 1 ", K);
  return DAESquareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2"
                           "</p></triangles>") +
         "<library_controllers><controller id=\"ctrl\"><skin source=\"#g\">"
         "<source id=\"j\"><Name_array count=\"3\">" + ANames + "</Name_array></source>"
         "<source id=\"m\"><float_array count=\"48\">" + LMatrices + "</float_array></source>"
         "<source id=\"w\"><float_array count=\"3\">0.1 0.2 0.3</float_array></source>"
         "<joints><input semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/></joints>"
         "<vertex_weights count=\"3\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><input semantic=\"WEIGHT\" "
         "source=\"#w\" offset=\"1\"/><vcount>1 1 1</vcount><v>0 0 1 1 2 2</v></vertex_weights>"
         "</skin></controller></library_controllers>" +
         Scene("<node id=\"Arm\"><node id=\"Arm_Hips\" sid=\"Hips\" type=\"JOINT\"><node id=\"Arm_Spine\" sid=\"Spine\" "
               "type=\"JOINT\"/></node></node><node id=\"Body\"><instance_controller url=\"#ctrl\"><skeleton>#Arm_Hips"
               "</skeleton></instance_controller></node>");
}

struct TRepeatedJointCase {
  // Test-name suffix, and the three names written into the Name_array.
  const char* Name;
  const char* Names;
  // Per joint (Hips, Spine): its vertices, weights and the x of its bind matrix.
  std::vector<int32_t> HipsVertices;
  std::vector<float> HipsWeights;
  float HipsBindX;
  // Expected vertices, weights and bind x for Spine, listed once.
  std::vector<int32_t> SpineVertices;
  std::vector<float> SpineWeights;
  float SpineBindX;
};

class DAERepeatedJoints : public ::testing::TestWithParam<TRepeatedJointCase> {};

// Vertex k goes with place k at weight (k + 1) / 10. A joint named twice merges its places into
// one linked joint and keeps the bind matrix of its first place.
TEST_P(DAERepeatedJoints, KeepEveryJointsOwnWeightsAndBindMatrix) {
  const TRepeatedJointCase& C = GetParam();
  TLogCapture LLog;
  auto LModel = LoadDAE(RepeatedJointsDocument(C.Names));
  EXPECT_TRUE(LLog.Contains("names joint Hips more than once"));
  auto* LSkin = dynamic_cast<TDAESkin*>(LModel->Controllers()->Items(0)->Skin());
  ASSERT_EQ(LSkin->LinkedJoints().Count(), 2);
  // One place per linked joint, in the linked order: what the engine pairs by position.
  EXPECT_EQ(LSkin->FJointIds, (std::vector<std::string>{"Hips", "Spine"}));
  ASSERT_EQ(LSkin->BindPoses().size(), 2u);
  TJointRefDef* LHips = LSkin->GetJointRef(std::string_view("Hips"));
  TJointRefDef* LSpine = LSkin->GetJointRef(std::string_view("Spine"));
  ASSERT_TRUE(LHips && LSpine);
  EXPECT_EQ(LHips->Indices, C.HipsVertices);
  EXPECT_EQ(LHips->Weights, C.HipsWeights);
  EXPECT_EQ(LHips->InvBindMatrix().m41, C.HipsBindX);
  EXPECT_EQ(LSpine->Indices, C.SpineVertices);
  EXPECT_EQ(LSpine->Weights, C.SpineWeights);
  EXPECT_EQ(LSpine->InvBindMatrix().m41, C.SpineBindX);
  // LinkIndex is the position of Spine's bind pose in BindPoses.
  EXPECT_EQ(LSkin->BindPoses()[size_t(LSpine->LinkIndex())].m41, C.SpineBindX);
}

// "Hips Hips Spine": Hips gets places 0 and 1 (vertices 0, 1; weights 0.1, 0.2; bind x 1), Spine
// place 2 (x 3). "Hips Spine Hips": Hips gets places 0 and 2 (vertices 0, 2; weights 0.1, 0.3;
// bind x 1), Spine place 1 (x 2).
INSTANTIATE_TEST_SUITE_P(
    Places, DAERepeatedJoints,
    ::testing::Values(
        TRepeatedJointCase{"RepeatedFirst", "Hips Hips Spine", {0, 1}, {0.1f, 0.2f}, 1, {2}, {0.3f}, 3},
        TRepeatedJointCase{"RepeatedAroundAnother", "Hips Spine Hips", {0, 2}, {0.1f, 0.3f}, 1, {1}, {0.2f}, 2}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(DAESkins, AVertexMovedByBothPlacesOfAJointKeepsTheSummedWeight) {
  std::string LDocument = RepeatedJointsDocument("Hips Spine Hips");
  // Vertex 0 moves with Hips twice (weights 0.1 and 0.3), vertex 1 with Spine.
  const std::string LOld = "<vcount>1 1 1</vcount><v>0 0 1 1 2 2</v>";
  // Two groups: vertex 0 with places 0 and 2 (both Hips, weights 0.1 and 0.3), vertex 1 with place
  // 1 (Spine, 0.2).
  LDocument.replace(LDocument.find(LOld), LOld.size(), "<vcount>2 1</vcount><v>0 0 2 2 1 1</v>");
  auto LModel = LoadDAE(LDocument);
  TJointRefDef* LHips = LModel->Controllers()->Items(0)->Skin()->GetJointRef(std::string_view("Hips"));
  ASSERT_NE(LHips, nullptr);
  // The vertex appears once for Hips with 0.1 + 0.3 = 0.4; EXPECT_FLOAT_EQ because that float sum
  // is not exactly 0.4.
  EXPECT_EQ(LHips->Indices, (std::vector<int32_t>{0}));
  ASSERT_EQ(LHips->Weights.size(), 1u);
  EXPECT_FLOAT_EQ(LHips->Weights[0], 0.4f);
}

TEST(DAESkins, BrokenSkinsFailClearly) {
  auto LError = [](const std::string& ABody) { return ErrorOf([&] { LoadDAE(ABody); }); };
  // The extra weight source declares 10 values but holds 9.
  const std::string LCountMismatch =
      "<vertex_weights count=\"1\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><input semantic=\"WEIGHT\" "
      "source=\"#w2\" offset=\"1\"/><vcount>1</vcount><v>0 0</v></vertex_weights><source id=\"w2\"><float_array "
      "count=\"10\">1 1 1 1 1 1 1 1 1</float_array></source>";
  EXPECT_THAT(LError(SkinnedDocument("Hips Spine", LCountMismatch)),
              HasSubstr("float_array value of \"#w2\" contains not the correct number of elements (9 found, but 10 "
                        "expected)"));
  // Joint index 7 when the skin names two joints.
  const std::string LJointOutOfRange =
      "<vertex_weights count=\"1\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><vcount>1</vcount><v>7</v>"
      "</vertex_weights>";
  EXPECT_THAT(LError(SkinnedDocument("Hips Spine", LJointOutOfRange)),
              HasSubstr("joint index 7 out of range: the skin has 2 joints"));
  // A single input means one index per joint, so a vcount of 3 needs three indices in v, which
  // holds two.
  const std::string LShortV =
      "<vertex_weights count=\"1\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/><vcount>3</vcount><v>0 1</v>"
      "</vertex_weights>";
  EXPECT_THAT(LError(SkinnedDocument("Hips Spine", LShortV)), HasSubstr("<v> holds 2 indices, fewer than <vcount> needs"));
  // The format requires every weight input's offset: one left out is named, with its element.
  std::string LNoOffset = kWeights;
  // The first " offset=\"0\"" in kWeights, 11 characters, belongs to the WEIGHT input; removing it
  // must name that input and its element path.
  LNoOffset.erase(LNoOffset.find(" offset=\"0\""), 11);
  EXPECT_THAT(LError(SkinnedDocument("Hips Spine", LNoOffset)),
              HasSubstr("input WEIGHT of <vertex_weights> has no \"offset\" attribute [file \"test.dae\", element "
                        "/COLLADA/library_controllers/controller[@id='ctrl']/skin/vertex_weights/input]"));
  std::string LNoJoints = SkinnedDocument("Hips Spine", kWeights);
  // Only the input in the joints element matches this text; the vertex_weights JOINT input carries
  // an offset attribute, so the first find lands in joints.
  const std::string LJointInput = "<input semantic=\"JOINT\" source=\"#j\"/>";
  LNoJoints.erase(LNoJoints.find(LJointInput), LJointInput.size());
  EXPECT_THAT(LError(LNoJoints), HasSubstr("failed to read joint-vertex-weight list - joints not defined"));
  std::string LNoLibrary = SkinnedDocument("Hips Spine", kWeights);
  // Erases from the controller library's opening tag to the end of its closing tag; 22 is the
  // length of "</library_controllers>".
  LNoLibrary.erase(LNoLibrary.find("<library_controllers>"),
                   LNoLibrary.find("</library_controllers>") + 22 - LNoLibrary.find("<library_controllers>"));
  EXPECT_THAT(LError(LNoLibrary), HasSubstr("failed to load controller instance - controller template #Rig not found"));
}

// ---------------------------------------------------------------------------
// Animations

std::string Animation(const std::string& AId, const std::string& ATarget, const std::string& ATimes, int ATimeCount,
                      const std::string& AMatrices, int AMatrixValues, const std::string& AInterpolation = "",
                      bool AAccessor = true) {
  // The interpolation source is added only when words are given; its count attribute is always 3.
  std::string LInterpolation;
  if (!AInterpolation.empty())
    LInterpolation = "<source id=\"" + AId + "-i\"><Name_array count=\"3\">" + AInterpolation + "</Name_array></source>";
  // Builds times in AId-t and outputs in AId-m, with an accessor of count 1 and stride 16 when
  // AAccessor is set, a sampler over them, and a channel aiming that sampler at ATarget.
  return "<animation id=\"" + AId + "\"><source id=\"" + AId + "-t\"><float_array count=\"" + std::to_string(ATimeCount) +
         "\">" + ATimes + "</float_array></source><source id=\"" + AId + "-m\"><float_array count=\"" +
         std::to_string(AMatrixValues) + "\">" + AMatrices + "</float_array>" +
         (AAccessor ? "<technique_common><accessor count=\"1\" stride=\"16\"/></technique_common>" : "") + "</source>" +
         LInterpolation + "<sampler id=\"" + AId + "-s\"><input semantic=\"INPUT\" source=\"#" + AId +
         "-t\"/><input semantic=\"OUTPUT\" source=\"#" + AId + "-m\"/>" +
         (AInterpolation.empty() ? "" : "<input semantic=\"INTERPOLATION\" source=\"#" + AId + "-i\"/>") +
         "</sampler><channel source=\"#" + AId + "-s\" target=\"" + ATarget + "\"/></animation>";
}

// A matrix written row by row whose fourth value moves x by ATranslateX; the trailing space lets
// matrices be concatenated.
std::string Matrix(float ATranslateX) { return Format("1 0 0 %g 0 1 0 0 0 0 1 0 0 0 0 1 ", ATranslateX); }

// Times 0, 0.5, 2 give duration 2 and keys divided by it: 0, 0.25, 1. The words LINEAR, BEZIER,
// CUBIC yield Linear, Linear, Cubic. The lowercase target "arm_spine/transform" still binds to
// Spine.
TEST(DAEAnimations, StagesBindToTheirJointsWithNormalisedKeys) {
  const std::string LAnimations =
      "<library_animations><animation id=\"outer\">" +
      Animation("hips", "Arm_Hips/transform", "0 0.5 2", 3, Matrix(1) + Matrix(2), 32, "LINEAR BEZIER CUBIC") +
      Animation("spine", "arm_spine/transform", "0 1", 2, Matrix(3) + Matrix(4), 32) +
      "</animation></library_animations>";
  auto LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights) + LAnimations);
  ASSERT_EQ(LModel->Animations()->Count(), 1);
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  // The animation's id is the document's file name; the tests load under "test.dae".
  EXPECT_EQ(LAnimation->Id(), "test.dae");
  ASSERT_EQ(LAnimation->Stages()->Count(), 2);  // the outer element stands for the nested ones
  auto* LHips = dynamic_cast<TDAEAnimationStage*>(LAnimation->Stages()->Items(0));
  EXPECT_EQ(LHips->FChannel, "Arm_Hips/transform");
  EXPECT_EQ(LHips->Reference(), LModel->FindJointById("Hips"));
  EXPECT_EQ(LAnimation->Stages()->Items(1)->Reference(), LModel->FindJointById("Spine"));
  auto* LTrack = dynamic_cast<TTransformationInterpolatorDef*>(LHips->Interpolators()->Items(0));
  EXPECT_EQ(LTrack->Id(), "hips_Interpolator_0");
  EXPECT_EQ(LTrack->Duration, 2);
  ASSERT_EQ(LTrack->Keys().size(), 3u);
  const float LTimes[] = {0, 0.25f, 1};
  const TInterpolationType LTypes[] = {TInterpolationType::Linear, TInterpolationType::Linear,
                                       TInterpolationType::Cubic};
  const float LX[] = {1, 2, 2};  // two matrices for three times: the last repeats
  for (int K = 0; K < 3; ++K) {
    EXPECT_EQ(LTrack->Keys()[size_t(K)]->Key, LTimes[K]);
    EXPECT_EQ(LTrack->Keys()[size_t(K)]->Interpolation, LTypes[K]);
    EXPECT_EQ(LTrack->Keys()[size_t(K)]->Value.m41, LX[K]);
  }
}

// Three cases in one library: a single time at 0, a channel with one value per key, and a channel
// whose sampler does not exist.
TEST(DAEAnimations, EdgeCasesOfChannels) {
  TLogCapture LLog;
  // Times all at 0; a rotation channel (one value per key); no sampler.
  const std::string LAnimations =
      "<library_animations>" + Animation("still", "Arm_Hips/transform", "0", 1, Matrix(5), 16) +
      "<animation id=\"angle\"><source id=\"a-t\"><float_array count=\"2\">0 1</float_array></source><source "
      "id=\"a-v\"><float_array count=\"2\">0 90</float_array><technique_common><accessor count=\"2\" "
      "stride=\"1\"/></technique_common></source><sampler id=\"a-s\"><input semantic=\"INPUT\" source=\"#a-t\"/><input "
      "semantic=\"OUTPUT\" source=\"#a-v\"/></sampler><channel source=\"#a-s\" target=\"Arm_Spine/rotateZ.ANGLE\"/>"
      "</animation><animation><channel source=\"#none\" target=\"Arm_Hips/transform\"/></animation>"
      "</library_animations>";
  auto LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights) + LAnimations);
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  ASSERT_EQ(LAnimation->Stages()->Count(), 3);
  auto* LStill = dynamic_cast<TTransformationInterpolatorDef*>(LAnimation->Stages()->Items(0)->Interpolators()->Items(0));
  // A lone key at time 0 gives duration 0, with that key left at 0.
  EXPECT_EQ(LStill->Duration, 0);
  EXPECT_EQ(LStill->Keys()[0]->Key, 0);
  // The angle channel becomes a stage with no interpolators; the warning below counts it.
  EXPECT_EQ(LAnimation->Stages()->Items(1)->Interpolators()->Count(), 0);
  EXPECT_TRUE(LLog.Contains("1 channels animate single values or vectors"));
  auto* LUnnamed = dynamic_cast<TDAEAnimationStage*>(LAnimation->Stages()->Items(2));
  // An animation without id is named by its position, 2 here.
  EXPECT_EQ(LUnnamed->Id(), "animation_2");
  EXPECT_EQ(LUnnamed->FChannel, "Arm_Hips/transform");
  EXPECT_EQ(LUnnamed->Interpolators()->Count(), 0);
}

// The accessor of an output source may be left out. A channel aimed at a "matrix" element
// reads whole matrices, however many times it has; for other targets the values per key
// follow from the number of times. A single value or a vector per key is still left out;
// other outputs of whole matrices are read as matrices (the keys beyond the last matrix
// repeat it, and matrices beyond the last key are not used).
struct TNoAccessorCase {
  const char* Name;
  // Times and TimeCount fill the time source; Values and ValueCount fill the output source, which
  // has no accessor.
  std::string Times;
  int TimeCount;
  std::string Values;
  int ValueCount;
  std::vector<float> KeyX;  // m41 of each key; none: the channel is left out
  std::string Hips = "";    // the transformation element the hip joint holds
  std::string Target = "Arm_Hips/transform";
};

// Integer times "0 1 ... ACount-1 ", one per key.
std::string KeyTimes(int ACount) {
  std::string R;
  for (int I = 0; I < ACount; ++I) R += std::to_string(I) + " ";
  return R;
}

// Matrices moving x by 1, 2, ... ACount.
std::string Matrices(int ACount) {
  std::string R;
  for (int I = 1; I <= ACount; ++I) R += Matrix(float(I));
  return R;
}

// A matrix element with sid "transform" on the hip joint, so the default target Arm_Hips/transform
// aims at a matrix.
const std::string KHipsMatrix = "<matrix sid=\"transform\">" + Matrix(0) + "</matrix>";

void PrintTo(const TNoAccessorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class DAEOutputsWithoutAccessor : public ::testing::TestWithParam<TNoAccessorCase> {};

// Inserts the case's transformation element right after the hip joint's opening tag, then adds one
// animation with no accessor on its output.
TEST_P(DAEOutputsWithoutAccessor, AreReadByTheirValuesPerKey) {
  TLogCapture LLog;
  const TNoAccessorCase& C = GetParam();
  std::string LDocument = SkinnedDocument("Hips Spine", kWeights);
  const std::string LHips = "sid=\"Hips\" type=\"JOINT\">";
  LDocument.insert(LDocument.find(LHips) + LHips.size(), C.Hips);
  auto LModel = LoadDAE(LDocument + "<library_animations>" +
                        Animation("hips", C.Target, C.Times, C.TimeCount, C.Values, C.ValueCount, "", false) +
                        "</library_animations>");
  TAnimationStageDef* LStage = LModel->Animations()->Items(0)->Stages()->Items(0);
  EXPECT_EQ(LStage->Reference(), LModel->FindJointById("Hips"));
  // An empty KeyX means the channel must be dropped with the warning rather than read.
  if (C.KeyX.empty()) {
    EXPECT_EQ(LStage->Interpolators()->Count(), 0);
    EXPECT_TRUE(LLog.Contains("1 channels animate single values or vectors"));
    return;
  }
  EXPECT_FALSE(LLog.Contains("channels animate single values or vectors"));
  ASSERT_EQ(LStage->Interpolators()->Count(), 1);
  auto* LTrack = dynamic_cast<TTransformationInterpolatorDef*>(LStage->Interpolators()->Items(0));
  ASSERT_EQ(LTrack->Keys().size(), C.KeyX.size());
  for (size_t K = 0; K < C.KeyX.size(); ++K) EXPECT_EQ(LTrack->Keys()[K]->Value.m41, C.KeyX[K]) << K;
}

// Sixteen values over sixteen times are one value per key unless the target is a matrix element,
// so OneMatrixForSixteenTimes needs KHipsMatrix. 48/16 = 3 values per key aimed at a translate is
// a vector; "(3)(0)" names one matrix element; 21/3 = 7 per key is no matrix; 2/2 and 6/2 are an
// angle and vectors.
INSTANTIATE_TEST_SUITE_P(
    Outputs, DAEOutputsWithoutAccessor,
    ::testing::Values(TNoAccessorCase{"TwoMatricesForTwoTimes", "0 1", 2, Matrix(1) + Matrix(2), 32, {1, 2}},
                      TNoAccessorCase{"TwoMatricesForThreeTimes", "0 0.5 1", 3, Matrix(1) + Matrix(2), 32, {1, 2, 2}},
                      TNoAccessorCase{"OneMatrixForOneTime", "0", 1, Matrix(7), 16, {7}},
                      TNoAccessorCase{"TwoMatricesForFourTimes", "0 1 2 3", 4, Matrix(1) + Matrix(2), 32, {1, 2, 2, 2}},
                      TNoAccessorCase{"OneMatrixForTwoTimes", "0 1", 2, Matrix(7), 16, {7, 7}},
                      TNoAccessorCase{"ThreeMatricesForTwoTimes", "0 1", 2, Matrix(1) + Matrix(2) + Matrix(3), 48, {1, 2}},
                      TNoAccessorCase{"OneMatrixForSixteenTimes", KeyTimes(16), 16, Matrix(5), 16,
                                      std::vector<float>(16, 5), KHipsMatrix},
                      TNoAccessorCase{"FourMatricesForSixteenTimes", KeyTimes(16), 16, Matrices(4), 64,
                                      {1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, KHipsMatrix},
                      TNoAccessorCase{"NineMatricesForSixteenTimes", KeyTimes(16), 16, Matrices(9), 144,
                                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9}, KHipsMatrix},
                      TNoAccessorCase{"AVectorPerKeyForSixteenTimes", KeyTimes(16), 16, Matrix(1) + Matrix(2) + Matrix(3),
                                      48, {}, "<translate sid=\"transform\">0 0 0</translate>"},
                      TNoAccessorCase{"AnElementOfAMatrixPerKey", KeyTimes(16), 16, Matrix(1), 16, {}, KHipsMatrix,
                                      "Arm_Hips/transform(3)(0)"},
                      TNoAccessorCase{"StrayValuesAfterAMatrix", "0 1 2", 3, Matrix(1) + "1 2 3 4 5", 21, {}},
                      TNoAccessorCase{"AnAnglePerKey", "0 1", 2, "0 90", 2, {}},
                      TNoAccessorCase{"AVectorPerKey", "0 1", 2, "1 2 3 4 5 6", 6, {}},
                      TNoAccessorCase{"FewerValuesThanTimes", "0 1 2", 3, "0 90", 2, {}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Animations nested three deep (a clip holding groups of tracks): the innermost elements
// hold the channels, and each of them is a stage with its keys; reading the second level
// as the stage would leave it empty and lose the tracks.
TEST(DAEAnimations, ChannelsNestedDeeperThanTwoLevelsAreRead) {
  const std::string LAnimations =
      "<library_animations><animation id=\"clip\"><animation id=\"body\">" +
      Animation("hips", "Arm_Hips/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) +
      Animation("spine", "Arm_Spine/transform", "0 1", 2, Matrix(3) + Matrix(4), 32) +
      "</animation></animation></library_animations>";
  auto LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights) + LAnimations);
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  ASSERT_EQ(LAnimation->Stages()->Count(), 2);
  const char* LIds[] = {"hips", "spine"};
  const char* LJoints[] = {"Hips", "Spine"};
  for (int I = 0; I < 2; ++I) {
    TAnimationStageDef* LStage = LAnimation->Stages()->Items(I);
    EXPECT_EQ(LStage->Id(), LIds[I]);
    EXPECT_EQ(LStage->Reference(), LModel->FindJointById(LJoints[I]));
    ASSERT_EQ(LStage->Interpolators()->Count(), 1);
    EXPECT_EQ(dynamic_cast<TTransformationInterpolatorDef*>(LStage->Interpolators()->Items(0))->Keys().size(), 2u);
  }
}

// Interpolation words written one per line (a run of blanks between two words): each key
// keeps its own word, instead of the gaps counting as words that push the later ones onto
// later keys.
TEST(DAEAnimations, InterpolationWordsStayWithTheirKeysAcrossRunsOfBlanks) {
  const std::string LAnimations =
      "<library_animations>" +
      Animation("hips", "Arm_Hips/transform", "0 1 2", 3, Matrix(1) + Matrix(2) + Matrix(3), 48,
                "\n      LINEAR\n      BOUNCE\n      CUBIC\n    ") +
      "</library_animations>";
  auto LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights) + LAnimations);
  auto* LTrack = dynamic_cast<TTransformationInterpolatorDef*>(
      LModel->Animations()->Items(0)->Stages()->Items(0)->Interpolators()->Items(0));
  ASSERT_EQ(LTrack->Keys().size(), 3u);
  const TInterpolationType LTypes[] = {TInterpolationType::Linear, TInterpolationType::Bounce,
                                       TInterpolationType::Cubic};
  for (int K = 0; K < 3; ++K) EXPECT_EQ(LTrack->Keys()[size_t(K)]->Interpolation, LTypes[K]) << K;
}

// A node that is no joint stands for what it instances; one that stands for nothing at
// all (a group above the joints, as modelling tools animate them) has nothing to move in
// the model: its stage is left out with a warning, and the document still loads.
TEST(DAEAnimations, StagesOnPlainNodes) {
  TLogCapture LLog;
  const std::string LAnimations =
      "<library_animations>" + Animation("group", "Arm/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) +
      Animation("hips", "Arm_Hips/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) + "</library_animations>";
  auto LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights) + LAnimations);
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  ASSERT_EQ(LAnimation->Stages()->Count(), 1);
  EXPECT_EQ(LAnimation->Stages()->Items(0)->Id(), "hips");
  EXPECT_TRUE(LLog.Contains("animation stage \"group\" moves node \"Arm\", which stands for no definition: dropped"));

  // A node instancing geometry and one instancing a light: their stages refer to the mesh and the
  // light themselves.
  const std::string LMoved =
      DAESquareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2"
                        "</p></triangles>") +
      "<library_lights><light id=\"lamp\"><technique_common><point/></technique_common></light></library_lights>" +
      Scene("<node id=\"Spinner\"><instance_geometry url=\"#g\"/></node><node id=\"Bulb\"><instance_light "
            "url=\"#lamp\"/></node>") +
      "<library_animations>" + Animation("spin", "Spinner/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) +
      Animation("glow", "Bulb/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) + "</library_animations>";
  LModel = LoadDAE(LMoved);
  LAnimation = LModel->Animations()->Items(0);
  ASSERT_EQ(LAnimation->Stages()->Count(), 2);
  EXPECT_EQ(LAnimation->Stages()->Items(0)->Reference(), LModel->FindMesh("g", true));
  EXPECT_EQ(LAnimation->Stages()->Items(1)->Reference(), LModel->FindLightById("lamp"));
}

// A model loaded without animations holds nullptr; each added stream becomes one named animation.
TEST(DAEAnimations, FurtherFilesAddNamedAnimations) {
  auto LModel = LoadDAE(SkinnedDocument("Hips Spine", kWeights));
  EXPECT_EQ(LModel->Animations(), nullptr);
  const std::string LRun = DAEDocument("<library_animations>" +
                                       Animation("run", "Arm_Spine/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) +
                                       "</library_animations>");
  TBytesStream LStream(std::vector<uint8_t>(LRun.begin(), LRun.end()));
  // The id is the file name after the last backslash, so a path in that form gives "walk.dae".
  TAnimationDef* LAnimation = LModel->AddAnimationFromStream(LStream, "C:\\anims\\walk.dae");
  EXPECT_EQ(LAnimation->Id(), "walk.dae");
  EXPECT_EQ(LAnimation->Stages()->Items(0)->Reference(), LModel->FindJointById("Spine"));
  // The first call read the stream to its end; rewinding lets the same bytes be added again.
  LStream.SetPosition(0);
  // An empty name gives "Animation2", the second animation of the model.
  EXPECT_EQ(LModel->AddAnimationFromStream(LStream, "")->Id(), "Animation2");
  // A target the model does not have.
  const std::string LStray = DAEDocument("<library_animations>" +
                                         Animation("x", "Tail/transform", "0", 1, Matrix(1), 16) + "</library_animations>");
  TBytesStream LStrayStream(std::vector<uint8_t>(LStray.begin(), LStray.end()));
  // Tail is not in this model, so adding the animation raises the not-found error instead of
  // dropping the stage.
  EXPECT_THAT(ErrorOf([&] { LModel->AddAnimationFromStream(LStrayStream, "stray.dae"); }),
              HasSubstr("Mesh-ID Tail nicht gefunden"));
}

// Every library kind appears twice, so the checks below fail if any library after the first of its
// kind is skipped.
TEST(DAEDocument, EveryLibraryOfAKindIsReadInDocumentOrder) {
  auto LEffect = [](const char* AId, const char* AColor) {
    return Format("<library_effects><effect id=\"%s\"><profile_COMMON><technique sid=\"t\"><phong><diffuse><color>%s"
                  "</color></diffuse></phong></technique></profile_COMMON></effect></library_effects>",
                  AId, AColor);
  };
  auto LMaterial = [](const char* AId, const char* AEffect) {
    return Format("<library_materials><material id=\"%s\"><instance_effect url=\"#%s\"/></material>"
                  "</library_materials>",
                  AId, AEffect);
  };
  auto LLight = [](const char* AId) {
    return Format("<library_lights><light id=\"%s\"><technique_common><point><color>1 1 1</color></point>"
                  "</technique_common></light></library_lights>",
                  AId);
  };
  auto LCamera = [](const char* AId) {
    return Format("<library_cameras><camera id=\"%s\"><optics><technique_common><perspective><xfov>40</xfov>"
                  "</perspective></technique_common></optics></camera></library_cameras>",
                  AId);
  };
  // Two libraries of every kind. The skin's controller is in the second controller
  // library; the first material names the second library's effect; the second scene
  // places a node of the second node library, which instances the second geometry;
  // the animations have no ids.
  std::string LDocument = SkinnedDocument("Hips Spine", kWeights);
  // A controller library with an empty controller goes before the real one; only "ctrl" is kept.
  LDocument.insert(LDocument.find("<library_controllers>"),
                   "<library_controllers><controller id=\"unused\"/></library_controllers>");
  LDocument += DAESquareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g2-v\" offset=\"0\"/>"
                                 "<p>0 1 2</p></triangles>",
                                 "g2") +
               LEffect("red", "1 0 0 1") + LMaterial("m1", "green") + LEffect("green", "0 1 0 1") +
               LMaterial("m2", "red") + LLight("l1") + LLight("l2") + LCamera("c1") + LCamera("c2") +
               "<library_nodes><node id=\"n1\"/></library_nodes><library_nodes><node id=\"n2\"><instance_geometry "
               "url=\"#g2\"/></node></library_nodes>" +
               "<library_visual_scenes><visual_scene id=\"s2\"><node id=\"top2\"><translate>0 0 5</translate>"
               "<instance_node url=\"#n2\"/></node></visual_scene></library_visual_scenes>" +
               "<library_animations>" + Animation("", "Arm_Hips/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) +
               "</library_animations><library_animations>" +
               Animation("", "Arm_Spine/transform", "0 1", 2, Matrix(3) + Matrix(4), 32) + "</library_animations>";
  auto LModel = LoadDAE(LDocument);
  ASSERT_EQ(LModel->Controllers()->Count(), 1);
  EXPECT_EQ(LModel->Controllers()->Items(0)->Id(), "ctrl");
  // m1 names the effect "green", defined in a later effect library, so materials resolve their
  // effects after all effect libraries are read.
  EXPECT_EQ(LModel->GetMaterial("m1")->Diffuse, TAlphaColorF(0, 1, 0, 1));
  EXPECT_EQ(LModel->GetMaterial("m2")->Diffuse, TAlphaColorF(1, 0, 0, 1));
  EXPECT_NE(LModel->FindLightById("l2"), nullptr);
  EXPECT_NE(LModel->FindCameraById("c2"), nullptr);
  EXPECT_EQ(LModel->SceneList().size(), 2u);
  // g2 is placed by n2 under top2's z 5, all from the second libraries.
  EXPECT_EQ(LModel->FindMesh("g2", true)->Transform().m43, 5);
  ASSERT_EQ(LModel->Animations()->Count(), 1);
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  ASSERT_EQ(LAnimation->Stages()->Count(), 2);
  // Animations without ids are numbered across libraries: animation_0, then animation_1 from the
  // second library.
  EXPECT_EQ(LAnimation->Stages()->Items(0)->Id(), "animation_0");
  EXPECT_EQ(LAnimation->Stages()->Items(1)->Id(), "animation_1");
  EXPECT_EQ(LAnimation->Stages()->Items(1)->Reference(), LModel->FindJointById("Spine"));
  // A further animation file with two libraries adds both.
  const std::string LRun = DAEDocument("<library_animations>" +
                                       Animation("a", "Arm_Hips/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) +
                                       "</library_animations><library_animations>" +
                                       Animation("b", "Arm_Spine/transform", "0 1", 2, Matrix(1) + Matrix(2), 32) +
                                       "</library_animations>");
  TBytesStream LStream(std::vector<uint8_t>(LRun.begin(), LRun.end()));
  EXPECT_EQ(LModel->AddAnimationFromStream(LStream, "run.dae")->Stages()->Count(), 2);
}

// 600 nested nodes fail at the depth limit; the element path in the message must be cut to stay
// short.
TEST(DAEDocument, ErrorsOnDeepElementsNameTheirPathShortly) {
  std::string LDeep;
  for (int I = 0; I < 600; ++I) LDeep += "<node>";
  for (int I = 0; I < 600; ++I) LDeep += "</node>";
  const std::string LMessage = ErrorOf([&] { LoadDAE(Scene(LDeep)); });
  EXPECT_THAT(LMessage, HasSubstr("nodes nested deeper than 512 levels"));
  // The first steps and the last, with the count of those between.
  EXPECT_THAT(LMessage, HasSubstr(", element /COLLADA/library_visual_scenes/visual_scene[@id='s']/node/... "));
  // After the elision, the count of skipped steps and the last four node steps close the context.
  EXPECT_THAT(LMessage, ::testing::MatchesRegex(".*/\\.\\.\\. [0-9]+ steps \\.\\.\\./node/node/node/node\\]"));
  EXPECT_LT(LMessage.size(), 300u) << LMessage;
  // Short paths stay whole.
  EXPECT_THAT(ErrorOf([&] { LoadDAE(Scene("<node><node><scale>1</scale></node></node>")); }),
              HasSubstr("element /COLLADA/library_visual_scenes/visual_scene[@id='s']/node/node/scale]"));
}

// With lights and animations switched off, a light whose extra value "lots" cannot be read and an
// empty animation are not read at all.
TEST(DAEDocument, OptionsAssetAndAliases) {
  // Libraries switched off are not read, however broken.
  const std::string LBrokenLight =
      "<library_lights><light id=\"l\"><technique_common><point/></technique_common><extra><technique "
      "profile=\"x\"><energy>lots</energy></technique></extra></light></library_lights>";
  TVantrelLoadOptions LOptions = testing::AllOptions();
  LOptions.ImportLights = false;
  LOptions.ImportAnimations = false;
  auto LModel = LoadDAE(LBrokenLight + "<library_animations><animation/></library_animations>", LOptions);
  EXPECT_EQ(LModel->Lights(), nullptr);
  EXPECT_EQ(LModel->Animations(), nullptr);
  EXPECT_THAT(ErrorOf([&] { LoadDAE(LBrokenLight); }), HasSubstr("'lots' is not a valid floating point value"));

  struct TCase {
    // Text for the authoring_tool element and for up_axis, with the exporter and axis the model
    // must report.
    const char* Tool;
    const char* UpAxis;
    TDAEExporter Exporter;
    TDAEUpAxisType Axis;
  };
  // The exporter is recognised only from the first two full tool texts; the short lowercase third
  // one gives Unknown yet its X_UP is honoured, while the fourth's lowercase "z_up" yields Y.
  for (const TCase& C : {TCase{"3ds Max 2021", "Z_UP", TDAEExporter::ThreeDStudioMax, TDAEUpAxisType::Z},
                         TCase{"Autodesk Maya 2020", "Y_UP", TDAEExporter::Maya, TDAEUpAxisType::Y},
                         TCase{"maya", "X_UP", TDAEExporter::Unknown, TDAEUpAxisType::X},
                         TCase{"Blender 3.6", "z_up", TDAEExporter::Unknown, TDAEUpAxisType::Y}}) {
    LModel = LoadDAE(Format("<asset><contributor><authoring_tool>%s</authoring_tool></contributor><up_axis>%s</up_axis>"
                            "</asset>",
                            C.Tool, C.UpAxis));
    EXPECT_EQ(LModel->Exporter(), C.Exporter) << C.Tool;
    EXPECT_EQ(LModel->UpAxis(), C.Axis) << C.UpAxis;
  }
  // A unit written with a decimal comma does not stop the import.
  LModel = LoadDAE("<asset><unit meter=\"0,010000\" name=\"centimeter\"/><up_axis>Z_UP</up_axis></asset>");
  EXPECT_EQ(LModel->UpAxis(), TDAEUpAxisType::X);  // without a contributor nothing is taken

  // Type info maps enumerator names with their prefixes, such as "deMaya", to the enum values.
  EXPECT_EQ(GetTypeInfo(static_cast<const TDAEExporter*>(nullptr))->ValueOf("deMaya"), int(TDAEExporter::Maya));
  EXPECT_EQ(GetTypeInfo(static_cast<const TVEPhongMapMode*>(nullptr))->ValueOf("mpTransparency"),
            int(TVEPhongMapMode::Transparency));
  EXPECT_EQ(GetTypeInfo(static_cast<const TSourceMode*>(nullptr))->ValueOf("smTexCoord"), int(TSourceMode::TexCoord));
}

}  // namespace
}  // namespace vantrel
