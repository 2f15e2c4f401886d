/*
 * Tests how a model reads, resolves, writes back and checks skin definitions. SkinnedModel builds
 * the model text around a fixed armature and a controller "Ctrl" with skin "Skin1". The tests
 * check how linked joint references, skeletons and bind poses resolve, that writing the model is
 * stable, and the exact messages that bad input produces. WeightedModel then adds a four-vertex
 * mesh and weighted references to that model. On it the tests exercise weight normalisation,
 * per-vertex joint lists through the mesh's index map, the attachment check with its return codes,
 * and drawing and saving joint weight maps.
 */
#include <gtest/gtest.h>

#include "lib/defs/def_types.h"
#include "model_json.h"
#include "platform/fmx/bitmap.h"
#include "platform/rtl/construction.h"
#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::ReadModel;

// Reads AText and returns the message of the Exception the read throws, or "(no error)" when the
// read succeeds; exceptions of any other type pass through to the test.
std::string ErrorOf(const std::string& AText) {
  try {
    ReadModel(AText);
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(no error)";
}

// Armature "Skel" has root joint "Hips" and one child "Spine", whose transform has 2 in m42. The
// joint-transformation test reads that value as Spine sitting up 2 from its parent.
const char* const CArmature = R"("Armatures": [{"Id": "Skel", "Root": {"Id": "Hips",
  "Joints": [{"Id": "Spine", "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1"}]}}])";

// ALinked becomes the LinkedJoints array, ASkeletons the Skeletons array and AController the
// controller's target member. The default skeletons mix the number 3 with "Hips". The bind shape
// matrix scales by 2, and the second bind pose has 1 in m42, so each case differs only in the part
// it passes.
std::string SkinnedModel(const std::string& ALinked, const std::string& ASkeletons = R"([3, "Hips"])",
                         const std::string& AController = R"("Target": "Body")") {
  return std::string(R"({"Children": [{"Id": "Body"}], )") + CArmature + R"(, "Controllers": [{"Id": "Ctrl", )" +
         AController + R"(, "Skin": {"Id": "Skin1", "LinkedJoints": )" + ALinked +
         R"(, "Skeletons": )" + ASkeletons +
         R"(, "BindShapeMatrix": "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1",
    "BindPoses": ["1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "1 0 0 0 0 1 0 0 0 0 1 0 0 1 0 1"]}}]})";
}

// The first reference has its own Id "RefHips", links joint Hips with an available inverse bind
// matrix, and weights vertices 0 and 2. The second has no Id, links Spine, and gives two lower
// limits against one upper limit.
const char* const CLinked = R"([{"Id": "RefHips", "Joint": "Hips", "Weights": "0.25 0.75", "Indices": "0 2",
  "InvBindMatrix": "1 0 0 0 0 1 0 0 0 0 1 0 0 0 3 1", "InvBindMatAvail": true},
  {"Joint": "Spine", "Weights": "1", "Indices": "1", "LowerLimit": "-1 -2", "UpperLimit": "1"}])";

