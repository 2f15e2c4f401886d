/*
 * Checks that an armature's joint tree is read from model JSON, numbered, searched and evaluated,
 * and that writing it out and reading it back gives the same tree and the same text. It also
 * checks which top-level key wins when both are given, that a named controller must exist, and
 * that children whose "Type" names an armature or joint class are created as those classes.
 */
#include <gtest/gtest.h>

#include "lib/defs/def_types.h"
#include "model_json.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

using testing::ReadModel;

// The two joints named Leg differ only in the second one's scale of 2, so checking the kept Leg's
// matrix shows which of the two was taken.
const char* const CSkeleton = R"({"Humanoids": [{"Id": "Skel", "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 5 5 5 1",
  "Root": {"Id": "Hips", "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1",
    "Joints": [{"Id": "Spine", "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1", "Joints": [{"Id": "Head"}]},
               {"Id": "Leg"}, {"Id": "Leg", "Transform": "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1"}]}}]})";

TEST(ArmatureDef, JointTreeFromJSON) {
  std::unique_ptr<TModelDef> LModel = ReadModel(CSkeleton);
  ASSERT_TRUE(LModel->Armatures());
  TArmatureDef* LArmature = LModel->FindArmatureById("Skel");
  ASSERT_TRUE(LArmature);
  TJointDef* LHips = LArmature->Root();
  ASSERT_TRUE(LHips);
  EXPECT_EQ(LHips->JointsCount(), 3) << "the second Leg is refused";
  // Indices follow a depth-first walk that starts at 1 for the root: Hips 1, Spine 2, Head 3, then
  // the first Leg 4.
  EXPECT_EQ(LHips->ArmatureIndex(), 1);
  EXPECT_EQ(LArmature->FindJointById("Spine")->ArmatureIndex(), 2);
  EXPECT_EQ(LArmature->FindJointById("Head")->ArmatureIndex(), 3);
  EXPECT_EQ(LArmature->FindJointById("Leg")->ArmatureIndex(), 4);
  EXPECT_EQ(LArmature->FindJointById("Hips"), LHips);
  // A joint's own search covers only the joints below it and never matches the joint it is called
  // on.
  EXPECT_EQ(LHips->FindJointById("Hips"), nullptr);
  // The first Leg had no Transform and reads as identity; the refused Leg would have given 2 here.
  EXPECT_EQ(LArmature->FindJointById("Leg")->Transform().m11, 1);
  EXPECT_EQ(LModel->FindJointById("Head"), LArmature->FindJointById("Head"));
  EXPECT_EQ(LModel->FindDefById("Head"), LArmature->FindJointById("Head"));
  EXPECT_EQ(LModel->GetArmatureBySkeleton(LHips), LArmature);
  EXPECT_EQ(LHips->GetModel(), LModel.get());
  // Parent first, own matrix applied first; the armature's own matrix is not included.
  const TPoint3D P = TPoint3D(0, 0, 0) * LArmature->FindJointById("Spine")->EvaluateGlobalTransformation();
  // Spine moves the origin to (0, 2, 0), then Hips adds (1, 0, 0); if the armature's (5, 5, 5)
  // were included the result would be (6, 7, 5).
  EXPECT_EQ(P, TPoint3D(1, 2, 0));

  // Written and read back, the tree is the same.
  const std::string LText = LModel->ToJSON()->ToString();
  std::unique_ptr<TModelDef> LRead = ReadModel(LText);
  TArmatureDef* LCopy = LRead->FindArmatureById("Skel");
  ASSERT_TRUE(LCopy && LCopy->Root());
  EXPECT_EQ(LCopy->Root()->JointsCount(), 3);
  EXPECT_EQ(LCopy->FindJointById("Head")->Parent(), LCopy->FindJointById("Spine"));
  EXPECT_EQ(LCopy->Transform().m41, 5);
  // The same text on the second pass shows that writing is stable, not just readable.
  EXPECT_EQ(LRead->ToJSON()->ToString(), LText);
}

TEST(ArmatureDef, ArmaturesWinOverHumanoidsAndControllersMustExist) {
  std::unique_ptr<TModelDef> LModel =
      ReadModel(R"({"Armatures": [{"Id": "A"}], "Humanoids": [{"Id": "H"}]})");
  EXPECT_TRUE(LModel->FindArmatureById("A"));
  // With both keys present, the Humanoids list is not read at all.
  EXPECT_FALSE(LModel->FindArmatureById("H"));
  EXPECT_EQ(TArmatureDef(nullptr).Id(), "default");
  try {
    // Controllers are looked up by id in the model, and this model defines none.
    ReadModel(R"({"Armatures": [{"Id": "A", "Controllers": ["skin1"]}]})");
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "controller with id \"skin1\" not found");
  }
  // A joint entry that is a number instead of an object fails the whole read.
  EXPECT_THROW(ReadModel(R"({"Armatures": [{"Root": {"Id": "r", "Joints": [3]}}]})"), Exception);
  // Armatures and joints made as children from "Type" read as such.
  LModel = ReadModel(R"({"Children": [{"Type": "Vantrel.DefTypes.TJointDef", "Id": "J"},
                                      {"Type": "Vantrel.DefTypes.TArmatureDef", "Id": "A2"}]})");
  EXPECT_STREQ(LModel->FindChildById("J", false)->ClassName(), "TJointDef");
  EXPECT_STREQ(LModel->FindChildById("A2", false)->ClassName(), "TArmatureDef");
}

}  // namespace
}  // namespace vantrel