TEST(SkinDef, ReadFromModelAndRoundTrip) {
  std::unique_ptr<TModelDef> LModel = ReadModel(SkinnedModel(CLinked));
  ASSERT_TRUE(LModel->Controllers());
  // With true as the second argument, "#ctrl" finds the controller with Id "Ctrl", so a leading
  // hash and a change of letter case still match here.
  TControllerDef* LController = LModel->FindControllerById("#ctrl", true);
  EXPECT_EQ(LController->Index(), 0);
  EXPECT_EQ(LController->Target(), LModel->FindChildById("Body", false));
  EXPECT_EQ(LModel->FindControllerByTransform(LController->Target(), true), LController);
  EXPECT_EQ(LModel->FindDefById("Ctrl"), LController);
  TSkinDef* LSkin = LController->Skin();
  ASSERT_TRUE(LSkin);
  EXPECT_EQ(LSkin->Controller(), LController);
  EXPECT_EQ(LSkin->Target(), LController->Target());
  ASSERT_EQ(LSkin->LinkedJoints().Count(), 2);
  EXPECT_EQ(LSkin->LinkedJointsToString(), "RefHips, Spine");
  // By identifier the reference's own Id counts for the index, the joint's for the lookup.
  EXPECT_EQ(LSkin->GetJointIndex("RefHips"), 0);
  EXPECT_EQ(LSkin->GetJointIndex("Hips"), -1);
  EXPECT_EQ(LController->GetJointRef("Hips"), LSkin->LinkedJoints().Items(0));
  TJointRefDef* LSpine = LSkin->GetJointRef(LModel->FindJointById("Spine"));
  ASSERT_TRUE(LSpine);
  // LinkIndex is the reference's position in LinkedJoints: Spine is the second entry.
  EXPECT_EQ(LSpine->LinkIndex(), 1);
  // The limits are kept as read: two lower values while the upper limit holds one.
  EXPECT_EQ(LSpine->LowerLimit, (std::vector<float>{-1, -2}));
  EXPECT_TRUE(LSkin->LinkedJoints().Items(0)->IsInvBindMatrixAvailable());
  // Spine's entry has no "InvBindMatAvail" member, so it is not available even though RefHips's
  // is.
  EXPECT_FALSE(LSpine->IsInvBindMatrixAvailable());
  EXPECT_EQ(LSkin->LinkedJoints().Items(0)->Indices, (std::vector<int32_t>{0, 2}));
  // The number among the skeletons is skipped.
  ASSERT_EQ(LSkin->Skeletons().size(), 1u);
  EXPECT_TRUE(LSkin->Skeletons()[0]->IsStandalone());
  // RefHips links Hips, the only joint left among the skeletons, so it is the skeleton root; Spine
  // is not.
  EXPECT_TRUE(LSkin->LinkedJoints().Items(0)->IsSkeletonRoot(LSkin));
  EXPECT_FALSE(LSpine->IsSkeletonRoot(LSkin));
  // The bind shape matrix scales by 2, so it is not the identity.
  EXPECT_FALSE(LSkin->BindShapeMatrixIsIdentity());
  ASSERT_EQ(LSkin->BindPoses().size(), 2u);
  // The second bind pose string has 1 in m42, the translation that the next test relies on.
  EXPECT_EQ(LSkin->BindPoses()[1].m42, 1);
  // The skin registered its controller with the armature of its skeleton.
  const TArmatureDef* LArmature = LModel->FindArmatureById("Skel");
  ASSERT_EQ(LArmature->Controllers().size(), 1u);
  EXPECT_EQ(LArmature->FindControllerByTransform(LController->Target()), LController);

  // Written, read again and written: the same text, the armature naming the controller.
  const std::string LText = LModel->ToJSON()->ToString();
  // On writing, the armature names the controller it registered by Id, as an array of strings.
  EXPECT_NE(LText.find(R"("Controllers":["Ctrl"])"), std::string::npos) << LText;
  std::unique_ptr<TModelDef> LAgain = ReadModel(LText);
  ASSERT_TRUE(LAgain->FindArmatureById("Skel"));
  EXPECT_EQ(LAgain->FindArmatureById("Skel")->Controllers().size(), 1u);
  // The text written from the reread model equals the first text, so reading and writing lose
  // nothing that ToJSON emits.
  EXPECT_EQ(LAgain->ToJSON()->ToString(), LText);
}

TEST(SkinDef, JointTransformationsAgainstBindPoses) {
  std::unique_ptr<TModelDef> LModel = ReadModel(SkinnedModel(CLinked));
  TSkinDef* LSkin = LModel->FindControllerById("Ctrl", true)->Skin();
  // The result holds one matrix per linked reference, sized before the call; the call writes
  // entries 0 and 1.
  std::vector<TMatrix3D> LResult(2);
  LSkin->GetSkeletonJointTransformations(LResult, TMatrix3D::Identity);
  // Hips: identity joint, identity pose. Spine: up 2, pose up 1, so the inverse leaves up 1.
  EXPECT_EQ(LResult[0].m42, 0);
  EXPECT_FLOAT_EQ(LResult[1].m42, 1);
  EXPECT_FLOAT_EQ(LResult[1].m11, 1);
  // After ApplyBindPoses, Spine's inverse bind matrix has 1 in m42, the same value computed above,
  // and it now counts as available.
  LSkin->ApplyBindPoses();
  EXPECT_FLOAT_EQ(LSkin->LinkedJoints().Items(1)->InvBindMatrix().m42, 1);
  EXPECT_TRUE(LSkin->LinkedJoints().Items(1)->IsInvBindMatrixAvailable());
}

// The cases cover an unknown joint, a non-string joint, a non-object reference, and an unknown
// skeleton name. They also cover an empty target together with an empty mesh, a mesh name that
// matches nothing, and an armature naming a controller that does not exist. The prefix of each
// message names the skin or the controller being read.
TEST(SkinDef, ReadingErrors) {
  const struct {
    std::string Json;
    std::string Message;
  } CCases[] = {
      {SkinnedModel(R"([{"Joint": "Nope"}])"),
       "failed to load skin definition Skin1 - joint Nope not found in model"},
      {SkinnedModel(R"([{"Joint": 5}])"), "failed to load skin definition Skin1 - invalid json value for \"Joint\""},
      {SkinnedModel(R"([7])"), "failed to load skin definition Skin1 - invalid json value"},
      {SkinnedModel("[]", R"(["Tail"])"),
       "failed to load skin definition Skin1 - skeleton joint Tail not found in model"},
      {SkinnedModel("[]", "[]", R"("Target": "", "Mesh": "")"), "failed to load controller Ctrl - mesh id not set"},
      {SkinnedModel("[]", "[]", R"("Mesh": "Arm")"), "failed to load controller Ctrl - mesh Arm not found"},
      {R"({"Armatures": [{"Id": "A", "Controllers": ["Ghost"]}]})", "controller with id \"Ghost\" not found"},
  };
  // Each message must match exactly; the failing JSON is printed with the mismatch.
  for (const auto& C : CCases) EXPECT_EQ(ErrorOf(C.Json), C.Message) << C.Json;
  // The mesh member stands in for an empty target.
  EXPECT_EQ(ErrorOf(SkinnedModel("[]", "[]", R"("Target": "", "Mesh": "Body")")), "(no error)");
}

TEST(VertexJoints, SixteenJointsAtMost) {
  // Seventeen joints belong to the armature but are never added to its tree; the vertex list only
  // needs distinct joint pointers.
  TArmatureDef LArmature(nullptr);
  std::vector<std::unique_ptr<TJointDef>> LJoints;
  for (int I = 0; I < 17; ++I) LJoints.push_back(std::make_unique<TJointDef>(&LArmature));
  TVertexJointsList LList(nullptr, 3);
  ASSERT_EQ(LList.Count(), 3);
  PVertexJoints LVertex = LList.GetItemPtr(1);
  // Each joint gets a weight equal to its index, so a later overwrite would show as a changed
  // value.
  for (int I = 0; I < 16; ++I) LVertex->Add(LJoints[size_t(I)].get(), float(I));
  EXPECT_EQ(LVertex->JointsCount, 16);
  // A joint the vertex holds changes nothing, not even its weight.
  LVertex->Add(LJoints[3].get(), 99);
  EXPECT_EQ(LVertex->WeightsArray[3], 3);
  try {
    // The seventeenth distinct joint throws instead of growing the vertex past 16.
    LVertex->Add(LJoints[16].get(), 1);
    FAIL() << "the 17th joint was accepted";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(),
              "TVertexJoints.Add(): failed to add joint for vertex - range exceeded - too many joints on a single vertex");
  }
  // The failed add leaves the vertex at 16 joints, and the other entries of the list stay empty.
  EXPECT_EQ(LList.GetItem(1).JointsCount, 16);
  EXPECT_EQ(LList.GetItem(0).JointsCount, 0);
}

// A model whose mesh has four vertices and a skin of AJoints references, reference j
// holding AWeights[j] (pairs of vertex and weight).
// The vertices get the texture coordinates AUVs when given.
std::unique_ptr<TModelDef> WeightedModel(const std::vector<std::vector<std::pair<int, float>>>& AWeights,
                                         const std::vector<TPointF>& AUVs = {},
                                         const std::string& ASkeletons = R"(["Hips"])") {
  // The model is read with no linked joints and with the given skeletons. Four vertices are added
  // at x = 0, 1, 2 and 3. For each entry of AWeights, a new joint is added under the root and
  // linked to the skin, and its vertex indices and weights are filled in the given order. Indices
  // are not checked against the four vertices.
  std::unique_ptr<TModelDef> LModel = ReadModel(SkinnedModel("[]", ASkeletons));
  auto* LMesh = dynamic_cast<TMeshDef*>(LModel->FindChildById("Body", false));
  std::vector<TVertexData> LVertices(4);
  for (size_t I = 0; I < LVertices.size(); ++I) {
    LVertices[I].Position = TPoint3D(float(I), 0, 0);
    if (I < AUVs.size()) LVertices[I].TexCoords = {AUVs[I]};
  }
  LMesh->AddVertices(LVertices, 0, 4);
  TSkinDef* LSkin = LModel->FindControllerById("Ctrl", true)->Skin();
  TArmatureDef* LArmature = LModel->FindArmatureById("Skel");
  for (const auto& LEntries : AWeights) {
    auto* LJoint = new TJointDef(LArmature);
    // The Id is built from the armature's JointsCounter as it stands before AddJoint, which gives
    // each new joint a name of its own.
    LJoint->SetId("J" + IntToStr(int64_t(LArmature->JointsCounter())));
    LArmature->Root()->AddJoint(LJoint);
    TJointRefDef* LRef = LSkin->LinkJoint(LJoint);
    for (const auto& [LVertex, LWeight] : LEntries) {
      LRef->Indices.push_back(LVertex);
      LRef->Weights.push_back(LWeight);
    }
  }
  return LModel;
}

TEST(SkinDef, NormalizeWeights) {
  // Vertex 0 sums 0.2 + 0.3 = 0.5, so its weights become 0.2 / 0.5 = 0.4 and 0.3 / 0.5 = 0.6.
  // Vertex 1 sums 1 and keeps its weight. Vertex 2 appears in neither reference.
  std::unique_ptr<TModelDef> LModel = WeightedModel({{{0, 0.2f}, {1, 1}, {3, 0.5f}}, {{0, 0.3f}, {3, 0.5f}}});
  TSkinDef* LSkin = LModel->FindControllerById("Ctrl", true)->Skin();
  // Vertex 2 has no weight at all: it cannot be normalised; those before it are.
  try {
    LSkin->NormalizeJointVertexWeights(0.001f);
    FAIL() << "a vertex without weights was accepted";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "TSkinDef.NormalizeJointVertexWeights: failed to normalize weights for vertex 2");
  }
  const TJointRefDef* LFirst = LSkin->LinkedJoints().Items(0);
  const TJointRefDef* LSecond = LSkin->LinkedJoints().Items(1);
  EXPECT_NEAR(LFirst->Weights[0], 0.4, 1E-6);
  EXPECT_NEAR(LSecond->Weights[0], 0.6, 1E-6);
  EXPECT_EQ(LFirst->Weights[1], 1);
  EXPECT_EQ(LFirst->Weights[2], 0.5f) << "vertex 3 comes after the failure";

  // Twenty joints on one vertex: every one of them takes its share, not only the first 16.
  std::vector<std::vector<std::pair<int, float>>> LMany;
  // All 20 references give vertex 3 a weight of 2, so its sum is 40 and each share is 2 / 40 =
  // 0.05. The same holds for the other vertices, so every weight ends at 1/20.
  for (int I = 0; I < 20; ++I) LMany.push_back({{0, 1}, {1, 0.5f}, {2, 0.05f}, {3, 2}});
  LModel = WeightedModel(LMany);
  LSkin = LModel->FindControllerById("Ctrl", true)->Skin();
  LSkin->NormalizeJointVertexWeights(0.0001f);
  for (const TJointRefDef* LRef : LSkin->LinkedJoints())
    for (float LWeight : LRef->Weights) EXPECT_NEAR(LWeight, 1.0 / 20, 1E-6);
}

TEST(SkinDef, VertexJointsThroughTheIndexMap) {
  std::unique_ptr<TModelDef> LModel = WeightedModel({{{0, 0.5f}, {1, 0.25f}}, {{0, 0.5f}, {3, 1}}});
  auto* LMesh = dynamic_cast<TMeshDef*>(LModel->FindChildById("Body", false));
  TSkinDef* LSkin = LModel->FindControllerById("Ctrl", true)->Skin();
  // Without an index source there is nothing to skin.
  EXPECT_EQ(LSkin->GenerateVertexJoints(TMatrix3D::Identity, nullptr), nullptr);
  // Two triangles over vertices 0 to 3 give the mesh an index source, so skinning can now build a
  // list.
  LMesh->AddIndices(std::vector<uint32_t>{0, 1, 2, 1, 2, 3}, 0, 6, 0);
  std::unique_ptr<TVertexJointsList> LList = LSkin->GenerateVertexJoints(TMatrix3D::Identity, nullptr);
  ASSERT_TRUE(LList);
  // The list has one entry per vertex of the mesh and copies each vertex position, so entry 3 sits
  // at x = 3.
  ASSERT_EQ(LList->Count(), 4);
  EXPECT_EQ(LList->GetItem(3).Position.X, 3);
  // Source vertex 0 became vertices 0, 2 and 3; source vertex 1 is not in the map.
  for (uint32_t V : {0u, 2u, 3u, 7u}) LMesh->VertexIndexMap().AddIndex(0, V);
  LSkin->ApplyVertexJointsRelation(LList.get());
  const TJointDef* LFirst = LSkin->LinkedJoints().Items(0)->Joint();
  for (int V : {0, 2, 3}) {
    // Both references weight source vertex 0 (0.5 each), so every vertex built from it gets two
    // joints. The second weight comes from the second reference.
    EXPECT_EQ(LList->GetItem(V).JointsCount, 2) << V;
    EXPECT_EQ(LList->GetItem(V).JointsArray[0], LFirst) << V;
    EXPECT_EQ(LList->GetItem(V).WeightsArray[1], 0.5f) << V;
  }
  // Vertex 1 stays empty: the first reference weights source vertex 1, but the map sends no source
  // vertex to it.
  EXPECT_EQ(LList->GetItem(1).JointsCount, 0);
  // A transform target that is not a mesh gives no list; no target at all is an error.
  TTransformDef LNode;
  LSkin->SetTarget(&LNode);
  EXPECT_EQ(LSkin->GenerateVertexJoints(TMatrix3D::Identity, nullptr), nullptr);
  LSkin->SetTarget(nullptr);
  EXPECT_THROW(LSkin->GenerateVertexJoints(TMatrix3D::Identity, nullptr), Exception);
}

TEST(SkinDef, CheckVerticesAttached) {
  // Vertex sums: 0 -> 1, 1 -> 1, 2 -> 1, 3 -> 0.5.
  const std::vector<std::vector<std::pair<int, float>>> LWeights = {{{0, 1}, {1, 0.5f}, {3, 0.5f}},
                                                                    {{1, 0.5f}, {2, 1}}};
  std::unique_ptr<TModelDef> LModel = WeightedModel(LWeights);
  TSkinDef* LSkin = LModel->FindControllerById("Ctrl", true)->Skin();
  {
    TLogCapture LLog;
    // Without a mapping, vertex 3's weights sum to 0.5 instead of 1. The call returns 2 and logs
    // one line for that vertex, formatted to two decimals.
    EXPECT_EQ(LSkin->CheckMeshVerticesToBeAttachedCorrectly(0.001f), 2);
    EXPECT_EQ(LLog.Lines(), std::vector<std::string>{"vertex #3 - invalid weight = 0.50 (error = 2)"});
  }
  // Through the index map: source vertex 1 built vertices 0 and 2, source vertex 2
  // vertex 1 (and one beyond the vertices); vertex 3 is held by no source vertex.
  auto* LMesh = dynamic_cast<TMeshDef*>(LModel->FindChildById("Body", false));
  LMesh->VertexIndexMap().AddIndex(1, 0);
  LMesh->VertexIndexMap().AddIndex(1, 2);
  LMesh->VertexIndexMap().AddIndex(2, 1);
  LMesh->VertexIndexMap().AddIndex(2, 9);
  {
    TLogCapture LLog;
    // With the map, vertices 0 and 2 get source vertex 1's sum and vertex 1 gets source vertex
    // 2's, both 1. Built vertex 9 is past the mesh. Vertex 3 has no source, so it is logged with
    // code 1 while the call returns 0.
    EXPECT_EQ(LSkin->CheckMeshVerticesToBeAttachedCorrectly(0.001f), 0);
    EXPECT_EQ(LLog.Lines(), std::vector<std::string>{"vertex #3 - not attached to any joint (error = 1)"});
  }

  // The codes of skins that cannot be checked.
  EXPECT_EQ(WeightedModel({})->FindControllerById("Ctrl", true)->Skin()->CheckMeshVerticesToBeAttachedCorrectly(0), 6);
  EXPECT_EQ(WeightedModel(LWeights, {}, "[]")
                ->FindControllerById("Ctrl", true)
                ->Skin()
                ->CheckMeshVerticesToBeAttachedCorrectly(0),
            5);
  TMeshDef LEmpty;
  LSkin->SetTarget(&LEmpty);
  // A mesh without vertices and a target that is not a mesh both return 4.
  EXPECT_EQ(LSkin->CheckMeshVerticesToBeAttachedCorrectly(0), 4);
  TTransformDef LNode;
  LSkin->SetTarget(&LNode);
  EXPECT_EQ(LSkin->CheckMeshVerticesToBeAttachedCorrectly(0), 4);
  LSkin->SetTarget(nullptr);
  // With no target at all the check returns 0, yet computing the inverse bind transform then
  // throws.
  EXPECT_EQ(LSkin->CheckMeshVerticesToBeAttachedCorrectly(0), 0);
  EXPECT_THROW(LSkin->CalculateInverseBindTransformMatrix(TMatrix3D::Identity), Exception);
}

TEST(SkinDef, JointWeightMaps) {
  // Reference 0 holds vertex 2 three times: 127 three times wraps to 125.
  std::unique_ptr<TModelDef> LModel =
      WeightedModel({{{0, 1}, {1, 0.5f}, {2, 0.5f}, {2, 0.5f}, {2, 0.5f}, {7, 1}}, {{3, 1}}},
                    {TPointF(0, 0), TPointF(1, 1), TPointF(0.5f, 0.25f), TPointF(-3, 0.5f)});
  TSkinDef* LSkin = LModel->FindControllerById("Ctrl", true)->Skin();
  // The 16 by 16 bitmap starts as half-transparent white, so every pixel the drawing touches shows
  // as changed.
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(16, 16));
  // After drawing, every pixel is opaque black except where a weighted vertex lands, whose red
  // channel carries its weight.
  LBitmap->Clear(TAlphaColor(0x80FFFFFF));
  LSkin->DrawJointWeights(LSkin->LinkedJoints().Items(0), LBitmap.get());
  // Weight 1 draws red 255 and weight 0.5 draws 127. UV (0.5, 0.25) on 16 pixels gives pixel (8,
  // 4), and UV (1, 1) is clamped to (15, 15). Vertex 7 has no texture coordinates among the four
  // vertices, so it draws nothing.
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X) {
      TAlphaColor LExpected = 0xFF000000;
      if (X == 0 && Y == 0) LExpected = 0xFFFF0000;
      if (X == 15 && Y == 15) LExpected = 0xFF7F0000;  // (1, 1) clamped to the last pixel
      // Vertex 2 is drawn three times at 127: 381 wraps past 255 to 125.
      if (X == 8 && Y == 4) LExpected = 0xFF7D0000;
      EXPECT_EQ(LBitmap->GetPixel(X, Y), LExpected) << X << ", " << Y;
    }

  // Files: one per reference, named after it (a delimiter in the name stays inside
  // the folder); an unsupported size is drawn at 256.
  LSkin->LinkedJoints().Items(1)->SetId("arm/left");
  testing::TempDir LDir;
  // Size 64 is not accepted, so each map is saved at 256 by 256.
  LSkin->SaveJointWeightMaps(LDir.Path().string(), 64);
  TObjectPtr<TBitmap> LLoaded(New<TBitmap>());
  const std::string LFirst = (LDir / (LSkin->LinkedJoints().Items(0)->Id() + ".jpg")).string();
  LLoaded->LoadFromFile(LFirst);
  EXPECT_EQ(LLoaded->Width(), 256);
  EXPECT_EQ(LLoaded->Height(), 256);
  // The '/' in "arm/left" becomes '_' in the file name, so the file stays inside the folder.
  LLoaded->LoadFromFile((LDir / "arm_left.jpg").string());
  // Vertex 3 sits at (-3, 0.5): the left edge, half way down; JPEG blurs the dot.
  auto LRed = [&](int X, int Y) { return int((LLoaded->GetPixel(X, Y) >> 16) & 0xFF); };
  // The left edge at mid-height must be clearly redder than the centre, which stays near black.
  EXPECT_GT(LRed(0, 128), LRed(128, 128) + 40);
  EXPECT_LT(LRed(128, 128), 20);
  // Size 32 is accepted and overwrites the earlier 256-pixel file of the same name.
  LSkin->SaveJointWeightMaps(LDir.Path().string(), 32);
  LLoaded->LoadFromFile(LFirst);
  EXPECT_EQ(LLoaded->Width(), 32);
}

// A skin among the children of a node reads as a skin, without controller.
TEST(SkinDef, SkinAsChildNode) {
  // The "Type" member names the skin class, so this child reads as a skin and not as a plain node.
  std::unique_ptr<TModelDef> LModel = ReadModel(R"({"Children": [{"Id": "Body", "Children": [{"Type":
    "Vantrel.DefTypes.TSkinDef", "Id": "Loose", "BindShapeMatrix": "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1"}]}]})");
  auto* LSkin = dynamic_cast<TSkinDef*>(LModel->FindChildById("Loose", false));
  ASSERT_TRUE(LSkin);
  // The enclosing node owns the skin, and no controller is set.
  EXPECT_EQ(LSkin->GetOwner(), LModel->FindChildById("Body", false));
  EXPECT_EQ(LSkin->Controller(), nullptr);
  EXPECT_EQ(LSkin->BindShapeMatrix.m11, 2);
  // On writing, the type comes first and the Id straight after it.
  EXPECT_NE(LModel->ToJSON()->ToString().find(R"("Type":"Vantrel.DefTypes.TSkinDef","Id":"Loose")"),
            std::string::npos);
}

}  // namespace
}  // namespace vantrel
